// Steps the input module's own files share: appending records to a queue with
// growth, taking the oldest entry out of one, and float-to-pixel truncation.
#pragma once

#include <cstdint>
#include <cstring>

#include "input/input_event.h"
#include "yl_core/event_queue.h"

namespace yorla {

// Appends with growth (by the capacity, at least four records); a queue that
// cannot grow stops the program with "Couldn't allocate space in the event buffer".
inline void input_appendEvent(EventQueue& queue, const InputEvent& event, int type) {
    // The common case, room without growth, copies the fixed size inline.
    if (void* payload = queue.addEvent(static_cast<int16_t>(type), sizeof(InputEvent))) {
        memcpy(payload, &event, sizeof(InputEvent));
    } else {
        queue.enqueueEvent(&event, sizeof(InputEvent), static_cast<int16_t>(type));
    }
}
// Appends a zeroed event of the type, with growth, for the caller to fill in place.
inline InputEvent& input_newEvent(EventQueue& queue, InputEventType type) {
    void* payload = queue.addEvent(static_cast<int16_t>(type), sizeof(InputEvent));
    if (!payload) {
        payload = queue.enqueueEvent(nullptr, sizeof(InputEvent), static_cast<int16_t>(type));
    }
    InputEvent* event = static_cast<InputEvent*>(payload);
    memset(static_cast<void*>(event), 0, sizeof(InputEvent));
    event->type = type;
    return *event;
}
inline void input_appendEvent(EventQueue& queue, const InputEvent& event) {
    input_appendEvent(queue, event, static_cast<int>(event.type));
}
inline void input_appendDeviceEvent(EventQueue& queue, const InputDeviceEvent& event, int type) {
    queue.enqueueEvent(&event, sizeof(InputDeviceEvent), static_cast<int16_t>(type));
}
inline void input_appendDeviceEvent(EventQueue& queue, const InputDeviceEvent& event) {
    input_appendDeviceEvent(queue, event, static_cast<int>(event.kind));
}

// Takes the oldest entry out of the queue and returns its type, -1 when the
// queue is empty. Entries of types up to 14 land in `event`, the others in
// `device`; what the entry does not hold reads as zero. Inline: the dispatcher
// takes every event of a frame through it.
inline int input_takeEntry(EventQueue& queue, InputEvent& event, InputDeviceEvent& device) {
    const YlRingRecord* record = reinterpret_cast<const YlRingRecord*>(queue.ring()->head);
    if (!record) {
        return -1;
    }
    int type = record->type;
    const void* payload = record + 1;
    // Copies of the fixed sizes stay inline; a record shorter than its kind is read as zero-filled.
    if (type > k_inputLastEventType) {
        if (record->payloadSize >= sizeof(InputDeviceEvent)) {
            memcpy(&device, payload, sizeof(InputDeviceEvent));
        } else {
            device = InputDeviceEvent{};
            memcpy(&device, payload, record->payloadSize);
        }
    } else if (record->payloadSize >= sizeof(InputEvent)) {
        memcpy(&event, payload, sizeof(InputEvent));
    } else {
        event = InputEvent{};
        memcpy(&event, payload, record->payloadSize);
    }
    queue.skipEvent();
    return type;
}

// Toward zero; NaN gives 0 and values beyond the 32-bit range saturate.
int32_t input_truncate(float value);

} // namespace yorla
