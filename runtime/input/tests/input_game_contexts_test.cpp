// The game's seven contexts fed a scripted tap, drag and two-finger pinch; the
// "Play" and "Camera" states are read.
#include <vector>

#include <gtest/gtest.h>

#include "game_input_contexts.h"
#include "input/input_filter.h"
#include "input_mapper_test_support.h"

using namespace yorla;

namespace {

using T = InputEventType;

// Play: actions and ranges.
constexpr int k_pointAtBoard = 4, k_press = 5, k_release = 6, k_dragStart = 7, k_pinchStart = 9;
// Ranges have their own numbering, read with getRange; an action index and a range index may be
// the same number without being related.
constexpr int k_pointerX = 0, k_pointerY = 1;
// Camera.
constexpr int k_dragEnd = 8, k_pinchEnd = 10;
constexpr int k_zoomPointX = 2, k_zoomPointY = 3, k_panX = 4, k_panY = 5, k_zoomDistance = 6;

// A mapper with the game's contexts attached, fresh for each test so that no gesture carries over
// from another.
struct Game {
    // Must stay declared before contexts, which is constructed from rig.mapper; members are
    // initialised in order of declaration.
    MapperRig rig;
    GameInputContexts contexts{rig.mapper};
    // These refer into contexts rather than copy, so they show the new state after each rig.frame
    // call.
    InputState& playState = contexts.states[GameInputContexts::Play];
    InputState& cameraState = contexts.states[GameInputContexts::Camera];

    // The actions that fired this frame, as index lists.
    static std::vector<int> fired(const InputState& state) {
        std::vector<int> actions;
        for (int a = 0; a < 32; ++a) {
            // actionTriggered gives a count, and the index is added that many times. Two releases
            // in one frame thus read as {6, 6}. The list is in order of index, not in the order in
            // which the actions fired.
            for (uint32_t n = state.actionTriggered(a); n > 0; --n) {
                actions.push_back(a);
            }
        }
        return actions;
    }
};

using Actions = std::vector<int>;

TEST(InputGameContexts, ATapPointsAtTheBoard) {
    Game game;
    game.rig.frame(0, {touchEvent(T::TouchBegan, {{400, 300, 1}})});
    EXPECT_EQ(Game::fired(game.playState), Actions{k_press});
    // Up after 80 ms and a few units away still counts as a tap, so the board action fires along
    // with the plain release.
    game.rig.frame(80, {touchEvent(T::TouchEnded, {{405, 302, 1}})});
    EXPECT_EQ(Game::fired(game.playState), (Actions{k_pointAtBoard, k_release}));
    // 8 is k_dragEnd. It fires on this release even though no drag was started.
    EXPECT_EQ(Game::fired(game.cameraState), Actions{8});
    EXPECT_EQ(game.playState.getRange(k_pointerX), 405);
    EXPECT_EQ(game.playState.getRange(k_pointerY), 302);
    EXPECT_EQ(game.cameraState.getRange(k_zoomDistance), 1); // no pinch yet

    // A second tap close by within 500 ms skips the cutscene (a double tap).
    const InputState& cutscene = game.contexts.states[GameInputContexts::Cutscene];
    // One tap alone must not skip anything.
    EXPECT_EQ(Game::fired(cutscene), Actions{});
    // The second touch has a new identifier and lands 25 units to the right of where the first was
    // lifted, so neither has to match for a double tap.
    game.rig.frame(200, {touchEvent(T::TouchBegan, {{430, 310, 2}})});
    game.rig.frame(260, {touchEvent(T::TouchEnded, {{431, 310, 2}})});
    EXPECT_EQ(Game::fired(cutscene), Actions{0});
    EXPECT_EQ(Game::fired(game.playState), (Actions{k_pointAtBoard, k_release}));
}

TEST(InputGameContexts, ADragPansTheCamera) {
    Game game;
    struct Frame {
        int64_t ms;
        std::vector<InputEvent> events;
        Actions play;
        Actions camera;
        float panX;
        float panY;
    };
    // The frame that starts the drag pans by nothing; from then on the pan is the movement of the
    // finger. With two moves in one frame the last one counts: from (663, 412) to (665, 405) gives
    // 2 and -7, not the sum of both. A frame without events brings the pan back to 0, as does the
    // release.
    const Frame frames[] = {
        {1000, {touchEvent(T::TouchBegan, {{600, 400, 1}})}, {k_press}, {}, 0, 0},
        {1150, {touchEvent(T::TouchMoved, {{650, 400, 1}})}, {k_dragStart}, {k_dragStart}, 0, 0},
        {1166, {touchEvent(T::TouchMoved, {{660, 410, 1}})}, {}, {}, 10, 10},
        {1182,
         {touchEvent(T::TouchMoved, {{663, 412, 1}}), touchEvent(T::TouchMoved, {{665, 405, 1}})},
         {},
         {},
         2,
         -7},
        {1198, {}, {}, {}, 0, 0},
        {1214, {touchEvent(T::TouchEnded, {{665, 405, 1}})}, {k_release}, {k_dragEnd}, 0, 0},
    };
    for (const Frame& frame : frames) {
        SCOPED_TRACE(frame.ms);
        game.rig.frame(frame.ms, frame.events);
        EXPECT_EQ(Game::fired(game.playState), frame.play);
        EXPECT_EQ(Game::fired(game.cameraState), frame.camera);
        EXPECT_EQ(game.cameraState.getRange(k_panX), frame.panX);
        EXPECT_EQ(game.cameraState.getRange(k_panY), frame.panY);
    }
}

TEST(InputGameContexts, APinchZoomsAroundItsCentre) {
    Game game;
    game.rig.frame(2000, {touchEvent(T::TouchBegan, {{300, 300, 1}})});
    // The fingers start 100 apart. That distance is the base for all later zoom values, so the
    // zoom is 1 at this point.
    game.rig.frame(2050, {touchEvent(T::TouchBegan, {{300, 300, 1}, {400, 300, 2}})});
    EXPECT_EQ(Game::fired(game.playState), (Actions{k_press, k_pinchStart})); // every finger down presses
    EXPECT_EQ(Game::fired(game.cameraState), Actions{k_pinchStart});
    EXPECT_EQ(game.cameraState.getRange(k_zoomDistance), 1);

    // Mask 3 marks both fingers as moved. They spread evenly, so the centre stays at (350, 300)
    // and the pan is 0.
    game.rig.frame(2066, {touchEvent(T::TouchMoved, {{250, 300, 1}, {450, 300, 2}}, 3)});
    EXPECT_EQ(game.cameraState.getRange(k_zoomDistance), 2); // 200 over 100
    EXPECT_EQ(game.cameraState.getRange(k_zoomPointX), 350);
    EXPECT_EQ(game.cameraState.getRange(k_zoomPointY), 300);
    EXPECT_EQ(game.cameraState.getRange(k_panX), 0);

    // Fingers at (260, 310) and (380, 400): 150 apart, centre (320, 355), moved by (-30, 55).
    game.rig.frame(2082, {touchEvent(T::TouchMoved, {{260, 310, 1}, {380, 400, 2}}, 3)});
    // Measured against the starting distance and not the previous frame: 150 / 100 is 1.5, where
    // 150 / 200 would be 0.75.
    EXPECT_EQ(game.cameraState.getRange(k_zoomDistance), 1.5f);
    EXPECT_EQ(game.cameraState.getRange(k_zoomPointX), 320);
    EXPECT_EQ(game.cameraState.getRange(k_zoomPointY), 355);
    EXPECT_EQ(game.cameraState.getRange(k_panX), -30);
    EXPECT_EQ(game.cameraState.getRange(k_panY), 55);
    EXPECT_EQ(Game::fired(game.cameraState), Actions{});

    // Mask 2 lifts only the second finger, and that is enough to end the pinch. The zoom keeps its
    // last value afterwards, while the pan falls back to 0.
    game.rig.frame(2098, {touchEvent(T::TouchEnded, {{260, 310, 1}, {380, 400, 2}}, 2)});
    EXPECT_EQ(Game::fired(game.cameraState), Actions{k_pinchEnd});
    EXPECT_EQ(Game::fired(game.playState), Actions{k_release});
    EXPECT_EQ(game.cameraState.getRange(k_zoomDistance), 1.5f);
    EXPECT_EQ(game.cameraState.getRange(k_panX), 0);
}

} // namespace

// The mouse as the game takes it with mouse-to-touch: its events pass the
// filter, and the contexts leave out the mouse but for the buttons the filter
// makes no touch of. A right click switches the character in Play and is no
// tap; a left click is; two buttons held start the camera's pinch, in either
// order, with no switch while the left is held.
TEST(InputGameContexts, ThroughTheMouseFilterARightClickOnlySwitchesAndTwoButtonsPinch) {
    constexpr int k_switch = 2;
    constexpr uint8_t k_mouse = 0x21;
    Game game;
    // Every context needs both settings. One that still took the whole mouse would get a left
    // click twice, as a button and as the touch made from it.
    for (InputContext* c : {&game.contexts.play, &game.contexts.pause, &game.contexts.menu,
                            &game.contexts.levelSelect, &game.contexts.loading, &game.contexts.cutscene,
                            &game.contexts.camera}) {
        c->setDeviceTypeIncluded(InputDeviceType::Mouse, false);
        c->setMouseOnlyButtonsIncluded(true);
    }
    // Kept for the whole test, because what the filter does with a button depends on which ones
    // are already held.
    MouseTouchFilter filter;
    EventQueue in(4096);
    EventQueue out(4096);
    // The frame's events through the filter into the mapper.
    const auto frame = [&](int64_t ms, const std::vector<InputEvent>& events) {
        for (const InputEvent& event : events) {
            post(in, event);
        }
        filter.filterEvents(in, out);
        std::vector<InputEvent> passed;
        for (const Entry& entry : drain(out)) {
            passed.push_back(entry.event);
        }
        game.rig.frame(ms, passed);
    };
    const auto button = [&](T type, MouseButton b, int32_t x, int32_t y) {
        return mouseEvent(type, x, y, uint8_t(b), k_mouse);
    };
    const MouseButton left = MouseButton::Left;
    const MouseButton right = MouseButton::Right;
    frame(0, {InputEvent::fromWindowResize(800, 600, 800, 600)});

    // The steps build on each other and cannot be reordered: a button pressed in one stays down
    // until a later one lifts it. The pair released at 4600 went down at 4000 and 4050, too long
    // before for a tap, so only two releases fire. In the last step the held right button has made
    // no touch yet, so both fingers begin together, which gives two presses and the pinch.
    const struct {
        const char* name;
        int64_t ms;
        std::vector<InputEvent> events;
        Actions play;
    } steps[] = {
        {"right click, one frame", 1000,
         {button(T::MouseButtonDown, right, 400, 300), button(T::MouseButtonUp, right, 400, 300)}, {k_switch}},
        {"right down", 2000, {button(T::MouseButtonDown, right, 400, 300)}, {k_switch}},
        {"right up later: no tap", 2100, {button(T::MouseButtonUp, right, 400, 300)}, {}},
        {"left down", 3000, {button(T::MouseButtonDown, left, 400, 300)}, {k_press}},
        {"left up: a tap", 3080, {button(T::MouseButtonUp, left, 400, 300)}, {k_pointAtBoard, k_release}},
        {"left down", 4000, {button(T::MouseButtonDown, left, 200, 200)}, {k_press}},
        {"right down while left is held: a pinch, no switch", 4050, {button(T::MouseButtonDown, right, 200, 200)},
         {k_press, k_pinchStart}},
        {"both up, held too long for a tap", 4600,
         {button(T::MouseButtonUp, right, 200, 200), button(T::MouseButtonUp, left, 200, 200)},
         {k_release, k_release}},
        {"right down alone switches", 5000, {button(T::MouseButtonDown, right, 300, 300)}, {k_switch}},
        {"left down while right is held: both touch, a pinch", 5050, {button(T::MouseButtonDown, left, 300, 300)},
         {k_press, k_press, k_pinchStart}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        frame(step.ms, step.events);
        // Compares the full list, so an unwanted extra action, such as a switch during a pinch,
        // fails the step too.
        EXPECT_EQ(Game::fired(game.playState), step.play);
    }
}
