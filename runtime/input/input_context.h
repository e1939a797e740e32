// What game code reads each frame (InputState: per-action trigger counts,
// held flags, ranges, time since each action fired) and the named sets of
// mappings that write it (InputContext): actions from key, button, touch and
// gesture origins, flags from held keys and buttons, ranges from pointers,
// axes, drags and pinches. A context's mapping lists live in a 1024-byte
// buffer inside it until they outgrow it. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "input/gesture.h"
#include "input/input_event.h"
#include "yl_core/allocator_adaptors.h"
#include "yl_core/dynarray.h"
#include "yl_core/span.h"

namespace yorla {

constexpr int k_inputStateSlots = 32; // actions, flags and ranges per state: indices 0 to 31

struct InputState {
    uint8_t triggerCounts[k_inputStateSlots]; // fires this frame, wrapping at 256
    uint32_t actionCount;                     // valid trigger counts
    uint32_t flags;                           // bit f: flag f held
    float ranges[k_inputStateSlots];
    uint32_t rangeCount;
    uint32_t firstModifierBits; // bit a: the first modifier of action a is satisfied
    uint32_t secondModifierBits;
    int16_t millisSinceFired[k_inputStateSlots]; // -1 never fired, -2 longer ago than 32,767 ms

    InputState();

    // 0 when the action is not below the action count.
    uint32_t actionTriggered(int action) const;
    // Bit (flag mod 32).
    bool getFlag(int flag) const;
    // 0 when the range is not below the range count.
    float getRange(int range) const;
    // Ranges rx and ry over 32,768, shortened to unit length when longer;
    // (0, 0) when the length is 1e-5 or less.
    Vector2 getNormalizedRange(int rx, int ry) const;
    // False while the action never fired or fired over 32,767 ms ago; else seconds.
    bool getSecondsSinceLastAction(int action, float* seconds) const;
    // Flags and both modifier words.
    void resetFlags();
    void resetActions();
    // The valid ranges become 0.
    void resetRanges();
};
static_assert(sizeof(InputState) == 244);
static_assert(offsetof(InputState, millisSinceFired) == 180);

enum class InputActionOrigin : uint8_t {
    KeyDown = 0,
    KeyUp = 1,
    MouseButtonDown = 2,
    MouseButtonUp = 3,
    GamepadButtonDown = 6,
    GamepadButtonUp = 7,
    TouchBegan = 9,
    TouchEnded = 10,
    AnyKeyDown = 15,
    Tap = 16,
    DoubleTap = 17,
    DragStarted = 18,
    DragEnded = 19,
    Swipe = 20, // the code is a SwipeDirection mask
    MultiTouchStarted = 21,
    MultiTouchEnded = 22,
};

// Device type - 1.
enum class InputFlagOrigin : uint8_t { Keyboard = 0, Mouse = 1, Gamepad = 2, Touch = 3 };

enum class InputRangeKind : uint8_t {
    MouseX = 0,
    MouseY = 1,
    MouseDeltaX = 2, // per frame
    MouseDeltaY = 3,
    FirstWheel = 4,   // the scroll event's pointer x
    SecondWheel = 5,  // its pointer y
    GamepadAxis0 = 6, // 6 + axis, to 11
    TouchX = 12,
    TouchY = 13,
    TouchOther = 14, // never written
    DragX = 15,
    DragY = 16,
    DragDeltaX = 17, // per frame
    DragDeltaY = 18,
    PinchZoom = 19, // 1 until written
    PinchCenterX = 20,
    PinchCenterY = 21,
    PinchCenterDeltaX = 22, // per frame
    PinchCenterDeltaY = 23,
    Unused = 24, // a touch kind never written
};

enum class MouseAxis : int32_t { X = 0, Y = 1 };
enum class TouchAxis : int32_t { X = 0, Y = 1 };
enum class MouseWheel : int32_t { First = 0, Second = 1 };

struct InputActionMapping {
    int32_t action;
    int16_t code;           // -1: any
    int16_t firstModifier;  // 0: none
    int16_t secondModifier; // 0: none
    InputActionOrigin origin;
    uint8_t zero;

    bool operator==(const InputActionMapping& other) const {
        return action == other.action && code == other.code && firstModifier == other.firstModifier &&
               secondModifier == other.secondModifier && origin == other.origin;
    }
};
static_assert(sizeof(InputActionMapping) == 12);

struct InputFlagMapping {
    int32_t flag;
    int16_t code; // -1: matches no key or button
    InputFlagOrigin origin;
    uint8_t eventType; // the type the mapping was made from; informative

    bool operator==(const InputFlagMapping& other) const {
        return flag == other.flag && code == other.code && origin == other.origin &&
               eventType == other.eventType;
    }
};
static_assert(sizeof(InputFlagMapping) == 8);

struct InputRangeMapping {
    int32_t range;
    InputRangeKind kind;
    uint8_t zero[3];

    bool operator==(const InputRangeMapping& other) const {
        return range == other.range && kind == other.kind;
    }
};
static_assert(sizeof(InputRangeMapping) == 8);

struct InputMapperState;

class InputContext {
public:
    // The state may be shared with other contexts; the allocator (null: the
    // default one) backs the lists once they outgrow the inner buffer.
    InputContext(InputState* state, YlAllocator* allocator);
    // The lists point into the context: it is neither copied nor moved.
    InputContext(const InputContext&) = delete;
    InputContext& operator=(const InputContext&) = delete;

    // Every mapping operation appends one mapping unless an equal one is
    // there, raises the highest action or range index, and returns the context.
    // Indices are 0 to 31.
    InputContext& mapKeyPressToAction(int action, KeyCode key);
    InputContext& mapKeyComboToAction(int action, KeyCode key, KeyCode held);
    // held[0] and held[1] (when n allows) become the modifiers.
    InputContext& mapKeyOrButtonToAction(int action, InputActionOrigin origin, int code, const int* held,
                                         size_t n);
    // Types 0, 1, 2, 3, 6 and 7 only; any other type stops the program.
    InputContext& mapInputEventToAction(int action, InputEventType type);
    InputContext& mapGamepadButtonPressToAction(int action, GamepadButton button);
    InputContext& mapGamepadButtonReleaseToAction(int action, GamepadButton button);
    InputContext& mapGamepadButtonComboToAction(int action, GamepadButton button, GamepadButton held);
    InputContext& mapGamepadButtonComboToAction(int action, GamepadButton button, const GamepadButton* held,
                                                size_t n);
    InputContext& mapMouseClickToAction(int action, MouseButton button);
    InputContext& mapMouseClickToAction(int action); // any button
    InputContext& mapMouseButtonReleaseToAction(int action, MouseButton button);
    InputContext& mapTouchPressToAction(int action);
    InputContext& mapTouchReleaseToAction(int action);
    InputContext& mapTouchTapToAction(int action);
    InputContext& mapTouchDoubleTapToAction(int action);
    InputContext& mapTouchDragStartToAction(int action);
    InputContext& mapTouchDragEndToAction(int action);
    InputContext& mapTouchSwipeToAction(int action, SwipeDirection mask);
    InputContext& mapMultiTouchGestureStartToAction(int action);
    InputContext& mapMultiTouchGestureEndToAction(int action);

    InputContext& mapKeyToFlag(int flag, KeyCode key);
    InputContext& mapMouseButtonToFlag(int flag, MouseButton button);
    InputContext& mapGamepadButtonToFlag(int flag, GamepadButton button);
    // Set on a touch began or ended while the pinch holds exactly `fingers` touches.
    InputContext& mapTouchFingerToFlag(int flag, int fingers);
    // Types 0 to 3, 6, 7 and 9 to 11; any other type stops the program.
    InputContext& mapKeyOrButtonToFlag(int flag, InputEventType type, int code);
    InputContext& mapInputEventToFlag(int flag, InputEventType type);

    InputContext& mapMouseAxisToRange(int range, MouseAxis axis);
    InputContext& mapMouseAxisToRange(int range, MouseAxis axis, bool delta);
    InputContext& mapMouseAxisDeltaToRange(int range, MouseAxis axis);
    InputContext& mapMouseWheelToRange(int range, MouseWheel wheel);
    // Axes 0 to 5; above stops the program.
    InputContext& mapGamepadAxisToRange(int range, GamepadAxis axis);
    InputContext& mapTouchPositionToRange(int range, TouchAxis axis);
    InputContext& mapTouchDragToRange(int range, TouchAxis axis);
    InputContext& mapTouchDragDeltaToRange(int range, TouchAxis axis);
    InputContext& mapPinchGestureZoomToRange(int range);
    InputContext& mapPinchGestureCenterToRange(int range, TouchAxis axis);
    InputContext& mapPinchGestureCenterDeltaToRange(int range, TouchAxis axis);
    InputContext& addRangeMapping(const InputRangeMapping& mapping);

    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    void setDeviceTypeMask(uint32_t mask) { m_deviceTypeMask = mask; }
    uint32_t deviceTypeMask() const { return m_deviceTypeMask; }
    void setDeviceTypeIncluded(InputDeviceType type, bool included);
    void restrictToDeviceType(InputDeviceType type);
    // Whether mouse button events marked k_inputEventMouseOnly (the buttons
    // the mouse-to-touch filter made no touch of) pass where the mouse device
    // type is left out. Off at start.
    void setMouseOnlyButtonsIncluded(bool included) { m_mouseOnlyButtons = included; }
    void setName(const char* name) { m_name = name; }
    const char* name() const { return m_name; }
    InputState* state() const { return m_state; }
    int highestActionIndex() const { return m_highestAction; }
    int highestRangeIndex() const { return m_highestRange; }

    Span<const InputActionMapping> actionMappings() const;
    Span<const InputFlagMapping> flagMappings() const;
    Span<const InputRangeMapping> rangeMappings() const;
    // The first mapping of the action (flag) with code -1 whose origin belongs to the device type; else null.
    const InputActionMapping* findActionMapping(int action, InputDeviceType type) const;
    const InputFlagMapping* findFlagMapping(int flag, InputDeviceType type) const;
    // Releases the three lists and empties the inner buffer.
    void dispose();

    // The per-frame growth of the state's counts, the per-frame range resets,
    // and an unwritten pinch zoom read as 1.
    void tick(InputState& state) const;
    // Applies one event with the mapper's gesture results; true when it fired an
    // action, applied a flag mapping or wrote a range. Origins, flag origins and
    // range kinds outside their tables stop the program.
    bool handleInputEvent(const InputEvent& event, InputState& state,
                          const InputMapperState& mapperState) const;

private:
    InputContext& addAction(int action, int code, int firstModifier, int secondModifier,
                            InputActionOrigin origin);
    InputContext& addFlag(int flag, int code, InputFlagOrigin origin, InputEventType type);
    InputContext& addRange(int range, InputRangeKind kind);

    InputState* m_state;
    const char* m_name;
    uint32_t m_deviceTypeMask;
    bool m_enabled;
    bool m_mouseOnlyButtons = false;
    BufferedAllocator<1024, BackedAllocator<LinearAllocatorImpl>> m_buffer;
    DynArray<InputActionMapping> m_actions;
    DynArray<InputFlagMapping> m_flags;
    DynArray<InputRangeMapping> m_ranges;
    int32_t m_highestAction;
    int32_t m_highestRange;
};

} // namespace yorla
