// The registry's bookkeeping and the priority table, without starting threads;
// the threading behaviour is tested in threads/thread_test.cpp.
#include <gtest/gtest.h>
#include <sched.h>

#include <vector>

#include "log_test_support.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_thread.h"

namespace {

// Handles that no real thread has: the registry only compares them.
YlThreadHandle fakeHandle(unsigned i) {
    // Different numbers give different handles. Tests keep their numbers apart, so the range
    // starting at 100 that fills the registry does not meet the 500 that is refused.
    return static_cast<YlThreadHandle>(0x7e57000000ul + i);
}

// Removes every fake handle the test registered, whatever happened.
class ThreadRegistry : public testing::Test {
protected:
    int32_t registerFake(unsigned i, const char* name = nullptr) {
        // Noted before the call, so a refused registration is cleaned up too. A handle registered
        // twice is listed twice, and this works because unregistering an unknown handle does
        // nothing.
        m_fakes.push_back(fakeHandle(i));
        return ylThread_register(fakeHandle(i), name);
    }
    void TearDown() override {
        for (YlThreadHandle handle : m_fakes) {
            ylThread_unregister(handle);
        }
        // Catches a slot that a test left occupied, which would shift the expectations of the
        // tests after it.
        EXPECT_EQ(thread_count(), m_countBefore);
    }

    // Read while the fixture is constructed, before the test body can register anything.
    uint32_t m_countBefore = thread_count();
    std::vector<YlThreadHandle> m_fakes;
};

TEST_F(ThreadRegistry, MainThreadIsIndexZero) {
    EXPECT_EQ(ylThread_index(), 0);
    EXPECT_TRUE(ylThread_isMain());
    EXPECT_TRUE(ylThread_isRegistered());
    EXPECT_STREQ(ylThread_name(), "Main");
    EXPECT_EQ(ylThread_indexOf(ylThread_current()), 0);
    EXPECT_EQ(ylThread_registerForeign("Other"), 0); // registered already: the index comes back
    EXPECT_STREQ(ylThread_name(), "Main");
    // Whatever its slot holds, index 0 is "Main".
    EXPECT_EQ(ylThread_register(ylThread_current(), "Renamed"), 0);
    EXPECT_STREQ(ylThread_name(), "Main");
    // Registering again may change the stored name, so the original is put back for later tests.
    ylThread_register(ylThread_current(), "Main");
}

TEST_F(ThreadRegistry, RegisteringTwiceKeepsTheIndexAndDoesNotGrow) {
    int32_t first = registerFake(1, "one");
    uint32_t count = thread_count();
    // A null name on a known handle is accepted and still finds the same slot.
    EXPECT_EQ(registerFake(1, nullptr), first);
    EXPECT_EQ(registerFake(1, "renamed"), first);
    EXPECT_EQ(thread_count(), count);
    EXPECT_EQ(ylThread_indexOf(fakeHandle(1)), first);
}

TEST_F(ThreadRegistry, UnregisteringAnUnknownHandleChangesNothing) {
    int32_t index = registerFake(2);
    uint32_t count = thread_count();
    ylThread_unregister(fakeHandle(99));
    EXPECT_EQ(thread_count(), count);
    EXPECT_EQ(ylThread_indexOf(fakeHandle(2)), index);
    // -1 is the answer for a handle that is not registered.
    EXPECT_EQ(ylThread_indexOf(fakeHandle(99)), -1);
}

TEST_F(ThreadRegistry, RemovalLeavesOtherIndexesWhereTheyWere) {
    int32_t a = registerFake(10);
    int32_t b = registerFake(11);
    int32_t c = registerFake(12);
    // Removes the lowest of the three, the case in which closing the gap would move the other two.
    ylThread_unregister(fakeHandle(10));
    EXPECT_EQ(ylThread_indexOf(fakeHandle(10)), -1);
    EXPECT_EQ(ylThread_indexOf(fakeHandle(11)), b);
    EXPECT_EQ(ylThread_indexOf(fakeHandle(12)), c);
    // The freed slot is taken again, never a slot that is still in use.
    int32_t d = registerFake(13);
    // The new handle gets exactly the index that was freed, so an index identifies a thread only
    // while that thread stays registered.
    EXPECT_EQ(d, a);
    EXPECT_EQ(ylThread_indexOf(fakeHandle(12)), c);
}

TEST_F(ThreadRegistry, SixtyFifthRegistrationIsRefusedAndLogged) {
    RecordingSlot slot(0);
    // Counts the threads already present, at least the main one, so the loop fills the table
    // exactly.
    uint32_t room = YL_THREAD_MAX_THREADS - thread_count();
    std::vector<int32_t> indexes;
    for (unsigned i = 0; i < room; ++i) {
        int32_t index = registerFake(100 + i);
        ASSERT_GE(index, 0);
        ASSERT_LT(index, YL_THREAD_MAX_THREADS);
        indexes.push_back(index);
    }
    EXPECT_EQ(thread_count(), static_cast<uint32_t>(YL_THREAD_MAX_THREADS));
    // Filling the last slot is still normal and must not be logged.
    EXPECT_TRUE(slot.recorder.entries().empty());

    EXPECT_EQ(registerFake(500, "one too many"), -1);
    // The refused handle must leave no trace, neither here nor in the count below.
    EXPECT_EQ(ylThread_indexOf(fakeHandle(500)), -1);
    EXPECT_EQ(thread_count(), static_cast<uint32_t>(YL_THREAD_MAX_THREADS));
    std::vector<RecordedEntry> got = slot.recorder.entries();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].level, YL_LOG_ERROR);
    EXPECT_EQ(got[0].file, "runtime/yl_runtime/yl_thread");
    // The error names the thread that was turned away, so the log shows which one has no index.
    EXPECT_NE(got[0].message.find("one too many"), std::string::npos);

    // Every earlier registration is still where it was, and the main thread is untouched.
    for (unsigned i = 0; i < room; ++i) {
        EXPECT_EQ(ylThread_indexOf(fakeHandle(100 + i)), indexes[i]);
    }
    EXPECT_EQ(ylThread_indexOf(ylThread_current()), 0);
    EXPECT_STREQ(ylThread_name(), "Main");
}

TEST_F(ThreadRegistry, BlockingFlagsFollowTheHandle) {
    EXPECT_TRUE(ylThread_isAllowedToBlock());
    ylThread_setBlockingAllowed(ylThread_current(), false);
    EXPECT_FALSE(ylThread_isAllowedToBlock());
    // The flag belongs to the main thread, which runs the remaining tests, so it has to be
    // restored.
    ylThread_setBlockingAllowed(ylThread_current(), true);
    EXPECT_TRUE(ylThread_isAllowedToBlock());
    // Another thread's bit leaves the calling thread alone.
    registerFake(20);
    ylThread_setBlockingAllowed(fakeHandle(20), false);
    EXPECT_TRUE(ylThread_isAllowedToBlock());
    // Set back while the handle is still registered, before TearDown removes it.
    ylThread_setBlockingAllowed(fakeHandle(20), true);
}

// One row of the mapping. The FIFO limits are inputs instead of being asked from the system, so
// the expected numbers hold on every host.
struct PriorityCase {
    int32_t priority;
    int fifoMin;
    int fifoMax;
    int policy;
    int schedPriority;
};

class ThreadPriority : public testing::TestWithParam<PriorityCase> {};

TEST_P(ThreadPriority, MapsLevelsOntoTheFifoRange) {
    const PriorityCase& c = GetParam();
    // Starting both at -1 makes a call that succeeds without writing its results fail the checks.
    int policy = -1;
    int schedPriority = -1;
    ASSERT_TRUE(thread_schedulingFor(c.priority, c.fifoMin, c.fifoMax, &policy, &schedPriority));
    EXPECT_EQ(policy, c.policy);
    EXPECT_EQ(schedPriority, c.schedPriority);
}

// Levels 0, 1, 3 and 4 lie at none, one third, two thirds and all of the FIFO range. With 1 to 99,
// level 3 is 1 + 98 * 2 / 3 = 66. Multiplying first matters, as 98 / 3 * 2 would give 65. Level 2
// leaves the range alone and uses the ordinary policy with priority 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ThreadPriority,
    testing::Values(PriorityCase{0, 1, 99, SCHED_FIFO, 1}, PriorityCase{1, 1, 99, SCHED_FIFO, 33},
                    PriorityCase{2, 1, 99, SCHED_OTHER, 0}, PriorityCase{3, 1, 99, SCHED_FIFO, 66},
                    PriorityCase{4, 1, 99, SCHED_FIFO, 99}, PriorityCase{1, 15, 47, SCHED_FIFO, 25},
                    PriorityCase{3, 15, 47, SCHED_FIFO, 36}));

TEST(ThreadPriorityRange, LevelsOutsideTheTableAreRejected) {
    int policy = 0;
    int schedPriority = 0;
    // The valid levels are 0 to 4, so these two values sit just outside both ends.
    EXPECT_FALSE(thread_schedulingFor(-1, 1, 99, &policy, &schedPriority));
    EXPECT_FALSE(thread_schedulingFor(5, 1, 99, &policy, &schedPriority));
}

TEST(ThreadPriorityDeathTest, SettingALevelOutsideTheTableIsFatal) {
    // This style starts the test program anew for the dying child instead of only forking, which
    // matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(ylThread_setPriority(ylThread_current(), 5), "<empty message>");
}

TEST(ThreadPriorityNormal, NormalIsTheOrdinaryPolicy) {
    // The FIFO policy usually needs special rights, so the real call is tested with the ordinary
    // level.
    EXPECT_TRUE(ylThread_setPriority(ylThread_current(), YorlaThreadPriority_Normal));
    int policy = -1;
    sched_param param;
    ASSERT_EQ(pthread_getschedparam(pthread_self(), &policy, &param), 0);
    EXPECT_EQ(policy, SCHED_OTHER);
    EXPECT_EQ(param.sched_priority, 0);
}

TEST(ThreadObject, NeverStartedThreadIsHarmless) {
    RecordingSlot slot(0);
    YlThread thread;
    ASSERT_TRUE(ylThread_create(&thread, 0));
    EXPECT_FALSE(ylThread_isRunning(&thread));
    EXPECT_EQ(thread.handle, YlThreadHandle(0));
    // Destroying a thread that never ran succeeds and logs nothing, as the single entry counted
    // below confirms.
    EXPECT_TRUE(ylThread_destroy(&thread));
    // Joining it reports the failure instead of handing the system a null handle.
    EXPECT_FALSE(ylThread_join(&thread));
    std::vector<RecordedEntry> got = slot.recorder.entries();
    ASSERT_EQ(got.size(), 1u);
    // A reverse search limited to position 0 is a test for the prefix.
    EXPECT_EQ(got[0].message.rfind("pthread_join: ", 0), 0u);
}

TEST(ThreadMisc, SleepYieldAndAffinity) {
    EXPECT_TRUE(ylThread_sleep(0));
    EXPECT_TRUE(ylThread_yield());
    EXPECT_TRUE(ylThread_setAffinity(ylThread_current(), 1));
}

TEST(ThreadMutex, IsRecursive) {
    YlMutex mutex;
    ASSERT_TRUE(ylMutex_open(&mutex));
    EXPECT_EQ(ylMutex_lock(&mutex), 0);
    // The owner takes the mutex a second time. A plain mutex would refuse here, and a second
    // blocking lock would hang.
    EXPECT_TRUE(ylMutex_tryLock(&mutex));
    EXPECT_EQ(ylMutex_unlock(&mutex), 0);
    // Each successful lock needs its own unlock, so two are due before the mutex is shut.
    EXPECT_EQ(ylMutex_unlock(&mutex), 0);
    ylMutex_shut(&mutex);
}

// One signed 64-bit number makes the comparison simple. It covers about 292 years in nanoseconds,
// so the longest delay below, about 50 days, fits on top of the clock reading.
int64_t nanoseconds(const timespec& t) {
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Timed waits count on the monotonic clock: a deadline made on the wall clock
// would lie decades away from these readings. The waits themselves are timed in
// threads/thread_test.cpp, which fails at once if the condition variables
// measured another clock than their deadlines.
TEST(ThreadTimedWait, DeadlinesLieOnTheMonotonicClock) {
    // The values around 1000 test the split into seconds and nanoseconds. With 1500 ms at a
    // reading of 0.6 s, the nanoseconds add up to 1100000000 and one second must be carried. The
    // last value overflows if milliseconds are multiplied in 32 bits.
    const uint32_t delays[] = {0, 1, 999, 1000, 1001, 1500, 4294967294u};
    for (uint32_t ms : delays) {
        timespec before, after;
        clock_gettime(CLOCK_MONOTONIC, &before);
        timespec deadline = thread_deadlineAfter(ms);
        clock_gettime(CLOCK_MONOTONIC, &after);
        // System waits reject a nanosecond field outside 0 to 999999999, so a missed carry would
        // make them fail at once.
        EXPECT_GE(deadline.tv_nsec, 0) << ms;
        EXPECT_LT(deadline.tv_nsec, 1000000000) << ms;
        // The true starting moment lies between the two readings, so the deadline must lie between
        // both readings plus the delay. That needs no tolerance, however slowly the test runs.
        EXPECT_GE(nanoseconds(deadline), nanoseconds(before) + int64_t(ms) * 1000000) << ms;
        EXPECT_LE(nanoseconds(deadline), nanoseconds(after) + int64_t(ms) * 1000000) << ms;
    }
}

} // namespace
