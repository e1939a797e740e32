// The game systems' per-frame work: the board rebuilt from 400 board
// entities against a plain loop OR-ing the same (x, y, flag) triples into 576
// words, and the animation system's frame step over 300 animated entities.
// The characters' worst route search, through every corridor of a serpentine
// board, against a plain breadth-first search over the same free tiles; an
// undo snapshot pushed and pulled on a 400-entity level against copying the
// same bytes out and back with memcpy.
#include <benchmark/benchmark.h>

#include <bitset>
#include <cstring>
#include <string>
#include <vector>

#include "../bench_main.h"
#include "game_world_bench.h"
#include "depotpack/animation_writer.h"
#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/board/pimograk_system.h"
#include "pimoandgrak/board/save_game_system.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/animation_system.h"
#include "world/system_scheduler.h"
#include "world/sprite_animation_loader.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/memorydepot.h"
#include "yl_assets/resource_cache.h"
#include "yl_core/byte_stream.h"
#include "yl_core/s11n_binary.h"
#include "yl_graphics/null_display.h"
#include "yl_runtime/yl_log.h"

using namespace pimoandgrak;

namespace {

// One write of the plain loop: column x (0 to 31), row y (0 to 17) and the bits to OR into that
// tile's word.
struct Triple {
    int x, y;
    uint32_t flag;
};

// Each benchmark here passes 512, which leaves room above the 402 entities of the largest level,
// the one fillUndoLevel makes.
void initializeWorld(yorla::entity::World& world, size_t capacity) {
    benchWorld_initialize(world, capacity);
}

// Returns the component by reference, so callers set its fields or assign the whole value in the
// same statement.
template <class T> T& add(yorla::entity::World& world, yorla::Entity e) {
    return benchWorld_add<T>(world, e);
}

// 400 board entities: one in eight a character of some kind, the rest single
// level tiles, spread over the board; and the triples they raise.
void fillBoardWorld(yorla::entity::World& world, std::vector<Triple>& triples) {
    // 7 shares no factor with 32, nor 5 with 18, so the position repeats only after 288 entities,
    // the least common multiple of 32 and 18. Entities 288 to 399 land on the tiles of 0 to 111;
    // 288 is also a multiple of 8, so they raise the same flag there.
    for (int i = 0; i < 400; ++i) {
        yorla::Entity e = world.createEntity();
        const int x = (i * 7) % 32;
        const int y = (i * 5) % 18;
        add<Transform>(world, e).scale = 1;
        add<BoardPosition>(world, e) = {x, y, 1, 1, {0, 0}};
        add<Sprite>(world, e);
        add<Collision>(world, e).enabled = true;
        uint32_t flag = 1;
        // Even indices stay plain tiles with flag 1; the odd ones take one of four extra
        // components, 50 entities each. The flags are written by hand beside the component they
        // belong to, so a change to the board's bits has to be repeated here.
        switch (i % 8) {
        case 1: add<LazyOne>(world, e); flag = 8; break;
        case 3: add<ScaredOne>(world, e).state = ScaredOne_Ducked; flag = 512; break;
        case 5: add<BlowingWind>(world, e).enabled = true; flag = 2048; break;
        case 7: add<RedButton>(world, e); flag = 128; break;
        default: break;
        }
        // Activation comes after the last component is added, here and in the other fill code of
        // these benchmarks.
        world.activateEntity(e);
        triples.push_back({x, y, flag});
    }
}

void BM_BuildBoardArray(benchmark::State& state) {
    yorla::entity::World world;
    initializeWorld(world, 512);
    std::vector<Triple> triples;
    fillBoardWorld(world, triples);
    BoardSystem board;
    for (auto _ : state) {
        // The world does not change between iterations, so each one rebuilds the same board into
        // the same object.
        board.buildBoardArray(world);
        benchmark::DoNotOptimize(board.board);
    }
    world.shutdown();
}
BENCHMARK(BM_BuildBoardArray);

void BM_OrTriplesIntoWords(benchmark::State& state) {
    yorla::entity::World world;
    initializeWorld(world, 512);
    std::vector<Triple> triples;
    fillBoardWorld(world, triples);
    // One word per tile, column by column: 32 columns of 18 rows. Entity 1 sits at (7, 5) and ORs
    // 8 into word 7 * 18 + 5 = 131.
    uint32_t words[576];
    for (auto _ : state) {
        // The words must be zeroed inside the loop, since the OR below only adds bits and would
        // otherwise work on the last iteration's result.
        memset(words, 0, sizeof(words));
        for (const Triple& t : triples) {
            // Keeps the index within 0 to 575. Each triple passes, as fillBoardWorld reduces x
            // modulo 32 and y modulo 18.
            if (t.x >= 0 && t.x < 32 && t.y >= 0 && t.y < 18) {
                words[t.x * 18 + t.y] |= t.flag;
            }
        }
        benchmark::DoNotOptimize(words);
    }
    world.shutdown();
}
BENCHMARK(BM_OrTriplesIntoWords);

// 300 looping animations of one asset, each on a step frame.
void BM_AnimationFrameStep(benchmark::State& state) {
    // Three animations of 12 frames each, 36 frames in all.
    yorla::SpriteAnimation asset;
    for (const char* name : {"idle", "walk", "loop"}) {
        yorla::SpriteAnimation::AnimationIndex index = asset.addAnimation(name);
        for (int i = 0; i < 12; ++i) {
            asset.addFrame(index, 0);
        }
    }
    // The asset is written out and loaded back through depot, loader and cache, because the
    // AnimationSystem is given only the cache and the entities hold only an id.
    yorla::StringSink sink;
    yorla::BinaryS11nToken token;
    yorla::saveSpriteAnimation(sink, token, asset);
    yorla::StringView view = sink.string();
    const std::string file(view.data, view.size);
    yorla::MemoryDepot depot;
    depot.addAsset("anim/bench", file.data(), file.size());
    yorla::AssetLoaderRegistry registry;
    yorla::SpriteAnimationLoader loader;
    registry.registerAssetLoader(&loader);
    yorla::ResourceCache cache(nullptr, &registry, nullptr);
    // The id is made from the path, so this string must match the one given to addAsset above.
    const yorla::AssetID id = yorla::AssetID::fromPath("anim/bench");
    yorla::ResourceHandle handle =
        yorla::depot_loadAssetBlocking(id, yorla::SpriteAnimation::k_assetType, &depot, &cache, nullptr);

    yorla::entity::World world;
    initializeWorld(world, 512);
    for (int i = 0; i < 300; ++i) {
        yorla::Entity e = world.createEntity();
        add<Sprite>(world, e);
        Animation& a = add<Animation>(world, e);
        a.spriteAnimation.set(id);
        a.trigger = AnimationTrigger_Loop;
        a.enabled = true;
        // Packs 1 above the low 16 bits and a number from 12 to 23 into them: i = 5 gives 65536 +
        // 17 = 65553. The remainder spreads the 300 entities evenly, 25 to each of the 12 values.
        a.imageIndex = int32_t(1 << 16 | (12 + i % 12));
        world.activateEntity(e);
    }
    AnimationSystem animations(&cache, 41667);
    world.deltaTime = 1.0f / 60.0f;
    int64_t now = 0;
    for (auto _ : state) {
        // The clock advances by the same 41667 the system was constructed with, so an iteration
        // covers one whole step and not a part of one. deltaTime stays at 1/60 throughout.
        now += 41667;
        world.currentTime = now;
        animations.frame2(world);
    }
    // Taken down from user to provider: the entities that name the animation, the loaded resource,
    // the cache, and last the loader the registry knows by address.
    world.shutdown();
    cache.destroyResources(&handle, 1);
    cache.dispose();
    registry.unregisterAssetLoader(&loader);
}
BENCHMARK(BM_AnimationFrameStep);

// Floors at rows 16, 14, .. 2 with a gap at the right and left end in turn,
// and row 0 whole: one corridor a tile high from (0, 17) to (31, 1).
void fillSerpentine(yorla::entity::World& world) {
    for (int floor = 0; floor <= 16; floor += 2) {
        // Row 0 gets -1, which no x equals, so it stays whole. Otherwise an even floor / 2 opens
        // the right end and an odd one the left: floor 16 gives 8 and a gap at 31, floor 14 gives
        // 7 and a gap at 0.
        const int gap = floor == 0 ? -1 : (floor / 2) % 2 == 0 ? 31 : 0;
        for (int x = 0; x < 32; ++x) {
            if (x == gap) {
                continue;
            }
            yorla::Entity e = world.createEntity();
            add<Transform>(world, e).scale = 1;
            add<BoardPosition>(world, e) = {x, floor, 1, 1, {0, 0}};
            add<Sprite>(world, e);
            add<Collision>(world, e).enabled = true;
            world.activateEntity(e);
        }
    }
}

// Nine corridors of 31 steps and eight drops of two make 295 steps between these points. That
// passes through all 296 free tiles (576 less 280 floor tiles), so no shorter way exists.
constexpr yorla::IntVec2 k_serpentineStart = {0, 17};
constexpr yorla::IntVec2 k_serpentineEnd = {31, 1};

void BM_RouteSearchSerpentine(benchmark::State& state) {
    yorla::entity::World world;
    initializeWorld(world, 512);
    fillSerpentine(world);
    yorla::Entity pimo = world.createEntity();
    add<Pimo>(world, pimo).state = PimoGrak_Idle;
    // The assignment yields the component itself, so position refers to the one stored in the
    // world, and its address goes to the search below.
    BoardPosition& position = add<BoardPosition>(world, pimo) = {k_serpentineStart.x, k_serpentineStart.y, 1, 1, {0, 0}};
    Controllable& control = add<Controllable>(world, pimo);
    control.target = k_serpentineStart;
    world.activateEntity(pimo);
    BoardSystem board;
    // The board is built once, before the timing; the search alone is measured, not the system's
    // frame.
    board.buildBoardArray(world);
    PimoGrakSystem characters(nullptr, &board, nullptr);
    size_t steps = 0;
    for (auto _ : state) {
        // The target is set again before each search, which then reads it from pimoTarget.
        characters.setPimoTarget(k_serpentineEnd.x, k_serpentineEnd.y);
        characters.calculateWalkPath(world, &control, &position, characters.pimoTarget, characters.pimoClosed,
                                     characters.pimoOpen, characters.pimoRoute, true, false);
        steps = characters.pimoRoute.size();
    }
    state.counters["route"] = double(steps);
    world.shutdown();
}
BENCHMARK(BM_RouteSearchSerpentine);

void BM_BreadthFirstSerpentine(benchmark::State& state) {
    yorla::entity::World world;
    initializeWorld(world, 512);
    fillSerpentine(world);
    BoardSystem board;
    board.buildBoardArray(world);
    std::vector<int> queue;
    // Not cleared between iterations: the walk back reads only entries of tiles reached in the
    // current search, and each of those was written when its tile was queued.
    std::vector<int> parent(576);
    size_t steps = 0;
    for (auto _ : state) {
        std::bitset<576> seen;
        queue.clear();
        const int start = k_serpentineStart.x * 18 + k_serpentineStart.y;
        const int end = k_serpentineEnd.x * 18 + k_serpentineEnd.y;
        queue.push_back(start);
        seen.set(size_t(start));
        // Indexes the queue and copies the tile out, since push_back may move the vector's storage
        // while it is being walked.
        for (size_t head = 0; head < queue.size(); ++head) {
            const int at = queue[head];
            if (at == end) {
                break;
            }
            const int x = at / 18;
            const int y = at % 18;
            const int next[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
            for (const auto& n : next) {
                // Validity is tested first, so isBoardFree sees only tiles on the board. Without
                // it (x, 18) would take the index of (x + 1, 0) and open a way through the edge.
                if (!BoardSystem::isValid(n[0], n[1]) || !board.isBoardFree(n[0], n[1])) {
                    continue;
                }
                const int tile = n[0] * 18 + n[1];
                if (!seen.test(size_t(tile))) {
                    // Marked when queued, not when visited, so a tile enters the queue once and
                    // keeps the parent of its first, shortest arrival.
                    seen.set(size_t(tile));
                    parent[size_t(tile)] = at;
                    queue.push_back(tile);
                }
            }
        }
        steps = 0;
        // Ends only on reaching start, so the board must connect the two points. The count leaves
        // out the start tile.
        for (int at = end; at != start; at = parent[size_t(at)]) {
            ++steps;
        }
    }
    state.counters["route"] = double(steps);
    world.shutdown();
}
BENCHMARK(BM_BreadthFirstSerpentine);

// 400 resting board entities and the two characters.
void fillUndoLevel(yorla::entity::World& world) {
    // Only the entities matter here; the triples are dropped.
    std::vector<Triple> triples;
    fillBoardWorld(world, triples);
    for (int i = 0; i < 2; ++i) {
        yorla::Entity e = world.createEntity();
        add<Transform>(world, e).scale = 1;
        add<BoardPosition>(world, e) = {i, 17, 1, 1, {0, 0}};
        add<Sprite>(world, e);
        add<Collision>(world, e).enabled = true;
        add<Controllable>(world, e);
        add<Animation>(world, e);
        if (i == 0) {
            add<Pimo>(world, e).state = PimoGrak_Idle;
        } else {
            add<Grak>(world, e).state = PimoGrak_Idle;
        }
        world.activateEntity(e);
    }
}

void BM_PushAndPullUndo(benchmark::State& state) {
    yorla::entity::World world;
    initializeWorld(world, 512);
    fillUndoLevel(world);
    BoardSystem board;
    PimoGrakSystem characters(nullptr, &board, nullptr);
    yorla::SystemScheduler scheduler;
    SaveGameSystem undo(&characters, &board, &scheduler);
    scheduler.addSystem(&board);
    scheduler.addSystem(&characters);
    scheduler.addSystem(&undo);
    for (auto _ : state) {
        // Push and pull are paired, and nothing here changes the level between them, so each
        // snapshot is taken of a level at rest.
        undo.pushUndo(world);
        undo.pullUndo(world);
    }
    // The undo system is closed while the world still exists. The scheduler is then emptied
    // because undo, declared after it, is destroyed first.
    undo.die(world);
    scheduler.removeAllSystems();
    world.shutdown();
}
BENCHMARK(BM_PushAndPullUndo);

// The bytes a snapshot of that level copies (slot arrays and the filtered
// records), copied out and back.
void BM_MemcpyUndoBytes(benchmark::State& state) {
    yorla::entity::World world;
    initializeWorld(world, 512);
    fillUndoLevel(world);
    // A real snapshot is taken once only to learn its sizes, which must be read before
    // destroySnapshot.
    yorla::ComponentPool probe{};
    world.createSnapshot(probe, nullptr, COMPONENT_FLAGS);
    // Three mask arrays of slotCount entries, three bytes per unit of the world's capacity, and
    // the component store. The sum is written by hand and has to follow any change in what a
    // snapshot copies.
    const size_t bytes = 3 * probe.slotCount * sizeof(yorla::entity::ComponentMask) + world.capacity() * 3 +
                         probe.storeSize;
    world.destroySnapshot(probe, nullptr);
    // Both vectors are filled on construction, so their memory has been written to before the
    // timing starts.
    std::vector<uint8_t> live(bytes, 1);
    std::vector<uint8_t> copy(bytes);
    for (auto _ : state) {
        memcpy(copy.data(), live.data(), bytes);
        benchmark::DoNotOptimize(copy.data());
        memcpy(live.data(), copy.data(), bytes);
        benchmark::DoNotOptimize(live.data());
    }
    state.counters["bytes"] = double(bytes);
    world.shutdown();
}
BENCHMARK(BM_MemcpyUndoBytes);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv, [](auto run) {
        // The board reads the display's size; a null display without a mode has none.
        ylLog_setLevel(0, YL_LOG_QUIET);
        // One display serves all the benchmarks: it has to exist before run() and is destroyed
        // only after run() returns.
        yorla::NullDisplay::createNullDisplay();
        run();
        yorla::Display::destroyDisplay();
    });
}
