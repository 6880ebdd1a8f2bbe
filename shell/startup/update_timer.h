#pragma once

#include "core/timer.h"

#include <QString>

#include <functional>
#include <memory>

namespace rilo {

// Starts a program by its absolute path, without parameters; the result is not needed.
using TProgramStarter = std::function<void(const QString& program)>;

// Starts the update downloader once an hour while the client runs; the downloader decides
// whether there is anything to fetch and admits one instance only.
class TUpdate {
public:
    static constexpr int kInterval = 3600000;

    // programFolder ends with "/"; an empty starter starts programs detached.
    TUpdate(const QString& programFolder, const TTimerSource& timers, TProgramStarter starter = {});

    void Tick();
    TTimer& Timer() const { return *timer_; }

private:
    QString program_;
    TProgramStarter starter_;
    std::unique_ptr<TTimer> timer_;
};

// Creates the process's one update timer when there is none and enables it.
void StartUpdateTimer(const QString& programFolder, const TTimerSource& timers, TProgramStarter starter = {});
// Disables and frees the update timer, if any.
void StopUpdateTimer();
// The running update timer, or nullptr.
TUpdate* UpdateTimer();

} // namespace rilo
