/*
 * Recognises taps, double taps, drags, swipes and pinches from a stream of input events. Each
 * update function advances a state struct owned by the caller and returns a code for what this
 * event completed, so each gesture needs its own struct and must see the events in order.
 * Positions are in pixels while the thresholds are in points, so the tap, drag and swipe structs
 * keep a scale taken from resize events. Time limits are checked only when an event arrives;
 * nothing expires between events. The pinch uses neither scale nor time, and its getters read the
 * positions the last update stored.
 */
#include "input/gesture.h"

#include <cmath>

#include "services/yl_screen.h"
#include "yl_runtime/yl_time.h"

namespace yorla {

namespace {

constexpr float k_radiansToDegrees = 57.29578f;

bool isTouchEvent(InputEventType type) {
    // Relies on the enum keeping the touch types next to each other, from TouchBegan to
    // TouchMoved.
    return type >= InputEventType::TouchBegan && type <= InputEventType::TouchMoved;
}

Vector2 positionOf(const TouchPoint& point) {
    return Vector2{point.x, point.y};
}

float squaredDistance(Vector2 a, Vector2 b) {
    float dx = a.x - b.x;
    float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Returns true when the event was handled as far as the caller goes: a resize
// (the scale follows it) or a type below the touch events. A touch event finds
// a scale still unset at 1.
bool updateScale(float& scale, const InputEvent& event) {
    if (event.type == InputEventType::WindowResize) {
        // A window narrower than one point (a 1-pixel window at scale 3 rounds
        // to 0) keeps the scale: dividing by it would make every threshold infinite.
        if (event.resize.width != 0) {
            // Pixels per point: 1170 pixels over 390 points gives 3.
            scale = static_cast<float>(event.resize.pixelWidth) / static_cast<float>(event.resize.width);
        }
        return true;
    }
    if (event.type < InputEventType::TouchBegan) {
        return true;
    }
    // A scale of 0 means no resize has been seen. Left at 0, it would make every limit 0, and
    // withinPoints would fail even for a finger that did not move.
    if (scale == 0.0f && isTouchEvent(event.type)) {
        scale = 1.0f;
    }
    return false;
}

bool withinPoints(Vector2 a, Vector2 b, float points, float scale) {
    float limit = points * scale;
    // Compares squares to avoid a root. The limit itself is outside: at scale 2, 20 points are 40
    // pixels, and a distance of exactly 40 fails.
    return squaredDistance(a, b) < limit * limit;
}

// When the event happened: its own time where it carries one, else `now`.
int64_t timeOf(const InputEvent& event, int64_t now) {
    return event.time != 0 ? event.time : now;
}

// True when the pixel lies outside the window's safe area; a window without insets has none.
bool outsideSafeArea(Vector2 p) {
    YlShellInsets insets = ylScreen_safeAreaInsets();
    if (insets.left == 0.0f && insets.top == 0.0f && insets.right == 0.0f && insets.bottom == 0.0f) {
        return false;
    }
    // Insets and bounds are in points and the touch is in pixels, hence the scale. With a height
    // of 800, a bottom inset of 34 and scale 3, touches below (800 - 68) * 3 = 2196 are outside.
    YlShellRect bounds = ylScreen_windowBounds();
    float scale = ylScreen_scale();
    float left = insets.left * scale;
    float right = (bounds.width - insets.right) * scale;
    float top = insets.top * scale;
    // The bottom inset counts twice: the band above the home indicator stays free too.
    float bottom = (bounds.height - 2.0f * insets.bottom) * scale;
    return p.x < left || p.x > right || p.y < top || p.y > bottom;
}

} // namespace

// Watches one touch from its start to its release; touchId 0 means none is watched. Only the start
// and release positions are compared, so movement in between does not matter.
int gesture_updateTap(TapGesture& tap, const InputEvent& event, int64_t frameTime) {
    const int64_t now = timeOf(event, frameTime);
    // Comes before the event type is looked at, so a release more than 300 ms after the start
    // finds no watched touch and cannot count as a tap.
    if (tap.touchId != 0 && ylTime_deltaMillis(now, tap.startTime) > 300) {
        tap.touchId = 0;
    }
    if (updateScale(tap.scale, event)) {
        return k_gestureNothing;
    }
    const TouchPoint* point = event.touch.singlePoint();
    if (event.type == InputEventType::TouchBegan) {
        // Each new touch drops the one watched before. When singlePoint gives no point, nothing is
        // watched and the following release is no tap.
        tap.touchId = 0;
        tap.startTime = now;
        if (point) {
            tap.touchId = point->id;
            tap.startPosition = positionOf(*point);
        }
    } else if (event.type == InputEventType::TouchEnded && point && tap.touchId != 0 &&
               point->id == tap.touchId) {
        tap.touchId = 0;
        if (withinPoints(positionOf(*point), tap.startPosition, 20.0f, tap.scale)) {
            return k_gestureTap;
        }
    }
    return k_gestureNothing;
}

// Builds on gesture_updateTap: the first tap is remembered, and a later one close enough in time
// and place completes the gesture. Time runs from release to release, so after a first tap
// released at 1000 ms the second must be released by 1500 ms.
int gesture_updateDoubleTap(DoubleTapGesture& doubleTap, const InputEvent& event, int64_t frameTime) {
    const int64_t now = timeOf(event, frameTime);
    if (doubleTap.firstTapTime != 0 && ylTime_deltaMillis(now, doubleTap.firstTapTime) > 500) {
        doubleTap.firstTapTime = 0;
    }
    if (event.type < InputEventType::TouchBegan ||
        gesture_updateTap(doubleTap.tap, event, now) != k_gestureTap) {
        return k_gestureNothing;
    }
    if (doubleTap.firstTapTime != 0) {
        // Compares where the two touches began, not where they were lifted.
        return withinPoints(doubleTap.tap.startPosition, doubleTap.firstTapPosition, 100.0f,
                            doubleTap.tap.scale)
                   ? k_gestureTap
                   : k_gestureNothing;
    }
    doubleTap.firstTapTime = now;
    doubleTap.firstTapPosition = doubleTap.tap.startPosition;
    return k_gestureNothing;
}

// A touch starts as Candidate and becomes Dragging once it is old enough and has moved far enough.
// Offsets are measured in pixels from the start position, and previousOffset holds the one before,
// so their difference is the latest step.
int gesture_updateDrag(DragGesture& drag, const InputEvent& event, int64_t frameTime) {
    const int64_t now = timeOf(event, frameTime);
    if (updateScale(drag.scale, event)) {
        return k_gestureNothing;
    }
    const int count = event.touch.count;
    const Vector2 point0 = positionOf(event.touch.points[0]);
    // A touch starting outside the safe area blocks dragging until a touch ends or is cancelled,
    // since a new TouchBegan does not leave Blocked. A drag already running is reported as ended,
    // so the caller sees an end for its start.
    if (event.type == InputEventType::TouchBegan && count == 1 && outsideSafeArea(point0)) {
        bool wasDragging = drag.state == DragState::Dragging;
        drag.state = DragState::Blocked;
        return wasDragging ? k_gestureEnded : k_gestureNothing;
    }
    switch (event.type) {
        case InputEventType::TouchEnded:
        case InputEventType::TouchCancelled: {
            bool wasDragging = drag.state == DragState::Dragging;
            drag.state = DragState::Idle;
            return wasDragging ? k_gestureEnded : k_gestureNothing;
        }
        case InputEventType::TouchBegan:
            drag.startTime = now;
            if (count == 1 && drag.state != DragState::Blocked) {
                drag.startPosition = point0;
                drag.offset = Vector2{0.0f, 0.0f};
                drag.previousOffset = Vector2{0.0f, 0.0f};
                drag.state = DragState::Candidate;
            }
            return k_gestureNothing;
        case InputEventType::TouchMoved:
            // A move with more than one finger is ignored but keeps the state, so a drag resumes
            // when a single finger moves again.
            if (count != 1) {
                return k_gestureNothing;
            }
            if (drag.state == DragState::Candidate) {
                // No drag starts in the first 100 ms. A finger that covers 200 points or more in
                // that time is too fast for a drag, and the touch is given up.
                if (ylTime_deltaMillis(now, drag.startTime) < 100) {
                    if (!withinPoints(point0, drag.startPosition, 200.0f, drag.scale)) {
                        drag.state = DragState::Idle;
                    }
                    return k_gestureNothing;
                }
                if (withinPoints(point0, drag.startPosition, 21.0f, drag.scale)) {
                    return k_gestureNothing;
                }
                drag.state = DragState::Dragging;
                // The old offset is still zero here, so the first step contains the whole distance
                // covered while waiting.
                drag.previousOffset = drag.offset;
                drag.offset = Vector2{point0.x - drag.startPosition.x, point0.y - drag.startPosition.y};
                return k_gestureStarted;
            }
            if (drag.state == DragState::Dragging) {
                drag.previousOffset = drag.offset;
                drag.offset = Vector2{point0.x - drag.startPosition.x, point0.y - drag.startPosition.y};
                return k_gestureMoved;
            }
            return k_gestureNothing;
        default:
            return k_gestureNothing;
    }
}

// Follows one finger and gives its verdict on release. Moves only keep the touch alive or drop it;
// the direction is judged from the start and release positions.
int gesture_updateSwipe(SwipeGesture& swipe, const InputEvent& event, int64_t frameTime) {
    const int64_t now = timeOf(event, frameTime);
    if (updateScale(swipe.scale, event)) {
        return k_gestureNothing;
    }
    const TouchPoint& point = event.touch.points[0];
    const bool single = event.touch.count == 1;
    switch (event.type) {
        case InputEventType::TouchBegan:
            swipe.touchId = 0;
            swipe.startTime = now;
            swipe.lastMoveTime = now;
            if (single) {
                swipe.touchId = point.id;
                swipe.startPosition = positionOf(point);
                swipe.angle = 0.0f;
            }
            return k_gestureNothing;
        case InputEventType::TouchMoved: {
            if (!single || swipe.touchId == 0 || point.id != swipe.touchId) {
                return k_gestureNothing;
            }
            // The motion must be short and without pauses: a move over 300 ms after the start, or
            // over 80 ms after the previous one, drops the touch.
            if (ylTime_deltaMillis(now, swipe.startTime) > 300 ||
                ylTime_deltaMillis(now, swipe.lastMoveTime) > 80) {
                swipe.touchId = 0;
                return k_gestureNothing;
            }
            // The direction of motion so far; a path that turns by more than 45 degrees is no flick.
            float angle = std::atan2(point.y - swipe.startPosition.y, point.x - swipe.startPosition.x);
            // Equal times mean that no later move has been accepted yet, so this one sets the
            // reference angle. Later angles are compared with it, not with each other.
            if (swipe.lastMoveTime == swipe.startTime) {
                swipe.angle = angle;
            } else {
                // Wraps the difference into half a turn either way. From 3.1 to -3.1 radians the
                // plain difference is -6.2, about 355 degrees, while the real turn is about 5.
                float turn = std::remainder(angle - swipe.angle, 6.28318531f);
                if (std::fabs(turn) * k_radiansToDegrees > 45.0f) {
                    swipe.touchId = 0;
                    return k_gestureNothing;
                }
            }
            swipe.lastMoveTime = now;
            return k_gestureNothing;
        }
        case InputEventType::TouchEnded: {
            uint64_t watched = swipe.touchId;
            // Cleared before the checks, so a release ends the watch whatever the verdict; the
            // copy serves the comparison below.
            swipe.touchId = 0;
            if (!single || watched == 0 || point.id != watched ||
                ylTime_deltaMillis(now, swipe.lastMoveTime) > 80) {
                return k_gestureNothing;
            }
            float dx = std::fabs(point.x - swipe.startPosition.x);
            float dy = std::fabs(point.y - swipe.startPosition.y);
            float big = 200.0f * swipe.scale;
            float small = 100.0f * swipe.scale;
            // A straight swipe covers at least 200 points along one axis and less than 100 across
            // it.
            if (dx >= big && dy < small) {
                return static_cast<int>(point.x > swipe.startPosition.x ? SwipeState::Right
                                                                        : SwipeState::Left);
            }
            if (dy >= big && dx < small) {
                return static_cast<int>(point.y > swipe.startPosition.y ? SwipeState::Down : SwipeState::Up);
            }
            // Long enough but too slanted for the tests above: at scale 1, 180 by 120 gives 46800,
            // which is over 40000.
            if (dx * dx + dy * dy >= big * big) {
                return static_cast<int>(SwipeState::Other);
            }
            return static_cast<int>(SwipeState::None);
        }
        default:
            return k_gestureNothing;
    }
}

// Starts when a touch begins with exactly two points down, and ends when any touch ends or is
// cancelled, even if other fingers stay down. A count above 0 marks a running pinch.
int gesture_updatePinch(PinchGesture& pinch, const InputEvent& event) {
    const InputEventType type = event.type;
    if ((type == InputEventType::TouchEnded || type == InputEventType::TouchCancelled) && pinch.count > 0) {
        pinch.count = 0;
        return k_gestureEnded;
    }
    if (type == InputEventType::TouchMoved && pinch.count > 0) {
        // Capped because the count bounds the writes into the position arrays below.
        int count = event.touch.count > k_inputMaxTouchPoints ? k_inputMaxTouchPoints : event.touch.count;
        pinch.count = count;
        for (int i = 0; i < count; ++i) {
            pinch.previous[i] = pinch.current[i];
            pinch.current[i] = positionOf(event.touch.points[i]);
        }
        return k_gestureMoved;
    }
    if (type == InputEventType::TouchBegan && event.touch.count == 2) {
        for (int i = 0; i < 2; ++i) {
            // Both positions start equal, so the deltas are 0 until the first move.
            pinch.current[i] = pinch.previous[i] = positionOf(event.touch.points[i]);
        }
        pinch.count = 2;
        return k_gestureStarted;
    }
    return k_gestureNothing;
}

float gesture_getPinchDistance(const PinchGesture& pinch) {
    return std::sqrt(squaredDistance(pinch.current[1], pinch.current[0]));
}

// Positive when the fingers move apart: from 100 to 130 pixels gives 30.
float gesture_getPinchDistanceDelta(const PinchGesture& pinch) {
    return std::sqrt(squaredDistance(pinch.current[1], pinch.current[0])) -
           std::sqrt(squaredDistance(pinch.previous[1], pinch.previous[0]));
}

Vector2 gesture_getPinchCenter(const PinchGesture& pinch) {
    return Vector2{(pinch.current[0].x + pinch.current[1].x) * 0.5f,
                   (pinch.current[0].y + pinch.current[1].y) * 0.5f};
}

// The change of the midpoint: one finger moving 10 pixels shifts it by 5, both moving 10 the same
// way by 10.
Vector2 gesture_getPinchCenterDelta(const PinchGesture& pinch) {
    return Vector2{
        ((pinch.current[0].x + pinch.current[1].x) - (pinch.previous[0].x + pinch.previous[1].x)) * 0.5f,
        ((pinch.current[0].y + pinch.current[1].y) - (pinch.previous[0].y + pinch.previous[1].y)) * 0.5f};
}

bool gesture_swipeStateMatchesDirection(SwipeState state, SwipeDirection mask) {
    int s = static_cast<int>(state);
    // State s is matched by bit s - 1 of the mask, so state 3 needs the bit of value 4. The bounds
    // on s rule out shifts by -1 and by 32 or more, which are undefined.
    return s != 0 && s <= 32 && (static_cast<uint32_t>(mask) >> (s - 1) & 1u) != 0;
}

} // namespace yorla
