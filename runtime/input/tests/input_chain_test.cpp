/*
 * Tests the chains of input back ends that input_createPlumbing assembles from a configuration: a
 * null or shell back end at the bottom, optionally wrapped in a filter, optionally joined by a
 * generator inside a combiner. The first test takes such chains apart with dynamic casts; later
 * ones run events and questions through them or through hand-built back ends. Building a chain
 * also writes globals for the filter, the combiner and the default device type, so the first test
 * checks them around each chain. Events leave by an EventQueue the caller passes in, while
 * questions go down by direct calls.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input/input_combiner.h"
#include "input/input_dispatcher.h"
#include "input/input_filter.h"
#include "input/input_generator.h"
#include "input/shell_event_queue.h"
#include "input/shell_input.h"
#include "input_test_support.h"
#include "recording_allocator.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;

namespace {

enum class Kind { Null, Shell };

// One configuration and the chain it must give. An empty virtualDevices means that no combiner is
// expected; whether a filter is expected is read from config.mouseTouch.
struct ChainCase {
    const char* name;
    InputPlumbingConfig config;
    Kind backEnd;
    std::vector<const char*> virtualDevices; // names in the generator, in order
};

// The cases show that "null" selects the null back end in any letter case but only as the whole
// word: "nUlL" does, while "nullx", an empty name and no name give the shell. Each chain is
// checked from the outside in.
TEST(InputChain, ConfigurationsBuildTheirChainsAndAreDestroyedClean) {
    const ChainCase cases[] = {
        {"all zero", {nullptr, false, false, false}, Kind::Shell, {}},
        {"empty name", {"", false, false, false}, Kind::Shell, {}},
        {"NULL", {"NULL", false, false, false}, Kind::Null, {}},
        {"nUlL", {"nUlL", false, false, false}, Kind::Null, {}},
        {"nullx", {"nullx", false, false, false}, Kind::Shell, {}},
        {"mouse touch", {"null", true, false, false}, Kind::Null, {}},
        {"virtual mouse", {nullptr, false, true, false}, Kind::Shell, {"Mouse"}},
        {"virtual keyboard", {nullptr, false, false, true}, Kind::Shell, {"Keyboard"}},
        {"everything", {nullptr, true, true, true}, Kind::Shell, {"Mouse", "Keyboard"}},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The mouse touch option switches this global to Touch, so each round starts it at
        // Keyboard; otherwise a chain without the filter would be judged by what the round before
        // left behind.
        input_defaultInputDeviceType = InputDeviceType::Keyboard;
        int32_t live = ylMemory_numRuntimeAllocations();
        InputPlumbing* chain = input_createPlumbing(c.config);
        ASSERT_NE(chain, nullptr);

        InputPlumbing* inner = chain;
        InputGenerator* generator = nullptr;
        if (!c.virtualDevices.empty()) {
            auto* combiner = dynamic_cast<InputCombiner*>(chain);
            ASSERT_NE(combiner, nullptr);
            EXPECT_EQ(input_inputCombiner, combiner);
            // Member 0 is the real chain and member 1 the generator. The order matters, as the
            // combiner lets the first owner of a handle answer for it.
            ASSERT_EQ(combiner->memberCount, 2u);
            inner = combiner->members[0];
            generator = dynamic_cast<InputGenerator*>(combiner->members[1]);
            ASSERT_NE(generator, nullptr);
            EXPECT_EQ(generator->generator, &input_monkey);
        } else {
            EXPECT_EQ(input_inputCombiner, nullptr);
        }
        // The filter sits inside the combiner, around member 0 only, so the generator's events
        // don't pass through it.
        if (c.config.mouseTouch) {
            auto* filter = dynamic_cast<InputFilter*>(inner);
            ASSERT_NE(filter, nullptr);
            EXPECT_EQ(input_inputFilter, filter);
            EXPECT_EQ(filter->filter, &input_mouseTouchFilter);
            EXPECT_EQ(input_defaultInputDeviceType, InputDeviceType::Touch);
            inner = filter->wrapped;
        } else {
            EXPECT_EQ(input_inputFilter, nullptr);
            EXPECT_EQ(input_defaultInputDeviceType, InputDeviceType::Keyboard);
        }
        if (c.backEnd == Kind::Null) {
            EXPECT_NE(dynamic_cast<NullInput*>(inner), nullptr);
        } else {
            EXPECT_NE(dynamic_cast<YlSokolInput*>(inner), nullptr);
        }
        if (generator) {
            ASSERT_EQ(generator->handleCount, c.virtualDevices.size());
            ASSERT_EQ(generator->pendingCount, c.virtualDevices.size());
            uint32_t previousGeneration = 0;
            for (uint32_t i = 0; i < generator->handleCount; ++i) {
                // The raw handle has the slot in its low five bits and the generation in the three
                // above: 0x41 is slot 1, generation 2.
                InputDeviceHandle handle{static_cast<uint8_t>(generator->handles[i])};
                EXPECT_EQ(handle.index(), i);
                // Consecutive draws of the counter that runs 1 to 7.
                if (i > 0) {
                    EXPECT_EQ(handle.generation(), previousGeneration == 7 ? 1u : previousGeneration + 1);
                }
                previousGeneration = handle.generation();
                EXPECT_EQ(generator->pending[i].kind, InputDeviceEventKind::Connected);
                EXPECT_EQ(generator->pending[i].device, generator->handles[i]);
                InputDevice description;
                // Filled with a non-zero pattern so that the null mapping and the zero reserved
                // bytes below can only come from the call itself.
                memset(&description, 0x5A, sizeof(description));
                ASSERT_TRUE(generator->getDeviceDescription(handle, &description));
                EXPECT_STREQ(description.name, c.virtualDevices[i]);
                EXPECT_EQ(description.type, strcmp(c.virtualDevices[i], "Mouse") == 0
                                                ? InputDeviceType::Mouse
                                                : InputDeviceType::Keyboard);
                EXPECT_EQ(description.mapping, nullptr);
                for (uint8_t byte : description.reserved) {
                    EXPECT_EQ(byte, 0);
                }
            }
        }
        // One destroy of the outermost object has to take down the whole chain, clear both globals
        // and bring the allocation count back to where it was before the build.
        input_destroyPlumbing(chain);
        EXPECT_EQ(input_inputFilter, nullptr);
        EXPECT_EQ(input_inputCombiner, nullptr);
        EXPECT_EQ(ylMemory_numRuntimeAllocations(), live);
    }
    input_destroyPlumbing(nullptr);
    // The global outlives this test, so it is set to a fixed value whatever the last case left in
    // it.
    input_defaultInputDeviceType = InputDeviceType::Touch;
}

TEST(InputChain, WithoutArgumentsTheShellBackEndStandsAlone) {
    InputPlumbing* chain = input_createPlumbing();
    EXPECT_NE(dynamic_cast<YlSokolInput*>(chain), nullptr);
    input_destroyPlumbing(chain);
}

// The virtual devices take their generations from the counter every device
// handle shares; when it stands at 7, they get 0x20 and 0x41: the slots of the
// shell's keyboard and mouse.
TEST(InputChain, VirtualDevicesMayShareSlotsWithTheShellsAndTheFirstOwnerAnswers) {
    {
        // Acquiring moves the shared counter on by one, and releasing at once keeps this array
        // from filling up. The array goes away with the block but the counter stays at 7, so the
        // next draws are 1 and 2: slot 0 with generation 1 is 0x20, slot 1 with generation 2 is
        // 0x41.
        HandleArray<InputDevice, InputDeviceHandle> counter;
        InputDeviceHandle drawn;
        do {
            drawn = counter.acquire();
            counter.release(drawn);
        } while (drawn.generation() != 7);
    }
    InputPlumbing* chain = input_createPlumbing(InputPlumbingConfig{nullptr, false, true, true});
    auto* generator = dynamic_cast<InputGenerator*>(input_inputCombiner->members[1]);
    ASSERT_EQ(generator->handles[0], 0x20u);
    ASSERT_EQ(generator->handles[1], 0x41u);
    struct Idle : InputEventGenerator {
        void generateEvents(const InputDevice*, const uint32_t*, size_t, EventQueue&) override {}
    } idle;
    // Takes the place of input_monkey so that processing adds no generated input to the connects
    // under test. As idle is a local, the chain may only be run while this scope lasts.
    generator->generator = &idle;

    InputDispatcher dispatcher;
    ASSERT_TRUE(dispatcher.initInput(chain).ok());
    dispatcher.processEvents(*shell_eventQueue());
    // Slot 0: the virtual mouse's connect came last, but the shell owned 0x20 first.
    EXPECT_EQ(dispatcher.deviceHandles()[0], 0x20u);
    EXPECT_STREQ(dispatcher.getDeviceName(InputDeviceHandle{0x20}), "Keyboard");
    EXPECT_EQ(dispatcher.getDeviceType(InputDeviceHandle{0x20}), InputDeviceType::Keyboard);
    // Slot 1: the virtual keyboard replaced the shell's mouse.
    EXPECT_EQ(dispatcher.deviceHandles()[1], 0x41u);
    // 0x41 differs from the shell's mouse handle in its generation, so the generator is its only
    // owner and the virtual device's name comes back.
    EXPECT_STREQ(dispatcher.getDeviceName(InputDeviceHandle{0x41}), "Keyboard");
    EXPECT_EQ(dispatcher.deviceHandles()[2], 0x22u);
    dispatcher.shutInput();
    input_destroyPlumbing(chain);
}

// The answers of the back ends that have nothing to ask of anyone.
TEST(InputChain, NullGeneratorAndShellBackEndsAnswerAsTheyShould) {
    EventQueue queue(1024);
    NullInput null;
    InputGenerator generator(&input_monkey);
    YlSokolInput shell;
    InputPlumbing* backEnds[] = {&null, &generator, &shell};
    const bool relative[] = {true, true, false};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        InputPlumbing* p = backEnds[i];
        EXPECT_EQ(p->setRelativeMouseMode(true), relative[i]);
        EXPECT_STREQ(p->getKeyCodeName(KeyCode{97}), "");
        EXPECT_EQ(p->getInputOrigin(InputDeviceHandle{0x20}, InputEventType::KeyDown, 97),
                  InputOrigin::Unknown);
        p->rumble(InputDeviceHandle{0x20}, 100, 100);
        InputDevice description;
        memset(&description, 0x5A, sizeof(description));
        // A back end that doesn't know the handle returns false and leaves the caller's struct
        // alone. The combiner differs: it clears the struct before the owner fills it.
        EXPECT_FALSE(p->getDeviceDescription(InputDeviceHandle{0x23}, &description));
        EXPECT_EQ(description.reserved[0], 0x5A); // untouched
    }
    EXPECT_TRUE(null.openPlumbing(nullptr, queue).ok());
    EXPECT_STREQ(null.openPlumbing(nullptr, queue).message, "");
    null.dispatchEvents(queue);
    EXPECT_TRUE(queue.isEmpty());
}

TEST(InputChain, EveryBackEndSurvivesAShutWithoutAnOpen) {
    std::vector<std::string> log;
    FakePlumbing wrapped("wrapped", &log);
    NullInput null;
    InputGenerator generator(&input_monkey);
    YlSokolInput shell;
    InputFilter filter(&input_mouseTouchFilter, &wrapped);
    InputCombiner combiner;
    combiner.addMember(&null);
    InputCombiner empty;
    InputPlumbing* backEnds[] = {&null, &generator, &shell, &filter, &combiner, &empty};
    for (InputPlumbing* p : backEnds) {
        p->shutPlumbing();
        p->shutPlumbing();
    }
    // The filter doesn't remember being shut: it forwards both calls, so a wrapped back end must
    // bear repeated shuts as well.
    EXPECT_EQ(log, (std::vector<std::string>{"wrapped.shut", "wrapped.shut"}));
}

TEST(InputChain, FilterPassesEveryQuestionToTheWrappedBackEnd) {
    std::vector<std::string> log;
    FakePlumbing wrapped("wrapped", &log);
    wrapped.relativeAnswer = false;
    wrapped.keyName = "Space";
    wrapped.origin = InputOrigin{140};
    wrapped.openResult = InputResult{7, "no device"};
    wrapped.addDevice(0x21, "Mouse", InputDeviceType::Mouse);
    wrapped.queueDevice(connected(0x21));
    InputFilter filter(&input_mouseTouchFilter, &wrapped);

    RecordingAllocator allocator;
    EventQueue out(1024);
    InputResult result = filter.openPlumbing(&allocator.allocator, out);
    // A failed open still passes its events on: the connect of 0x21 reaches the caller's queue
    // although the code is 7.
    EXPECT_EQ(result.code, 7);
    EXPECT_STREQ(result.message, "no device");
    EXPECT_EQ(wrapped.openedWith, &allocator.allocator);
    // The wrapped back end's events came through the own queue, on the open's allocator.
    EXPECT_FALSE(allocator.calls.empty());
    EXPECT_EQ(allocator.calls[0], (RecordingAllocator::Call{'a', InputFilter::k_queueCapacity, 0}));
    EXPECT_TRUE(filter.queue.isEmpty());
    std::vector<Entry> entries = drain(out);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, 15);
    EXPECT_EQ(entries[0].device.device, 0x21u);

    EXPECT_FALSE(filter.setRelativeMouseMode(true));
    EXPECT_STREQ(filter.getKeyCodeName(KeyCode{32}), "Space");
    EXPECT_EQ(filter.getInputOrigin(InputDeviceHandle{0x21}, InputEventType::KeyDown, 32), InputOrigin{140});
    filter.rumble(InputDeviceHandle{0x21}, 5, 6);
    EXPECT_EQ(wrapped.rumbles, (std::vector<FakePlumbing::Rumble>{{0x21, 5, 6}}));
    InputDevice description{};
    EXPECT_TRUE(filter.getDeviceDescription(InputDeviceHandle{0x21}, &description));
    EXPECT_STREQ(description.name, "Mouse");

    wrapped.queueEvent(keyEvent(InputEventType::KeyDown, 97, 0x20));
    filter.dispatchEvents(out);
    entries = drain(out);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].event.key.key, KeyCode{97});

    filter.shutPlumbing();
    // Shutting frees the filter's own ring as well, so nothing taken from the open's allocator
    // stays alive.
    EXPECT_EQ(filter.queue.ring()->buffer, nullptr);
    EXPECT_TRUE(allocator.live.empty());
    // Key names, origins and rumbles leave no line in the fake's log, which is why they are
    // checked by value above.
    EXPECT_EQ(log, (std::vector<std::string>{"wrapped.open", "wrapped.relative", "wrapped.describe",
                                             "wrapped.dispatch", "wrapped.shut"}));
}

} // namespace
