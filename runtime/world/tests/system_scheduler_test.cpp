// The system scheduler over one world, with a fake clock and systems that
// journal every call.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fatal_capture.h"
#include "memory_test_support.h"
#include "recording_system.h"
#include "world/system_scheduler.h"
#include "world/world.h"

using namespace yorla;
using entity::ComponentMask;
using entity::World;

namespace {

// Runs a SystemScheduler through initialise, awaken, process, kill and shutdown and compares the
// journal its systems leave. The clock is the number passed to process: the first call sets the
// origin and ticks at world time 0, and later calls run the fixed ticks that fit into the elapsed
// time, then one frame phase. Most tests reach that point through start, which clears the journal,
// so they see later frames alone. The last tests cover the scheduler's list of systems and what
// happens when a system or its scheduler is destroyed first.
constexpr int64_t k_schedulerStart = 5000000;
const uint16_t k_schedulerSizes[] = {4, 16};

// The global time scale is process-wide: put it back whatever the test does.
struct GlobalScale {
    explicit GlobalScale(float scale) { SystemDescription::setGlobalTimeScale(scale); }
    // Sets 1 rather than the scale found before, so two of these must not be nested.
    ~GlobalScale() { SystemDescription::setGlobalTimeScale(1.0f); }
};

class SchedulerTest : public testing::Test {
protected:
    void SetUp() override { world.initialize(k_schedulerSizes, 2, 16, nullptr); }

    // The description is read when the system is added: configure comes first.
    RecordingSystem& add(const char* name, void (*configure)(RecordingSystem&) = nullptr) {
        // Held by pointer, so the references add returns stay valid when the vector grows.
        systems.push_back(std::make_unique<RecordingSystem>(journal, name));
        if (configure) {
            configure(*systems.back());
        }
        scheduler.addSystem(systems.back().get());
        return *systems.back();
    }

    // Initialised, awake and past the first frame; the journal starts empty.
    void start() {
        scheduler.initializeSystems(nullptr);
        scheduler.awakenSystems(world);
        // The first call returns false: it ticks once and runs no frame phase.
        EXPECT_FALSE(scheduler.process(world, k_schedulerStart));
        journal.calls.clear();
    }

    // The world times of the system's ticks.
    std::vector<int64_t> tickTimes(const std::string& name) const {
        std::vector<int64_t> times;
        // The "@" keeps the tick2 calls out.
        for (const std::string& call : journal.matching(name + ".tick@")) {
            // The 6 is the length of ".tick@"; the rest is the time.
            times.push_back(std::stoll(call.substr(name.size() + 6)));
        }
        return times;
    }

    int warnings(const LogCapture& log, const std::string& prefix) const {
        return log.count(YL_LOG_WARNING, prefix);
    }

    // Members are destroyed in reverse, so the order matters: the scheduler goes first, then the
    // systems, whose destructors still write to the journal, which therefore has to come before
    // them. It also comes before the world, as one test gives the world a system that writes here.
    Journal journal;
    World world;
    std::vector<std::unique_ptr<RecordingSystem>> systems;
    SystemScheduler scheduler;
};

TEST_F(SchedulerTest, FirstProcessTicksOnceAtTimeZero) {
    add("A");
    scheduler.initializeSystems(nullptr);
    scheduler.awakenSystems(world);
    journal.calls.clear();

    EXPECT_FALSE(scheduler.process(world, k_schedulerStart));
    EXPECT_EQ(journal.calls, (Calls{"A.tick@0", "A.tick2"}));

    journal.calls.clear();
    EXPECT_TRUE(scheduler.process(world, k_schedulerStart + 2 * k_tick));
    // Both ticks of the frame run at their own time, each followed by tick2, and the frame calls
    // come once, at the end.
    EXPECT_EQ(journal.calls, (Calls{"A.tick@16666", "A.tick2", "A.tick@33332", "A.tick2", "A.frame@33332",
                                    "A.frame2", "A.frameFinished"}));
    // The delta covers the whole frame, both ticks of it, not a single tick.
    EXPECT_FLOAT_EQ(world.deltaTime, 0.033332f);
    EXPECT_EQ(world.currentTime, 33332);
}

TEST_F(SchedulerTest, LargeDeltaIsClampedToOneSecond) {
    add("A");
    start();
    LogCapture log;
    // The clamp cuts the ticks, not the clock: 61 ticks run instead of 150, yet the frame that
    // follows is at the full 2,500,000.
    scheduler.process(world, k_schedulerStart + 2500000);

    EXPECT_EQ(warnings(log, "Very large delta time, clamping to 1.000000s"), 1);
    std::vector<int64_t> times = tickTimes("A");
    ASSERT_EQ(times.size(), 61u); // 1,016,666 / 16,666
    // (2,500,000 - 1,000,000) / 16,666 = 90 whole ticks: the span starts at 1,499,940.
    EXPECT_EQ(times.front(), 1499940);
    EXPECT_EQ(times.back(), 1499940 + 60 * k_tick);
    const FrameTicker& ticker = world.frameTicker;
    // 1,016,666 - 61 * 16,666 = 40.
    EXPECT_EQ(ticker.remainder, 40);
    EXPECT_EQ(ticker.frameDelta, 1.0f);
    EXPECT_TRUE(ticker.clamped);
    EXPECT_EQ(journal.matching("A.frame@"), Calls{"A.frame@2500000"});

    // The next frame goes on from the clamped ticks with the 40 us carried over.
    journal.calls.clear();
    scheduler.process(world, k_schedulerStart + 2500000 + k_tick);
    // 40 + 16,666 is enough for one tick and leaves 40 again.
    EXPECT_EQ(tickTimes("A"), std::vector<int64_t>{1499940 + 61 * k_tick});
    EXPECT_EQ(ticker.remainder, 40);
    // The flag describes the last frame alone, and the warning count below stays at 1.
    EXPECT_FALSE(ticker.clamped);
    EXPECT_EQ(warnings(log, "Very large"), 1);
}

TEST_F(SchedulerTest, UnlimitedTickerRunsTheWholeDelta) {
    add("A");
    world.frameTicker.unlimited = true;
    start();
    LogCapture log;
    scheduler.process(world, k_schedulerStart + 2500000);

    EXPECT_EQ(warnings(log, "Very large"), 0);
    EXPECT_EQ(tickTimes("A").size(), 150u); // 2,500,000 / 16,666
    // 150 * 16,666 is 2,499,900, so 100 us stay in hand.
    EXPECT_EQ(world.frameTicker.remainder, 2500000 - 150 * k_tick);
    EXPECT_FLOAT_EQ(world.frameTicker.frameDelta, 2.5f);
}

TEST_F(SchedulerTest, GlobalTimeScaleScalesTheDeltaAndMarksTheTicker) {
    add("A");
    // Set before start, so the first frame already runs under the scale.
    GlobalScale half(0.5f);
    start();
    scheduler.process(world, k_schedulerStart + 2 * k_tick);
    // Two ticks of real time at half speed give one tick of world time.
    EXPECT_EQ(tickTimes("A"), std::vector<int64_t>{16666});
    EXPECT_FLOAT_EQ(world.deltaTime, 0.016666f);
    EXPECT_EQ(world.frameTicker.totalTime, k_tick);
    EXPECT_TRUE(world.frameTicker.scaled);

    SystemDescription::setGlobalTimeScale(1.0f);
    journal.calls.clear();
    scheduler.process(world, k_schedulerStart + 3 * k_tick);
    // The next tick follows at 33332 with no jump: the time lost to the scale is not made up.
    EXPECT_EQ(tickTimes("A"), std::vector<int64_t>{33332});
    EXPECT_EQ(world.frameTicker.timeScale, 1.0f);
    // Stays set once a scale other than 1 was used, although timeScale is back at 1.
    EXPECT_TRUE(world.frameTicker.scaled);
}

TEST_F(SchedulerTest, FrameShorterThanATickRunsOnlyTheFramePhase) {
    add("A");
    start();
    // Returns true although no tick ran: the 10,000 us are kept for the next call and the frame
    // phase runs.
    EXPECT_TRUE(scheduler.process(world, k_schedulerStart + 10000));
    EXPECT_EQ(journal.calls, (Calls{"A.frame@10000", "A.frame2", "A.frameFinished"}));
    EXPECT_FLOAT_EQ(world.deltaTime, 0.01f);

    journal.calls.clear();
    scheduler.process(world, k_schedulerStart + 20000); // 20,000 in hand now
    EXPECT_EQ(tickTimes("A"), std::vector<int64_t>{16666});
    // 3,334 us are left after the tick.
    EXPECT_EQ(world.frameTicker.remainder, 20000 - k_tick);
}

TEST_F(SchedulerTest, SkippedSystemGetsEverythingButTicksAndFrames) {
    // add takes a plain function pointer, so a configure lambda can't capture anything; onTick, a
    // std::function, can.
    add("S", [](RecordingSystem& s) { s.runState = SystemDescription::k_runStateSkipped; });
    RecordingSystem& other = add("B");
    Entity e[2];
    world.createEntities(e, 2);
    // Gives the first entity an active component, so awakening activates it and leaves the second
    // one inactive.
    world.setComponentMaskOfEntity(e[0], ComponentMask{{1, 0}});
    bool destroyed = false;
    // The destruction is made from B, since S gets no ticks. The flag keeps B's second tick from
    // destroying an entity that is already gone.
    other.onTick = [&](World& w) {
        if (!destroyed) {
            w.destroyEntity(e[1]);
            destroyed = true;
        }
    };

    scheduler.initializeSystems(nullptr);
    scheduler.awakenSystems(world);
    scheduler.process(world, k_schedulerStart);
    scheduler.process(world, k_schedulerStart + k_tick);
    scheduler.killSystems(world);
    scheduler.shutdownSystems();

    // The destruction is reported from the first process call, but frameFinished appears once, as
    // that call has no frame phase.
    EXPECT_EQ(journal.matching("S."),
              (Calls{"S.initialize", "S.awake2", "S.awake3", "S.created[0:1 1:1]", "S.activated[0:1]",
                     "S.destroyed[1:1]", "S.frameFinished", "S.deactivated[0:1]", "S.destroyed[0:1]", "S.die",
                     "S.shutdown"}));
    EXPECT_EQ(journal.matching("B.tick@").size(), 2u);
}

TEST_F(SchedulerTest, TickLimitLetsOneTickMoreRunThenSkips) {
    add("Limited", [](RecordingSystem& s) { s.tickLimit = 2; });
    add("Free");
    start();
    LogCapture log;
    scheduler.process(world, k_schedulerStart + 5 * k_tick);

    EXPECT_EQ(tickTimes("Free").size(), 5u);
    // The limit is tested against the ticks already run: after two the third still runs, and the
    // fourth and fifth are skipped.
    EXPECT_EQ(tickTimes("Limited"), (std::vector<int64_t>{16666, 33332, 49998}));
    EXPECT_EQ(warnings(log, "Limited reached tick limit of 2 ticks per frame"), 1);
    // An empty prefix counts every warning, so Free logged none and Limited did not repeat its own
    // for each skipped tick.
    EXPECT_EQ(log.count(YL_LOG_WARNING, ""), 1);
    EXPECT_TRUE(scheduler.records()[0].limitReached);
    EXPECT_EQ(scheduler.records()[0].ticksRun, 3);

    journal.calls.clear();
    scheduler.process(world, k_schedulerStart + 7 * k_tick);
    // The count starts anew with each frame: two ticks stay within the limit, so the flag is
    // cleared and no second warning is logged.
    EXPECT_EQ(tickTimes("Limited").size(), 2u);
    EXPECT_FALSE(scheduler.records()[0].limitReached);
    EXPECT_EQ(warnings(log, "Limited"), 1);
}

TEST_F(SchedulerTest, TimeLimitIsTestedBeforeEachTick) {
    add("Slow", [](RecordingSystem& s) {
        // A budget of 1,000 us against a tick that sleeps for 2,000: the first tick uses it up,
        // and the test before the second one stops the system.
        s.timeLimit = 1000;
        s.onTick = [](World&) { usleep(2000); };
    });
    add("Untimed", [](RecordingSystem& s) {
        s.timeLimit = 0;
        s.onTick = [](World&) { usleep(1000); };
    });
    start();
    // Made after start, whose own tick of Slow is over the budget too, so a warning from there is
    // not counted.
    LogCapture log;
    scheduler.process(world, k_schedulerStart + 3 * k_tick);

    EXPECT_EQ(tickTimes("Slow").size(), 1u); // the tick that crossed the budget ran to its end
    // A lower bound, because a sleep may last longer than asked.
    EXPECT_GE(scheduler.records()[0].timeUsed, 1000);
    EXPECT_EQ(warnings(log, "Slow reached time limit of 1ms"), 1);
    EXPECT_EQ(tickTimes("Untimed").size(), 3u);
    EXPECT_EQ(scheduler.records()[1].timeUsed, 0); // no limit, no measuring
}

TEST_F(SchedulerTest, EntitiesDestroyedInATickAreFlushedAtItsEnd) {
    RecordingSystem& a = add("A");
    add("B");
    // Added to the world and not to the scheduler, so W is told about entities but gets no ticks
    // or frames.
    world.addSystem(new RecordingSystem(journal, "W"));
    Entity e[2];
    world.createEntities(e, 2);
    a.onTick = [&](World& w) {
        // True in the second of the three ticks, so the flush falls between two ticks of one frame
        // and its place in the journal can be seen.
        if (w.currentTime == 2 * k_tick) {
            w.destroyEntity(e[1]);
        }
    };
    start();
    scheduler.process(world, k_schedulerStart + 3 * k_tick);

    // B still ticks at 33332 after A has asked for the destruction. The notifications come when
    // all systems are through that tick, first to the scheduler's systems and then to the world's,
    // before any tick at 49998.
    EXPECT_EQ(
        journal.calls,
        (Calls{"A.tick@16666",     "A.tick2",      "B.tick@16666",  "B.tick2",          "A.tick@33332",
               "A.tick2",          "B.tick@33332", "B.tick2",       "A.destroyed[1:1]", "B.destroyed[1:1]",
               "W.destroyed[1:1]", "A.tick@49998", "A.tick2",       "B.tick@49998",     "B.tick2",
               "A.frame@49998",    "A.frame2",     "B.frame@49998", "B.frame2",         "A.frameFinished",
               "B.frameFinished"}));
    // The slot's generation moves on from 1, so the old e[1] no longer matches it.
    EXPECT_EQ(world.generations[1], 2u);
    EXPECT_EQ(world.entityState(e[1]), EntityState::Free);
    EXPECT_EQ(world.aliveCount, 1u);
    EXPECT_TRUE(world.pendingDestroys.empty());
}

TEST_F(SchedulerTest, AwakenActivatesOnlyEntitiesWithActiveComponents) {
    add("A");
    Entity e[3];
    world.createEntities(e, 3);
    world.addComponentToEntity(e[0], 1, true); // enabled, not active
    // Sets the component active, which adding it as enabled does not.
    world.setComponentMaskOfEntity(e[2], ComponentMask{{2, 0}});
    scheduler.initializeSystems(nullptr);
    journal.calls.clear();
    scheduler.awakenSystems(world);

    // All three are announced as created before the one with an active component is activated; the
    // others become Inactive.
    EXPECT_EQ(journal.calls, (Calls{"A.awake2", "A.awake3", "A.created[0:1 1:1 2:1]", "A.activated[2:1]"}));
    EXPECT_EQ(world.entityState(e[0]), EntityState::Inactive);
    EXPECT_EQ(world.entityState(e[1]), EntityState::Inactive);
    EXPECT_EQ(world.entityState(e[2]), EntityState::Active);
    EXPECT_TRUE(scheduler.awake);
}

TEST_F(SchedulerTest, LifecycleCallsRunInOrderAndInReverse) {
    add("A");
    add("B");
    Entity e[2];
    world.createEntities(e, 2);
    world.setComponentMaskOfEntity(e[1], ComponentMask{{1, 0}});

    scheduler.initializeSystems(nullptr);
    EXPECT_TRUE(scheduler.initialized);
    scheduler.awakenSystems(world);
    scheduler.killSystems(world);
    EXPECT_FALSE(scheduler.awake);
    scheduler.shutdownSystems();
    EXPECT_FALSE(scheduler.initialized);

    // Awakening finishes A, with its entity notifications, before B starts. On the way down the
    // entity notifications still go to A first, deactivated before destroyed, while die and
    // shutdown go from the last system to the first.
    EXPECT_EQ(journal.calls,
              (Calls{"A.initialize", "B.initialize", "A.awake2", "A.awake3", "A.created[0:1 1:1]",
                     "A.activated[1:1]", "B.awake2", "B.awake3", "B.created[0:1 1:1]", "B.activated[1:1]",
                     "A.deactivated[1:1]", "A.destroyed[0:1 1:1]", "B.deactivated[1:1]",
                     "B.destroyed[0:1 1:1]", "B.die", "A.die", "B.shutdown", "A.shutdown"}));
}

TEST_F(SchedulerTest, KillLeavesFreeSlotsFreeForTheNextAwaken) {
    RecordingSystem& a = add("A");
    Entity e[3];
    world.createEntities(e, 3);
    a.onTick = [&](World& w) { w.destroyEntity(e[1]); };
    // start has to run the hook, as its one tick does the destruction; the entity is flushed by
    // the time it returns.
    start(); // the first tick destroys slot 1
    a.onTick = nullptr;
    ASSERT_EQ(world.entityState(e[1]), EntityState::Free);

    scheduler.killSystems(world);
    // Killing puts the live entities back to Created, so the next awakening announces them again,
    // and leaves the freed slot out.
    EXPECT_EQ(world.entityState(e[0]), EntityState::Created);
    EXPECT_EQ(world.entityState(e[1]), EntityState::Free);
    EXPECT_EQ(world.entityState(e[2]), EntityState::Created);

    journal.calls.clear();
    scheduler.awakenSystems(world);
    EXPECT_EQ(journal.matching("A.created"), Calls{"A.created[0:1 2:1]"});
    EXPECT_EQ(world.aliveCount, 2u);

    Entity again = world.createEntity();
    // The free slot is used before a new one, under its raised generation, so e[1] doesn't refer
    // to the new entity.
    EXPECT_EQ(again.index(), 1u);
    EXPECT_EQ(again.generation(), 2u);
    size_t live = 0;
    for (uint8_t state : world.states) {
        // Counted from the states themselves, to check aliveCount after a kill, an awakening and a
        // reuse.
        live += state != uint8_t(EntityState::Free);
    }
    EXPECT_EQ(world.aliveCount, live);
}

TEST_F(SchedulerTest, SystemsAreFoundByNameAndRemovedInPlace) {
    RecordingSystem a(journal, "A"), b(journal, "B"), c(journal, "C");
    b.tickLimit = 7; // read once, when the system is added
    scheduler.addSystem(&a);
    scheduler.addSystem(&b);
    scheduler.addSystem(&c);
    // The first one is removed, so both others have to move down, each with its record.
    scheduler.removeSystem(&a);

    EXPECT_EQ(scheduler.getSystemByName("A"), nullptr);
    EXPECT_EQ(scheduler.getSystemByName("B"), &b);
    EXPECT_EQ(scheduler.getSystemByName("C"), &c);
    EXPECT_EQ(scheduler.getSystemByName("Unknown"), nullptr);
    ASSERT_EQ(scheduler.systems().count(), 2u);
    EXPECT_EQ(scheduler.systems()[0], &b);
    EXPECT_EQ(scheduler.records()[0].description.tickLimit, 7); // B's record moved with B
    EXPECT_STREQ(scheduler.records()[1].description.name, "C");

    scheduler.removeAllSystems();
    EXPECT_EQ(scheduler.getSystemByName("B"), nullptr);
}

// Whether a caller can append to the scheduler's lists itself, past the
// bookkeeping that keeps each system paired with its record and tied to its
// scheduler (as a public member, or through a mutable view).
template <class T> auto appendsSystems(T& s, int) -> decltype(s.systems.push_back(nullptr), true) {
    return true;
}
template <class T> auto appendsSystems(T& s, long) -> decltype(s.systems().push_back(nullptr), true) {
    return true;
}
// Chosen when neither expression compiles, as with a list that is private or seen through a const
// view.
template <class T> bool appendsSystems(T&, ...) {
    return false;
}
template <class T> auto appendsRecords(T& s, int) -> decltype(s.records.push_back(SystemState()), true) {
    return true;
}
template <class T> auto appendsRecords(T& s, long) -> decltype(s.records().push_back(SystemState()), true) {
    return true;
}
template <class T> bool appendsRecords(T&, ...) {
    return false;
}

// The lists change only through the scheduler's calls: a system put there
// by hand would have no record and not know its scheduler, so destroying it
// would leave it listed, and a loop that destroys the first system until
// none is left would never end or free it twice.
TEST_F(SchedulerTest, TheSystemListChangesOnlyThroughTheScheduler) {
    EXPECT_FALSE(appendsSystems(scheduler, 0));
    EXPECT_FALSE(appendsRecords(scheduler, 0));

    // An optional lets the test destroy a system at a chosen moment through reset.
    std::optional<RecordingSystem> first, second;
    first.emplace(journal, "First");
    second.emplace(journal, "Second");
    scheduler.addSystem(&*first);
    scheduler.addSystem(&*second);
    std::optional<RecordingSystem>* owners[] = {&first, &second};
    int destroyed = 0;
    // A pass per system at most: a destroyed system left listed ends the loop
    // with the system still there instead of spinning on it.
    for (size_t pass = 0; pass < std::size(owners) && scheduler.systems().count() > 0; ++pass) {
        for (std::optional<RecordingSystem>* owner : owners) {
            // The owner may be empty and the list may have run out within this pass, so both are
            // tested before the first system is read. Here one pass is enough: destroying First
            // moves Second to the front, and the inner loop comes to it next.
            if (*owner && scheduler.systems().count() > 0 && &**owner == scheduler.systems()[0]) {
                owner->reset();
                ++destroyed;
            }
        }
    }
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(scheduler.systems().count(), 0u);
    EXPECT_EQ(scheduler.records().count(), 0u);
}

// A system destroyed while added leaves its scheduler, record and all: the
// scheduler goes on with the others and never calls it again. The storage
// outlives the system, so a call that still reached it would show in the
// journal (or abort on the pure method its destructor leaves behind).
TEST_F(SchedulerTest, ASystemDestroyedFirstLeavesItsScheduler) {
    struct Case {
        const char* name;
        bool started; // initialised, awake and past the first frame
        bool addedTwice;
    };
    const Case cases[] = {{"idle", false, false}, {"running", true, false}, {"added twice", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World own;
        own.initialize(k_schedulerSizes, 2, 16, nullptr);
        SystemScheduler local;
        RecordingSystem a(journal, "A"), b(journal, "B");
        std::optional<RecordingSystem> gone;
        gone.emplace(journal, "Gone");
        b.tickLimit = 7;
        local.addSystem(&a);
        // Placed between the two others, so its removal has to move B together with B's record,
        // which the limit of 7 identifies.
        local.addSystem(&*gone);
        local.addSystem(&b);
        if (c.addedTwice) {
            // A second add after B: the count of 2 below shows that the destruction leaves no
            // entry behind, at either place.
            local.addSystem(&*gone);
        }
        if (c.started) {
            local.initializeSystems(nullptr);
            local.awakenSystems(own);
            local.process(own, k_schedulerStart);
        }
        // The destructor notes "Gone.deleted", so the journal is cleared after this, not before;
        // otherwise the check for "Gone." entries would find it.
        gone.reset();
        journal.calls.clear();

        ASSERT_EQ(local.systems().count(), 2u);
        EXPECT_EQ(local.systems()[1], &b);
        EXPECT_EQ(local.records()[1].description.tickLimit, 7);
        EXPECT_EQ(local.getSystemByName("Gone"), nullptr);
        if (c.started) {
            // Every later phase runs once more, so a leftover entry would be reached by a tick, a
            // kill or a shutdown.
            local.process(own, k_schedulerStart + k_tick);
            local.killSystems(own);
            local.shutdownSystems();
            EXPECT_EQ(journal.matching("Gone."), Calls{});
            EXPECT_EQ(journal.matching("B.shutdown"), Calls{"B.shutdown"});
        }
        local.removeAllSystems();
    }
}

// The other order: a system outliving its scheduler forgets it, and can join
// another; on two schedulers at once it may not.
TEST_F(SchedulerTest, ASystemOutlivingItsSchedulerCanJoinAnother) {
    RecordingSystem a(journal, "A");
    {
        // Destroyed at the end of this block, while the system is still on its list.
        SystemScheduler former;
        former.addSystem(&a);
    }
    // Accepted because the former scheduler has let go of the system in its destructor.
    scheduler.addSystem(&a);
    EXPECT_EQ(scheduler.getSystemByName("A"), &a);
    // An explicit removal frees the system as well, so the next add, to another scheduler, is
    // allowed; the add after that, with the system still on a list, is not.
    scheduler.removeSystem(&a);

    SystemScheduler other;
    other.addSystem(&a);
    EXPECT_FATAL(scheduler.addSystem(&a), "System is added to another scheduler");
}

} // namespace
