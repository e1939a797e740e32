// The recognisers fed scripted touches with explicit clock ticks; expected
// results are worked out by hand from the thresholds in points.
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "gesture_test_support.h"
#include "input/gesture.h"
#include "shell/yl_shell.h"

using namespace yorla;

namespace {

using T = InputEventType;

// One event, the clock reading handed over with it, and the code the call must return. What a code
// means depends on the recogniser: 4 is a completed tap for the two tap recognisers and a downward
// flick for the swipe.
struct Step {
    InputEvent event;
    int64_t ms;
    int expected;
};

struct Scenario {
    std::string name;
    std::vector<Step> steps;
};

// Each scenario starts from a zeroed recogniser.
template <class Gesture>
void runScenarios(const std::vector<Scenario>& scenarios,
                  int (*update)(Gesture&, const InputEvent&, int64_t)) {
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        Gesture gesture{};
        for (size_t i = 0; i < scenario.steps.size(); ++i) {
            const Step& step = scenario.steps[i];
            EXPECT_EQ(update(gesture, step.event, ticksAt(step.ms)), step.expected) << "step " << i;
        }
    }
}

// Finger 7 is the default, so a script follows one touch unless it names another, as the cases
// where finger 9 lifts do.
InputEvent down(float x, float y, uint64_t id = 7) {
    return touchEvent(T::TouchBegan, {{x, y, id}});
}
InputEvent move(float x, float y, uint64_t id = 7) {
    return touchEvent(T::TouchMoved, {{x, y, id}});
}
InputEvent up(float x, float y, uint64_t id = 7) {
    return touchEvent(T::TouchEnded, {{x, y, id}});
}

TEST(Gesture, TapNeedsOneQuickTouchLiftedNearWhereItWentDown) {
    const InputEvent twoDown = touchEvent(T::TouchBegan, {{100, 100, 7}, {300, 300, 8}}, 3);
    // A tap has to end less than 20 points from where it began and at most 300 ms later; without a
    // resize a point is one pixel. The distance is the straight line: (14, 14) is about 19.8 long
    // and passes. A reported tap is used up, so a second lift gives 0.
    std::vector<Scenario> scenarios = {
        {"19 px after 100 ms", {{down(100, 100), 0, 0}, {up(119, 100), 100, 4}}},
        {"20 px", {{down(100, 100), 0, 0}, {up(120, 100), 100, 0}}},
        {"diagonal under 20 px", {{down(100, 100), 0, 0}, {up(114, 114), 50, 4}}},
        {"300 ms", {{down(100, 100), 0, 0}, {up(100, 100), 300, 4}}},
        {"301 ms", {{down(100, 100), 0, 0}, {up(100, 100), 301, 0}}},
        {"another finger lifts", {{down(100, 100), 0, 0}, {up(100, 100, 9), 50, 0}}},
        {"two points changed at once", {{twoDown, 0, 0}, {up(100, 100), 50, 0}}},
        {"a key event between",
         {{down(100, 100), 0, 0},
          {InputEvent::fromKey(KeyCode{4}, T::KeyDown), 10, 0},
          {up(100, 100), 50, 4}}},
        {"lifted twice", {{down(100, 100), 0, 0}, {up(100, 100), 50, 4}, {up(100, 100), 60, 0}}},
    };
    runScenarios(scenarios, gesture_updateTap);
}

// The event as the player made it `ms` in: it carries its own time.
InputEvent at(InputEvent event, int64_t ms) {
    // Sets the event's own time, which then wins over the clock passed to the update call.
    event.time = ticksAt(ms);
    return event;
}

// Events that carry their own times are timed by them, whatever the frame
// that reads them (each step's `ms` is the frame's time): a slow frame
// between a press and its release, or between the moves of a flick, leaves
// the gesture as the player made it. An event without a time takes the
// frame's.
TEST(Gesture, EachRecogniserGoesByTheEventsOwnTimes) {
    const InputEvent key = InputEvent::fromKey(KeyCode{4}, T::KeyDown);
    // The number after each event is now the time of the frame that reads it. In the first case
    // the finger was down from 0 to 50 ms, so it is a tap, although by the frame's clock 600 ms
    // went by and the limit is 300.
    const std::vector<Scenario> taps = {
        {"released 50 ms after the press, read 600 ms later",
         {{at(down(100, 100), 0), 0, 0}, {at(up(100, 100), 50), 600, 4}}},
        {"released 300 ms after the press, read in its frame",
         {{at(down(100, 100), 0), 400, 0}, {at(up(100, 100), 300), 400, 4}}},
        {"released 301 ms after the press, read in its frame",
         {{at(down(100, 100), 0), 400, 0}, {at(up(100, 100), 301), 400, 0}}},
        {"a key between, read late, keeps the tap",
         {{at(down(100, 100), 0), 0, 0}, {at(key, 20), 600, 0}, {at(up(100, 100), 50), 600, 4}}},
        {"a release without a time: the frame's", {{at(down(100, 100), 0), 0, 0}, {up(100, 100), 600, 0}}},
    };
    runScenarios(taps, gesture_updateTap);

    std::vector<Scenario> doubleTaps = {{"taps 400 ms apart, the second read 700 ms after the first", {}},
                                        {"taps 600 ms apart, read 50 ms apart", {}}};
    // The limit between taps is 500 ms. Judged by the frames the answers would swap: the first
    // pair is read 700 ms apart but made 400 ms apart and counts, while the second is read 50 ms
    // apart but made 600 ms apart and does not.
    for (const auto& [scenario, second, frame, expected] :
         {std::tuple{&doubleTaps[0], 400, 700, 4}, std::tuple{&doubleTaps[1], 600, 100, 0}}) {
        scenario->steps = {{at(down(100, 300), 0), 0, 0},
                           {at(up(100, 300), 50), 50, 0},
                           {at(down(100, 300), second), frame, 0},
                           {at(up(100, 300), second + 50), frame, expected}};
    }
    runScenarios(doubleTaps, gesture_updateDoubleTap);

    // Both moves made at 50 ms fall inside the 100 ms candidate period. Timed by the frame at 600
    // ms they would count as after it, and the 250-point move would start a drag instead of
    // dropping the touch.
    const std::vector<Scenario> drags = {
        {"30 points 50 ms in, read 600 ms later: a candidate still, started 150 ms in",
         {{at(down(0, 0), 0), 0, 0}, {at(move(30, 0), 50), 600, 0}, {at(move(31, 0), 150), 600, 1}}},
        {"250 points 50 ms in, read 600 ms later: dropped",
         {{at(down(0, 0), 0), 0, 0}, {at(move(250, 0), 50), 600, 0}, {at(move(300, 0), 150), 600, 0}}},
    };
    runScenarios(drags, gesture_updateDrag);

    // The first flick is quick by its own times, with the lift 20 ms after the last move. The
    // other two are read within one frame yet break a limit: 80 ms from the last move to the lift,
    // or 300 ms from the start.
    const std::vector<Scenario> swipes = {
        {"a flick of 60 ms read over 900 ms",
         {{at(down(0, 0), 0), 0, 0}, {at(move(100, 0), 40), 500, 0}, {at(up(250, 0), 60), 900, 2}}},
        {"lifted 100 ms after its last move, read in one frame",
         {{at(down(0, 0), 0), 40, 0}, {at(move(100, 0), 40), 40, 0}, {at(up(250, 0), 140), 40, 0}}},
        {"a move 350 ms after the start, read in one frame",
         {{at(down(0, 0), 0), 0, 0}, {at(move(50, 0), 350), 0, 0}, {at(up(250, 0), 360), 0, 0}}},
    };
    runScenarios(swipes, gesture_updateSwipe);
}

// One tap: down at `ms`, up 50 ms later at the same point.
void addTap(std::vector<Step>& steps, int64_t ms, float x, float y, int expected) {
    steps.push_back({down(x, y), ms, 0});
    steps.push_back({up(x, y), ms + 50, expected});
}

TEST(Gesture, DoubleTapComparesWithTheFirstTapWhichStaysRecorded) {
    struct Tap {
        int64_t ms;
        float x;
        int expected;
    };
    struct Case {
        const char* name;
        std::vector<Tap> taps;
    };
    // Each tap is measured against the recorded first one, not the one before it. In the fourth
    // case the tap at 300 ms lies 50 points from the first and reports again. In the last case 510
    // ms is too late, so that tap becomes the new first, and the one at 700 comes 190 ms after it.
    const Case cases[] = {
        {"400 ms and 90 points apart", {{0, 100, 0}, {400, 190, 4}}},
        {"600 ms apart", {{0, 100, 0}, {600, 100, 0}}},
        {"100 points apart", {{0, 100, 0}, {300, 200, 0}}},
        {"a third tap reports again", {{0, 100, 0}, {150, 100, 4}, {300, 150, 4}}},
        {"a third tap over 500 ms after the first starts over",
         {{0, 100, 0}, {150, 100, 4}, {510, 100, 0}, {700, 100, 4}}},
    };
    std::vector<Scenario> scenarios;
    for (const Case& c : cases) {
        Scenario scenario{c.name, {}};
        for (const Tap& tap : c.taps) {
            addTap(scenario.steps, tap.ms, tap.x, 300, tap.expected);
        }
        scenarios.push_back(scenario);
    }
    runScenarios(scenarios, gesture_updateDoubleTap);
}

TEST(Gesture, DragStartsAfterTheCandidatePeriodAndEndsOnTheLift) {
    const InputEvent cancel = touchEvent(T::TouchCancelled, {{50, 0, 7}});
    const InputEvent secondDown = touchEvent(T::TouchBegan, {{0, 0, 7}, {80, 80, 8}});
    // For the first 100 ms a touch is a candidate: 199 points of movement keep it, 250 drop it,
    // and later moves then give 0. After that period a move more than 20 points from the start
    // begins the drag with 1, further moves give 2, and a lift or cancel gives 3. Distance counts
    // from where the finger went down, so going from 25 to 26 is enough at 110 ms.
    std::vector<Scenario> scenarios = {
        {"25 points in 50 ms stays a candidate",
         {{down(0, 0), 0, 0},
          {move(25, 0), 50, 0},
          {move(26, 0), 110, 1},
          {move(30, 0), 120, 2},
          {up(30, 0), 130, 3}}},
        {"250 points in 50 ms drops it",
         {{down(0, 0), 0, 0}, {move(250, 0), 50, 0}, {move(300, 0), 150, 0}, {up(300, 0), 160, 0}}},
        {"199 points in 50 ms keeps it", {{down(0, 0), 0, 0}, {move(199, 0), 50, 0}, {move(199, 0), 100, 1}}},
        {"resting 150 ms, then 30 points",
         {{down(0, 0), 0, 0},
          {move(30, 0), 150, 1},
          {move(40, 0), 160, 2},
          {move(50, 0), 170, 2},
          {up(50, 0), 180, 3}}},
        {"20 points after 100 ms is not enough",
         {{down(0, 0), 0, 0}, {move(20, 0), 150, 0}, {move(0, 21), 160, 1}}},
        {"a cancel ends the drag", {{down(0, 0), 0, 0}, {move(50, 0), 150, 1}, {cancel, 160, 3}}},
        {"a lift before the start ends nothing", {{down(0, 0), 0, 0}, {up(10, 0), 50, 0}}},
        {"a second finger stops the moves",
         {{down(0, 0), 0, 0},
          {move(50, 0), 150, 1},
          {secondDown, 160, 0},
          {touchEvent(T::TouchMoved, {{60, 0, 7}, {90, 90, 8}}), 170, 0}}},
    };
    runScenarios(scenarios, gesture_updateDrag);

    // Position and motion: start + offset, offset - previous offset.
    DragGesture drag{};
    gesture_updateDrag(drag, down(10, 20), ticksAt(0));
    // The offset is now (30, 40). The next move makes it (35, 30), hence a motion of (5, -10),
    // while startPosition stays at (10, 20).
    EXPECT_EQ(gesture_updateDrag(drag, move(40, 60), ticksAt(150)), 1);
    EXPECT_EQ(gesture_updateDrag(drag, move(45, 50), ticksAt(160)), 2);
    EXPECT_FLOAT_EQ(drag.startPosition.x + drag.offset.x, 45);
    EXPECT_FLOAT_EQ(drag.startPosition.y + drag.offset.y, 50);
    EXPECT_FLOAT_EQ(drag.offset.x - drag.previousOffset.x, 5);
    EXPECT_FLOAT_EQ(drag.offset.y - drag.previousOffset.y, -10);
}

TEST(Gesture, SwipeReportsTheDirectionOfAQuickFlick) {
    // Down at (500, 500), two moves 30 ms apart along a straight line, lifted 10 ms later.
    auto flick = [](float dx, float dy, int64_t liftAfterLastMove) {
        std::vector<Step> steps = {{down(500, 500), 0, 0},
                                   {move(500 + dx / 2, 500 + dy / 2), 30, 0},
                                   {move(500 + dx, 500 + dy), 60, 0}};
        // The -1 holds the place of the case's expected value, which is filled in below before the
        // steps run.
        steps.push_back({up(500 + dx, 500 + dy), 60 + liftAfterLastMove, -1});
        return steps;
    };
    struct Case {
        const char* name;
        float dx;
        float dy;
        int64_t lift;
        int expected;
    };
    // A flick needs at least 200 points and a lift no more than 80 ms after the last move. The
    // codes are 1 left, 2 right, 3 up, 4 down and 5 for other directions; y grows downwards. A few
    // degrees off an axis are allowed: (-250, 30) is about 7 degrees off and still left, while 45
    // degrees is other.
    const Case cases[] = {
        {"right", 250, 0, 10, 2},
        {"left", -250, 30, 10, 1},
        {"down", 0, 250, 10, 4},
        {"up", 20, -250, 80, 3},
        {"other", 200, 200, 10, 5},
        {"short", 150, 0, 10, 0},
        {"199 points", 199, 0, 10, 0},
        {"lifted 100 ms after the last move", 250, 0, 100, 0},
        {"lifted 81 ms after", 250, 0, 81, 0},
    };
    std::vector<Scenario> scenarios;
    for (const Case& c : cases) {
        std::vector<Step> steps = flick(c.dx, c.dy, c.lift);
        steps.back().expected = c.expected;
        scenarios.push_back({c.name, steps});
    }
    // The same end point reached straight and round a corner.
    scenarios.push_back(
        {"straight towards (250, 120)",
         {{down(500, 500), 0, 0}, {move(625, 560), 30, 0}, {move(750, 620), 60, 0}, {up(750, 620), 70, 5}}});
    // Start and end are those of the case before, so it is the corner that makes the difference:
    // the direction along the way counts, not just the whole distance.
    scenarios.push_back(
        {"an L-shaped path abandons",
         {{down(500, 500), 0, 0}, {move(500, 620), 30, 0}, {move(750, 620), 60, 0}, {up(750, 620), 70, 0}}});
    scenarios.push_back({"turning back abandons across the wrap",
                         {{down(500, 500), 0, 0},
                          {move(400, 499), 30, 0},
                          {move(250, 501), 60, 0},
                          {move(700, 500), 90, 0},
                          {up(700, 500), 100, 0}}});
    // Seen from the start the moves point to about -179.4 and 179.8 degrees. Subtracting the plain
    // numbers gives nearly 360, yet the directions are less than one degree apart, so the
    // difference has to be taken round the circle.
    scenarios.push_back(
        {"a wobble across 180 degrees does not",
         {{down(500, 500), 0, 0}, {move(400, 499), 30, 0}, {move(250, 501), 60, 0}, {up(250, 500), 70, 1}}});
    // The path is straight, 250 points long and lifted 10 ms after its last move; the 350 ms since
    // the start is what ends it.
    scenarios.push_back({"more than 300 ms since the start abandons",
                         {{down(500, 500), 0, 0},
                          {move(550, 500), 70, 0},
                          {move(600, 500), 140, 0},
                          {move(650, 500), 210, 0},
                          {move(700, 500), 280, 0},
                          {move(750, 500), 350, 0},
                          {up(750, 500), 360, 0}}});
    // The lift is stamped 20 ms before the last move. The negative gap counts as within the 80 ms
    // limit; unsigned arithmetic would make it huge.
    scenarios.push_back({"a clock that went backwards still counts",
                         {{down(500, 500), 0, 0}, {move(750, 500), 60, 0}, {up(750, 500), 40, 2}}});
    scenarios.push_back({"cancelled",
                         {{down(500, 500), 0, 0},
                          {move(750, 500), 60, 0},
                          {touchEvent(T::TouchCancelled, {{750, 500, 7}}), 70, 0}}});
    scenarios.push_back({"another finger lifts",
                         {{down(500, 500), 0, 0}, {move(750, 500), 60, 0}, {up(750, 500, 9), 70, 0}}});
    runScenarios(scenarios, gesture_updateSwipe);
}

TEST(Gesture, SwipeStateMatchesItsBitOfTheDirectionMask) {
    const uint32_t leftOrDown =
        static_cast<uint32_t>(SwipeDirection::Left) | static_cast<uint32_t>(SwipeDirection::Down);
    // States 1 and 4 are left and down. State 0 means no swipe and matches nothing, even with all
    // five bits of 0x1f set.
    const bool expected[] = {false, true, false, false, true, false};
    for (int s = 0; s <= 5; ++s) {
        EXPECT_EQ(gesture_swipeStateMatchesDirection(SwipeState{s}, SwipeDirection{leftOrDown}), expected[s])
            << s;
        EXPECT_EQ(gesture_swipeStateMatchesDirection(SwipeState{s}, SwipeDirection{0x1f}), s != 0) << s;
    }
}

TEST(Gesture, PinchStartsOnTheSecondFingerAndTracksUntilALift) {
    // The pinch takes no clock and goes by the touches in the events alone.
    PinchGesture pinch{};
    EXPECT_EQ(gesture_updatePinch(pinch, touchEvent(T::TouchBegan, {{0, 0, 1}})), 0);
    EXPECT_EQ(gesture_updatePinch(pinch, touchEvent(T::TouchMoved, {{1, 0, 1}})), 0);
    EXPECT_EQ(gesture_updatePinch(pinch, touchEvent(T::TouchBegan, {{0, 0, 1}, {6, 8, 2}})), 1);
    EXPECT_EQ(pinch.count, 2);
    // (6, 8) is 10 away from (0, 0). At the start the previous distance equals the current one, so
    // the delta is 0.
    EXPECT_FLOAT_EQ(gesture_getPinchDistance(pinch), 10);
    EXPECT_FLOAT_EQ(gesture_getPinchDistanceDelta(pinch), 0);

    EXPECT_EQ(gesture_updatePinch(pinch, touchEvent(T::TouchMoved, {{0, 0, 1}, {30, 40, 2}})), 2);
    EXPECT_FLOAT_EQ(gesture_getPinchDistance(pinch), 50);
    EXPECT_FLOAT_EQ(gesture_getPinchDistanceDelta(pinch), 40);
    Vector2 center = gesture_getPinchCenter(pinch);
    EXPECT_FLOAT_EQ(center.x, 15);
    EXPECT_FLOAT_EQ(center.y, 20);
    // The centre went from (3, 4) to (15, 20).
    Vector2 centerDelta = gesture_getPinchCenterDelta(pinch);
    EXPECT_FLOAT_EQ(centerDelta.x, 12);
    EXPECT_FLOAT_EQ(centerDelta.y, 16);

    // A third finger does not restart; moves then track three touches.
    EXPECT_EQ(gesture_updatePinch(pinch, touchEvent(T::TouchBegan, {{0, 0, 1}, {30, 40, 2}, {90, 90, 3}})),
              0);
    // The extra touch-down leaves the stored positions alone, so the delta of the last move, 50 -
    // 10, still stands.
    EXPECT_FLOAT_EQ(gesture_getPinchDistanceDelta(pinch), 40);
    EXPECT_EQ(gesture_updatePinch(pinch, touchEvent(T::TouchMoved, {{2, 0, 1}, {30, 40, 2}, {95, 90, 3}})),
              2);
    EXPECT_EQ(pinch.count, 3);
    EXPECT_FLOAT_EQ(pinch.current[2].x, 95);
    EXPECT_FLOAT_EQ(pinch.previous[2].x, 0); // not tracked before this move
    EXPECT_FLOAT_EQ(pinch.previous[0].x, 0);

    EXPECT_EQ(gesture_updatePinch(pinch, touchEvent(T::TouchEnded, {{2, 0, 1}, {30, 40, 2}, {95, 90, 3}})),
              3);
    EXPECT_EQ(pinch.count, 0);
    // Two fingers on the screen are not enough after the end: a new pinch starts with a touch
    // going down.
    EXPECT_EQ(gesture_updatePinch(pinch, touchEvent(T::TouchMoved, {{2, 0, 1}, {30, 40, 2}})), 0);
    EXPECT_EQ(gesture_updatePinch(pinch, touchEvent(T::TouchEnded, {{2, 0, 1}})), 0);
    EXPECT_EQ(gesture_updatePinch(pinch, touchEvent(T::TouchBegan, {{2, 0, 1}, {5, 0, 2}})), 1);
    EXPECT_EQ(gesture_updatePinch(pinch, touchEvent(T::TouchCancelled, {{2, 0, 1}})), 3);
}

TEST(Gesture, AResizeScalesEveryThresholdAndAZeroWidthKeepsTheScale) {
    // 1280 x 720 points over 2560 x 1440 pixels: two pixels per point.
    const InputEvent resize = resizeEvent(1280, 720, 2560, 1440);
    // A width of 0 cannot serve as the divisor for pixels per point, so the earlier scale, or the
    // initial 1, stays.
    const InputEvent zeroWidth = resizeEvent(0, 0, 1, 1);
    struct Case {
        const char* name;
        std::vector<InputEvent> resizes;
        float scale; // expected
    };
    const Case cases[] = {
        {"no resize", {}, 1},
        {"doubled", {resize}, 2},
        {"a zero-width resize after it", {resize, zeroWidth}, 2},
        {"only a zero-width resize", {zeroWidth}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float s = c.scale;
        TapGesture tap{};
        DoubleTapGesture doubleTap{};
        DragGesture drag{};
        SwipeGesture swipe{};
        // Each recogniser keeps its own scale, so each has to see the resize events, which give no
        // gesture themselves.
        for (const InputEvent& event : c.resizes) {
            EXPECT_EQ(gesture_updateTap(tap, event, ticksAt(0)), 0);
            EXPECT_EQ(gesture_updateDoubleTap(doubleTap, event, ticksAt(0)), 0);
            EXPECT_EQ(gesture_updateDrag(drag, event, ticksAt(0)), 0);
            EXPECT_EQ(gesture_updateSwipe(swipe, event, ticksAt(0)), 0);
        }
        // Tap: just under and at 20 points.
        gesture_updateTap(tap, down(0, 0), ticksAt(0));
        // At scale 2 the limit is 40 pixels: 39 is a tap and 40 is not.
        EXPECT_EQ(gesture_updateTap(tap, up(20 * s - 1, 0), ticksAt(50)), 4);
        gesture_updateTap(tap, down(0, 0), ticksAt(100));
        EXPECT_EQ(gesture_updateTap(tap, up(20 * s, 0), ticksAt(150)), 0);
        // Double tap: second tap just under and at 100 points from the first.
        gesture_updateDoubleTap(doubleTap, down(0, 0), ticksAt(0));
        gesture_updateDoubleTap(doubleTap, up(0, 0), ticksAt(10));
        gesture_updateDoubleTap(doubleTap, down(100 * s - 1, 0), ticksAt(20));
        EXPECT_EQ(gesture_updateDoubleTap(doubleTap, up(100 * s - 1, 0), ticksAt(30)), 4);
        // This third tap is compared with the first one at 0, not with the second, so no fresh
        // recogniser is needed: at scale 2 the distance is 200 pixels, exactly the limit.
        gesture_updateDoubleTap(doubleTap, down(100 * s, 0), ticksAt(40));
        EXPECT_EQ(gesture_updateDoubleTap(doubleTap, up(100 * s, 0), ticksAt(50)), 0);
        // Drag: 21 points start it, just under does not.
        gesture_updateDrag(drag, down(0, 0), ticksAt(0));
        EXPECT_EQ(gesture_updateDrag(drag, move(21 * s - 1, 0), ticksAt(150)), 0);
        // The same drag goes on: falling short at 150 ms left it waiting.
        EXPECT_EQ(gesture_updateDrag(drag, move(21 * s, 0), ticksAt(160)), 1);
        // Swipe: 200 points.
        gesture_updateSwipe(swipe, down(0, 0), ticksAt(0));
        gesture_updateSwipe(swipe, move(200 * s - 1, 0), ticksAt(20));
        EXPECT_EQ(gesture_updateSwipe(swipe, up(200 * s - 1, 0), ticksAt(30)), 0);
        gesture_updateSwipe(swipe, down(0, 0), ticksAt(100));
        gesture_updateSwipe(swipe, move(200 * s, 0), ticksAt(120));
        EXPECT_EQ(gesture_updateSwipe(swipe, up(200 * s, 0), ticksAt(130)), 2);
    }
}

// Safe-area checks run inside a headless shell whose screen has the given insets.
struct SafeAreaRun {
    YlShellInsets insets{};
    std::vector<float> beganAt; // y of a one-finger drag begun at x = 500
    std::vector<int> results;   // what the move 150 ms later reported

    // The shell takes a plain function pointer, so the instance comes back through userData.
    static bool frame(void* userData) {
        SafeAreaRun* run = static_cast<SafeAreaRun*>(userData);
        for (float y : run->beganAt) {
            // A fresh recogniser for each start, because a blocked one would stay blocked without
            // a lift. The move covers 100 pixels, more than 20 points at scale 1 or 3, so a 0
            // comes from the blocking and not from too short a move.
            DragGesture drag{};
            gesture_updateDrag(drag, down(500, y), ticksAt(0));
            run->results.push_back(gesture_updateDrag(drag, move(500, y + 100), ticksAt(150)));
        }
        return false;
    }

    bool run() {
        YlShellDesc desc{};
        desc.frame = frame;
        // The callback writes into this object while ylShell_run is running, so results can be
        // read once the call returns.
        desc.userData = this;
        desc.width = 1170; // 390 x 844 points at scale 3
        desc.height = 2532;
        desc.highDpi = true;
        desc.headless.enabled = true;
        desc.headless.frameCount = 1;
        desc.headless.scale = 3;
        desc.headless.safeAreaInsets = insets;
        return ylShell_run(&desc);
    }
};

TEST(Gesture, DragsBegunOutsideTheSafeAreaAreBlocked) {
    struct Case {
        float y;
        bool blocked;
    };
    // Top band below 44 x 3 = 132 px; the bottom counts the 34-point inset twice:
    // (844 - 68) x 3 = 2328 px, so 2328 is inside and everything from 776 x 3 to 810 x 3 px beyond.
    const Case cases[] = {{0, true},     {131, true},  {132, false}, {1000, false},
                          {2328, false}, {2329, true}, {2400, true}, {2430, true}};
    SafeAreaRun withInsets;
    // The second value is the top inset and the fourth the bottom one, both in points.
    withInsets.insets = YlShellInsets{0, 44, 0, 34};
    for (const Case& c : cases) {
        withInsets.beganAt.push_back(c.y);
    }
    ASSERT_TRUE(withInsets.run());
    ASSERT_EQ(withInsets.results.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(withInsets.results[i], cases[i].blocked ? 0 : 1) << "y " << cases[i].y;
    }

    // With insets of 0, touches at the very top and in the last pixel row start a drag, so it is
    // the insets that block and not the edge of the screen.
    SafeAreaRun noInsets;
    noInsets.beganAt = {0, 131, 2400, 2531};
    ASSERT_TRUE(noInsets.run());
    EXPECT_EQ(noInsets.results, (std::vector<int>{1, 1, 1, 1}));
}

TEST(Gesture, ABlockedDragStaysBlockedUntilTheLift) {
    struct Run {
        static bool frame(void* userData) {
            std::vector<int>& results = *static_cast<std::vector<int>*>(userData);
            DragGesture drag{};
            // 50 lies inside the top band of 132 pixels, so the touch is blocked. The moves to 500
            // and 900 do not free it although they are well inside the safe area; the lift does,
            // and the next touch at 1000 can drag.
            results.push_back(gesture_updateDrag(drag, down(500, 50), ticksAt(0)));
            results.push_back(gesture_updateDrag(drag, move(500, 500), ticksAt(150)));
            results.push_back(gesture_updateDrag(drag, move(500, 900), ticksAt(200)));
            results.push_back(gesture_updateDrag(drag, up(500, 900), ticksAt(250)));
            results.push_back(gesture_updateDrag(drag, down(500, 1000), ticksAt(300)));
            results.push_back(gesture_updateDrag(drag, move(500, 1100), ticksAt(450)));
            // A drag under way meets a touch going down in the band: it ends there.
            results.push_back(gesture_updateDrag(drag, down(500, 10, 9), ticksAt(500)));
            results.push_back(gesture_updateDrag(drag, move(500, 400, 9), ticksAt(700)));
            return false;
        }
    };
    std::vector<int> results;
    YlShellDesc desc{};
    desc.frame = Run::frame;
    desc.userData = &results;
    desc.width = 1170;
    desc.height = 2532;
    desc.headless.enabled = true;
    desc.headless.frameCount = 1;
    desc.headless.scale = 3;
    desc.headless.safeAreaInsets = YlShellInsets{0, 44, 0, 34};
    ASSERT_TRUE(ylShell_run(&desc));
    // One number for each update, in order: four for the blocked touch, two for the free one whose
    // move gives 1, then 3 for the touch-down in the band that ends the running drag, and 0 for
    // the move of that finger, which is blocked in turn.
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, 0, 1, 3, 0}));
}

} // namespace
