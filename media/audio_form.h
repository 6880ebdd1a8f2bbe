#pragma once

// The voice chat panel ("frmAudio"), docked into the main window's audio page: the peer's
// portrait and name, the call's status, the pick-up, hang-up and silence buttons and the
// speaker and microphone volumes. The call itself is TAudioCall.

#include "core/timer.h"
#include "media/audio_chat.h"
#include "ui/dockable_form.h"
#include "ui/image_list.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QMovie;

namespace rilo {

class TImageButton;
class TRxSlider;

// The four images of a button, from the first in its image list: leave, disabled, down, enter.
void SetButtonImages(TImageButton& button, int first);
// Cuts a strip into that many images, appended to the list.
void AddImageStrip(TImageList& list, const QImage& strip, int count);

// The contacts' portraits (the portrait manager of the logged-in account).
class TAudioPortraits {
public:
    virtual ~TAudioPortraits() = default;
    // The contact's portrait; a null image when it has none.
    virtual QImage Portrait(const QString& bareJid) = 0;
    // Calls back with the new portrait whenever it changes; the id for Unfollow.
    virtual int FollowPortrait(const QString& bareJid, std::function<void(const QImage&)> changed) = 0;
    virtual void UnfollowPortrait(int id) = 0;
};

// What the panel needs of the main window.
class TAudioFormHost {
public:
    virtual ~TAudioFormHost() = default;
    // Docks the form (nullptr: none) into the page of that name and shows the page.
    virtual void DockIntoPage(QWidget* form, const QString& pageName) = 0;
    virtual void BringMainWindowToFront() = 0;
    virtual void Toast(const QString& text) = 0;
    // 2 called, 3 hang-up.
    virtual void PlayNotifySound(int kind) = 0;
    // Plays the wave file without waiting.
    virtual void PlayWave(const QString& file) = 0;
    // nullptr: no portraits.
    virtual TAudioPortraits* Portraits() = 0;
};

class TfrmAudio : public TfrmDockable, public TAudioWindow, public TAudioCallUi {
public:
    static constexpr int ClientWidth = 190;
    static constexpr int ClientHeight = 490;

    TfrmAudio(TSessionContext& context, TShellWindowServices* windows, TAudioFormHost& host, TVoiceChat& chat,
        const TAudioCallEnv& env);
    ~TfrmAudio() override;

    QString ClassName() const override { return QStringLiteral("TfrmAudio"); }

    // TAudioWindow
    TAudioCall& Call() override { return *call_; }
    void CloseWindow() override;

    // TAudioCallUi
    void ShowStatus(const QString& text) override;
    void ShowButtons(bool pickup, const QString& pickupHint, bool hangup, const QString& hangupHint) override;
    void ShowEndText(const QString& text) override;
    void ResetCountdown() override;
    void ShowPeerName(const QString& name) override;
    void ShowMuted(bool muted) override;
    void Toast(const QString& text) override;
    void PlayNotifySound(int kind) override;
    void PlayCallSound() override;
    void BringMainWindowToFront() override;

    // The skin folder's "AudioChatForm" pictures and colours.
    static void LoadSkin(TfrmAudio& window, const QString& skinFolder);
    void ApplyActiveSkin();

    void btnCloseClick();
    void timCloseTimer();
    int Countdown() const { return countdown_; }
    bool CountdownRunning() const { return timClose_->IsActive(); }

    QLabel* labTitle;
    QLabel* labClose;
    TImageButton* btnClose;
    QLabel* imgAuioFace;
    QLabel* lblUserName;
    QLabel* gifDialing;
    QLabel* gifPhone;
    QLabel* labAudioStatus;
    QLabel* labAudioStatus1;
    QLabel* labAudioStatus2;
    QLabel* labAudioStatus3;
    TImageButton* btnPickup;
    TImageButton* btnHangup;
    TImageButton* btnSilence;
    QWidget* spbVideoConnect;
    QWidget* panAudioRegulate;
    TRxSlider* RxSlWaveOutSetVolume;
    TRxSlider* RxSlMicSetVolume;
    TImageList ilsButtons { 36, 36 };
    TImageList ilsClose { 14, 14 };

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void InitVolumeSliders();
    void ShowVolumeLevels(int speakers, int microphone);
    void FollowPortrait();
    void SetSilenceImages(bool muted);
    void SetMovie(QLabel* label, const QString& file);

    TSessionContext& context_;
    TAudioFormHost& host_;
    TVoiceChat& chat_;
    std::unique_ptr<TAudioCall> call_;
    std::unique_ptr<TTimer> timClose_;
    int countdown_ = 5;
    QImage background_;
    QImage titleBackground_;
    int portraitFollow_ = -1;
    bool closed_ = false;
};

} // namespace rilo
