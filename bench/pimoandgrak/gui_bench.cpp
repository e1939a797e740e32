// The button system's frame over the sample depot's level map (80 level
// buttons and the back button, seen at the map's zoom), beside a plain loop
// doing the same hit tests, pulse, riding texts and lock images over an array
// of the same buttons; the player input's frame in a level beside the bare
// pointer-to-board conversion.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "../bench_main.h"
#include "game_world_bench.h"
#include "null_display_bench.h"
#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/drawing/camera_system.h"
#include "pimoandgrak/gui/button_system.h"
#include "pimoandgrak/gui/gui_event_handling_system.h"
#include "pimoandgrak/gui/input_service.h"
#include "pimoandgrak/gui/player_input_system.h"
#include "pimoandgrak/program/savegame.h"
#include "world/system_scheduler.h"
#include "world/tween_system.h"
#include "world/world_loader.h"
#include "yl_assets/assetcache/asset_cache.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/resource_cache.h"
#include "yl_graphics/display.h"
#include "yl_graphics/null_display.h"
#include "yl_runtime/yl_filesystem.h"
#include "yl_runtime/yl_log.h"
#include "yl_shell/entry.h"

using namespace pimoandgrak;

// The game library's program entry wants an instance; the benchmarks never run it.
yorla::YorlaEntry yorla::entry_instance{};

namespace {

// The components go on before activateEntity, so the entity becomes active complete. The position
// is the same one LevelMap gives the depot's cursor.
void addCursor(yorla::entity::World& world) {
    yorla::Entity cursor = world.createEntity();
    benchWorld_add<Cursor>(world, cursor);
    benchWorld_add<Transform>(world, cursor) = {{2540, 1430, 1}, {}, 1, false, false, false};
    world.activateEntity(cursor);
}

// The level map as the depot has it, with its cursor away from every
// button and the camera at the map's zoom on level 1.
class LevelMap {
public:
    // Loads the level map through a blocking load. A failed load leaves world null and the statics
    // untouched, so a benchmark has to test world before using the map.
    LevelMap() {
        ylFile_exePath = PIMOANDGRAK_BIN_DIR "/tumbleroot";
        m_cache.open({nullptr, nullptr, false, true});
        m_handle = yorla::depot_loadAssetBlocking(yorla::AssetID::fromPath("menus/levelselect.xml"),
                                                  yorla::k_worldAssetType, m_cache.depot, m_cache.resourceCache,
                                                  nullptr);
        // The world lives inside the loaded resource, so the pointer holds only until the
        // destructor destroys m_handle.
        auto* resource = static_cast<yorla::WorldResource*>(
            m_cache.resourceCache->getResourceDataTypeChecked(m_handle, yorla::k_worldAssetType));
        world = resource ? &resource->world : nullptr;
        if (!world) {
            return;
        }
        // A generation of 0 marks an empty slot, which is skipped before its components are looked
        // up. The lookup does not ask for active components, because the entities are not
        // activated until a scheduler awakens the world.
        for (uint32_t slot = 0; slot < world->slotCount(); ++slot) {
            const Button* b = world->generations[slot] ? hasComponent<Button>(*world, slot) : nullptr;
            // For a select-level button, data is the level number, so this centres the camera on
            // level 1's button.
            if (b && b->guiAction == GUIAction_SelectLevel && b->data == 1) {
                CameraSystem::s_center = {hasComponent<Transform>(*world, slot)->position.x,
                                          hasComponent<Transform>(*world, slot)->position.y};
            }
            if (Transform* t = hasComponent<Cursor>(*world, slot) ? hasComponent<Transform>(*world, slot) : nullptr) {
                t->position = {2540, 1430, 1};
            }
        }
        CameraSystem::s_zoomFactor = 1.5f;
        // A fixed step makes the pulse move by the same fraction on each pass, whatever the pass
        // really took.
        world->deltaTime = 1.0f / 60.0f;
    }
    // The camera's centre and zoom are statics shared by the whole process, so they go back to the
    // unzoomed middle for the benchmarks that run next. The resource is destroyed while its cache
    // is still open, and the cache is shut after it.
    ~LevelMap() {
        CameraSystem::s_center = {1280, 720};
        CameraSystem::s_zoomFactor = 1;
        m_cache.resourceCache->destroyResources(&m_handle, 1);
        m_cache.shut();
        ylFile_exePath = nullptr;
    }
    // A copy would destroy the same resource handle a second time.
    LevelMap(const LevelMap&) = delete;
    LevelMap& operator=(const LevelMap&) = delete;

    yorla::entity::World* world = nullptr;

private:
    yorla::AssetCache m_cache;
    yorla::ResourceHandle m_handle{};
};

// Builds the button system with the objects it points to, awakens the map once, then times frame2
// alone. The scheduler is used for start and end only, so its own cost stays out of the
// measurement.
void BM_ButtonSystemFrame(benchmark::State& run) {
    NullDisplayOpen open;
    LevelMap map;
    if (!map.world) {
        run.SkipWithError("no level map in the depot");
        return;
    }
    // The plain loop's highest is the same 40, which keeps the locked and open buttons comparable
    // between the two benchmarks.
    SavegamePOD progress{1, {0, 0}, 40, 40};
    InputService service(nullptr);
    GUIEventHandlingSystem gui(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &progress);
    PlayerInputSystem input(&service, &gui, nullptr);
    yorla::InputState state;
    // The input system keeps a pointer to this local, so state has to live as long as the loop
    // runs.
    input.state = &state;
    ButtonSystem buttons(&input, &gui, &progress, nullptr);
    // The world's start activates its entities and wakes the system.
    yorla::SystemScheduler scheduler;
    scheduler.addSystem(&buttons);
    scheduler.initializeSystems(nullptr);
    scheduler.awakenSystems(*map.world);
    gui.guiInputEnabled = true;
    int count = 0;
    // Counted after the awakening, since before it the entities are not yet active and the count
    // would miss them.
    for (uint32_t slot = 0; slot < map.world->slotCount(); ++slot) {
        count += isActiveSlot(*map.world, slot) && hasComponent<Button>(*map.world, slot);
    }
    for (auto _ : run) {
        buttons.frame2(*map.world);
    }
    run.counters["buttons"] = count;
    // No shutdown: it would stop the button sound of a sound system the
    // benchmark does not have.
    scheduler.killSystems(*map.world);
}
BENCHMARK(BM_ButtonSystemFrame);

// The same hit tests, pulse, riding texts and images for the same buttons
// in an array.
void BM_PlainButtonLoop(benchmark::State& run) {
    // The map serves only as the source of the button data here. Its world is never awakened, and
    // the timed loop works on copies.
    NullDisplayOpen open;
    LevelMap map;
    if (!map.world) {
        run.SkipWithError("no level map in the depot");
        return;
    }
    // Everything one button needs lies side by side, so the loop walks a single array without any
    // component lookup.
    struct Plain {
        Transform transform;
        Transform text;
        Sprite sprite;
        Button button;
        float layerZoom;
        bool unlockable;
        PackedAssetID image[2];
    };
    std::vector<Plain> plain;
    const yorla::entity::World& world = *map.world;
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        const Button* button = world.generations[slot] ? hasComponent<Button>(world, slot) : nullptr;
        if (!button) {
            continue;
        }
        const Layer* layer = hasComponent<Layer>(world, slot);
        const UnlockableButton* unlockable = hasComponent<UnlockableButton>(world, slot);
        // A button is taken to carry a Transform and a Sprite. Layer and UnlockableButton are
        // optional: without a layer the zoom factor is 0, which the loop reads as "not moved by
        // the camera", and without the other the images stay empty and unused.
        plain.push_back({*hasComponent<Transform>(world, slot),
                         {},
                         *hasComponent<Sprite>(world, slot),
                         *button,
                         layer ? layer->zoomFactor : 0.0f,
                         unlockable != nullptr,
                         {unlockable ? unlockable->image[0] : PackedAssetID{},
                          unlockable ? unlockable->image[1] : PackedAssetID{}}});
    }
    // The hit tests compare in window space, so the cursor's board position is converted once,
    // ahead of the loop.
    const yorla::Vector2 pointer = CameraSystem::transformBoardToWindow(yorla::Vector2{2540, 1430});
    const int32_t highest = 40;
    const float dt = 1.0f / 60.0f;
    const float zoom = CameraSystem::s_zoomFactor;
    const yorla::Vector2 centre = CameraSystem::s_center;
    // Window pixels per board unit, one factor for each axis.
    const float sx = BoardSystem::DISPLAY_WIDTH / BoardSystem::s_boardWidth;
    const float sy = BoardSystem::DISPLAY_HEIGHT / BoardSystem::s_boardHeight;
    for (auto _ : run) {
        for (Plain& p : plain) {
            // The layer's factor scales how strongly the zoom acts. At zoom 1.5 a factor of 1
            // gives h = 1.5 and a factor of 0.5 gives 1.25. With h = 1.5, a button 100 units right
            // of the camera's centre lands at 100 * 1.5 + 1280 = 1430.
            const float h = p.layerZoom != 0.0f ? (zoom - 1.0f) * p.layerZoom + 1.0f : 1.0f;
            const yorla::Vector2 at = p.layerZoom != 0.0f
                                          ? yorla::Vector2{(p.transform.position.x - centre.x) * h + 1280.0f,
                                                           (p.transform.position.y - centre.y) * h + 720.0f}
                                          : yorla::Vector2{p.transform.position.x, p.transform.position.y};
            // Half the drawn width in window pixels: a sprite 200 wide at scale 1 and h = 1.5
            // reaches 150 * sx to either side.
            const float hx = 0.5f * float(p.sprite.width) * p.transform.scale * h * sx;
            const float hy = 0.5f * float(p.sprite.height) * p.transform.scale * h * sy;
            const bool inside = std::abs(pointer.x - at.x * sx) <= hx && std::abs(pointer.y - at.y * sy) <= hy;
            // Nothing else reads the result, so without this the compiler could drop the whole hit
            // test.
            benchmark::DoNotOptimize(inside);
            const float target = p.button.state == 0 || p.button.state == 1 ? 1.1f : 1.0f;
            // Each pass closes 10 / 60, a sixth, of the remaining gap. From 1.0 towards 1.1 the
            // scale goes to about 1.0167, then 1.0306, and nears the target without passing it.
            p.transform.scale += (target - p.transform.scale) * 10.0f * dt;
            // The text is copied afresh after the scale has changed, so it follows the new size
            // and its offset does not add up from pass to pass.
            p.text = p.transform;
            p.text.position.y += 5.0f * p.transform.scale;
            if (p.unlockable) {
                // Level 1 and values outside 2 to 80 are never locked. With highest at 40, level
                // 40 shows image 1 and level 41 shows image 0.
                const bool locked = highest < p.button.data && p.button.data >= 2 && p.button.data <= 80;
                p.sprite.image = p.image[locked ? 0 : 1];
            }
        }
        // Forces the writes to the array to count as used, so they cannot be optimised away.
        benchmark::ClobberMemory();
    }
    run.counters["buttons"] = double(plain.size());
}
BENCHMARK(BM_PlainButtonLoop);

// Needs no depot: a small world holds one entity with the pause menu and game state, and one
// cursor.
void BM_PlayerInputFrame(benchmark::State& run) {
    NullDisplayOpen open;
    yorla::entity::World world;
    benchWorld_initialize(world, 64);
    yorla::Entity level = world.createEntity();
    benchWorld_add<PauseMenu>(world, level);
    GameState& gameState = benchWorld_add<GameState>(world, level);
    gameState = GameState{};
    gameState.gameState[0] = 1;
    world.activateEntity(level);
    addCursor(world);
    InputService service(nullptr);
    GUIEventHandlingSystem gui(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    BoardSystem board;
    yorla::TweenSystem tweens;
    SavegamePOD progress{1, {0, 0}, 0, 0};
    CameraSystem camera(&board, &tweens, &progress);
    PlayerInputSystem input(&service, &gui, &camera);
    // Called directly in place of a scheduler, after both entities are active and before the first
    // frame.
    input.awake3(world);
    for (auto _ : run) {
        input.frame2(world);
    }
}
BENCHMARK(BM_PlayerInputFrame);

// The pointer's conversion alone, for every cursor as the frame does.
void BM_PointerToBoard(benchmark::State& run) {
    NullDisplayOpen open;
    yorla::Vector3 cursor{};
    float x = 100.0f;
    for (auto _ : run) {
        // Hides the value of x from the compiler, which could otherwise work the conversion out
        // once and reuse it.
        benchmark::DoNotOptimize(x);
        const yorla::Vector2 p = CameraSystem::transformMouseToBoard({x, 360.0f});
        cursor.x = p.x;
        cursor.y = p.y;
        benchmark::DoNotOptimize(cursor);
    }
}
BENCHMARK(BM_PointerToBoard);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv, [](auto run) {
        ylLog_setLevel(0, YL_LOG_WARNING); // the world load logs its entity count
        run();
    });
}
