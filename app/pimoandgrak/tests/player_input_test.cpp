// The player input: the context each world kind and game state get, the
// pointer and board tap from real shell events, the cursor in board units,
// and a world without a game state keeping its first choice.
#include <gtest/gtest.h>

#include <initializer_list>

#include "input/shell_event_queue.h"
#include "input/shell_input.h"
#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/drawing/camera_system.h"
#include "pimoandgrak/gui/gui_event_handling_system.h"
#include "pimoandgrak/gui/input_service.h"
#include "pimoandgrak/gui/player_input_system.h"
#include "pimoandgrak/program/savegame.h"
#include "pointer_events.h"
#include "settings_fixture.h"
#include "shell/yl_shell.h"
#include "world/tween_system.h"
#include "world_harness.h"

namespace pimoandgrak {
namespace {

using yorla::Entity;

// The window is 1280 x 720: two board units a pixel, the whole board shown.

class PlayerInputTest : public SettingsTest {
protected:
    // The base fixture comes first. The resize event is posted after the service opens and taken
    // by an update here, so the first frame of a test starts with the window's size known.
    void SetUp() override {
        SettingsTest::SetUp();
        BoardSystem::calculateBoardDisplayData();
        // At two board units a pixel, the window's middle pixel (640, 360) is board point (1280,
        // 720). Centre and zoom are statics that outlive the fixture, so they are set here and put
        // back in TearDown; the cursor test changes both.
        CameraSystem::s_center = {1280, 720};
        CameraSystem::s_zoomFactor = 1;
        service.openInputService(false);
        ylSokol_postResizeEvent(1280, 720);
        service.updateInput();
    }
    void TearDown() override {
        // The service closes before the base fixture is taken down, the reverse of the order in
        // SetUp.
        service.shutInputService();
        CameraSystem::s_center = {1280, 720};
        CameraSystem::s_zoomFactor = 1;
        SettingsTest::TearDown();
    }

    // Posts the events and runs one frame of input, then the system's frame.
    void frame(std::initializer_list<YlShellEvent> events) {
        // All events of the list reach the shell before the single update, so a move and a press
        // in one list fall in the same frame, and a press and release that must be seen apart need
        // two calls.
        for (const YlShellEvent& event : events) {
            ylSokol_eventCallback(&event);
        }
        // The update must precede frame2, which works on the input states the service has just
        // refreshed.
        service.updateInput();
        input.frame2(game.world);
    }
    // The component is added before the entity is activated. Markers become active in the order of
    // the calls, which decides the world kind when there are several.
    template <class Marker> Entity addMarker() {
        Entity e = game.create();
        game.add<Marker>(e);
        game.activate(e);
        return e;
    }
    // Call it before awake3, which looks up the game state. The returned reference is to the
    // component itself, so a test can change the state between frames and read the click the
    // system writes there.
    GameState& addGameState(int32_t gs) {
        Entity e = game.create();
        GameState& state = game.add<GameState>(e);
        state.gameState[0] = gs;
        game.activate(e);
        return state;
    }

    // Members are built in this order and destroyed in reverse. The camera takes the addresses of
    // board, tweens and progress, and the input system those of service, gui and camera, so each
    // must stand above its user.
    NullDisplayScope display{1280, 720};
    InputService service{nullptr};
    GameWorld game;
    BoardSystem board;
    yorla::TweenSystem tweens;
    SavegamePOD progress{1, {0, 0}, 0, 0};
    CameraSystem camera{&board, &tweens, &progress};
    GUIEventHandlingSystem gui{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    PlayerInputSystem input{&service, &gui, &camera};
};

// The fields awake3 would fill are set directly, so each row tests the choice alone. In kind 4,
// pause turns state 3 from Play to Menu but leaves state 5 at Pause. State 10 gives the camera
// context in kinds 1 and 4 alike.
TEST_F(PlayerInputTest, ContextByWorldKindStatePauseAndUsedElement) {
    struct Case {
        int kind, gs;
        bool pause, used;
        int context; // -1: none
    };
    const Case cases[] = {
        {0, 1, false, false, Context_Menu},
        {1, 1, false, false, Context_LevelSelect},
        {1, 10, false, false, Context_Camera},
        {2, 1, false, false, Context_LoadingScreen},
        {3, 1, false, false, Context_LoadingScreen},
        {4, 0, false, false, Context_Play},
        {4, 3, false, false, Context_Play},
        {4, 3, true, false, Context_Menu},
        {4, 4, false, false, Context_Pause},
        {4, 5, true, false, Context_Pause},
        {4, 6, false, false, Context_Menu},
        {4, 9, false, false, Context_Menu},
        {4, 10, false, false, Context_Camera},
        {4, 11, false, false, Context_Pause},
        {5, 1, false, false, Context_Cutscene},
        {6, 1, false, false, -1},
        // A used interface element makes every world a menu for the frame.
        {4, 1, false, true, Context_Menu},
        {5, 1, false, true, Context_Menu},
        {6, 1, false, true, Context_Menu},
    };
    GameState state{};
    input.gameState = &state;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "kind " << c.kind << " state " << c.gs << " pause " << c.pause << " used " << c.used);
        input.worldKind = c.kind;
        state.gameState[0] = c.gs;
        state.pause = c.pause;
        // Set for every row, so that an element used in one case does not carry over into the
        // next. Entity{0} has generation 0 and so counts as none.
        gui.setUsedGuiEntity(c.used ? Entity::make(1, 3) : Entity{0});
        // The contexts are compared by address, as the system hands out the service's own state
        // objects. Kind 6 without a used element gets no context at all, hence the null.
        const yorla::InputState* expected =
            c.context < 0 ? nullptr : &service.state(GameInputContext(c.context));
        EXPECT_EQ(input.selectInputContext(), expected);
    }
    // Index 0xffff or generation 0 is no element.
    input.worldKind = 4;
    // Kind 4 in state 1 gives Play without a used element and Menu with one, so a handle wrongly
    // taken for an element would show.
    state.gameState[0] = 1;
    state.pause = false;
    for (Entity unused : {Entity::make(1, 0xffff), Entity::make(0, 3)}) {
        gui.setUsedGuiEntity(unused);
        EXPECT_EQ(input.selectInputContext(), &service.state(Context_Play)) << unused.id;
    }
}

// The kind is worked out in awake3, so it runs again after each new marker. The order of the
// entities decides, not the size of the kind: a LoadingScreen added later turns 5 into 2.
TEST_F(PlayerInputTest, WorldKindFromTheLastMarker) {
    addMarker<LevelMarker>();
    addMarker<QuitScreen>();
    input.awake3(game.world);
    EXPECT_EQ(input.worldKind, 3);
    Entity both = game.create(); // a Video beside a PauseMenu: the Video wins
    game.add<PauseMenu>(both);
    game.add<Video>(both);
    game.activate(both);
    input.awake3(game.world);
    EXPECT_EQ(input.worldKind, 5);
    addMarker<LoadingScreen>();
    input.awake3(game.world);
    EXPECT_EQ(input.worldKind, 2);
    addMarker<PauseMenu>();
    input.awake3(game.world);
    EXPECT_EQ(input.worldKind, 4);
    // No entity here carries a GameState, so awake3 leaves the pointer null even in kind 4.
    EXPECT_EQ(input.gameState, nullptr);
}

// Kind 4 in state 1 selects the Play context, where a press becomes a board click. The window's y
// of 50 is turned over to 720 - 50 = 670.
TEST_F(PlayerInputTest, MouseClickOnTheBoardInPlay) {
    addMarker<PauseMenu>();
    GameState& state = addGameState(1);
    input.awake3(game.world);
    // The pointer's ranges come from the move a real mouse sends first.
    frame({pointerEvent(YlShellEventType::mouseMove, 100, 50),
           pointerEvent(YlShellEventType::mouseDown, 100, 50)});
    EXPECT_TRUE(state.mouseClickPending);
    EXPECT_FLOAT_EQ(state.mousePressed.x, 100);
    EXPECT_FLOAT_EQ(state.mousePressed.y, 670); // y from the bottom
    EXPECT_FLOAT_EQ(PlayerInputSystem::s_inputY, 670);
    EXPECT_TRUE(input.uiSelectStarted());
    frame({pointerEvent(YlShellEventType::mouseUp, 100, 50)});
    EXPECT_FALSE(state.mouseClickPending); // one frame only
    EXPECT_TRUE(input.uiSelectFinished());

    // In state 0 the click is pending but nothing is pressed.
    state.gameState[0] = 0;
    // A value no click can give, so the check below shows that the position was left alone. State
    // 0 still selects Play, which is why the click is pending all the same.
    state.mousePressed = {-1, -1};
    frame({pointerEvent(YlShellEventType::mouseDown, 300, 200)});
    EXPECT_TRUE(state.mouseClickPending);
    EXPECT_FLOAT_EQ(state.mousePressed.x, -1);

    // A used interface element keeps the click off the board, once.
    frame({pointerEvent(YlShellEventType::mouseUp, 300, 200)});
    // Set after the release frame, because frame2 drops the used element at its end; set any
    // earlier, it would be gone before the press.
    gui.setUsedGuiEntity(Entity::make(1, 2));
    frame({pointerEvent(YlShellEventType::mouseDown, 300, 200)});
    EXPECT_FALSE(state.mouseClickPending);
    EXPECT_FALSE(gui.usedGuiEntitySet());
    EXPECT_EQ(gui.usedGuiEntity.id, 0u);
}

TEST_F(PlayerInputTest, TouchTapInALevel) {
    // SetUp has already opened the service with the earlier setting, so it is closed and opened
    // again, and the new one needs its own resize and update.
    s_developmentSettings.mouseTouch = true; // as on Linux: the mouse is a finger
    service.shutInputService();
    service.openInputService(false);
    ylSokol_postResizeEvent(1280, 720);
    service.updateInput();
    addMarker<PauseMenu>();
    GameState& state = addGameState(3);
    input.awake3(game.world);
    frame({pointerEvent(YlShellEventType::mouseDown, 640, 180)});
    EXPECT_TRUE(input.isTouchInput());
    frame({pointerEvent(YlShellEventType::mouseUp, 640, 180)});
    EXPECT_TRUE(state.mouseClickPending);
    EXPECT_FLOAT_EQ(state.mousePressed.x, 640);
    // 720 - 180 = 540, turned over just as for the mouse.
    EXPECT_FLOAT_EQ(state.mousePressed.y, 540);
}

// The same press as in the Play test, but state 10 selects the camera context, so no board click
// arises.
TEST_F(PlayerInputTest, LookModeUsesTheCameraContext) {
    addMarker<PauseMenu>();
    GameState& state = addGameState(10);
    input.awake3(game.world);
    frame({pointerEvent(YlShellEventType::mouseDown, 100, 50)});
    EXPECT_EQ(input.state, &service.state(Context_Camera));
    EXPECT_FALSE(state.mouseClickPending);
}

// One tap is not enough; the second, in the frames right after and at the same place, skips. The
// Video marker alone makes the context, already chosen by awake3 before the first frame.
TEST_F(PlayerInputTest, CutsceneDoubleTapSkips) {
    addMarker<Video>();
    input.awake3(game.world);
    EXPECT_EQ(input.state, &service.state(Context_Cutscene));
    frame({pointerEvent(YlShellEventType::touchesBegan, 10, 10)});
    frame({pointerEvent(YlShellEventType::touchesEnded, 10, 10)});
    EXPECT_FALSE(input.videoSkipped());
    frame({pointerEvent(YlShellEventType::touchesBegan, 10, 10)});
    frame({pointerEvent(YlShellEventType::touchesEnded, 10, 10)});
    EXPECT_TRUE(input.videoSkipped());
}

TEST_F(PlayerInputTest, CursorFollowsThePointerInBoardUnits) {
    addMarker<PauseMenu>();
    addGameState(1);
    Entity cursor = game.create();
    game.add<Cursor>(cursor);
    // A start position unlike every expected value, z included, so the checks prove that awake3
    // moved the cursor.
    game.add<Transform>(cursor).position = {5, 5, 7};
    game.activate(cursor);
    // Zoom and centre both differ from the defaults, so a missing shift or scale would show. They
    // and the pointer statics must be set before awake3, which places the cursor from them.
    CameraSystem::s_zoomFactor = 1.5f;
    CameraSystem::s_center = {1000, 600};
    PlayerInputSystem::s_inputX = 640;
    PlayerInputSystem::s_inputY = 360;
    input.awake3(game.world);
    const Transform& t = *game.get<Transform>(cursor);
    // The window's centre is the camera's centre.
    EXPECT_FLOAT_EQ(t.position.x, 1000);
    EXPECT_FLOAT_EQ(t.position.y, 600);
    EXPECT_FLOAT_EQ(t.position.z, 1);

    // Pixel (100, 50) from the top left: (-1080, -620) board units from the
    // centre, shrunk by the zoom.
    frame({pointerEvent(YlShellEventType::mouseMove, 100, 50)});
    // -1080 / 1.5 = -720 and -620 / 1.5 = -413.33, giving about (280, 186.67). A pointer near the
    // top lands at a smaller board y, although s_inputY counts from the bottom.
    EXPECT_NEAR(t.position.x, 1000 - 720.0f, 1e-3);
    EXPECT_NEAR(t.position.y, 600 - 413.3333f, 1e-3);
}

TEST_F(PlayerInputTest, WorldWithoutGameStateKeepsItsFirstChoice) {
    addMarker<Video>();
    input.awake3(game.world);
    // With a game state, this element would turn kind 5 into a menu for the frame. Without one the
    // context stays Cutscene, yet the element is still cleared.
    gui.setUsedGuiEntity(Entity::make(2, 1));
    PlayerInputSystem::s_inputX = 12;
    frame({pointerEvent(YlShellEventType::mouseDown, 100, 50)});
    EXPECT_EQ(input.state, &service.state(Context_Cutscene));
    EXPECT_FLOAT_EQ(PlayerInputSystem::s_inputX, 12); // the pointer is not read
    EXPECT_FALSE(gui.usedGuiEntitySet());
}

} // namespace
} // namespace pimoandgrak
