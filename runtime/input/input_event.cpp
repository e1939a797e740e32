/*
 * Builds input events from plain values and sorts event type numbers by device, group and press.
 * Each builder starts from a zeroed event and writes its payload and type, so device and time stay
 * 0 for the caller to fill in. The classifiers lean on the numeric order of InputEventType, so
 * renumbering that enum breaks them.
 */
#include "input/input_event.h"

#include <cmath>

#include "input/input_internal.h"

namespace yorla {

InputDeviceType input_defaultInputDeviceType = InputDeviceType::Touch;

// Clearing the lowest set bit leaves zero only for a single bit: 4 & 3 is 0 and yields points[2],
// while 6 & 5 is 4 and yields null. The result points into this event.
const TouchPoint* TouchEvent::singlePoint() const {
    // Only bits 0 to 3 are ever set; a wider mask names no point.
    if (changedMask == 0 || (changedMask & (changedMask - 1)) != 0 || changedMask > 8) {
        return nullptr;
    }
    return &points[__builtin_ctz(changedMask)];
}

InputEvent InputEvent::fromKey(KeyCode key, InputEventType type) {
    InputEvent event{};
    event.key.key = key;
    event.type = type;
    return event;
}

InputEvent InputEvent::fromPress(GamepadButton button) {
    InputEvent event{};
    event.gamepad.button = button;
    event.type = InputEventType::GamepadButtonDown;
    return event;
}

InputEvent InputEvent::fromMouseMove(float x, float y) {
    InputEvent event{};
    event.mouse.x = input_truncate(x);
    event.mouse.y = input_truncate(y);
    // Left is 0, so a zeroed button would read as the left one.
    event.mouse.button = MouseButton{255};
    event.type = InputEventType::MouseMove;
    return event;
}

InputEvent InputEvent::fromMouseButton(MouseButton button, InputEventType type) {
    InputEvent event{};
    event.mouse.button = button;
    event.type = type;
    return event;
}

InputEvent InputEvent::fromMouseScroll(float dx, float dy) {
    InputEvent event{};
    event.scroll.dx = dx;
    event.scroll.dy = dy;
    event.type = InputEventType::MouseScroll;
    return event;
}

InputEvent InputEvent::fromWindowResize(int width, int height, int pixelWidth, int pixelHeight) {
    InputEvent event{};
    event.resize = ResizeEventData{width, height, pixelWidth, pixelHeight};
    event.type = InputEventType::WindowResize;
    return event;
}

InputDeviceType input_deviceTypeOfEvent(int type) {
    if (type >= 2 && type <= 5) {
        return InputDeviceType::Mouse;
    }
    if (type >= 6 && type <= 8) {
        return InputDeviceType::Gamepad;
    }
    if (type >= 9 && type <= 12) {
        return InputDeviceType::Touch;
    }
    return InputDeviceType::Keyboard;
}

InputEventType input_toEventGroup(int type) {
    if (type < 2) {
        return InputEventType::KeyDown;
    }
    if (type >= 9) {
        return InputEventType::TouchBegan;
    }
    if (type == 8) {
        return InputEventType::GamepadAxisMoved;
    }
    // Types 2 to 7 pair up on even numbers, so dropping the low bit turns 7 into 6.
    return static_cast<InputEventType>(type & ~1);
}

bool input_isEventTypePressed(int type) {
    // Bits 0, 2, 6 and 9 make 0x245. The range test comes first because shifting by a negative or
    // too large count is undefined.
    return type >= 0 && type < 10 && ((0x245u >> type) & 1u) != 0;
}

// Casting NaN or an out-of-range float to int32_t is undefined, hence the tests. The upper bound
// is 2^31 because INT32_MAX has no exact float.
int32_t input_truncate(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483648.0f) {
        return INT32_MAX;
    }
    if (value <= -2147483648.0f) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

} // namespace yorla
