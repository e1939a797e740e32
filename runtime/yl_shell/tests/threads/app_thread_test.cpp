// The application frame with its ticks on the "Game" thread.
#include <gtest/gtest.h>

#include "../app_test_support.h"

using namespace yorla;
using apptest::RecordingApp;

namespace {

// The game thread keeps ticking (every tick returns Running) while the main
// thread's third frame quits: the quit must hold, or the run never ends.
TEST(AppThreads, AQuitFromAFrameIsNotUndoneByATick) {
    for (int run = 0; run < 1000; ++run) {
        RecordingApp app;
        app.tickRate = 100000; // ticks back to back: 1000 / rate sleeps 0 ms
        app.frameRate = 0;
        app.quitAtFrame = 3;
        ASSERT_EQ(app.run(0, nullptr), 0) << run;
        ASSERT_GE(app.frames, 3);
        ASSERT_EQ(app.calls.front(), 'C');
        ASSERT_EQ(app.calls.substr(app.calls.size() - 2), "SQ");
    }
}

TEST(AppThreads, WithoutTicksTheGameThreadEndsAtOnce) {
    RecordingApp app;
    app.tickRate = 0;
    app.quitAtFrame = 1;
    EXPECT_EQ(app.run(0, nullptr), 0);
    EXPECT_EQ(app.steps(), "CGFSQ");
    EXPECT_EQ(app.tickCount, 0);
}

} // namespace
