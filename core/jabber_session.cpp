/*
 * Runs one XMPP client connection at a time and owns what hangs on it: the stream, the signal
 * dispatcher, pending requests, roster, presences, preferences and the authentication agent.
 * Connect builds a stream, whose parsed elements arrive in StreamCallback and whose raw text
 * arrives in DataEvent; both turn them into events for registered listeners. A profile must be
 * activated and an agent set before Connect. The server's root element starts authentication, and
 * the agent's verdict comes back through SetAuthenticated. However the connection ends,
 * HandleDisconnected empties the per-connection state, so the same session can connect again.
 */
#include "core/jabber_session.h"

#include "core/event_names.h"
#include "core/xml_http_stream.h"

#include "platform/system_text.h"

#include <QDebug>

#include <utility>

namespace rilo {

namespace {

const QString StreamRootName = QStringLiteral("stream:stream");

// Runs a clean-up step whose failure must not stop the rest.
template <typename F>
void Swallowing(const char* step, F&& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        qWarning() << "Session clean-up:" << step << "failed:" << error.what();
    }
}

// The condition element of a stream error in received text: the first child of
// <stream:error> other than its <text>. The server often ends the stream in the same chunk,
// so the element itself may never be parsed.
QString StreamErrorConditionOfText(const QString& text)
{
    const QString open = QStringLiteral("<stream:error>");
    qsizetype at = text.indexOf(open);
    if (at < 0)
        return {};
    at += open.size();
    // A chunk may be cut before the closing tag. end is then -1 and the scan runs to the end of
    // the text instead.
    const qsizetype end = text.indexOf(QLatin1String("</stream:error>"), at);
    while (true) {
        at = text.indexOf(u'<', at);
        if (at < 0 || (end >= 0 && at >= end))
            return {};
        ++at;
        qsizetype stop = at;
        while (stop < text.size() && !text.at(stop).isSpace() && text.at(stop) != u'/' && text.at(stop) != u'>')
            ++stop;
        // For "<stream:error><text>bye</text><conflict/>" the first name is "text" and is skipped.
        // "</text>" gives an empty name, because the scan stops at once on the slash, and is
        // skipped too. The third pass returns "conflict".
        const QString name = text.mid(at, stop - at);
        if (!name.isEmpty() && name != QLatin1String("text"))
            return name;
    }
}

} // namespace

// The signals are added before the parts that take the session, since the roster and others may
// listen on it while being built. The block list comes late because it needs the roster, the
// preferences and the dispatcher together.
TJabberSession::TJabberSession(const QString& prefsFile, TSessionContext& context)
    : context_(context)
    , dispatcher_(std::make_unique<TSignalDispatcher>())
    , requests_(std::make_unique<TJabberIQRegistry>())
{
    signals_ = AddSessionSignals(*dispatcher_);
    version1_ = false;
    ppdb_ = std::make_unique<TJabberPPDB>(*this);
    roster_ = std::make_unique<TJabberRoster>(*this);
    dynamicConfig_ = std::make_unique<TDynamicConfig>(this);
    msgList_ = std::make_unique<TJabberMsgList>(*this);
    chatList_ = std::make_unique<TJabberChatList>(*this);

    prefs_ = std::make_unique<TPrefController>(
        prefsFile, context_.PrefEnvironment, context_.Registry, &context_.RecentCall);
    prefs_->LoadProfiles();
    prefs_->SetSession(this);
    blockList_ = std::make_unique<TJabberBlockList>(*roster_, *prefs_, *dispatcher_);
    ownPresence_ = std::make_unique<TJabberOwnPresence>(*this);

    if (context_.Reports) {
        reports_ = context_.Reports->CreateReportController(context_.PrefEnvironment.DataFolder());
        if (reports_)
            reports_->AddReport_VOIP(dynamicConfig_->EffectivenessForPeriod);
    }
    // The first session alive becomes the active one; a later session does not displace it.
    if (!context_.ActiveSession)
        context_.ActiveSession = this;
}

// The order matters. The presence database is cleared and freed while the roster still exists,
// because the roster's group members point at presences and must be told to drop them. The
// preferences lose their pointer to the session before they go.
TJabberSession::~TJabberSession()
{
    if (context_.ActiveSession == this)
        context_.ActiveSession = nullptr;
    ppdb_->Clear();
    agents_.Clear();
    ownPresence_.reset();
    blockList_.reset();
    prefs_->SetSession(nullptr);
    prefs_.reset();
    ppdb_.reset();
    roster_.reset();
    msgList_.reset();
    chatList_.reset();
    dynamicConfig_.reset();
    features_.clear();
    authAgent_.reset();
    // The stream goes before the requests and listeners it could still call into.
    stream_.reset();
    pauseQueue_.clear();
    // Pending requests unregister their listeners, so they go before the dispatcher.
    requests_.reset();
    dispatcher_.reset();
    reports_.reset();
}

std::unique_ptr<TTimer> TJabberSession::MakeTimer() const
{
    if (context_.Timers)
        return context_.Timers();
    return MakeQtTimer();
}

void TJabberSession::Notify(const QString& text)
{
    if (context_.Ui) {
        context_.Ui->ShowRiser(text);
        context_.Ui->PlayNotifySound(1);
    }
}

// A stream factory in the context overrides the built-in choice. Otherwise type 0 gives a socket
// stream and any other value an HTTP one; Connect lets only 0 and 1 through.
std::unique_ptr<TXMLStream> TJabberSession::MakeStream(int connectionType)
{
    if (context_.Streams)
        return context_.Streams(connectionType, StreamRootName);
    if (connectionType == 0) {
        // The settings are a copy, so the defaults filled in below never reach the context.
        TSocketStreamSettings settings = context_.SocketSettings;
        if (!settings.ProxyInUse) {
            TSessionContext* context = &context_;
            // The flag is read at each call, not once here, so the stream sees later changes. The
            // context must outlive the stream.
            settings.ProxyInUse = [context] { return context->ProxyInUse.load(); };
        }
        if (!settings.Timers)
            settings.Timers = context_.Timers;
        return std::make_unique<TXMLSocketStream>(StreamRootName, std::move(settings), MakeTimer());
    }
    return std::make_unique<TXMLHttpStream>(StreamRootName, prefs_.get(), MakeTimer());
}

// Each precondition is checked before any member changes, so a refused call leaves the session as
// it was. Refusals throw ESilentAbort; a missing profile, a missing agent and an unknown
// connection type also show a message first, while an existing stream is refused without one.
void TJabberSession::Connect()
{
    if (!profile_) {
        Notify(QStringLiteral("非法的配置文件"));
        throw ESilentAbort();
    }
    if (stream_)
        throw ESilentAbort();
    if (!authAgent_) {
        Notify(QStringLiteral("没有可用的验证服务"));
        throw ESilentAbort();
    }
    const int type = profile_->ConnectionType;
    if (type != 0 && type != 1) {
        Notify(QStringLiteral("非法的连接类型"));
        throw ESilentAbort();
    }
    std::unique_ptr<TXMLStream> stream = MakeStream(type);
    if (!stream)
        throw ESilentAbort();
    // stream_ is set before the callbacks are registered and the connection starts, because
    // StreamCallback answers the "connected" event through stream_.
    stream_ = std::move(stream);
    streamErrorCondition_.clear();
    disconnectAsked_ = false;
    stream_->RegisterStreamCallback([this](const QString& event, TXMLTag* tag) { StreamCallback(event, tag); });
    stream_->SetDataHandler([this](int direction, const QString& text) { DataEvent(direction, text); });

    // The service is reached on port 80 only, whatever the profile said.
    profile_->Port = 80;
    stream_->Connect(*profile_);
}

// With an active stream this only starts the shutdown: the clean-up runs when the stream reports
// "disconnected". A stream that is not active is cleaned up here directly. Without a stream
// nothing happens.
void TJabberSession::Disconnect()
{
    if (!stream_)
        return;
    disconnectAsked_ = true;
    if (stream_->Active()) {
        if (authenticated_) {
            // The preferences and the unavailable presence go out first, as both need the stream
            // still open.
            prefs_->SaveServerPrefs();
            stream_->Send(QStringLiteral("<presence type=\"unavailable\"/>"));
        }
        stream_->Disconnect();
        return;
    }
    HandleDisconnected();
}

void TJabberSession::RegisterAccount()
{
    if (stream_ && stream_->Active() && authAgent_)
        authAgent_->StartRegistration();
}

void TJabberSession::SetAuthAgent(std::unique_ptr<TJabberAuth> agent)
{
    authAgent_ = std::move(agent);
}

// A failure only raises the error event: the stream stays open and the flags are untouched. On
// success the flags are set before the event, so its listeners already see an authenticated
// session.
void TJabberSession::SetAuthenticated(bool success, TXMLTag* tag)
{
    if (!success) {
        Dispatch(EventSessionAuthError, tag);
        return;
    }
    authenticated_ = true;
    firstPresencePending_ = true;
    Dispatch(EventSessionAuthenticated, tag);
    const QString server = GetServer();
    NewAgents(server)->Fetch(server);
    prefs_->FetchServerPrefs();
}

// The returned object belongs to agents_ and dies when the connection ends, so callers must not
// keep the pointer beyond that.
TAgents* TJabberSession::NewAgents(const QString& server)
{
    const int index = agents_.Add(server, std::make_unique<TAgents>(*this));
    return agents_.Objects(index);
}

// Server names are compared without regard to case; the result is nullptr when none matches.
TAgents* TJabberSession::GetAgents(const QString& server) const
{
    for (int i = 0; i < agents_.Count(); ++i) {
        if (agents_.Strings(i).compare(server, Qt::CaseInsensitive) == 0)
            return agents_.Objects(i);
    }
    return nullptr;
}

// Takes ownership, so the tag is freed on return. Without a stream it throws, whereas SendText
// reports the same state by returning false.
void TJabberSession::SendTag(std::unique_ptr<TXMLTag> tag)
{
    if (!stream_)
        throw ESilentAbort();
    stream_->SendTag(*tag);
}

bool TJabberSession::SendText(const QString& text)
{
    if (!stream_)
        return false;
    stream_->Send(text);
    return true;
}

// With packetId_ at 7 this returns "jcl_7" and leaves 8. Disconnecting does not reset the counter,
// so ids do not repeat after a reconnect.
QString TJabberSession::NewID()
{
    return QStringLiteral("jcl_") + QString::number(packetId_++);
}

// An index out of range keeps the current profile. Otherwise the block list and the own presence's
// priority follow the new profile.
void TJabberSession::ActivateProfile(int index)
{
    const auto& profiles = prefs_->Profiles();
    if (index < 0 || index >= profiles.Count())
        return;
    profile_ = profiles.Objects(index);
    blockList_->SetProfile(profile_);
    ownPresence_->SetPriority(profile_->Priority);
}

// The account setters need an active profile; without one they change nothing.
void TJabberSession::SetUsername(const QString& name)
{
    if (!profile_)
        return;
    profile_->Username = name;
}

QString TJabberSession::GetUsername() const
{
    return profile_ ? profile_->Username : QString();
}

QString TJabberSession::GetServer() const
{
    return profile_ ? profile_->Server : QString();
}

QString TJabberSession::GetResource() const
{
    return profile_ ? profile_->Resource : QString();
}

// Connect overwrites the profile's port, so this returns 80 afterwards until something sets
// another.
int TJabberSession::GetPort() const
{
    return profile_ ? profile_->Port : 0;
}

QString TJabberSession::GetPassword() const
{
    return profile_ ? profile_->GetPassword() : QString();
}

// Surrounding white space is dropped before storing, which the other account setters do not do.
void TJabberSession::SetPassword(const QString& password)
{
    if (!profile_)
        return;
    profile_->SetPassword(Trim(password));
}

// Joins the stored parts without trimming or changing case. Without a profile the result is empty,
// not a lone "@".
QString TJabberSession::GetBareJid() const
{
    return profile_ ? profile_->Username + u'@' + profile_->Server : QString();
}

QString TJabberSession::GetFullJid() const
{
    return profile_ ? GetBareJid() + u'/' + profile_->Resource : QString();
}

void TJabberSession::SetAccount(const QString& user, const QString& server, const QString& resource)
{
    if (!profile_)
        return;
    profile_->Username = user;
    profile_->Server = server;
    profile_->Resource = resource;
}

int TJabberSession::RegisterCallback(const QString& path, TSignalEvent callback)
{
    return dispatcher_->RegisterCallback(path, std::move(callback));
}

// Roster, presence and data listeners go straight to their own signal because their callbacks take
// an extra argument. The id is -1 when the signal returns no listener.
int TJabberSession::RegisterRosterCallback(TRosterEvent callback)
{
    TRosterListener* listener = signals_.Roster->AddListener(std::move(callback));
    return listener ? listener->Id() : -1;
}

int TJabberSession::RegisterPresenceCallback(TPresenceEvent callback)
{
    TPresenceListener* listener = signals_.Presence->AddListener(std::move(callback));
    return listener ? listener->Id() : -1;
}

int TJabberSession::RegisterDataCallback(TStringEvent callback)
{
    TStringListener* listener = signals_.Data->AddCallback(std::move(callback));
    return listener ? listener->Id() : -1;
}

TListenerHandle TJabberSession::Listen(const QString& path, TSignalEvent callback)
{
    return TListenerHandle(*dispatcher_, RegisterCallback(path, std::move(callback)));
}

TListenerHandle TJabberSession::ListenRoster(TRosterEvent callback)
{
    return TListenerHandle(*dispatcher_, RegisterRosterCallback(std::move(callback)));
}

TListenerHandle TJabberSession::ListenPresence(TPresenceEvent callback)
{
    return TListenerHandle(*dispatcher_, RegisterPresenceCallback(std::move(callback)));
}

TListenerHandle TJabberSession::ListenData(TStringEvent callback)
{
    return TListenerHandle(*dispatcher_, RegisterDataCallback(std::move(callback)));
}

// The check covers calls that arrive once the destructor has let go of the dispatcher.
void TJabberSession::UnRegisterCallback(int id)
{
    if (dispatcher_)
        dispatcher_->UnRegisterCallback(id);
}

void TJabberSession::FireEvent(const QString& event, TXMLTag* tag)
{
    dispatcher_->DispatchEvent(event, tag);
}

void TJabberSession::FireRosterEvent(const QString& event, TXMLTag* tag, TJabberRosterItem* item)
{
    signals_.Roster->Fire(event, tag, item);
}

void TJabberSession::FirePresenceEvent(const QString& event, TXMLTag* tag, TJabberPres* presence)
{
    signals_.Presence->Fire(event, tag, presence);
}

void TJabberSession::FireDataEvent(const QString& event, TXMLTag* tag, const QString& text)
{
    signals_.Data->FireText(event, tag, text);
}

void TJabberSession::Dispatch(const QString& event, TXMLTag* tag)
{
    dispatcher_->DispatchEvent(event, tag);
}

// Does not look at paused_: whoever queues an event decides that it must wait, and it stays until
// Play runs.
void TJabberSession::QueueEvent(const QString& event, const TXMLTag* tag, TSignalEvent callback)
{
    pauseQueue_.push_back(std::make_unique<TQueuedEvent>(std::move(callback), event, tag));
}

void TJabberSession::Play()
{
    paused_ = false;
    // The queue is tested anew on each pass, so events queued by a callback are delivered in the
    // same run, after those already waiting.
    while (!pauseQueue_.empty()) {
        // Taken off before its call: a failing callback stops the delivery and leaves only
        // the events after it queued.
        std::unique_ptr<TQueuedEvent> queued = std::move(pauseQueue_.front());
        pauseQueue_.pop_front();
        if (queued->Callback)
            queued->Callback(queued->Event, queued->Tag.get());
    }
}

void TJabberSession::DataEvent(int direction, const QString& text)
{
    if (direction == stream_data_out) {
        FireDataEvent(EventDataSend, nullptr, text);
        return;
    }
    // Works on the raw text, so the error is announced even if its element is never parsed. If it
    // is parsed as well, StreamCallback raises the same event again with the tag; listeners must
    // therefore accept a null tag and a repeat.
    if (text.contains(QLatin1String("<stream:error>"))) {
        if (const QString condition = StreamErrorConditionOfText(text); !condition.isEmpty())
            streamErrorCondition_ = condition;
        if (text.contains(QLatin1String("Replaced by new connection")))
            Dispatch(EventSessionStreamReconnected, nullptr);
        Dispatch(EventSessionStreamError, nullptr);
    }
    FireDataEvent(EventDataRecv, nullptr, text);
}

void TJabberSession::StreamCallback(const QString& event, TXMLTag* tag)
{
    if (event == QLatin1String("connected")) {
        // The server name goes into an attribute, so it is escaped to keep the opening element
        // well formed.
        const QString to = EscapeXml(Trim(profile_ ? profile_->Server : QString()));
        stream_->Send(QStringLiteral("<stream:stream to=\"%1\" xmlns=\"jabber:client\" "
                                     "xmlns:stream=\"http://etherx.jabber.org/streams\" version=\"1.0\" >")
                          .arg(to));
    } else if (event == QLatin1String("disconnected")) {
        HandleDisconnected();
    } else if (event == QLatin1String("commtimeout")) {
        Dispatch(EventSessionCommTimeout, nullptr);
    } else if (event == QLatin1String("commerror")) {
        Dispatch(EventSessionCommError, nullptr);
    } else if (event == EventXml && tag) {
        if (tag->GetName() == StreamRootName) {
            streamId_ = tag->GetAttr(QStringLiteral("id"));
            // Only the exact text "1.0" counts; a missing or different version leaves the
            // advertised features unread.
            version1_ = tag->GetAttr(QStringLiteral("version")) == QLatin1String("1.0");
            if (version1_) {
                features_.clear();
                if (TXMLTag* features = tag->FirstChild(QStringLiteral("stream:features"))) {
                    // The children are copied so that features_ does not depend on the lifetime of
                    // the received tag.
                    for (TXMLTag* child : features->ChildTags())
                        features_.push_back(TXMLTag::CreateCopy(*child));
                }
            }
            // Listeners hear of the connection before the agent starts to authenticate.
            Dispatch(EventSessionConnected, nullptr);
            if (authAgent_)
                authAgent_->StartAuthentication();
        } else if (tag->GetName() == QLatin1String("stream:error")) {
            for (TXMLTag* child : tag->ChildTags()) {
                if (child->GetName() != QLatin1String("text")) {
                    streamErrorCondition_ = child->GetName();
                    break;
                }
            }
            Dispatch(EventSessionStreamError, tag);
        } else {
            // The legacy code is filled in before the dispatch, so packet listeners find it on
            // error replies.
            if (tag->GetAttr(QStringLiteral("type")) == QLatin1String("error"))
                FillLegacyErrorCode(*tag);
            Dispatch(EventPacket, tag);
        }
    }
}

bool TJabberSession::IsServerOrSelf(const QString& from) const
{
    const QString sender = from.trimmed().toLower();
    return sender.isEmpty() || sender == GetServer().trimmed().toLower() || sender == GetBareJid().toLower();
}

// Reached from the stream's "disconnected" event or directly from Disconnect. The flags fall
// before the requests are cancelled, so code run by the cancelling already sees an unauthenticated
// session.
void TJabberSession::HandleDisconnected()
{
    Swallowing("saving the profiles", [this] { prefs_->SaveProfiles(); });
    firstPresencePending_ = false;
    authenticated_ = false;
    Swallowing("cancelling the waiting requests", [this] { requests_->CancelAll(); });
    // Listeners still find the roster, presences and agents filled. stream_ is still set too, so a
    // listener that calls Connect from here gets ESilentAbort.
    Dispatch(EventSessionDisconnected, nullptr);
    // Events held back by a pause are delivered now, before the presences and the roster they may
    // refer to are cleared.
    if (paused_)
        Swallowing("playing the queued events", [this] { Play(); });
    paused_ = false;
    agents_.Clear();
    features_.clear();
    // Presences go before the roster, as in the destructor, so that its group members can drop
    // their pointers first.
    Swallowing("clearing the presence database", [this] { ppdb_->Clear(); });
    Swallowing("clearing the roster", [this] { roster_->Clear(); });
    Swallowing("clearing the presence targets", [this] { ownPresence_->ClearPresenceTargets(); });
    // The stream may be the caller: free it once its callback loop has returned.
    std::unique_ptr<TXMLStream> ended = std::move(stream_);
    streamId_.clear();
    ended.reset();
}

} // namespace rilo
