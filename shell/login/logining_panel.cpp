/*
 * Builds the panel shown while a login attempt runs, as stacked strips whose pictures start as
 * plain colours. The constructor first makes a complete built-in look and then lays the skin over
 * it, so a missing skin folder still leaves a usable panel. The animation strip plays the skin's
 * movie if a valid one is found; otherwise a timer draws moving dots. A click on the cancel button
 * ends in the callback given at construction, and the panel itself stops no login.
 */
#include "shell/login/logining_panel.h"

#include "core/xml_tag.h"
#include "text/language_strings.h"
#include "ui/image_button.h"
#include "ui/panel_label.h"
#include "ui/public_function_skin.h"

#include <QEvent>
#include <QMovie>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

QWidget* FixedPanel(QWidget* parent, const QString& name, int height)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    panel->setFixedHeight(height);
    return panel;
}

// Auto-fill paints the palette's Window colour, so the label is a coloured area even before it
// gets a pixmap.
QLabel* FilledPicture(QWidget* parent, const QString& name, const QColor& fill)
{
    auto* picture = new QLabel(parent);
    picture->setObjectName(name);
    picture->setAutoFillBackground(true);
    QPalette palette = picture->palette();
    palette.setColor(QPalette::Window, fill);
    picture->setPalette(palette);
    return picture;
}

// One frame of the built-in animation: a row of dots, one of them lit.
QPixmap DotsFrame(int lit, const QSize& size)
{
    QPixmap frame(size);
    frame.fill(QColor(0xf3, 0xf8, 0xfd));
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    constexpr int kDots = 5;
    const int step = 18;
    // Centres the row by its dot centres: at width 193 the four steps take 72, so the first dot
    // sits at (193 - 72) / 2 = 60 and the last at 132.
    const int left = (size.width() - (kDots - 1) * step) / 2;
    for (int i = 0; i < kDots; ++i) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(i == lit ? QColor(0x3b, 0x7d, 0xc4) : QColor(0xb8, 0xd0, 0xea));
        painter.drawEllipse(QPointF(left + i * step, size.height() / 2.0), 5, 5);
    }
    return frame;
}

} // namespace

TfrmLogining::TfrmLogining(const TPrefController& prefs, std::function<void()> cancel, QWidget* parent)
    : QWidget(parent)
    , cancel_(std::move(cancel))
{
    setObjectName(u"frmLogining"_s);
    resize(193, 486);
    setMinimumHeight(370);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = FixedPanel(this, u"Panel1"_s, 131);
    imgTop1 = FilledPicture(Panel1, u"imgTop1"_s, QColor(0x3b, 0x7d, 0xc4));
    StretchOverPanel(*imgTop1);
    imgTop1->setAlignment(Qt::AlignCenter);
    imgTop1->setStyleSheet(u"color: white; font-size: 22px; font-weight: bold;"_s);
    imgTop1->setText(u"Rilo"_s);
    Panel2 = FixedPanel(this, u"Panel2"_s, 73);
    gifAnimator = FilledPicture(Panel2, u"gifAnimator"_s, QColor(0xf3, 0xf8, 0xfd));
    StretchOverPanel(*gifAnimator);
    gifAnimator->setAlignment(Qt::AlignCenter);
    Panel3 = new QWidget(this);
    Panel3->setObjectName(u"Panel3"_s);
    Image3 = FilledPicture(Panel3, u"Image3"_s, QColor(0xf3, 0xf8, 0xfd));
    ImageButton1 = new TImageButton(Panel3);
    ImageButton1->setObjectName(u"ImageButton1"_s);
    FillImageList(ilsButton, u":/pictures/buttons/logining_cancel.png"_s, 4);
    ImageButton1->UseStrip(ilsButton, 0);
    // 59 centres a picture 75 wide in the initial width: (193 - 75) / 2.
    ImageButton1->move(59, 24);
    ImageButton1->ShowImage(0);
    labCancel = new TMouseLabel(Panel3);
    labCancel->setObjectName(u"labCancel"_s);
    // The geometry is copied once, so the button must have its place by now; moving it later would
    // leave the caption behind.
    labCancel->setGeometry(ImageButton1->geometry());
    labCancel->setAlignment(Qt::AlignCenter);
    QFont bold(u"宋体"_s);
    bold.setPointSize(12);
    bold.setBold(true);
    labCancel->setFont(bold);
    labCancel->setText(LangStr("Options", "1066_fac"));
    Panel4 = FixedPanel(this, u"Panel4"_s, 110);
    imgBottom = FilledPicture(Panel4, u"imgBottom"_s, QColor(0x5a, 0x93, 0xd2));
    StretchOverPanel(*imgBottom);
    layout->addWidget(Panel1);
    layout->addWidget(Panel2);
    // The one strip with a stretch factor takes the height the fixed ones leave: 486 - 131 - 73 -
    // 110 = 172 at first, 56 at the minimum height.
    layout->addWidget(Panel3, 1);
    layout->addWidget(Panel4);

    // The caption is a later sibling lying over the button, so the mouse reaches it first and has
    // to be passed on.
    PassMouseToButton(*labCancel, *ImageButton1);
    ImageButton1->OnClick = [this] { ImageButton1Click(); };
    Panel3->installEventFilter(this);
    LoadSkin(prefs);
    // movie_ is still null here when there was no skin folder, no animation file or an invalid
    // one.
    if (!movie_)
        StartBuiltInAnimation();
}

TfrmLogining::~TfrmLogining() = default;

void TfrmLogining::StartBuiltInAnimation()
{
    gifAnimator->setPixmap(DotsFrame(0, QSize(193, 73)));
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] {
        // The 5 must equal kDots in DotsFrame: frame_ runs from 0 to 4 and wraps, one round a
        // second at 200 ms a frame.
        frame_ = (frame_ + 1) % 5;
        gifAnimator->setPixmap(DotsFrame(frame_, QSize(193, 73)));
    });
    timer->start(200);
}

void TfrmLogining::LoadSkin(const TPrefController& prefs)
{
    const QString folder = SkinFormFolder(prefs, u"Logining"_s);
    if (folder.isEmpty())
        return;
    LoadSkinPicture(folder, u"Back.bmp"_s, *Image3, &imgBack);
    LoadSkinPicture(folder, u"Top1.bmp"_s, *imgTop1);
    if (const QString file = SkinFile(folder, u"gifAnimator.gif"_s); !file.isEmpty()) {
        movie_ = new QMovie(file, QByteArray(), this);
        if (movie_->isValid()) {
            gifAnimator->setMovie(movie_);
            movie_->start();
        } else {
            // Back to null, because the constructor reads movie_ to decide on the built-in dots.
            delete movie_;
            movie_ = nullptr;
        }
    }
    LoadSkinPicture(folder, u"Bottom.bmp"_s, *imgBottom);
    LoadImageListStrip(ilsButton, SkinFile(folder, u"Button.bmp"_s), ImageButton1, 4, 0);
    const std::unique_ptr<TXMLTag> style = LoadStyleSet(folder);
    SetLabelColorFromXml(*labCancel, style.get(), u"labCancel"_s, u"fncolor"_s);
}

bool TfrmLogining::eventFilter(QObject* watched, QEvent* event)
{
    // Image3 is in no layout, so it follows Panel3's size here; lowering it keeps the button and
    // its caption in front.
    if (watched == Panel3 && event->type() == QEvent::Resize) {
        Image3->setGeometry(Panel3->rect());
        Image3->lower();
    }
    // False lets Panel3 handle the event as usual.
    return false;
}

void TfrmLogining::ImageButton1Click()
{
    // Calling an empty std::function would throw, so a panel built without a callback ignores the
    // click.
    if (cancel_)
        cancel_();
}

} // namespace rilo
