// The menus and a level as a player meets them in a real window: the
// Options screen's sizes, check boxes and Apply, the level map, the credits
// and level 1 whole in windows of several shapes and after resizes, and
// Escape opening and closing the pause menu. The release program on an X
// server of the test's own without a window manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "window_fixture.h"
#include "x_session.h"

using namespace windowtest;

namespace {

constexpr double k_start = 60.0; // seconds for a world to load on a loaded machine

// The menu buttons' picture, left of their labels.
bool buttonAt(const Image& image, Point centre) {
    return near(pixelAt(image, {centre.x - 160, centre.y}), k_buttonColour, 24);
}

constexpr Point k_optionsButton{1280, 720};
constexpr Point k_creditsButton{1280, 880};
constexpr Point k_levelSelectButton{1280, 560};
constexpr Point k_fullscreenBox{1600, 300};
constexpr Point k_qualityBox{1600, 460};
constexpr Point k_resolutionUp{1760, 780};
constexpr Point k_applyButton{1280, 980};

// The level map: ten buttons a row, eight rows.
Point levelButton(int n) {
    return {1280 - 160 * 4.5f + 160 * float((n - 1) % 10), 300 + 104 * float((n - 1) / 10)};
}
constexpr Point k_mapBackButton{1280, 1190};

// The credits: the panel's corners, its last line and Back.
constexpr Point k_creditsCorners[] = {{500, 260}, {2060, 260}, {500, 1220}, {2060, 1220}};
constexpr Point k_creditsBack{1280, 1130};

// The window shapes the screens are checked in: 4:3, 16:9, 21:9 and 2:1.
struct Size {
    int width, height;
};
constexpr Size k_shapes[] = {{800, 600}, {1024, 768}, {1280, 720}, {2560, 1080}, {1000, 500}};

class ScreensTest : public XServerTest {
protected:
    // A screen as large as the largest window asked for.
    ScreensTest() : XServerTest(2560, 1440) {}

    // From the main menu to another menu world, slid in.
    void openMenu(GameRun& game, Point button, const char* world) {
        clickDesign(game, button);
        ASSERT_TRUE(game.waitForOutput(std::string("Finished loading ") + world, k_start)) << game.output();
        // Clicks go to the menu once it has slid in.
        ASSERT_NO_FATAL_FAILURE(waitForSlide(game, "main menu in"));
    }

    // Without a window manager the server makes the size at once.
    void resizeTo(GameRun& game, int width, int height) {
        int w = 0, h = 0;
        ASSERT_TRUE(game.size(&w, &h));
        if (w != width || h != height) {
            game.resize(width, height);
        }
        ASSERT_NO_FATAL_FAILURE(expectSize(game, width, height));
        ASSERT_TRUE(game.size(&w, &h));
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);
    }

    // In windows of each shape, reached by resizes: the screen's extreme
    // points lie inside the window, and once the window has drawn its new
    // size `missing` finds nothing missing from the picture (it names what
    // is missing).
    template <typename Missing>
    void expectWholeInEveryShape(GameRun& game, const std::vector<Point>& extremes, Missing missing) {
        for (Size size : k_shapes) {
            SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
            resizeTo(game, size.width, size.height);
            for (Point p : extremes) {
                ASSERT_TRUE(inside(toWindow(p, size.width, size.height), size.width, size.height))
                    << p.x << ", " << p.y << " is off the window";
            }
            std::string lacks;
            Image image;
            const bool whole = game.waitForImage(
                k_window,
                [&](const Image& i) {
                    lacks = missing(i);
                    return lacks.empty();
                },
                &image);
            EXPECT_TRUE(whole) << "not shown:" << lacks;
        }
    }
};


// The check boxes are rings when clear and discs when ticked: the middle
// of the box is lit only when ticked.
bool ticked(const Image& image, Point box) {
    const Rgb& p = pixelAt(image, box);
    return p.r > 150 && p.g > 150 && p.b > 150;
}

// In an 800 x 600 window on a 2560 x 1440 screen: the sizes offered run
// through the window sizes that fit the screen, Apply makes the window the
// size shown and logs it, a check box changes once per click, and the
// Fullscreen box makes the window the screen's size (there is no window
// manager to ask) and back, the log naming the size made; a window then
// resized shows its size.
TEST_F(ScreensTest, OptionsOfferTheSizesThatFitAndApplyWhatIsShown) {
    GameRun game(server, {"--fullscreen=0", "--windowWidth=800", "--windowHeight=600"});
    startGame(game);
    waitForMenu(game);
    openMenu(game, k_optionsButton, "menus/options.xml");

    // Each click on a box changes it, seen in its pixels after each click.
    Image image = game.grab();
    bool quality = ticked(image, k_qualityBox);
    for (int click = 1; click <= 4; ++click) {
        clickDesign(game, k_qualityBox);
        const bool want = !quality;
        EXPECT_TRUE(game.waitForImage(
            k_window, [&](const Image& i) { return ticked(i, k_qualityBox) == want; }, &image))
            << "click " << click << " left the Quality box as it was";
        quality = ticked(image, k_qualityBox);
    }

    // Apply at once takes the window's own size; two steps up from 800 x 600
    // on this screen: 1024 x 576, then 1024 x 768. A frame takes one click
    // on a button, so each step is awaited before the next click.
    clickDesign(game, k_applyButton);
    ASSERT_TRUE(game.waitForOutput("Applying display settings: 800 x 600, windowed", k_window)) << game.output();
    expectSize(game, 800, 600);
    for (const char* shown : {"1024 x 576", "1024 x 768"}) {
        clickDesign(game, k_resolutionUp);
        ASSERT_TRUE(game.waitForOutput(std::string("Resolution shown: ") + shown, k_window))
            << "the click up did not show " << shown << "\n"
            << game.output();
    }
    clickDesign(game, k_applyButton);
    ASSERT_TRUE(game.waitForOutput("Applying display settings: 1024 x 768, windowed", k_window)) << game.output();
    ASSERT_TRUE(game.waitForOutput("Changed video mode: 1024x768,", k_window)) << game.output();
    expectSize(game, 1024, 768);

    // Full screen, then back to the window shown.
    clickDesign(game, k_fullscreenBox);
    ASSERT_TRUE(game.waitForOutput("Applying display settings: 1024 x 768, full screen", k_window))
        << game.output();
    // The log names the window made, the screen's size.
    ASSERT_TRUE(game.waitForOutput("Changed video mode: 2560x1440,", k_window)) << game.output();
    expectSize(game, 2560, 1440);
    EXPECT_TRUE(game.waitForImage(k_window, [](const Image& i) { return ticked(i, k_fullscreenBox); }, &image))
        << "the Fullscreen box is not ticked in the full screen";
    clickDesign(game, k_fullscreenBox);
    ASSERT_TRUE(game.waitForOutput("Applying display settings: 1024 x 768, windowed", k_window)) << game.output();
    ASSERT_TRUE(game.waitForOutput("Changed video mode: 1024x768,", k_window)) << game.output();
    expectSize(game, 1024, 768);

    // A window resized with Options open, by hand or late by a window
    // manager: Options shows the size the window is.
    resizeTo(game, 1000, 500);
    EXPECT_TRUE(game.waitForOutput("Resolution shown: 1000 x 500", k_window)) << game.output();
    closeAndExpectStatusZero(game);
}

// The level map whole, every level's button and Back inside the window, in
// windows of 4:3, 16:9, 21:9 and 2:1 reached by resizes; then a click on
// level 10 (every level unlocked) loads level 10.
TEST_F(ScreensTest, TheLevelMapIsWholeInWindowsOfEveryShapeAndAClickOnLevelTenLoadsIt) {
    GameRun game(server, {"--fullscreen=0", "--windowWidth=800", "--windowHeight=600", "--development-enabled",
                          "--showInfo=0", "--unlockLevels=80"});
    startGame(game);
    waitForMenu(game);
    openMenu(game, k_levelSelectButton, "menus/levelselect.xml");
    std::vector<Point> extremes = {{1280 - 240, 1190 - 48}, {1280 + 240, 1190 + 48}}; // Back
    for (int n = 1; n <= 80; ++n) {
        extremes.push_back({levelButton(n).x - 42, levelButton(n).y - 42});
        extremes.push_back({levelButton(n).x + 42, levelButton(n).y + 42});
    }
    // Every level's open disc below its number, and Back.
    expectWholeInEveryShape(game, extremes, [](const Image& i) {
        std::string missing;
        for (int n = 1; n <= 80; ++n) {
            const Rgb& p = pixelAt(i, {levelButton(n).x, levelButton(n).y + 26});
            if (!(p.r > 100 && p.r > p.b + 50)) {
                missing += " " + std::to_string(n);
            }
        }
        return buttonAt(i, k_mapBackButton) ? missing : missing + " Back";
    });
    resizeTo(game, 1024, 768);
    clickDesign(game, levelButton(10));
    EXPECT_TRUE(game.waitForOutput("levels/level10.xml", k_start)) << game.output();
    closeAndExpectStatusZero(game);
}

// The credits' panel, its lines and Back inside windows of every shape.
TEST_F(ScreensTest, TheCreditsAreWholeInWindowsOfEveryShape) {
    GameRun game(server, {"--fullscreen=0", "--windowWidth=800", "--windowHeight=600"});
    startGame(game);
    waitForMenu(game);
    openMenu(game, k_creditsButton, "menus/credits.xml");
    const std::vector<Point> corners(std::begin(k_creditsCorners), std::end(k_creditsCorners));
    expectWholeInEveryShape(game, corners, [](const Image& i) {
        std::string missing;
        for (Point corner : k_creditsCorners) {
            if (!near(pixelAt(i, corner), Rgb{32, 32, 32}, 16)) {
                missing += " the panel at " + std::to_string(int(corner.x)) + ", " + std::to_string(int(corner.y));
            }
        }
        return buttonAt(i, k_creditsBack) ? missing : missing + " Back";
    });
    clickDesign(game, k_creditsBack);
    EXPECT_TRUE(game.waitForOutput("Finished loading menus/main.xml", k_start)) << game.output();
    closeAndExpectStatusZero(game);
}

// Level 1 is a cave of ground along the board's edges: the ground below, a
// wall at each side and a ceiling, in the ground's colour, darker along each
// block's rim (the corners). Names the edges not shown in their place: each
// at a tile's middle, and, where the window shows it, nothing of the cave a
// tile beyond.
bool cave(const Rgb& p) {
    return near(p, Rgb{122, 90, 58}, 24) || near(p, Rgb{61, 45, 29}, 12);
}
std::string caveMissing(const Image& image) {
    const struct {
        const char* name;
        Point inside, beyond;
    } edges[] = {
        {"left wall", {40, 680}, {-40, 680}},      {"right wall", {2520, 680}, {2600, 680}},
        {"ceiling", {1320, 40}, {1320, -40}},      {"ground", {1320, 1400}, {1320, 1480}},
        {"top left", {40, 40}, {-40, -40}},        {"top right", {2520, 40}, {2600, -40}},
        {"bottom left", {40, 1400}, {-40, 1480}},  {"bottom right", {2520, 1400}, {2600, 1480}},
    };
    std::string missing;
    for (const auto& edge : edges) {
        const Rgb& p = pixelAt(image, edge.inside);
        if (!cave(p)) {
            missing += std::string(" ") + edge.name + " (" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " +
                       std::to_string(p.b) + ")";
        }
        const Point beyond = toWindow(edge.beyond, image.width, image.height);
        if (inside(beyond, image.width, image.height) && cave(pixelAt(image, edge.beyond))) {
            missing += std::string(" ") + edge.name + " (the cave runs past it)";
        }
    }
    return missing;
}

// Level 1 whole, its edges in their place, in windows of 4:3, 16:9, 21:9
// and 2:1 reached by resizes; then Escape opens the pause menu and, with the
// menu open, closes it again, as often as it is pressed.
TEST_F(ScreensTest, LevelOneIsWholeInWindowsOfEveryShapeAndEscapeTogglesItsPauseMenu) {
    GameRun game(server, {"--fullscreen=0", "--windowWidth=800", "--windowHeight=600",
                          "--startLevel=levels/level01.xml"});
    startGame(game);
    ASSERT_TRUE(game.waitForOutput("-> Game", k_start)) << game.output();
    expectWholeInEveryShape(game, {{0, 0}, {2559, 1439}}, caveMissing); // the board's corners

    const Point resume{1280, 520};
    const auto menuOpen = [&](bool open) {
        Image image;
        return game.waitForImage(k_window, [&](const Image& i) { return buttonAt(i, resume) == open; }, &image);
    };
    EXPECT_TRUE(menuOpen(false)) << "a pause menu before Escape";
    // The level's intro takes no toggle: it ends as the gameplay buttons
    // have slid in. Each press then waits for the slide it starts to end.
    ASSERT_NO_FATAL_FAILURE(waitForSlide(game, "gameplay buttons in"));
    for (int press = 1; press <= 5; ++press) {
        const bool open = press % 2 == 1;
        game.key("Escape");
        ASSERT_NO_FATAL_FAILURE(waitForSlide(game, open ? "pause menu in" : "pause menu out"));
        EXPECT_TRUE(menuOpen(open)) << "Escape " << press << " left the menu " << (open ? "closed" : "open");
    }
    closeAndExpectStatusZero(game);
}

} // namespace
