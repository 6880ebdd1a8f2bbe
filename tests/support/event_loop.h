#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <functional>
#include <thread>
#include <type_traits>

namespace rilo::test {

// Makes the application object of the type unless one that serves exists. The cases of a program
// run in one process: when earlier ones needed only the core application and this one makes
// widgets, the core application makes way for the richer one.
template <typename Application>
void EnsureApplicationOf()
{
    QCoreApplication* current = QCoreApplication::instance();
    if (current && (std::is_same_v<Application, QCoreApplication> || qobject_cast<Application*>(current)))
        return;
    delete current;
    static int argc = 1;
    static char name[] = "rilo_tests";
    static char* argv[] = {name, nullptr};
    new Application(argc, argv);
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
