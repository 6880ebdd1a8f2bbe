#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QWidget;

namespace rilo {

// The phone-call panel's hot key Ctrl+Alt+End: a key grab on the X server's root window under
// X11, so that it works while another program has the focus; an application-wide shortcut
// elsewhere.
class TVoipHotKey {
public:
    virtual ~TVoipHotKey() = default;
    // True while the key is taken (a grab that the X server refused is not).
    virtual bool Registered() const = 0;
    // The way it was taken: "x11" or "shortcut".
    virtual const char* Kind() const = 0;
};

std::unique_ptr<TVoipHotKey> RegisterVoipHotKey(QWidget& window, std::function<void()> pressed);

} // namespace rilo
