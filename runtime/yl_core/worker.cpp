/*
 * Runs queued tasks on one thread, with a pending counter, a semaphore and an atomic state linking
 * the callers to the loop. Adding appends, counts and signals; the loop wakes, drains until the
 * count is zero and goes idle again. Stopping queues a null entry behind the earlier tasks and
 * spins until the loop reports its end.
 */
#include "yl_core/worker.h"

#include "yl_core/spin_internal.h"

namespace yorla {

enum : uint32_t { k_initialTaskRoom = 32 };

Worker::Worker() : m_pending(0), m_semaphore(0, 1), m_state(Stopped) {
    reserve(k_initialTaskRoom);
}

Worker::~Worker() = default;

void Worker::reserve(uint32_t n) {
    m_tasks.reserve(n);
}

uint32_t Worker::capacity() {
    return m_tasks.capacity();
}

void Worker::addTask(Task* task) {
    m_tasks.append(task);
    // Counted after the append, so the loop does not see a count whose task is not yet in the
    // list.
    m_pending.fetch_add(1, std::memory_order_acq_rel);
    // The semaphore's maximum of 1 folds repeated signals into one wake-up.
    m_semaphore.signal();
    // No task waits behind a sleeping worker: return once it is awake or drained.
    while (pending() != 0 && state() == Idle) {
        spinPause();
    }
}

void Worker::run() {
    for (;;) {
        changeState(Idle);
        m_semaphore.wait();
        changeState(Running);
        while (pending() != 0) {
            Task* task = m_tasks.takeOldest();
            m_pending.fetch_sub(1, std::memory_order_acq_rel);
            if (!task) {
                changeState(Stopped);
                return;
            }
            executeTask(*task);
        }
    }
}

void Worker::executeTask(Task& task) {
    task.execute(Task::Range());
}

void Worker::stop() {
    if (state() == Stopped) {
        return;
    }
    addTask(nullptr);
    while (state() != Stopped) {
        spinPause();
    }
}

void Worker::wait() {
    while (state() == Running) {
        spinPause();
    }
}

void Worker::spin() {
    while (state() != Idle) {
        spinPause();
    }
}

} // namespace yorla
