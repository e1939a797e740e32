// The engine's queue of typed, variable-size events: a ring of packed records
// in one block (see ring_buffer.h), filled by producers and drained in order by
// one consumer. Payloads are plain data, 4-byte aligned; consumers copy them
// out. Not synchronised: MutexedEventQueue pairs a queue with a mutex.
#pragma once

#include <cstdint>

#include "yl_core/ring_buffer.h"
#include "yl_runtime/yl_thread.h"

namespace yorla {

class EventQueue {
public:
    // Empty; the block of `capacity` bytes is allocated by the first event.
    explicit EventQueue(uint32_t capacity, YlAllocator* allocator = nullptr);
    ~EventQueue() { dispose(); }
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Releases the block and forgets the allocator; the capacity stays.
    void dispose();
    // Without growing: the payload address to write, or null when full.
    void* addEvent(int16_t type, uint32_t payloadSize) {
        return ylRingBuffer_add(&m_ring, type, payloadSize);
    }
    // Grows a full block (capacity + max(capacity, 4 x size)) and copies the
    // payload in. A payload size of 0 never grows: null when full.
    void* enqueueEvent(const void* source, uint32_t payloadSize, int16_t type);
    void* enqueueStatelessEvent(int16_t type) { return addEvent(type, 0); }
    // Without growing; copies the payload when source is not null.
    bool tryEnqueueEvent(const void* source, uint32_t payloadSize, int16_t type);
    void reserve(uint32_t bytes) { ylRingBuffer_reserve(&m_ring, bytes); }

    bool isEmpty() const { return ylRingBuffer_isEmpty(&m_ring); }
    // The head's type; -1 when empty.
    int peekEvent() const;
    // Nothing when empty.
    void skipEvent() { ylRingBuffer_skip(&m_ring); }
    // Copies up to `size` bytes of the head payload, drops the head and returns
    // its type; -1 and nothing copied when empty.
    int consumeEvent(void* destination, uint32_t size) {
        return ylRingBuffer_consume(&m_ring, destination, size);
    }
    // Consumes the head only when it has this type.
    bool tryConsumeEvent(void* destination, uint32_t size, int16_t type);
    void consumeEvent(void* destination, uint32_t size, int16_t type) {
        tryConsumeEvent(destination, size, type);
    }

    void swap(EventQueue& other);
    // Appends copies of every event, in order; this queue is unchanged.
    void copyEvents(EventQueue& destination) const { ylRingBuffer_copy(&m_ring, &destination.m_ring); }
    void moveEvents(EventQueue& destination);
    // Empties the queue; the block is kept.
    void clear();
    // For later growth and release: set it before the first event.
    void setAllocator(YlAllocator* allocator) { m_ring.allocator = allocator; }
    uint32_t sizeInBytes() const { return ylRingBuffer_size(&m_ring); }
    uint32_t capacity() const { return m_ring.capacity; }
    YlRingBuffer* ring() { return &m_ring; }
    const YlRingBuffer* ring() const { return &m_ring; }

private:
    YlRingBuffer m_ring;
};

// A queue and the mutex its holder locks around every use when producers and
// the consumer run on different threads. The queue is not owned.
class MutexedEventQueue {
public:
    explicit MutexedEventQueue(EventQueue* queue = nullptr);
    // Destroys the mutex while a queue is attached (a failure is logged), then detaches it.
    ~MutexedEventQueue();
    MutexedEventQueue(const MutexedEventQueue&) = delete;
    MutexedEventQueue& operator=(const MutexedEventQueue&) = delete;

    // The mutex is open while a queue is attached: attaching the first opens it,
    // detaching (null) destroys it.
    void attach(EventQueue* queue);
    void lock() { ylMutex_lock(&m_mutex); }
    void unlock() { ylMutex_unlock(&m_mutex); }
    EventQueue* queue() const { return m_queue; }

private:
    YlMutex m_mutex;
    EventQueue* m_queue;
};

} // namespace yorla
