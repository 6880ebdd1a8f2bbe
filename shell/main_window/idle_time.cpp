/*
 * Supplies the tick of the user's last input for idle checks, from one of two sources.
 * SetupIdleSource first tries the X screen saver extension, where the server reports the idle
 * time, and falls back to an event filter that sees only input reaching this program. Both express
 * the result on a millisecond tick clock, so whoever subtracts it from now must read the same
 * clock.
 */
#include "shell/main_window/idle_time.h"

#include <QCoreApplication>
#include <QEvent>

#include <chrono>

// Xlib's macros (KeyPress, None, Bool, ...) would rename Qt's names: its headers come last.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#undef KeyPress
#undef KeyRelease

using namespace Qt::StringLiterals;

namespace rilo {

std::uint32_t SystemTickCount()
{
    // The steady clock does not jump when the system time is changed. Cut to 32 bits, the count
    // starts again from zero after about 49.7 days.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return std::uint32_t(now.count());
}

namespace {

TTickCount OrSystemTicks(TTickCount ticks)
{
    // Calling an empty std::function throws, so the sources are always given a callable clock.
    return ticks ? std::move(ticks) : TTickCount(SystemTickCount);
}

} // namespace

// ---- TX11IdleSource ----

struct TX11IdleSource::TDisplay {
    // Copes with a half-opened state: Open returns early after any failed step, and only what was
    // obtained by then is released.
    ~TDisplay()
    {
        if (info)
            XFree(info);
        if (display)
            XCloseDisplay(display);
    }

    Display* display = nullptr;
    XScreenSaverInfo* info = nullptr;
};

std::unique_ptr<TX11IdleSource> TX11IdleSource::Open(const QByteArray& displayName, TTickCount ticks)
{
    auto display = std::make_unique<TDisplay>();
    // A null name makes Xlib use the DISPLAY environment variable.
    display->display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!display->display)
        return nullptr;
    int eventBase = 0;
    int errorBase = 0;
    if (!XScreenSaverQueryExtension(display->display, &eventBase, &errorBase))
        return nullptr;
    // The one info block is allocated here and refilled by each query, so a check allocates
    // nothing.
    display->info = XScreenSaverAllocInfo();
    if (!display->info)
        return nullptr;
    return std::unique_ptr<TX11IdleSource>(
        new TX11IdleSource(std::move(display), OrSystemTicks(std::move(ticks))));
}

TX11IdleSource::TX11IdleSource(std::unique_ptr<TDisplay> display, TTickCount ticks)
    : display_(std::move(display))
    , ticks_(std::move(ticks))
{
}

// Defined here because unique_ptr needs the complete TDisplay to delete it.
TX11IdleSource::~TX11IdleSource() = default;

std::uint32_t TX11IdleSource::GetLastInputTick()
{
    Display* display = display_->display;
    // A failed query gives 0, which TAutoAway::Check takes as unknown and skips. Otherwise, at
    // tick 100000 with 4000 ms idle, the result is 96000.
    if (!XScreenSaverQueryInfo(display, DefaultRootWindow(display), display_->info))
        return 0;
    // The server counts the idle milliseconds; the tick of the last input follows from now.
    return ticks_() - std::uint32_t(display_->info->idle);
}

// ---- TInputTrackingIdleSource ----

TInputTrackingIdleSource::TInputTrackingIdleSource(TTickCount ticks)
    : ticks_(OrSystemTicks(std::move(ticks)))
    , lastInput_(ticks_())
{
    // Installed on the application object, the filter sees events before their receivers do. The
    // application must already exist; SetupIdleSource checks that. The creation itself counts as
    // the first input, so idle time starts at zero.
    QCoreApplication::instance()->installEventFilter(this);
}

TInputTrackingIdleSource::~TInputTrackingIdleSource()
{
    // At shutdown the application object may already be gone, and there is then no filter to
    // remove.
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool TInputTrackingIdleSource::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        lastInput_ = ticks_();
        break;
    default:
        break;
    }
    // The event is only observed: the base class returns false, so it goes on to its receiver.
    return QObject::eventFilter(watched, event);
}

// ---- SetupIdleSource ----

std::unique_ptr<TIdleTimeSource> SetupIdleSource(
    const std::function<void(const QString&)>& debugLog, TTickCount ticks)
{
    debugLog(u"Trying to setup the Auto Away timer."_s);
    // The clock is passed as a copy, because the fallback below still needs it when X cannot be
    // used.
    if (std::unique_ptr<TX11IdleSource> x11 = TX11IdleSource::Open({}, ticks)) {
        debugLog(u"Using the X screen saver extension for Autoaway checks!!"_s);
        return x11;
    }
    // Without an application object there is nothing to filter events on. The null result leaves
    // TAutoAway without a source, and its Start then does nothing.
    if (!QCoreApplication::instance()) {
        debugLog(u"AutoAway Setup FAILED!"_s);
        return nullptr;
    }
    debugLog(u"Using the program's own input tracking for Autoaway checks!!"_s);
    return std::make_unique<TInputTrackingIdleSource>(std::move(ticks));
}

} // namespace rilo
