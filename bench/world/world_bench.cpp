// One tick of a system that walks the active masks of two worlds of 50,000
// entities (16 component types) and moves a 16-byte record of one type,
// beside a plain loop over the same masks and records; a scheduler frame of
// 33 empty systems with one to three ticks, beside the same calls made
// directly; and create, destroy and flush cycles.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "../bench_main.h"
#include "world/system_scheduler.h"
#include "world/world.h"

using namespace yorla;
using entity::ComponentMask;
using entity::World;

namespace {

constexpr uint32_t k_worldEntities = 50000;
constexpr uint32_t k_worlds = 2;
constexpr uint32_t k_types = 16;
constexpr uint8_t k_moved = 5;
constexpr float k_dt = 1.0f / 60.0f;

struct Motion {
    float x, y, vx, vy;
};
static_assert(sizeof(Motion) == 16);

inline void move(Motion& m) {
    m.x += m.vx * k_dt;
    m.y += m.vy * k_dt;
}

class MoveSystem : public entity::DefaultSystem {
public:
    void tick(const ComponentPool& pool, World&) override {
        Motion* records = reinterpret_cast<Motion*>(pool.store + pool.offsets[k_moved]);
        for (uint64_t i = 0; i < pool.slotCount; ++i) {
            if (pool.activeMasks[i].has(k_moved)) {
                move(records[i]);
            }
        }
    }
};

// Two full worlds; three entities in four hold the moved type, all are active.
struct Worlds {
    World worlds[k_worlds];
    SystemScheduler schedulers[k_worlds];
    MoveSystem systems[k_worlds];

    Worlds() {
        uint16_t sizes[k_types];
        for (uint16_t& size : sizes) {
            size = 16;
        }
        for (uint32_t w = 0; w < k_worlds; ++w) {
            World& world = worlds[w];
            world.initialize(sizes, k_types, k_worldEntities, nullptr);
            std::vector<Entity> entities(k_worldEntities);
            world.createEntities(entities.data(), k_worldEntities);
            for (uint32_t i = 0; i < k_worldEntities; ++i) {
                world.addComponentToEntity(entities[i], uint8_t(i % k_types), true);
                if (i % 4 != 0) {
                    auto* m = static_cast<Motion*>(world.addComponentToEntity(entities[i], k_moved, true));
                    *m = Motion{float(i), 0.0f, 1.0f, 2.0f};
                }
            }
            world.activateEntities(entities.data(), k_worldEntities);
            schedulers[w].addSystem(&systems[w]);
            schedulers[w].initializeSystems(nullptr);
            schedulers[w].awakenSystems(worlds[w]);
            worlds[w].frameTicker.unlimited = true;
        }
    }
};

std::unique_ptr<Worlds> s_built;

// Built by the first benchmark that runs over them, so that listing the
// benchmarks builds nothing.
Worlds& worlds() {
    if (!s_built) {
        s_built = std::make_unique<Worlds>();
    }
    return *s_built;
}

void updateThroughScheduler(benchmark::State& state) {
    Worlds& built = worlds();
    for (auto _ : state) {
        for (uint32_t w = 0; w < k_worlds; ++w) {
            built.schedulers[w].tickSystems(built.worlds[w], 1);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * k_worlds * k_worldEntities);
}
BENCHMARK(updateThroughScheduler);

void updatePlainLoop(benchmark::State& state) {
    Worlds& built = worlds();
    for (auto _ : state) {
        for (uint32_t w = 0; w < k_worlds; ++w) {
            World& world = built.worlds[w];
            const ComponentMask* masks = world.activeMasks.data();
            Motion* records = reinterpret_cast<Motion*>(world.store + world.componentOffsets[k_moved]);
            uint32_t count = uint32_t(world.slotCount());
            for (uint32_t i = 0; i < count; ++i) {
                if (masks[i].words[k_moved >> 6] & (uint64_t(1) << (k_moved & 63))) {
                    move(records[i]);
                }
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * k_worlds * k_worldEntities);
}
BENCHMARK(updatePlainLoop);

// ---- Scheduler frame -------------------------------------------------------------

constexpr int k_systems = 33;
// Frame lengths giving one, two and three ticks in turn.
constexpr int64_t k_frameDeltas[3] = {16666, 33332, 49998};

void schedulerFrame(benchmark::State& state) {
    World world;
    uint16_t sizes[k_types] = {};
    world.initialize(sizes, k_types, 1000, nullptr);
    std::vector<entity::DefaultSystem> systems(k_systems);
    SystemScheduler scheduler;
    for (entity::DefaultSystem& system : systems) {
        scheduler.addSystem(&system);
    }
    scheduler.initializeSystems(nullptr);
    scheduler.awakenSystems(world);
    int64_t now = 1000000;
    scheduler.process(world, now);
    int frame = 0;
    for (auto _ : state) {
        now += k_frameDeltas[frame++ % 3];
        benchmark::DoNotOptimize(scheduler.process(world, now));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(schedulerFrame);

// The calls a frame makes, without budgets, clock or flush: 2 ticks on average.
void directCalls(benchmark::State& state) {
    World world;
    uint16_t sizes[k_types] = {};
    world.initialize(sizes, k_types, 1000, nullptr);
    std::vector<std::unique_ptr<System>> systems;
    for (int i = 0; i < k_systems; ++i) {
        systems.push_back(std::make_unique<entity::DefaultSystem>());
    }
    ComponentPool pool;
    world.setupComponentPool(pool);
    int frame = 0;
    for (auto _ : state) {
        int ticks = frame++ % 3 + 1;
        for (int t = 0; t < ticks; ++t) {
            for (auto& system : systems) {
                system->tick(pool, world);
                system->tick2(world);
            }
        }
        for (auto& system : systems) {
            system->frame(pool, world);
            system->frame2(world);
        }
        for (auto& system : systems) {
            system->frameFinished(world);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(directCalls);

// ---- Churn ---------------------------------------------------------------------------

constexpr int k_cycles = 10000;

// 1,000 live entities ahead of the churned slot, as in a running level.
void createDestroyFlush(benchmark::State& state) {
    World world;
    uint16_t sizes[k_types] = {};
    world.initialize(sizes, k_types, 2000, nullptr);
    std::vector<Entity> resident(1000);
    world.createEntities(resident.data(), 1000);
    for (auto _ : state) {
        for (int i = 0; i < k_cycles; ++i) {
            Entity e = world.createEntity();
            world.destroyEntity(e);
            world.flushPendingDestroys(nullptr);
        }
    }
    state.SetItemsProcessed(state.iterations() * k_cycles);
}
BENCHMARK(createDestroyFlush);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv, [](auto run) {
        run();
        s_built.reset();
    });
}
