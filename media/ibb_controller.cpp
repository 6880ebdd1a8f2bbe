/*
 * Routes each in-band bytestream iq by its sid: a packet of a known stream goes to that stream's
 * task, and a set request with a new sid opens a task or is answered according to its tasktype.
 * The controller owns the tasks in one map keyed by the lower-cased sid, and tasks call back into
 * it to send, acknowledge and remove themselves. A task can be removed while its own
 * PacketReceived is still running, so leaving the map and being freed are separate steps. Answers
 * leave through the context's active session, which may be absent.
 */
#include "media/ibb_controller.h"

#include "core/jabber_id.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "core/session_context.h"
#include "core/xml_tag.h"
#include "media/peer_media_iq.h"
#include "media/udp_datagram.h"
#include "media/vexa_udp_controller.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <typeinfo>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

const QString NsIbb = QString::fromLatin1(IbbNamespace);

} // namespace

// ---- tasks ----

TJabberIBBTask::TJabberIBBTask(TJabberIBBController& controller, const QString& sid, const QString& peerJid)
    : Sid(sid)
    , PeerJid(peerJid)
    , controller_(controller)
{
}

void TJabberIBBTask::PacketReceived(TXMLTag& iq)
{
    Ticks = 0;
    const QString type = iq.GetAttr(u"type"_s);
    TXMLTag* query = iq.FirstChild(u"query"_s);
    // Past this point a set has a query, which the close test below dereferences; an error may
    // come without one.
    if (type == "set"_L1 && !query)
        return;
    // Out of the registry first: an owner that closes on this packet finds no task to close.
    std::unique_ptr<TJabberIBBTask> ending;
    if ((type == "set"_L1 && query->HasChild(u"close"_s)) || type == "error"_L1)
        ending = controller_.Take(Sid);
    if (OnPacket)
        OnPacket(iq);
    // ending frees this task here.
}

void TJabberIBBTask::Close()
{
    auto iq = MediaIq(u"set"_s, PeerJid, controller_.NewId());
    TXMLTag* query = iq->AddChild(u"query"_s);
    query->SetAttr(u"xmlns"_s, NsIbb);
    query->SetAttr(u"sid"_s, Sid);
    query->AddChild(u"close"_s);
    controller_.SendTag(std::move(iq));
    // The argument refers to this task's own Sid. It stays valid during the call because Remove
    // leaves the freeing to the event loop.
    controller_.Remove(Sid);
}

void TJITSendShareList::PacketReceived(TXMLTag& iq)
{
    TXMLTag* query = iq.FirstChild(u"query"_s);
    if (!query || query->GetAttr(u"sid"_s) != Sid)
        return;
    if (iq.GetAttr(u"type"_s) == "set"_L1 && !query->HasChild(u"close"_s)) {
        controller_.Acknowledge(PeerJid, iq.GetAttr(u"id"_s), Sid);
        // The list is empty: with the acknowledgement nothing is left to send, and the task
        // goes rather than wait for a close that a peer need not send.
        controller_.Remove(Sid);
        return;
    }
    // A close or an error takes the common path, which ends the task.
    TJabberIBBTask::PacketReceived(iq);
}

// ---- controller ----

TJabberIBBController::TJabberIBBController(
    TSessionContext& context, TVexaUDPController* udp, TIbbTransferWindows* windows)
    : context_(context)
    , udp_(udp)
    , windows_(windows)
{
}

// Tasks still registered are freed with the map; their peers get no close.
TJabberIBBController::~TJabberIBBController() = default;

TJabberIBBTask& TJabberIBBController::Add(std::unique_ptr<TJabberIBBTask> task)
{
    TJabberIBBTask& added = *task;
    const QString key = task->Sid.toLower();
    // "AbC1" and "aBc1" share the key "abc1", and the newer task wins. Without the removal,
    // emplace would keep the old entry and the new task would be destroyed, leaving the returned
    // reference dangling.
    if (tasks_.count(key))
        Remove(key);
    tasks_.emplace(key, std::move(task));
    return added;
}

TJabberIBBTask* TJabberIBBController::Find(const QString& sid) const
{
    const auto it = tasks_.find(sid.toLower());
    return it == tasks_.end() ? nullptr : it->second.get();
}

std::unique_ptr<TJabberIBBTask> TJabberIBBController::Take(const QString& sid)
{
    const auto it = tasks_.find(sid.toLower());
    if (it == tasks_.end())
        return nullptr;
    // Moved out before the erase, which would otherwise destroy the task with its entry.
    std::unique_ptr<TJabberIBBTask> task = std::move(it->second);
    tasks_.erase(it);
    return task;
}

void TJabberIBBController::Remove(const QString& sid)
{
    // The task may be inside its own packet: it is freed once that is handled.
    std::shared_ptr<TJabberIBBTask> going(Take(sid).release());
    // The empty queued call exists for its capture: it holds the last reference, so the task
    // outlives the current call stack. The sid itself is free for a new task at once.
    if (going)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [going] {}, Qt::QueuedConnection);
}

void TJabberIBBController::SendTag(std::unique_ptr<TXMLTag> tag)
{
    // Without a session the stanza is dropped and freed with the argument.
    if (context_.ActiveSession)
        context_.ActiveSession->SendTag(std::move(tag));
}

QString TJabberIBBController::NewId()
{
    // The empty id does no harm in Close: without a session SendTag drops that stanza too.
    return context_.ActiveSession ? context_.ActiveSession->NewID() : QString();
}

void TJabberIBBController::Acknowledge(const QString& to, const QString& id, const QString& sid)
{
    // The result repeats the request's id, by which the peer matches it to what it sent.
    auto iq = MediaIq(u"result"_s, to, id);
    TXMLTag* query = iq->AddChild(u"query"_s);
    query->SetAttr(u"xmlns"_s, NsIbb);
    query->SetAttr(u"sid"_s, sid);
    SendTag(std::move(iq));
}

void TJabberIBBController::SendIbbAccept(const TJabberIBBTask& task, const QString& requestId)
{
    Acknowledge(task.PeerJid, requestId, task.Sid);
}

void TJabberIBBController::HandleIbbPacket(TXMLTag& iq)
{
    TXMLTag* query = iq.FirstChild(u"query"_s);
    const QString sid = query ? query->GetAttr(u"sid"_s) : QString();
    // A missing query leaves sid empty, so this test also guards the later uses of query.
    // IbbOpenReceive relies on the session check.
    if (sid.isEmpty() || !context_.ActiveSession)
        return;
    const QString from = iq.GetAttr(u"from"_s);
    if (TJabberIBBTask* task = Find(sid)) {
        // Only the stream's own peer speaks for it.
        if (TJabberID(from).BareJid().compare(TJabberID(task->PeerJid).BareJid(), Qt::CaseInsensitive) == 0)
            task->PacketReceived(iq);
        // A known sid from another peer ends here too, so it can neither reach the task nor
        // replace it.
        return;
    }
    // A result or an error for an unknown sid opens nothing.
    if (iq.GetAttr(u"type"_s) != "set"_L1)
        return;
    const TXMLTag* info = query->FirstChild(u"taskinfo"_s);
    const QString type = info ? info->GetAttr(u"tasktype"_s) : QString();
    if (type.isEmpty()) {
        // A bare stream is only tracked, for as long as its peer keeps it open: a peer (or
        // everyone together) may keep only so many.
        int total = 0;
        int ofPeer = 0;
        const QString peer = TJabberID(from).BareJid();
        for (const auto& [key, owned] : tasks_) {
            const TJabberIBBTask& task = *owned;
            // The exact type is compared, so share-list and pushed-file tasks, which derive from
            // it, do not use up the limits.
            if (typeid(task) != typeid(TJabberIBBTask))
                continue;
            ++total;
            if (TJabberID(task.PeerJid).BareJid().compare(peer, Qt::CaseInsensitive) == 0)
                ++ofPeer;
        }
        // The counts exclude the new stream: a peer with 3 gets its fourth, and one with 4 is
        // ignored.
        if (from.isEmpty() || total >= MaxBareStreams || ofPeer >= MaxBareStreamsPerPeer)
            return;
        // The opening packet also goes through the task, so one that already holds a close ends it
        // at once. The returned reference must not be used after this call.
        Add(std::make_unique<TJabberIBBTask>(*this, sid, from)).PacketReceived(iq);
    } else if (type == "getsharelist"_L1) {
        Add(std::make_unique<TJITSendShareList>(*this, sid, from)).PacketReceived(iq);
    } else if (type == "sendfile"_L1) {
        IbbOpenReceive(iq, sid);
    } else if (type == "getsharefile"_L1) {
        // Nothing is shared on purpose: serving the named file would let any contact read the
        // user's files. Every such request gets the share refusal.
        if (udp_)
            udp_->SendShareRefusal(from, iq.GetAttr(u"id"_s));
    }
}

void TJabberIBBController::IbbOpenReceive(TXMLTag& iq, const QString& sid)
{
    const QString from = iq.GetAttr(u"from"_s);
    const QString id = iq.GetAttr(u"id"_s);
    TJabberSession& session = *context_.ActiveSession;
    // Checked before any window is looked up or created, so a denied sender never makes one
    // appear.
    if (session.IsDenied(from)) {
        if (udp_)
            udp_->SendIqError(from, id, u"406"_s);
        return;
    }
    if (!windows_)
        return;
    TIbbTransferWindow* window = nullptr;
    // A sid that does not parse as a GUID cannot name a UDP task, so it goes straight to a new
    // window.
    if (const std::optional<QUuid> guid = GuidFromText(sid))
        window = windows_->FindTransferWindow(*guid, from);
    // Recorded before the creation below, after which the pointer no longer tells a found window
    // from a new one.
    const bool reused = window != nullptr;
    if (!window)
        window = windows_->CreateInBandWindow();
    if (!window)
        return;

    TIbbPushRequest request;
    request.From = from;
    const TJabberID jid(from);
    // The roster is tried by bare address, then by full address; a sender in neither is shown by
    // the bare address.
    const TJabberRosterItem* item = session.Roster().Find(jid.BareJid());
    if (!item)
        item = session.Roster().Find(jid.FullJid());
    request.DisplayName = item ? item->GetDisplayName() : jid.BareJid();
    request.Sid = sid;
    request.RequestId = id;
    const TXMLTag* info = iq.FirstChild(u"query"_s)->FirstChild(u"taskinfo"_s);
    request.FileName = info ? info->ChildText(u"filename"_s) : QString();

    // The cast gives null both for a missing task and for one of another kind; Add then replaces
    // the latter.
    auto* task = dynamic_cast<TJITRcvFile*>(Find(sid));
    if (!task)
        task = static_cast<TJITRcvFile*>(&Add(std::make_unique<TJITRcvFile>(*this, sid, from)));
    task->PeerJid = from;
    task->Sid = sid;
    // The task is registered by now, so a window that closes it during this call can remove it by
    // sid.
    window->ReceiveInBand(request, *task, reused);
}

} // namespace rilo
