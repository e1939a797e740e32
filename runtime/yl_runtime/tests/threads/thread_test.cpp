/*
 * Checks the thread layer from outside: thread objects and their registry slots, names, stacks,
 * foreign threads, a full registry, semaphores, conditions, mutexes and sleep. Most thread bodies
 * write into a probe struct on the test's stack, which the test reads after joining or after a
 * semaphore signal, so plain fields are enough. A slot outlives its thread until the object is
 * destroyed or the handle is unregistered, so tests must clean up for the thread counts to match
 * again. Timing checks use a steady clock with wide margins to tolerate busy machines.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../log_test_support.h"
#include "yl_runtime/yl_thread.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t millisSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A timed wait nobody signals fails, not before about its time and within a loose bound.
template <typename Wait> void expectTimesOut(Wait wait, int64_t atLeastMs, int64_t belowMs) {
    // Callers pass a lower bound somewhat under the requested time and a far larger upper one,
    // such as 40 and 5000 for a wait of 60 ms.
    Clock::time_point start = Clock::now();
    EXPECT_FALSE(wait());
    int64_t elapsed = millisSince(start);
    EXPECT_GE(elapsed, atLeastMs);
    EXPECT_LT(elapsed, belowMs);
}

// Starts a thread object, waits for it and removes it from the registry.
void runThread(YlThreadFunction function, void* user, const YlThreadParams* params, int32_t stackSize = 0) {
    // A failed ASSERT returns from this helper only; the calling test carries on with whatever its
    // probe then holds.
    YlThread thread;
    ASSERT_TRUE(ylThread_create(&thread, stackSize));
    ASSERT_TRUE(ylThread_start(&thread, function, user, params));
    ASSERT_TRUE(ylThread_join(&thread));
    EXPECT_FALSE(ylThread_isRunning(&thread));
    EXPECT_TRUE(ylThread_destroy(&thread));
}

// ---------------------------------------------------------------- thread objects

struct LifecycleProbe {
    // Holds the thread inside its body, so that the test can see it running without racing against
    // its end.
    YlSemaphore release;
    int32_t index = -1;
    bool registered = false;
    bool allowedToBlock = false;
    int value = 0;
};

TEST(ThreadLifecycle, RunsRegisteredAndIsRemovedOnDestroy) {
    LifecycleProbe probe;
    ASSERT_TRUE(ylSemaphore_open(&probe.release, 0, 1));
    YlThread thread;
    ASSERT_TRUE(ylThread_create(&thread, 0));
    // Taken before the start, so the comparison at the end shows that destroying the object gave
    // the slot back.
    uint32_t countBefore = thread_count();
    ASSERT_TRUE(ylThread_start(
        &thread,
        [](void* user) {
            LifecycleProbe* p = static_cast<LifecycleProbe*>(user);
            p->index = ylThread_index();
            p->registered = ylThread_isRegistered();
            p->allowedToBlock = ylThread_isAllowedToBlock();
            p->value = 42;
            ylSemaphore_wait(&p->release);
        },
        &probe, nullptr));
    EXPECT_TRUE(ylThread_isRunning(&thread));
    ylSemaphore_signal(&probe.release);
    ASSERT_TRUE(ylThread_join(&thread));
    EXPECT_FALSE(ylThread_isRunning(&thread));
    // The probe's plain fields are read only after the join, which orders them after the thread's
    // writes.
    EXPECT_EQ(probe.value, 42);
    EXPECT_GT(probe.index, 0);
    EXPECT_TRUE(probe.registered);
    EXPECT_TRUE(probe.allowedToBlock);
    // The ended thread keeps its slot until it is destroyed.
    EXPECT_EQ(ylThread_indexOf(thread.handle), probe.index);
    // Destroying the object resets its handle to 0, so a copy is needed to ask the registry about
    // the old one.
    YlThreadHandle handle = thread.handle;
    EXPECT_TRUE(ylThread_destroy(&thread));
    EXPECT_EQ(thread.handle, YlThreadHandle(0));
    EXPECT_EQ(ylThread_indexOf(handle), -1);
    EXPECT_EQ(thread_count(), countBefore);
    ylSemaphore_shut(&probe.release);
}

struct NameProbe {
    std::string registryName;
    char platformName[32] = {};
};

// Has to run on the thread under test, since both names are looked up for the calling thread.
void recordNames(void* user) {
    NameProbe* probe = static_cast<NameProbe*>(user);
    probe->registryName = ylThread_name();
    pthread_getname_np(pthread_self(), probe->platformName, sizeof(probe->platformName));
}

struct NameCase {
    const char* name;
    std::string given;
    std::string registry;
    std::string platform;
};

class ThreadNames : public testing::TestWithParam<NameCase> {};

TEST_P(ThreadNames, AreCutAtCharacterBoundaries) {
    const NameCase& c = GetParam();
    NameProbe probe;
    YlThreadParams params = {c.given.c_str(), YorlaThreadPriority_Normal};
    runThread(recordNames, &probe, &params);
    EXPECT_EQ(probe.registryName, c.registry);
    EXPECT_EQ(std::string(probe.platformName), c.platform);
}


// The registry keeps up to 31 bytes and the platform up to 15. A character that would cross a
// limit is dropped whole: k_e2 after 30 letters leaves 30 in the registry, and after 14 letters it
// leaves 14 in the platform name while the registry still holds the full text.
INSTANTIATE_TEST_SUITE_P(
    Table, ThreadNames,
    testing::Values(NameCase{"Short", "Loader", "Loader", "Loader"},
                    NameCase{"Ascii40", std::string(40, 'n'), std::string(31, 'n'), std::string(15, 'n')},
                    NameCase{"Ascii31KeptWhole", std::string(31, 'n'), std::string(31, 'n'),
                             std::string(15, 'n')},
                    NameCase{"CharacterOnBytes31And32", std::string(30, 'n') + k_e2 + "xyz",
                             std::string(30, 'n'), std::string(15, 'n')},
                    NameCase{"CharacterOnBytes15And16", std::string(14, 'p') + k_e2 + "q",
                             std::string(14, 'p') + k_e2 + "q", std::string(14, 'p')}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// Missing parameters and parameters with a null name must both give an empty name, not the
// "<foreign>" that unregistered threads report.
TEST(ThreadNamesAbsent, ThreadWithoutANameHasAnEmptyOne) {
    NameProbe probe;
    runThread(recordNames, &probe, nullptr);
    EXPECT_EQ(probe.registryName, "");
    YlThreadParams params = {nullptr, YorlaThreadPriority_Normal};
    runThread(recordNames, &probe, &params);
    EXPECT_EQ(probe.registryName, "");
}

struct StackCase {
    int32_t requested;
    size_t expected;
};

class ThreadStack : public testing::TestWithParam<StackCase> {};

TEST_P(ThreadStack, RunsOnTheRequestedStack) {
    // Stays 0 if the attributes cannot be read, which then fails the comparison below.
    size_t size = 0;
    runThread(
        [](void* user) {
            pthread_attr_t attributes;
            if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
                pthread_attr_getstacksize(&attributes, static_cast<size_t*>(user));
                pthread_attr_destroy(&attributes);
            }
        },
        &size, nullptr, GetParam().requested);
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer enlarges small stacks to fit its own bookkeeping.
    EXPECT_GE(size, GetParam().expected);
#else
    EXPECT_EQ(size, GetParam().expected);
#endif
}

// A request of 0 gets the default of 65536 bytes, while 1 << 20 must come back as exactly 1048576.
INSTANTIATE_TEST_SUITE_P(Table, ThreadStack,
                         testing::Values(StackCase{0, 65536}, StackCase{1 << 20, 1 << 20}));

TEST(ThreadFloatingPoint, NewThreadInheritsTheRoundingMode) {
    int original = fegetround();
    // The mode is changed on the starting thread before the start, because the new thread is
    // expected to take it over from there.
    ASSERT_EQ(fesetround(FE_TOWARDZERO), 0);
    int seen = -1;
    YlThread thread;
    ylThread_create(&thread, 0);
    bool started = ylThread_start(
        &thread, [](void* user) { *static_cast<int*>(user) = fegetround(); }, &seen, nullptr);
    // Restored before the assertion, so that a failed start cannot leave the test's own thread
    // rounding toward zero for later tests.
    fesetround(original);
    ASSERT_TRUE(started);
    ylThread_join(&thread);
    ylThread_destroy(&thread);
    EXPECT_EQ(seen, FE_TOWARDZERO);
}

TEST(ThreadPriorityOnStart, FailureToRaiseItIsLoggedAndTheThreadStillRuns) {
    RecordingSlot slot(0);
    std::atomic<bool> ran{false};
    YlThreadParams params = {"Urgent", YorlaThreadPriority_Highest};
    runThread([](void* user) { static_cast<std::atomic<bool>*>(user)->store(true); }, &ran, &params);
    EXPECT_TRUE(ran.load());
    // Containers usually refuse real-time scheduling; when they do, it is reported.
    for (const RecordedEntry& entry : slot.recorder.entries()) {
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test. If raising the priority succeeds, there are no entries and the loop checks
        // nothing.
        EXPECT_EQ(entry.message.rfind("pthread_setschedparam: ", 0), 0u) << entry.message;
        EXPECT_NE(entry.message.find("; priority = 4; policy = 1; sched_priority = "), std::string::npos);
        EXPECT_EQ(entry.level, YL_LOG_ERROR);
    }
}

// ---------------------------------------------------------------- registry from other threads

struct ForeignCase {
    const char* name;
    const char* given;
    std::string expected;
};

class ThreadForeign : public testing::TestWithParam<ForeignCase> {};

TEST_P(ThreadForeign, RegistersOnceAndStaysInTheTableAfterUnregistering) {
    const ForeignCase& c = GetParam();
    // A fresh std::thread is unknown to the registry, which gives the unregistered state that the
    // first four checks expect.
    std::thread([&c] {
        EXPECT_EQ(ylThread_index(), -1);
        EXPECT_FALSE(ylThread_isRegistered());
        EXPECT_STREQ(ylThread_name(), "<foreign>");
        EXPECT_TRUE(ylThread_isAllowedToBlock());

        int32_t index = ylThread_registerForeign(c.given);
        // Inside the lambda a failed ASSERT ends only this thread's body; the join still happens
        // and the failure is recorded.
        ASSERT_GT(index, 0);
        EXPECT_EQ(ylThread_name(), c.expected);
        // A second registration returns the existing index and ignores the new name.
        EXPECT_EQ(ylThread_registerForeign("Again"), index);
        EXPECT_EQ(ylThread_name(), c.expected);
        EXPECT_FALSE(ylThread_isMain());

        ylThread_unregisterForeign();
        EXPECT_FALSE(ylThread_isRegistered());
        EXPECT_STREQ(ylThread_name(), "<foreign>");
        // Unregistering resets what the thread sees of itself, but its handle still finds the
        // slot. Only the unregister by handle below removes that.
        EXPECT_EQ(ylThread_indexOf(ylThread_current()), index);
        ylThread_unregister(ylThread_current());
        EXPECT_EQ(ylThread_indexOf(ylThread_current()), -1);
    }).join();
}

// A null name gets the placeholder "<foreign thread>", which differs from the "<foreign>" of an
// unregistered thread. The 40 digits are cut to the first 31.
INSTANTIATE_TEST_SUITE_P(Table, ThreadForeign,
                         testing::Values(ForeignCase{"NullName", nullptr, "<foreign thread>"},
                                         ForeignCase{"Named", "Audio", "Audio"},
                                         ForeignCase{"LongName", "0123456789012345678901234567890123456789",
                                                     "0123456789012345678901234567890"}),
                         [](const testing::TestParamInfo<ForeignCase>& info) {
                             return std::string(info.param.name);
                         });

// Two semaphores let a test hold a thread between its two readings: started tells that
// indexAtStart is written, and proceed lets the thread go on to the second reading and end.
struct StableProbe {
    YlSemaphore started;
    YlSemaphore proceed;
    int32_t indexAtStart = -1;
    int32_t indexAtEnd = -1;
    std::string nameAtEnd;
};

// Reads the index again after the pause, so any change to the registry made meanwhile that moved
// this thread's slot would show up as a difference.
void stableBody(void* user) {
    StableProbe* p = static_cast<StableProbe*>(user);
    p->indexAtStart = ylThread_index();
    ylSemaphore_signal(&p->started);
    ylSemaphore_wait(&p->proceed);
    p->indexAtEnd = ylThread_index();
    p->nameAtEnd = ylThread_name();
}

TEST(ThreadRegistrySlots, LiveThreadsKeepIndexAndNameWhenOthersComeAndGo) {
    const char* names[] = {"one", "two", "three", "four"};
    StableProbe probes[4];
    YlThread threads[4];
    for (StableProbe& p : probes) {
        ylSemaphore_open(&p.started, 0, 1);
        ylSemaphore_open(&p.proceed, 0, 1);
    }
    auto start = [&](int i) {
        YlThreadParams params = {names[i], YorlaThreadPriority_Normal};
        ylThread_create(&threads[i], 0);
        ASSERT_TRUE(ylThread_start(&threads[i], stableBody, &probes[i], &params));
        // Waiting here makes the threads register one after another, and makes indexAtStart
        // readable while the thread still runs.
        ylSemaphore_wait(&probes[i].started);
    };
    start(0);
    start(1);
    start(2);
    // The first one ends and is removed while two and three still run.
    ylSemaphore_signal(&probes[0].proceed);
    ylThread_join(&threads[0]);
    ylThread_destroy(&threads[0]);
    // The fourth thread starts while a slot has just become free. It may take that one, but not a
    // slot of the two threads still running.
    start(3);
    for (int i = 1; i < 4; ++i) {
        ylSemaphore_signal(&probes[i].proceed);
        ylThread_join(&threads[i]);
        ylThread_destroy(&threads[i]);
    }
    // Starts at 1 because the first thread ended before the change that the others had to live
    // through.
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(probes[i].indexAtEnd, probes[i].indexAtStart) << names[i];
        EXPECT_EQ(probes[i].nameAtEnd, names[i]);
    }
    EXPECT_NE(probes[3].indexAtStart, probes[1].indexAtStart);
    EXPECT_NE(probes[3].indexAtStart, probes[2].indexAtStart);
    for (StableProbe& p : probes) {
        ylSemaphore_shut(&p.started);
        ylSemaphore_shut(&p.proceed);
    }
}

TEST(ThreadRegistrySlots, ConcurrentRegistrationsGetDistinctSlots) {
    constexpr int k_threads = 8;
    std::vector<int32_t> indexes(k_threads, -1);
    std::vector<YlThreadHandle> handles(k_threads);
    std::atomic<int> registered{0};
    uint32_t countBefore = thread_count();
    std::vector<std::thread> threads;
    for (int i = 0; i < k_threads; ++i) {
        threads.emplace_back([&, i] {
            handles[static_cast<size_t>(i)] = ylThread_current();
            indexes[static_cast<size_t>(i)] = ylThread_registerForeign("racer");
            // Stay alive until all have registered, so no handle is reused meanwhile.
            registered.fetch_add(1);
            while (registered.load() < k_threads) {
                ylThread_yield();
            }
            // Takes away the thread's own registration but leaves its table slot, which is why the
            // count below is still higher by eight.
            ylThread_unregisterForeign();
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    std::vector<int32_t> sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    // Sorting puts equal indexes side by side, so finding no equal neighbours means that all are
    // distinct. With 3, 5, 5 the search would stop at the first 5.
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    // The smallest index being positive also rules out a refused registration, which would have
    // returned -1.
    EXPECT_GT(sorted.front(), 0);
    EXPECT_EQ(thread_count(), countBefore + k_threads);
    for (YlThreadHandle handle : handles) {
        ylThread_unregister(handle);
    }
    EXPECT_EQ(thread_count(), countBefore);
}

// The system gives a joined thread's handle to the next thread; the ended
// thread's slot, kept until its object is destroyed, must not become the new one's.
TEST(ThreadRegistrySlots, ReusedHandleDoesNotShareOrFreeTheEndedThreadsSlot) {
    StableProbe first;
    StableProbe second;
    for (StableProbe* p : {&first, &second}) {
        ASSERT_TRUE(ylSemaphore_open(&p->started, 0, 1));
        ASSERT_TRUE(ylSemaphore_open(&p->proceed, 0, 1));
    }
    uint32_t countBefore = thread_count();
    YlThread a;
    YlThread b;
    bool reused = false;
    // Handle reuse is up to the system, so the setup is tried up to eight times. Each attempt
    // signals and waits once on every semaphore it uses, which leaves the counts at zero for the
    // next.
    for (int attempt = 0; attempt < 8 && !reused; ++attempt) {
        YlThreadParams named = {"Alpha", YorlaThreadPriority_Normal};
        ylThread_create(&a, 0);
        ASSERT_TRUE(ylThread_start(&a, stableBody, &first, &named));
        ylSemaphore_wait(&first.started);
        ylSemaphore_signal(&first.proceed);
        ASSERT_TRUE(ylThread_join(&a));
        // The first thread has been joined but not destroyed, so its handle is free for reuse
        // while its slot is still taken.
        ylThread_create(&b, 0);
        ASSERT_TRUE(ylThread_start(&b, stableBody, &second, nullptr));
        ylSemaphore_wait(&second.started);
        reused = pthread_equal(a.handle, b.handle);
        // Without reuse there is nothing to check, so both threads are removed and the next
        // attempt starts from the same count.
        if (!reused) {
            ylSemaphore_signal(&second.proceed);
            ylThread_join(&b);
            ylThread_destroy(&b);
            ylThread_destroy(&a);
        }
    }
    if (reused) {
        EXPECT_NE(second.indexAtStart, first.indexAtStart);
        // Both objects now hold equal handles. Destroying the ended one must free its own slot and
        // leave that of the second, which still waits on proceed.
        ylThread_destroy(&a);
        EXPECT_EQ(ylThread_indexOf(b.handle), second.indexAtStart);
        // A new registration takes some free slot. If the destroy had wrongly freed the running
        // thread's slot, this one could be given it.
        YlThreadHandle fake = static_cast<YlThreadHandle>(0x7e57a11000ul);
        EXPECT_NE(ylThread_register(fake, nullptr), second.indexAtStart);
        ylThread_unregister(fake);
        ylSemaphore_signal(&second.proceed);
        ASSERT_TRUE(ylThread_join(&b));
        EXPECT_EQ(second.indexAtEnd, second.indexAtStart);
        // The unnamed thread did not inherit the ended thread's name.
        EXPECT_EQ(second.nameAtEnd, "");
        ylThread_destroy(&b);
    }
    EXPECT_EQ(thread_count(), countBefore);
    for (StableProbe* p : {&first, &second}) {
        ylSemaphore_shut(&p->started);
        ylSemaphore_shut(&p->proceed);
    }
    // The skip comes last, so the count check and the semaphore cleanup run in either case.
    if (!reused) {
        GTEST_SKIP() << "the system gave the second thread a new handle every time";
    }
}

// Fills every free slot with handles no real thread has, and empties them afterwards.
class ThreadFullRegistry : public testing::Test {
protected:
    void SetUp() override {
        // Adding the number of fakes so far makes each handle different. A refusal fails the
        // ASSERT, which leaves SetUp and so also ends a loop that could no longer make progress.
        while (thread_count() < YL_THREAD_MAX_THREADS) {
            YlThreadHandle handle = static_cast<YlThreadHandle>(0x7e57b00000ul + m_fakes.size());
            ASSERT_GE(ylThread_register(handle, "filler"), 0);
            m_fakes.push_back(handle);
        }
    }
    void TearDown() override {
        for (YlThreadHandle handle : m_fakes) {
            ylThread_unregister(handle);
        }
        EXPECT_EQ(thread_count(), m_countBefore);
    }

    // The one refusal logged, naming the thread.
    static void expectOneRefusal(const std::vector<RecordedEntry>& got, const std::string& name) {
        // Being an ASSERT, this returns before got[0] is touched when nothing was logged.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].level, YL_LOG_ERROR);
        EXPECT_EQ(got[0].file, "runtime/yl_runtime/yl_thread");
        // The limit is spelled out in the expected text, so a change to the registry's size has to
        // be followed here.
        EXPECT_EQ(got[0].message.rfind("Thread registry is full (64 threads); ", 0), 0u) << got[0].message;
        EXPECT_NE(got[0].message.find("'" + name + "'"), std::string::npos) << got[0].message;
    }

    // Initialised when the fixture is constructed, before SetUp adds the fakes, so TearDown
    // compares with the true starting count.
    uint32_t m_countBefore = thread_count();
    std::vector<YlThreadHandle> m_fakes;
};

TEST_F(ThreadFullRegistry, StartIsRefusedOnceAndLeavesTheThreadUnstarted) {
    RecordingSlot slot(0);
    std::atomic<bool> ran{false};
    YlThread thread;
    ylThread_create(&thread, 0);
    YlThreadParams params = {"Late", YorlaThreadPriority_Normal};
    EXPECT_FALSE(ylThread_start(
        &thread, [](void* user) { static_cast<std::atomic<bool>*>(user)->store(true); }, &ran, &params));
    EXPECT_FALSE(ylThread_isRunning(&thread));
    // A refused start leaves the object as it was after creation: no handle, not running, and
    // still fit to be destroyed.
    EXPECT_EQ(thread.handle, YlThreadHandle(0));
    EXPECT_TRUE(ylThread_destroy(&thread));
    EXPECT_EQ(thread_count(), static_cast<uint32_t>(YL_THREAD_MAX_THREADS));
    // Checked on top of the return value, because the refused function must not have run at all.
    EXPECT_FALSE(ran.load());
    expectOneRefusal(slot.recorder.entries(), "Late");
}

TEST_F(ThreadFullRegistry, ForeignRegistrationIsRefusedAndLogged) {
    RecordingSlot slot(0);
    std::thread([] {
        EXPECT_EQ(ylThread_registerForeign("Visitor"), -1);
        EXPECT_FALSE(ylThread_isRegistered());
        EXPECT_STREQ(ylThread_name(), "<foreign>");
        EXPECT_EQ(ylThread_indexOf(ylThread_current()), -1);
        ylThread_unregisterForeign(); // harmless for a thread that never got in
    }).join();
    EXPECT_EQ(thread_count(), static_cast<uint32_t>(YL_THREAD_MAX_THREADS));
    expectOneRefusal(slot.recorder.entries(), "Visitor");
}

// ---------------------------------------------------------------- semaphores

struct SemaphoreCase {
    const char* name;
    int32_t initial;
    int32_t maximum;
    int signals;
    // One expected result per signal. All signals are sent before the first wait, so the outcome
    // does not depend on timing.
    std::vector<bool> signalResults;
    int waits;
    std::vector<bool> waitResults;
};

class ThreadSemaphore : public testing::TestWithParam<SemaphoreCase> {};

TEST_P(ThreadSemaphore, CountsUpToTheMaximumAndZeroWaitsDoNotBlock) {
    const SemaphoreCase& c = GetParam();
    YlSemaphore semaphore;
    ASSERT_TRUE(ylSemaphore_open(&semaphore, c.initial, c.maximum));
    std::vector<bool> signalled;
    for (int i = 0; i < c.signals; ++i) {
        signalled.push_back(ylSemaphore_signal(&semaphore));
    }
    EXPECT_EQ(signalled, c.signalResults);
    Clock::time_point start = Clock::now();
    std::vector<bool> taken;
    for (int i = 0; i < c.waits; ++i) {
        taken.push_back(ylSemaphore_waitTimeout(&semaphore, 0));
    }
    EXPECT_EQ(taken, c.waitResults);
    // A loose bound that catches a timeout of 0 being treated as a real or endless wait.
    EXPECT_LT(millisSince(start), 1000);
    ylSemaphore_shut(&semaphore);
}

// In CountsSeveral three signals raise the count to its maximum of 3 and the fourth returns false,
// so three waits succeed and the fourth finds nothing. StartsFull refuses its only signal and
// still yields just the two counts it began with.
INSTANTIATE_TEST_SUITE_P(
    Table, ThreadSemaphore,
    testing::Values(SemaphoreCase{"EmptyZeroWaitFails", 0, 1, 0, {}, 1, {false}},
                    SemaphoreCase{"SignalAtMaximumIsIgnored", 0, 1, 2, {true, false}, 2, {true, false}},
                    SemaphoreCase{"StartsFull", 2, 2, 1, {false}, 3, {true, true, false}},
                    SemaphoreCase{
                        "CountsSeveral", 0, 3, 4, {true, true, true, false}, 4, {true, true, true, false}}),
    [](const testing::TestParamInfo<SemaphoreCase>& info) { return std::string(info.param.name); });

TEST(ThreadSemaphoreWaits, SignalAtTheMaximumWakesNobody) {
    // A maximum of 0 is a semaphore that is always at its maximum.
    YlSemaphore semaphore;
    ASSERT_TRUE(ylSemaphore_open(&semaphore, 0, 0));
    std::atomic<bool> waiting{true};
    // Starts as true, so the false expected at the end can only come from the wait itself.
    std::atomic<bool> taken{true};
    std::thread waiter([&] {
        // The result is stored before waiting is cleared, and the signalling loop covers the whole
        // 200 ms of the wait.
        taken = ylSemaphore_waitTimeout(&semaphore, 200);
        waiting = false;
    });
    // Signal throughout the wait: none may hand the waiter a count.
    while (waiting.load()) {
        EXPECT_FALSE(ylSemaphore_signal(&semaphore));
        ylThread_sleep(5);
    }
    waiter.join();
    EXPECT_FALSE(taken.load());
    EXPECT_FALSE(ylSemaphore_waitTimeout(&semaphore, 0));
    ylSemaphore_shut(&semaphore);
}

TEST(ThreadSemaphoreWaits, TimedWaitEndsAfterItsTimeWithoutASignal) {
    YlSemaphore semaphore;
    ASSERT_TRUE(ylSemaphore_open(&semaphore, 0, 1));
    expectTimesOut([&] { return ylSemaphore_waitTimeout(&semaphore, 60); }, 40, 5000);
    ylSemaphore_shut(&semaphore);
}

TEST(ThreadSemaphoreWaits, ProducerAndConsumerExchangeEveryCount) {
    constexpr int k_items = 2000;
    YlSemaphore items;
    // The maximum equals the number of items, so no signal is refused even if the consumer has not
    // yet taken any.
    ASSERT_TRUE(ylSemaphore_open(&items, 0, k_items));
    std::atomic<int> consumed{0};
    std::thread consumer([&] {
        for (int i = 0; i < k_items / 2; ++i) {
            ylSemaphore_wait(&items);
            consumed.fetch_add(1);
        }
        for (int i = 0; i < k_items / 2; ++i) {
            // The long timeout turns a lost count into a wrong total instead of a test that hangs.
            // The first half uses the wait without a limit, so both kinds draw on the same count.
            if (ylSemaphore_waitTimeout(&items, 10000)) {
                consumed.fetch_add(1);
            }
        }
    });
    for (int i = 0; i < k_items; ++i) {
        EXPECT_TRUE(ylSemaphore_signal(&items));
    }
    consumer.join();
    EXPECT_EQ(consumed.load(), k_items);
    EXPECT_FALSE(ylSemaphore_waitTimeout(&items, 0));
    ylSemaphore_shut(&items);
}

// ---------------------------------------------------------------- conditions

TEST(ThreadCondition, TimedWaitWithoutSignalReturnsFalseAfterItsTime) {
    YlCondition condition;
    ASSERT_TRUE(ylThread_conditionOpen(&condition));
    // 1500 ms is a whole second plus a remainder. A wait that dropped either part would end after
    // about 500 or 1000 ms, below the 1400 required.
    expectTimesOut([&] { return ylThread_conditionWaitTimeout(&condition, 1500); }, 1400, 10000);
    ylThread_conditionShut(&condition);
}

TEST(ThreadCondition, SignalWakesTimedAndUnlimitedWaiters) {
    YlCondition condition;
    ASSERT_TRUE(ylThread_conditionOpen(&condition));
    std::atomic<int> done{0};
    std::atomic<bool> timedResult{false};
    Clock::time_point start = Clock::now();
    // No predicate: a signal before the wait is lost, so keep signalling until both woke.
    std::thread timed([&] {
        timedResult = ylThread_conditionWaitTimeout(&condition, 5000);
        done.fetch_add(1);
    });
    std::thread unlimited([&] {
        EXPECT_TRUE(ylThread_conditionWait(&condition));
        done.fetch_add(1);
    });
    while (done.load() < 2) {
        ylThread_conditionSignal(&condition);
        ylThread_sleep(5);
    }
    timed.join();
    unlimited.join();
    EXPECT_TRUE(timedResult.load());
    // Both waiters being done in less than the 5000 ms timeout confirms that a signal ended the
    // timed wait.
    EXPECT_LT(millisSince(start), 5000);
    ylThread_conditionShut(&condition);
}

// ---------------------------------------------------------------- mutexes

TEST(ThreadMutexContention, SerialisesIncrementsAndHoldsOthersOff) {
    YlMutex mutex;
    ASSERT_TRUE(ylMutex_open(&mutex));
    constexpr int k_threads = 4;
    constexpr int k_increments = 5000;
    // Deliberately a plain int: only the mutex protects it, so increments that overlapped could be
    // lost and leave the total short of 20000.
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < k_increments; ++i) {
                ylMutex_lock(&mutex);
                ylMutex_lock(&mutex); // recursive
                ++counter;
                // The first unlock only undoes the inner lock. The mutex stays held until the
                // second one, so each lock needs its own unlock.
                ylMutex_unlock(&mutex);
                ylMutex_unlock(&mutex);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(counter, k_threads * k_increments);

    ylMutex_lock(&mutex);
    bool otherTook = true;
    // Tried from another thread because the mutex is recursive and its owner could simply take it
    // again.
    std::thread([&] { otherTook = ylMutex_tryLock(&mutex); }).join();
    EXPECT_FALSE(otherTook);
    ylMutex_unlock(&mutex);
    std::thread([&] {
        otherTook = ylMutex_tryLock(&mutex);
        if (otherTook) {
            // The thread that took the mutex gives it back before ending, so it is free when it is
            // shut.
            ylMutex_unlock(&mutex);
        }
    }).join();
    EXPECT_TRUE(otherTook);
    ylMutex_shut(&mutex);
}

TEST(ThreadSleep, SleepsAtLeastRoughlyTheTime) {
    Clock::time_point start = Clock::now();
    EXPECT_TRUE(ylThread_sleep(30));
    // The floor lies 5 ms under the requested 30 to allow for coarse timing. There is no upper
    // bound, since a busy machine may wake the thread late.
    EXPECT_GE(millisSince(start), 25);
}

} // namespace
