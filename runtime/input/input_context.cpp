#include "input/input_context.h"

#include <cmath>
#include <cstring>

#include "input/input_mapper.h"
#include "yl_runtime/yl_error.h"

namespace yorla {

namespace {

constexpr int16_t k_anyCode = -1;

uint32_t bitOf(int index) {
    return 1u << (static_cast<uint32_t>(index) & 31u);
}

void checkIndex(int index) {
    if (index < 0 || index >= k_inputStateSlots) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Input mapping index %d outside 0 to 31", index);
    }
}

InputDeviceType deviceTypeOfOrigin(InputActionOrigin origin) {
    switch (static_cast<int>(origin)) {
        case 0:
        case 1:
        case 15:
            return InputDeviceType::Keyboard;
        case 2:
        case 3:
            return InputDeviceType::Mouse;
        case 6:
        case 7:
            return InputDeviceType::Gamepad;
        case 9:
        case 10:
        case 16:
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
        case 22:
            return InputDeviceType::Touch;
        default:
            ylErr_callFatalHandler(__FILE__, __LINE__, "Unknown input action origin %d",
                                   static_cast<int>(origin));
    }
}

InputDeviceType deviceTypeOfFlagOrigin(InputFlagOrigin origin) {
    if (static_cast<int>(origin) > 3) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Unknown input flag origin %d", static_cast<int>(origin));
    }
    return static_cast<InputDeviceType>(static_cast<int>(origin) + 1);
}

InputDeviceType deviceTypeOfRangeKind(InputRangeKind kind) {
    int k = static_cast<int>(kind);
    if (k > static_cast<int>(InputRangeKind::Unused)) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Unknown input range kind %d", k);
    }
    return k <= 5 ? InputDeviceType::Mouse : (k <= 11 ? InputDeviceType::Gamepad : InputDeviceType::Touch);
}

// The flag origin of an event type; types without one stop the program.
InputFlagOrigin flagOriginOfType(InputEventType type) {
    switch (type) {
        case InputEventType::KeyDown:
        case InputEventType::KeyUp:
            return InputFlagOrigin::Keyboard;
        case InputEventType::MouseButtonDown:
        case InputEventType::MouseButtonUp:
            return InputFlagOrigin::Mouse;
        case InputEventType::GamepadButtonDown:
        case InputEventType::GamepadButtonUp:
            return InputFlagOrigin::Gamepad;
        case InputEventType::TouchBegan:
        case InputEventType::TouchEnded:
        case InputEventType::TouchCancelled:
            return InputFlagOrigin::Touch;
        default:
            ylErr_callFatalHandler(__FILE__, __LINE__, "Input event type %d cannot be mapped to a flag",
                                   static_cast<int>(type));
    }
}

// The key, button byte or button number of a key, mouse-button or gamepad-button event.
bool eventCode(const InputEvent& event, int64_t* code) {
    switch (event.type) {
        case InputEventType::KeyDown:
        case InputEventType::KeyUp:
            *code = static_cast<int64_t>(event.key.key);
            return true;
        case InputEventType::MouseButtonDown:
        case InputEventType::MouseButtonUp:
            *code = static_cast<int64_t>(event.mouse.button);
            return true;
        case InputEventType::GamepadButtonDown:
        case InputEventType::GamepadButtonUp:
            *code = static_cast<int64_t>(event.gamepad.button);
            return true;
        default:
            return false;
    }
}

void updateModifier(uint32_t& word, uint32_t bit, int16_t modifier, const InputEvent& event) {
    if (modifier == 0) {
        word |= bit;
        return;
    }
    int64_t code = 0;
    if (eventCode(event, &code)) {
        if (code == modifier) {
            if (input_isEventTypePressed(event.type)) {
                word |= bit;
            } else {
                word &= ~bit;
            }
        }
    } else if (event.type == InputEventType::TouchBegan || event.type == InputEventType::TouchEnded) {
        word &= ~bit;
    }
}

bool gestureFires(const InputActionMapping& mapping, const InputMapperState& mapper) {
    switch (mapping.origin) {
        case InputActionOrigin::Tap:
            return mapper.tapResult == k_gestureTap;
        case InputActionOrigin::DoubleTap:
            return mapper.doubleTapResult == k_gestureTap;
        case InputActionOrigin::DragStarted:
            return mapper.dragResult == k_gestureStarted;
        case InputActionOrigin::DragEnded:
            return mapper.dragResult == k_gestureEnded;
        case InputActionOrigin::Swipe:
            return gesture_swipeStateMatchesDirection(SwipeState{mapper.swipeResult},
                                                      SwipeDirection{static_cast<uint16_t>(mapping.code)});
        case InputActionOrigin::MultiTouchStarted:
            return mapper.pinchResult == k_gestureStarted;
        default: // MultiTouchEnded
            return mapper.pinchResult == k_gestureEnded;
    }
}

bool isGestureOrigin(InputActionOrigin origin) {
    return origin >= InputActionOrigin::Tap;
}

// The value a range of this kind takes from the event, if it takes one.
bool rangeValue(InputRangeKind kind, const InputEvent& event, const InputMapperState& mapper, float* value) {
    const InputEventType type = event.type;
    const int k = static_cast<int>(kind);
    switch (kind) {
        case InputRangeKind::MouseX:
        case InputRangeKind::MouseY:
            if (type != InputEventType::MouseMove) {
                return false;
            }
            *value = static_cast<float>(kind == InputRangeKind::MouseX ? event.mouse.x : event.mouse.y);
            return true;
        case InputRangeKind::MouseDeltaX:
        case InputRangeKind::MouseDeltaY:
            if (type != InputEventType::MouseMove) {
                return false;
            }
            *value = kind == InputRangeKind::MouseDeltaX ? mapper.mouseDelta.x : mapper.mouseDelta.y;
            return true;
        case InputRangeKind::FirstWheel:
        case InputRangeKind::SecondWheel:
            if (type != InputEventType::MouseScroll) {
                return false;
            }
            *value = static_cast<float>(kind == InputRangeKind::FirstWheel ? event.scroll.x : event.scroll.y);
            return true;
        case InputRangeKind::TouchX:
        case InputRangeKind::TouchY:
            if ((type != InputEventType::TouchBegan && type != InputEventType::TouchEnded &&
                 type != InputEventType::TouchMoved) ||
                (event.touch.changedMask & 1u) == 0) {
                return false;
            }
            *value = kind == InputRangeKind::TouchX ? event.touch.points[0].x : event.touch.points[0].y;
            return true;
        case InputRangeKind::DragX:
        case InputRangeKind::DragY:
            if (mapper.dragResult != k_gestureMoved) {
                return false;
            }
            *value = kind == InputRangeKind::DragX ? mapper.drag.startPosition.x + mapper.drag.offset.x
                                                   : mapper.drag.startPosition.y + mapper.drag.offset.y;
            return true;
        case InputRangeKind::DragDeltaX:
        case InputRangeKind::DragDeltaY:
            if (mapper.dragResult != k_gestureMoved) {
                return false;
            }
            *value = kind == InputRangeKind::DragDeltaX ? mapper.drag.offset.x - mapper.drag.previousOffset.x
                                                        : mapper.drag.offset.y - mapper.drag.previousOffset.y;
            return true;
        case InputRangeKind::PinchZoom:
            // Two fingers down on one pixel give no start distance: the zoom keeps its value.
            if ((mapper.pinchResult != k_gestureStarted && mapper.pinchResult != k_gestureMoved) ||
                mapper.pinchStartDistance == 0.0f) {
                return false;
            }
            *value = gesture_getPinchDistance(mapper.pinch) / mapper.pinchStartDistance;
            return true;
        case InputRangeKind::PinchCenterX:
        case InputRangeKind::PinchCenterY: {
            if (mapper.pinchResult != k_gestureMoved) {
                return false;
            }
            Vector2 center = gesture_getPinchCenter(mapper.pinch);
            *value = kind == InputRangeKind::PinchCenterX ? center.x : center.y;
            return true;
        }
        case InputRangeKind::PinchCenterDeltaX:
        case InputRangeKind::PinchCenterDeltaY: {
            if (mapper.pinchResult != k_gestureMoved) {
                return false;
            }
            Vector2 delta = gesture_getPinchCenterDelta(mapper.pinch);
            *value = kind == InputRangeKind::PinchCenterDeltaX ? delta.x : delta.y;
            return true;
        }
        default:
            if (k >= 6 && k <= 11) {
                if (type != InputEventType::GamepadAxisMoved || static_cast<int>(event.axis.axis) != k - 6) {
                    return false;
                }
                *value = static_cast<float>(event.axis.value);
                return true;
            }
            return false; // 14 and 24: never written
    }
}

bool isPerFrameDelta(InputRangeKind kind) {
    switch (kind) {
        case InputRangeKind::MouseDeltaX:
        case InputRangeKind::MouseDeltaY:
        case InputRangeKind::DragDeltaX:
        case InputRangeKind::DragDeltaY:
        case InputRangeKind::PinchCenterDeltaX:
        case InputRangeKind::PinchCenterDeltaY:
            return true;
        default:
            return false;
    }
}

} // namespace

InputState::InputState() {
    memset(static_cast<void*>(this), 0, sizeof(*this));
    for (int16_t& millis : millisSinceFired) {
        millis = -1;
    }
}

uint32_t InputState::actionTriggered(int action) const {
    return action >= 0 && static_cast<uint32_t>(action) < actionCount ? triggerCounts[action] : 0;
}

bool InputState::getFlag(int flag) const {
    return (flags & bitOf(flag)) != 0;
}

float InputState::getRange(int range) const {
    return range >= 0 && static_cast<uint32_t>(range) < rangeCount ? ranges[range] : 0.0f;
}

Vector2 InputState::getNormalizedRange(int rx, int ry) const {
    float x = getRange(rx) / 32768.0f;
    float y = getRange(ry) / 32768.0f;
    float length = std::sqrt(x * x + y * y);
    if (length <= 1e-5f) {
        return Vector2{0.0f, 0.0f};
    }
    if (length > 1.0f) {
        return Vector2{x / length, y / length};
    }
    return Vector2{x, y};
}

bool InputState::getSecondsSinceLastAction(int action, float* seconds) const {
    if (action < 0 || action >= k_inputStateSlots || millisSinceFired[action] < 0) {
        return false;
    }
    *seconds = static_cast<float>(millisSinceFired[action]) * 0.001f;
    return true;
}

void InputState::resetFlags() {
    flags = 0;
    firstModifierBits = 0;
    secondModifierBits = 0;
}

void InputState::resetActions() {
    memset(triggerCounts, 0, sizeof(triggerCounts));
}

void InputState::resetRanges() {
    for (uint32_t i = 0; i < rangeCount && i < k_inputStateSlots; ++i) {
        ranges[i] = 0.0f;
    }
}

InputContext::InputContext(InputState* state, YlAllocator* allocator)
    : m_state(state), m_name(""), m_deviceTypeMask(0xffffffffu), m_enabled(true),
      m_actions(m_buffer.allocator()), m_flags(m_buffer.allocator()), m_ranges(m_buffer.allocator()),
      m_highestAction(-1), m_highestRange(-1) {
    m_buffer.backing().backing = allocator;
}

InputContext& InputContext::addAction(int action, int code, int firstModifier, int secondModifier,
                                      InputActionOrigin origin) {
    checkIndex(action);
    deviceTypeOfOrigin(origin);
    InputActionMapping mapping{action,
                               static_cast<int16_t>(code),
                               static_cast<int16_t>(firstModifier),
                               static_cast<int16_t>(secondModifier),
                               origin,
                               0};
    for (const InputActionMapping& existing : m_actions) {
        if (existing == mapping) {
            return *this;
        }
    }
    m_actions.push_back(mapping);
    if (action > m_highestAction) {
        m_highestAction = action;
    }
    return *this;
}

InputContext& InputContext::addFlag(int flag, int code, InputFlagOrigin origin, InputEventType type) {
    checkIndex(flag);
    InputFlagMapping mapping{flag, static_cast<int16_t>(code), origin, static_cast<uint8_t>(type)};
    for (const InputFlagMapping& existing : m_flags) {
        if (existing == mapping) {
            return *this;
        }
    }
    m_flags.push_back(mapping);
    return *this;
}

InputContext& InputContext::addRange(int range, InputRangeKind kind) {
    checkIndex(range);
    deviceTypeOfRangeKind(kind);
    InputRangeMapping mapping{range, kind, {0, 0, 0}};
    for (const InputRangeMapping& existing : m_ranges) {
        if (existing == mapping) {
            return *this;
        }
    }
    m_ranges.push_back(mapping);
    if (range > m_highestRange) {
        m_highestRange = range;
    }
    return *this;
}

InputContext& InputContext::mapKeyPressToAction(int action, KeyCode key) {
    return addAction(action, static_cast<int>(key), 0, 0, InputActionOrigin::KeyDown);
}

InputContext& InputContext::mapKeyComboToAction(int action, KeyCode key, KeyCode held) {
    return addAction(action, static_cast<int>(key), static_cast<int>(held), 0, InputActionOrigin::KeyDown);
}

InputContext& InputContext::mapKeyOrButtonToAction(int action, InputActionOrigin origin, int code,
                                                   const int* held, size_t n) {
    return addAction(action, code, n >= 1 ? held[0] : 0, n >= 2 ? held[1] : 0, origin);
}

InputContext& InputContext::mapInputEventToAction(int action, InputEventType type) {
    switch (type) {
        case InputEventType::KeyDown:
        case InputEventType::KeyUp:
        case InputEventType::MouseButtonDown:
        case InputEventType::MouseButtonUp:
        case InputEventType::GamepadButtonDown:
        case InputEventType::GamepadButtonUp:
            return addAction(action, k_anyCode, 0, 0, static_cast<InputActionOrigin>(type));
        default:
            ylErr_callFatalHandler(__FILE__, __LINE__, "Unknown input action origin %d",
                                   static_cast<int>(type));
    }
}

InputContext& InputContext::mapGamepadButtonPressToAction(int action, GamepadButton button) {
    return addAction(action, static_cast<int>(button), 0, 0, InputActionOrigin::GamepadButtonDown);
}

InputContext& InputContext::mapGamepadButtonReleaseToAction(int action, GamepadButton button) {
    return addAction(action, static_cast<int>(button), 0, 0, InputActionOrigin::GamepadButtonUp);
}

InputContext& InputContext::mapGamepadButtonComboToAction(int action, GamepadButton button,
                                                          GamepadButton held) {
    return addAction(action, static_cast<int>(button), static_cast<int>(held), 0,
                     InputActionOrigin::GamepadButtonDown);
}

InputContext& InputContext::mapGamepadButtonComboToAction(int action, GamepadButton button,
                                                          const GamepadButton* held, size_t n) {
    return addAction(action, static_cast<int>(button), n >= 1 ? static_cast<int>(held[0]) : 0,
                     n >= 2 ? static_cast<int>(held[1]) : 0, InputActionOrigin::GamepadButtonDown);
}

InputContext& InputContext::mapMouseClickToAction(int action, MouseButton button) {
    return addAction(action, static_cast<int>(button), 0, 0, InputActionOrigin::MouseButtonDown);
}

InputContext& InputContext::mapMouseClickToAction(int action) {
    return addAction(action, k_anyCode, 0, 0, InputActionOrigin::MouseButtonDown);
}

InputContext& InputContext::mapMouseButtonReleaseToAction(int action, MouseButton button) {
    return addAction(action, static_cast<int>(button), 0, 0, InputActionOrigin::MouseButtonUp);
}

InputContext& InputContext::mapTouchPressToAction(int action) {
    return addAction(action, k_anyCode, 0, 0, InputActionOrigin::TouchBegan);
}

InputContext& InputContext::mapTouchReleaseToAction(int action) {
    return addAction(action, k_anyCode, 0, 0, InputActionOrigin::TouchEnded);
}

InputContext& InputContext::mapTouchTapToAction(int action) {
    return addAction(action, k_anyCode, 0, 0, InputActionOrigin::Tap);
}

InputContext& InputContext::mapTouchDoubleTapToAction(int action) {
    return addAction(action, k_anyCode, 0, 0, InputActionOrigin::DoubleTap);
}

InputContext& InputContext::mapTouchDragStartToAction(int action) {
    return addAction(action, k_anyCode, 0, 0, InputActionOrigin::DragStarted);
}

InputContext& InputContext::mapTouchDragEndToAction(int action) {
    return addAction(action, k_anyCode, 0, 0, InputActionOrigin::DragEnded);
}

InputContext& InputContext::mapTouchSwipeToAction(int action, SwipeDirection mask) {
    return addAction(action, static_cast<int>(mask), 0, 0, InputActionOrigin::Swipe);
}

InputContext& InputContext::mapMultiTouchGestureStartToAction(int action) {
    return addAction(action, k_anyCode, 0, 0, InputActionOrigin::MultiTouchStarted);
}

InputContext& InputContext::mapMultiTouchGestureEndToAction(int action) {
    return addAction(action, k_anyCode, 0, 0, InputActionOrigin::MultiTouchEnded);
}

InputContext& InputContext::mapKeyToFlag(int flag, KeyCode key) {
    return addFlag(flag, static_cast<int>(key), InputFlagOrigin::Keyboard, InputEventType::KeyDown);
}

InputContext& InputContext::mapMouseButtonToFlag(int flag, MouseButton button) {
    return addFlag(flag, static_cast<int>(button), InputFlagOrigin::Mouse, InputEventType::MouseButtonDown);
}

InputContext& InputContext::mapGamepadButtonToFlag(int flag, GamepadButton button) {
    return addFlag(flag, static_cast<int>(button), InputFlagOrigin::Gamepad,
                   InputEventType::GamepadButtonDown);
}

InputContext& InputContext::mapTouchFingerToFlag(int flag, int fingers) {
    return addFlag(flag, fingers, InputFlagOrigin::Touch, InputEventType::TouchBegan);
}

InputContext& InputContext::mapKeyOrButtonToFlag(int flag, InputEventType type, int code) {
    return addFlag(flag, code, flagOriginOfType(type), type);
}

InputContext& InputContext::mapInputEventToFlag(int flag, InputEventType type) {
    return addFlag(flag, k_anyCode, flagOriginOfType(type), type);
}

InputContext& InputContext::mapMouseAxisToRange(int range, MouseAxis axis) {
    return addRange(range, axis == MouseAxis::X ? InputRangeKind::MouseX : InputRangeKind::MouseY);
}

InputContext& InputContext::mapMouseAxisToRange(int range, MouseAxis axis, bool delta) {
    return delta ? mapMouseAxisDeltaToRange(range, axis) : mapMouseAxisToRange(range, axis);
}

InputContext& InputContext::mapMouseAxisDeltaToRange(int range, MouseAxis axis) {
    return addRange(range, axis == MouseAxis::X ? InputRangeKind::MouseDeltaX : InputRangeKind::MouseDeltaY);
}

InputContext& InputContext::mapMouseWheelToRange(int range, MouseWheel wheel) {
    return addRange(range,
                    wheel == MouseWheel::First ? InputRangeKind::FirstWheel : InputRangeKind::SecondWheel);
}

InputContext& InputContext::mapGamepadAxisToRange(int range, GamepadAxis axis) {
    uint32_t a = static_cast<uint32_t>(axis);
    if (a > 5) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Gamepad axis %u outside 0 to 5", a);
    }
    return addRange(range,
                    static_cast<InputRangeKind>(static_cast<uint32_t>(InputRangeKind::GamepadAxis0) + a));
}

InputContext& InputContext::mapTouchPositionToRange(int range, TouchAxis axis) {
    InputRangeKind kind = axis == TouchAxis::X   ? InputRangeKind::TouchX
                          : axis == TouchAxis::Y ? InputRangeKind::TouchY
                                                 : InputRangeKind::TouchOther;
    return addRange(range, kind);
}

InputContext& InputContext::mapTouchDragToRange(int range, TouchAxis axis) {
    return addRange(range, axis == TouchAxis::X ? InputRangeKind::DragX : InputRangeKind::DragY);
}

InputContext& InputContext::mapTouchDragDeltaToRange(int range, TouchAxis axis) {
    return addRange(range, axis == TouchAxis::X ? InputRangeKind::DragDeltaX : InputRangeKind::DragDeltaY);
}

InputContext& InputContext::mapPinchGestureZoomToRange(int range) {
    return addRange(range, InputRangeKind::PinchZoom);
}

InputContext& InputContext::mapPinchGestureCenterToRange(int range, TouchAxis axis) {
    return addRange(range,
                    axis == TouchAxis::X ? InputRangeKind::PinchCenterX : InputRangeKind::PinchCenterY);
}

InputContext& InputContext::mapPinchGestureCenterDeltaToRange(int range, TouchAxis axis) {
    return addRange(range, axis == TouchAxis::X ? InputRangeKind::PinchCenterDeltaX
                                                : InputRangeKind::PinchCenterDeltaY);
}

InputContext& InputContext::addRangeMapping(const InputRangeMapping& mapping) {
    return addRange(mapping.range, mapping.kind);
}

void InputContext::setDeviceTypeIncluded(InputDeviceType type, bool included) {
    uint32_t bit = bitOf(static_cast<int>(type));
    m_deviceTypeMask = included ? (m_deviceTypeMask | bit) : (m_deviceTypeMask & ~bit);
}

void InputContext::restrictToDeviceType(InputDeviceType type) {
    m_deviceTypeMask = bitOf(static_cast<int>(type));
}

Span<const InputActionMapping> InputContext::actionMappings() const {
    return Span<const InputActionMapping>(m_actions.data(), m_actions.count());
}

Span<const InputFlagMapping> InputContext::flagMappings() const {
    return Span<const InputFlagMapping>(m_flags.data(), m_flags.count());
}

Span<const InputRangeMapping> InputContext::rangeMappings() const {
    return Span<const InputRangeMapping>(m_ranges.data(), m_ranges.count());
}

const InputActionMapping* InputContext::findActionMapping(int action, InputDeviceType type) const {
    for (const InputActionMapping& mapping : m_actions) {
        if (mapping.action == action && mapping.code == k_anyCode &&
            deviceTypeOfOrigin(mapping.origin) == type) {
            return &mapping;
        }
    }
    return nullptr;
}

const InputFlagMapping* InputContext::findFlagMapping(int flag, InputDeviceType type) const {
    for (const InputFlagMapping& mapping : m_flags) {
        if (mapping.flag == flag && mapping.code == k_anyCode &&
            deviceTypeOfFlagOrigin(mapping.origin) == type) {
            return &mapping;
        }
    }
    return nullptr;
}

void InputContext::dispose() {
    m_actions.dispose();
    m_flags.dispose();
    m_ranges.dispose();
    m_buffer.backing().impl.reset();
}

namespace {

// Counts grow to the highest mapped index + 1; the new entries start at zero.
void growCounts(InputState& state, int highestAction, int highestRange) {
    uint32_t actions = static_cast<uint32_t>(highestAction + 1);
    for (uint32_t i = state.actionCount; i < actions; ++i) {
        state.triggerCounts[i] = 0;
    }
    if (actions > state.actionCount) {
        state.actionCount = actions;
    }
    uint32_t ranges = static_cast<uint32_t>(highestRange + 1);
    for (uint32_t i = state.rangeCount; i < ranges; ++i) {
        state.ranges[i] = 0.0f;
    }
    if (ranges > state.rangeCount) {
        state.rangeCount = ranges;
    }
}

} // namespace

void InputContext::tick(InputState& state) const {
    growCounts(state, m_highestAction, m_highestRange);
    for (const InputRangeMapping& mapping : m_ranges) {
        if (isPerFrameDelta(mapping.kind)) {
            state.ranges[mapping.range] = 0.0f;
        } else if (mapping.kind == InputRangeKind::PinchZoom && state.ranges[mapping.range] == 0.0f) {
            state.ranges[mapping.range] = 1.0f;
        }
    }
}

bool InputContext::handleInputEvent(const InputEvent& event, InputState& state,
                                    const InputMapperState& mapperState) const {
    const InputDeviceType device = input_deviceTypeOfEvent(event.type);
    if ((m_deviceTypeMask & bitOf(static_cast<int>(device))) == 0) {
        return false;
    }
    growCounts(state, m_highestAction, m_highestRange);
    bool handled = false;
    const bool isTouch = device == InputDeviceType::Touch;

    for (const InputActionMapping& mapping : m_actions) {
        if (deviceTypeOfOrigin(mapping.origin) != device) {
            continue;
        }
        bool fires;
        if (isGestureOrigin(mapping.origin)) {
            fires = gestureFires(mapping, mapperState);
        } else {
            if (isTouch && mapping.code != k_anyCode &&
                (mapping.origin == InputActionOrigin::TouchBegan ||
                 mapping.origin == InputActionOrigin::TouchEnded)) {
                ylErr_callFatalHandler(__FILE__, __LINE__,
                                       "Touch action mapping with code %d; only -1 is allowed", mapping.code);
            }
            const uint32_t bit = bitOf(mapping.action);
            updateModifier(state.firstModifierBits, bit, mapping.firstModifier, event);
            updateModifier(state.secondModifierBits, bit, mapping.secondModifier, event);
            fires = false;
            if ((state.firstModifierBits & bit) != 0 && (state.secondModifierBits & bit) != 0) {
                if (mapping.origin == InputActionOrigin::AnyKeyDown) {
                    fires = event.type == InputEventType::KeyDown;
                } else if (static_cast<int>(event.type) == static_cast<int>(mapping.origin)) {
                    int64_t code = 0;
                    fires = mapping.code == k_anyCode || (eventCode(event, &code) && code == mapping.code);
                }
            }
        }
        if (fires) {
            ++state.triggerCounts[mapping.action];
            handled = true;
        }
    }

    for (const InputFlagMapping& mapping : m_flags) {
        if (deviceTypeOfFlagOrigin(mapping.origin) != device) {
            continue;
        }
        const uint32_t bit = bitOf(mapping.flag);
        if (event.type == InputEventType::TouchBegan || event.type == InputEventType::TouchEnded) {
            state.flags =
                mapperState.pinch.count == mapping.code ? (state.flags | bit) : (state.flags & ~bit);
            handled = true;
            continue;
        }
        int64_t code = 0;
        if (mapping.code != k_anyCode && eventCode(event, &code) && code == mapping.code) {
            state.flags = input_isEventTypePressed(event.type) ? (state.flags | bit) : (state.flags & ~bit);
            handled = true;
        }
    }

    for (const InputRangeMapping& mapping : m_ranges) {
        if (deviceTypeOfRangeKind(mapping.kind) != device) {
            continue;
        }
        float value = 0.0f;
        if (rangeValue(mapping.kind, event, mapperState, &value)) {
            state.ranges[mapping.range] = value;
            handled = true;
        }
    }
    return handled;
}

} // namespace yorla
