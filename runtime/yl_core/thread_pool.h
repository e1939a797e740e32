// A list of threads that run one runnable, and the older task scheduler that
// hands each task to the least busy of its workers.
#pragma once

#include <cstdint>

#include "yl_core/dynarray.h"
#include "yl_core/task.h"
#include "yl_core/thread_wrappers.h"
#include "yl_core/worker.h"

namespace yorla {

class ThreadPool {
public:
    ThreadPool();
    // n threads, not yet started.
    explicit ThreadPool(int n);
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    // Destroys every thread: join them first.
    ~ThreadPool();

    // Adds threads until at least n are not running, then starts every thread
    // that is not running with the runnable.
    void start(Runnable& runnable, int n);
    void joinAllThreads();
    int numberOfRunningThreads() const;
    uint32_t threadCount() const { return m_threads.count(); }

private:
    void addThread();

    DynArray<Thread*> m_threads;
};

// Each task goes to the worker with the fewest pending tasks; a worker whose
// pending count equals its task list's capacity is full and refuses it.
class TaskScheduler {
public:
    TaskScheduler();
    TaskScheduler(const TaskScheduler&) = delete;
    TaskScheduler& operator=(const TaskScheduler&) = delete;
    ~TaskScheduler();

    // Starts n workers, each on a new pool thread, and returns once all are idle.
    // A scheduler is started once.
    void start(int n);
    // Whether the task was queued; false when the least busy worker is full (or
    // there is no worker): the task is then not run.
    bool addTask(Task* task);
    // Grows every worker's task list to n.
    void reserveTasks(uint32_t n);
    // Spins until no worker is running a task.
    void wait();
    // Stops every worker after the tasks queued before, joins the threads and frees the workers.
    void stop();

    uint32_t workerCount() const { return m_workerCount; }
    Worker& worker(uint32_t index) { return m_workers[index]; }

private:
    ThreadPool m_pool;
    Worker* m_workers;
    uint32_t m_workerCount;
};

} // namespace yorla
