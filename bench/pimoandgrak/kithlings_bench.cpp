// The six kithling systems' per-frame pass on animation-step frames over a
// level of 60 resting kithlings (ten of each kind, ten Blowing Ones with 170
// wind entities) on four floors, against a plain loop over the same entities
// that reads the same components, asks the board the same ground question
// and advances each animation by one frame.
#include <benchmark/benchmark.h>

#include <string>

#include "../bench_main.h"
#include "game_world_bench.h"
#include "depotpack/animation_writer.h"
#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/board/kithlings.h"
#include "pimoandgrak/board/pimograk_system.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/animation_system.h"
#include "world/sprite_animation_loader.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/memorydepot.h"
#include "yl_assets/resource_cache.h"
#include "yl_core/byte_stream.h"
#include "yl_core/s11n_binary.h"
#include "yl_graphics/display.h"
#include "yl_graphics/null_display.h"
#include "yl_runtime/yl_log.h"

using namespace pimoandgrak;

namespace {

// The entity is returned inactive, so that the caller can add its further components before
// activating it. Transform and BoardPosition describe the same tile and have to agree.
yorla::Entity boardEntity(yorla::entity::World& world, int x, int y) {
    yorla::Entity e = world.createEntity();
    const yorla::Vector2 centre = BoardSystem::fromTileToTransform({x, y});
    benchWorld_add<Transform>(world, e) = {{centre.x, centre.y, 0.0f}, {0.0f}, 1.0f, false, false, false};
    benchWorld_add<BoardPosition>(world, e) = {x, y, 1, 1, {0, 0}};
    benchWorld_add<Sprite>(world, e).width = 80;
    benchWorld_add<Collision>(world, e).enabled = true;
    return e;
}

// One sprite animation with every kithling's names, loaded into a cache.
class KithlingLevel {
public:
    // Builds the animation asset in memory, saves it, and loads it back through a memory depot and
    // the registered loader, so the systems find it in the cache as they would a packed one. The
    // level is laid out after that.
    KithlingLevel() : cache(nullptr, &registry, nullptr) {
        yorla::SpriteAnimation asset;
        for (const char* name :
             {"blow", "walk", "land", "blocked", "fall", "death", "idle", "idleBizzle", "blink", "beam",
              "magic", "idleUp", "goDown", "idleDown", "blinkDown", "goUp", "dust"}) {
            yorla::SpriteAnimation::AnimationIndex index = asset.addAnimation(name);
            // Each of the 17 names gets a run of six frames, 102 in all.
            for (int i = 0; i < 6; ++i) {
                asset.addFrame(index, 0);
            }
        }
        yorla::StringSink sink;
        yorla::BinaryS11nToken token;
        yorla::saveSpriteAnimation(sink, token, asset);
        yorla::StringView view = sink.string();
        // The bytes are copied out of the sink, which is local, into a member that lives as long
        // as the depot it is handed to.
        file.assign(view.data, view.size);
        depot.addAsset("anim/kithlings", file.data(), file.size());
        // The loader has to be registered before the load below, which finds it through the
        // cache's registry.
        registry.registerAssetLoader(&loader);
        id = yorla::AssetID::fromPath("anim/kithlings");
        handle =
            yorla::depot_loadAssetBlocking(id, yorla::SpriteAnimation::k_assetType, &depot, &cache, nullptr);

        // The level needs 128 floor tiles, 60 kithlings, 10 lasers and 170 wind entities, 368 in
        // all, which fits the capacity of 512.
        benchWorld_initialize(world, 512);
        // Four floors of 32 tiles, in rows 0, 4, 8 and 12.
        for (int floor = 0; floor < 16; floor += 4) {
            for (int x = 0; x < 32; ++x) {
                world.activateEntity(boardEntity(world, x, floor));
            }
        }
        // Kinds take turns, 15 kithlings to a floor on every second column, one row above the
        // floor. Number 37 is of kind 1 and stands at x = 14, y = 9, over the floor in row 8.
        for (int i = 0; i < 60; ++i) {
            addKithling(i % 6, (i % 15) * 2, (i / 15) * 4 + 1);
        }
        // Built from the world's entities, so it comes after all the floors and kithlings are in
        // place.
        board.buildBoardArray(world);
        animations.awake3(world);
        world.deltaTime = 1.0f / 60.0f;
    }

    // The world goes first, while the animation it refers to is still loaded. The loader is
    // unregistered last, once the cache has given up its resources.
    ~KithlingLevel() {
        world.shutdown();
        cache.destroyResources(&handle, 1);
        cache.dispose();
        registry.unregisterAssetLoader(&loader);
    }

    // Adds the components of one kind, then those all kinds share, and activates the entity last,
    // when it is complete.
    void addKithling(int kind, int x, int y) {
        yorla::Entity e = boardEntity(world, x, y);
        switch (kind) {
            case 0: {
                ColdOne& cold = benchWorld_add<ColdOne>(world, e);
                cold.state = ColdOne_Resting;
                // The laser is an entity of its own without a BoardPosition or Talkable, so the
                // plain loop advances its animation but asks no ground question for it.
                cold.laser = world.createEntity();
                benchWorld_add<ColdOneLaser>(world, cold.laser).state = ColdOneLaser_Hidden;
                benchWorld_add<Sprite>(world, cold.laser).width = 160;
                benchWorld_add<Transform>(world, cold.laser).scale = 1.0f;
                Animation& laser = benchWorld_add<Animation>(world, cold.laser);
                laser.spriteAnimation.set(id);
                laser.enabled = true;
                world.activateEntity(cold.laser);
                break;
            }
            case 1:
                benchWorld_add<DeadOne>(world, e).state = DeadOne_Resting;
                break;
            case 2:
                benchWorld_add<MagicOne>(world, e).state = MagicOne_Resting;
                break;
            case 3:
                benchWorld_add<ScaredOne>(world, e).state = ScaredOne_Standing;
                break;
            case 4:
                benchWorld_add<LazyOne>(world, e).state = LazyOne_Resting;
                break;
            default: {
                BlowingOne& blowing = benchWorld_add<BlowingOne>(world, e);
                blowing.state = BlowingOne_Blowing;
                // Each wind entity starts on its owner's tile and is activated on its own. It has
                // an animation but no Talkable.
                for (yorla::Entity& w : blowing.wind) {
                    w = boardEntity(world, x, y);
                    benchWorld_add<BlowingWind>(world, w);
                    benchWorld_add<Animation>(world, w).spriteAnimation.set(id);
                    world.activateEntity(w);
                }
                break;
            }
        }
        // Given to kithlings alone, which lets the plain loop tell them from wind and lasers.
        Talkable& talkable = benchWorld_add<Talkable>(world, e);
        talkable.state = Talkable_Settled;
        talkable.direction = 1;
        talkable.enabled = true;
        benchWorld_add<Animation>(world, e).spriteAnimation.set(id);
        benchWorld_add<Layer>(world, e);
        world.activateEntity(e);
    }

    std::string file;
    yorla::MemoryDepot depot;
    yorla::AssetLoaderRegistry registry;
    yorla::SpriteAnimationLoader loader;
    // Declared after the registry whose address it takes, so the registry is constructed before it
    // and destroyed after it.
    yorla::ResourceCache cache;
    yorla::AssetID id{0};
    yorla::ResourceHandle handle;
    yorla::entity::World world;
    BoardSystem board;
    // The second argument is the animation step. The benchmark's clock advances by 41668 a pass,
    // one more than this.
    AnimationSystem animations{&cache, 41667};
};

// Calls the six systems' frame directly, one after another, over one shared component pool. The
// animation system and the character system are there for the kithling systems to use; their own
// frames are not run here.
void BM_KithlingSystemsFrame(benchmark::State& state) {
    KithlingLevel level;
    const KithlingArgs args{&level.board, &level.animations, &level.cache};
    PimoGrakSystem characters(&level.cache, &level.board, &level.animations);
    BlowingOneSystem blowing(args);
    DeadOneSystem dead(args);
    LazyOneSystem lazy(args);
    ColdOneSystem cold(args, &characters);
    MagicOneSystem magic(args);
    ScaredOneSystem scared(args);
    yorla::System* systems[] = {&blowing, &dead, &lazy, &cold, &magic, &scared};
    yorla::ComponentPool pool;
    // Set up once the level is complete, and outside the timed loop.
    level.world.setupComponentPool(pool);
    int64_t now = 0;
    for (auto _ : state) {
        // Moving the clock by more than one animation step makes every pass an animation-step
        // frame; a smaller advance would let passes fall between steps.
        now += 41668;
        level.world.currentTime = now;
        for (yorla::System* system : systems) {
            system->frame(pool, level.world);
        }
    }
}
BENCHMARK(BM_KithlingSystemsFrame)->Unit(benchmark::kMicrosecond);

// The same kithlings and wind: components read, the ground under each
// kithling asked, and every animation moved one frame within its run.
void BM_PlainKithlingLoop(benchmark::State& state) {
    KithlingLevel level;
    yorla::entity::World& world = level.world;
    // The asset is looked up once, ahead of the loop. The reference stays good because level holds
    // the handle until it is destroyed.
    const yorla::SpriteAnimation& asset = *static_cast<const yorla::SpriteAnimation*>(
        level.cache.lookupDataTypeChecked(level.id, yorla::SpriteAnimation::k_assetType));
    for (auto _ : state) {
        const uint32_t slots = uint32_t(world.slotCount());
        for (uint32_t slot = 0; slot < slots; ++slot) {
            Animation* animation = activeComponent<Animation>(world, slot);
            // Floor tiles have no animation and are skipped here, which leaves 240 entities: 60
            // kithlings, 10 lasers and 170 winds.
            if (!isActiveSlot(world, slot) || !animation) {
                continue;
            }
            const BoardPosition* p = activeComponent<BoardPosition>(world, slot);
            if (activeComponent<Talkable>(world, slot) && p) {
                // Asks about the tile directly below: a kithling at y = 5 asks about the floor in
                // row 4. The answer is not used, so it has to be kept from being optimised away.
                benchmark::DoNotOptimize(level.board.isBoardFree(p->x, p->y - 1));
            }
            // The upper 16 bits hold the animation's index and the lower 16 the frame, which is
            // counted across the whole asset and not from the start of the run.
            const uint32_t value = uint32_t(animation->imageIndex);
            const yorla::SpriteAnimation::Animation& run = asset.animations[value >> 16];
            const uint32_t frame = value & 0xFFFF;
            // Steps to the next frame, or back to the run's first after its last, and leaves the
            // animation index alone. In a run with firstFrame 6 and frameCount 6, frame 10 goes to
            // 11 and frame 11 goes back to 6.
            animation->imageIndex =
                int32_t((value & 0xFFFF0000u) |
                        (frame + 1 < uint32_t(run.firstFrame) + run.frameCount ? frame + 1 : run.firstFrame));
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainKithlingLoop)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv, [](auto run) {
        // The board reads the display's size; a null display without a mode has none.
        ylLog_setLevel(0, YL_LOG_QUIET);
        yorla::NullDisplay::createNullDisplay();
        run();
        // One display serves all the benchmarks, so it is destroyed only after run returns.
        yorla::Display::destroyDisplay();
    });
}
