// The soak test: one level request per awakened world once it has run for the
// seconds per level, in order or from the random sequence, then quit.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "world/soak_test_system.h"
#include "world/world.h"
#include "world/world_swapper.h"

using namespace yorla;
using entity::World;

namespace {

// Drives a SoakTestSystem by hand, without a scheduler, and checks the requests it sends to its
// handler. Each world is awake3, a world time set directly, then frame2; the handler puts level
// indices and the quit into one vector, so their order is checked too. The quit is written as -1,
// which no script index can equal.
constexpr int k_quit = -1;

struct RecordingHandler : SoakTestEventHandler {
    void onLoadLevel(int scriptIndex) override { events.push_back(scriptIndex); }
    void onQuit() override { events.push_back(k_quit); }
    std::vector<int> events;
};

class SoakTest : public testing::Test {
protected:
    void useScriptOf(int n) {
        for (int i = 0; i < n; ++i) {
            // The ids run from 1 while the handler receives positions from 0, so an id mistaken
            // for a position would show.
            swapper.script.push_back(AssetID(uint64_t(i + 1)));
        }
    }
    // Each level as a fresh world: awakened, then a frame past the seconds.
    void playWorlds(int count) {
        for (int i = 0; i < count; ++i) {
            system.awake3(world);
            // 61 seconds, past the default 60. The time is not set back between worlds: from the
            // second world on, awake3 alone makes the next request possible.
            world.currentTime = 61000000;
            system.frame2(world);
        }
    }

    WorldSwapper swapper{nullptr, nullptr};
    RecordingHandler handler;
    SoakTestSystem system{&swapper, &handler};
    World world;
};

TEST_F(SoakTest, Defaults) {
    EXPECT_EQ(system.randomState, 42u);
    EXPECT_EQ(system.secondsPerLevel, 60.0f);
    EXPECT_EQ(SoakTestSystem::k_defaultSecondsPerLevel, 60.0f);
    EXPECT_EQ(system.firstLevel, 0);
    EXPECT_EQ(system.levelCount, 0);
    EXPECT_FALSE(system.randomOrder);
    SystemDescription description;
    system.getDescription(description);
    EXPECT_STREQ(description.name, "SoakTestSystem");
}

TEST_F(SoakTest, SequentialFromTheFirstLevelThenQuit) {
    useScriptOf(10);
    system.firstLevel = 3;
    // Levels 3 to 9 take seven worlds; the eighth brings the quit.
    playWorlds(8);
    EXPECT_EQ(handler.events, (std::vector<int>{3, 4, 5, 6, 7, 8, 9, k_quit}));
    EXPECT_EQ(handler.currentLevel, 9);
    EXPECT_EQ(handler.levelsRequested, 7);
}

TEST_F(SoakTest, ACountPastTheScriptStopsAtItsEnd) {
    useScriptOf(10);
    system.firstLevel = 3;
    system.levelCount = 20;
    playWorlds(12);
    for (int level : handler.events) {
        // Holds for the quit as well, since -1 is below 10.
        EXPECT_LT(level, 10);
    }
    EXPECT_EQ(handler.events.back(), k_quit);
    EXPECT_EQ(handler.levelsRequested, 7);
}

TEST_F(SoakTest, RandomOrderFollowsTheSequenceAndQuitsAfterN) {
    const int n = 7; // 4 and 5 come up twice, 1 and 2 never
    useScriptOf(n);
    system.randomOrder = true;
    playWorlds(n + 1);
    // The oracle: the same recurrence written out.
    std::vector<int> expected;
    uint64_t state = 42;
    for (int i = 0; i < n; ++i) {
        // Unsigned, so it wraps at 2^64, which it first does on the fifth step; the wrap is part
        // of the sequence. The first state is 42 * 4561 + 51349 = 242911, and 242911 % 7 picks
        // level 4.
        state = state * 4561 + 51349;
        expected.push_back(int(state % n));
    }
    expected.push_back(k_quit);
    EXPECT_EQ(handler.events, expected);
    std::vector<int> levels(expected.begin(), expected.end() - 1);
    std::sort(levels.begin(), levels.end());
    // std::unique finds adjacent equals only, hence the sort; it returns the end when nothing
    // repeats.
    EXPECT_NE(std::unique(levels.begin(), levels.end()), levels.end()) << "the case should hold a repeat";
}

TEST(SoakTestPool, RandomPicksComeFromThePoolOfLevels) {
    struct Case {
        int32_t pool;
        uint64_t modulus; // the picks' range
    };
    // With ten levels in the script, a pool of 0 or of 25 both mean all ten, while 3 keeps the
    // picks to levels 0, 1 and 2.
    for (const Case& c : {Case{3, 3}, Case{0, 10}, Case{10, 10}, Case{25, 10}}) {
        SCOPED_TRACE(c.pool);
        WorldSwapper swapper{nullptr, nullptr};
        for (int i = 0; i < 10; ++i) {
            swapper.script.push_back(AssetID(uint64_t(i + 1)));
        }
        RecordingHandler handler;
        SoakTestSystem system{&swapper, &handler};
        World world;
        system.randomOrder = true;
        // In random order the count may exceed the script's length. Twenty worlds use it up
        // exactly, so no quit is expected.
        system.levelCount = 20;
        system.randomPool = c.pool;
        std::vector<int> expected;
        uint64_t state = 42;
        for (int i = 0; i < 20; ++i) {
            system.awake3(world);
            world.currentTime = 61000000;
            system.frame2(world);
            state = state * 4561 + 51349;
            expected.push_back(int(state % c.modulus));
        }
        EXPECT_EQ(handler.events, expected);
    }
}

TEST_F(SoakTest, OneRequestPerAwakenedWorldAfterTheSeconds) {
    useScriptOf(4);
    system.secondsPerLevel = 2.0f;
    system.awake3(world);
    // One microsecond short of the two seconds.
    world.currentTime = 1999999;
    system.frame2(world);
    EXPECT_TRUE(handler.events.empty());
    world.currentTime = 2000000;
    system.frame2(world);
    world.currentTime = 9000000;
    system.frame2(world);
    EXPECT_EQ(handler.events, std::vector<int>{0});
    // The time still stands at 9 seconds, so the newly awakened world gets its request on its
    // first frame.
    system.awake3(world);
    system.frame2(world);
    EXPECT_EQ(handler.events, (std::vector<int>{0, 1}));
}

} // namespace
