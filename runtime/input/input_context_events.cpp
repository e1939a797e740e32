// Matching one event against a context's mappings: actions with their
// modifiers and gestures, flags and ranges, and the per-frame tick.
#include "input/input_context.h"

#include "input/binding_text.h"
#include "input/input_context_internal.h"
#include "input/input_mapper.h"
#include "yl_runtime/yl_error.h"

namespace yorla {

namespace {

// The key, button byte or button number of a key, mouse-button or gamepad-button event.
bool eventCode(const InputEvent& event, int64_t* code) {
    // The output is written only when the result is true. Touch, scroll, move and axis events
    // carry no code and return false, so callers must test the result before they compare the
    // code.
    switch (event.type) {
        case InputEventType::KeyDown:
        case InputEventType::KeyUp:
            *code = static_cast<int64_t>(event.key.key);
            return true;
        case InputEventType::MouseButtonDown:
        case InputEventType::MouseButtonUp:
            *code = static_cast<int64_t>(event.mouse.button);
            return true;
        case InputEventType::GamepadButtonDown:
        case InputEventType::GamepadButtonUp:
            *code = static_cast<int64_t>(event.gamepad.button);
            return true;
        default:
            return false;
    }
}

// Keeps one action's modifier bit up to date across events. Modifier 0 means none is required, so
// the bit is simply set and the test in handleInputEvent passes. With modifier 40, a press of 40
// sets the bit, a press of 65 leaves it alone, and the release of 40 clears it. Only events of the
// mapping's own device get here, so the modifier is compared with that device's codes.
void updateModifier(uint32_t& word, uint32_t bit, int16_t modifier, const InputEvent& event) {
    if (modifier == 0) {
        word |= bit;
        return;
    }
    int64_t code = 0;
    if (eventCode(event, &code)) {
        if (code == modifier) {
            if (input_isEventTypePressed(event.type)) {
                word |= bit;
            } else {
                word &= ~bit;
            }
        }
    } else if (event.type == InputEventType::TouchBegan || event.type == InputEventType::TouchEnded) {
        // A touch has no code to match against, so a nonzero modifier counts as not held. A touch
        // mapping that asks for one therefore cannot fire on these two events.
        word &= ~bit;
    }
}

// Reads results that are already in the mapper's state and computes none, so the gestures must
// have been advanced with this event before the context sees it.
bool gestureFires(const InputActionMapping& mapping, const InputMapperState& mapper) {
    switch (mapping.origin) {
        case InputActionOrigin::Tap:
            return mapper.tapResult == k_gestureTap;
        case InputActionOrigin::DoubleTap:
            return mapper.doubleTapResult == k_gestureTap;
        case InputActionOrigin::DragStarted:
            return mapper.dragResult == k_gestureStarted;
        case InputActionOrigin::DragEnded:
            return mapper.dragResult == k_gestureEnded;
        case InputActionOrigin::Swipe:
            // For a swipe the mapping's code holds a direction, not a key or button code.
            return gesture_swipeStateMatchesDirection(SwipeState{mapper.swipeResult},
                                                      SwipeDirection{static_cast<uint16_t>(mapping.code)});
        case InputActionOrigin::MultiTouchStarted:
            return mapper.pinchResult == k_gestureStarted;
        // An origin without its own case lands here and behaves as MultiTouchEnded, so a new
        // gesture origin needs a case above.
        default: // MultiTouchEnded
            return mapper.pinchResult == k_gestureEnded;
    }
}

// Depends on the enumerator order: each origin from Tap onward is treated as a gesture. A plain
// event origin placed after Tap would skip the modifier and code checks.
bool isGestureOrigin(InputActionOrigin origin) {
    return origin >= InputActionOrigin::Tap;
}

// The value a range of this kind takes from the event, if it takes one.
bool rangeValue(InputRangeKind kind, const InputEvent& event, const InputMapperState& mapper, float* value) {
    // On false the output is untouched, and the caller then leaves the stored range at its last
    // value.
    const InputEventType type = event.type;
    const int k = static_cast<int>(kind);
    switch (kind) {
        case InputRangeKind::MouseX:
        case InputRangeKind::MouseY:
            if (type != InputEventType::MouseMove) {
                return false;
            }
            *value = static_cast<float>(kind == InputRangeKind::MouseX ? event.mouse.x : event.mouse.y);
            return true;
        case InputRangeKind::MouseDeltaX:
        case InputRangeKind::MouseDeltaY:
            if (type != InputEventType::MouseMove) {
                return false;
            }
            *value = kind == InputRangeKind::MouseDeltaX ? mapper.mouseDelta.x : mapper.mouseDelta.y;
            return true;
        case InputRangeKind::FirstWheel:
        case InputRangeKind::SecondWheel:
            if (type != InputEventType::MouseScroll) {
                return false;
            }
            *value = static_cast<float>(kind == InputRangeKind::FirstWheel ? event.scroll.x : event.scroll.y);
            return true;
        case InputRangeKind::TouchX:
        case InputRangeKind::TouchY:
            // Only the first touch point feeds these ranges, and only when bit 0 of the mask says
            // it changed. A mask of 2 is ignored, while a mask of 3 is taken.
            if ((type != InputEventType::TouchBegan && type != InputEventType::TouchEnded &&
                 type != InputEventType::TouchMoved) ||
                (event.touch.changedMask & 1u) == 0) {
                return false;
            }
            *value = kind == InputRangeKind::TouchX ? event.touch.points[0].x : event.touch.points[0].y;
            return true;
        case InputRangeKind::DragX:
        case InputRangeKind::DragY:
            // The position is rebuilt from the drag's start plus its offset: a start of 100 and an
            // offset of 30 give 130. The start and end of a drag write nothing.
            if (mapper.dragResult != k_gestureMoved) {
                return false;
            }
            *value = kind == InputRangeKind::DragX ? mapper.drag.startPosition.x + mapper.drag.offset.x
                                                   : mapper.drag.startPosition.y + mapper.drag.offset.y;
            return true;
        case InputRangeKind::DragDeltaX:
        case InputRangeKind::DragDeltaY:
            // The step since the previous offset, not the whole drag: an offset of 30 after one of
            // 22 gives 8.
            if (mapper.dragResult != k_gestureMoved) {
                return false;
            }
            *value = kind == InputRangeKind::DragDeltaX ? mapper.drag.offset.x - mapper.drag.previousOffset.x
                                                        : mapper.drag.offset.y - mapper.drag.previousOffset.y;
            return true;
        case InputRangeKind::PinchZoom:
            // Two fingers down on one pixel give no start distance: the zoom keeps its value.
            if ((mapper.pinchResult != k_gestureStarted && mapper.pinchResult != k_gestureMoved) ||
                mapper.pinchStartDistance == 0.0f) {
                // This return also guards the division below. With a start distance of 100, a
                // present distance of 150 gives a zoom of 1.5.
                return false;
            }
            *value = gesture_getPinchDistance(mapper.pinch) / mapper.pinchStartDistance;
            return true;
        case InputRangeKind::PinchCenterX:
        case InputRangeKind::PinchCenterY: {
            // Unlike the zoom, the center is taken only from a moving pinch, so a pinch that has
            // just started leaves the old center in place.
            if (mapper.pinchResult != k_gestureMoved) {
                return false;
            }
            Vector2 center = gesture_getPinchCenter(mapper.pinch);
            *value = kind == InputRangeKind::PinchCenterX ? center.x : center.y;
            return true;
        }
        case InputRangeKind::PinchCenterDeltaX:
        case InputRangeKind::PinchCenterDeltaY: {
            if (mapper.pinchResult != k_gestureMoved) {
                return false;
            }
            Vector2 delta = gesture_getPinchCenterDelta(mapper.pinch);
            *value = kind == InputRangeKind::PinchCenterDeltaX ? delta.x : delta.y;
            return true;
        }
        default:
            // Range kinds 6 to 11 stand for gamepad axes 0 to 5 in the same order, so kind 8
            // accepts only axis 2. Renumbering either enum breaks this subtraction. The axis value
            // is stored unscaled.
            if (k >= 6 && k <= 11) {
                if (type != InputEventType::GamepadAxisMoved || static_cast<int>(event.axis.axis) != k - 6) {
                    return false;
                }
                *value = static_cast<float>(event.axis.value);
                return true;
            }
            return false; // 14 and 24: never written
    }
}

// Movement that stops sends no event with a zero, so tick has to clear these kinds itself.
// Positions are left out because they must hold their last value while nothing moves.
bool isPerFrameDelta(InputRangeKind kind) {
    switch (kind) {
        case InputRangeKind::MouseDeltaX:
        case InputRangeKind::MouseDeltaY:
        case InputRangeKind::DragDeltaX:
        case InputRangeKind::DragDeltaY:
        case InputRangeKind::PinchCenterDeltaX:
        case InputRangeKind::PinchCenterDeltaY:
            return true;
        default:
            return false;
    }
}

// Counts grow to the highest mapped index + 1; the new entries start at zero.
void growCounts(InputState& state, int highestAction, int highestRange) {
    // An index of -1 gives a count of 0 and grows nothing. With a count of 3 and a highest index
    // of 5, entries 3 to 5 are cleared and the count becomes 6. Entries below the old count keep
    // their values, and the count does not shrink.
    uint32_t actions = static_cast<uint32_t>(highestAction + 1);
    for (uint32_t i = state.actionCount; i < actions; ++i) {
        state.triggerCounts[i] = 0;
    }
    if (actions > state.actionCount) {
        state.actionCount = actions;
    }
    uint32_t ranges = static_cast<uint32_t>(highestRange + 1);
    for (uint32_t i = state.rangeCount; i < ranges; ++i) {
        state.ranges[i] = 0.0f;
    }
    if (ranges > state.rangeCount) {
        state.rangeCount = ranges;
    }
}

} // namespace

// Run this before a frame's events are handled: a tick after them would wipe the deltas they had
// just written.
void InputContext::tick(InputState& state) const {
    // Growing comes first because it zeroes new entries, which would otherwise overwrite the zoom
    // of 1 set below.
    growCounts(state, m_highestAction, m_highestRange);
    for (const InputRangeMapping& mapping : m_ranges) {
        if (isPerFrameDelta(mapping.kind)) {
            state.ranges[mapping.range] = 0.0f;
        } else if (mapping.kind == InputRangeKind::PinchZoom && state.ranges[mapping.range] == 0.0f) {
            // A zoom of 0 is taken as not yet set and becomes the neutral factor 1. Other values
            // stay, so a zoom of 1.5 survives from frame to frame.
            state.ranges[mapping.range] = 1.0f;
        }
    }
}

// Passes the event through the actions, the flags and the ranges without stopping at the first
// match, so one event can fire several actions and also move a range. The result is true when an
// action fired or a flag or range mapping accepted the event, even if the stored value did not
// change.
bool InputContext::handleInputEvent(const InputEvent& event, InputState& state,
                                    const InputMapperState& mapperState) const {
    const InputDeviceType device = input_deviceTypeOfEvent(event.type);
    // Lets flagged mouse-button events past the device mask below when the context has opted in.
    // Mouse moves and scrolls still need their device in the mask.
    const bool mouseOnly = m_mouseOnlyButtons && (event.flags & k_inputEventMouseOnly) != 0 &&
                           (event.type == InputEventType::MouseButtonDown ||
                            event.type == InputEventType::MouseButtonUp);
    if ((m_deviceTypeMask & inputContext_bit(static_cast<int>(device))) == 0 && !mouseOnly) {
        return false;
    }
    // This must precede the first write: an entry that was incremented while still outside the
    // count would be zeroed by the next growth.
    growCounts(state, m_highestAction, m_highestRange);
    bool handled = false;
    const bool isTouch = device == InputDeviceType::Touch;

    for (const InputActionMapping& mapping : m_actions) {
        if (input_deviceTypeFromInputAction(mapping.origin) != device) {
            continue;
        }
        bool fires;
        if (isGestureOrigin(mapping.origin)) {
            fires = gestureFires(mapping, mapperState);
        } else {
            if (isTouch && mapping.code != k_inputAnyCode &&
                (mapping.origin == InputActionOrigin::TouchBegan ||
                 mapping.origin == InputActionOrigin::TouchEnded)) {
                ylErr_callFatalHandler(__FILE__, __LINE__,
                                       "Touch action mapping with code %d; only -1 is allowed", mapping.code);
            }
            // Modifier bits are updated even when the event is not the one this mapping waits for,
            // because the modifier's own press arrives earlier as a separate event. For code 65
            // with modifier 40, the press of 40 only sets the bit, and the later press of 65 finds
            // it set and fires.
            const uint32_t bit = inputContext_bit(mapping.action);
            updateModifier(state.firstModifierBits, bit, mapping.firstModifier, event);
            updateModifier(state.secondModifierBits, bit, mapping.secondModifier, event);
            fires = false;
            if ((state.firstModifierBits & bit) != 0 && (state.secondModifierBits & bit) != 0) {
                if (mapping.origin == InputActionOrigin::AnyKeyDown) {
                    // The mapping's code is not consulted here, so a key press fires whatever key
                    // it is, as long as both modifier bits are set.
                    fires = event.type == InputEventType::KeyDown;
                } else if (static_cast<int>(event.type) == static_cast<int>(mapping.origin)) {
                    // The comparison above relies on InputEventType and InputActionOrigin giving
                    // the same number to the same plain event. The code is then checked unless the
                    // mapping accepts any.
                    int64_t code = 0;
                    fires =
                        mapping.code == k_inputAnyCode || (eventCode(event, &code) && code == mapping.code);
                }
            }
        }
        if (fires) {
            // This is a count, not a flag: two mappings of one action that both fire on the same
            // event add 2.
            ++state.triggerCounts[mapping.action];
            handled = true;
        }
    }

    for (const InputFlagMapping& mapping : m_flags) {
        if (input_deviceTypeFromInputFlag(mapping.origin) != device) {
            continue;
        }
        const uint32_t bit = inputContext_bit(mapping.flag);
        // Touch flags follow the pinch state's touch count instead of a code. With code 2 the flag
        // is set while the count is exactly 2, and a count of 3 clears it again. The event counts
        // as handled either way.
        if (event.type == InputEventType::TouchBegan || event.type == InputEventType::TouchEnded) {
            state.flags =
                mapperState.pinch.count == mapping.code ? (state.flags | bit) : (state.flags & ~bit);
            handled = true;
            continue;
        }
        int64_t code = 0;
        // The wildcard matches nothing here, since a held flag needs one particular code whose
        // release can clear it.
        if (mapping.code != k_inputAnyCode && eventCode(event, &code) && code == mapping.code) {
            state.flags = input_isEventTypePressed(event.type) ? (state.flags | bit) : (state.flags & ~bit);
            handled = true;
        }
    }

    for (const InputRangeMapping& mapping : m_ranges) {
        if (inputContext_deviceTypeOfRangeKind(mapping.kind) != device) {
            continue;
        }
        float value = 0.0f;
        if (rangeValue(mapping.kind, event, mapperState, &value)) {
            // The new value replaces the stored one and is not added to it, so among several
            // mappings of one range the last to accept the event wins.
            state.ranges[mapping.range] = value;
            handled = true;
        }
    }
    return handled;
}

} // namespace yorla
