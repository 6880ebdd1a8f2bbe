#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <functional>
#include <vector>

namespace rilo::bench {

// The median of the measured values; 0 for none.
inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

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
