/*
 * Shows small toast windows that rise from a base line, stay for a while and sink again. A
 * TRiserForm takes its timers, place and pictures from the manager; StartSlide sets the direction,
 * AnimateStep moves the window tick by tick, and either display timer begins the way down, which
 * ends in CloseToast. The event filter turns mouse events of the child controls into hovering,
 * dragging and clicks. The free functions at the end carry requests to the GUI thread and hand
 * them to the manager.
 */
#include "ui/riser_window.h"

#include "ui/image_button.h"
#include "ui/public_function_skin.h"
#include "ui/qe_utils.h"
#include "ui/window_services.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QRegion>
#include <QThread>
#include <QWindow>

#include <exception>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Pixels of this magenta at the row ends of the corner pictures are cut out of the window's shape.
constexpr QRgb kCornerKey = qRgb(255, 0, 255);

QImage Picture(const char16_t* name)
{
    return QImage(u":/pictures/riser/"_s + QString::fromUtf16(name));
}

// The parent owns the label. When the picture could not be loaded the label has no pixmap, which
// ApplyCornerRegion takes as a corner with nothing to cut.
QLabel* PictureLabel(QWidget* parent, const QRect& place, const QImage& picture, bool stretched = false)
{
    auto* label = new QLabel(parent);
    label->setGeometry(place);
    label->setScaledContents(stretched);
    if (!picture.isNull())
        label->setPixmap(QPixmap::fromImage(picture));
    return label;
}

QLabel* TextLabel(QWidget* parent, const QRect& place)
{
    auto* label = new QLabel(parent);
    label->setGeometry(place);
    // Toast and link texts are shown literally, even when they look like markup.
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

} // namespace

// The finished toast is still hidden, with height 0 on the base line of its slot; showing it and
// starting the slide are separate calls. A negative image index selects picture 22.
TRiserForm::TRiserForm(TRiserWindowMgr& manager, int imageIndex, const QString& key, int slot)
    : QWidget(
        nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , manager_(manager)
    , imageIndex_(imageIndex < 0 ? 22 : imageIndex)
    , slot_(slot)
    , key_(key)
    , AnimateFormTimer(manager.MakeTimer())
    , Timer1(manager.MakeTimer())
    , Timer2(manager.MakeTimer())
{
    manager_.Attach(this);
    setObjectName(u"RiserForm"_s);
    setWindowTitle(u"RiserForm"_s);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowOpacity(manager_.ToastOpacity());
    BuildControls();

    AnimateFormTimer->SetHandler([this] { AnimateStep(); });
    // Both timers end the display: Timer1 counts from the end of the rise, Timer2 from the moment
    // the mouse leaves a control.
    Timer1->SetSingleShot(true);
    Timer1->SetHandler([this] { DisplayTimeOver(); });
    Timer2->SetSingleShot(true);
    Timer2->SetHandler([this] { DisplayTimeOver(); });

    const TRiserPlace place = manager_.PlaceOfSlot(slot_);
    left_ = place.Left;
    baseLine_ = place.BaseLine;
    SetFormGeometry(baseLine_, 0);

    btnClose->ShowImage(btnClose->MouseLeaveImageIndex());
    const TImageList& kinds = manager_.KindImages();
    // The index cannot be negative after the initializer above, so only the upper end is tested;
    // beyond it the toast simply has no kind picture.
    if (imageIndex_ < kinds.Count())
        Image1->setPixmap(QPixmap::fromImage(kinds.Image(imageIndex_)));
    // Comes last, so that the toast is entered under its key with its controls, timers and place
    // complete.
    manager_.Register(this);
}

TRiserForm::~TRiserForm()
{
    manager_.Detach(this);
}

void TRiserForm::BuildControls()
{
    // Qt holds back the resize event of a hidden widget until it is shown, so ApplyCornerRegion
    // does not run before the corner labels below exist.
    resize(kWidth, kHeight);
    imgBack = PictureLabel(this, { 0, 0, 195, 118 }, Picture(u"back.png"));
    imgTopCenter = PictureLabel(this, { 23, 3, 145, 22 }, Picture(u"top_center.png"), true);
    imgLeftTopCorner = PictureLabel(this, { 0, 0, 7, 7 }, Picture(u"corner_lt.png"));
    imgRightTopCorner = PictureLabel(this, { 188, 0, 7, 7 }, Picture(u"corner_rt.png"));
    imgLeftBottomCorner = PictureLabel(this, { 0, 118, 7, 7 }, Picture(u"corner_lb.png"));
    imgBottomCenter = PictureLabel(this, { 7, 118, 181, 7 }, Picture(u"bottom_center.png"));
    imgRightBottomCorner = PictureLabel(this, { 188, 118, 7, 7 }, Picture(u"corner_rb.png"));

    labTitle = TextLabel(this, { 23, 3, 145, 22 });
    labTitle->setText(u"信息提示"_s);
    labTitle->setCursor(Qt::SizeAllCursor);

    Image1 = new TImageButton(this);
    Image1->setGeometry(5, 6, 16, 16);
    Image1->setScaledContents(true);
    Image1->setCursor(Qt::SizeAllCursor);

    btnClose = new TImageButton(this);
    btnClose->setCursor(Qt::PointingHandCursor);
    // No button is passed for redrawing, because btnClose gets its pictures from the list only in
    // the next statement.
    LoadImageListStrip(ilsButtons_, u":/pictures/riser/close_buttons.png"_s, nullptr, 4, 0);
    btnClose->UseStrip(ilsButtons_, 0);
    btnClose->move(168, 6);

    labShowContent = TextLabel(this, { 16, 38, 163, 75 });
    labShowContent->setAlignment(Qt::AlignCenter);
    labShowContent->setWordWrap(true);
    QFont content(u"Arial"_s);
    content.setPixelSize(12);
    labShowContent->setFont(content);

    // Label1 and Label2 get no text here. Created after the content label, they lie above it and
    // take the clicks on the toast's body, together covering y 28 to 116.
    Label1 = TextLabel(this, { 3, 28, 188, 73 });
    Label2 = TextLabel(this, { 3, 99, 188, 18 });

    // The width of 0 is provisional; SetLink measures the text and sets the real size and
    // position.
    labLinkContent = TextLabel(this, { 10, 102, 0, 16 });
    QFont link;
    link.setFamilies({ u"SimSun"_s, u"宋体"_s, u"WenQuanYi Micro Hei"_s });
    link.setPointSize(12);
    link.setUnderline(true);
    labLinkContent->setFont(link);
    labLinkContent->setStyleSheet(u"color: red;"_s);
    labLinkContent->setCursor(Qt::PointingHandCursor);
    labLinkContent->hide();

    // Only these controls report their mouse events to eventFilter. The content label needs no
    // filter, as Label1 and Label2 cover it.
    for (QWidget* control : { static_cast<QWidget*>(Image1), static_cast<QWidget*>(labTitle),
             static_cast<QWidget*>(Label1), static_cast<QWidget*>(Label2),
             static_cast<QWidget*>(labLinkContent), static_cast<QWidget*>(btnClose) })
        control->installEventFilter(this);
    // The two arrays are paired by position, so a control added to one needs its name at the same
    // place in the other.
    const char16_t* const names[] = { u"imgBack", u"imgTopCenter", u"labTitle", u"Image1", u"btnClose",
        u"labShowContent", u"Label1", u"Label2", u"labLinkContent", u"imgLeftTopCorner", u"imgRightTopCorner",
        u"imgRightBottomCorner", u"imgLeftBottomCorner", u"imgBottomCenter" };
    QWidget* const controls[] = { imgBack, imgTopCenter, labTitle, Image1, btnClose, labShowContent, Label1,
        Label2, labLinkContent, imgLeftTopCorner, imgRightTopCorner, imgRightBottomCorner,
        imgLeftBottomCorner, imgBottomCenter };
    for (size_t i = 0; i < std::size(controls); ++i)
        controls[i]->setObjectName(QString::fromUtf16(names[i]));
}

bool TRiserForm::Sliding() const
{
    return AnimateFormTimer->IsActive();
}

void TRiserForm::SetContent(const QString& text)
{
    labShowContent->setText(text);
}

void TRiserForm::SetLink(const QString& text, TRiserHandler handler)
{
    // An empty text takes the link away together with its handler, so an earlier handler cannot
    // outlive its text.
    if (text.isEmpty()) {
        linkHandler_ = {};
        labLinkContent->hide();
        return;
    }
    labLinkContent->setText(text);
    labLinkContent->setToolTip(PlainToolTip(text));
    // The label has to fit its text before the width is read. A link that fits is aligned to the
    // right at kLinkRight; a wider one is cut to kLinkWidth and starts at x 10, with the tool tip
    // still giving the whole text.
    labLinkContent->adjustSize();
    const int width = labLinkContent->width();
    if (width <= kLinkWidth) {
        labLinkContent->move(kLinkRight - width, labLinkContent->y());
    } else {
        labLinkContent->resize(kLinkWidth, labLinkContent->height());
        labLinkContent->move(10, labLinkContent->y());
    }
    linkHandler_ = std::move(handler);
    labLinkContent->show();
    // Keeps the link above Label2, which overlaps it and would otherwise take its clicks.
    labLinkContent->raise();
}

void TRiserForm::SetAction(const QVariant& data, const QString& actionName, TRiserHandler clickHandler)
{
    data_ = data;
    actionName_ = actionName;
    clickHandler_ = std::move(clickHandler);
}

void TRiserForm::ShowNoActivate()
{
    show();
}

void TRiserForm::StartSlide(bool in)
{
    if (closing_)
        return;
    // Must come before baseLine_ is used, or a dragged toast would jump back to its old place.
    TakeDraggedPlace();
    rising_ = in;
    // A rise starts again from height 0 even when the toast is already up, while a way down
    // continues from the current height.
    if (in)
        SetFormGeometry(baseLine_, 0);
    // A display timer still running from before would otherwise turn a new rise around in the
    // middle.
    Timer1->Stop();
    Timer2->Stop();
    AnimateFormTimer->Start(kStepMs);
}

void TRiserForm::AnimateStep()
{
    TakeDraggedPlace();
    if (rising_) {
        // The last step sets the exact final values, so the height never exceeds kHeight even when
        // it is no multiple of kStep. In the other steps the top moves by as much as the height
        // changes, which keeps the bottom edge on the base line.
        if (height_ + kStep >= kHeight) {
            AnimateFormTimer->Stop();
            SetFormGeometry(baseLine_ - kHeight, kHeight);
            Timer1->Start(kShowMs);
        } else {
            SetFormGeometry(top_ - kStep, height_ + kStep);
        }
        return;
    }
    if (height_ - kStep <= 0) {
        AnimateFormTimer->Stop();
        SetFormGeometry(baseLine_, 0);
        CloseToast();
    } else {
        SetFormGeometry(top_ + kStep, height_ - kStep);
    }
}

void TRiserForm::DisplayTimeOver()
{
    // After a click, BodyClick or LinkClick starts the way down itself, so a timer that runs out
    // while their handler is still working changes nothing.
    if (!clicked_)
        StartSlide(false);
}

void TRiserForm::CloseToast()
{
    if (closing_)
        return;
    // Set before anything else, so that StartSlide and a repeated CloseToast return at once and a
    // late Leave event starts no timer.
    closing_ = true;
    AnimateFormTimer->Stop();
    Timer1->Stop();
    Timer2->Stop();
    // The key may belong to another toast by now, and that one must stay registered.
    if (manager_.FindToast(key_) == this)
        manager_.Unregister(key_);
    hide();
    // The call can come from this object's own timer handler, so deletion waits until control is
    // back in the event loop.
    deleteLater();
}

void TRiserForm::SetFormGeometry(int top, int height)
{
    top_ = top;
    // Keeps the true height, 0 included, although the window itself stays one pixel high; the
    // steps calculate with this value and not with the widget's.
    height_ = height;
    // A window is never less than a pixel high.
    setGeometry(left_, top, kWidth, std::max(height, 1));
}

void TRiserForm::TakeDraggedPlace()
{
    if (!dragged_)
        return;
    dragged_ = false;
    // The toast stays where the user put it: its slides run from there, its bottom edge being
    // the new base line.
    const QPoint place = pos();
    left_ = place.x();
    top_ = place.y();
    // Dropped at y 300 while 100 high, the toast has its new base line at 400.
    baseLine_ = top_ + height_;
}

void TRiserForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ApplyCornerRegion();
}

void TRiserForm::ApplyCornerRegion()
{
    QRegion region(rect());
    const auto cut = [&](QLabel* corner, const QPoint& origin) {
        const QPixmap picture = corner->pixmap();
        if (picture.isNull())
            return;
        const QRect place(origin, picture.size());
        // The corner's whole square is taken out first and then put back without its key-coloured
        // row ends; adding the picture's shape alone would remove nothing.
        region -= place;
        region += RegionFromImage(place, picture.toImage(), kCornerKey);
    };
    // The lower corners follow the current height during a slide: at 60 pixels high and with
    // corners 7 high they are cut at y 53, although their labels stay at y 118.
    const int bottom = height() - imgLeftBottomCorner->height();
    cut(imgLeftTopCorner, imgLeftTopCorner->pos());
    cut(imgRightTopCorner, imgRightTopCorner->pos());
    cut(imgLeftBottomCorner, { imgLeftBottomCorner->x(), bottom });
    cut(imgRightBottomCorner, { width() - imgRightBottomCorner->width(), bottom });
    setMask(region);
}

bool TRiserForm::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Enter:
        MouseEntered(watched);
        break;
    case QEvent::Leave:
        MouseLeft();
        break;
    case QEvent::MouseButtonPress:
        if (watched == btnClose) {
            StartSlide(false);
        } else if (watched == labTitle || watched == Image1) {
            // The window system carries out the move, so only the fact is noted here;
            // TakeDraggedPlace reads the position when the next slide or step needs it.
            dragged_ = true;
            if (QWindow* window = windowHandle())
                window->startSystemMove();
        }
        break;
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto* control = static_cast<QWidget*>(watched);
        // Only a left button released inside the control counts, so a press can be taken back by
        // moving off before letting go.
        if (mouse->button() != Qt::LeftButton || !control->rect().contains(mouse->position().toPoint()))
            break;
        if (watched == Label1 || watched == Label2)
            BodyClick();
        else if (watched == labLinkContent)
            LinkClick();
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TRiserForm::MouseEntered(QObject* control)
{
    // Over the close button the display time keeps running; over the other watched controls it
    // stops.
    if (control != btnClose)
        Timer1->Stop();
    // Moving from one control to the next gives a Leave and then an Enter, so the timer just
    // started by the Leave is cancelled here.
    Timer2->Stop();
}

void TRiserForm::MouseLeft()
{
    if (!closing_)
        Timer2->Start(kAfterLeaveMs);
}

bool TRiserForm::RunGuarded(TRiserHandler handler)
{
    // Qt does not support exceptions that pass through its event handling, so none may get out of
    // a handler. The result false tells the caller to drop the handler.
    try {
        handler();
        return true;
    } catch (const std::exception& error) {
        qWarning("a toast's click handler failed and is dropped: %s", error.what());
    } catch (...) {
        qWarning("a toast's click handler failed and is dropped");
    }
    return false;
}

void TRiserForm::BringOwnerToTop()
{
    if (ownerWindow_)
        ForceForegroundWindow(ownerWindow_);
}

void TRiserForm::BodyClick()
{
    // Set before the handler runs, so that a display timer cannot start the way down underneath
    // it.
    clicked_ = true;
    // Showing the owner or running the handler may destroy this toast; self is then null and no
    // member may be touched any more.
    const QPointer<TRiserForm> self(this);
    if (clickHandler_) {
        // For this action the data is the account, and it is passed on before the click handler
        // runs.
        if (actionName_ == u"RosterAdd"_s) {
            if (TShellWindowServices* windows = manager_.Windows())
                windows->SetPresetAccount(data_.toString());
        }
        // Read before show(), which would make it true. The handler runs only for an owner that
        // was already visible; with a hidden owner the click just brings up its window.
        const bool wasVisible = ownerWindow_ && ownerWindow_->isVisible();
        if (ownerWindow_) {
            // Only this show leaves the focus where it is; the window's later shows activate
            // it as they did before.
            const bool noActivate = ownerWindow_->testAttribute(Qt::WA_ShowWithoutActivating);
            ownerWindow_->setAttribute(Qt::WA_ShowWithoutActivating);
            ownerWindow_->show();
            // Tested again because show() runs event code that may close the owner.
            if (ownerWindow_)
                ownerWindow_->setAttribute(Qt::WA_ShowWithoutActivating, noActivate);
        }
        // The handler runs from a copy: it may give this toast a new one, or close it.
        if (wasVisible && !RunGuarded(clickHandler_) && self)
            clickHandler_ = {};
    } else {
        BringOwnerToTop();
    }
    if (self)
        StartSlide(false);
}

void TRiserForm::LinkClick()
{
    clicked_ = true;
    const QPointer<TRiserForm> self(this);
    // Unlike a click on the body, the link runs its handler whether or not the owner is visible,
    // and does not show the owner. Without a handler it brings the owner to the front.
    if (linkHandler_) {
        if (!RunGuarded(linkHandler_) && self)
            linkHandler_ = {};
    } else {
        BringOwnerToTop();
    }
    if (self)
        StartSlide(false);
}

// ---- the entry routines ----

namespace {

// Toasts live on the GUI thread: a call from another thread is carried there, to the manager
// that lives then.
void OnGuiThread(std::function<void(TRiserWindowMgr&)> work)
{
    const auto run = [work = std::move(work)] {
        if (TRiserWindowMgr* manager = TRiserWindowMgr::Instance())
            work(*manager);
    };
    QCoreApplication* application = QCoreApplication::instance();
    // Without an application there is no event loop to queue to, so the work runs directly. On the
    // GUI thread it is done before the call returns; from another thread it is done later, when
    // the loop reaches it.
    if (!application || QThread::currentThread() == application->thread())
        run();
    else
        QMetaObject::invokeMethod(application, run, Qt::QueuedConnection);
}

} // namespace

QString RiserKey(int kind, const QString& key)
{
    // Kinds 1 and 2 ignore the caller's key, so each has a single key for all its toasts. With
    // kind 0, the key "x" stays "x" and an empty one becomes the default key.
    if (kind == 1)
        return QString::fromUtf16(kRiserMessageKey);
    if (kind == 2)
        return QString::fromUtf16(kRiserVoiceMailKey);
    return key.isEmpty() ? QString::fromUtf16(kRiserDefaultKey) : key;
}

void ShowRiser(QWidget* owner, const QString& text, int, int kind, const QString& key, bool reshow,
    int soundKind, const QString& linkText, TRiserHandler linkHandler)
{
    // Everything is captured by value, because a queued call outlives this function's arguments.
    // The QPointer becomes null if the owner is destroyed in the meantime. The handler may be
    // moved out since the work runs once.
    OnGuiThread([owner = QPointer<QWidget>(owner), text, kind, key, reshow, soundKind, linkText,
                    linkHandler = std::move(linkHandler)](TRiserWindowMgr& manager) mutable {
        manager.ShowToast(
            text, owner, linkText, std::move(linkHandler), soundKind, reshow, RiserKey(kind, key));
    });
}

void ShowRiserPlain(QWidget* owner, const QString& text, int imageIndex, int kind, const QString& key,
    bool reshow, int soundKind)
{
    ShowRiser(owner, text, imageIndex, kind, key, reshow, soundKind);
}

void ShowRiserAction(QWidget* owner, const QString& text, const QVariant& data, TRiserHandler clickHandler,
    const QString& actionName, int kind, const QString& key, bool reshow, int soundKind)
{
    OnGuiThread([owner = QPointer<QWidget>(owner), text, data, clickHandler = std::move(clickHandler),
                    actionName, kind, key, reshow, soundKind](TRiserWindowMgr& manager) mutable {
        manager.ShowActionToast(
            text, data, soundKind, reshow, RiserKey(kind, key), owner, actionName, std::move(clickHandler));
    });
}

void PlayNotifySound(int kind)
{
    // Takes the same path as the toasts, so it may be called from another thread and plays nothing
    // when no manager exists.
    OnGuiThread([kind](TRiserWindowMgr& manager) { manager.PlayNotifySound(kind); });
}

} // namespace rilo
