// Events raised through a dispatcher into a mapper, mapped frame by frame
// with the clock set by the test.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "input_mapper_test_support.h"

using namespace yorla;

namespace {

using T = InputEventType;

InputEvent key(T type, uint32_t code) {
    return InputEvent::fromKey(KeyCode{code}, type);
}
InputEvent mouseButton(T type, MouseButton button) {
    return InputEvent::fromMouseButton(button, type);
}
InputEvent mouseMove(float x, float y) {
    return InputEvent::fromMouseMove(x, y);
}
// Starts from a press and then overwrites the type, so the same helper makes releases as well.
InputEvent gamepadButton(T type, uint32_t button) {
    InputEvent event = InputEvent::fromPress(GamepadButton{button});
    event.type = type;
    return event;
}
InputEvent axis(uint32_t number, int32_t value) {
    InputEvent event{};
    event.type = T::GamepadAxisMoved;
    event.axis.axis = GamepadAxis{number};
    event.axis.value = value;
    return event;
}
// fromMouseScroll takes only the scroll amounts, so the position is written in afterwards.
InputEvent scroll(int32_t x, int32_t y, float dx, float dy) {
    InputEvent event = InputEvent::fromMouseScroll(dx, dy);
    event.scroll.x = x;
    event.scroll.y = y;
    return event;
}

constexpr uint32_t k_keyA = 97;
constexpr uint32_t k_leftShift = 304;

TEST(InputMapper, AKeyComboFiresOnlyWhileTheModifierIsHeld) {
    MapperRig rig;
    InputState state;
    InputContext context(&state, nullptr);
    // Two mappings on the same key: action 0 needs Shift, while action 1 fires with or without it.
    // Comparing both shows that a missing combo is due to the modifier and not to a lost key
    // press.
    context.mapKeyComboToAction(0, KeyCode{k_keyA}, KeyCode{k_leftShift})
        .mapKeyPressToAction(1, KeyCode{k_keyA});
    rig.mapper.addContext(&context);
    struct Frame {
        std::vector<InputEvent> events;
        uint32_t combo; // expected trigger counts
        uint32_t plain;
    };
    // The rows build on each other: Shift goes down in the second, is still held in the third and
    // is released in the fourth. The last row presses and releases Shift before the key within one
    // frame, so the modifier has to be judged at the key's place in the event order and not once
    // per frame.
    const Frame frames[] = {
        {{key(T::KeyDown, k_keyA)}, 0, 1},
        {{key(T::KeyDown, k_leftShift), key(T::KeyDown, k_keyA)}, 1, 1},
        {{key(T::KeyUp, k_keyA), key(T::KeyDown, k_keyA)}, 1, 1}, // Shift still held
        {{key(T::KeyUp, k_leftShift), key(T::KeyDown, k_keyA)}, 0, 1},
        {{key(T::KeyDown, k_leftShift), key(T::KeyUp, k_leftShift), key(T::KeyDown, k_keyA)}, 0, 1},
    };
    int64_t ms = 0;
    for (const Frame& frame : frames) {
        for (const InputEvent& event : frame.events) {
            rig.dispatcher.raiseInputEvent(event);
        }
        // Counts start again at each frame, which is why the plain action reads 1 every time and
        // does not add up.
        rig.frame(ms += 16);
        EXPECT_EQ(state.actionTriggered(0), frame.combo) << ms;
        EXPECT_EQ(state.actionTriggered(1), frame.plain) << ms;
    }

    // A reset clears the modifiers (and the flags) and drops the queued events.
    rig.frame(ms += 16, {key(T::KeyDown, k_leftShift)});
    rig.dispatcher.raiseInputEvent(key(T::KeyDown, k_keyA));
    rig.dispatcher.resetInputStates();
    EXPECT_EQ(rig.mapper.queuedEventCount(), 0u);
    EXPECT_EQ(state.firstModifierBits & 1u, 0u);
    // Shift went down before the reset and was never released, so the combo would fire here had
    // the reset kept it. The plain action still fires, which shows the mapping itself survived.
    rig.frame(ms += 16, {key(T::KeyDown, k_keyA)});
    EXPECT_EQ(state.actionTriggered(0), 0u);
    EXPECT_EQ(state.actionTriggered(1), 1u);
}

// Two modifiers: the key fires only while both are down; either one alone is
// not enough.
TEST(InputMapper, AComboWithTwoModifiersNeedsBothHeld) {
    constexpr uint32_t k_leftCtrl = 306;
    MapperRig rig;
    InputState state;
    InputContext context(&state, nullptr);
    const int held[] = {int(k_leftShift), int(k_leftCtrl)};
    // This general form takes plain ints for the key and its modifiers, with the number of
    // modifiers last.
    context.mapKeyOrButtonToAction(0, InputActionOrigin::KeyDown, int(k_keyA), held, 2);
    rig.mapper.addContext(&context);
    struct Frame {
        const char* name;
        std::vector<InputEvent> events;
        uint32_t fired;
    };
    // Held keys carry over from row to row. The row "both" only adds Shift, because Ctrl is still
    // down from the row before, and the last row leaves Ctrl held alone.
    const Frame frames[] = {
        {"none held", {key(T::KeyDown, k_keyA)}, 0},
        {"Shift only", {key(T::KeyDown, k_leftShift), key(T::KeyDown, k_keyA)}, 0},
        {"Ctrl only", {key(T::KeyUp, k_leftShift), key(T::KeyDown, k_leftCtrl), key(T::KeyDown, k_keyA)}, 0},
        {"both", {key(T::KeyDown, k_leftShift), key(T::KeyDown, k_keyA)}, 1},
        {"Ctrl let go", {key(T::KeyUp, k_leftCtrl), key(T::KeyDown, k_keyA)}, 0},
        {"both again", {key(T::KeyDown, k_leftCtrl), key(T::KeyDown, k_keyA)}, 1},
        {"Shift let go", {key(T::KeyUp, k_leftShift), key(T::KeyDown, k_keyA)}, 0},
    };
    int64_t ms = 0;
    for (const Frame& frame : frames) {
        rig.frame(ms += 16, frame.events);
        EXPECT_EQ(state.actionTriggered(0), frame.fired) << frame.name;
    }
}

TEST(InputMapper, ContextsSharingAStateBothCountAndADisabledOneOnlyClears) {
    MapperRig rig;
    InputState shared;
    InputContext first(&shared, nullptr);
    InputContext second(&shared, nullptr);
    first.mapTouchTapToAction(2);
    second.mapTouchTapToAction(2);
    rig.mapper.addContext(&first);
    rig.mapper.addContext(&second);
    rig.frame(0, {touchEvent(T::TouchBegan, {{10, 10, 1}})});
    rig.frame(50, {touchEvent(T::TouchEnded, {{10, 10, 1}})});
    // One tap, down at 0 ms and up at 50 ms on the same spot, is counted once by each context,
    // which gives 2. The shared counts must therefore be cleared before both contexts run, since a
    // clear between them would wipe the first one's count.
    EXPECT_EQ(shared.actionTriggered(2), 2u);

    // Disabled: nothing written, but the counts still cleared each frame.
    InputState own;
    InputContext disabled(&own, nullptr);
    disabled.mapTouchTapToAction(0).mapTouchPositionToRange(0, TouchAxis::X);
    rig.mapper.addContext(&disabled);
    rig.frame(100, {touchEvent(T::TouchBegan, {{20, 10, 1}})});
    rig.frame(150, {touchEvent(T::TouchEnded, {{20, 10, 1}})});
    EXPECT_EQ(own.actionTriggered(0), 1u);
    EXPECT_FLOAT_EQ(own.getRange(0), 20);
    disabled.setEnabled(false);
    rig.frame(200, {touchEvent(T::TouchBegan, {{30, 10, 1}})});
    // The count was 1 after the frame at 150, so 0 here shows that a disabled context still has
    // its state cleared.
    EXPECT_EQ(own.triggerCounts[0], 0);
    rig.frame(250, {touchEvent(T::TouchEnded, {{30, 10, 1}})});
    EXPECT_EQ(own.triggerCounts[0], 0);
    // The touch at x = 30 was not written, so the range keeps 20 from the time before the context
    // was disabled.
    EXPECT_FLOAT_EQ(own.getRange(0), 20);
    // The two enabled contexts saw the same tap, so disabling one context does not affect the
    // others.
    EXPECT_EQ(shared.actionTriggered(2), 2u);

    // Removing a context takes it out of the processing.
    rig.mapper.removeContext(&second);
    // Three contexts were added and one removed. The next tap is then counted once, by the first
    // context alone.
    EXPECT_EQ(rig.mapper.contexts().size(), 2u);
    rig.frame(300, {touchEvent(T::TouchBegan, {{10, 10, 1}})});
    rig.frame(350, {touchEvent(T::TouchEnded, {{10, 10, 1}})});
    EXPECT_EQ(shared.actionTriggered(2), 1u);
}

TEST(InputMapper, TheCurrentDeviceTypeFollowsTheEvents) {
    MapperRig rig;
    // Touch is the type reported before any event has arrived, and the one a reset goes back to.
    EXPECT_EQ(rig.mapper.currentDeviceType(), InputDeviceType::Touch);
    struct Case {
        InputEvent event;
        InputDeviceType type;
    };
    const Case cases[] = {
        {mouseMove(1, 2), InputDeviceType::Mouse},
        {InputEvent::fromWindowResize(10, 10, 20, 20), InputDeviceType::Keyboard},
        {axis(1, 5), InputDeviceType::Gamepad},
        {touchEvent(T::TouchMoved, {{1, 1, 1}}), InputDeviceType::Touch},
        {key(T::KeyUp, 3), InputDeviceType::Keyboard},
    };
    for (const Case& c : cases) {
        // No frame is run in this loop: the type changes as soon as the event is raised, before
        // any mapping. A window resize counts as Keyboard.
        rig.dispatcher.raiseInputEvent(c.event);
        EXPECT_EQ(rig.mapper.currentDeviceType(), c.type) << int(c.event.type);
    }
    rig.mapper.resetInputFlags();
    EXPECT_EQ(rig.mapper.currentDeviceType(), InputDeviceType::Touch);

    // A disabled mapper queues nothing and maps nothing.
    InputState state;
    InputContext context(&state, nullptr);
    context.mapKeyPressToAction(0, KeyCode{1});
    rig.mapper.addContext(&context);
    rig.mapper.setEnabled(false);
    // With the mapper enabled this key press would switch the type to Keyboard and fire action 0.
    rig.frame(0, {key(T::KeyDown, 1)});
    EXPECT_EQ(rig.mapper.queuedEventCount(), 0u);
    EXPECT_EQ(rig.mapper.currentDeviceType(), InputDeviceType::Touch);
    // A frame that maps raises the action count to cover the mapped actions, so 0 means this frame
    // never reached the state.
    EXPECT_EQ(state.actionCount, 0u);
}

TEST(InputMapper, MillisecondsSinceAnActionFiredFreezeAtMinusTwo) {
    struct Case {
        std::vector<int64_t> laterFrames; // ms after the firing frame at 0
        bool known;
        float seconds;
    };
    // Elapsed time is summed from frame to frame: 700 and then 800 more gives 1500 ms, or 1.5 s.
    // The limit is 32767 ms, the largest 16-bit signed value, so 32768 is already unknown. Once
    // past it the time stays unknown, as the row with 40000 and 40016 shows.
    const Case cases[] =
        {
            {{1500}, true, 1.5f},     {{700, 1500}, true, 1.5f},  {{32767}, true, 32.767f},
            {{32768}, false, 0},      {{20000, 40000}, false, 0}, {{40000, 40016}, false, 0},
            {{500, 300}, true, 0.5f}, // a clock that went backwards adds nothing
        };
    for (const Case& c : cases) {
        MapperRig rig;
        InputState state;
        InputContext context(&state, nullptr);
        context.mapKeyPressToAction(0, KeyCode{1}).mapKeyPressToAction(1, KeyCode{2});
        rig.mapper.addContext(&context);
        // A frame before anything has fired: asking for the time must fail until the action has
        // triggered once.
        rig.frame(-16);
        float seconds = -1;
        EXPECT_FALSE(state.getSecondsSinceLastAction(0, &seconds));
        rig.frame(0, {key(T::KeyDown, 1)});
        EXPECT_TRUE(state.getSecondsSinceLastAction(0, &seconds));
        // The frame that fires the action counts as zero elapsed time; only later frames add to
        // it.
        EXPECT_EQ(seconds, 0.0f);
        for (int64_t ms : c.laterFrames) {
            rig.frame(ms);
        }
        EXPECT_EQ(state.getSecondsSinceLastAction(0, &seconds), c.known) << c.laterFrames.back();
        if (c.known) {
            EXPECT_FLOAT_EQ(seconds, c.seconds);
        }
        EXPECT_FALSE(state.getSecondsSinceLastAction(1, &seconds)); // never fired
        // There are 32 actions, 0 to 31, so 32 is the first index out of range and is refused.
        EXPECT_FALSE(state.getSecondsSinceLastAction(32, &seconds));
    }
}

TEST(InputMapper, StateQueries) {
    InputState state;
    // Pins the size of the state, so adding, removing or resizing a field makes this fail.
    EXPECT_EQ(sizeof(state), 244u);
    for (int a = 0; a < 32; ++a) {
        // A new state holds -1 for each action, which marks it as never fired, unlike 0, which
        // means fired in this frame.
        EXPECT_EQ(state.millisSinceFired[a], -1);
    }
    // Ranges at or above this count read as 0, so it has to cover ranges 0 and 1 before they are
    // queried.
    state.rangeCount = 4;
    struct Case {
        float x;
        float y;
        float nx;
        float ny;
    };
    // Each value is divided by 32768 and the vector is then cut to length 1. So (32768, 32768)
    // becomes (1, 1), of length 1.414, and ends as 0.7071 each, while 16384 stays 0.5 and -65536
    // gives -2, cut to -1. Very short vectors become zero, with the cutoff between 0.3 / 32768 and
    // 0.4 / 32768.
    const Case cases[] = {
        {32768, 32768, 0.70710678f, 0.70710678f},
        {16384, 0, 0.5f, 0},
        {-65536, 0, -1, 0},
        {0.3f, 0, 0, 0},            // 9e-6: no length
        {0.4f, 0, 0.4f / 32768, 0}, // 1.2e-5
        {32768, 0, 1, 0},
    };
    for (const Case& c : cases) {
        state.ranges[0] = c.x;
        state.ranges[1] = c.y;
        Vector2 v = state.getNormalizedRange(0, 1);
        // The tolerance of 1e-6 is tight enough to tell the kept 1.2e-5 from zero.
        EXPECT_NEAR(v.x, c.nx, 1e-6) << c.x << "," << c.y;
        EXPECT_NEAR(v.y, c.ny, 1e-6) << c.x << "," << c.y;
    }
    state.ranges[5] = 9; // beyond the range count
    EXPECT_EQ(state.getRange(5), 0.0f);
    EXPECT_EQ(state.getRange(-1), 0.0f);
    state.flags = 1u << 3;
    EXPECT_TRUE(state.getFlag(3));
    // The flag number wraps at 32: 35 % 32 = 3, so this reads the same bit as flag 3.
    EXPECT_TRUE(state.getFlag(35));
    EXPECT_FALSE(state.getFlag(4));
    state.triggerCounts[2] = 3;
    state.actionCount = 2;
    // The stored count of 3 is hidden while action 2 lies outside the action count, and appears
    // once the count is raised to 3.
    EXPECT_EQ(state.actionTriggered(2), 0u);
    state.actionCount = 3;
    EXPECT_EQ(state.actionTriggered(2), 3u);
    state.resetRanges();
    EXPECT_EQ(state.ranges[0], 0.0f);
    // resetRanges clears only the ranges below the range count of 4, so range 5 keeps its 9.
    EXPECT_EQ(state.ranges[5], 9.0f);
}

TEST(InputMapper, TriggerCountsWrapAtTwoHundredFiftySix) {
    MapperRig rig;
    InputState state;
    InputContext context(&state, nullptr);
    context.mapKeyPressToAction(0, KeyCode{1});
    rig.mapper.addContext(&context);
    // All the presses wait in the queue for a single frame. The count wraps at 256, so 257 presses
    // read as 257 - 256 = 1.
    for (int i = 0; i < 257; ++i) {
        rig.dispatcher.raiseInputEvent(key(T::KeyDown, 1));
    }
    rig.frame(0);
    EXPECT_EQ(state.actionTriggered(0), 1u);
    rig.frame(16, {key(T::KeyDown, 1), key(T::KeyDown, 1)});
    // The wrapped count does not carry over: the next frame starts from 0 and counts its own two
    // presses.
    EXPECT_EQ(state.actionTriggered(0), 2u);
}

TEST(InputMapper, FlagsFollowTheirDevice) {
    MapperRig rig;
    InputState state;
    InputContext context(&state, nullptr);
    context.mapKeyToFlag(0, KeyCode{5})
        .mapMouseButtonToFlag(1, MouseButton::Right)
        .mapGamepadButtonToFlag(2, GamepadButton{3})
        .mapTouchFingerToFlag(3, 2)
        .mapTouchFingerToFlag(4, 1)
        .mapInputEventToFlag(5, T::KeyDown)            // -1 matches nothing
        .mapKeyOrButtonToFlag(6, T::MouseButtonUp, 5); // a mouse mapping: key 5 does not touch it
    rig.mapper.addContext(&context);
    struct Frame {
        std::vector<InputEvent> events;
        uint32_t flags;
    };
    // Flags hold their value between frames, so each row lists the full set after it. In the third
    // row key 5 goes up and clears flag 0, while flag 1 stays because the right button is still
    // down. The fourth row releases a different mouse button and a different gamepad button, which
    // must leave both flags alone.
    const Frame frames[] = {
        {{key(T::KeyDown, 5)}, 1u << 0},
        {{key(T::KeyDown, 6), mouseButton(T::MouseButtonDown, MouseButton::Right)}, 0b11},
        {{gamepadButton(T::GamepadButtonDown, 3), key(T::KeyUp, 5)}, 0b110},
        {{mouseButton(T::MouseButtonUp, MouseButton::Left), gamepadButton(T::GamepadButtonUp, 4)}, 0b110},
        {{mouseButton(T::MouseButtonUp, MouseButton::Right), gamepadButton(T::GamepadButtonUp, 3)}, 0},
        // One finger: no pinch (count 0), so neither finger flag; the second finger starts one.
        {{touchEvent(T::TouchBegan, {{10, 10, 1}})}, 0},
        {{touchEvent(T::TouchBegan, {{10, 10, 1}, {90, 10, 2}})}, 1u << 3},
        {{touchEvent(T::TouchMoved, {{12, 10, 1}, {90, 10, 2}})}, 1u << 3},
        {{touchEvent(T::TouchEnded, {{12, 10, 1}, {90, 10, 2}}, 2)}, 0},
        {{mouseButton(T::MouseButtonDown, MouseButton::Right)}, 0b10},
    };
    int64_t ms = 0;
    for (const Frame& frame : frames) {
        for (const InputEvent& event : frame.events) {
            rig.dispatcher.raiseInputEvent(event);
        }
        rig.frame(ms += 16);
        // Prints the row's number, counting from 1, when the flags differ.
        EXPECT_EQ(state.flags, frame.flags) << ms / 16;
    }
    rig.dispatcher.resetInputStates();
    // The last row left the right button's flag set, so there is something for the reset to clear.
    EXPECT_EQ(state.flags, 0u);
}

TEST(InputMapper, EveryRangeKindAndItsPerFrameReset) {
    MapperRig rig;
    InputState state;
    InputContext context(&state, nullptr);
    // Adds one mapping for each range kind, with the range index equal to the kind. Kind 24 goes
    // to range 31 instead, outside the 24 values compared below.
    for (int kind = 0; kind <= 24; ++kind) {
        context.addRangeMapping(InputRangeMapping{kind < 24 ? kind : 31, InputRangeKind{uint8_t(kind)}, {}});
    }
    rig.mapper.addContext(&context);
    auto ranges = [&]() { return std::vector<float>(state.ranges, state.ranges + 24); };
    // Carried through the whole test: each step edits only the values that should change, so a
    // range that is not mentioned must keep its last value.
    std::vector<float> expected(24, 0.0f);
    expected[19] = 1; // pinch zoom reads 1 before any pinch
    rig.frame(0);
    // The count is the highest mapped index plus one, 31 + 1, although the ranges in between are
    // not mapped.
    EXPECT_EQ(state.rangeCount, 32u);
    EXPECT_EQ(ranges(), expected);

    // Mouse: positions, motion from the previous move (0 at the first), scroll position fields.
    rig.frame(16, {mouseMove(10, 20)});
    expected[0] = 10, expected[1] = 20;
    EXPECT_EQ(ranges(), expected);
    // Two moves in one frame: the motion is taken from the last one only, 14 - 15 = -1 and 30 - 18
    // = 12, and not from the frame's total of 4 and 10. The scroll sets ranges 4 and 5 to its
    // position, and its amounts 1.5 and -2.5 appear in none of the ranges.
    rig.frame(32, {mouseMove(15, 18), mouseMove(14, 30), scroll(7, 8, 1.5f, -2.5f)});
    expected[0] = 14, expected[1] = 30, expected[2] = -1, expected[3] = 12, expected[4] = 7, expected[5] = 8;
    EXPECT_EQ(ranges(), expected);
    // Gamepad axes 0 to 5.
    rig.frame(48,
              {axis(0, 100), axis(1, -200), axis(2, 300), axis(3, -400), axis(4, 32767), axis(5, -32768)});
    // No mouse move in this frame, so the motion ranges fall back to 0 while the positions keep
    // their values.
    expected[2] = expected[3] = 0;
    expected[6] = 100, expected[7] = -200, expected[8] = 300, expected[9] = -400, expected[10] = 32767,
    expected[11] = -32768;
    EXPECT_EQ(ranges(), expected);

    // Touch position, then a drag: started (no drag ranges), moved (position and motion).
    rig.frame(64, {touchEvent(T::TouchBegan, {{100, 200, 1}})});
    expected[12] = 100, expected[13] = 200;
    EXPECT_EQ(ranges(), expected);
    // The move that starts the drag changes only the touch position; the drag ranges wait for the
    // next move.
    rig.frame(250, {touchEvent(T::TouchMoved, {{140, 200, 1}})});
    expected[12] = 140;
    EXPECT_EQ(ranges(), expected);
    // The drag motion also comes from the last move alone: 155 - 150 = 5 and 185 - 190 = -5.
    rig.frame(266, {touchEvent(T::TouchMoved, {{150, 190, 1}}), touchEvent(T::TouchMoved, {{155, 185, 1}})});
    expected[12] = 155, expected[13] = 185, expected[15] = 155, expected[16] = 185, expected[17] = 5,
    expected[18] = -5;
    EXPECT_EQ(ranges(), expected);
    rig.frame(282, {touchEvent(T::TouchEnded, {{155, 185, 1}})});
    // When the drag ends its motion returns to 0, but the last drag position stays readable.
    expected[17] = expected[18] = 0;
    EXPECT_EQ(ranges(), expected);

    // A pinch: zoom as the distance over the start distance, centre, centre motion.
    rig.frame(600, {touchEvent(T::TouchBegan, {{100, 100, 1}}),
                    touchEvent(T::TouchBegan, {{100, 100, 1}, {200, 100, 2}})});
    expected[12] = 100, expected[13] = 100; // point 0 changed only in the first event
    EXPECT_EQ(ranges(), expected);
    // The fingers go from 100 apart to 200 apart, so the zoom is 200 / 100 = 2. The centre moves
    // from (150, 100) to (150, 110), which gives a motion of 10 in y and 0 in x, so range 22 stays
    // 0.
    rig.frame(616, {touchEvent(T::TouchMoved, {{50, 110, 1}, {250, 110, 2}}, 3)});
    expected[12] = 50, expected[13] = 110, expected[19] = 2, expected[20] = 150, expected[21] = 110,
    expected[23] = 10;
    EXPECT_EQ(ranges(), expected);
    rig.frame(632, {touchEvent(T::TouchEnded, {{50, 110, 1}, {250, 110, 2}}, 2)});
    // After the pinch only the centre motion is cleared; zoom and centre keep their last values.
    expected[23] = 0;
    EXPECT_EQ(ranges(), expected);
    EXPECT_EQ(state.ranges[31], 0.0f); // kind 24 is never written
}

TEST(InputMapper, APinchStartedOnOnePixelLeavesTheZoomAlone) {
    MapperRig rig;
    InputState state;
    InputContext context(&state, nullptr);
    context.mapPinchGestureZoomToRange(0);
    rig.mapper.addContext(&context);
    // Both fingers start on the same pixel, so the start distance is 0 and a ratio to it has no
    // meaning. The range keeps the 1 it has before any pinch, even when the fingers then move 20
    // apart.
    rig.frame(0, {touchEvent(T::TouchBegan, {{100, 100, 1}}),
                  touchEvent(T::TouchBegan, {{100, 100, 1}, {100, 100, 2}})});
    EXPECT_EQ(state.getRange(0), 1.0f);
    rig.frame(16, {touchEvent(T::TouchMoved, {{90, 100, 1}, {110, 100, 2}}, 3)});
    EXPECT_EQ(state.getRange(0), 1.0f);
    rig.frame(32, {touchEvent(T::TouchEnded, {{90, 100, 1}, {110, 100, 2}}, 2)});
    // A later pinch with a start distance writes again, and its ratio stays between pinches.
    rig.frame(48, {touchEvent(T::TouchBegan, {{100, 100, 3}, {140, 100, 4}})});
    rig.frame(64, {touchEvent(T::TouchMoved, {{100, 100, 3}, {120, 100, 4}}, 2)});
    // This pinch starts 40 apart and closes to 20, so the zoom is 20 / 40 = 0.5.
    EXPECT_EQ(state.getRange(0), 0.5f);
    rig.frame(80, {touchEvent(T::TouchEnded, {{100, 100, 3}, {120, 100, 4}}, 2)});
    // A frame without events: the zoom must not go back to 1 once the pinch is over.
    rig.frame(96);
    EXPECT_EQ(state.getRange(0), 0.5f);
}

TEST(InputMapper, DeviceMasksAndActionOrigins) {
    MapperRig rig;
    InputState state;
    InputContext context(&state, nullptr);
    // Action 1 fires on any key and ignores the key number it is given, so keys 1 and 2 in the
    // first row give it a count of 2. Action 10 combines two directions in one value and fires for
    // a swipe in either.
    context.mapKeyPressToAction(0, KeyCode{1})
        .mapKeyOrButtonToAction(1, InputActionOrigin::AnyKeyDown, 1, nullptr, 0)
        .mapInputEventToAction(2, T::KeyUp)
        .mapMouseClickToAction(3)
        .mapMouseButtonReleaseToAction(4, MouseButton::Middle)
        .mapGamepadButtonPressToAction(5, GamepadButton{2})
        .mapGamepadButtonReleaseToAction(6, GamepadButton{2})
        .mapTouchPressToAction(7)
        .mapTouchReleaseToAction(8)
        .mapTouchSwipeToAction(9, SwipeDirection::Right)
        .mapTouchSwipeToAction(10,
                               SwipeDirection{uint32_t(SwipeDirection::Left) | uint32_t(SwipeDirection::Up)});
    rig.mapper.addContext(&context);
    auto counts = [&]() { return std::vector<int>(state.triggerCounts, state.triggerCounts + 11); };
    struct Frame {
        uint32_t mask;
        std::vector<InputEvent> events;
        std::vector<int> counts;
    };
    const uint32_t all = 0xffffffffu;
    // The mask 1 << 2 lets the mouse button through and stops the key, and the mask with bits 1
    // and 4 does the reverse. A swipe is counted when the finger lifts: the move from 500 to 760
    // adds nothing in its own frame, and action 9 fires in the next. The last row goes up from 500
    // to 240 within one frame and still counts a press, a release and the swipe.
    const Frame frames[] = {
        {all, {key(T::KeyDown, 1), key(T::KeyDown, 2), key(T::KeyUp, 2)}, {1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {all,
         {mouseButton(T::MouseButtonDown, MouseButton::Left),
          mouseButton(T::MouseButtonUp, MouseButton::Middle),
          mouseButton(T::MouseButtonUp, MouseButton::Left)},
         {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0}},
        {all,
         {gamepadButton(T::GamepadButtonDown, 2), gamepadButton(T::GamepadButtonUp, 2),
          gamepadButton(T::GamepadButtonUp, 1)},
         {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}},
        {1u << 2,
         {key(T::KeyDown, 1), mouseButton(T::MouseButtonDown, MouseButton::Right)},
         {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {(1u << 1) | (1u << 4),
         {key(T::KeyDown, 1), mouseButton(T::MouseButtonDown, MouseButton::Right)},
         {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {all,
         {touchEvent(T::TouchBegan, {{500, 500, 1}}), touchEvent(T::TouchMoved, {{760, 500, 1}})},
         {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
        {all, {touchEvent(T::TouchEnded, {{760, 500, 1}})}, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0}},
        {all,
         {touchEvent(T::TouchBegan, {{500, 500, 1}}), touchEvent(T::TouchMoved, {{500, 240, 1}}),
          touchEvent(T::TouchEnded, {{500, 240, 1}})},
         {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1}},
    };
    int64_t ms = 0;
    for (const Frame& frame : frames) {
        // The mask stays on the context until it is set again, so each row sets its own before its
        // events are mapped.
        context.setDeviceTypeMask(frame.mask);
        for (const InputEvent& event : frame.events) {
            rig.dispatcher.raiseInputEvent(event);
        }
        rig.frame(ms += 16);
        EXPECT_EQ(counts(), frame.counts) << ms / 16;
    }
}

} // namespace
