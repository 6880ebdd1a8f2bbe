/*
 * Runs one video call at a time, as caller or as the one called. Camera frames are shown, encoded,
 * packed and given to a real-time UDP task; that task's blocks are gathered, decoded and shown in
 * the panel. videoActive_ marks a call under way and Ringing() an offer not yet answered, and
 * either makes the chat refuse another. Windows report back through ConnectWindowClosing and
 * PanelClosing, which act on these flags, so state has to be updated before a window is asked to
 * close.
 */
#include "media/video_chat.h"

#include "core/jabber_id.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "media/audio_call.h"
#include "media/peer_media_iq.h"
#include "media/vexa_udp_controller.h"
#include "text/language_strings.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// No texts are defined for a camera or a coder that fails.
const QString CameraFailedText = u"无法打开摄像头!"_s;
const QString CodecFailedText = u"无法加载视频编码库!"_s;

QString UserOf(const QString& jid)
{
    return TJabberID(jid).User();
}

} // namespace

TVideoChat::TVideoChat(TSessionContext& context, TVideoDevices& devices, TVideoHost& host)
    : context_(context)
    , devices_(devices)
    , host_(host)
{
}

TVideoChat::~TVideoChat()
{
    // No window is left to call back into the chat.
    CloseWindows();
    // From here callbacks that hold a watch on life_ return without touching the chat, should a
    // camera, timer or offer answer still run them.
    life_.Expire();
    SetController(nullptr);
    StopCamera();
    FreeTask();
    codec_.CloseVideoCodec();
}

void TVideoChat::SetController(TVexaUDPController* controller)
{
    if (controller_) {
        // The call's task lives in the controller that goes.
        if (videoActive_ || Ringing())
            CloseWindows();
        FreeTask();
        controller_->SetVideoRequestHandler(nullptr);
    }
    controller_ = controller;
    if (controller_)
        controller_->SetVideoRequestHandler(
            [this](TVexaBaseUDPTask& task, const QString& from, const QString& id, const QStringList& hosts) {
                IncomingVideoRequest(task, from, id, hosts);
            });
}

void TVideoChat::Toast(const QString& text)
{
    host_.Toast(text);
}

QString TVideoChat::DisplayName(const QString& jid) const
{
    const QString bare = TJabberID(jid).BareJid();
    const TJabberRosterItem* item
        = context_.ActiveSession ? context_.ActiveSession->Roster().Find(bare) : nullptr;
    return item ? item->GetDisplayName() : UserOf(jid);
}

TVideoPanelUi* TVideoChat::EnsurePanel()
{
    if (!panel_)
        panel_ = host_.OpenPanel(*this);
    return panel_;
}

// ---- offering ----

void TVideoChat::StartVideoChat(const QString& jid)
{
    if (!controller_ || !context_.ActiveSession)
        return;
    if (videoActive_ || Ringing()) {
        Toast(LangStr("ChatWin", "042_msg"));
        return;
    }
    if (PeerPresenceJid(*context_.ActiveSession, jid).isEmpty()) {
        Toast(LangStr("ChatWin", "043_msg"));
        return;
    }
    // A panel of an earlier call goes before the new one opens.
    if (panel_)
        panel_->ClosePanel();
    videoActive_ = true;
    if (!connect_)
        connect_ = host_.OpenConnectWindow(*this);
    peerJid_ = jid;
    isCaller_ = true;
    if (!connect_ || !EnsurePanel()) {
        // Lowered before the windows close: PanelClosing would otherwise run StopVideo and send a
        // videostop to a peer that was never sent this offer.
        videoActive_ = false;
        CloseWindows();
        return;
    }
    connect_->ShowStatus(LangStr("P2P", "110"));
    connect_->ShowButtons(false, true);
    if (StartCamera())
        SendVideoOffer();
}

// Starts the camera, then the codec if it is not open. On failure it lowers videoActive_ and
// closes the windows itself, so its caller must not go on with the call. ActiveSession must be
// set.
bool TVideoChat::StartCamera()
{
    const int driver = context_.ActiveSession->Prefs().GetInt(u"CamDriver"_s);
    StopCamera();
    source_ = devices_.OpenDriver(driver);
    const TLifeToken::TWatch alive = life_.Watch();
    if (source_) {
        source_->OnFrame = [this, alive](const QImage& frame) {
            if (alive)
                VideoCapVideoStream(frame);
        };
        // Only a source that ends by itself stops the call; closing_ masks an end caused by
        // StopCamera.
        source_->OnEnded = [this, alive] {
            if (alive && !closing_)
                StopVideo();
        };
    }
    if (!source_ || !source_->Start(QSize(CameraWidth, CameraHeight))) {
        // The call cannot go on: nothing is left open for it.
        StopCamera();
        codec_.CloseVideoCodec();
        videoActive_ = false;
        Toast(CameraFailedText);
        CloseWindows();
        return false;
    }
    if (panel_)
        panel_->ShowViews(true);
    forceKeyFrame_ = true;
    videoActive_ = true;
    // An open codec keeps its old frame size; VideoCapVideoStream resizes the encoder when a frame
    // differs from sentSize_.
    if (codec_.IsOpen())
        return true;
    const QSize size = source_->FrameSize();
    if (!codec_.OpenVideoCodec(size.width(), size.height())) {
        StopCamera();
        videoActive_ = false;
        Toast(CodecFailedText);
        CloseWindows();
        return false;
    }
    sentSize_ = size;
    return true;
}

void TVideoChat::StopCamera()
{
    if (!source_)
        return;
    closing_ = true;
    source_->OnFrame = nullptr;
    source_->OnEnded = nullptr;
    source_->Stop();
    source_.reset();
    closing_ = false;
}

void TVideoChat::SendVideoOffer()
{
    TJabberSession& session = *context_.ActiveSession;
    isCaller_ = true;
    if (!session.Stream() || session.Stream()->LocalAddress().isEmpty()) {
        Toast(LangStr("Roster", "358"));
        return;
    }
    const QString to = PeerPresenceJid(session, peerJid_);
    if (to.isEmpty()) {
        Toast(LangStr("ChatWin", "043_msg"));
        return;
    }
    try {
        EnsurePanel();
        // The controller's registry owns the task and task_ only watches it, so a task still alive
        // is used again for this offer.
        if (task_.expired())
            CreateVideoTask();
        const std::shared_ptr<TVexaBaseUDPTask> task = task_.lock();
        task->PeerJid = TJabberID(peerJid_).BareJid();
        task->PeerAddress = to;
        offerId_ = session.NewID();
        const QString id = offerId_;
        const TLifeToken::TWatch alive = life_.Watch();
        SendMediaOffer(session, OfferTimeoutSeconds, id, to, task->GuidText(), u"video"_s,
            controller_->GetLocalEndpoints(), [this, alive, id](const QString& event, TXMLTag* tag) {
                // Just the latest offer may be answered: an answered one has cleared offerId_, and
                // a newer one has replaced it.
                if (alive && id == offerId_)
                    VideoOfferAnswered(event, tag);
            });
    } catch (const std::exception&) {
        Toast(LangStr("ChatWin", "044_msg"));
        StopVideo();
        CloseWindows();
    }
}

void TVideoChat::VideoOfferAnswered(const QString&, TXMLTag* tag)
{
    // The time-out changes nothing: the set-up window waits for the user to hang up.
    if (!tag || !connect_)
        return;
    offerId_.clear();
    const QString type = tag->GetAttr(u"type"_s);
    if (type == "error"_L1) {
        const TXMLTag* error = tag->FirstChild(u"error"_s);
        if (!error)
            return;
        const QString code = error->GetAttr(u"code"_s);
        // This chat itself sends 404 when a pick-up fails and 406 for a refusal or a denied
        // sender; its busy code, 800, gets the general text.
        Toast(code == "404"_L1     ? LangStr("ChatWin", "045_msg")
                : code == "406"_L1 ? LangStr("ChatWin", "046_msg")
                                   : LangStr("P2P", "144"));
        if (panel_)
            StopVideo();
        CloseWindows();
    } else if (type == "result"_L1) {
        EnsurePanel();
        host_.ShowVideoPage();
        if (connect_)
            connect_->CloseWindow();
    }
}

void TVideoChat::CreateVideoTask()
{
    TakeTask(*controller_->CreateTask(QUuid::createUuid()).lock());
    isCaller_ = true;
}

// ---- an offer of a peer ----

void TVideoChat::IncomingVideoRequest(
    TVexaBaseUDPTask& task, const QString& from, const QString& id, const QStringList& hosts)
{
    TJabberSession* session = context_.ActiveSession;
    const QString sender = task.PeerAddress.isEmpty() ? from : task.PeerAddress;
    if (!session || !controller_)
        return;
    if (session->IsDenied(from)) {
        task.Destroy();
        controller_->SendIqError(sender, id, u"406"_s);
        return;
    }
    if (!videoActive_ && !Ringing() && !connect_)
        connect_ = host_.OpenConnectWindow(*this);
    if (videoActive_ || Ringing() || !connect_) {
        task.Destroy();
        controller_->SendIqError(sender, id, u"800"_s);
        return;
    }
    peerJid_ = sender;
    isCaller_ = false;
    requestId_ = id;
    callerHosts_ = hosts;
    TakeTask(task);
    const TLifeToken::TWatch alive = life_.Watch();
    // The offer withdrawn by its sender ends the ringing.
    task.OnPeerClose = [this, alive](TVexaBaseUDPTask&) {
        if (alive)
            OfferWithdrawn();
    };
    // TakeTask has stopped the task's own offer expiry, so this timer bounds the ringing instead.
    ringTimer_ = controller_->MakeTimer();
    ringTimer_->SetSingleShot(true);
    ringTimer_->SetHandler([this, alive] {
        if (alive)
            OfferWithdrawn();
    });
    ringTimer_->Start(RingMs);
    connect_->ShowStatus(FormatLangStr(LangStr("P2P", "109"), { TAudioCall::ShortName(DisplayName(from)) }));
    connect_->ShowButtons(true, true);
    host_.BringMainWindowToFront();
}

void TVideoChat::EndRinging()
{
    requestId_.clear();
    callerHosts_.clear();
    ringTimer_.reset();
}

void TVideoChat::OfferWithdrawn()
{
    // Ringing ends before the windows close, or ConnectWindowClosing would answer a withdrawn
    // offer with 406.
    EndRinging();
    FreeTask();
    CloseWindows();
}

void TVideoChat::ibtPickupClick()
{
    if (!Ringing() || !controller_ || !context_.ActiveSession)
        return;
    // Copied because EndRinging clears them. Ringing has to end before the camera is tried: if
    // that fails, StartCamera closes the windows, and ConnectWindowClosing would send 406 ahead of
    // the 404.
    const QString id = requestId_;
    const QStringList hosts = callerHosts_;
    EndRinging();
    const auto task = task_.lock();
    if (!task) {
        CloseWindows();
        return;
    }
    task->OnPeerClose = nullptr;
    if (!EnsurePanel() || !StartCamera()) {
        controller_->SendIqError(peerJid_, id, u"404"_s);
        FreeTask();
        return;
    }
    TJabberSession& session = *context_.ActiveSession;
    // Accepting waits for a running camera, because the result makes the caller close its set-up
    // window and show the video page.
    session.SendTag(MediaIq(u"result"_s, peerJid_, id));
    // Each side connects to the other's candidates: the offerer takes a connect only from an
    // endpoint it was told of.
    task->CandidateIndex = 0;
    task->Connect(hosts);
    SendUdpCandidates(session, peerJid_, task->GuidText(), controller_->GetLocalEndpoints());
    host_.ShowVideoPage();
    if (connect_)
        connect_->CloseWindow();
}

void TVideoChat::ibtHangupClick()
{
    if (Ringing() && controller_) {
        controller_->SendIqError(peerJid_, requestId_, u"406"_s);
        EndRinging();
        FreeTask();
    }
    // With ringing over, no second 406 goes out. During a call or an offer of our own, closing the
    // panel runs StopVideo, which sends the videostop.
    CloseWindows();
}

void TVideoChat::PeerStoppedVideo(const QString& from)
{
    if (peerJid_.isEmpty() || UserOf(from).compare(UserOf(peerJid_), Qt::CaseInsensitive) != 0)
        return;
    if (Ringing()) {
        OfferWithdrawn();
        return;
    }
    if (!videoActive_)
        return;
    // The peer has ended: no notice goes back.
    peerJid_.clear();
    StopVideo();
    CloseWindows();
}

// ---- the task ----

void TVideoChat::TakeTask(TVexaBaseUDPTask& task)
{
    task.SetOfferTimeout(false, false);
    // In real time SendBlock replaces a block still in flight, and a missing acknowledgement
    // clears Sending instead of causing a resend.
    task.RealTime = true;
    const TLifeToken::TWatch alive = life_.Watch();
    task.OnBlock = [this, alive](TVexaBaseUDPTask&, const QByteArray& block) {
        if (alive)
            VideoBlockReceived(block);
    };
    task.OnStatus = [this, alive](TVexaBaseUDPTask& t) {
        if (alive)
            VideoTaskStatus(t);
    };
    task_ = task.weak_from_this();
    // A partial block of an earlier task must not be completed with this one's bytes, and an
    // invalid size makes the first head reach the panel.
    reader_.Reset();
    receivedSize_ = QSize();
}

void TVideoChat::FreeTask()
{
    // task_ is emptied first and the handlers go before Destroy, so these handlers bring nothing
    // more to the chat from a task on its way out.
    if (const std::shared_ptr<TVexaBaseUDPTask> task = std::exchange(task_, {}).lock()) {
        task->OnBlock = nullptr;
        task->OnStatus = nullptr;
        task->OnPeerClose = nullptr;
        task->Destroy();
    }
}

void TVideoChat::VideoTaskStatus(TVexaBaseUDPTask& task)
{
    // A key frame decodes without earlier ones, which the peer has not had at this point.
    if (task.State == "connected"_L1 && isCaller_)
        forceKeyFrame_ = true;
}

// ---- frames ----

void TVideoChat::VideoCapVideoStream(const QImage& frame)
{
    if (!codec_.IsOpen() || frame.isNull())
        return;
    if (panel_)
        panel_->ShowLocalFrame(frame);
    if (frame.size() != sentSize_) {
        sentSize_ = frame.size();
        codec_.ResizeVideoEncoder(sentSize_.width(), sentSize_.height());
        forceKeyFrame_ = true;
    }
    const auto task = task_.lock();
    if (!task)
        return;
    // While a block is in flight, frames are dropped and counted. With MaxSkippedFrames at 2, say,
    // skipped_ goes 1, 2, 3, and the fourth frame resets it to 0 and is sent as a key frame, since
    // the peer may lack the block it replaces. A frame that finds the task idle also resets the
    // count.
    if (task->Sending) {
        if (skipped_ > MaxSkippedFrames) {
            // The peer hears nothing: a key frame takes the pending block's place.
            forceKeyFrame_ = true;
            skipped_ = 0;
        } else {
            ++skipped_;
        }
    } else {
        skipped_ = 0;
    }
    if (skipped_ != 0 || task->State.isEmpty() || task->State == "connecting"_L1)
        return;
    QByteArray coded;
    try {
        coded = codec_.Encode(frame, forceKeyFrame_);
    } catch (const std::exception&) {
        forceKeyFrame_ = true;
        return;
    }
    if (!codec_.IsOpen() || coded.isEmpty())
        return;
    task->SendBlock(PackVideoBlock(coded, sentSize_));
    // Lowered only once a block is handed over, so a demand for a key frame outlasts frames that
    // gave no output.
    forceKeyFrame_ = false;
    ++framesSent_;
}

void TVideoChat::VideoBlockReceived(const QByteArray& block)
{
    if (block.isEmpty())
        return;
    const std::optional<QByteArray> coded = reader_.Take(block);
    // The head is read even when the frame is still incomplete, so the panel can learn a new size
    // before the picture. A steady 320 by 240 stream reports its size once.
    if (reader_.Head().size() == VideoBlockHead) {
        const QSize size = VideoBlockSize(reader_.Head());
        if (size != receivedSize_) {
            receivedSize_ = size;
            if (panel_)
                panel_->SetRemoteSize(size);
        }
    }
    if (!coded || !codec_.IsOpen())
        return;
    QImage picture;
    try {
        picture = codec_.Decode(*coded);
    } catch (const std::exception&) {
        picture = QImage();
    }
    if (!picture.isNull()) {
        lastDecoded_ = picture;
        ++framesDecoded_;
    }
    if (panel_)
        panel_->ShowRemoteFrame(picture);
}

// ---- ending ----

void TVideoChat::StopVideo()
{
    if (!codec_.IsOpen() && !videoActive_)
        return;
    // Lowered first, so PanelClosing does not come back here when the windows are closed
    // afterwards.
    videoActive_ = false;
    StopCamera();
    if (panel_)
        panel_->ShowViews(false);
    FreeTask();
    if (context_.ActiveSession && !peerJid_.isEmpty())
        SendMediaStop(*context_.ActiveSession, peerJid_, u"videostop"_s, LangStr("ChatWin", "027_msg"));
    codec_.CloseVideoCodec();
    skipped_ = 0;
}

void TVideoChat::spbCloseClick()
{
    StopVideo();
    if (panel_)
        panel_->ClosePanel();
}

void TVideoChat::CloseWindows()
{
    if (connect_)
        connect_->CloseWindow();
    if (panel_)
        panel_->ClosePanel();
}

void TVideoChat::ConnectWindowClosing()
{
    connect_ = nullptr;
    if (Ringing() && controller_) {
        // Closing a ringing window refuses the offer.
        controller_->SendIqError(peerJid_, requestId_, u"406"_s);
        EndRinging();
    }
    // The set-up window also closes when a call moves to the panel; videoActive_ is then true and
    // the task lives on. Otherwise closing it gives up the attempt.
    if (!videoActive_)
        FreeTask();
    if (panel_)
        host_.ShowVideoPage();
    else
        host_.ShowPageAfterVideo();
}

void TVideoChat::PanelClosing()
{
    // Cleared first: StopVideo would otherwise call ShowViews on a closing panel, and
    // ConnectWindowClosing would show the video page instead of leaving it.
    panel_ = nullptr;
    if (videoActive_)
        StopVideo();
    if (connect_)
        connect_->CloseWindow();
    host_.ShowPageAfterVideo();
}

} // namespace rilo
