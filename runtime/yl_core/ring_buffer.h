// A ring of packed, typed, variable-size records in one growable block, read
// in the order written. A record is {u32 payload size, i16 type, 2 unwritten
// bytes, payload}, 4-byte aligned; a record of type -1 and size 0 marks where
// the writer went back to the block start. Behind every record 8 bytes of the
// block stay free, so that such a wrap record always fits. Not synchronised.
#pragma once

#include <cstdint>

#include "yl_runtime/yl_allocator.h"

struct YlRingBuffer {
    uint8_t* head;          // oldest unread record; null when empty
    uint8_t* tail;          // newest record; null when empty
    YlAllocator* allocator; // null: the default allocator, written here at the first allocation
    uint8_t* buffer;        // null until the first record is added
    uint32_t capacity;      // bytes of the block (before it exists: the size it will get)
};

struct YlRingRecord {
    uint32_t payloadSize;
    int16_t type;
    uint16_t unwritten;
};
static_assert(sizeof(YlRingRecord) == 8);

enum : int16_t { YL_RING_WRAP_TYPE = -1 };

// An empty ring; nothing is allocated yet.
void ylRingBuffer_open(YlRingBuffer* ring, uint32_t capacity, YlAllocator* allocator);
// Releases the block (passing the capacity) and forgets the allocator; head and
// tail are left as they are. The capacity stays.
void ylRingBuffer_shut(YlRingBuffer* ring);
bool ylRingBuffer_isEmpty(const YlRingBuffer* ring);
// Bytes spanned by the records: the capacity when full, 0 when empty.
uint32_t ylRingBuffer_size(const YlRingBuffer* ring);
// Appends a record without growing; its payload address, or null when it does
// not fit. The payload is for the caller to write.
void* ylRingBuffer_add(YlRingBuffer* ring, int16_t type, uint32_t payloadSize);
// Grows the block to at least `bytes`, in one piece: a wrapped ring is re-laid
// from the block start, and the record before the old seam then reports a
// larger payload size. Nothing for a block that is already large enough.
void ylRingBuffer_reserve(YlRingBuffer* ring, uint32_t bytes);
// Drops the head record; nothing when empty. A damaged ring stops the program.
void ylRingBuffer_skip(YlRingBuffer* ring);
// Copies up to `size` bytes of the head payload (never more than it holds),
// drops the record and returns its type; -1 and nothing copied when empty.
int ylRingBuffer_consume(YlRingBuffer* ring, void* destination, uint32_t size);
// Appends copies of all of the source's records, in order, growing the
// destination as needed. The source is unchanged.
void ylRingBuffer_copy(const YlRingBuffer* source, YlRingBuffer* destination);
