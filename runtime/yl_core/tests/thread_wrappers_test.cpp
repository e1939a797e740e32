/*
 * Tests the mutex and thread wrappers and the task queue, including the calls that end in a fatal
 * error. A destroy hook counts how often a mutex is really destroyed, and RecordingSlot shows what
 * was logged meanwhile. The task queue is compared step by step with a std::deque, and each
 * RecordingTask tells afterwards whether it was run.
 */
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "fatal_capture.h"
#include "log_test_support.h"
#include "recording_task.h"
#include "yl_core/task_queue.h"
#include "yl_core/thread_wrappers.h"
#include "yl_core/thread_wrappers_internal.h"

using yorla::Mutex;
using yorla::Task;
using yorla::TaskQueue;
using yorla::Thread;

namespace {

// ---------------------------------------------------------------- Mutex

std::map<YlMutex*, int> g_destroyed;

// Counts mutex destructions through a hook shared by the whole program. The hook lambda captures
// nothing, so the counts live in g_destroyed; SetUp empties them, and TearDown takes the hook out
// so that mutexes of later tests aren't counted.
class MutexDestroyCount : public testing::Test {
protected:
    void SetUp() override {
        g_destroyed.clear();
        yorla::threadWrappers_setMutexDestroyHook([](YlMutex* mutex) { ++g_destroyed[mutex]; });
    }
    void TearDown() override { yorla::threadWrappers_setMutexDestroyHook(nullptr); }

    static int destroyedCount() {
        int total = 0;
        for (const auto& [mutex, count] : g_destroyed) {
            total += count;
        }
        return total;
    }
};

TEST_F(MutexDestroyCount, AnUnopenedMutexIsNeverDestroyed) {
    RecordingSlot slot(0);
    {
        Mutex mutex(false);
        EXPECT_FALSE(mutex.isInitialized());
        mutex.shutdown();
    }
    EXPECT_EQ(destroyedCount(), 0);
    EXPECT_TRUE(slot.recorder.messages().empty());
}

TEST_F(MutexDestroyCount, ShutdownThenTheDestructorDestroysOnce) {
    RecordingSlot slot(0, YL_LOG_DEBUG);
    {
        Mutex mutex;
        EXPECT_TRUE(mutex.isInitialized());
        mutex.shutdown();
        EXPECT_FALSE(mutex.isInitialized());
        mutex.shutdown();
    }
    // Two shutdowns and the destructor lead to one destroy. The log is searched as well, since a
    // second attempt could show up there as an error.
    EXPECT_EQ(destroyedCount(), 1);
    for (const std::string& message : slot.recorder.messages()) {
        EXPECT_EQ(message.find("pthread_mutex_destroy"), std::string::npos) << message;
    }
}

TEST_F(MutexDestroyCount, InitOpensALaterMutexThatIsDestroyedOnce) {
    {
        Mutex mutex(false);
        EXPECT_TRUE(mutex.init());
        EXPECT_TRUE(mutex.tryLock());
        // Recursive: the holder takes it again.
        EXPECT_TRUE(mutex.tryLock());
        // The third hold after two successful tryLock calls, so three unlocks have to follow
        // before the mutex is destroyed.
        mutex.lock();
        mutex.unlock();
        mutex.unlock();
        mutex.unlock();
    }
    EXPECT_EQ(destroyedCount(), 1);
}

// ---------------------------------------------------------------- Thread

TEST(ThreadObject, StatesFollowCreateAndDestroy) {
    Thread none;
    EXPECT_EQ(none.state(), Thread::None);
    EXPECT_EQ(none.priority(), YorlaThreadPriority_Normal);
    EXPECT_EQ(none.name(), nullptr);
    EXPECT_FALSE(none.isRunning());

    // Giving a name creates the thread but doesn't start it. A second create on the same object
    // replaces the stack size, and destroy takes the state back to None.
    Thread named("Loader");
    EXPECT_EQ(named.state(), Thread::Created);
    EXPECT_STREQ(named.name(), "Loader");
    EXPECT_EQ(named.record().stackSize, 65536);
    named.create("Big", 1 << 20);
    EXPECT_EQ(named.record().stackSize, 1 << 20);
    named.destroy();
    EXPECT_EQ(named.state(), Thread::None);
}

TEST(ThreadObject, PriorityOfAThreadNotStartedIsKeptForItsStart) {
    Thread thread("Later");
    thread.setPriority(YorlaThreadPriority_Low);
    EXPECT_EQ(thread.priority(), YorlaThreadPriority_Low);
    thread.setPriority(YorlaThreadPriority_Normal);
    EXPECT_EQ(thread.priority(), YorlaThreadPriority_Normal);
}

class ThreadObjectDeathTest : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The fatal handler is set inside the statement, so it is in force in the child process whose
// stderr is matched. The (.|\n)* lets other log lines stand between the join error and the fatal
// message.
TEST_F(ThreadObjectDeathTest, AFailedJoinIsLoggedThenFatal) {
    // Never started: the join fails.
    EXPECT_DEATH(
        {
            ylErr_setFatalHandler(fatalToStderr);
            Thread thread("Never");
            thread.join();
        },
        "pthread_join: .* \\(3\\)(.|\n)*FATAL\\[Thread join failed\\]");
}

struct Idle : yorla::Runnable {
    void run() override {}
};

TEST_F(ThreadObjectDeathTest, AStartTheRegistryRefusesIsFatal) {
    EXPECT_FATAL(
        {
            // Fill the registry with threads that wait until the process ends.
            static YlSemaphore never;
            ylSemaphore_open(&never, 0, 1);
            static YlThread holders[YL_THREAD_MAX_THREADS];
            for (YlThread& holder : holders) {
                ylThread_create(&holder, 0);
                // Nothing here posts the semaphore, so a started holder keeps its place in the
                // registry. The first refused start means the registry is full, and the wrapper's
                // start below meets the same refusal.
                if (!ylThread_start(
                        &holder, [](void*) { ylSemaphore_wait(&never); }, nullptr, nullptr)) {
                    break;
                }
            }
            Idle idle;
            Thread thread;
            thread.start(idle);
        },
        "Thread start failed");
}

// ---------------------------------------------------------------- TaskQueue

TEST(TaskQueue, TakesTasksOldestFirstAgainstADeque) {
    TaskQueue queue;
    std::vector<std::unique_ptr<RecordingTask>> tasks;
    for (int i = 0; i < 200; ++i) {
        tasks.push_back(std::make_unique<RecordingTask>());
    }
    std::deque<Task*> model;
    std::mt19937 random(7);
    size_t next = 0;
    for (int step = 0; step < 250; ++step) {
        // About two steps in three add while tasks remain, and the others take. An empty model
        // never leads to a take, so acquireTask isn't called on an empty queue. The fixed seed
        // repeats the same sequence on each run.
        if ((random() % 3 != 0 || model.empty()) && next < tasks.size()) {
            queue.addTask(tasks[next].get());
            model.push_back(tasks[next++].get());
        } else if (!model.empty()) {
            ASSERT_EQ(queue.acquireTask(), model.front());
            model.pop_front();
        }
        ASSERT_EQ(queue.size(), static_cast<int32_t>(model.size()));
    }
    ASSERT_FALSE(model.empty());
    queue.executeAllTasks();
    EXPECT_EQ(queue.size(), 0);
    for (const auto& task : tasks) {
        bool ranByQueue = std::find(model.begin(), model.end(), task.get()) != model.end();
        // Tasks still queued at the end ran once, as the single piece {0, 0, 0}. Those taken
        // earlier have no pieces, because acquireTask only hands a task over.
        EXPECT_EQ(task->pieces(), (ranByQueue ? std::vector<Piece>{{0, 0, 0}} : std::vector<Piece>{}));
    }
}

TEST(TaskQueue, ClearDropsTasksWithoutRunningThem) {
    TaskQueue queue;
    queue.reserve(4);
    RecordingTask first;
    RecordingTask second;
    queue.addTask(&first);
    queue.addTask(&second);
    // The tasks are locals of the test and the queue holds pointers to them, so clearing forgets
    // the pointers and leaves the tasks themselves alone.
    queue.clear();
    EXPECT_EQ(queue.size(), 0);
    queue.executeAllTasks();
    EXPECT_TRUE(first.pieces().empty());
    EXPECT_TRUE(second.pieces().empty());
}

TEST(TaskQueueDeathTest, TakingFromAnEmptyQueueIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_FATAL(TaskQueue().acquireTask(), "Can't get task from empty queue");
    // A queue that was filled and drained has to refuse just like one that was never used.
    EXPECT_FATAL(
        {
            TaskQueue queue;
            RecordingTask task;
            queue.addTask(&task);
            queue.acquireTask();
            queue.acquireTask();
        },
        "Can't get task from empty queue");
}

} // namespace
