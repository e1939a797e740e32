// The teleport sequences over the real animation system: the intro's and the
// level end's order, the zoom during and after the intro, the fade and
// LevelFinished, the icon moves in order, and no sequence without a GameState.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/drawing/animation_system.h"
#include "pimoandgrak/drawing/camera_system.h"
#include "pimoandgrak/gui/fade_system.h"
#include "pimoandgrak/gui/gui_event_handling_system.h"
#include "pimoandgrak/gui/teleport_system.h"
#include "pimoandgrak/program/app_event_types.h"
#include "pimoandgrak/program/savegame.h"
#include "sound_fixture.h"
#include "world/coroutine_system.h"
#include "world/tween_system.h"

namespace pimoandgrak {
namespace {

using yorla::Entity;

constexpr int64_t k_teleportPeriod = 41667;

// Logs "<name> shown" or "<name> hidden" when a watched sprite changes, and
// the camera zoom at each change.
class VisibilityLog : public yorla::entity::DefaultSystem {
public:
    // Compares each sprite with the state last seen, so a change undone between two calls leaves
    // no line. Changes found in the same call are logged in the order of `watched`, not in the
    // order they happened.
    void frame2(yorla::entity::World& world) override {
        for (Watched& w : watched) {
            const bool hide = componentAt<Sprite>(world, w.entity.index())->hide;
            if (hide != w.hidden) {
                w.hidden = hide;
                lines.push_back(w.name + (hide ? " hidden" : " shown"));
                // Pushed together with the line, so zooms[i] belongs to lines[i].
                zooms.push_back(CameraSystem::s_zoomFactor);
            }
        }
    }
    struct Watched {
        std::string name;
        Entity entity;
        // The state at the last look. character() starts it at false, so a sprite hidden by the
        // intro gives a line of its own.
        bool hidden;
    };
    std::vector<Watched> watched;
    std::vector<std::string> lines;
    std::vector<float> zooms;
};

// A world with one effect entity whose Teleport names four watched characters, and the systems the
// sequences run on. Tests add a GameState, start the world, run it for a while and then read the
// log, the static camera zoom and the event queue.
class TeleportTest : public SoundWorld {
protected:
    TeleportTest() {
        BoardSystem::calculateBoardDisplayData();
        // Differs from 1, so a test can see the zoom both drop to 1 and come back.
        CameraSystem::s_zoomFactor = 1.5f;
        CameraSystem::s_center = {1280, 720};
        camera.startCenter = {1000, 600};
        const yorla::AssetID effectAsset =
            w.addSpriteAnimation("anim/teleport", {{"teleport1", 6}, {"teleport2", 6}, {"teleport3", 6}});
        effect = w.create();
        w.add<Transform>(effect).scale = 1;
        w.add<Sprite>(effect);
        Animation& a = w.add<Animation>(effect);
        a.spriteAnimation.set(effectAsset);
        Teleport& t = w.add<Teleport>(effect);
        // Pimo stands in the button's column, 3, and Grak in column 6. The level end tests build
        // on this layout.
        t.pimo = character("Pimo", 3, 2);
        t.grak = character("Grak", 6, 1);
        t.redButton = character("button", 3, 1);
        t.selector = character("selector", 0, 0);
        w.activate(effect);
    }
    ~TeleportTest() override {
        // These statics outlive the fixture; a zoom or fade colour left behind would leak into
        // later tests in the same process.
        CameraSystem::s_zoomFactor = 1;
        CameraSystem::s_center = {1280, 720};
        FadeSystem::s_fadeColor = {0, 0, 0, 0};
    }
    // Places a character by column and row, 80 units a tile with rows counting downwards: Pimo at
    // (3, 2) lands at x = 280, y = 1240. The order of the calls is also the log's order for
    // changes seen in the same frame.
    Entity character(const char* name, int x, int y) {
        Entity e = w.create(name);
        w.add<Transform>(e).position = {float(x) * 80 + 40, 1400 - float(y) * 80, 0};
        w.add<BoardPosition>(e) = BoardPosition{x, y, 1, 1, {0, 0}};
        w.add<Sprite>(e);
        // Switched on explicitly, so the level end test can see it switched off.
        w.add<Collision>(e).enabled = true;
        w.activate(e);
        log.watched.push_back({name, e, false});
        return e;
    }
    // The tests call this before w.start(). A first value of 4 plays the intro, and a change from
    // 1 to 5 plays the level end.
    GameState& addGameState(int32_t gs) {
        Entity e = w.create();
        GameState& state = w.add<GameState>(e);
        state.gameState[0] = gs;
        w.activate(e);
        return state;
    }
    Entity screen() {
        Entity e = w.create();
        // Starts fully transparent, so an alpha above 0 comes from a fade.
        w.add<ScreenFade>(e).color = {0, 0, 0, 0};
        w.activate(e);
        return e;
    }
    const Teleport& teleport() const { return *w.get<Teleport>(effect); }
    // The frame count is cut to a whole number: 0.5 asks for 30 frames and 1.0 / 60 for a single
    // one.
    void runSeconds(double seconds) { w.runFrames(int(seconds * 60), 60); }
    // LevelFinished events queued since the last call.
    int levelFinishedEvents() {
        int n = 0;
        // Empties the queue, dropping events of other kinds too, so a second call counts just what
        // came after the first.
        while (!app.events.isEmpty()) {
            n += app.events.peekEvent() == AppEvent_LevelFinished;
            app.events.skipEvent();
        }
        return n;
    }

    // Members are built in the order declared and before the constructor's body, so the camera,
    // animations, fade and coroutines exist when TeleportSystem takes their addresses, and the log
    // exists when character() adds to it.
    NullDisplayScope display{1920, 1080};
    BoardSystem board;
    SavegamePOD progress{1, {0, 0}, 0, 0};
    yorla::CoroutineSystem& coroutines = own(std::make_unique<yorla::CoroutineSystem>());
    yorla::TweenSystem& tweens = own(std::make_unique<yorla::TweenSystem>());
    AnimationSystem& animations = own(std::make_unique<AnimationSystem>(&w.cache, k_teleportPeriod));
    FadeSystem& fade = own(std::make_unique<FadeSystem>(&app.events));
    CameraSystem camera{&board, &tweens, &progress};
    TeleportSystem& teleports =
        own(std::make_unique<TeleportSystem>(&animations, &fade, &coroutines, &camera));
    VisibilityLog& log = own(std::make_unique<VisibilityLog>());
    Entity effect;
};

TEST_F(TeleportTest, IntroFlashesInOrderAtZoomOneThenZoomsBack) {
    GameState& state = addGameState(4);
    w.start();
    runSeconds(0.1);
    EXPECT_EQ(state.gameState[0], 4); // no taps while they appear
    runSeconds(3);
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"Pimo hidden", "Grak hidden", "button hidden", "selector hidden",
                                        "button shown", "Grak shown", "Pimo shown", "selector shown"}));
    // Stops one short, leaving the zoom at "selector shown" unchecked. Writing i + 1 rather than
    // size() - 1 keeps an empty log from wrapping round.
    for (size_t i = 0; i + 1 < log.zooms.size(); ++i) {
        EXPECT_EQ(log.zooms[i], 1.0f) << log.lines[i];
    }
    // Pimo's tile centre, y from the top.
    EXPECT_FLOAT_EQ(w.get<Transform>(teleport().selector)->position.x, 3 * 80 + 40);
    // The selector began at tile (0, 0), so reaching y = 1240 shows that the intro moved it to
    // Pimo.
    EXPECT_FLOAT_EQ(w.get<Transform>(teleport().selector)->position.y, 1400 - 2 * 80);
    EXPECT_EQ(state.gameState[0], 1);
    // The intro clears its handle when done, unlike the level end, which keeps it.
    EXPECT_TRUE(teleports.handle.isNull());
    EXPECT_FLOAT_EQ(CameraSystem::s_zoomFactor, 1.5f); // back after 0.9 s
}

struct LevelEndCase {
    const char* name;
    int pimoX;
    std::vector<std::string> order;
};

class TeleportLevelEnd : public TeleportTest, public testing::WithParamInterface<LevelEndCase> {};

TEST_P(TeleportLevelEnd, VanishInOrderThenFadeAndFinishOnce) {
    const LevelEndCase& c = GetParam();
    // Column 3 is the button's and 4 is not, and the order expected turns on this alone: Grak
    // stays in column 6 in both cases.
    w.get<BoardPosition>(teleport().pimo)->x = c.pimoX;
    GameState& state = addGameState(1);
    const Entity fadeEntity = screen();
    w.start();
    // Set after the start, so the state changes in a world that is already running.
    state.gameState[0] = 5;
    runSeconds(0.5);
    EXPECT_FALSE(teleports.handle.isNull());
    runSeconds(3);
    EXPECT_EQ(log.lines, c.order);
    for (Entity e : {teleport().pimo, teleport().grak, teleport().redButton}) {
        EXPECT_FALSE(w.get<Collision>(e)->enabled);
    }
    EXPECT_FLOAT_EQ(CameraSystem::s_zoomFactor, 1.0f);
    EXPECT_FLOAT_EQ(w.get<ScreenFade>(fadeEntity)->color.a, 1.0f);
    // This count also empties the queue, so the later 0 covers only the extra second.
    EXPECT_EQ(levelFinishedEvents(), 1);
    runSeconds(1);
    EXPECT_EQ(levelFinishedEvents(), 0); // the handle stays: no second level end
}

// The case names become part of the test names, so they have to be plain letters and digits
// without blanks.
INSTANTIATE_TEST_SUITE_P(
    WhoIsOnTheButton, TeleportLevelEnd,
    testing::Values(LevelEndCase{"PimoOnTheButton",
                                 3,
                                 {"selector hidden", "Pimo hidden", "button hidden", "Grak hidden"}},
                    LevelEndCase{"GrakOnTheButton",
                                 4,
                                 {"selector hidden", "Grak hidden", "button hidden", "Pimo hidden"}}),
    [](const testing::TestParamInfo<LevelEndCase>& info) { return std::string(info.param.name); });

TEST_F(TeleportTest, LevelEndFadesOnlyAfterTheLastFlash) {
    GameState& state = addGameState(1);
    const Entity fadeEntity = screen();
    w.start();
    state.gameState[0] = 5;
    for (int frames = 0; !w.get<Sprite>(teleport().pimo)->hide; ++frames) {
        // Fails after 600 frames instead of looping for ever when Pimo is never hidden.
        ASSERT_LT(frames, 600);
        // Checked frame by frame, so even a brief fade before Pimo vanishes is caught.
        EXPECT_EQ(w.get<ScreenFade>(fadeEntity)->color.a, 0.0f);
        runSeconds(1.0 / 60);
    }
    EXPECT_EQ(w.get<ScreenFade>(fadeEntity)->color.a, 0.0f); // the last flash is still running
    EXPECT_EQ(levelFinishedEvents(), 0);
}

TEST_F(TeleportTest, IconSequencesRunInOrderThenSelectTheLevel) {
    GUIEventHandlingSystem& gui = own(std::make_unique<GUIEventHandlingSystem>(
        &app, &app.swapper, sound.get(), nullptr, &coroutines, &fade, &progress));
    w.add<CharacterIcon>(teleport().pimo).offset = {-30, 0};
    w.add<CharacterIcon>(teleport().grak).offset = {30, 0};
    Entity buttons[2];
    for (int i = 0; i < 2; ++i) {
        buttons[i] = w.create();
        w.add<Transform>(buttons[i]).position = {500.0f + 400 * i, 300, 2};
        Button& b = w.add<Button>(buttons[i]);
        b.guiAction = GUIAction_SelectLevel;
        b.data = 5 + i;
        w.activate(buttons[i]);
    }
    addGameState(1);
    w.start();
    // Both calls come before the next frame, so the second is made while the first sequence still
    // has to play.
    teleports.teleportCharacterIcons(buttons[0], &gui);
    teleports.teleportCharacterIcons(buttons[1], &gui);
    runSeconds(8);
    const std::vector<std::string> once = {"Pimo hidden", "Grak hidden", "Pimo shown", "Grak shown"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    // Two complete runs one after the other; sequences that overlapped would mix their lines.
    EXPECT_EQ(log.lines, twice);
    EXPECT_FLOAT_EQ(w.get<Transform>(effect)->scale, 0.5f);
    const yorla::Vector3 pimo = w.get<Transform>(teleport().pimo)->position;
    // The icons end at the second button, x = 900, each shifted by its own offset: Pimo at 870 and
    // Grak at 930, with the button's z of 2.
    EXPECT_FLOAT_EQ(pimo.x, 900 - 30);
    EXPECT_FLOAT_EQ(pimo.y, 300);
    EXPECT_FLOAT_EQ(pimo.z, 2);
    EXPECT_FLOAT_EQ(w.get<Transform>(teleport().grak)->position.x, 900 + 30);
    // Each sequence selected its level, the first first.
    ASSERT_EQ(gui.queue.count(), 2u);
    EXPECT_EQ(gui.queue[0].data, 5);
    EXPECT_EQ(gui.queue[1].data, 6);
}

// The characters and the effect are all there; only the GameState is missing, so it alone accounts
// for the empty log.
TEST_F(TeleportTest, NoGameStateNoSequence) {
    w.start();
    runSeconds(2);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(teleports.handle.isNull());
}

} // namespace
} // namespace pimoandgrak
