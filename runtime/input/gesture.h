// Touch gestures: five small recognisers (tap, double tap, drag, swipe,
// pinch), each a plain record updated with one input event at a time and the
// current time in clock ticks, each returning a result code for that event.
// The time recognisers go by is the event's own (InputEvent::time) where it
// carries one, else the current time given: a frame that comes late does not
// stretch the player's tap.
// Distance thresholds are in points, multiplied by the recogniser's scale
// (pixels per point). Main thread only: the drag asks the screen services for
// the safe area.
#pragma once

#include <cstdint>

#include "input/input_event.h"
#include "yl_core/yl_math_types.h"

namespace yorla {

enum class SwipeState : int32_t { None = 0, Left = 1, Right = 2, Up = 3, Down = 4, Other = 5 };

// Bit s - 1 stands for swipe state s.
enum class SwipeDirection : uint32_t {
    None = 0,
    Left = 1u << 0,
    Right = 1u << 1,
    Up = 1u << 2,
    Down = 1u << 3,
    Other = 1u << 4,
};

struct TapGesture {
    uint64_t touchId; // 0: none watched
    int64_t startTime;
    Vector2 startPosition;
    float scale;
};

struct DoubleTapGesture {
    TapGesture tap;
    int64_t firstTapTime; // 0: none recorded
    Vector2 firstTapPosition;
};

enum class DragState : int32_t { Idle = 0, Candidate = 1, Dragging = 2, Blocked = 3 };

struct DragGesture {
    int64_t startTime;
    Vector2 startPosition;
    Vector2 offset; // current position - start
    Vector2 previousOffset;
    float scale;
    DragState state;
};

struct SwipeGesture {
    uint64_t touchId; // 0: none
    int64_t startTime;
    int64_t lastMoveTime;
    Vector2 startPosition;
    float angle; // radians
    float scale;
};

struct PinchGesture {
    int32_t count; // 0: no pinch
    Vector2 current[k_inputMaxTouchPoints];
    Vector2 previous[k_inputMaxTouchPoints];
};

// Result codes.
constexpr int k_gestureNothing = 0;
constexpr int k_gestureTap = 4;     // tap and double tap
constexpr int k_gestureStarted = 1; // drag and pinch
constexpr int k_gestureMoved = 2;
constexpr int k_gestureEnded = 3;

// 4 when a single touch goes up within 300 ms and under 20 points of where it went down.
int gesture_updateTap(TapGesture& tap, const InputEvent& event, int64_t now);
// 4 for a tap within 500 ms of a recorded first tap and under 100 points of it;
// the first tap stays recorded, so a third tap reports again.
int gesture_updateDoubleTap(DoubleTapGesture& doubleTap, const InputEvent& event, int64_t now);
// 1 started, 2 moved, 3 ended. A single touch going down outside the screen's
// safe area blocks dragging until the finger lifts.
int gesture_updateDrag(DragGesture& drag, const InputEvent& event, int64_t now);
// A SwipeState on the lift of a flick of at least 200 points; 0 otherwise.
int gesture_updateSwipe(SwipeGesture& swipe, const InputEvent& event, int64_t now);
// 1 when a second touch goes down, 2 on moves, 3 when a touch lifts or is cancelled.
int gesture_updatePinch(PinchGesture& pinch, const InputEvent& event);

// |current[1] - current[0]|.
float gesture_getPinchDistance(const PinchGesture& pinch);
// |current[1] - current[0]| - |previous[1] - previous[0]|.
float gesture_getPinchDistanceDelta(const PinchGesture& pinch);
// (current[0] + current[1]) / 2.
Vector2 gesture_getPinchCenter(const PinchGesture& pinch);
// ((current[0] + current[1]) - (previous[0] + previous[1])) / 2.
Vector2 gesture_getPinchCenterDelta(const PinchGesture& pinch);

// True when the state is not None and its bit is in the mask.
bool gesture_swipeStateMatchesDirection(SwipeState state, SwipeDirection mask);

} // namespace yorla
