#include "yl_core/task_queue.h"

#include "yl_runtime/yl_error.h"

namespace yorla {

TaskQueue::TaskQueue() : m_tasks(nullptr), m_mutex(true), m_size(0) {}

void TaskQueue::addTask(Task* task) {
    m_mutex.lock();
    m_tasks.push_back(task);
    m_mutex.unlock();
    m_size.fetch_add(1, std::memory_order_acq_rel);
}

void TaskQueue::reserve(uint32_t n) {
    m_mutex.lock();
    m_tasks.reserve(n);
    m_mutex.unlock();
}

Task* TaskQueue::acquireTask() {
    m_mutex.lock();
    if (m_tasks.empty()) {
        ylErr_callFatalHandler("", 0, "Can't get task from empty queue");
    }
    Task* task = m_tasks[0];
    m_tasks.erase(m_tasks.begin(), m_tasks.begin() + 1);
    m_mutex.unlock();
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
