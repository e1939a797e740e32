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
// (a slow frame takes both): the switch stays made over what the undo leaves,
// walks taken back or none to take. Before, the undo made the switch again
// even where it restored nothing, over the one Tab had made that frame: Tab
// was lost at the level's start and once the walks were undone.
TEST_F(HudInputTest, TabInTheFrameOfAnUndoClickSwitchesOverWhatTheUndoLeaves) {
    struct Case {
        const char* name;
        int walks;      // made first
        int undone;     // of them, by clicks of their own
        int undoClicks; // in Tab's frame
    };
    const Case cases[] = {
        {"a walk undone in the frame", 1, 0, 1},
        {"no walk made yet", 0, 0, 1},
        {"the one walk already undone", 1, 1, 1},
        {"more undo clicks in the frame than walks", 2, 0, 3},
    };
    const yorla::IntVec2 start = pimoAt();
    const yorla::Vector2 undoButton = shownAt("UndoButton");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (grakSelected()) {
            pressKey(k_tab);
        }
        ASSERT_TRUE(pimoSelected());
        for (int walk = 0; walk < c.walks; ++walk) {
            const int to = walk % 2 == 0 ? start.x + 2 : start.x;
            click(tileShownAt(to, start.y));
            ASSERT_TRUE(frames(
                [&] { return undo().undoStack.count() == size_t(walk + 1) && atRest() && pimoAt().x == to; },
                10));
        }
        for (int undone = 0; undone < c.undone; ++undone) {
            click(undoButton);
        }
        ASSERT_EQ(undo().undoStack.count(), size_t(c.walks - c.undone));
        frame({event(YlShellEventType::mouseMove, undoButton)});
        frame({event(YlShellEventType::mouseDown, undoButton)});
        // The button takes one click a frame: the others queued as it queues its own.
        for (int more = 1; more < c.undoClicks; ++more) {
            app->guiSystems[app->swapper.getActiveSchedulerIndex(0)]->addEvent(GUIAction_Undo, 0, *world);
        }
        frame({event(YlShellEventType::mouseUp, undoButton), key(YlShellEventType::keyDown, k_tab)});
        frame({key(YlShellEventType::keyUp, k_tab)});
        EXPECT_EQ(undo().undoStack.count(), 0u);
        EXPECT_EQ(pimoAt().x, start.x);
        EXPECT_TRUE(grakSelected());
        EXPECT_FALSE(pimoSelected());
    }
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
