/*
 * Checks how an input dispatcher carries records from an event queue to its callback, handlers and
 * device listeners, with a fake back end in place of real devices. Most tests post records,
 * dispatch them and compare what the recording classes saw; several share one text log, so the
 * order of the calls is checked too. A device is known to the dispatcher only after its connect
 * record was dispatched, so tests that need one begin with that. Opening also takes a share in the
 * common shell queue, which shutting gives back.
 */
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fatal_capture.h"
#include "input/gamepad_mapping.h"
#include "input/input_dispatcher.h"
#include "input/shell_event_queue.h"
#include "input_test_support.h"

using namespace yorla;

namespace {

using Log = std::vector<std::string>;

// Both numbers are decimal, so a key down from device 0x20 reads "0/32" in the expected logs.
std::string describe(const InputEvent& event) {
    return std::to_string(static_cast<int>(event.type)) + "/" + std::to_string(event.device.value);
}

// Records each event it sees in a shared log as "<name>:<type>/<device>"; consumes
// events of one type when told to.
class RecordingHandler : public InputHandler {
public:
    RecordingHandler(const char* name_, Log* log_) : name(name_), log(log_) {}
    // Returning true passes the event on to the next handler; false consumes it.
    bool onInput(const InputEvent& event, const InputDispatcher& dispatcher) override {
        // Logged before the decision, so a consumed event still shows up for the handler that
        // consumed it.
        log->push_back(name + ":" + describe(event));
        // Keeps copies, which tests can examine after the queue has been emptied.
        events.push_back(event);
        // A hook that runs for one event only, as it is cleared after the call. Tests use it to
        // change the registrations in the middle of a dispatch.
        if (onEvent) {
            // The interface passes the dispatcher as const, while the hook has to add and remove
            // handlers. The cast is valid because the tests' dispatchers are not const objects.
            onEvent(const_cast<InputDispatcher&>(dispatcher));
            onEvent = nullptr;
        }
        return static_cast<int>(event.type) != consumes;
    }
    std::string name;
    Log* log;
    // No event type has the number -1, so by default every event is passed on.
    int consumes = -1;
    std::vector<InputEvent> events;
    std::function<void(InputDispatcher&)> onEvent;
};

class RecordingListener : public InputDeviceListener {
public:
    explicit RecordingListener(Log* log_) : log(log_) {}
    void onDeviceEvent(const InputDeviceEvent& event, const InputDispatcher&) override {
        // Writes the kind and then the handle in decimal: a connect of 0x22 gives "device:15/34".
        log->push_back("device:" + std::to_string(static_cast<uint32_t>(event.kind)) + "/" +
                       std::to_string(event.device));
    }
    Log* log;
};

// The callback is a plain function without room for a test's own data, so it finds the log through
// this pointer.
Log* s_callbackLog = nullptr;
void recordingCallback(InputEvent& event) {
    s_callbackLog->push_back("callback:" + describe(event));
}

// Owns the log and lends it to the callback for the length of one test.
class DispatcherTest : public testing::Test {
protected:
    void SetUp() override { s_callbackLog = &log; }
    // Clears the pointer before the log is destroyed with the fixture, so it never dangles into
    // the next test.
    void TearDown() override { s_callbackLog = nullptr; }

    Log log;
};

// Fixes the order of delivery: the callback first, then the handlers in the order they were added,
// ending at the one that consumes the event.
TEST_F(DispatcherTest, HandlersSeeEventsInOrderUntilOneConsumesThem) {
    InputDispatcher dispatcher;
    RecordingHandler first("first", &log);
    RecordingHandler consumer("consumer", &log);
    RecordingHandler last("last", &log);
    consumer.consumes = 0; // key down
    dispatcher.setCallback(recordingCallback);
    dispatcher.addInputHandler(&first);
    dispatcher.addInputHandler(&consumer);
    dispatcher.addInputHandler(&last);
    RecordingListener listener(&log);
    // The listener writes to the same log, so the missing "device:" lines show that input events
    // do not reach it.
    dispatcher.addDeviceListener(&listener);

    EventQueue queue(1024);
    post(queue, keyEvent(InputEventType::KeyDown, 97, 0x20));
    post(queue, keyEvent(InputEventType::KeyUp, 97, 0x20));
    dispatcher.dispatchEvents(queue);
    EXPECT_TRUE(queue.isEmpty());
    // The key down ends at the consumer. The key up is not the type it consumes, so the last
    // handler sees that one alone.
    EXPECT_EQ(log, (Log{"callback:0/32", "first:0/32", "consumer:0/32", "callback:1/32", "first:1/32",
                        "consumer:1/32", "last:1/32"}));

    // Removal takes every entry of the pointer and keeps the others' order.
    log.clear();
    // Registers the first handler a second time, giving first, consumer, last, first. Removing it
    // once must take both entries.
    dispatcher.addInputHandler(&first);
    dispatcher.removeInputHandler(&consumer);
    dispatcher.removeInputHandler(&first);
    // Raising delivers at once, without a queue, and still goes through the callback and the
    // handlers.
    dispatcher.raiseInputEvent(keyEvent(InputEventType::KeyDown, 98, 0x20));
    EXPECT_EQ(log, (Log{"callback:0/32", "last:0/32"}));

    log.clear();
    dispatcher.resetInputStates();
    // The last handler has seen the key up, the raised key down and now the reset.
    ASSERT_EQ(last.events.size(), 3u);
    // Compares whole events, so every field apart from the type has to be zero.
    EXPECT_TRUE(sameBytes(last.events.back(), [] {
        InputEvent reset{};
        reset.type = InputEventType::ResetInputStates;
        return reset;
    }()));
    EXPECT_EQ(log, (Log{"callback:13/0", "last:13/0"}));
}

TEST_F(DispatcherTest, HandlersAddedOrRemovedDuringAnEventTakeEffectFromTheNext) {
    InputDispatcher dispatcher;
    RecordingHandler first("first", &log);
    RecordingHandler second("second", &log);
    RecordingHandler added("added", &log);
    // Runs while the first event is being delivered, before the second handler has had its turn.
    first.onEvent = [&](InputDispatcher& d) {
        d.addInputHandler(&added);
        d.removeInputHandler(&second);
    };
    dispatcher.addInputHandler(&first);
    dispatcher.addInputHandler(&second);
    EventQueue queue(1024);
    post(queue, keyEvent(InputEventType::KeyDown, 1, 0x20));
    post(queue, keyEvent(InputEventType::KeyDown, 2, 0x20));
    dispatcher.dispatchEvents(queue);
    // For the first event the removed handler is still called and the added one is not. The change
    // shows from the second event on, within the same dispatchEvents call, so the list is fixed
    // per event and not per call.
    EXPECT_EQ(log, (Log{"first:0/32", "second:0/32", "first:0/32", "added:0/32"}));
}

TEST_F(DispatcherTest, DeviceEventsKeepTheTableAndReachOnlyTheListeners) {
    FakePlumbing plumbing("plumbing", &log);
    // A handle's low five bits are its slot and the bits above them the generation: 0x22 and 0x42
    // both mean slot 2, with generations 1 and 2.
    plumbing.addDevice(0x22, "Touchscreen", InputDeviceType::Touch);
    plumbing.addDevice(0x42, "Second touchscreen", InputDeviceType::Touch);
    InputDispatcher dispatcher;
    ASSERT_TRUE(dispatcher.initInput(&plumbing).ok());
    RecordingListener listener(&log);
    RecordingHandler handler("handler", &log);
    dispatcher.addDeviceListener(&listener);
    dispatcher.addInputHandler(&handler);
    dispatcher.setCallback(recordingCallback);
    // Drops the line that opening the back end wrote, so the log starts with the first device
    // event.
    log.clear();

    EventQueue queue(1024);
    post(queue, connected(0x22));
    dispatcher.dispatchEvents(queue);
    EXPECT_STREQ(dispatcher.getDeviceName(InputDeviceHandle{0x22}), "Touchscreen");
    EXPECT_EQ(dispatcher.getDeviceType(InputDeviceHandle{0x22}), InputDeviceType::Touch);
    EXPECT_EQ(dispatcher.deviceHandles()[2], 0x22u);
    EXPECT_EQ(InputDispatcher::getDeviceIndex(InputDeviceHandle{0x42}), 2u);

    post(queue, disconnected(0x22));
    dispatcher.dispatchEvents(queue);
    // A disconnect clears the name, the type and the handle of the slot together.
    EXPECT_EQ(dispatcher.getDeviceName(InputDeviceHandle{0x22}), nullptr);
    EXPECT_EQ(dispatcher.getDeviceType(InputDeviceHandle{0x22}), InputDeviceType::None);
    EXPECT_EQ(dispatcher.deviceHandles()[2], 0u);

    // The same slot with a new generation.
    post(queue, connected(0x42));
    dispatcher.dispatchEvents(queue);
    EXPECT_STREQ(dispatcher.getDeviceName(InputDeviceHandle{0x42}), "Second touchscreen");
    EXPECT_EQ(dispatcher.deviceHandles()[2], 0x42u);
    EXPECT_EQ(dispatcher.getDeviceName(InputDeviceHandle{}), nullptr);

    // The entry type is the kind, whatever the record says.
    InputDeviceEvent mislabelled = connected(0x42);
    // The record says connected, but it is queued as type 16, a disconnect. Slot 2 is emptied, and
    // the listener is told 16 as well.
    queue.enqueueEvent(&mislabelled, sizeof(mislabelled), 16);
    dispatcher.dispatchEvents(queue);
    EXPECT_EQ(dispatcher.deviceHandles()[2], 0u);

    // Raised device events go to the listeners and leave the table alone.
    dispatcher.raiseDeviceEvent(connected(0x25));
    // Handle 0x25 belongs to slot 5, which stays empty although the listener hears of the connect.
    EXPECT_EQ(dispatcher.deviceHandles()[5], 0u);
    // The back end is asked to describe a device only for the two connects taken from the queue,
    // and before the listener is told. No callback or handler line appears.
    EXPECT_EQ(log, (Log{"plumbing.describe", "device:15/34", "device:16/34", "plumbing.describe",
                        "device:15/66", "device:16/66", "device:15/37"}));

    // A removed listener hears nothing more.
    dispatcher.removeDeviceListener(&listener);
    dispatcher.raiseDeviceEvent(connected(0x25));
    // The same seven lines as before.
    EXPECT_EQ(log.size(), 7u);
    dispatcher.shutInput();
}

TEST_F(DispatcherTest, TheEntryTypeOverridesTheStoredTypeAndGamepadsPassTheirMapping) {
    GameControllerMapping mapping;
    // The two sources set below are changes on top of what init leaves.
    mapping.init();
    // The index is the button delivered and the value is the raw button that feeds it.
    mapping.buttonSources[0] = 5; // A from raw 5
    mapping.axisSources[0] = 9;   // left stick x from raw 9
    FakePlumbing plumbing("plumbing", nullptr);
    // The mapping is passed by address, and the same address comes back from getGamepadMapping
    // below, so it has to outlive its use here.
    plumbing.addDevice(0x23, "Mapped pad", InputDeviceType::Gamepad, &mapping);
    plumbing.addDevice(0x24, "Raw pad", InputDeviceType::Gamepad);
    plumbing.addDevice(0x25, "Later pad", InputDeviceType::Gamepad);
    InputDispatcher dispatcher;
    dispatcher.initInput(&plumbing);
    RecordingHandler handler("handler", &log);
    dispatcher.addInputHandler(&handler);

    EventQueue queue(2048);
    // The pads connect in the order of slots 5, 3, 4, so the check on the first gamepad cannot
    // pass by order of connection.
    post(queue, connected(0x25));
    post(queue, connected(0x23));
    post(queue, connected(0x24));
    InputEvent press = InputEvent::fromPress(GamepadButton{5});
    press.device = InputDeviceHandle{0x23};
    post(queue, press);
    InputEvent axis{};
    axis.type = InputEventType::GamepadAxisMoved;
    axis.axis = GamepadAxisData{GamepadAxis{9}, 8192};
    axis.device = InputDeviceHandle{0x23};
    post(queue, axis);
    // This pad has no mapping, so raw button 5 must arrive as 5.
    press.device = InputDeviceHandle{0x24};
    post(queue, press);
    // Stored as a press, queued as a release: delivered as a release, and mapped.
    press.device = InputDeviceHandle{0x23};
    // Two rules meet here. The entry type replaces the stored type first, and the button is then
    // mapped from 5 to 0.
    queue.enqueueEvent(&press, sizeof(press), static_cast<int16_t>(InputEventType::GamepadButtonUp));
    // A key event whose raw number a mapping would change is not mapped.
    InputEvent key = keyEvent(InputEventType::KeyDown, 5, 0x23);
    post(queue, key);
    // A record shorter than an event reads as zero beyond its end.
    uint32_t shortKey = 66;
    // Only the four bytes of the key code are queued. The device and the remaining fields must
    // read as zero, not as leftovers of the event before.
    queue.enqueueEvent(&shortKey, sizeof(shortKey), static_cast<int16_t>(InputEventType::KeyUp));
    dispatcher.dispatchEvents(queue);

    // The three connects do not count, because handlers are not given device events.
    ASSERT_EQ(handler.events.size(), 6u);
    InputEvent expectedShort = InputEvent::fromKey(KeyCode{66}, InputEventType::KeyUp);
    EXPECT_TRUE(sameBytes(handler.events[5], expectedShort));
    EXPECT_EQ(handler.events[0].gamepad.button, GamepadButton{0});
    EXPECT_EQ(handler.events[1].axis.axis, GamepadAxis{0});
    // The raw value was 8192. Getting 1 shows that the result is counted from the edge of the dead
    // zone and not from zero.
    EXPECT_EQ(handler.events[1].axis.value, 1); // past the 0.25 dead zone by one step
    EXPECT_EQ(handler.events[2].gamepad.button, GamepadButton{5});
    EXPECT_EQ(handler.events[3].type, InputEventType::GamepadButtonUp);
    EXPECT_EQ(handler.events[3].gamepad.button, GamepadButton{0});
    EXPECT_EQ(handler.events[4].key.key, KeyCode{5});

    // Slots 5, 3 and 4 hold gamepads: the lowest slot's handle.
    EXPECT_EQ(dispatcher.getFirstGamepad(), InputDeviceHandle{0x23});
    EXPECT_EQ(dispatcher.getGamepadMapping(InputDeviceHandle{0x23}), &mapping);
    EXPECT_EQ(dispatcher.getGamepadMapping(InputDeviceHandle{0x24}), nullptr);
    dispatcher.shutInput();
}

TEST_F(DispatcherTest, FirstGamepadIsTheLowestSlot) {
    FakePlumbing plumbing("plumbing", nullptr);
    plumbing.addDevice(0x25, "Pad 5", InputDeviceType::Gamepad);
    plumbing.addDevice(0x42, "Pad 2", InputDeviceType::Gamepad);
    // Slot 0 is the lowest of all, but a keyboard must not be taken for a gamepad.
    plumbing.addDevice(0x20, "Keyboard", InputDeviceType::Keyboard);
    InputDispatcher dispatcher;
    dispatcher.initInput(&plumbing);
    EventQueue queue(1024);
    // The back end already knows the pads, yet none has been announced, so the answer is the empty
    // handle.
    EXPECT_EQ(dispatcher.getFirstGamepad(), InputDeviceHandle{});
    post(queue, connected(0x20));
    post(queue, connected(0x25));
    post(queue, connected(0x42));
    dispatcher.dispatchEvents(queue);
    // Handle 0x42 is the larger number and connected last, but it stands in slot 2, ahead of 0x25
    // in slot 5.
    EXPECT_EQ(dispatcher.getFirstGamepad(), InputDeviceHandle{0x42});
    dispatcher.shutInput();
}

// Strength runs from 0 to 1 and is scaled to 16 bits before the back end gets it.
TEST_F(DispatcherTest, RumbleStrengthIsClampedAndStopReachesEverySlot) {
    FakePlumbing plumbing("plumbing", nullptr);
    plumbing.addDevice(0x23, "Pad", InputDeviceType::Gamepad);
    InputDispatcher dispatcher;
    dispatcher.playRumble(InputDeviceHandle{0x23}, 0.5f, 100); // nothing open: nothing to ask
    dispatcher.initInput(&plumbing);
    EventQueue queue(1024);
    post(queue, connected(0x23));
    dispatcher.dispatchEvents(queue);

    struct Case {
        float strength;
        uint16_t expected;
    };
    // Half of 65535 is 32767.5, which is cut to 32767. Values outside the range go to the nearer
    // end. NaN fails every ordered comparison, so a simple clamp could let it through; it must
    // come out as 0.
    const Case cases[] = {{0.5f, 32767}, {1.0f, 65535}, {1.5f, 65535}, {-1.0f, 0}, {0.0f, 0}, {NAN, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strength);
        plumbing.rumbles.clear();
        dispatcher.playRumble(InputDeviceHandle{0x23}, c.strength, 250);
        EXPECT_EQ(plumbing.rumbles, (std::vector<FakePlumbing::Rumble>{{0x23, c.expected, 250}}));
    }
    plumbing.rumbles.clear();
    // Stopping one device is a rumble request with strength 0 and duration 0.
    dispatcher.stopRumble(InputDeviceHandle{0x23});
    EXPECT_EQ(plumbing.rumbles, (std::vector<FakePlumbing::Rumble>{{0x23, 0, 0}}));

    plumbing.rumbles.clear();
    dispatcher.stopRumble();
    // Without a handle the stop makes one request for each of the 32 slots. Empty slots are asked
    // with device 0, and slot 3 with the connected pad.
    std::vector<FakePlumbing::Rumble> expected(32, FakePlumbing::Rumble{0, 0, 0});
    expected[3].device = 0x23;
    EXPECT_EQ(plumbing.rumbles, expected);
    dispatcher.shutInput();
}

TEST_F(DispatcherTest, OriginsAreAskedForKeysButtonsAndPadButtonsOnly) {
    FakePlumbing plumbing("plumbing", nullptr);
    // The fake gives this answer to every question, so a result of 42 shows that the back end was
    // asked.
    plumbing.origin = InputOrigin{42};
    InputDispatcher dispatcher;
    dispatcher.initInput(&plumbing);
    InputEvent pad = InputEvent::fromPress(GamepadButton{7});
    pad.device = InputDeviceHandle{0x23};
    const InputEvent asked[] = {keyEvent(InputEventType::KeyUp, 97, 0x20),
                                mouseEvent(InputEventType::MouseButtonDown, 5, 6, 2, 0x21), pad};
    for (const InputEvent& event : asked) {
        EXPECT_EQ(dispatcher.getInputOrigin(event), InputOrigin{42});
    }
    // A question holds the device, the event type and the code. For the mouse the code is button
    // 2, not the position 5, 6.
    EXPECT_EQ(plumbing.originQueries,
              (std::vector<FakePlumbing::OriginQuery>{{0x20, 1, 97}, {0x21, 2, 2}, {0x23, 6, 7}}));
    plumbing.originQueries.clear();
    // These events name no key or button, so the answer is Unknown without a call to the back end.
    const InputEvent notAsked[] = {mouseEvent(InputEventType::MouseMove, 5, 6, 255, 0x21),
                                   InputEvent::fromWindowResize(1, 1, 1, 1)};
    for (const InputEvent& event : notAsked) {
        EXPECT_EQ(dispatcher.getInputOrigin(event), InputOrigin::Unknown);
    }
    EXPECT_TRUE(plumbing.originQueries.empty());
    // This form takes the device, type and code directly and passes them on without filtering, so
    // even a mouse move is asked about.
    EXPECT_EQ(dispatcher.getInputOrigin(InputDeviceHandle{0x20}, InputEventType::MouseMove, 3),
              InputOrigin{42});
    dispatcher.shutInput();
}

TEST_F(DispatcherTest, AFailedOpenKeepsTheBackEndForTheShut) {
    FakePlumbing plumbing("plumbing", &log);
    // Makes every open fail with code 2.
    plumbing.openResult = InputResult{2, "unavailable"};
    {
        InputDispatcher dispatcher;
        InputResult result = dispatcher.initInput(&plumbing);
        EXPECT_EQ(result.code, 2);
        // After a failed open the dispatcher still holds the back end and its share in the shell
        // queue, so shutInput is needed as after a successful one.
        EXPECT_EQ(dispatcher.plumbing(), &plumbing);
        EXPECT_NE(shell_eventQueue(), nullptr);
        dispatcher.shutInput();
        EXPECT_EQ(dispatcher.plumbing(), nullptr);
        EXPECT_EQ(shell_eventQueue(), nullptr);
        dispatcher.shutInput(); // nothing open: nothing more to drop
        // The second shut must not count down again; below zero, the next open would start from a
        // wrong number.
        EXPECT_EQ(shell_initCounter, 0);
        // Fails like the first open and is left open on purpose for the end of the scope.
        dispatcher.initInput(&plumbing);
    } // the destructor shuts what is still open
    // Each open is matched by one shut, and the extra shutInput call left no line.
    EXPECT_EQ(log, (Log{"plumbing.open", "plumbing.shut", "plumbing.open", "plumbing.shut"}));
    EXPECT_EQ(shell_eventQueue(), nullptr);
    EXPECT_EQ(shell_initCounter, 0);
}

// The shell queue is counted: the first open creates it, a second one shares it, and the last shut
// removes it.
TEST_F(DispatcherTest, DispatchersShareOneShellQueueAndCollectIntoIt) {
    FakePlumbing first("first", nullptr);
    FakePlumbing second("second", nullptr);
    first.queueDevice(connected(0x20)); // announced at the open
    first.addDevice(0x20, "Keyboard", InputDeviceType::Keyboard);
    InputDispatcher a;
    InputDispatcher b;
    a.initInput(&first);
    EventQueue* shared = shell_eventQueue();
    ASSERT_NE(shared, nullptr);
    // The device announced at the open already waits in the queue, before anything was processed.
    EXPECT_FALSE(shared->isEmpty());
    b.initInput(&second);
    EXPECT_EQ(shell_eventQueue(), shared);
    EXPECT_EQ(shell_initCounter, 2);

    RecordingHandler handler("handler", &log);
    a.addInputHandler(&handler);
    // Held by the back end until processEvents collects it into the queue.
    first.queueEvent(keyEvent(InputEventType::KeyDown, 65, 0x20));
    // Collects and dispatches in one call. The waiting connect is handled as well, which is why
    // the keyboard's name is known afterwards.
    a.processEvents(*shared);
    EXPECT_TRUE(shared->isEmpty());
    EXPECT_STREQ(a.getDeviceName(InputDeviceHandle{0x20}), "Keyboard");
    EXPECT_EQ(log, Log{"handler:0/32"});

    a.shutInput();
    // The other dispatcher still has its share, so the queue must stay, and at the same address.
    EXPECT_EQ(shell_eventQueue(), shared);
    b.shutInput();
    EXPECT_EQ(shell_eventQueue(), nullptr);
}

TEST_F(DispatcherTest, DumpNamesTheDevicesSeparatedByCommas) {
    FakePlumbing plumbing("plumbing", nullptr);
    plumbing.addDevice(0x20, "Keyboard", InputDeviceType::Keyboard);
    plumbing.addDevice(0x21, "Mouse", InputDeviceType::Mouse);
    plumbing.addDevice(0x22, "Touchscreen", InputDeviceType::Touch);
    // Contributes no text, yet its slot still gets a separator like the empty ones.
    plumbing.addDevice(0x24, "", InputDeviceType::Gamepad); // connected but nameless
    InputDispatcher dispatcher;
    dispatcher.initInput(&plumbing);
    EventQueue queue(1024);
    for (uint8_t handle : {0x20, 0x21, 0x22, 0x24}) {
        post(queue, connected(handle));
    }
    dispatcher.dispatchEvents(queue);

    std::string expected = "Keyboard, Mouse, Touchscreen";
    // The dump covers 32 slots, which takes 31 separators. Two stand between the three names, and
    // the other 29 follow for slots 3 to 31.
    for (int i = 0; i < 29; ++i) {
        expected += ", ";
    }
    StringWriter writer;
    dumpInputDeviceInfo(writer, dispatcher);
    EXPECT_EQ(std::string(writer.cString()), expected);

    StringWriter after;
    // A separator is written whenever the writer already holds text, so here one comes before the
    // first name too.
    after.write("Devices:");
    dumpInputDeviceInfo(after, dispatcher);
    EXPECT_EQ(std::string(after.cString()), "Devices:, " + expected);
    dispatcher.shutInput();
}

// Takes three bytes, then nothing.
class ShortSink : public ByteSink {
public:
    // Reports fewer bytes than it was offered once the room runs out, which is how a sink tells
    // the writer that it is full.
    uint64_t implWrite(const void*, uint64_t n) override {
        uint64_t taken = n < room ? n : room;
        room -= taken;
        return taken;
    }
    uint64_t room = 3;
};

// Each broken condition must stop the program with its own message, and the state is repaired or
// cleared before the next one.
TEST_F(DispatcherTest, BrokenSinksQueuesAndKindsStopTheProgram) {
    FakePlumbing plumbing("plumbing", nullptr);
    plumbing.addDevice(0x20, "Keyboard", InputDeviceType::Keyboard);
    InputDispatcher dispatcher;
    dispatcher.initInput(&plumbing);
    EventQueue queue(1024);
    post(queue, connected(0x20));
    dispatcher.dispatchEvents(queue);

    ShortSink sink;
    TextWriter writer(sink);
    // The keyboard's name has eight letters and the sink takes three, so the short write shows at
    // once.
    EXPECT_FATAL(dumpInputDeviceInfo(writer, dispatcher), "Write error");

    // Gives the queue an entry, so that dispatching has something to read from the damaged
    // position.
    post(queue, keyEvent(InputEventType::KeyDown, 1, 0x20));
    // Copies the ring's bookkeeping, so that it can be put back after the head is moved.
    YlRingBuffer saved = *queue.ring();
    // One past the last byte of the buffer, where no entry can begin.
    queue.ring()->head = queue.ring()->buffer + queue.ring()->capacity;
    EXPECT_FATAL(dispatcher.dispatchEvents(queue), "<empty message>");
    *queue.ring() = saved;

    InputDeviceEvent unknown{static_cast<InputDeviceEventKind>(17), 0x20, {}};
    // Removes the key event posted above, which would otherwise be dispatched ahead of the unknown
    // kind.
    queue.clear();
    // Type 17 is given for the entry as well, because that number and not the record's own decides
    // the kind. It follows 15 and 16, the connect and the disconnect.
    queue.enqueueEvent(&unknown, sizeof(unknown), 17);
    EXPECT_FATAL(dispatcher.dispatchEvents(queue), "Unknown input device event kind 17");
    queue.clear();

    RecordingHandler handler("handler", &log);
    RecordingListener listener(&log);
    // The same handler may be added repeatedly and each entry takes a place, so one object is
    // enough to reach the limit. The seventeenth call is the one that stops.
    EXPECT_FATAL(
        {
            for (int i = 0; i < 17; ++i) {
                dispatcher.addInputHandler(&handler);
            }
        },
        "At most 16 input handlers can be registered");
    // Listeners have a separate, smaller limit, and the fifth entry exceeds it.
    EXPECT_FATAL(
        {
            for (int i = 0; i < 5; ++i) {
                dispatcher.addDeviceListener(&listener);
            }
        },
        "At most 4 input device listeners can be registered");
    dispatcher.shutInput();
}

} // namespace
