// The application frame on one thread: frames gated by ticks and the frame
// period, the quit paths, a tick rate of 0, and the shell-driven steps.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "app_test_support.h"
#include "input/shell_event_queue.h"
#include "yl_runtime/yl_time.h"

using namespace yorla;
using apptest::RecordingApp;
using apptest::SteppingClock;

namespace {

int64_t millisecond() {
    return ylTime_clockFrequency() / 1000;
}

TEST(App, DefaultsAndBaseSteps) {
    App app;
    EXPECT_STREQ(app.name, "Yorla Engine");
    EXPECT_EQ(app.frameRate, 120);
    EXPECT_EQ(app.tickRate, 60);
    EXPECT_TRUE(app.threaded);
    EXPECT_EQ(app.create(), AppState::Created);
    EXPECT_EQ(app.initGraphics(), AppState::Created);
    EXPECT_EQ(app.frame(), AppState::Running);
    EXPECT_EQ(app.handleInput(), AppState::Running);
    EXPECT_EQ(app.tick(0.5f), AppState::Running);
    EXPECT_EQ(uint32_t(app.quit()), 0u);
}

// The run's letters, not threaded, until the 40th frame quits.
struct GatingCase {
    int32_t tickRate;
    int32_t frameRate;
    const char* pattern; // of the letters between create and quit
};

TEST(App, FramesWaitForATickAndTheFramePeriod) {
    const GatingCase cases[] = {
        // Frames faster than ticks: exactly one frame after each tick.
        {60, 120, "F(TF)+"},
        // No frame limit: a frame after every tick.
        {60, 0, "F(TF)+"},
        // Frames at half the tick rate: never two frames without a tick between.
        {60, 30, "F(T+F)+"},
    };
    for (const GatingCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tickRate << " ticks, " << c.frameRate << " frames");
        SteppingClock clock(millisecond());
        RecordingApp app;
        app.threaded = false;
        app.tickRate = c.tickRate;
        app.frameRate = c.frameRate;
        app.quitAtFrame = 40;
        EXPECT_EQ(app.run(0, nullptr), 0);
        const std::string steps = app.steps();
        ASSERT_EQ(steps.front(), 'C');
        ASSERT_EQ(steps.back(), 'Q');
        EXPECT_TRUE(std::regex_match(steps.substr(1, steps.size() - 2), std::regex(c.pattern))) << steps;
        EXPECT_EQ(app.frames, 40);
        EXPECT_FLOAT_EQ(app.lastTickSeconds, 1.0f / float(c.tickRate));
        EXPECT_EQ(app.calls.find('G'), std::string::npos) << "not threaded: no graphics steps";
    }
}

TEST(App, TicksAreAPeriodApart) {
    SteppingClock clock(millisecond() / 4);
    RecordingApp app;
    app.threaded = false;
    app.quitAtFrame = 20;
    app.run(0, nullptr);
    // 20 frames, each after one tick, the ticks at least 1/60 s apart and the
    // first one period after the start: at least 19 periods of simulated time.
    EXPECT_EQ(app.ticks, 19);
    EXPECT_GE(SteppingClock::s_now, 19 * (ylTime_clockFrequency() / 60));
}

TEST(App, AFrameThatQuitsEndsTheLoop) {
    SteppingClock clock(millisecond());
    RecordingApp looped;
    looped.threaded = false;
    looped.quitAtFrame = 3;
    EXPECT_EQ(looped.run(0, nullptr), 0);
    EXPECT_EQ(looped.steps(), "CFTFTFQ");

    RecordingApp shellDriven;
    shellDriven.threaded = false;
    shellDriven.quitAtFrame = 2;
    shellDriven.onInit();
    int calls = 0;
    while (shellDriven.onFrame()) {
        ASSERT_LT(++calls, 1000);
    }
    EXPECT_EQ(shellDriven.frames, 2);
    EXPECT_EQ(shellDriven.state.load(), AppState::Quit);
    EXPECT_FALSE(shellDriven.onFrame()) << "the quit stays";
    EXPECT_EQ(shellDriven.onShut(), 0);
}

TEST(App, ACreateOtherThanCreatedEndsTheRunWithOne) {
    for (AppState result : {AppState{0}, AppState::Running, AppState::Quit}) {
        RecordingApp app;
        app.createResult = result;
        EXPECT_EQ(app.run(0, nullptr), 1);
        EXPECT_EQ(app.calls, "C");
    }
}

TEST(App, ATickRateOfZeroNeverTicksNorFrames) {
    SteppingClock clock(millisecond());
    RecordingApp app;
    app.threaded = false;
    app.tickRate = 0;
    app.state = AppState::Running;
    App::GameLoop(&app).run();
    EXPECT_EQ(app.ticks, 0);
    EXPECT_EQ(app.tickCount, 0);

    app.onInit();
    EXPECT_EQ(app.tickPeriod, 0u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_TRUE(app.onFrame());
    }
    EXPECT_EQ(app.steps(), "C");
    EXPECT_EQ(app.tickCount, 0);
    app.onShut();
}

TEST(App, ShellStepsOpenTheQueueAndCallInputTwicePerFrame) {
    SteppingClock clock(millisecond());
    const int32_t openers = shell_initCounter;
    RecordingApp app;
    app.threaded = false;
    app.onInit();
    EXPECT_EQ(shell_initCounter, openers + 1);
    EXPECT_NE(shell_eventQueue(), nullptr);
    EXPECT_EQ(app.framePeriod, uint64_t(ylTime_clockFrequency() / 120));
    EXPECT_EQ(app.tickPeriod, uint64_t(ylTime_clockFrequency() / 60));
    while (app.frames < 2) {
        ASSERT_TRUE(app.onFrame());
    }
    EXPECT_EQ(app.onShut(), 0);
    EXPECT_EQ(shell_initCounter, openers);
    // Input at every call, the tick when due, input again before the frame;
    // not threaded the graphics are never set up but are shut.
    EXPECT_TRUE(std::regex_match(app.calls, std::regex("C(I+TIF){2}SQ"))) << app.calls;
}

} // namespace
