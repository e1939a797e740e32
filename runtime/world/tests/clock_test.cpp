// The fixed-step clock on its own, the allocation counter, and system
// descriptions with their defaults.
#include <gtest/gtest.h>

#include "recording_allocator.h"
#include "world/allocation_counter.h"
#include "world/frame_ticker.h"
#include "world/system.h"
#include "world/system_scheduler.h"

using namespace yorla;

namespace {

// Not zero, so a result that confuses absolute time with time since the start shows up.
constexpr int64_t k_start = 7000000;

TEST(FrameTickerTest, FirstFrameOnlyStartsTheClock) {
    FrameTicker ticker;
    EXPECT_FALSE(ticker.frame(k_start));
    EXPECT_EQ(ticker.ticks, 1);
    EXPECT_EQ(ticker.startTime, k_start);
    EXPECT_EQ(ticker.tickTime(0), 0);

    // 40,000 us: two ticks (33,332) and 6,668 carried over.
    EXPECT_TRUE(ticker.frame(k_start + 40000));
    EXPECT_EQ(ticker.ticks, 2);
    EXPECT_EQ(ticker.remainder, 6668);
    EXPECT_EQ(ticker.totalTime, 40000);
    EXPECT_EQ(ticker.tickTime(0), 16666); // after the first call's one tick
    EXPECT_EQ(ticker.tickTime(1), 33332);
    EXPECT_FLOAT_EQ(ticker.frameDelta, 0.04f);

    // 10,000 more: 16,668 in hand, one tick.
    EXPECT_TRUE(ticker.frame(k_start + 50000));
    EXPECT_EQ(ticker.ticks, 1);
    // 16668 less one tick of 16666. The tick's time below is 3 x 16666, because ticks at 0, 16666
    // and 33332 came before it.
    EXPECT_EQ(ticker.remainder, 2);
    EXPECT_EQ(ticker.tickTime(0), 49998);

    // The next call counts as a first one again: it returns false, takes its own time as the
    // start, and the 2 microseconds carried over must be gone.
    ticker.reset();
    EXPECT_EQ(ticker.totalTime, 0);
    EXPECT_FALSE(ticker.frame(k_start + 90000));
    EXPECT_EQ(ticker.startTime, k_start + 90000);
    EXPECT_EQ(ticker.remainder, 0);
}

TEST(FrameTickerTest, OwnScaleAppliesWithoutTheGlobalOne) {
    FrameTicker ticker;
    ticker.setTimeScale(3.0f);
    EXPECT_TRUE(ticker.scaled);
    ticker.frame(k_start);
    ticker.frame(k_start + 10001); // 30,003: one tick and 13,337 over
    EXPECT_EQ(ticker.totalTime, 30003);
    EXPECT_EQ(ticker.ticks, 1);
    EXPECT_EQ(ticker.remainder, 13337);
    ticker.setTimeScale(1.0f);
    // The flag stays set when the scale returns to 1, so it cannot be read as "the scale differs
    // from 1".
    EXPECT_TRUE(ticker.scaled);

    // Truncated toward zero: 3 x 0.1 gives 0.3 in double, not 1.
    FrameTicker fine;
    fine.setTimeScale(0.1f);
    fine.frame(k_start);
    fine.frame(k_start + 3);
    EXPECT_EQ(fine.totalTime, 0);
}

TEST(FrameTickerTest, TimeConversions) {
    // One second is exact in binary and can be compared exactly. 0.016666 is not, so the lines
    // below allow a few units in the last place.
    EXPECT_EQ(FrameTicker::absToRelTime(1000000), 1.0f);
    EXPECT_FLOAT_EQ(FrameTicker::absToRelTime(16666), 0.016666f);
    EXPECT_DOUBLE_EQ(FrameTicker::absTimeToSeconds(2500000), 2.5);
    // Negative times keep their sign, so a difference between two times converts too.
    EXPECT_DOUBLE_EQ(FrameTicker::absTimeToSeconds(-16666), -0.016666);
}

TEST(AllocationCounterTest, CountsAllocationsOnly) {
    // The same steps run over a backing that can grow a block and one that cannot. The expected
    // counts are the same for both.
    struct Case {
        RecordingAllocator::Resize resize;
        bool resized;
    };
    for (Case c :
         {Case{RecordingAllocator::Resize::Moves, true}, Case{RecordingAllocator::Resize::None, false}}) {
        RecordingAllocator backing(c.resize);
        AllocationCounter counter(&backing.allocator);
        void* a = counter.allocate(100, 16);
        void* b = counter.allocate(28, 8);
        EXPECT_EQ(counter.count, 2u);
        EXPECT_EQ(counter.total, 128u);
        EXPECT_EQ(backing.lastAlignment, 8u);

        void* grown = counter.reallocate(a, 100, 300);
        EXPECT_EQ(grown != nullptr, c.resized);
        // After a failed reallocation the old block is still the live one, so the pointer changes
        // only on success and the deallocate below frees the right block.
        if (grown) {
            a = grown;
        }
        // A new size of 0 works as a free: null comes back, and the backing sees a 'd' call with
        // the old size 28, where a plain deallocate gives 0.
        EXPECT_EQ(counter.reallocate(b, 28, 0), nullptr);
        EXPECT_EQ(backing.calls.back(), (RecordingAllocator::Call{'d', 28, 0}));
        counter.deallocate(a);
        EXPECT_EQ(backing.calls.back(), (RecordingAllocator::Call{'d', 0, 0}));
        // Still the two allocations, 100 + 28 bytes: neither the reallocation to 300 nor the frees
        // move the totals.
        EXPECT_EQ(counter.count, 2u);
        EXPECT_EQ(counter.total, 128u);
        EXPECT_TRUE(backing.live.empty());
    }
}

// Derives from System itself, because DefaultSystem's getDescription resets the whole description.
// Here only the name is written, so the other values checked in its record must come from the
// defaults put there before the call.
class NamedOnly : public System {
public:
    void entitiesCreated2(const Entity*, size_t, entity::World&) override {}
    void entitiesActivated(const Entity*, size_t, entity::World&) override {}
    void entitiesDeactivated(const Entity*, size_t, entity::World&) override {}
    void entitiesDestroyed2(const Entity*, size_t, entity::World&) override {}
    void initialize(YlAllocator*) override {}
    void shutdown() override {}
    void awake2(WorldAwake&, YlAllocator*) override {}
    void awake3(entity::World&) override {}
    void die(entity::World&) override {}
    void tick(const ComponentPool&, entity::World&) override {}
    void tick2(entity::World&) override {}
    void frame(const ComponentPool&, entity::World&) override {}
    void frame2(entity::World&) override {}
    void frameFinished(const entity::World&) override {}
    void getDescription(SystemDescription& description) const override { description.name = "Named"; }
};

TEST(SystemDescriptionTest, RecordsStartFromTheDefaults) {
    NamedOnly named;
    entity::DefaultSystem plain;
    // Declared last and so destroyed first: it clears both back pointers, and the systems'
    // destructors then have no scheduler to call.
    SystemScheduler scheduler;
    scheduler.addSystem(&named);
    scheduler.addSystem(&plain);
    ASSERT_EQ(scheduler.records().count(), 2u);

    const char* expectedNames[] = {"Named", "DefaultSystem"};
    for (uint32_t i = 0; i < 2; ++i) {
        const SystemState& record = scheduler.records()[i];
        const SystemDescription& d = record.description;
        EXPECT_STREQ(d.name, expectedNames[i]);
        EXPECT_EQ(d.reserved[0], 0u);
        EXPECT_EQ(d.reserved[1], 0u);
        EXPECT_EQ(d.mode, 2u);
        EXPECT_EQ(d.runState, 0u);
        EXPECT_EQ(d.timestep, 0.016666668f);
        EXPECT_EQ(d.timeLimit, 1000000);
        EXPECT_EQ(d.tickLimit, 0);
        EXPECT_EQ(d.timeScale, 1.0f);
        EXPECT_EQ(record.timeUsed, 0);
        EXPECT_EQ(record.initializeBytes, 0);
        EXPECT_EQ(record.awakeBytes, 0);
        EXPECT_EQ(record.ticksRun, 0);
        EXPECT_FALSE(record.limitReached);
    }
}

TEST(SystemDescriptionTest, DefaultTimestepSetsNewWorldsTickLength) {
    struct Case {
        float timestep;
        int64_t tickLength;
    };
    // Lengths are whole microseconds with the fraction dropped: 1/60 s is 16666.67 and gives
    // 16666, not 16667. The float 0.04f lies just below 0.04 but must still give 40000, not 39999.
    const Case cases[] = {{1.0f / 60.0f, 16666}, {0.04f, 40000}, {1.0f / 30.0f, 33333}};
    for (const Case& c : cases) {
        SystemDescription::setDefaultTimestep(c.timestep);
        // Built after the setting changes, since a world takes its tick length when it is
        // constructed. A description likewise reads the timestep in its member initialiser.
        entity::World world;
        EXPECT_EQ(world.frameTicker.tickLength, c.tickLength) << c.timestep;
        EXPECT_EQ(world.frameTicker.maxDelta, 1000000);
        EXPECT_EQ(SystemDescription{}.timestep, c.timestep);
    }
    // The setting belongs to the process and outlasts this test; left at 1/30 it would change the
    // worlds of tests that run later.
    SystemDescription::setDefaultTimestep(1.0f / 60.0f);
}

} // namespace
