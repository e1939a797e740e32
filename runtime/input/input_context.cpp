// Building an input context: its action, flag and range mappings, the device
// types it takes, and the lookups of its mappings.
#include "input/input_context.h"

#include "input/binding_text.h"
#include "input/input_context_internal.h"
#include "yl_runtime/yl_error.h"

namespace yorla {

namespace {

// An index picks an array slot in InputState and also a bit in its 32-bit flag and modifier words,
// so 32 would fall outside both.
void checkIndex(int index) {
    if (index < 0 || index >= k_inputStateSlots) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Input mapping index %d outside 0 to 31", index);
    }
}

// The flag origin of an event type; types without one stop the program.
InputFlagOrigin flagOriginOfType(InputEventType type) {
    // Down and up types of one device share an origin: KeyDown and KeyUp both give Keyboard. What
    // tells the two apart afterwards is the event type stored beside the origin in the mapping.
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

} // namespace

// Relies on the numeric order of InputRangeKind: 0 to 5 are mouse kinds, 6 to 11 gamepad axes, 12
// to 24 touch. GamepadAxis0 + 5 is 11 and still gamepad, TouchX is 12 and touch. A kind inserted
// in the middle of the enum would shift these limits.
InputDeviceType inputContext_deviceTypeOfRangeKind(InputRangeKind kind) {
    int k = static_cast<int>(kind);
    if (k > static_cast<int>(InputRangeKind::Unused)) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Unknown input range kind %d", k);
    }
    return k <= 5 ? InputDeviceType::Mouse : (k <= 11 ? InputDeviceType::Gamepad : InputDeviceType::Touch);
}

// The three lists take their allocator from m_buffer, so m_buffer has to stay declared before them
// in the class. Every device type starts included, and -1 as highest index means that nothing is
// mapped yet.
InputContext::InputContext(InputState* state, YlAllocator* allocator)
    : m_state(state), m_name(""), m_deviceTypeMask(0xffffffffu), m_enabled(true),
      m_actions(m_buffer.allocator()), m_flags(m_buffer.allocator()), m_ranges(m_buffer.allocator()),
      m_highestAction(-1), m_highestRange(-1) {
    // Set before a mapping can be added, so that lists outgrowing the inner buffer have somewhere
    // to go.
    m_buffer.backing().backing = allocator;
}

// Every map...ToAction method ends here, so the index check and the duplicate test hold for all of
// them.
InputContext& InputContext::addAction(int action, int code, int firstModifier, int secondModifier,
                                      InputActionOrigin origin) {
    checkIndex(action);
    input_deviceTypeFromInputAction(origin);
    // Codes and modifiers are narrowed to 16 bits before the comparison, so duplicates are judged
    // by the stored values. A code must fit in int16_t to keep its value.
    InputActionMapping mapping{action,
                               static_cast<int16_t>(code),
                               static_cast<int16_t>(firstModifier),
                               static_cast<int16_t>(secondModifier),
                               origin,
                               0};
    // Equality covers code, modifiers and origin as well as the action. The same key with and
    // without a held key makes two mappings, while repeating an identical call adds nothing.
    for (const InputActionMapping& existing : m_actions) {
        if (existing == mapping) {
            return *this;
        }
    }
    m_actions.push_back(mapping);
    // The early return above can skip this step because the equal mapping already raised the index
    // when it was added.
    if (action > m_highestAction) {
        m_highestAction = action;
    }
    return *this;
}

// Keeps no highest index, unlike actions and ranges, since flags are bits of one fixed word. The
// event type takes part in equality: mapKeyToFlag and mapKeyOrButtonToFlag with KeyDown give one
// entry for the same key and flag, but KeyUp gives a second.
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

// One range may have several sources: MouseX and TouchX mapped to range 0 are kept as two
// mappings.
InputContext& InputContext::addRange(int range, InputRangeKind kind) {
    checkIndex(range);
    // The result is dropped; the call is made for its stop on kinds above Unused, which
    // addRangeMapping could bring in from its caller.
    inputContext_deviceTypeOfRangeKind(kind);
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

// The press of `key` is the origin and `held` becomes the first modifier, so swapping them makes a
// different mapping. A held code of 0 means no modifier.
InputContext& InputContext::mapKeyComboToAction(int action, KeyCode key, KeyCode held) {
    return addAction(action, static_cast<int>(key), static_cast<int>(held), 0, InputActionOrigin::KeyDown);
}

InputContext& InputContext::mapKeyOrButtonToAction(int action, InputActionOrigin origin, int code,
                                                   const int* held, size_t n) {
    // `held` is read only as far as n allows, so it may be null when n is 0. Entries from the
    // third on are ignored: {5, 7, 9} with n = 3 stores 5 and 7.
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
            // The cast works because these six event types have the same numbers as the origins of
            // the same names (0 to 3, 6 and 7). Renumbering either enum alone would map the wrong
            // origin.
            return addAction(action, k_inputAnyCode, 0, 0, static_cast<InputActionOrigin>(type));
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

// Takes at most two held buttons. With n = 0 the result equals a mapping from
// mapGamepadButtonPressToAction and is not added twice.
InputContext& InputContext::mapGamepadButtonComboToAction(int action, GamepadButton button,
                                                          const GamepadButton* held, size_t n) {
    return addAction(action, static_cast<int>(button), n >= 1 ? static_cast<int>(held[0]) : 0,
                     n >= 2 ? static_cast<int>(held[1]) : 0, InputActionOrigin::GamepadButtonDown);
}

InputContext& InputContext::mapMouseClickToAction(int action, MouseButton button) {
    return addAction(action, static_cast<int>(button), 0, 0, InputActionOrigin::MouseButtonDown);
}

// Stored with the any code, so findActionMapping can return it, which it does not do for a click
// mapped to one button.
InputContext& InputContext::mapMouseClickToAction(int action) {
    return addAction(action, k_inputAnyCode, 0, 0, InputActionOrigin::MouseButtonDown);
}

InputContext& InputContext::mapMouseButtonReleaseToAction(int action, MouseButton button) {
    return addAction(action, static_cast<int>(button), 0, 0, InputActionOrigin::MouseButtonUp);
}

InputContext& InputContext::mapTouchPressToAction(int action) {
    return addAction(action, k_inputAnyCode, 0, 0, InputActionOrigin::TouchBegan);
}

InputContext& InputContext::mapTouchReleaseToAction(int action) {
    return addAction(action, k_inputAnyCode, 0, 0, InputActionOrigin::TouchEnded);
}

InputContext& InputContext::mapTouchTapToAction(int action) {
    return addAction(action, k_inputAnyCode, 0, 0, InputActionOrigin::Tap);
}

InputContext& InputContext::mapTouchDoubleTapToAction(int action) {
    return addAction(action, k_inputAnyCode, 0, 0, InputActionOrigin::DoubleTap);
}

InputContext& InputContext::mapTouchDragStartToAction(int action) {
    return addAction(action, k_inputAnyCode, 0, 0, InputActionOrigin::DragStarted);
}

InputContext& InputContext::mapTouchDragEndToAction(int action) {
    return addAction(action, k_inputAnyCode, 0, 0, InputActionOrigin::DragEnded);
}

// The mask takes the place of the code: Left and Up together are 1 + 4 = 5. A second call with
// another mask adds a second mapping and does not widen the first.
InputContext& InputContext::mapTouchSwipeToAction(int action, SwipeDirection mask) {
    return addAction(action, static_cast<int>(mask), 0, 0, InputActionOrigin::Swipe);
}

InputContext& InputContext::mapMultiTouchGestureStartToAction(int action) {
    return addAction(action, k_inputAnyCode, 0, 0, InputActionOrigin::MultiTouchStarted);
}

InputContext& InputContext::mapMultiTouchGestureEndToAction(int action) {
    return addAction(action, k_inputAnyCode, 0, 0, InputActionOrigin::MultiTouchEnded);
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

// The code field holds the finger count here, so one flag mapped for two and for three fingers has
// two entries.
InputContext& InputContext::mapTouchFingerToFlag(int flag, int fingers) {
    return addFlag(flag, fingers, InputFlagOrigin::Touch, InputEventType::TouchBegan);
}

InputContext& InputContext::mapKeyOrButtonToFlag(int flag, InputEventType type, int code) {
    return addFlag(flag, code, flagOriginOfType(type), type);
}

// The any code matches no key or button in a flag mapping, unlike in an action mapping. It does
// make the mapping one that findFlagMapping can return.
InputContext& InputContext::mapInputEventToFlag(int flag, InputEventType type) {
    return addFlag(flag, k_inputAnyCode, flagOriginOfType(type), type);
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
    // As an unsigned number a negative axis becomes very large, so the one comparison rejects both
    // ends: -1 turns into 4294967295.
    uint32_t a = static_cast<uint32_t>(axis);
    if (a > 5) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Gamepad axis %u outside 0 to 5", a);
    }
    // Axis 4 gives 6 + 4 = 10. Axis 5 gives 11, the last gamepad kind; one more would land on
    // TouchX.
    return addRange(range,
                    static_cast<InputRangeKind>(static_cast<uint32_t>(InputRangeKind::GamepadAxis0) + a));
}

// An axis value other than X or Y gets TouchOther, a kind that is never written. The drag and
// pinch centre mappings below treat such a value as Y.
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

// Only range and kind are taken over, and both pass the checks in addRange.
InputContext& InputContext::addRangeMapping(const InputRangeMapping& mapping) {
    return addRange(mapping.range, mapping.kind);
}

void InputContext::setDeviceTypeIncluded(InputDeviceType type, bool included) {
    uint32_t bit = inputContext_bit(static_cast<int>(type));
    m_deviceTypeMask = included ? (m_deviceTypeMask | bit) : (m_deviceTypeMask & ~bit);
}

// Replaces the whole mask, so order matters: including Mouse after restricting to Touch leaves
// both, while including it before leaves Touch alone.
void InputContext::restrictToDeviceType(InputDeviceType type) {
    m_deviceTypeMask = inputContext_bit(static_cast<int>(type));
}

// The span points into the list's own storage. Take it again after adding a mapping, which may
// move that storage, and do not use it after dispose.
Span<const InputActionMapping> InputContext::actionMappings() const {
    return Span<const InputActionMapping>(m_actions.data(), m_actions.count());
}

Span<const InputFlagMapping> InputContext::flagMappings() const {
    return Span<const InputFlagMapping>(m_flags.data(), m_flags.count());
}

Span<const InputRangeMapping> InputContext::rangeMappings() const {
    return Span<const InputRangeMapping>(m_ranges.data(), m_ranges.count());
}

// Searches in the order of adding and passes over mappings to a particular key or button, so an
// action with only such mappings gives null. The pointer is good for as long as the list's storage
// stays put.
const InputActionMapping* InputContext::findActionMapping(int action, InputDeviceType type) const {
    for (const InputActionMapping& mapping : m_actions) {
        if (mapping.action == action && mapping.code == k_inputAnyCode &&
            input_deviceTypeFromInputAction(mapping.origin) == type) {
            return &mapping;
        }
    }
    return nullptr;
}

const InputFlagMapping* InputContext::findFlagMapping(int flag, InputDeviceType type) const {
    for (const InputFlagMapping& mapping : m_flags) {
        if (mapping.flag == flag && mapping.code == k_inputAnyCode &&
            input_deviceTypeFromInputFlag(mapping.origin) == type) {
            return &mapping;
        }
    }
    return nullptr;
}

void InputContext::dispose() {
    m_actions.dispose();
    m_flags.dispose();
    m_ranges.dispose();
    // Comes after the lists are disposed, because their storage may lie in the buffer that is
    // emptied here.
    m_buffer.backing().impl.reset();
}

} // namespace yorla
