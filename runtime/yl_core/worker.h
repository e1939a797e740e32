// One thread that runs queued tasks one after another, in the order added.
#pragma once

#include <atomic>
#include <cstdint>

#include "yl_core/locked_task_list.h"
#include "yl_core/task.h"
#include "yl_core/thread_wrappers.h"

namespace yorla {

// Runs on a Thread started with it (Thread::start(worker)). Tasks run once each
// with a zero range. The spinning operations are meant for short waits.
class Worker : public Runnable {
public:
    enum State : uint32_t { Idle = 0, Running = 1, Stopped = 2 };

    Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() override;

    // Queues a task (any thread); a null task asks the worker to stop after the
    // tasks queued before it. Returns once the worker is awake or drained.
    void addTask(Task* task);
    // The thread body.
    void run() override;
    virtual void executeTask(Task& task);
    // Asks a running worker to stop and spins until it has.
    void stop();
    // Spins while the worker runs tasks.
    void wait();
    // Spins until the worker is idle.
    void spin();
    State state() const { return static_cast<State>(m_state.load(std::memory_order_acquire)); }
    void changeState(State state) { m_state.store(state, std::memory_order_release); }

    // Tasks queued and not yet taken.
    int32_t pending() const { return m_pending.load(std::memory_order_acquire); }
    // Room in the task list before it grows.
    uint32_t capacity();
    // Grows the task list to hold n tasks.
    void reserve(uint32_t n);

private:
    LockedTaskList m_tasks;
    std::atomic<int32_t> m_pending;
    Semaphore m_semaphore;
    std::atomic<uint32_t> m_state;
};

} // namespace yorla
