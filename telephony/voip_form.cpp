/*
 * Builds and runs the phone-call panel's window: its timers, child widgets, keypad, volume sliders
 * and skin, and the objects a call works through. What the panel needs from outside comes through
 * services_, whose entries may be unset and are tested before a call. The constructor makes the
 * widgets first, then the local agent, the call-agent control, the hot key and the authorisation
 * controller, whose handlers lead into OnAuthRequest and AuthResult. Mouse clicks on the keypad
 * and typed keys, caught by an event filter on a hidden edit, both end in SendDtmfKey. LayOut
 * places everything and paints the background, so it runs again after a resize or a skin change.
 */
#include "telephony/voip_form.h"

#include "core/jabber_session.h"
#include "core/pref_controller.h"
#include "telephony/sip_auth_controller.h"
#include "telephony/sniffer_voip.h"
#include "telephony/voip_hot_key.h"
#include "text/language_strings.h"
#include "ui/image_button.h"
#include "ui/image_list.h"
#include "ui/public_function_skin.h"
#include "ui/public_function_xml.h"
#include "ui/rx_slider.h"
#include "ui/skins.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Opaque magenta in ARGB order; ApplyKeyRegions passes it along with the key picture that gives
// the keypad buttons their shape.
constexpr QRgb kKeyColour = 0xFFFF00FF;
constexpr int kButtonWidth = 48;
constexpr int kButtonHeight = 30;
constexpr int kKeyWidth = 40;
constexpr int kKeyHeight = 28;
constexpr int kTitleHeight = 20;
// The image strips: four images per button (normal, disabled, pressed, hover).
constexpr int kHangupImage = 0;
// Hang-up, pick-up and silence share one image list, so each constant is the first of four
// consecutive images: 0 to 3, 4 to 7 and 8 to 11.
constexpr int kPickupImage = 4;
constexpr int kSilenceImage = 8;
constexpr QColor kBackground { 0xE8, 0xF1, 0xFB };
constexpr QColor kTitleColour { 0x3A, 0x6E, 0xA5 };
// The position of a character here is also its index in imgNum and in both key strips: '5' is 5,
// '*' is 10, '#' is 11. Changing the order means changing the pictures and LayOut's kOrder too.
constexpr char16_t kKeyChars[] = u"0123456789*#";
constexpr int kAnimationCell = 24;
constexpr int kAnimationFrameMs = 250;

// The QPointer turns null by itself when the form is destroyed, so a stale pointer is not handed
// out.
QPointer<TfrmVoip>& FormSlot()
{
    static QPointer<TfrmVoip> form;
    return form;
}

// Cuts the strip from left to right into whole cells; a narrower rest at the right is dropped. A
// strip 192 wide with cells of 48 gives images at x = 0, 48, 96 and 144. A resource that does not
// load has width 0 and gives an empty list.
std::unique_ptr<TImageList> StripList(const QString& resource, int width, int height)
{
    auto list = std::make_unique<TImageList>(width, height);
    const QImage strip(resource);
    for (int x = 0; x + width <= strip.width(); x += width)
        list->Add(strip.copy(x, 0, width, height));
    return list;
}

// The frames of a built-in animation strip.
std::vector<QPixmap> StripFrames(const QString& resource)
{
    std::vector<QPixmap> frames;
    const QPixmap strip(resource);
    for (int x = 0; x + kAnimationCell <= strip.width(); x += kAnimationCell)
        frames.push_back(strip.copy(x, 0, kAnimationCell, kAnimationCell));
    return frames;
}

// Every frame of a skin's animated picture; none when it is missing or unreadable.
std::vector<QPixmap> AnimationFrames(const QString& file)
{
    std::vector<QPixmap> frames;
    if (!QFileInfo::exists(file))
        return frames;
    QImageReader reader(file);
    // The reader moves on one frame with each read; a null image marks the end or an error, and
    // the frames read until then are kept.
    for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read())
        frames.push_back(QPixmap::fromImage(frame));
    return frames;
}

// Maps the four consecutive images to the button's states, starting at first: for pick-up (4)
// normal is 4, disabled 5, pressed 6 and hover 7. The button gets a plain pointer, so the list has
// to outlive its use by the button.
void SetButtonImages(TImageButton& button, TImageList* list, int first)
{
    button.SetImageList(list);
    button.SetMouseLeaveImageIndex(first);
    button.SetEnableFalseImagIndex(first + 1);
    button.SetMouseDownImageIndex(first + 2);
    button.SetMouseEnterImageIndex(first + 3);
    button.ShowImage(first);
}

QLabel* MakeLabel(QWidget* parent, const QString& name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    return label;
}

// The picture of a folder's file, when present and readable.
std::optional<QImage> SkinPicture(const QString& folder, const QString& name)
{
    // Plain joining: the folder must already end with a slash, which LoadSkin sees to.
    const QString file = folder + name;
    if (!QFileInfo::exists(file))
        return std::nullopt;
    QImage picture(file);
    if (picture.isNull())
        return std::nullopt;
    return picture;
}

} // namespace

TfrmVoip* VoipForm()
{
    return FormSlot().data();
}

// Takes no ownership; null empties the slot.
void SetVoipForm(TfrmVoip* form)
{
    FormSlot() = form;
}

// ---- creation ----

TfrmVoip::TfrmVoip(TVoipServices services, QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services))
{
    setObjectName(u"frmVoip"_s);
    setWindowTitle(u"MinDelay"_s);
    setWindowFlag(Qt::FramelessWindowHint);
    Timer = MakeTimer(services_.Timers);
    TimerEnd = MakeTimer(services_.Timers);
    TimerAgent = MakeTimer(services_.Timers);
    dtmfTimer_ = MakeTimer(services_.Timers);
    dtmfTimer_->SetSingleShot(true);
    Timer->SetHandler([this] { TimerTick(); });
    TimerEnd->SetHandler([this] { TimerEndTick(); });
    TimerAgent->SetHandler([this] { TimerAgentTick(); });
    dtmfTimer_->SetHandler([this] { DtmfTick(); });
    setUpTimer_ = MakeTimer(services_.Timers);
    setUpTimer_->SetSingleShot(true);
    // No registration in time (a registrar that never answers, retries that never succeed):
    // the set-up ends as with a network error rather than ringing back for ever.
    setUpTimer_->SetHandler([this] {
        // A timeout counts only while the set-up still waits for its registration; AuthResult sets
        // CallPending just before it starts this timer.
        if (!CallPending)
            return;
        const QString text = LangStr("VOIP", "1516_msg");
        Registered = false;
        ShowCallFailure(text);
        VoiceMailToast(text + LangStr("VOIP", "1524_msg"));
    });
    animationTimer_ = MakeTimer(services_.Timers);
    animationTimer_->SetHandler([this] {
        // The counter just grows; ShowAnimationFrame reduces it to each strip's own length.
        ++animationFrame_;
        ShowAnimationFrame();
    });
    // The widgets and image lists must exist before the steps below, which set label texts, load
    // the skin and shape the keys.
    BuildView();

    StatusIndex = 0;
    HeldText.clear();
    State = -1;
    CountdownLabel = nullptr;
    OwnCall = false;
    Registered = false;
    // A starting value; AuthResult replaces it with the grant's Timeout.
    LimitMinutes = 5;
    ThirtySecondMode = false;
    AgentAvailable = false;
    MakeLocalAgent();
    InitSip();
    labTitle->setText(LangStr("VOIP", "1501_fac"));
    labClose->setText(LangStr("VOIP", "1500_fac"));
    UdpBlocked = false;
    auto pressed = [this] { HotKeyPressed(); };
    // A service may supply its own hot key; otherwise the default registration is used. The handle
    // is kept in hotKey_ and released by the destructor.
    hotKey_ = services_.HotKey ? services_.HotKey(*this, pressed) : RegisterVoipHotKey(*this, pressed);
    LoadSkinFromPrefs();
    ApplyKeyRegions();

    // The sniffer needs the session's report controller, so a panel created without a session
    // starts without one.
    if (TJabberSession* session = Session(); session && session->ReportController())
        sniffer_ = std::make_unique<TSniffer_VOIP>(session->ReportController()->Controller(), MakeTimer(services_.Timers));
    SipUserName.clear();
    ExpectedCallee.clear();
    if (services_.Authorizer)
        authController_ = services_.Authorizer();
    // Both handlers must be in place before StartPhoneCall makes a request: OnAuthRequest records
    // the request number that AuthResult compares, and a result whose number was not recorded is
    // dropped. Without a controller StartPhoneCall shows a set-up failure instead.
    if (authController_) {
        authController_->SetOnRequest([this](const QString& ownId, const QString& calleeId, int request) {
            OnAuthRequest(ownId, calleeId, request);
        });
        authController_->SetOnResult([this](int code, std::unique_ptr<TSipAuthInfo> grant, int request) {
            AuthResult(code, std::move(grant), request);
        });
    }
}

// Takes the helpers down while the panel's members still exist, since several of them hold
// callbacks that capture this.
TfrmVoip::~TfrmVoip()
{
    if (agent_) {
        // The control is told to forget the panel before it is let go, so that no event reaches a
        // half-destroyed object.
        agent_->Advise(nullptr);
        agent_.Reset();
    }
    if (localAgent_) {
        // An exception leaving a destructor would end the program, so a failing Stop is swallowed
        // and the agent is released all the same.
        try {
            localAgent_->Stop();
        } catch (...) {
        }
        localAgent_.reset();
    }
    sniffer_.reset();
    hotKey_.reset();
    authController_.reset();
    UnwatchSession();
    // Clears the slot only if it still names this panel; another form registered in the meantime
    // stays.
    if (FormSlot() == this)
        FormSlot() = nullptr;
}

// Starts the local agent, if there is one, and notes its address. When UdpBlocked is set,
// AuthResult builds the proxy as host:port from AgentHost and AgentPort instead of using the
// grant's ProxyURI.
void TfrmVoip::MakeLocalAgent()
{
    if (!services_.LocalAgent)
        return;
    // Whatever the agent does wrong only leaves it unavailable.
    try {
        localAgent_ = services_.LocalAgent();
        if (!localAgent_)
            return;
        const QString tunnel = services_.SipTunnelServer ? services_.SipTunnelServer() : QString();
        // Zero means started; with any other result the address is not asked for and
        // AgentAvailable stays false.
        if (localAgent_->Start(tunnel) != 0)
            return;
        AgentAvailable = true;
        QString host;
        localAgent_->GetHost(host);
        std::int16_t port = 0;
        localAgent_->GetPort(port);
        AgentHost = host;
        AgentPort = port;
    } catch (...) {
    }
}

void TfrmVoip::InitSip()
{
    if (services_.Control)
        agent_ = services_.Control();
    // The control is the one part the panel cannot do without: StartPhoneCall and AuthResult use
    // agent_ without testing it. Throwing here makes the constructor fail, so no panel exists
    // without a control.
    if (!agent_)
        throw std::runtime_error("the call-agent control cannot be made");
    // Registered as listener before InitComm, so that events raised during the initialisation
    // already find the panel.
    agent_->Advise(this);
    agent_->InitComm();
    agent_->SetBandWidth(1);
}

// Creates the child widgets, which belong to their Qt parents, and the image lists, which belong
// to the panel. The order of creation is also the stacking order, so imgBg comes first and lies
// beneath the rest.
void TfrmVoip::BuildView()
{
    ilsButtons_ = StripList(u":/pictures/calls/ilsButtons.png"_s, kButtonWidth, kButtonHeight);
    ilsClose_ = StripList(u":/pictures/calls/ilsClose.png"_s, 17, 15);
    ilsKeys_ = StripList(u":/pictures/calls/keys.png"_s, kKeyWidth, kKeyHeight);
    ilsKeysDown_ = StripList(u":/pictures/calls/keys_down.png"_s, kKeyWidth, kKeyHeight);

    imgBg = MakeLabel(this, u"imgBg"_s);
    imgTitleBkg = MakeLabel(this, u"imgTitleBkg"_s);
    // Lets the plain title colour show as long as no skin picture covers it.
    imgTitleBkg->setAutoFillBackground(true);
    QPalette title = imgTitleBkg->palette();
    title.setColor(QPalette::Window, kTitleColour);
    imgTitleBkg->setPalette(title);
    imgTitleBkg->setScaledContents(true);
    labTitle = MakeLabel(this, u"labTitle"_s);
    labClose = MakeLabel(this, u"labClose"_s);
    for (QLabel* label : { labTitle, labClose }) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(palette);
    }
    btnClose = new TImageButton(this);
    btnClose->setObjectName(u"btnClose"_s);
    SetButtonImages(*btnClose, ilsClose_.get(), 0);
    btnClose->OnClick = [this] { btnCloseClick(); };
    // The label's mouse events are passed on to btnClose in eventFilter, so both act as one
    // button.
    labClose->installEventFilter(this);

    imgAuioFace = MakeLabel(this, u"imgAuioFace"_s);
    imgAuioFace->setScaledContents(true);
    // The built-in default portrait until the callee's own is shown.
    imgAuioFace->setPixmap(QPixmap(services_.ProgramFolder + u"Face/06.jpg"_s));
    imgAuioFace->setFrameShape(QFrame::Box);
    labMoney = MakeLabel(this, u"labMoney"_s);
    labMoney->setAlignment(Qt::AlignCenter);
    // The callee's name may come from a web page or a peer: never markup.
    labMoney->setTextFormat(Qt::PlainText);
    QFont bold = labMoney->font();
    bold.setBold(true);
    labMoney->setFont(bold);
    gifPhone = MakeLabel(this, u"gifPhone"_s);
    gifDialing = MakeLabel(this, u"gifDialing"_s);
    phoneFrames_ = StripFrames(u":/pictures/calls/gifPhone.png"_s);
    dialingFrames_ = StripFrames(u":/pictures/calls/gifDialing.png"_s);
    ShowAnimationFrame();
    for (int i = 0; i < 4; ++i)
        status[static_cast<size_t>(i)] = MakeLabel(this, u"status"_s + QString::number(i));
    labAudioStatus = MakeLabel(this, u"labAudioStatus"_s);
    labAudioStatus->hide();

    btnHangup = new TImageButton(this);
    btnHangup->setObjectName(u"btnHangup"_s);
    SetButtonImages(*btnHangup, ilsButtons_.get(), kHangupImage);
    btnHangup->OnClick = [this] { btnHangupClick(true); };
    btnPickup = new TImageButton(this);
    btnPickup->setObjectName(u"btnPickup"_s);
    SetButtonImages(*btnPickup, ilsButtons_.get(), kPickupImage);
    // In place of the designed handler: a click repeats the last call.
    btnPickup->OnClick = [this] { btnPickupClickEx(); };
    btnSilence = new TImageButton(this);
    btnSilence->setObjectName(u"btnSilence"_s);
    SetButtonImages(*btnSilence, ilsButtons_.get(), kSilenceImage);
    // Hidden from the start because LayOut centres it where it overlaps both pick-up and hang-up
    // by 12 pixels.
    btnSilence->hide();

    panPhoneNumber = new QWidget(this);
    panPhoneNumber->setObjectName(u"panPhoneNumber"_s);
    for (size_t i = 0; i < imgNum.size(); ++i) {
        auto* key = new TImageButton(panPhoneNumber);
        key->setObjectName(i < 10 ? u"imgNum"_s + QString::number(i) : (i == 10 ? u"imgNumC"_s : u"imgNumJ"_s));
        key->SetImageList(ilsKeys_.get());
        // The key looks the same at rest, under the mouse and disabled; its pressed look comes
        // from ilsKeysDown_.
        key->SetMouseLeaveImageIndex(static_cast<int>(i));
        key->SetMouseEnterImageIndex(static_cast<int>(i));
        key->SetEnableFalseImagIndex(static_cast<int>(i));
        key->ShowImage(static_cast<int>(i));
        const QChar character = QChar(kKeyChars[i]);
        key->OnMouseDown = [this, key, i] {
            // The pressed picture is in a list the button does not know, so it is set directly as
            // a pixmap; OnClick puts picture i back with RedrawImage.
            key->ShowImage(-1);
            key->setPixmap(QPixmap::fromImage(ilsKeysDown_->Image(static_cast<int>(i))));
        };
        key->OnClick = [this, key, i, character] {
            key->RedrawImage(static_cast<int>(i));
            // The click returns the focus to the hidden edit, so that typing goes on working after
            // a mouse click.
            edtNumberFocus->setFocus();
            SendDtmfKey(character);
        };
        imgNum[i] = key;
    }
    panPhoneNumber->hide();
    edtNumberFocus = new QLineEdit(this);
    edtNumberFocus->setObjectName(u"edtNumberFocus"_s);
    // Keeps input methods from composing text, so that digits arrive as plain key presses for the
    // event filter.
    edtNumberFocus->setAttribute(Qt::WA_InputMethodEnabled, false);
    // With no size the edit is not seen but can still hold the keyboard focus.
    edtNumberFocus->setGeometry(0, 0, 0, 0);
    edtNumberFocus->installEventFilter(this);

    panAudioRegulate = new QWidget(this);
    panAudioRegulate->setObjectName(u"panAudioRegulate"_s);
    RxSlWaveOutSetVolume = new TRxSlider(panAudioRegulate);
    RxSlWaveOutSetVolume->setObjectName(u"RxSlWaveOutSetVolume"_s);
    RxSlMicSetVolume = new TRxSlider(panAudioRegulate);
    RxSlMicSetVolume->setObjectName(u"RxSlMicSetVolume"_s);
    RxSlWaveOutSetVolume->OnChange = [this] {
        if (services_.SetWaveOutLevel)
            services_.SetWaveOutLevel(RxSlWaveOutSetVolume->Value());
    };
    RxSlMicSetVolume->OnChange = [this] {
        if (services_.SetMicLevel)
            services_.SetMicLevel(RxSlMicSetVolume->Value());
    };
    // A click on the pictures and lines only takes the keys to the hidden edit.
    for (QWidget* widget : std::initializer_list<QWidget*> { imgBg, status[0], status[1], status[2], labMoney,
             gifPhone, gifDialing, imgAuioFace, imgTitleBkg })
        widget->installEventFilter(this);

    backgroundImage_ = QImage();
    setMinimumSize(190, 400);
    resize(201, 420);
    // Qt holds back the resize event of a hidden widget until it is shown, so the first layout is
    // done here.
    LayOut();
}

// Works out all positions from the width and fixed row heights. The lines start at 20 + 64 = 84,
// the buttons at 84 + 72 + 8 = 164, the keypad at 164 + 30 + 10 = 204 and the sliders at 204 + 112
// + 12 + 10 = 338. They end at 386, within the minimum height of 400.
void TfrmVoip::LayOut()
{
    const int w = width();
    imgBg->setGeometry(rect());
    QPixmap background(size());
    background.fill(kBackground);
    if (!backgroundImage_.isNull()) {
        QPainter painter(&background);
        // An image brush repeats the picture from the top left corner, so a small skin picture
        // fills any size.
        painter.fillRect(background.rect(), QBrush(backgroundImage_));
    }
    if (!frameImage_.isNull()) {
        QPainter painter(&background);
        // The frame, unlike the background, is stretched to the area below the title.
        painter.drawImage(QRect(4, kTitleHeight + 4, w - 8, 160), frameImage_);
    }
    imgBg->setPixmap(background);
    imgTitleBkg->setGeometry(0, 0, w, kTitleHeight);
    labTitle->setGeometry(6, 0, w - 70, kTitleHeight);
    btnClose->move(w - 21, 3);
    labClose->setGeometry(w - 52, 0, 30, kTitleHeight);
    imgAuioFace->setGeometry(8, kTitleHeight + 8, 48, 48);
    labMoney->setGeometry(60, kTitleHeight + 8, w - 66, 20);
    gifPhone->setGeometry(w / 2 - 4, kTitleHeight + 32, 24, 24);
    gifDialing->setGeometry(w / 2 + 24, kTitleHeight + 32, 24, 24);
    const int linesTop = kTitleHeight + 64;
    for (int i = 0; i < 4; ++i)
        status[static_cast<size_t>(i)]->setGeometry(8, linesTop + i * 18, w - 16, 18);
    // Shares the place of the first status line, and is hidden when created.
    labAudioStatus->setGeometry(8, linesTop, w - 16, 18);
    const int buttonsTop = linesTop + 4 * 18 + 8;
    btnPickup->move(w / 2 - kButtonWidth - 12, buttonsTop);
    btnHangup->move(w / 2 + 12, buttonsTop);
    btnSilence->move(w / 2 - kButtonWidth / 2, buttonsTop);
    const int keypadWidth = 3 * kKeyWidth + 2 * 6;
    const int keypadTop = buttonsTop + kButtonHeight + 10;
    panPhoneNumber->setGeometry((w - keypadWidth) / 2, keypadTop, keypadWidth, 4 * kKeyHeight + 3 * 4);
    // 1 2 3 / 4 5 6 / 7 8 9 / * 0 #
    constexpr int kOrder[12] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 11 };
    // The slot gives the cell, kOrder the key in it: slot 9 is column 0, row 3, so '*' (10) goes
    // to x = 0, y = 96, and slot 10 puts '0' at x = 46.
    for (int slot = 0; slot < 12; ++slot)
        imgNum[static_cast<size_t>(kOrder[slot])]->move((slot % 3) * (kKeyWidth + 6), (slot / 3) * (kKeyHeight + 4));
    const int volumeTop = keypadTop + 4 * kKeyHeight + 3 * 4 + 10;
    panAudioRegulate->setGeometry(8, volumeTop, w - 16, 48);
    RxSlWaveOutSetVolume->setGeometry(0, 0, w - 16, 22);
    RxSlMicSetVolume->setGeometry(0, 24, w - 16, 22);
    // The title parts overlap the background and must stay on top of it.
    for (QWidget* top : std::initializer_list<QWidget*> { imgTitleBkg, labTitle, labClose, btnClose })
        top->raise();
}

void TfrmVoip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOut();
}

// Closing also gives back the audio device, so that the panel does not hold it while it is out of
// sight.
void TfrmVoip::closeEvent(QCloseEvent* event)
{
    StopAnimations();
    ReleaseAudioDevice();
    QWidget::closeEvent(event);
}

// ---- animations ----

void TfrmVoip::StartAnimations()
{
    // A running animation is left alone; starting it again would only disturb its rhythm.
    if (!animationTimer_->IsActive())
        animationTimer_->Start(kAnimationFrameMs);
}

void TfrmVoip::StopAnimations()
{
    animationTimer_->Stop();
    animationFrame_ = 0;
    ShowAnimationFrame();
}

void TfrmVoip::ShowAnimationFrame()
{
    // Each strip loops at its own length: at frame 5 a strip of four shows picture 1 and a strip
    // of three picture 2. An empty strip is skipped, which also avoids a division by zero.
    for (auto [label, frames] : { std::pair { gifPhone, &phoneFrames_ }, std::pair { gifDialing, &dialingFrames_ } })
        if (!frames->empty())
            label->setPixmap((*frames)[static_cast<size_t>(animationFrame_) % frames->size()]);
}

void TfrmVoip::ApplyKeyRegions()
{
    // All keys take their shape from the first key picture, so the pictures need the same outline.
    // With an empty list the keys keep their plain shape.
    for (TImageButton* key : imgNum)
        if (ilsKeys_->Count() > 0)
            SetPanelRegionFromImage(*key, ilsKeys_->Image(0), kKeyColour);
}

// Serves three kinds of watched widgets: the hidden edit, the close label, and the pictures and
// lines. Returning true keeps the event from the widget, false lets it through.
bool TfrmVoip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edtNumberFocus) {
        if (event->type() == QEvent::KeyPress) {
            const QString text = static_cast<QKeyEvent*>(event)->text();
            // A key without text, such as an arrow, is passed as a null character: KeyPressed then
            // only restores a key still shown as pressed and sends nothing.
            KeyPressed(text.isEmpty() ? QChar() : text.front());
            return true;
        }
        if (event->type() == QEvent::KeyRelease) {
            KeyReleased();
            return true;
        }
        return false;
    }
    if (watched == labClose) {
        // The close label stands for the close button.
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            btnClose->LeftButtonDown();
            return true;
        case QEvent::MouseButtonRelease:
            btnClose->LeftButtonUp();
            return true;
        case QEvent::Enter:
            btnClose->MouseEnter();
            // Hover events are mirrored to the button but still reach the label, unlike the
            // clicks.
            return false;
        case QEvent::Leave:
            btnClose->MouseLeave();
            return false;
        default:
            return false;
        }
    }
    if (event->type() == QEvent::MouseButtonPress)
        edtNumberFocus->setFocus();
    return false;
}

// ---- keypad ----

void TfrmVoip::SetKeypadEnabled(bool on)
{
    // Without a change nothing happens, so a repeated call does not take the focus away from
    // another widget.
    if (panPhoneNumber->isEnabled() == on)
        return;
    panPhoneNumber->setEnabled(on);
    for (TImageButton* key : imgNum)
        key->SetXEnabled(on);
    if (on)
        edtNumberFocus->setFocus();
}

void TfrmVoip::SetKeypadVisible(bool on)
{
    // isVisibleTo asks whether the keypad would show once the panel does; isVisible would be false
    // for as long as the panel itself is hidden.
    if (panPhoneNumber->isVisibleTo(this) == on)
        return;
    panPhoneNumber->setVisible(on);
    if (on)
        edtNumberFocus->setFocus();
}

void TfrmVoip::KeyPressed(QChar character)
{
    // A second key may go down before the first is released; the first gets its picture back here,
    // as only one pressed key is remembered.
    if (PressedKey) {
        PressedKey->RedrawImage(PressedKeyImage);
        PressedKey = nullptr;
    }
    // Typed keys count only while the keypad can be seen and used, as with the mouse.
    if (!panPhoneNumber->isEnabled() || !panPhoneNumber->isVisibleTo(this))
        return;
    const int index = QStringView(kKeyChars).indexOf(character);
    if (index < 0 || character.isNull())
        return;
    PressedKey = imgNum[static_cast<size_t>(index)];
    // The picture is noted before it is replaced, so that KeyReleased or the next key press can
    // restore it.
    PressedKeyImage = PressedKey->GetShownImageIndex();
    PressedKey->ShowImage(-1);
    PressedKey->setPixmap(QPixmap::fromImage(ilsKeysDown_->Image(index)));
    SendDtmfKey(character);
}

void TfrmVoip::KeyReleased()
{
    // Restores the remembered key, whichever key was released.
    if (PressedKey) {
        PressedKey->RedrawImage(PressedKeyImage);
        PressedKey = nullptr;
    }
    edtNumberFocus->clear();
}

void TfrmVoip::SendDtmfKey(QChar key)
{
    if (agent_)
        agent_->SendDTMF(BrenvarText(QString(key)));
}

// ---- volumes ----

void TfrmVoip::LoadVolumes()
{
    // The range is set before the levels are asked for, so that ShowLevels finds sliders that
    // already run to 255.
    RxSlWaveOutSetVolume->SetMaxValue(255);
    RxSlMicSetVolume->SetMaxValue(255);
    if (!services_.ReadLevels)
        return;
    // The answer may come after the panel is gone; the guarded pointer then is null and the levels
    // are dropped.
    QPointer<TfrmVoip> self(this);
    services_.ReadLevels([self](int waveOut, int mic) {
        if (self)
            self->ShowLevels(waveOut, mic);
    });
}

void TfrmVoip::ShowLevels(int waveOut, int mic)
{
    // Shown without moving the sliders' handlers, so that what was read is not written back.
    const auto quiet = [](TRxSlider* slider, int value) {
        // The handler is taken out while the value is set and put back afterwards; otherwise
        // SetValue could send the level just read back to the device.
        auto change = std::exchange(slider->OnChange, {});
        slider->SetValue(value);
        slider->OnChange = std::move(change);
    };
    quiet(RxSlWaveOutSetVolume, waveOut);
    quiet(RxSlMicSetVolume, mic);
}

// ---- skin ----

void TfrmVoip::LoadSkinFromPrefs()
{
    TJabberSession* session = Session();
    if (!session)
        return;
    // The built-in look stays for the skin "Default", as in every skinnable window.
    const TSkin skin = ActiveSkin(services_.ProgramFolder, session->Prefs().GetString(u"activeskin_path"_s));
    if (!skin.builtIn)
        LoadSkin(skin.folder);
}

// Applies the parts found in the skin's VoipTelForm folder; a picture or animation that is missing
// or unreadable leaves the current one in place. A folder "Skins/Blue" becomes
// "Skins/Blue/VoipTelForm/", and if that is no folder nothing changes.
void TfrmVoip::LoadSkin(const QString& folder)
{
    QString skin = folder;
    if (!skin.endsWith(u'/'))
        skin += u'/';
    skin += u"VoipTelForm/"_s;
    if (!QFileInfo(skin).isDir())
        return;
    if (auto picture = SkinPicture(skin, u"TitleBkg.bmp"_s))
        imgTitleBkg->setPixmap(QPixmap::fromImage(*picture));
    if (auto picture = SkinPicture(skin, u"BgInit.bmp"_s))
        backgroundImage_ = *picture;
    for (auto [frames, name] :
        { std::pair { &phoneFrames_, u"gifPhone.gif"_s }, std::pair { &dialingFrames_, u"gifDialing.gif"_s } })
        if (std::vector<QPixmap> skinFrames = AnimationFrames(skin + name); !skinFrames.empty())
            *frames = std::move(skinFrames);
    // Shows the new frames at once, even when the animation is not running.
    ShowAnimationFrame();
    if (auto picture = SkinPicture(skin, u"VoipInFram.bmp"_s))
        frameImage_ = *picture;
    LoadImageListStrip(*ilsClose_, skin + u"Close.bmp"_s, btnClose, 4, 0);
    // The three strips go into the same list, so each names its own first index and four images; a
    // wrong index would touch another button's pictures.
    LoadImageListStrip(*ilsButtons_, skin + u"Hangup.bmp"_s, btnHangup, 4, kHangupImage);
    LoadImageListStrip(*ilsButtons_, skin + u"Pickup.bmp"_s, btnPickup, 4, kPickupImage);
    LoadImageListStrip(*ilsButtons_, skin + u"Silence.bmp"_s, btnSilence, 4, kSilenceImage);
    if (const std::unique_ptr<TXMLTag> style = LoadXmlFile(skin + u"StyleSet.xml"_s)) {
        SetLabelColorFromXml(*labTitle, style.get(), u"labTitle"_s, u"fncolor"_s);
        SetLabelColorFromXml(*labClose, style.get(), u"labClose"_s, u"fncolor"_s);
    }
    // The background and frame pictures are only stored above; LayOut paints them into the window.
    LayOut();
}

// ---- helpers ----

TJabberSession* TfrmVoip::Session() const
{
    // May be null, so callers test the result before using it.
    return services_.Session ? services_.Session() : nullptr;
}

QString TfrmVoip::WaveFile(const QString& name) const
{
    return services_.ProgramFolder + u"Rilo/Wave/"_s + name;
}

void TfrmVoip::PlayFile(const QString& file)
{
    // The file name is remembered even when no sound service is set; CloseMediaPlayer clears it.
    playerFile_ = file;
    if (services_.PlaySound)
        services_.PlaySound(file);
}

void TfrmVoip::CloseMediaPlayer()
{
    playerFile_.clear();
    if (services_.CloseSound)
        services_.CloseSound();
}

// Gives back the hold that AuthResult takes once a grant is accepted. StartPhoneCall turns down a
// call while the device is marked busy, so a hold that is kept too long would block the next one.
void TfrmVoip::ReleaseAudioDevice()
{
    // Only the panel's own hold: the voice chat's or the recorder's stays.
    audioHold_.Release();
}

QString TfrmVoip::ShortenCallName(const QString& text)
{
    // Up to five characters stay as they are; from six on, the first five and three dots remain:
    // "Alice" is unchanged, "Robert" becomes "Rober...".
    if (text.size() < 6)
        return text;
    return text.left(5) + u"..."_s;
}

} // namespace rilo
