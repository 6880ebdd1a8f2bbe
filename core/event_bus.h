#pragma once

#include "core/life_token.h"
#include "core/xpath_lite.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace rilo {

class TXMLTag;
class TJabberRosterItem;
class TJabberPres;
class TSignal;
class TSignalDispatcher;

// Callbacks of the listener kinds. The element belongs to the firer: a listener may read and
// extend it during the call but copies whatever it keeps.
using TSignalEvent = std::function<void(const QString& event, TXMLTag* tag)>;
using TPacketEvent = TSignalEvent;
using TStringEvent = std::function<void(const QString& event, TXMLTag* tag, const QString& text)>;
using TRosterEvent = std::function<void(const QString& event, TXMLTag* tag, TJabberRosterItem* item)>;
using TPresenceEvent = std::function<void(const QString& event, TXMLTag* tag, TJabberPres* presence)>;
// The callback of a reply listener: true when it took the element as its reply.
using TReplyEvent = std::function<bool(const QString& event, TXMLTag* tag)>;

// Receives the lines of a listener error report.
using TListenerErrorHandler = std::function<void(const QStringList& lines)>;

// A callback on a signal. Every listener created takes the next id of one process-wide
// counter, so ids are never reused.
class TSignalListener {
public:
    explicit TSignalListener(TSignalEvent callback = {});
    virtual ~TSignalListener() = default;
    TSignalListener(const TSignalListener&) = delete;
    TSignalListener& operator=(const TSignalListener&) = delete;

    int Id() const { return id_; }

    // The call of a general dispatch: event and element only (a typed listener gets no
    // item, presence or text).
    virtual void Call(const QString& event, TXMLTag* tag);
    // The call of a packet firing; false when the listener did not take the element.
    virtual bool Take(const QString& event, TXMLTag* tag)
    {
        Call(event, tag);
        return true;
    }

    // The type of the callable, which stands for the class name when the owner set none.
    virtual QString CallbackTypeName() const;
    // The owner's class name, or else the callable's type (worked out only when asked, for a
    // report or a dump).
    QString ClassName() const;

    // Set by a removal during a firing: the listener is skipped until it is freed.
    bool IsRemoved() const { return removed_; }

    // Who owns the callback; shown in error reports and listener dumps. Empty unless the
    // owner names itself (ClassName() then falls back on the callable's type).
    QString ListenerClassName;
    QString ListenerMethodName;

private:
    friend class TSignal;

    int id_;
    TSignalEvent callback_;
    bool removed_ = false;
};

// A listener selected by a compiled XPath-lite path.
class TPacketListener : public TSignalListener {
public:
    TPacketListener(const QString& path, TPacketEvent callback);

    const TXPLite& Path() const { return path_; }

protected:
    // A listener whose path the subclass compiles, if it needs one.
    explicit TPacketListener(TPacketEvent callback);
    void CompilePath(const QString& path) { path_.Compile(path); }

private:
    TXPLite path_;
};

// A listener waiting for the reply to one request: an "iq" carrying the request's id. Its
// callback says whether the element was its reply; one it refuses is not handled by it.
// The packet signal finds it through an index by id instead of testing a path; an id that
// cannot be looked up exactly (empty, or ending in "*", which the path would take as a
// prefix) is selected by the path /iq[@id="ID"] like any packet listener.
class TReplyListener : public TPacketListener {
public:
    TReplyListener(const QString& id, TReplyEvent callback);

    const QString& ReplyId() const { return id_; }
    // The index key: the id as the path compares it (ASCII letters lower-cased); empty when
    // the listener goes by its path. Worked out when asked: thousands of replies may wait.
    QString Key() const;
    // The key of an element's id.
    static QString KeyOf(const QString& id);

    void Call(const QString& event, TXMLTag* tag) override { Take(event, tag); }
    bool Take(const QString& event, TXMLTag* tag) override;
    QString CallbackTypeName() const override;

private:
    QString id_;
    TReplyEvent callback_;
};

class TStringListener : public TSignalListener {
public:
    explicit TStringListener(TStringEvent callback);

    void Call(const QString& event, TXMLTag* tag) override;
    void CallText(const QString& event, TXMLTag* tag, const QString& text);
    QString CallbackTypeName() const override;

private:
    TStringEvent callback_;
};

class TRosterListener : public TSignalListener {
public:
    explicit TRosterListener(TRosterEvent callback);

    void Call(const QString& event, TXMLTag* tag) override;
    void CallRoster(const QString& event, TXMLTag* tag, TJabberRosterItem* item);
    QString CallbackTypeName() const override;

private:
    TRosterEvent callback_;
};

class TPresenceListener : public TSignalListener {
public:
    explicit TPresenceListener(TPresenceEvent callback);

    void Call(const QString& event, TXMLTag* tag) override;
    void CallPresence(const QString& event, TXMLTag* tag, TJabberPres* presence);
    QString CallbackTypeName() const override;

private:
    TPresenceEvent callback_;
};

// A change of a signal's listeners held back while the signal fires.
constexpr std::uint8_t change_add = 0;
constexpr std::uint8_t change_remove = 1;

struct TChangeListEvent {
    TSignalListener* Listener = nullptr;
    std::unique_ptr<TSignalListener> Added; // owns the listener of a queued addition
    QString Filter;
    std::uint8_t Kind = change_add;
};

// Named listeners of one kind of event. While any firing of the signal runs (firings nest
// when a listener fires again), additions and removals are queued and applied when the
// outermost firing ends, so a walk never sees its list change.
class TSignal {
public:
    TSignal() = default;
    virtual ~TSignal() = default;
    TSignal(const TSignal&) = delete;
    TSignal& operator=(const TSignal&) = delete;

    virtual QString ClassName() const { return QStringLiteral("TSignal"); }

    // True when added now; false when queued because the signal is firing.
    virtual bool Subscribe(const QString& filter, std::unique_ptr<TSignalListener> listener);

    // Calls every listener whose filter occurs in the trimmed, lower-cased event (an empty
    // filter always), with the event as fired.
    virtual void Fire(const QString& event, TXMLTag* tag);

    // True when removed and freed now; false when the listener is not on the signal or the
    // removal is queued. A listener whose removal is queued is not called again.
    bool RemoveListener(TSignalListener* listener);

    // Every listener on the signal.
    virtual int ListenerCount() const { return Count(); }

    void ApplyQueuedChanges();

    // A basic listener subscribed under the filter.
    TSignalListener* AddCallback(const QString& filter, TSignalEvent callback);

    // The listeners kept in order of subscription (a packet signal's indexed reply listeners
    // are not among them).
    int Count() const { return static_cast<int>(entries_.size()); }
    const QString& Filter(int index) const { return entries_.at(static_cast<size_t>(index)).filter; }
    TSignalListener* Listener(int index) const
    {
        return entries_.at(static_cast<size_t>(index)).listener.get();
    }

    bool IsFiring() const { return firing_ > 0; }
    TSignalDispatcher* Dispatcher() const { return dispatcher_; }

protected:
    class FiringScope {
    public:
        explicit FiringScope(TSignal& signal)
            : signal_(signal)
        {
            ++signal_.firing_;
        }
        ~FiringScope() { --signal_.firing_; }
        FiringScope(const FiringScope&) = delete;
        FiringScope& operator=(const FiringScope&) = delete;

    private:
        TSignal& signal_;
    };

    // Walks the listeners in order of subscription; with useFilters only those whose filter
    // selects the event. Ends the firing (queued changes) when it is the outermost one.
    void Walk(const QString& event, TXMLTag* tag, bool useFilters,
        const std::function<void(TSignalListener&)>& call);

    // Runs one call of a listener; an error it raises is reported and false returned.
    bool CallGuarded(TSignalListener& listener, const QString& event, const TXMLTag* tag,
        const std::function<void(TSignalListener&)>& call);

    static QString LoweredEvent(const QString& event);
    static bool FilterSelects(const QString& filter, const QString& loweredEvent);

    struct Entry {
        QString filter;
        std::unique_ptr<TSignalListener> listener;
        // Order of subscription across every list of the signal.
        std::uint64_t sequence = 0;
    };

    // Where a signal files and finds its listeners; a kind with an index of its own overrides
    // all three.
    virtual void Insert(Entry entry);
    virtual bool Holds(const TSignalListener* listener) const;
    // Takes the listener off the signal and hands it over (nullptr when not on it).
    virtual std::unique_ptr<TSignalListener> Extract(const TSignalListener* listener);

    std::vector<Entry> entries_;
    TSignalDispatcher* dispatcher_ = nullptr;

private:
    friend class TSignalDispatcher;

    std::deque<TChangeListEvent> changes_;
    std::uint64_t nextSequence_ = 0;
    int firing_ = 0;
};

class TBasicSignal : public TSignal {
public:
    QString ClassName() const override { return QStringLiteral("TBasicSignal"); }
};

// Routes elements by the XPath-lite paths of its packet listeners. An element that no
// listener took (none matched, every matching one failed, or every reply listener refused
// it) is dispatched as "/unhandled". A basic listener added by path is selected by its
// filter, as on a basic signal, and gets the event as fired.
//
// Reply listeners are kept apart, in a hash from the id they wait for: an "iq" reaches
// those of its own id without any path test, in their place in the order of subscription.
class TPacketSignal : public TSignal {
public:
    QString ClassName() const override { return QStringLiteral("TPacketSignal"); }

    void Fire(const QString& event, TXMLTag* tag) override;

    // A packet listener on the registration path less its first 7 characters ("/packet"),
    // filed under the whole path. (TSignal::AddCallback, called through the base, adds a
    // basic listener instead.)
    TPacketListener* AddCallback(const QString& path, TPacketEvent callback);
    // A reply listener for the id.
    TReplyListener* AddReplyCallback(const QString& id, TReplyEvent callback);

    int ListenerCount() const override { return Count() + replyCount_; }

protected:
    void Insert(Entry entry) override;
    bool Holds(const TSignalListener* listener) const override;
    std::unique_ptr<TSignalListener> Extract(const TSignalListener* listener) override;

private:
    // An indexed reply listener. It goes by the index, never by a filter.
    struct ReplyEntry {
        std::unique_ptr<TSignalListener> listener;
        std::uint64_t sequence = 0;
    };

    // The indexed reply listeners waiting for the element, in order of subscription.
    std::vector<ReplyEntry*> RepliesFor(const TXMLTag* tag);
    // Calls one listener of the walk; true when it took the element.
    bool Deliver(TSignalListener& listener, const QString& filter, const QString& event, const QString& lowered,
        TXMLTag* tag);

    // One node per waiting listener (thousands may wait); an id rarely has more than one.
    std::unordered_multimap<QString, ReplyEntry> replies_;
    int replyCount_ = 0;
};

class TStringSignal : public TSignal {
public:
    QString ClassName() const override { return QStringLiteral("TStringSignal"); }

    TStringListener* AddCallback(TStringEvent callback);
    // Calls every listener, whatever its filter, with the text.
    void FireText(const QString& event, TXMLTag* tag, const QString& text);
};

class TRosterSignal : public TSignal {
public:
    QString ClassName() const override { return QStringLiteral("TRosterSignal"); }

    using TSignal::Fire;
    TRosterListener* AddListener(TRosterEvent callback);
    void Fire(const QString& event, TXMLTag* tag, TJabberRosterItem* item);
};

class TPresenceSignal : public TSignal {
public:
    QString ClassName() const override { return QStringLiteral("TPresenceSignal"); }

    using TSignal::Fire;
    TPresenceListener* AddListener(TPresenceEvent callback);
    void Fire(const QString& event, TXMLTag* tag, TJabberPres* presence);
};

// An entry of the dispatcher's registry (nothing owned).
struct TListenerInfo {
    int Id = -1;
    TSignal* Signal = nullptr;
    TSignalListener* Listener = nullptr;
};

// The named signals of a session and the registry of their listeners by id.
class TSignalDispatcher {
public:
    TSignalDispatcher() = default;
    ~TSignalDispatcher();
    TSignalDispatcher(const TSignalDispatcher&) = delete;
    TSignalDispatcher& operator=(const TSignalDispatcher&) = delete;

    // Appends the signal under its name; returns it.
    TSignal* AddSignal(const QString& name, std::unique_ptr<TSignal> signal);

    int SignalCount() const { return static_cast<int>(signals_.size()); }
    const QString& SignalName(int index) const { return signals_.at(static_cast<size_t>(index)).name; }
    TSignal* Signal(int index) const { return signals_.at(static_cast<size_t>(index)).signal.get(); }
    // The signal of that name, compared without regard to case; nullptr when none.
    TSignal* FindSignal(const QString& name) const;

    // Fires the event on every signal whose name begins the trimmed, lower-cased event,
    // from the last added signal to the first.
    void DispatchEvent(const QString& event, TXMLTag* tag);

    void RegisterListener(int id, TSignal* signal, TSignalListener* listener);
    // Removes the listener (now, or when its signal's firing ends); an unknown id does nothing.
    void RemoveListenerById(int id);

    // Registration by path: "/packet..." adds a packet listener on the path after "/packet";
    // any other path a basic listener, filtered by the whole path, on the signal named by its
    // first segment. Returns the listener id, or -1 when no signal has that name.
    int RegisterCallback(const QString& path, TSignalEvent callback);
    // Negative ids are ignored.
    void UnRegisterCallback(int id);
    // A reply listener for the id on the "/packet" signal; its id, or -1 without that signal.
    int RegisterReplyCallback(const QString& id, TReplyEvent callback);

    int ListenerCount() const;

    // Logs the failure with the event name and hands the report lines to the error handler.
    void HandleListenerError(const TSignal& signal, const QString& event, const QString& error,
        const TXMLTag* tag, const TSignalListener& listener);
    void SetErrorHandler(TListenerErrorHandler handler) { errorHandler_ = std::move(handler); }

    // Watched by listener handles, so that a handle outliving the dispatcher removes nothing.
    const TLifeToken& Life() const { return life_; }

private:
    friend class TSignal;

    // Drops the registry entry of a listener that its signal has freed.
    void ForgetListener(const TSignalListener* listener);

    struct NamedSignal {
        QString name;
        std::unique_ptr<TSignal> signal;
    };

    std::vector<NamedSignal> signals_;
    std::unordered_map<int, TListenerInfo> registry_;
    TListenerErrorHandler errorHandler_;
    TLifeToken life_;
};

// The session's signals.
struct TSessionSignals {
    TPacketSignal* Packet = nullptr;
    TBasicSignal* Session = nullptr;
    TRosterSignal* Roster = nullptr;
    TPresenceSignal* Presence = nullptr;
    TStringSignal* Data = nullptr;
    TBasicSignal* Unhandled = nullptr;
    TPacketSignal* Windows = nullptr;
};

// Creates the seven signals of a session and adds them in their order.
TSessionSignals AddSessionSignals(TSignalDispatcher& dispatcher);

// An event held back while the session is paused, with its own copy of the element.
class TQueuedEvent {
public:
    TQueuedEvent(TSignalEvent callback, const QString& event, const TXMLTag* tag);

    TSignalEvent Callback;
    QString Event;
    std::unique_ptr<TXMLTag> Tag;
};

} // namespace rilo
