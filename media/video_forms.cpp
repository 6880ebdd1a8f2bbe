/*
 * Builds the two windows of a video call and passes their clicks to TVideoChat. The chat works
 * back through TVideoConnectUi and TVideoPanelUi: it sets the status text and buttons of the
 * set-up window and hands pictures to the panel's two views. Both windows share the helpers for
 * the title bar, the call buttons and the frame. Each tells the chat once that it goes, from
 * closeEvent or, failing that, from its destructor; closed_ records that this was done, and the
 * chat must outlive both windows.
 */
#include "media/video_forms.h"

#include "media/audio_form.h"
#include "media/audio_form_pictures.h"
#include "text/language_strings.h"
#include "ui/image_button.h"
#include "ui/panel_label.h"
#include "ui/rx_slider.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

constexpr int TitleHeight = 22;
// First image of each button in the shared list. AddCallButtonImages adds the hang-up strip, then
// the pick-up strip, four images each, so pick-up starts at 4; changing the order there means
// changing these numbers.
constexpr int HangupImages = 0;
constexpr int PickupImages = 4;
constexpr int ButtonSize = 36;

// The title bar of both windows: its caption, and the close button with its label.
struct TTitleBar {
    QLabel* title;
    TMouseLabel* close;
    TImageButton* button;
};

// Fills the window's own image list before the button takes its images from it. The widgets are
// children of the window, which deletes them, so the returned struct only carries pointers.
TTitleBar MakeTitleBar(QWidget& window, TImageList& closeImages, std::function<void()> click)
{
    TTitleBar bar {};
    bar.title = new QLabel(LangStr("Roster", "306_popRoster"), &window);
    bar.title->setObjectName(u"labTitle"_s);
    bar.title->setStyleSheet(u"color: white; font-weight: bold;"_s);
    AddImageStrip(closeImages, AudioButtonStrip(TAudioButtonGlyph::Close, closeImages.Width()), 4);
    bar.button = new TImageButton(&window);
    bar.button->setObjectName(u"spbClose"_s);
    bar.button->SetImageList(&closeImages);
    SetButtonImages(*bar.button, 0);
    bar.button->OnClick = std::move(click);
    bar.close = new TMouseLabel(&window);
    bar.close->setText(LangStr("P2P", "102_spbClose"));
    bar.close->setObjectName(u"labClose"_s);
    bar.close->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bar.close->setStyleSheet(u"color: white;"_s);
    PassMouseToButton(*bar.close, *bar.button);
    return bar;
}

// Puts the bar along the top of a window of that width.
void PlaceTitleBar(const TTitleBar& bar, int width)
{
    // The right-hand items count from the right edge: at width 190 the label covers x 134 to 168
    // and the button 170 to 184. The button's 14 pixels start 4 below the top of the 22-pixel bar,
    // which leaves 4 underneath.
    bar.title->setGeometry(6, 0, 110, TitleHeight);
    bar.button->setGeometry(width - 20, 4, 14, 14);
    bar.close->setGeometry(width - 56, 0, 34, TitleHeight);
}

TImageButton* MakeCallButton(QWidget& window, TImageList& images, const QString& name, int first)
{
    auto* button = new TImageButton(&window);
    button->setObjectName(name);
    button->resize(ButtonSize, ButtonSize);
    button->SetImageList(&images);
    SetButtonImages(*button, first);
    return button;
}

void AddCallButtonImages(TImageList& images)
{
    AddImageStrip(images, AudioButtonStrip(TAudioButtonGlyph::Hangup, images.Width()), 4);
    AddImageStrip(images, AudioButtonStrip(TAudioButtonGlyph::Pickup, images.Width()), 4);
}

// The background goes first, stretched over the whole window; the title strip then covers its top,
// so the order matters.
void PaintFrame(QWidget& window, const QImage& background, const QImage& title)
{
    QPainter painter(&window);
    painter.drawImage(window.rect(), background);
    painter.drawImage(QRect(0, 0, window.width(), TitleHeight), title);
}

// A camera: a rounded body with a lens, drawn for the set-up window.
QImage CameraPicture(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so the area around the drawing must be cleared first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(70, 110, 170));
    painter.drawRoundedRect(
        QRectF(size * 0.1, size * 0.3, size * 0.55, size * 0.45), size * 0.08, size * 0.08);
    // The lens starts at 0.65 of the size, where the body ends (0.1 + 0.55), so the two shapes
    // join; at size 72 that is x 46.8.
    QPolygonF lens;
    lens << QPointF(size * 0.65, size * 0.45) << QPointF(size * 0.9, size * 0.32)
         << QPointF(size * 0.9, size * 0.73) << QPointF(size * 0.65, size * 0.6);
    painter.drawPolygon(lens);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(size * 0.3, size * 0.52), size * 0.1, size * 0.1);
    return image;
}

} // namespace

// ---- the set-up window ----

TfrmVideoConnect::TfrmVideoConnect(TSessionContext& context, TShellWindowServices* windows, TVideoChat& chat)
    : TfrmDockable(context, windows)
    , chat_(chat)
{
    setObjectName(u"frmVideoConnect"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::FramelessWindowHint);
    resize(ClientWidth, ClientHeight);
    background_ = AudioBackground(QSize(ClientWidth, ClientHeight));
    titleBackground_ = AudioTitleBackground(QSize(ClientWidth, TitleHeight));

    // The close button hangs up instead of closing the window itself: the chat decides what
    // follows and can close the window through CloseWindow.
    const TTitleBar bar = MakeTitleBar(*this, ilsClose, [this] { ibtHangupClick(); });
    PlaceTitleBar(bar, ClientWidth);
    labTitle = bar.title;
    labClose = bar.close;
    spbClose = bar.button;

    imgCamera = new QLabel(this);
    imgCamera->setObjectName(u"imgCamera"_s);
    // Centred: (190 - 96) / 2 puts it at x 47. The 72-pixel picture leaves 12 pixels on each side.
    imgCamera->setGeometry((ClientWidth - 96) / 2, 40, 96, 96);
    imgCamera->setAlignment(Qt::AlignCenter);
    imgCamera->setStyleSheet(u"background: white; border: 1px solid #8ca5c8;"_s);
    imgCamera->setPixmap(QPixmap::fromImage(CameraPicture(72)));

    lblStatus = new QLabel(this);
    lblStatus->setObjectName(u"lblStatus"_s);
    lblStatus->setGeometry(4, 150, ClientWidth - 8, 40);
    lblStatus->setAlignment(Qt::AlignCenter);
    lblStatus->setWordWrap(true);
    // The ringing text holds the caller's name.
    lblStatus->setTextFormat(Qt::PlainText);

    AddCallButtonImages(ilsButtons);
    ibtPickup = MakeCallButton(*this, ilsButtons, u"ibtPickup"_s, PickupImages);
    ibtPickup->move(28, 200);
    ibtPickup->OnClick = [this] { ibtPickupClick(); };
    ibtHangup = MakeCallButton(*this, ilsButtons, u"ibtHangup"_s, HangupImages);
    ibtHangup->move(ClientWidth - 28 - ButtonSize, 200);
    ibtHangup->OnClick = [this] { ibtHangupClick(); };
}

TfrmVideoConnect::~TfrmVideoConnect()
{
    // Deleted without closing (its host went): the chat still hears of it.
    if (!closed_) {
        closed_ = true;
        chat_.ConnectWindowClosing();
    }
}

void TfrmVideoConnect::ShowStatus(const QString& text)
{
    lblStatus->setText(text);
}

void TfrmVideoConnect::ShowButtons(bool pickup, bool hangup)
{
    ibtPickup->SetXEnabled(pickup);
    ibtPickup->setVisible(pickup);
    ibtHangup->SetXEnabled(hangup);
    ibtHangup->setVisible(hangup);
}

void TfrmVideoConnect::closeEvent(QCloseEvent* event)
{
    TfrmDockable::closeEvent(event);
    if (closed_)
        return;
    // Set before the chat is told, so neither a nested close nor the destructor, which
    // WA_DeleteOnClose brings on, reports again.
    closed_ = true;
    chat_.ConnectWindowClosing();
}

void TfrmVideoConnect::paintEvent(QPaintEvent*)
{
    PaintFrame(*this, background_, titleBackground_);
}

// ---- the video panel ----

TfrmAudioVideo::TfrmAudioVideo(TVideoChat& chat, QWidget* parent)
    : QWidget(parent)
    , chat_(chat)
{
    setObjectName(u"frmAudioVideo"_s);
    setAttribute(Qt::WA_DeleteOnClose);

    const TTitleBar bar = MakeTitleBar(*this, ilsClose, [this] { spbCloseClick(); });
    labTitle = bar.title;
    labClose = bar.close;
    spbClose = bar.button;

    VideoDisp = new TVideoView(this);
    VideoDisp->setObjectName(u"VideoDisp"_s);
    VideoCap = new TVideoView(this);
    VideoCap->setObjectName(u"VideoCap"_s);
    // The camera's view keeps this fixed size; Arrange only moves it, while VideoDisp takes the
    // space that is left.
    VideoCap->resize(TVideoChat::CameraWidth, TVideoChat::CameraHeight);

    // Nothing is tuned through them yet.
    TrackBar1 = new TRxSlider(this);
    TrackBar1->setObjectName(u"TrackBar1"_s);
    TrackBar1->hide();
    TrackBar2 = new TRxSlider(this);
    TrackBar2->setObjectName(u"TrackBar2"_s);
    TrackBar2->hide();

    AddCallButtonImages(ilsButtons);
    ibtHangup = MakeCallButton(*this, ilsButtons, u"ibtHangup"_s, HangupImages);
    ibtHangup->setToolTip(LangStr("P2P", "106_ibtHangup_hint1"));
    ibtHangup->OnClick = [this] { spbCloseClick(); };

    if (parent) {
        // Fills the video page; the main window grows to hold it.
        resize(parent->size());
        // Only raises the minimum: a main window that already demands more height keeps its own
        // value.
        if (QWidget* main = parent->window(); main && main->minimumHeight() < MainMinimumHeight)
            main->setMinimumHeight(MainMinimumHeight);
    }
    // Called directly because Qt holds back the resize event of a hidden widget until it is shown,
    // and without a parent no resize was asked for.
    Arrange();
}

TfrmAudioVideo::~TfrmAudioVideo()
{
    if (!closed_) {
        closed_ = true;
        chat_.PanelClosing();
    }
}

void TfrmAudioVideo::Arrange()
{
    background_ = AudioBackground(size());
    titleBackground_ = AudioTitleBackground(QSize(width(), TitleHeight));
    PlaceTitleBar(TTitleBar { labTitle, labClose, spbClose }, width());
    const int margin = 6;
    const int bottom = height() - margin;
    // The peer's picture above, the camera's below it beside the hang-up button.
    const int capTop = bottom - TVideoChat::CameraHeight;
    // With margin 6, a 300 by 400 panel gives bottom 394 and capTop 274. The camera's view covers
    // y 274 to 394, the hang-up button starts at 258, 358, and the peer's view runs from y 28 for
    // 240 pixels, ending 6 above the camera's.
    VideoCap->move(margin, capTop);
    ibtHangup->move(width() - margin - ButtonSize, bottom - ButtonSize);
    VideoDisp->setGeometry(
        margin, TitleHeight + margin, width() - 2 * margin, capTop - TitleHeight - 2 * margin);
}

void TfrmAudioVideo::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Arrange();
}

void TfrmAudioVideo::paintEvent(QPaintEvent*)
{
    PaintFrame(*this, background_, titleBackground_);
}

void TfrmAudioVideo::ShowLocalFrame(const QImage& frame)
{
    VideoCap->SetFrame(frame);
}

void TfrmAudioVideo::SetRemoteSize(QSize)
{
    // The view scales whatever size comes; a new size only repaints.
    VideoDisp->update();
}

// A null image leaves the last picture in place, since SetFrame stores only real ones and then
// repaints.
void TfrmAudioVideo::ShowRemoteFrame(const QImage& frame)
{
    VideoDisp->SetFrame(frame);
}

void TfrmAudioVideo::ShowViews(bool visible)
{
    VideoDisp->setVisible(visible);
    VideoCap->setVisible(visible);
}

void TfrmAudioVideo::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (closed_)
        return;
    closed_ = true;
    chat_.PanelClosing();
}

} // namespace rilo
