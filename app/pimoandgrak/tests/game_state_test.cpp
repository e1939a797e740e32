// The game state's rules over harness worlds: the rest test (the first busy
// slot decides), the first state of levels and other worlds, the entry
// actions with their fades and app events, the HUD's dimming in look mode,
// and the quit screen's own end.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/board/game_state_system.h"
#include "pimoandgrak/gui/fade_system.h"
#include "pimoandgrak/gui/teleport_system.h"
#include "pimoandgrak/program/app_event_types.h"
#include "pimoandgrak/program/game_app.h"
#include "pimoandgrak/program/settings_types.h"
#include "pimoandgrak/sound/menu_sound_system.h"
#include "pimoandgrak/sound/sound_system.h"
#include "world/coroutine_system.h"
#include "world/tween_system.h"
#include "world_harness.h"
#include "yl_core/event_queue.h"

namespace pimoandgrak {
namespace {

using yorla::Entity;

// Builds one running world around the game state system under test. The members are declared in
// dependency order: the queue before the fade system, and the world before the sound system, which
// takes addresses inside it. Destruction runs in reverse, so an object handed to a later member
// outlives it. The sound, menu sound and teleport systems are only passed to the game state
// system; they are not added to the world.
class StateWorld {
public:
    // The level number must be in the app's flow before start(), because the first state depends
    // on it. The default of 5 gives state 4.
    explicit StateWorld(int32_t levelToLoad = 5) {
        app.flow.levelToLoad = levelToLoad;
        // The fade colour and the soundtrack are statics that outlive a single world, so each
        // world sets them anew. Starting fully opaque is what makes a later alpha of 0 prove that
        // a fade-in ran.
        FadeSystem::s_fadeColor = {0, 0, 0, 1};
        SoundSystem::s_playingSoundtrack = -1;
        w.addSystem(&coroutines);
        w.addSystem(&tweens);
        w.addSystem(&fade);
        w.addSystem(&system);
        stateEntity = w.create();
        // Paused on purpose, so that FirstStateAndFadeIn can see start() clear the flag.
        w.add<GameState>(stateEntity).pause = true;
        w.activate(stateEntity);
        screen = w.create();
        w.add<ScreenFade>(screen);
        w.activate(screen);
    }
    ~StateWorld() {
        w.stop(); // the game state system dies before the world
        s_gameSettings = saved;
    }

    // Components are added before the entity is activated, so the callback must do all the
    // dressing. It runs before add returns, which is why callers may capture by reference.
    Entity add(const std::function<void(Entity)>& dress) {
        Entity e = w.create();
        dress(e);
        w.activate(e);
        return e;
    }
    // Points into the component itself, so a write through it changes the state directly and
    // bypasses gameState_set.
    int32_t* triple() { return w.get<GameState>(stateEntity)->gameState; }
    void set(int32_t state) { gameState_set(triple(), state); }
    // Drains the queue and returns the event types in order. A second call therefore reports only
    // what was posted since the first, which lets a test check for silence and then for one exact
    // event.
    std::vector<int> events() {
        std::vector<int> out;
        while (!appEvents.isEmpty()) {
            out.push_back(appEvents.consumeEvent(nullptr, 0));
        }
        return out;
    }

    // This initialiser runs before the constructor's body and before a test can touch the
    // settings, so the destructor puts back what was there before the world.
    GameSettings saved = s_gameSettings;
    PimoandgrakApp app{yorla::EngineParts{}};
    yorla::EventQueue appEvents{256};
    yorla::CoroutineSystem coroutines;
    yorla::TweenSystem tweens;
    FadeSystem fade{&appEvents};
    TeleportSystem teleport{nullptr, &fade, &coroutines, nullptr};
    GameWorld w;
    SoundSystem sound{&app, &w.audio, &w.cache};
    MenuSoundSystem menuSound{nullptr, &sound};
    GameStateSystem system{&app, &menuSound, nullptr, &teleport, &fade, &appEvents, &sound, &tweens};
    Entity stateEntity{};
    Entity screen{};
};

TEST(GameState, FirstStateAndFadeIn) {
    struct Case {
        int32_t levelToLoad;
        int32_t first;
    };
    // Both sides of the boundary are covered: 79 still starts in state 4, while 80 and above start
    // in state 1.
    for (const Case& c : {Case{5, 4}, Case{79, 4}, Case{80, 1}, Case{90, 1}}) {
        SCOPED_TRACE(c.levelToLoad);
        StateWorld s(c.levelToLoad);
        s.w.start();
        EXPECT_EQ(s.triple()[0], c.first);
        EXPECT_EQ(s.triple()[1], c.first);
        EXPECT_EQ(s.triple()[2], 0);
        EXPECT_FALSE(s.w.get<GameState>(s.stateEntity)->pause);
        // 40 frames at 60 a second are about 0.67 seconds, by which time the alpha must have gone
        // from 1 to exactly 0.
        s.w.runFrames(40, 60);
        EXPECT_EQ(FadeSystem::s_fadeColor.a, 0.0f);
    }
}

// The slots are run in list order and each creates one entity, so the list fixes which entity the
// rest test meets first. The states from and to are those before and after a single frame.
struct RestCase {
    const char* name;
    std::vector<std::function<void(StateWorld&)>> slots;
    int32_t from;
    int32_t to;
};

TEST(GameState, RestTestFirstBusySlotDecides) {
    // The state is captured by value because the returned function runs after this call has ended.
    // The inner lambda may use references, since add calls it at once.
    const auto lazy = [](LazyOneState state) {
        return [state](StateWorld& s) { s.add([&](Entity e) { s.w.add<LazyOne>(e).state = state; }); };
    };
    // A Lazy One falling (busy) whose component is switched off.
    const auto inactiveLazy = [](StateWorld& s) {
        s.add([&](Entity e) { s.w.add<LazyOne>(e, false).state = LazyOne_Falling; });
    };
    const auto button = [](StateWorld& s) {
        s.add([&](Entity e) { s.w.add<RedButton>(e).state = RedButton_Pressed; });
    };
    const auto pimo = [](PimoGrakState state) {
        return [state](StateWorld& s) { s.add([&](Entity e) { s.w.add<Pimo>(e).state = state; }); };
    };
    const auto talkable = [](TalkableState state) {
        return [state](StateWorld& s) { s.add([&](Entity e) { s.w.add<Talkable>(e).state = state; }); };
    };
    const auto bubble = [](TalkState state) {
        return [state](StateWorld& s) { s.add([&](Entity e) { s.w.add<Talk>(e).state = state; }); };
    };
    // What decides: a busy kithling gives 0, a pressed button 5, a flying bubble 3, and a walking
    // Pimo or an open address keeps the state as it was. If no slot is busy the result is 1. The
    // same two entities in swapped order give 0 or 5, which shows that the search stops at the
    // first busy one. The button placed behind Pimo and the address would give 5 if they were
    // passed over.
    const RestCase cases[] = {
        {"all at rest: talking ends",
         {pimo(PimoGrak_Idle), bubble(Talk_Spent), talkable(Talkable_Settled)},
         3,
         1},
        {"busy kithling before a pressed button", {lazy(LazyOneState(1)), button}, 1, 0},
        {"pressed button before a busy kithling", {button, lazy(LazyOneState(1))}, 1, 5},
        {"walking Pimo first: unchanged", {pimo(PimoGrak_Walking), button}, 3, 3},
        {"open address: unchanged", {talkable(Talkable_AddressedByPimo), button}, 1, 1},
        {"bubble on its way", {pimo(PimoGrak_IdleVariation), bubble(Talk_PimoBubbleFlying)}, 1, 3},
        {"hovering Pimo rests", {pimo(PimoGrak_Hovering)}, 0, 1},
        {"a switched-off kithling is not seen", {inactiveLazy, button}, 1, 5},
    };
    for (const RestCase& c : cases) {
        SCOPED_TRACE(c.name);
        StateWorld s;
        for (const auto& slot : c.slots) {
            slot(s);
        }
        s.w.start();
        // Written after start(), which would otherwise replace it with the first state, 4 here.
        // Both entries get the same value, as start() itself leaves them.
        s.triple()[0] = c.from;
        s.triple()[1] = c.from;
        s.w.runFrames(1, 60);
        EXPECT_EQ(s.triple()[0], c.to);
    }
}

TEST(GameState, EntryActions) {
    {
        StateWorld s(90);
        // A main menu element at its place: it slides a board height up.
        const Entity menu = s.add([&](Entity e) {
            s.w.add<Transform>(e).position = {100.0f, 700.0f, 0.0f};
            MenuElement& element = s.w.add<MenuElement>(e);
            element.tiledPosition = {100.0f, 700.0f};
            element.enabled = true;
        });
        s.w.start();
        // Lets the fade-in finish first, so that the alpha of 1 checked below can only come from
        // state 6.
        s.w.runFrames(40, 60);
        s.set(6);
        s.w.runFrames(1, 60);
        EXPECT_TRUE(s.menuSound.closing);
        s.w.runFrames(40, 60);
        EXPECT_FALSE(s.w.get<MenuElement>(menu)->enabled);
        EXPECT_EQ(FadeSystem::s_fadeColor.a, 1.0f);
        EXPECT_TRUE(s.events().empty());
        // The slide is checked after 71 frames in all, the disabled flag and the full fade already
        // after 41.
        s.w.runFrames(30, 60);
        EXPECT_FLOAT_EQ(s.w.get<Transform>(menu)->position.y, 700.0f - BoardSystem::s_boardHeight);
    }
    {
        StateWorld s(90);
        s.w.start();
        s.w.runFrames(40, 60);
        // The constructor set -1, so without a playing track the check for -1 below would hold
        // even if nothing stopped the music.
        SoundSystem::s_playingSoundtrack = 2;
        s.set(8);
        s.w.runFrames(10, 60);
        // Quit only after the fade.
        EXPECT_TRUE(s.events().empty());
        EXPECT_EQ(SoundSystem::s_playingSoundtrack, -1);
        s.w.runFrames(40, 60);
        // Comparing the whole list also proves that Quit is posted once and not again on each
        // later frame.
        EXPECT_EQ(s.events(), std::vector<int>{AppEvent_Quit});
        EXPECT_EQ(FadeSystem::s_fadeColor.a, 1.0f);
    }
    {
        StateWorld s(90);
        s.w.start();
        // Set straight after start(), with no frame in between, so the entry action must also work
        // while the first fade is still due.
        s.set(9);
        s.w.runFrames(60, 60);
        EXPECT_TRUE(s.sound.fadeVideo);
        EXPECT_EQ(s.events(), std::vector<int>{AppEvent_VideoFinished});
    }
}

TEST(GameState, LookModeDimsTheHudAndLeavingRestoresIt) {
    StateWorld s(90);
    const Entity hud = s.add([&](Entity e) {
        s.w.add<HUD>(e);
        s.w.add<Layer>(e).opacity = 1.0f;
    });
    s.w.start();
    s.set(10);
    s.w.runFrames(40, 60);
    EXPECT_FLOAT_EQ(s.w.get<Layer>(hud)->opacity, 0.5f);
    s.set(1);
    s.w.runFrames(40, 60);
    EXPECT_FLOAT_EQ(s.w.get<Layer>(hud)->opacity, 1.0f);

    // Entered and left between two frames: only the undimming runs.
    s.w.get<Layer>(hud)->opacity = 0.25f;
    s.set(10);
    s.set(1);
    s.w.runFrames(40, 60);
    EXPECT_FLOAT_EQ(s.w.get<Layer>(hud)->opacity, 1.0f);
}

TEST(GameState, QuitScreenEndsItselfAfterTwoSecondsUnlessMobile) {
    for (bool mobile : {false, true}) {
        SCOPED_TRACE(mobile);
        StateWorld s(90);
        // Changed only after the world is built, because its constructor saves the old settings
        // and its destructor restores them at the end of each round.
        s_gameSettings.console = false;
        s_gameSettings.mobile = mobile;
        s.add([&](Entity e) { s.w.add<QuitScreen>(e); });
        s.w.start();
        // 110 frames are 1.83 seconds and the 20 that follow make 2.17, so the two checks bracket
        // the limit of two seconds. State 8 is the one whose entry action posts Quit.
        s.w.runFrames(110, 60);
        EXPECT_EQ(s.triple()[0], 1);
        s.w.runFrames(20, 60);
        EXPECT_EQ(s.triple()[0], mobile ? 1 : 8);
    }
}

} // namespace
} // namespace pimoandgrak
