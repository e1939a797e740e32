// The game's run in a real window from outside: the window's size at the
// start, how fast it runs when told to hold back, how it ends when it is
// not the player who ends it (the window destroyed by another program, the X
// server gone, SIGTERM and SIGINT at any point), and what it leaves where it
// was started.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "window_fixture.h"
#include "x_session.h"

using namespace windowtest;

namespace {

constexpr double k_start = 60.0; // seconds for a window, a world on a loaded machine

class RunTest : public XServerTest {};

// Destroyed by another client, the window is closed as far as the game is
// concerned: it shuts down in order, as after a click on the close button.
TEST_F(RunTest, AWindowDestroyedByAnotherClientEndsTheRunWithStatusZero) {
    GameRun game(server, inPlayWindow());
    startGame(game);
    ASSERT_TRUE(game.waitForOutput("App flow: Loading -> Logo", k_start)) << game.output();
    game.destroyWindow();
    expectEnd(game, 0);
    EXPECT_EQ(countOf(game.output(), "The window was destroyed by another X client"), 1u) << game.output();
    EXPECT_NE(game.output().find(k_orderlyEndLine), std::string::npos) << game.output();
}

// A development run (its info overlay and debug keys on) to the main menu
// and closed: it leaves nothing in the folder it was started in, where the
// debug UI kept a settings file of its own before.
TEST_F(RunTest, ADevelopmentRunWritesNothingWhereItWasStarted) {
    const std::string folder = freshDirectory("started_in");
    ASSERT_FALSE(folder.empty());
    GameRun game(server, inPlayWindow({"--development-enabled"}));
    game.workIn(folder);
    startGame(game);
    waitForMenu(game);
    closeAndExpectStatusZero(game);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{}) << game.output();
}

TEST_F(RunTest, ALostXServerEndsTheRunWithStatusOneAndOneLine) {
    GameRun game(server, inPlayWindow());
    startGame(game);
    ASSERT_TRUE(game.waitForOutput("App flow: Loading -> Logo", k_start)) << game.output();
    server.kill();
    expectEnd(game, 1);
    const std::string output = game.output();
    EXPECT_EQ(countOf(output, "Lost the connection to the X server"), 1u) << output;
    EXPECT_EQ(countOf(output, "Xlib"), 0u) << output;
    EXPECT_EQ(countOf(output, "XIO"), 0u) << output;
}

// SIGTERM and SIGINT end the run in order wherever it is: loading its first
// world, in a level, in the menu.
TEST_F(RunTest, ATerminationSignalEndsTheRunInOrderInEveryState) {
    struct Case {
        std::vector<std::string> arguments;
        const char* reached; // in the output once the run is where the signal is sent
        int signal;
    };
    const Case cases[] = {
        {inPlayWindow(), "Loading world cutscenes/logo.xml", SIGTERM},
        {inPlayWindow({"--startLevel=levels/level01.xml"}), "App flow: Loading -> Game", SIGTERM},
        {inPlayWindow({"--startLevel=menus/main.xml"}), "App flow: Loading -> MainMenu", SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reached);
        GameRun game(server, c.arguments);
        startGame(game);
        ASSERT_TRUE(game.waitForOutput(c.reached, k_start)) << game.output();
        game.signal(c.signal);
        expectEnd(game, 0);
        EXPECT_NE(game.output().find(k_orderlyEndLine), std::string::npos) << game.output();
    }
}

// Asked twice, before its end has begun, the run still ends by itself, with
// its own status: never by the second signal's default action.
TEST_F(RunTest, ASecondSignalEndsTheRunWithItsOwnStatus) {
    GameRun game(server, inPlayWindow({"--startLevel=levels/level01.xml"}));
    startGame(game);
    ASSERT_TRUE(game.waitForOutput("App flow: Loading -> Game", k_start)) << game.output();
    game.signal(SIGTERM);
    game.signal(SIGINT);
    expectEnd(game, 0);
}

// Without a window manager full screen is the window's own doing: it covers
// the screen. The log names the size made, windowed too.
TEST_F(RunTest, TheWindowHasTheSizeTheLogNames) {
    struct Case {
        std::vector<std::string> arguments;
        int width, height;
    };
    const Case cases[] = {
        {{}, 1600, 900},
        {{"--width=960", "--height=540"}, 1600, 900}, // no mode of the screen
        {{"--width=800", "--height=600"}, 1600, 900}, // a window size the display lists
        {{"--fullscreen=0"}, 1280, 720},
        {{"--fullscreen=0", "--windowWidth=800", "--windowHeight=600"}, 800, 600},
    };
    XServer wide;
    std::string error;
    ASSERT_TRUE(wide.start(1600, 900, &error)) << error;
    for (const Case& c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(size);
        GameRun game(wide, c.arguments);
        startGame(game);
        ASSERT_TRUE(game.waitForOutput("Requested video mode: ", k_start)) << game.output();
        EXPECT_NE(game.output().find("Requested video mode: " + size + ","), std::string::npos) << game.output();
        int width = 0;
        int height = 0;
        ASSERT_TRUE(game.size(&width, &height));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        game.close();
        expectEnd(game, 0);
    }
}

// --maxFrameRate=10 gives ten frames a second, counted as the frames reach
// the window. A small window, whose frames a loaded machine still draws in
// far less than the tenth of a second each has.
TEST_F(RunTest, TheFrameRateLimitHoldsTheRateItNames) {
    GameRun game(server, {"--fullscreen=0", "--windowWidth=480", "--windowHeight=270", "--maxFrameRate=10",
                          "--startLevel=menus/main.xml"});
    startGame(game);
    ASSERT_TRUE(game.waitForOutput("App flow: Loading -> MainMenu", k_start)) << game.output();
    // Never more than ten a second; ten a second in one of three tries, as
    // a loaded machine may hold a frame up now and then.
    const double seconds = 3.0;
    int best = 0;
    for (int i = 0; i < 3 && best < 27; ++i) {
        const int frames = game.countFrames(seconds);
        ASSERT_GE(frames, 0) << "the X server has no DAMAGE extension";
        printf("%d frames in %.1f s at --maxFrameRate=10\n", frames, seconds);
        EXPECT_LE(frames, 33);
        best = std::max(best, frames);
    }
    EXPECT_GE(best, 27);
    game.close();
    int status = -1;
    ASSERT_TRUE(game.waitForExit(k_start, &status)) << game.output();
    EXPECT_EQ(status, 0) << game.output();
}

} // namespace
