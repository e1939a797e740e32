// The one record every piece of input travels in (keys, mouse, gamepads,
// touches, a window resize, the reset of input states), the device event that
// announces and withdraws devices in the same queues, the device description a
// back end fills for a handle, and the small classifiers of event types.
//
// In an EventQueue an input event is an entry whose type is the event's type
// (0 to 14) holding the whole InputEvent; a device event is an entry whose type
// is its kind (15 or 16) holding the whole InputDeviceEvent. Readers tell the
// two apart by the entry type alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yl_core/handle.h"

namespace yorla {

struct GameControllerMapping;

// Numbers of keys, mouse buttons, gamepad buttons and axes, and of the
// physical controls that prompts and binding texts name.
enum class KeyCode : uint32_t {};
enum class MouseButton : uint8_t { Left = 0, Middle = 1, Right = 2 }; // 3 to 7: further buttons
enum class GamepadButton : uint32_t {};                               // 0 to 14 after mapping
enum class GamepadAxis : uint32_t {};                                 // 0 to 5 after mapping
enum class InputOrigin : int16_t { Unknown = 0 };

enum class InputEventType : uint8_t {
    KeyDown = 0,
    KeyUp = 1,
    MouseButtonDown = 2,
    MouseButtonUp = 3,
    MouseMove = 4,
    MouseScroll = 5,
    GamepadButtonDown = 6,
    GamepadButtonUp = 7,
    GamepadAxisMoved = 8,
    TouchBegan = 9,
    TouchEnded = 10,
    TouchCancelled = 11,
    TouchMoved = 12,
    ResetInputStates = 13,
    WindowResize = 14,
};

// The highest entry type that is an input event; above it, device events.
constexpr int k_inputLastEventType = 14;

enum class InputDeviceType : uint8_t { None = 0, Keyboard = 1, Mouse = 2, Gamepad = 3, Touch = 4 };

// Slot index in the low 5 bits (0 to 31), generation in the high 3 (1 to 7); 0 is no device.
using InputDeviceHandle = HandleT<uint8_t, 5, 3, TagInputDeviceHandle>;

constexpr int k_inputMaxTouchPoints = 4;

// Packed to 4: the 64-bit identifier would otherwise make the event 80 bytes.
// Read and write the identifier as a value; its address is not 8-byte aligned.
#pragma pack(push, 4)
struct TouchPoint {
    float x; // window pixels, origin top left
    float y;
    uint64_t id; // stable while the finger stays down
};

struct TouchEvent {
    TouchPoint points[k_inputMaxTouchPoints]; // every touch down (up to four), not only the changed ones
    uint16_t count;                           // valid points, 0 to 4
    uint16_t changedMask;                     // bit i: point i changed in this event

    // The changed point when exactly one bit of the mask is set; otherwise null.
    const TouchPoint* singlePoint() const;
};
#pragma pack(pop)

struct KeyEventData {
    KeyCode key;
};

// Mouse buttons and motion; the button byte lies where a scroll keeps the first byte of dx.
struct MouseEventData {
    int32_t x; // pixels
    int32_t y;
    MouseButton button; // 255 for a move
};

struct ScrollEventData {
    int32_t x;
    int32_t y;
    float dx;
    float dy;
};

struct GamepadButtonData {
    GamepadButton button; // raw until the dispatcher maps it
};

struct GamepadAxisData {
    GamepadAxis axis; // raw until the dispatcher maps it
    int32_t value;    // -32768 to 32767
};

struct ResizeEventData {
    int32_t width; // points
    int32_t height;
    int32_t pixelWidth;
    int32_t pixelHeight;
};

// A mouse button event the mouse-to-touch filter made no touch of: the button
// stays the mouse's own.
constexpr uint8_t k_inputEventMouseOnly = 1;

// Packed to 4 as the touch points are: the queues that carry events align
// their records to 4.
#pragma pack(push, 4)
struct InputEvent {
    union {
        TouchEvent touch; // types 9 to 12; its count and mask close the payload for every type
        KeyEventData key;
        MouseEventData mouse;
        ScrollEventData scroll;
        GamepadButtonData gamepad;
        GamepadAxisData axis;
        ResizeEventData resize;
    };
    InputEventType type;
    InputDeviceHandle device; // 0: no device
    uint8_t flags;            // k_inputEvent* bits; zero unless a filter set one
    uint8_t reserved[5];      // zero
    // When the player made it, in ylTime_clocks ticks, where the back end
    // knows (0: not known). A frame that comes late still reads its events'
    // own times: the gestures measure the player's timing, not the frames'.
    int64_t time;

    // Builders: the named fields set, everything else zero, no device, no time.
    static InputEvent fromKey(KeyCode key, InputEventType type);
    static InputEvent fromPress(GamepadButton button);
    // x and y truncated toward zero (saturated at the 32-bit range), button 255.
    static InputEvent fromMouseMove(float x, float y);
    static InputEvent fromMouseButton(MouseButton button, InputEventType type);
    static InputEvent fromMouseScroll(float dx, float dy);
    static InputEvent fromWindowResize(int width, int height, int pixelWidth, int pixelHeight);

    // True once a device handle is written into it.
    bool isValid() const { return !device.isNull(); }
};
#pragma pack(pop)

static_assert(sizeof(TouchPoint) == 16 && alignof(TouchPoint) == 4);
static_assert(sizeof(InputEvent) == 84 && alignof(InputEvent) == 4);
static_assert(offsetof(InputEvent, touch.points[0].id) == 8);
static_assert(offsetof(InputEvent, touch.count) == 64);
static_assert(offsetof(InputEvent, touch.changedMask) == 66);
static_assert(offsetof(InputEvent, mouse.button) == offsetof(InputEvent, scroll.dx));
static_assert(offsetof(InputEvent, type) == 68);
static_assert(offsetof(InputEvent, device) == 69);
static_assert(offsetof(InputEvent, flags) == 70);
static_assert(offsetof(InputEvent, time) == 76);

enum class InputDeviceEventKind : uint32_t { Connected = 15, Disconnected = 16 };

struct InputDeviceEvent {
    InputDeviceEventKind kind; // equal to the queue entry type
    uint32_t device;           // the device handle in the low byte
    uint8_t reserved[8];       // zero

    InputDeviceHandle handle() const { return InputDeviceHandle{static_cast<uint8_t>(device)}; }
};
static_assert(sizeof(InputDeviceEvent) == 16);

// What a back end tells about one of its devices.
struct InputDevice {
    uint8_t reserved[32];           // written by no back end: zero
    const char* name;               // constant text, or null
    GameControllerMapping* mapping; // gamepads; else null
    InputDeviceType type;
    uint8_t reserved2[7];
};
static_assert(sizeof(InputDevice) == 56);

// The device type consumers assume before any event says otherwise; touch at start.
extern InputDeviceType input_defaultInputDeviceType;

// 2 for types 2 to 5, 3 for 6 to 8, 4 for 9 to 12, 1 (keyboard) for every other value.
InputDeviceType input_deviceTypeOfEvent(int type);
// Each down/up pair folded onto its first member: below 2 (negatives too) 0, 2-3 2,
// 4-5 4, 6-7 6, 8 8, 9 and above 9.
InputEventType input_toEventGroup(int type);
// True exactly for 0, 2, 6 and 9.
bool input_isEventTypePressed(int type);

inline InputDeviceType input_deviceTypeOfEvent(InputEventType type) {
    return input_deviceTypeOfEvent(static_cast<int>(type));
}
inline InputEventType input_toEventGroup(InputEventType type) {
    return input_toEventGroup(static_cast<int>(type));
}
inline bool input_isEventTypePressed(InputEventType type) {
    return input_isEventTypePressed(static_cast<int>(type));
}

} // namespace yorla
