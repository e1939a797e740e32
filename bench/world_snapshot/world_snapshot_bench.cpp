// A world of 2,000 active entities over 20 component classes of 4 to 64
// bytes: an unfiltered snapshot taken and restored beside memcpy of the same
// store, masks, states and generations out and back; the filtered snapshot;
// the checksum of the active records beside XXH64 over the same bytes; and
// the world loaded from its file in memory.
#include <benchmark/benchmark.h>

#include <xxhash.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../bench_main.h"
#include "world/world_file.h"
#include "yl_core/s11n_binary.h"

using namespace yorla;
using entity::ComponentMask;
using entity::World;

namespace {

// Entity slots are walked as 0 to k_entities - 1 further down, which relies on the entities made
// in Scene filling those slots.
constexpr uint32_t k_entities = 2000;
// Keep this from 2 to 255: the class sizes divide by k_classes - 1, and several loops count types
// in a uint8_t, which could not reach 256.
constexpr uint32_t k_classes = 20;

// The world and what is derived from it: activeBytes and file are taken once the world is filled,
// so a change to the filling code changes both as well.
struct Scene {
    GameProject project;
    World world;
    std::string file;
    std::vector<uint8_t> activeBytes; // the checksummed records, back to back

    Scene() {
        // Integer division spreads the sizes: t = 0 gives 1 int, t = 10 gives 1 + 150 / 19 = 8,
        // and t = 19 gives 16.
        for (uint32_t t = 0; t < k_classes; ++t) {
            auto* cls = new ComponentClass();
            cls->name = "Class";
            // 1 to 16 ints: 4 to 64 bytes.
            cls->addAttributeWithValues("values", ComponentAttributeType::Int, int(1 + t * 15 / (k_classes - 1)),
                                        nullptr, nullptr);
            project.addComponentClass(cls);
        }
        uint16_t sizes[k_classes];
        project.getComponentSizes(sizes);
        world.initialize(sizes, k_classes, k_entities, nullptr);
        // A fixed seed gives the same world on each run, so timings can be compared between runs.
        uint64_t state = 12345;
        for (uint32_t i = 0; i < k_entities; ++i) {
            Entity e = world.createEntity();
            for (uint8_t t = 0; t < k_classes; ++t) {
                // A linear congruential step that relies on unsigned wrap-around at 64 bits.
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                // The decision uses the upper bits because the low bits of such a generator repeat
                // after short periods. About one component in three is added.
                if ((state >> 33) % 3 == 0) {
                    auto* record = static_cast<uint8_t*>(world.addComponentToEntity(e, t, true));
                    // The shift stays in 0 to 55, so it is valid for a 64-bit value; in the
                    // 64-byte class, byte 56 takes shift 0 again and equals byte 0.
                    for (uint16_t b = 0; b < sizes[t]; ++b) {
                        record[b] = uint8_t(state >> (b % 56));
                    }
                }
            }
            world.activateEntity(e);
        }
        // Gathers type by type, then slot by slot. Record i of a type lies i * sizes[t] bytes past
        // the type's offset, so slot 3 of the 4-byte class starts 12 bytes in.
        for (uint8_t t = 0; t < k_classes; ++t) {
            for (uint32_t i = 0; i < k_entities; ++i) {
                if (world.activeMasks[i].has(t)) {
                    const uint8_t* record = world.store + world.componentOffsets[t] + i * sizes[t];
                    activeBytes.insert(activeBytes.end(), record, record + sizes[t]);
                }
            }
        }
        StringSink sink;
        BinaryS11nToken token;
        entity::saveWorld(sink, token, world, project);
        // The view is copied into file because the sink is a local and is gone when the
        // constructor returns.
        StringView bytes = sink.string();
        file.assign(bytes.data, bytes.size);
    }
};

// Set in main before the benchmarks run and deleted after them; they dereference it without a null
// check.
Scene* g_scene = nullptr;

// Null filter: the whole store; else every fourth type's records left out and
// entities holding type 19 left out.
const uint8_t* benchFilter() {
    // Static, so the returned pointer outlives the call; later calls write the same values again.
    static uint8_t filter[k_classes] = {};
    for (uint32_t t = 0; t < k_classes; t += 4) {
        filter[t] = 1;
    }
    // The loop marks types 0, 4, 8, 12 and 16 with 1, so this entry does not collide with it.
    filter[k_classes - 1] = 2;
    return filter;
}

void BM_SnapshotTakeAndRestore(benchmark::State& state, bool filtered) {
    World& world = g_scene->world;
    const uint8_t* filter = filtered ? benchFilter() : nullptr;
    for (auto _ : state) {
        ComponentPool snapshot{};
        world.createSnapshot(snapshot, nullptr, filter);
        // Restoring gets the same filter the snapshot was taken with, so both calls agree on what
        // was left out.
        world.restoreSnapshot(snapshot, filter);
        world.destroySnapshot(snapshot, nullptr);
        benchmark::ClobberMemory();
    }
    // Both variants count the full store, so the filtered rate is relative to the whole store and
    // not to the bytes it copies.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(world.storeSize));
}
BENCHMARK_CAPTURE(BM_SnapshotTakeAndRestore, whole, false);
BENCHMARK_CAPTURE(BM_SnapshotTakeAndRestore, filtered, true);

// The same arrays copied out into fresh blocks and back, as a snapshot does.
void BM_SnapshotMemcpyPeer(benchmark::State& state) {
    World& world = g_scene->world;
    uint64_t slots = world.slotCount();
    uint64_t maskBytes = slots * sizeof(ComponentMask);
    for (auto _ : state) {
        struct Block {
            void* world;
            uint64_t size;
        } blocks[] = {{world.store, world.storeSize},
                      {world.activeMasks.data(), maskBytes},
                      {world.aliveMasks.data(), maskBytes},
                      {world.enabledMasks.data(), maskBytes},
                      {world.states.data(), slots},
                      {world.generations.data(), slots * 2}};
        // The array size and both loops below must match the number of entries in blocks.
        void* copies[6];
        for (int k = 0; k < 6; ++k) {
            copies[k] = malloc(blocks[k].size);
            memcpy(copies[k], blocks[k].world, blocks[k].size);
        }
        // Makes the compiler treat memory as read and changed here, so the copy out and the copy
        // back cannot be folded away.
        benchmark::ClobberMemory();
        for (int k = 0; k < 6; ++k) {
            memcpy(blocks[k].world, copies[k], blocks[k].size);
            free(copies[k]);
        }
        benchmark::ClobberMemory();
    }
    // Counts the store once, without the masks, states and generations, to match the snapshot
    // benchmark's figure.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(world.storeSize));
}
BENCHMARK(BM_SnapshotMemcpyPeer);

void BM_ChecksumOfComponents(benchmark::State& state) {
    const World& world = g_scene->world;
    for (auto _ : state) {
        benchmark::DoNotOptimize(world.calculateCRC32OfComponents());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_scene->activeBytes.size()));
}
BENCHMARK(BM_ChecksumOfComponents);

void BM_ChecksumXXH64Peer(benchmark::State& state) {
    // The records are already contiguous, so this side hashes in one call, without walking masks
    // or offsets.
    const std::vector<uint8_t>& bytes = g_scene->activeBytes;
    for (auto _ : state) {
        benchmark::DoNotOptimize(XXH64(bytes.data(), bytes.size(), 0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ChecksumXXH64Peer);

void BM_LoadWorldFromMemory(benchmark::State& state) {
    const std::string& file = g_scene->file;
    BinaryS11nToken token;
    for (auto _ : state) {
        // A new world for each load, so its construction and destruction are part of the measured
        // time.
        World world;
        StringSource source(file.data(), file.data() + file.size());
        entity::loadWorld(source, token, world, 0, nullptr);
        benchmark::DoNotOptimize(world.store);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_LoadWorldFromMemory)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv, [](auto run) {
        ylLog_setLevel(0, YL_LOG_WARNING);
        g_scene = new Scene();
        run();
        delete g_scene;
    });
}
