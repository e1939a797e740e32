/*
 * Wraps each array operation in the list's mutex, so threads appending at the back and taking from
 * the front keep first-in, first-out order.
 */
#include "yl_core/locked_task_list.h"

#include "yl_runtime/yl_error.h"

namespace yorla {

void LockedTaskList::append(Task* task) {
    mutex.lock();
    tasks.push_back(task);
    mutex.unlock();
}

void LockedTaskList::reserve(uint32_t n) {
    mutex.lock();
    tasks.reserve(n);
    mutex.unlock();
}

uint32_t LockedTaskList::capacity() {
    mutex.lock();
    // A snapshot: another thread's append may enlarge it after the unlock.
    uint32_t room = tasks.capacity();
    mutex.unlock();
    return room;
}

Task* LockedTaskList::takeOldest() {
    mutex.lock();
    if (tasks.empty()) {
        ylErr_callFatalHandler("", 0, "Can't get task from empty queue");
    }
    Task* task = tasks[0];
    tasks.erase(tasks.begin(), tasks.begin() + 1);
    mutex.unlock();
    return task;
}

} // namespace yorla
