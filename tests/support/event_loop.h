#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <functional>
#include <thread>

namespace rilo::test {

// Makes the application object of the type once per test program, unless one exists.
template <typename Application>
void EnsureApplicationOf()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "rilo_tests";
    static char* argv[] = {name, nullptr};
    static Application* application = new Application(argc, argv);
    (void)application;
}

// The Qt application that the GUI-thread hand-overs need (gui_application.h has the one that
// widgets need).
inline void EnsureApplication()
{
    EnsureApplicationOf<QCoreApplication>();
}

// Runs the GUI thread's events until done holds; false when it never does (a generous bound,
// so that a fault fails the test instead of hanging it). Between rounds it lets other threads
// run for pauseMs (0: not at all, for a benchmark that times the work itself).
inline bool PumpUntil(const std::function<bool()>& done, int limitMs = 30000, int pauseMs = 1)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return true;
}

} // namespace rilo::test
