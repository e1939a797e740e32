/*
 * Drives three event sources against an EventQueue and checks what comes out. The InputGenerator
 * test follows device handles from addDevice through dispatch to lookup, with a recorder standing
 * behind the generator. The MonkeyInput tests depend on the seed: the same seed must give the same
 * events at the same call numbers, so counts and values are pinned exactly. The InputReplayer
 * tests load timed events, move the time, call generateEvents and look at which keys were due.
 * Entries are read with drain, which also empties the queue, so one queue can serve several checks
 * in a row.
 */
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "input/input_generator.h"
#include "input_test_support.h"
#include "memory_test_support.h"

using namespace yorla;

namespace {

// Records what each call was given.
class RecordingGenerator : public InputEventGenerator {
public:
    // Puts nothing into the queue, so whatever the test drains came from the InputGenerator itself
    // and not from this inner generator.
    void generateEvents(const InputDevice* devices, const uint32_t* handles, size_t count,
                        EventQueue&) override {
        Call call;
        for (size_t i = 0; i < count; ++i) {
            // Stored as std::string, so the record does not depend on the devices array after the
            // call returns.
            call.names.push_back(devices[i].name);
            call.handles.push_back(handles[i]);
        }
        calls.push_back(call);
    }
    struct Call {
        std::vector<std::string> names;
        std::vector<uint32_t> handles;
    };
    std::vector<Call> calls;
};

TEST(InputGenerator, ConnectsArriveWithTheFirstDispatchThenTheGeneratorRuns) {
    RecordingGenerator recorder;
    InputGenerator generator(&recorder);
    InputDeviceHandle mouse = generator.addDevice("Mouse", InputDeviceType::Mouse);
    InputDeviceHandle keyboard = generator.addDevice("Keyboard", InputDeviceType::Keyboard);
    EXPECT_EQ(mouse.index(), 0u);
    EXPECT_EQ(keyboard.index(), 1u);
    EXPECT_NE(mouse.generation(), 0u);

    EventQueue queue(1024);
    EXPECT_TRUE(generator.openPlumbing(nullptr, queue).ok());
    // Both devices were added before this point, yet opening the plumbing queues nothing: their
    // events wait for the first dispatch.
    EXPECT_TRUE(queue.isEmpty());
    generator.dispatchEvents(queue);
    std::vector<Entry> entries = drain(queue);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].type, 15);
    // The entries come in the order the devices were added and carry the same handle values that
    // addDevice returned.
    EXPECT_EQ(entries[0].device.device, mouse.value);
    EXPECT_EQ(entries[1].device.device, keyboard.value);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].names, (std::vector<std::string>{"Mouse", "Keyboard"}));
    EXPECT_EQ(recorder.calls[0].handles, (std::vector<uint32_t>{mouse.value, keyboard.value}));

    // A second dispatch must not announce the devices again, but it still calls the inner
    // generator, so the recorder goes from one call to two.
    generator.dispatchEvents(queue);
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_EQ(recorder.calls.size(), 2u);

    InputDevice description{};
    EXPECT_TRUE(generator.getDeviceDescription(keyboard, &description));
    EXPECT_EQ(description.type, InputDeviceType::Keyboard);
    // Gives a generation from 1 to 7 that never equals the mouse's own: 3 becomes 4, 7 becomes 1,
    // and anything above 7 falls below itself. It is also never 0, so this handle is refused for
    // being stale and not for having generation 0.
    uint32_t otherGeneration = mouse.generation() % 7 + 1;
    const InputDeviceHandle refused[] = {
        InputDeviceHandle::make(0, 0),                  // generation 0
        InputDeviceHandle::make(otherGeneration, 0),    // stale
        InputDeviceHandle::make(mouse.generation(), 2), // no such slot
        InputDeviceHandle{},
    };
    for (InputDeviceHandle handle : refused) {
        SCOPED_TRACE(handle.value);
        // Fills the description with a known pattern first, so that a refused lookup which wrote
        // to the output would show in the reserved byte checked below.
        memset(&description, 0x5A, sizeof(description));
        EXPECT_FALSE(generator.getDeviceDescription(handle, &description));
        EXPECT_EQ(description.reserved[0], 0x5A);
    }
}

// Two devices and their handles in the parallel arrays that generateEvents takes: handles[i]
// belongs to devices[i]. Everything in a device but its type stays zero.
struct Devices {
    InputDevice devices[2] = {};
    uint32_t handles[2];

    Devices(InputDeviceType first, uint32_t firstHandle, InputDeviceType second, uint32_t secondHandle)
        : handles{firstHandle, secondHandle} {
        devices[0].type = first;
        devices[1].type = second;
    }
};

// Calls the generator `calls` times, draining after each call; returns the events with the call index.
std::vector<std::pair<int, InputEvent>> runMonkey(MonkeyInput& monkey, const Devices& devices, int calls) {
    std::vector<std::pair<int, InputEvent>> events;
    EventQueue queue(1024);
    // Draining after each call ties every event to the call that made it and keeps the queue from
    // filling up, so no event is lost over a long run.
    for (int i = 0; i < calls; ++i) {
        monkey.generateEvents(devices.devices, devices.handles, 2, queue);
        for (const Entry& entry : drain(queue)) {
            // The type is held twice, in the queue entry and inside the event, and the two must
            // agree.
            EXPECT_EQ(entry.type, static_cast<int>(entry.event.type));
            events.push_back({i, entry.event});
        }
    }
    return events;
}

// Reads the float's first byte in memory through memcpy, which avoids aliasing trouble. On a
// little-endian machine that is the lowest byte of the mantissa.
uint8_t lowByte(float value) {
    uint8_t bytes[4];
    memcpy(bytes, &value, 4);
    return bytes[0];
}

// Tells the two devices apart by handle: 0x41 is the keyboard and anything else is taken for the
// mouse. The caller has to rule out other handles first.
void checkKeyboardOrMouse(const InputEvent& event) {
    if (event.device.value == 0x41) {
        EXPECT_LE(static_cast<int>(event.type), 1);
        EXPECT_LT(static_cast<uint32_t>(event.key.key), 324u);
        return;
    }
    // The scroll fields are checked for all four mouse types, not only for scroll events, so the
    // generator has to keep them in range whichever type it picks. Both ends of each range are
    // allowed.
    EXPECT_GE(static_cast<int>(event.type), 2);
    EXPECT_LE(static_cast<int>(event.type), 5);
    EXPECT_GE(event.scroll.x, 0);
    EXPECT_LE(event.scroll.x, 1920);
    EXPECT_GE(event.scroll.y, 0);
    EXPECT_LE(event.scroll.y, 1080);
    EXPECT_GE(event.scroll.dx, -10.0f);
    EXPECT_LE(event.scroll.dx, 10.0f);
    EXPECT_GE(event.scroll.dy, -10.0f);
    EXPECT_LE(event.scroll.dy, 10.0f);
    // The button shares its byte with dx.
    EXPECT_EQ(static_cast<uint8_t>(event.mouse.button), lowByte(event.scroll.dx));
}

// The gamepad has handle 0x20 here and everything else is taken for touch. The button must be
// below 17 even for an axis event, while the axis value is only looked at when the type says there
// is one.
void checkGamepadOrTouch(const InputEvent& event) {
    int type = static_cast<int>(event.type);
    if (event.device.value == 0x20) {
        EXPECT_GE(type, 6);
        EXPECT_LE(type, 8);
        EXPECT_LT(static_cast<uint32_t>(event.gamepad.button), 17u);
        if (event.type == InputEventType::GamepadAxisMoved) {
            EXPECT_GE(event.axis.value, -32768);
            EXPECT_LE(event.axis.value, 32767);
        }
        return;
    }
    EXPECT_GE(type, 9);
    EXPECT_LE(type, 12);
    // Each touch event must carry this one fixed id, and only point 0 is examined.
    EXPECT_EQ(uint64_t{event.touch.points[0].id}, 0x05397FB100BC614EULL);
    EXPECT_GE(event.touch.points[0].x, 0.0f);
    EXPECT_LE(event.touch.points[0].x, 1920.0f);
    EXPECT_GE(event.touch.points[0].y, 0.0f);
    EXPECT_LE(event.touch.points[0].y, 1080.0f);
}

using Events = std::vector<std::pair<int, InputEvent>>;

// The expected counts, states and first events come from a separate model of the generator.
TEST(MonkeyInput, AboutOneCallInTenMakesAnEventWithFieldsInRange) {
    struct Case {
        const char* name;
        uint64_t seed;
        InputDeviceType first;  // handle 0x20
        InputDeviceType second; // handle 0x41
        size_t events;          // in 100,000 calls
        // Pinning the final state catches a change in how the random numbers are drawn even if the
        // events still look plausible.
        uint64_t state;         // after them
        void (*check)(const InputEvent&);
        // The lambdas in the table capture nothing, which is what lets them convert to this plain
        // function pointer.
        void (*pinFirstThree)(const Events&);
    };
    const Case cases[] = {
        {"mouse and keyboard", 1, InputDeviceType::Mouse, InputDeviceType::Keyboard, 10021,
         0x4c16b5694c51782cULL, checkKeyboardOrMouse,
         [](const Events& events) {
             // The first member of each pair is the call index, so calls 0, 11 and 17 make the
             // first three events for seed 1. The full queue test below counts on the same three
             // calls.
             EXPECT_EQ(events[0].first, 0);
             EXPECT_EQ(events[0].second.type, InputEventType::KeyDown);
             EXPECT_EQ(events[0].second.key.key, KeyCode{133});
             EXPECT_EQ(events[1].first, 11);
             EXPECT_EQ(events[1].second.key.key, KeyCode{63});
             EXPECT_EQ(events[2].first, 17);
             const InputEvent& scroll = events[2].second;
             EXPECT_EQ(scroll.type, InputEventType::MouseScroll);
             EXPECT_EQ(scroll.device.value, 0x20);
             EXPECT_EQ(scroll.scroll.x, 866);
             EXPECT_EQ(scroll.scroll.y, 687);
             EXPECT_FLOAT_EQ(scroll.scroll.dx, 0.884154200553894f);
             EXPECT_FLOAT_EQ(scroll.scroll.dy, -7.372640609741211f);
             // The float 0.884154200553894 is 14833646 / 2^24, and 14833646 % 256 = 238. This pins
             // dx to the exact bits, where EXPECT_FLOAT_EQ allows a small difference.
             EXPECT_EQ(static_cast<uint8_t>(scroll.mouse.button), 238);
         }},
        {"gamepad and touch screen", 777, InputDeviceType::Gamepad, InputDeviceType::Touch, 10173,
         0xd07f5a6f897cb640ULL, checkGamepadOrTouch,
         [](const Events& events) {
             EXPECT_EQ(events[0].first, 0);
             EXPECT_EQ(events[0].second.type, InputEventType::TouchBegan);
             EXPECT_FLOAT_EQ(events[0].second.touch.points[0].x, 35.50517654418945f);
             EXPECT_FLOAT_EQ(events[0].second.touch.points[0].y, 370.7533874511719f);
             EXPECT_EQ(events[1].first, 3);
             EXPECT_EQ(events[1].second.type, InputEventType::GamepadButtonDown);
             EXPECT_EQ(events[1].second.gamepad.button, GamepadButton{13});
             EXPECT_EQ(events[2].first, 39);
             EXPECT_EQ(events[2].second.type, InputEventType::TouchMoved);
             EXPECT_FLOAT_EQ(events[2].second.touch.points[0].x, 1551.407470703125f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonkeyInput monkey(c.seed);
        Devices devices(c.first, 0x20, c.second, 0x41);
        Events events = runMonkey(monkey, devices, 100000);
        EXPECT_EQ(events.size(), c.events);
        EXPECT_EQ(monkey.state, c.state);
        for (const auto& [call, event] : events) {
            SCOPED_TRACE(call);
            // Read from each event whatever its device, so key, mouse and gamepad events must have
            // these touch fields filled too.
            EXPECT_EQ(event.touch.count, 1);
            EXPECT_EQ(event.touch.changedMask, 1);
            // Stops the test on a stray handle, because the check functions would otherwise treat
            // it as their second device.
            ASSERT_TRUE(event.device.value == 0x20 || event.device.value == 0x41);
            c.check(event);
        }
        // Keeps pinFirstThree from indexing past the end when too few events were made.
        ASSERT_GE(events.size(), 3u);
        c.pinFirstThree(events);
    }
}

TEST(MonkeyInput, AFullQueueDropsTheEventWithoutGrowing) {
    MonkeyInput monkey(1); // its first call makes an event, so do calls 11 and 17
    Devices devices(InputDeviceType::Mouse, 0x20, InputDeviceType::Keyboard, 0x41);
    EventQueue queue(100); // room for one event
    // Nothing is drained inside the loop, so the event from call 0 takes the only room and those
    // from calls 11 and 17 are dropped. The capacity staying at 100 shows the queue did not grow
    // for them.
    for (int i = 0; i < 20; ++i) {
        monkey.generateEvents(devices.devices, devices.handles, 2, queue);
    }
    EXPECT_EQ(queue.capacity(), 100u);
    EXPECT_EQ(drain(queue).size(), 1u);
    // Without devices there is nothing to choose from.
    MonkeyInput alone(1);
    // With seed 1 the first call makes an event when there are devices, so the empty queue here is
    // due to the count of 0. The drain above had already emptied it.
    alone.generateEvents(nullptr, nullptr, 0, queue);
    EXPECT_TRUE(queue.isEmpty());
}

// The key number serves as a label, so keysOf can tell which of the added events came out and in
// what order.
InputEvent keyAt(uint32_t key) {
    return keyEvent(InputEventType::KeyDown, key, 0x20);
}

std::vector<uint32_t> keysOf(EventQueue& queue) {
    std::vector<uint32_t> keys;
    for (const Entry& entry : drain(queue)) {
        keys.push_back(static_cast<uint32_t>(entry.event.key.key));
    }
    return keys;
}

TEST(InputReplayer, EmitsEachEventOnceWhenItsTimeHasCome) {
    InputReplayer replayer;
    replayer.addEvent(1000, keyAt(1));
    replayer.addEvent(2000, keyAt(2));
    replayer.addEvent(3000, keyAt(3));
    EventQueue queue(1024);
    // Moves the time to 2500, which makes the events at 1000 and 2000 due and leaves the one at
    // 3000.
    replayer.advanceTime(2500);
    replayer.generateEvents(nullptr, nullptr, 0, queue);
    EXPECT_EQ(keysOf(queue), (std::vector<uint32_t>{1, 2}));
    // The argument is a step and not a new time: 2500 + 1000 = 3500. Only the event at 3000 lies
    // after the last emission and up to now.
    replayer.advanceTime(1000);
    replayer.generateEvents(nullptr, nullptr, 0, queue);
    EXPECT_EQ(keysOf(queue), (std::vector<uint32_t>{3}));
    // Holds the current time of the last emission, 3500, and not the time of the last event, 3000.
    EXPECT_EQ(replayer.emittedUpTo, 3500);

    // An event at time 0 is replayed, and again after a reset.
    InputReplayer fromZero;
    fromZero.addEvent(0, keyAt(10));
    fromZero.addEvent(1000, keyAt(11));
    fromZero.generateEvents(nullptr, nullptr, 0, queue);
    EXPECT_EQ(keysOf(queue), (std::vector<uint32_t>{10}));
    // Lands exactly on the second event's time, which counts as due, while the event at 0 must not
    // come out a second time.
    fromZero.advanceTime(1000);
    fromZero.generateEvents(nullptr, nullptr, 0, queue);
    EXPECT_EQ(keysOf(queue), (std::vector<uint32_t>{11}));
    // Sets the clock back but keeps the events, so a single step to 1500 emits both again.
    fromZero.reset();
    EXPECT_EQ(fromZero.clockStart, 0);
    EXPECT_EQ(fromZero.currentTime, 0);
    fromZero.advanceTime(1500);
    fromZero.generateEvents(nullptr, nullptr, 0, queue);
    EXPECT_EQ(keysOf(queue), (std::vector<uint32_t>{10, 11}));

    fromZero.removeAllEvents();
    EXPECT_EQ(fromZero.times.count(), 0u);
    EXPECT_EQ(fromZero.events.count(), 0u);
}

TEST(InputReplayer, LogsWhatItEmittedWhenAsked) {
    InputReplayer replayer;
    replayer.logging = true;
    replayer.addEvent(1000, keyAt(1));
    replayer.addEvent(2000, keyAt(2));
    EventQueue queue(1024);
    LogCapture capture;
    replayer.advanceTime(2500);
    replayer.generateEvents(nullptr, nullptr, 0, queue);
    // Moves to 3000 with no event left. Stepping by hand also keeps the next call from reading the
    // real clock.
    replayer.advanceTime(500);
    replayer.generateEvents(nullptr, nullptr, 0, queue); // emits nothing: no line
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0].level, YL_LOG_INFO);
    EXPECT_EQ(capture.lines[0].text, "2 input events generated (2ms)");
}

TEST(InputReplayer, TheClockStartsAtTheFirstReading) {
    InputReplayer replayer;
    // The first reading only records the start, so the current time is still 0 after it.
    replayer.advanceTime();
    EXPECT_NE(replayer.clockStart, 0);
    EXPECT_EQ(replayer.currentTime, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    replayer.advanceTime();
    // The times count microseconds: a sleep of 2 ms must show as at least 2000.
    EXPECT_GE(replayer.currentTime, 2000);

    // Once everything up to the current time went out, a call reads the clock first.
    InputReplayer clocked;
    clocked.addEvent(1, keyAt(5));
    EventQueue queue(1024);
    clocked.generateEvents(nullptr, nullptr, 0, queue); // up to 0
    clocked.generateEvents(nullptr, nullptr, 0, queue); // starts the clock at 0
    EXPECT_TRUE(queue.isEmpty());
    // Puts the third call's reading at least 1000 past the start, beyond the event at time 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    clocked.generateEvents(nullptr, nullptr, 0, queue);
    EXPECT_EQ(keysOf(queue), (std::vector<uint32_t>{5}));
}

TEST(InputSequence, KeepsTimesAndEventsTogether) {
    InputSequence sequence;
    sequence.addEvent(5, keyAt(1));
    sequence.addEvent(7, keyAt(2));
    ASSERT_EQ(sequence.times.count(), 2u);
    EXPECT_EQ(sequence.times[1], 7);
    EXPECT_EQ(sequence.events[1].key.key, KeyCode{2});
    // Both arrays have to be emptied together, since an event is matched to its time only by
    // index.
    sequence.clear();
    EXPECT_EQ(sequence.times.count(), 0u);
    EXPECT_EQ(sequence.events.count(), 0u);
}

} // namespace
