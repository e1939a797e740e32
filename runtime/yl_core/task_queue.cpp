/*
 * Pairs a locked list with an atomic count of its tasks: each add or take changes the list before
 * the count, and both draining loops go on until the count reads 0.
 */
#include "yl_core/task_queue.h"

namespace yorla {

TaskQueue::TaskQueue() : m_size(0) {}

void TaskQueue::addTask(Task* task) {
    m_tasks.append(task);
    m_size.fetch_add(1, std::memory_order_acq_rel);
}

void TaskQueue::reserve(uint32_t n) {
    m_tasks.reserve(n);
}

Task* TaskQueue::acquireTask() {
    Task* task = m_tasks.takeOldest();
    m_size.fetch_sub(1, std::memory_order_acq_rel);
    return task;
}

void TaskQueue::clear() {
    while (size() != 0) {
        acquireTask();
    }
}

void TaskQueue::executeAllTasks() {
    while (size() != 0) {
        acquireTask()->execute(Task::Range());
    }
}

} // namespace yorla
