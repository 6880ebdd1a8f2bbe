/*
 * Agrees on a relay with a peer over XMPP and connects both sides to it under one session id. The
 * asking side sends a request, fetches the server's relay list, offers it to the peer and connects
 * to the relay the peer names. The asked side enters through HandleVoiceStreamRequest, waits for
 * the offer, tries the relays by load and names the first it reached. RequestId ties request,
 * offer and final answer together and must stay the same throughout. Answers and connects come
 * back later, so their callbacks first check a life token: the owner may have freed the
 * negotiation.
 */
#include "media/qe_vts_session.h"

#include "core/jabber_id.h"
#include "core/jabber_iq.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"

#include <QUuid>

#include <algorithm>

namespace rilo {

using namespace Qt::StringLiterals;

namespace {

const QString NsVoiceStream = u"c1:voip:voicestream"_s;
const QString NsVtsList = u"c1:voip:vtslist"_s;

// An iq with one query child in the namespace (every iq here carries an id: the server refuses
// others).
std::unique_ptr<TXMLTag> MakeIq(
    const QString& type, const QString& id, const QString& to, const QString& xmlns, TXMLTag*& query)
{
    auto iq = std::make_unique<TXMLTag>(u"iq"_s);
    iq->SetAttr(u"type"_s, type);
    iq->SetAttr(u"id"_s, id);
    iq->SetAttr(u"to"_s, to);
    query = iq->AddChild(u"query"_s);
    query->SetAttr(u"xmlns"_s, xmlns);
    return iq;
}

void AddError(TXMLTag& query, const QString& text, const QString& code)
{
    query.AddChildWithText(u"error"_s, text)->SetAttr(u"code"_s, code);
}

// The relays of a list as far as they can be dialled, at most MaxRelays of them: a list from a
// peer is tried one relay after the other and must not keep the callee at it without end.
QList<THostRecord> ReadRelays(const TXMLTagList& entries)
{
    QList<THostRecord> relays;
    for (const TXMLTag* vts : entries) {
        // A port that is missing or not a number becomes 0 and fails the range check below; a
        // missing persons count becomes 0 and ranks as an idle relay.
        const THostRecord relay { vts->GetAttr(u"vid"_s), vts->GetAttr(u"host"_s),
            vts->GetAttr(u"port"_s).toInt(), vts->GetAttr(u"persons"_s).toInt() };
        if (relay.Host.isEmpty() || relay.Port < 1 || relay.Port > 65535)
            continue;
        relays.append(relay);
        // Only usable relays count towards the limit, so bad entries do not crowd out good ones.
        if (relays.size() == MaxRelays)
            break;
    }
    return relays;
}

bool SameBareJid(const QString& a, const QString& b)
{
    // Resources and letter case are ignored; an empty first JID matches nothing, not even another
    // empty one.
    return !a.isEmpty() && TJabberID(a).BareJid().compare(TJabberID(b).BareJid(), Qt::CaseInsensitive) == 0;
}

} // namespace

// Splits the relays by the sign of their load, drops those above MaxRelayPersons and sorts each
// part upwards. Loads of 5, -1, 901, 0 and -3 come out as 0, 5, -3, -1.
QList<THostRecord> RelayCandidates(const QList<THostRecord>& offered)
{
    QList<THostRecord> loaded;
    QList<THostRecord> negative;
    for (const THostRecord& relay : offered) {
        if (relay.Persons < 0)
            negative.append(relay);
        else if (relay.Persons <= MaxRelayPersons)
            loaded.append(relay);
    }
    // The stable sort keeps the offered order among equal loads, which a plain sort would not
    // promise.
    std::stable_sort(loaded.begin(), loaded.end(),
        [](const THostRecord& a, const THostRecord& b) { return a.Persons < b.Persons; });
    std::stable_sort(negative.begin(), negative.end(),
        [](const THostRecord& a, const THostRecord& b) { return a.Persons < b.Persons; });
    return loaded + negative;
}

TQeVTSSession::TQeVTSSession(TJabberSession& session, const QString& kind)
    : Vsid(QUuid::createUuid().toString().toUpper())
    , Kind(kind)
    , session_(session)
{
}

TQeVTSSession::~TQeVTSSession()
{
    if (Link) {
        // The handlers go first, so that the disconnect does not call back into an owner that is
        // letting go of this negotiation.
        Link->ClearHandlers();
        Link->Disconnect();
    }
}

std::function<void(const QString&, TXMLTag*)> TQeVTSSession::Guarded(std::function<void(TXMLTag*)> handle)
{
    // The negotiation may be gone before its answer comes.
    return [watch = life_.Watch(), handle = std::move(handle)](const QString& event, TXMLTag* tag) {
        // Events other than "xml", and those without a tag, are dropped here, so the handlers can
        // rely on a tag.
        if (watch && event == "xml"_L1 && tag)
            handle(tag);
    };
}

void TQeVTSSession::Raise(int code)
{
    if (OnEvent) {
        // The handler may free this negotiation and OnEvent with it; the local copy keeps the
        // running function alive. Callers should touch no member after Raise.
        const auto handler = OnEvent;
        handler(code);
    }
}

void TQeVTSSession::RequestRelay(const QString& kind)
{
    SendRequest(kind, false);
}

void TQeVTSSession::RequestFileRelay(const QString& kind)
{
    SendRequest(kind, true);
}

// Both kinds of request send the same stanza; fileVariant only decides how a refusal is reported.
void TQeVTSSession::SendRequest(const QString& kind, bool fileVariant)
{
    TJabberIQ* iq = TJabberIQ::Create(session_, AnswerTimeoutSeconds,
        Guarded([this, fileVariant](TXMLTag* reply) { RequestAnswered(reply, fileVariant); }),
        session_.NewID());
    iq->Namespace = NsVoiceStream;
    iq->Type = u"set"_s;
    iq->To = Peer;
    iq->Query()->SetAttr(u"vsid"_s, Vsid);
    iq->Query()->SetAttr(u"type"_s, kind);
    iq->Send();
}

void TQeVTSSession::RequestAnswered(TXMLTag* reply, bool fileVariant)
{
    const QString type = reply->GetAttr(u"type"_s);
    TXMLTag* query = reply->FirstChild(u"query"_s);
    if (type == "result"_L1 && query && query->GetAttr(u"xmlns"_s) == NsVoiceStream) {
        // The id of the answered request is kept, because the relay list must go out under it for
        // the peer to accept it.
        RequestId = reply->GetAttr(u"id"_s);
        RequestRelayList();
        return;
    }
    if (type != "error"_L1 || !query)
        return;
    const TXMLTag* error = query->FirstChild(u"error"_s);
    // Code 800 is the refusal that SendVoiceStreamRefusal writes; other errors leave the
    // negotiation as it is.
    if (!error || error->GetAttr(u"code"_s) != "800"_L1)
        return;
    // Set before the event is raised, so that the handler already sees Ended() as true. A file
    // request refused with another type ends without an event.
    ended_ = true;
    const QString refused = query->GetAttr(u"type"_s);
    if (fileVariant) {
        if (refused == "file"_L1)
            Raise(VtsFileRefused);
    } else {
        Raise(refused == "voice"_L1 ? VtsVoiceRefused : VtsOtherRefused);
    }
}

void TQeVTSSession::RequestRelayList()
{
    TJabberIQ* iq = TJabberIQ::Create(session_, AnswerTimeoutSeconds, Guarded([this](TXMLTag* reply) {
        // An answer other than a result leaves Relays untouched and raises nothing.
        if (reply->GetAttr(u"type"_s) != "result"_L1)
            return;
        Relays.clear();
        Relays = ReadRelays(reply->ChildTagsNamed(u"vts"_s));
        if (Relays.isEmpty())
            Raise(VtsNoRelayListed);
        else
            SendRelayList();
    }),
        session_.NewID());
    iq->Namespace = NsVtsList;
    iq->Type = u"get"_s;
    iq->To = session_.GetServer();
    iq->Send();
}

void TQeVTSSession::SendRelayList()
{
    // Sent under RequestId and not a new id: the peer's listener compares it, and the peer's
    // answer comes back under it too.
    TJabberIQ* iq = TJabberIQ::Create(
        session_, AnswerTimeoutSeconds, Guarded([this](TXMLTag* reply) { RelayUsed(reply); }), RequestId);
    iq->Namespace = NsVtsList;
    iq->Type = u"set"_s;
    iq->To = Peer;
    for (const THostRecord& relay : Relays) {
        TXMLTag* vts = iq->Query()->AddChild(u"vts"_s);
        vts->SetAttr(u"vid"_s, relay.Vid);
        vts->SetAttr(u"host"_s, relay.Host);
        vts->SetAttr(u"port"_s, QString::number(relay.Port));
        vts->SetAttr(u"persons"_s, QString::number(relay.Persons));
    }
    iq->Send();
}

void TQeVTSSession::CreateLink()
{
    // An existing link is used again, but the owner attaches its handlers at each call.
    if (!Link)
        Link = std::make_unique<TVTSSession>(session_.Context().Timers);
    if (Owner)
        Owner->AttachRelayLink(*Link, Kind);
}

void TQeVTSSession::RelayUsed(TXMLTag* reply)
{
    // The no-relay and refusal answers are not acted on.
    if (reply->GetAttr(u"type"_s) != "result"_L1)
        return;
    const TXMLTag* used = reply->SelectFirstByPath(u"/iq/query/vts-used"_s);
    if (!used)
        return;
    // The peer picks among the relays offered to it; any other address it names is not dialled.
    const QString host = used->GetAttr(u"host"_s);
    const int port = used->GetAttr(u"port"_s).toInt();
    // Host names are compared without regard to case, the port exactly. With relay.example:80
    // offered, RELAY.example:80 passes and relay.example:81 does not.
    const bool offered = std::any_of(Relays.begin(), Relays.end(), [&](const THostRecord& relay) {
        return relay.Port == port && relay.Host.compare(host, Qt::CaseInsensitive) == 0;
    });
    if (!offered) {
        Raise(VtsNoRelayReached);
        return;
    }
    // The owner's code runs inside CreateLink and may free this negotiation, so the watch is a
    // local that outlives it and is checked before Link is used.
    const TLifeToken::TWatch watch = life_.Watch();
    CreateLink();
    if (!watch)
        return;
    // The connect runs off the GUI thread; the registration follows it.
    Link->ConnectFirst({ { host, port } }, [this, watch = life_.Watch()](int index) {
        if (watch && index >= 0)
            Register();
    });
}

void TQeVTSSession::Register()
{
    // Only a GUID is taken from a peer; anything else would spill into frames of its own.
    if (Link && IsVtsSessionId(Vsid))
        Link->Send(VtsRegistrationFrame(Vsid));
}

// Builds the stanza under RequestId without sending it; the caller completes the returned query
// and sends the iq. The query belongs to the iq, so the pointer must not be used once the iq has
// been moved away.
TXMLTag* TQeVTSSession::AnswerPeer(std::unique_ptr<TXMLTag>& iq, const QString& type, const QString& xmlns)
{
    TXMLTag* query = nullptr;
    iq = MakeIq(type, RequestId, Peer, xmlns, query);
    return query;
}

void TQeVTSSession::AcceptRequest(const QString& kind)
{
    std::unique_ptr<TXMLTag> iq;
    AnswerPeer(iq, u"result"_s, NsVoiceStream)->SetAttr(u"type"_s, kind);
    // Only the peer's offer under the request's id counts; it is awaited for a while.
    offerListener_ = session_.Listen(uR"(/packet/iq[@type="set"]/query[@xmlns=")"_s + NsVtsList + u"\"]"_s,
        [this](const QString&, TXMLTag* tag) {
            // The sender must equal Peer in full, resource included; the same contact on another
            // resource is ignored.
            if (tag && tag->GetAttr(u"id"_s) == RequestId && tag->GetAttr(u"from"_s) == Peer)
                RelayListOffered(*tag);
        });
    offerTimer_ = session_.MakeTimer();
    offerTimer_->SetSingleShot(true);
    // After 300 seconds the listener is let go without an event, and a later offer is no longer
    // heard.
    offerTimer_->SetHandler([this] { offerListener_.Reset(); });
    offerTimer_->Start(AnswerTimeoutSeconds * 1000);
    // The acceptance goes out last, when the listener is already in place, so that a quick offer
    // is not missed.
    session_.SendTag(std::move(iq));
}

void TQeVTSSession::RelayListOffered(TXMLTag& iq)
{
    const QList<THostRecord> offered = ReadRelays(iq.SelectAll(u"/iq/query/vts"_s));
    // An offer without a usable relay is passed over, and the listener waits on for another until
    // the timer runs out.
    if (offered.isEmpty())
        return;
    // Only the first usable offer is taken; a second one must not start another connect on the
    // same link.
    offerListener_.Reset();
    offerTimer_->Stop();
    const TLifeToken::TWatch watch = life_.Watch();
    CreateLink();
    if (!watch)
        return;
    // The relays are tried in order off the GUI thread, which goes on meanwhile.
    std::vector<TVTSSession::TRelayAddress> relays;
    for (const THostRecord& relay : RelayCandidates(offered))
        relays.push_back({ relay.Host, relay.Port });
    // The callback keeps its own copy of the sorted list, because the index it gets counts in that
    // order and not in the offered one.
    Link->ConnectFirst(relays, [this, watch = life_.Watch(), relays](int index) {
        if (!watch)
            return;
        if (index >= 0) {
            RelayHost = relays[static_cast<size_t>(index)].Host;
            RelayPort = relays[static_cast<size_t>(index)].Port;
            // The registration is written before the peer is told, so this side goes first and the
            // other connects only after the answer.
            Register();
            SendRelayUsed();
            return;
        }
        // The peer is answered before the event is raised, since the handler may free this
        // negotiation.
        SendConnectFailed();
        Raise(VtsNoRelayReached);
    });
}

void TQeVTSSession::SendRelayUsed()
{
    std::unique_ptr<TXMLTag> iq;
    TXMLTag* used = AnswerPeer(iq, u"result"_s, NsVoiceStream)->AddChild(u"vts-used"_s);
    used->SetAttr(u"host"_s, RelayHost);
    used->SetAttr(u"port"_s, QString::number(RelayPort));
    session_.SendTag(std::move(iq));
}

void TQeVTSSession::SendConnectFailed()
{
    std::unique_ptr<TXMLTag> iq;
    AddError(*AnswerPeer(iq, u"error"_s, NsVoiceStream), u"connect failed"_s, u"406"_s);
    session_.SendTag(std::move(iq));
}

void SendVoiceStreamRefusal(
    TJabberSession& session, const QString& jid, const QString& id, const QString& kind)
{
    TXMLTag* query = nullptr;
    auto iq = MakeIq(u"error"_s, id, jid, NsVoiceStream, query);
    // The kind is echoed because the asking side reads it from the refusal to choose the event it
    // raises.
    query->SetAttr(u"type"_s, kind);
    AddError(*query, u"refuse"_s, u"800"_s);
    session.SendTag(std::move(iq));
}

void SendCloseAudio(TJabberSession& session, const QString& jid)
{
    TXMLTag* query = nullptr;
    auto iq = MakeIq(u"set"_s, session.NewID(), jid, NsVoiceStream, query);
    query->SetAttr(u"type"_s, u"closeaudio"_s);
    session.SendTag(std::move(iq));
}

// Sorts a peer's request by its type and checks the sender against the window's or task's peer
// before anything is adopted. Other types get no answer.
void HandleVoiceStreamRequest(TJabberSession& session, TRelayWindows& windows, const TXMLTag& iq)
{
    const QString from = iq.GetAttr(u"from"_s);
    const QString id = iq.GetAttr(u"id"_s);
    const TXMLTag* query = iq.FirstChild(u"query"_s);
    if (!query)
        return;
    const QString type = query->GetAttr(u"type"_s);
    const QString vsid = query->GetAttr(u"vsid"_s);
    auto adopt = [&](TRelayOwner& owner, const QString& kind) {
        auto negotiation = std::make_unique<TQeVTSSession>(session, kind);
        // The caller's id replaces the fresh one from the constructor, so that both sides register
        // the same id at the relay.
        negotiation->Vsid = vsid;
        negotiation->RequestId = id;
        negotiation->Peer = from;
        negotiation->Owner = &owner;
        // Ownership passes to the window in the next call, so the plain pointer is taken first.
        // Accepting comes after the adoption, when the owner has already dropped its previous
        // negotiation.
        TQeVTSSession* accepted = negotiation.get();
        windows.AdoptRelaySession(owner, std::move(negotiation));
        accepted->AcceptRequest(kind);
    };

    if (type == "voice"_L1) {
        QString peer;
        TRelayOwner* window = windows.VoiceWindow(peer);
        // Without a voice window the caller is refused; with one, a request from someone else or
        // with a malformed id gets no answer.
        if (!window)
            SendVoiceStreamRefusal(session, from, id, type);
        else if (SameBareJid(from, peer) && IsVtsSessionId(vsid))
            adopt(*window, type);
    } else if (type == "file"_L1) {
        QString peer;
        // For a file the vsid is also the GUID of the transfer task, and a malformed one is not
        // looked up. Unlike for voice, each mismatch is answered with a refusal.
        TRelayOwner* window = IsVtsSessionId(vsid) ? windows.FindTaskOwnerWindow(vsid, peer) : nullptr;
        if (!window || !SameBareJid(from, peer))
            SendVoiceStreamRefusal(session, from, id, type);
        else
            adopt(*window, type);
    } else if (type == "closeaudio"_L1) {
        // Only the voice window's own peer may end its call.
        QString peer;
        if (windows.VoiceWindow(peer) && SameBareJid(from, peer))
            windows.CloseAudio();
    }
}

} // namespace rilo
