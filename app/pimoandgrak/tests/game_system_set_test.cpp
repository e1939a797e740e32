// The application's systems: the same order in all six schedulers, separate
// instances wired within their own scheduler, the values they are made with,
// and the soak test's system and range in test mode.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "log_test_support.h"
#include "pimoandgrak/board/idle_state_system.h"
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
#include "pimoandgrak/gui/player_input_system.h"
#include "pimoandgrak/gui/teleport_system.h"
#include "pimoandgrak/program/calendar_clock.h"
#include "pimoandgrak/program/game_system_set.h"
#include "pimoandgrak/sound/sound_system.h"
#include "pimoandgrak/sound/video_system.h"
#include "world/soak_test_system.h"

using namespace pimoandgrak;

namespace {

// Every scheduler's order, as the systems describe themselves.
const char* const k_names[] = {
    "SoundSystem",       "AnimationSystem",     "BoardSystem",     "DefaultSystem",   "SaveGameSystem",
    "CoroutineSystem",   "FadeSystem",          "TweenSystem",     "PlayerInputSystem", "CameraSystem",
    "DefaultSystem",     "WalkMarkSystem",      "GUISystem",       "GUISystem",       "GUISystem",
    "CloudSystem",       "KithlingSystem",      "KithlingSystem",  "IdleStateSystem", "KithlingSystem",
    "KithlingSystem",    "KithlingSystem",      "KithlingSystem",  "AISystem",        "MenuMoveSystem",
    "LoadingScreenSystem", "TeleoprtSystem",    "MenuSoundSystem", "GameStateSystem", "VideoSystem",
    "ParticleSystem",    "RenderSystem",        "GUIEventHandlingSystem",
};
// Counts the names above, 33 of them, so the last valid index is 32 (Row_GUI). In test mode the
// same number is the index of the extra system at the end.
constexpr size_t k_setSize = sizeof(k_names) / sizeof(k_names[0]);

// Zero-based positions in a scheduler's list. They are needed because the described names do not
// identify a system: rows 3 and 10 both call themselves DefaultSystem, and rows 12 to 14 all
// GUISystem. Moving a system means changing both this enum and the name list.
enum Row : size_t {
    Row_Sound = 0,
    Row_Animation = 1,
    Row_Board = 2,
    Row_PimoGrak = 3,
    Row_SaveGame = 4,
    Row_Coroutine = 5,
    Row_Fade = 6,
    Row_Tween = 7,
    Row_PlayerInput = 8,
    Row_Camera = 9,
    Row_WalkMark = 11,
    Row_Button = 12,
    Row_Cloud = 15,
    Row_Idle = 18,
    Row_Teleport = 26,
    Row_Video = 29,
    Row_Particle = 30,
    Row_Render = 31,
    Row_GUI = 32,
};

// Asks each system for its own description, in list order, so the result shows both the order and
// the number of systems.
std::vector<std::string> namesOf(const yorla::SystemScheduler& scheduler) {
    std::vector<std::string> names;
    for (const yorla::System* system : scheduler.systems()) {
        yorla::SystemDescription description;
        system->getDescription(description);
        names.push_back(description.name);
    }
    return names;
}

// Fetches a system by position and checks its real type with dynamic_cast, which the name
// comparison cannot do. The index must lie inside the list, so the tests assert the names or the
// count first. The failure message counts from one: index 0 is reported as row 1.
template <class T> T* row(yorla::SystemScheduler& scheduler, size_t index) {
    T* system = dynamic_cast<T*>(scheduler.systems()[uint32_t(index)]);
    EXPECT_NE(system, nullptr) << "row " << index + 1;
    return system;
}

class GameSystemSetTest : public GameAppTest {
protected:
    // The clock is released here and not at the end of the test, because a failed ASSERT leaves
    // the test body early and a pinned time would carry over into later tests. It also runs for
    // tests that never pinned it.
    void TearDown() override {
        calendarClock_unpin();
        GameAppTest::TearDown();
    }
};

} // namespace

TEST_F(GameSystemSetTest, EverySchedulerHoldsItsOwnSystemsInOneOrder) {
    start();
    const std::vector<std::string> expected(k_names, k_names + k_setSize);
    // Lives outside the loop so that it gathers the systems of all schedulers. An instance shared
    // by two of them, or listed twice in one, makes the insertion below fail.
    std::set<const yorla::System*> seen;
    for (int index = 0; index < k_schedulerCount; ++index) {
        SCOPED_TRACE(index);
        yorla::SystemScheduler& scheduler = *app->swapper.getScheduler(index);
        // An assertion and not an expectation, because the row lookups below rely on the list
        // having this length and order.
        ASSERT_EQ(namesOf(scheduler), expected);
        for (const yorla::System* system : scheduler.systems()) {
            EXPECT_TRUE(seen.insert(system).second);
        }

        // The recorded systems, and the links between systems stay inside the scheduler.
        auto* render = row<RenderSystem>(scheduler, Row_Render);
        auto* gui = row<GUIEventHandlingSystem>(scheduler, Row_GUI);
        auto* playerInput = row<PlayerInputSystem>(scheduler, Row_PlayerInput);
        auto* camera = row<CameraSystem>(scheduler, Row_Camera);
        auto* sound = row<SoundSystem>(scheduler, Row_Sound);
        // The app keeps its render and GUI systems by scheduler index, so each entry must be the
        // instance that sits in the scheduler of the same index.
        EXPECT_EQ(app->renderSystems[index], render);
        EXPECT_EQ(app->guiSystems[index], gui);
        // These links are raw pointer comparisons against this scheduler's own rows. A link into
        // another scheduler would point to an object of the right type, so only the identity check
        // can reveal it. The GUI and player input systems refer to each other, and both directions
        // are checked.
        EXPECT_EQ(gui->renderSystem, render);
        EXPECT_EQ(gui->playerInput, playerInput);
        EXPECT_EQ(gui->soundSystem, sound);
        EXPECT_EQ(playerInput->gui, gui);
        EXPECT_EQ(playerInput->camera, camera);
        EXPECT_EQ(row<TeleportSystem>(scheduler, Row_Teleport)->camera, camera);
        EXPECT_EQ(row<ButtonSystem>(scheduler, Row_Button)->teleport,
                  row<TeleportSystem>(scheduler, Row_Teleport));
        EXPECT_EQ(row<SaveGameSystem>(scheduler, Row_SaveGame)->scheduler, &scheduler);
        EXPECT_EQ(row<VideoSystem>(scheduler, Row_Video)->soundSystem, sound);
        EXPECT_EQ(render->videoSystem, row<VideoSystem>(scheduler, Row_Video));
        EXPECT_EQ(render->particleSystem, row<ParticleSystem>(scheduler, Row_Particle));
        EXPECT_EQ(render->windowTitle, "Tumbleroot  #1");
    }
}

TEST_F(GameSystemSetTest, ValuesTheSystemsAreMadeWith) {
    // Must come before start(), which builds the systems: their random seeds are computed from the
    // clock at that moment.
    calendarClock_pin(1700000000);
    start();
    // 1,700,000,000 × 4561 + 234,202,789
    const uint64_t seed = 7753934202789ull;
    for (int index = 0; index < k_schedulerCount; ++index) {
        SCOPED_TRACE(index);
        yorla::SystemScheduler& scheduler = *app->swapper.getScheduler(index);
        // Guards the row lookups, and also shows that nothing is appended to the set when test
        // mode is off.
        ASSERT_EQ(scheduler.systems().count(), k_setSize);
        auto* sound = row<SoundSystem>(scheduler, Row_Sound);
        EXPECT_EQ(sound->random, seed);
        // Exact float comparison works here because the expected value is the same literal, stored
        // without arithmetic.
        EXPECT_EQ(sound->fadeRate, 1.8f);
        EXPECT_EQ(sound->device, app->parts.audioDevice);
        EXPECT_EQ(row<AnimationSystem>(scheduler, Row_Animation)->framePeriod, 41667);
        auto* pimoGrak = row<PimoGrakSystem>(scheduler, Row_PimoGrak);
        EXPECT_EQ(pimoGrak->animationPeriod, 41667u);
        EXPECT_EQ(pimoGrak->routeTimeLimit, 1250000u);
        EXPECT_EQ(row<WalkMarkSystem>(scheduler, Row_WalkMark)->animationPeriod, 41667u);
        auto* camera = row<CameraSystem>(scheduler, Row_Camera);
        EXPECT_EQ(camera->minZoom, 1.0f);
        EXPECT_EQ(camera->maxZoom, 1.75f);
        auto* clouds = row<CloudSystem>(scheduler, Row_Cloud);
        EXPECT_EQ(clouds->minSpeedFactor, 0.4f);
        EXPECT_EQ(clouds->maxSpeedFactor, 0.75f);
        EXPECT_EQ(clouds->random, seed);
        auto* idle = row<IdleStateSystem>(scheduler, Row_Idle);
        EXPECT_EQ(idle->minInterval, 5.0f);
        EXPECT_EQ(idle->maxInterval, 20.0f);
        EXPECT_EQ(idle->generator, seed);
        EXPECT_EQ(row<ParticleSystem>(scheduler, Row_Particle)->random.state, seed);
    }
}

TEST_F(GameSystemSetTest, TestModeAddsTheSoakTestWithItsRange) {
    struct Case {
        int32_t testStart;
        int32_t testLevels;
        int32_t first; // S
        int32_t count; // N
    };
    // The first level is testStart held within 0 to 80, and the rest is 80 minus that. The count
    // is testLevels if it is positive and no larger than the rest, otherwise the whole rest. For
    // example, start 1 leaves 79 levels, so asking for 78 gives 78 and asking for 80 gives 79.
    // With start 79 and the largest count, adding the two would overflow 32 bits, yet the result
    // must still be 1.
    const Case cases[] = {
        {-1, 0, 0, 80},  {-1, 5, 0, 5},  {-1, 90, 0, 80}, //
        {0, 0, 0, 80},   {0, 5, 0, 5},   {0, 90, 0, 80},  //
        {79, 0, 79, 1},  {79, 5, 79, 1}, {79, 90, 79, 1}, //
        // Past the last level nothing is left to play.
        {80, 0, 80, 0},  {80, 5, 80, 0}, {80, 90, 80, 0}, //
        {81, 0, 80, 0},  {81, 5, 80, 0}, {INT32_MAX, 90, 80, 0}, //
        // A negative count (set in code; the settings refuse it) plays the rest.
        {0, -1, 0, 80},  {79, -5, 79, 1},
        // Counts just below, at and above the rest, and the largest there is.
        {1, 78, 1, 78},  {1, 79, 1, 79}, {1, 80, 1, 79}, //
        {0, INT32_MAX, 0, 80}, {79, INT32_MAX, 79, 1}, {80, INT32_MAX, 80, 0},
    };
    // Test mode has to be on before start(), since the app takes it over into its own testMode,
    // asserted below. The start and the count are set later, for each case.
    s_testSettings.test = true;
    s_testSettings.testSecondsPerLevel = 2.5f;
    s_testSettings.testRandomLevels = true;
    start();
    ASSERT_TRUE(app->testMode);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "testStart " << c.testStart << ", testLevels " << c.testLevels);
        s_testSettings.testStart = c.testStart;
        s_testSettings.testLevels = c.testLevels;
        // Each case rebuilds the set inside the same running app. The settings are written first
        // because the range is worked out during the build, and the old systems are released
        // before new ones take their place.
        gameSystemSet_release(*app);
        gameSystemSet_build(*app);
        // The handler is one global shared by all schedulers, so it is checked once per build,
        // outside the inner loop. Its levels follow the range of the case, while total stays at 80
        // even when nothing is left to play.
        EXPECT_EQ(s_soakTestEventHandler.levels, c.count);
        EXPECT_EQ(s_soakTestEventHandler.total, 80);
        EXPECT_EQ(s_soakTestEventHandler.flow, &app->flow);
        EXPECT_EQ(s_soakTestEventHandler.events, &app->events);
        for (int index = 0; index < k_schedulerCount; ++index) {
            SCOPED_TRACE(index);
            yorla::SystemScheduler& scheduler = *app->swapper.getScheduler(index);
            // The soak test goes at the end, as the 34th system at index 33, so the row numbers of
            // the others stay valid in test mode.
            ASSERT_EQ(scheduler.systems().count(), k_setSize + 1);
            EXPECT_EQ(namesOf(scheduler).back(), "SoakTestSystem");
            auto* soak = row<yorla::SoakTestSystem>(scheduler, k_setSize);
            // Every scheduler has its own soak system, and each must carry the same range as the
            // shared handler.
            EXPECT_EQ(soak->firstLevel, c.first);
            EXPECT_EQ(soak->levelCount, c.count);
            // A constant and not the clock's seed: the clock is not pinned in this test, and the
            // value must still be the same after each rebuild.
            EXPECT_EQ(soak->randomState, 42u);
            EXPECT_EQ(soak->secondsPerLevel, 2.5f);
            EXPECT_TRUE(soak->randomOrder);
            // After a rebuild the app's record must point to the new render system and not to the
            // one that was released.
            EXPECT_EQ(app->renderSystems[index], row<RenderSystem>(scheduler, Row_Render));
        }
    }
}
