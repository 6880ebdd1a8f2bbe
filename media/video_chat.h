#pragma once

// The program's video chat: at most one call at a time. The set-up window (TfrmVideoConnect)
// shows the call while its "video" offer waits for an answer, or while an offer of a peer rings;
// the video panel (TfrmAudioVideo) shows the camera's and the peer's pictures. Frames from the
// camera are coded with Xvid and sent as blocks of a real-time peer UDP task; blocks that
// arrive are decoded and drawn.

#include "core/life_token.h"
#include "core/session_context.h"
#include "core/timer.h"
#include "media/video_block.h"
#include "media/video_frame_source.h"
#include "media/xvid_codec.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

namespace rilo {

class TVexaBaseUDPTask;
class TVexaUDPController;
class TXMLTag;

// The set-up window as the chat sees it.
class TVideoConnectUi {
public:
    virtual ~TVideoConnectUi() = default;
    virtual void ShowStatus(const QString& text) = 0;
    // Pick-up and hang-up (each enabled and visible together).
    virtual void ShowButtons(bool pickup, bool hangup) = 0;
    // Closes the window, which tells the chat (ConnectWindowClosing) as it goes.
    virtual void CloseWindow() = 0;
};

// The video panel as the chat sees it.
class TVideoPanelUi {
public:
    virtual ~TVideoPanelUi() = default;
    // The camera's picture.
    virtual void ShowLocalFrame(const QImage& frame) = 0;
    // The peer's picture size changed.
    virtual void SetRemoteSize(QSize size) = 0;
    // The peer's picture; a null image only repaints.
    virtual void ShowRemoteFrame(const QImage& frame) = 0;
    virtual void ShowViews(bool visible) = 0;
    // Closes the panel, which tells the chat (PanelClosing) as it goes.
    virtual void ClosePanel() = 0;
};

// What the chat needs of the main window.
class TVideoHost {
public:
    virtual ~TVideoHost() = default;
    // The set-up window docked into the page "pagTemp"; nullptr when there is no main window.
    virtual TVideoConnectUi* OpenConnectWindow(class TVideoChat& chat) = 0;
    // The panel in the main window's video page; nullptr when there is no main window.
    virtual TVideoPanelUi* OpenPanel(TVideoChat& chat) = 0;
    // The video page shows the panel.
    virtual void ShowVideoPage() = 0;
    // The voice chat's page when a voice chat window is open, else the contact list.
    virtual void ShowPageAfterVideo() = 0;
    virtual void Toast(const QString& text) = 0;
    virtual void BringMainWindowToFront() = 0;
};

class TVideoChat {
public:
    // The camera view's size: the size of the pictures sent.
    static constexpr int CameraWidth = 160;
    static constexpr int CameraHeight = 120;
    static constexpr int OfferTimeoutSeconds = 30;
    // Frames skipped while a block is in flight before a key frame replaces it.
    static constexpr int MaxSkippedFrames = 90;
    // An offer of a peer rings this long unanswered.
    static constexpr int RingMs = 270000;

    TVideoChat(TSessionContext& context, TVideoDevices& devices, TVideoHost& host);
    ~TVideoChat();
    TVideoChat(const TVideoChat&) = delete;
    TVideoChat& operator=(const TVideoChat&) = delete;

    // The peer datagram controller of the session (nullptr: none, no calls).
    void SetController(TVexaUDPController* controller);
    TXvidCodec& Codec() { return codec_; }

    void StartVideoChat(const QString& jid);
    // A peer's "video" offer: rings in the set-up window.
    void IncomingVideoRequest(
        TVexaBaseUDPTask& task, const QString& from, const QString& id, const QStringList& hosts);
    // The peer's "videostop" notice.
    void PeerStoppedVideo(const QString& from);

    // The set-up window's buttons.
    void ibtPickupClick();
    void ibtHangupClick();
    // The panel's close button.
    void spbCloseClick();
    void StopVideo();

    // Called by the windows as they close.
    void ConnectWindowClosing();
    void PanelClosing();

    // One frame of the camera.
    void VideoCapVideoStream(const QImage& frame);
    void VideoBlockReceived(const QByteArray& block);

    bool VideoActive() const { return videoActive_; }
    bool VideoCodecOpen() const { return codec_.IsOpen(); }
    bool ForceKeyFrame() const { return forceKeyFrame_; }
    bool Ringing() const { return !requestId_.isEmpty(); }
    bool IsCaller() const { return isCaller_; }
    const QString& PeerJid() const { return peerJid_; }
    std::shared_ptr<TVexaBaseUDPTask> Task() const { return task_.lock(); }
    TVideoConnectUi* ConnectWindow() const { return connect_; }
    TVideoPanelUi* Panel() const { return panel_; }
    TVideoFrameSource* Source() const { return source_.get(); }
    int SkippedFrames() const { return skipped_; }
    int FramesSent() const { return framesSent_; }
    int FramesDecoded() const { return framesDecoded_; }
    QSize ReceivedSize() const { return receivedSize_; }
    QImage LastDecoded() const { return lastDecoded_; }

private:
    void Toast(const QString& text);
    bool StartCamera();
    void StopCamera();
    void SendVideoOffer();
    void VideoOfferAnswered(const QString& event, TXMLTag* tag);
    void CreateVideoTask();
    void TakeTask(TVexaBaseUDPTask& task);
    void FreeTask();
    void VideoTaskStatus(TVexaBaseUDPTask& task);
    void OfferWithdrawn();
    void EndRinging();
    TVideoPanelUi* EnsurePanel();
    void CloseWindows();
    QString DisplayName(const QString& jid) const;

    TSessionContext& context_;
    TVideoDevices& devices_;
    TVideoHost& host_;
    TVexaUDPController* controller_ = nullptr;
    TXvidCodec codec_;
    std::unique_ptr<TVideoFrameSource> source_;
    std::weak_ptr<TVexaBaseUDPTask> task_;
    TVideoConnectUi* connect_ = nullptr;
    TVideoPanelUi* panel_ = nullptr;
    std::unique_ptr<TTimer> ringTimer_;

    bool videoActive_ = false;
    bool forceKeyFrame_ = false;
    bool isCaller_ = false;
    bool closing_ = false;
    QString peerJid_;
    QString offerId_;
    // The ringing offer's id and its sender's candidates.
    QString requestId_;
    QStringList callerHosts_;
    QSize sentSize_;
    QSize receivedSize_;
    int skipped_ = 0;
    int framesSent_ = 0;
    int framesDecoded_ = 0;
    QImage lastDecoded_;
    TVideoBlockReader reader_;
    TLifeToken life_;
};

} // namespace rilo
