#include "input/shell_event_queue.h"

#include <new>

#include "yl_runtime/yl_memory.h"

using yorla::EventQueue;

namespace {

// Room for 211 input events: an 8-byte entry header and an 84-byte event each.
constexpr uint32_t k_capacity = 19456;

} // namespace

EventQueue* shell_eventQueueInstance = nullptr;
int32_t shell_initCounter = 0;

void shell_open(YlAllocator* allocator) {
    // A queue left by surplus closers is kept: a second one would lose it and its events.
    if (!shell_eventQueueInstance) {
        YlAllocator* owner = allocator ? allocator : ylMemory_defaultAllocator();
        void* record = ylAllocator_alloc(owner, sizeof(EventQueue), 8);
        if (!record) {
            ylMemory_outOfMemory(sizeof(EventQueue));
        }
        shell_eventQueueInstance = new (record) EventQueue(k_capacity, owner);
    }
    ++shell_initCounter;
}

void shell_shut() {
    int32_t before = shell_initCounter--;
    if (before > 1 || !shell_eventQueueInstance) {
        return;
    }
    EventQueue* queue = shell_eventQueueInstance;
    YlAllocator* owner = queue->ring()->allocator;
    queue->~EventQueue(); // releases the storage through the same allocator
    ylAllocator_freeSize(owner, queue, sizeof(EventQueue));
    shell_eventQueueInstance = nullptr;
}

EventQueue* shell_eventQueue() {
    return shell_eventQueueInstance;
}
