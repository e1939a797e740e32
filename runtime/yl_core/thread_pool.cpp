/*
 * Keeps heap-allocated threads that run caller-supplied runnables, and on top of them a scheduler
 * that owns an array of workers. Starting the scheduler builds the workers, gives them to pool
 * threads and waits until they report idle; tasks are then queued on the worker with the fewest
 * pending. Stopping ends the workers, joins the threads and only then destroys the array.
 */
#include "yl_core/thread_pool.h"

#include <new>

#include "yl_core/spin_internal.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

// ---------------------------------------------------------------- ThreadPool

ThreadPool::ThreadPool() : m_threads(ylMemory_defaultAllocator()) {}

ThreadPool::ThreadPool(int n) : ThreadPool() {
    for (int i = 0; i < n; ++i) {
        addThread();
    }
}

ThreadPool::~ThreadPool() {
    YlAllocator* allocator = ylMemory_defaultAllocator();
    for (Thread* thread : m_threads) {
        thread->~Thread();
        ylAllocator_freeSize(allocator, thread, sizeof(Thread));
    }
}

void ThreadPool::addThread() {
    // The default allocator never returns null: running out of memory is fatal inside.
    void* block = ylAllocator_alloc(ylMemory_defaultAllocator(), sizeof(Thread), alignof(Thread));
    m_threads.push_back(new (block) Thread());
}

// With 3 running threads, 1 idle and n = 2, one thread is added and both idle ones start. With 5
// idle and n = 2 all 5 start, so n is a minimum. They all call run on the same object, which must
// cope with that and outlive them.
void ThreadPool::start(Runnable& runnable, int n) {
    int idle = 0;
    for (Thread* thread : m_threads) {
        idle += thread->isRunning() ? 0 : 1;
    }
    for (; idle < n; ++idle) {
        addThread();
    }
    for (Thread* thread : m_threads) {
        if (!thread->isRunning()) {
            thread->start(runnable);
        }
    }
}

void ThreadPool::joinAllThreads() {
    for (Thread* thread : m_threads) {
        thread->join();
    }
}

int ThreadPool::numberOfRunningThreads() const {
    int running = 0;
    for (const Thread* thread : m_threads) {
        running += thread->isRunning() ? 1 : 0;
    }
    return running;
}

// ---------------------------------------------------------------- TaskScheduler

TaskScheduler::TaskScheduler() : m_workers(nullptr), m_workerCount(0) {}

TaskScheduler::~TaskScheduler() {
    stop();
}

void TaskScheduler::start(int n) {
    uint32_t count = n > 0 ? static_cast<uint32_t>(n) : 0;
    if (count == 0) {
        return;
    }
    void* block =
        ylAllocator_alloc(ylMemory_defaultAllocator(), sizeof(Worker) * uint64_t(count), alignof(Worker));
    m_workers = static_cast<Worker*>(block);
    for (uint32_t i = 0; i < count; ++i) {
        new (&m_workers[i]) Worker();
    }
    m_workerCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        // When all pool threads are running, this adds exactly one, and only that one gets the
        // worker.
        m_pool.start(m_workers[i], 1);
    }
    for (uint32_t i = 0; i < count; ++i) {
        while (m_workers[i].state() != Worker::Idle) {
            spinPause();
        }
    }
}

bool TaskScheduler::addTask(Task* task) {
    Worker* chosen = nullptr;
    int32_t fewest = 0;
    for (uint32_t i = 0; i < m_workerCount; ++i) {
        int32_t pending = m_workers[i].pending();
        if (!chosen || pending < fewest) {
            chosen = &m_workers[i];
            fewest = pending;
        }
        // No worker can have fewer than 0 pending, so the search ends early; counts of 3, 1 and 2
        // choose the second worker.
        if (pending == 0) {
            break;
        }
    }
    if (!chosen || static_cast<uint32_t>(fewest) == chosen->capacity()) {
        return false;
    }
    chosen->addTask(task);
    return true;
}

void TaskScheduler::reserveTasks(uint32_t n) {
    for (uint32_t i = 0; i < m_workerCount; ++i) {
        m_workers[i].reserve(n);
    }
}

void TaskScheduler::wait() {
    for (;;) {
        bool running = false;
        for (uint32_t i = 0; i < m_workerCount; ++i) {
            running = running || m_workers[i].state() == Worker::Running;
        }
        if (!running) {
            return;
        }
        spinPause();
    }
}

void TaskScheduler::stop() {
    if (m_workerCount == 0) {
        return;
    }
    // All workers are told to stop before any join, so they can finish side by side. The join has
    // to come before the destructors because the threads run on these objects.
    for (uint32_t i = 0; i < m_workerCount; ++i) {
        m_workers[i].stop();
    }
    m_pool.joinAllThreads();
    for (uint32_t i = 0; i < m_workerCount; ++i) {
        m_workers[i].~Worker();
    }
    ylAllocator_freeSize(ylMemory_defaultAllocator(), m_workers, sizeof(Worker) * uint64_t(m_workerCount));
    m_workers = nullptr;
    // A count of 0 makes a later stop, such as the destructor's, return at once.
    m_workerCount = 0;
}

} // namespace yorla
