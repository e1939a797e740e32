// The application over the sample depot, on the null display and the null
// audio back end: start-up, frames at test-driven ticks, the display
// listener, the debug keys and the shut-down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "debugui/debug_ui.h"
#include "input/input_debugger.h"
#include "input/input_dispatcher.h"
#include "input/shell_event_queue.h"
#include "log_test_support.h"
#include "recording_audio.h"
#include "services/yl_store_files.h"
#include "pimoandgrak/program/game_system_set.h"
#include "yl_assets/manifest.h"
#include "yl_runtime/yl_error.h"
#include "storage_test_support.h"
#include "world/system.h"
#include "yl_graphics/display.h"
#include "yl_graphics/null_plumbing.h"
#include "yl_shell/remote_storage.h"

using namespace pimoandgrak;

namespace {

// Records which scheduler ran it, frame by frame.
class RecordingSystem : public yorla::entity::DefaultSystem {
public:
    RecordingSystem(int index, std::vector<int>& runs) : m_index(index), m_runs(runs) {}
    void frame(const yorla::ComponentPool&, yorla::entity::World&) override { m_runs.push_back(m_index); }

private:
    int m_index;
    std::vector<int>& m_runs;
};

// Counts the input resets the dispatcher hands on.
class ResetCounter : public yorla::InputHandler {
public:
    bool onInput(const yorla::InputEvent& event, const yorla::InputDispatcher&) override {
        resets += event.type == yorla::InputEventType(13);
        return true;
    }
    int resets = 0;
};

bool contains(const std::vector<std::string>& messages, const std::string& text) {
    return std::find(messages.begin(), messages.end(), text) != messages.end();
}

bool anyStartsWith(const std::vector<std::string>& messages, const std::string& start) {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& message) { return message.rfind(start, 0) == 0; });
}

} // namespace

TEST_F(GameAppTest, StartsWithTheLogo) {
    start();
    EXPECT_EQ(app->flow.state, AppFlow_Loading);
    EXPECT_EQ(app->flow.previous, AppFlow_Launched);
    EXPECT_EQ(app->flow.changed, 1);
    EXPECT_EQ(app->flow.worldCount, 95);
    EXPECT_EQ(app->flow.levelToLoad, 80);
    EXPECT_EQ(app->flow.currentLevel, 80);
    EXPECT_STREQ(windowTitle, "Tumbleroot  #1");
    EXPECT_FALSE(g_gameSettings.checkRequirements);
    const yorla::InputDebugEntry* debugEntry = nullptr;
    ASSERT_TRUE(yorla::debugUI_inputDebugger);
    debugEntry = yorla::debugUI_inputDebugger->getMapper(&app->input.mapper);
    ASSERT_NE(debugEntry, nullptr);
    EXPECT_STREQ(debugEntry->name, "Game");
    EXPECT_EQ(debugEntry->table.actionCount, 11);
    EXPECT_EQ(debugEntry->table.rangeCount, 7);

    ASSERT_TRUE(runUntil(AppFlow_Logo));
    frame(); // its entry action
    std::vector<std::string> messages = log.recorder.messages();
    auto at = [&](const std::string& text) {
        return std::find(messages.begin(), messages.end(), text) - messages.begin();
    };
    ASSERT_LT(at("Build 1"), std::ptrdiff_t(messages.size()));
    EXPECT_LT(at("Build 1"), at("Unknown GPU detected, disabling bloom effect"));
    EXPECT_LT(at("Unknown GPU detected, disabling bloom effect"), at("App flow: Launched -> Loading"));
    EXPECT_LT(at("App flow: Launched -> Loading"), at("Loading world cutscenes/logo.xml"));
    EXPECT_LT(at("Loading world cutscenes/logo.xml"), at("App flow: Loading -> Logo"));
    EXPECT_LT(at("App flow: Loading -> Logo"), std::ptrdiff_t(messages.size()));
}

// While the application runs, messages about an asset name it by the
// manifest's path; before and after, the runtime's default text stands.
TEST_F(GameAppTest, AssetMessagesNameThePathWhileTheAppRuns) {
    const uint64_t logo = yorla::Manifest::hashPath("cutscenes/logo.xml").value;
    EXPECT_STREQ(ylErr_lookupAssetPath(logo), "<path lookup failed>");
    start();
    EXPECT_STREQ(ylErr_lookupAssetPath(logo), "cutscenes/logo.xml");
    EXPECT_STREQ(ylErr_lookupAssetPath(0x50919a8fb374967full), "<not in the manifest>");
    EXPECT_STREQ(ylErr_lookupAssetPath(0), "<null>");
    stop();
    EXPECT_STREQ(ylErr_lookupAssetPath(logo), "<path lookup failed>");
}

TEST_F(GameAppTest, StartLevels) {
    struct Case {
        bool test;
        const char* startLevel;
        int toLoad; // -2: the menu world's index
        int current;
        const char* logged;
    };
    const Case cases[] = {
        {true, "cutscenes/logo.xml", 0, 0, "Running in test mode"},
        {false, "menus/main.xml", -2, -1, nullptr},
        {false, "levels/nothere.xml", 80, 80, "Unknown start level 'levels/nothere.xml'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startLevel);
        s_testSettings.test = c.test;
        s_developmentSettings.startLevel = c.startLevel;
        s_gameSettings.checkRequirements = true;
        start();
        int toLoad = c.toLoad == -2 ? app->swapper.getAssetIndex("menus/main.xml") : c.toLoad;
        EXPECT_GE(toLoad, 0);
        EXPECT_EQ(app->flow.levelToLoad, toLoad);
        EXPECT_EQ(app->flow.currentLevel, c.current);
        if (c.logged) {
            EXPECT_TRUE(contains(log.recorder.messages(), c.logged));
        }
        stop();
    }
}

TEST_F(GameAppTest, FramesRunTheSelectedSchedulerOfEachHeldSlot) {
    start();
    std::vector<int> runs;
    for (int index = 0; index < k_schedulerCount; ++index) {
        app->swapper.getScheduler(index)->addSystem(gameSystem_create<RecordingSystem>(index, runs));
    }
    ASSERT_TRUE(runUntil(AppFlow_Logo));
    // The logo runs in slot 0, the menu loads behind it into slot 1.
    runs.clear();
    runFrames(3);
    ASSERT_FALSE(runs.empty());
    EXPECT_TRUE(std::all_of(runs.begin(), runs.end(), [](int index) { return index == 0; }));

    app->swapper.slots[0].activeScheduler = 1;
    runs.clear();
    frame();
    EXPECT_EQ(runs, std::vector<int>{3});
    app->swapper.slots[0].activeScheduler = 0;

    // An inactive display still runs the frame.
    yorla::Display::instanceMutable()->onFocusChange(false);
    runs.clear();
    frame();
    EXPECT_FALSE(app->displayActive);
    EXPECT_EQ(runs, std::vector<int>{0});
    yorla::Display::instanceMutable()->onFocusChange(true);
    frame();
    EXPECT_TRUE(app->displayActive);
    stop(); // while the systems' record lives
}

namespace {

// A window whose state the test sets.
class StateWindow : public yorla::DisplayWindow {
public:
    bool setState(yorla::WindowState state) override {
        current = state;
        return true;
    }
    yorla::WindowState state() const override { return current; }
    void setTitle(const char*) override {}
    void setIcon(const yorla::RGBABitmap&) override {}
    yorla::OpaqueMouseCursor* createCursor(const yorla::RGBABitmap&, int, int) override { return nullptr; }
    yorla::OpaqueMouseCursor* createSystemCursor(yorla::SystemMouseCursor) override { return nullptr; }
    void destroyCursor(yorla::OpaqueMouseCursor*) override {}
    yorla::OpaqueMouseCursor* setCursor(yorla::OpaqueMouseCursor*) override { return nullptr; }
    void setCursorPosition(int, int) override {}
    void setCursorVisible(bool) override {}
    void swapBuffers(yorla::VSync) override {}
    void processEvents(yorla::EventQueue&) override {}
    void* handle() const override { return nullptr; }

    yorla::WindowState current = yorla::WindowState::Windowed;
};

} // namespace

// A window that cannot be seen is an app in the background: the display
// counts as inactive (the frame sleeps), nothing is presented and every
// channel is silent, the ambient loop of a level that starts then included,
// until the window is back; the worlds still run.
TEST_F(GameAppTest, AWindowThatCannotBeSeenDrawsNothingAndIsSilentUntilItIsBack) {
    registerRecordingAudio();
    audioRecord() = AudioRecord{};
    s_audioSettings.backEnd = "Recording";
    s_audioSettings.effectsVolume = 100.0f;
    s_developmentSettings.startLevel = "levels/level01.xml";
    start();
    yorla::Display* display = yorla::Display::instanceMutable();
    ASSERT_EQ(display->device, &yorla::s_graphicsPlumbing);
    StateWindow window;
    yorla::DisplayWindow* previous = display->window;
    display->window = &window;
    const yorla::AudioDevice& audio = *app->parts.audioDevice;
    auto volumes = [&] {
        std::vector<float> all;
        for (int64_t c = 0; c < audio.channelCount; ++c) {
            all.push_back(audio.channels[c]->volume);
        }
        return all;
    };

    window.current = yorla::WindowState::NoDrawing;
    ASSERT_TRUE(runUntil(AppFlow_Game));
    runFrames(3); // the level's first frames: its ambient loop opens
    EXPECT_FALSE(app->displayActive);
    // The device's pacing starts at the first present after its start.
    EXPECT_EQ(yorla::s_graphicsPlumbing.nextPresent, 0);
    ASSERT_FALSE(volumes().empty());
    EXPECT_EQ(volumes(), std::vector<float>(volumes().size(), 0.0f));
    EXPECT_EQ(audioRecord().loudPlays(), std::vector<std::string>{});

    window.current = yorla::WindowState::Windowed;
    runFrames(2);
    EXPECT_TRUE(app->displayActive);
    EXPECT_NE(yorla::s_graphicsPlumbing.nextPresent, 0);
    EXPECT_EQ(volumes(), std::vector<float>(volumes().size(), 1.0f));
    EXPECT_GT(app->framesPresented, 0);
    // The log tells when the window went and came back, and that nothing was presented between.
    EXPECT_TRUE(anyStartsWith(log.recorder.messages(), "Window out of sight, not drawn after 0 frames presented ("));
    EXPECT_TRUE(anyStartsWith(log.recorder.messages(), "Window back in sight after 0 frames presented ("));
    display->window = previous;
}

// A soak test that starts past the last level says so in one warning line
// and ends the run at its first frame with nothing loaded; the last level
// itself is played.
TEST_F(GameAppTest, ASoakTestStartPastTheLastLevelWarnsAndPlaysNothing) {
    s_testSettings.test = true;
    for (int32_t testStart : {80, 81, 1000, 79}) {
        SCOPED_TRACE(testStart);
        s_testSettings.testStart = testStart;
        const size_t before = log.recorder.messages().size();
        start();
        runFrames(3);
        std::vector<std::string> messages = log.recorder.messages();
        messages.erase(messages.begin(), messages.begin() + std::ptrdiff_t(before));
        const std::string warning = "Command line: '--testStart=" + std::to_string(testStart) +
                                    "' not taken: past the last level (it takes 0 to 79); the soak test plays nothing";
        const bool loaded = std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
            return m.rfind("Loading world", 0) == 0;
        });
        if (testStart < 80) {
            EXPECT_FALSE(contains(messages, warning));
            EXPECT_FALSE(app->quit);
            EXPECT_TRUE(loaded);
        } else {
            EXPECT_EQ(std::count(messages.begin(), messages.end(), warning), 1);
            EXPECT_TRUE(contains(messages, "Soak test complete"));
            EXPECT_TRUE(app->quit);
            EXPECT_FALSE(loaded);
            EXPECT_NE(app->flow.state, AppFlow_Loading);
        }
        stop();
    }
}

TEST_F(GameAppTest, FrameCallbackKeepsTicksAndQuitsAtTheNextCall) {
    initThroughEntry(1000000);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->previousFrameTime, 1000000 - 16666);
    EXPECT_EQ(app->totalTime, 0);
    s_rendererSettings.maxFrameRate = 0;
    s_ticks = 2000000;
    EXPECT_TRUE(pimoAndGrak_frame());
    EXPECT_EQ(app->totalTime, 2000000 - (1000000 - 16666));
    EXPECT_EQ(app->previousFrameTime, 2000000);
    app->events.enqueueStatelessEvent(AppEvent_Quit);
    s_ticks = 3000000;
    EXPECT_TRUE(pimoAndGrak_frame());
    EXPECT_TRUE(app->quit);
    s_ticks = 4000000;
    EXPECT_FALSE(pimoAndGrak_frame());
    EXPECT_EQ(app->previousFrameTime, 3000000);
    s_app = nullptr;
    s_entry = nullptr;
}

// The limiter sleeps what is left of the budget after a short frame, but not
// after the first one: its interval from the time base is made up.
namespace {
std::vector<int64_t> s_slept;
} // namespace

TEST_F(GameAppTest, FrameLimiterSleepsFromTheSecondFrameOn) {
    s_slept.clear();
    frameLimiter_setSleep([](int64_t millis) { s_slept.push_back(millis); });
    s_rendererSettings.maxFrameRate = 300; // 3,333,333 ns a frame
    initThroughEntry(1000000);
    ASSERT_NE(app, nullptr);
    const int64_t starts[] = {1500000, 2500000, 22500000, 23000000};
    for (int64_t start : starts) {
        s_ticks = start;
        EXPECT_TRUE(pimoAndGrak_frame());
    }
    // 1 ms after the first frame: 2 ms left; after a 20 ms frame nothing; 0.5 ms after it: 2.
    EXPECT_EQ(s_slept, (std::vector<int64_t>{2, 2}));
    frameLimiter_setSleep(nullptr);
    s_app = nullptr;
    s_entry = nullptr;
}

// A sleep that takes its time on the test's clock, as a real one does.
void sleepOnTheClock(int64_t millis) {
    s_slept.push_back(millis);
    s_ticks += millis * 1000000;
}

// N frames a second means N: with 5 ms of work between the calls (the frame
// and the presenting) every frame sleeps the rest of its 100 ms, not only
// every other one, whose interval from the previous start held the sleep.
TEST_F(GameAppTest, FrameLimiterHoldsTheRateItIsGiven) {
    s_slept.clear();
    frameLimiter_setSleep(sleepOnTheClock);
    s_rendererSettings.maxFrameRate = 10;
    initThroughEntry(1000000);
    ASSERT_NE(app, nullptr);
    std::vector<int64_t> starts;
    for (int i = 0; i < 12; ++i) {
        s_ticks += 5000000;
        starts.push_back(s_ticks);
        EXPECT_TRUE(pimoAndGrak_frame());
    }
    for (size_t i = 2; i < starts.size(); ++i) {
        EXPECT_EQ(starts[i] - starts[i - 1], 100000000) << "frame " << i;
    }
    frameLimiter_setSleep(nullptr);
    s_app = nullptr;
    s_entry = nullptr;
}

// A sleep as a real one takes: a little longer than asked.
void sleepOnTheClockLate(int64_t millis) {
    s_slept.push_back(millis);
    s_ticks += millis * 1000000 + 80000;
}

// N frames a second is N, within 2%: the whole milliseconds the limiter
// sleeps leave part of each budget over, and a sleep runs late, which the
// next frames make up for instead of running faster or slower throughout.
TEST_F(GameAppTest, FrameLimiterHoldsEachRateWithinTwoPercent) {
    struct Case {
        int32_t rate;
        std::vector<int64_t> work; // ns a frame, in turn
    };
    const Case cases[] = {
        {30, {1000000}},  {30, {5000000}},  {60, {1000000}},  {60, {3000000}},
        {60, {5000000}},  {120, {1000000}}, {120, {5000000}}, {144, {1000000}},
        {144, {5000000}}, {144, {1000000, 3000000, 5000000, 2000000, 4000000}},
    };
    frameLimiter_setSleep(sleepOnTheClockLate);
    initThroughEntry(1000000);
    ASSERT_NE(app, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " a second, " + std::to_string(c.work[0]) + " ns of work");
        s_rendererSettings.maxFrameRate = c.rate;
        // Two seconds' frames to settle in, then two to count.
        const int frames = 2 * c.rate;
        int64_t first = 0;
        for (int i = 0; i < 2 * frames; ++i) {
            if (i == frames) {
                first = s_ticks;
            }
            EXPECT_TRUE(pimoAndGrak_frame());
            s_ticks += c.work[size_t(i) % c.work.size()];
        }
        const double seconds = double(s_ticks - first) / 1e9;
        const double rate = frames / seconds;
        EXPECT_NEAR(rate, c.rate, c.rate * 0.02);
    }
    frameLimiter_setSleep(nullptr);
    s_app = nullptr;
    s_entry = nullptr;
}

TEST_F(GameAppTest, DisplayResizeAndFocusLossResetInput) {
    start();
    ResetCounter counter;
    app->input.dispatcher.addInputHandler(&counter);
    yorla::Display* display = yorla::Display::instanceMutable();
    display->onResize(display->width() + 10, display->height() + 10, 0, 0);
    EXPECT_EQ(counter.resets, 1);
    display->onFocusChange(false);
    EXPECT_EQ(counter.resets, 2);
    display->onFocusChange(true);
    EXPECT_EQ(counter.resets, 2);
    app->input.dispatcher.removeInputHandler(&counter);
}

TEST_F(GameAppTest, DebugKeysOnlyWithDevelopmentEnabled) {
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        resetAllSettings();
        SetUp();
        s_developmentSettings.enabled = enabled;
        start();
        while (!app->events.isEmpty()) {
            app->events.skipEvent();
        }
        bool effect = g_rendererSettings.postEffectEnabled;
        float alpha = g_rendererSettings.postEffectAlpha;
        auto press = [&](uint32_t key) {
            app->input.dispatcher.raiseInputEvent(
                yorla::InputEvent::fromKey(yorla::KeyCode{key}, yorla::InputEventType::KeyDown));
        };
        press(110);
        press(282);
        press(283);
        press(283);
        press(284);
        app->input.dispatcher.raiseInputEvent(
            yorla::InputEvent::fromKey(yorla::KeyCode{110}, yorla::InputEventType::KeyUp));
        if (enabled) {
            EXPECT_EQ(app->events.peekEvent(), AppEvent_LevelFinished);
            app->events.skipEvent();
            EXPECT_TRUE(app->events.isEmpty());
            EXPECT_EQ(g_rendererSettings.postEffectEnabled, !effect);
            EXPECT_NEAR(g_rendererSettings.postEffectAlpha, alpha - 0.01f, 1e-6f);
        } else {
            EXPECT_TRUE(app->events.isEmpty());
            EXPECT_EQ(g_rendererSettings.postEffectEnabled, effect);
            EXPECT_EQ(g_rendererSettings.postEffectAlpha, alpha);
        }
        stop();
    }
}

TEST_F(GameAppTest, ShutdownReleasesTheShellQueueAndTheDisplay) {
    start();
    ASSERT_TRUE(runUntil(AppFlow_Logo));
    EXPECT_NE(shell_eventQueue(), nullptr);
    EXPECT_TRUE(yorla::Display::displayCreated());
    stop();
    EXPECT_EQ(shell_eventQueue(), nullptr);
    EXPECT_FALSE(yorla::Display::displayCreated());
    EXPECT_EQ(entry.assetCache.depot, nullptr);
    EXPECT_FALSE(contains(log.recorder.messages(), "Savegame state changed from Loaded to Saving"));
}

namespace {

bool anyContains(const std::vector<std::string>& messages, const std::string& text) {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& message) { return message.find(text) != std::string::npos; });
}

// The application over the remote storage, on the cloud store (which the
// caller has set up) or the local directory, once the progress is looked up.
class GameAppStorage : public GameAppTest {
protected:
    void startLoaded(bool cloudBackEnd) {
        ylCloudKv_setIdentityAvailable(cloudBackEnd);
        yorla::StorageConfig config;
        config.applicationName = "Tumbleroot";
        config.useCloud = true;
        yorla::remoteStorage_init(config);
        start();
        ASSERT_TRUE(framesUntil([&] { return app->cloudSave.state == yorla::SavegameState::Loaded; }))
            << "the progress was never looked up";
    }

    // A record of level and highest stored in the cloud store's file, as an earlier run left it.
    static void storeProgress(const std::string& storePath, const std::string& name, int level, int highest) {
        SavegamePOD stored;
        clearSavegame(stored);
        stored.level = level;
        stored.highest = highest;
        YlCloudKvStore* owner = ylCloudKv_open(storePath.c_str());
        ASSERT_TRUE(ylCloudKv_setData(owner, name.c_str(), &stored, sizeof(stored)));
        ASSERT_TRUE(ylCloudKv_synchronize(owner));
        ylCloudKv_close(owner);
    }
};

} // namespace

// A quit while the progress is being written: the write is finished, not
// dropped, and the storage shuts with no entry left open. (A quit during the
// look-up is the program test of two one-frame starts.)
TEST_F(GameAppStorage, ShutdownFinishesTheProgressWriteInFlight) {
    for (bool cloudBackEnd : {false, true}) {
        SCOPED_TRACE(cloudBackEnd ? "cloud" : "local directory");
        TempDir home;
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        CloudScope cloud(false);
        ASSERT_NO_FATAL_FAILURE(startLoaded(cloudBackEnd));
        std::string name = app->cloudSave.fileName;
        app->progress.highest = 7;
        app->cloudSave.saveRequested = true;
        frame();
        ASSERT_EQ(app->cloudSave.state, yorla::SavegameState::Saving);
        ASSERT_NE(app->cloudSave.pendingFile, 0u);
        stop();
        yorla::remoteStorage_shut();
        unsetenv("XDG_DATA_HOME");
        EXPECT_FALSE(anyContains(log.recorder.messages(), "leaked"));
        EXPECT_FALSE(anyContains(log.recorder.messages(), "invalid handle"));

        std::vector<uint8_t> stored;
        if (cloudBackEnd) {
            YlCloudKvStore* store = ylCloudKv_open((cloud.dir / k_cloudKvFileName).c_str());
            YlCloudKvObject object;
            EXPECT_EQ(ylCloudKv_objectForKey(store, name.c_str(), &object), YlCloudKvType::data);
            stored = object.bytes;
            ylCloudKv_close(store);
        } else {
            stored = readWholeFile(home / ("Tumbleroot/" + name));
        }
        // version, time (two words), level, highest
        ASSERT_EQ(stored.size(), 20u);
        EXPECT_EQ(stored[0], 1u);
        EXPECT_EQ(stored[16], 7u);
    }
}

// The store in a data folder of another user, where no lock can be made: the
// progress in it is shown, the player is warned once that it will not be
// saved (not again when a save then fails), in one line that names the file
// that refused, whole however deep the folder, and the store's file is left
// as it was.
TEST_F(GameAppStorage, ProgressInAFolderThatCannotBeWrittenIsShownAndNotSaved) {
    CloudScope cloud(false);
    // Deep enough that a message cut at a few hundred bytes loses the file's name.
    std::string folder = cloud.dir.path;
    for (int i = 0; i < 8; ++i) {
        folder += "/a-folder-of-the-players-own-a-little-deeper-than-the-last-one-" + std::to_string(i);
    }
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    YlCloudKvConfig config;
    config.directory = folder.c_str();
    ylCloudKv_configure(&config);
    const std::string name = std::string(g_productSettings.applicationIdentifier) + ".levelprogress";
    const std::string storePath = folder + "/" + k_cloudKvFileName;
    ASSERT_NO_FATAL_FAILURE(storeProgress(storePath, name, 4, 6));
    const std::vector<uint8_t> before = readWholeFile(storePath);
    // No lock file there, and none may be made (another user's lock file,
    // there, would be no gate).
    remove((storePath + ".lock").c_str());
    ylStore_setFaultHook(
        [](YlStoreCall call, YlStoreSite site, const char*, void*) {
            return call == YlStoreCall::open && site == YlStoreSite::lock ? EACCES : 0;
        },
        nullptr);
    static std::vector<std::string> s_storeLines;
    s_storeLines.clear();
    ylCloudKv_setLogCallback([](YlPlatformLogLevel, const char* text, void*) { s_storeLines.emplace_back(text); },
                             nullptr);
    ASSERT_NO_FATAL_FAILURE(startLoaded(true));
    EXPECT_EQ(app->progress.level, 4);
    EXPECT_EQ(app->progress.highest, 6);

    app->progress.highest = 7;
    app->cloudSave.saveRequested = true;
    frame();
    EXPECT_TRUE(framesUntil([&] { return app->cloudSave.state != yorla::SavegameState::Saving; }));
    EXPECT_EQ(app->cloudSave.state, yorla::SavegameState::Loaded) << "the write fails";
    stop();
    yorla::remoteStorage_shut();
    ylStore_setFaultHook(nullptr, nullptr);
    ylCloudKv_setLogCallback(nullptr, nullptr);

    const std::string warning = "Your progress will not be saved (Couldn't open " + storePath + ".lock: " +
                                std::strerror(EACCES) + ").";
    int warned = 0;
    int toldOfFailure = 0;
    int endLines = 0;
    int linesOfIt = 0;
    for (const RecordedEntry& entry : log.recorder.entries()) {
        warned += entry.message == warning && entry.level == YL_LOG_WARNING;
        const bool unsaved = entry.message.rfind("Your progress could not be saved (", 0) == 0;
        // The run's end says in its last line what it could not save, and why.
        const bool endLine = unsaved && entry.file.find("cloud_save") != std::string::npos;
        endLines += endLine && entry.message.find(storePath) != std::string::npos;
        toldOfFailure += unsaved && !endLine;
        // The failed write's own record names its cause too; the news is told once.
        linesOfIt += entry.message.find(storePath) != std::string::npos &&
                     entry.message.rfind("Savegame write failed", 0) != 0 && !endLine;
    }
    for (const std::string& line : s_storeLines) {
        linesOfIt += line.find(storePath) != std::string::npos;
    }
    EXPECT_EQ(warned, 1);
    EXPECT_EQ(linesOfIt, 1) << "the news is one line in the log";
    EXPECT_EQ(toldOfFailure, 0);
    EXPECT_EQ(endLines, 1);
    EXPECT_TRUE(anyContains(log.recorder.messages(),
                            "Savegame write failed: iCloud sync error: Couldn't open " + storePath + ".lock"))
        << "the failure is still logged, with its cause";
    EXPECT_EQ(readWholeFile(storePath), before);
}

// A cloud store whose folder cannot be read (its lock file cannot be made,
// its file cannot be opened): the player is told once, in one box, that the
// progress could not be read and is saved once it can be; and once the
// folder is allowed, the next save reads the store and keeps the progress.
TEST_F(GameAppStorage, AStoreThatCannotBeReadIsToldInOneBoxAndSavedOnceItCanBe) {
    CloudScope cloud(false);
    const std::string storePath = cloud.dir / k_cloudKvFileName;
    const std::string name = std::string(g_productSettings.applicationIdentifier) + ".levelprogress";
    ASSERT_NO_FATAL_FAILURE(storeProgress(storePath, name, 4, 6));
    static std::atomic<bool> s_unreadable;
    s_unreadable = true;
    ylStore_setFaultHook(
        [](YlStoreCall call, YlStoreSite site, const char*, void*) {
            const bool refused =
                call == YlStoreCall::open && (site == YlStoreSite::lock || site == YlStoreSite::file);
            return refused && s_unreadable.load() ? EACCES : 0;
        },
        nullptr);
    ASSERT_NO_FATAL_FAILURE(startLoaded(true));
    ASSERT_TRUE(app->cloudSave.storeUnread());
    for (int i = 0; i < 5; ++i) {
        frame();
    }
    std::vector<std::string> boxes;
    for (const RecordedEntry& entry : log.recorder.entries()) {
        if (entry.file.find("platform") != std::string::npos && entry.message.rfind("Your ", 0) == 0) {
            boxes.push_back(entry.message);
        }
    }
    ASSERT_EQ(boxes.size(), 1u) << testing::PrintToString(boxes);
    EXPECT_EQ(boxes[0], "Your progress could not be read (iCloud sync error: Couldn't open " + storePath +
                            ": " + std::strerror(EACCES) + "); it will not be saved until it can be.");

    s_unreadable = false;
    app->progress.highest = 7;
    app->cloudSave.saveRequested = true;
    EXPECT_TRUE(framesUntil([&] { return app->cloudSave.state == yorla::SavegameState::Saved; }))
        << yorla::savegameState_name(app->cloudSave.state);
    stop();
    yorla::remoteStorage_shut();
    ylStore_setFaultHook(nullptr, nullptr);
    YlCloudKvStore* after = ylCloudKv_open(storePath.c_str());
    YlCloudKvObject object;
    ASSERT_EQ(ylCloudKv_objectForKey(after, name.c_str(), &object), YlCloudKvType::data);
    ylCloudKv_close(after);
    ASSERT_EQ(object.bytes.size(), sizeof(SavegamePOD));
    SavegamePOD saved;
    memcpy(&saved, object.bytes.data(), sizeof(saved));
    EXPECT_EQ(saved.highest, 7);
}
