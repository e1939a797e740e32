// The interaction rules' frame and the game state's frame (the rest test,
// which a bubble in flight ends at its slot) over a level of 400 entities: 320 level
// elements on four floors, Pimo and Grak, 60 resting kithlings with their
// addresses settled, 14 mood bubbles on them, a speech bubble in flight, a
// red button, the selector and the game state. No taps: the per-frame cost of
// a playing level.
#include <benchmark/benchmark.h>

#include "../bench_main.h"
#include "game_world_bench.h"
#include "pimoandgrak/board/ai_system.h"
#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/board/game_state_system.h"
#include "pimoandgrak/board/pimograk_system.h"
#include "pimoandgrak/board/save_game_system.h"
#include "pimoandgrak/drawing/animation_system.h"
#include "pimoandgrak/gui/player_input_system.h"
#include "pimoandgrak/gui/teleport_system.h"
#include "pimoandgrak/program/game_app.h"
#include "pimoandgrak/program/game_entry.h"
#include "world/coroutine_system.h"
#include "yl_graphics/display.h"
#include "yl_graphics/null_display.h"
#include "yl_runtime/yl_log.h"
#include "yl_shell/entry.h"

using namespace pimoandgrak;

// The game library's shell callbacks reach the game through this record.
yorla::YorlaEntry yorla::entry_instance = {"Tumbleroot",     nullptr,          pimoAndGrak_entry,
                                           pimoAndGrak_init, pimoAndGrak_shut, pimoAndGrak_frame};

namespace {

yorla::Entity boardEntity(yorla::entity::World& world, int x, int y) {
    yorla::Entity e = world.createEntity();
    const yorla::Vector2 centre = BoardSystem::fromTileToTransform({x, y});
    benchWorld_add<Transform>(world, e) = {{centre.x, centre.y, 0.0f}, {0.0f}, 1.0f, false, false, false};
    benchWorld_add<BoardPosition>(world, e) = {x, y, 1, 1, {0, 0}};
    benchWorld_add<Sprite>(world, e).width = 80;
    benchWorld_add<Collision>(world, e).enabled = true;
    return e;
}

void BM_AIAndGameStateFrame(benchmark::State& state) {
    yorla::entity::World world;
    benchWorld_initialize(world, 512);
    BoardSystem board;
    AnimationSystem animations{nullptr, 41667};
    PimoGrakSystem characters(nullptr, &board, &animations);
    SaveGameSystem saveGame(&characters, &board, nullptr, nullptr);
    PlayerInputSystem input(nullptr, nullptr, nullptr); // no input: no switch
    AISystem ai(&board, &characters, &animations, &saveGame, &input);

    for (int floor = 0; floor < 4; ++floor) {
        for (int x = 0; x < 32; ++x) {
            world.activateEntity(boardEntity(world, x, floor * 4));
        }
    }
    for (int floor = 0; floor < 4; ++floor) {
        for (int x = 0; x < 48; ++x) {
            world.activateEntity(boardEntity(world, x % 32, floor * 4 + 3));
        }
    }
    yorla::Entity pimo = boardEntity(world, 1, 1);
    yorla::Entity grak = boardEntity(world, 3, 1);
    yorla::Entity talk = world.createEntity();
    for (yorla::Entity e : {pimo, grak}) {
        Controllable& c = benchWorld_add<Controllable>(world, e);
        c.partner = e.id == pimo.id ? grak : pimo;
        c.talk = talk;
        if (e.id == pimo.id) {
            benchWorld_add<Pimo>(world, e).state = PimoGrak_Idle;
        } else {
            benchWorld_add<Grak>(world, e).state = PimoGrak_Idle;
        }
        world.activateEntity(e);
    }
    Talk& bubble = benchWorld_add<Talk>(world, talk);
    bubble.target = {20, 9};
    Transform& bubbleAt = benchWorld_add<Transform>(world, talk);
    bubbleAt.scale = 0.5f;
    world.activateEntity(talk);
    yorla::Entity kithlings[60];
    for (int i = 0; i < 60; ++i) {
        yorla::Entity e = boardEntity(world, 5 + i % 25, 1 + (i / 25) * 4);
        benchWorld_add<LazyOne>(world, e).state = LazyOne_Resting;
        Talkable& t = benchWorld_add<Talkable>(world, e);
        t = {pimo, grak, talk, {}, Talkable_Settled, 1, true};
        world.activateEntity(e);
        kithlings[i] = e;
    }
    for (int i = 0; i < 14; ++i) {
        yorla::Entity e = world.createEntity();
        benchWorld_add<Mood>(world, e) = {Mood_Pimo, kithlings[i * 4]};
        benchWorld_add<Transform>(world, e).scale = 1.0f;
        world.activateEntity(e);
    }
    yorla::Entity button = boardEntity(world, 30, 1);
    benchWorld_add<RedButton>(world, button) = {RedButton_Unpressed, pimo, grak};
    world.activateEntity(button);
    yorla::Entity selector = world.createEntity();
    benchWorld_add<Selector>(world, selector) = {pimo, grak, button, {}};
    benchWorld_add<Transform>(world, selector).position = {1000.0f, 300.0f, 0.0f};
    benchWorld_add<Rotate>(world, selector);
    world.activateEntity(selector);
    yorla::Entity stateEntity = world.createEntity();
    GameState& gs = benchWorld_add<GameState>(world, stateEntity);
    gs.gameState[0] = 3;
    world.activateEntity(stateEntity);

    PimoandgrakApp app{yorla::EngineParts{}};
    yorla::CoroutineSystem coroutines;
    TeleportSystem teleport(&animations, nullptr, &coroutines, nullptr);
    GameStateSystem states(&app, nullptr, &board, &teleport, nullptr, nullptr, nullptr, nullptr);
    yorla::ComponentPool pool;
    world.setupComponentPool(pool);

    board.buildBoardArray(world);
    ai.awake3(world);
    states.gameState = &gs;
    world.deltaTime = 1.0f / 60.0f;
    for (auto _ : state) {
        // The bubble starts over from Pimo each frame so that it keeps flying.
        bubble.state = Talk_PimoBubbleFlying;
        bubbleAt.position = {1.5f / 32, 1.5f / 18, 0.0f};
        ai.frame2(world);
        states.frame(pool, world);
        benchmark::ClobberMemory();
    }
    state.counters["entities"] = double(world.slotCount());
}
BENCHMARK(BM_AIAndGameStateFrame)->Unit(benchmark::kMicrosecond);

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
