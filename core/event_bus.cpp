/*
 * Delivers named events to listeners, with packets matched by element path and replies looked up
 * by id. A dispatcher owns the signals and fires those whose name begins the event's text; each
 * signal then walks its listeners in order of subscription. While a signal fires, its lists stay
 * fixed: additions and removals wait in a queue that is applied when the outermost firing has
 * ended. An exception from one listener is caught and reported, so the walk goes on. The
 * dispatcher also keeps a registry from ids to listeners, which lets callers unsubscribe with an
 * id alone.
 */
#include "core/event_bus.h"

#include "core/event_names.h"
#include "core/silent_abort.h"
#include "core/xml_tag.h"
#include "platform/system_text.h"

#include <QLoggingCategory>

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <typeinfo>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

Q_LOGGING_CATEGORY(lcEventBus, "rilo.eventbus")

// Ids come from one counter for the whole process and are never reused. The bus lives on
// the GUI thread only.
int NextListenerId()
{
    // The first id is 0, so 0 is a valid id; the registering methods return -1 for none.
    static int next = 0;
    return next++;
}

QString DemangledName(const std::type_info& type)
{
    int status = 0;
    // The demangler allocates its result with malloc, hence the free below. When it fails, the raw
    // type name is used.
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString result = QString::fromUtf8(status == 0 && name ? name : type.name());
    std::free(name);
    return result;
}

const QString kUnknownError = u"unknown exception"_s;

} // namespace

// ---- listeners ----

TSignalListener::TSignalListener(TSignalEvent callback)
    : id_(NextListenerId())
    , callback_(std::move(callback))
{
}

void TSignalListener::Call(const QString& event, TXMLTag* tag)
{
    // Calling an empty std::function would throw, so a listener without a callback does nothing.
    if (callback_)
        callback_(event, tag);
}

QString TSignalListener::CallbackTypeName() const
{
    // An empty callback reports the type void here.
    return DemangledName(callback_.target_type());
}

QString TSignalListener::ClassName() const
{
    return ListenerClassName.isEmpty() ? CallbackTypeName() : ListenerClassName;
}

TPacketListener::TPacketListener(const QString& path, TPacketEvent callback)
    : TSignalListener(std::move(callback))
    , path_(path)
{
}

TPacketListener::TPacketListener(TPacketEvent callback)
    : TSignalListener(std::move(callback))
{
}

namespace {

// An id the path would not compare exactly: empty (matches any id) or a prefix pattern.
bool IndexableId(const QString& id)
{
    return !id.isEmpty() && !id.endsWith(u'*');
}

} // namespace

TReplyListener::TReplyListener(const QString& id, TReplyEvent callback)
    : TPacketListener(TPacketEvent())
    , id_(id)
    , callback_(std::move(callback))
{
    // Only an id the index cannot hold gets a path: "ab*" becomes /iq[@id="ab*"] and is matched as
    // a pattern, while "ab7" is found through its key.
    if (!IndexableId(id))
        CompilePath(u"/iq[@id=\""_s + id + u"\"]"_s);
}

QString TReplyListener::Key() const
{
    // The empty key means "not in the index". TPacketSignal relies on it to choose between its
    // list and its index, so an id must give the same answer for the listener's whole life.
    return IndexableId(id_) ? KeyOf(id_) : QString();
}

QString TReplyListener::KeyOf(const QString& id)
{
    // The path compares attribute values with ASCII letters lower-cased. Most ids have no
    // capital: share the text then.
    const auto capital = [](QChar c) { return c >= u'A' && c <= u'Z'; };
    if (std::none_of(id.begin(), id.end(), capital))
        return id;
    QString key = id;
    for (QChar& c : key) {
        // Only A to Z change, by adding 32: "AB_1" becomes "ab_1". Other letters keep their case.
        if (capital(c))
            c = QChar(c.unicode() + 32);
    }
    return key;
}

bool TReplyListener::Take(const QString& event, TXMLTag* tag)
{
    // False tells the signal that the packet was not taken, so it may still be reported as
    // unhandled. A missing callback counts as not taken.
    return callback_ && callback_(event, tag);
}

QString TReplyListener::CallbackTypeName() const
{
    return DemangledName(callback_.target_type());
}

TStringListener::TStringListener(TStringEvent callback)
    : callback_(std::move(callback))
{
}

void TStringListener::Call(const QString& event, TXMLTag* tag)
{
    CallText(event, tag, QString());
}

void TStringListener::CallText(const QString& event, TXMLTag* tag, const QString& text)
{
    if (callback_)
        callback_(event, tag, text);
}

QString TStringListener::CallbackTypeName() const
{
    return DemangledName(callback_.target_type());
}

TRosterListener::TRosterListener(TRosterEvent callback)
    : callback_(std::move(callback))
{
}

void TRosterListener::Call(const QString& event, TXMLTag* tag)
{
    // Reached when an event is fired without a roster item; the callback has to cope with null.
    CallRoster(event, tag, nullptr);
}

void TRosterListener::CallRoster(const QString& event, TXMLTag* tag, TJabberRosterItem* item)
{
    if (callback_)
        callback_(event, tag, item);
}

QString TRosterListener::CallbackTypeName() const
{
    return DemangledName(callback_.target_type());
}

TPresenceListener::TPresenceListener(TPresenceEvent callback)
    : callback_(std::move(callback))
{
}

void TPresenceListener::Call(const QString& event, TXMLTag* tag)
{
    // As with roster listeners, the callback gets null when no presence comes with the event.
    CallPresence(event, tag, nullptr);
}

void TPresenceListener::CallPresence(const QString& event, TXMLTag* tag, TJabberPres* presence)
{
    if (callback_)
        callback_(event, tag, presence);
}

QString TPresenceListener::CallbackTypeName() const
{
    return DemangledName(callback_.target_type());
}

// ---- TSignal ----

QString TSignal::LoweredEvent(const QString& event)
{
    return Trim(event).toLower();
}

bool TSignal::FilterSelects(const QString& filter, const QString& loweredEvent)
{
    // The filter itself is not lower-cased: one with a capital letter never matches.
    return filter.isEmpty() || loweredEvent.contains(filter);
}

// Returns true only if the listener is in the list now. False does not always mean refusal: during
// a firing the listener is queued, owned by the queue and already has a registry entry.
bool TSignal::Subscribe(const QString& filter, std::unique_ptr<TSignalListener> listener)
{
    if (!listener)
        return false;
    if (listener->removed_)
        return false; // removed while its addition was queued: freed here
    // Taken before ownership moves on, as the registration below still needs the pointer.
    TSignalListener* raw = listener.get();
    if (IsFiring()) {
        TChangeListEvent change;
        change.Listener = raw;
        change.Added = std::move(listener);
        change.Filter = filter;
        change.Kind = change_add;
        changes_.push_back(std::move(change));
        // Registered at once, so that removing it by id before the firing ends cancels it.
        if (dispatcher_)
            dispatcher_->RegisterListener(raw->Id(), this, raw);
        return false;
    }
    // The sequence number fixes the listener's place in the order of calls. A queued listener gets
    // its number only when the queue is applied, since Subscribe then runs for it again.
    Insert({ filter, std::move(listener), nextSequence_++ });
    if (dispatcher_)
        dispatcher_->RegisterListener(raw->Id(), this, raw);
    return true;
}

void TSignal::Insert(Entry entry)
{
    entries_.push_back(std::move(entry));
}

bool TSignal::Holds(const TSignalListener* listener) const
{
    return std::any_of(entries_.begin(), entries_.end(),
        [listener](const Entry& entry) { return entry.listener.get() == listener; });
}

// Hands ownership to the caller, which decides when the listener is destroyed; null when it is not
// held here.
std::unique_ptr<TSignalListener> TSignal::Extract(const TSignalListener* listener)
{
    const auto it = std::find_if(entries_.begin(), entries_.end(),
        [listener](const Entry& entry) { return entry.listener.get() == listener; });
    if (it == entries_.end())
        return nullptr;
    std::unique_ptr<TSignalListener> owned = std::move(it->listener);
    entries_.erase(it);
    return owned;
}

// Returns true only if the listener was freed at once. During a firing it is just marked and
// queued, because the walk may be inside its callback.
bool TSignal::RemoveListener(TSignalListener* listener)
{
    if (!listener)
        return false;
    if (Holds(listener)) {
        if (IsFiring()) {
            // A repeated removal in the same firing queues nothing more. The mark makes the walk
            // skip the listener from now on, though the object lives until the queue is applied.
            if (!listener->removed_) {
                listener->removed_ = true;
                TChangeListEvent change;
                change.Listener = listener;
                change.Kind = change_remove;
                changes_.push_back(std::move(change));
            }
            return false;
        }
        // No queued change may point at the freed listener any more.
        std::erase_if(changes_, [listener](const TChangeListEvent& c) { return c.Listener == listener; });
        if (dispatcher_)
            dispatcher_->ForgetListener(listener);
        // Freed only once the list is consistent again: its callback may own objects whose
        // destructors remove further listeners of this signal.
        const std::unique_ptr<TSignalListener> freed = Extract(listener);
        return true;
    }
    // An addition still queued: cancel it; the listener is freed when the queue is applied.
    for (TChangeListEvent& change : changes_) {
        if (change.Kind == change_add && change.Listener == listener) {
            // The queued addition stays where it is; Subscribe sees the mark later and drops the
            // listener.
            listener->removed_ = true;
            if (dispatcher_)
                dispatcher_->ForgetListener(listener);
            break;
        }
    }
    return false;
}

void TSignal::ApplyQueuedChanges()
{
    // The firing state is tested every round, as freeing a listener can run foreign destructors.
    // Each change is moved out of the queue before it is applied, because RemoveListener edits the
    // queue itself.
    while (!changes_.empty() && !IsFiring()) {
        TChangeListEvent change = std::move(changes_.front());
        changes_.pop_front();
        if (change.Kind == change_add)
            Subscribe(change.Filter, std::move(change.Added));
        else
            RemoveListener(change.Listener);
    }
}

// The returned pointer is borrowed. It is valid at once, even if the addition is only queued, and
// until the listener is removed.
TSignalListener* TSignal::AddCallback(const QString& filter, TSignalEvent callback)
{
    auto listener = std::make_unique<TSignalListener>(std::move(callback));
    TSignalListener* raw = listener.get();
    Subscribe(filter, std::move(listener));
    return raw;
}

// Runs one listener and keeps its exceptions from the walk. True means it returned or aborted
// silently; false means it failed and the error was reported.
bool TSignal::CallGuarded(TSignalListener& listener, const QString& event, const TXMLTag* tag,
    const std::function<void(TSignalListener&)>& call)
{
    QString error;
    try {
        call(listener);
        return true;
    } catch (const ESilentAbort&) {
        return true; // the listener has told the user already: no error to report
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = kUnknownError;
    }
    // A failure while reporting must not stop the walk either.
    try {
        if (dispatcher_) {
            dispatcher_->HandleListenerError(*this, event, error, tag, listener);
        } else {
            qCWarning(lcEventBus).noquote()
                << "listener error on event" << event << "in" << ClassName() << "-" << error << "- listener"
                << listener.ClassName() << listener.ListenerMethodName;
        }
    } catch (...) {
    }
    return false;
}

void TSignal::Walk(
    const QString& event, TXMLTag* tag, bool useFilters, const std::function<void(TSignalListener&)>& call)
{
    const QString lowered = LoweredEvent(event);
    {
        // The scope has its own block so that it ends before the queue is looked at; inside it
        // IsFiring would still be true and nothing would be applied.
        FiringScope scope(*this);
        // The list does not change while the signal fires: changes wait in the queue.
        const size_t count = entries_.size();
        for (size_t i = 0; i < count; ++i) {
            Entry& entry = entries_[i];
            // An earlier listener of this same walk may have removed this one.
            if (entry.listener->removed_)
                continue;
            if (useFilters && !FilterSelects(entry.filter, lowered))
                continue;
            CallGuarded(*entry.listener, event, tag, call);
        }
    }
    // In a nested firing the queue is left to the outer one, whose walk still relies on the list.
    if (!IsFiring())
        ApplyQueuedChanges();
}

void TSignal::Fire(const QString& event, TXMLTag* tag)
{
    // Listeners get the event as it was fired; the lower-cased form serves the filters only.
    Walk(event, tag, true, [&](TSignalListener& listener) { listener.Call(event, tag); });
}

// ---- TPacketSignal ----

namespace {

// The index key of a reply listener; empty for any listener the index does not hold.
QString ReplyKeyOf(const TSignalListener* listener)
{
    const auto* reply = dynamic_cast<const TReplyListener*>(listener);
    return reply ? reply->Key() : QString();
}

} // namespace

void TPacketSignal::Insert(Entry entry)
{
    const QString key = ReplyKeyOf(entry.listener.get());
    if (key.isEmpty()) {
        TSignal::Insert(std::move(entry));
        return;
    }
    // One key can hold several listeners: ids "A1" and "a1" share the key "a1".
    replies_.emplace(key, ReplyEntry { std::move(entry.listener), entry.sequence });
    // The count has to follow the index, since RepliesFor skips the lookup when it is 0.
    ++replyCount_;
}

bool TPacketSignal::Holds(const TSignalListener* listener) const
{
    const QString key = ReplyKeyOf(listener);
    if (key.isEmpty())
        return TSignal::Holds(listener);
    const auto [from, to] = replies_.equal_range(key);
    return std::any_of(from, to, [listener](const auto& e) { return e.second.listener.get() == listener; });
}

std::unique_ptr<TSignalListener> TPacketSignal::Extract(const TSignalListener* listener)
{
    const QString key = ReplyKeyOf(listener);
    if (key.isEmpty())
        return TSignal::Extract(listener);
    const auto [from, to] = replies_.equal_range(key);
    const auto found
        = std::find_if(from, to, [listener](const auto& e) { return e.second.listener.get() == listener; });
    if (found == to)
        return nullptr;
    std::unique_ptr<TSignalListener> owned = std::move(found->second.listener);
    replies_.erase(found);
    --replyCount_;
    return owned;
}

// Collects the reply listeners for an iq's id, oldest first; empty for no tag, another element or
// an iq without an id. The pointers lead into the index and hold only while no entry is erased,
// which the queue ensures during a firing.
std::vector<TPacketSignal::ReplyEntry*> TPacketSignal::RepliesFor(const TXMLTag* tag)
{
    std::vector<ReplyEntry*> found;
    if (replyCount_ == 0 || !tag || tag->GetName() != u"iq"_s)
        return found;
    const QString id = tag->GetAttr(u"id"_s);
    if (id.isEmpty())
        return found;
    const auto [from, to] = replies_.equal_range(TReplyListener::KeyOf(id));
    for (auto it = from; it != to; ++it)
        found.push_back(&it->second);
    // The index keeps no order among the listeners of one id.
    std::sort(found.begin(), found.end(),
        [](const ReplyEntry* a, const ReplyEntry* b) { return a->sequence < b->sequence; });
    return found;
}

// Offers the event to one listener and tells whether that counts as handling it. Packet listeners
// are chosen by path, others by filter. A listener that throws has not handled the packet, so a
// later one or the unhandled event can still take over.
bool TPacketSignal::Deliver(TSignalListener& listener, const QString& filter, const QString& event,
    const QString& lowered, TXMLTag* tag)
{
    if (listener.IsRemoved())
        return false;
    // A silent abort leaves it as set: the listener returned normally as far as the walk goes.
    bool took = true;
    bool returned = false;
    if (auto* packet = dynamic_cast<TPacketListener*>(&listener)) {
        // An indexed reply listener has no path (matching everything): the index chose it.
        if (!tag || !packet->Path().Matches(*tag))
            return false;
        // Packet listeners are given EventXml as the event, whatever name the signal was fired
        // with.
        returned
            = CallGuarded(listener, event, tag, [&](TSignalListener& l) { took = l.Take(EventXml, tag); });
    } else {
        if (!FilterSelects(filter, lowered))
            return false;
        returned = CallGuarded(listener, event, tag, [&](TSignalListener& l) { l.Call(event, tag); });
    }
    return returned && took;
}

void TPacketSignal::Fire(const QString& event, TXMLTag* tag)
{
    bool handled = false;
    {
        const QString lowered = LoweredEvent(event);
        FiringScope scope(*this);
        // Neither list changes while the signal fires (changes wait in the queue), so a
        // merged walk by sequence keeps the order of subscription across both.
        const std::vector<ReplyEntry*> replies = RepliesFor(tag);
        const size_t count = entries_.size();
        size_t i = 0;
        size_t r = 0;
        while (i < count || r < replies.size()) {
            bool took = false;
            // Takes whichever side has the lower sequence number, or the side that is left. With
            // list entries 0 and 3 and a reply listener 2, the calls go 0, 2, 3.
            if (r < replies.size() && (i >= count || replies[r]->sequence < entries_[i].sequence)) {
                took = Deliver(*replies[r++]->listener, QString(), event, lowered, tag);
            } else {
                Entry& entry = entries_[i++];
                took = Deliver(*entry.listener, entry.filter, event, lowered, tag);
            }
            if (took)
                handled = true;
        }
    }
    // A packet nobody took goes on as an event of its own, while changes queued by the walk are
    // still waiting. Firings without a tag are not reported.
    if (!handled && tag && dispatcher_)
        dispatcher_->DispatchEvent(EventUnhandled, tag);
    if (!IsFiring())
        ApplyQueuedChanges();
}

TPacketListener* TPacketSignal::AddCallback(const QString& path, TPacketEvent callback)
{
    // Cuts off the 7 characters of "/packet", as the path is matched from the element on:
    // "/packet/iq/query" becomes "/iq/query". The full path is stored as the filter, but Deliver
    // does not use it for packet listeners.
    auto listener = std::make_unique<TPacketListener>(path.mid(7), std::move(callback));
    TPacketListener* raw = listener.get();
    Subscribe(path, std::move(listener));
    return raw;
}

// No filter is needed, as the id selects the listener. Delivery does not remove it: it stays
// subscribed after a reply until it is unregistered.
TReplyListener* TPacketSignal::AddReplyCallback(const QString& id, TReplyEvent callback)
{
    auto listener = std::make_unique<TReplyListener>(id, std::move(callback));
    TReplyListener* raw = listener.get();
    Subscribe(QString(), std::move(listener));
    return raw;
}

// ---- typed signals ----

TStringListener* TStringSignal::AddCallback(TStringEvent callback)
{
    auto listener = std::make_unique<TStringListener>(std::move(callback));
    TStringListener* raw = listener.get();
    Subscribe(QString(), std::move(listener));
    return raw;
}

void TStringSignal::FireText(const QString& event, TXMLTag* tag, const QString& text)
{
    // Filters are off, so every listener of this signal gets the text whatever the event is
    // called.
    Walk(event, tag, false, [&](TSignalListener& listener) {
        // RegisterCallback can put basic listeners into a typed signal. They are called without
        // the extra argument, here and in the roster and presence signals.
        if (auto* typed = dynamic_cast<TStringListener*>(&listener))
            typed->CallText(event, tag, text);
        else
            listener.Call(event, tag);
    });
}

TRosterListener* TRosterSignal::AddListener(TRosterEvent callback)
{
    auto listener = std::make_unique<TRosterListener>(std::move(callback));
    TRosterListener* raw = listener.get();
    Subscribe(QString(), std::move(listener));
    return raw;
}

void TRosterSignal::Fire(const QString& event, TXMLTag* tag, TJabberRosterItem* item)
{
    // Filters apply here: listeners added by AddListener have an empty one and get every event,
    // those from RegisterCallback only events containing their path.
    Walk(event, tag, true, [&](TSignalListener& listener) {
        if (auto* typed = dynamic_cast<TRosterListener*>(&listener))
            typed->CallRoster(event, tag, item);
        else
            listener.Call(event, tag);
    });
}

TPresenceListener* TPresenceSignal::AddListener(TPresenceEvent callback)
{
    auto listener = std::make_unique<TPresenceListener>(std::move(callback));
    TPresenceListener* raw = listener.get();
    Subscribe(QString(), std::move(listener));
    return raw;
}

void TPresenceSignal::Fire(const QString& event, TXMLTag* tag, TJabberPres* presence)
{
    Walk(event, tag, true, [&](TSignalListener& listener) {
        if (auto* typed = dynamic_cast<TPresenceListener*>(&listener))
            typed->CallPresence(event, tag, presence);
        else
            listener.Call(event, tag);
    });
}

// ---- TSignalDispatcher ----

TSignalDispatcher::~TSignalDispatcher()
{
    // Handles freed while the signals go (with the callbacks that own them) must not call back.
    life_.Expire();
    // Registry and back pointers go before the signals. Destroying a callback may remove further
    // listeners, and a signal without a dispatcher then no longer calls into this half-destroyed
    // object.
    registry_.clear();
    for (NamedSignal& entry : signals_)
        entry.signal->dispatcher_ = nullptr;
    signals_.clear();
}

// Takes ownership and returns a borrowed pointer; the signal must not be null. The order of adding
// matters: DispatchEvent runs it backwards, and FindSignal returns the first of equal names.
TSignal* TSignalDispatcher::AddSignal(const QString& name, std::unique_ptr<TSignal> signal)
{
    TSignal* raw = signal.get();
    raw->dispatcher_ = this;
    signals_.push_back({ name, std::move(signal) });
    return raw;
}

TSignal* TSignalDispatcher::FindSignal(const QString& name) const
{
    for (const NamedSignal& entry : signals_) {
        if (entry.name.compare(name, Qt::CaseInsensitive) == 0)
            return entry.signal.get();
    }
    return nullptr;
}

void TSignalDispatcher::DispatchEvent(const QString& event, TXMLTag* tag)
{
    const QString lowered = Trim(event).toLower();
    for (int i = SignalCount() - 1; i >= 0; --i) {
        const NamedSignal& entry = signals_[static_cast<size_t>(i)];
        // A plain prefix test without regard to case, so one event can fire several signals: a
        // signal "/a" gets "/a/b" and also "/ab".
        if (lowered.startsWith(entry.name.toLower()))
            entry.signal->Fire(event, tag);
    }
}

void TSignalDispatcher::RegisterListener(int id, TSignal* signal, TSignalListener* listener)
{
    // A queued listener is registered twice, on queueing and on insertion; the second time
    // overwrites the same entry.
    registry_[id] = TListenerInfo { id, signal, listener };
}

void TSignalDispatcher::RemoveListenerById(int id)
{
    const auto it = registry_.find(id);
    if (it == registry_.end())
        return;
    // Copied and erased before the removal, because freeing the listener can come back here and
    // change the registry. An unknown id does nothing, so an id may be given twice.
    const TListenerInfo info = it->second;
    registry_.erase(it);
    info.Signal->RemoveListener(info.Listener);
}

void TSignalDispatcher::ForgetListener(const TSignalListener* listener)
{
    const auto it = registry_.find(listener->Id());
    if (it != registry_.end() && it->second.Listener == listener)
        registry_.erase(it);
}

// The first segment names the signal: in "/packet/iq/query" the search from position 1 finds the
// slash at 7, leaving "/packet". Returns the listener's id, also when the addition is only queued,
// or -1 if there is no such signal.
int TSignalDispatcher::RegisterCallback(const QString& path, TSignalEvent callback)
{
    const qsizetype slash = path.indexOf(u'/', 1);
    const QString segment = slash < 0 ? path : path.left(slash);
    if (segment == SignalPacket) {
        auto* packet = dynamic_cast<TPacketSignal*>(FindSignal(SignalPacket));
        if (!packet)
            return -1;
        return packet->AddCallback(path, std::move(callback))->Id();
    }
    TSignal* signal = FindSignal(segment);
    if (!signal)
        return -1;
    // Through the base on purpose: "/windows" is a packet signal, yet gets a basic listener.
    return signal->TSignal::AddCallback(path, std::move(callback))->Id();
}

void TSignalDispatcher::UnRegisterCallback(int id)
{
    // Takes the -1 of a failed registration without complaint.
    if (id >= 0)
        RemoveListenerById(id);
}

int TSignalDispatcher::RegisterReplyCallback(const QString& id, TReplyEvent callback)
{
    auto* packet = dynamic_cast<TPacketSignal*>(FindSignal(SignalPacket));
    if (!packet)
        return -1;
    return packet->AddReplyCallback(id, std::move(callback))->Id();
}

int TSignalDispatcher::ListenerCount() const
{
    int count = 0;
    for (const NamedSignal& entry : signals_)
        count += entry.signal->ListenerCount();
    return count;
}

void TSignalDispatcher::HandleListenerError(const TSignal& signal, const QString& event, const QString& error,
    const TXMLTag* tag, const TSignalListener& listener)
{
    // The log names the element only: packets can carry credentials.
    qCWarning(lcEventBus).noquote() << "listener error on event" << event << "in" << signal.ClassName() << "-"
                                    << error << "- listener" << listener.ClassName()
                                    << listener.ListenerMethodName << "- element"
                                    << (tag ? tag->GetName() : u"none"_s);
    // Without a handler the log entry is all there is. The handler, unlike the log, also gets the
    // packet's full text.
    if (!errorHandler_)
        return;
    QStringList lines;
    lines << u"Exception: "_s + error;
    lines << u"Signal Class: "_s + signal.ClassName();
    lines << u"Listener Classname: "_s + listener.ClassName();
    lines << u"Listener Methodname: "_s + listener.ListenerMethodName;
    if (tag)
        lines << u"XML Packet: "_s + tag->ToXml();
    errorHandler_(lines);
}

// The order here sets the dispatch order, last added first. The casts are unchecked but hold
// because AddSignal returns the very object it was given, so both types in a statement must agree.
// The pointers are valid as long as the dispatcher.
TSessionSignals AddSessionSignals(TSignalDispatcher& dispatcher)
{
    TSessionSignals s;
    s.Packet
        = static_cast<TPacketSignal*>(dispatcher.AddSignal(SignalPacket, std::make_unique<TPacketSignal>()));
    s.Session
        = static_cast<TBasicSignal*>(dispatcher.AddSignal(SignalSession, std::make_unique<TBasicSignal>()));
    s.Roster
        = static_cast<TRosterSignal*>(dispatcher.AddSignal(SignalRoster, std::make_unique<TRosterSignal>()));
    s.Presence = static_cast<TPresenceSignal*>(
        dispatcher.AddSignal(SignalPresence, std::make_unique<TPresenceSignal>()));
    s.Data = static_cast<TStringSignal*>(dispatcher.AddSignal(SignalData, std::make_unique<TStringSignal>()));
    s.Unhandled
        = static_cast<TBasicSignal*>(dispatcher.AddSignal(SignalUnhandled, std::make_unique<TBasicSignal>()));
    s.Windows
        = static_cast<TPacketSignal*>(dispatcher.AddSignal(SignalWindows, std::make_unique<TPacketSignal>()));
    return s;
}

// ---- TQueuedEvent ----

TQueuedEvent::TQueuedEvent(TSignalEvent callback, const QString& event, const TXMLTag* tag)
    : Callback(std::move(callback))
    , Event(event)
    , Tag(tag ? TXMLTag::CreateCopy(*tag) : nullptr)
{
}

} // namespace rilo
