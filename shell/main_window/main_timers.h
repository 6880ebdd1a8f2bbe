#pragma once

#include "core/timer.h"
#include "shell/main_window/idle_time.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace rilo {

class TJabberSession;
class TfrmRiloMain;
struct TMainWindowState;

// The intervals of the main window's timers (timAutoAway's is the auto-away check's own).
inline constexpr int kTrayAlertMs = 750;
// The reconnect countdown counts seconds.
inline constexpr int kReconnectMs = 1000;
inline constexpr int kFlasherMs = 500;

// Writes a line to the XML console (DebugLog).
using TDebugLog = std::function<void(const QString& line)>;

// timFlasher flashes the window's taskbar button at each tick (nothing starts it).
void SetUpFlasher(TTimer& timFlasher, QWidget* window);

// Auto-away: while the user is idle, the own presence goes to "xa" with the "away_status"
// text, later with the "xa_status" text, and back to the saved presence at the first input.
// The session is paused meanwhile, so that what arrives waits for the user. The flags and the
// saved presence are the window's (FAutoAway, FAutoXA, FSavedShow, ...), which the session
// reactions read.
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
    // runs then). Sets FAutoAwayTickSeconds and FIdleSourceReady.
    TAutoAway(TTimer& timAutoAway, TMainWindowState& state, std::unique_ptr<TIdleTimeSource> source,
        TOptions options);
    ~TAutoAway();
    TAutoAway(const TAutoAway&) = delete;
    TAutoAway& operator=(const TAutoAway&) = delete;

    // The session the checks look at; nullptr: none.
    void SetSession(TJabberSession* session) { session_ = session; }

    // Starts the checks when the idle source is ready ("/session/authenticated").
    void Start();
    // Stops the checks (disconnection, communication errors).
    void Stop() { timer_.Stop(); }

    // GetLastInputTick: the tick of the user's last input, 0 when unknown (also the source of
    // the last-activity responder).
    std::uint32_t GetLastInputTick();
    // GetLastInputInfo of the shell's window services.
    bool GetLastInputInfo(std::uint32_t& lastInputTick);

    // One tick of the timer.
    void Check();
    // The stages.
    void SetAutoAway();
    void SetAutoXA();
    void SetAutoAvailable();

private:
    void Log(const QString& line) const;

    TTimer& timer_;
    TMainWindowState& state_;
    std::unique_ptr<TIdleTimeSource> source_;
    TOptions options_;
    TJabberSession* session_ = nullptr;
    std::uint32_t lastInputTick_ = 0;
};

} // namespace rilo
