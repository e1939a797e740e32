// Cost of a log entry that the slot's level filters out (it should be a couple
// of loads), of entries delivered to a callback that does nothing, of a
// collapsed repeat, of the tick clock and of an uncontended lock pair.
#include <benchmark/benchmark.h>

#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_runtime.h"
#include "yl_runtime/yl_thread.h"
#include "yl_runtime/yl_time.h"

namespace {

// The log benchmarks all share this slot, so a level or flag one of them changes must be put back
// before it returns.
constexpr int k_slot = 7;

// Reading the length through DoNotOptimize keeps the load from being optimised away, so the
// callback still touches the entry.
int discard(void*, const YlLogEntry* entry) {
    benchmark::DoNotOptimize(entry->message->length);
    return 0;
}

struct Runtime {
    Runtime() {
        ylRuntime_init(nullptr);
        ylLog_createLogger(k_slot, discard, nullptr);
    }
    ~Runtime() { ylRuntime_shut(); }
};

// The function-local static starts the runtime on the first call and shuts it down at program
// exit; later calls only pay for the guard check, outside the timed loops.
void ensureRuntime() {
    static Runtime runtime;
}

void BM_LogFilteredOut(benchmark::State& state) {
    ensureRuntime();
    ylLog_setLevel(k_slot, YL_LOG_ERROR);
    int i = 0;
    for (auto _ : state) {
        ylLog_formatTrace(k_slot, YL_LOG_DEBUG, __FILE__, __LINE__, "value %d", ++i);
    }
    // The level outlives this function, and the benchmarks below log at YL_LOG_INFO, which must
    // get through to be measured.
    ylLog_setLevel(k_slot, YL_LOG_INFO);
}
BENCHMARK(BM_LogFilteredOut);

void BM_LogWriteDelivered(benchmark::State& state) {
    ensureRuntime();
    for (auto _ : state) {
        ylLog_writeRetail(k_slot, YL_LOG_INFO, __FILE__, __LINE__, "a fixed message of moderate length",
                          nullptr);
    }
}
BENCHMARK(BM_LogWriteDelivered);

void BM_LogFormatDelivered(benchmark::State& state) {
    ensureRuntime();
    int i = 0;
    // The rising number makes each text differ: "loaded levels/one.world in 1 ms", then "in 2 ms".
    for (auto _ : state) {
        ylLog_formatTrace(k_slot, YL_LOG_INFO, __FILE__, __LINE__, "loaded %s in %d ms", "levels/one.world",
                          ++i);
    }
}
BENCHMARK(BM_LogFormatDelivered);

void BM_LogCollapsedRepeat(benchmark::State& state) {
    ensureRuntime();
    ylLog_setFlag(k_slot, YL_LOGGER_COLLAPSE, 1);
    for (auto _ : state) {
        ylLog_writeRetail(k_slot, YL_LOG_INFO, __FILE__, __LINE__, "the same text again", nullptr);
    }
    // BM_LogWriteDelivered also repeats one text, so it relies on this flag being off.
    ylLog_setFlag(k_slot, YL_LOGGER_COLLAPSE, 0);
}
BENCHMARK(BM_LogCollapsedRepeat);

void BM_TimeClocks(benchmark::State& state) {
    ensureRuntime();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ylTime_clocks());
    }
}
BENCHMARK(BM_TimeClocks);

void BM_MutexLockUnlock(benchmark::State& state) {
    ensureRuntime();
    // The mutex is local to this call, so no other thread can contend for it.
    YlMutex mutex;
    ylMutex_open(&mutex);
    for (auto _ : state) {
        ylMutex_lock(&mutex);
        ylMutex_unlock(&mutex);
    }
    ylMutex_shut(&mutex);
}
BENCHMARK(BM_MutexLockUnlock);

} // namespace

BENCHMARK_MAIN();
