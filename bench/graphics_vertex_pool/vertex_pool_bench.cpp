// 10,000 slots through 1M random count changes (0 to 3 vertices each): the
// vertex pool beside one std::vector pair per slot, both starting empty in
// every iteration and both zero-filling what they append.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "../bench_main.h"
#include "yl_graphics/vertex_pool.h"

namespace {

using namespace yorla;

constexpr uint32_t k_slots = 10000;
constexpr uint32_t k_changes = 1000000;

// The count is the slot's new total and not a difference. 16 bits are enough for a slot because
// k_slots is below 65,536.
struct Change {
    uint16_t slot;
    uint16_t count;
};

const std::vector<Change>& changes() {
    // Made once with a fixed seed, so both benchmarks replay the same changes, about 100 for each
    // slot.
    static const std::vector<Change> list = [] {
        std::vector<Change> c(k_changes);
        std::mt19937 random(7);
        for (Change& change : c) {
            change.slot = uint16_t(random() % k_slots);
            change.count = uint16_t(random() % 4);
        }
        return c;
    }();
    return list;
}

void BM_VertexPoolCountChanges(benchmark::State& state) {
    const std::vector<Change>& list = changes();
    for (auto _ : state) {
        // The pool is built and destroyed inside the iteration, so its first growth and its
        // cleanup are part of the time, as they are for the vectors below.
        VertexPool pool;
        pool.init(k_slots, nullptr);
        for (const Change& change : list) {
            pool.setVertexCount(change.slot, change.count);
        }
        benchmark::DoNotOptimize(pool.positions.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * k_changes);
}

void BM_VectorPairPerSlotCountChanges(benchmark::State& state) {
    const std::vector<Change>& list = changes();
    for (auto _ : state) {
        std::vector<std::vector<Vector3>> positions(k_slots);
        std::vector<std::vector<Vector3>> companions(k_slots);
        for (const Change& change : list) {
            // Shrinking a vector keeps its capacity, so a slot allocates only when its count
            // passes the highest it has had. Going 2, 0, 2 allocates once in each of the two
            // vectors.
            positions[change.slot].resize(change.count);
            companions[change.slot].resize(change.count);
        }
        benchmark::DoNotOptimize(positions.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * k_changes);
}

BENCHMARK(BM_VertexPoolCountChanges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorPairPerSlotCountChanges)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv);
}
