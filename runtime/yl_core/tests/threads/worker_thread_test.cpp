/*
 * Tests threading pieces from the bottom up: semaphore, thread wrapper, a worker with its queue, a
 * scheduler that hands tasks to workers, and a thread pool. Recording tasks note where and how
 * often they ran, and these notes are read after a stop, wait or join. To check queue lengths
 * exactly, tests first park a worker inside a latch task, so nothing drains until the latch is
 * released. Tasks are handed over by pointer and have to outlive whatever runs them.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../recording_task.h"
#include "yl_core/thread_pool.h"
#include "yl_core/thread_wrappers.h"
#include "yl_core/worker.h"

using namespace std::chrono_literals;
using yorla::Semaphore;
using yorla::Task;
using yorla::TaskScheduler;
using yorla::Thread;
using yorla::ThreadPool;
using yorla::Worker;

namespace {

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds, so 15.9 ms gives 15; the steady clock is unaffected by
// changes to the system time.
int64_t millisSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A task that holds its thread until released.
struct Latch {
    std::atomic<int> entered{0};
    std::atomic<bool> released{false};
    // The callback captures this, so a Latch has to stay at one address while its task is in use;
    // collections of them hold pointers.
    RecordingTask task{0, [this](Task::Range) {
                           // Counted before the loop, so a test that sees 1 knows the task has
                           // left the queue and now occupies the thread.
                           entered.fetch_add(1);
                           while (!released.load()) {
                               std::this_thread::sleep_for(100us);
                           }
                       }};
};

// ---------------------------------------------------------------- primitives

TEST(SemaphoreWrapper, WaitTimeoutOfZeroOrLessWaitsForTheSignal) {
    for (int milliseconds : {0, -1}) {
        Semaphore semaphore(0, 1);
        std::atomic<bool> signalled{false};
        std::thread signaller([&] {
            std::this_thread::sleep_for(50ms);
            // Set before the signal; the other way round, the waiter could wake and still read
            // false.
            signalled.store(true);
            semaphore.signal();
        });
        // Returning before the signal would mean the wait did not wait; the
        // flag says so without depending on when the thread got going.
        EXPECT_TRUE(semaphore.waitTimeout(milliseconds));
        EXPECT_TRUE(signalled.load());
        signaller.join();
    }
}

TEST(SemaphoreWrapper, TimedWaitAndTheMaximum) {
    Semaphore semaphore(0, 1);
    Clock::time_point start = Clock::now();
    EXPECT_FALSE(semaphore.waitTimeout(20));
    // Asks for 15 rather than 20, leaving slack for the rounding down and for timer precision.
    EXPECT_GE(millisSince(start), 15);
    EXPECT_TRUE(semaphore.signal());
    EXPECT_FALSE(semaphore.signal()); // at its maximum
    // The refused signal added nothing: one wait takes the single count and the next times out.
    EXPECT_TRUE(semaphore.waitTimeout(20));
    EXPECT_FALSE(semaphore.waitTimeout(1));

    // One count sets the maximum as well.
    Semaphore two(2);
    // The count starts at 2, so both waits pass without a signal; two signals then refill it and a
    // third is refused.
    two.wait();
    two.wait();
    EXPECT_TRUE(two.signal());
    EXPECT_TRUE(two.signal());
    EXPECT_FALSE(two.signal());
}

// Queries the stack size from inside the thread itself. The fields are plain, so they may be read
// only after join. If the query fails, stackSize stays 0 and the size check fails; "unset" tells a
// run that never happened from a thread with an empty name.
struct Probe : yorla::Runnable {
    void run() override {
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstacksize(&attributes, &stackSize);
            pthread_attr_destroy(&attributes);
        }
        name = ylThread_name();
        ran = true;
    }
    size_t stackSize = 0;
    std::string name = "unset";
    bool ran = false;
};

TEST(ThreadWrapper, StartingANeverCreatedThreadGivesNoNameAndA64KiBStack) {
    Probe probe;
    Thread thread;
    thread.start(probe);
    EXPECT_EQ(thread.state(), Thread::Started);
    thread.join();
    // Join goes back to Created, not None; only destroy() gets to None.
    EXPECT_EQ(thread.state(), Thread::Created);
    EXPECT_FALSE(thread.isRunning());
    EXPECT_TRUE(probe.ran);
    EXPECT_GE(probe.stackSize, 65536u);
    EXPECT_EQ(probe.name, "");
    thread.destroy();
    EXPECT_EQ(thread.state(), Thread::None);
}

TEST(ThreadWrapper, ANamedThreadRunsUnderItsName) {
    Probe probe;
    Thread thread("Decoder");
    thread.start(probe);
    thread.join();
    EXPECT_EQ(probe.name, "Decoder");
}

// ---------------------------------------------------------------- Worker

class WorkerTest : public testing::Test {
protected:
    void SetUp() override {
        EXPECT_EQ(worker.state(), Worker::Stopped);
        thread.start(worker);
        worker.spin();
    }
    // Stop has to come before join, which waits for the worker's run to end. A test that already
    // stopped the worker is fine, since a second stop returns at once.
    void TearDown() override {
        worker.stop();
        thread.join();
    }

    // Declared before the thread that runs it, so it is destroyed after that thread.
    Worker worker;
    Thread thread{"Worker"};
};

TEST_F(WorkerTest, RunsTasksInTheOrderAddedOnceEachWithAZeroRange) {
    std::vector<int> order;
    std::vector<std::unique_ptr<RecordingTask>> tasks;
    for (int i = 0; i < 3; ++i) {
        tasks.push_back(std::make_unique<RecordingTask>(5, [&order, i](Task::Range) { order.push_back(i); }));
    }
    for (auto& task : tasks) {
        worker.addTask(task.get());
    }
    // All three tasks are done when this returns, so the unlocked vector can be read.
    worker.stop();
    EXPECT_EQ(worker.state(), Worker::Stopped);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    for (auto& task : tasks) {
        // The task asked for 5 items, but a Worker does not cut tasks: it runs each once with
        // start, count and thread all 0.
        EXPECT_EQ(task->pieces(), (std::vector<Piece>{{0, 0, 0}}));
        EXPECT_TRUE(pthread_equal(task->runners()[0], thread.record().handle));
    }
}

TEST_F(WorkerTest, StopWaitsForTheTasksQueuedBeforeIt) {
    RecordingTask slow(0, [](Task::Range) { std::this_thread::sleep_for(20ms); });
    RecordingTask after;
    worker.addTask(&slow);
    worker.addTask(&after);
    worker.stop();
    EXPECT_EQ(slow.pieces().size(), 1u);
    EXPECT_EQ(after.pieces().size(), 1u);
    EXPECT_EQ(worker.pending(), 0);

    // Stopping a stopped worker returns at once.
    Clock::time_point start = Clock::now();
    worker.stop();
    EXPECT_LT(millisSince(start), 1000);
}

TEST_F(WorkerTest, WaitAndSpinReturnOnceTheWorkerIsIdle) {
    Latch latch;
    worker.addTask(&latch.task);
    ASSERT_TRUE(eventually([&] { return latch.entered.load() == 1; }));
    EXPECT_EQ(worker.state(), Worker::Running);
    std::thread releaser([&] {
        std::this_thread::sleep_for(20ms);
        latch.released = true;
    });
    worker.wait();
    // Would read false if wait() came back while the latch still held the worker.
    EXPECT_TRUE(latch.released.load());
    worker.spin();
    EXPECT_EQ(worker.state(), Worker::Idle);
    releaser.join();
}

// ---------------------------------------------------------------- the older scheduler

struct LeastBusyCase {
    const char* name;
    // Tasks queued behind each worker's running one, by worker index; the running one is not
    // counted.
    std::vector<int> pending;
    uint32_t chosen;
};

class TaskSchedulerLeastBusy : public testing::TestWithParam<LeastBusyCase> {};

TEST_P(TaskSchedulerLeastBusy, TakesTheFirstWorkerWithTheFewestPendingTasks) {
    const LeastBusyCase& c = GetParam();
    const uint32_t n = static_cast<uint32_t>(c.pending.size());
    std::vector<std::unique_ptr<Latch>> latches;
    std::vector<std::unique_ptr<RecordingTask>> fillers;
    RecordingTask probe;
    {
        // The scheduler lives in an inner scope so that it is gone before the latches, fillers and
        // probe it holds pointers to.
        TaskScheduler scheduler;
        scheduler.start(static_cast<int>(n));
        ASSERT_EQ(scheduler.workerCount(), n);
        // Hold every worker busy, then queue behind it through the worker itself.
        for (uint32_t i = 0; i < n; ++i) {
            latches.push_back(std::make_unique<Latch>());
            scheduler.worker(i).addTask(&latches[i]->task);
            ASSERT_TRUE(eventually([&] { return latches[i]->entered.load() == 1; }));
            // The latch task is running, not pending, so the fillers alone make up the count.
            EXPECT_EQ(scheduler.worker(i).pending(), 0);
            for (int k = 0; k < c.pending[i]; ++k) {
                fillers.push_back(std::make_unique<RecordingTask>());
                scheduler.worker(i).addTask(fillers.back().get());
            }
        }
        EXPECT_TRUE(scheduler.addTask(&probe));
        for (uint32_t i = 0; i < n; ++i) {
            // For {2, 0, 1} the probe goes to worker 1 and the counts become 2, 1, 1.
            EXPECT_EQ(scheduler.worker(i).pending(), c.pending[i] + (i == c.chosen ? 1 : 0)) << i;
        }
        // Every latch has to open before wait(), which would otherwise never see the workers
        // finish.
        for (auto& latch : latches) {
            latch->released = true;
        }
        scheduler.wait();
        ASSERT_EQ(probe.runners().size(), 1u);
    }
    for (auto& filler : fillers) {
        EXPECT_EQ(filler->pieces().size(), 1u);
    }
}

// Ties go to the lowest index: {3, 1, 1} picks 1 and {1, 1, 1} picks 0.
INSTANTIATE_TEST_SUITE_P(
    Table, TaskSchedulerLeastBusy,
    testing::Values(LeastBusyCase{"TwoZeroOne", {2, 0, 1}, 1}, LeastBusyCase{"ThreeOneOne", {3, 1, 1}, 1},
                    LeastBusyCase{"AllEqual", {1, 1, 1}, 0}, LeastBusyCase{"LastIsEmpty", {2, 1, 0}, 2}),
    [](const testing::TestParamInfo<LeastBusyCase>& info) { return std::string(info.param.name); });

TEST(TaskScheduler, AFullWorkerRefusesThroughTheSchedulerButAcceptsDirectly) {
    Latch latch;
    std::vector<std::unique_ptr<RecordingTask>> fillers;
    RecordingTask last;
    RecordingTask refused;
    RecordingTask direct;
    {
        TaskScheduler scheduler;
        scheduler.start(1);
        Worker& worker = scheduler.worker(0);
        EXPECT_EQ(worker.capacity(), 32u);
        worker.addTask(&latch.task);
        ASSERT_TRUE(eventually([&] { return latch.entered.load() == 1; }));
        for (int k = 0; k < 31; ++k) {
            fillers.push_back(std::make_unique<RecordingTask>());
            worker.addTask(fillers.back().get());
        }
        EXPECT_TRUE(scheduler.addTask(&last)); // 31 pending: room for one more
        EXPECT_EQ(worker.pending(), 32);
        // 31 fillers plus the last task make 32, the capacity, so the scheduler turns this one
        // away and it never runs.
        EXPECT_FALSE(scheduler.addTask(&refused));
        // The worker's own addTask does not apply the limit, so pending reaches 33.
        worker.addTask(&direct);
        EXPECT_EQ(worker.pending(), 33);
        latch.released = true;
        scheduler.wait();
    }
    EXPECT_EQ(last.pieces().size(), 1u);
    EXPECT_EQ(direct.pieces().size(), 1u);
    EXPECT_TRUE(refused.pieces().empty());
}

TEST(TaskScheduler, ReservedRoomRaisesTheLimitAndNoWorkersRefuseEverything) {
    TaskScheduler idle;
    RecordingTask task;
    EXPECT_FALSE(idle.addTask(&task));

    TaskScheduler scheduler;
    scheduler.start(2);
    // Reserving after start reaches the workers that already exist, and both report 64.
    scheduler.reserveTasks(64);
    EXPECT_EQ(scheduler.worker(0).capacity(), 64u);
    EXPECT_EQ(scheduler.worker(1).capacity(), 64u);
    scheduler.stop();
    EXPECT_EQ(scheduler.workerCount(), 0u);
}

// ---------------------------------------------------------------- ThreadPool

struct Counting : yorla::Runnable {
    // Several pool threads run this one object at once, hence the atomics; each stays inside until
    // released, which keeps it counted as running.
    void run() override {
        runs.fetch_add(1);
        while (!released.load()) {
            std::this_thread::sleep_for(100us);
        }
    }
    std::atomic<int> runs{0};
    std::atomic<bool> released{false};
};

TEST(ThreadPool, StartsEnoughThreadsJoinsThemAndCountsTheRunningOnes) {
    Counting body;
    ThreadPool pool(1);
    EXPECT_EQ(pool.threadCount(), 1u);
    EXPECT_EQ(pool.numberOfRunningThreads(), 0);
    pool.start(body, 3);
    // The one idle thread is reused and two are added: 3, not 4.
    EXPECT_EQ(pool.threadCount(), 3u);
    // Checked straight after start, without waiting for the body to be entered.
    EXPECT_EQ(pool.numberOfRunningThreads(), 3);
    // None is idle now: one more thread is added for one more start.
    pool.start(body, 1);
    EXPECT_EQ(pool.threadCount(), 4u);
    EXPECT_EQ(pool.numberOfRunningThreads(), 4);
    // Has to precede the join, since no run returns before it.
    body.released = true;
    pool.joinAllThreads();
    EXPECT_EQ(pool.numberOfRunningThreads(), 0);
    // Read after the join, when every started run has surely been counted: 3 + 1.
    EXPECT_EQ(body.runs.load(), 4);
}

} // namespace
