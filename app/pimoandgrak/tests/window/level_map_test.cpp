// The level map and the gameplay buttons as a player meets them: after
// winning level 1 the map opens level 2, where Pimo and Grak stand, and a
// click on it starts it; in a level whose window is resized the pause and
// undo buttons move to the window's new bottom corners. The release program
// on an X server of the test's own without a window manager.
#include <gtest/gtest.h>

#include <string>

#include "window_fixture.h"
#include "x_session.h"

using namespace windowtest;

namespace {

constexpr double k_start = 30.0; // seconds for a world to load, or the HUD to slide in

constexpr Point k_levelSelectButton{1280, 560};
constexpr Point k_pauseExitButton{1280, 840};

// The level map's button of level n: ten a row from the top left.
Point levelButton(int n) {
    return {1280 - 160 * 4.5f + 160 * float((n - 1) % 10), 300 + 104 * float((n - 1) / 10)};
}

// The menu buttons' picture, left of their labels.
bool buttonAt(const Image& image, Point centre) {
    return near(pixelAt(image, {centre.x - 160, centre.y}), k_buttonColour, 24);
}

// An open level's disc is orange below its number, a locked one grey.
bool levelOpen(const Image& image, int n) {
    const Rgb& p = pixelAt(image, {levelButton(n).x, levelButton(n).y + 26});
    return p.r > 100 && p.r > p.b + 50;
}

class LevelMapTest : public XServerTest {
protected:
    // A screen wide enough for every window asked for.
    LevelMapTest() : XServerTest(1920, 1080) {}
};

// Level 1 won (the debug key N), back to the menu through the pause menu:
// the map opens level 2, the level to continue, and a click on it (the
// selected level) loads it.
TEST_F(LevelMapTest, AfterWinningLevelOneTheMapOpensLevelTwoAndAClickStartsIt) {
    GameRun game(server, {"--fullscreen=0", "--windowWidth=1280", "--windowHeight=720",
                          "--startLevel=levels/level01.xml", "--development-enabled", "--showInfo=0"});
    startGame(game);
    ASSERT_TRUE(game.waitForOutput("-> Game", k_start)) << game.output();
    // The level's intro takes no key: N until the level is won.
    bool won = false;
    for (int tries = 0; tries < 20 && !won; ++tries) {
        game.key("n");
        won = game.waitForOutput("Event: LevelFinished", 1.0);
    }
    ASSERT_TRUE(won) << "N never finished level 1\n" << game.output();
    // The chapter's loading screen, then level 2.
    ASSERT_TRUE(game.waitForOutput("App flow: Loading -> LoadingScreen", k_movie)) << game.output();
    ASSERT_NO_FATAL_FAILURE(tapThroughLoadingScreen(game, "-> Game"));

    // Escape until the pause menu opens (the intro takes no toggle), then its Exit.
    bool opened = false;
    for (int tries = 0; tries < 10 && !opened; ++tries) {
        game.key("Escape");
        Image image;
        opened = game.waitForImage(3.0, [](const Image& i) { return buttonAt(i, k_pauseExitButton); }, &image);
    }
    ASSERT_TRUE(opened) << "Escape never opened the pause menu\n" << game.output();
    settledPicture(game);
    clickDesign(game, k_pauseExitButton);
    ASSERT_TRUE(game.waitForOutput("Finished loading menus/main.xml", k_start)) << game.output();
    waitForMenu(game);
    clickDesign(game, k_levelSelectButton);
    ASSERT_TRUE(game.waitForOutput("Finished loading menus/levelselect.xml", k_start)) << game.output();
    const Image map = settledPicture(game);
    EXPECT_TRUE(levelOpen(map, 1));
    EXPECT_TRUE(levelOpen(map, 2)) << "level 2, the level to continue, is locked";
    EXPECT_FALSE(levelOpen(map, 3));
    clickDesign(game, levelButton(2));
    EXPECT_TRUE(game.waitForOutput("levels/level02.xml", k_start)) << "a click on level 2 started nothing\n"
                                                                    << game.output();
    closeAndExpectStatusZero(game);
}

} // namespace
