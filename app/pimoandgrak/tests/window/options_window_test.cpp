// Window options the screen cannot take: a window asked larger than the
// screen is made to fit it, with one warning line, and shows the whole menu.
// Options shows the size the window has as it changes, and lists the sizes
// that fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window_fixture.h"
#include "x_session.h"

using namespace windowtest;

namespace {

class OptionsWindowTest : public XServerTest {};

// On a 1280 x 720 screen a 2560 x 1440 window would show a quarter of the
// menu, the Quit button out of reach: it is made 1280 x 720 instead.
TEST_F(OptionsWindowTest, AWindowLargerThanTheScreenIsMadeToFitIt) {
    GameRun game(server, {"--fullscreen=0", "--windowWidth=2560", "--windowHeight=1440",
                          "--startLevel=menus/main.xml"});
    startGame(game);
    int width = 0;
    int height = 0;
    ASSERT_TRUE(game.size(&width, &height));
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
    ASSERT_NO_FATAL_FAILURE(waitForMenu(game));
    const std::string output = game.output();
    EXPECT_EQ(countOf(output, "Command line: '--windowWidth=2560 --windowHeight=1440' not taken: larger than the "
                              "screen's free 1280x720; the window is 1280x720"),
              1u)
        << output;
    EXPECT_NE(output.find("Requested video mode: 1280x720,"), std::string::npos) << output;
    closeAndExpectStatusZero(game);
}

// Options while the window changes under it, as a window manager's drag or
// the Fullscreen box changes it: the size shown is the window's as it is.
class OptionsSizeTest : public XServerTest {
protected:
    static constexpr Point k_fullscreenBox{1600, 300};
    static constexpr Point k_resolutionDown{800, 780};
    static constexpr Point k_resolutionUp{1760, 780};
    static constexpr const char* k_shown = "Resolution shown: ";

    // Options in a 1024 x 576 window, slid in and taking clicks.
    static void startInOptions(GameRun& game) {
        startGame(game);
        ASSERT_TRUE(game.waitForOutput("Resolution shown: 1024 x 576", k_window)) << game.output();
        ASSERT_NO_FATAL_FAILURE(waitForSlide(game, "main menu in"));
    }

    // Without a window manager the server makes the size at once, and
    // Options shows it once the game has seen it.
    static void resizeAndExpectShown(GameRun& game, int width, int height) {
        game.resize(width, height);
        ASSERT_NO_FATAL_FAILURE(expectSize(game, width, height));
        const std::string size = std::to_string(width) + " x " + std::to_string(height);
        ASSERT_TRUE(game.waitForOutput(k_shown + size, k_window)) << "Options never showed " << size << "\n"
                                                                 << game.output();
    }

    // Clicks a step button and returns the size Options shows then; empty
    // when it showed none within the bound.
    static std::string step(GameRun& game, Point button) {
        const size_t before = countOf(game.output(), k_shown);
        clickDesign(game, button);
        const double end = nowSeconds() + k_window;
        do {
            const std::string all = game.output();
            if (countOf(all, k_shown) > before) {
                const size_t at = all.rfind(k_shown) + std::string(k_shown).size();
                return all.substr(at, all.find('\n', at) - at);
            }
            sleepSeconds(0.05);
        } while (nowSeconds() < end);
        return "";
    }
};

// Six sizes by hand, as a drag sends them: the list holds the window's last
// size once, among the sizes that fit the 1280 x 720 screen (its own, the
// usual window sizes within it, and the window's size at the start), each
// seen stepping Down from the top.
TEST_F(OptionsSizeTest, AWindowResizedWithOptionsOpenIsOneEntryOfTheList) {
    GameRun game(server, {"--fullscreen=0", "--windowWidth=1024", "--windowHeight=576",
                          "--startLevel=menus/options.xml"});
    ASSERT_NO_FATAL_FAILURE(startInOptions(game));
    for (int i = 0; i < 6; ++i) {
        ASSERT_NO_FATAL_FAILURE(resizeAndExpectShown(game, 1015 - 3 * i, 615 - 3 * i));
    }
    // Up to the screen's size at the top, then Down to the smallest of the
    // usual sizes at the bottom (a step at an end logs no line of its own).
    std::string shown;
    for (int i = 0; i < 12 && shown != "1280 x 720"; ++i) {
        shown = step(game, k_resolutionUp);
        ASSERT_FALSE(shown.empty()) << "Up showed no size\n" << game.output();
    }
    std::vector<std::string> list = {shown};
    for (int i = 0; i < 12 && shown != "640 x 360"; ++i) {
        shown = step(game, k_resolutionDown);
        ASSERT_FALSE(shown.empty()) << "Down showed no size\n" << game.output();
        list.push_back(shown);
    }
    const std::vector<std::string> fit = {"1280 x 720", "1024 x 576", "1000 x 600",
                                          "800 x 600",  "640 x 480",  "640 x 360"};
    EXPECT_EQ(list, fit) << game.output();
    closeAndExpectStatusZero(game);
}

// Fullscreen ticked in a window resized by hand: Options shows the screen's
// size as soon as the game has it, and unticked, the window's size before.
TEST_F(OptionsSizeTest, FullscreenTickedShowsTheScreensSizeAtOnce) {
    GameRun game(server, {"--fullscreen=0", "--windowWidth=1024", "--windowHeight=576",
                          "--startLevel=menus/options.xml"});
    ASSERT_NO_FATAL_FAILURE(startInOptions(game));
    ASSERT_NO_FATAL_FAILURE(resizeAndExpectShown(game, 1235, 695));

    clickDesign(game, k_fullscreenBox);
    ASSERT_TRUE(game.waitForOutput("Applying display settings: 1235 x 695, full screen", k_window))
        << game.output();
    ASSERT_NO_FATAL_FAILURE(expectSize(game, 1280, 720));
    EXPECT_TRUE(game.waitForOutput("Resolution shown: 1280 x 720", k_window)) << game.output();

    clickDesign(game, k_fullscreenBox);
    ASSERT_TRUE(game.waitForOutput("Applying display settings: 1235 x 695, windowed", k_window)) << game.output();
    ASSERT_NO_FATAL_FAILURE(expectSize(game, 1235, 695));
    EXPECT_TRUE(game.waitForOutput("Resolution shown: 1235 x 695", k_window)) << game.output();
    closeAndExpectStatusZero(game);
}

} // namespace
