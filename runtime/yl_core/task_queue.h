// A FIFO of tasks behind a mutex that any thread may fill and drain.
#pragma once

#include <atomic>
#include <cstdint>

#include "yl_core/locked_task_list.h"
#include "yl_core/task.h"

namespace yorla {

class TaskQueue {
public:
    TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    void addTask(Task* task);
    void reserve(uint32_t n);
    // Takes the oldest task; an empty queue is fatal "Can't get task from empty queue".
    Task* acquireTask();
    // Removes every task without running it.
    void clear();
    // Read without the mutex.
    int32_t size() const { return m_size.load(std::memory_order_acquire); }
    // Takes and runs the tasks, oldest first, each once with a zero range.
    void executeAllTasks();

private:
    LockedTaskList m_tasks;
    std::atomic<int32_t> m_size;
};

} // namespace yorla
