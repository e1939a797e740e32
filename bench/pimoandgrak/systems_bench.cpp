// The game systems' per-frame work: the board rebuilt from 400 board
// entities against a plain loop OR-ing the same (x, y, flag) triples into 576
// words, and the animation system's frame step over 300 animated entities.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "../bench_main.h"
#include "depotpack/animation_writer.h"
#include "pimoandgrak/animation_system.h"
#include "pimoandgrak/board_system.h"
#include "pimoandgrak/component_access.h"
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

struct Triple {
    int x, y;
    uint32_t flag;
};

void initializeWorld(yorla::entity::World& world, size_t capacity) {
    uint16_t sizes[k_componentClassCount];
    for (int t = 0; t < k_componentClassCount; ++t) {
        sizes[t] = uint16_t(k_componentRecordSizes[t]);
    }
    world.initialize(sizes, k_componentClassCount, capacity, nullptr);
}

template <class T> T& add(yorla::entity::World& world, yorla::Entity e) {
    return *static_cast<T*>(world.addComponentToEntity(e, ComponentTypeOf<T>::value, true));
}

// 400 board entities: one in eight a character of some kind, the rest single
// level tiles, spread over the board; and the triples they raise.
void fillBoardWorld(yorla::entity::World& world, std::vector<Triple>& triples) {
    for (int i = 0; i < 400; ++i) {
        yorla::Entity e = world.createEntity();
        const int x = (i * 7) % 32;
        const int y = (i * 5) % 18;
        add<Transform>(world, e).scale = 1;
        add<BoardPosition>(world, e) = {x, y, 1, 1, {0, 0}};
        add<Sprite>(world, e);
        add<Collision>(world, e).enabled = true;
        uint32_t flag = 1;
        switch (i % 8) {
        case 1: add<LazyOne>(world, e); flag = 8; break;
        case 3: add<ScaredOne>(world, e).state = ScaredOne_Ducked; flag = 512; break;
        case 5: add<BlowingWind>(world, e).enabled = true; flag = 2048; break;
        case 7: add<RedButton>(world, e); flag = 128; break;
        default: break;
        }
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
    uint32_t words[576];
    for (auto _ : state) {
        memset(words, 0, sizeof(words));
        for (const Triple& t : triples) {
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
    yorla::SpriteAnimation asset;
    for (const char* name : {"idle", "walk", "loop"}) {
        yorla::SpriteAnimation::AnimationIndex index = asset.addAnimation(name);
        for (int i = 0; i < 12; ++i) {
            asset.addFrame(index, 0);
        }
    }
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
        a.imageIndex = int32_t(1 << 16 | (12 + i % 12));
        world.activateEntity(e);
    }
    AnimationSystem animations(&cache, 41667);
    world.deltaTime = 1.0f / 60.0f;
    int64_t now = 0;
    for (auto _ : state) {
        now += 41667;
        world.currentTime = now;
        animations.frame2(world);
    }
    world.shutdown();
    cache.destroyResources(&handle, 1);
    cache.dispose();
    registry.unregisterAssetLoader(&loader);
}
BENCHMARK(BM_AnimationFrameStep);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv, [](auto run) {
        // The board reads the display's size; a null display without a mode has none.
        ylLog_setLevel(0, YL_LOG_QUIET);
        yorla::NullDisplay::createNullDisplay();
        run();
        yorla::Display::destroyDisplay();
    });
}
