// The main of benchmark programs that run with the runtime started.
#pragma once

#include <benchmark/benchmark.h>

#include "yl_runtime/yl_runtime.h"

// Runs the benchmarks named on the command line between runtime start-up and
// shut-down. `around` receives the run as a callable, so that state the
// benchmarks share can be set up before it and torn down after it on this thread.
template <class Around> int ylBench_main(int argc, char** argv, Around around) {
    ylRuntime_init(nullptr);
    benchmark::Initialize(&argc, argv);
    int result = 1;
    if (!benchmark::ReportUnrecognizedArguments(argc, argv)) {
        around([] { benchmark::RunSpecifiedBenchmarks(); });
        result = 0;
    }
    benchmark::Shutdown();
    ylRuntime_shut();
    return result;
}

inline int ylBench_main(int argc, char** argv) {
    return ylBench_main(argc, argv, [](auto run) { run(); });
}
