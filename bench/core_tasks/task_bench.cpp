// Data-parallel loops on four threads (the calling thread and three workers):
// the task scheduler against tbb::parallel_for in a task_arena of four. One
// large task of 1M items, and 10,000 small tasks of 64 items added and waited
// for one after another. Each item is about 50 ns of arithmetic.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "../bench_main.h"
#include "yl_core/task_scheduler.h"

namespace {

constexpr int k_threads = 4;
constexpr uint32_t k_largeItems = 1u << 20;
constexpr uint32_t k_smallItems = 64;
constexpr int k_smallTasks = 10000;

yorla::TaskScheduler2* s_scheduler;
std::vector<uint64_t> s_output(k_largeItems);

// A dependent chain of multiply-adds: about 50 ns on a current core.
inline void work(uint32_t item) {
    uint64_t x = item + 1;
    for (int i = 0; i < 48; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        x ^= x >> 29;
    }
    s_output[item] = x;
}

class LoopTask final : public yorla::Task {
public:
    explicit LoopTask(uint32_t items) : Task(items) {}
    void execute(Range range) override {
        uint32_t end = range.start() + range.count();
        for (uint32_t i = range.start(); i < end; ++i) {
            work(i);
        }
    }
};

void tbbLoop(uint32_t items) {
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, items), [](const tbb::blocked_range<uint32_t>& range) {
        for (uint32_t i = range.begin(); i < range.end(); ++i) {
            work(i);
        }
    });
}

void BM_OneItemSerial(benchmark::State& state) {
    uint32_t item = 0;
    for (auto _ : state) {
        work(item);
        item = (item + 1) & (k_largeItems - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LargeTask_Scheduler(benchmark::State& state) {
    LoopTask task(k_largeItems);
    for (auto _ : state) {
        s_scheduler->addTask(&task);
        s_scheduler->waitForTask(&task);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * k_largeItems);
}

void BM_LargeTask_TbbParallelFor(benchmark::State& state) {
    tbb::task_arena arena(k_threads);
    for (auto _ : state) {
        arena.execute([] { tbbLoop(k_largeItems); });
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * k_largeItems);
}

void BM_SmallTasksInTurn_Scheduler(benchmark::State& state) {
    LoopTask task(k_smallItems);
    for (auto _ : state) {
        for (int t = 0; t < k_smallTasks; ++t) {
            s_scheduler->addTask(&task);
            s_scheduler->waitForTask(&task);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * k_smallTasks);
}

void BM_SmallTasksInTurn_TbbParallelFor(benchmark::State& state) {
    tbb::task_arena arena(k_threads);
    for (auto _ : state) {
        arena.execute([] {
            for (int t = 0; t < k_smallTasks; ++t) {
                tbbLoop(k_smallItems);
            }
        });
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * k_smallTasks);
}

BENCHMARK(BM_OneItemSerial);
BENCHMARK(BM_LargeTask_Scheduler)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LargeTask_TbbParallelFor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmallTasksInTurn_Scheduler)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmallTasksInTurn_TbbParallelFor)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv, [](auto run) {
        // The thread that runs the benchmarks is the scheduler's thread 0.
        yorla::TaskScheduler2 scheduler;
        scheduler.start(k_threads, 1 << 20);
        s_scheduler = &scheduler;
        run();
        scheduler.stop();
    });
}
