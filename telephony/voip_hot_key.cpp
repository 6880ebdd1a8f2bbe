/*
 * Takes Ctrl+Alt+End for the phone-call panel and runs a callback on each press.
 * RegisterVoipHotKey picks the way at run time: with a Qt X11 connection it grabs the key on the
 * root window, and a native event filter picks the presses out of Qt's event stream; otherwise it
 * sets up a Qt shortcut. The returned object owns the registration, and destroying it gives the
 * key back.
 */
#include "telephony/voip_hot_key.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace rilo {

namespace {

constexpr unsigned kModifiers = ControlMask | Mod1Mask;
// Caps Lock and Num Lock do not change the key.
constexpr unsigned kIgnored[] = { 0, LockMask, Mod2Mask, LockMask | Mod2Mask };

// Installed while the key is grabbed, since Xlib's default error handler ends the process on a
// refused grab.
int IgnoreGrabError(Display*, XErrorEvent*)
{
    return 0;
}

class TX11HotKey final : public TVoipHotKey, public QAbstractNativeEventFilter {
public:
    TX11HotKey(Display* display, std::function<void()> pressed)
        : display_(display)
        , pressed_(std::move(pressed))
    {
        keyCode_ = XKeysymToKeycode(display_, XK_End);
        if (keyCode_ == 0)
            return;
        // Another program holding the key makes the grab fail with BadAccess.
        XSync(display_, False);
        auto* previous = XSetErrorHandler(IgnoreGrabError);
        const Window root = DefaultRootWindow(display_);
        for (const unsigned extra : kIgnored)
            XGrabKey(display_, keyCode_, kModifiers | extra, root, True, GrabModeAsync, GrabModeAsync);
        // Xlib queues requests and errors come back later, so this waits for them while the
        // replacement handler is still in place. The earlier XSync likewise left older errors to
        // the previous handler.
        XSync(display_, False);
        XSetErrorHandler(previous);
        registered_ = true;
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~TX11HotKey() override
    {
        if (!registered_)
            return;
        QCoreApplication::instance()->removeNativeEventFilter(this);
        const Window root = DefaultRootWindow(display_);
        for (const unsigned extra : kIgnored)
            XUngrabKey(display_, keyCode_, kModifiers | extra, root);
        XFlush(display_);
    }

    bool Registered() const override { return registered_; }
    const char* Kind() const override { return "x11"; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The high bit marks events made with XSendEvent; it is masked off, so those count too.
        if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
            return false;
        const auto* key = static_cast<const xcb_key_press_event_t*>(message);
        // Only the wanted modifiers are compared: with Caps Lock on, the state also carries
        // LockMask, but the masking leaves just Ctrl and Alt and the press counts.
        if (key->detail != keyCode_ || (key->state & kModifiers) != kModifiers)
            return false;
        if (pressed_)
            pressed_();
        return true;
    }

private:
    Display* display_;
    std::function<void()> pressed_;
    KeyCode keyCode_ = 0;
    bool registered_ = false;
};

class TShortcutHotKey final : public TVoipHotKey {
public:
    TShortcutHotKey(QWidget& window, std::function<void()> pressed)
        : shortcut_(new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_End), &window))
    {
        shortcut_->setContext(Qt::ApplicationShortcut);
        QObject::connect(shortcut_, &QShortcut::activated, shortcut_, std::move(pressed));
    }
    // The window is the shortcut's parent and would delete it too, so this object must go before
    // the window.
    ~TShortcutHotKey() override { delete shortcut_; }

    bool Registered() const override { return true; }
    const char* Kind() const override { return "shortcut"; }

private:
    QShortcut* shortcut_;
};

} // namespace

std::unique_ptr<TVoipHotKey> RegisterVoipHotKey(QWidget& window, std::function<void()> pressed)
{
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        if (Display* display = x11->display())
            return std::make_unique<TX11HotKey>(display, std::move(pressed));
    }
    return std::make_unique<TShortcutHotKey>(window, std::move(pressed));
}

} // namespace rilo
