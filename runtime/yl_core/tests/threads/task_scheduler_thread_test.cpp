#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../recording_allocator.h"
#include "../recording_task.h"
#include "yl_core/task_scheduler.h"
#include "yl_core/task_scheduler_internal.h"
#include "yl_runtime/yl_thread.h"

using namespace std::chrono_literals;
using yorla::Task;
using yorla::TaskScheduler2;

namespace {

constexpr uint64_t k_stack = 1 << 20;

// What the profiler callbacks saw, and how they hold up the workers.
struct CallbackProbe {
    std::mutex mutex;
    std::map<int, pthread_t> threadOf;
    std::map<int, std::string> registryName;
    std::map<int, std::string> systemName;
    std::map<int, pthread_t> stoppedOn;
    std::atomic<int> started{0};
    // Milliseconds the wait-start callback sleeps.
    std::atomic<int> waitStartSleep{0};
    std::atomic<bool> inWaitStart{false};
    // Calls of the wait-start callback: a worker is about to sleep.
    std::atomic<int> waitStarts{0};
    // While closed, a worker that is about to sleep stays in the wait-start callback.
    std::atomic<bool> gateClosed{false};

    void reset() {
        std::lock_guard<std::mutex> lock(mutex);
        threadOf.clear();
        registryName.clear();
        systemName.clear();
        stoppedOn.clear();
        started = 0;
        waitStartSleep = 0;
        inWaitStart = false;
        waitStarts = 0;
        gateClosed = false;
    }

    // The scheduler index of a system thread, from what the thread-start callback saw; -1 when unknown.
    int indexOf(pthread_t thread) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& [index, handle] : threadOf) {
            if (pthread_equal(handle, thread)) {
                return index;
            }
        }
        return -1;
    }
};
CallbackProbe g_probe;

void onThreadStart(int index) {
    char systemName[32] = {};
    pthread_getname_np(pthread_self(), systemName, sizeof(systemName));
    std::lock_guard<std::mutex> lock(g_probe.mutex);
    g_probe.threadOf[index] = pthread_self();
    g_probe.registryName[index] = ylThread_name();
    g_probe.systemName[index] = systemName;
    g_probe.started.fetch_add(1);
}

void onThreadStop(int index) {
    std::lock_guard<std::mutex> lock(g_probe.mutex);
    g_probe.stoppedOn[index] = pthread_self();
}

void onWaitStart(int) {
    g_probe.inWaitStart = true;
    g_probe.waitStarts.fetch_add(1);
    if (int ms = g_probe.waitStartSleep.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    while (g_probe.gateClosed.load()) {
        std::this_thread::sleep_for(200us);
    }
    g_probe.inWaitStart = false;
}

class TaskScheduler2Test : public testing::Test {
protected:
    void SetUp() override {
        g_probe.reset();
        g_probe.threadOf[0] = pthread_self();
        scheduler.setProfilerCallback(onThreadStart, onThreadStop, onWaitStart, nullptr);
    }
    void TearDown() override {
        g_probe.gateClosed = false;
        scheduler.stop();
    }

    void startAndWaitForWorkers(int threads) {
        scheduler.start(threads, k_stack);
        ASSERT_TRUE(eventually([&] { return g_probe.started.load() == threads - 1; }));
    }

    TaskScheduler2 scheduler;
};

// ---------------------------------------------------------------- cutting tasks into pieces

struct PartitionCase {
    const char* name;
    int threads;
    uint32_t items;
    std::vector<std::pair<uint32_t, uint32_t>> pieces; // (start, count), by start
};

class TaskScheduler2Partitions : public TaskScheduler2Test,
                                 public testing::WithParamInterface<PartitionCase> {};

std::vector<std::pair<uint32_t, uint32_t>> evenPieces(uint32_t count, uint32_t size, uint32_t lastCount) {
    std::vector<std::pair<uint32_t, uint32_t>> pieces;
    for (uint32_t i = 0; i < count; ++i) {
        pieces.push_back({i * size, size});
    }
    if (lastCount) {
        pieces.push_back({count * size, lastCount});
    }
    return pieces;
}

TEST_P(TaskScheduler2Partitions, PiecesCoverTheItemsOnce) {
    const PartitionCase& c = GetParam();
    scheduler.start(c.threads, k_stack);
    RecordingTask task(c.items);
    scheduler.addTask(&task);
    if (c.items == 0) {
        EXPECT_TRUE(task.isComplete());
    }
    if (c.threads == 1) {
        // Nobody else runs pieces: they wait for thread 0.
        EXPECT_TRUE(task.pieces().empty());
    }
    scheduler.wait();
    EXPECT_TRUE(task.isComplete());
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (const Piece& piece : task.sortedPieces()) {
        got.push_back({piece.start, piece.count});
        if (c.threads == 1) {
            EXPECT_EQ(piece.thread, 0u);
        }
    }
    EXPECT_EQ(got, c.pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TaskScheduler2Partitions,
    testing::Values(PartitionCase{"FourThreadsHundredItems", 4, 100, evenPieces(12, 8, 4)},
                    PartitionCase{"FourThreadsFiveItems", 4, 5, evenPieces(5, 1, 0)},
                    PartitionCase{"FourThreadsTwelveItems", 4, 12, evenPieces(12, 1, 0)},
                    PartitionCase{"TwoThreadsThreeItems", 2, 3, evenPieces(3, 1, 0)},
                    PartitionCase{"OneThreadSeventyThousand", 1, 70000, {{0, 65535}, {65535, 4465}}},
                    PartitionCase{"OneThreadPieceLimit", 1, 65535, {{0, 65535}}},
                    PartitionCase{"ZeroItems", 4, 0, {}}),
    [](const testing::TestParamInfo<PartitionCase>& info) { return std::string(info.param.name); });

TEST_F(TaskScheduler2Test, AFullPipeRunsFurtherPiecesAtOnce) {
    scheduler.start(1, k_stack);
    std::vector<uint32_t> order;
    std::vector<std::unique_ptr<RecordingTask>> tasks;
    for (uint32_t i = 0; i < 300; ++i) {
        tasks.push_back(std::make_unique<RecordingTask>(1, [&order, i](Task::Range) { order.push_back(i); }));
        scheduler.addTask(tasks.back().get());
    }
    for (uint32_t i = 0; i < 300; ++i) {
        bool queued = i < 256;
        // Inline pieces are not counted: their task is complete at once.
        EXPECT_EQ(tasks[i]->pendingCount.load(), queued ? 1 : 0) << i;
        EXPECT_EQ(tasks[i]->pieces().size(), queued ? 0u : 1u) << i;
    }
    scheduler.wait();
    // The inline 44 in the order added, then the queued ones newest first.
    std::vector<uint32_t> expected;
    for (uint32_t i = 256; i < 300; ++i) {
        expected.push_back(i);
    }
    for (uint32_t i = 256; i-- > 0;) {
        expected.push_back(i);
    }
    EXPECT_EQ(order, expected);
    for (const auto& task : tasks) {
        EXPECT_EQ(task->pieces(), (std::vector<Piece>{{0, 1, 0}}));
    }
}

// ---------------------------------------------------------------- ranges

TEST_F(TaskScheduler2Test, RangesCarryTheIndexOfTheThreadThatRunsThem) {
    startAndWaitForWorkers(4);
    // Thread 0 only watches: the workers run every piece.
    RecordingTask byWorkers(100);
    scheduler.addTask(&byWorkers);
    ASSERT_TRUE(eventually([&] { return byWorkers.isComplete(); }));
    // Thread 0 takes part.
    RecordingTask shared(1000, [](Task::Range) { std::this_thread::sleep_for(100us); });
    scheduler.addTask(&shared);
    scheduler.waitForTask(&shared);

    for (const RecordingTask* task : {&byWorkers, &shared}) {
        std::vector<Piece> pieces = task->pieces();
        std::vector<pthread_t> runners = task->runners();
        ASSERT_EQ(pieces.size(), runners.size());
        for (size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(static_cast<int>(pieces[i].thread), g_probe.indexOf(runners[i]));
            if (task == &byWorkers) {
                EXPECT_NE(pieces[i].thread, 0u);
            }
        }
    }
}

TEST_F(TaskScheduler2Test, EveryThreadMayAddTasksFromInsideAPiece) {
    startAndWaitForWorkers(4);
    static constexpr uint32_t k_outer = 48;
    static constexpr uint32_t k_inner = 64;
    std::vector<std::atomic<uint32_t>> hits(k_outer * k_inner);
    RecordingTask outer(k_outer, [&](Task::Range range) {
        for (uint32_t i = range.start(); i < range.start() + range.count(); ++i) {
            RecordingTask inner(k_inner, [&hits, i](Task::Range r) {
                for (uint32_t j = r.start(); j < r.start() + r.count(); ++j) {
                    hits[i * k_inner + j].fetch_add(1);
                }
            });
            scheduler.addTask(&inner);
            scheduler.waitForTask(&inner);
        }
    });
    scheduler.addTask(&outer);
    scheduler.wait();
    EXPECT_TRUE(outer.isComplete());
    uint32_t wrong = 0;
    for (const auto& hit : hits) {
        wrong += hit.load() == 1 ? 0 : 1;
    }
    EXPECT_EQ(wrong, 0u);
}

// ---------------------------------------------------------------- pinned tasks

struct PinnedCutCase {
    uint32_t items;
    std::vector<Piece> pieces;
};

TEST_F(TaskScheduler2Test, PinnedTasksRunInPiecesOfAtMost65535WithThreadZero) {
    scheduler.start(1, k_stack);
    const PinnedCutCase cases[] = {
        {0, {{0, 0, 0}}},
        {1, {{0, 1, 0}}},
        {65535, {{0, 65535, 0}}},
        {65536, {{0, 65535, 0}, {65535, 1, 0}}},
        {131071, {{0, 65535, 0}, {65535, 65535, 0}, {131070, 1, 0}}},
    };
    for (const PinnedCutCase& c : cases) {
        RecordingPinnedTask task(c.items);
        scheduler.addPinnedTask(&task);
        EXPECT_EQ(task.pendingCount.load(), 1) << c.items;
        EXPECT_TRUE(task.pieces().empty()) << c.items;
        scheduler.runPinnedTasks();
        EXPECT_TRUE(task.isComplete()) << c.items;
        EXPECT_EQ(task.pieces(), c.pieces) << c.items;
    }
}

// A pinned task that records which producer posted it, in what order, and where it ran.
struct PostedTask : yorla::PinnedTask {
    struct Run {
        int producer;
        int sequence;
        Task::Range range;
        pthread_t runner;
    };
    PostedTask(int producer, int sequence, std::vector<Run>* log, std::mutex* mutex)
        : PinnedTask(1), producer(producer), sequence(sequence), log(log), mutex(mutex) {}
    void execute(Range range) override {
        std::lock_guard<std::mutex> lock(*mutex);
        log->push_back({producer, sequence, range, pthread_self()});
    }
    int producer;
    int sequence;
    std::vector<Run>* log;
    std::mutex* mutex;
};

TEST_F(TaskScheduler2Test, PinnedTasksFromManyThreadsRunOnThreadZeroInPostOrder) {
    startAndWaitForWorkers(4);
    constexpr int k_producers = 3;
    constexpr int k_each = 1000;
    std::mutex mutex;
    std::vector<PostedTask::Run> log;
    std::vector<std::unique_ptr<PostedTask>> tasks;
    for (int p = 0; p < k_producers; ++p) {
        for (int s = 0; s < k_each; ++s) {
            tasks.push_back(std::make_unique<PostedTask>(p, s, &log, &mutex));
        }
    }
    std::vector<std::thread> producers;
    for (int p = 0; p < k_producers; ++p) {
        producers.emplace_back([&, p] {
            for (int s = 0; s < k_each; ++s) {
                scheduler.addPinnedTask(tasks[p * k_each + s].get());
            }
        });
    }
    bool allRan = eventually([&] {
        scheduler.runPinnedTasks();
        std::lock_guard<std::mutex> lock(mutex);
        return log.size() == size_t(k_producers * k_each);
    });
    for (std::thread& producer : producers) {
        producer.join();
    }
    ASSERT_TRUE(allRan);

    int next[k_producers] = {};
    for (const PostedTask::Run& run : log) {
        EXPECT_TRUE(pthread_equal(run.runner, pthread_self()));
        EXPECT_EQ(run.range.bits, Task::Range(0, 1, 0).bits);
        EXPECT_EQ(run.sequence, next[run.producer]) << "producer " << run.producer;
        next[run.producer] = run.sequence + 1;
    }
    for (const auto& task : tasks) {
        EXPECT_TRUE(task->isComplete());
    }
}

// ---------------------------------------------------------------- waiting

TEST_F(TaskScheduler2Test, WaitForTaskReturnsOnlyAfterStolenPiecesFinish) {
    startAndWaitForWorkers(2);
    std::atomic<bool> workerStarted{false};
    std::atomic<bool> released{false};
    std::atomic<bool> workerFinished{false};
    RecordingTask task(2, [&](Task::Range range) {
        if (range.threadIndex() != 0) {
            workerStarted = true;
            while (!released.load()) {
                std::this_thread::sleep_for(100us);
            }
            workerFinished = true;
        }
    });
    scheduler.addTask(&task);
    ASSERT_TRUE(eventually([&] { return workerStarted.load(); }));
    std::thread releaser([&] {
        std::this_thread::sleep_for(30ms);
        released = true;
    });
    scheduler.waitForTask(&task);
    EXPECT_TRUE(workerFinished.load());
    EXPECT_EQ(task.pieces().size(), 2u);
    releaser.join();
}

TEST_F(TaskScheduler2Test, WaitReturnsOnlyOnceEveryWorkerSleepsAndNoPieceIsLeft) {
    // Workers about to sleep are held awake in the wait-start callback until the gate opens.
    g_probe.gateClosed = true;
    startAndWaitForWorkers(4);
    RecordingTask task(100, [](Task::Range) { std::this_thread::sleep_for(200us); });
    scheduler.addTask(&task);
    std::atomic<bool> opened{false};
    std::thread opener([&] {
        std::this_thread::sleep_for(50ms);
        opened = true;
        g_probe.gateClosed = false;
    });
    scheduler.wait();
    EXPECT_TRUE(opened.load());
    EXPECT_TRUE(task.isComplete());
    EXPECT_EQ(task.pieces().size(), 13u);
    opener.join();
}

// What wait does between its two looks, once: the first call of the hook runs it.
std::function<void()> g_betweenLooks;

void onWaitBetweenLooks() {
    if (g_betweenLooks) {
        std::function<void()> action = std::move(g_betweenLooks);
        g_betweenLooks = nullptr;
        action();
    }
}

class TaskScheduler2WaitLooks : public TaskScheduler2Test {
protected:
    void SetUp() override {
        TaskScheduler2Test::SetUp();
        yorla::taskScheduler_setWaitHook(onWaitBetweenLooks);
        // The worker lingers between its last look and its sleep, as a
        // preempted one does: the tests wait for the sleep, not for a time.
        g_probe.waitStartSleep = 10;
    }
    void TearDown() override {
        yorla::taskScheduler_setWaitHook(nullptr);
        g_betweenLooks = nullptr;
        TaskScheduler2Test::TearDown();
    }
    // Until the one worker has gone to sleep after `before` earlier sleeps:
    // past the wait-start callback, counted asleep, only thread 0 awake.
    void waitForASleep(int before) {
        ASSERT_TRUE(eventually([&] {
            return g_probe.waitStarts.load() > before && yorla::taskScheduler_awakeCount(scheduler) == 1;
        }));
    }
};

// A worker posts a step for thread 0 and falls asleep between wait's two
// looks: wait still runs the step before it returns.
TEST_F(TaskScheduler2WaitLooks, AStepPostedByAWorkerThatThenSleepsIsRun) {
    startAndWaitForWorkers(2);
    RecordingPinnedTask step(1);
    std::atomic<bool> started{false};
    std::atomic<bool> post{false};
    RecordingTask poster(1, [&](Task::Range) {
        started = true;
        while (!post.load()) {
            std::this_thread::sleep_for(100us);
        }
        scheduler.addPinnedTask(&step);
    });
    scheduler.addTask(&poster);
    ASSERT_TRUE(eventually([&] { return started.load(); }));
    g_betweenLooks = [&] {
        int sleeps = g_probe.waitStarts.load();
        post = true;
        waitForASleep(sleeps);
    };
    scheduler.wait();
    EXPECT_TRUE(step.isComplete());
    EXPECT_TRUE(poster.isComplete());
    scheduler.stop(); // while the tasks it may still run are alive
}

// A worker counted asleep may already be woken by a post and take the last
// piece between wait's two looks (the hook queues a piece and lets a worker
// take it): wait returns only once that piece has run.
TEST_F(TaskScheduler2WaitLooks, APieceTakenBetweenTheLooksIsWaitedFor) {
    startAndWaitForWorkers(2);
    waitForASleep(0);
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    RecordingTask late(1, [&](Task::Range) {
        started = true;
        std::this_thread::sleep_for(30ms);
        finished = true;
    });
    g_betweenLooks = [&] {
        scheduler.addTask(&late);
        ASSERT_TRUE(eventually([&] { return started.load(); }));
    };
    scheduler.wait();
    EXPECT_TRUE(finished.load());
    EXPECT_TRUE(late.isComplete());
    scheduler.stop(); // while the task it may still run is alive
}

TEST_F(TaskScheduler2Test, StopRunsThePinnedTasksPostedBeforeItOnTheCallingThread) {
    startAndWaitForWorkers(4);
    std::mutex mutex;
    std::vector<PostedTask::Run> log;
    PostedTask fromHere0(0, 0, &log, &mutex);
    PostedTask fromHere1(0, 1, &log, &mutex);
    PostedTask fromElsewhere(1, 0, &log, &mutex);
    scheduler.addPinnedTask(&fromHere0);
    std::thread([&] { scheduler.addPinnedTask(&fromElsewhere); }).join();
    scheduler.addPinnedTask(&fromHere1);
    scheduler.stop();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].producer * 10 + log[0].sequence, 0);
    EXPECT_EQ(log[1].producer * 10 + log[1].sequence, 10);
    EXPECT_EQ(log[2].producer * 10 + log[2].sequence, 1);
    for (const PostedTask::Run& run : log) {
        EXPECT_TRUE(pthread_equal(run.runner, pthread_self()));
        EXPECT_EQ(run.range.threadIndex(), 0u);
    }
    EXPECT_EQ(scheduler.threadCount(), 0u);
}

// A task still running when stop begins may wait for a pinned step, as a load
// waits for its GPU step: stop runs that step while it waits for the workers.
TEST_F(TaskScheduler2Test, StopRunsPinnedStepsThatARunningTaskWaitsFor) {
    startAndWaitForWorkers(2);
    struct Step : yorla::PinnedTask {
        Step() : PinnedTask(1) {}
        void execute(Range) override { done.store(true); }
        std::atomic<bool> done{false};
    } step;
    struct Waiter : Task {
        Waiter(TaskScheduler2& scheduler, Step& step) : Task(1), scheduler(scheduler), step(step) {}
        void execute(Range) override {
            started.store(true);
            scheduler.addPinnedTask(&step);
            while (!step.done.load()) {
                std::this_thread::sleep_for(100us);
            }
        }
        TaskScheduler2& scheduler;
        Step& step;
        std::atomic<bool> started{false};
    } waiter(scheduler, step);
    scheduler.addTask(&waiter);
    ASSERT_TRUE(eventually([&] { return waiter.started.load(); }));
    scheduler.stop();
    EXPECT_TRUE(step.done.load());
    EXPECT_TRUE(waiter.isComplete());
}

// A worker that checks for work just before a task is added, and then sleeps,
// must still get to the task: thread 0 only watches here, as the loading
// scheduler's main thread does.
TEST_F(TaskScheduler2Test, AWorkerThatMissesTheWakeUpStillRunsTheWork) {
    g_probe.waitStartSleep = 2; // widens the gap between the worker's last look and its sleep
    startAndWaitForWorkers(2);
    int missedSignals = 0;
    for (int round = 0; round < 500; ++round) {
        std::this_thread::sleep_for(1ms);
        RecordingTask task(3);
        scheduler.addTask(&task);
        missedSignals += g_probe.inWaitStart.load() ? 1 : 0;
        bool done = eventually([&] { return task.isComplete(); });
        if (!done) {
            scheduler.waitForTask(&task);
        }
        ASSERT_TRUE(done) << "round " << round;
        EXPECT_EQ(task.pieces().size(), 3u);
    }
    // The task did land inside the gap in some rounds.
    EXPECT_GT(missedSignals, 0);
}

// Idle workers sleep until something is posted or stop begins; they do not
// wake on a timer.
TEST_F(TaskScheduler2Test, IdleWorkersSleepUntilWorkOrStop) {
    static std::atomic<int> sleeps;
    static std::atomic<int> wakes;
    sleeps = 0;
    wakes = 0;
    scheduler.setProfilerCallback(
        onThreadStart, onThreadStop, [](int) { sleeps.fetch_add(1); }, [](int) { wakes.fetch_add(1); });
    startAndWaitForWorkers(4);
    auto allAsleep = [&] { return sleeps.load() - wakes.load() == 3; };
    ASSERT_TRUE(eventually(allAsleep));
    int wakesBefore = wakes.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(wakes.load(), wakesBefore);

    RecordingTask task(30);
    scheduler.addTask(&task);
    scheduler.waitForTask(&task);
    EXPECT_TRUE(task.isComplete());
    // The task woke all three, and they went back to sleep.
    ASSERT_TRUE(eventually([&] { return wakes.load() == 3 && allAsleep(); }));
    wakesBefore = wakes.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(wakes.load(), wakesBefore);

    scheduler.stop();
    EXPECT_EQ(sleeps.load(), wakes.load());
}

// ---------------------------------------------------------------- threads

TEST_F(TaskScheduler2Test, WorkersAreNamedByTheirIndex) {
    startAndWaitForWorkers(4);
    ASSERT_EQ(scheduler.threadCount(), 4u);
    EXPECT_EQ(scheduler.thread(0).name(), nullptr);
    for (int i = 1; i < 4; ++i) {
        std::string name = "TaskScheduler " + std::to_string(i);
        EXPECT_EQ(g_probe.registryName[i], name);
        EXPECT_EQ(g_probe.systemName[i], name);
        ASSERT_NE(scheduler.thread(i).name(), nullptr);
        EXPECT_STREQ(scheduler.thread(i).name(), name.c_str());
    }
    scheduler.stop();
    // Each worker reported its end on its own thread.
    ASSERT_EQ(g_probe.stoppedOn.size(), 3u);
    for (const auto& [index, thread] : g_probe.stoppedOn) {
        EXPECT_TRUE(pthread_equal(thread, g_probe.threadOf[index])) << index;
    }
}

TEST_F(TaskScheduler2Test, StopReleasesWhatStartTookAndARestartWorks) {
    RecordingAllocator allocator;
    TaskScheduler2 own(&allocator.allocator);
    own.start(3, k_stack);
    EXPECT_FALSE(allocator.live.empty());
    uint32_t registered = thread_count();
    // Starting a running scheduler stops it first.
    own.start(2, k_stack);
    EXPECT_EQ(own.threadCount(), 2u);
    EXPECT_EQ(thread_count(), registered - 1);
    RecordingTask task(10);
    own.addTask(&task);
    own.wait();
    EXPECT_TRUE(task.isComplete());
    own.stop();
    EXPECT_TRUE(allocator.live.empty());
    EXPECT_EQ(thread_count(), registered - 2);
    own.stop();
}

TEST_F(TaskScheduler2Test, OneThreadMayBeThreadZeroOfSeveralSchedulers) {
    startAndWaitForWorkers(3);
    TaskScheduler2 other;
    other.start(2, k_stack);
    RecordingTask first(50);
    RecordingTask second(50);
    scheduler.addTask(&first);
    other.addTask(&second);
    EXPECT_EQ(scheduler.threadIndex(), 0u);
    EXPECT_EQ(other.threadIndex(), 0u);
    scheduler.waitForTask(&first);
    other.waitForTask(&second);
    // 3 threads cut into 6 partitions, 2 threads into 2.
    std::vector<Piece> firstPieces = first.sortedPieces();
    ASSERT_EQ(firstPieces.size(), 7u);
    EXPECT_EQ(firstPieces.back().start, 48u);
    EXPECT_EQ(firstPieces.back().count, 2u);
    std::vector<Piece> secondPieces = second.sortedPieces();
    ASSERT_EQ(secondPieces.size(), 2u);
    EXPECT_EQ(secondPieces[1].start, 25u);
    EXPECT_EQ(secondPieces[1].count, 25u);
    other.stop();
}

} // namespace
