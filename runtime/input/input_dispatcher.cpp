/*
 * Moves events from the open back end through a queue to the program's callback, handlers and
 * device listeners. initInput opens the back end onto the shell queue. After that, processEvents
 * first collects and then drains, and the raise methods deliver directly without a queue. Device
 * events change the slot table before listeners hear of them, and that table supplies the mapping
 * applied to later gamepad events. Handlers and listeners are borrowed pointers, called from a
 * copy of the list so that they may register or remove others meanwhile.
 */
#include "input/input_dispatcher.h"

#include <cstring>

#include "input/gamepad_mapping.h"
#include "input/input_internal.h"
#include "input/shell_event_queue.h"
#include "yl_runtime/yl_error.h"

namespace yorla {

InputHandler::~InputHandler() = default;
InputDeviceListener::~InputDeviceListener() = default;

namespace {

// A read position outside the storage means the queue is damaged.
void checkReadPosition(const EventQueue& queue) {
    // A null head is accepted. The end of the storage is exclusive, so a head equal to buffer plus
    // capacity is already out of range.
    const YlRingBuffer* ring = queue.ring();
    if (ring->head && (ring->head < ring->buffer || ring->head >= ring->buffer + ring->capacity)) {
        ylErr_callFatalHandlerUnformatted("", 0, "");
    }
}

// Compacts the list in place: kept never passes i, so no unread entry is overwritten. Removing A
// from A, B, A leaves B with a count of 1, and the two freed places become null.
template <class T, uint32_t N> void removeAll(T* (&list)[N], uint32_t& count, T* item) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (list[i] != item) {
            list[kept++] = list[i];
        }
    }
    for (uint32_t i = kept; i < count; ++i) {
        list[i] = nullptr;
    }
    count = kept;
}

} // namespace

InputDispatcher::InputDispatcher(YlAllocator* allocator)
    : m_plumbing(nullptr), m_callback(nullptr), m_handlers{}, m_handlerCount(0), m_listeners{},
      m_listenerCount(0), m_devices{}, m_handles{}, m_allocator(allocator) {}

InputDispatcher::~InputDispatcher() {
    shutInput();
}

InputResult InputDispatcher::initInput(InputPlumbing* plumbing) {
    // The shell queue must be open before the back end, which is handed that queue and writes into
    // it.
    shell_open(m_allocator);
    memset(m_devices, 0, sizeof(m_devices));
    memset(m_handles, 0, sizeof(m_handles));
    InputResult result = plumbing->openPlumbing(m_allocator, *shell_eventQueue());
    // Set whatever the result, because shutInput tests this pointer before it drops the shell
    // reference. Left null after a failed open, that reference would never be released.
    m_plumbing = plumbing;
    return result;
}

void InputDispatcher::shutInput() {
    // Only an open back end holds a reference: a second shut must not drop another owner's.
    if (!m_plumbing) {
        return;
    }
    // The back end goes first because it was opened onto the shell queue, which may disappear with
    // the last reference.
    m_plumbing->shutPlumbing();
    m_plumbing = nullptr;
    shell_shut();
}

void InputDispatcher::collectEvents(EventQueue& queue) const {
    if (m_plumbing) {
        m_plumbing->dispatchEvents(queue);
    }
}

void InputDispatcher::handleDeviceEvent(InputDeviceEvent& event, int kind) {
    event.kind = static_cast<InputDeviceEventKind>(kind);
    // The low five bits pick the slot, so handle 37 uses slot 5.
    uint32_t slot = event.device & 31u;
    if (event.kind == InputDeviceEventKind::Disconnected) {
        m_devices[slot] = InputDevice{};
        // Only the low byte is cleared, since that is the handle and 0 there marks the slot empty.
        m_handles[slot] &= ~0xFFu;
    } else if (event.kind == InputDeviceEventKind::Connected) {
        // Without a back end there is nobody to describe the device, so the slot keeps its old
        // description while its handle is still recorded.
        if (m_plumbing) {
            m_plumbing->getDeviceDescription(event.handle(), &m_devices[slot]);
        }
        m_handles[slot] = event.device;
    } else {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Unknown input device event kind %d", kind);
    }
    // Comes after the table update, so a listener that asks about the device sees a connected one
    // described and a disconnected one already cleared.
    raiseDeviceEvent(event);
}

void InputDispatcher::dispatchEvents(EventQueue& queue) {
    InputEvent event;
    InputDeviceEvent device;
    // Runs until the queue reports no entry, so entries that a handler adds to the same queue are
    // taken in this call as well.
    for (;;) {
        checkReadPosition(queue);
        int type = input_takeEntry(queue, event, device);
        if (type < 0) {
            return;
        }
        // Input and device events share one number range, with the device kinds above the last
        // input type.
        if (type > k_inputLastEventType) {
            handleDeviceEvent(device, type);
            continue;
        }
        event.type = static_cast<InputEventType>(type);
        if (event.type == InputEventType::GamepadButtonDown ||
            event.type == InputEventType::GamepadButtonUp || event.type == InputEventType::GamepadAxisMoved) {
            // The mapping rewrites the event in place before anyone sees it. A gamepad without a
            // mapping is passed on with its raw codes.
            if (const GameControllerMapping* mapping = m_devices[event.device.index()].mapping) {
                mapping->convertEvent(event);
            }
        }
        deliver(event);
    }
}

void InputDispatcher::processEvents(EventQueue& queue) {
    collectEvents(queue);
    dispatchEvents(queue);
}

// The callback gets the event by non-const reference and runs first, so its changes are what the
// handlers see. It cannot consume the event, whereas a handler that returns false ends the
// delivery.
void InputDispatcher::deliver(InputEvent& event) {
    if (m_callback) {
        m_callback(event);
    }
    // Handlers added or removed during the calls do not change who sees this event.
    InputHandler* handlers[k_maxHandlers];
    uint32_t count = m_handlerCount;
    // The whole array is copied, unused places included, but only the first count entries are
    // read.
    memcpy(handlers, m_handlers, sizeof(handlers)); // a fixed size copies inline
    for (uint32_t i = 0; i < count; ++i) {
        if (!handlers[i]->onInput(event, *this)) {
            return;
        }
    }
}

void InputDispatcher::raiseInputEvent(const InputEvent& event) {
    // The callback may modify what it receives, so it works on a copy and the caller's event stays
    // as it was.
    InputEvent copy = event;
    deliver(copy);
}

void InputDispatcher::raiseDeviceEvent(const InputDeviceEvent& event) {
    // Listeners registered during the calls hear the next event, not this one.
    InputDeviceListener* listeners[k_maxListeners];
    uint32_t count = m_listenerCount;
    memcpy(listeners, m_listeners, count * sizeof(InputDeviceListener*));
    for (uint32_t i = 0; i < count; ++i) {
        listeners[i]->onDeviceEvent(event, *this);
    }
}

void InputDispatcher::resetInputStates() {
    InputEvent event{};
    event.type = InputEventType::ResetInputStates;
    raiseInputEvent(event);
}

// Duplicates are not filtered: a handler added twice is called twice per event, and one removal
// takes out both entries.
void InputDispatcher::addInputHandler(InputHandler* handler) {
    if (m_handlerCount == k_maxHandlers) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "At most %u input handlers can be registered",
                               k_maxHandlers);
    }
    m_handlers[m_handlerCount++] = handler;
}

void InputDispatcher::removeInputHandler(InputHandler* handler) {
    removeAll(m_handlers, m_handlerCount, handler);
}

void InputDispatcher::addDeviceListener(InputDeviceListener* listener) {
    if (m_listenerCount == k_maxListeners) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "At most %u input device listeners can be registered",
                               k_maxListeners);
    }
    m_listeners[m_listenerCount++] = listener;
}

void InputDispatcher::removeDeviceListener(InputDeviceListener* listener) {
    removeAll(m_listeners, m_listenerCount, listener);
}

void InputDispatcher::playRumble(InputDeviceHandle device, float strength, int duration) {
    // Beyond 0 to 1 the 16-bit strength would wrap (1.5 gave 32766) or be undefined (negatives).
    float clamped = strength > 1.0f ? 1.0f : (strength > 0.0f ? strength : 0.0f);
    if (m_plumbing) {
        // The cast drops the fraction: 0.5 becomes 32767 and 1.0 becomes 65535.
        m_plumbing->rumble(device, static_cast<uint16_t>(clamped * 65535.0f),
                           static_cast<uint32_t>(duration));
    }
}

void InputDispatcher::stopRumble(InputDeviceHandle device) {
    if (m_plumbing) {
        m_plumbing->rumble(device, 0, 0);
    }
}

void InputDispatcher::stopRumble() {
    for (uint32_t word : m_handles) {
        // The low byte of each word is the handle, so an empty slot sends a stop for handle 0.
        stopRumble(InputDeviceHandle{static_cast<uint8_t>(word)});
    }
}

const char* InputDispatcher::getDeviceName(InputDeviceHandle device) const {
    // Handle 0 would index slot 0, which a handle such as 32 can occupy, so null is answered
    // before the lookup.
    return device.isNull() ? nullptr : m_devices[getDeviceIndex(device)].name;
}

InputDeviceType InputDispatcher::getDeviceType(InputDeviceHandle device) const {
    return m_devices[getDeviceIndex(device)].type;
}

GameControllerMapping* InputDispatcher::getGamepadMapping(InputDeviceHandle device) const {
    return m_devices[getDeviceIndex(device)].mapping;
}

InputDeviceHandle InputDispatcher::getFirstGamepad() const {
    for (uint32_t slot = 0; slot < k_maxDevices; ++slot) {
        if (m_devices[slot].type == InputDeviceType::Gamepad) {
            // The type is read from the device table and the handle from the parallel table of
            // words. Both use the same slot number and must be updated together.
            return InputDeviceHandle{static_cast<uint8_t>(m_handles[slot])};
        }
    }
    return InputDeviceHandle{};
}

InputOrigin InputDispatcher::getInputOrigin(const InputEvent& event) const {
    int code;
    switch (event.type) {
        case InputEventType::KeyDown:
        case InputEventType::KeyUp:
            code = static_cast<int>(event.key.key);
            break;
        case InputEventType::MouseButtonDown:
        case InputEventType::MouseButtonUp:
            code = static_cast<int>(event.mouse.button);
            break;
        case InputEventType::GamepadButtonDown:
        case InputEventType::GamepadButtonUp:
            code = static_cast<int>(event.gamepad.button);
            break;
        default:
            // Other event types have no single code to look up, so the back end is not asked.
            return InputOrigin::Unknown;
    }
    return getInputOrigin(event.device, event.type, code);
}

InputOrigin InputDispatcher::getInputOrigin(InputDeviceHandle device, InputEventType type, int code) const {
    return m_plumbing ? m_plumbing->getInputOrigin(device, type, code) : InputOrigin::Unknown;
}

void dumpInputDeviceInfo(TextWriter& writer, const InputDispatcher& dispatcher) {
    Span<const uint32_t> handles = dispatcher.deviceHandles();
    for (uint32_t slot = 0; slot < handles.size(); ++slot) {
        // The separator depends on the sink, not on the slot. If the sink starts empty and slot 2
        // has the first name, slots 0 to 2 write no separator, but slot 3 writes one even when it
        // has no name.
        if (writer.sink->position > 0) {
            writer.write(", ");
        }
        const char* name = dispatcher.getDeviceName(InputDeviceHandle{static_cast<uint8_t>(handles[slot])});
        if (name && *name) {
            writer.write(name);
        }
    }
}

} // namespace yorla
