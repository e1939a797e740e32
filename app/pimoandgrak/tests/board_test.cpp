// The board: tile queries with their off-board answers, the rebuild from the
// world with its precedence of kinds, the fit to the display, the level and
// entity boxes, the HUD places and the coordinate maps.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "fatal_capture.h"
#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/drawing/camera_system.h"
#include "world_harness.h"
#include "yl_graphics/display.h"

namespace pimoandgrak {
namespace {

using yorla::AABB2;
using yorla::Entity;
using yorla::IntVec2;
using yorla::Vector2;

// Members are built in this order and destroyed in reverse, so the display already has its size
// when the board is constructed, and the world ends while the board still exists. Moving a member
// changes both orders. The display fit is held in static members of BoardSystem, so it carries
// over from test to test, and a test that reads it sets the size and recalculates first.
class BoardTest : public testing::Test {
protected:
    NullDisplayScope display{1920, 1080};
    BoardSystem board; // outlives the world, which kills it when it ends
    GameWorld game;
};

// Compares centre and half extents, not corners or full sizes: a box 80 wide is expected as hx =
// 40.
void expectBox(const AABB2& box, float cx, float cy, float hx, float hy) {
    EXPECT_NEAR(box.centre.x, cx, 1e-3f);
    EXPECT_NEAR(box.centre.y, cy, 1e-3f);
    EXPECT_NEAR(box.halfExtents.x, hx, 1e-3f);
    EXPECT_NEAR(box.halfExtents.y, hy, 1e-3f);
}

// Raises the flags by hand, without a world, so that the queries are tested apart from the
// rebuild. Each tile holds a word of or-ed flags, and the chosen columns are kept apart because a
// ground query also looks at the tiles below its own.
TEST_F(BoardTest, QueriesOnAndOffTheBoard) {
    board.raiseBoardFlag(5, 3, BoardFlag_Wind);             // 2048
    board.raiseBoardFlag(6, 3, BoardFlag_Wind);             // 2050: wind and Pimo
    board.raiseBoardFlag(6, 3, BoardFlag_Pimo);
    board.raiseBoardFlag(7, 3, BoardFlag_ScaredOneDown);    // 512
    board.raiseBoardFlag(8, 3, BoardFlag_ScaredOne);        // 256
    board.raiseBoardFlag(9, 3, BoardFlag_LevelElement);     // 1
    // The two flags make 1 | 4 = 5. isBoardLevelElement wants the word to be exactly 1, so the
    // tile stops being a level element for it although that bit is still set.
    board.raiseBoardFlag(10, 3, BoardFlag_LevelElement);    // 1 | 4: element and Grak
    board.raiseBoardFlag(10, 3, BoardFlag_Grak);
    board.raiseBoardFlag(11, 3, BoardFlag_RedButton);       // 128
    board.raiseBoardFlag(12, 0, BoardFlag_LevelElement);    // ground far below (12, 9)
    board.raiseBoardFlag(40, 3, BoardFlag_Pimo);            // off the board: ignored
    board.raiseBoardFlag(-1, 3, BoardFlag_Pimo);

    struct Row {
        int x, y;
        // Free and solid are not opposites: wind alone answers true to both. A ducked Scared One
        // is free and not solid, yet still a character and a kithling. Pimo and Grak are
        // characters but not kithlings.
        bool free, solid, element, character, kithling, kithlingNotDown, ground;
    };
    // Off the board, the row is judged before the column. (32, 18) is therefore open air although
    // column 32 is wall, and its ground comes from that wall below. (3, 18) has no ground because
    // column 3 is empty, while (5, 18) finds the wind at (5, 3). Below row 0 there is nothing to
    // stand on, whatever the column.
    const Row rows[] = {
        {5, 3, true, true, false, false, false, false, true},     // wind: free and solid
        {6, 3, false, true, false, true, false, false, true},     // wind with Pimo
        {7, 3, true, false, false, true, true, false, false},     // ducked Scared One
        {8, 3, false, true, false, true, true, true, true},       // standing Scared One
        {9, 3, false, true, true, false, false, false, true},      // level element alone
        {10, 3, false, true, false, true, false, false, true},    // element and character: not "1"
        {11, 3, false, true, false, false, false, false, true},   // red button is ground
        {4, 3, true, false, false, false, false, false, false},   // empty column
        {12, 9, true, false, false, false, false, false, true},   // ground below, tile itself empty
        {12, 0, false, true, true, false, false, false, true},    // the tile itself counts as ground
        {5, 18, true, false, false, false, false, false, true},   // row above: open air
        {5, 40, true, false, false, false, false, false, true},
        {5, -1, true, false, false, false, false, false, false},  // row below: open, no ground
        {32, 3, false, true, true, false, false, false, true},    // column outside: wall
        {-1, 3, false, true, true, false, false, false, true},
        {3, 18, true, false, false, false, false, false, false},
        {32, 18, true, false, false, false, false, false, true},  // the row decides first
        {-1, -1, true, false, false, false, false, false, false},
    };
    for (const Row& r : rows) {
        // Names the tile in each failure message; without it a failed line would not tell which
        // row of the table broke.
        SCOPED_TRACE(testing::Message() << "tile (" << r.x << ", " << r.y << ")");
        EXPECT_EQ(board.isBoardFree(r.x, r.y), r.free);
        EXPECT_EQ(board.isBoardFree(IntVec2{r.x, r.y}), r.free);
        EXPECT_EQ(board.isBoardSolid(r.x, r.y), r.solid);
        EXPECT_EQ(board.isBoardLevelElement(r.x, r.y), r.element);
        EXPECT_EQ(board.isCharacter(r.x, r.y), r.character);
        EXPECT_EQ(board.isKithling(r.x, r.y), r.kithling);
        EXPECT_EQ(board.isKithlingForMagic(r.x, r.y), r.kithling);
        EXPECT_EQ(board.isKithlingButNotScaredDown(r.x, r.y), r.kithlingNotDown);
        EXPECT_EQ(board.isGroundBelow(r.x, r.y), r.ground);
    }

    EXPECT_TRUE(board.isBoardFlagRaised(6, 3, BoardFlag_Pimo));
    EXPECT_FALSE(board.isBoardFlagRaised(6, 3, BoardFlag_Grak));
    EXPECT_FALSE(board.isBoardFlagRaised(-1, 3, BoardFlag_Pimo));
    EXPECT_FALSE(board.isBoardFlagRaised(40, 3, BoardFlag_Pimo));
    // Clearing takes out one bit and leaves the others: 2050 - 2 = 2048. With only the wind left,
    // the tile is free again.
    board.clearBoardFlag(6, 3, BoardFlag_Pimo);
    board.clearBoardFlag(99, 99, BoardFlag_Pimo); // ignored
    EXPECT_EQ(board.word(6, 3), 2048u);
    EXPECT_TRUE(board.isBoardFree(6, 3));
    // Column by column: tile (x, y) is word x * 18 + y.
    EXPECT_EQ(board.board[9 * 18 + 3], 1u);
    // 12 * 18 + 0 = 216. Code that indexes the array directly depends on this layout, so a change
    // to row by row order would break it even if the queries still agreed.
    EXPECT_EQ(board.board[12 * 18 + 0], 1u);
    board.clearBoard();
    for (uint32_t w : board.board) {
        EXPECT_EQ(w, 0u);
    }

    // Valid columns are 0 to 31 and valid rows 0 to 17. Both limits are tried on the last valid
    // value and the first one past it.
    EXPECT_TRUE(BoardSystem::isValid(0, 0));
    EXPECT_TRUE(BoardSystem::isValid(31, 17));
    EXPECT_FALSE(BoardSystem::isValid(32, 0));
    EXPECT_FALSE(BoardSystem::isValid(0, 18));
    EXPECT_FALSE(BoardSystem::isValid(-1, 0));
    EXPECT_EQ(BoardSystem::getFlagInteger(BoardFlag_Wind), 2048u);
}

// The pairs form a chain in which the winner of one pair outranks the loser, who then wins the
// next: Pimo over Grak, Grak over LazyOne, and so on down to the plain level element. Swapping two
// neighbouring rules in the rebuild makes one of the pairs fail.
TEST_F(BoardTest, RebuildTakesTheFirstKindOfTheList) {
    // Holds the tiles that should be non-zero. A tile without an entry must come out as 0, so the
    // final loop also catches words written where none belong.
    std::map<std::pair<int, int>, uint32_t> expected;
    int x = 0;
    // One entity per rule, each also holding the kind the rule outranks.
    auto both = [&](auto first, auto second, uint32_t word) {
        // Each pair gets its own tile in row 1, moving right from x = 0. The entity is activated
        // only after both kinds are on it.
        Entity e = game.addBoardEntity(x, 1);
        first(e);
        second(e);
        game.activate(e);
        if (word != 0) {
            expected[{x, 1}] = word;
        }
        ++x;
        return e;
    };
    auto pimo = [&](Entity e) { game.add<Pimo>(e); };
    auto grak = [&](Entity e) { game.add<Grak>(e); };
    auto lazy = [&](Entity e) { game.add<LazyOne>(e); };
    auto cold = [&](Entity e) { game.add<ColdOne>(e); };
    auto blowing = [&](Entity e) { game.add<BlowingOne>(e); };
    auto wind = [&](Entity e) { game.add<BlowingWind>(e).enabled = true; };
    auto calm = [&](Entity e) { game.add<BlowingWind>(e).enabled = false; };
    auto dead = [&](Entity e) { game.add<DeadOne>(e); };
    // The state is copied into the inner lambda because the parameter s is gone by the time that
    // lambda runs.
    auto scared = [&](ScaredOneState s) { return [&, s](Entity e) { game.add<ScaredOne>(e).state = s; }; };
    auto magic = [&](Entity e) { game.add<MagicOne>(e); };
    auto button = [&](Entity e) { game.add<RedButton>(e); };
    auto nothing = [](Entity) {};
    both(pimo, grak, 2);
    both(grak, lazy, 4);
    both(lazy, cold, 8);
    both(cold, blowing, 64);
    both(blowing, wind, 16);
    both(wind, dead, 2048);
    both(calm, dead, 0); // switched-off wind adds nothing, not even a level element
    both(dead, scared(ScaredOne_Standing), 32);
    both(scared(ScaredOne_Ducked), magic, 512);
    both(scared(ScaredOne_DuckedIdleVariation), magic, 512);
    both(scared(ScaredOne_Standing), magic, 256);
    both(scared(ScaredOne_Landed), magic, 256);
    both(magic, button, 1024);
    both(button, nothing, 128);
    both(nothing, nothing, 1);

    // Each kind alone, drawn at y = 3.
    game.addBoard({"PGLBDCSsMRW#", "", "", ""});
    // The words follow the letters of the string above from left to right. The last string of a
    // board is row 0, so the first of four lands on y = 3.
    const uint32_t alone[] = {2, 4, 8, 16, 32, 64, 256, 512, 1024, 128, 2048, 1};
    for (int i = 0; i < 12; ++i) {
        expected[{i, 3}] = alone[i];
    }

    // Left off: a disabled Talkable, a disabled Collision, no Sprite, an
    // inactive entity, no BoardPosition.
    Entity vanished = game.addBoardEntity(0, 5);
    game.add<LazyOne>(vanished);
    game.add<Talkable>(vanished).enabled = false;
    game.activate(vanished);
    // The counterpart of the entity before it: with its Talkable enabled the LazyOne stays on the
    // board as 8. This shows that the disabled state, not the mere presence of a Talkable, removes
    // an entity.
    Entity talking = game.addBoardEntity(1, 5);
    game.add<LazyOne>(talking);
    game.add<Talkable>(talking).enabled = true;
    game.activate(talking);
    expected[{1, 5}] = 8;
    Entity ghost = game.addBoardEntity(2, 5);
    game.get<Collision>(ghost)->enabled = false;
    game.activate(ghost);
    Entity unseen = game.addBoardEntity(3, 5);
    game.world.removeComponentFromEntity(unseen, ComponentType_Sprite);
    game.activate(unseen);
    game.addBoardEntity(4, 5); // never activated
    Entity loose = game.addBoardEntity(5, 5);
    game.world.removeComponentFromEntity(loose, ComponentType_BoardPosition);
    game.activate(loose);
    // Was active once and is then switched off, so the rebuild has to go by the present state.
    Entity gone = game.addBoardEntity(6, 5);
    game.activate(gone);
    game.world.deactivateEntity(gone);

    // Level elements grow right and up; flipD swaps width and height.
    game.activate(game.addBoardEntity(30, 17, 3, 2));
    expected[{30, 17}] = 1;
    expected[{31, 17}] = 1;
    // Turned, 3 by 2 becomes 2 wide and 3 high: x 10 to 11, y 7 to 9.
    Entity turned = game.addBoardEntity(10, 7, 3, 2);
    game.get<Transform>(turned)->flipD = true;
    game.activate(turned);
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 3; ++j) {
            expected[{10 + i, 7 + j}] = 1;
        }
    }
    Entity corner = game.addBoardEntity(30, 17, 3, 2);
    game.get<Transform>(corner)->flipD = true;
    game.activate(corner); // the same two tiles: the rest is off the board
    game.activate(game.addBoardEntity(20, 10, 0, 4));  // no width: nothing
    game.activate(game.addBoardEntity(21, 10, 3, -1)); // negative height: nothing
    // Precedence holds within one entity only. Different entities on the same tile are or-ed
    // together, here the turned element and Pimo: 1 | 2 = 3.
    Entity overlap = game.addBoardEntity(10, 8);
    game.add<Pimo>(overlap);
    game.activate(overlap);
    expected[{10, 8}] = 3;

    board.raiseBoardFlag(25, 0, BoardFlag_Grak); // a stale word goes with the rebuild
    board.buildBoardArray(game.world);
    // Goes over all 32 * 18 = 576 tiles, including those where nothing was placed.
    for (int tx = 0; tx < 32; ++tx) {
        for (int ty = 0; ty < 18; ++ty) {
            auto it = expected.find({tx, ty});
            EXPECT_EQ(board.word(tx, ty), it == expected.end() ? 0u : it->second) << tx << ", " << ty;
        }
    }
}

// The edges are in board units, where the whole board is 2560 by 1440, and may lie outside that
// range when the display has bars. The scissor values are whole display pixels.
struct Fit {
    int width, height;
    float left, right, top, bottom;
    int scissorX, scissorY, scissorWidth, scissorHeight;
};

void expectFit(const Fit& f) {
    SCOPED_TRACE(testing::Message() << f.width << " x " << f.height);
    EXPECT_EQ(BoardSystem::DisplayWidthPixels, f.width);
    EXPECT_EQ(BoardSystem::DisplayHeightPixels, f.height);
    EXPECT_FLOAT_EQ(BoardSystem::DISPLAY_WIDTH, float(f.width));
    EXPECT_FLOAT_EQ(BoardSystem::DISPLAY_HEIGHT, float(f.height));
    EXPECT_FLOAT_EQ(BoardSystem::BOARD_DISPLAY_WIDTH, float(f.width));
    // This height follows from the width alone, 18 / 32 = 0.5625, and not from the fit. On 2532 x
    // 1170 it is 1424.25, more than the display has.
    EXPECT_FLOAT_EQ(BoardSystem::BOARD_DISPLAY_HEIGHT, float(f.width) * 0.5625f);
    EXPECT_NEAR(BoardSystem::s_boardLeft, f.left, 2e-3f);
    EXPECT_NEAR(BoardSystem::s_boardRight, f.right, 2e-3f);
    EXPECT_NEAR(BoardSystem::s_boardTop, f.top, 2e-3f);
    EXPECT_NEAR(BoardSystem::s_boardBottom, f.bottom, 2e-3f);
    // The tolerance is twice that of a single edge because the errors of two edges can add up.
    EXPECT_NEAR(BoardSystem::s_boardWidth, f.right - f.left, 4e-3f);
    EXPECT_NEAR(BoardSystem::s_boardHeight, f.bottom - f.top, 4e-3f);
    EXPECT_EQ(BoardSystem::s_boardScissorX, f.scissorX);
    EXPECT_EQ(BoardSystem::s_boardScissorY, f.scissorY);
    EXPECT_EQ(BoardSystem::s_boardScissorWidth, f.scissorWidth);
    EXPECT_EQ(BoardSystem::s_boardScissorHeight, f.scissorHeight);
    // Also taken from the full display width, bars included: 1920 / 32 = 60 pixels a tile.
    EXPECT_FLOAT_EQ(BoardSystem::s_tileDisplayPixels, float(f.width) / 32.0f);
    EXPECT_FLOAT_EQ(BoardSystem::s_halfTileDisplayPixels, float(f.width) / 64.0f);
}

// Example 2532 x 1170: the height limits the board to 1170 * 16 / 9 = 2080 pixels, leaving 226 on
// each side. One pixel is 1440 / 1170 board units, so the left edge is at -278.15. Bars with a
// fraction are rounded up for the scissor but not for the edges: 1366 x 768 leaves 0.33 pixels,
// which gives scissor x = 1 and width 1366 - 2 = 1364, while the left edge stays at -0.625.
TEST_F(BoardTest, FitsTheBoardToTheDisplay) {
    // Worked out by hand: the whole board, centred, with bars of whole pixels.
    const Fit fits[] = {
        {1920, 1080, 0.0f, 2560.0f, 0.0f, 1440.0f, 0, 0, 1920, 1080},                  // exactly 16:9
        {1366, 768, -0.625f, 2560.625f, 0.0f, 1440.0f, 1, 0, 1364, 768},               // a third of a pixel each side
        {2532, 1170, -278.15385f, 2838.1538f, 0.0f, 1440.0f, 226, 0, 2080, 1170},      // 19.5:9
        {2778, 1170, -429.53846f, 2989.5385f, 0.0f, 1440.0f, 349, 0, 2080, 1170},      // past 21:9
        {2048, 1536, 0.0f, 2560.0f, -240.0f, 1680.0f, 0, 192, 2048, 1152},             // 4:3
        {1920, 1200, 0.0f, 2560.0f, -80.0f, 1520.0f, 0, 60, 1920, 1080},               // 16:10
        {1000, 1200, 0.0f, 2560.0f, -816.0f, 2256.0f, 0, 319, 1000, 562},              // taller than wide
    };
    for (const Fit& f : fits) {
        display.resize(f.width, f.height);
        BoardSystem::calculateBoardDisplayData();
        expectFit(f);
    }
}

// A display without a size (a minimised window, or the null display before
// its mode) would divide by zero: the last fit stays.
TEST_F(BoardTest, ADisplayWithoutASizeKeepsTheLastFit) {
    // A 4:3 size gives a fit that differs from the fixture's 16:9 one, so falling back to the
    // starting values would show.
    display.resize(2048, 1536);
    BoardSystem::calculateBoardDisplayData();
    display.resize(0, 0);
    ASSERT_EQ(yorla::Display::instance()->width(), 0);
    BoardSystem::calculateBoardDisplayData();
    expectFit({2048, 1536, 0.0f, 2560.0f, -240.0f, 1680.0f, 0, 192, 2048, 1152});
    // One missing dimension is enough to keep the old fit, and constructing another board must not
    // disturb the shared values either.
    display.resize(1920, 0);
    BoardSystem board2;
    expectFit({2048, 1536, 0.0f, 2560.0f, -240.0f, 1680.0f, 0, 192, 2048, 1152});
    display.resize(1920, 1080);
    BoardSystem::calculateBoardDisplayData();
    expectFit({1920, 1080, 0.0f, 2560.0f, 0.0f, 1440.0f, 0, 0, 1920, 1080});
}

// Tiles count upwards but board units grow downwards, so tile (2, 3) has its centre at y = 1400 -
// 3 * 80 = 1160. Without a solid tile the box is all zeros. Wind counts here, as it is solid as
// well as free.
TEST_F(BoardTest, BoundsOfTheSolidTiles) {
    expectBox(board.getBoardBounds(), 0, 0, 0, 0);
    board.raiseBoardFlag(7, 7, BoardFlag_ScaredOneDown); // not solid
    expectBox(board.getBoardBounds(), 0, 0, 0, 0);
    board.raiseBoardFlag(2, 3, BoardFlag_LevelElement);
    expectBox(board.getBoardBounds(), 200, 1160, 40, 40);
    board.raiseBoardFlag(5, 1, BoardFlag_Wind);
    // x 160..480, y 1120..1360.
    expectBox(board.getBoardBounds(), 320, 1240, 160, 120);
}

// The size comes from the first source present: BoardPosition, then Bounds, then Sprite, then the
// scale of the Transform. Each entity also carries lower sources with clearly different values
// where the order matters.
TEST_F(BoardTest, EntityBoxesBySizeSource) {
    auto entity = [&](float x, float y, float scale) {
        Entity e = game.create();
        Transform& t = game.add<Transform>(e);
        t.position = {x, y, 0};
        t.scale = scale;
        return e;
    };
    // No Transform at all: the result is a zero box, not a failure.
    expectBox(BoardSystem::getEntityBounds(game.create(), game.world), 0, 0, 0, 0);

    Entity tiles = entity(0.5f, 0.5f, 1);
    // The Transform's (0.5, 0.5) is (1280, 720) in board units, and half a tile less on each axis
    // gives the corner below. flipD swaps width and height but keeps that corner, so the centre
    // moves from (1320, 720) to (1280, 760).
    game.add<BoardPosition>(tiles) = {16, 9, 2, 1, {0, 0}};
    game.add<Origin>(tiles).position = {1, 1}; // ignored with a BoardPosition
    game.add<Bounds>(tiles) = {7, 7};
    // Corner (1240, 680), size (160, 80).
    expectBox(BoardSystem::getEntityBounds(tiles, game.world), 1320, 720, 80, 40);
    game.get<Transform>(tiles)->flipD = true;
    expectBox(BoardSystem::getEntityBounds(tiles, game.world), 1280, 760, 40, 80);

    Entity bounded = entity(100, 200, 2);
    // Bounds are half extents already and are not multiplied by the scale of 2. Without an Origin
    // the box is centred on the position; with Origin (0, 0) the position becomes its corner with
    // the smallest x and y, so the centre moves to (100 + 50, 200 + 20).
    game.add<Bounds>(bounded) = {50, 20};
    game.add<Sprite>(bounded) = {{0, 0}, 999, 999, {}, false};
    expectBox(BoardSystem::getEntityBounds(bounded, game.world), 100, 200, 50, 20);
    game.add<Origin>(bounded).position = {0, 0};
    expectBox(BoardSystem::getEntityBounds(bounded, game.world), 150, 220, 50, 20);

    Entity sprite = entity(10, 10, 1);
    game.add<Sprite>(sprite) = {{0, 0}, 30, 40, {}, false};
    // Origin (1, 0) puts the position on the edge with the largest x and the smallest y. With half
    // extents 15 and 20 the centre is (10 - 15, 10 + 20).
    game.add<Origin>(sprite).position = {1, 0};
    expectBox(BoardSystem::getEntityBounds(sprite, game.world), -5, 30, 15, 20);

    expectBox(BoardSystem::getEntityBounds(entity(4, 5, 3), game.world), 4, 5, 1.5f, 1.5f);
}

// At scale 1 a place sits 99 units in from the side and 99 up from the bottom, and the second one
// 158 further in. The scale multiplies the inset: at 1.5 it is 148.5, so x = 2560 - 148.5 =
// 2411.5.
TEST_F(BoardTest, HUDPlaces) {
    BoardSystem::calculateBoardDisplayData(); // 1920 x 1080: the whole board
    const struct {
        HUDLocation location;
        float scale, x, y;
    } rows[] = {
        {HUD_BottomLeft, 1, 99, 1341},       {HUD_BottomLeftSecond, 1, 257, 1341},
        {HUD_BottomRight, 1, 2461, 1341},    {HUD_BottomRightSecond, 1, 2303, 1341},
        {HUD_BottomRight, 1.5f, 2411.5f, 1291.5f},
    };
    for (const auto& r : rows) {
        Vector2 p = BoardSystem::getHUDPosition(HUD{r.location, r.scale});
        EXPECT_FLOAT_EQ(p.x, r.x) << r.location;
        EXPECT_FLOAT_EQ(p.y, r.y) << r.location;
    }
    // The places hang on the visible edges, not on the board's own: 1680 - 99 = 1581, which is
    // below the board's bottom at 1440.
    display.resize(2048, 1536); // left 0, right 2560, bottom 1680: in the window's corner
    BoardSystem::calculateBoardDisplayData();
    Vector2 p = BoardSystem::getHUDPosition(HUD{HUD_BottomLeft, 1});
    EXPECT_FLOAT_EQ(p.x, 99);
    EXPECT_FLOAT_EQ(p.y, 1581);
}

// Tries the values just outside both ends of the range; getHUDPosition has to stop instead of
// returning some position.
TEST(BoardDeathTest, HUDLocationOutsideItsRangeStops) {
    EXPECT_FATAL(BoardSystem::getHUDPosition(HUD{HUDLocation(4), 1}), "<empty message>");
    EXPECT_FATAL(BoardSystem::getHUDPosition(HUD{HUDLocation(-1), 1}), "<empty message>");
}

// Three spaces meet here: tiles, Transform fractions from 0 to 1 with y upwards, and board units
// with y downwards. Tile (0, 0) has its centre at board (40, 1400) and tile (31, 17) at (2520,
// 40). Starting from centres keeps small rounding errors from tipping a result into the next tile.
TEST(BoardMaps, EveryTileComesBack) {
    for (int x = 0; x < 32; ++x) {
        for (int y = 0; y < 18; ++y) {
            const Vector2 centre = BoardSystem::fromTileToTransform({x, y});
            EXPECT_NEAR(centre.x, (x + 0.5) / 32.0, 1e-6);
            EXPECT_NEAR(centre.y, (y + 0.5) / 18.0, 1e-6);
            const IntVec2 tile = BoardSystem::fromTransformToTile(centre);
            EXPECT_EQ(tile.x, x);
            EXPECT_EQ(tile.y, y);
            const Vector2 units = BoardSystem::fromTransformToBoard(centre);
            EXPECT_NEAR(units.x, 80.0 * x + 40.0, 1e-3);
            EXPECT_NEAR(units.y, 1400.0 - 80.0 * y, 1e-3);
            // The camera's tile map reads board units on its own path.
            const IntVec2 viaCamera = CameraSystem::transformBoardToTile(units);
            EXPECT_EQ(viaCamera.x, x);
            EXPECT_EQ(viaCamera.y, y);
            const Vector2 back = BoardSystem::fromBoardToTransform(units);
            EXPECT_NEAR(back.x, centre.x, 1e-6);
            EXPECT_NEAR(back.y, centre.y, 1e-6);
        }
    }
    // Truncation toward zero: just left of or below the board is still 0.
    const IntVec2 edge = BoardSystem::fromTransformToTile({-0.01f, -0.02f});
    EXPECT_EQ(edge.x, 0);
    EXPECT_EQ(edge.y, 0);
    // -0.05 * 32 = -1.6 becomes -1, and 1.0 * 18 gives 18, one past the last row: the map does not
    // clamp, so callers must check the tile before indexing with it.
    const IntVec2 far = BoardSystem::fromTransformToTile({-0.05f, 1.0f});
    EXPECT_EQ(far.x, -1);
    EXPECT_EQ(far.y, 18);
}

TEST_F(BoardTest, RebuiltAtAwakeAndEveryFrame) {
    game.addBoard({
        "P..",
        "###",
    });
    game.addSystem(&board);
    // Resized before the start, so the width of 2048 checked below shows that the fit is also
    // taken then and not only in the constructor.
    display.resize(2048, 1536);
    game.start();
    EXPECT_EQ(BoardSystem::DisplayWidthPixels, 2048);
    EXPECT_EQ(board.word(0, 1), 2u);
    EXPECT_EQ(board.word(2, 0), 1u);

    // Added after the start, the entity stays off the board until the next frame rebuilds it. Code
    // that changes entities in between still reads the old words.
    Entity late = game.addBoardEntity(5, 5);
    game.add<Grak>(late);
    game.activate(late);
    display.resize(1920, 1080);
    EXPECT_EQ(board.word(5, 5), 0u);
    game.frameAt(16667);
    EXPECT_EQ(board.word(5, 5), 4u);
    // The new display size is picked up by the same frame, without a direct call to
    // calculateBoardDisplayData.
    EXPECT_EQ(BoardSystem::DisplayWidthPixels, 1920);

    yorla::SystemDescription description;
    board.getDescription(description);
    EXPECT_STREQ(description.name, "BoardSystem");
}

} // namespace
} // namespace pimoandgrak
