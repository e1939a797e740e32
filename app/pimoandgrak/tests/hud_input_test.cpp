// Level 1 of the sample depot played in the application on the null display,
// through shell events as a window sends them: the gameplay buttons take a
// click whose press and release come in one frame, and Escape opens and
// closes the pause menu whatever the pointer rests on, the board taking no
// click while the menu shows or slides.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

#include "app_fixture.h"
#include "input/shell_input.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/camera_system.h"
#include "shell/yl_shell.h"
#include "world_harness.h"
#include "yl_graphics/display.h"

namespace pimoandgrak {
namespace {

using yorla::Entity;
using yorla::entity::World;

constexpr int32_t k_escape = 27;

class HudInputTest : public GameAppTest {
protected:
    void SetUp() override {
        GameAppTest::SetUp();
        s_developmentSettings.startLevel = "levels/level01.xml";
        // The platform's own: the mouse stands for a finger.
        s_developmentSettings.mouseTouch = true;
        s_gameSettings.zoomFactor = 1.5f;
        s_gameSettings.mobile = true;
        start();
        // The window of the window tests, sized before the level starts.
        yorla::Display::instanceMutable()->onResize(1280, 720, 1280, 720);
        ylSokol_postResizeEvent(1280, 720);
        ASSERT_TRUE(runUntil(AppFlow_Game));
        // The flow's entry action runs the level's slot in the next frame.
        ASSERT_TRUE(frames([&] { return (world = app->swapper.getWorld(0)) != nullptr; }, 1));
        // The teleport-in ends and the gameplay buttons slide in.
        ASSERT_TRUE(frames([&] { return atRest() && slidIn("UndoButton"); }, 30));
    }

    // One frame at 60 a second; the events reach the shell before it.
    void frame(std::initializer_list<YlShellEvent> events = {}) {
        for (const YlShellEvent& event : events) {
            ylSokol_eventCallback(&event);
        }
        GameAppTest::frame();
    }
    // Frames until `done` holds, `seconds` of them at most.
    bool frames(const std::function<bool()>& done, double seconds) {
        for (int i = 0; i < int(seconds * 60) && !done(); ++i) {
            frame();
        }
        return done();
    }
    void wait(double seconds) {
        frames([] { return false; }, seconds);
    }

    YlShellEvent event(YlShellEventType type, yorla::Vector2 at = {}) const {
        YlShellEvent e{};
        e.type = type;
        e.mouseButton = YlShellMouseButton::left;
        e.mouseX = at.x;
        e.mouseY = at.y;
        e.framebufferWidth = yorla::Display::instance()->width();
        e.framebufferHeight = yorla::Display::instance()->height();
        return e;
    }
    YlShellEvent key(YlShellEventType type, int32_t code) const {
        YlShellEvent e = event(type);
        e.keyCode = code;
        return e;
    }
    // Move, press and release in frames of their own, as a hand clicks.
    void click(yorla::Vector2 at) {
        frame({event(YlShellEventType::mouseMove, at)});
        frame({event(YlShellEventType::mouseDown, at)});
        frame({event(YlShellEventType::mouseUp, at)});
    }
    // The pointer there first, then press and release in one frame (a touchpad's tap).
    void quickClick(yorla::Vector2 at) {
        frame({event(YlShellEventType::mouseMove, at)});
        frame({event(YlShellEventType::mouseDown, at), event(YlShellEventType::mouseUp, at)});
    }
    void pressEscape() {
        frame({key(YlShellEventType::keyDown, k_escape)});
        frame({key(YlShellEventType::keyUp, k_escape)});
    }

    Entity named(const char* name) const {
        const Entity e = entityNamed(*world, name);
        EXPECT_NE(e.generation(), 0) << "no entity " << name;
        return e;
    }
    template <class T> T& at(Entity e) const { return *hasComponent<T>(*world, e.index()); }
    const MenuElement& element(const char* name) const { return at<MenuElement>(named(name)); }
    // The element rests in its place and takes clicks.
    bool slidIn(const char* name) const {
        return element(name).enabled && at<Transform>(named(name)).position.y == element(name).tiledPosition.y;
    }
    // Where the window shows an entity (pixels, y down).
    yorla::Vector2 shownAt(const char* name) const { return CameraSystem::getWindowBounds(named(name), *world).centre; }
    yorla::Vector2 tileShownAt(int x, int y) const {
        return CameraSystem::transformTileToWindow(yorla::IntVec2{x, y}).centre;
    }
    GameState& state() const {
        GameState* found = nullptr;
        for (uint32_t s = 0; s < world->slotCount(); ++s) {
            if (GameState* g = activeComponent<GameState>(*world, s)) {
                found = g;
            }
        }
        return *found;
    }
    bool atRest() const {
        const int32_t pimo = at<Pimo>(named("Pimo")).state;
        return state().gameState[0] == 1 && (pimo == 8 || pimo == 9 || pimo == 10);
    }
    yorla::IntVec2 pimoAt() const {
        const BoardPosition& p = at<BoardPosition>(named("Pimo"));
        return {p.x, p.y};
    }

    World* world = nullptr;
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
