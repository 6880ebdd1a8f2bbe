#pragma once

// The video chat's windows: the set-up window "frmVideoConnect", docked into the main window's
// temporary page while an offer waits or rings, and the video panel "frmAudioVideo" in the main
// window's video page with the camera's and the peer's pictures. TVideoChat runs the call.

#include "media/video_chat.h"
#include "media/video_view.h"
#include "ui/dockable_form.h"
#include "ui/image_list.h"

#include <QImage>
#include <QWidget>

class QLabel;

namespace rilo {

class TImageButton;
class TMouseLabel;
class TRxSlider;

class TfrmVideoConnect : public TfrmDockable, public TVideoConnectUi {
public:
    static constexpr int ClientWidth = 190;
    static constexpr int ClientHeight = 260;

    TfrmVideoConnect(TSessionContext& context, TShellWindowServices* windows, TVideoChat& chat);
    ~TfrmVideoConnect() override;

    QString ClassName() const override { return QStringLiteral("TfrmVideoConnect"); }

    // TVideoConnectUi
    void ShowStatus(const QString& text) override;
    void ShowButtons(bool pickup, bool hangup) override;
    void CloseWindow() override { close(); }

    void ibtPickupClick() { chat_.ibtPickupClick(); }
    void ibtHangupClick() { chat_.ibtHangupClick(); }

    QLabel* labTitle;
    TMouseLabel* labClose;
    TImageButton* spbClose;
    QLabel* lblStatus;
    TImageButton* ibtPickup;
    TImageButton* ibtHangup;
    QLabel* imgCamera;
    TImageList ilsButtons { 36, 36 };
    TImageList ilsClose { 14, 14 };

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    TVideoChat& chat_;
    QImage background_;
    QImage titleBackground_;
    bool closed_ = false;
};

class TfrmAudioVideo : public QWidget, public TVideoPanelUi {
public:
    // The main window is at least this high while the panel shows.
    static constexpr int MainMinimumHeight = 572;

    TfrmAudioVideo(TVideoChat& chat, QWidget* parent);
    ~TfrmAudioVideo() override;

    // TVideoPanelUi
    void ShowLocalFrame(const QImage& frame) override;
    void SetRemoteSize(QSize size) override;
    void ShowRemoteFrame(const QImage& frame) override;
    void ShowViews(bool visible) override;
    void ClosePanel() override { close(); }

    void spbCloseClick() { chat_.spbCloseClick(); }

    QLabel* labTitle;
    TMouseLabel* labClose;
    TImageButton* spbClose;
    TVideoView* VideoDisp;
    TVideoView* VideoCap;
    TRxSlider* TrackBar1;
    TRxSlider* TrackBar2;
    TImageButton* ibtHangup;
    TImageList ilsButtons { 36, 36 };
    TImageList ilsClose { 14, 14 };

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Arrange();

    TVideoChat& chat_;
    QImage background_;
    QImage titleBackground_;
    bool closed_ = false;
};

} // namespace rilo
