// A level of the sample depot played in the application on the null display
// of the window tests' size, through shell events as a window sends them,
// with the mouse standing for a finger as on the platform.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

#include "app_fixture.h"
#include "input/shell_input.h"
#include "pimoandgrak/board/save_game_system.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/camera_system.h"
#include "pimoandgrak/gui/gui_event_handling_system.h"
#include "shell/yl_shell.h"
#include "world_harness.h"
#include "yl_graphics/display.h"

namespace pimoandgrak {

class PlayedLevelTest : public GameAppTest {
protected:
    static constexpr int32_t k_tab = 9;
    static constexpr int32_t k_escape = 27;

    // Starts the application on the level's world and plays until the
    // level takes the player's input: the teleport-in over, the gameplay
    // buttons slid in.
    void playLevel(const char* path) {
        s_developmentSettings.startLevel = path;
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
    void pressKey(int32_t code) {
        frame({key(YlShellEventType::keyDown, code)});
        frame({key(YlShellEventType::keyUp, code)});
    }

    yorla::Entity named(const char* name) const {
        const yorla::Entity e = entityNamed(*world, name);
        EXPECT_NE(e.generation(), 0) << "no entity " << name;
        return e;
    }
    template <class T> T& at(yorla::Entity e) const { return *hasComponent<T>(*world, e.index()); }
    const MenuElement& element(const char* name) const { return at<MenuElement>(named(name)); }
    // The element rests in its place and takes clicks.
    bool slidIn(const char* name) const {
        return element(name).enabled &&
               at<Transform>(named(name)).position.y == element(name).tiledPosition.y;
    }
    // Where the window shows an entity (pixels, y down).
    yorla::Vector2 shownAt(yorla::Entity e) const { return CameraSystem::getWindowBounds(e, *world).centre; }
    yorla::Vector2 shownAt(const char* name) const { return shownAt(named(name)); }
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
    // In play, and Pimo stands or idles.
    bool atRest() const {
        const int32_t pimo = at<Pimo>(named("Pimo")).state;
        return state().gameState[0] == 1 && (pimo == 8 || pimo == 9 || pimo == 10);
    }
    yorla::IntVec2 pimoAt() const {
        const BoardPosition& p = at<BoardPosition>(named("Pimo"));
        return {p.x, p.y};
    }
    // Whom a tap moves: Pimo when his Controllable says he is selected.
    bool pimoSelected() const { return at<Controllable>(named("Pimo")).selected; }
    bool grakSelected() const { return at<Controllable>(named("Grak")).selected; }
    // The undo stack of the scheduler that runs the level.
    SaveGameSystem& undo() const {
        return *app->guiSystems[app->swapper.getActiveSchedulerIndex(0)]->saveGameSystem;
    }

    yorla::entity::World* world = nullptr;
};

} // namespace pimoandgrak
