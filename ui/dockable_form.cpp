/*
 * A tool window that switches between a top-level window and a child of a host widget, while its
 * outer bounds go to the session's preferences. FormCreate has to run after construction, since
 * moves and resizes before it are ignored. After that each one arms a timer that writes the
 * position, and closing stops the timer and writes directly. ManualDock and FloatToSavedRect
 * change state through Docked, DockHost and FloatRect, and no position is written while Docked is
 * set.
 */
#include "ui/dockable_form.h"

#include "core/jabber_session.h"
#include "core/session_context.h"
#include "core/timer.h"
#include "core/xml_utils.h"
#include "ui/qe_utils.h"
#include "ui/riser_window.h"
#include "ui/window_services.h"

#include <QCloseEvent>
#include <QLayout>

#include <atomic>
#include <exception>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {
// A floated-out window narrower or lower than this gets kFloatSize instead.
constexpr int kMinFloatSize = 100;
constexpr int kFloatSize = 150;
} // namespace

TfrmDockable::TfrmDockable(TSessionContext& context, TShellWindowServices* windows)
    : QWidget(nullptr, Qt::Window)
    , context_(context)
    , windows_(windows)
{
    setObjectName(u"frmDockable"_s);
    setWindowTitle(u"frmDockable"_s);
    resize(257, 243);
    // Docking replaces the window flags with those of a plain child, so the top-level ones are
    // kept here for FloatToSavedRect to put back.
    floatingFlags_ = windowFlags();
}

TfrmDockable::~TfrmDockable() = default;

bool SavePrefsOrReport(QWidget* owner, const std::function<void()>& save)
{
    try {
        save();
        return true;
    } catch (const std::exception& error) {
        qWarning("preferences not saved: %s", error.what());
        // Every move or close would say it again: the user hears it once.
        static std::atomic_bool told { false };
        // exchange returns the earlier value, so only the first failure in the whole process shows
        // the message, whichever window it came from; later ones are just logged.
        if (!told.exchange(true))
            ShowRiserPlain(owner, PrefsNotSavedText());
        return false;
    }
}

QString PrefsNotSavedText()
{
    return u"无法保存设置，请检查数据文件夹是否可写。"_s;
}

TPrefController* TfrmDockable::SessionPrefs() const
{
    return context_.ActiveSession ? &context_.ActiveSession->Prefs() : nullptr;
}

void TfrmDockable::FormCreate()
{
    Docked = false;
    reapplying_ = false;
    // Centring comes first as the fallback; a stored position then overrides it. Chat windows stay
    // centred here.
    CenterOnMainWindow(*this, windows_);
    if (!IsChatWindow()) {
        if (TPrefController* prefs = SessionPrefs())
            prefs->RestorePosition(*this);
    }
    FloatRect = Bounds();
    // Set last, so that the moves and resizes made above do not arm the save timer.
    created_ = true;
}

QRect TfrmDockable::Bounds() const
{
    return frameGeometry();
}

void TfrmDockable::SetBounds(int left, int top, int width, int height)
{
    // The given size includes the frame while resize takes the inner size. With a frame adding 2
    // by 30 pixels, 300 by 200 becomes an inner 298 by 170; a size smaller than the frame ends at
    // 0.
    const QSize frame = frameGeometry().size() - size();
    move(left, top);
    resize(std::max(0, width - frame.width()), std::max(0, height - frame.height()));
}

void TfrmDockable::FormCloseQuery()
{
    // The position is written below, so a save still pending from the last move is dropped.
    if (placeTimer_)
        placeTimer_->Stop();
    TPrefController* prefs = SessionPrefs();
    if (Docked || !prefs)
        return;
    SavePrefsOrReport(this, [&] {
        if (IsChatWindow())
            prefs->SavePositionAs(*this, SafeFileName(windowTitle()));
        else
            prefs->SavePosition(*this);
    });
}

void TfrmDockable::FormResize()
{
    // A docked window's bounds are those of the main window's page, not a place to float to.
    if (!created_ || Docked || !SessionPrefs())
        return;
    // Dragging an edge resizes many times a second: the file is written once it stops.
    if (!placeTimer_) {
        placeTimer_ = MakeTimer(context_.Timers);
        placeTimer_->SetSingleShot(true);
        placeTimer_->SetHandler([this] { SavePlace(); });
    }
    // Steps at 0, 200 and 400 ms lead to one write at about 900 ms.
    placeTimer_->Start(kPlaceSaveDelayMs);
}

void TfrmDockable::SavePlace()
{
    TPrefController* prefs = SessionPrefs();
    // Checked again because the window may have been docked or the session may have ended during
    // the delay.
    if (Docked || !prefs)
        return;
    SavePrefsOrReport(this, [&] { prefs->SavePosition(*this); });
}

void TfrmDockable::FormActivate()
{
    if (windows_)
        windows_->StopTrayAlert();
}

void TfrmDockable::closeEvent(QCloseEvent* event)
{
    FormCloseQuery();
    // The close goes ahead even when the preferences could not be written.
    event->accept();
}

void TfrmDockable::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TfrmDockable::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    FormResize();
}

void TfrmDockable::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // A repaint ends the tray alert too, even if the window was not activated.
    FormActivate();
}

bool TfrmDockable::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate) {
        FormActivate();
        // Clicked into or switched to: come to the top with the bounds the window has.
        if (!reapplying_ && !Docked) {
            // raise() may bring another activation while it runs; the flag keeps that one from
            // raising again.
            reapplying_ = true;
            raise();
            reapplying_ = false;
        }
    }
    return QWidget::event(event);
}

void TfrmDockable::ManualDock(QWidget* host)
{
    if (!host || host == DockHost)
        return;
    // When moving from one host to another, FloatRect keeps the bounds from before the first
    // docking.
    if (!Docked)
        FloatRect = Bounds();
    const bool visible = isVisible();
    Docked = true;
    DockHost = host;
    setParent(host, Qt::Widget);
    if (host->layout())
        host->layout()->addWidget(this);
    else
        setGeometry(host->rect());
    // setParent hides the widget, so a window that was visible has to be shown again.
    if (visible)
        show();
}

bool TfrmDockable::DockIntoPage(const QString& pageName)
{
    QWidget* page = windows_ ? windows_->DockHostPage(pageName) : nullptr;
    if (!page)
        return false;
    ManualDock(page);
    return true;
}

void TfrmDockable::FloatToSavedRect()
{
    if (OnDockStartChange)
        OnDockStartChange();
    // A width of 100 becomes 150, while 101 is kept.
    if (FloatRect.width() <= kMinFloatSize)
        FloatRect.setWidth(kFloatSize);
    if (FloatRect.height() <= kMinFloatSize)
        FloatRect.setHeight(kFloatSize);
    const bool visible = isVisible();
    if (parentWidget())
        setParent(nullptr, floatingFlags_);
    // Shown first, so that the window's frame is known when the outer bounds are applied.
    if (visible)
        show();
    SetBounds(FloatRect.left(), FloatRect.top(), FloatRect.width(), FloatRect.height());
    // Cleared only after the move, so that move and resize events arriving during it are still
    // treated as docked and arm no save.
    Docked = false;
    DockHost = nullptr;
    if (OnDockEndChange)
        OnDockEndChange();
}

void ShowDockable(TfrmDockable& form)
{
    const TPrefController* prefs = form.SessionPrefs();
    if (prefs && prefs->GetBool(u"expanded"_s)) {
        if (!form.DockHost) {
            form.PrepareUndockedShow();
            form.show();
            form.activateWindow();
        }
        form.setVisible(true);
        form.raise();
        return;
    }
    if (form.DockHost) {
        form.setVisible(true);
        form.raise();
        return;
    }
    // The attribute is set just for this show and then put back, so a form that had it already
    // keeps it.
    const bool withoutActivating = form.testAttribute(Qt::WA_ShowWithoutActivating);
    form.setAttribute(Qt::WA_ShowWithoutActivating);
    TShellWindowServices* windows = form.Windows();
    if (windows && windows->IsMinimized())
        form.showMinimized();
    else
        form.showNormal();
    form.raise();
    form.setAttribute(Qt::WA_ShowWithoutActivating, withoutActivating);
}

} // namespace rilo
