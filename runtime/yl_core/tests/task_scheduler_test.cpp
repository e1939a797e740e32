/*
 * Checks how a task range is packed into 64 bits and which calls the scheduler refuses, depending
 * on its state and on the calling thread. A stopped scheduler refuses to queue, run or wait for
 * tasks. A running one refuses tasks and waits from foreign threads, while pinned tasks may come
 * from outside. The tests that expect a fatal stop share a fixture that sets the death test style.
 */
#include <gtest/gtest.h>

#include <thread>

#include "fatal_capture.h"
#include "recording_task.h"
#include "yl_core/task_scheduler.h"

using yorla::Task;
using yorla::TaskScheduler2;

namespace {

TEST(TaskRange, PacksStartCountAndThreadIndex) {
    struct Case {
        uint32_t start, count, thread;
        uint64_t bits;
    };
    // The start fills the low 32 bits, the count the next 16 and the thread index the top 16, so
    // count 1 is 1 << 32 and thread 1 is 1 << 48.
    const Case cases[] = {
        {0, 0, 0, 0},
        {1, 0, 0, 0x0000000000000001ull},
        {0, 1, 0, 0x0000000100000000ull},
        {0, 0, 1, 0x0001000000000000ull},
        {0x12345678u, 0xABCDu, 0x0102u, 0x0102ABCD12345678ull},
        {0xFFFFFFFFu, 0xFFFFu, 0xFFFFu, 0xFFFFFFFFFFFFFFFFull},
    };
    for (const Case& c : cases) {
        Task::Range range(c.start, c.count, c.thread);
        EXPECT_EQ(range.bits, c.bits);
        Task::Range unpacked(c.bits);
        EXPECT_EQ(unpacked.start(), c.start);
        EXPECT_EQ(unpacked.count(), c.count);
        EXPECT_EQ(unpacked.threadIndex(), c.thread);
    }
    EXPECT_EQ(Task::Range().bits, 0u);
}

TEST(TaskScheduler2Stopped, PinnedTasksAndReservingDoNothing) {
    TaskScheduler2 scheduler;
    EXPECT_EQ(scheduler.threadCount(), 0u);
    scheduler.runPinnedTasks();
    scheduler.reserveTasks(1000);
    scheduler.stop();
    EXPECT_EQ(scheduler.threadCount(), 0u);
}

class TaskScheduler2DeathTest : public testing::Test {
protected:
    // In this style the child process runs the test binary anew instead of going on from a fork,
    // which would carry over only the calling thread. That matters because these tests start
    // threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(TaskScheduler2DeathTest, FewerThanOneThreadIsRefused) {
    EXPECT_FATAL(TaskScheduler2().start(0, 65536), "Invalid thread count");
    EXPECT_FATAL(TaskScheduler2().start(-1, 65536), "Invalid thread count");
}

TEST_F(TaskScheduler2DeathTest, AStoppedSchedulerRefusesWork) {
    RecordingTask task(4);
    RecordingPinnedTask pinned(1);
    uint32_t hint = 1;
    EXPECT_FATAL(TaskScheduler2().addTask(&task), "Task scheduler not started");
    EXPECT_FATAL(TaskScheduler2().addPinnedTask(&pinned), "Task scheduler not started");
    EXPECT_FATAL(TaskScheduler2().wait(), "Task scheduler not started");
    EXPECT_FATAL(TaskScheduler2().waitForTask(&task), "Task scheduler not started");
    EXPECT_FATAL(TaskScheduler2().tryRunTask(0, &hint), "Task scheduler not started");
    EXPECT_FATAL(TaskScheduler2().waitForTasks(1), "Task scheduler not started");
    // Stopping puts a started scheduler back into the refusing state.
    EXPECT_FATAL(
        {
            TaskScheduler2 scheduler;
            scheduler.start(2, 1 << 20);
            scheduler.stop();
            scheduler.addTask(&task);
        },
        "Task scheduler not started");
}

TEST_F(TaskScheduler2DeathTest, ThreadsOutsideTheSchedulerMayNotQueueOrWait) {
    RecordingTask task(4);
    // Starts the scheduler on the test's thread and runs the operation on one it doesn't know. The
    // join keeps the scheduler alive while the operation uses it.
    auto fromAnotherThread = [&](auto operation) {
        TaskScheduler2 scheduler;
        scheduler.start(2, 1 << 20);
        std::thread([&] { operation(scheduler); }).join();
    };
    EXPECT_FATAL(fromAnotherThread([&](TaskScheduler2& s) { s.addTask(&task); }),
                 "Task scheduler used from a foreign thread");
    EXPECT_FATAL(fromAnotherThread([&](TaskScheduler2& s) { s.wait(); }),
                 "Task scheduler used from a foreign thread");
    EXPECT_FATAL(fromAnotherThread([&](TaskScheduler2& s) { s.waitForTask(&task); }),
                 "Task scheduler used from a foreign thread");
}

TEST_F(TaskScheduler2DeathTest, AnotherSchedulersWorkerIsForeignToo) {
    EXPECT_FATAL(
        {
            TaskScheduler2 first;
            TaskScheduler2 second;
            first.start(2, 1 << 20);
            second.start(2, 1 << 20);
            RecordingTask inner(4);
            // Only the worker of `first` runs pieces: thread 0 just watches.
            RecordingTask outer(2, [&](Task::Range range) {
                // Index 1 would be valid in `second` too, so the refusal can't rest on the index
                // alone.
                if (range.threadIndex() == 1) {
                    second.addTask(&inner);
                }
            });
            first.addTask(&outer);
            eventually([&] { return outer.isComplete(); });
        },
        "Task scheduler used from a foreign thread");
}

TEST(TaskScheduler2Foreign, AnyThreadMayPostPinnedTasks) {
    TaskScheduler2 scheduler;
    // With one thread there are no workers, so the task waits until the test's own thread calls
    // runPinnedTasks and runs there as a single piece.
    scheduler.start(1, 1 << 20);
    RecordingPinnedTask pinned(3);
    std::thread([&] { scheduler.addPinnedTask(&pinned); }).join();
    scheduler.runPinnedTasks();
    EXPECT_EQ(pinned.pieces(), (std::vector<Piece>{{0, 3, 0}}));
    scheduler.stop();
}

} // namespace
