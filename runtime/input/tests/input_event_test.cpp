/*
 * Pins down the input event record byte by byte, together with the functions that sort event
 * types. The builders' results are compared with hand-written images, in which each entry is an
 * offset and the bytes expected there. The type sits at offset 68 and the device at 69, behind a
 * payload whose meaning depends on the type. A change of field order, size or type number
 * therefore fails here.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "input/input_event.h"
#include "input_test_support.h"

using namespace yorla;

namespace {

// One row of the type table. The group is written as the number of the first type in that group.
struct Classified {
    int type;
    InputDeviceType device;
    int group;
    bool pressed;
};

TEST(InputEventTypes, ClassifiersFollowTheTypeTable) {
    using D = InputDeviceType;
    // A group is named by its lowest type, so 9 to 12 all give 9. The last rows fix what happens
    // outside the input types: 13 and above fall to Keyboard and group 9, -1 to Keyboard and group
    // 0, and none of them counts as pressed.
    const Classified table[] = {
        {0, D::Keyboard, 0, true},   {1, D::Keyboard, 0, false},  {2, D::Mouse, 2, true},
        {3, D::Mouse, 2, false},     {4, D::Mouse, 4, false},     {5, D::Mouse, 4, false},
        {6, D::Gamepad, 6, true},    {7, D::Gamepad, 6, false},   {8, D::Gamepad, 8, false},
        {9, D::Touch, 9, true},      {10, D::Touch, 9, false},    {11, D::Touch, 9, false},
        {12, D::Touch, 9, false},    {13, D::Keyboard, 9, false}, {14, D::Keyboard, 9, false},
        {-1, D::Keyboard, 0, false}, {15, D::Keyboard, 9, false}, {200, D::Keyboard, 9, false},
    };
    for (const Classified& row : table) {
        SCOPED_TRACE(row.type);
        EXPECT_EQ(input_deviceTypeOfEvent(row.type), row.device);
        EXPECT_EQ(static_cast<int>(input_toEventGroup(row.type)), row.group);
        EXPECT_EQ(input_isEventTypePressed(row.type), row.pressed);
    }
    EXPECT_EQ(input_deviceTypeOfEvent(InputEventType::WindowResize), InputDeviceType::Keyboard);
    EXPECT_EQ(input_toEventGroup(InputEventType::TouchMoved), InputEventType::TouchBegan);
    EXPECT_EQ(input_defaultInputDeviceType, InputDeviceType::Touch);
}

std::vector<uint8_t> le32(uint32_t value) {
    return bytesOf(value);
}

std::vector<uint8_t> floatBytes(float value) {
    return bytesOf(value);
}

TEST(InputEventTypes, BuildersSetTheirFieldsAndZeroTheRest) {
    struct Case {
        const char* name;
        InputEvent event;
        std::vector<uint8_t> expected;
    };
    // Bytes not listed must be zero. Mouse positions are cut toward zero, so -0.5 gives 0 and 10.9
    // gives 10, and values beyond 32 bits stop at the limits: -1e10 gives 0x80000000 and 3e9 gives
    // 0x7FFFFFFF. A move has 255 in the button byte at offset 8, where a right button has 2.
    const Case cases[] = {
        {"key", InputEvent::fromKey(KeyCode{97}, InputEventType::KeyUp),
         recordImage({{0, le32(97)}, {68, {1}}})},
        {"press", InputEvent::fromPress(GamepadButton{14}), recordImage({{0, le32(14)}, {68, {6}}})},
        {"move", InputEvent::fromMouseMove(-0.5f, 10.9f),
         recordImage({{0, le32(0)}, {4, le32(10)}, {8, {255}}, {68, {4}}})},
        {"move far", InputEvent::fromMouseMove(-1e10f, 3e9f),
         recordImage({{0, le32(0x80000000u)}, {4, le32(0x7FFFFFFFu)}, {8, {255}}, {68, {4}}})},
        {"button", InputEvent::fromMouseButton(MouseButton::Right, InputEventType::MouseButtonUp),
         recordImage({{8, {2}}, {68, {3}}})},
        {"scroll", InputEvent::fromMouseScroll(3.5f, -1.0f),
         recordImage({{8, floatBytes(3.5f)}, {12, floatBytes(-1.0f)}, {68, {5}}})},
        {"resize", InputEvent::fromWindowResize(844, 390, 2532, 1170),
         recordImage({{0, le32(844)}, {4, le32(390)}, {8, le32(2532)}, {12, le32(1170)}, {68, {14}}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bytesOfRecord(c.event), c.expected);
        // The builders leave the device at 0, which makes the event invalid until the caller sets
        // one.
        EXPECT_FALSE(c.event.isValid());
        InputEvent withDevice = c.event;
        withDevice.device = InputDeviceHandle{0x21};
        EXPECT_TRUE(withDevice.isValid());
    }
}

TEST(InputEventTypes, TouchPointsSitAtSixteenByteStridesWithTheIdentifierAtEight) {
    InputEvent event{};
    // Point 1 starts at offset 16 and its identifier at 16 + 8 = 24. Eight different bytes are
    // used so that a swapped or shifted one shows in the image.
    event.touch.points[1] = TouchPoint{1.5f, 2.5f, 0x0102030405060708ULL};
    event.touch.count = 2;
    event.touch.changedMask = 2;
    event.type = InputEventType::TouchMoved;
    event.device = InputDeviceHandle{0x22};
    std::vector<uint8_t> expected = recordImage({{16, floatBytes(1.5f)},
                                                 {20, floatBytes(2.5f)},
                                                 {24, {8, 7, 6, 5, 4, 3, 2, 1}},
                                                 {64, {2, 0}},
                                                 {66, {2, 0}},
                                                 {68, {12, 0x22}}});
    EXPECT_EQ(bytesOfRecord(event), expected);
}

TEST(InputEventTypes, SinglePointNamesTheOnlyChangedTouch) {
    TouchEvent touch{};
    touch.count = 4;
    for (int i = 0; i < 4; ++i) {
        touch.points[i].id = 100 + i;
    }
    struct Case {
        uint16_t mask;
        int point; // -1: none
    };
    // A point is returned only when exactly one bit is set and its index is below count. Mask 2
    // gives points[1] and 3 has two bits, so none. 16 has a single bit, but index 4 is past the
    // four touches.
    const Case cases[] = {{2, 1}, {3, -1}, {0, -1}, {1, 0}, {8, 3}, {16, -1}, {0x8000, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        touch.changedMask = c.mask;
        const TouchPoint* point = touch.singlePoint();
        if (c.point < 0) {
            EXPECT_EQ(point, nullptr);
        } else {
            // Compares addresses: the result points into the touch itself, so it lives no longer
            // than the event.
            EXPECT_EQ(point, &touch.points[c.point]);
        }
    }
}

} // namespace
