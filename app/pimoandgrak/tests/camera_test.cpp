// The camera: conversions between window pixels, board units and tiles; the
// centre limits; the choice of zoom and centre at world start; look mode;
// zoom easing through the tween system; layer views and window boxes.
#include <gtest/gtest.h>

#include <cmath>

#include "fatal_capture.h"
#include "input/input_context.h"
#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/drawing/camera_system.h"
#include "pimoandgrak/program/savegame.h"
#include "pimoandgrak/program/settings_types.h"
#include "world/tween_system.h"
#include "world_harness.h"

namespace pimoandgrak {
namespace {

using yorla::AABB2;
using yorla::Entity;
using yorla::IntVec2;
using yorla::Vector2;

// The tolerance is absolute and applies to x and y separately, 0.001 by default. A failed check is
// reported at a line inside this helper, so loops that call it set a SCOPED_TRACE to tell which
// row failed.
void expectVector(Vector2 v, float x, float y, float tolerance = 1e-3f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
}

void expectCameraBox(const AABB2& box, float cx, float cy, float hx, float hy) {
    expectVector(box.centre, cx, cy);
    expectVector(box.halfExtents, hx, hy);
}

class CameraTest : public testing::Test {
protected:
    // The camera's centre and zoom and the board's display data are static, so an earlier test
    // could leave its values behind. The display member already exists when this runs, and the
    // display data is derived from its size. The centre (1280, 720) is the middle of the 2560 x
    // 1440 board.
    void SetUp() override {
        savedZoomSetting = s_gameSettings.zoomFactor;
        BoardSystem::calculateBoardDisplayData();
        CameraSystem::s_center = {1280, 720};
        CameraSystem::s_zoomFactor = 1;
    }
    // Puts the shared statics back for whatever test runs next. The display returns to 1920 x 1080
    // before the board data is computed again, because the scale and bars follow from the window
    // size. This runs while the display member is still alive.
    void TearDown() override {
        s_gameSettings.zoomFactor = savedZoomSetting;
        display.resize(1920, 1080);
        BoardSystem::calculateBoardDisplayData();
        CameraSystem::s_center = {1280, 720};
        CameraSystem::s_zoomFactor = 1;
    }
    // Resizing alone leaves the board's scale and scissor at the old window's values, so both
    // steps belong together. The camera's centre and zoom are not touched here; a test that needs
    // them reset must do so itself.
    void setDisplay(int width, int height) {
        display.resize(width, height);
        BoardSystem::calculateBoardDisplayData();
    }

    NullDisplayScope display{1920, 1080};
    float savedZoomSetting = 1;
    // The systems outlive the world, which kills them when it ends.
    BoardSystem board;
    yorla::TweenSystem tweens;
    SavegamePOD progress{1, {0, 0}, 0, 0};
    // The camera keeps working with the board, tween system and progress handed over here, so
    // those members are declared before it. Tests change progress in place between calls to awake3
    // and expect the camera to see the new values.
    CameraSystem camera{&board, &tweens, &progress};
    GameWorld game;
};

TEST_F(CameraTest, ConversionsOnAFullBoard) {
    // 1920 x 1080: 0.75 pixels per board unit, the whole board visible.
    expectVector(CameraSystem::transformBoardToWindow(Vector2{1280, 720}), 960, 540);
    expectVector(CameraSystem::transformBoardToWindow(Vector2{0, 0}), 0, 0);
    expectVector(CameraSystem::transformBoardToWindow(Vector2{2560, 1440}), 1920, 1080);
    expectVector(CameraSystem::transformWindowToBoard({960, 540}), 1280, 720);
    expectVector(CameraSystem::transformMouseToBoard({0, 0}), 0, 1440); // mouse y is up
    // A direction is only scaled, with no offset for the centre or the bars: 192 / 0.75 = 256 and
    // 108 / 0.75 = 144.
    expectVector(CameraSystem::transformWindowDirectionToBoard({192, 108}), 256, 144);

    // Tile rows count from the bottom of the window while board y grows downward, over 18 rows of
    // 80 units. The row is 17 less the truncated quotient: 1400 / 80 gives 17, hence row 0.
    const IntVec2 corner = CameraSystem::transformBoardToTile({40, 1400});
    EXPECT_EQ(corner.x, 0);
    EXPECT_EQ(corner.y, 0);
    // Both coordinates lie just off the board but come out differently. For x, -40 / 80 = -0.5 is
    // truncated to column 0, so a small step past the left edge still names a real column. For y,
    // 1440 / 80 = 18 gives row -1.
    const IntVec2 below = CameraSystem::transformBoardToTile({-40, 1440}); // truncated toward zero
    EXPECT_EQ(below.x, 0);
    EXPECT_EQ(below.y, -1);
    // The last column and top row: x = 31 x 80 + 40 = 2520 and y = 1400 - 17 x 80 = 40. Boxes hold
    // a centre and half extents, so an 80 unit tile has 40 each way.
    expectCameraBox(CameraSystem::transformTileToBoard({31, 17}), 2520, 40, 40, 40);
    expectCameraBox(CameraSystem::transformTileToWindow({0, 0}), 30, 1050, 30, 30);
    expectCameraBox(CameraSystem::transformBoardToWindow(AABB2{{1280, 720}, {80, 40}}), 960, 540, 60, 30);
    const IntVec2 tapped = CameraSystem::transformWindowToTile({30, 1050});
    EXPECT_EQ(tapped.x, 0);
    EXPECT_EQ(tapped.y, 0);
    // Mouse y is flipped first: 1080 - 1050 = 30 window pixels from the top. Divided by 0.75, the
    // point is (2520, 40) on the board, the centre of tile (31, 17).
    const IntVec2 clicked = CameraSystem::transformMouseToTile({1890, 1050}); // top right
    EXPECT_EQ(clicked.x, 31);
    EXPECT_EQ(clicked.y, 17);
}

TEST_F(CameraTest, ConversionsZoomedAndCropped) {
    CameraSystem::s_zoomFactor = 2;
    CameraSystem::s_center = {640, 360};
    // At zoom 2 a board unit takes 0.75 x 2 = 1.5 pixels and the camera's centre sits at the
    // middle of the window. The board's corner is then at 960 - 640 x 1.5 = 0 across and 540 - 360
    // x 1.5 = 0 down.
    expectVector(CameraSystem::transformBoardToWindow(Vector2{640, 360}), 960, 540);
    expectVector(CameraSystem::transformBoardToWindow(Vector2{0, 0}), 0, 0);
    expectVector(CameraSystem::transformWindowToBoard({1920, 1080}), 1280, 720);
    expectVector(CameraSystem::transformWindowDirectionToBoard({192, 108}), 128, 72);
    expectCameraBox(CameraSystem::transformTileToWindow({0, 17}), 60, 60, 60, 60);

    // 1920 x 1200: the whole board between bars of 80 units (60 pixels)
    // above and below it.
    setDisplay(1920, 1200);
    CameraSystem::s_zoomFactor = 1;
    CameraSystem::s_center = {1280, 720};
    expectVector(CameraSystem::transformBoardToWindow(Vector2{1280, 720}), 960, 600);
    expectVector(CameraSystem::transformBoardToWindow(Vector2{0, 0}), 0, 60);
    // Window points in a bar are not clamped to the board: the bottom edge is 600 pixels below the
    // middle, 600 / 0.75 = 800 units, so y becomes 720 + 800 = 1520, beyond the board's 1440.
    expectVector(CameraSystem::transformWindowToBoard({1920, 1200}), 2560, 1520);
}

// The window shows the whole board at zoom 1 wherever the camera was asked
// to start (a level's start follows Pimo into a corner), centred between
// bars; closer in, the view stays on the board.
TEST_F(CameraTest, TheWholeBoardShowsAtEveryShape) {
    // The scale is the smaller of width / 2560 and height / 1440. For 2048 x 1536 that is 0.8, so
    // the board is 1152 pixels high and (1536 - 1152) / 2 = 192 remain above and below. For 2560 x
    // 1080 it is 0.75, the board is 1920 wide and 320 remain at each side.
    const struct {
        int width, height;
        float left, top, right, bottom; // the board in window pixels, by hand
    } shapes[] = {
        {2048, 1536, 0, 192, 2048, 1344}, // 4:3
        {1920, 1080, 0, 0, 1920, 1080},   // 16:9
        {2560, 1080, 320, 0, 2240, 1080}, // 21:9
    };
    const Vector2 starts[] = {{0, 0}, {2560, 1440}, {840, 1080}, {1280, 720}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape.width << " x " << shape.height);
        setDisplay(shape.width, shape.height);
        for (Vector2 start : starts) {
            SCOPED_TRACE(testing::Message() << "from " << start.x << ", " << start.y);
            CameraSystem::s_zoomFactor = 1;
            CameraSystem::s_center = CameraSystem::clampCamera(start, AABB2{}, 1);
            expectVector(CameraSystem::transformBoardToWindow(Vector2{0, 0}), shape.left, shape.top, 0.05f);
            expectVector(CameraSystem::transformBoardToWindow(Vector2{2560, 1440}), shape.right, shape.bottom, 0.05f);
            // The scissor lets the whole board through.
            EXPECT_LE(BoardSystem::s_boardScissorX, int(shape.left) + 1);
            // The scissor is held in whole pixels, so each edge may differ from the computed one
            // by a pixel through rounding.
            EXPECT_LE(BoardSystem::s_boardScissorY, int(shape.top) + 1);
            EXPECT_GE(BoardSystem::s_boardScissorX + BoardSystem::s_boardScissorWidth, int(shape.right) - 1);
            EXPECT_GE(BoardSystem::s_boardScissorY + BoardSystem::s_boardScissorHeight, int(shape.bottom) - 1);

            // At zoom 1.5 these three windows show less than the board in both directions; the 4:3
            // one shows 1706.7 x 1280 units. Both window corners can therefore be required to lie
            // on the board, with a small allowance for float rounding.
            CameraSystem::s_zoomFactor = 1.5f;
            CameraSystem::s_center = CameraSystem::clampCamera(start, AABB2{}, 1.5f);
            const Vector2 low = CameraSystem::transformWindowToBoard({0, 0});
            const Vector2 high = CameraSystem::transformWindowToBoard({float(shape.width), float(shape.height)});
            EXPECT_GE(low.x, -1e-2f);
            EXPECT_GE(low.y, -1e-2f);
            EXPECT_LE(high.x, 2560.01f);
            EXPECT_LE(high.y, 1440.01f);
        }
    }
}

TEST_F(CameraTest, CentreLimits) {
    // Zoom 1 on a full board: the centre cannot move.
    expectVector(CameraSystem::clampCamera({0, 0}, AABB2{}, 1), 1280, 720);
    expectVector(CameraSystem::clampCamera({5000, -5000}, AABB2{}, 1), 1280, 720);
    // Zoom 2: x within 1280 +- 640, y within 720 +- 360.
    expectVector(CameraSystem::clampCamera({0, 5000}, AABB2{}, 2), 640, 1080);
    expectVector(CameraSystem::clampCamera({1000, 500}, AABB2{}, 2), 1000, 500);
    // Bounds with an extent replace the board's limits.
    const AABB2 bounds = {{1000, 500}, {100, 50}};
    // The bounds allow x 900 to 1100 and y 450 to 550 whatever the zoom, which is why this call
    // uses zoom 2 and the next one zoom 1. An AABB2 without extent, as in the calls above, means
    // the board's own limits apply.
    expectVector(CameraSystem::clampCamera({0, 0}, bounds, 2), 900, 450);
    expectVector(CameraSystem::clampCamera({5000, 5000}, bounds, 1), 1100, 550);
    // A view larger than the board (zoom below 1) stays on its middle.
    expectVector(CameraSystem::clampCamera({0, 0}, AABB2{}, 0.5f), 1280, 720);
    expectVector(CameraSystem::clampCamera({2560, 1440}, AABB2{}, 0.5f), 1280, 720);

    // The member function takes its limits from cameraBounds and writes the shared centre: x 0
    // rises to 900 and y 600 falls to 550.
    camera.cameraBounds = bounds;
    CameraSystem::s_center = {0, 600};
    camera.clampCenter();
    expectVector(CameraSystem::s_center, 900, 550);

    CameraSystem::s_center = {0, 0};
    camera.centerOnBoard(BoardPosition{15, 8, 1, 1, {0, 0}}); // inside columns 12..20, rows 6..12
    expectVector(CameraSystem::s_center, 0, 0);
    // Each tile lies one step beyond a different edge of the middle area, which pins down all four
    // edges. The centre then jumps to the tile's own centre, (920, 760) for tile (11, 8). That is
    // outside the cameraBounds still set above, so centerOnBoard does not clamp.
    const IntVec2 outside[] = {{11, 8}, {21, 8}, {15, 5}, {15, 13}};
    for (IntVec2 tile : outside) {
        camera.centerOnBoard(BoardPosition{tile.x, tile.y, 1, 1, {0, 0}});
        expectVector(CameraSystem::s_center, 80.0f * tile.x + 40, 1400.0f - 80.0f * tile.y);
    }
}

// A window resized while the camera is zoomed in: the centre is held to the
// new window's limits from the next frame, as a start at that size holds it;
// without a resize, and while a zoom tween runs (no limit), it is left alone.
TEST_F(CameraTest, ResizedWindowHoldsTheCentreToItsLimits) {
    game.addSystem(&camera);
    game.start();
    CameraSystem::s_zoomFactor = 1.5f;
    CameraSystem::s_center = {0, 0};
    // The centre (0, 0) is far outside the limits at zoom 1.5, yet a frame without a resize must
    // leave it there. This shows that the later corrections come from the resize and not from a
    // clamp in each frame.
    game.runFrames(1, 60);
    expectVector(CameraSystem::s_center, 0, 0);
    struct Case {
        int width, height;
        float x, y; // hand-computed limits for the top left corner
    };
    const Case cases[] = {{1800, 600, 1280, 480},      // 2880 x 960 shown: no room across
                          {900, 900, 853.33333f, 720}, // 1706.7 x 1706.7: no room up and down
                          {1920, 1080, 853.33333f, 480}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // The centre goes back to the corner before each resize, so the result depends on the new
        // window alone and not on where the last case left it. At 1920 x 1080 half the view is
        // 1706.7 / 2 by 960 / 2, which gives (853.3, 480).
        CameraSystem::s_center = {0, 0};
        setDisplay(c.width, c.height);
        game.runFrames(1, 60);
        expectVector(CameraSystem::s_center, c.x, c.y);
    }
    camera.centerLimited = false;
    CameraSystem::s_center = {0, 0};
    setDisplay(1800, 600);
    game.runFrames(1, 60);
    expectVector(CameraSystem::s_center, 0, 0);
}

class CameraAwakeTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        game.addSystem(&board);
        game.addSystem(&camera);
    }
    void levelZoom(float zoomOverride) {
        Entity e = game.create();
        game.add<LevelInfo>(e).zoomOverride = zoomOverride;
        game.activate(e);
    }
    // The position encodes the level, so the resulting centre tells which button was chosen: level
    // 5 stands at (850, 505). The positions for the levels used stay inside the limits at zoom
    // 1.75, so clamping cannot hide a wrong choice.
    Entity levelButton(int32_t level) {
        Entity e = game.create();
        game.add<UnlockableButton>(e);
        game.add<Button>(e).data = level;
        game.add<Transform>(e).position = {800.0f + 10.0f * level, 500.0f + level, 0};
        game.activate(e);
        return e;
    }
};

TEST_F(CameraAwakeTest, ZoomFromTheSettingOrTheLevel) {
    const struct {
        float setting;
        std::vector<float> overrides; // LevelInfo entities in slot order
        float zoom;
    } rows[] = {
        {1.5f, {}, 1.5f},
        {1.5f, {0.0f}, 1.5f},
        {1.5f, {1.25f}, 1.25f},
        {1.0f, {1.25f, 0.0f}, 1.0f}, // the last level record decides
        {1.0f, {0.0f, 1.6f}, 1.6f},
    };
    // A new world for each row keeps level records of earlier rows from deciding the zoom. An
    // override of 0 means the record sets no zoom, and the player's setting is used.
    for (const auto& row : rows) {
        GameWorld world;
        s_gameSettings.zoomFactor = row.setting;
        for (float zoomOverride : row.overrides) {
            Entity e = world.create();
            world.add<LevelInfo>(e).zoomOverride = zoomOverride;
            world.activate(e);
        }
        CameraSystem fresh(&board, &tweens, &progress);
        // Set beforehand to prove that waking the camera ends a zoom gesture left over from
        // before.
        fresh.zooming = true;
        fresh.awake3(world.world);
        EXPECT_FLOAT_EQ(CameraSystem::s_zoomFactor, row.zoom) << row.setting;
        EXPECT_FALSE(fresh.zooming);
    }
}

TEST_F(CameraAwakeTest, LevelSelectOpensOnTheLevelToContinue) {
    // At zoom 1.75 the centre may range over x 731.4..1828.6, y 411.4..1028.6.
    s_gameSettings.zoomFactor = 1.75f;
    for (int32_t level : {1, 5, 7, 80}) {
        levelButton(level);
    }
    // The button for level 3 exists but its UnlockableButton component is switched off, so the
    // search must pass over it and fall back to the board's middle, just as for level 79, which
    // has no button.
    Entity locked = levelButton(3);
    game.world.setComponentActive(locked, ComponentType_UnlockableButton, false);
    // A positive level wins over the highest one, as in 5 / 9. Level 0 falls back to the highest,
    // as in 0 / 7. The result is held to 1..80, so 0 / 0 gives 1 and 200 gives 80.
    const struct {
        int32_t level, highest, button;
    } rows[] = {
        {0, 0, 1}, {-4, 0, 1}, {5, 9, 5}, {0, 7, 7}, {200, 0, 80}, {80, 0, 80}, {79, 0, -1}, {3, 0, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.level << " / " << row.highest);
        progress.level = row.level;
        progress.highest = row.highest;
        camera.awake3(game.world);
        if (row.button > 0) {
            expectVector(camera.startCenter, 800.0f + 10.0f * row.button, 500.0f + row.button);
            expectVector(CameraSystem::s_center, 800.0f + 10.0f * row.button, 500.0f + row.button);
        } else {
            // No such button: the empty board's middle.
            expectVector(camera.startCenter, 1280, 720);
        }
    }
}

TEST_F(CameraAwakeTest, StartCentreFromTheViewAndPimo) {
    s_gameSettings.zoomFactor = 1.75f;
    game.start(); // an empty board: its middle
    expectCameraBox(camera.viewBounds, 1280, 720, 1280, 720);
    expectVector(camera.startCenter, 1280, 720);

    // Tiles (2, 3) and (5, 1): view x 160..480, y 1120..1360.
    std::vector<Entity> tiles = game.addBoard({
        "..#...",
        "......",
        ".....#",
        "......",
    });
    camera.awake3(game.world); // the board was built in the last frame only
    // The camera reads the view from the board's array, which must be rebuilt after tiles were
    // added outside a frame; the awake3 call that follows then sees them.
    board.buildBoardArray(game.world);
    camera.awake3(game.world);
    expectCameraBox(camera.viewBounds, 320, 1240, 160, 120);
    // The start lies halfway between the view's centre and the board's middle: (320 + 1280) / 2 =
    // 800 and (1240 + 720) / 2 = 980.
    expectVector(camera.startCenter, 800, 980);
    expectVector(CameraSystem::s_center, 800, 980);

    Entity pimo = game.addBoardEntity(15, 8);
    game.add<Pimo>(pimo);
    game.activate(pimo);
    camera.awake3(game.world); // Pimo in the middle tiles: no change
    expectVector(camera.startCenter, 800, 980);
    game.get<BoardPosition>(pimo)->x = 3;
    game.get<BoardPosition>(pimo)->y = 2;
    camera.awake3(game.world);
    // Pimo is now outside the middle tiles, so his tile's centre (280, 1240) becomes the start.
    // startCenter keeps that value unclamped, while the shared centre is held to the limits at
    // zoom 1.75: 2560 / 1.75 / 2 = 731.43 and 1440 - 411.43 = 1028.57.
    expectVector(camera.startCenter, 280, 1240);
    expectVector(CameraSystem::s_center, 731.42857f, 1028.5714f);

    // A title-safe area (position = top-left corner) wins over the board.
    Entity safe = game.create();
    game.add<TitleSafe>(safe);
    game.add<Transform>(safe).position = {400, 300, 0};
    game.add<Bounds>(safe) = {800, 400};
    game.activate(safe);
    // With Pimo still active in his corner, his tile would decide the start and hide the effect of
    // the title-safe area. Without him it is halfway again: (800 + 1280) / 2 = 1040 and (500 +
    // 720) / 2 = 610.
    game.world.setComponentActive(pimo, ComponentType_Pimo, false);
    camera.awake3(game.world);
    expectCameraBox(camera.viewBounds, 800, 500, 400, 200);
    expectVector(camera.startCenter, 1040, 610);

    yorla::SystemDescription description;
    camera.getDescription(description);
    EXPECT_STREQ(description.name, "CameraSystem");
}

struct Input {
    yorla::InputState state;
    // Builds one frame of input: each listed action counts as triggered once and each listed range
    // gets its value. The two counts tell the reader how many entries are valid, so an entry at or
    // beyond them is ignored.
    Input(std::initializer_list<int> actions, std::initializer_list<std::pair<int, float>> ranges = {}) {
        state.actionCount = 11;
        state.rangeCount = 7;
        for (int a : actions) {
            state.triggerCounts[a] = 1;
        }
        for (auto [r, v] : ranges) {
            state.ranges[r] = v;
        }
    }
};

class LookModeTest : public CameraTest {
protected:
    // The state machine works directly on these three numbers, so tests can set and read them. A
    // change puts the new state in the first, the state it left in the second and 1 in the third.
    int32_t triple[3] = {1, 0, 0};
    GameStateMachine machine{triple, nullptr};
};

TEST_F(LookModeTest, StartAndEnd) {
    EXPECT_FALSE(camera.processInput(Input({CameraAction_StartPan}).state, machine));
    EXPECT_EQ(triple[0], 10);
    EXPECT_EQ(triple[1], 1);
    EXPECT_EQ(triple[2], 1);
    // The change mark is cleared so that the next check can prove that starting again in state 10
    // causes no second change.
    triple[2] = 0;
    EXPECT_TRUE(camera.processInput(Input({CameraAction_StartZoom}).state, machine)); // already 10
    EXPECT_EQ(triple[2], 0);
    EXPECT_TRUE(camera.zooming);

    const struct {
        int32_t from, to;
    } ends[] = {{0, 1}, {3, 1}, {4, 1}, {10, 1}, {1, 1}, {5, 5}, {7, 7}};
    // States 0, 3, 4 and 10 end in state 1, while 5 and 7 keep theirs. The -1 and 0 written first
    // would be overwritten by any change, even one from a state to itself.
    for (const auto& end : ends) {
        for (int action : {CameraAction_EndPan, CameraAction_EndZoom}) {
            triple[0] = end.from;
            triple[1] = -1;
            triple[2] = 0;
            camera.zooming = true;
            EXPECT_TRUE(camera.processInput(Input({action}).state, machine));
            EXPECT_FALSE(camera.zooming);
            EXPECT_EQ(triple[0], end.to) << end.from;
            EXPECT_EQ(triple[1], end.to != end.from ? end.from : -1) << end.from;
            EXPECT_EQ(triple[2], end.to != end.from ? 1 : 0) << end.from;
        }
    }

    // An action beyond the state's count is not triggered.
    triple[0] = 1;
    Input short_({CameraAction_StartZoom});
    short_.state.actionCount = 9;
    camera.zooming = false;
    EXPECT_FALSE(camera.processInput(short_.state, machine));
    EXPECT_EQ(triple[0], 1);
}

TEST_F(LookModeTest, PinchClampsAndKeepsThePoint) {
    triple[0] = 10;
    EXPECT_TRUE(camera.processInput(Input({CameraAction_StartZoom}).state, machine));
    EXPECT_FLOAT_EQ(camera.pinchStartZoom, 1.0f);
    // The distance is a factor on the zoom stored at the pinch's start, not on the current zoom: 1
    // x 2 is cut to the upper limit 1.75, and 0.5 then gives the lower limit 1. That is also why a
    // distance of 1 later returns from 2.5 straight to 1.
    EXPECT_TRUE(camera.processInput(Input({}, {{CameraRange_ZoomDistance, 2.0f}}).state, machine));
    EXPECT_FLOAT_EQ(CameraSystem::s_zoomFactor, 1.75f);
    EXPECT_TRUE(camera.processInput(Input({}, {{CameraRange_ZoomDistance, 0.5f}}).state, machine));
    EXPECT_FLOAT_EQ(CameraSystem::s_zoomFactor, 1.0f);
    camera.zoomLimited = false;
    camera.processInput(Input({}, {{CameraRange_ZoomDistance, 2.5f}}).state, machine);
    EXPECT_FLOAT_EQ(CameraSystem::s_zoomFactor, 2.5f);
    camera.zoomLimited = true;

    // From zoom 1 to 1.5 about the pixel (1260, 540): the centre moves
    // (0.5 / 2.25) x 300 = 66.67 units right.
    camera.processInput(Input({}, {{CameraRange_ZoomDistance, 1.0f}}).state, machine);
    CameraSystem::s_center = {1280, 720};
    camera.processInput(
        Input({}, {{CameraRange_ZoomDistance, 1.5f}, {CameraRange_ZoomPointX, 1260}, {CameraRange_ZoomPointY, 540}})
            .state,
        machine);
    EXPECT_FLOAT_EQ(CameraSystem::s_zoomFactor, 1.5f);
    expectVector(CameraSystem::s_center, 1346.6667f, 720);
    EXPECT_FLOAT_EQ(camera.previousZoom, 1.5f);

    // Outside look mode the pinch changes nothing.
    triple[0] = 1;
    camera.processInput(Input({}, {{CameraRange_ZoomDistance, 1.0f}}).state, machine);
    EXPECT_FLOAT_EQ(CameraSystem::s_zoomFactor, 1.5f);
}

TEST_F(LookModeTest, PanMovesAgainstTheFingerWithinTheLimits) {
    triple[0] = 10;
    CameraSystem::s_zoomFactor = 1.5f;
    // Kept equal to the zoom set by hand, so that no zoom change is pending and the pan alone
    // moves the centre.
    camera.previousZoom = 1.5f;
    // 192 pixels are 256 board units, 170.67 at zoom 1.5.
    camera.processInput(Input({}, {{CameraRange_PanX, 192}, {CameraRange_PanY, -108}}).state, machine);
    // x = 1280 - 170.67. The 108 pixels up are 144 units, 96 at zoom 1.5, so y = 720 + 96.
    expectVector(CameraSystem::s_center, 1109.3333f, 816);
    // Far beyond the limits of zoom 1.5: x 853.3..1706.7, y 480..960.
    camera.processInput(Input({}, {{CameraRange_PanX, 5000}, {CameraRange_PanY, 5000}}).state, machine);
    expectVector(CameraSystem::s_center, 853.3333f, 480);
    camera.centerLimited = false;
    camera.processInput(Input({}, {{CameraRange_PanX, 192}}).state, machine);
    // Without the limit the centre passes 853.33 and moves on by the full 170.67. PanY is not
    // given, so y stays.
    expectVector(CameraSystem::s_center, 682.6667f, 480);
}

// The quartic in-out curve, written out.
double quarticInOut(double u) {
    // Both halves meet at 0.5, where each gives 0.5. A quarter of the way through, the value is 8
    // / 256 = 0.03125.
    return u < 0.5 ? 8 * u * u * u * u : 1 - 8 * std::pow(1 - u, 4);
}

TEST_F(CameraTest, TweenZoomEasesAndSuspendsTheLimit) {
    game.addSystem(&tweens);
    game.start();
    camera.tweenZoom(1.0f, 0.9f); // already there
    EXPECT_EQ(tweens.slotCount(), 0u);

    CameraSystem::s_zoomFactor = 1.5f;
    CameraSystem::s_center = {1700, 1000}; // y beyond 960, the limit at 1.5
    camera.tweenZoom(1.0f, 0.9f);
    // The centre is clamped at once with the zoom still in force, so the tween starts from y 960.
    // The limit itself stays on until the tween runs its first step.
    expectVector(CameraSystem::s_center, 1700, 960);
    EXPECT_TRUE(camera.centerLimited);

    float elapsed = 0; // summed as the tween sums it
    bool started = false;
    // The tween's first step is recognised by the limit switching off, and time counts from that
    // frame. The run must be long enough for this delay and the full 0.9; the checks on started
    // and elapsed after the loop fail if it is not.
    for (int n = 0; n < 70; ++n) {
        game.runFrames(1, 60);
        if (!started && !camera.centerLimited) {
            started = true;
        }
        if (!started) {
            continue;
        }
        elapsed += game.world.deltaTime;
        if (elapsed < 0.9f) {
            const double e = quarticInOut(elapsed / 0.9);
            SCOPED_TRACE(elapsed);
            EXPECT_FALSE(camera.centerLimited);
            EXPECT_NEAR(CameraSystem::s_zoomFactor, 1.5 - 0.5 * e, 1e-4);
            // Zoom and centre share one eased value, so they move together: at half time the zoom
            // is 1.25 and the centre (1490, 840).
            EXPECT_NEAR(CameraSystem::s_center.x, 1700 - 420 * e, 0.05);
            EXPECT_NEAR(CameraSystem::s_center.y, 960 - 240 * e, 0.05);
            // Input in look mode does not clamp while the tween runs.
            int32_t triple[3] = {1, 0, 0};
            GameStateMachine machine{triple, nullptr};
            const Vector2 before = CameraSystem::s_center;
            camera.processInput(yorla::InputState(), machine);
            expectVector(CameraSystem::s_center, before.x, before.y);
        }
    }
    EXPECT_TRUE(started);
    EXPECT_GE(elapsed, 0.9f);
    EXPECT_TRUE(camera.centerLimited);
    EXPECT_FLOAT_EQ(CameraSystem::s_zoomFactor, 1.0f);
    expectVector(CameraSystem::s_center, 1280, 720);
}

TEST_F(CameraTest, LayerViews) {
    CameraSystem::s_center = {1000, 600};
    CameraSystem::s_zoomFactor = 1.5f;
    const yorla::Matrix4x4 identity = CameraSystem::getViewMatrix(nullptr);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(identity.m[i], i % 5 == 0 ? 1.0f : 0.0f);
    }
    Layer layer{};
    layer.zoomFactor = 2;
    layer.parallaxZoom = 4;
    // Parallax_ScaledZoom multiplies both factors, 2 x 4 = 8, and moves only a quarter of the
    // camera's way from the board's middle: 1280 - 280 / 4 = 1210 and 720 - 120 / 4 = 690.
    const struct {
        ParallaxType type;
        float zoom, centreX, centreY;
    } rows[] = {
        {Parallax_None, 1, 1280, 720},
        {Parallax_Zoom, 2, 1000, 600},
        {Parallax_ScaledZoom, 8, 1210, 690},
        {Parallax_CameraZoom, 2, 1000, 600}, // (1.5 - 1) x 2 + 1
    };
    for (const auto& row : rows) {
        layer.parallaxType = row.type;
        const yorla::Matrix4x4 v = CameraSystem::getViewMatrix(&layer);
        SCOPED_TRACE(row.type);
        EXPECT_FLOAT_EQ(v.m[0], row.zoom);
        EXPECT_FLOAT_EQ(v.m[5], row.zoom);
        EXPECT_FLOAT_EQ(v.m[10], 1);
        EXPECT_FLOAT_EQ(v.m[15], 1);
        EXPECT_FLOAT_EQ(v.m[1] + v.m[2] + v.m[4] + v.m[6] + v.m[8] + v.m[9] + v.m[14], 0);
        // The layer's centre lands on the board's middle.
        EXPECT_NEAR(v.m[0] * row.centreX + v.m[12], 1280, 1e-2);
        EXPECT_NEAR(v.m[5] * row.centreY + v.m[13], 720, 1e-2);
    }
    layer.parallaxType = ParallaxType(4);
    EXPECT_FATAL(CameraSystem::getViewMatrix(&layer), "<empty message>");
}

TEST_F(CameraTest, WindowBoxes) {
    CameraSystem::s_center = {1000, 600};
    CameraSystem::s_zoomFactor = 1.5f;
    expectCameraBox(CameraSystem::getWindowBounds(game.create(), game.world), 0, 0, 0, 0);

    Entity sprite = game.create();
    Transform& t = game.add<Transform>(sprite);
    t.position = {1280, 720, 0};
    t.scale = 1;
    game.add<Sprite>(sprite) = {{0, 0}, 100, 50, {}, false};
    // No camera: 0.75 pixels per unit.
    expectCameraBox(CameraSystem::getWindowBounds(sprite, game.world), 960, 540, 37.5f, 18.75f);
    Layer& layer = game.add<Layer>(sprite);
    layer.zoomFactor = 0.5f; // the layer's zoom 1.25 about the camera centre
    // x = 1280 + 280 x 1.25 = 1630 units, times 0.75 = 1222.5 pixels. The half width is 50 x 1.25
    // x 0.75 = 46.875.
    expectCameraBox(CameraSystem::getWindowBounds(sprite, game.world), 1222.5f, 652.5f, 46.875f, 23.4375f);
    game.add<Origin>(sprite).position = {0, 0};
    // A layer factor of 0 takes the camera out again, leaving 0.75 pixels per unit. With an origin
    // of (0, 0) the sprite extends from its position instead of around it, so the box centre
    // shifts by half the size: 960 + 37.5 and 540 + 18.75.
    layer.zoomFactor = 0;
    expectCameraBox(CameraSystem::getWindowBounds(sprite, game.world), 997.5f, 558.75f, 37.5f, 18.75f);

    // A board entity at tile (0, 0): box (0..80, 1360..1440), camera applied.
    Entity tile = game.addBoardEntity(0, 0);
    game.activate(tile);
    // The tile's centre (40, 1400) is 960 units left of and 800 below the camera. At 1.125 pixels
    // per unit that is 960 - 1080 = -120 and 540 + 900 = 1440, so boxes outside the window are
    // returned as they are.
    expectCameraBox(CameraSystem::getWindowBounds(tile, game.world), -120, 1440, 45, 45);
    game.world.setComponentActive(tile, ComponentType_BoardPosition, false);
    // Without an active BoardPosition the entity is treated like the plain sprite above, with no
    // camera: 40 x 0.75 = 30 and 1400 x 0.75 = 1050.
    expectCameraBox(CameraSystem::getWindowBounds(tile, game.world), 30, 1050, 30, 30);
}

} // namespace
} // namespace pimoandgrak
