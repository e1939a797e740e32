// The world swapper loading a script's worlds on its loading threads, driven
// headless by polling update: installs, transitions with their log lines, and
// the release of replaced worlds with the dependencies no slot still needs.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../recording_system.h"
#include "../swapper_fixture.h"
#include "scheduler_fixture.h"
#include "world/world_swapper.h"

using namespace yorla;

namespace {

// Gives each test a swapper with three slots and one journalling system per slot. Members are
// destroyed in reverse order, so the depot, declared before the swapper built on its manifest,
// outlives it.
class SwapperLoadingTest : public testing::Test {
protected:
    void SetUp() override {
        swapper.initialize(3, depot.cache.get(), dummyPlumbing(), nullptr);
        swapper.loadScript(k_scriptPath);
        for (int i = 0; i < 3; ++i) {
            // Slot i gets the system named S followed by i, so a journal entry such as S2.shutdown
            // tells which slot caused it. The fixture owns the systems; the scheduler is handed a
            // plain pointer.
            systems.push_back(std::make_unique<RecordingSystem>(journal, names[i]));
            swapper.slots[i].schedulers[0].addSystem(systems.back().get());
        }
    }
    // The systems are destroyed before the swapper, being declared after it, so the swapper has to
    // be shut down here while they still exist. The last test has already made both calls itself,
    // so they must bear being repeated.
    void TearDown() override {
        swapper.stopAll();
        swapper.shutdown();
    }

    // The swapper's lines logged since `from` (the loaders log their own too).
    std::vector<std::string> linesSince(size_t from) {
        static const char* const prefixes[] = {"Loading world", "Finished loading", "Pausing", "Stopping",
                                               "Starting",      "Unloading",        "Slot index"};
        std::vector<std::string> all = log.recorder.messages(), lines;
        for (size_t i = from; i < all.size(); ++i) {
            for (const char* prefix : prefixes) {
                // Searching backwards from position 0 can match only at the start of the line,
                // which makes this a prefix test.
                if (all[i].rfind(prefix, 0) == 0) {
                    lines.push_back(all[i]);
                    break;
                }
            }
        }
        return lines;
    }
    // Polls update until the slot's load is installed; the lines logged meanwhile.
    std::vector<std::string> load(int scriptIndex, int slot) {
        // Taken before the request so that the line announcing the load is part of the result. The
        // log is not cleared between operations, so an index marks where the new lines begin.
        size_t from = log.recorder.messages().size();
        swapper.startLoadStage(scriptIndex, slot);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The callback's swapper pointer is set while a load is pending and becomes null once
        // update has installed it. The deadline turns a load that never arrives into a failed
        // expectation instead of a hang.
        while (swapper.worldLoadingCallback.swapper && std::chrono::steady_clock::now() < deadline) {
            EXPECT_EQ(swapper.update(), 1u);
            std::this_thread::yield();
        }
        EXPECT_EQ(swapper.worldLoadingCallback.swapper, nullptr) << "load not installed";
        return linesSince(from);
    }
    // The lines logged by one slot operation.
    template <class Operation> std::vector<std::string> logged(Operation operation) {
        size_t from = log.recorder.messages().size();
        operation();
        return linesSince(from);
    }
    bool cached(const char* path) const {
        return depot.cache->lookupDataTypeChecked(idOf(path), k_worldAssetType) != nullptr;
    }

    RecordingSlot log{0}; // every line of the test, kept off the console
    SwapperDepot depot;
    WorldSwapper swapper{depot.manifest, depot.depot};
    Journal journal;
    const char* names[3] = {"S0", "S1", "S2"};
    std::vector<std::unique_ptr<RecordingSystem>> systems;
};

TEST_F(SwapperLoadingTest, LoadsIntoAnEmptySlotAndInitialisesOnce) {
    std::vector<std::string> lines = load(0, 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"Loading world levels/forest.world",
                                               "Finished loading levels/forest.world in world slot #0 (#0)",
                                               "Slot index 0: Empty -> Stopped"}));
    EXPECT_EQ(swapper.slots[0].state, WorldSlotState::Stopped);
    EXPECT_EQ(swapper.getActiveSchedulerIndex(0), 0);
    EXPECT_EQ(journal.matching("S0.initialize"), Calls{"S0.initialize"});
    EXPECT_TRUE(cached(k_worldPaths[0]));
    EXPECT_EQ(depot.recordsOf(k_sharedType), 1);
    EXPECT_STREQ(swapper.currentAssetPath(0), k_worldPaths[0]);
    EXPECT_EQ(swapper.getWorld(0), nullptr); // not running

    // The journal is not cleared before the second load into this slot, so finding a single
    // initialize entry afterwards means that the second load added none.
    swapper.stopSlot(0);
    load(1, 0);
    EXPECT_EQ(journal.matching("S0.initialize"), Calls{"S0.initialize"});
}

TEST_F(SwapperLoadingTest, ReplacingARunningWorldReleasesItButNotTheSharedAsset) {
    load(0, 0);
    swapper.transitionSlot(0);
    ASSERT_EQ(swapper.slots[0].state, WorldSlotState::Running);
    ASSERT_NE(swapper.getWorld(0), nullptr);
    // Drops the calls made by loading and starting, so that only those of the replacement are
    // compared.
    journal.calls.clear();

    std::vector<std::string> lines = load(1, 0);
    // The new world has finished loading before the old one is paused, so the slot keeps running
    // its old world during the load. Only one resource is unloaded, because the shared asset is
    // still needed by the cave world.
    std::vector<std::string> expected = {
        "Loading world levels/cave.world",
        "Finished loading levels/cave.world in world slot #0 (#0)",
        "Pausing levels/forest.world in world slot '#0'",
        "Stopping levels/forest.world in world slot '#0'",
        "Unloading levels/forest.world in world slot '#0'",
        "Slot index 0: Running -> Stopped",
        "Unloading 1 resources",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(journal.matching("S0.die"), Calls{"S0.die"});
    EXPECT_FALSE(cached(k_worldPaths[0])); // released in that update
    EXPECT_TRUE(cached(k_worldPaths[1]));
    EXPECT_EQ(depot.recordsOf(k_sharedType), 1); // the new world needs it
    // The record count alone could not tell a kept asset from one that was destroyed and loaded
    // again.
    EXPECT_TRUE(depot.sharedLoader.destroyed.empty());
}

TEST_F(SwapperLoadingTest, AWorldHeldByAnotherSlotStays) {
    load(0, 0);
    load(0, 1); // already cached: installed without a second record
    EXPECT_EQ(depot.recordsOf(k_worldAssetType), 1);
    swapper.transitionSlot(0);
    // Replaces the forest world in slot 0 while slot 1 still holds it, so its record must survive.
    load(2, 0);
    EXPECT_TRUE(cached(k_worldPaths[0]));
    EXPECT_TRUE(cached(k_worldPaths[2]));
    EXPECT_EQ(swapper.slots[1].state, WorldSlotState::Stopped);
}

TEST_F(SwapperLoadingTest, TransitionsLogAndDriveTheSystems) {
    load(0, 0);
    // One step of a sequence, run on slot 0. Empty lines and calls mean that the step must log
    // nothing and wake or kill no system.
    struct Case {
        const char* name;
        void (WorldSwapper::*operation)(int);
        WorldSlotState to;
        std::vector<std::string> lines;
        Calls calls;
    };
    // Each row starts in the state the row before it left, so rows can't be reordered or removed
    // on their own. Starting from Stopped awakens the system, while resuming from Paused only
    // logs. Stopping a running slot logs a pause first; stopping a paused one does not.
    const Case cases[] = {
        {"pause Stopped", &WorldSwapper::pauseSlot, WorldSlotState::Stopped, {}, {}},
        {"start Stopped", &WorldSwapper::transitionSlot, WorldSlotState::Running,
         {"Slot index 0: Stopped -> Running"}, {"S0.awake2", "S0.awake3"}},
        {"start Running", &WorldSwapper::transitionSlot, WorldSlotState::Running, {}, {}},
        {"pause Running", &WorldSwapper::pauseSlot, WorldSlotState::Paused,
         {"Pausing levels/forest.world in world slot '#0'", "Slot index 0: Running -> Paused"}, {}},
        {"start Paused", &WorldSwapper::transitionSlot, WorldSlotState::Running,
         {"Starting levels/forest.world in world slot '#0'", "Slot index 0: Paused -> Running"}, {}},
        {"stop Running", &WorldSwapper::stopSlot, WorldSlotState::Stopped,
         {"Pausing levels/forest.world in world slot '#0'", "Stopping levels/forest.world in world slot '#0'",
          "Slot index 0: Running -> Stopped"},
         {"S0.die"}},
        {"stop Stopped", &WorldSwapper::stopSlot, WorldSlotState::Stopped, {}, {}},
        {"start Stopped again", &WorldSwapper::transitionSlot, WorldSlotState::Running,
         {"Slot index 0: Stopped -> Running"}, {"S0.awake2", "S0.awake3"}},
        {"pause Running again", &WorldSwapper::pauseSlot, WorldSlotState::Paused,
         {"Pausing levels/forest.world in world slot '#0'", "Slot index 0: Running -> Paused"}, {}},
        {"stop Paused", &WorldSwapper::stopSlot, WorldSlotState::Stopped,
         {"Stopping levels/forest.world in world slot '#0'", "Slot index 0: Paused -> Stopped"}, {"S0.die"}},
        {"start Stopped once more", &WorldSwapper::transitionSlot, WorldSlotState::Running,
         {"Slot index 0: Stopped -> Running"}, {"S0.awake2", "S0.awake3"}},
        {"unload Running", &WorldSwapper::unloadSlot, WorldSlotState::Empty,
         {"Unloading levels/forest.world in world slot '#0'", "Slot index 0: Running -> Empty"}, {"S0.die"}},
        {"unload Empty", &WorldSwapper::unloadSlot, WorldSlotState::Empty, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal.calls.clear();
        // The parentheses around the member pointer expression are needed, as a call binds tighter
        // than the .* operator.
        EXPECT_EQ(logged([&] { (swapper.*c.operation)(0); }), c.lines);
        EXPECT_EQ(swapper.slots[0].state, c.to);
        Calls calls;
        for (const std::string& call : journal.calls) {
            // Only awake and die entries are compared; whatever else the system journals in a step
            // is ignored.
            if (call.rfind("S0.awake", 0) == 0 || call.rfind("S0.die", 0) == 0) {
                calls.push_back(call);
            }
        }
        EXPECT_EQ(calls, c.calls);
    }
    // The unloaded world is left to the caller: still cached until released.
    EXPECT_TRUE(cached(k_worldPaths[0]));
}

// The world was never started, so its system has nothing to die from. Unloading also takes the
// active scheduler index from 0 to -1.
TEST_F(SwapperLoadingTest, UnloadingAStoppedSlotKillsNothing) {
    load(0, 0);
    EXPECT_EQ(logged([&] { swapper.unloadSlot(0); }),
              (std::vector<std::string>{"Unloading levels/forest.world in world slot '#0'",
                                        "Slot index 0: Stopped -> Empty"}));
    EXPECT_TRUE(journal.matching("S0.die").empty());
    EXPECT_EQ(swapper.getActiveSchedulerIndex(0), -1);
}

TEST_F(SwapperLoadingTest, ASecondLoadBeforeTheFirstIsInstalledReplacesIt) {
    // The first load completes but is not installed yet: no swapper update ran.
    swapper.startLoadStage(0, 0);
    // Pumps the loading scheduler directly, since swapper.update would install the first world as
    // soon as it had completed.
    ASSERT_TRUE(pumpUntil(swapper.loadingScheduler, [&] { return swapper.worldLoadingCallback.completed.load(); }));
    load(1, 2); // installs only the second request's world and slot
    EXPECT_EQ(swapper.slots[0].state, WorldSlotState::Empty);
    EXPECT_EQ(swapper.slots[2].state, WorldSlotState::Stopped);
    EXPECT_STREQ(swapper.currentAssetPath(2), k_worldPaths[1]);
    // Further updates give a late install of the first world the chance to show itself in slot 0.
    for (int i = 0; i < 100; ++i) {
        swapper.update();
    }
    EXPECT_EQ(swapper.slots[0].state, WorldSlotState::Empty);
}

TEST_F(SwapperLoadingTest, AStartedWorldTicksOnceInItsFirstProcess) {
    load(0, 0);
    swapper.transitionSlot(0);
    // Clears the calls made while starting, so the single tick at 0 found below comes from this
    // one process call.
    journal.calls.clear();
    entity::World* world = swapper.getWorld(0);
    ASSERT_NE(world, nullptr);
    EXPECT_FALSE(swapper.getScheduler(0)->process(*world, 5000000));
    EXPECT_EQ(journal.matching("S0.tick@"), Calls{"S0.tick@0"});
}

TEST_F(SwapperLoadingTest, ThreeSlotsThenStopAllAndShutdownLeaveNoWorld) {
    for (int i = 0; i < 3; ++i) {
        load(i, i);
        swapper.transitionSlot(i);
    }
    EXPECT_EQ(depot.recordsOf(k_worldAssetType), 3);
    EXPECT_EQ(swapper.getAssetIndex("cave"), 1);
    // Stops the slots and shuts their systems down, but the slots stay Stopped rather than Empty;
    // the check that no world record is left comes only after shutdown.
    swapper.stopAll();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(swapper.slots[i].state, WorldSlotState::Stopped);
        EXPECT_FALSE(swapper.slots[i].schedulers[0].initialized);
    }
    EXPECT_EQ(journal.matching("S2.shutdown"), Calls{"S2.shutdown"});
    swapper.shutdown();
    // Update returned 1 while loads were being polled; 0 marks a swapper that has been shut down.
    EXPECT_EQ(swapper.update(), 0u);
    EXPECT_EQ(depot.recordsOf(k_worldAssetType), 0);
    EXPECT_EQ(depot.recordsOf(k_sharedType), 0);
    // Comparing the whole list shows that the shared asset was destroyed exactly once, not once
    // for each slot released.
    EXPECT_EQ(depot.sharedLoader.destroyed, std::vector<uint64_t>{idOf(k_sharedPath)});
}

} // namespace
