/*
 * Shows the voice call window and carries out what the call asks of its view. The constructor
 * builds the controls and then the TAudioCall, which gets this window as its TAudioCallUi; button
 * clicks go to the call, and the call answers through the Show functions. An ended call starts a
 * timer that counts down and closes the window. Closing does its work once, guarded by closed_,
 * and destroys the call, so call_ can be null while the window object still exists.
 */
#include "media/audio_form.h"

#include "core/hand_over.h"
#include "core/jabber_id.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "media/audio_form_pictures.h"
#include "media/sound_volume.h"
#include "text/language_strings.h"
#include "ui/image_button.h"
#include "ui/public_function.h"
#include "ui/public_function_skin.h"
#include "ui/public_function_xml.h"
#include "ui/rx_slider.h"
#include "ui/skins.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Image indexes in ilsButtons: four of each button (leave, disabled, down, enter).
constexpr int HangupImages = 0;
// Each constant is the first index of a group of four, so the groups cover 0-3, 4-7, 8-11 and
// 12-15. The pressed picture of the silence button, for example, is 8 + 2 = 10.
constexpr int PickupImages = 4;
constexpr int SilenceImages = 8;
constexpr int NoSilenceImages = 12;
constexpr int TitleHeight = 22;

QLabel* StatusLabel(QWidget* parent, int top)
{
    auto* label = new QLabel(parent);
    label->setGeometry(4, top, TfrmAudio::ClientWidth - 8, 18);
    label->setAlignment(Qt::AlignCenter);
    // The ringing text holds the caller's name.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// Assigns four consecutive images starting at first; with first = 4 the button uses 4 for leave, 5
// for disabled, 6 for down and 7 for enter. The redraw picks the picture by the enabled state, so
// a disabled button still looks disabled after its set is swapped.
void SetButtonImages(TImageButton& button, int first)
{
    button.SetMouseLeaveImageIndex(first);
    button.SetEnableFalseImagIndex(first + 1);
    button.SetMouseDownImageIndex(first + 2);
    button.SetMouseEnterImageIndex(first + 3);
    button.RedrawImage(button.XEnabled() ? first : first + 1);
}

// Cuts the strip into count pictures of equal width and appends them, so indexes continue from
// what the list already holds. The division is in whole pixels: a strip 146 wide with count 4
// gives four pictures of 36 and leaves out the last 2 pixels. The count must not be zero.
void AddImageStrip(TImageList& list, const QImage& strip, int count)
{
    const int width = strip.width() / count;
    for (int i = 0; i < count; ++i)
        list.Add(strip.copy(i * width, 0, width, strip.height()));
}

TfrmAudio::TfrmAudio(TSessionContext& context, TShellWindowServices* windows, TAudioFormHost& host,
    TVoiceChat& chat, const TAudioCallEnv& env)
    : TfrmDockable(context, windows)
    , context_(context)
    , host_(host)
    , chat_(chat)
    , timClose_(MakeTimer(context.Timers))
{
    setObjectName(u"frmAudio"_s);
    // Qt deletes the window after it accepts a close, so no owner may delete it again or keep its
    // pointer past that point.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::FramelessWindowHint);
    resize(ClientWidth, ClientHeight);
    setMinimumHeight(400);
    // The controls must exist before ApplyActiveSkin(), which changes their images and colours,
    // and before the call is made, since the call gets this window as its view.
    BuildControls();
    timClose_->SetHandler([this] { timCloseTimer(); });
    ApplyActiveSkin();
    // The call takes the sound devices' flag as the window opens.
    call_ = std::make_unique<TAudioCall>(env, *this);
}

TfrmAudio::~TfrmAudio()
{
    // A window deleted without closing (its host went) still lets its call go.
    if (!closed_) {
        closed_ = true;
        chat_.WindowGone(this);
        if (call_)
            call_->FormCloseQuery();
    }
    // A negative portraitFollow_ means nothing is followed. Otherwise the registration has to end
    // here, because its callback captures this window.
    if (TAudioPortraits* portraits = host_.Portraits(); portraits && portraitFollow_ >= 0)
        portraits->UnfollowPortrait(portraitFollow_);
    // The call is destroyed here and not with the members, so that whatever it still asks of its
    // view finds the window's controls and members in place.
    call_.reset();
}

void TfrmAudio::BuildControls()
{
    // These built-in pictures stay in use unless LoadSkin() finds replacements.
    background_ = AudioBackground(QSize(ClientWidth, ClientHeight));
    titleBackground_ = AudioTitleBackground(QSize(ClientWidth, TitleHeight));

    labTitle = new QLabel(LangStr("P2P", "101_lblAudio"), this);
    labTitle->setObjectName(u"labTitle"_s);
    labTitle->setGeometry(6, 0, 110, TitleHeight);
    labTitle->setStyleSheet(u"color: white; font-weight: bold;"_s);

    AddImageStrip(ilsClose, AudioButtonStrip(TAudioButtonGlyph::Close, ilsClose.Width()), 4);
    btnClose = new TImageButton(this);
    btnClose->setObjectName(u"btnClose"_s);
    btnClose->setGeometry(ClientWidth - 20, 4, 14, 14);
    btnClose->SetImageList(&ilsClose);
    SetButtonImages(*btnClose, 0);
    btnClose->OnClick = [this] { btnCloseClick(); };
    labClose = new QLabel(LangStr("P2P", "102_spbClose"), this);
    labClose->setObjectName(u"labClose"_s);
    labClose->setGeometry(ClientWidth - 56, 0, 34, TitleHeight);
    labClose->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labClose->setStyleSheet(u"color: white;"_s);
    // The label forwards its mouse to the button beside it.
    labClose->installEventFilter(this);

    imgAuioFace = new QLabel(this);
    imgAuioFace->setObjectName(u"imgAuioFace"_s);
    imgAuioFace->setGeometry((ClientWidth - 96) / 2, 40, 96, 96);
    imgAuioFace->setAlignment(Qt::AlignCenter);
    imgAuioFace->setStyleSheet(u"background: white; border: 1px solid #8ca5c8;"_s);

    lblUserName = new QLabel(this);
    lblUserName->setObjectName(u"lblUserName"_s);
    // The peer's name comes from the network: never markup.
    lblUserName->setTextFormat(Qt::PlainText);
    lblUserName->setGeometry(4, 144, ClientWidth - 8, 22);
    lblUserName->setAlignment(Qt::AlignCenter);
    QFont nameFont = lblUserName->font();
    nameFont.setBold(true);
    nameFont.setPointSize(nameFont.pointSize() + 2);
    lblUserName->setFont(nameFont);

    gifDialing = new QLabel(this);
    gifDialing->setObjectName(u"gifDialing"_s);
    gifDialing->setGeometry((ClientWidth - 48) / 2, 172, 48, 32);
    gifPhone = new QLabel(this);
    gifPhone->setObjectName(u"gifPhone"_s);
    gifPhone->setGeometry((ClientWidth - 48) / 2, 172, 48, 32);

    labAudioStatus = StatusLabel(this, 212);
    labAudioStatus->setObjectName(u"labAudioStatus"_s);
    labAudioStatus->setWordWrap(true);
    // This replaces the helper's height of 18 with 36, room for wrapped text. The label then ends
    // at 212 + 36 = 248, just above the labels at 250.
    labAudioStatus->setGeometry(4, 212, ClientWidth - 8, 36);
    labAudioStatus1 = StatusLabel(this, 250);
    labAudioStatus2 = StatusLabel(this, 250);
    labAudioStatus3 = StatusLabel(this, 250);

    // The strips must be added in the order of the image constants; swapping two of these lines
    // would put one button's pictures on another.
    AddImageStrip(ilsButtons, AudioButtonStrip(TAudioButtonGlyph::Hangup, ilsButtons.Width()), 4);
    AddImageStrip(ilsButtons, AudioButtonStrip(TAudioButtonGlyph::Pickup, ilsButtons.Width()), 4);
    AddImageStrip(ilsButtons, AudioButtonStrip(TAudioButtonGlyph::Silence, ilsButtons.Width()), 4);
    AddImageStrip(ilsButtons, AudioButtonStrip(TAudioButtonGlyph::NoSilence, ilsButtons.Width()), 4);
    const auto makeButton = [this](const QString& name, int left, int images) {
        auto* button = new TImageButton(this);
        button->setObjectName(name);
        button->setGeometry(left, 272, ilsButtons.Width(), ilsButtons.Height());
        button->SetImageList(&ilsButtons);
        SetButtonImages(*button, images);
        return button;
    };
    btnPickup = makeButton(u"btnPickup"_s, 28, PickupImages);
    btnSilence = makeButton(u"btnSilence"_s, (ClientWidth - 36) / 2, SilenceImages);
    btnHangup = makeButton(u"btnHangup"_s, ClientWidth - 28 - 36, HangupImages);
    btnSilence->setToolTip(LangStr("P2P", "108_ibtSilence_hint"));
    // The call does not exist yet at this point. The handlers read call_ only when a click
    // arrives, which is after the constructor has made it.
    btnPickup->OnClick = [this] { call_->btnPickupClick(); };
    btnHangup->OnClick = [this] { call_->btnHangupClick(); };
    btnSilence->OnClick = [this] { call_->btnSilenceClick(); };

    auto* video = new QLabel(LangStr("P2P", "103_spbVideoConnect"), this);
    video->setObjectName(u"spbVideoConnect"_s);
    video->setGeometry(0, 320, ClientWidth, 20);
    video->hide();
    spbVideoConnect = video;

    panAudioRegulate = new QWidget(this);
    panAudioRegulate->setObjectName(u"panAudioRegulate"_s);
    panAudioRegulate->setGeometry(10, 340, ClientWidth - 20, 80);
    // The range 0 to 255 matches the single byte that InitVolumeSliders() takes from each level.
    // OnChange is left unset here, so a slider changes no volume until ShowVolumeLevels() connects
    // it.
    const auto makeSlider = [this](const QString& name, int top, bool microphone) {
        auto* icon = new QLabel(panAudioRegulate);
        icon->setGeometry(0, top + 8, 20, 20);
        icon->setPixmap(QPixmap::fromImage(AudioVolumeIcon(microphone, 20)));
        auto* slider = new TRxSlider(panAudioRegulate);
        slider->setObjectName(name);
        slider->setGeometry(22, top, panAudioRegulate->width() - 22, 36);
        slider->SetMinValue(0);
        slider->SetMaxValue(255);
        return slider;
    };
    RxSlWaveOutSetVolume = makeSlider(u"RxSlWaveOutSetVolume"_s, 0, false);
    RxSlMicSetVolume = makeSlider(u"RxSlMicSetVolume"_s, 40, true);
}

// ---- the call's view ----

void TfrmAudio::ShowStatus(const QString& text)
{
    labAudioStatus->setText(text);
}

void TfrmAudio::ShowButtons(bool pickup, const QString& pickupHint, bool hangup, const QString& hangupHint)
{
    btnPickup->SetXEnabled(pickup);
    btnPickup->setToolTip(pickupHint);
    btnHangup->SetXEnabled(hangup);
    btnHangup->setToolTip(hangupHint);
    spbVideoConnect->hide();
}

// The end text stands until the first tick a second later, when timCloseTimer() overwrites it with
// the countdown.
void TfrmAudio::ShowEndText(const QString& text)
{
    labAudioStatus->setText(text);
    timClose_->Start(1000);
}

void TfrmAudio::ResetCountdown()
{
    // The full count is restored as well as the timer stopped, so that the next ending in the same
    // window does not resume a half-used countdown.
    countdown_ = 5;
    timClose_->Stop();
}

void TfrmAudio::ShowPeerName(const QString& name)
{
    // The label gets the shortened form, so a name of eight characters shows its first five and
    // "...", while the tooltip is made from the whole name.
    lblUserName->setText(TAudioCall::ShortName(name));
    lblUserName->setToolTip(PlainToolTip(name));
}

void TfrmAudio::ShowMuted(bool muted)
{
    SetSilenceImages(muted);
}

void TfrmAudio::SetSilenceImages(bool muted)
{
    SetButtonImages(*btnSilence, muted ? NoSilenceImages : SilenceImages);
}

void TfrmAudio::Toast(const QString& text)
{
    host_.Toast(text);
}

void TfrmAudio::PlayNotifySound(int kind)
{
    host_.PlayNotifySound(kind);
}

void TfrmAudio::PlayCallSound()
{
    // When the file does not exist, the call simply rings without this sound.
    const QString file = context_.PrefEnvironment.ProgramFolder() + u"/Rilo/Wave/call.wav"_s;
    if (QFileInfo::exists(file))
        host_.PlayWave(file);
}

void TfrmAudio::BringMainWindowToFront()
{
    host_.BringMainWindowToFront();
}

// ---- closing ----

void TfrmAudio::timCloseTimer()
{
    // The number is shown before it is lowered. Starting from 5, the ticks show 5, 4, 3, 2, 1 and
    // 0, and the sixth one brings the count to -1 and closes the window.
    labAudioStatus->setText(FormatLangStr(LangStr("P2P", "118"), { QString::number(countdown_) }));
    --countdown_;
    if (countdown_ < 0) {
        timClose_->Stop();
        host_.DockIntoPage(nullptr, u"pagRoster"_s);
        close();
    }
}

void TfrmAudio::btnCloseClick()
{
    host_.DockIntoPage(nullptr, u"pagRoster"_s);
    close();
}

void TfrmAudio::CloseWindow()
{
    // Qt delivers the close event before close() returns, so by then closeEvent() has told the
    // chat and ended the call.
    close();
}

void TfrmAudio::closeEvent(QCloseEvent* event)
{
    TfrmDockable::closeEvent(event);
    if (closed_)
        return;
    // Set first, so that a repeated close event and the destructor skip this work. The order below
    // matters: the chat forgets the window, the call ends and tells the peer, the devices' flag is
    // released, and only then is the call destroyed.
    closed_ = true;
    timClose_->Stop();
    chat_.WindowGone(this);
    call_->FormCloseQuery();
    call_->FormClose();
    if (QMovie* movie = gifDialing->movie())
        movie->stop();
    if (QMovie* movie = gifPhone->movie())
        movie->stop();
    // The sound devices are free again as soon as the window closes.
    call_.reset();
}

bool TfrmAudio::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == labClose) {
        switch (event->type()) {
        case QEvent::Enter:
            btnClose->MouseEnter();
            break;
        case QEvent::Leave:
            btnClose->MouseLeave();
            break;
        case QEvent::MouseButtonPress:
            btnClose->LeftButtonDown();
            break;
        case QEvent::MouseButtonRelease:
            // The release acts as a click on the button itself. The event is consumed because the
            // window has been closed by then; the other mouse events still go on to the base
            // class.
            btnCloseClick();
            return true;
        default:
            break;
        }
    }
    return TfrmDockable::eventFilter(watched, event);
}

// ---- show, paint, skin ----

void TfrmAudio::showEvent(QShowEvent* event)
{
    TfrmDockable::showEvent(event);
    // After closing there is no call left, and FollowPortrait() needs one for the peer's JID.
    if (!call_)
        return;
    InitVolumeSliders();
    FollowPortrait();
}

void TfrmAudio::InitVolumeSliders()
{
    // The handlers stay off until the levels arrive. A slider moved before that changes no volume,
    // and its position is replaced by the level read.
    RxSlWaveOutSetVolume->OnChange = nullptr;
    RxSlMicSetVolume->OnChange = nullptr;
    // The sound server's client may hang: the levels are read on a thread of their own and
    // shown when they come, without being written back.
    RunVolumeRead([handOver = THandOver(), window = QPointer<TfrmAudio>(this)] {
        std::uint32_t volume = 0;
        GetWaveOutVolume(0, volume);
        // The value packs two 16-bit channels, and the slider shows the high byte of the louder
        // one. For 0x8000FFFF the low channel gives 255 and the high one 128, so the slider goes
        // to 255.
        const int speakers = static_cast<int>(std::max((volume >> 8) & 0xff, (volume >> 24) & 0xff));
        const std::int64_t mic = GetMixerVolume(1);
        // A negative reading is shown as 0. Otherwise the second byte is taken, so 0xC000 becomes
        // 192.
        const int microphone = mic < 0 ? 0 : static_cast<int>((mic >> 8) & 0xff);
        // The window may be deleted while the read is still running, so the pointer is tested
        // inside the posted function, right before use.
        handOver.Post([window, speakers, microphone] {
            if (window)
                window->ShowVolumeLevels(speakers, microphone);
        });
    });
}

void TfrmAudio::ShowVolumeLevels(int speakers, int microphone)
{
    // The values are set while OnChange is still empty; connecting the handlers first would send
    // these levels straight back to the devices.
    RxSlWaveOutSetVolume->SetValue(speakers);
    RxSlMicSetVolume->SetValue(microphone);
    RxSlWaveOutSetVolume->OnChange = [this] { SetWaveOutVolume(0, RxSlWaveOutSetVolume->Value()); };
    RxSlMicSetVolume->OnChange = [this] { SetMixerVolume(1, RxSlMicSetVolume->Value()); };
}

void TfrmAudio::FollowPortrait()
{
    TAudioPortraits* portraits = host_.Portraits();
    // The window can be shown more than once. A follow number of zero or above means the portrait
    // is already followed, and a second registration would lose the first number.
    if (!portraits || portraitFollow_ >= 0)
        return;
    const QString bare = TJabberID(call_->PeerJid()).BareJid();
    // The picture is fitted into the label less its one-pixel border on each side, 94 by 94,
    // keeping its proportions: 200 by 100 becomes 94 by 47. A null image leaves the current
    // picture in place.
    const auto show = [this](const QImage& image) {
        if (!image.isNull())
            imgAuioFace->setPixmap(QPixmap::fromImage(image.scaled(
                imgAuioFace->size() - QSize(2, 2), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    };
    show(portraits->Portrait(bare));
    portraitFollow_ = portraits->FollowPortrait(bare, show);
}

void TfrmAudio::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Both pictures are stretched to their target rectangles. The title strip is drawn second
    // because it lies over the top 22 pixels of the background.
    painter.drawImage(rect(), background_);
    painter.drawImage(QRect(0, 0, width(), TitleHeight), titleBackground_);
}

void TfrmAudio::SetMovie(QLabel* label, const QString& file)
{
    auto* movie = new QMovie(file, QByteArray(), label);
    // A file that cannot be played leaves the label's present movie running.
    if (!movie->isValid()) {
        delete movie;
        return;
    }
    // The old movie has to be fetched before setMovie(), after which the label would return the
    // new one. It belongs to the label and would otherwise stay until the label goes.
    if (QMovie* old = label->movie())
        old->deleteLater();
    label->setMovie(movie);
    movie->start();
}

void TfrmAudio::ApplyActiveSkin()
{
    // Without preferences no skin can be looked up, and the built-in look stays.
    TPrefController* prefs = SessionPrefs();
    if (!prefs)
        return;
    // The built-in look stays for the skin "Default", as in every skinnable window.
    const TSkin skin = ActiveSkin(context_.PrefEnvironment.ProgramFolder(), prefs->GetString(u"activeskin_path"_s));
    // The folder's last character is cut off because LoadSkin() adds its own slash before the
    // subfolder name.
    if (!skin.builtIn && !skin.folder.isEmpty())
        LoadSkin(*this, skin.folder.chopped(1));
}

// Applies whatever the skin's AudioChatForm folder offers. A background that does not load or a
// GIF that is absent leaves the current one, so a skin may replace only some of them.
void TfrmAudio::LoadSkin(TfrmAudio& window, const QString& skinFolder)
{
    const QString folder = skinFolder + u"/AudioChatForm/"_s;
    if (!QDir(folder).exists())
        return;
    const auto image = [&](const char* name) { return QImage(folder + QString::fromLatin1(name)); };
    if (const QImage title = image("TitleBkg.bmp"); !title.isNull())
        window.titleBackground_ = title;
    if (const QImage background = image("BgInit.bmp"); !background.isNull())
        window.background_ = background;
    if (QFileInfo::exists(folder + u"gifPhone.gif"_s))
        window.SetMovie(window.gifPhone, folder + u"gifPhone.gif"_s);
    if (QFileInfo::exists(folder + u"gifDialing.gif"_s))
        window.SetMovie(window.gifDialing, folder + u"gifDialing.gif"_s);
    LoadImageListStrip(window.ilsClose, folder + u"Close.bmp"_s, window.btnClose, 4, 0);
    LoadImageListStrip(window.ilsButtons, folder + u"Hangup.bmp"_s, window.btnHangup, 4, HangupImages);
    LoadImageListStrip(window.ilsButtons, folder + u"Pickup.bmp"_s, window.btnPickup, 4, PickupImages);
    // One button uses both this set and the next; SetSilenceImages() chooses between them by the
    // muted state.
    LoadImageListStrip(window.ilsButtons, folder + u"Silence.bmp"_s, window.btnSilence, 4, SilenceImages);
    LoadImageListStrip(window.ilsButtons, folder + u"NoSilence.bmp"_s, window.btnSilence, 4, NoSilenceImages);
    if (const std::unique_ptr<TXMLTag> style = LoadXmlFile(folder + u"StyleSet.xml"_s)) {
        SetLabelColorFromXml(*window.labTitle, style.get(), u"labTitle"_s, u"fncolor"_s);
        SetLabelColorFromXml(*window.labClose, style.get(), u"labClose"_s, u"fncolor"_s);
    }
    // The backgrounds are drawn only in paintEvent(), so new ones need a repaint to show.
    window.update();
}

} // namespace rilo
