#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace rilo {

// The system's tick count: milliseconds of the monotonic uptime clock, wrapping at 32 bits.
std::uint32_t SystemTickCount();
using TTickCount = std::function<std::uint32_t()>;

// Where the time of the user's last input comes from.
class TIdleTimeSource {
public:
    virtual ~TIdleTimeSource() = default;
    // The tick of the user's last input; 0 when it cannot be had.
    virtual std::uint32_t GetLastInputTick() = 0;
};

// The X server's own count of the time since the user's last input at the display (the
// screen-saver extension): it sees input to every program of the desktop.
class TX11IdleSource : public TIdleTimeSource {
public:
    // Nothing when the display (empty: $DISPLAY) cannot be opened or lacks the extension.
    static std::unique_ptr<TX11IdleSource> Open(const QByteArray& displayName = {}, TTickCount ticks = {});
    ~TX11IdleSource() override;
    TX11IdleSource(const TX11IdleSource&) = delete;
    TX11IdleSource& operator=(const TX11IdleSource&) = delete;

    std::uint32_t GetLastInputTick() override;

private:
    struct TDisplay;
    TX11IdleSource(std::unique_ptr<TDisplay> display, TTickCount ticks);

    std::unique_ptr<TDisplay> display_;
    TTickCount ticks_;
};

// The program's own input tracking: an application-wide event filter that notes the tick of
// every mouse and keyboard event reaching one of the program's windows. Input to other
// programs goes unseen, so the user counts as idle while working elsewhere.
class TInputTrackingIdleSource : public QObject, public TIdleTimeSource {
public:
    // Installs the filter on the application (which must exist); the creation counts as input.
    explicit TInputTrackingIdleSource(TTickCount ticks = {});
    ~TInputTrackingIdleSource() override;

    std::uint32_t GetLastInputTick() override { return lastInput_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TTickCount ticks_;
    std::uint32_t lastInput_ = 0;
};

// SetupIdleSource: the X server's count when there is a display that has it, else the
// program's own tracking; nothing when neither can be had (no application object). Writes
// what it chose to the console.
std::unique_ptr<TIdleTimeSource> SetupIdleSource(
    const std::function<void(const QString&)>& debugLog, TTickCount ticks = {});

} // namespace rilo
