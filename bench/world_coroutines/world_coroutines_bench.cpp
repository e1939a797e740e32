// One CoroutineSystem::tick2 over 1,000 suspended coroutines that yield once
// per step, beside 1,000 bare boost::context::fiber resume and yield pairs.
// The runtime coroutines resumed directly show the share of the runtime layer.
// All report time per coroutine through the items counter.
#include <benchmark/benchmark.h>

#include <boost/context/fiber.hpp>

#include <vector>

#include "../bench_main.h"
#include "world/coroutine_system.h"
#include "world/world.h"
#include "yl_runtime/yl_coroutine.h"

using namespace yorla;
using entity::World;

namespace {

constexpr int k_coroutines = 1000;

void yieldEveryStep(World&) {
    for (;;) {
        ylCoroutine_yield();
    }
}

void BM_CoroutineSystemTick(benchmark::State& state) {
    const uint16_t sizes[] = {8};
    World world;
    world.initialize(sizes, 1, 4, nullptr);
    CoroutineSystem system;
    system.initialize(nullptr);
    system.awake3(world);
    for (int i = 0; i < k_coroutines; ++i) {
        system.startCoroutine(&yieldEveryStep);
    }
    system.tick2(world); // the first resumes
    for (auto _ : state) {
        system.tick2(world);
    }
    state.SetItemsProcessed(state.iterations() * k_coroutines);
    system.die(world);
    system.shutdown();
}
BENCHMARK(BM_CoroutineSystemTick);

// The runtime's coroutines resumed directly: the system's own share is the
// difference to this line.
void BM_RuntimeCoroutines(benchmark::State& state) {
    std::vector<YlCoroutine*> coroutines;
    for (int i = 0; i < k_coroutines; ++i) {
        coroutines.push_back(ylCoroutine_init([](YlCoroutine*, void*) {
            for (;;) {
                ylCoroutine_yield();
            }
        }, nullptr, CoroutineSystem::k_stackSize));
    }
    for (auto _ : state) {
        for (YlCoroutine* coroutine : coroutines) {
            ylCoroutine_resume(coroutine);
        }
    }
    state.SetItemsProcessed(state.iterations() * k_coroutines);
    for (YlCoroutine* coroutine : coroutines) {
        ylCoroutine_shut(coroutine);
    }
}
BENCHMARK(BM_RuntimeCoroutines);

namespace ctx = boost::context;

void BM_BareFibers(benchmark::State& state) {
    std::vector<ctx::fiber> fibers;
    fibers.reserve(k_coroutines);
    for (int i = 0; i < k_coroutines; ++i) {
        fibers.emplace_back(std::allocator_arg, ctx::fixedsize_stack(65536), [](ctx::fiber&& caller) {
            for (;;) {
                caller = std::move(caller).resume();
            }
            return std::move(caller);
        });
    }
    for (auto _ : state) {
        for (ctx::fiber& fiber : fibers) {
            fiber = std::move(fiber).resume();
        }
    }
    state.SetItemsProcessed(state.iterations() * k_coroutines);
    // The fibers are unwound as they are destroyed.
}
BENCHMARK(BM_BareFibers);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv);
}
