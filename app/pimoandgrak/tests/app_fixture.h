// The application over the sample depot beside the program, on the null
// display and the null audio back end, with the host ticks in the test's hand.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>

#include "log_test_support.h"
#include "pimoandgrak/program/game_app.h"
#include "pimoandgrak/program/game_entry.h"
#include "settings_fixture.h"
#include "yl_runtime/yl_filesystem.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_thread.h"
#include "yl_runtime/yl_time.h"

namespace pimoandgrak {

inline int64_t s_ticks = 0;
inline int64_t fakeTicks() {
    return s_ticks;
}

class GameAppTest : public SettingsTest {
protected:
    static void SetUpTestSuite() { ylFile_exePath = PIMOANDGRAK_BIN_DIR "/tumbleroot"; }

    void SetUp() override {
        SettingsTest::SetUp();
        s_graphicsSettings.backEnd = "null";
        s_audioSettings.backEnd = "Null";
        s_assetsSettings.spec = "applea9";
        // The null device's vsync waits on the clock, which only the test moves.
        s_graphicsSettings.vsync = false;
        s_ticks = 0;
        time_setTickClock(fakeTicks);
    }

    void TearDown() override {
        if (app) {
            stop();
        }
        time_setTickClock(nullptr);
        SettingsTest::TearDown();
    }

    void start() {
        entry.graphicsBackEnd = "null";
        entry.initDepot();
        app = entry.createApp();
        ASSERT_NE(app, nullptr);
        ASSERT_TRUE(app->initialize(entry));
    }

    // The application through the entry's init at `ticks`, as the shell starts it.
    void initThroughEntry(int64_t ticks) {
        s_ticks = ticks;
        entry.graphicsBackEnd = "null";
        s_entry = &entry;
        pimoAndGrak_init();
        app = s_app;
    }

    void stop() {
        // A load in flight waits for its GPU steps on this thread: let it finish.
        const auto end = std::chrono::steady_clock::now() + k_threadWait;
        while (loadInFlight() && std::chrono::steady_clock::now() < end) {
            app->doFrame(app->totalTime);
            ylThread_sleep(1);
        }
        EXPECT_FALSE(loadInFlight()) << "a world's load did not end within a minute";
        entry.shutdownApp(app);
        app = nullptr;
    }

    // One frame at 60 a second, whatever the flow does.
    void frame() {
        s_ticks += 16666667;
        app->totalTime = s_ticks;
        app->doFrame(app->totalTime);
        app->processAppEvents();
    }
    void runFrames(int count) {
        for (int i = 0; i < count; ++i) {
            frame();
        }
    }

    // Frames until the flow is in `state`; false when it does not get there
    // within 600 frames (10 s of the game's time) besides those that wait
    // for a world's load. The loader threads take what a loaded machine
    // gives them: a load has a minute.
    bool runUntil(AppFlowState state) {
        const auto end = std::chrono::steady_clock::now() + k_threadWait;
        for (int counted = 0; counted < 600;) {
            frame();
            if (app->flow.state == state) {
                return true;
            }
            if (!loadInFlight()) {
                ++counted;
            } else if (std::chrono::steady_clock::now() > end) {
                return false;
            } else {
                ylThread_sleep(1);
            }
        }
        return false;
    }

    // Frames until `done` holds, a minute at most: for what another thread
    // brings about (a load, a save).
    bool framesUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + k_threadWait;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            frame();
            ylThread_sleep(1);
        }
        return true;
    }

    bool loadInFlight() const { return app->swapper.worldLoadingCallback.swapper != nullptr; }

    static constexpr std::chrono::seconds k_threadWait{60};

    // Made before the app and freed after TearDown has stopped it: the app's
    // loader threads log into it until then.
    RecordingSlot log{0};
    PimoAndGrakEntry entry{ylMemory_defaultAllocator()};
    PimoandgrakApp* app = nullptr;
};

} // namespace pimoandgrak
