// Turns fingers reported one by one into touch events that list every touch
// currently down.
#pragma once

#include "shell/yl_shell.h"

struct YlShellTouchSlot {
    int64_t touchId;     // the device's number; finger numbers are per device
    int64_t fingerId;    // the device's number for the finger
    uint64_t identifier; // the number the application sees
    float x;
    float y;
};

struct YlShellTouchTracker {
    YlShellTouchSlot slots[k_shellMaxTouchPoints];
    int32_t count;
    uint64_t lastIdentifier;
};

void ylShellTouch_reset(YlShellTouchTracker* tracker);

// Applies one finger report. Returns true and fills the touch part of `event`
// (type, count, points) when the report yields an event. A finger beyond the
// eighth, and moves or lifts of fingers that are not down, yield none.
bool ylShellTouch_apply(YlShellTouchTracker* tracker, YlShellFingerAction action, int64_t touchId,
                        int64_t fingerId, float x, float y, YlShellEvent* event);

// Cancels every touch (focus lost, suspended). Returns false when none was down.
bool ylShellTouch_cancelAll(YlShellTouchTracker* tracker, YlShellEvent* event);
