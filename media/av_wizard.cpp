/*
 * Runs the set-up wizard as a stack of pages, where the page number is the stack index. Next and
 * Previous follow one path: work out the target page, call LeavePage to close what the old page
 * had open, skip test pages that have no chosen device, then let ArriveAt show the page and open
 * its devices. The lists carry the choices: row 0 means no device and row n means device n - 1, a
 * shift used when opening, naming and storing. Volumes travel both ways, and fromServer_ keeps
 * values read from the server from being sent back.
 */
#include "media/av_wizard.h"

#include "core/hand_over.h"
#include "core/pref_controller.h"
#include "media/av_wizard_meter.h"
#include "media/multimedia.h"
#include "media/sound_volume.h"
#include "media/video_view.h"
#include "text/language_strings.h"
#include "ui/dockable_form.h"
#include "ui/rx_slider.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>


using namespace Qt::StringLiterals;

namespace rilo {

namespace {

constexpr QSize MeterSize(257, 6);
// Serves as the sliders' step and as the width of a level band in ACMWaveIn1Data, so changing it
// also alters how often the meters repaint.
constexpr int VolumeStep = 1024;

// A caption of the wizard's section of the string table, by its number (1001 to 1018).
QString Text(int key)
{
    return LangStr("AVWizard", QByteArray::number(key).append("_fac").constData());
}

QLabel* WrappedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

class TQtAVWizardDevices : public TAVWizardDevices {
public:
    QStringList Cameras() override { return cameras_->DriverNames(); }
    std::unique_ptr<TVideoFrameSource> OpenCamera(int index) override { return cameras_->OpenDriver(index); }
    QStringList WaveIns() override { return Multimedia().AudioDevices(true, false); }
    QStringList WaveOuts() override { return Multimedia().AudioDevices(false, false); }
    // The sound server names its devices by these.
    QStringList WaveInIds() override { return Multimedia().AudioDevices(true, true); }
    QStringList WaveOutIds() override { return Multimedia().AudioDevices(false, true); }

private:
    std::unique_ptr<TVideoDevices> cameras_ = MakeCameraVideoDevices();
};

void FillList(QComboBox& list, const QStringList& names, int preference)
{
    list.addItem(u"无"_s);
    list.addItems(names);
    list.setCurrentIndex(0);
    list.setEnabled(list.count() >= 2);
    // The preference is a device index with -1 for none, hence the + 1. With two cameras the list
    // has three rows: a stored 1 selects row 2, while a stored 2 would need row 3, fails the check
    // and leaves row 0.
    if (list.count() >= 2 && preference + 1 >= 0 && preference + 1 < list.count())
        list.setCurrentIndex(preference + 1);
}

} // namespace

std::unique_ptr<TAVWizardDevices> MakeQtAVWizardDevices()
{
    return std::make_unique<TQtAVWizardDevices>();
}

TAVWizardForm::TAVWizardForm(TPrefController& prefs, TAVWizardDevices& devices, QWidget* parent)
    : QDialog(parent)
    , prefs_(prefs)
    , devices_(devices)
{
    setObjectName(u"AVWizardForm"_s);
    setWindowTitle(Text(1001));
    BuildPages();
    FillList(*ComboBox1, devices.Cameras(), prefs_.GetInt(u"CamDriver"_s));
    FillList(*ComboBox2, devices.WaveIns(), prefs_.GetInt(u"WavInDriver"_s));
    FillList(*ComboBox3, devices.WaveOuts(), prefs_.GetInt(u"WavOutDriver"_s));
    waveInIds_ = devices.WaveInIds();
    waveOutIds_ = devices.WaveOutIds();
    // Set by hand because the lists are filled before the signal is connected, so the stored
    // camera's selection does not reach ComboBox1Change.
    cameraIndex_ = ComboBox1->currentIndex() - 1;
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
    ACMWaveIn1.OnData = [this](const QByteArray& data) { ACMWaveIn1Data(data); };
    SetPage(pgWelcome);
}

TAVWizardForm::~TAVWizardForm()
{
    // Closes the devices while the lists and meters still exist: the child widgets go later, in
    // the base class destructor, and LeavePage reads ComboBox1.
    LeavePage();
}

void TAVWizardForm::BuildPages()
{
    setFixedSize(423 + 16, 261 + 16);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    auto* middle = new QHBoxLayout;
    auto* picture = new QLabel(this);
    picture->setFixedWidth(141);
    picture->setStyleSheet(
        u"background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4a78b8, stop:1 #b8cde8);"_s);
    middle->addWidget(picture);
    nbWizard = new QStackedWidget(this);
    middle->addWidget(nbWizard, 1);
    outer->addLayout(middle, 1);

    // The calls below must keep the order of TPage, since addWidget hands out the indexes that
    // SetPage and PageIndex use.
    const auto page = [this](const QString& name) {
        auto* widget = new QWidget(nbWizard);
        widget->setObjectName(name);
        auto* layout = new QVBoxLayout(widget);
        layout->setContentsMargins(10, 4, 4, 4);
        nbWizard->addWidget(widget);
        return layout;
    };
    QVBoxLayout* welcome = page(u"WelCome"_s);
    welcome->addWidget(WrappedLabel(Text(1004), this));
    welcome->addWidget(WrappedLabel(Text(1018), this));
    welcome->addWidget(WrappedLabel(Text(1005), this));
    welcome->addWidget(WrappedLabel(Text(1006), this));
    welcome->addStretch();
    welcome->addWidget(WrappedLabel(Text(1007), this));

    QVBoxLayout* drivers = page(u"DriverSelect"_s);
    drivers->addWidget(WrappedLabel(Text(1008), this));
    const auto list = [&](int caption) {
        auto* label = new QLabel(Text(caption), this);
        drivers->addWidget(label);
        auto* combo = new QComboBox(this);
        // The caption's "&" marks the list's access key.
        label->setBuddy(combo);
        drivers->addWidget(combo);
        return combo;
    };
    ComboBox1 = list(1009);
    ComboBox2 = list(1010);
    ComboBox3 = list(1011);
    drivers->addStretch();

    QVBoxLayout* audio = page(u"ATest"_s);
    audio->addWidget(WrappedLabel(Text(1012), this));
    const auto meter = [&](int caption, TRxSlider*& slider) {
        audio->addWidget(new QLabel(Text(caption), this));
        auto* box = new QLabel(this);
        box->setFixedSize(MeterSize);
        audio->addWidget(box);
        slider = new TRxSlider(this);
        slider->SetMinValue(0);
        slider->SetMaxValue(65535);
        slider->SetIncrement(VolumeStep);
        slider->setFixedSize(257, 32);
        audio->addWidget(slider);
        return box;
    };
    PaintBox1 = meter(1013, RxSliderMic);
    PaintBox2 = meter(1014, RxSliderSpk);
    audio->addStretch();
    RxSliderMic->OnChange = [this] { RxSliderMicChange(); };
    RxSliderSpk->OnChange = [this] { RxSliderSpkChange(); };

    QVBoxLayout* video = page(u"VTest"_s);
    video->addWidget(WrappedLabel(Text(1002), this));
    VideoCap1 = new TVideoView(this);
    VideoCap1->setObjectName(u"VideoCap1"_s);
    VideoCap1->setFixedSize(177, 145);
    video->addWidget(VideoCap1, 0, Qt::AlignHCenter);
    Button1 = new QPushButton(Text(1003), this);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    video->addWidget(Button1, 0, Qt::AlignRight);

    QVBoxLayout* finish = page(u"Finish"_s);
    finish->addWidget(WrappedLabel(Text(1015), this));
    finish->addWidget(WrappedLabel(Text(1016), this));
    finish->addStretch();
    finish->addWidget(WrappedLabel(Text(1017), this));

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    btnPrevious = new QPushButton(u"< "_s + LangStr("Roster", "332_lbl") + u"(&B)"_s, this);
    btnNext = new QPushButton(this);
    btnCancle = new QPushButton(LangStr("Roster", "335_lbl"), this);
    bottom->addWidget(btnPrevious);
    bottom->addWidget(btnNext);
    bottom->addSpacing(8);
    bottom->addWidget(btnCancle);
    outer->addLayout(bottom);
    connect(btnPrevious, &QPushButton::clicked, this, [this] { btnPreviousClick(); });
    connect(btnNext, &QPushButton::clicked, this, [this] { btnNextClick(); });
    connect(btnCancle, &QPushButton::clicked, this, [this] { btnCancleClick(); });
}

int TAVWizardForm::PageIndex() const
{
    return nbWizard->currentIndex();
}

void TAVWizardForm::LeavePage()
{
    // The capture driver closes; the next one opened is the chosen camera.
    preview_.reset();
    // ComboBox1Change ignores row 0, so after a switch from camera 2 to none the index would still
    // be 2; taking it from the list here brings it to -1.
    cameraIndex_ = ComboBox1->currentIndex() - 1;
    volumeWatch_.reset();
    ACMWaveIn1.Close();
    ACMWaveOut1.Close();
}

// Changes only what is shown; ArriveAt opens the devices. The constructor can call it directly
// because the welcome page needs none.
void TAVWizardForm::SetPage(int index)
{
    nbWizard->setCurrentIndex(index);
    btnPrevious->setEnabled(index > 0);
    btnNext->setText(
        index == pgFinish ? LangStr("Roster", "334_lbl") : LangStr("Roster", "333_lbl") + u"(&N) >"_s);
}

void TAVWizardForm::btnNextClick()
{
    if (PageIndex() == pgFinish) {
        SavePrefsOrReport(this, [this] {
            prefs_.BeginUpdate();
            prefs_.SetInt(u"CamDriver"_s, ComboBox1->currentIndex() - 1);
            prefs_.SetInt(u"WavInDriver"_s, ComboBox2->currentIndex() - 1);
            prefs_.SetInt(u"WavOutDriver"_s, ComboBox3->currentIndex() - 1);
            prefs_.EndUpdate();
        });
        LeavePage();
        accept();
        return;
    }
    int next = PageIndex() + 1;
    LeavePage();
    // The audio check must come before the video check, so that one skip can lead into the next:
    // with no devices chosen, Next on page 1 goes from 2 to 3 to 4. A microphone or a speaker
    // alone is enough to show the audio page.
    if (next == pgATest && ComboBox2->currentIndex() <= 0 && ComboBox3->currentIndex() <= 0)
        next = pgVTest;
    if (next == pgVTest && ComboBox1->currentIndex() <= 0)
        next = pgFinish;
    ArriveAt(next);
}

void TAVWizardForm::btnPreviousClick()
{
    int previous = std::max(0, PageIndex() - 1);
    LeavePage();
    // The same skips in the opposite order: going back from page 4 with nothing chosen, 3 becomes
    // 2 and then 1.
    if (previous == pgVTest && ComboBox1->currentIndex() <= 0)
        previous = pgATest;
    if (previous == pgATest && ComboBox2->currentIndex() <= 0 && ComboBox3->currentIndex() <= 0)
        previous = pgDriverSelect;
    ArriveAt(previous);
}

void TAVWizardForm::ArriveAt(int page)
{
    // The page is set first because VolumeChanged drops notices unless the audio page is current.
    SetPage(page);
    if (page == pgATest) {
        OpenMixerControls();
        StartTest();
    } else if (page == pgVTest) {
        StartPreview();
    }
}

void TAVWizardForm::StartPreview()
{
    // A camera that does not open leaves the preview black.
    preview_ = devices_.OpenCamera(cameraIndex_);
    if (!preview_)
        return;
    // Hooked up before Start, so the first frame is not missed. A failed start drops the source
    // again, and Preview() then reports none.
    preview_->OnFrame = [this](const QImage& frame) { VideoCap1->SetFrame(frame); };
    if (!preview_->Start(VideoCap1->size()))
        preview_.reset();
}

void TAVWizardForm::ComboBox1Change()
{
    if (ComboBox1->currentIndex() > 0)
        cameraIndex_ = ComboBox1->currentIndex() - 1;
}

void TAVWizardForm::btnCancleClick()
{
    LeavePage();
    reject();
}

QString TAVWizardForm::MicrophoneName() const
{
    // QList::value returns an empty string for an index out of range, which covers both row 0
    // (index -1) and a device list that supplies no ids.
    return waveInIds_.value(ComboBox2->currentIndex() - 1);
}

QString TAVWizardForm::SpeakerName() const
{
    return waveOutIds_.value(ComboBox3->currentIndex() - 1);
}

void TAVWizardForm::OpenMixerControls()
{
    const bool microphone = ComboBox2->currentIndex() > 0;
    const bool speaker = ComboBox3->currentIndex() > 0;
    RxSliderMic->setEnabled(microphone);
    RxSliderSpk->setEnabled(speaker);
    if (microphone)
        ReadVolume(TSoundDeviceKind::Source);
    if (speaker)
        ReadVolume(TSoundDeviceKind::Sink);
    // Volumes changed elsewhere (the desktop's mixer, another program) move the sliders while
    // the page shows.
    volumeWatch_ = SoundServerVolumes().WatchVolumes([this](TSoundDeviceKind kind) { VolumeChanged(kind); });
}

// The device's name and kind are copied into the task here, so the reading thread does not touch
// the lists. The window may be gone when the answer comes, which is why the posted code tests the
// QPointer first.
void TAVWizardForm::ReadVolume(TSoundDeviceKind kind)
{
    const bool microphone = kind == TSoundDeviceKind::Source;
    // The chosen device's volume, read on a thread of its own (the sound server's client may
    // hang) and shown when it comes; a read that fails leaves the slider.
    RunVolumeRead([handOver = THandOver(), window = QPointer<TAVWizardForm>(this), kind, microphone,
                    name = microphone ? MicrophoneName() : SpeakerName()] {
        std::vector<std::uint32_t> channels;
        if (SoundServerVolumes().GetVolume(kind, name, channels) != TSoundServerVolumes::TResult::Ok
            || channels.empty())
            return;
        // The first channel stands for the whole device, capped at the slider's maximum: 70000
        // becomes 65535.
        const int value = static_cast<int>(std::min<std::uint32_t>(channels.front(), 65535));
        handOver.Post([window, microphone, value] {
            if (!window)
                return;
            // Set from the server: not written back.
            window->fromServer_ = true;
            (microphone ? window->RxSliderMic : window->RxSliderSpk)->SetValue(value);
            // The flag is up only during SetValue, so this counts on OnChange running within that
            // call; a later move by the user is written as usual.
            window->fromServer_ = false;
        });
    });
}

void TAVWizardForm::VolumeChanged(TSoundDeviceKind kind)
{
    if (PageIndex() != pgATest)
        return;
    // A notice tells only the kind, not the device, so the chosen device is read again whichever
    // one changed. With no device chosen there is nothing to show.
    if (kind == TSoundDeviceKind::Source ? ComboBox2->currentIndex() > 0 : ComboBox3->currentIndex() > 0)
        ReadVolume(kind);
}

void TAVWizardForm::RxSliderMicChange()
{
    // Without this guard a server notice, the read, the slider's change and the write could keep
    // feeding each other.
    if (!fromServer_)
        SoundServerVolumes().SetVolume(
            TSoundDeviceKind::Source, MicrophoneName(), static_cast<std::uint32_t>(RxSliderMic->Value()));
}

void TAVWizardForm::RxSliderSpkChange()
{
    if (!fromServer_)
        SoundServerVolumes().SetVolume(
            TSoundDeviceKind::Sink, SpeakerName(), static_cast<std::uint32_t>(RxSliderSpk->Value()));
}

void TAVWizardForm::StartTest()
{
    micLevel_ = 0;
    spkLevel_ = 0;
    RepaintMeters();
    const TWaveFormat format;
    // Each side opens on its own: a microphone without a speaker can still drive the meters, while
    // a speaker alone gets no loop-back data.
    if (ComboBox2->currentIndex() > 0)
        ACMWaveIn1.Open(&format, ComboBox2->currentIndex() - 1);
    if (ComboBox3->currentIndex() > 0)
        ACMWaveOut1.Open(&format, ComboBox3->currentIndex() - 1);
}

void TAVWizardForm::ACMWaveIn1Data(const QByteArray& data)
{
    // The default format must match the one StartTest opens with, or the bytes could be read as
    // the wrong samples.
    const int peak = PeakSample(data, TWaveFormat()).first;
    ACMWaveOut1.Play(data);
    // The meters are redrawn only when the peak enters another band of 1024: after 5000 (band 4),
    // 5100 stays in the band and is not painted, 5200 is band 5 and is. Both levels hold the
    // microphone's peak, since the speaker is given the same data, so comparing one is enough.
    const bool changed = peak / VolumeStep != micLevel_ / VolumeStep;
    micLevel_ = peak;
    spkLevel_ = peak;
    if (changed)
        RepaintMeters();
}

void TAVWizardForm::RepaintMeters()
{
    PaintBox1->setPixmap(QPixmap::fromImage(PaintMeter(MeterSize, micLevel_, true)));
    PaintBox2->setPixmap(QPixmap::fromImage(PaintMeter(MeterSize, spkLevel_, false)));
}

} // namespace rilo
