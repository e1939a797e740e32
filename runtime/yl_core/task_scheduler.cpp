#include "yl_core/task_scheduler.h"
#include "yl_core/task_scheduler_internal.h"

#include <cstring>
#include <new>

#include "yl_core/spin_internal.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_str.h"

namespace yorla {

enum : uint32_t {
    k_maxPieceItems = 65535,
    // Failed attempts a worker spins through before it considers sleeping.
    k_missesBeforeIdle = 11,
    k_pausesPerMiss = 100,
};

namespace {

// The queue's stub: the node before the first posted task.
class StubTask final : public PinnedTask {
public:
    StubTask() : PinnedTask(1) {}
    void execute(Range) override {}
};

// The scheduler a worker thread belongs to, and its index there.
struct SchedulerThread {
    const TaskScheduler2* scheduler;
    uint32_t index;
};
thread_local SchedulerThread t_schedulerThread = {nullptr, 0};

std::atomic<TaskSchedulerWaitHook> s_waitHook{nullptr};

template <typename T> T* allocateArray(YlAllocator* allocator, uint32_t count) {
    size_t alignment = alignof(T) < 16 ? 16 : alignof(T);
    return static_cast<T*>(ylAllocator_alloc(allocator, sizeof(T) * uint64_t(count), alignment));
}

template <typename T> void releaseArray(YlAllocator* allocator, T* items, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        items[i].~T();
    }
    ylAllocator_freeSize(allocator, items, sizeof(T) * uint64_t(count));
}

} // namespace

// Multi-producer, single-consumer queue with a stub: producers swap `head`;
// the consumer (thread 0) takes the front from `stub.next`.
struct TaskScheduler2::PinnedQueue {
    std::atomic<PinnedTask*> head;
    StubTask stub;

    PinnedQueue() : head(&stub) {}
};

class TaskScheduler2::Worker final : public Runnable {
public:
    Worker(uint32_t index, TaskScheduler2* scheduler) : m_threadIndex(index), m_scheduler(scheduler) {}
    void run() override { m_scheduler->workerLoop(m_threadIndex); }

private:
    uint32_t m_threadIndex;
    TaskScheduler2* m_scheduler;
};

TaskScheduler2::TaskScheduler2(YlAllocator* allocator) : m_allocator(allocator) {}

TaskScheduler2::~TaskScheduler2() {
    stop();
}

void TaskScheduler2::callBack(const std::atomic<ProfilerCallback>& callback, uint32_t threadIndex) {
    if (ProfilerCallback function = callback.load(std::memory_order_acquire)) {
        function(static_cast<int>(threadIndex));
    }
}

void TaskScheduler2::start(int threadCount, uint64_t stackSize) {
    if (threadCount < 1) {
        ylErr_callFatalHandler("", 0, "Invalid thread count");
    }
    if (!m_allocator) {
        m_allocator = ylMemory_defaultAllocator();
    }
    stop();
    m_startingThread = ylThread_current();

    uint32_t n = static_cast<uint32_t>(threadCount);
    m_threadCount = n;
    m_running.store(1, std::memory_order_release);

    m_pipes = allocateArray<Pipe>(m_allocator, n);
    m_threads = allocateArray<Thread>(m_allocator, n);
    m_workers = allocateArray<Worker>(m_allocator, n);
    m_threadNames = static_cast<char(*)[YL_THREAD_NAME_SIZE]>(
        ylAllocator_alloc(m_allocator, uint64_t(n) * YL_THREAD_NAME_SIZE, 16));
    for (uint32_t i = 0; i < n; ++i) {
        new (&m_pipes[i]) Pipe();
        new (&m_threads[i]) Thread();
        new (&m_workers[i]) Worker(i, this);
        m_threadNames[i][0] = 0;
    }
    m_pinned = new (ylAllocator_alloc(m_allocator, sizeof(PinnedQueue), alignof(PinnedQueue))) PinnedQueue();

    m_awake.store(1, std::memory_order_release);
    m_runningThreads.store(1, std::memory_order_release);
    uint32_t partitions = n * (n - 1);
    m_partitions = partitions != 0 ? partitions : 1;

    for (uint32_t i = 1; i < n; ++i) {
        ylStr_format(m_threadNames[i], YL_THREAD_NAME_SIZE, "TaskScheduler %d", static_cast<int>(i));
        m_threads[i].create(m_threadNames[i], stackSize);
        m_runningThreads.fetch_add(1, std::memory_order_acq_rel);
        m_threads[i].start(m_workers[i]);
    }
}

void TaskScheduler2::stop() {
    if (m_threadCount == 0) {
        return;
    }
    m_running.store(0, std::memory_order_release);
    wakeAll();
    // A worker may be inside a task that waits for a pinned step (a load's GPU
    // step): keep running those here, or neither side ever finishes. Between
    // them this thread sleeps (a worker's post or exit wakes it) instead of
    // spinning on the core the workers' last tasks need.
    for (;;) {
        uint32_t wakeups = m_wakeups.load(std::memory_order_acquire);
        runPinnedTasks();
        if (m_runningThreads.load(std::memory_order_acquire) <= 1) {
            break;
        }
        m_wakeups.wait(wakeups, std::memory_order_acquire);
    }
    runPinnedTasks();
    for (uint32_t i = 1; i < m_threadCount; ++i) {
        m_threads[i].join();
    }
    freeThreads();
    m_threadCount = 0;
    m_awake.store(0, std::memory_order_release);
    m_runningThreads.store(0, std::memory_order_release);
    m_startingThread = YlThreadHandle{};
}

void TaskScheduler2::freeThreads() {
    uint32_t n = m_threadCount;
    releaseArray(m_allocator, m_workers, n);
    // Destroying a Thread removes it from the runtime's registry.
    releaseArray(m_allocator, m_threads, n);
    ylAllocator_freeSize(m_allocator, m_threadNames, uint64_t(n) * YL_THREAD_NAME_SIZE);
    m_pinned->~PinnedQueue();
    ylAllocator_freeSize(m_allocator, m_pinned, sizeof(PinnedQueue));
    releaseArray(m_allocator, m_pipes, n);
    m_workers = nullptr;
    m_threads = nullptr;
    m_threadNames = nullptr;
    m_pinned = nullptr;
    m_pipes = nullptr;
}

void TaskScheduler2::requireStarted() const {
    if (m_threadCount == 0) {
        ylErr_callFatalHandler("", 0, "Task scheduler not started");
    }
}

uint32_t TaskScheduler2::callerIndex() const {
    requireStarted();
    // Each pipe has one writer: only this scheduler's own threads may queue on one.
    if (t_schedulerThread.scheduler == this) {
        return t_schedulerThread.index;
    }
    if (pthread_equal(ylThread_current(), m_startingThread)) {
        return 0;
    }
    ylErr_callFatalHandler("", 0, "Task scheduler used from a foreign thread");
}

uint32_t TaskScheduler2::threadIndex() const {
    return callerIndex();
}

void TaskScheduler2::addTask(Task* task, uint32_t maxPieceItems) {
    uint32_t t = callerIndex();
    // Pieces that finish before queuing ends cannot bring the count to 0.
    task->pendingCount.store(-1, std::memory_order_relaxed);
    uint32_t size = task->setSize;
    uint32_t remaining = size;
    uint32_t piece = m_partitions <= size ? size / m_partitions : 1;
    if (maxPieceItems != 0 && piece > maxPieceItems) {
        piece = maxPieceItems;
    }
    int32_t queued = 0;
    Pipe& pipe = m_pipes[t];
    while (remaining > 0) {
        piece = piece < remaining ? piece : remaining;
        uint32_t count = piece < k_maxPieceItems ? piece : k_maxPieceItems;
        SubTask sub{task, Task::Range(size - remaining, count, t)};
        remaining -= count;
        if (pipe.push(sub)) {
            ++queued;
        } else {
            // A full pipe: run the piece here instead of allocating.
            task->execute(sub.range);
        }
    }
    task->pendingCount.fetch_add(queued + 1, std::memory_order_acq_rel);
    wakeAll();
}

void TaskScheduler2::wakeAll() {
    // Every wake-up is counted, so that a worker that looked for work just
    // before it and then goes to sleep returns at once (see waitForTasks).
    // Waking costs no system call while nobody sleeps.
    m_wakeups.fetch_add(1, std::memory_order_acq_rel);
    m_wakeups.notify_all();
}

void TaskScheduler2::addPinnedTask(PinnedTask* task) {
    requireStarted();
    task->pendingCount.store(1, std::memory_order_relaxed);
    task->next.store(nullptr, std::memory_order_relaxed);
    PinnedTask* previous = m_pinned->head.exchange(task, std::memory_order_acq_rel);
    previous->next.store(task, std::memory_order_release);
    wakeAll();
}

PinnedTask* TaskScheduler2::takePinnedTask() {
    PinnedQueue& queue = *m_pinned;
    PinnedTask* front = queue.stub.next.load(std::memory_order_acquire);
    if (!front) {
        return nullptr;
    }
    PinnedTask* next = front->next.load(std::memory_order_acquire);
    if (next) {
        queue.stub.next.store(next, std::memory_order_relaxed);
        return front;
    }
    queue.stub.next.store(nullptr, std::memory_order_relaxed);
    PinnedTask* expected = front;
    if (queue.head.compare_exchange_strong(expected, &queue.stub, std::memory_order_acq_rel)) {
        return front;
    }
    // A producer has swapped the head and is about to link its task behind front.
    while (!(next = front->next.load(std::memory_order_acquire))) {
        ylThread_yield();
    }
    queue.stub.next.store(next, std::memory_order_relaxed);
    front->next.store(nullptr, std::memory_order_relaxed);
    return front;
}

void TaskScheduler2::runPinnedTasks() {
    // Nothing can have been posted to a stopped scheduler.
    if (!m_pinned) {
        return;
    }
    while (PinnedTask* task = takePinnedTask()) {
        uint32_t remaining = task->setSize;
        uint32_t start = 0;
        if (remaining == 0) {
            task->execute(Task::Range(0, 0, 0));
        }
        while (remaining > k_maxPieceItems) {
            task->execute(Task::Range(start, k_maxPieceItems, 0));
            start += k_maxPieceItems;
            remaining -= k_maxPieceItems;
        }
        if (remaining > 0) {
            task->execute(Task::Range(start, remaining, 0));
        }
        // The poster may reuse the task from here on.
        task->pendingCount.store(0, std::memory_order_release);
    }
}

void TaskScheduler2::runPiece(const SubTask& piece, uint32_t threadIndex) {
    Task* task = piece.task;
    task->execute(Task::Range(piece.range.start(), piece.range.count(), threadIndex));
    task->pendingCount.fetch_sub(1, std::memory_order_acq_rel);
}

bool TaskScheduler2::tryRunTask(uint32_t threadIndex, uint32_t* hint) {
    requireStarted();
    if (threadIndex == 0) {
        runPinnedTasks();
    }
    SubTask piece;
    if (m_pipes[threadIndex].popNewest(&piece)) {
        *hint = 0;
        runPiece(piece, threadIndex);
        return true;
    }
    uint32_t n = m_threadCount;
    for (uint32_t k = *hint; k < n; ++k) {
        if (k != threadIndex && m_pipes[k].steal(&piece)) {
            *hint = 0;
            runPiece(piece, threadIndex);
            return true;
        }
    }
    for (uint32_t k = 0; k < *hint && k < n; ++k) {
        if (k != threadIndex && m_pipes[k].steal(&piece)) {
            *hint = k + 1;
            runPiece(piece, threadIndex);
            return true;
        }
    }
    return false;
}

bool TaskScheduler2::anyPipeHasWork() const {
    for (uint32_t k = 0; k < m_threadCount; ++k) {
        if (m_pipes[k].hasWork()) {
            return true;
        }
    }
    return false;
}

void TaskScheduler2::waitForTask(const Task* task) {
    uint32_t t = callerIndex();
    uint32_t hint = t + 1;
    while (task->pendingCount.load(std::memory_order_acquire) != 0) {
        tryRunTask(t, &hint);
    }
}

void TaskScheduler2::waitForTasks(uint32_t threadIndex) {
    requireStarted();
    // Read before the looks below: work posted after them has moved the count
    // on, and the sleep then ends at once instead of missing it.
    uint32_t wakeups = m_wakeups.load(std::memory_order_acquire);
    if (!m_running.load(std::memory_order_acquire) || anyPipeHasWork()) {
        return;
    }
    if (threadIndex == 0 && m_pinned->head.load(std::memory_order_acquire) != &m_pinned->stub) {
        return;
    }
    callBack(m_waitStart, threadIndex);
    m_awake.fetch_add(k_awakeChange - 1, std::memory_order_acq_rel);
    m_wakeups.wait(wakeups, std::memory_order_acquire);
    m_awake.fetch_add(k_awakeChange + 1, std::memory_order_acq_rel);
    callBack(m_waitStop, threadIndex);
}

void TaskScheduler2::wait() {
    uint32_t t = callerIndex();
    uint32_t hint = t + 1;
    for (;;) {
        tryRunTask(t, &hint);
        // The awake count first: a worker that posts and then sleeps after
        // the look for work would otherwise go unseen. A worker counted asleep
        // may be waking already and take a piece before the look: the count
        // must also not have moved meanwhile.
        uint64_t awake = m_awake.load(std::memory_order_acquire);
        if (TaskSchedulerWaitHook hook = s_waitHook.load(std::memory_order_acquire)) {
            hook();
        }
        bool work = anyPipeHasWork();
        // Thread 0 also runs what a worker posted for it just before it slept.
        if (t == 0 && m_pinned->head.load(std::memory_order_acquire) != &m_pinned->stub) {
            work = true;
        }
        if (uint32_t(awake) <= 1 && !work && m_awake.load(std::memory_order_acquire) == awake) {
            return;
        }
    }
}

void taskScheduler_setWaitHook(TaskSchedulerWaitHook hook) {
    s_waitHook.store(hook, std::memory_order_release);
}

uint32_t taskScheduler_awakeCount(const TaskScheduler2& scheduler) {
    return uint32_t(scheduler.m_awake.load(std::memory_order_acquire));
}

// The pipes have a fixed size.
void TaskScheduler2::reserveTasks(uint32_t) {}

void TaskScheduler2::setProfilerCallback(ProfilerCallback threadStart, ProfilerCallback threadStop,
                                         ProfilerCallback waitStart, ProfilerCallback waitStop) {
    m_threadStart.store(threadStart, std::memory_order_release);
    m_threadStop.store(threadStop, std::memory_order_release);
    m_waitStart.store(waitStart, std::memory_order_release);
    m_waitStop.store(waitStop, std::memory_order_release);
}

void TaskScheduler2::workerLoop(uint32_t threadIndex) {
    t_schedulerThread = {this, threadIndex};
    m_awake.fetch_add(k_awakeChange + 1, std::memory_order_acq_rel);
    callBack(m_threadStart, threadIndex);
    uint32_t hint = threadIndex + 1;
    uint32_t misses = 0;
    while (m_running.load(std::memory_order_acquire)) {
        if (tryRunTask(threadIndex, &hint)) {
            misses = 0;
        } else if (misses < k_missesBeforeIdle) {
            ++misses;
            // A short spin before the next look keeps the worker awake across
            // the gaps between tasks (about a microsecond each), which saves a
            // wake-up of every sleeper when the next task comes.
            for (uint32_t k = 0; k < k_pausesPerMiss; ++k) {
                spinPause();
            }
        } else {
            waitForTasks(threadIndex);
        }
    }
    m_runningThreads.fetch_sub(1, std::memory_order_acq_rel);
    wakeAll(); // a stop waits for this
    callBack(m_threadStop, threadIndex);
    t_schedulerThread = {nullptr, 0};
}

} // namespace yorla
