// The input mapper: an input handler that queues the raw events of a frame
// and, once per frame (mapInputEvents), runs the gesture recognisers over them
// and feeds each to its contexts, which write their states. Main thread only.
#pragma once

#include <cstdint>

#include "input/gesture.h"
#include "input/input_context.h"
#include "input/input_dispatcher.h"
#include "yl_core/dynarray.h"
#include "yl_core/span.h"

namespace yorla {

// What the contexts read of the mapper while it maps one event.
struct InputMapperState {
    int64_t currentTime; // clock ticks of this frame
    int64_t previousTime;
    TapGesture tap;
    int32_t tapResult;
    DoubleTapGesture doubleTap;
    int32_t doubleTapResult;
    DragGesture drag;
    int32_t dragResult;
    SwipeGesture swipe;
    int32_t swipeResult;
    PinchGesture pinch;
    int32_t pinchResult;
    float pinchStartDistance;
    // Mouse motion: the last mouse-move position and the motion of the current move (0 at the first).
    Vector2 lastMousePosition;
    Vector2 mouseDelta;
    bool mouseSeen;
};

class InputMapper : public InputHandler {
public:
    explicit InputMapper(YlAllocator* allocator);
    // Releases the event queue and the context list, not the contexts.
    ~InputMapper() override;
    InputMapper(const InputMapper&) = delete;
    InputMapper& operator=(const InputMapper&) = delete;

    // A reset (type 13) drops the queue and clears every state's flags and
    // modifiers; any other event is queued while the mapper is enabled. Always true.
    bool onInput(const InputEvent& event, const InputDispatcher& dispatcher) override;
    // The frame's mapping; nothing while disabled.
    void mapInputEvents();
    // The device type back to the default, the queue dropped, every state's flags and modifiers cleared.
    void resetInputFlags();
    // Every state's trigger counts cleared.
    void resetInputActions();
    // Releases the queue, every context's lists and the context list.
    void dispose();

    // Contexts are processed in the order added; the mapper does not own them.
    void addContext(InputContext* context);
    void removeContext(InputContext* context);
    Span<InputContext* const> contexts() const {
        return Span<InputContext* const>(m_contexts.data(), m_contexts.count());
    }

    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    bool* enabledField() { return &m_enabled; }
    InputDeviceType currentDeviceType() const { return m_currentDeviceType; }
    const InputMapperState& mapperState() const { return m_state; }
    uint32_t queuedEventCount() const { return m_events.count(); }

private:
    void clearFlagsOfEveryState();
    void updateGestures(const InputEvent& event);

    DynArray<InputContext*> m_contexts;
    InputMapperState m_state;
    InputDeviceType m_currentDeviceType;
    bool m_enabled;
    DynArray<InputEvent> m_events;
    YlAllocator* m_allocator;
};

} // namespace yorla
