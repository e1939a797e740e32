/*
 * Runs scripted mouse input through a MouseTouchFilter and checks the touch events it adds. Each
 * step posts one entry to an input queue, lets the filter move it to an output queue and drains
 * that: the first entry must be the one posted, and those after it the expected touches. One
 * filter and its two queues serve a whole script, so held buttons, points and window size carry
 * over from step to step. Moving, adding or removing a step can therefore change what the later
 * ones should expect.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input/input_filter.h"
#include "input_test_support.h"

using namespace yorla;

namespace {

// Goes into the expected touch ids, which are a point's number, counted from 1, XORed with this
// handle: 1 ^ 0x21 is 0x20 and 2 ^ 0x21 is 0x23.
constexpr uint8_t h = 0x21; // the mouse

struct Point {
    float x;
    float y;
    uint64_t id;
};

// One expected touch event. It lists all points down at that moment, not just the changed ones.
struct Touch {
    InputEventType type;
    // Bit i stands for points[i], by position in the list and not by id: 1 is the first point, 2
    // the second, 3 both.
    uint16_t mask;
    std::vector<Point> points;
};

struct FilterStep {
    const char* name;
    Entry in;
    std::optional<Touch> touch; // what the filter adds behind the passed entry
};

// The device half stays empty, as an input event's type never selects it.
Entry input(const InputEvent& event) {
    return Entry{static_cast<int>(event.type), event, {}};
}

Entry mouse(InputEventType type, int32_t x, int32_t y, uint8_t button) {
    return input(mouseEvent(type, x, y, button, h));
}

// Just the horizontal amount is set, since that is what the steps expect to spread the points. The
// device has to be the mouse, because expectTouch checks that the touch carries the same handle.
Entry scroll(float dx) {
    InputEvent event = InputEvent::fromMouseScroll(dx, 0.0f);
    event.device = InputDeviceHandle{h};
    return input(event);
}

// The touch event the filter added, against the one expected.
void expectTouch(const Entry& entry, const Touch& touch) {
    EXPECT_EQ(entry.type, static_cast<int>(touch.type));
    const InputEvent& actual = entry.event;
    // Must hold before the loop indexes the points. A failure here leaves this function but not
    // the calling test, which goes on to its next check.
    ASSERT_EQ(actual.touch.count, touch.points.size());
    EXPECT_EQ(actual.touch.changedMask, touch.mask);
    for (size_t i = 0; i < touch.points.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(actual.touch.points[i].x, touch.points[i].x);
        EXPECT_FLOAT_EQ(actual.touch.points[i].y, touch.points[i].y);
        // The braces make a copy of the id, so that EXPECT_EQ doesn't have to bind a reference to
        // the field inside the record.
        EXPECT_EQ(uint64_t{actual.touch.points[i].id}, touch.points[i].id);
    }
    EXPECT_EQ(actual.device, InputDeviceHandle{h});
}

using T = InputEventType;
constexpr uint8_t k_left = 0; // left
constexpr uint8_t k_middle = 1; // middle
constexpr uint8_t k_right = 2; // right

// Covers the life of up to four points with the left button pressed first: began, moved, spread,
// ended and cancelled. No passed event may be altered here, not even in its flags.
TEST(MouseTouchFilter, HeldButtonsBecomeTouchesAndEveryEventPasses) {
    // A new point is placed 10 pixels right and 10 up for each one already down, so the fourth
    // press at (800, 600) lands at (830, 570). A scroll scales distances from the mean by 1 + dx:
    // with 0.5, the point 5 left of x = 125 goes to 117.5. A move shifts all points by the
    // pointer's step: 120 to 900 takes 132.5 to 912.5. Releases don't count as movement, so the
    // last move is a step of (1, 1) from (10, 50), not from (801, 10).
    const FilterStep steps[] = {
        {"no resize yet: a press inside no window is ignored", mouse(T::MouseButtonDown, 5, 5, k_left), {}},
        {"a release without a point adds nothing", mouse(T::MouseButtonUp, 5, 5, k_left), {}},
        {"but (0, 0) lies in the 0 x 0 window", mouse(T::MouseButtonDown, 0, 0, k_left),
         Touch{T::TouchBegan, 1, {{0, 0, 1 ^ h}}}},
        {"release", mouse(T::MouseButtonUp, 0, 0, k_left), Touch{T::TouchEnded, 1, {{0, 0, 1 ^ h}}}},
        {"resize", input(InputEvent::fromWindowResize(800, 600, 1600, 1200)), {}},
        {"device event", Entry{15, InputEvent{}, connected(h)}, {}},
        {"key", input(keyEvent(T::KeyDown, 97, 0x20)), {}},
        {"left down", mouse(T::MouseButtonDown, 100, 200, k_left), Touch{T::TouchBegan, 1, {{100, 200, 1 ^ h}}}},
        {"right down: 10 pixels along the diagonal", mouse(T::MouseButtonDown, 100, 200, k_right),
         Touch{T::TouchBegan, 2, {{100, 200, 1 ^ h}, {110, 190, 2 ^ h}}}},
        {"move by (20, 10)", mouse(T::MouseMove, 120, 210, 255),
         Touch{T::TouchMoved, 3, {{120, 210, 1 ^ h}, {130, 200, 2 ^ h}}}},
        {"scroll spreads about the mean (125, 205) by dx", scroll(0.5f),
         Touch{T::TouchMoved, 3, {{117.5f, 212.5f, 1 ^ h}, {132.5f, 197.5f, 2 ^ h}}}},
        {"left up: ended at the event's position, mask of its point", mouse(T::MouseButtonUp, 120, 210, k_left),
         Touch{T::TouchEnded, 1, {{120, 210, 1 ^ h}, {132.5f, 197.5f, 2 ^ h}}}},
        {"scroll with one point adds nothing", scroll(2.0f), {}},
        {"leaving the window cancels", mouse(T::MouseMove, 900, 100, 255),
         Touch{T::TouchCancelled, 1, {{912.5f, 87.5f, 2 ^ h}}}},
        {"the cancelled point is forgotten", mouse(T::MouseButtonUp, 900, 100, k_right), {}},
        {"a move without points adds nothing", mouse(T::MouseMove, 10, 50, 255), {}},
        {"a press outside is ignored", mouse(T::MouseButtonDown, -1, 50, k_left), {}},
        {"four presses", mouse(T::MouseButtonDown, 10, 50, k_left), Touch{T::TouchBegan, 1, {{10, 50, 1 ^ h}}}},
        {"", mouse(T::MouseButtonDown, 10, 50, k_middle),
         Touch{T::TouchBegan, 2, {{10, 50, 1 ^ h}, {20, 40, 2 ^ h}}}},
        {"", mouse(T::MouseButtonDown, 10, 50, k_right),
         Touch{T::TouchBegan, 4, {{10, 50, 1 ^ h}, {20, 40, 2 ^ h}, {30, 30, 3 ^ h}}}},
        {"the window's edge is inside", mouse(T::MouseButtonDown, 800, 600, 3),
         Touch{T::TouchBegan, 8, {{10, 50, 1 ^ h}, {20, 40, 2 ^ h}, {30, 30, 3 ^ h}, {830, 570, 4 ^ h}}}},
        {"a fifth press adds no point", mouse(T::MouseButtonDown, 10, 50, 4), {}},
        {"and its release finds none", mouse(T::MouseButtonUp, 10, 50, 4), {}},
        {"middle up: later points move up", mouse(T::MouseButtonUp, 33, 33, k_middle),
         Touch{T::TouchEnded, 2, {{10, 50, 1 ^ h}, {33, 33, 2 ^ h}, {30, 30, 3 ^ h}, {830, 570, 4 ^ h}}}},
        {"a release outside the window cancels its point", mouse(T::MouseButtonUp, 801, 10, k_left),
         Touch{T::TouchCancelled, 1, {{801, 10, 1 ^ h}, {30, 30, 3 ^ h}, {830, 570, 4 ^ h}}}},
        {"the rest move together", mouse(T::MouseMove, 11, 51, 255),
         Touch{T::TouchMoved, 3, {{31, 31, 3 ^ h}, {831, 571, 4 ^ h}}}},
    };
    // Made once, outside the loop, since the steps build on the state left by those before them.
    MouseTouchFilter filter;
    EventQueue in(4096);
    EventQueue out(4096);
    int64_t time = 1000;
    for (const FilterStep& step : steps) {
        SCOPED_TRACE(step.name);
        // Each event made at a time of its own, which a touch made of it keeps.
        InputEvent event = step.in.event;
        // The first step gets 1017 and each later one 17 more, so a touch that took its time from
        // an earlier event would be noticed.
        event.time = time += 17;
        if (step.in.type > k_inputLastEventType) {
            post(in, step.in.device);
        } else {
            post(in, event);
        }
        // Must take everything from in, which the next line checks; an entry left behind would be
        // counted with the following step.
        filter.filterEvents(in, out);
        EXPECT_TRUE(in.isEmpty());
        std::vector<Entry> entries = drain(out);
        // Has to stop the test on a mismatch, because entries[0] and entries[1] are read below.
        ASSERT_EQ(entries.size(), step.touch ? 2u : 1u);
        EXPECT_EQ(entries[0].type, step.in.type);
        if (step.in.type > k_inputLastEventType) {
            EXPECT_EQ(memcmp(&entries[0].device, &step.in.device, sizeof(InputDeviceEvent)), 0);
        } else {
            // Compared with the copy that got its own time, not with step.in.event, whose time was
            // never set.
            EXPECT_TRUE(sameBytes(entries[0].event, event));
        }
        if (!step.touch) {
            continue;
        }
        expectTouch(entries[1], *step.touch);
        // Read as values: the packed field's address is not 8-byte aligned.
        const int64_t made = event.time;
        const int64_t kept = entries[1].event.time;
        EXPECT_EQ(kept, made);
    }
}

// A button other than the left pressed alone is the mouse's own: it passes
// marked and makes no touch, so a right click is no tap. A second button
// pressed while it is held brings it into a gesture first: two touches, the
// start of a pinch, as when the left button was pressed first.
TEST(MouseTouchFilter, AnotherButtonAloneMakesNoTouchAndTwoHeldMakeAPinch) {
    struct Step {
        const char* name;
        Entry in;
        bool mouseOnly;             // the passed event is marked the mouse's own
        // A list rather than one optional touch, because a single press can add two events: the
        // one that brings a held button into the gesture, then its own.
        std::vector<Touch> touches; // what the filter adds behind it
    };
    // With right held since (400, 300), the left press at (410, 310) starts both points there:
    // first (410, 310) for the right button, then (420, 300) for the left. That is why right up
    // ends id 1 ^ h and left up id 2 ^ h. The scroll by 1.0 doubles the distance from the mean
    // (415, 305), giving (405, 315) and (425, 295). Numbers start at 1 again once no point is
    // left.
    const Step steps[] = {
        {"resize", input(InputEvent::fromWindowResize(800, 600, 800, 600)), false, {}},
        {"right down alone", mouse(T::MouseButtonDown, 100, 200, k_right), true, {}},
        {"a move with no touch adds none", mouse(T::MouseMove, 120, 210, 255), false, {}},
        {"right up", mouse(T::MouseButtonUp, 120, 210, k_right), true, {}},
        {"middle down alone", mouse(T::MouseButtonDown, 50, 60, k_middle), true, {}},
        {"middle up", mouse(T::MouseButtonUp, 50, 60, k_middle), true, {}},
        {"a left click still taps", mouse(T::MouseButtonDown, 300, 300, k_left), false,
         {Touch{T::TouchBegan, 1, {{300, 300, 1 ^ h}}}}},
        {"", mouse(T::MouseButtonUp, 300, 300, k_left), false, {Touch{T::TouchEnded, 1, {{300, 300, 1 ^ h}}}}},
        {"a right press outside the window is not held", mouse(T::MouseButtonDown, 900, 10, k_right), false, {}},
        {"nor its release", mouse(T::MouseButtonUp, 900, 10, k_right), false, {}},
        {"right held, then left: both touch where the pointer is", mouse(T::MouseButtonDown, 400, 300, k_right),
         true, {}},
        {"", mouse(T::MouseButtonDown, 410, 310, k_left), false,
         {Touch{T::TouchBegan, 1, {{410, 310, 1 ^ h}}}, Touch{T::TouchBegan, 2, {{410, 310, 1 ^ h}, {420, 300, 2 ^ h}}}}},
        {"the wheel pinches them", scroll(1.0f), false,
         {Touch{T::TouchMoved, 3, {{405, 315, 1 ^ h}, {425, 295, 2 ^ h}}}}},
        {"right up ends its touch, unmarked", mouse(T::MouseButtonUp, 400, 320, k_right), false,
         {Touch{T::TouchEnded, 1, {{400, 320, 1 ^ h}, {425, 295, 2 ^ h}}}}},
        {"left up", mouse(T::MouseButtonUp, 430, 290, k_left), false, {Touch{T::TouchEnded, 1, {{430, 290, 2 ^ h}}}}},
        {"left held, then right: the right joins as the second finger", mouse(T::MouseButtonDown, 200, 200, k_left),
         false, {Touch{T::TouchBegan, 1, {{200, 200, 1 ^ h}}}}},
        {"", mouse(T::MouseButtonDown, 200, 200, k_right), false,
         {Touch{T::TouchBegan, 2, {{200, 200, 1 ^ h}, {210, 190, 2 ^ h}}}}},
        {"", mouse(T::MouseButtonUp, 200, 200, k_right), false,
         {Touch{T::TouchEnded, 2, {{200, 200, 1 ^ h}, {200, 200, 2 ^ h}}}}},
        {"", mouse(T::MouseButtonUp, 200, 200, k_left), false, {Touch{T::TouchEnded, 1, {{200, 200, 1 ^ h}}}}},
    };
    MouseTouchFilter filter;
    EventQueue in(4096);
    EventQueue out(4096);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        post(in, step.in.event);
        filter.filterEvents(in, out);
        std::vector<Entry> entries = drain(out);
        // One entry for the passed event plus one for each expected touch.
        ASSERT_EQ(entries.size(), 1 + step.touches.size());
        InputEvent passed = step.in.event;
        // The flag is the one change allowed in a passed event. Setting 0 otherwise also checks
        // that a button which took part in a gesture is released unmarked.
        passed.flags = step.mouseOnly ? k_inputEventMouseOnly : 0;
        EXPECT_EQ(entries[0].type, step.in.type);
        EXPECT_TRUE(sameBytes(entries[0].event, passed));
        for (size_t i = 0; i < step.touches.size(); ++i) {
            SCOPED_TRACE("touch " + std::to_string(i));
            // Offset by one because entry 0 is the passed mouse event.
            expectTouch(entries[1 + i], step.touches[i]);
        }
    }
}

} // namespace
