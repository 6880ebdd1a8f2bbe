/*
 * Runs a voice call as a state machine: ChangeState sets the buttons and texts, and on entering
 * some states also connects, refuses or ends the audio. Place starts an outgoing call and Ring an
 * incoming one. Captured sound is encoded frame by frame and gathered into blocks, which leave
 * through the UDP task or, once a relay has taken over, through the relay link; received blocks
 * pass a reader and go to Play. When the caller's UDP connection fails, the relay is tried.
 * Callbacks test a watch on life_ before they touch the object, and the destructor expires it
 * first.
 */
#include "media/audio_call.h"

#include "core/jabber_id.h"
#include "core/jabber_iq.h"
#include "core/jabber_pres.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "media/acm_wave_in.h"
#include "media/acm_wave_out.h"
#include "media/g729a.h"
#include "media/peer_media_iq.h"
#include "media/relay_frame.h"
#include "media/vexa_udp_controller.h"
#include "text/language_strings.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QUuid>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

constexpr int OfferTimeoutSeconds = 60;
const QString NsUdp = u"Vexa:iq:udp"_s;

QString HangupText()
{
    return LangStr("P2P", "106_ibtHangup_hint1");
}

QString PickupText()
{
    return LangStr("P2P", "104_ibtPickup_hint1");
}

QString UserOf(const QString& jid)
{
    return TJabberID(jid).User();
}

// The process-wide wave components.
class TWaveVoiceDevices : public TVoiceDevices {
public:
    bool Open(int inDevice, int outDevice, std::function<void(const QByteArray&)> onCapture,
        std::function<void()> onPlayed) override
    {
        const TWaveFormat format;
        in_.OnData = std::move(onCapture);
        out_.OnDone = std::move(onPlayed);
        // Playback opens first and capture only if that worked, so no sound is captured for a call
        // that cannot be heard. When either fails, Close releases whichever one did open.
        if (out_.Open(&format, outDevice) && in_.Open(&format, inDevice))
            return true;
        Close();
        return false;
    }
    void Close() override
    {
        in_.OnData = nullptr;
        in_.Close();
        out_.Close();
        // Cleared after the close, so buffers handed back later through the event loop find no
        // handler, unless the devices have been opened again by then.
        out_.OnDone = nullptr;
    }
    void Play(const QByteArray& pcm) override { out_.Play(pcm); }

private:
    TACMWaveIn in_;
    TACMWaveOut out_;
};

} // namespace

std::unique_ptr<TVoiceDevices> MakeWaveVoiceDevices()
{
    return std::make_unique<TWaveVoiceDevices>();
}

TAudioCall::TAudioCall(TAudioCallEnv env, TAudioCallUi& ui)
    : env_(std::move(env))
    , ui_(ui)
    , hold_(env_.Busy.TryHold())
{
    ChangeState(acsIdle);
}

TAudioCall::~TAudioCall()
{
    // Must come first: the teardown below can raise events, and their handlers then see an expired
    // watch and leave the half-destroyed object alone.
    life_.Expire();
    presenceListener_.Reset();
    sessionListener_.Reset();
    relay_.reset();
    FreeTask();
    CloseDevices();
}

QString TAudioCall::ShortName(const QString& name)
{
    // Up to five characters stay whole; a six-character "Robert" becomes "Rober...".
    return name.size() <= 5 ? name : name.left(5) + u"..."_s;
}

bool TAudioCall::HasTask() const
{
    // The task is held weakly, so this turns false by itself when its owner lets it go.
    return !task_.expired();
}

// ---- states ----

void TAudioCall::ChangeState(int state)
{
    // Entering the current state again does nothing, so the messages and teardown below run once
    // per change.
    if (state == state_)
        return;
    state_ = state;
    const QString pickupHint2 = LangStr("P2P", "105_ibtPickup_hint2");
    const QString hangupHint2 = LangStr("P2P", "107_ibtHangup_hint2");
    switch (state) {
    case acsIdle:
    case acsPeerOffline:
        isCaller_ = false;
        ui_.ShowButtons(false, QString(), false, QString());
        break;
    case acsCalling:
        isCaller_ = true;
        ui_.ShowButtons(false, QString(), true, HangupText());
        break;
    case acsCallerHungUp:
    case acsCalleeHungUp:
        isCaller_ = false;
        ui_.ShowButtons(true, PickupText(), false, QString());
        ShowEndText(HangupText());
        // A caller who hangs up sends a stop only while the audio is active; a callee asks for it
        // in any case. EndAudio itself still does nothing without a live task.
        if (state == acsCalleeHungUp || voiceCallActive_)
            EndAudio(true);
        break;
    case acsCallerConnected:
        isCaller_ = true;
        ui_.ShowButtons(false, QString(), true, HangupText());
        ui_.ShowStatus(LangStr("P2P", "114"));
        break;
    case acsRefused:
    case acsPeerEndedCaller:
    case acsPeerEndedCallee:
        isCaller_ = false;
        ui_.ShowButtons(true, PickupText(), false, QString());
        // The other side refused or stopped, so no stop message is sent back.
        EndAudio(false);
        ShowEndText(HangupText());
        break;
    case acsCallerTalking:
    case acsCalleeTalking:
        ui_.ShowButtons(false, QString(), true, HangupText());
        break;
    case acsRinging:
        isCaller_ = false;
        ui_.ShowButtons(true, pickupHint2, true, hangupHint2);
        break;
    case acsAnswering:
        isCaller_ = false;
        ui_.ShowButtons(false, QString(), true, HangupText());
        ui_.ShowStatus(LangStr("P2P", "113"));
        if (const auto task = task_.lock()) {
            // Connecting starts again from the first of the hosts that came with the offer. Sound
            // starts later, when TaskStatus sees the connection.
            task->CandidateIndex = 0;
            task->Connect(callerHosts_);
        }
        break;
    case acsDeclined:
        isCaller_ = false;
        ui_.ShowButtons(true, PickupText(), false, QString());
        ShowEndText(HangupText());
        // The caller's OfferAnswered turns this code into its own text for a refusal. The request
        // id is still needed here, so it must not be cleared before this point.
        env_.Udp.SendIqError(peerJid_, callerRequestId_, u"406"_s);
        FreeTask();
        break;
    default:
        break;
    }
}

void TAudioCall::ShowEndText(const QString& text)
{
    ui_.ShowEndText(text);
}

void TAudioCall::ResetCall()
{
    ui_.ResetCountdown();
    // An answer to the former offer no longer matches the id and is dropped.
    offerId_.clear();
    relayVoiceActive_ = false;
}

QString TAudioCall::DisplayName() const
{
    // The roster is searched by the JID without its resource; a peer who is not on it is shown by
    // the user part alone.
    const TJabberRosterItem* item = env_.Session.Roster().Find(TJabberID(peerJid_).BareJid());
    return item ? item->GetDisplayName() : UserOf(peerJid_);
}

void TAudioCall::SetPeerName(const QString& name)
{
    ui_.ShowPeerName(name);
}

QString BlockedCallText(const TJabberSession& session, const QString& jid)
{
    // An empty result means the contact is not blocked, which is how CheckBlockedContact reads it.
    // CheckBlock also fills byUser, which picks between the two texts.
    bool byUser = false;
    const QString bare = TJabberID(jid).BareJid();
    if (!session.CheckBlock(bare, byUser))
        return QString();
    const TJabberRosterItem* item = session.Roster().Find(bare);
    const QString name = TAudioCall::ShortName(item ? item->GetDisplayName() : jid);
    return FormatLangStr(LangStr("P2P", byUser ? "153" : "154"), { name });
}

bool TAudioCall::CheckBlockedContact(const QString& jid)
{
    const QString text = BlockedCallText(env_.Session, jid);
    if (!text.isEmpty())
        ui_.Toast(text);
    return !text.isEmpty();
}

// ---- placing and ringing ----

void TAudioCall::Place(const QString& jid)
{
    WatchPeer();
    ResetCall();
    peerJid_ = jid;
    SetPeerName(DisplayName());
    ui_.PlayCallSound();
    StartAudio(true);
    // StartAudio enters this state only when the devices opened; otherwise its own error message
    // stands and no calling status replaces it.
    if (state_ == acsCalling)
        ui_.ShowStatus(LangStr("P2P", "110"));
    muted_ = false;
    ui_.ShowMuted(false);
}

void TAudioCall::Ring(
    TVexaBaseUDPTask& task, const QString& from, const QString& id, const QStringList& hosts)
{
    if (peerJid_.isEmpty())
        WatchPeer();
    ResetCall();
    // TakeTask merely overwrites the weak pointer, so the former task has to be destroyed here or
    // it would run on with its handlers still set.
    FreeTask();
    udpReader_.Reset();
    // Answers go to the resource the offer came from.
    peerJid_ = task.PeerAddress.isEmpty() ? from : task.PeerAddress;
    isCaller_ = false;
    TakeTask(task);
    // Kept until the call is answered or declined: SendAcceptance uses it up, and a refusal quotes
    // it in its error.
    callerRequestId_ = id;
    callerHosts_ = hosts;
    const QString name = DisplayName();
    SetPeerName(name);
    // Cut sooner than in ShortName: five characters are already too many, so "Maria" becomes
    // "Mari...".
    const QString cut = name.size() >= 5 ? name.left(4) + u"..."_s : name;
    ui_.ShowStatus(FormatLangStr(LangStr("P2P", "109"), { cut }));
    ChangeState(acsRinging);
    muted_ = false;
    ui_.ShowMuted(false);
    ui_.BringMainWindowToFront();
    ui_.PlayNotifySound(2);
}

void TAudioCall::WatchPeer()
{
    const TLifeToken::TWatch alive = life_.Watch();
    presenceListener_
        = env_.Session.Listen(u"/packet/presence"_s, [this, alive](const QString&, TXMLTag* tag) {
              // Read at each event and not captured, so the listener follows the call when
              // peerJid_ changes.
              const QString user = UserOf(peerJid_).toLower();
              if (!alive || !tag || user.isEmpty())
                  return;
              const QString from = tag->GetAttr(u"from"_s);
              if (!from.toLower().startsWith(user) || tag->GetAttr(u"type"_s) != "unavailable"_L1)
                  return;
              presenceListener_.Reset();
              sessionListener_.Reset();
              PeerStoppedAudio(from);
          });
    sessionListener_ = env_.Session.Listen(u"/session"_s, [this, alive](const QString& event, TXMLTag*) {
        // Losing the session only ends the listening; the call state, the task and the devices are
        // left as they are.
        if (alive && event == "/session/disconnected"_L1) {
            presenceListener_.Reset();
            sessionListener_.Reset();
        }
    });
}

// ---- audio ----

bool TAudioCall::OpenDevices(std::function<void(const QByteArray&)> onCapture)
{
    // The devices are always reopened, because the capture handler given here decides which path
    // the sound takes.
    CloseDevices();
    const TPrefController& prefs = env_.Session.Prefs();
    const TLifeToken::TWatch alive = life_.Watch();
    devicesOpen_ = env_.Devices.Open(
        prefs.GetInt(u"WavInDriver"_s), prefs.GetInt(u"WavOutDriver"_s), std::move(onCapture), [this, alive] {
            if (alive)
                PlaybackDone();
        });
    // Buffers of the former device no longer count against the limit in Play.
    queued_ = 0;
    return devicesOpen_;
}

void TAudioCall::CloseDevices()
{
    // With the wave devices a close takes the device from every component in the process, so it is
    // asked for only when this call opened them.
    if (devicesOpen_)
        env_.Devices.Close();
    devicesOpen_ = false;
}

void TAudioCall::StartAudio(bool caller)
{
    const TLifeToken::TWatch alive = life_.Watch();
    // The devices come before any message: if they fail, no offer or acceptance goes out and the
    // state stays unchanged.
    if (!OpenDevices([this, alive](const QByteArray& pcm) {
            if (alive)
                Captured(pcm, false);
        })) {
        ui_.Toast(LangStr("P2P", "123"));
        ShowEndText(QString());
        return;
    }
    // Frames left over from an earlier call must not open the first block of this one.
    coded_.clear();
    voiceCallActive_ = true;
    if (caller) {
        SendAudioOffer();
        ChangeState(acsCalling);
    } else {
        SendAcceptance();
    }
}

void TAudioCall::SendAudioOffer()
{
    isCaller_ = true;
    if (!env_.Session.Stream() || env_.Session.Stream()->LocalAddress().isEmpty()) {
        ui_.Toast(LangStr("Roster", "358"));
        return;
    }
    try {
        // A task that is still alive is used again, so its GUID goes into the new offer too.
        if (!HasTask()) {
            std::shared_ptr<TVexaBaseUDPTask> task = env_.Udp.CreateTask(QUuid::createUuid()).lock();
            task->PeerJid = peerJid_;
            TakeTask(*task);
        }
        const std::shared_ptr<TVexaBaseUDPTask> task = task_.lock();
        const QStringList hosts = env_.Udp.GetLocalEndpoints();
        offerId_ = env_.Session.NewID();
        const TLifeToken::TWatch alive = life_.Watch();
        const QString id = offerId_;
        SendMediaOffer(env_.Session, OfferTimeoutSeconds, id, peerJid_, task->GuidText(), u"audio"_s, hosts,
            [this, alive, id](const QString& event, TXMLTag* tag) {
                // The id is a copy made at sending. Once CancelOffer or ResetCall has cleared
                // offerId_, or a newer offer has replaced it, a late answer or timeout falls
                // through without effect.
                if (alive && id == offerId_)
                    OfferAnswered(event, tag);
            });
    } catch (const std::exception&) {
        ui_.Toast(LangStr("P2P", "124"));
        FreeTask();
    }
}

void TAudioCall::OfferAnswered(const QString& event, TXMLTag* tag)
{
    if (event == "timeout"_L1 || !tag) {
        // The call may have ended while the offer was waiting; there is then nothing to report.
        if (!voiceCallActive_)
            return;
        ui_.Toast(FormatLangStr(LangStr("P2P", "150"), { QString::number(OfferTimeoutSeconds) }));
        EndAudio(true);
        ShowEndText(QString());
        return;
    }
    const QString type = tag->GetAttr(u"type"_s);
    if (type == "result"_L1) {
        if (state_ == acsCalling) {
            // Passed through on the way to talking because this state shows the connected status,
            // which acsCallerTalking does not.
            ChangeState(acsCallerConnected);
            ChangeState(acsCallerTalking);
        } else {
            ui_.ShowStatus(LangStr("P2P", "114"));
        }
    } else if (type == "error"_L1) {
        const TXMLTag* error = tag->FirstChild(u"error"_s);
        const QString code = error ? error->GetAttr(u"code"_s) : QString();
        // 406 is what this class sends when it declines a call; codes other than 406 and 800, and
        // a missing error element, share the last text.
        const char* key = code == "406"_L1 ? "125" : code == "800"_L1 ? "126" : "127";
        ui_.Toast(LangStr("P2P", key));
        if (state_ == acsCalling)
            ChangeState(acsRefused);
    }
}

void TAudioCall::CancelOffer()
{
    // The answer, when it still comes, finds no offer waiting.
    offerId_.clear();
}

void TAudioCall::SendAcceptance()
{
    // The exchange empties the id as it is sent, so an offer is accepted at most once and a second
    // call does nothing.
    if (!callerRequestId_.isEmpty())
        env_.Session.SendTag(MediaIq(u"result"_s, peerJid_, std::exchange(callerRequestId_, QString())));
}

void TAudioCall::SendCalleeCandidates()
{
    const auto task = task_.lock();
    if (!task)
        return;
    // To the resource that called; the service's own resource when the JID names none.
    const QString to = TJabberID(peerJid_).Resource().isEmpty() ? peerJid_ + u"/Vexa"_s : peerJid_;
    SendUdpCandidates(env_.Session, to, task->GuidText(), env_.Udp.GetLocalEndpoints());
}

QString TAudioCall::PeerPresenceJid() const
{
    return rilo::PeerPresenceJid(env_.Session, peerJid_);
}

bool TAudioCall::PeerReachable() const
{
    return !PeerPresenceJid().isEmpty();
}

void TAudioCall::SendAudioStop()
{
    SendMediaStop(env_.Session, peerJid_, u"audiostop"_s, QString());
}

void TAudioCall::EndAudio(bool notify)
{
    // Without a live task nothing below happens: the flag and the devices stay as they are and no
    // stop is sent. The relay paths therefore close the devices themselves.
    if (!HasTask())
        return;
    FreeTask();
    voiceCallActive_ = false;
    CloseDevices();
    if (notify)
        SendAudioStop();
}

// ---- the UDP task ----

void TAudioCall::TakeTask(TVexaBaseUDPTask& task)
{
    task.SetOfferTimeout(false, false);
    task.RealTime = true;
    task.BlockLimit = UdpMaxVoiceBlock;
    const TLifeToken::TWatch alive = life_.Watch();
    task.OnBlock = [this, alive](TVexaBaseUDPTask&, const QByteArray& block) {
        if (alive)
            BlockReceived(block);
    };
    task.OnStatus = [this, alive](TVexaBaseUDPTask& t) {
        if (alive)
            TaskStatus(t);
    };
    task.OnFail = [this, alive](TVexaBaseUDPTask& t) {
        if (alive)
            TaskFailed(t);
    };
    // No ownership is taken: the task must already be held by a shared pointer elsewhere,
    // otherwise this gives an empty pointer and HasTask stays false.
    task_ = task.weak_from_this();
}

void TAudioCall::FreeTask()
{
    // The member is emptied and the handlers are removed before Destroy, so whatever Destroy
    // raises cannot come back into the call or free the task twice.
    if (const std::shared_ptr<TVexaBaseUDPTask> task = std::exchange(task_, {}).lock()) {
        task->OnBlock = nullptr;
        task->OnStatus = nullptr;
        task->OnFail = nullptr;
        task->Destroy();
    }
}

void TAudioCall::TaskStatus(TVexaBaseUDPTask& task)
{
    if (task.State != "connected"_L1)
        return;
    // On the callee's side the acceptance is sent from StartAudio, so the caller's offer is
    // answered only when the UDP connection stands and the devices are open.
    ui_.ShowStatus(LangStr("P2P", "114"));
    // The connect answer may come again: the callee starts once.
    if (!isCaller_ && !devicesOpen_)
        StartAudio(false);
}

void TAudioCall::TaskFailed(TVexaBaseUDPTask& task)
{
    // Only a failure to connect is handled here; one in a connection already made leaves the call
    // alone.
    if (task.State != "connecting"_L1)
        return;
    if (isCaller_) {
        // The first failure starts the relay and sets the flag. A further one while the flag is
        // set has no other path left and ends the call.
        if (relayVoiceActive_) {
            EndAudio(true);
            return;
        }
        StartRelay();
        relayVoiceActive_ = true;
        return;
    }
    voiceCallActive_ = true;
    // The caller's task connects to this side instead.
    SendCalleeCandidates();
}

void TAudioCall::Captured(const QByteArray& pcm, bool relay)
{
    if (muted_) {
        // A part-filled block from before muting would otherwise be joined to speech from after
        // it.
        coded_.clear();
        return;
    }
    // The encoder and the silence test read a whole frame from the buffer, so a shorter one would
    // be read past its end. Of a longer one only the first frame is used.
    if (pcm.size() < static_cast<qsizetype>(kG729PcmBytes))
        return;
    if (relay) {
        if (!relayVoiceActive_)
            return;
        const int threshold = env_.SilenceThreshold ? env_.SilenceThreshold() : 0;
        if (threshold > 0 && env_.Session.Prefs().GetBool(u"silince_start"_s)) {
            const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
            long sum = 0;
            for (std::size_t i = 0; i < kG729PcmSamples; ++i)
                sum += std::abs(static_cast<int>(samples[i]));
            // Compares the mean absolute amplitude, rounded down. For a frame of 80 samples and a
            // threshold of 100, a sum of 7960 gives 99 and is skipped, while 8000 gives 100 and is
            // sent. Frames already gathered stay waiting.
            if (sum / static_cast<long>(kG729PcmSamples) < threshold)
                return;
        }
    }
    char frame[kG729FrameBytes];
    va_g729a_encoder(pcm.constData(), frame);
    coded_.append(frame, sizeof frame);
    if (coded_.size() < VoiceBlockBytes)
        return;
    const QByteArray block = PackVoiceBlock(coded_);
    // Emptied before it is known whether the link or task can take the block; one that cannot be
    // sent is lost, not kept for later.
    coded_.clear();
    if (relay) {
        if (relay_ && relay_->Link)
            relay_->Link->Send(VtsMediaFrame(block));
        return;
    }
    const auto task = task_.lock();
    if (task && voiceCallActive_ && task->Connected)
        task->SendBlock(block);
}

void TAudioCall::Play(const QByteArray& frames, bool counted)
{
    if (counted) {
        // When playback falls behind, new blocks are dropped instead of adding delay. Each
        // PlaybackDone makes room for one more.
        if (queued_ >= VoiceMaxQueuedBlocks)
            return;
        ++queued_;
    }
    env_.Devices.Play(DecodeVoiceFrames(frames));
}

void TAudioCall::BlockReceived(const QByteArray& block)
{
    if (block.size() < VoiceMinUdpBlock)
        return;
    // The reader gets every block of sufficient length, even when nothing is played, so the blocks
    // it sees do not depend on the devices being open.
    const std::optional<QByteArray> frames = udpReader_.Take(block);
    if (frames && voiceCallActive_ && devicesOpen_)
        Play(*frames, true);
}

void TAudioCall::PlaybackDone()
{
    // Buffers of a closed device may be reported after OpenDevices has set the count to 0; the
    // test keeps it from going negative.
    if (queued_ > 0)
        --queued_;
}

// ---- the relay ----

void TAudioCall::StartRelay()
{
    // Only a warning: the relay is requested all the same.
    if (!PeerReachable())
        ui_.Toast(LangStr("P2P", "149"));
    relay_.reset();
    relay_ = std::make_unique<TQeVTSSession>(env_.Session, u"voice"_s);
    relay_->Owner = this;
    relay_->Peer = peerJid_;
    const TLifeToken::TWatch alive = life_.Watch();
    relay_->OnEvent = [this, alive](int code) {
        if (alive)
            RelayEvent(code);
    };
    relay_->RequestRelay(u"voice"_s);
}

void TAudioCall::AdoptRelay(std::unique_ptr<TQeVTSSession> negotiation)
{
    // Takes over a negotiation begun elsewhere, replacing any relay held before. The link's
    // handlers are not set here but in AttachRelayLink.
    relay_ = std::move(negotiation);
    const TLifeToken::TWatch alive = life_.Watch();
    relay_->OnEvent = [this, alive](int code) {
        if (alive)
            RelayEvent(code);
    };
}

void TAudioCall::AttachRelayLink(TVTSSession& link, const QString&)
{
    const TLifeToken::TWatch alive = life_.Watch();
    link.OnConnected = nullptr;
    link.OnDisconnected = [this, alive] {
        // As a posted message: the link is inside its own event.
        if (alive)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, alive] {
                    // Tested a second time because the object may be destroyed between the posting
                    // and this call.
                    if (alive)
                        RelayClosed();
                },
                Qt::QueuedConnection);
    };
    link.OnEvent = [this, alive](int code) {
        if (alive)
            RelayEvent(code);
    };
    // Relay audio begins with a signal frame; the connection alone starts nothing.
    link.OnSignal = [this, alive](const TVtsHeader&) {
        if (alive)
            RelayStarted();
    };
    link.OnMedia = [this, alive](const QByteArray& payload) {
        if (alive)
            RelayMediaReceived(payload);
    };
}

TVTSSession* TAudioCall::RelayLink() const
{
    return relay_ ? relay_->Link.get() : nullptr;
}

void TAudioCall::DropRelay()
{
    if (!relay_)
        return;
    relay_->Owner = nullptr;
    // Without its handlers the link cannot report its own closing back to the call.
    if (relay_->Link)
        relay_->Link->ClearHandlers();
    // Often reached from inside one of the session's own events, so deleting it at once would
    // destroy the object whose code is running. The posted lambda holds the last reference until
    // the event loop gets to it, while relay_ is already empty and the call counts as having no
    // relay.
    std::shared_ptr<TQeVTSSession> going(relay_.release());
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [going] {}, Qt::QueuedConnection);
}

void TAudioCall::RelayEvent(int code)
{
    switch (code) {
    case VtsIdle:
        DropRelay();
        break;
    case VtsNoRelayListed:
        ui_.Toast(LangStr("P2P", "147"));
        if (relay_) {
            DropRelay();
            CloseDevices();
            relayVoiceActive_ = false;
            ShowEndText(HangupText());
        }
        break;
    case VtsVoiceRefused:
    case VtsOtherRefused:
        // The refused negotiation has ended: nothing refers to it any more.
        DropRelay();
        break;
    default:
        break;
    }
}

void TAudioCall::RelayStarted()
{
    CloseDevices();
    const TLifeToken::TWatch alive = life_.Watch();
    // This handler passes true where the one in StartAudio passes false, which moves the captured
    // sound from the UDP task to the relay link.
    if (!OpenDevices([this, alive](const QByteArray& pcm) {
            if (alive)
                Captured(pcm, true);
        })) {
        ui_.Toast(LangStr("P2P", "123"));
    }
    relayVoiceActive_ = true;
    relayReader_.Reset();
    // Frames gathered for the UDP path do not go into the first relay block.
    coded_.clear();
    // The call goes on through the relay: the offer waits no longer.
    CancelOffer();
    if (state_ == acsCalling) {
        ChangeState(acsCallerConnected);
        ChangeState(acsCallerTalking);
    } else if (state_ == acsCalleeTalking) {
        ui_.ShowStatus(LangStr("P2P", "114"));
    }
}

void TAudioCall::RelayMediaReceived(const QByteArray& payload)
{
    if (!relayVoiceActive_)
        return;
    const std::optional<QByteArray> frames = relayReader_.Take(payload);
    // Counted as on the UDP path: a sender faster than playback fills no queue without bound.
    if (frames && devicesOpen_)
        Play(*frames, true);
}

void TAudioCall::RelayClosed()
{
    // A hang-up may have dropped the relay after this call was posted; the ending is then not
    // shown again.
    if (!relay_)
        return;
    DropRelay();
    CloseDevices();
    relayVoiceActive_ = false;
    ShowEndText(HangupText());
}

// ---- buttons and ending ----

void TAudioCall::btnPickupClick()
{
    // Comes before the state is looked at, so it stops both answering and calling back.
    if (CheckBlockedContact(peerJid_))
        return;
    if (state_ == acsRinging) {
        ChangeState(acsAnswering);
        // Follows at once without waiting for the connection; it stands for the user having
        // answered, not for sound flowing.
        ChangeState(acsCalleeTalking);
        return;
    }
    if (voiceCallActive_)
        return;
    ui_.PlayCallSound();
    Redial();
}

void TAudioCall::Redial()
{
    ui_.ResetCountdown();
    // Tested before ResetCall and StartAudio, so an unreachable peer costs no opened devices and
    // gets no offer. Place makes no such test.
    if (!PeerReachable()) {
        ChangeState(acsPeerOffline);
        ui_.Toast(LangStr("Roster", "373"));
        return;
    }
    ResetCall();
    StartAudio(true);
    if (state_ == acsCalling)
        ui_.ShowStatus(LangStr("P2P", "110"));
}

void TAudioCall::btnHangupClick()
{
    ui_.PlayNotifySound(3);
    if (relay_) {
        relayVoiceActive_ = false;
        SendCloseAudio(env_.Session, peerJid_);
        DropRelay();
        // Done here because EndAudio, reached through the state change below, skips the devices
        // when the UDP task is already gone.
        CloseDevices();
    }
    switch (state_) {
    case acsCalling:
        // Cancelled before the state changes, so an answer still under way cannot affect the ended
        // call.
        CancelOffer();
        ChangeState(acsCallerHungUp);
        break;
    case acsCallerTalking:
        ChangeState(acsCallerHungUp);
        break;
    case acsRinging:
        ChangeState(acsDeclined);
        break;
    case acsCalleeTalking:
        ChangeState(acsCalleeHungUp);
        break;
    default:
        break;
    }
}

void TAudioCall::btnSilenceClick()
{
    muted_ = !muted_;
    ui_.ShowMuted(muted_);
}

void TAudioCall::PeerStoppedAudio(const QString& from)
{
    // Only the user parts are compared, so a stop from another resource of the same user ends the
    // call too.
    if (UserOf(from).compare(UserOf(peerJid_), Qt::CaseInsensitive) != 0)
        return;
    ui_.Toast(LangStr("P2P", "121"));
    if (relay_) {
        DropRelay();
        CloseDevices();
        relayVoiceActive_ = false;
    }
    switch (state_) {
    case acsCalleeTalking:
    case acsRinging:
    case acsAnswering:
        // Both end states close the audio without sending a stop, since the peer has already
        // stopped.
        ChangeState(acsPeerEndedCallee);
        break;
    case acsCalling:
    case acsCallerConnected:
    case acsCallerTalking:
        ChangeState(acsPeerEndedCaller);
        break;
    default:
        break;
    }
}

void TAudioCall::FormCloseQuery()
{
    // From here on the peer's going offline must not start a second ending.
    presenceListener_.Reset();
    sessionListener_.Reset();
    if (relay_) {
        relayVoiceActive_ = false;
        SendCloseAudio(env_.Session, peerJid_);
        DropRelay();
    }
    if (state_ == acsCalling) {
        CancelOffer();
        if (voiceCallActive_)
            EndAudio(true);
    } else if (voiceCallActive_ || state_ == acsCalleeTalking) {
        EndAudio(true);
    } else if (state_ == acsRinging) {
        // The same refusal as acsDeclined sends, but without the state change, which would set
        // buttons and texts on a form that is closing.
        env_.Udp.SendIqError(peerJid_, callerRequestId_, u"406"_s);
        FreeTask();
    }
    // Covers the paths on which EndAudio did not run or found no task; after a completed EndAudio
    // it does nothing.
    CloseDevices();
}

} // namespace rilo
