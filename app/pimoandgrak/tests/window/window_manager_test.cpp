// The game under a window manager (openbox), which frames the window and
// takes its full-screen request: full screen covers the screen, the menu
// shows and takes clicks, a click starts level 1, and a window destroyed by
// another client ends the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window_fixture.h"
#include "x_session.h"

using namespace windowtest;

namespace {

constexpr int k_screenWidth = 1280;
constexpr int k_screenHeight = 720;

class WindowManagerTest : public XServerTest {
protected:
    WindowManagerTest() : XServerTest(k_screenWidth, k_screenHeight) {}

    void SetUp() override {
        XServerTest::SetUp();
        std::string error;
        ASSERT_TRUE(server.startWindowManager(&error)) << error;
    }
};

TEST_F(WindowManagerTest, FullScreenTheMenuLevelOneAndADestroyedWindow) {
    GameRun game(server, {"--startLevel=menus/main.xml"}); // full screen unless told
    startGame(game);
    // The window manager makes the window full screen when it takes the request.
    int width = 0;
    int height = 0;
    const double end = nowSeconds() + k_window;
    while ((width != k_screenWidth || height != k_screenHeight) && nowSeconds() < end) {
        ASSERT_TRUE(game.size(&width, &height));
        sleepSeconds(0.1);
    }
    EXPECT_EQ(width, k_screenWidth);
    EXPECT_EQ(height, k_screenHeight);

    ASSERT_NO_FATAL_FAILURE(waitForMenu(game));

    // Start plays the intro; its loading screen leaves for level 1 on a click.
    clickDesign(game, {1280, 400});
    ASSERT_TRUE(game.waitForOutput("App flow: Loading -> LoadingScreen", k_movie)) << game.output();
    ASSERT_NO_FATAL_FAILURE(tapThroughLoadingScreen(game, "-> Game"));
    EXPECT_NE(game.output().find("levels/level01.xml"), std::string::npos) << game.output();

    game.destroyWindow();
    expectEnd(game, 0);
}

// A framed window destroyed by another client: the window manager's last
// word on it (its state, read back from a window that is gone) must not leave
// the run waiting for the window to be hidden. It ends in order, full screen
// or not, soon after the start or in a level.
TEST_F(WindowManagerTest, AWindowDestroyedByAnotherClientEndsTheRunInOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* reached; // in the output once the window is destroyed
    };
    const Case cases[] = {
        {"full screen, the logo", {}, "App flow: Loading -> Logo"},
        {"windowed, the logo", {"--fullscreen=0"}, "App flow: Loading -> Logo"},
        {"full screen, level 1", {"--startLevel=levels/level01.xml"}, "App flow: Loading -> Game"},
        {"windowed, level 1",
         {"--fullscreen=0", "--startLevel=levels/level01.xml"},
         "App flow: Loading -> Game"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameRun game(server, c.arguments);
        startGame(game);
        ASSERT_TRUE(game.waitForOutput(c.reached, k_movie)) << game.output();
        game.destroyWindow();
        expectEnd(game, 0);
        EXPECT_EQ(countOf(game.output(), "The window was destroyed by another X client"), 1u)
            << game.output();
        EXPECT_NE(game.output().find("Closing window"), std::string::npos) << game.output();
    }
}

} // namespace
