// Clicks on the board in a level, as a player meets them: a right click
// switches the selected character, as Tab does, a middle click switches
// nothing, and neither moves anybody; Tab pressed with an undo click that has
// nothing to undo switches too; a quick tap walks the character also when a
// slow frame of the game falls between its press and its release.
// The release program on an X server of the test's own, in the play window,
// where the board shows whole at a quarter of a pixel a board unit (the held
// tap in a smaller one).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "window_fixture.h"
#include "x_session.h"

using namespace windowtest;

namespace {

constexpr double k_start = 60.0; // seconds for a world to load, or the HUD to slide in, on a loaded machine

// Level 2's two characters where they stand at its start (board units), and
// their colours there.
struct Character {
    const char* name;
    Point at;
    Rgb colour;
};
constexpr Character k_pimo{"Pimo", {360, 1080}, {230, 140, 60}};
constexpr Character k_grak{"Grak", {196, 1080}, {90, 180, 46}};
// A tile of the open floor to their right: a selected character walks there
// on a tap, Pimo over the red button.
constexpr Point k_floor{1400, 1080};

// Window pixels a board unit.
float pixelsPerUnit(const Image& image) {
    return std::min(float(image.width) / 2560, float(image.height) / 1440);
}

// The selector's yellow ring pixels within 60 board units of a character.
int ringAround(const Image& image, const Character& c) {
    const Point centre = toWindow(c.at, image.width, image.height);
    const int reach = int(60 * pixelsPerUnit(image));
    int count = 0;
    for (int y = int(centre.y) - reach; y <= int(centre.y) + reach; ++y) {
        for (int x = int(centre.x) - reach; x <= int(centre.x) + reach; ++x) {
            const Rgb& p = image.at(x, y);
            count += p.r > 180 && p.g > 180 && p.b < 100 ? 1 : 0;
        }
    }
    return count;
}

// The character the selector rings ("" for neither or both), and whether
// both still stand where they started. A ring is 400 pixels of yellow at a
// pixel a board unit, a quarter of that at half a pixel.
std::string selected(const Image& image) {
    const float ring = 400 * pixelsPerUnit(image) * pixelsPerUnit(image);
    const bool pimo = float(ringAround(image, k_pimo)) > ring;
    const bool grak = float(ringAround(image, k_grak)) > ring;
    return pimo == grak ? "" : (pimo ? k_pimo.name : k_grak.name);
}

bool standStill(const Image& image) {
    return near(pixelAt(image, k_pimo.at), k_pimo.colour, 24) && near(pixelAt(image, k_grak.at), k_grak.colour, 24);
}

// What the test looks at: the ring and the two characters' places. The rest
// of the board may stir (a loaded machine's grabs catch its idle movements
// in different frames): only these must come to rest.
struct Board {
    std::string selected;
    bool still = false;
    bool operator==(const Board& other) const { return selected == other.selected && still == other.still; }
};

bool boardAtRest(const GameRun& game, Board* board) {
    return settled(
        game,
        [](const Image& grab, Board* out) {
            if (grab.width <= 0) {
                return false;
            }
            *out = Board{selected(grab), standStill(grab)};
            return true;
        },
        [](const Board& a, const Board& b) { return a == b; }, board);
}

class BoardClicksTest : public XServerTest {
protected:
    const std::vector<std::string> k_levelTwo = inPlayWindow({"--showInfo=0", "--startLevel=levels/level02.xml"});

    // Level 2 started and at rest, Pimo selected and nobody moved.
    static void startAtRest(GameRun& game, Board* board) {
        startGame(game);
        ASSERT_TRUE(game.waitForOutput("-> Game", k_start)) << game.output();
        ASSERT_NO_FATAL_FAILURE(waitForSlide(game, "gameplay buttons in"));
        ASSERT_TRUE(boardAtRest(game, board)) << "the level never came to rest\n" << game.output();
        ASSERT_EQ(board->selected, "Pimo");
        ASSERT_TRUE(board->still);
    }
};

// Level 2 at rest with Pimo selected; clicks on the open floor to their
// right: a middle click, quick (press and release in one frame) and held for
// frames, leaves Pimo selected; a right click, quick and then held, switches
// the selection each time; nobody walks there.
TEST_F(BoardClicksTest, ARightClickOnTheBoardSwitchesTheCharacterAMiddleOneDoesNotAndNobodyMoves) {
    GameRun game(server, k_levelTwo);
    Board board;
    ASSERT_NO_FATAL_FAILURE(startAtRest(game, &board));

    const struct {
        const char* name;
        void (GameRun::*click)(int, int, unsigned);
        unsigned button; // X's: 2 the middle, 3 the right
        const char* selects;
    } clicks[] = {
        {"a quick middle click", &GameRun::tap, 2, "Pimo"},
        {"a middle click held for frames", &GameRun::click, 2, "Pimo"},
        {"a quick right click", &GameRun::tap, 3, "Grak"},
        {"a right click held for frames", &GameRun::click, 3, "Pimo"},
    };
    const Point floor = toWindow(k_floor, k_playWidth, k_playHeight);
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.name);
        (game.*c.click)(int(floor.x), int(floor.y), c.button);
        // The selector eases over; a walk, had one begun, would go on until it ends.
        const bool rest = boardAtRest(game, &board);
        ASSERT_TRUE(rest) << "the level never came to rest\n" << game.output();
        EXPECT_EQ(board.selected, c.selects) << game.output();
        EXPECT_TRUE(board.still) << "a character walked off\n" << game.output();
        EXPECT_EQ(game.output().find("Event: LevelFinished"), std::string::npos) << game.output();
        if (HasFailure()) {
            break; // the level may be won: the next click shows nothing more
        }
    }
    closeAndExpectStatusZero(game);
}

// Level 2 at its start, nothing done: a one-frame click on the undo button
// with Tab pressed right after it (one frame takes both), four times: each
// switches the selection. Before, the undo with nothing to undo made the
// switch again, over the one Tab had made, and the ring stayed on Pimo.
TEST_F(BoardClicksTest, TabWithAnUndoClickThatHasNothingToUndoSwitchesTheCharacter) {
    GameRun game(server, k_levelTwo);
    Board board;
    ASSERT_NO_FATAL_FAILURE(startAtRest(game, &board));

    const Point undo = hudButton("undo");
    for (int press = 1; press <= 4; ++press) {
        SCOPED_TRACE(press);
        game.tap(int(undo.x), int(undo.y));
        game.key("Tab");
        ASSERT_TRUE(boardAtRest(game, &board)) << "the level never came to rest\n" << game.output();
        EXPECT_EQ(board.selected, press % 2 == 1 ? k_grak.name : k_pimo.name) << game.keyReport();
        EXPECT_TRUE(board.still) << "a character walked off\n" << game.output();
    }
    closeAndExpectStatusZero(game);
}

// Level 2 with Pimo selected, its intro over: a tap on the open floor to his
// right, its press and release 200 ms apart, while the game stands still for
// half a second between them, as a slow frame holds it: Pimo walks there,
// over the red button, and wins the level. Before, the game timed the touch
// by its frames, found it held for longer than a tap and ignored it. The
// frames that surely read the press must come within the 160 ms before the
// stop: the game draws 60 a second here, in a window of 320 x 180. Beside
// five busy loops a processor, 480 x 270 often drew fewer than 25 a second,
// too few for a third of its runs' first tries (at 1280 x 720, 5 a second).
TEST_F(BoardClicksTest, ATapHeldUpByASlowFrameWalksTheCharacter) {
    constexpr int k_width = 320;
    constexpr int k_height = 180;
    GameRun game(server, {"--fullscreen=0", "--windowWidth=" + std::to_string(k_width),
                          "--windowHeight=" + std::to_string(k_height), "--showInfo=0",
                          "--startLevel=levels/level02.xml", "--maxFrameRate=60"});
    startGame(game);
    ASSERT_TRUE(game.waitForOutput("-> Game", k_start)) << game.output();
    ASSERT_NO_FATAL_FAILURE(waitForSlide(game, "gameplay buttons in"));
    const Point floor = toWindow(k_floor, k_width, k_height);
    std::string error;
    ASSERT_TRUE(game.heldTap(int(floor.x), int(floor.y), 0.2, 0.5, &error)) << error << "\n" << game.output();
    EXPECT_TRUE(game.waitForOutput("Event: LevelFinished", k_start)) << "Pimo did not walk\n" << game.output();
    closeAndExpectStatusZero(game);
}

} // namespace
