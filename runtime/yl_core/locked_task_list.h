// The FIFO of task pointers behind a mutex that Worker and TaskQueue keep.
#pragma once

#include <cstdint>

#include "yl_core/dynarray.h"
#include "yl_core/task.h"
#include "yl_core/thread_wrappers.h"

namespace yorla {

struct LockedTaskList {
    DynArray<Task*> tasks;
    Mutex mutex;

    LockedTaskList() : tasks(nullptr), mutex(true) {}

    // Appends by the array's growth rule.
    void append(Task* task);
    void reserve(uint32_t n);
    uint32_t capacity();
    // Removes the oldest task; an empty list is fatal "Can't get task from empty queue".
    Task* takeOldest();
};

} // namespace yorla
