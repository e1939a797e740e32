// The app flow over a fake set of world slots that records what the entry
// actions ask of it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "log_test_support.h"
#include "pimoandgrak/program/app_flow.h"
#include "pimoandgrak/program/savegame.h"
#include "settings_fixture.h"
#include "yl_core/event_queue.h"

using namespace pimoandgrak;
using yorla::WorldSlotState;

namespace {

// Stands in for the world slots. The calls are written into one string, so a test compares what
// was asked and in which order. Running and stopping change a slot's state at once, while loading,
// pausing and unloading are only written down; what a slot last loaded is set by the test.
class FakeSlots : public AppFlowSlots {
public:
    void startLoadStage(int world, int slot) override { record("load " + std::to_string(world) + "@" + std::to_string(slot)); }
    void pauseSlot(int slot) override { record("pause " + std::to_string(slot)); }
    void transitionSlot(int slot) override {
        record("run " + std::to_string(slot));
        states[slot] = WorldSlotState::Running;
    }
    void stopSlot(int slot) override {
        record("stop " + std::to_string(slot));
        // Only a running slot becomes stopped. The flow also asks to stop slots that do not run,
        // and those keep their state.
        if (states[slot] == WorldSlotState::Running) {
            states[slot] = WorldSlotState::Stopped;
        }
    }
    void unloadSlot(int slot) override { record("unload " + std::to_string(slot)); }
    WorldSlotState slotState(int slot) const override { return states[slot]; }
    bool slotLastLoaded(int slot, int world) const override {
        auto it = lastLoaded.find(slot);
        // A slot without an entry has loaded nothing and answers no for every world.
        return it != lastLoaded.end() && it->second == world;
    }

    std::string calls;
    WorldSlotState states[3] = {WorldSlotState::Paused, WorldSlotState::Paused, WorldSlotState::Paused};
    std::map<int, int> lastLoaded;

private:
    // The separator goes in front of each call but the first, which gives for example "stop 0, run
    // 2".
    void record(const std::string& call) { calls += (calls.empty() ? "" : ", ") + call; }
};

// Makes a flow that has just entered `state`: changed is 1, so the next appFlow_update runs the
// entry action. With 95 worlds the valid ones are 0 to 94, and -1 stands for no world.
AppFlowStateMachine flowAt(AppFlowState state, AppFlowState previous, int current = -1, int toLoad = -1) {
    AppFlowStateMachine flow;
    flow.state = state;
    flow.previous = previous;
    flow.changed = 1;
    flow.currentLevel = current;
    flow.levelToLoad = toLoad;
    flow.worldCount = 95;
    return flow;
}

void post(yorla::EventQueue& events, AppEventType type) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_NE(events.enqueueStatelessEvent(type), nullptr);
}

// Built on the settings fixture because the tests change global settings such as mobile and test.
class AppFlowTest : public SettingsTest {};

} // namespace

// World indices count from 0 and the levels are 0 to 79. The cut-scene 83 is put between 21 and
// 22, and the last level, 79, goes on to 82 instead of 80, which is not a level.
TEST_F(AppFlowTest, NextWorldChapterAndSlot) {
    struct Case {
        int world;
        int next;
    };
    for (const Case& c : {Case{0, 1}, Case{20, 21}, Case{21, 83}, Case{22, 23}, Case{78, 79}, Case{79, 82},
                          Case{80, 90}, Case{81, 0}, Case{83, 22}, Case{84, 90}, Case{85, 86}, Case{86, 87},
                          Case{-1, 0}}) {
        EXPECT_EQ(pimoAndGrak_getNextLevelIndex(c.world, 12345), c.next) << c.world;
    }
    // The world after 82 depends on the platform setting: 84 by default here and 85 on mobile.
    EXPECT_EQ(pimoAndGrak_getNextLevelIndex(82, 0), 84);
    s_gameSettings.mobile = true;
    EXPECT_EQ(pimoAndGrak_getNextLevelIndex(82, 0), 85);

    struct Chapter {
        int level;
        int world;
    };
    // Twenty levels make a chapter, and the loading worlds count down as the chapters go up: 0 to
    // 19 use 94, 20 to 39 use 93, down to 91 for 60 to 79. An index that is no level falls back to
    // 94.
    for (const Chapter& c : {Chapter{-1, 94}, Chapter{0, 94}, Chapter{19, 94}, Chapter{20, 93}, Chapter{39, 93},
                             Chapter{40, 92}, Chapter{59, 92}, Chapter{60, 91}, Chapter{79, 91}, Chapter{80, 94}}) {
        EXPECT_EQ(appFlow_chapterLoadingWorld(c.level), c.world) << c.level;
    }
    struct Slot {
        int world;
        int slot;
    };
    // The ranges are 0 to 85 for slot 0, 86 to 90 for slot 1 and 91 to 94 for slot 2. A level, a
    // menu and a loading screen can therefore be held side by side. Indices outside the script
    // give slot 0.
    for (const Slot& c : {Slot{0, 0}, Slot{85, 0}, Slot{86, 1}, Slot{90, 1}, Slot{91, 2}, Slot{94, 2}, Slot{95, 0},
                          Slot{-1, 0}}) {
        EXPECT_EQ(appFlow_loadingSlot(c.world), c.slot) << c.world;
    }
}

// While loading, the previous state decides: after the logo or the menu the flow goes to the menu,
// after a movie or a loading screen to the loading screen, and after a game or the launch nothing
// changes. A finished game goes straight to the loading screen if the next world is a level (4 to
// 5), but has to load a special one first (21 to 83).
TEST_F(AppFlowTest, LevelFinishedTable) {
    struct Case {
        AppFlowState state, previous;
        int current;
        AppFlowState wantState, wantPrevious;
        int wantChanged, wantToLoad, wantCurrent;
    };
    const Case cases[] = {
        {AppFlow_Loading, AppFlow_Logo, 80, AppFlow_MainMenu, AppFlow_Loading, 1, -1, 80},
        {AppFlow_Loading, AppFlow_MainMenu, 5, AppFlow_MainMenu, AppFlow_Loading, 1, -1, 5},
        {AppFlow_Loading, AppFlow_Movie, 22, AppFlow_LoadingScreen, AppFlow_Loading, 1, -1, 22},
        {AppFlow_Loading, AppFlow_LoadingScreen, 3, AppFlow_LoadingScreen, AppFlow_Loading, 1, -1, 3},
        {AppFlow_Loading, AppFlow_Game, 3, AppFlow_Loading, AppFlow_Game, 0, -1, 3},
        {AppFlow_Loading, AppFlow_Launched, 0, AppFlow_Loading, AppFlow_Launched, 0, -1, 0},
        {AppFlow_Logo, AppFlow_Loading, 80, AppFlow_MainMenu, AppFlow_Logo, 1, -1, 80},
        {AppFlow_MainMenu, AppFlow_Loading, 81, AppFlow_Movie, AppFlow_MainMenu, 1, -1, 81},
        {AppFlow_MainMenu, AppFlow_Loading, 83, AppFlow_Movie, AppFlow_MainMenu, 1, -1, 83},
        {AppFlow_MainMenu, AppFlow_Loading, 4, AppFlow_LoadingScreen, AppFlow_MainMenu, 1, -1, 4},
        {AppFlow_Movie, AppFlow_Loading, 22, AppFlow_LoadingScreen, AppFlow_Movie, 1, -1, 22},
        {AppFlow_Outro, AppFlow_Loading, 82, AppFlow_QuitScreen, AppFlow_Outro, 1, -1, 82},
        {AppFlow_QuitScreen, AppFlow_Loading, 85, AppFlow_Loading, AppFlow_QuitScreen, 1, 86, 86},
        {AppFlow_Game, AppFlow_Loading, 4, AppFlow_LoadingScreen, AppFlow_Game, 1, -1, 5},
        {AppFlow_Game, AppFlow_Loading, 21, AppFlow_Loading, AppFlow_Game, 1, 83, 83},
        {AppFlow_Game, AppFlow_Loading, 79, AppFlow_Loading, AppFlow_Game, 1, 82, 82},
        {AppFlow_LoadingScreen, AppFlow_Loading, 4, AppFlow_Game, AppFlow_LoadingScreen, 1, -1, 4},
    };
    for (const Case& c : cases) {
        AppFlowStateMachine flow = flowAt(c.state, c.previous, c.current);
        // flowAt sets the mark; cleared here, it shows whether levelFinished itself raised it.
        flow.changed = 0;
        flow.levelFinished();
        SCOPED_TRACE(std::string(enumToString(c.state)) + " after " + enumToString(c.previous));
        EXPECT_EQ(flow.state, c.wantState);
        EXPECT_EQ(flow.previous, c.wantPrevious);
        EXPECT_EQ(flow.changed, c.wantChanged);
        EXPECT_EQ(flow.levelToLoad, c.wantToLoad);
        EXPECT_EQ(flow.currentLevel, c.wantCurrent);
    }
}

TEST_F(AppFlowTest, LevelFinishedWithoutAWorldStops) {
    AppFlowStateMachine launched = flowAt(AppFlow_Launched, AppFlow_Launched);
    // The call must end the program, so it runs as a death test. The expected text is a regular
    // expression, which is why the brackets in the second one are escaped.
    EXPECT_DEATH(launched.levelFinished(), "No world finishes in app flow state Launched");
    // 9 is the first value after the last state, so the message has to cope with a state that has
    // no name.
    AppFlowStateMachine beyond = flowAt(AppFlowState(9), AppFlow_Launched);
    EXPECT_DEATH(beyond.levelFinished(), "No world finishes in app flow state <Invalid AppFlowState> \\(9\\)");
}

// Each case runs a single update. Where wantChanged is 1, the entry action has itself sent the
// flow on, and the new state's own action waits for the next update: the logo runs slot 0 and asks
// for world 90, but its load is not yet among the calls.
TEST_F(AppFlowTest, EntryActions) {
    struct Case {
        const char* name;
        AppFlowStateMachine flow;
        int slot2Last; // the world slot 2 last loaded
        WorldSlotState slot2;
        const char* calls;
        AppFlowState wantState;
        int wantToLoad, wantCurrent, wantChanged, wantAppState;
    };
    const WorldSlotState paused = WorldSlotState::Paused, running = WorldSlotState::Running;
    // The loading screen cases turn on what slot 2 holds. Level 20 needs chapter world 93; with 94
    // in the slot the flow goes off to load 93. If 93 is there but paused, it is run and level 21
    // is loaded behind it. If it already runs, the level has been loaded too and the flow rests.
    // The mid-game movie, 83, makes 22 the current level and loads 22's chapter world.
    const Case cases[] = {
        {"load a level", flowAt(AppFlow_Loading, AppFlow_Game, 5, 5), -1, paused, "load 5@0", AppFlow_Loading, 5, 5,
         0, 3},
        {"load a menu", flowAt(AppFlow_Loading, AppFlow_Logo, 80, 90), -1, paused, "load 90@1", AppFlow_Loading, 90,
         80, 0, 3},
        {"load a chapter from the menu", flowAt(AppFlow_Loading, AppFlow_MainMenu, 4, 94), -1, paused, "load 94@2",
         AppFlow_Loading, 94, 4, 0, 3},
        {"logo", flowAt(AppFlow_Logo, AppFlow_Loading, 80, 80), -1, paused, "run 0", AppFlow_Loading, 90, 80, 1, 0},
        {"menu after the logo", flowAt(AppFlow_MainMenu, AppFlow_Loading, 80, 90), -1, paused, "run 1, unload 0, stop 2",
         AppFlow_MainMenu, 90, 80, 0, 0},
        {"menu chose a level", flowAt(AppFlow_MainMenu, AppFlow_Loading, 4, 94), -1, paused, "",
         AppFlow_LoadingScreen, 94, 4, 1, 0},
        {"movie for the mid-game cut-scene", flowAt(AppFlow_Movie, AppFlow_Loading, 83, 83), -1, paused, "run 0",
         AppFlow_Loading, 93, 22, 1, 0},
        {"movie for a level", flowAt(AppFlow_Movie, AppFlow_Loading, 5, 5), -1, paused, "run 0", AppFlow_Movie, 5, 5,
         0, 0},
        {"outro", flowAt(AppFlow_Outro, AppFlow_Loading, 82, 82), -1, paused, "", AppFlow_Outro, 82, 82, 0, 0},
        {"quit screen", flowAt(AppFlow_QuitScreen, AppFlow_Loading, 85, 85), -1, paused, "run 0",
         AppFlow_QuitScreen, 85, 85, 0, 0},
        {"game", flowAt(AppFlow_Game, AppFlow_LoadingScreen, 5, 5), -1, paused, "run 0, stop 2", AppFlow_Game, 5, 5,
         0, 0},
        {"after the menu the menu pauses", flowAt(AppFlow_Game, AppFlow_MainMenu, 82, 82), -1, paused,
         "pause 1, run 0, stop 2", AppFlow_Game, 82, 82, 0, 0},
        {"loading screen of another chapter", flowAt(AppFlow_LoadingScreen, AppFlow_Game, 20, -1), 94, paused,
         "stop 0", AppFlow_Loading, 93, 20, 1, 0},
        {"loading screen held", flowAt(AppFlow_LoadingScreen, AppFlow_Game, 21, -1), 93, paused,
         "stop 0, run 2", AppFlow_Loading, 21, 21, 1, 0},
        {"loading screen already running", flowAt(AppFlow_LoadingScreen, AppFlow_Loading, 21, 21), 93, running, "",
         AppFlow_LoadingScreen, 21, 21, 0, 0},
        {"loading screen after the menu", flowAt(AppFlow_LoadingScreen, AppFlow_MainMenu, 4, 94), 94, paused,
         "pause 1, stop 0, run 2", AppFlow_Loading, 4, 4, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSlots slots;
        slots.states[2] = c.slot2;
        // -1 leaves the slot out of the map, as one that has loaded nothing yet.
        if (c.slot2Last >= 0) {
            slots.lastLoaded[2] = c.slot2Last;
        }
        // The update changes the flow, so it works on a copy of the constant case.
        AppFlowStateMachine flow = c.flow;
        // Starts at 0, so the 3 that the load cases expect must come from the update; the other
        // cases leave it at 0.
        int32_t appState = 0;
        appFlow_update(flow, slots, appState);
        EXPECT_EQ(slots.calls, c.calls);
        EXPECT_EQ(flow.state, c.wantState);
        EXPECT_EQ(flow.levelToLoad, c.wantToLoad);
        EXPECT_EQ(flow.currentLevel, c.wantCurrent);
        EXPECT_EQ(flow.changed, c.wantChanged);
        EXPECT_EQ(appState, c.wantAppState);
    }
}

// The changed mark is the only thing that starts an entry action. Without it the same state and
// the same world to load must cause no call at all.
TEST_F(AppFlowTest, UnchangedFlowDoesNothingAndChangeIsLogged) {
    RecordingSlot log(0);
    FakeSlots slots;
    int32_t appState = 0;
    AppFlowStateMachine flow = flowAt(AppFlow_Loading, AppFlow_Launched, 0, 0);
    flow.changed = 0;
    appFlow_update(flow, slots, appState);
    EXPECT_EQ(slots.calls, "");
    flow.changed = 1;
    appFlow_update(flow, slots, appState);
    EXPECT_EQ(slots.calls, "load 0@0");
    // The log holds both updates, so this single line also shows that the first one wrote nothing.
    EXPECT_EQ(log.recorder.messages(), std::vector<std::string>{"App flow: Launched -> Loading"});
}

// With 95 worlds the index must lie in 0 to 94. A refused load makes no call and leaves the
// application state alone, but it is logged.
TEST_F(AppFlowTest, LoadingRefusesWorldsOutsideTheScript) {
    for (int world : {-1, 95, 1000}) {
        RecordingSlot log(0);
        FakeSlots slots;
        int32_t appState = 0;
        AppFlowStateMachine flow = flowAt(AppFlow_Loading, AppFlow_Game, 5, world);
        appFlow_update(flow, slots, appState);
        EXPECT_EQ(slots.calls, "") << world;
        EXPECT_EQ(appState, 0);
        std::vector<std::string> messages = log.recorder.messages();
        // Two lines are expected, the change of state first and the refusal after it; the check
        // comes first because the second line is then read by its index.
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[1], "No world " + std::to_string(world) + " in the level script");
    }
    // The last world of the script still loads; an empty script holds none.
    FakeSlots slots;
    int32_t appState = 0;
    AppFlowStateMachine flow = flowAt(AppFlow_Loading, AppFlow_Game, 94, 94);
    appFlow_update(flow, slots, appState);
    EXPECT_EQ(slots.calls, "load 94@2");
    AppFlowStateMachine empty = flowAt(AppFlow_Loading, AppFlow_Game, 0, 0);
    // With no worlds even index 0 is out of range.
    empty.worldCount = 0;
    FakeSlots none;
    appFlow_update(empty, none, appState);
    EXPECT_EQ(none.calls, "");
}

// Some worlds decide the next state themselves: 80 gives the logo, 85 the quit screen, 86 the
// menu. For others it is the previous state: a load begun behind the menu, a movie, the outro or a
// loading screen returns there. World 90 after the logo stays in Loading, because the logo is
// still playing and its end moves the flow on.
TEST_F(AppFlowTest, LoadingCompleteByWorldAndPrevious) {
    struct Case {
        int toLoad;
        AppFlowState previous;
        bool test;
        AppFlowState want;
    };
    const Case cases[] = {
        {80, AppFlow_Launched, false, AppFlow_Logo},       {82, AppFlow_Game, false, AppFlow_Game},
        {84, AppFlow_QuitScreen, false, AppFlow_Game},     {85, AppFlow_Game, false, AppFlow_QuitScreen},
        {86, AppFlow_QuitScreen, false, AppFlow_MainMenu}, {89, AppFlow_Game, false, AppFlow_MainMenu},
        {90, AppFlow_Logo, false, AppFlow_Loading},        {90, AppFlow_Game, false, AppFlow_MainMenu},
        {0, AppFlow_Launched, false, AppFlow_Game},        {94, AppFlow_MainMenu, false, AppFlow_MainMenu},
        {93, AppFlow_Movie, false, AppFlow_Movie},         {5, AppFlow_Outro, false, AppFlow_Outro},
        {5, AppFlow_LoadingScreen, false, AppFlow_LoadingScreen},
        {83, AppFlow_Game, false, AppFlow_Movie},          {83, AppFlow_Game, true, AppFlow_Game},
        {5, AppFlow_Loading, false, AppFlow_Loading},      {5, AppFlow_Logo, false, AppFlow_Loading},
        {5, AppFlow_QuitScreen, false, AppFlow_Loading},
    };
    for (const Case& c : cases) {
        // Set anew for each case, since one of them turns it on: then world 83 runs as a game and
        // not as a movie.
        s_testSettings.test = c.test;
        AppFlowStateMachine flow = flowAt(AppFlow_Loading, c.previous, 5, c.toLoad);
        flow.changed = 0;
        yorla::EventQueue events(64);
        int32_t slot = 0;
        // The event carries the slot as its payload, but the outcomes here follow from levelToLoad
        // and the previous state.
        ASSERT_NE(events.enqueueEvent(&slot, sizeof(slot), AppEvent_LoadingComplete), nullptr);
        SavegamePOD progress{};
        bool save = false, quit = false;
        appFlow_processEvents(events, flow, progress, save, quit);
        SCOPED_TRACE(std::to_string(c.toLoad) + " after " + enumToString(c.previous));
        EXPECT_EQ(flow.state, c.want);
        // Staying in Loading must not raise the mark, or the next update would start the same load
        // again.
        EXPECT_EQ(flow.changed, c.want != AppFlow_Loading);
        if (c.want != AppFlow_Loading) {
            EXPECT_EQ(flow.previous, AppFlow_Loading);
        }
        EXPECT_TRUE(events.isEmpty());
    }
}

// The stored numbers count from 1 and the world indices from 0. Winning index 5 finishes level 6:
// highest becomes 6 and the level to continue 7. That level may go down when an old one is
// replayed, but highest keeps its larger value. A save is asked for only if one of the two has
// changed.
TEST_F(AppFlowTest, ProgressFromFinishedWorlds) {
    struct Case {
        AppEventType type;
        AppFlowState state;
        int current;
        int level, highest; // before
        int wantLevel, wantHighest;
        bool wantSave;
    };
    const Case cases[] = {
        // A won level makes the next one the level to continue at once, so a
        // run that ends on the next title card keeps it; the first level's win counts.
        {AppEvent_LevelFinished, AppFlow_Game, 0, 0, 0, 2, 1, true},
        {AppEvent_LevelFinished, AppFlow_Game, 5, 0, 3, 7, 6, true},
        {AppEvent_LevelFinished, AppFlow_Game, 5, 7, 9, 7, 9, false},
        // Levels 1 to 3 won, then level 1 again: level 2 to continue, the highest kept.
        {AppEvent_LevelFinished, AppFlow_Game, 0, 4, 3, 2, 3, true},
        // Level 22 won: level 23, which begins with the mid-game cut-scene.
        {AppEvent_LevelFinished, AppFlow_Game, 21, 22, 21, 23, 22, true},
        {AppEvent_LevelFinished, AppFlow_Game, 78, 79, 78, 80, 79, true},
        // The last level won: it stays the level to continue.
        {AppEvent_LevelFinished, AppFlow_Game, 79, 80, 79, 80, 80, true},
        {AppEvent_LevelFinished, AppFlow_Game, 79, 80, 80, 80, 80, false},
        // The final cut-scene and the end screen run as games and are no levels.
        {AppEvent_LevelFinished, AppFlow_Game, 82, 80, 80, 80, 80, false},
        {AppEvent_LevelFinished, AppFlow_Logo, 80, 0, 0, 0, 0, false},
        // The debug key on a title card or over a movie wins nothing.
        {AppEvent_LevelFinished, AppFlow_LoadingScreen, 4, 5, 4, 5, 4, false},
        {AppEvent_LevelFinished, AppFlow_LoadingScreen, 0, 0, 0, 0, 0, false},
        {AppEvent_LevelFinished, AppFlow_Movie, 22, 23, 22, 23, 22, false},
        // The intro ends with the current level already 0: watching it does not count.
        {AppEvent_VideoFinished, AppFlow_Movie, 0, 0, 0, 0, 0, false},
        // Nor the mid-game one: level 23 after it is open as the one after level 22.
        {AppEvent_VideoFinished, AppFlow_Movie, 22, 23, 22, 23, 22, false},
        {AppEvent_VideoFinished, AppFlow_Movie, 83, 0, 22, 0, 22, false},
        {AppEvent_LoadingScreenFinished, AppFlow_LoadingScreen, 0, 0, 0, 0, 0, false},
        {AppEvent_LoadingScreenFinished, AppFlow_LoadingScreen, 1, 0, 0, 2, 0, true},
        {AppEvent_LoadingScreenFinished, AppFlow_LoadingScreen, 1, 2, 0, 2, 0, false},
        {AppEvent_LoadingScreenFinished, AppFlow_LoadingScreen, 79, 0, 0, 80, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(enumToString(c.type)) + " at " + std::to_string(c.current));
        AppFlowStateMachine flow = flowAt(c.state, AppFlow_Loading, c.current);
        yorla::EventQueue events(64);
        post(events, c.type);
        // The last two values are the level to continue and the highest level won, as they stand
        // before the event.
        SavegamePOD progress{1, {0, 0}, c.level, c.highest};
        bool save = false, quit = false;
        const AppEventsOutcome outcome = appFlow_processEvents(events, flow, progress, save, quit);
        EXPECT_EQ(progress.level, c.wantLevel);
        EXPECT_EQ(progress.highest, c.wantHighest);
        EXPECT_EQ(save, c.wantSave);
        // A level played to its end is won, even where it changes nothing stored.
        EXPECT_EQ(outcome.levelWon, c.type == AppEvent_LevelFinished && c.state == AppFlow_Game && c.current < 80);
        EXPECT_FALSE(outcome.progressRead);
        EXPECT_FALSE(quit);
    }
}

// All five events are handled in one call and in the order of posting. The unknown type 42 is
// logged and passed over, and the Quit behind it still counts.
TEST_F(AppFlowTest, QuitSavegameEventsAndNames) {
    RecordingSlot log(0);
    yorla::EventQueue events(64);
    post(events, AppEvent_SavegameFound);
    post(events, AppEvent_SavegameMissing);
    SavegameLoadedEvent loaded{"ok", 1};
    ASSERT_NE(events.enqueueEvent(&loaded, sizeof(loaded), AppEvent_SavegameLoaded), nullptr);
    post(events, AppEventType(42));
    post(events, AppEvent_Quit);
    AppFlowStateMachine flow = flowAt(AppFlow_Game, AppFlow_Loading, 5);
    flow.changed = 0;
    // Both numbers lie beyond the 80 levels on purpose. They come out as 80, and without a save
    // being asked for.
    SavegamePOD progress{1, {0, 0}, 93, 81};
    bool save = false, quit = false;
    EXPECT_TRUE(appFlow_processEvents(events, flow, progress, save, quit).progressRead);
    EXPECT_TRUE(quit);
    EXPECT_FALSE(save);
    EXPECT_EQ(progress.level, 80);
    EXPECT_EQ(progress.highest, 80);
    EXPECT_EQ(flow.state, AppFlow_Game);
    EXPECT_EQ(flow.changed, 0);
    EXPECT_EQ(log.recorder.messages(),
              (std::vector<std::string>{"Event: SavegameFound", "Event: SavegameMissing", "Event: SavegameLoaded",
                                        "Event: <Invalid AppEventType>", "Event: Quit"}));
    // The second member is 0 here, for a read that failed, so the outcome must not report progress
    // as read.
    SavegameLoadedEvent failed{"Path not found", 0};
    ASSERT_NE(events.enqueueEvent(&failed, sizeof(failed), AppEvent_SavegameLoaded), nullptr);
    EXPECT_FALSE(appFlow_processEvents(events, flow, progress, save, quit).progressRead);

    const char* const eventNames[] = {"Invalid",         "LevelFinished",   "VideoFinished",
                                      "LoadingScreenFinished", "Quit",     "LoadingComplete",
                                      "SavegameFound",   "SavegameMissing", "SavegameLoaded",
                                      "<Invalid AppEventType>"};
    // The names begin with type -1, which is why the index is type + 1: LevelFinished, type 0, is
    // the second entry. Type 8 is the first one past the known types.
    for (int type = -1; type <= 8; ++type) {
        EXPECT_STREQ(enumToString(AppEventType(type)), eventNames[type + 1]);
    }
    EXPECT_STREQ(enumToString(AppEventType(-2)), "<Invalid AppEventType>");
    const char* const stateNames[] = {"Launched", "Loading", "Logo", "MainMenu", "Movie",
                                      "Outro", "QuitScreen", "Game", "LoadingScreen", "<Invalid AppFlowState>"};
    for (int state = 0; state <= 9; ++state) {
        EXPECT_STREQ(enumToString(AppFlowState(state)), stateNames[state]);
    }
    EXPECT_STREQ(enumToString(AppFlowState(-1)), "<Invalid AppFlowState>");
}

TEST_F(AppFlowTest, LoadingCallbackGrowsAFullQueueOnce) {
    // Made so small that the eight completions below cannot all fit without the queue growing.
    yorla::EventQueue events(16);
    AppLoadingCallback callback(events);
    EXPECT_TRUE(callback.shouldLoad(yorla::AssetID(1), 2));
    EXPECT_TRUE(callback.shouldLoadChildren(yorla::AssetID(1), 2));
    int posted = 0;
    for (int slot = 0; slot < 8; ++slot) {
        // onComplete takes its payload from this member, so it has to be set before each call.
        callback.slot = slot;
        // Nothing is consumed during the loop; the events pile up until the callback has to
        // enlarge the queue instead of losing one.
        callback.onComplete();
        ++posted;
    }
    EXPECT_GT(events.capacity(), 16u);
    for (int slot = 0; slot < posted; ++slot) {
        int32_t payload = -1;
        // Growing must keep what was already waiting: the slots come back complete and in the
        // order of posting.
        ASSERT_EQ(events.consumeEvent(&payload, sizeof(payload)), AppEvent_LoadingComplete);
        EXPECT_EQ(payload, slot);
    }
    EXPECT_TRUE(events.isEmpty());
}

// The walk-throughs: a frame runs the changed flow's entry action, then the
// frame's events.
namespace {

// Keeps everything that lasts from one frame to the next, so that a test can play a whole passage
// of the game by naming only the events of each frame.
struct FlowRun {
    FakeSlots slots;
    AppFlowStateMachine flow;
    yorla::EventQueue events{64};
    SavegamePOD progress{1, {0, 0}, 0, 0};
    bool save = false, quit = false;
    int32_t appState = 0;
    std::vector<std::string> states;

    // Without the count each load would be refused as outside the script.
    FlowRun() { flow.worldCount = 95; }

    void frame(std::initializer_list<AppEventType> posted = {}) {
        // Comes before the events are posted, so that a completion given for this frame answers
        // the load that this update has just started.
        appFlow_update(flow, slots, appState);
        for (AppEventType type : posted) {
            if (type == AppEvent_LoadingComplete) {
                // levelToLoad is read after the update and names the world being loaded; the slot
                // follows from it as in the program.
                int32_t slot = appFlow_loadingSlot(flow.levelToLoad);
                events.enqueueEvent(&slot, sizeof(slot), type);
                // The fake only writes a load down, so the held world is noted here. Without it
                // the loading screen would ask for its chapter world again and again.
                slots.lastLoaded[slot] = flow.levelToLoad;
            } else {
                events.enqueueStatelessEvent(type);
            }
        }
        // save and quit are passed along from frame to frame, so they tell about the whole run and
        // not the last frame only.
        appFlow_processEvents(events, flow, progress, save, quit);
        states.push_back(enumToString(flow.state));
    }
    // Runs frames until the flow rests.
    void settle() {
        // An entry action may raise the mark again, as the logo's does, so one frame need not be
        // enough. The loop ends once an action leaves the flow where it is, which may also be in
        // Loading, waiting for an event.
        while (flow.changed) {
            frame();
        }
    }
};

} // namespace

// 80 is the logo's world and 90 the menu's. The menu is loaded while the logo plays, and the flow
// waits in Loading until the logo's end is reported.
TEST_F(AppFlowTest, WalkThroughFromStartToTheMenu) {
    FlowRun run;
    run.flow.levelToLoad = 80;
    run.flow.currentLevel = 80;
    run.flow.goToLoading();
    run.frame({AppEvent_LoadingComplete}); // the logo loaded
    EXPECT_EQ(run.flow.state, AppFlow_Logo);
    run.frame({AppEvent_LoadingComplete}); // the logo runs, the menu loads behind it
    EXPECT_EQ(run.flow.state, AppFlow_Loading);
    // Only this update asks for world 90: the logo's entry action set it as the world to load and
    // left the mark raised.
    run.frame();
    EXPECT_EQ(run.flow.state, AppFlow_Loading);
    run.frame({AppEvent_VideoFinished});
    EXPECT_EQ(run.flow.state, AppFlow_MainMenu);
    // Runs the menu's entry action: slot 1 starts, the logo's slot 0 is unloaded and slot 2 is
    // stopped.
    run.settle();
    EXPECT_EQ(run.slots.calls, "load 80@0, run 0, load 90@1, run 1, unload 0, stop 2");
    EXPECT_FALSE(run.save);
}

// The development key finishes the menu: its chapter's loading screen
// starts, the world after it (the logo) plays and the flow comes back to the
// menu, with the loading screen no longer running over it.
TEST_F(AppFlowTest, MenuFinishedByKeyReturnsWithoutALoadingScreenOverIt) {
    FlowRun run;
    run.flow.state = AppFlow_MainMenu;
    run.flow.previous = AppFlow_Loading;
    // 80 is no level, so its chapter falls back to loading world 94, and behind that screen the
    // flow loads 80 itself, the logo.
    run.flow.currentLevel = 80;
    run.flow.levelToLoad = 90;
    run.slots.states[1] = WorldSlotState::Running;
    run.frame({AppEvent_LevelFinished});
    EXPECT_EQ(run.flow.state, AppFlow_LoadingScreen);
    size_t loads = 0;
    // Answers the flow frame by frame until it rests in the menu. The limit of 30 keeps a flow
    // that circles from hanging the test.
    for (int i = 0; i < 30 && !(run.flow.state == AppFlow_MainMenu && !run.flow.changed); ++i) {
        // Counts the loads in the recorded calls. More than were answered so far means that the
        // last frame started one, and the next frame reports it complete.
        size_t started = 0;
        for (size_t at = run.slots.calls.find("load "); at != std::string::npos;
             at = run.slots.calls.find("load ", at + 1)) {
            ++started;
        }
        if (started > loads) {
            loads = started;
            run.frame({AppEvent_LoadingComplete});
        } else if (!run.flow.changed && run.flow.previous == AppFlow_Logo) {
            // No load is open and the flow waits in Loading with the logo behind it, so the end of
            // the logo's video is what it needs.
            run.frame({AppEvent_VideoFinished});
        } else {
            run.frame();
        }
    }
    EXPECT_EQ(run.flow.state, AppFlow_MainMenu);
    // The screen is entered twice. Only the first time, coming from the menu, does it pause slot 1
    // and stop slot 0; on the return from loading 94 it just runs slot 2.
    EXPECT_EQ(run.slots.calls, "pause 1, stop 0, load 94@2, run 2, load 80@0, run 0, load 90@1, run 1, unload 0, stop 2");
    EXPECT_NE(run.slots.states[2], WorldSlotState::Running);
}

TEST_F(AppFlowTest, WalkThroughFromTheMenuIntoALevelAndOn) {
    FlowRun run;
    run.flow.state = AppFlow_MainMenu;
    run.flow.previous = AppFlow_Loading;
    run.slots.lastLoaded[2] = 94;
    run.slots.states[1] = WorldSlotState::Running;
    // The menu picks level index 19.
    run.flow.levelToLoad = 94;
    // Index 19 is the last level of the first chapter, so the next one, 20, needs another loading
    // world.
    run.flow.currentLevel = 19;
    run.flow.goToLoading();
    run.frame({AppEvent_LoadingComplete});
    EXPECT_EQ(run.flow.state, AppFlow_MainMenu);
    // The menu's entry action sees that a level has been chosen and passes on to the loading
    // screen without running a slot.
    run.frame();
    EXPECT_EQ(run.flow.state, AppFlow_LoadingScreen);
    run.frame(); // slot 2 runs, the level loads
    run.frame({AppEvent_LoadingComplete});
    run.settle();
    EXPECT_EQ(run.flow.state, AppFlow_LoadingScreen);
    EXPECT_EQ(run.slots.calls, "load 94@2, pause 1, stop 0, run 2, load 19@0");
    run.slots.calls.clear();
    run.frame({AppEvent_LoadingScreenFinished});
    // The title card of index 19 stores level 20 as the one to continue, before the level is won.
    EXPECT_EQ(run.progress.level, 20);
    run.settle();
    EXPECT_EQ(run.flow.state, AppFlow_Game);
    EXPECT_EQ(run.slots.calls, "run 0, stop 2");
    // Level to level: a new chapter's loading world loads first.
    run.slots.calls.clear();
    run.slots.states[2] = WorldSlotState::Stopped;
    // Winning index 19 makes 20 the highest level and 21 the one to continue, and moves the
    // current index on to 20.
    run.frame({AppEvent_LevelFinished});
    EXPECT_EQ(run.progress.highest, 20);
    EXPECT_EQ(run.progress.level, 21);
    EXPECT_EQ(run.flow.currentLevel, 20);
    run.frame(); // stop 0, load the chapter
    run.frame({AppEvent_LoadingComplete});
    run.settle();
    EXPECT_EQ(run.slots.calls, "stop 0, load 93@2, run 2, load 20@0");
    // Nobody has reported the load of level 20 as complete, so the flow comes to rest in Loading.
    EXPECT_EQ(run.flow.state, AppFlow_Loading);
}

TEST_F(AppFlowTest, WalkThroughTheCutScenesAndTheEnd) {
    // On mobile the final cut-scene, 82, is followed by the quit screen's world, 85.
    s_gameSettings.mobile = true;
    FlowRun run;
    run.flow.state = AppFlow_Game;
    run.flow.previous = AppFlow_LoadingScreen;
    run.flow.currentLevel = 21;
    run.slots.lastLoaded[2] = 93;
    run.frame({AppEvent_LevelFinished});
    EXPECT_EQ(run.flow.levelToLoad, 83);
    EXPECT_EQ(run.progress.level, 23); // CONTINUE plays the cut-scene, then level 23
    run.frame({AppEvent_LoadingComplete});
    EXPECT_EQ(run.flow.state, AppFlow_Movie);
    run.frame(); // the movie preloads chapter 93 for level 22
    EXPECT_EQ(run.flow.currentLevel, 22);
    // The chapter world is now held in slot 2 and the flow is back at the movie, so the end of the
    // video can lead directly to the loading screen.
    run.frame({AppEvent_LoadingComplete});
    EXPECT_EQ(run.flow.state, AppFlow_Movie);
    run.frame({AppEvent_VideoFinished});
    EXPECT_EQ(run.progress.highest, 22);
    EXPECT_EQ(run.progress.level, 23);
    EXPECT_EQ(run.flow.state, AppFlow_LoadingScreen);

    // A second run with its own slots and progress, so nothing from the cut-scene above carries
    // over.
    FlowRun end;
    end.flow.state = AppFlow_Game;
    end.flow.previous = AppFlow_LoadingScreen;
    end.flow.currentLevel = 79;
    end.frame({AppEvent_LevelFinished});
    EXPECT_EQ(end.progress.highest, 80);
    EXPECT_EQ(end.flow.levelToLoad, 82);
    end.frame({AppEvent_LoadingComplete});
    EXPECT_EQ(end.flow.state, AppFlow_Game);
    // World 82 runs in the Game state but is no level, so its end moves the flow on and leaves the
    // progress alone.
    end.frame({AppEvent_LevelFinished});
    EXPECT_EQ(end.flow.levelToLoad, 85);
    end.frame({AppEvent_LoadingComplete});
    EXPECT_EQ(end.flow.state, AppFlow_QuitScreen);
    end.frame({AppEvent_LevelFinished});
    EXPECT_EQ(end.flow.levelToLoad, 86);
    end.frame({AppEvent_LoadingComplete});
    EXPECT_EQ(end.flow.state, AppFlow_MainMenu);
    EXPECT_EQ(end.progress.highest, 80);
    // There is no level 81, so the level to continue stays at 80 through the cut-scene, the quit
    // screen and the return to the menu.
    EXPECT_EQ(end.progress.level, 80);
}
