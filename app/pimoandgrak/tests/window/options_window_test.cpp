// Window options the screen cannot take: a window asked larger than the
// screen is made to fit it, with one warning line, and shows the whole menu.
#include <gtest/gtest.h>

#include <string>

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

} // namespace
