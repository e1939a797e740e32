// The game under a window manager (openbox), which frames the window and
// takes its full-screen request: full screen covers the screen, the menu
// shows and takes clicks, a click starts level 1, a window destroyed by
// another client ends the run, and a window too large for the screen with
// its frame is made to fit it, from the command line and from Options; and
// the check window of a window manager that died, or one that tells of its
// frame late.
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "window_fixture.h"
#include "x_session.h"

using namespace windowtest;

namespace {

constexpr int k_screenWidth = 1280;
constexpr int k_screenHeight = 720;

// The Options button of the main menu, and the Fullscreen box of Options.
constexpr Point k_optionsButton{1280, 720};
constexpr Point k_fullscreenBox{1600, 300};

std::string text(const Rect& r) {
    return std::to_string(r.width) + "x" + std::to_string(r.height) + " at " + std::to_string(r.x) + "," +
           std::to_string(r.y);
}

class WindowManagerTest : public XServerTest {
protected:
    explicit WindowManagerTest(int screenWidth = k_screenWidth, int screenHeight = k_screenHeight)
        : XServerTest(screenWidth, screenHeight) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(XServerTest::SetUp());
        std::string error;
        ASSERT_TRUE(server.startWindowManager(&error)) << error;
    }

    // Waits for the window to come to rest framed, its picture of the shape
    // shapeWidth:shapeHeight (to a pixel), and lying with its frame in the
    // screen's free area: the window manager frames and moves it when it gets
    // to it, on the way out of full screen through sizes of its own. The
    // picture it came to goes to *picture.
    void expectFittedWithFrame(const GameRun& game, int shapeWidth, int shapeHeight, Rect* picture) {
        const Rect area = server.freeArea();
        Rect whole;
        bool framed = false;
        bool shaped = false;
        bool inside = false;
        const double end = nowSeconds() + k_window;
        do {
            ASSERT_TRUE(game.placement(picture, &whole));
            framed = whole.width > picture->width && whole.height > picture->height;
            shaped = std::abs(picture->width * shapeHeight - picture->height * shapeWidth) <=
                     std::max(shapeWidth, shapeHeight);
            inside = area.contains(whole) && whole.contains(*picture);
            if (framed && shaped && inside) {
                return;
            }
            sleepSeconds(0.1);
        } while (nowSeconds() < end);
        EXPECT_TRUE(framed) << "no frame around the window: " << text(whole);
        EXPECT_TRUE(shaped) << text(*picture) << " is not " << shapeWidth << ":" << shapeHeight;
        EXPECT_TRUE(inside) << "the window " << text(*picture) << " in its frame " << text(whole)
                            << " is not inside the screen's free " << text(area) << "\n"
                            << game.output();
    }

    // From the main menu of a full-screen start, Options, and its Fullscreen
    // box unticked, which applies a window of the screen's size.
    static void openOptionsAndLeaveFullScreen(GameRun& game) {
        ASSERT_NO_FATAL_FAILURE(waitForMenu(game));
        clickDesign(game, k_optionsButton);
        ASSERT_TRUE(game.waitForOutput("Finished loading menus/options.xml", k_window)) << game.output();
        ASSERT_NO_FATAL_FAILURE(waitForSlide(game, "main menu in"));
        clickDesign(game, k_fullscreenBox);
        ASSERT_TRUE(game.waitForOutput("Applying display settings: 1280 x 720, windowed", k_window))
            << game.output();
    }
};

// A window mapped as soon as the window manager has been started is framed
// and shown: the start waits until the window manager takes windows, which
// openbox does only a while after it has named its check window (a message
// box mapped in between was never shown).
TEST_F(WindowManagerTest, AWindowMappedAsSoonAsTheWindowManagerHasStartedIsShown) {
    Display* display = server.display();
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
    XWindowAttributes attributes{};
    const double end = nowSeconds() + k_window;
    while (XGetWindowAttributes(display, window, &attributes) && attributes.map_state != IsViewable &&
           nowSeconds() < end) {
        sleepSeconds(0.05);
    }
    EXPECT_EQ(attributes.map_state, IsViewable) << "the window manager never showed the window";
    XDestroyWindow(display, window);
    XSync(display, False);
}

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
        EXPECT_NE(game.output().find(k_orderlyEndLine), std::string::npos) << game.output();
    }
}

// A window larger than the screen, asked for on the command line, is made
// smaller to fit the screen with its frame (the title bar pushed no part of
// the picture off the screen), keeping its shape, with one warning line.
TEST_F(WindowManagerTest, AWindowTooLargeForTheScreenFitsItWithItsFrame) {
    GameRun game(server, {"--fullscreen=0", "--windowWidth=4000", "--windowHeight=3000"});
    startGame(game);
    Rect picture;
    ASSERT_NO_FATAL_FAILURE(expectFittedWithFrame(game, 4, 3, &picture));
    EXPECT_LT(picture.height, k_screenHeight);
    const std::string line =
        "Command line: '--windowWidth=4000 --windowHeight=3000' not taken: larger than the "
        "screen's free 1280x720; the window is " +
        std::to_string(picture.width) + "x" + std::to_string(picture.height);
    EXPECT_TRUE(game.waitForOutput(line, k_window)) << game.output();
    EXPECT_EQ(countOf(game.output(), line), 1u) << game.output();
    closeAndExpectStatusZero(game);
}

// A window of the default size, asked for by nothing on the command line, is
// fitted to the screen with its frame without a warning about the command line.
TEST_F(WindowManagerTest, TheDefaultWindowFitsTheScreenWithoutAWarning) {
    GameRun game(server, {"--fullscreen=0", "--startLevel=menus/main.xml"});
    startGame(game);
    Rect picture;
    ASSERT_NO_FATAL_FAILURE(expectFittedWithFrame(game, 16, 9, &picture));
    EXPECT_LT(picture.height, k_screenHeight);
    ASSERT_TRUE(game.waitForOutput("Requested video mode: ", k_window)) << game.output();
    EXPECT_EQ(countOf(game.output(), "not taken"), 0u) << game.output();
    EXPECT_EQ(countOf(game.output(), "The window's default 1280x720: with its frame it does not fit the screen's "
                                     "free 1280x720; the window is " +
                                         std::to_string(picture.width) + "x" + std::to_string(picture.height)),
              1u)
        << game.output();
    closeAndExpectStatusZero(game);
}

// Full screen, then the screen's own size windowed from Options: the window
// is made smaller to fit the screen with its frame, its title bar and close
// button on the screen, and Options shows the size it was made.
TEST_F(WindowManagerTest, TheScreensSizeWindowedFromOptionsFitsTheScreenWithItsFrame) {
    GameRun game(server, {"--startLevel=menus/main.xml"});
    startGame(game);
    ASSERT_NO_FATAL_FAILURE(openOptionsAndLeaveFullScreen(game));
    Rect picture;
    ASSERT_NO_FATAL_FAILURE(expectFittedWithFrame(game, 16, 9, &picture));
    EXPECT_LT(picture.height, k_screenHeight);
    const std::string shown =
        "Resolution shown: " + std::to_string(picture.width) + " x " + std::to_string(picture.height);
    EXPECT_TRUE(game.waitForOutput(shown, k_window)) << game.output();
    closeAndExpectStatusZero(game);
}

// A window manager that keeps a window to size steps of its own answers the
// move out of full screen with another size than asked: the game takes its
// answer at once, without waiting for the size it asked for, and Options
// shows the size the window manager made.
TEST_F(WindowManagerTest, AWindowManagerThatAdjustsTheSizeIsTakenAtItsAnswer) {
    GameRun game(server, {"--startLevel=menus/main.xml"});
    startGame(game);
    game.setSizeSteps(16, 16);
    ASSERT_NO_FATAL_FAILURE(openOptionsAndLeaveFullScreen(game));
    // The window settles in the window manager's steps, and the size Options
    // shows last is the one it settled at.
    Rect picture;
    Rect whole;
    std::string lastShown;
    bool agreed = false;
    const double end = nowSeconds() + k_window;
    do {
        ASSERT_TRUE(game.placement(&picture, &whole));
        const bool steps = picture.width % 16 == 0 && picture.height % 16 == 0 && picture.height < k_screenHeight;
        const std::string all = game.output();
        const size_t at = all.rfind("Resolution shown: ");
        lastShown = at == std::string::npos ? "" : all.substr(at, all.find('\n', at) - at);
        agreed = steps && lastShown == "Resolution shown: " + std::to_string(picture.width) + " x " +
                                           std::to_string(picture.height);
        if (!agreed) {
            sleepSeconds(0.1);
        }
    } while (!agreed && nowSeconds() < end);
    EXPECT_TRUE(agreed) << "the window is " << text(picture) << " (in 16-pixel steps?), Options last said \""
                        << lastShown << "\"\n"
                        << game.output();
    EXPECT_EQ(countOf(game.output(), "The window manager did not answer"), 0u) << game.output();
    closeAndExpectStatusZero(game);
}

// On a 1280 x 800 screen a 1280 x 720 window does not fit beside its frame:
// Options offers the window sizes that do, and the screen's own for full
// screen, one step above the next smaller.
class TallScreenTest : public WindowManagerTest {
protected:
    TallScreenTest() : WindowManagerTest(1280, 800) {}
};

TEST_F(TallScreenTest, OptionsListsTheWindowSizesTheScreenHolds) {
    constexpr Point k_resolutionUp{1760, 780};
    GameRun game(server, {"--fullscreen=0", "--windowWidth=1024", "--windowHeight=576",
                          "--startLevel=menus/options.xml"});
    startGame(game);
    ASSERT_TRUE(game.waitForOutput("Resolution shown: 1024 x 576", k_window)) << game.output();
    ASSERT_NO_FATAL_FAILURE(waitForSlide(game, "main menu in"));
    for (const char* size : {"1024 x 768", "1280 x 800"}) {
        clickDesign(game, k_resolutionUp);
        ASSERT_TRUE(game.waitForOutput(std::string("Resolution shown: ") + size, k_window)) << game.output();
    }
    EXPECT_EQ(countOf(game.output(), "Resolution shown: 1280 x 720"), 0u) << game.output();
    closeAndExpectStatusZero(game);
}

// Under a window manager's check window but no window manager: the game does
// not wait for answers that never come, and a frame told of after its window
// showed fits the window again.
class PretendWindowManagerTest : public XServerTest {};

// A window manager that died leaves its check window's id and its hints on
// the root window, the window itself gone.
TEST_F(PretendWindowManagerTest, AWindowManagerThatDiedIsNotWaitedFor) {
    ASSERT_TRUE(server.pretendWindowManager(false, {"_NET_SUPPORTING_WM_CHECK", "_NET_REQUEST_FRAME_EXTENTS",
                                                    "_NET_FRAME_EXTENTS", "_NET_MOVERESIZE_WINDOW",
                                                    "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN"}));
    for (const bool fullscreen : {false, true}) {
        SCOPED_TRACE(fullscreen ? "full screen" : "windowed");
        GameRun game(server, {fullscreen ? "--fullscreen=1" : "--fullscreen=0", "--startLevel=menus/main.xml"});
        startGame(game);
        ASSERT_TRUE(game.waitForOutput("Requested video mode: 1280x720", k_window)) << game.output();
        // Nothing frames the window or makes it full screen but the game itself.
        expectSize(game, k_screenWidth, k_screenHeight);
        Rect picture;
        Rect whole;
        ASSERT_TRUE(game.placement(&picture, &whole));
        EXPECT_EQ(text(picture), text(Rect{0, 0, k_screenWidth, k_screenHeight}));
        EXPECT_EQ(countOf(game.output(), "The window manager did not answer"), 0u) << game.output();
        EXPECT_EQ(countOf(game.output(), "X error"), 0u) << game.output();
        closeAndExpectStatusZero(game);
    }
}

// A window manager that tells of its frame only once the window shows, late
// on a loaded machine (here well after the game has started): the window is
// fitted to the screen with that frame then.
TEST_F(PretendWindowManagerTest, AFrameToldOfLateFitsTheWindowAgain) {
    ASSERT_TRUE(server.pretendWindowManager(true, {"_NET_SUPPORTING_WM_CHECK", "_NET_FRAME_EXTENTS"}));
    GameRun game(server, {"--fullscreen=0", "--startLevel=menus/main.xml"});
    startGame(game);
    ASSERT_TRUE(game.waitForOutput("Requested video mode: 1280x720", k_window)) << game.output();
    game.setFrameExtents(5, 5, 30, 5);
    // 1280 x 720 in the 1270 x 685 left beside the frame, keeping its shape.
    expectSize(game, 1217, 685);
    closeAndExpectStatusZero(game);
}

} // namespace
