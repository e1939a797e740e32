// The game in a real window: the release program on an X server of the
// test's own without a window manager, driven by clicks sent through the
// server and checked on the pixels read back from it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "glyph_check.h"
#include "window_fixture.h"
#include "x_session.h"

using namespace windowtest;

namespace {

// On the button pictures left of their labels (the generator's button colour).
constexpr Point k_optionsButton{1280.0f, 720.0f};
constexpr Point k_resolutionUp{1760.0f, 780.0f};
constexpr Point k_applyButton{1280.0f, 980.0f};

constexpr double k_start = 60.0; // seconds for a window or a world on a loaded machine

// More than a hundredth of the window lit.
bool notBlack(const Image& image) {
    return image.litCount() > image.pixels.size() / 100;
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

static_assert(sizeof(Rgb) == 3, "the glyph check reads the pixels as three bytes each");

// A label's glyph layout as the headless driver lays it out at the size
// given, with the font's coverage.
bool layoutOf(const XServer& server, const std::string& entity, const std::string& size,
              glyphcheck::GlyphLayout* layout, std::string* error) {
    const std::string script = std::string(WINDOW_TEST_DATA) + "/glyphs_" + entity + ".txt";
    const std::string file = std::string(WINDOW_TEST_DATA) + "/glyphs_" + entity + ".layout";
    std::ofstream(script) << "wait flow MainMenu\nwait frames 90\nexpect glyphs " << entity << "\nquit\n";
    GameRun driver(server,
                   {"--script", script, "--size", size, "--glyph-layout", file, "--audio-backEnd=Null"},
                   E2E_PROGRAM, "");
    int status = -1;
    if (!driver.start(error)) {
        return false;
    }
    if (!driver.waitForExit(120.0, &status) || status != 0) {
        *error = "the driver did not lay the label out (status " + std::to_string(status) + ")\n" +
                 driver.output();
        return false;
    }
    return glyphcheck::glyphCheck_readLayout(file, layout, error);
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

// A board tile's side in window pixels once the level's intro has eased the
// camera to zoom 1: 80 design units, the whole board shown.
float tilePixels(int width, int height) {
    return toWindow({80, 0}, width, height).x - toWindow({0, 0}, width, height).x;
}

// The generator puts level 1's red button on this tile, below the tap.
constexpr int k_levelOneButtonX = 14;
constexpr int k_levelOneButtonY = 4;

// The centre of the red button's pixels: the tap is found from what the
// window shows, as a player finds it.
bool redButtonCentre(const Image& image, float* x, float* y) {
    double sx = 0.0, sy = 0.0;
    int count = 0;
    for (int py = 0; py < image.height; ++py) {
        for (int px = 0; px < image.width; ++px) {
            const Rgb& p = image.at(px, py);
            if (p.r > 180 && p.g < 80 && p.b < 80) {
                sx += px + 0.5;
                sy += py + 0.5;
                ++count;
            }
        }
    }
    if (count < 50) {
        return false;
    }
    *x = float(sx / count);
    *y = float(sy / count);
    return true;
}

class WindowTest : public XServerTest {
protected:
    // From the main menu through the intro into level 1, and its winning tap.
    void pressLevelOnesButton(GameRun& game) {
        clickDesign(game, k_menuFirstButton);
        ASSERT_TRUE(game.waitForOutput("App flow: MainMenu -> Movie", k_start)) << game.output();
        // The loading screen takes a tap once the level behind it has loaded.
        ASSERT_TRUE(game.waitForOutput("App flow: Loading -> LoadingScreen", k_movie)) << game.output();
        ASSERT_NO_FATAL_FAILURE(tapThroughLoadingScreen(game, "App flow: LoadingScreen -> Game"));
        ASSERT_NO_FATAL_FAILURE(tapLevelOnesWin(game));
    }

    // Level 1 begun: its winning tap, found from the red button the window
    // shows once the level's intro is over.
    static void tapLevelOnesWin(GameRun& game) {
        int tileX = 0;
        int tileY = 0;
        ASSERT_TRUE(levelOneTap(&tileX, &tileY)) << "no tap in " << SOLUTIONS_FILE;
        // The intro's zoom ease ends before the gameplay buttons have slid
        // in; then Pimo and Grak at rest: the red button stands still (a tap
        // found from a picture taken during the ease misses its tile).
        ASSERT_NO_FATAL_FAILURE(waitForSlide(game, "gameplay buttons in"));
        Point button{};
        ASSERT_TRUE(settled(
            game, [](const Image& i, Point* centre) { return redButtonCentre(i, &centre->x, &centre->y); },
            [](Point a, Point b) { return std::fabs(a.x - b.x) < 0.5f && std::fabs(a.y - b.y) < 0.5f; }, &button))
            << "no red button at rest in the level\n"
            << game.output();
        const float bx = button.x;
        const float by = button.y;
        int width = 0;
        int height = 0;
        ASSERT_TRUE(game.size(&width, &height));
        const float tile = tilePixels(width, height);
        game.tap(int(bx + float(tileX - k_levelOneButtonX) * tile),
                 int(by - float(tileY - k_levelOneButtonY) * tile));
        // The red button pressed: the buttons slide out as the win's animation begins.
        ASSERT_NO_FATAL_FAILURE(waitForSlide(game, "gameplay buttons out"));
    }

    // From the main menu through the intro into level 1, and the level won.
    void winLevelOne(GameRun& game) {
        ASSERT_NO_FATAL_FAILURE(pressLevelOnesButton(game));
        ASSERT_TRUE(game.waitForOutput("Event: LevelFinished", k_start)) << game.output();
    }

    // A window of that size, the menu whole in it, and level 1 won.
    void playLevelOne(std::vector<std::string> arguments, int width, int height) {
        GameRun game(server, std::move(arguments));
        startGame(game);
        expectSize(game, width, height);
        waitForMenu(game);
        winLevelOne(game);
        closeAndExpectStatusZero(game);
    }

    // START is legible: inside each letter's quad the window's pixels follow the
    // glyph's coverage in the font texture, and the letters give different masks
    // (a label drawn as solid boxes fails both). The quads come from the headless
    // driver's layout at the window's size: 640 x 360, where each letter spans
    // just enough pixels for the check to mean something, and 1280 x 720.
    void expectStartLegible(int width, int height) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        glyphcheck::GlyphLayout layout;
        std::string error;
        ASSERT_TRUE(layoutOf(server, "startButton", size.c_str(), &layout, &error)) << error;
        ASSERT_EQ(layout.quads.size(), 5u) << "START is not five glyphs";
        GameRun game(server, {"--fullscreen=0", "--windowWidth=" + std::to_string(width),
                              "--windowHeight=" + std::to_string(height)});
        startGame(game);
        // The label's fade ends before the menu's slide, and the picture at rest is scored.
        Image image;
        ASSERT_NO_FATAL_FAILURE(waitForMenu(game, &image));
        ASSERT_EQ(image.width, width);
        ASSERT_EQ(image.height, height);
        std::vector<glyphcheck::GlyphQuad> quads = layout.quads;
        for (glyphcheck::GlyphQuad& q : quads) {
            q.x0 *= float(image.width);
            q.x1 *= float(image.width);
            q.y0 *= float(image.height);
            q.y1 *= float(image.height);
        }
        const glyphcheck::Image picture{reinterpret_cast<const uint8_t*>(image.pixels.data()), image.width,
                                        image.height, image.width * 3, 3};
        const glyphcheck::Image coverage{layout.coverage.data(), layout.coverageWidth, layout.coverageHeight,
                                         layout.coverageWidth, 1};
        const glyphcheck::LabelScore score = glyphcheck::glyphCheck_score(picture, coverage, 0, quads);
        std::string scores;
        for (const glyphcheck::GlyphScore& g : score.glyphs) {
            scores += " " + std::to_string(g.correlation);
        }
        printf("START's glyph correlations at %s:%s\n", size.c_str(), scores.c_str());
        EXPECT_GE(score.lowest, 0.9) << "correlations:" << scores;
        EXPECT_TRUE(score.distinct) << "the letters give alike masks; correlations:" << scores;
        closeAndExpectStatusZero(game);
    }
};

TEST_F(WindowTest, TheLogoShowsAndClosingTheWindowEndsTheRunWithStatusZero) {
    GameRun game(server, {});
    startGame(game);
    ASSERT_TRUE(game.waitForOutput("App flow: Loading -> Logo", k_start)) << game.output();
    Image image;
    EXPECT_TRUE(game.waitForImage(k_start, notBlack, &image)) << "the logo's frames stay black\n" << game.output();
    // The window's context comes from EGL, whose driver the game brought up
    // beside the window system's start; GLX would start the driver again.
    const std::string mapped = readWhatThereIs("/proc/" + std::to_string(game.pid()) + "/maps");
    EXPECT_NE(mapped.find("libEGL_mesa"), std::string::npos);
    EXPECT_EQ(mapped.find("libGLX_mesa"), std::string::npos);
    closeAndExpectStatusZero(game);
}

// Damaged game data met with the window open: the message shows in a box of
// its own, the game waits for the player to close it, then ends with status 1.
TEST_F(WindowTest, DamagedGameDataShowsItsMessageInABoxThenTheRunEndsWithStatusOne) {
    namespace fs = std::filesystem;
    // 400 characters deep: the message names both files whole all the same.
    const fs::path base = fs::path(WINDOW_TEST_DATA) / "damaged_depot";
    const fs::path root = base / std::string(200, 'd') / std::string(199, 'e');
    std::error_code ignored;
    fs::remove_all(base, ignored);
    const std::string program = copyOfGame(root.string(), true);
    GameRun box(server, {"--startLevel=levels/level01.xml"}, program.c_str(), k_alertTitle);
    std::string error;
    ASSERT_TRUE(box.start(&error)) << error;
    ASSERT_TRUE(box.waitForWindow(k_start)) << "no message box\n" << box.output();
    const std::string message = "Damaged game data, asset textures/font_dejavu_bold_48.tex: Decompression failed: "
                                "Error (the blob file " +
                                (root / "binapplea9" / "fonts.blob").string() + " or the index " +
                                (root / "binapplea9" / "assets.index").string() + " is damaged)";
    EXPECT_NE(box.output().find(message), std::string::npos) << box.output();
    // The box is given the message whole and lies on the screen.
    EXPECT_TRUE(boxGiven(box, message)) << message << "\n" << box.output();
    Rect picture;
    Rect whole;
    ASSERT_TRUE(box.placement(&picture, &whole));
    EXPECT_TRUE((Rect{0, 0, 1280, 720}.contains(whole)))
        << "the box at " << whole.x << ", " << whole.y << ", " << whole.width << " x " << whole.height;
    sleepSeconds(1.0);
    EXPECT_TRUE(box.running()) << "the run ended before the box was closed\n" << box.output();
    box.close();
    int status = 0;
    ASSERT_TRUE(box.waitForExit(k_start, &status)) << box.output();
    EXPECT_EQ(status, 1) << box.output();
    fs::remove_all(base, ignored);
}

// The game installed 2,000 characters deep, where it found no depot and its
// window's class was a piece of a folder's name: it plays level 1 in a window
// of the program's own class.
TEST_F(WindowTest, AGameInstalled2000CharactersDeepWinsLevelOneInAWindowOfItsOwnClass) {
    const std::string folder = deepFolder(std::string(WINDOW_TEST_DATA) + "/deep_game", 2000);
    ASSERT_EQ(folder.size(), 2000u);
    const std::string program = copyOfGame(folder, false);
    GameRun game(server, inPlayWindow(), program.c_str());
    startGame(game);
    EXPECT_EQ(game.windowClass(), "tumbleroot tumbleroot");
    waitForMenu(game);
    winLevelOne(game);
    closeAndExpectStatusZero(game);
    std::error_code ignored;
    std::filesystem::remove_all(std::string(WINDOW_TEST_DATA) + "/deep_game", ignored);
}

// A program that makes a copy of the game with its depot and box program in
// folders of 200 characters, 22 one in the other, past the path the system
// gives (a folder at a time, by its name), and starts it there: from its
// folder by a path with a '/' ("./tumbleroot"), or found on PATH by its name.
std::string gamePastThePathLimit(const std::string& base, bool byName) {
    const std::string path = base + (byName ? "_by_name.sh" : ".sh");
    const std::string bin = std::filesystem::path(TUMBLEROOT_PROGRAM).parent_path().string();
    std::ofstream script(path, std::ios::trunc);
    script << "#!/bin/sh\nset -e\nbase='" << base << "'\nbin='" << bin << "'\n"
           << R"(name=$(printf 'past-0123-%.0s' $(seq 20))
mkdir -p "$base"
cd "$base"
for i in $(seq 22); do
  mkdir -p "$name"
  cd -P "$name"
done
if [ ! -e tumbleroot ]; then
  cp "$bin/tumbleroot" "$bin/yl_message_box" .
  cp -r "$bin/binapplea9" .
fi
)" << (byName ? "PATH=\".:$PATH\" exec tumbleroot \"$@\"\n" : "exec ./tumbleroot \"$@\"\n");
    script.close();
    chmod(path.c_str(), 0755);
    return path;
}

// The game installed past the path the system gives (4,400 characters),
// where the player saw nothing and the log said the box program was not
// beside the game: started from its folder, its box is found there as the
// command line names it, and tells why, the path's length with the limit;
// closed, the run ends with status 1. Found on PATH by its name, nothing
// names its folder: the log says that, and the limit alone.
TEST_F(WindowTest, AGameInstalledPastThePathLimitTellsWhyInABoxFoundAsTheCommandLineNamesIt) {
    const std::string base = std::string(WINDOW_TEST_DATA) + "/past_limit";
    // A tree past the system's path length cannot be removed by its whole path.
    const std::string remove = "rm -rf '" + base + "'";
    ASSERT_EQ(std::system(remove.c_str()), 0);
    // 22 folders of 200 characters in the base, and the program's name.
    const size_t length = base.size() + 22 * 201 + std::strlen("/tumbleroot");
    const std::string told = "Assets not found (applea9): the program's path is " + std::to_string(length) +
                             " bytes long, past the system's limit of 4095 (File name too long)";
    const std::string message =
        "Assets not found (applea9): the path of the program's folder is past the system's limit of 4095 bytes "
        "(File name too long)";
    const std::string fromFolder = gamePastThePathLimit(base, false);
    const std::string byName = gamePastThePathLimit(base, true);
    {
        GameRun box(server, {}, fromFolder.c_str(), k_alertTitle);
        std::string error;
        ASSERT_TRUE(box.start(&error)) << error;
        ASSERT_TRUE(box.waitForWindow(k_start)) << "no message box\n" << box.output();
        EXPECT_NE(box.output().find(told), std::string::npos) << box.output();
        EXPECT_TRUE(boxGiven(box, told)) << told << "\n" << box.output();
        EXPECT_EQ(box.output().find("No message box shown"), std::string::npos) << box.output();
        box.close();
        int status = 0;
        ASSERT_TRUE(box.waitForExit(k_start, &status)) << box.output();
        EXPECT_EQ(status, 1) << box.output();
    }
    {
        GameRun game(server, {}, byName.c_str());
        std::string error;
        ASSERT_TRUE(game.start(&error)) << error;
        int status = 0;
        ASSERT_TRUE(game.waitForExit(k_start, &status)) << game.output();
        EXPECT_EQ(status, 1) << game.output();
        const std::string output = game.output();
        EXPECT_NE(output.find(message), std::string::npos) << output;
        EXPECT_NE(
            output.find("No message box shown: the program's folder could not be read (File name too long)"),
            std::string::npos)
            << output;
        EXPECT_EQ(output.find("is not beside this one"), std::string::npos) << output;
    }
    EXPECT_EQ(std::system(remove.c_str()), 0);
}

TEST_F(WindowTest, WindowedTheWindowHasTheAskedSizeAndTheMenuFillsIt) {
    GameRun game(server, {"--fullscreen=0", "--windowWidth=800", "--windowHeight=600"});
    startGame(game);
    expectSize(game, 800, 600);
    waitForMenu(game);
    closeAndExpectStatusZero(game);
}

// Full screen asked for, and no window manager to make it so: the window
// covers the screen itself (the size asked for is no mode of the screen), and
// the game draws for that size and takes clicks in it.
TEST_F(WindowTest, WithoutAWindowManagerTheWholeMenuShowsAndTheClicksFromTheSolutionsWinLevelOne) {
    playLevelOne({"--width=960", "--height=540"}, 1280, 720);
}

// Level 1 won by its tap and the window closed (as Alt+F4 does) while the
// win's animation runs: the next run's CONTINUE goes through level 2's title
// card into level 2, not the intro and level 1. (The run that wins starts at
// level 1: the way there through the menu is the solutions tests'.)
TEST_F(WindowTest, AWinIsKeptWhenTheWindowIsClosedDuringItsAnimation) {
    const std::vector<std::string> window = inPlayWindow();
    std::vector<std::string> atLevelOne = window;
    atLevelOne.push_back("--startLevel=levels/level01.xml");
    GameRun won(server, atLevelOne);
    startGame(won);
    ASSERT_TRUE(won.waitForOutput("-> Game", k_start)) << won.output();
    ASSERT_NO_FATAL_FAILURE(tapLevelOnesWin(won));
    closeAndExpectStatusZero(won);

    GameRun continued(server, window);
    continued.useDataOf(won);
    startGame(continued);
    ASSERT_NO_FATAL_FAILURE(continueToLevelTwo(continued));
    closeAndExpectStatusZero(continued);
}

// A 4:3 window shows the board cut at its sides; the tap lands on the tile
// all the same.
TEST_F(WindowTest, InAFourByThreeWindowTheClicksFromTheSolutionsWinLevelOne) {
    playLevelOne({"--fullscreen=0", "--windowWidth=640", "--windowHeight=480"}, 640, 480);
}

TEST_F(WindowTest, OptionsApplyInAWindowKeepsTheGameAndItsWindow) {
    GameRun game(server, {"--fullscreen=0", "--windowWidth=800", "--windowHeight=600"});
    startGame(game);
    waitForMenu(game);
    clickDesign(game, k_optionsButton);
    // The menu slides to the Options screen.
    ASSERT_TRUE(game.waitForOutput("Finished loading menus/options.xml", k_start)) << game.output();
    ASSERT_NO_FATAL_FAILURE(waitForSlide(game, "main menu in"));
    // A frame takes one click on a button: each step up is awaited.
    for (int step = 0; step < 2; ++step) {
        clickDesign(game, k_resolutionUp);
        ASSERT_TRUE(game.waitForOutput("Resolution shown: ", k_window)) << game.output();
    }
    clickDesign(game, k_applyButton);
    ASSERT_TRUE(game.waitForOutput("Applying display settings: ", k_window)) << game.output();
    ASSERT_TRUE(game.waitForOutput("Changed video mode: ", k_window)) << game.output();
    ASSERT_TRUE(game.running()) << game.output();
    ASSERT_TRUE(game.windowExists()) << game.output();
    Image image;
    EXPECT_TRUE(game.waitForImage(k_start, notBlack, &image)) << "black after Apply\n" << game.output();
    closeAndExpectStatusZero(game);
}

// A window resized from outside (here by the X server itself, as no window
// manager runs) draws for its new size with the bars a window made at that
// size has, not its old picture stretched: the two pictures match.
TEST_F(WindowTest, AResizedWindowDrawsWhatAWindowMadeAtThatSizeDraws) {
    Image resized;
    {
        GameRun game(server, {"--fullscreen=0", "--windowWidth=640", "--windowHeight=360"});
        startGame(game);
        waitForMenu(game);
        game.resize(960, 360);
        expectSize(game, 960, 360);
        // Drawn for the new size: black bars at both sides of a lit middle.
        const auto barred = [](const Image& i) {
            return i.width == 960 && near(i.at(20, 180), Rgb{0, 0, 0}, 8) &&
                   near(i.at(939, 180), Rgb{0, 0, 0}, 8) && i.litCount() > i.pixels.size() / 10;
        };
        ASSERT_TRUE(game.waitForImage(k_window, barred, &resized)) << "not drawn for 960 x 360\n" << game.output();
        ASSERT_TRUE(settledPicture(game, &resized)) << "never at rest after the resize\n" << game.output();
        closeAndExpectStatusZero(game);
    }
    GameRun made(server, {"--fullscreen=0", "--windowWidth=960", "--windowHeight=360"});
    startGame(made);
    // The design's button positions hold in a 16:9 window only: here the menu is awaited by the flow.
    ASSERT_TRUE(made.waitForOutput("App flow: Loading -> MainMenu", k_start)) << made.output();
    ASSERT_NO_FATAL_FAILURE(waitForSlide(made, "main menu in"));
    Image expected;
    ASSERT_TRUE(settledPicture(made, &expected)) << "never at rest\n" << made.output();
    closeAndExpectStatusZero(made);
    ASSERT_EQ(resized.width, 960);
    ASSERT_EQ(expected.width, 960);
    ASSERT_EQ(resized.height, expected.height);
    // The bars at the sides are black in both.
    EXPECT_TRUE(near(resized.at(20, 180), Rgb{0, 0, 0}, 8));
    EXPECT_TRUE(near(expected.at(20, 180), Rgb{0, 0, 0}, 8));
    EXPECT_LT(differingShare(resized, expected, 24), 0.02);
}

// The engine shell has the same window: without a window manager its debug
// UI's menu bar is at the window's top, where the window shows it.
TEST_F(WindowTest, WithoutAWindowManagerTheEngineShellsMenuBarShows) {
    GameRun shell(server, {}, ENGINE_SHELL_PROGRAM, "Yorla Engine");
    startGame(shell);
    Image image;
    EXPECT_TRUE(shell.waitForImage(k_start, menuBarAtTop, &image)) << "no menu bar at the top\n" << shell.output();
    closeAndExpectStatusZero(shell);
}

TEST_F(WindowTest, TheStartLabelIsLegible) {
    expectStartLegible(640, 360);
}

TEST_F(WindowTest, TheStartLabelIsLegibleAt720) {
    expectStartLegible(1280, 720);
}

// The loading screen between levels 1 and 2 shows the level number, the hint
// and the prompt: enough lit pixels over the black.
TEST_F(WindowTest, TheSecondLoadingScreenShowsItsTexts) {
    GameRun game(server, inPlayWindow());
    startGame(game);
    waitForMenu(game);
    winLevelOne(game);
    ASSERT_TRUE(game.waitForOutput("App flow: Game -> LoadingScreen", k_start)) << game.output();
    Image image;
    EXPECT_TRUE(game.waitForImage(
        k_start, [](const Image& i) { return i.litCount() > i.pixels.size() / 200; }, &image))
        << "the second loading screen is black\n"
        << game.output();
    closeAndExpectStatusZero(game);
}

} // namespace
