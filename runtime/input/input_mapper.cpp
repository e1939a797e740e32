/*
 * Collects raw input events between frames and turns them into context state once per frame.
 * onInput only appends to the queue or handles a reset. mapInputEvents then clears the last
 * frame's actions, reads the clock, ticks the enabled contexts, passes each queued event first
 * through the gesture recognisers and then to those contexts, ages the time-since-fired counters
 * and empties the queue. Contexts read the recognisers' results from m_state, so gestures must be
 * updated before an event is handed on.
 */
#include "input/input_mapper.h"

#include <cstring>

#include "input/input_mapper_internal.h"
#include "yl_runtime/yl_time.h"

namespace yorla {

namespace {

InputMapperClock s_clock = ylTime_clocks;

constexpr uint32_t k_reservedEvents = 256;

} // namespace

void inputMapper_setClock(InputMapperClock clock) {
    s_clock = clock ? clock : ylTime_clocks;
}

InputMapper::InputMapper(YlAllocator* allocator)
    : m_contexts(allocator), m_currentDeviceType(input_defaultInputDeviceType), m_enabled(true),
      m_events(allocator), m_allocator(allocator) {
    // The zero fill supplies the starting values, among them mouseSeen false, so that the first
    // mouse move reports no motion.
    memset(static_cast<void*>(&m_state), 0, sizeof(m_state));
}

InputMapper::~InputMapper() = default;

void InputMapper::clearFlagsOfEveryState() {
    m_currentDeviceType = input_defaultInputDeviceType;
    m_events.clear();
    for (InputContext* context : m_contexts) {
        context->state()->resetFlags();
    }
}

bool InputMapper::onInput(const InputEvent& event, const InputDispatcher&) {
    // A reset is honoured even while the mapper is disabled, and it discards the events queued
    // before it.
    if (event.type == InputEventType::ResetInputStates) {
        clearFlagsOfEveryState();
        return true;
    }
    if (m_enabled) {
        if (m_events.capacity() == 0) {
            m_events.reserve(k_reservedEvents);
        }
        m_events.push_back(event);
        // Changes when the event is queued, not when it is mapped, so readers see the new device
        // type before mapInputEvents runs.
        m_currentDeviceType = input_deviceTypeOfEvent(event.type);
    }
    return true;
}

void InputMapper::updateGestures(const InputEvent& event) {
    // The recognisers get the frame's clock reading as the time of each event, so events of one
    // frame count as simultaneous.
    const int64_t now = m_state.currentTime;
    m_state.tapResult = gesture_updateTap(m_state.tap, event, now);
    m_state.doubleTapResult = gesture_updateDoubleTap(m_state.doubleTap, event, now);
    m_state.dragResult = gesture_updateDrag(m_state.drag, event, now);
    m_state.swipeResult = gesture_updateSwipe(m_state.swipe, event, now);
    m_state.pinchResult = gesture_updatePinch(m_state.pinch, event);
    if (m_state.pinchResult == k_gestureStarted) {
        m_state.pinchStartDistance = gesture_getPinchDistance(m_state.pinch);
    }
    if (event.type == InputEventType::MouseMove) {
        Vector2 position{static_cast<float>(event.mouse.x), static_cast<float>(event.mouse.y)};
        m_state.mouseDelta = m_state.mouseSeen ? Vector2{position.x - m_state.lastMousePosition.x,
                                                         position.y - m_state.lastMousePosition.y}
                                               : Vector2{0.0f, 0.0f};
        m_state.lastMousePosition = position;
        m_state.mouseSeen = true;
    }
}

void InputMapper::mapInputEvents() {
    // While disabled the stored clock reading is not renewed, so the first mapping afterwards
    // measures elapsed time across the whole pause.
    if (!m_enabled) {
        return;
    }
    for (InputContext* context : m_contexts) {
        context->state()->resetActions();
    }
    m_state.previousTime = m_state.currentTime;
    m_state.currentTime = s_clock();
    m_state.tapResult = m_state.doubleTapResult = m_state.dragResult = 0;
    m_state.swipeResult = m_state.pinchResult = 0;
    for (InputContext* context : m_contexts) {
        if (context->isEnabled()) {
            context->tick(*context->state());
        }
    }
    for (const InputEvent& event : m_events) {
        updateGestures(event);
        for (InputContext* context : m_contexts) {
            if (context->isEnabled()) {
                context->handleInputEvent(event, *context->state(), m_state);
            }
        }
    }
    const int64_t elapsed = ylTime_deltaMillis(m_state.currentTime, m_state.previousTime);
    for (InputContext* context : m_contexts) {
        if (!context->isEnabled()) {
            continue;
        }
        InputState& state = *context->state();
        for (uint32_t a = 0; a < state.actionCount && a < k_inputStateSlots; ++a) {
            // A negative value does not age; it stays until the action triggers again and sets it
            // to 0. The sum is formed in 64 bits before narrowing: 32,760 plus 16 ms gives 32,776,
            // which becomes -2.
            int16_t& millis = state.millisSinceFired[a];
            if (state.triggerCounts[a] != 0) {
                millis = 0;
            } else if (millis >= 0) {
                // Past 32,767 ms the value freezes at -2 ("longer ago").
                int64_t sum = millis + elapsed;
                millis = sum >= 32768 ? -2 : static_cast<int16_t>(sum);
            }
        }
    }
    m_events.clear();
}

void InputMapper::resetInputFlags() {
    clearFlagsOfEveryState();
}

void InputMapper::resetInputActions() {
    for (InputContext* context : m_contexts) {
        context->state()->resetActions();
    }
}

// Calls into the contexts, so they must still exist here; the destructor does not touch them.
void InputMapper::dispose() {
    m_events.dispose();
    for (InputContext* context : m_contexts) {
        context->dispose();
    }
    m_contexts.dispose();
    m_allocator = nullptr;
}

void InputMapper::addContext(InputContext* context) {
    m_contexts.push_back(context);
}

void InputMapper::removeContext(InputContext* context) {
    m_contexts.remove(context);
}

} // namespace yorla
