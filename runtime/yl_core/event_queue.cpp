/*
 * Carries typed events through one ring record and ties a queue to a mutex. Producers' calls copy
 * a payload into the ring, and consuming calls look at the head's type before taking it. Emptying
 * and disposing both end with null head and tail, the state of a ring without events.
 */
#include "yl_core/event_queue.h"

#include <cstring>

#include "yl_core/ring_buffer_internal.h"

namespace yorla {

// The class is the ring record with methods: both faces work on one record.
static_assert(sizeof(EventQueue) == sizeof(YlRingBuffer));

EventQueue::EventQueue(uint32_t capacity, YlAllocator* allocator) {
    ylRingBuffer_open(&m_ring, capacity, allocator);
}

void EventQueue::dispose() {
    ylRingBuffer_shut(&m_ring);
    m_ring.head = nullptr;
    m_ring.tail = nullptr;
}

void* EventQueue::enqueueEvent(const void* source, uint32_t payloadSize, int16_t type) {
    if (payloadSize == 0) {
        return addEvent(type, 0);
    }
    return ringBuffer_addGrowing(&m_ring, type, source, payloadSize);
}

bool EventQueue::tryEnqueueEvent(const void* source, uint32_t payloadSize, int16_t type) {
    void* payload = addEvent(type, payloadSize);
    // With a null source the event is still queued, its payload unwritten, and the result is true.
    if (payload && source && payloadSize > 0) {
        memcpy(payload, source, payloadSize);
    }
    return payload != nullptr;
}

int EventQueue::peekEvent() const {
    return ringBuffer_peek(&m_ring);
}

bool EventQueue::tryConsumeEvent(void* destination, uint32_t size, int16_t type) {
    // The empty test comes first because peekEvent gives -1 then, which would match a type of -1.
    if (isEmpty() || peekEvent() != type) {
        return false;
    }
    consumeEvent(destination, size);
    return true;
}

void EventQueue::swap(EventQueue& other) {
    // Allocator and capacity travel with the block.
    YlRingBuffer held = m_ring;
    m_ring = other.m_ring;
    other.m_ring = held;
}

void EventQueue::moveEvents(EventQueue& destination) {
    copyEvents(destination);
    clear();
}

void EventQueue::clear() {
    m_ring.head = nullptr;
    m_ring.tail = nullptr;
}

MutexedEventQueue::MutexedEventQueue(EventQueue* queue) : m_mutex{}, m_queue(nullptr) {
    attach(queue);
}

MutexedEventQueue::~MutexedEventQueue() {
    if (m_queue) {
        ylMutex_shut(&m_mutex);
        m_queue = nullptr;
    }
}

void MutexedEventQueue::attach(EventQueue* queue) {
    // Replacing one queue by another takes neither branch, so the open mutex stays as it is.
    if (queue && !m_queue) {
        ylMutex_open(&m_mutex);
    } else if (!queue && m_queue) {
        ylMutex_shut(&m_mutex);
    }
    m_queue = queue;
}

} // namespace yorla
