// A back end wrapped in an event filter, and the filter that turns held mouse
// buttons into simulated touches.
#pragma once

#include <cstdint>
#include <optional>

#include "input/input_plumbing.h"

namespace yorla {

// Every operation goes to the wrapped back end; its events pass the filter
// on their way out. Owns neither the filter nor the wrapped back end.
class InputFilter : public InputPlumbing {
public:
    static constexpr uint32_t k_queueCapacity = 19456;

    InputFilter(InputEventFilter* filter, InputPlumbing* wrapped);

    // Opens the wrapped back end into the own queue (on `allocator`) and
    // filters its events into `queue`; the wrapped back end's result.
    InputResult openPlumbing(YlAllocator* allocator, EventQueue& queue) override;
    // The wrapped back end's shut, then the own queue's storage goes.
    void shutPlumbing() override;
    bool setRelativeMouseMode(bool relative) override;
    void dispatchEvents(EventQueue& queue) override;
    bool getDeviceDescription(InputDeviceHandle device, InputDevice* description) const override;
    void rumble(InputDeviceHandle device, uint16_t strength, uint32_t duration) override;
    const char* getKeyCodeName(KeyCode key) const override;
    InputOrigin getInputOrigin(InputDeviceHandle device, InputEventType type, int code) const override;

    InputEventFilter* filter;
    InputPlumbing* wrapped;
    EventQueue queue;
};

// Passes every event on and adds, for held mouse buttons, touches with the
// mouse's device handle: a left press inside the window begins a touch, and
// so does any press while another button is held (touches that begin together
// are spread 10 pixels apart along a diagonal); motion moves all held
// touches, a release ends its touch, leaving the window cancels them all, and
// the wheel spreads two or more touches about their mean (a pinch). Another
// button pressed alone makes no touch (a right click is no tap): its press and
// release pass marked k_inputEventMouseOnly, unless a second press brings it
// into a gesture first, as the first of the two touches. At most four
// touches; a press while four are held adds none.
class MouseTouchFilter : public InputEventFilter {
public:
    struct Point {
        float x;
        float y;
        MouseButton button;
        int64_t id;
    };

    void filterEvents(EventQueue& in, EventQueue& out) override;

    int32_t windowWidth = 0; // points, from the latest resize; 0 before the first
    int32_t windowHeight = 0;
    float lastX = 0.0f; // the last pointer position
    float lastY = 0.0f;
    Point points[k_inputMaxTouchPoints] = {};
    int32_t count = 0; // points held
    // The button held alone that made no touch; none while none is.
    std::optional<MouseButton> alone;

private:
    bool outsideWindow(float x, float y) const;
    // Touch events carry the device and the time of the mouse event `from`.
    void appendTouches(EventQueue& out, InputEventType type, uint16_t changedMask, const InputEvent& from) const;
    void beginTouch(float x, float y, MouseButton button, const InputEvent& from, EventQueue& out);
    // Whether the button press or release about to be filtered is the mouse's
    // own: no touch is made of it.
    bool mouseOnly(const InputEvent& event, bool release) const;
    void press(const InputEvent& event, EventQueue& out);
    void release(const InputEvent& event, EventQueue& out);
    void move(const InputEvent& event, EventQueue& out);
    void pinch(const InputEvent& event, EventQueue& out);
};

} // namespace yorla
