// Work-stealing scheduler of data-parallel tasks over a fixed set of threads.
// The thread that starts it is its thread 0: it takes part in the work while it
// waits and is the only thread that runs pinned tasks. Workers are 1 to n - 1.
#pragma once

#include <atomic>
#include <cstdint>

#include "yl_core/lockless_queue.h"
#include "yl_core/task.h"
#include "yl_core/thread_wrappers.h"
#include "yl_runtime/yl_allocator.h"
#include "yl_runtime/yl_thread.h"

namespace yorla {

// One queued piece of a task.
struct SubTask {
    Task* task;
    Task::Range range;
};

class TaskScheduler2 {
public:
    typedef void (*ProfilerCallback)(int threadIndex);
    // Pieces a thread's pipe holds; past them addTask runs a piece at once.
    static constexpr uint32_t k_pipePieces = 256;

    // A stopped scheduler; a null allocator stands for the default one.
    explicit TaskScheduler2(YlAllocator* allocator = nullptr);
    TaskScheduler2(const TaskScheduler2&) = delete;
    TaskScheduler2& operator=(const TaskScheduler2&) = delete;
    ~TaskScheduler2();

    // (Re)starts with `threadCount` threads (the caller and threadCount - 1
    // workers named "TaskScheduler %d"). Fewer than 1 is fatal "Invalid thread count".
    void start(int threadCount, uint64_t stackSize);
    // Runs the pinned tasks still posted on the calling thread, ends and joins
    // the workers and frees everything. Nothing when stopped.
    void stop();

    // The operations below but addPinnedTask and runPinnedTasks are for the
    // scheduler's own threads: on a stopped scheduler they are fatal "Task
    // scheduler not started", from any other thread "Task scheduler used from a
    // foreign thread".

    // Cuts the task into pieces on the calling thread's pipe (a full pipe runs
    // the piece at once) and wakes sleeping workers. A non-zero `maxPieceItems`
    // caps the items per piece, for tasks whose items are long. The task must
    // live until it is complete.
    void addTask(Task* task, uint32_t maxPieceItems = 0);
    // Posts a task that only thread 0 runs; any thread may post.
    void addPinnedTask(PinnedTask* task);
    // Runs every posted pinned task on the calling thread, which must be thread 0.
    void runPinnedTasks();
    // Runs at most one piece as thread `threadIndex` (the caller's own index);
    // thread 0 runs the pinned tasks first. Returns whether a piece ran.
    bool tryRunTask(uint32_t threadIndex, uint32_t* hint);
    // Runs pieces until the task is complete.
    void waitForTask(const Task* task);
    // The idle step of a worker: unless work is visible or the scheduler is
    // stopping, sleeps until a task or pinned task is posted or stop begins.
    void waitForTasks(uint32_t threadIndex);
    // Runs pieces until no pipe holds one and every other thread sleeps;
    // thread 0 also until no pinned task is posted.
    void wait();
    // Pipes have a fixed size: nothing to reserve.
    void reserveTasks(uint32_t count);
    // Each callback may be null; they run on the thread they name.
    void setProfilerCallback(ProfilerCallback threadStart, ProfilerCallback threadStop,
                             ProfilerCallback waitStart, ProfilerCallback waitStop);

    // The calling thread's index in this scheduler (0 for the starting thread).
    uint32_t threadIndex() const;
    // 0 while stopped.
    uint32_t threadCount() const { return m_threadCount; }
    // Thread 0 stands for the starting thread and is never started.
    const Thread& thread(uint32_t index) const { return m_threads[index]; }

private:
    friend uint32_t taskScheduler_awakeCount(const TaskScheduler2& scheduler);
    typedef LocklessQueue<SubTask, 8> Pipe;
    static_assert(Pipe::k_size == k_pipePieces);
    struct PinnedQueue;
    class Worker;

    uint32_t callerIndex() const;
    void requireStarted() const;
    bool anyPipeHasWork() const;
    PinnedTask* takePinnedTask();
    void runPiece(const SubTask& piece, uint32_t threadIndex);
    void workerLoop(uint32_t threadIndex);
    void freeThreads();
    // Ends every idle step in progress.
    void wakeAll();
    static void callBack(const std::atomic<ProfilerCallback>& callback, uint32_t threadIndex);

    Thread* m_threads = nullptr;
    uint32_t m_threadCount = 0;
    YlAllocator* m_allocator;
    Pipe* m_pipes = nullptr;
    PinnedQueue* m_pinned = nullptr;
    Worker* m_workers = nullptr;
    std::atomic<ProfilerCallback> m_threadStart{nullptr};
    std::atomic<ProfilerCallback> m_threadStop{nullptr};
    std::atomic<ProfilerCallback> m_waitStart{nullptr};
    std::atomic<ProfilerCallback> m_waitStop{nullptr};
    // Counts the wake-ups; idle workers sleep until it moves on.
    std::atomic<uint32_t> m_wakeups{0};
    uint32_t m_partitions = 0;
    std::atomic<uint32_t> m_runningThreads{0};
    // The threads awake (the starting one and every worker not asleep) in the
    // low half; the high half counts the changes, so that wait can tell the
    // count stood still between two looks.
    static constexpr uint64_t k_awakeChange = uint64_t(1) << 32;
    std::atomic<uint64_t> m_awake{0};
    std::atomic<uint32_t> m_running{0};
    // The workers' names, 32 bytes each, alive as long as the threads.
    char (*m_threadNames)[YL_THREAD_NAME_SIZE] = nullptr;
    // The thread that started the scheduler: its thread 0.
    YlThreadHandle m_startingThread{};
};

} // namespace yorla
