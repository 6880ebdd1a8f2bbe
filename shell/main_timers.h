#pragma once

#include "core/timer.h"
#include "shell/idle_time.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace rilo {

class TJabberSession;

// Writes a line to the XML console (DebugLog).
using TDebugLog = std::function<void(const QString& line)>;

// The four timers of the main window, all stopped at first.
class TMainTimers {
public:
    static constexpr int kTrayAlertMs = 750;
    static constexpr int kReconnectMs = 10000;
    static constexpr int kFlasherMs = 500;

    // The flasher flashes the window's taskbar button.
    TMainTimers(const TTimerSource& source, QWidget* window);

    TTimer& AutoAway() { return *timAutoAway_; }
    TTimer& TrayAlert() { return *timTrayAlert_; }
    TTimer& Reconnect() { return *timReconnect_; }
    // Flashes the main window's taskbar button at each tick while it runs; nothing starts it.
    TTimer& Flasher() { return *timFlasher_; }

private:
    std::unique_ptr<TTimer> timAutoAway_;
    std::unique_ptr<TTimer> timTrayAlert_;
    std::unique_ptr<TTimer> timReconnect_;
    std::unique_ptr<TTimer> timFlasher_;
};

// Auto-away: while the user is idle, the own presence goes to "xa" with the "away_status"
// text, later with the "xa_status" text, and back to the saved presence at the first input.
// The session is paused meanwhile, so that what arrives waits for the user.
class TAutoAway {
public:
    struct TOptions {
        // The aatest switch: checks every second and counts idle seconds instead of minutes.
        bool AATest = false;
        // Empty: SystemTickCount.
        TTickCount Ticks;
        TDebugLog DebugLog;
    };

    // The timer is the main window's timAutoAway; the source may be missing (auto-away never
    // runs then).
    TAutoAway(TTimer& timer, std::unique_ptr<TIdleTimeSource> source, TOptions options);

    // The session the checks look at; nullptr: none.
    void SetSession(TJabberSession* session) { session_ = session; }
    // The preference "auto_away".
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool Enabled() const { return enabled_; }

    bool IdleSourceReady() const { return source_ != nullptr; }
    int TickSeconds() const { return tickSeconds_; }
    // Starts the checks when the idle source is ready ("/session/authenticated").
    void Start();
    // Stops the checks (disconnection, communication errors).
    void Stop() { timer_.Stop(); }

    // The tick of the user's last input, 0 when unknown (also the last-activity source).
    std::uint32_t GetLastInputTick();
    // GetLastInputInfo of the shell's window services.
    bool GetLastInputInfo(std::uint32_t& lastInputTick);

    // One tick of the timer.
    void Check();
    // The stages.
    void SetAutoAway();
    void SetAutoXA();
    void SetAutoAvailable();

    // Whether the presence now out is auto-away's own (it is not broadcast to other instances).
    bool AutoAway() const { return autoAway_; }
    bool AutoXA() const { return autoXA_; }
    const QString& SavedShow() const { return savedShow_; }
    const QString& SavedStatus() const { return savedStatus_; }
    int SavedPriority() const { return savedPriority_; }
    // The disconnection without a reconnect keeps no auto-away presence.
    void ForgetSavedPresence();

private:
    void Log(const QString& line) const;

    TTimer& timer_;
    std::unique_ptr<TIdleTimeSource> source_;
    TOptions options_;
    TJabberSession* session_ = nullptr;
    int tickSeconds_ = 10;
    bool enabled_ = false;
    bool autoAway_ = false;
    bool autoXA_ = false;
    std::uint32_t lastInputTick_ = 0;
    QString savedShow_;
    QString savedStatus_;
    int savedPriority_ = 0;
};

} // namespace rilo
