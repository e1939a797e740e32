// Steps the input module's own files share: appending records to a queue with
// growth, taking the oldest entry out of one, and float-to-pixel truncation.
#pragma once

#include <cstdint>

#include "input/input_event.h"
#include "yl_core/event_queue.h"

namespace yorla {

// Appends with growth (by the capacity, at least four records); a queue that
// cannot grow stops the program with "Couldn't allocate space in the event buffer".
inline void input_appendEvent(EventQueue& queue, const InputEvent& event, int type) {
    queue.enqueueEvent(&event, sizeof(InputEvent), static_cast<int16_t>(type));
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
// `device`; what the entry does not hold reads as zero.
int input_takeEntry(EventQueue& queue, InputEvent& event, InputDeviceEvent& device);

// Toward zero; NaN gives 0 and values beyond the 32-bit range saturate.
int32_t input_truncate(float value);

} // namespace yorla
