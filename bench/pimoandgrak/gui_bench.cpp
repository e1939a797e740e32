// The button system's frame over an 80-button level map, beside a plain loop
// doing the same hit tests and lock images over an array; the player input's
// frame in a level beside the bare pointer-to-board conversion.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "../bench_main.h"
#include "game_world_bench.h"
#include "null_display_bench.h"
#include "pimoandgrak/board_system.h"
#include "pimoandgrak/button_system.h"
#include "pimoandgrak/camera_system.h"
#include "pimoandgrak/gui_event_handling_system.h"
#include "pimoandgrak/input_service.h"
#include "pimoandgrak/player_input_system.h"
#include "pimoandgrak/savegame.h"
#include "world/tween_system.h"
#include "yl_graphics/display.h"
#include "yl_graphics/null_display.h"
#include "yl_shell/entry.h"

using namespace pimoandgrak;

// The game library's program entry wants an instance; the benchmarks never run it.
yorla::YorlaEntry yorla::entry_instance{};

namespace {

constexpr int k_levels = 80;

yorla::Vector3 levelPlace(int i) {
    return {200.0f + 220.0f * float(i % 10), 200.0f + 140.0f * float(i / 10), 0.0f};
}

void addCursor(yorla::entity::World& world) {
    yorla::Entity cursor = world.createEntity();
    benchWorld_add<Cursor>(world, cursor);
    benchWorld_add<Transform>(world, cursor) = {{2540, 1430, 1}, {}, 1, false, false, false};
    world.activateEntity(cursor);
}

void BM_ButtonSystemFrame(benchmark::State& run) {
    NullDisplayOpen open;
    yorla::entity::World world;
    benchWorld_initialize(world, 256);
    for (int i = 0; i < k_levels; ++i) {
        yorla::Entity e = world.createEntity();
        benchWorld_add<Transform>(world, e) = {levelPlace(i), {}, 1, false, false, false};
        benchWorld_add<Sprite>(world, e) = {{}, 100, 100, {}, false};
        Button& button = benchWorld_add<Button>(world, e);
        button = Button{};
        button.state = ButtonState(3);
        button.guiAction = GUIAction_SelectLevel;
        button.data = i + 1;
        benchWorld_add<UnlockableButton>(world, e) = UnlockableButton{};
        world.activateEntity(e);
    }
    addCursor(world);
    SavegamePOD progress{1, {0, 0}, 40, 40};
    InputService service(nullptr);
    GUIEventHandlingSystem gui(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &progress);
    PlayerInputSystem input(&service, &gui, nullptr);
    yorla::InputState state;
    input.state = &state;
    ButtonSystem buttons(&input, &gui, &progress, nullptr);
    buttons.GUISystem::awake3(world);
    world.deltaTime = 1.0f / 60.0f;
    for (auto _ : run) {
        buttons.frame2(world);
    }
}
BENCHMARK(BM_ButtonSystemFrame);

// The same tests and images for the same 80 buttons in an array.
void BM_PlainButtonLoop(benchmark::State& run) {
    NullDisplayOpen open;
    struct Plain {
        Transform transform;
        Sprite sprite;
        Button button;
        PackedAssetID image[2];
    };
    std::vector<Plain> plain(k_levels);
    for (int i = 0; i < k_levels; ++i) {
        plain[i].transform = {levelPlace(i), {}, 1, false, false, false};
        plain[i].sprite = {{}, 100, 100, {}, false};
        plain[i].button.state = ButtonState(3);
        plain[i].button.data = i + 1;
    }
    const yorla::Vector2 pointer = CameraSystem::transformBoardToWindow(yorla::Vector2{2540, 1430});
    const int32_t highest = 40;
    const float dt = 1.0f / 60.0f;
    for (auto _ : run) {
        for (Plain& p : plain) {
            const yorla::Vector2 c = CameraSystem::transformBoardToWindow(
                yorla::Vector2{p.transform.position.x, p.transform.position.y});
            const float hx =
                0.5f * float(p.sprite.width) * p.transform.scale * BoardSystem::DISPLAY_WIDTH / 2560;
            const float hy =
                0.5f * float(p.sprite.height) * p.transform.scale * BoardSystem::DISPLAY_HEIGHT / 1440;
            const bool inside = std::abs(pointer.x - c.x) <= hx && std::abs(pointer.y - c.y) <= hy;
            benchmark::DoNotOptimize(inside);
            const float target = p.button.state == 0 || p.button.state == 1 ? 1.1f : 1.0f;
            p.transform.scale += (target - p.transform.scale) * 10.0f * dt;
            const bool locked = highest < p.button.data && p.button.data >= 2 && p.button.data <= 80;
            p.sprite.image = p.image[locked ? 0 : 1];
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainButtonLoop);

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
    return ylBench_main(argc, argv);
}
