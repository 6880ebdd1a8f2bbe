#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <functional>

namespace rilo::bench {

// The main() of a benchmark program that needs the Qt application (hand-overs, timers, sockets):
// warmUp runs before the benchmarks, report after them.
inline int RunInApplication(
    int argc, char** argv, const std::function<void()>& warmUp = {}, const std::function<void()>& report = {})
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (warmUp)
        warmUp();
    benchmark::RunSpecifiedBenchmarks();
    if (report)
        report();
    benchmark::Shutdown();
    return 0;
}

} // namespace rilo::bench
