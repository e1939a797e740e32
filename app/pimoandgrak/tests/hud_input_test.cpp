// Level 1 of the sample depot played in the application on the null display,
// through shell events as a window sends them: the gameplay buttons take a
// click whose press and release come in one frame, and Escape opens and
// closes the pause menu whatever the pointer rests on, the board taking no
// click while the menu shows or slides.
#include <gtest/gtest.h>

#include "played_level_fixture.h"

namespace pimoandgrak {
namespace {

class HudInputTest : public PlayedLevelTest {
protected:
    void SetUp() override {
        GameAppTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(playLevel("levels/level01.xml"));
    }

    void pressEscape() { pressKey(k_escape); }
};

// The undo button under a one-frame click takes back the last move; before,
// the board took the same click first as a tap on the tile under the button,
// and the undo took back that fresh walk instead of the move.
TEST_F(HudInputTest, UndoTakesAClickWithinOneFrame) {
    const yorla::IntVec2 start = pimoAt();
    const yorla::IntVec2 target{start.x + 2, start.y};
    click(tileShownAt(target.x, target.y));
    ASSERT_TRUE(frames([&] { return atRest() && pimoAt().x == target.x; }, 10));
    quickClick(shownAt("UndoButton"));
    ASSERT_TRUE(frames([&] { return atRest(); }, 10));
    wait(1);
    EXPECT_EQ(pimoAt().x, start.x);
    EXPECT_EQ(pimoAt().y, start.y);
}

// The pause button and the pause menu's Resume take one-frame clicks too.
TEST_F(HudInputTest, PauseAndResumeTakeAClickWithinOneFrame) {
    quickClick(shownAt("PauseButton"));
    EXPECT_TRUE(state().pause);
    ASSERT_TRUE(frames([&] { return slidIn("Resume"); }, 10));
    quickClick(shownAt("Resume"));
    EXPECT_FALSE(state().pause);
}

// Escape after the undo button was clicked, the pointer left on it: the menu
// opens and closes at every press. Before, the button under the pointer made
// every frame a menu frame once the gameplay buttons had slid back under it,
// and the menu's input knows no Escape.
TEST_F(HudInputTest, EscapeTogglesThePauseMenuWithThePointerOnTheUndoButton) {
    click(shownAt("UndoButton"));
    for (int press = 1; press <= 5; ++press) {
        SCOPED_TRACE(press);
        const bool opens = press % 2 == 1;
        pressEscape();
        EXPECT_EQ(state().pause, opens);
        // The menu comes to rest in its place, or off the screen.
        wait(2);
        EXPECT_EQ(slidIn("Resume"), opens);
    }
}

// Tab in the frame after the undo button's click, and again and again with
// the pointer left on the button: every press switches the character. Before,
// the button's click made the next frame a menu frame, and after a key the
// button under the pointer made every frame one; the menu's input knows no
// switch, so the presses were lost while the ring stayed on Pimo.
TEST_F(HudInputTest, TabSwitchesTheCharacterRightAfterTheUndoButtonAndWithThePointerOnIt) {
    const yorla::IntVec2 start = pimoAt();
    click(tileShownAt(start.x + 2, start.y));
    ASSERT_TRUE(frames([&] { return atRest() && pimoAt().x == start.x + 2; }, 10));
    click(shownAt("UndoButton"));
    ASSERT_EQ(pimoAt().x, start.x);
    for (int press = 1; press <= 4; ++press) {
        SCOPED_TRACE(press);
        pressKey(k_tab);
        const bool grak = press % 2 == 1;
        EXPECT_EQ(grakSelected(), grak);
        EXPECT_EQ(pimoSelected(), !grak);
    }
}

// Tab pressed right after the undo button's release, within the same frame
// (a slow frame takes both): the walk is taken back and the switch stays
// made. Before, the switch came first and the undo, worked off at the
// frame's end, brought back the selection of before the walk.
TEST_F(HudInputTest, TabInTheFrameOfTheUndoButtonsReleaseSwitchesAfterTheUndo) {
    const yorla::IntVec2 start = pimoAt();
    click(tileShownAt(start.x + 2, start.y));
    ASSERT_TRUE(frames([&] { return atRest() && pimoAt().x == start.x + 2; }, 10));
    const yorla::Vector2 undoButton = shownAt("UndoButton");
    frame({event(YlShellEventType::mouseMove, undoButton)});
    frame({event(YlShellEventType::mouseDown, undoButton)});
    frame({event(YlShellEventType::mouseUp, undoButton), key(YlShellEventType::keyDown, k_tab)});
    frame({key(YlShellEventType::keyUp, k_tab)});
    EXPECT_EQ(pimoAt().x, start.x);
    EXPECT_TRUE(grakSelected());
    EXPECT_FALSE(pimoSelected());
}

// Restart from the pause menu starts the level as it starts: Grak's walk
// taken back and Pimo selected, where Grak, selected for the first move,
// stayed selected.
TEST_F(HudInputTest, RestartFromThePauseMenuSelectsPimo) {
    pressKey(k_tab);
    ASSERT_TRUE(grakSelected());
    const BoardPosition start = at<BoardPosition>(named("Grak"));
    click(tileShownAt(start.x + 1, start.y));
    ASSERT_TRUE(frames([&] { return atRest() && at<BoardPosition>(named("Grak")).x == start.x + 1; }, 10));
    pressEscape();
    ASSERT_TRUE(frames([&] { return slidIn("Restart"); }, 10));
    click(shownAt("Restart"));
    ASSERT_TRUE(
        frames([&] { return at<BoardPosition>(named("Grak")).x == start.x && slidIn("UndoButton"); }, 10));
    EXPECT_TRUE(pimoSelected());
    EXPECT_FALSE(grakSelected());
}

// While the pause menu slides out, a click on the board is no tap: Pimo
// stays where he is.
TEST_F(HudInputTest, TheBoardTakesNoClickWhileThePauseMenuSlidesOut) {
    const yorla::IntVec2 start = pimoAt();
    pressEscape();
    wait(2);
    ASSERT_TRUE(state().pause);
    pressEscape();
    ASSERT_FALSE(state().pause);
    click(tileShownAt(start.x + 2, start.y));
    wait(2);
    EXPECT_EQ(pimoAt().x, start.x);
    // Once the menu is gone the board takes clicks again.
    click(tileShownAt(start.x + 2, start.y));
    EXPECT_TRUE(frames([&] { return atRest() && pimoAt().x == start.x + 2; }, 10));
}

} // namespace
} // namespace pimoandgrak
