// The task pools of the asynchronous storages: tasks made in blocks of eight
// and recycled through a free list, never freed one by one. The owner's mutex
// guards taking and giving back; the pool record lives in the owner's allocator.
#pragma once

#include <cstdint>
#include <new>

#include "yl_runtime/yl_allocator.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_thread.h"

namespace yorla {

struct StorageTaskPoolRecord {
    void* freeList; // T*, linked through T::nextFree
    void* blocks;   // StorageTaskBlock<T>*
};

template <class T> struct StorageTaskBlock {
    static constexpr uint32_t k_tasks = 8;
    StorageTaskBlock* next = nullptr;
    T tasks[k_tasks];
};

inline StorageTaskPoolRecord* taskPool_create(YlAllocator* allocator) {
    void* memory = ylAllocator_alloc(allocator, sizeof(StorageTaskPoolRecord), alignof(StorageTaskPoolRecord));
    if (!memory) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Out of memory");
    }
    return new (memory) StorageTaskPoolRecord{nullptr, nullptr};
}

template <class T> T* taskPool_take(StorageTaskPoolRecord* pool, YlAllocator* allocator, YlMutex* mutex) {
    ylMutex_lock(mutex);
    if (!pool->freeList) {
        void* memory = ylAllocator_alloc(allocator, sizeof(StorageTaskBlock<T>), alignof(StorageTaskBlock<T>));
        if (!memory) {
            ylErr_callFatalHandler(__FILE__, __LINE__, "Out of memory");
        }
        auto* block = new (memory) StorageTaskBlock<T>();
        block->next = static_cast<StorageTaskBlock<T>*>(pool->blocks);
        pool->blocks = block;
        for (T& task : block->tasks) {
            task.nextFree = static_cast<T*>(pool->freeList);
            pool->freeList = &task;
        }
    }
    T* task = static_cast<T*>(pool->freeList);
    pool->freeList = task->nextFree;
    ylMutex_unlock(mutex);
    return task;
}

template <class T> void taskPool_give(StorageTaskPoolRecord* pool, YlMutex* mutex, T* task) {
    ylMutex_lock(mutex);
    task->nextFree = static_cast<T*>(pool->freeList);
    pool->freeList = task;
    ylMutex_unlock(mutex);
}

// Every block and the record; no task may be running.
template <class T> void taskPool_destroy(StorageTaskPoolRecord* pool, YlAllocator* allocator) {
    auto* block = static_cast<StorageTaskBlock<T>*>(pool->blocks);
    while (block) {
        StorageTaskBlock<T>* next = block->next;
        block->~StorageTaskBlock<T>();
        ylAllocator_freeSize(allocator, block, sizeof(StorageTaskBlock<T>));
        block = next;
    }
    ylAllocator_freeSize(allocator, pool, sizeof(StorageTaskPoolRecord));
}

} // namespace yorla
