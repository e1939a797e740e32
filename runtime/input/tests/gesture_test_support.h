// Touch events and clock ticks for the gesture and mapper tests.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "input/input_event.h"
#include "yl_runtime/yl_time.h"

namespace yorla {

// Ticks of `ms` milliseconds after a base one second in, so that no time is 0.
inline int64_t ticksAt(int64_t ms) {
    return (1000 + ms) * ylTime_clockFrequency() / 1000;
}

struct Finger {
    float x;
    float y;
    uint64_t id;
};

// Every finger listed is down; `mask` marks the changed ones (default: the last).
inline InputEvent touchEvent(InputEventType type, std::initializer_list<Finger> fingers, uint16_t mask = 0) {
    InputEvent event{};
    event.type = type;
    uint16_t count = 0;
    for (const Finger& finger : fingers) {
        event.touch.points[count] = TouchPoint{finger.x, finger.y, finger.id};
        ++count;
    }
    event.touch.count = count;
    event.touch.changedMask = mask != 0 ? mask : static_cast<uint16_t>(count ? 1u << (count - 1) : 0);
    return event;
}

inline InputEvent resizeEvent(int width, int height, int pixelWidth, int pixelHeight) {
    return InputEvent::fromWindowResize(width, height, pixelWidth, pixelHeight);
}

} // namespace yorla
