/*
 * Feeds shell events to the back end's callback and compares the input events that come out with
 * records written out byte by byte. An event goes from ylSokol_eventCallback into the global
 * ylSokol_inputEventQueue, waits there until dispatchEvents moves it into a queue of the case's
 * own, and is drained from that into a list of entries. The queue and the resize handler outlive a
 * case, so the fixture resets both after it. Other cases cover the device announcements, the fatal
 * errors and what the global queue does when the process exits.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fatal_capture.h"
#include "input/shell_input.h"
#include "input_test_support.h"
#include "yl_runtime/yl_runtime.h"
#include "yl_runtime/yl_time.h"

using namespace yorla;

namespace {

// Every case starts and ends with the private queue empty and without storage.
class ShellInput : public testing::Test {
protected:
    // The queue is a global: storage left over by an earlier case fails here, before its records
    // can mix with this case's.
    void SetUp() override { ASSERT_EQ(ylSokol_inputEventQueue.ring()->buffer, nullptr); }
    // A temporary object is enough for the shut, because the queue it releases is global and not a
    // member. The handler is cleared too, so a later resize event does not call the one this case
    // installed.
    void TearDown() override {
        YlSokolInput().shutPlumbing();
        ylSokol_resizeHandler = nullptr;
    }

    // What the shell back end hands out at the next dispatch.
    std::vector<Entry> dispatched() {
        EventQueue queue(1024);
        YlSokolInput().dispatchEvents(queue);
        // EXPECT and not ASSERT: ASSERT returns without a value, which does not compile in a
        // function that returns one.
        EXPECT_TRUE(ylSokol_inputEventQueue.isEmpty());
        return drain(queue);
    }
};

// The mouse position has fractions on purpose: 10.7 and 20.2 must arrive as the integers 10 and
// 20. The button is set because none is -1, which a zeroed event would not give.
YlShellEvent shellEvent(YlShellEventType type) {
    YlShellEvent event{};
    event.type = type;
    event.mouseButton = YlShellMouseButton::none;
    event.mouseX = 10.7f;
    event.mouseY = 20.2f;
    return event;
}

YlShellEvent button(YlShellEventType type, YlShellMouseButton which) {
    YlShellEvent event = shellEvent(type);
    event.mouseButton = which;
    return event;
}

// Bit i of `changed` flags point i, so 0b100 with three points flags the last one only. Each point
// gets its own identifier and coordinates, which makes swapped or shifted slots visible.
YlShellEvent touches(YlShellEventType type, int count, uint32_t changed) {
    YlShellEvent event = shellEvent(type);
    event.numTouches = count;
    for (int i = 0; i < count; ++i) {
        event.touches[i] = YlShellTouchPoint{1000u + i, 1.5f + i, 100.25f + i, ((changed >> i) & 1) != 0};
    }
    return event;
}

// Touch slot i of `touches` at its place in the record.
std::vector<Field> touchFields(int count, uint16_t mask) {
    std::vector<Field> fields;
    // A slot is 16 bytes, two floats and then a 64-bit identifier: slot 1 has x at 16, y at 20 and
    // its identifier at 24.
    for (int i = 0; i < count; ++i) {
        fields.push_back({size_t(16 * i), bytesOf(1.5f + i)});
        fields.push_back({size_t(16 * i + 4), bytesOf(100.25f + i)});
        fields.push_back({size_t(16 * i + 8), bytesOf<uint64_t>(1000u + i)});
    }
    // Four slots fill bytes 0 to 63 and the count and the mask follow directly, so `count` must
    // not exceed 4 here.
    fields.push_back({64, bytesOf<uint16_t>(static_cast<uint16_t>(count))});
    fields.push_back({66, bytesOf<uint16_t>(mask)});
    return fields;
}

// Byte 68 holds the event type and byte 69 the device handle, 0x22 being the touchscreen.
std::vector<uint8_t> touchImage(int count, uint16_t mask, uint8_t type) {
    std::vector<uint8_t> bytes = recordImage({{68, {type, 0x22}}});
    writeFields(bytes, touchFields(count, mask));
    return bytes;
}

// The events are all posted before the one dispatch, so the comparison by index checks their order
// as well as their bytes.
TEST_F(ShellInput, ShellEventsBecomeExactRecords) {
    YlShellEvent key = shellEvent(YlShellEventType::keyDown);
    key.keyCode = 97;
    YlShellEvent keyUp = shellEvent(YlShellEventType::keyUp);
    keyUp.keyCode = 0x40000052; // passed on unchanged, whatever its size
    YlShellEvent scroll = shellEvent(YlShellEventType::mouseScroll);
    scroll.scrollX = 3.5f;
    scroll.scrollY = -1.0f;
    YlShellEvent negative = shellEvent(YlShellEventType::mouseMove);
    // Must arrive as -3: the conversion cuts towards zero, where rounding down would give -4.
    negative.mouseX = -3.9f;
    struct Case {
        const char* name;
        YlShellEvent event;
        std::vector<uint8_t> expected;
    };
    // Byte 8 of a mouse record is the button: 0 left, 1 middle, 2 right, 255 for a move, which has
    // none. A scroll puts its two amounts at 8 and 12 instead. Of the six moved touches, points 1
    // and 5 are flagged; the record keeps points 0 to 3, so its mask is 2.
    const Case cases[] = {
        {"key down", key, recordImage({{0, bytesOf<uint32_t>(97)}, {68, {0, 0x20}}})},
        {"key up", keyUp, recordImage({{0, bytesOf<uint32_t>(0x40000052)}, {68, {1, 0x20}}})},
        {"right down", button(YlShellEventType::mouseDown, YlShellMouseButton::right),
         recordImage({{0, bytesOf<int32_t>(10)}, {4, bytesOf<int32_t>(20)}, {8, {2}}, {68, {2, 0x21}}})},
        {"middle up", button(YlShellEventType::mouseUp, YlShellMouseButton::middle),
         recordImage({{0, bytesOf<int32_t>(10)}, {4, bytesOf<int32_t>(20)}, {8, {1}}, {68, {3, 0x21}}})},
        {"left down", button(YlShellEventType::mouseDown, YlShellMouseButton::left),
         recordImage({{0, bytesOf<int32_t>(10)}, {4, bytesOf<int32_t>(20)}, {8, {0}}, {68, {2, 0x21}}})},
        {"move", shellEvent(YlShellEventType::mouseMove),
         recordImage({{0, bytesOf<int32_t>(10)}, {4, bytesOf<int32_t>(20)}, {8, {255}}, {68, {4, 0x21}}})},
        {"move left of the window", negative,
         recordImage({{0, bytesOf<int32_t>(-3)}, {4, bytesOf<int32_t>(20)}, {8, {255}}, {68, {4, 0x21}}})},
        {"scroll", scroll,
         recordImage({{0, bytesOf<int32_t>(10)},
                      {4, bytesOf<int32_t>(20)},
                      {8, bytesOf(3.5f)},
                      {12, bytesOf(-1.0f)},
                      {68, {5, 0x21}}})},
        {"three touches began", touches(YlShellEventType::touchesBegan, 3, 0b100), touchImage(3, 4, 9)},
        {"six touches moved: the first four", touches(YlShellEventType::touchesMoved, 6, 0b100010),
         touchImage(4, 2, 12)},
        {"ended", touches(YlShellEventType::touchesEnded, 1, 1), touchImage(1, 1, 10)},
        {"cancelled", touches(YlShellEventType::touchesCancelled, 2, 3), touchImage(2, 3, 11)},
    };
    for (const Case& c : cases) {
        ylSokol_eventCallback(&c.event);
    }
    std::vector<Entry> entries = dispatched();
    // Has to stop the case on a mismatch, because the loop uses the entry's index to read `cases`.
    ASSERT_EQ(entries.size(), std::size(cases));
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The type is held twice, in the queue's entry and in the record's byte 68, and the two
        // must agree.
        EXPECT_EQ(entries[i].type, cases[i].expected[68]);
        EXPECT_EQ(bytesOfRecord(entries[i].event), cases[i].expected);
    }
}

// A clock standing still at 5000 seconds, so that the expected times are constants.
int64_t fixedTicks() {
    return 5000 * ylTime_clockFrequency();
}

// A shell event's time reaches its input event on the runtime's clock, as old
// as it was on the shell's: the runtime's now less its age (the moment between
// the two readings of the clocks may make it older still, never younger).
TEST_F(ShellInput, EventTimesKeepTheirAgeOnTheRuntimesClock) {
    time_setTickClock(fixedTicks);
    const int64_t second = ylTime_clockFrequency();
    const int64_t shellNow = ylShell_clockNanos();
    // Shell times are nanoseconds, runtime times ticks: 200000000 ns is a fifth of a second, hence
    // second / 5. The last case is 6000 s old on a clock that reads 5000 s; the difference would
    // be negative and is held at 1, as 0 stands for a time not known.
    const struct {
        const char* name;
        int64_t shellTime;
        int64_t latest; // runtime ticks
    } cases[] = {
        {"not known", 0, 0},
        {"200 ms old", shellNow - 200000000, fixedTicks() - second / 5},
        {"ahead of the shell's clock: now", shellNow + 60000000000, fixedTicks()},
        {"older than the runtime: its start", shellNow - 6000000000000, 1},
    };
    for (const auto& c : cases) {
        YlShellEvent press = button(YlShellEventType::mouseDown, YlShellMouseButton::left);
        press.time = c.shellTime;
        ylSokol_eventCallback(&press);
    }
    std::vector<Entry> entries = dispatched();
    // Put back before the first ASSERT, so that a failure cannot leave the fixed clock to later
    // cases.
    time_setTickClock(nullptr);
    ASSERT_EQ(entries.size(), std::size(cases));
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const int64_t time = entries[i].event.time;
        // Where `latest` is 0 or 1 the lower bound equals it, so the unknown time and the
        // runtime's start are checked exactly. The event 200 ms old may lie between 4939.8 s and
        // 4999.8 s.
        EXPECT_LE(time, cases[i].latest);
        // A minute stands for the moment between the readings.
        EXPECT_GE(time, std::max<int64_t>(cases[i].latest - 60 * second, cases[i].latest == 0 ? 0 : 1));
    }
}

TEST_F(ShellInput, WindowAndTextEventsPostNothing) {
    const YlShellEventType ignored[] = {
        YlShellEventType::character,     YlShellEventType::mouseEnter,      YlShellEventType::mouseLeave,
        YlShellEventType::iconified,     YlShellEventType::restored,        YlShellEventType::focused,
        YlShellEventType::unfocused,     YlShellEventType::suspended,       YlShellEventType::resumed,
        YlShellEventType::quitRequested, YlShellEventType::clipboardPasted, YlShellEventType::filesDropped,
    };
    for (YlShellEventType type : ignored) {
        YlShellEvent event = shellEvent(type);
        ylSokol_eventCallback(&event);
    }
    EXPECT_TRUE(ylSokol_inputEventQueue.isEmpty());
    // Storage would remain after a record had been posted and taken out, so a null buffer shows
    // that none was ever posted.
    EXPECT_EQ(ylSokol_inputEventQueue.ring()->buffer, nullptr);
}

// The messages print the enum's numeric values: none is -1, invalid is 0 and count is 24. The last
// text has to follow when the number of event kinds changes.
TEST_F(ShellInput, ButtonEventsWithoutAButtonAndUnknownKindsStopTheProgram) {
    YlShellEvent noButton = button(YlShellEventType::mouseUp, YlShellMouseButton::none);
    EXPECT_FATAL(ylSokol_eventCallback(&noButton), "Shell mouse button event with button -1");
    YlShellEvent invalid = shellEvent(YlShellEventType::invalid);
    EXPECT_FATAL(ylSokol_eventCallback(&invalid), "Unknown shell event type 0");
    YlShellEvent beyond = shellEvent(YlShellEventType::count);
    EXPECT_FATAL(ylSokol_eventCallback(&beyond), "Unknown shell event type 24");
}

// recordResize takes no context argument, so its calls are collected in a global that the case
// clears before use.
std::vector<std::pair<int, int>> s_resizes;
void recordResize(int width, int height) {
    s_resizes.push_back({width, height});
}

TEST_F(ShellInput, ResizeEventsCarryPointsAndPixels) {
    struct Case {
        int32_t width;
        int32_t height;
        float scale;
        int32_t pointWidth;
        int32_t pointHeight;
    };
    // Points are pixels divided by the scale, rounded to the nearest integer: 2532 / 3 is 844, and
    // 1 / 3 gives 0. 1001 / 2 = 500.5 and 999 / 2 = 499.5 both end at 500. A scale of 0 or below
    // counts as 1, which leaves the pixel size unchanged.
    const Case cases[] = {
        {2532, 1170, 3.0f, 844, 390}, {5, 7, 2.0f, 2, 4}, // 2.5 and 3.5: ties go to even
        {1, 1, 3.0f, 0, 0},           {1001, 999, 2.0f, 500, 500},
        {640, 480, 0.0f, 640, 480},   {640, 480, -2.0f, 640, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.scale);
        InputEvent event = ylSokol_resizeEvent(c.width, c.height, c.scale);
        InputEvent expected = InputEvent::fromWindowResize(c.pointWidth, c.pointHeight, c.width, c.height);
        EXPECT_TRUE(sameBytes(event, expected));
    }

    // Outside a running shell the scale is 1.
    s_resizes.clear();
    YlShellEvent resized = shellEvent(YlShellEventType::resized);
    resized.framebufferWidth = 800;
    resized.framebufferHeight = 600;
    ylSokol_eventCallback(&resized); // no handler yet: only the event
    ylSokol_resizeHandler = recordResize;
    ylSokol_eventCallback(&resized);
    // One call for two events: the first came before the handler was set and must not be delivered
    // later.
    EXPECT_EQ(s_resizes, (std::vector<std::pair<int, int>>{{800, 600}}));
    ylSokol_postResizeEvent(30, 40);
    std::vector<Entry> entries = dispatched();
    // One entry for each of the two callbacks and one for the direct post; the missing handler did
    // not keep the first from being queued.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].type, 14);
    EXPECT_TRUE(sameBytes(entries[0].event, InputEvent::fromWindowResize(800, 600, 800, 600)));
    EXPECT_TRUE(sameBytes(entries[2].event, InputEvent::fromWindowResize(30, 40, 30, 40)));
}

TEST_F(ShellInput, EventsPostedBeforeADispatchAccumulateInOrder) {
    // Even numbers are key downs, type 0, and odd ones key ups, type 1. With i as the key code
    // too, a lost, doubled or swapped record shows at its index.
    for (uint32_t i = 0; i < 1000; ++i) {
        YlShellEvent key = shellEvent(i % 2 ? YlShellEventType::keyUp : YlShellEventType::keyDown);
        key.keyCode = i;
        ylSokol_eventCallback(&key);
    }
    // The queue had to grow while it held records, so the order checked below must survive the
    // move to larger storage.
    EXPECT_GT(ylSokol_inputEventQueue.capacity(), ShellInputQueue::k_capacity);
    std::vector<Entry> entries = dispatched();
    ASSERT_EQ(entries.size(), 1000u);
    for (uint32_t i = 0; i < 1000; ++i) {
        EXPECT_EQ(entries[i].type, static_cast<int>(i % 2));
        EXPECT_EQ(entries[i].event.key.key, KeyCode{i});
    }
    // The storage stays for the next frame; the shut releases it.
    EXPECT_NE(ylSokol_inputEventQueue.ring()->buffer, nullptr);
    // TearDown shuts once more afterwards, so a second shut on an empty queue is exercised as
    // well.
    YlSokolInput().shutPlumbing();
    EXPECT_EQ(ylSokol_inputEventQueue.ring()->buffer, nullptr);
    EXPECT_EQ(ylSokol_inputEventQueue.ring()->allocator, nullptr);
    EXPECT_TRUE(ylSokol_inputEventQueue.isEmpty());
}

// The announcements go straight into the queue given to openPlumbing; the global one takes no
// part. Handles 0x20 to 0x22 are the device bytes that the event records carry at byte 69.
TEST_F(ShellInput, TheBackEndAnnouncesItsThreeDevices) {
    YlSokolInput input;
    EventQueue queue(1024);
    InputResult result = input.openPlumbing(nullptr, queue);
    EXPECT_EQ(result.code, 0);
    EXPECT_STREQ(result.message, "");
    std::vector<Entry> entries = drain(queue);
    ASSERT_EQ(entries.size(), 3u);
    const uint8_t handles[] = {0x20, 0x21, 0x22};
    const char* names[] = {"Keyboard", "Mouse", "Touchscreen"};
    const InputDeviceType types[] = {InputDeviceType::Keyboard, InputDeviceType::Mouse,
                                     InputDeviceType::Touch};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(entries[i].type, 15);
        // The event type comes first and the handle at byte 4. All 16 bytes are compared, so the
        // ones between and after must be zero.
        const uint8_t expected[16] = {15, 0, 0, 0, handles[i], 0, 0, 0};
        EXPECT_EQ(memcmp(&entries[i].device, expected, 16), 0);
        InputDevice description{};
        ASSERT_TRUE(input.getDeviceDescription(InputDeviceHandle{handles[i]}, &description));
        EXPECT_STREQ(description.name, names[i]);
        EXPECT_EQ(description.type, types[i]);
    }
    // Filled with a pattern so that a write for the unknown handle 0x42 would show: a failed
    // lookup must leave the output as it was.
    InputDevice untouched;
    memset(&untouched, 0x5A, sizeof(untouched));
    EXPECT_FALSE(input.getDeviceDescription(InputDeviceHandle{0x42}, &untouched));
    EXPECT_EQ(untouched.type, InputDeviceType{0x5A});
}

// Its dealloc reports on standard error; blocks come from a static buffer, so
// a block left behind is no leak.
struct ReportingAllocator {
    // Every call returns the same block, so only one allocation may be live at a time; posting a
    // single record needs no more. Larger requests get null.
    static void* alloc(void*, uint64_t size, uint64_t) {
        alignas(16) static uint8_t block[1 << 20]; // room for a queue an earlier case grew
        return size <= sizeof(block) ? block : nullptr;
    }
    static void dealloc(void*, void*, uint64_t) { fprintf(stderr, "released through the allocator\n"); }
    YlAllocator record{alloc, dealloc, nullptr, 0};
};

// EXPECT_EXIT runs its block in a child process, so neither the allocator set there nor the
// runtime's shut reaches later cases. The blocks call exit because it runs the destructors of
// globals, the queue's among them.
TEST_F(ShellInput, AtProcessExitAfterTheRuntimeTheQueueReleasesNothing) {
    static ReportingAllocator reporting;
    // The control: with the runtime still up, the exit releases the storage.
    EXPECT_EXIT(
        {
            ylSokol_inputEventQueue.setAllocator(&reporting.record);
            ylSokol_postInputEvent(keyEvent(InputEventType::KeyDown, 1, 0x20));
            exit(0);
        },
        testing::ExitedWithCode(0), testing::HasSubstr("released through the allocator"));
    // Only the runtime's shut differs from the control, so the missing line on standard error
    // comes from that and not from a queue that had no storage to release.
    EXPECT_EXIT(
        {
            ylSokol_inputEventQueue.setAllocator(&reporting.record);
            ylSokol_postInputEvent(keyEvent(InputEventType::KeyDown, 1, 0x20));
            ylRuntime_shut();
            exit(0);
        },
        testing::ExitedWithCode(0), testing::Not(testing::HasSubstr("released through the allocator")));
}

} // namespace
