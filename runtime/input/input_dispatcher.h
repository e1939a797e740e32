// The dispatcher: owns the open back end and the table of known devices, and
// hands each queued event on: device events update the table and go to the
// device listeners; input events (gamepad ones through the device's mapping)
// go to the callback, then to the handlers in registration order until one
// consumes them. Main thread only.
#pragma once

#include <cstdint>

#include "input/input_event.h"
#include "input/input_plumbing.h"
#include "yl_core/event_queue.h"
#include "yl_core/span.h"
#include "yl_core/text_writer.h"

namespace yorla {

class InputDispatcher;

class InputHandler {
public:
    // True lets the event go on to the next handler; false consumes it.
    virtual bool onInput(const InputEvent& event, const InputDispatcher& dispatcher) = 0;
    virtual ~InputHandler();
};

class InputDeviceListener {
public:
    virtual void onDeviceEvent(const InputDeviceEvent& event, const InputDispatcher& dispatcher) = 0;
    virtual ~InputDeviceListener();
};

class InputDispatcher {
public:
    static constexpr uint32_t k_maxHandlers = 16;
    static constexpr uint32_t k_maxListeners = 4;
    static constexpr uint32_t k_maxDevices = 32;

    using Callback = void (*)(InputEvent& event);

    // The allocator (null: the default one) serves the shell event queue and the back end.
    explicit InputDispatcher(YlAllocator* allocator = nullptr);
    // Shuts a back end that is still open.
    ~InputDispatcher();
    InputDispatcher(const InputDispatcher&) = delete;
    InputDispatcher& operator=(const InputDispatcher&) = delete;

    // Takes a reference on the shell event queue (creating it for the first
    // taker), clears the device table and opens the back end into that queue.
    // The back end is kept even when its open fails; shutInput shuts it.
    InputResult initInput(InputPlumbing* plumbing);
    // Shuts the back end and drops the reference on the shell event queue.
    // Does nothing while no back end is open. The back end is not destroyed.
    void shutInput();
    // The back end's events into the queue; nothing while none is open.
    void collectEvents(EventQueue& queue) const;
    // Drains the queue, handing every entry on. A queue whose read position
    // lies outside its storage stops the program with an empty message, a
    // device event kind other than 15 or 16 with an assertion.
    void dispatchEvents(EventQueue& queue);
    void processEvents(EventQueue& queue);
    // As dispatchEvents hands on an input event, without gamepad mapping.
    void raiseInputEvent(const InputEvent& event);
    // To every listener; the device table is not touched.
    void raiseDeviceEvent(const InputDeviceEvent& event);
    // Raises an event of type 13 with every other field zero.
    void resetInputStates();

    void setCallback(Callback callback) { m_callback = callback; }
    // Appends; more than 16 handlers or 4 listeners stop the program.
    void addInputHandler(InputHandler* handler);
    // Takes out every entry equal to the pointer; the rest keep their order.
    void removeInputHandler(InputHandler* handler);
    void addDeviceListener(InputDeviceListener* listener);
    void removeDeviceListener(InputDeviceListener* listener);

    // Strength 0 to 1 (clamped; NaN counts as 0) in 1/65535 steps, duration in milliseconds.
    void playRumble(InputDeviceHandle device, float strength, int duration);
    void stopRumble(InputDeviceHandle device);
    // Every one of the 32 slots, empty ones included.
    void stopRumble();

    static uint32_t getDeviceIndex(InputDeviceHandle device) { return device.value & 31u; }
    // Null for handle 0.
    const char* getDeviceName(InputDeviceHandle device) const;
    InputDeviceType getDeviceType(InputDeviceHandle device) const;
    GameControllerMapping* getGamepadMapping(InputDeviceHandle device) const;
    // The lowest slot holding a gamepad; 0 when none.
    InputDeviceHandle getFirstGamepad() const;
    // The handle word of each slot, the handle in its low byte (0: empty).
    Span<const uint32_t> deviceHandles() const { return Span<const uint32_t>(m_handles, k_maxDevices); }
    // Key, mouse-button and gamepad-button events: the back end's origin of
    // their code; any other type (or no open back end) Unknown.
    InputOrigin getInputOrigin(const InputEvent& event) const;
    InputOrigin getInputOrigin(InputDeviceHandle device, InputEventType type, int code) const;

    InputPlumbing* plumbing() const { return m_plumbing; }
    YlAllocator* allocator() const { return m_allocator; }

private:
    void deliver(InputEvent& event);
    void handleDeviceEvent(InputDeviceEvent& event, int kind);

    InputPlumbing* m_plumbing;
    Callback m_callback;
    InputHandler* m_handlers[k_maxHandlers];
    uint32_t m_handlerCount;
    InputDeviceListener* m_listeners[k_maxListeners];
    uint32_t m_listenerCount;
    InputDevice m_devices[k_maxDevices];
    uint32_t m_handles[k_maxDevices];
    YlAllocator* m_allocator;
};

// For each of the 32 slots: ", " when the writer's sink already holds text,
// then the slot's device name when it has a non-empty one. A short write stops
// the program with "Write error".
void dumpInputDeviceInfo(TextWriter& writer, const InputDispatcher& dispatcher);

} // namespace yorla
