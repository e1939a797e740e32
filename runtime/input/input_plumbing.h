// Input back ends: the interface every back end implements, the interfaces of
// event filters and generators that decorators wrap around back ends, the
// back end that produces nothing, and the building and tearing down of a
// back-end chain from a configuration. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "input/input_event.h"
#include "yl_core/event_queue.h"

namespace yorla {

// The outcome of opening a back end: code 0 and an empty message on success.
struct InputResult {
    int32_t code;
    const char* message;

    bool ok() const { return code == 0; }
    static InputResult success() { return InputResult{0, ""}; }
};

// Objects of every back-end class live in the default allocator.
class InputPlumbing {
public:
    // Opens with the allocator the back end is to use; its initial
    // device-connected events may go into `queue`.
    virtual InputResult openPlumbing(YlAllocator* allocator, EventQueue& queue) = 0;
    // Releases what the open allocated; safe without an open.
    virtual void shutPlumbing() = 0;
    // Whether relative mouse motion is supported.
    virtual bool setRelativeMouseMode(bool relative) = 0;
    // Appends the events gathered since the last call.
    virtual void dispatchEvents(EventQueue& queue) = 0;
    // Fills the description of a device of this back end; false for any other handle.
    virtual bool getDeviceDescription(InputDeviceHandle device, InputDevice* description) const = 0;
    // Strength 0 to 65535, duration in milliseconds (0 stops).
    virtual void rumble(InputDeviceHandle device, uint16_t strength, uint32_t duration) = 0;
    // The back end's own name of a key, or "".
    virtual const char* getKeyCodeName(KeyCode key) const = 0;
    // Unknown when the back end cannot tell.
    virtual InputOrigin getInputOrigin(InputDeviceHandle device, InputEventType type, int code) const = 0;
    virtual ~InputPlumbing();

    static void* operator new(size_t size);
    static void operator delete(void* object, size_t size);
};

class InputEventFilter {
public:
    // Drains `in` and appends what passes to `out`.
    virtual void filterEvents(EventQueue& in, EventQueue& out) = 0;
    virtual ~InputEventFilter();
};

class InputEventGenerator {
public:
    // May append input events for the given devices; devices[i] has handle
    // handles[i] in its low byte.
    virtual void generateEvents(const InputDevice* devices, const uint32_t* handles, size_t deviceCount,
                                EventQueue& queue) = 0;
    virtual ~InputEventGenerator();
};

// A back end without devices or events.
class NullInput : public InputPlumbing {
public:
    // Does nothing; success.
    InputResult openPlumbing(YlAllocator* allocator, EventQueue& queue) override;
    // Does nothing.
    void shutPlumbing() override;
    bool setRelativeMouseMode(bool relative) override;
    // Does nothing.
    void dispatchEvents(EventQueue& queue) override;
    bool getDeviceDescription(InputDeviceHandle device, InputDevice* description) const override;
    // Does nothing.
    void rumble(InputDeviceHandle device, uint16_t strength, uint32_t duration) override;
    const char* getKeyCodeName(KeyCode key) const override;
    InputOrigin getInputOrigin(InputDeviceHandle device, InputEventType type, int code) const override;
};

struct InputPlumbingConfig {
    const char* backEndName; // "null" in any letter case: NullInput; otherwise the shell's back end
    bool mouseTouch;         // mouse buttons and motion also arrive as touches
    bool virtualMouse;       // a random virtual mouse (soak tests)
    bool virtualKeyboard;    // a random virtual keyboard (soak tests)
};

class MouseTouchFilter;
class MonkeyInput;
class InputFilter;
class InputCombiner;

// The one mouse-to-touch filter and the one random generator the chains use.
extern MouseTouchFilter input_mouseTouchFilter;
extern MonkeyInput input_monkey;
// The filter and the combiner last built by input_createPlumbing; null when none.
extern InputFilter* input_inputFilter;
extern InputCombiner* input_inputCombiner;

// Builds a chain and returns its outermost back end: the back end, behind the
// mouse-to-touch filter when asked (which also makes touch the default device
// type), inside a combiner with a generator of virtual devices when asked.
InputPlumbing* input_createPlumbing(const InputPlumbingConfig& config);
// The shell's back end alone.
InputPlumbing* input_createPlumbing();
// Destroys every object of a chain built by input_createPlumbing once; null does nothing.
void input_destroyPlumbing(InputPlumbing* plumbing);

} // namespace yorla
