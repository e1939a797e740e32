// The coroutine system: start at the next fixed step, resume per step, free
// ended coroutines at most 16 a step, pause, die and the debug window.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "fatal_capture.h"
#include "recording_allocator.h"
#include "recording_system.h"
#include "world/coroutine_system.h"
#include "world/system_scheduler.h"
#include "world/world.h"
#include "yl_runtime/yl_coroutine.h"

using namespace yorla;
using entity::World;

namespace {

// In microseconds. Step n is processed at this time plus n * k_tick, so the first step already
// sees a clock well above zero.
constexpr int64_t k_coroutineStart = 1000000;
const uint16_t k_coroutineSizes[] = {8};

// Bodies stay small: they run on 64 KiB stacks, also under AddressSanitizer.
struct Counter {
    int runs = 0;
    int ends = 0;
};

// Never returns, so a coroutine started with it keeps its slot until the system dies. It is a
// plain function, which also makes it a callable of pointer size.
void yieldForever(World&) {
    for (;;) {
        ylCoroutine_yield();
    }
}

// Drives the system through a real scheduler. SetUp keeps the order register, initialize, awaken,
// and TearDown undoes the awakening, so a test that kills the systems itself has to awaken them
// again before it returns.
class CoroutineSystemTest : public testing::Test {
protected:
    void SetUp() override {
        world.initialize(k_coroutineSizes, 1, 4, nullptr);
        scheduler.addSystem(&system);
        scheduler.initializeSystems(allocator.get());
        scheduler.awakenSystems(world);
    }
    void TearDown() override { scheduler.killSystems(world); }
    // One fixed step per call: the first process runs one tick, each later one
    // is a tick further on.
    void step() {
        // The time is computed from the frame count instead of being summed up, so successive
        // calls are exactly one k_tick apart and none of them can run two fixed steps or none.
        scheduler.process(world, k_coroutineStart + frames * k_tick);
        ++frames;
    }

    // Declared ahead of the system and the scheduler: members are destroyed in reverse order, so
    // the allocator and its records are still there while those two are torn down.
    RecordingAllocator recording;
    // Gives the scheduler the YlAllocator embedded in the recording, while the tests go on reading
    // the recorded calls and live blocks from the recording itself.
    struct Holder {
        YlAllocator* get() { return &owner->allocator; }
        RecordingAllocator* owner;
    } allocator{&recording};
    World world;
    CoroutineSystem system;
    SystemScheduler scheduler;
    int frames = 0;
};

// Three steps, three states: the first runs the body up to its yield, the second runs it to its
// end, the third frees the slot. isRunning turns false at the end of the body, liveCount drops
// only with the slot.
TEST_F(CoroutineSystemTest, StartsAtTheNextStepAndIsFreedInTheStepAfterItEnds) {
    Counter counter;
    CoroutineHandle handle = system.startCoroutine([&counter](World&) {
        ++counter.runs;
        ylCoroutine_yield();
        ++counter.ends;
    });
    EXPECT_TRUE(system.isRunning(handle));
    EXPECT_EQ(counter.runs, 0); // not at once
    step();
    EXPECT_EQ(counter.runs, 1);
    EXPECT_EQ(counter.ends, 0);
    step();
    EXPECT_EQ(counter.ends, 1);
    EXPECT_FALSE(system.isRunning(handle)); // dead, not yet freed
    EXPECT_EQ(system.liveCount(), 1u);
    step();
    EXPECT_EQ(system.liveCount(), 0u);
    EXPECT_FALSE(system.isRunning(handle));
}

TEST_F(CoroutineSystemTest, WaitingHalfASecondTakesThirtyOneResumes) {
    struct Wait {
        int resumes = 0;
        bool done = false;
    } wait;
    // The lambda holds only a reference, so the struct has to outlive the coroutine's last resume;
    // here it does, as it lives until the test returns.
    system.startCoroutine([&wait](World& w) {
        w.waitSeconds(0.5f);
        wait.done = true;
    });
    step(); // the first resume starts the wait
    // The limit of 100 makes a wait that never finishes fail the check below instead of hanging
    // the test.
    while (!wait.done && wait.resumes < 100) {
        step();
        ++wait.resumes;
    }
    // 30 steps reach 499,980 us, just short of the half second.
    EXPECT_EQ(wait.resumes, 31);
}

// The text records the order of events: "m" may only follow "W", which shows that the waiter stays
// suspended over the worker's yield and goes on after the worker has ended.
TEST_F(CoroutineSystemTest, WaitUntilCompleteFollowsTheOtherCoroutine) {
    struct Order {
        std::string text;
    } order;
    CoroutineHandle worker = system.startCoroutine([&order](World&) {
        order.text += "w";
        ylCoroutine_yield();
        order.text += "W";
    });
    system.startCoroutine([&order, worker, this](World&) {
        system.waitUntilComplete(worker);
        order.text += "m";
        system.waitUntilComplete(worker); // freed by now: returns at once
        // A default handle names no coroutine. If waiting on it blocked, the final "M" would be
        // missing after the four steps.
        system.waitUntilComplete(CoroutineHandle{});
        order.text += "M";
    });
    for (int i = 0; i < 4; ++i) {
        step();
    }
    EXPECT_EQ(order.text, "wWmM");
}

TEST_F(CoroutineSystemTest, PausedRunsAndFreesNothingAndTheCounterStands) {
    Counter counter;
    CoroutineHandle ended = system.startCoroutine([&counter](World&) { ++counter.ends; });
    step();
    // Started after the step, so it is still waiting for its first run when the pause begins,
    // while the first coroutine has ended but still holds its slot. Those are the two live slots
    // counted below.
    system.startCoroutine([&counter](World&) { ++counter.runs; });
    ASSERT_EQ(counter.ends, 1);
    system.setPaused(true);
    uint32_t ticks = system.tickCount();
    step();
    step();
    EXPECT_EQ(counter.runs, 0);
    EXPECT_EQ(system.liveCount(), 2u);
    EXPECT_EQ(system.tickCount(), ticks);
    system.setPaused(false);
    // One step after the pause does both jobs that were held back: it frees the ended coroutine
    // and runs the waiting one, and the tick count goes up by one only.
    step();
    EXPECT_EQ(counter.runs, 1);
    EXPECT_EQ(system.liveCount(), 1u); // the first one freed, the second one dead
    EXPECT_FALSE(system.isRunning(ended));
    EXPECT_EQ(system.tickCount(), ticks + 1);
}

// All 17 end in the first step. The second step frees its limit of 16, which leaves 17 - 16 = 1
// for the third.
TEST_F(CoroutineSystemTest, SeventeenEndedCoroutinesAreFreedSixteenThenOne) {
    Counter counter;
    for (int i = 0; i < 17; ++i) {
        system.startCoroutine([&counter](World&) { ++counter.ends; });
    }
    step();
    EXPECT_EQ(counter.ends, 17);
    EXPECT_EQ(system.liveCount(), 17u);
    step();
    EXPECT_EQ(system.liveCount(), 1u);
    step();
    EXPECT_EQ(system.liveCount(), 0u);
}

TEST_F(CoroutineSystemTest, DieDisposesWithoutResumingAndFreesTheCallables) {
    Counter counter;
    system.startCoroutine(&yieldForever);
    step();
    system.startCoroutine([&counter](World&) { ++counter.runs; }); // never run
    size_t callables = 0;
    for (const auto& [block, size] : recording.live) {
        // Callables and slots come from the same allocator and are told apart by size alone.
        callables += size <= 64 ? 1 : 0; // the slots are far larger
    }
    EXPECT_EQ(callables, 2u);
    scheduler.killSystems(world);
    EXPECT_EQ(counter.runs, 0);
    EXPECT_EQ(system.liveCount(), 0u);
    size_t freedWithEight = 0;
    for (const RecordingAllocator::Call& call : recording.calls) {
        // Both callables take 8 bytes on a 64-bit target, one being a function pointer and the
        // other a lambda with a single captured reference. They must be given back with that same
        // size.
        freedWithEight += call.op == 'd' && call.size == 8 ? 1 : 0;
    }
    EXPECT_EQ(freedWithEight, 2u);
    scheduler.awakenSystems(world); // for TearDown
}

TEST(CoroutinePoolTest, AnEmptyPoolIsFatal) {
    EXPECT_FATAL(
        {
            CoroutineSystem system;
            for (uint32_t i = 0; i <= k_coroutinePoolSize; ++i) {
                // No step runs between the starts, so no slot comes free. The loop goes one past
                // the pool size, and that last start is the one that fails.
                system.startCoroutine(&yieldForever);
            }
        },
        "Out of coroutine objects in pool");
}

TEST(CoroutineDebugTest, WindowListsTheCoroutines) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(640, 480);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Builds the font atlas, which ImGui needs before NewFrame when no renderer backend is
    // present. The pixels themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    CoroutineSystem system;
    system.startCoroutine(&yieldForever);
    bool open = true;
    ImGui::NewFrame();
    system.debugUI(&open);
    ImGuiWindow* window = ImGui::FindWindowByName("Coroutines");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Size.x, 300.0f);
    ImGui::EndFrame();
    World world;
    // No scheduler is involved here, so the test has to dispose of the started coroutine itself.
    system.die(world);
    ImGui::DestroyContext(context);
}

TEST(CoroutineDescriptionTest, Name) {
    CoroutineSystem system;
    SystemDescription description;
    system.getDescription(description);
    EXPECT_STREQ(description.name, "CoroutineSystem");
}

} // namespace
