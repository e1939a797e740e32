// The state a context maps events into: action counts, flags, ranges and the
// time since each action.
#include "input/input_context.h"

#include <cmath>
#include <cstring>

#include "input/input_context_internal.h"

namespace yorla {

InputState::InputState() {
    // Zeroes counts, flags and ranges in one go; the -1 written afterwards marks an action as not
    // fired yet, since 0 would read as fired just now.
    memset(static_cast<void*>(this), 0, sizeof(*this));
    for (int16_t& millis : millisSinceFired) {
        millis = -1;
    }
}

uint32_t InputState::actionTriggered(int action) const {
    return action >= 0 && static_cast<uint32_t>(action) < actionCount ? triggerCounts[action] : 0;
}

bool InputState::getFlag(int flag) const {
    return (flags & inputContext_bit(flag)) != 0;
}

float InputState::getRange(int range) const {
    return range >= 0 && static_cast<uint32_t>(range) < rangeCount ? ranges[range] : 0.0f;
}

// Scales both axes by 32768, then limits the length to 1 without changing direction: (32767,
// 32767) has length about 1.41 and becomes about (0.71, 0.71). Shorter vectors keep their length,
// so a half tilt stays a half tilt.
Vector2 InputState::getNormalizedRange(int rx, int ry) const {
    float x = getRange(rx) / 32768.0f;
    float y = getRange(ry) / 32768.0f;
    float length = std::sqrt(x * x + y * y);
    if (length <= 1e-5f) {
        return Vector2{0.0f, 0.0f};
    }
    if (length > 1.0f) {
        return Vector2{x / length, y / length};
    }
    return Vector2{x, y};
}

bool InputState::getSecondsSinceLastAction(int action, float* seconds) const {
    // On false the output is left untouched, so callers must test the result first. 1500 ms gives
    // 1.5.
    if (action < 0 || action >= k_inputStateSlots || millisSinceFired[action] < 0) {
        return false;
    }
    *seconds = static_cast<float>(millisSinceFired[action]) * 0.001f;
    return true;
}

void InputState::resetFlags() {
    flags = 0;
    firstModifierBits = 0;
    secondModifierBits = 0;
}

void InputState::resetActions() {
    memset(triggerCounts, 0, sizeof(triggerCounts));
}

void InputState::resetRanges() {
    // Slots at or above rangeCount keep their values; getRange reads them as 0 anyway.
    for (uint32_t i = 0; i < rangeCount && i < k_inputStateSlots; ++i) {
        ranges[i] = 0.0f;
    }
}

} // namespace yorla
