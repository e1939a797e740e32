// The world's tween system: when tweens are stepped and freed, handles and
// their generations, callables and their memory, and callbacks that add tweens.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fatal_capture.h"
#include "recording_allocator.h"
#include "recording_system.h"
#include "world/system_scheduler.h"
#include "world/tween_system.h"
#include "world/world.h"

using namespace yorla;
using entity::World;

namespace {

// A callback object that counts its live copies and records the events it gets.
struct Probe {
    // The count is shared by the copies of one probe and starts at 0 in the tests. Both
    // constructors add 1 and the destructor takes 1 off. Declaring the copy constructor leaves
    // Probe without an implicit move, so moving one copies it and the count stays balanced.
    std::shared_ptr<int> alive;
    std::vector<TweenEvent>* events;

    Probe(std::shared_ptr<int> count, std::vector<TweenEvent>* seen) : alive(count), events(seen) {
        ++*alive;
    }
    Probe(const Probe& other) : alive(other.alive), events(other.events) { ++*alive; }
    ~Probe() { --*alive; }
    void operator()(TweenEvent event) {
        if (events) {
            events->push_back(event);
        }
    }
};

class TweenSystemTest : public testing::Test {
protected:
    void SetUp() override {
        system.initialize(&memory.allocator);
        // A quarter second is exact in binary, so a one-second tween stands at 0.25, 0.5 and so on
        // after each frame.
        world.deltaTime = 0.25f;
    }
    // The order matters: die frees the callables still held and shutdown follows, so the leak
    // check must come last. Any block still recorded as live then fails the test that left it.
    void TearDown() override {
        system.die(world);
        system.shutdown();
        EXPECT_TRUE(memory.live.empty());
    }

    TweenHandle add(float* variable, float end, float duration) {
        return system.addTween(tween_to(end, variable, duration));
    }

    // Declared before the system, so it is destroyed after it and the allocator pointer given in
    // SetUp stays valid for the system's whole life.
    RecordingAllocator memory;
    World world;
    TweenSystem system;
};

TEST_F(TweenSystemTest, AddedTweenWaitsForTheFirstFrameAfterTheNextTick2) {
    float variable = 0.0f;
    TweenHandle handle = add(&variable, 1.0f, 1.0f);
    EXPECT_TRUE(system.isTweenActive(handle));
    system.frame2(world);
    // Two frames without a tick2 leave the variable at 0, so it is the tick2 and not the number of
    // frames that releases a new tween.
    system.frame2(world);
    EXPECT_EQ(variable, 0.0f);
    system.tick2(world);
    system.frame2(world);
    EXPECT_FLOAT_EQ(variable, 0.25f);
    // A tween added now waits while the older one goes on.
    float later = 0.0f;
    add(&later, 1.0f, 1.0f);
    system.frame2(world);
    EXPECT_FLOAT_EQ(variable, 0.5f);
    EXPECT_EQ(later, 0.0f);
}

TEST_F(TweenSystemTest, RemovedAndFinishedTweensLiveUntilTheNextTick2) {
    float removed = 0.0f, finished = 0.0f;
    TweenHandle r = add(&removed, 1.0f, 1.0f);
    // With a duration of one frame this tween ends in the first step, while the other needs four.
    // One collection therefore meets both a finished tween and a removed one.
    TweenHandle f = add(&finished, 1.0f, 0.25f);
    system.tick2(world);
    system.frame2(world);
    EXPECT_FLOAT_EQ(removed, 0.25f);
    EXPECT_FLOAT_EQ(finished, 1.0f);

    system.removeTween(r);
    system.removeTween(r); // a second removal is skipped at collection
    // Removal only queues the tween: it takes one more step, from 0.25 to 0.5, and its handle
    // stays active until the tick2 below.
    system.frame2(world);
    EXPECT_FLOAT_EQ(removed, 0.5f);
    EXPECT_TRUE(system.isTweenActive(r));
    EXPECT_TRUE(system.isTweenActive(f));

    system.tick2(world);
    EXPECT_FALSE(system.isTweenActive(r));
    EXPECT_FALSE(system.isTweenActive(f));
    system.frame2(world);
    EXPECT_FLOAT_EQ(removed, 0.5f);
    system.removeTween(r); // stale: ignored
    system.tick2(world);

    // The freed slots are reused under new generations.
    float again = 0.0f;
    TweenHandle n = add(&again, 1.0f, 1.0f);
    // Either freed slot may be handed out first, so only the range of the index is checked. A slot
    // count still at 2 shows that no new slot was made.
    EXPECT_LT(n.index(), 2u);
    EXPECT_FALSE(system.isTweenActive(r));
    EXPECT_EQ(system.slotCount(), 2u);
}

TEST_F(TweenSystemTest, HandlesOfSpansAndUnknownHandles) {
    EXPECT_TRUE(system.addTweens({}).isNull());
    EXPECT_FALSE(system.isTweenActive(TweenHandle{}));
    float values[3] = {};
    Tween tweens[3] = {tween_to(1, &values[0], 1), tween_to(2, &values[1], 1), tween_to(3, &values[2], 1)};
    TweenHandle first = system.addTweens(tweens);
    EXPECT_TRUE(system.isTweenActive(first));
    EXPECT_EQ(first.index(), 0u);
    EXPECT_EQ(system.slotCount(), 3u);
    // The generation is a current one, but index 3 is one past the last slot. The lookup has to
    // check the range as well as the generation.
    EXPECT_FALSE(system.isTweenActive(TweenHandle::make(first.generation(), 3)));
    system.tick2(world);
    system.frame2(world);
    EXPECT_FLOAT_EQ(values[2], 0.75f);
}

TEST_F(TweenSystemTest, GenerationsRunUpTo65535ThenRestartAt1) {
    float variable = 0.0f;
    uint32_t previous = add(&variable, 1, 1).generation();
    bool wrapped = false;
    // Generations 1 to 65535 form a cycle of 65,535 values, so 65,536 further adds pass the
    // restart wherever the first one began. 0 never appears. die empties the system each round,
    // which lets the next add take the next generation.
    for (int i = 0; i < 65536; ++i) {
        system.die(world);
        uint32_t generation = add(&variable, 1, 1).generation();
        ASSERT_EQ(generation, previous == 65535 ? 1u : previous + 1);
        wrapped |= generation == 1;
        previous = generation;
    }
    EXPECT_TRUE(wrapped);
}

TEST_F(TweenSystemTest, CallablesReceiveEventsAndAreFreedWithTheirTween) {
    auto alive = std::make_shared<int>(0);
    std::vector<TweenEvent> events;
    float a = 0.0f, b = 0.0f;
    TweenHandle ha = add(&a, 1.0f, 0.5f);
    TweenHandle hb = add(&b, 1.0f, 0.5f);
    system.setCallback(ha, Probe(alive, &events));
    system.setCallback(hb, Probe(alive, &events));
    system.setCallback(hb, Probe(alive, &events)); // replaces and frees the first
    EXPECT_EQ(*alive, 2);

    system.tick2(world);
    system.frame2(world);
    system.frame2(world);
    // Within a frame each tween sends its events before the next one is stepped. At 0.25 of 0.5
    // seconds both start and update; the second frame reaches the end and sends Finished alone,
    // without an Updated before it.
    EXPECT_EQ(events,
              (std::vector<TweenEvent>{TweenEvent::Started, TweenEvent::Updated, TweenEvent::Started,
                                       TweenEvent::Updated, TweenEvent::Finished, TweenEvent::Finished}));
    // This tween has already finished, so the tick2 meets it both as finished and as removed.
    // Freeing its callable twice would take the count below 0.
    system.removeTween(hb);
    system.tick2(world);
    EXPECT_EQ(*alive, 0);

    // Each callable went back through the system's allocator, told size 8.
    size_t freedAsCallables = 0;
    for (const RecordingAllocator::Call& call : memory.calls) {
        freedAsCallables += call.op == 'd' && call.size == 8;
    }
    // Three frees for two tweens: the callable replaced on hb, then the two collected by the
    // tick2.
    EXPECT_EQ(freedAsCallables, 3u);
}

TEST_F(TweenSystemTest, DieFreesEveryCallable) {
    auto alive = std::make_shared<int>(0);
    float values[4] = {};
    for (float& value : values) {
        system.setCallback(add(&value, 1.0f, 1.0f), Probe(alive, nullptr));
    }
    system.tick2(world);
    system.frame2(world);
    EXPECT_EQ(*alive, 4);
    system.die(world);
    EXPECT_EQ(*alive, 0);
    for (float value : values) {
        // die drops the tweens where they stand: the variables keep the value of the last frame
        // and are not moved to their ends.
        EXPECT_FLOAT_EQ(value, 0.25f);
    }
}

TEST_F(TweenSystemTest, StaleHandleCallbackIsFatal) {
    float variable = 0.0f;
    TweenHandle handle = add(&variable, 1.0f, 1.0f);
    system.removeTween(handle);
    system.tick2(world);
    // A stale handle is ignored by removeTween but stops the program here. The handle is checked
    // even when the callback being set is null.
    EXPECT_FATAL(system.implSetCallback(handle, nullptr), "Invalid handle");
}

// A started callback that adds 100 tweens moves the slots; its own tween is
// found again and finishes correctly.
TEST_F(TweenSystemTest, CallbackAddingTweensFinishesItsOwnTween) {
    float variable = 0.0f;
    float others[100] = {};
    TweenHandle handle = add(&variable, 8.0f, 0.5f);
    system.setCallback(handle, [&](TweenEvent event) {
        if (event == TweenEvent::Started) {
            for (float& other : others) {
                add(&other, 1.0f, 1.0f);
            }
        }
    });
    system.tick2(world);
    system.frame2(world);
    // Half of the 0.5 seconds has passed, so the variable is at 4 of 8, although the slots grew
    // from 1 to 101 between the Started event and this write.
    EXPECT_FLOAT_EQ(variable, 4.0f);
    EXPECT_EQ(system.slotCount(), 101u);
    system.frame2(world);
    EXPECT_FLOAT_EQ(variable, 8.0f);
    EXPECT_EQ(others[0], 0.0f); // added in a frame: waits for a tick2
    // One tick2 does two jobs here: it collects the finished tween and releases the 100 waiting
    // ones, which the next frame moves to 0.25.
    system.tick2(world);
    EXPECT_FALSE(system.isTweenActive(handle));
    system.frame2(world);
    EXPECT_FLOAT_EQ(others[99], 0.25f);
}

// Driven by a scheduler: the fixed steps collect, and each frame steps once
// with the frame's delta.
TEST(TweenSystemScheduled, StepsOncePerFrameWithTheFrameDelta) {
    const uint16_t sizes[] = {8};
    World world;
    world.initialize(sizes, 1, 4, nullptr);
    TweenSystem tweens;
    SystemScheduler scheduler;
    scheduler.addSystem(&tweens);
    EXPECT_EQ(scheduler.getSystemByName("TweenSystem"), &tweens);
    scheduler.initializeSystems(nullptr);
    scheduler.awakenSystems(world);
    const int64_t start = 1000000;
    scheduler.process(world, start);

    float variable = 0.0f;
    TweenHandle handle = tweens.addTween(tween_to(1.0f, &variable, 1.0f));
    scheduler.process(world, start + 3 * k_tick);
    // Three ticks pass in one call, yet the variable holds the whole delta from a single step. The
    // tween lasts one second and runs to 1, so its value equals the elapsed seconds, and 1e-6
    // turns the tick's microseconds into them.
    EXPECT_FLOAT_EQ(variable, 3 * k_tick * 1e-6f);
    scheduler.process(world, start + 33 * k_tick);
    EXPECT_FLOAT_EQ(variable, 33 * k_tick * 1e-6f);
    scheduler.process(world, start + 63 * k_tick);
    EXPECT_FLOAT_EQ(variable, 1.0f);
    // The tween ends in the frame of this call, after the call's fixed steps have run, so it stays
    // active until the next tick collects it.
    EXPECT_TRUE(tweens.isTweenActive(handle));
    scheduler.process(world, start + 64 * k_tick);
    EXPECT_FALSE(tweens.isTweenActive(handle));

    scheduler.killSystems(world);
    scheduler.shutdownSystems();
}

} // namespace
