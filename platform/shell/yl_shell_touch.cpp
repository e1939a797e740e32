/*
 * Keeps the fingers now down in a packed array of slots, in the order they went down, and turns
 * each report into an event built from the whole array. A report is matched to its slot, the slot
 * is changed, and the event is filled from the result. Only a finger that leaves is removed after
 * the event is filled.
 */
#include "shell/yl_shell_touch.h"

#include <cstring>

namespace {

// Both numbers must match, so the same finger number on two devices takes two slots. -1 means the
// finger is not down.
int32_t findSlot(const YlShellTouchTracker* tracker, int64_t touchId, int64_t fingerId) {
    for (int32_t i = 0; i < tracker->count; ++i) {
        if (tracker->slots[i].touchId == touchId && tracker->slots[i].fingerId == fingerId) {
            return i;
        }
    }
    return -1;
}

// Copies the slots as they stand, so a caller stores the new position first. With `allChanged`
// set, `changedSlot` does not matter.
void fillEvent(const YlShellTouchTracker* tracker, YlShellEventType type, int32_t changedSlot,
               bool allChanged, YlShellEvent* event) {
    event->type = type;
    event->numTouches = tracker->count;
    std::memset(event->touches, 0, sizeof(event->touches));
    for (int32_t i = 0; i < tracker->count; ++i) {
        event->touches[i].identifier = tracker->slots[i].identifier;
        event->touches[i].x = tracker->slots[i].x;
        event->touches[i].y = tracker->slots[i].y;
        event->touches[i].changed = allChanged || i == changedSlot;
    }
}

void removeSlot(YlShellTouchTracker* tracker, int32_t index) {
    // Keep the order in which the touches went down.
    for (int32_t i = index; i + 1 < tracker->count; ++i) {
        tracker->slots[i] = tracker->slots[i + 1];
    }
    --tracker->count;
    // The shift leaves a second copy of the last touch just past the new count; it is cleared
    // here.
    tracker->slots[tracker->count] = YlShellTouchSlot{};
}

} // namespace

void ylShellTouch_reset(YlShellTouchTracker* tracker) {
    const uint64_t lastIdentifier = tracker->lastIdentifier;
    *tracker = YlShellTouchTracker{};
    // Identifiers are never reused, so a recogniser still holding an old one
    // cannot mistake a new touch for it.
    tracker->lastIdentifier = lastIdentifier;
}

bool ylShellTouch_apply(YlShellTouchTracker* tracker, YlShellFingerAction action, int64_t touchId,
                        int64_t fingerId, float x, float y, YlShellEvent* event) {
    int32_t slot = findSlot(tracker, touchId, fingerId);
    switch (action) {
        case YlShellFingerAction::down:
            if (slot >= 0) {
                // A second down for a finger already down: take it as a move.
                tracker->slots[slot].x = x;
                tracker->slots[slot].y = y;
                fillEvent(tracker, YlShellEventType::touchesMoved, slot, false, event);
                return true;
            }
            // The refused finger gets no slot, so its later moves and its lift yield nothing
            // either, even once another finger has left.
            if (tracker->count >= k_shellMaxTouchPoints) {
                return false;
            }
            slot = tracker->count++;
            tracker->slots[slot].touchId = touchId;
            tracker->slots[slot].fingerId = fingerId;
            // Incremented before use: from a zeroed tracker the first touch gets 1, and 0 is not
            // given out.
            tracker->slots[slot].identifier = ++tracker->lastIdentifier;
            tracker->slots[slot].x = x;
            tracker->slots[slot].y = y;
            fillEvent(tracker, YlShellEventType::touchesBegan, slot, false, event);
            return true;
        case YlShellFingerAction::move:
            if (slot < 0) {
                return false;
            }
            tracker->slots[slot].x = x;
            tracker->slots[slot].y = y;
            fillEvent(tracker, YlShellEventType::touchesMoved, slot, false, event);
            return true;
        case YlShellFingerAction::up:
        case YlShellFingerAction::cancel:
            if (slot < 0) {
                return false;
            }
            tracker->slots[slot].x = x;
            tracker->slots[slot].y = y;
            // The event still lists the finger that leaves.
            fillEvent(tracker,
                      action == YlShellFingerAction::up ? YlShellEventType::touchesEnded
                                                        : YlShellEventType::touchesCancelled,
                      slot, false, event);
            // With three down and the second lifted, the event lists three; then the third moves
            // to index 1 and the count is 2.
            removeSlot(tracker, slot);
            return true;
    }
    return false;
}

bool ylShellTouch_cancelAll(YlShellTouchTracker* tracker, YlShellEvent* event) {
    if (tracker->count == 0) {
        return false;
    }
    // Filled before the reset empties the slots. A later lift of one of these fingers finds no
    // slot and yields no second ending.
    fillEvent(tracker, YlShellEventType::touchesCancelled, -1, true, event);
    ylShellTouch_reset(tracker);
    return true;
}
