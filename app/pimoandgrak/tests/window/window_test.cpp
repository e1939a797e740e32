// The game in a real window: the release program on an X server of the
// test's own without a window manager, driven by clicks sent through the
// server and checked on the pixels read back from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "x_session.h"

using namespace windowtest;

namespace {

// The menus and the board are laid out on a 2560 x 1440 design; the game
// stretches it over the drawable.
constexpr float k_designWidth = 2560.0f;
constexpr float k_designHeight = 1440.0f;

struct Point {
    float x, y; // design units
};

// On the button pictures left of their labels (the generator's button colour).
constexpr Point k_startButton{1120.0f, 400.0f};
constexpr Point k_quitButton{1120.0f, 1200.0f};
constexpr Point k_optionsButton{1280.0f, 720.0f};
constexpr Point k_resolutionUp{1760.0f, 780.0f};
constexpr Point k_applyButton{1280.0f, 980.0f};
constexpr Point k_centre{1280.0f, 720.0f};
constexpr Rgb k_buttonColour{42, 74, 106};

constexpr double k_start = 30.0; // seconds for a window, a world, a movie

bool near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

const Rgb& pixelAt(const Image& image, Point p) {
    return image.at(int(p.x / k_designWidth * float(image.width)), int(p.y / k_designHeight * float(image.height)));
}

void clickDesign(GameRun& game, Point p) {
    game.clickAt(p.x / k_designWidth, p.y / k_designHeight);
}

// More than a hundredth of the window lit.
bool notBlack(const Image& image) {
    return image.litCount() > image.pixels.size() / 100;
}

// The main menu as a whole: its first and its last button where the design puts them.
bool wholeMenu(const Image& image) {
    return near(pixelAt(image, k_startButton), k_buttonColour, 24) &&
           near(pixelAt(image, k_quitButton), k_buttonColour, 24);
}

// The engine shell's debug UI: the main menu bar's light words on its dark
// bar along the window's top edge.
bool menuBarAtTop(const Image& image) {
    size_t dark = 0;
    size_t light = 0;
    for (int y = 2; y < 16 && y < image.height; ++y) {
        for (int x = 0; x < 160 && x < image.width; ++x) {
            const Rgb& p = image.at(x, y);
            dark += (p.r < 40 && p.g < 40 && p.b < 40) ? 1 : 0;
            light += (p.r > 200 && p.g > 200 && p.b > 200) ? 1 : 0;
        }
    }
    return dark > 800 && light > 60;
}

// The START label's letters as ink masks: the pixels around the label that
// stand out from the button's colour, cut into letters at the empty columns,
// each letter's box resampled to 16 x 16 coverage values.
std::vector<std::vector<float>> startLetterMasks(const Image& image) {
    const float sx = float(image.width) / k_designWidth;
    const float sy = float(image.height) / k_designHeight;
    const int left = int(1060.0f * sx), right = int(1500.0f * sx);
    const int top = int(360.0f * sy), bottom = int(440.0f * sy);
    auto ink = [&](int x, int y) {
        const Rgb& p = image.at(x, y);
        return std::abs(p.r - k_buttonColour.r) + std::abs(p.g - k_buttonColour.g) +
                   std::abs(p.b - k_buttonColour.b) >
               60;
    };
    std::vector<std::pair<int, int>> runs; // letter columns [first, last]
    for (int x = left; x <= right; ++x) {
        bool any = false;
        for (int y = top; y <= bottom && !any; ++y) {
            any = ink(x, y);
        }
        if (any && (runs.empty() || runs.back().second != x - 1)) {
            runs.push_back({x, x});
        } else if (any) {
            runs.back().second = x;
        }
    }
    std::vector<std::vector<float>> masks;
    for (const auto& [first, last] : runs) {
        int low = bottom, high = top;
        for (int x = first; x <= last; ++x) {
            for (int y = top; y <= bottom; ++y) {
                if (ink(x, y)) {
                    low = std::min(low, y);
                    high = std::max(high, y);
                }
            }
        }
        std::vector<float> mask(256, 0.0f);
        const int w = last - first + 1, h = high - low + 1;
        for (int x = first; x <= last; ++x) {
            for (int y = low; y <= high; ++y) {
                mask[size_t((y - low) * 16 / h * 16 + (x - first) * 16 / w)] += ink(x, y) ? 1.0f : 0.0f;
            }
        }
        masks.push_back(mask);
    }
    return masks;
}

double correlation(const std::vector<float>& a, const std::vector<float>& b) {
    double ma = 0, mb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= double(a.size());
    mb /= double(b.size());
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : (aa == bb ? 1.0 : 0.0);
}

// Level 1's winning tap from the generator's solutions, as a board tile.
bool levelOneTap(int* x, int* y) {
    std::ifstream file(SOLUTIONS_FILE);
    std::stringstream text;
    text << file.rdbuf();
    const std::string json = text.str();
    std::smatch match;
    if (!std::regex_search(json, match, std::regex("tap tile ([0-9]+) ([0-9]+)"))) {
        return false;
    }
    *x = std::stoi(match[1]);
    *y = std::stoi(match[2]);
    return true;
}

// A board tile's centre as a fraction of a width x height window, once the
// level's intro has eased the camera to zoom 1. Tiles are 80 design units,
// row 0 at the bottom; a window of another shape than 16:9 sees the board
// cut to its shape around the centre, at most 320 units off the sides or
// 129.23 off the top and bottom (the game's fit, written out).
void tileFraction(int x, int y, int width, int height, float* fx, float* fy) {
    const float dw = float(width), dh = float(height), fitted = dw * 0.5625f;
    float left = 0.0f, top = 0.0f;
    if (fitted > dh) {
        top = std::min((fitted - dh) * 2560.0f / dw, 129.23077f);
        left = 1280.0f - (1440.0f - 2.0f * top) * dw / dh * 0.5f;
    } else if (fitted < dh) {
        left = std::min((dh - fitted) * 1440.0f / dh, 320.0f);
        top = 720.0f - (2560.0f - 2.0f * left) * dh / dw * 0.5f;
    }
    *fx = (80.0f * float(x) + 40.0f - left) / (2560.0f - 2.0f * left);
    *fy = (1400.0f - 80.0f * float(y) - top) / (1440.0f - 2.0f * top);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server.start(1280, 720, &error)) << error;
    }

    // Starts the game and waits for its window.
    void startGame(GameRun& game) {
        std::string error;
        ASSERT_TRUE(game.start(&error)) << error;
        ASSERT_TRUE(game.waitForWindow(k_start)) << "no window\n" << game.output();
    }

    // Waits for the main menu to have slid in, whole.
    void waitForMenu(GameRun& game) {
        ASSERT_TRUE(game.waitForOutput("App flow: Loading -> MainMenu", k_start)) << game.output();
        Image image;
        ASSERT_TRUE(game.waitForImage(10.0, wholeMenu, &image))
            << "the menu is not whole in the " << image.width << " x " << image.height << " window\n"
            << game.output();
    }

    // From the main menu through the intro into level 1, and the level won.
    void winLevelOne(GameRun& game) {
        int tileX = 0;
        int tileY = 0;
        ASSERT_TRUE(levelOneTap(&tileX, &tileY)) << "no tap in " << SOLUTIONS_FILE;
        clickDesign(game, k_startButton);
        ASSERT_TRUE(game.waitForOutput("App flow: MainMenu -> Movie", 10.0)) << game.output();
        // The loading screen takes a tap once the level behind it has loaded.
        ASSERT_TRUE(game.waitForOutput("App flow: Loading -> LoadingScreen", k_start)) << game.output();
        sleepSeconds(1.0);
        clickDesign(game, k_centre);
        ASSERT_TRUE(game.waitForOutput("App flow: LoadingScreen -> Game", k_start)) << game.output();
        // The intro's zoom ease, then Pimo and Grak at rest.
        sleepSeconds(4.0);
        int width = 0;
        int height = 0;
        ASSERT_TRUE(game.size(&width, &height));
        float fx = 0.0f;
        float fy = 0.0f;
        tileFraction(tileX, tileY, width, height, &fx, &fy);
        game.clickAt(fx, fy);
        ASSERT_TRUE(game.waitForOutput("Event: LevelFinished", k_start)) << game.output();
    }

    static void expectSize(const GameRun& game, int width, int height) {
        int w = 0;
        int h = 0;
        ASSERT_TRUE(game.size(&w, &h));
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
    }

    void closeAndExpectStatusZero(GameRun& game) {
        game.close();
        int status = -1;
        ASSERT_TRUE(game.waitForExit(k_start, &status)) << "still running after the close\n" << game.output();
        EXPECT_EQ(status, 0) << game.output();
    }

    XServer server;
};

TEST_F(WindowTest, TheLogoShowsAndClosingTheWindowEndsTheRunWithStatusZero) {
    GameRun game(server, {});
    startGame(game);
    ASSERT_TRUE(game.waitForOutput("App flow: Loading -> Logo", k_start)) << game.output();
    Image image;
    EXPECT_TRUE(game.waitForImage(10.0, notBlack, &image)) << "the logo's frames stay black\n" << game.output();
    closeAndExpectStatusZero(game);
}

TEST_F(WindowTest, WindowedTheWindowHasTheAskedSizeAndTheMenuFillsIt) {
    GameRun game(server, {"--fullscreen=0", "--windowWidth=800", "--windowHeight=600"});
    startGame(game);
    expectSize(game, 800, 600);
    waitForMenu(game);
    closeAndExpectStatusZero(game);
}

// Full screen asked for, and no window manager to make it so: the window
// keeps the size it was made with, smaller than the screen SDL reports, and
// the game draws for that size and takes clicks in it.
TEST_F(WindowTest, WithoutAWindowManagerTheWholeMenuShowsAndTheClicksFromTheSolutionsWinLevelOne) {
    GameRun game(server, {"--width=960", "--height=540"});
    startGame(game);
    expectSize(game, 960, 540);
    waitForMenu(game);
    winLevelOne(game);
    closeAndExpectStatusZero(game);
}

TEST_F(WindowTest, OptionsApplyInAWindowKeepsTheGameAndItsWindow) {
    GameRun game(server, {"--fullscreen=0", "--windowWidth=800", "--windowHeight=600"});
    startGame(game);
    waitForMenu(game);
    clickDesign(game, k_optionsButton);
    // The menu slides to the Options screen.
    sleepSeconds(3.0);
    clickDesign(game, k_resolutionUp);
    sleepSeconds(0.3);
    clickDesign(game, k_resolutionUp);
    sleepSeconds(0.3);
    clickDesign(game, k_applyButton);
    sleepSeconds(2.0);
    ASSERT_TRUE(game.running()) << game.output();
    ASSERT_TRUE(game.windowExists()) << game.output();
    Image image;
    EXPECT_TRUE(game.waitForImage(5.0, notBlack, &image)) << "black after Apply\n" << game.output();
    closeAndExpectStatusZero(game);
}

// The engine shell has the same window: without a window manager its debug
// UI's menu bar is at the window's top, where the window shows it.
TEST_F(WindowTest, WithoutAWindowManagerTheEngineShellsMenuBarShows) {
    GameRun shell(server, {}, ENGINE_SHELL_PROGRAM, "Yorla Engine");
    startGame(shell);
    Image image;
    EXPECT_TRUE(shell.waitForImage(10.0, menuBarAtTop, &image)) << "no menu bar at the top\n" << shell.output();
    closeAndExpectStatusZero(shell);
}

// START is legible: five letters, the two T's alike and the other letters
// unlike each other (a label drawn as solid boxes gives five equal masks).
// Disabled until the text drawing is mended.
TEST_F(WindowTest, DISABLED_TheStartLabelIsLegible) {
    GameRun game(server, {"--fullscreen=0", "--windowWidth=1280", "--windowHeight=720"});
    startGame(game);
    waitForMenu(game);
    const std::vector<std::vector<float>> masks = startLetterMasks(game.grab());
    ASSERT_EQ(masks.size(), 5u) << "START is not five letters apart";
    EXPECT_GE(correlation(masks[1], masks[4]), 0.9) << "T and T";
    const int unlike[][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (const auto& pair : unlike) {
        EXPECT_LT(correlation(masks[size_t(pair[0])], masks[size_t(pair[1])]), 0.9)
            << "letters " << pair[0] << " and " << pair[1] << " look alike";
    }
    closeAndExpectStatusZero(game);
}

// The loading screen between levels 1 and 2 shows the level number, the hint
// and the prompt: enough lit pixels over the black.
// Disabled until the drawing of the reused loading screen's texts is mended.
TEST_F(WindowTest, DISABLED_TheSecondLoadingScreenShowsItsTexts) {
    GameRun game(server, {});
    startGame(game);
    waitForMenu(game);
    winLevelOne(game);
    ASSERT_TRUE(game.waitForOutput("App flow: Game -> LoadingScreen", k_start)) << game.output();
    sleepSeconds(2.0);
    Image image;
    EXPECT_TRUE(game.waitForImage(10.0, [](const Image& i) { return i.litCount() > i.pixels.size() / 200; },
                                  &image))
        << "the second loading screen is black\n"
        << game.output();
    closeAndExpectStatusZero(game);
}

} // namespace
