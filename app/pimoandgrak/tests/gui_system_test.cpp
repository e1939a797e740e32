// The GUI base's cursor search, the HUD's placement and pointer test, the
// bottom-margin table and the cursor system's hiding of the pointer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugui_test_support.h"
#include "fatal_capture.h"
#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/gui/gui_system.h"
#include "pimoandgrak/program/settings_types.h"
#include "world_harness.h"

namespace pimoandgrak {
namespace {

using yorla::Entity;

// Shared ground for the display-dependent tests. The members are built in declaration order before
// SetUp runs, so the 1920 x 1080 null display already stands when the board data is calculated
// from it.
class GUIBaseTest : public testing::Test {
protected:
    void SetUp() override {
        // The zoom factor is a global that tests overwrite; it is kept here and put back in
        // TearDown, which gtest runs even after a fatal assertion, so no test inherits another's
        // zoom.
        savedZoom = s_gameSettings.zoomFactor;
        BoardSystem::calculateBoardDisplayData(); // 1920 x 1080: the whole 2560 x 1440 board
    }
    void TearDown() override { s_gameSettings.zoomFactor = savedZoom; }

    // Pass false to get a cursor that is not yet activated, so the caller can add further
    // components first or leave it inactive.
    Entity addCursor(bool active = true) {
        Entity e = game.create();
        game.add<Cursor>(e);
        game.add<Transform>(e);
        if (active) {
            game.activate(e);
        }
        return e;
    }
    Entity addQuitScreen() {
        Entity e = game.create();
        game.add<QuitScreen>(e);
        game.activate(e);
        return e;
    }
    // Takes a plain int and casts it, so a test can also ask for a location outside the valid 0 to
    // 3. The element starts at scale 1, which makes the touchScale expected after awake3 equal to
    // the zoom factor.
    Entity addHUD(int location) {
        Entity e = game.create();
        game.add<HUD>(e).location = HUDLocation(location);
        game.add<Transform>(e).scale = 1;
        game.add<MenuElement>(e);
        game.activate(e);
        return e;
    }

    NullDisplayScope display{1920, 1080};
    float savedZoom = 1;
    GameWorld game;
    HUDSystem hud{nullptr, nullptr};
};

TEST_F(GUIBaseTest, FindsTheLastCursorBeforeAnyQuitScreen) {
    struct Case {
        const char* name;
        const char* order; // c cursor, i inactive cursor, q quit screen
        int expected;      // index in `order` of the cursor found, -1 for none
    };
    const Case cases[] = {
        {"none", "", -1},
        {"the last of two", "cc", 1},
        {"quit screen first", "qc", -1},
        {"before the quit screen", "cqc", 0},
        {"inactive skipped", "ci", 0},
        {"only inactive", "i", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a world of its own, as cursors left from an earlier case would change
        // which one is found last.
        GameWorld world;
        std::vector<Entity> made;
        for (const char* k = c.order; *k; ++k) {
            Entity e = world.create();
            if (*k == 'q') {
                world.add<QuitScreen>(e);
            } else {
                world.add<Cursor>(e);
                world.add<Transform>(e);
            }
            if (*k != 'i') {
                world.activate(e);
            }
            // Quit screens and inactive cursors are recorded too, so an index in made equals the
            // index in order: for "cqc", made[0] is the cursor ahead of the quit screen and
            // made[2] the one behind it.
            made.push_back(e);
        }
        GUISystem gui{nullptr, nullptr};
        gui.awake3(world.world);
        if (c.expected < 0) {
            EXPECT_EQ(gui.cursor, nullptr);
            EXPECT_EQ(gui.cursorTransform, nullptr);
        } else {
            EXPECT_EQ(gui.cursor, world.get<Cursor>(made[c.expected]));
            EXPECT_EQ(gui.cursorTransform, world.get<Transform>(made[c.expected]));
        }
    }
}

TEST_F(GUIBaseTest, HUDSitsInTheBottomCornersByZoom) {
    s_gameSettings.zoomFactor = 1.5f;
    struct Case {
        int location;
        float x; // hand-computed over the 2560-wide board
    };
    // At zoom 1 the insets are 99 and 257; times 1.5 they give 148.5 and 385.5. Locations 0 and 1
    // count from the left edge, 2 and 3 from the right edge at 2560.
    const Case cases[] = {{0, 148.5f}, {1, 385.5f}, {2, 2560 - 148.5f}, {3, 2560 - 385.5f}};
    std::vector<Entity> made;
    for (const Case& c : cases) {
        made.push_back(addHUD(c.location));
    }
    hud.awake3(game.world);
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(cases[i].location);
        EXPECT_FLOAT_EQ(game.get<HUD>(made[i])->touchScale, 1.5f);
        EXPECT_FLOAT_EQ(game.get<Transform>(made[i])->position.x, cases[i].x);
        // 148.5 above the bottom, then a board's height up.
        EXPECT_FLOAT_EQ(game.get<Transform>(made[i])->position.y, 1440 - 148.5f - 1440);
        EXPECT_FLOAT_EQ(game.get<MenuElement>(made[i])->tiledPosition.x, cases[i].x);
        EXPECT_FLOAT_EQ(game.get<MenuElement>(made[i])->tiledPosition.y, 1440 - 148.5f);
    }
}

// A window resized in a level moves the gameplay buttons to the corners a
// start at the new size gives them: the place the slides aim at, a button
// at rest there, one waiting above the screen a board's height up (the new
// height), one slid out keeping its distance below its place.
TEST_F(GUIBaseTest, HUDFollowsTheWindowsCornersWhenItsSizeChanges) {
    s_gameSettings.zoomFactor = 1;
    struct Size {
        int width, height;
        float left, right, bottom, boardHeight; // the visible board, hand-computed
    };
    // The visible board is centred on (1280, 720) and always holds the whole 2560 x 1440. A wider
    // window adds width: 1800 x 600 is 3:1, so 1440 x 3 = 4320, or 2160 to each side. A narrower
    // one adds height: 640 x 480 is 4:3, so 2560 / (4/3) = 1920, or 960 up and down. The last row
    // returns to the starting size.
    const Size sizes[] = {{1800, 600, 1280 - 2160, 1280 + 2160, 1440, 1440},
                          {900, 900, 0, 2560, 720 + 1280, 2560},
                          {640, 480, 0, 2560, 720 + 960, 1920},
                          {1920, 1080, 0, 2560, 1440, 1440}};
    Entity resting = addHUD(0);
    Entity waiting = addHUD(1);
    Entity out = addHUD(2);
    Entity second = addHUD(3);
    hud.awake3(game.world);
    // awake3 leaves every button a board's height above its place. Three are brought down to it
    // here, and waiting stays above.
    for (Entity e : {resting, out, second}) {
        game.get<Transform>(e)->position.y = game.get<MenuElement>(e)->tiledPosition.y;
    }
    game.get<Transform>(out)->position.y += 200;
    for (const Size& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        display.resize(size.width, size.height);
        // The board data must be recalculated between the resize and frame2, since the HUD is
        // placed from it. Positions carry over from one size to the next, so an offset lost at one
        // size also fails the later ones.
        BoardSystem::calculateBoardDisplayData();
        hud.frame2(game.world);
        const float y = size.bottom - 99;
        const struct {
            Entity e;
            // For 900 x 900 the bottom is 2000 and y is 1901: waiting belongs at 1901 - 2560 =
            // -659 and out at 2101.
            float x, y;
        } expected[] = {{resting, size.left + 99, y},
                        {waiting, size.left + 257, y - size.boardHeight},
                        {out, size.right - 99, y + 200},
                        {second, size.right - 257, y}};
        for (const auto& k : expected) {
            EXPECT_FLOAT_EQ(game.get<MenuElement>(k.e)->tiledPosition.x, k.x);
            EXPECT_FLOAT_EQ(game.get<MenuElement>(k.e)->tiledPosition.y, y);
            EXPECT_FLOAT_EQ(game.get<Transform>(k.e)->position.x, k.x);
            EXPECT_FLOAT_EQ(game.get<Transform>(k.e)->position.y, k.y);
        }
    }
}

TEST_F(GUIBaseTest, HUDLocationOutsideTheFourCornersIsFatal) {
    // 4 is the first value past the last corner, 3.
    addHUD(4);
    EXPECT_FATAL(hud.awake3(game.world), "<empty message>");
}

TEST_F(GUIBaseTest, PointerIsOverAHUDElementWithinItsScale) {
    s_gameSettings.zoomFactor = 1;
    Entity button = addHUD(0); // placed at (99, -99)
    Entity cursor = addCursor();
    hud.awake3(game.world);
    // The scale serves as the hit radius in board units. From the centre (99, -99), the point
    // (159, -19) is 60 across and 80 down, exactly 100 away; half a unit further right makes it
    // about 100.3.
    game.get<Transform>(button)->scale = 100;
    struct Case {
        float x, y;
        bool over;
    };
    const Case cases[] = {
        {99, -99, true},
        {159, -19, true}, // distance 100: the edge counts
        {159.5f, -19, false},
        {99, 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        game.get<Cursor>(cursor)->isOverHUD = !c.over; // the frame decides afresh
        game.get<Transform>(cursor)->position = {c.x, c.y, 1};
        hud.frame2(game.world);
        EXPECT_EQ(game.get<Cursor>(cursor)->isOverHUD, c.over);
    }
}

// Only the ratio counts, so 1024 x 768 and 4 x 3 agree. 2436 x 1125 (about 2.165) and 13 x 6
// (about 2.167) share the smallest margin, while exactly 2:1 still belongs with 16:9.
TEST(HUDAlignToBottom, MarginByAspectRatio) {
    struct Case {
        int width, height;
        float margin;
    };
    const Case cases[] = {{2436, 1125, 1150}, {13, 6, 1150},     {1920, 1080, 1300},
                          {2, 1, 1300},       {1024, 768, 1500}, {4, 3, 1500}};
    for (const Case& c : cases) {
        EXPECT_EQ(hud_alignToBottom(c.width, c.height), c.margin) << c.width << " x " << c.height;
    }
}

TEST_F(GUIBaseTest, CursorSystemHidesTheFirstActiveCursorSprite) {
    // Created ahead of the others, so a search that ignored the disabled sprite would hide this
    // one instead of first.
    Entity spriteOff = addCursor(false); // its sprite is disabled
    game.add<Sprite>(spriteOff, false);
    game.activate(spriteOff);
    Entity first = addCursor();
    game.add<Sprite>(first);
    // addCursor activated the entity before it had a Sprite, hence the second activate once the
    // sprite is in place.
    game.activate(first);
    Entity second = addCursor();
    game.add<Sprite>(second);
    game.activate(second);

    debuguitest::FakeWindow window;
    CursorSystem cursors{&window, &game.cache};
    cursors.awake3(game.world);
    EXPECT_FALSE(game.get<Sprite>(spriteOff)->hide);
    EXPECT_TRUE(game.get<Sprite>(first)->hide);
    EXPECT_FALSE(game.get<Sprite>(second)->hide);
    EXPECT_EQ(window.calls, std::vector<std::string>{"setCursorVisible 0"});

    cursors.shutdown(); // no platform cursor: nothing to destroy
    EXPECT_EQ(window.calls.size(), 1u);
    cursors.platformCursor = window.cursor(9);
    cursors.awake3(game.world);
    cursors.shutdown();
    // The log accumulates: one setCursorVisible 0 for each awake3, then the second shutdown's
    // calls, with setCursor coming before destroyCursor.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"setCursorVisible 0", "setCursorVisible 0",
                                                      "setCursor app", "destroyCursor app"}));
    EXPECT_EQ(cursors.platformCursor, nullptr);
}

TEST_F(GUIBaseTest, CursorSystemWithoutAWindowOnlyHidesTheSprite) {
    // The null display opens no window.
    Entity cursor = addCursor();
    game.add<Sprite>(cursor);
    game.activate(cursor);
    // With a null window, awake3 and shutdown must both get by without calling through it, while
    // the sprite is still hidden.
    CursorSystem cursors{nullptr, &game.cache};
    cursors.awake3(game.world);
    EXPECT_TRUE(game.get<Sprite>(cursor)->hide);
    cursors.shutdown();
}

} // namespace
} // namespace pimoandgrak
