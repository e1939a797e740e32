// The mapping operations: which list each appends to, the record's bytes
// written out by hand, the highest indices, duplicates and refused mappings.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fatal_capture.h"
#include "gesture_test_support.h"
#include "input/input_context.h"
#include "input/input_mapper.h"

using namespace yorla;

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian action record: i32 action, i16 code, i16 modifier, i16 modifier, u8 origin, u8 0.
Bytes A(int action, int code, int first, int second, int origin) {
    // Each cast keeps the low eight bits, so 304 (0x130) becomes 0x30, 0x01 and a code of -1
    // becomes 0xff, 0xff. The result is twelve bytes long, with the origin at offset 10.
    return {uint8_t(action), uint8_t(action >> 8), uint8_t(action >> 16), uint8_t(action >> 24),
            uint8_t(code),   uint8_t(code >> 8),   uint8_t(first),        uint8_t(first >> 8),
            uint8_t(second), uint8_t(second >> 8), uint8_t(origin),       0};
}
// i32 flag, i16 code, u8 flag origin, u8 event type.
Bytes F(int flag, int code, int origin, int type) {
    // The code sits at offset 4 and the two single-byte fields at offsets 6 and 7, which makes
    // eight bytes. A code of -1 again gives 0xff, 0xff.
    return {uint8_t(flag), uint8_t(flag >> 8), uint8_t(flag >> 16), uint8_t(flag >> 24),
            uint8_t(code), uint8_t(code >> 8), uint8_t(origin),     uint8_t(type)};
}
// i32 range, u8 kind, three zero bytes.
Bytes R(int range, int kind) {
    // The trailing zeros are compared like the other bytes, so a stored range mapping must have
    // them cleared too. R(7, 24) gives 7, 0, 0, 0, 24, 0, 0, 0.
    return {uint8_t(range),
            uint8_t(range >> 8),
            uint8_t(range >> 16),
            uint8_t(range >> 24),
            uint8_t(kind),
            0,
            0,
            0};
}

// Copies the list's objects as raw memory, so that one comparison covers the width, order and
// padding of the fields as well as their values. T has to be trivially copyable, and the expected
// bytes match on a little-endian machine only.
template <class T> Bytes mappingBytes(Span<const T> list) {
    Bytes bytes(list.size() * sizeof(T));
    // An empty list may come with a null data pointer, and memcpy must not be given one even for
    // zero bytes.
    if (!bytes.empty()) {
        memcpy(bytes.data(), list.data, bytes.size());
    }
    return bytes;
}

using T = InputEventType;
using O = InputActionOrigin;

// One row of the table below. The operation runs on a fresh context, after which one list must
// hold exactly the record and the other two must be empty.
struct OperationCase {
    std::string name;
    // Hands back the reference the operation returned, so the test can check that calls may be
    // chained.
    std::function<InputContext&(InputContext&)> op;
    char list; // 'a', 'f' or 'r'
    Bytes record;
    // The highest indices expected afterwards, with -1 where no such mapping was added. Flag rows
    // have -1 in both fields, because adding a flag must move neither of them.
    int highestAction;
    int highestRange;
};

// Each row calls its operation twice on the same context: the first call must add one record, the
// second none.
TEST(InputContext, EachOperationAppendsItsRecord) {
    // Shared by the rows with held keys or buttons, which pass counts of 2, 1 and 0 over the same
    // array. The lambdas capture it by reference, so it has to stay in scope while the table runs.
    const int twoHeld[] = {5, 7};
    const GamepadButton heldButtons[] = {GamepadButton{4}, GamepadButton{5}};
    // Directions are bits that can be joined. The swipe row expects the joined value, 5, as the
    // code of its record.
    const SwipeDirection leftOrUp =
        SwipeDirection{uint32_t(SwipeDirection::Left) | uint32_t(SwipeDirection::Up)};
    // Codes and kinds are written as plain numbers, so that renumbering an enumerator fails here.
    // Operations that name no key, button or direction store code -1. Flag records also keep a
    // device number (0 key, 1 mouse, 2 gamepad, 3 finger) beside the event type, so a mouse-up
    // flag ends in 1, 3. Range kinds run x then y: mouse 0 and 1, mouse deltas 2 and 3. A wheel
    // other than the first gets kind 5, and a touch axis other than X and Y gets 14.
    const std::vector<OperationCase> cases = {
        {"key press", [](InputContext& c) -> InputContext& { return c.mapKeyPressToAction(3, KeyCode{65}); },
         'a', A(3, 65, 0, 0, 0), 3, -1},
        {"key combo",
         [](InputContext& c) -> InputContext& { return c.mapKeyComboToAction(3, KeyCode{65}, KeyCode{304}); },
         'a', A(3, 65, 304, 0, 0), 3, -1},
        {"key or button, two held",
         [&](InputContext& c) -> InputContext& {
             // With a count of 2 both modifier fields are filled in array order, 5 and then 7.
             return c.mapKeyOrButtonToAction(4, O::GamepadButtonDown, 2, twoHeld, 2);
         },
         'a', A(4, 2, 5, 7, 6), 4, -1},
        {"key or button, one held",
         [&](InputContext& c) -> InputContext& {
             // Only the first element counts here: the record holds 5 and then 0, although the
             // array goes on with 7.
             return c.mapKeyOrButtonToAction(4, O::KeyUp, 9, twoHeld, 1);
         },
         'a', A(4, 9, 5, 0, 1), 4, -1},
        {"key or button, none held",
         [&](InputContext& c) -> InputContext& {
             // A count of 0 leaves both modifiers zero even though the pointer is not null, so the
             // count alone decides.
             return c.mapKeyOrButtonToAction(4, O::AnyKeyDown, 9, twoHeld, 0);
         },
         'a', A(4, 9, 0, 0, 15), 4, -1},
        {"event key up",
         [](InputContext& c) -> InputContext& { return c.mapInputEventToAction(5, T::KeyUp); }, 'a',
         A(5, -1, 0, 0, 1), 5, -1},
        {"event gamepad up",
         [](InputContext& c) -> InputContext& { return c.mapInputEventToAction(5, T::GamepadButtonUp); }, 'a',
         A(5, -1, 0, 0, 7), 5, -1},
        {"gamepad press",
         [](InputContext& c) -> InputContext& {
             // A press and a release of the same button differ in the origin only, 6 against 7.
             return c.mapGamepadButtonPressToAction(6, GamepadButton{3});
         },
         'a', A(6, 3, 0, 0, 6), 6, -1},
        {"gamepad release",
         [](InputContext& c) -> InputContext& {
             return c.mapGamepadButtonReleaseToAction(6, GamepadButton{3});
         },
         'a', A(6, 3, 0, 0, 7), 6, -1},
        {"gamepad combo",
         [](InputContext& c) -> InputContext& {
             // The first button becomes the code and the second the first modifier, giving code 1
             // with modifier 4.
             return c.mapGamepadButtonComboToAction(7, GamepadButton{1}, GamepadButton{4});
         },
         'a', A(7, 1, 4, 0, 6), 7, -1},
        {"gamepad combo list",
         [&](InputContext& c) -> InputContext& {
             // The list form puts its buttons in the same modifier fields, so a list of 4 and 5
             // fills both.
             return c.mapGamepadButtonComboToAction(7, GamepadButton{1}, heldButtons, 2);
         },
         'a', A(7, 1, 4, 5, 6), 7, -1},
        {"mouse click",
         [](InputContext& c) -> InputContext& { return c.mapMouseClickToAction(8, MouseButton::Right); }, 'a',
         A(8, 2, 0, 0, 2), 8, -1},
        {"mouse click, any", [](InputContext& c) -> InputContext& { return c.mapMouseClickToAction(8); }, 'a',
         A(8, -1, 0, 0, 2), 8, -1},
        {"mouse release",
         [](InputContext& c) -> InputContext& {
             // The left button is stored as 0, a real code that must stay distinct from the -1 of
             // a click without a button.
             return c.mapMouseButtonReleaseToAction(8, MouseButton::Left);
         },
         'a', A(8, 0, 0, 0, 3), 8, -1},
        {"touch press", [](InputContext& c) -> InputContext& { return c.mapTouchPressToAction(9); }, 'a',
         A(9, -1, 0, 0, 9), 9, -1},
        {"touch release", [](InputContext& c) -> InputContext& { return c.mapTouchReleaseToAction(9); }, 'a',
         A(9, -1, 0, 0, 10), 9, -1},
        {"tap", [](InputContext& c) -> InputContext& { return c.mapTouchTapToAction(31); }, 'a',
         A(31, -1, 0, 0, 16), 31, -1},
        {"double tap", [](InputContext& c) -> InputContext& { return c.mapTouchDoubleTapToAction(0); }, 'a',
         A(0, -1, 0, 0, 17), 0, -1},
        {"drag start", [](InputContext& c) -> InputContext& { return c.mapTouchDragStartToAction(9); }, 'a',
         A(9, -1, 0, 0, 18), 9, -1},
        {"drag end", [](InputContext& c) -> InputContext& { return c.mapTouchDragEndToAction(9); }, 'a',
         A(9, -1, 0, 0, 19), 9, -1},
        {"swipe", [&](InputContext& c) -> InputContext& { return c.mapTouchSwipeToAction(9, leftOrUp); }, 'a',
         A(9, 5, 0, 0, 20), 9, -1},
        {"pinch start",
         [](InputContext& c) -> InputContext& { return c.mapMultiTouchGestureStartToAction(9); }, 'a',
         A(9, -1, 0, 0, 21), 9, -1},
        {"pinch end", [](InputContext& c) -> InputContext& { return c.mapMultiTouchGestureEndToAction(9); },
         'a', A(9, -1, 0, 0, 22), 9, -1},
        {"key flag", [](InputContext& c) -> InputContext& { return c.mapKeyToFlag(2, KeyCode{65}); }, 'f',
         F(2, 65, 0, 0), -1, -1},
        {"mouse flag",
         [](InputContext& c) -> InputContext& { return c.mapMouseButtonToFlag(2, MouseButton::Middle); }, 'f',
         F(2, 1, 1, 2), -1, -1},
        {"gamepad flag",
         [](InputContext& c) -> InputContext& { return c.mapGamepadButtonToFlag(2, GamepadButton{9}); }, 'f',
         F(2, 9, 2, 6), -1, -1},
        {"finger flag", [](InputContext& c) -> InputContext& { return c.mapTouchFingerToFlag(2, 2); }, 'f',
         F(2, 2, 3, 9), -1, -1},
        {"key-up flag",
         [](InputContext& c) -> InputContext& { return c.mapKeyOrButtonToFlag(3, T::KeyUp, 70); }, 'f',
         F(3, 70, 0, 1), -1, -1},
        {"mouse-up flag",
         [](InputContext& c) -> InputContext& { return c.mapKeyOrButtonToFlag(3, T::MouseButtonUp, 1); }, 'f',
         F(3, 1, 1, 3), -1, -1},
        {"gamepad-up flag",
         [](InputContext& c) -> InputContext& { return c.mapKeyOrButtonToFlag(3, T::GamepadButtonUp, 2); },
         'f', F(3, 2, 2, 7), -1, -1},
        {"touch-cancel flag",
         [](InputContext& c) -> InputContext& { return c.mapKeyOrButtonToFlag(3, T::TouchCancelled, 2); },
         'f', F(3, 2, 3, 11), -1, -1},
        {"event flag",
         [](InputContext& c) -> InputContext& { return c.mapInputEventToFlag(31, T::MouseButtonDown); }, 'f',
         F(31, -1, 1, 2), -1, -1},
        {"mouse x", [](InputContext& c) -> InputContext& { return c.mapMouseAxisToRange(1, MouseAxis::X); },
         'r', R(1, 0), -1, 1},
        {"mouse y", [](InputContext& c) -> InputContext& { return c.mapMouseAxisToRange(1, MouseAxis::Y); },
         'r', R(1, 1), -1, 1},
        {"mouse x delta",
         [](InputContext& c) -> InputContext& { return c.mapMouseAxisToRange(1, MouseAxis::X, true); }, 'r',
         R(1, 2), -1, 1},
        {"mouse y, no delta",
         [](InputContext& c) -> InputContext& { return c.mapMouseAxisToRange(1, MouseAxis::Y, false); }, 'r',
         R(1, 1), -1, 1},
        {"mouse y delta",
         [](InputContext& c) -> InputContext& { return c.mapMouseAxisDeltaToRange(1, MouseAxis::Y); }, 'r',
         R(1, 3), -1, 1},
        {"first wheel",
         [](InputContext& c) -> InputContext& { return c.mapMouseWheelToRange(2, MouseWheel::First); }, 'r',
         R(2, 4), -1, 2},
        {"other wheel",
         [](InputContext& c) -> InputContext& { return c.mapMouseWheelToRange(2, MouseWheel{3}); }, 'r',
         R(2, 5), -1, 2},
        {"gamepad axis 0",
         [](InputContext& c) -> InputContext& { return c.mapGamepadAxisToRange(3, GamepadAxis{0}); }, 'r',
         R(3, 6), -1, 3},
        {"gamepad axis 5",
         [](InputContext& c) -> InputContext& { return c.mapGamepadAxisToRange(3, GamepadAxis{5}); }, 'r',
         R(3, 11), -1, 3},
        {"touch x",
         [](InputContext& c) -> InputContext& { return c.mapTouchPositionToRange(4, TouchAxis::X); }, 'r',
         R(4, 12), -1, 4},
        {"touch y",
         [](InputContext& c) -> InputContext& { return c.mapTouchPositionToRange(4, TouchAxis::Y); }, 'r',
         R(4, 13), -1, 4},
        {"touch other axis",
         [](InputContext& c) -> InputContext& { return c.mapTouchPositionToRange(4, TouchAxis{2}); }, 'r',
         R(4, 14), -1, 4},
        {"drag x", [](InputContext& c) -> InputContext& { return c.mapTouchDragToRange(5, TouchAxis::X); },
         'r', R(5, 15), -1, 5},
        {"drag y", [](InputContext& c) -> InputContext& { return c.mapTouchDragToRange(5, TouchAxis::Y); },
         'r', R(5, 16), -1, 5},
        {"drag delta x",
         [](InputContext& c) -> InputContext& { return c.mapTouchDragDeltaToRange(5, TouchAxis::X); }, 'r',
         R(5, 17), -1, 5},
        {"drag delta y",
         [](InputContext& c) -> InputContext& { return c.mapTouchDragDeltaToRange(5, TouchAxis::Y); }, 'r',
         R(5, 18), -1, 5},
        {"pinch zoom", [](InputContext& c) -> InputContext& { return c.mapPinchGestureZoomToRange(31); }, 'r',
         R(31, 19), -1, 31},
        {"pinch centre x",
         [](InputContext& c) -> InputContext& { return c.mapPinchGestureCenterToRange(6, TouchAxis::X); },
         'r', R(6, 20), -1, 6},
        {"pinch centre y",
         [](InputContext& c) -> InputContext& { return c.mapPinchGestureCenterToRange(6, TouchAxis::Y); },
         'r', R(6, 21), -1, 6},
        {"pinch centre delta x",
         [](InputContext& c)
             -> InputContext& { return c.mapPinchGestureCenterDeltaToRange(0, TouchAxis::X); },
         'r', R(0, 22), -1, 0},
        {"pinch centre delta y",
         [](InputContext& c)
             -> InputContext& { return c.mapPinchGestureCenterDeltaToRange(0, TouchAxis::Y); },
         'r', R(0, 23), -1, 0},
        {"any range",
         [](InputContext& c)
             -> InputContext& { return c.addRangeMapping(InputRangeMapping{7, InputRangeKind{24}, {}}); },
         'r', R(7, 24), -1, 7},
    };
    for (const OperationCase& c : cases) {
        // Adds the row's name to a failure message, as the checks below are the same lines for
        // each row.
        SCOPED_TRACE(c.name);
        InputState state;
        // The context is given the address of the state, so the state is declared first and
        // destroyed last.
        InputContext context(&state, nullptr);
        // This comparison also makes the first call. Equal addresses show that the operation
        // returned the context itself and not a copy.
        EXPECT_EQ(&c.op(context), &context);
        // A row marked 'a' expects its record here and an empty list in the next two checks, which
        // catches a mapping that lands in the wrong list or in two.
        EXPECT_EQ(mappingBytes(context.actionMappings()), c.list == 'a' ? c.record : Bytes{});
        EXPECT_EQ(mappingBytes(context.flagMappings()), c.list == 'f' ? c.record : Bytes{});
        EXPECT_EQ(mappingBytes(context.rangeMappings()), c.list == 'r' ? c.record : Bytes{});
        // A context without action mappings reports -1, not 0, because 0 is a valid index, as the
        // double tap row shows.
        EXPECT_EQ(context.highestActionIndex(), c.highestAction);
        EXPECT_EQ(context.highestRangeIndex(), c.highestRange);
        // An exact duplicate is ignored.
        c.op(context);
        // The sizes are added up so that a second record is noticed in whichever list it might
        // land.
        EXPECT_EQ(context.actionMappings().size() + context.flagMappings().size() +
                      context.rangeMappings().size(),
                  1u);
    }
}

// Covers one context over its life: defaults, order of the lists, duplicates, growth beyond the
// built-in storage, and reuse after dispose.
TEST(InputContext, ListsKeepOrderAndOnlyExactDuplicatesAreIgnored) {
    InputState state;
    InputContext context(&state, nullptr);
    EXPECT_STREQ(context.name(), "");
    // All 32 bits are set, so a new context leaves no device type out until it is restricted.
    EXPECT_EQ(context.deviceTypeMask(), 0xffffffffu);
    EXPECT_TRUE(context.isEnabled());
    // Seven calls leave five records. The fourth repeats the first. The last repeats the sixth,
    // because a mouse-down event and a click without a button both store code -1 with origin 2.
    // The left click has code 0 and the combo has a modifier, so those two are kept.
    context.mapKeyPressToAction(7, KeyCode{65})
        .mapKeyPressToAction(3, KeyCode{65})
        .mapKeyComboToAction(7, KeyCode{65}, KeyCode{304})
        .mapKeyPressToAction(7, KeyCode{65})
        .mapMouseClickToAction(7, MouseButton::Left)
        .mapInputEventToAction(7, T::MouseButtonDown)
        .mapMouseClickToAction(7);
    Bytes expected;
    // The records are joined in the order of the calls. Action 3 stays between two mappings of
    // action 7, so the list is not sorted by index.
    for (const Bytes& record :
         {A(7, 65, 0, 0, 0), A(3, 65, 0, 0, 0), A(7, 65, 304, 0, 0), A(7, 0, 0, 0, 2), A(7, -1, 0, 0, 2)}) {
        expected.insert(expected.end(), record.begin(), record.end());
    }
    EXPECT_EQ(mappingBytes(context.actionMappings()), expected);
    EXPECT_EQ(context.highestActionIndex(), 7);

    // Flags equal in all four fields only; ranges equal in index and kind.
    context.mapKeyToFlag(1, KeyCode{65}).mapKeyOrButtonToFlag(1, T::KeyUp, 65).mapKeyToFlag(1, KeyCode{65});
    // The key-up flag shares index, code and device with the first one and differs in the event
    // type alone, which is enough to keep it. The third call equals the first and adds nothing.
    EXPECT_EQ(context.flagMappings().size(), 2u);
    context.mapTouchDragToRange(9, TouchAxis::X)
        .mapTouchDragToRange(2, TouchAxis::X)
        .mapTouchDragToRange(9, TouchAxis::X);
    EXPECT_EQ(context.rangeMappings().size(), 2u);
    // Range 2 was added after range 9, and the highest index did not fall with it.
    EXPECT_EQ(context.highestRangeIndex(), 9);

    // The lists live in the context's own buffer until they outgrow it.
    const uint8_t* begin = reinterpret_cast<const uint8_t*>(&context);
    const uint8_t* list = reinterpret_cast<const uint8_t*>(context.actionMappings().data);
    // An address inside the object itself shows that the five records needed no separate
    // allocation.
    EXPECT_TRUE(list >= begin && list < begin + sizeof(context));
    // The remainder keeps the index within 0 to 31. No pair of index and code repeats an earlier
    // mapping: code 65, for instance, comes with index 1, while the existing ones have 7 and 3.
    // All 100 calls therefore add a record.
    for (int i = 0; i < 100; ++i) {
        context.mapKeyPressToAction(i % 32, KeyCode{static_cast<uint32_t>(i)});
    }
    EXPECT_EQ(context.actionMappings().size(), 105u);
    // Entry 104 is the five old records plus the hundredth new one, whose code is 99. It shows
    // that the order survives the move to larger storage.
    EXPECT_EQ(context.actionMappings()[104].code, 99);
    // Disposing empties the lists but does not end the context's use: the next mapping is accepted
    // and lies in the built-in buffer again.
    context.dispose();
    EXPECT_EQ(context.actionMappings().size(), 0u);
    context.mapKeyPressToAction(1, KeyCode{2});
    list = reinterpret_cast<const uint8_t*>(context.actionMappings().data);
    EXPECT_TRUE(list >= begin && list < begin + sizeof(context));
}

// The search wants three things to agree: the index, the device type, and a code of -1. The
// earliest such entry is returned by address.
TEST(InputContext, FindsTheFirstAnyCodeMappingOfADeviceType) {
    InputState state;
    InputContext context(&state, nullptr);
    // The action list becomes left click (code 0), tap, any click, touch press. The flag list
    // becomes left button (code 0), any gamepad button.
    context.mapMouseClickToAction(1, MouseButton::Left)
        .mapTouchTapToAction(1)
        .mapMouseClickToAction(1)
        .mapTouchPressToAction(1)
        .mapMouseButtonToFlag(2, MouseButton::Left)
        .mapInputEventToFlag(2, T::GamepadButtonDown);
    ASSERT_NE(context.findActionMapping(1, InputDeviceType::Mouse), nullptr);
    // Entry 0 is a mouse mapping of action 1 too, but it names the left button, so the search goes
    // on to entry 2.
    EXPECT_EQ(context.findActionMapping(1, InputDeviceType::Mouse), &context.actionMappings()[2]);
    // Entries 1 and 3 both fit touch, although their origins differ, and the earlier one wins.
    EXPECT_EQ(context.findActionMapping(1, InputDeviceType::Touch), &context.actionMappings()[1]);
    EXPECT_EQ(context.findActionMapping(1, InputDeviceType::Keyboard), nullptr);
    EXPECT_EQ(context.findActionMapping(0, InputDeviceType::Mouse), nullptr);
    // Flag 2 has a mouse mapping, but one for a particular button, so there is nothing to find.
    EXPECT_EQ(context.findFlagMapping(2, InputDeviceType::Mouse), nullptr);
    EXPECT_EQ(context.findFlagMapping(2, InputDeviceType::Gamepad), &context.flagMappings()[1]);
}

// A device type's number is its bit position in the mask: the mouse is bit 2 and touch is bit 4.
TEST(InputContext, DeviceTypeMaskOperations) {
    InputState state;
    InputContext context(&state, nullptr);
    // Restricting replaces the whole mask, from all ones to 4.
    context.restrictToDeviceType(InputDeviceType::Mouse);
    EXPECT_EQ(context.deviceTypeMask(), 1u << 2);
    // Including a type sets its bit and keeps the others, so 4 becomes 20; excluding the mouse
    // below then leaves 16.
    context.setDeviceTypeIncluded(InputDeviceType::Touch, true);
    EXPECT_EQ(context.deviceTypeMask(), (1u << 2) | (1u << 4));
    context.setDeviceTypeIncluded(InputDeviceType::Mouse, false);
    EXPECT_EQ(context.deviceTypeMask(), 1u << 4);
    // The given mask replaces the old one unchanged: 6 is bits 1 and 2, and touch is gone.
    context.setDeviceTypeMask(6);
    EXPECT_EQ(context.deviceTypeMask(), 6u);
}

// Each refused call must stop with the exact message, which names the offending number.
TEST(InputContextDeathTest, MappingsOutsideTheTablesStopTheProgram) {
    InputState state;
    InputContext context(&state, nullptr);
    // Origin 4 lies between accepted numbers such as 3 and 6, so a plain upper limit would not
    // refuse it.
    EXPECT_FATAL(context.mapKeyOrButtonToAction(0, InputActionOrigin{4}, 1, nullptr, 0),
                 "Unknown input action origin 4");
    // The first number after 22, the pinch end origin of the table above.
    EXPECT_FATAL(context.mapKeyOrButtonToAction(0, InputActionOrigin{23}, 1, nullptr, 0),
                 "Unknown input action origin 23");
    // The event's type number is taken as the origin, and a mouse move is type 4.
    EXPECT_FATAL(context.mapInputEventToAction(0, T::MouseMove), "Unknown input action origin 4");
    // Origin 9 is what mapTouchPressToAction stores, yet a touch event of that number is refused
    // by this operation.
    EXPECT_FATAL(context.mapInputEventToAction(0, T::TouchBegan), "Unknown input action origin 9");
    EXPECT_FATAL(context.mapInputEventToFlag(0, T::GamepadAxisMoved),
                 "Input event type 8 cannot be mapped to a flag");
    // Type 11, a cancelled touch, is accepted as a flag in the table above; 12 is the next number.
    EXPECT_FATAL(context.mapKeyOrButtonToFlag(0, T::TouchMoved, 1),
                 "Input event type 12 cannot be mapped to a flag");
    // Kind 24 is accepted in the last row of the table, so this is the first one beyond it.
    EXPECT_FATAL(context.addRangeMapping(InputRangeMapping{0, InputRangeKind{25}, {}}),
                 "Unknown input range kind 25");
    // Axes 0 to 5 become kinds 6 to 11. Axis 6 would become 12, the kind of the touch x position,
    // so it has to be stopped.
    EXPECT_FATAL(context.mapGamepadAxisToRange(0, GamepadAxis{6}), "Gamepad axis 6 outside 0 to 5");
    // Index 31 is accepted in the tap row, which makes 32 the first one refused. Actions, flags
    // and ranges share this limit.
    EXPECT_FATAL(context.mapKeyPressToAction(32, KeyCode{1}), "Input mapping index 32 outside 0 to 31");
    EXPECT_FATAL(context.mapKeyToFlag(-1, KeyCode{1}), "Input mapping index -1 outside 0 to 31");
    EXPECT_FATAL(context.mapTouchDragToRange(40, TouchAxis::X), "Input mapping index 40 outside 0 to 31");

    // A touch press or release mapping with a code is met by a touch event.
    const int noneHeld[] = {0};
    // The mapping itself is accepted. Its code is examined only once an event is handled.
    context.mapKeyOrButtonToAction(0, InputActionOrigin::TouchEnded, 3, noneHeld, 0);
    InputMapperState mapperState{};
    // The mapping waits for an ended touch and the event is a moved one, so the check on the code
    // comes before any match of the event type.
    EXPECT_FATAL(context.handleInputEvent(touchEvent(T::TouchMoved, {{1, 1, 1}}), state, mapperState),
                 "Touch action mapping with code 3; only -1 is allowed");
    // Other devices pass it by.
    EXPECT_FALSE(context.handleInputEvent(InputEvent::fromKey(KeyCode{3}, T::KeyDown), state, mapperState));
}

} // namespace
