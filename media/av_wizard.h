#pragma once

// The audio and video set-up wizard: picks the camera, the microphone and the speaker that
// voice and video use, sets the chosen microphone's and speaker's volumes on the sound server
// (following changes made elsewhere) while the microphone is heard looped back with a level
// meter, and stores the three choices.

#include "media/acm_wave_in.h"
#include "media/acm_wave_out.h"
#include "media/sound_volume.h"
#include "media/video_frame_source.h"

#include <QDialog>
#include <QStringList>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace rilo {

class TPrefController;
class TRxSlider;
class TVideoView;

// The devices the wizard lists, by device id.
class TAVWizardDevices {
public:
    virtual ~TAVWizardDevices() = default;
    virtual QStringList Cameras() = 0;
    virtual QStringList WaveIns() = 0;
    virtual QStringList WaveOuts() = 0;
    // The sound server's names of the same devices, in the same order, whose volumes the sliders
    // set; without them the sliders act on the server's default devices.
    virtual QStringList WaveInIds() { return {}; }
    virtual QStringList WaveOutIds() { return {}; }
    // The camera of that index for the preview; nullptr when it cannot open.
    virtual std::unique_ptr<TVideoFrameSource> OpenCamera(int) { return nullptr; }
};

// Qt Multimedia's devices.
std::unique_ptr<TAVWizardDevices> MakeQtAVWizardDevices();

class TAVWizardForm : public QDialog {
public:
    enum TPage { pgWelcome, pgDriverSelect, pgATest, pgVTest, pgFinish };

    TAVWizardForm(TPrefController& prefs, TAVWizardDevices& devices, QWidget* parent = nullptr);
    ~TAVWizardForm() override;

    int PageIndex() const;

    void btnPreviousClick();
    void btnNextClick();
    void btnCancleClick();
    void RxSliderMicChange();
    void RxSliderSpkChange();
    // One captured buffer of the loop-back.
    void ACMWaveIn1Data(const QByteArray& data);
    int MicLevel() const { return micLevel_; }
    void ComboBox1Change();
    // The capture format dialog: no camera of this platform offers one.
    void Button1Click() { }
    // The camera previewed on the video page, if any.
    TVideoFrameSource* Preview() const { return preview_.get(); }
    int SpkLevel() const { return spkLevel_; }

    QPushButton* btnPrevious;
    QPushButton* btnNext;
    QPushButton* btnCancle;
    QStackedWidget* nbWizard;
    QComboBox* ComboBox1;
    QComboBox* ComboBox2;
    QComboBox* ComboBox3;
    TRxSlider* RxSliderMic;
    TRxSlider* RxSliderSpk;
    QLabel* PaintBox1;
    QLabel* PaintBox2;
    TVideoView* VideoCap1;
    QPushButton* Button1;

private:
    void BuildPages();
    void LeavePage();
    void SetPage(int index);
    // The page shown; the test page starts its loop-back.
    void ArriveAt(int page);
    void OpenMixerControls();
    // The chosen devices' names on the sound server (empty: its default device).
    QString MicrophoneName() const;
    QString SpeakerName() const;
    // Reads the chosen device's volume into its slider without writing it back.
    void ReadVolume(TSoundDeviceKind kind);
    // The server reported a volume change of a device of that kind.
    void VolumeChanged(TSoundDeviceKind kind);
    void StartTest();
    void RepaintMeters();
    void StartPreview();

    TPrefController& prefs_;
    TAVWizardDevices& devices_;
    // The capture driver index (the camera selection - 1) and its preview while the video page
    // shows.
    int cameraIndex_ = -1;
    std::unique_ptr<TVideoFrameSource> preview_;
    TACMWaveIn ACMWaveIn1;
    TACMWaveOut ACMWaveOut1;
    int micLevel_ = 0;
    int spkLevel_ = 0;
    bool fromServer_ = false;
    QStringList waveInIds_;
    QStringList waveOutIds_;
    // The server's volume notices while the test page shows.
    std::unique_ptr<TVolumeWatch> volumeWatch_;
};

} // namespace rilo
