/*
 * Keeps one process-wide timer that starts a helper program at a fixed interval. StartUpdateTimer
 * creates or re-enables it, each tick starts the program if its file exists and then rearms the
 * timer, and StopUpdateTimer frees it. Errors while starting or stopping are logged, not passed to
 * the caller.
 */
#include "shell/startup/update_timer.h"

#include <QFileInfo>
#include <QProcess>
#include <QtDebug>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

std::unique_ptr<TUpdate>& Instance()
{
    static std::unique_ptr<TUpdate> instance;
    return instance;
}

void StartDetached(const QString& program)
{
    QProcess::startDetached(program, {});
}

} // namespace

TUpdate::TUpdate(const QString& programFolder, const TTimerSource& timers, TProgramStarter starter)
    : program_(programFolder + u"Velmora"_s)
    , starter_(starter ? std::move(starter) : TProgramStarter(StartDetached))
    , timer_(MakeTimer(timers))
{
    timer_->SetHandler([this] { Tick(); });
}

void TUpdate::Tick()
{
    // Off while the downloader starts, so the next tick comes a full interval after this one.
    timer_->Stop();
    if (QFileInfo(program_).isFile())
        starter_(program_);
    timer_->Start(kInterval);
}

void StartUpdateTimer(const QString& programFolder, const TTimerSource& timers, TProgramStarter starter)
{
    try {
        // While an instance exists, a further call ignores its arguments: the first folder, timer
        // source and starter stay in use until StopUpdateTimer.
        if (!Instance())
            Instance() = std::make_unique<TUpdate>(programFolder, timers, std::move(starter));
        // Enabling a running timer leaves its count alone.
        if (!Instance()->Timer().IsActive())
            Instance()->Timer().Start(TUpdate::kInterval);
    } catch (const std::exception& error) {
        qWarning("cannot start the update timer: %s", error.what());
    }
}

void StopUpdateTimer()
{
    if (!Instance())
        return;
    try {
        Instance()->Timer().Stop();
    } catch (const std::exception& error) {
        qWarning("cannot stop the update timer: %s", error.what());
    }
    // Reached even when Stop throws, so the next start builds a fresh instance.
    Instance().reset();
}

TUpdate* UpdateTimer()
{
    return Instance().get();
}

} // namespace rilo
