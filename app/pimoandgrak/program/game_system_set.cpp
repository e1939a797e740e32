// The game's systems in their running order, the same for every scheduler.
#include "pimoandgrak/program/game_system_set.h"

#include <cstdio>

#include "pimoandgrak/board/ai_system.h"
#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/board/game_state_system.h"
#include "pimoandgrak/board/idle_state_system.h"
#include "pimoandgrak/board/kithlings.h"
#include "pimoandgrak/board/pimograk_system.h"
#include "pimoandgrak/board/save_game_system.h"
#include "pimoandgrak/board/walk_mark_system.h"
#include "pimoandgrak/drawing/animation_system.h"
#include "pimoandgrak/drawing/camera_system.h"
#include "pimoandgrak/drawing/particle_system.h"
#include "pimoandgrak/drawing/render_system.h"
#include "pimoandgrak/gui/button_system.h"
#include "pimoandgrak/gui/fade_system.h"
#include "pimoandgrak/gui/gui_event_handling_system.h"
#include "pimoandgrak/gui/gui_system.h"
#include "pimoandgrak/gui/loading_screen_system.h"
#include "pimoandgrak/gui/menu_tweens.h"
#include "pimoandgrak/gui/player_input_system.h"
#include "pimoandgrak/gui/teleport_system.h"
#include "pimoandgrak/program/game_app.h"
#include "pimoandgrak/program/settings.h"
#include "pimoandgrak/program/settings_types.h"
#include "pimoandgrak/sound/menu_sound_system.h"
#include "pimoandgrak/sound/sound_system.h"
#include "pimoandgrak/sound/video_system.h"
#include "world/coroutine_system.h"
#include "world/soak_test_system.h"
#include "world/tween_system.h"
#include "yl_graphics/display.h"

namespace pimoandgrak {

namespace {

// Microseconds, so 1,000,000 / 41,667 gives about 24 steps a second. The animation, PimoGrak and
// walk mark systems all take this one value, which keeps their steps the same length.
constexpr int64_t k_framePeriod = 41667;     // µs per animation step
// 1.25 seconds, or about 30 steps of k_framePeriod.
constexpr uint64_t k_routeTimeout = 1250000; // µs without a route
// Fixed, so the soak system of each scheduler starts from the same random state on every run.
constexpr uint64_t k_soakTestSeed = 42;

// The first level and the level count of the soak test: a start below 0
// plays from the first level, a positive count is kept when it fits behind
// the start, else the rest (a negative count would never end the test). A
// start past the last level has nothing to play, as the worlds behind the
// levels are menus and movies: false, with start 80 and count 0.
bool soakTestRange(int32_t testStart, int32_t testLevels, int32_t& start, int32_t& levels) {
    // Levels count from 0, so a start equal to k_levelCount is already past the end. Both outputs
    // are set here too, because buildScheduler uses them without looking at the result.
    if (testStart >= k_levelCount) {
        start = k_levelCount;
        levels = 0;
        return false;
    }
    // From here start lies in 0 to k_levelCount - 1, so the rest is at least 1 and levels is never
    // 0. With 80 levels, a start of 70 and a count of 20 give 70 and 10; a start of -1 and a count
    // of 5 give 0 and 5.
    start = testStart < 0 ? 0 : testStart;
    // Compared with the rest, as the sum could overflow.
    levels = testLevels > 0 && testLevels <= k_levelCount - start ? testLevels : k_levelCount - start;
    return true;
}

// Fills one scheduler with its own full set of systems. Two orders matter here: systems are
// created so that each exists before another's constructor takes its pointer, and the addSystem
// calls set the running order, so moving one of those changes the frame. Pointers between systems
// stay within one scheduler, while the cache, events, input, progress and engine parts belong to
// the app and are shared by all schedulers.
void buildScheduler(PimoandgrakApp& app, int index) {
    yorla::SystemScheduler& scheduler = *app.swapper.getScheduler(index);
    yorla::ResourceCache* cache = &app.cache;
    yorla::Display* display = app.parts.display;

    auto* sound = gameSystem_create<SoundSystem>(&app, app.parts.audioDevice, cache);
    auto* animation = gameSystem_create<AnimationSystem>(cache, k_framePeriod);
    auto* board = gameSystem_create<BoardSystem>();
    auto* pimoGrak = gameSystem_create<PimoGrakSystem>(cache, board, animation);
    pimoGrak->animationPeriod = k_framePeriod;
    pimoGrak->routeTimeLimit = k_routeTimeout;
    auto* saveGame = gameSystem_create<SaveGameSystem>(pimoGrak, board, &scheduler);
    auto* coroutines = gameSystem_create<yorla::CoroutineSystem>();
    auto* fade = gameSystem_create<FadeSystem>(&app.events);
    auto* gui = gameSystem_create<GUIEventHandlingSystem>(&app, &app.swapper, sound, saveGame, coroutines, fade,
                                                          &app.progress);
    auto* tweens = gameSystem_create<yorla::TweenSystem>();
    auto* camera = gameSystem_create<CameraSystem>(board, tweens, &app.progress);
    camera->minZoom = 1.0f;
    camera->maxZoom = 1.75f;
    auto* playerInput = gameSystem_create<PlayerInputSystem>(&app.input, gui, camera);
    // The two systems point at each other. The player input system takes gui in its constructor,
    // so gui gets its pointer back only now and must not need it while being constructed.
    gui->playerInput = playerInput;
    auto* teleport = gameSystem_create<TeleportSystem>(animation, fade, coroutines, camera);

    scheduler.addSystem(sound);
    scheduler.addSystem(animation);
    scheduler.addSystem(board);
    scheduler.addSystem(pimoGrak);
    scheduler.addSystem(saveGame);
    scheduler.addSystem(coroutines);
    scheduler.addSystem(fade);
    scheduler.addSystem(tweens);
    scheduler.addSystem(playerInput);
    scheduler.addSystem(camera);
    // The display may be null; the cursor system then gets a null window.
    scheduler.addSystem(gameSystem_create<CursorSystem>(display ? display->window : nullptr, cache));
    auto* walkMarks = gameSystem_create<WalkMarkSystem>(animation, pimoGrak);
    walkMarks->animationPeriod = k_framePeriod;
    scheduler.addSystem(walkMarks);
    scheduler.addSystem(gameSystem_create<ButtonSystem>(playerInput, gui, &app.progress, teleport));
    scheduler.addSystem(gameSystem_create<CheckBoxSystem>(playerInput, gui));
    scheduler.addSystem(gameSystem_create<HUDSystem>(playerInput, gui));
    auto* clouds = gameSystem_create<CloudSystem>();
    clouds->minSpeedFactor = 0.4f;
    clouds->maxSpeedFactor = 0.75f;
    scheduler.addSystem(clouds);

    // The same three pointers for all six kithling systems below.
    const KithlingArgs kithling{board, animation, cache};
    scheduler.addSystem(gameSystem_create<BlowingOneSystem>(kithling));
    scheduler.addSystem(gameSystem_create<DeadOneSystem>(kithling));
    auto* idle = gameSystem_create<IdleStateSystem>(animation);
    idle->minInterval = 5.0f;
    idle->maxInterval = 20.0f;
    scheduler.addSystem(idle);
    scheduler.addSystem(gameSystem_create<LazyOneSystem>(kithling));
    scheduler.addSystem(gameSystem_create<ColdOneSystem>(kithling, pimoGrak));
    scheduler.addSystem(gameSystem_create<MagicOneSystem>(kithling));
    scheduler.addSystem(gameSystem_create<ScaredOneSystem>(kithling));
    scheduler.addSystem(gameSystem_create<AISystem>(board, pimoGrak, animation, saveGame, playerInput));
    scheduler.addSystem(gameSystem_create<MenuMoveSystem>(coroutines));
    scheduler.addSystem(gameSystem_create<LoadingScreenSystem>(cache, coroutines, playerInput, &app.events, fade,
                                                               sound, &app.flow));
    // Created early because the button system takes it, but its turn comes only here, after the
    // loading screen system and before the game state system.
    scheduler.addSystem(teleport);
    auto* menuSound = gameSystem_create<MenuSoundSystem>(&app.swapper, sound);
    scheduler.addSystem(menuSound);
    scheduler.addSystem(gameSystem_create<GameStateSystem>(&app, menuSound, board, teleport, fade, &app.events, sound,
                                                           tweens));
    // The render system takes the video and particle systems, so both are created before it, and
    // both run before it.
    auto* video = gameSystem_create<VideoSystem>(sound, playerInput, app.parts.graphics, cache);
    scheduler.addSystem(video);
    auto* particles = gameSystem_create<ParticleSystem>();
    scheduler.addSystem(particles);
    auto* render = gameSystem_create<RenderSystem>(cache, video, particles, nullptr, display);
    render->setWindowTitle(windowTitle);
    // Set late for the same reason as playerInput: gui is among the first systems created, the
    // render system among the last.
    gui->renderSystem = render;
    scheduler.addSystem(render);
    // Many systems above hold gui, yet it runs behind the render system; only the soak test comes
    // later.
    scheduler.addSystem(gui);

    if (app.testMode) {
        auto* soak = gameSystem_create<yorla::SoakTestSystem>(&app.swapper, &s_soakTestEventHandler);
        soak->randomState = k_soakTestSeed;
        soak->secondsPerLevel = g_testSettings.testSecondsPerLevel;
        // The result can be ignored: gameSystemSet_build has already warned about a start past the
        // end, and the range is then empty, with a count of 0.
        soakTestRange(g_testSettings.testStart, g_testSettings.testLevels, soak->firstLevel, soak->levelCount);
        soak->randomOrder = g_testSettings.testRandomLevels;
        soak->randomPool = k_levelCount; // the menus, movies and loading screens follow the levels
        scheduler.addSystem(soak);
    }

    // Borrowed pointers under the scheduler's index; gameSystemSet_release destroys the systems
    // and clears these.
    app.renderSystems[index] = render;
    app.guiSystems[index] = gui;
}

} // namespace

// Sets up the one soak test handler before any scheduler is built, since the soak system of each
// scheduler receives its address. A bad start is reported here, so the warning comes once and not
// once per scheduler.
void gameSystemSet_build(PimoandgrakApp& app) {
    if (app.testMode) {
        int32_t start = 0;
        s_soakTestEventHandler.flow = &app.flow;
        s_soakTestEventHandler.events = &app.events;
        s_soakTestEventHandler.total = k_levelCount;
        // Only the level count is kept, in the handler; start is dropped, as buildScheduler works
        // out the range again for each soak system.
        if (!soakTestRange(g_testSettings.testStart, g_testSettings.testLevels, start,
                           s_soakTestEventHandler.levels)) {
            char argument[32];
            char why[96];
            snprintf(argument, sizeof(argument), "--testStart=%d", g_testSettings.testStart);
            snprintf(why, sizeof(why), "past the last level (it takes 0 to %d); the soak test plays nothing",
                     k_levelCount - 1);
            settings_warnArgument(argument, why);
        }
    }
    for (int index = 0; index < k_schedulerCount; ++index) {
        buildScheduler(app, index);
    }
}

// Destroys the systems from the front of each list, so a system's destructor must not use one that
// stood before it, whose memory is already freed.
void gameSystemSet_release(PimoandgrakApp& app) {
    for (int index = 0; index < app.swapper.numSchedulers(); ++index) {
        yorla::SystemScheduler& scheduler = *app.swapper.getScheduler(index);
        // A destroyed system leaves the list, so the first one is always the next.
        while (scheduler.systems().count() > 0) {
            yorla::System* system = scheduler.systems()[0];
            // The address of the whole object, which can differ from its System base. It must be
            // taken before the destructor runs, as the cast needs a live object.
            void* block = dynamic_cast<void*>(system);
            system->~System();
            // The destructor call above releases no memory, so the block is freed separately, and
            // gameSystem_create must take it from this same allocator.
            ylAllocator_free(ylMemory_defaultAllocator(), block);
        }
        scheduler.removeAllSystems();
    }
    // The systems these pointed to are gone, so they are cleared rather than left dangling.
    for (int index = 0; index < k_schedulerCount; ++index) {
        app.renderSystems[index] = nullptr;
        app.guiSystems[index] = nullptr;
    }
}

} // namespace pimoandgrak
