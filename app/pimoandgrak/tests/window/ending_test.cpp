// The game's window out of sight and its X server gone: an iconified or
// hidden window is not drawn and the game sleeps until it is back; a server
// lost at any moment of the start ends the run with status 1 and one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "window_fixture.h"
#include "x_session.h"

using namespace windowtest;

namespace {

constexpr double k_start = 60.0; // seconds for a window, a world on a loaded machine

bool waitUntil(double seconds, const std::function<bool()>& holds) {
    const double end = nowSeconds() + seconds;
    while (!holds()) {
        if (nowSeconds() > end) {
            return false;
        }
        sleepSeconds(0.05);
    }
    return true;
}

class EndingTest : public XServerTest {};

// The count of window images the graphics layer swapped, as the game logs it
// in its last line starting with `prefix` ("... after N frames presented (M
// window images swapped)"); -1 when none. The layer counts at the swap itself,
// so a frame presented by any path of the game counts, not only the ones its
// own out-of-sight guard lets through.
long long imagesSwappedAt(const std::string& output, const std::string& prefix) {
    const size_t at = output.rfind(prefix);
    if (at == std::string::npos) {
        return -1;
    }
    long long frames = -1;
    long long images = -1;
    return std::sscanf(output.c_str() + at + prefix.size(), " after %lld frames presented (%lld window images swapped)",
                       &frames, &images) == 2
               ? images
               : -1;
}

// Out of sight the game presents no frame and sleeps: the graphics layer's
// count of swapped images, logged when the window went and when it came
// back, grows by no more than the frames still in flight when it went; and
// over a stretch the game uses a small share of one processor, a share that
// a loaded machine does not push near what drawing as fast as it can takes.
// Back in sight it draws again.
TEST_F(EndingTest, AWindowOutOfSightIsNotDrawnAndTheGameSleepsUntilItIsBack) {
    struct Case {
        const char* name;
        bool windowManager;
        void (GameRun::*away)();
    };
    const Case cases[] = {
        {"iconified by the window manager", true, &GameRun::iconify},
        {"unmapped by another client", false, &GameRun::hide},
    };
    constexpr double k_stretch = 4.0;  // seconds of processor time looked at
    constexpr double k_sleeping = 0.2; // processors' worth, at most, while out of sight
    constexpr long long k_framesInFlight = 2; // the graphics layer's frames committed, not yet swapped
    const std::string k_away = "Window out of sight, not drawn";
    const std::string k_back = "Window back in sight";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XServer own;
        std::string error;
        ASSERT_TRUE(own.start(1280, 720, &error)) << error;
        if (c.windowManager) {
            ASSERT_TRUE(own.startWindowManager(&error)) << error;
        }
        GameRun game(own, {"--startLevel=levels/level01.xml"}); // full screen: the most to draw
        startGame(game);
        ASSERT_TRUE(game.waitForOutput("App flow: Loading -> Game", k_start)) << game.output();

        (game.*c.away)();
        ASSERT_TRUE(waitUntil(k_start, [&] { return !game.viewable(); })) << "the window stays in sight";
        ASSERT_TRUE(game.waitForOutput(k_away, k_start)) << "the game never saw its window go\n" << game.output();
        const double before = game.cpuSeconds();
        const double from = nowSeconds();
        sleepSeconds(k_stretch);
        const double away = (game.cpuSeconds() - before) / (nowSeconds() - from);
        printf("%s: %.3f of a processor out of sight\n", c.name, away);
        EXPECT_LT(away, k_sleeping) << game.output();

        game.show();
        ASSERT_TRUE(game.waitForWindow(k_start)) << "the window did not come back\n" << game.output();
        ASSERT_TRUE(game.waitForOutput(k_back, k_start)) << "the game never saw its window back\n" << game.output();
        const std::string output = game.output();
        const long long wentAt = imagesSwappedAt(output, k_away);
        const long long backAt = imagesSwappedAt(output, k_back);
        EXPECT_GT(wentAt, 0) << output;
        // A frame committed before the window went may be swapped after.
        EXPECT_GE(backAt, wentAt) << output;
        EXPECT_LE(backAt, wentAt + k_framesInFlight) << "images swapped out of sight\n" << output;
        EXPECT_TRUE(game.waitForFrames(1, k_start)) << "nothing drawn once the window is back\n" << game.output();
        ASSERT_TRUE(game.running()) << game.output();
        closeAndExpectStatusZero(game);
    }
}

// Twenty runs in all, five at once in each of four tests.
class XServerLostTest : public EndingTest, public ::testing::WithParamInterface<int> {};

// Runs whose X server is killed at a moment drawn at random over the start:
// the window made, the logo loading, its movie playing. Each ends with status
// 1 and the one line that names the loss; never by SIGPIPE, never with the X
// libraries' own complaints. An orderly end the X libraries stall is cut
// short by the lost display's own fuse (2 s); a run that outlives it many
// times over in the minute given from its loss has hung.
TEST_P(XServerLostTest, AtAnyMomentOfTheStartTheRunEndsWithStatusOneAndOneLine) {
    constexpr int k_together = 5;    // runs at once
    constexpr double k_latest = 3.0; // seconds after the window shows
    std::random_device seeder;
    const unsigned seed = seeder();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> moment(0.0, k_latest);
    const int first = GetParam() * k_together;
    struct Run {
        std::unique_ptr<XServer> server;
        std::unique_ptr<GameRun> game;
        double killAt = 0;
        bool killed = false;
    };
    std::vector<Run> runs(k_together);
    for (Run& run : runs) {
        run.server = std::make_unique<XServer>();
        std::string error;
        ASSERT_TRUE(run.server->start(640, 360, &error)) << error;
        run.game = std::make_unique<GameRun>(*run.server, std::vector<std::string>{
                                                              "--fullscreen=0", "--windowWidth=480",
                                                              "--windowHeight=270", "--audio-backEnd=Null"});
        ASSERT_TRUE(run.game->start(&error)) << error;
    }
    for (Run& run : runs) {
        ASSERT_TRUE(run.game->waitForWindow(k_start)) << "no window\n" << run.game->output();
        run.killAt = nowSeconds() + moment(random);
    }
    for (size_t left = runs.size(); left > 0;) {
        for (Run& run : runs) {
            if (!run.killed && nowSeconds() >= run.killAt) {
                run.server->kill();
                run.killed = true;
                --left;
            }
        }
        sleepSeconds(0.005);
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        Run& run = runs[i];
        SCOPED_TRACE("run " + std::to_string(first + int(i) + 1));
        const double left = std::max(0.0, run.killAt + k_window - nowSeconds());
        expectEnd(*run.game, 1, left);
        const std::string output = run.game->output();
        EXPECT_EQ(countOf(output, "Lost the connection to the X server"), 1u) << output;
        EXPECT_EQ(countOf(output, "Xlib"), 0u) << output;
        EXPECT_EQ(countOf(output, "XIO"), 0u) << output;
    }
}

INSTANTIATE_TEST_SUITE_P(EndingTest, XServerLostTest, ::testing::Range(0, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Runs" + std::to_string(info.param * 5 + 1) + "To" +
                                    std::to_string(info.param * 5 + 5);
                         });

} // namespace
