/*
 * Stores variable-size records one behind the other in a single block. Head and tail point at the
 * oldest and the newest record, and the way between them is found by computing where each record
 * ends. Adding writes behind the tail, or back at the block start once the end is reached;
 * skipping and consuming move the head. The first add allocates the block and reserve may replace
 * it, so a payload address holds only until the ring grows.
 */
#include "yl_core/ring_buffer.h"

#include <cstring>

#include "yl_core/ring_buffer_internal.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"

namespace {

constexpr uint64_t k_recordHeader = sizeof(YlRingRecord);

// Rounds up to a multiple of 4: 29 becomes 32, and 32 stays 32.
uint64_t align4(uint64_t offset) {
    return (offset + 3) & ~uint64_t(3);
}

YlRingRecord* recordAt(uint8_t* position) {
    return reinterpret_cast<YlRingRecord*>(position);
}

// Offset of the record after the one at `offset`.
uint64_t nextOffset(const uint8_t* buffer, uint64_t offset) {
    // A record at 16 with 5 payload bytes ends at 16 + 8 + 5 = 29, so the next one starts at 32.
    return align4(offset + k_recordHeader +
                  reinterpret_cast<const YlRingRecord*>(buffer + offset)->payloadSize);
}

// Writes the default into the ring, so that the block is later freed through the allocator it came
// from.
YlAllocator* ringAllocator(YlRingBuffer* ring) {
    if (!ring->allocator) {
        ring->allocator = ylMemory_defaultAllocator();
    }
    return ring->allocator;
}

uint8_t* allocateBlock(YlAllocator* allocator, uint64_t bytes, uint64_t alignment) {
    void* block = ylAllocator_alloc(allocator, bytes, alignment);
    if (!block) {
        ylMemory_outOfMemory(bytes);
    }
    return static_cast<uint8_t*>(block);
}

// Tail before head means that the writer went back to the block start while older records remain
// further up. A single record has tail == head and counts as not wrapped.
bool isWrapped(const YlRingBuffer* ring) {
    return ring->head && ring->tail < ring->head;
}

// Where the head goes after its record; a record that leads outside the block
// means the ring is damaged, which stops the program.
uint8_t* headSuccessor(const YlRingBuffer* ring) {
    // Valid only while another record follows the head: the callers deal with head == tail first,
    // because nothing readable lies behind the tail.
    uint64_t next = nextOffset(ring->buffer, ring->head - ring->buffer);
    // Tested before the type at `next` is read, so that a damaged payload size cannot lead that
    // read out of the block.
    if (next + k_recordHeader > ring->capacity) {
        ylErr_callFatalHandlerUnformatted("", 0, "");
    }
    uint8_t* position = ring->buffer + next;
    return recordAt(position)->type == YL_RING_WRAP_TYPE ? ring->buffer : position;
}

void writeRecord(uint8_t* position, int16_t type, uint32_t payloadSize) {
    YlRingRecord* record = recordAt(position);
    record->payloadSize = payloadSize;
    record->type = type;
}

// The blocks' offsets of head and tail carried over to a block at `block`.
void rebase(YlRingBuffer* ring, uint8_t* block) {
    // Both offsets are measured from the old block, so `buffer` has to be replaced last.
    if (ring->head) {
        ring->head = block + (ring->head - ring->buffer);
        ring->tail = block + (ring->tail - ring->buffer);
    }
    ring->buffer = block;
}

} // namespace

void ylRingBuffer_open(YlRingBuffer* ring, uint32_t capacity, YlAllocator* allocator) {
    ring->head = nullptr;
    ring->tail = nullptr;
    ring->allocator = allocator;
    ring->buffer = nullptr;
    ring->capacity = capacity;
}

void ylRingBuffer_shut(YlRingBuffer* ring) {
    if (ring->allocator && ring->buffer) {
        // The capacity must still be the size the block was allocated with, which is why reserve
        // changes both together.
        ylAllocator_freeSize(ring->allocator, ring->buffer, ring->capacity);
    }
    ring->allocator = nullptr;
    ring->buffer = nullptr;
}

bool ylRingBuffer_isEmpty(const YlRingBuffer* ring) {
    return ring->head == nullptr;
}

uint32_t ylRingBuffer_size(const YlRingBuffer* ring) {
    if (!ring->head) {
        return 0;
    }
    // Head meets the end of the tail record only in a wrapped ring without a gap, hence full. With
    // capacity 64, head 32 and a 16-byte tail record at 0, the result is 16 + 64 - 32 = 48.
    uint64_t after = nextOffset(ring->buffer, ring->tail - ring->buffer);
    uint64_t head = ring->head - ring->buffer;
    if (head == after) {
        return ring->capacity;
    }
    // In a wrapped ring the idle stretch between the wrap record and the block end counts as used.
    return static_cast<uint32_t>(head < after ? after - head : after + ring->capacity - head);
}

void* ylRingBuffer_add(YlRingBuffer* ring, int16_t type, uint32_t payloadSize) {
    YlAllocator* allocator = ringAllocator(ring);
    if (!ring->buffer) {
        ring->buffer = allocateBlock(allocator, ring->capacity, 16);
    }
    uint64_t recordBytes = align4(k_recordHeader + payloadSize);
    // An empty ring starts again at offset 0, wherever its last record ended.
    uint64_t position = ring->head ? nextOffset(ring->buffer, ring->tail - ring->buffer) : 0;
    uint64_t head = ring->head ? ring->head - ring->buffer : 0;
    if (isWrapped(ring)) {
        // The room ends at the head. A record that ends exactly there is accepted and leaves the
        // ring full.
        if (position + recordBytes > head) {
            return nullptr;
        }
    } else if (position + recordBytes + k_recordHeader > ring->capacity) {
        // Back to the block start, behind a wrap record, when that stays before the head.
        if (!ring->head || position + k_recordHeader > ring->capacity || recordBytes > head) {
            return nullptr;
        }
        // With capacity 64 and 16-byte records at 16 and 32, the next would start at 48 and need
        // 48 + 16 + 8 = 72 bytes. The wrap record goes to 48 and the new record to 0, where it
        // ends exactly at the head.
        writeRecord(ring->buffer + position, YL_RING_WRAP_TYPE, 0);
        position = 0;
    }
    uint8_t* record = ring->buffer + position;
    writeRecord(record, type, payloadSize);
    ring->tail = record;
    if (!ring->head) {
        ring->head = record;
    }
    return record + k_recordHeader;
}

void ylRingBuffer_reserve(YlRingBuffer* ring, uint32_t bytes) {
    if (ring->capacity >= bytes) {
        return;
    }
    YlAllocator* allocator = ringAllocator(ring);
    uint8_t* old = ring->buffer;
    uint32_t oldCapacity = ring->capacity;
    if (!old) {
        ring->capacity = bytes; // the first record allocates it
        return;
    }
    bool wrapped = isWrapped(ring);
    // Resizing keeps every record at its offset, which suits only an unwrapped ring. In a wrapped
    // one the added bytes would lie behind the wrap record and not between tail and head, where
    // the writer needs them.
    if (!wrapped && allocator->resize) {
        if (void* resized = allocator->resize(&allocator->state, old, oldCapacity, bytes)) {
            rebase(ring, static_cast<uint8_t*>(resized));
            ring->capacity = bytes;
            return;
        }
    }
    // No record has to be kept, so the old block is freed first and the two never exist side by
    // side.
    if (!ring->head) {
        ylAllocator_freeSize(allocator, old, oldCapacity);
        ring->buffer = allocateBlock(allocator, bytes, 16);
        ring->capacity = bytes;
        return;
    }
    uint64_t capacity = bytes;
    uint8_t* block;
    if (!wrapped) {
        block = allocateBlock(allocator, capacity, 4);
        memcpy(block, old, oldCapacity);
        rebase(ring, block);
    } else {
        // Re-laid in one piece: from the head to the old block end, then at `seam`
        // the part from the old block start to the end of the tail record.
        uint64_t head = ring->head - old;
        // With an old capacity of 64, a head at 32, a wrap record at 48 and a 16-byte tail record
        // at 0, top and seam are 32 and tailEnd is 16. The new block then needs at least 32 + 16 +
        // 8 = 56 bytes.
        uint64_t top = oldCapacity - head;
        uint64_t seam = align4(top);
        uint64_t tailEnd = nextOffset(old, ring->tail - old);
        // The last record must keep 8 bytes behind it for the next wrap record.
        if (seam + tailEnd + k_recordHeader > capacity) {
            capacity = seam + tailEnd + k_recordHeader;
            if (capacity > UINT32_MAX) {
                ylMemory_outOfMemory(capacity);
            }
        }
        block = allocateBlock(allocator, capacity, 4);
        memcpy(block, ring->head, top);
        memcpy(block + seam, old, tailEnd);
        ring->tail = block + seam + (ring->tail - old);
        ring->head = block;
        ring->buffer = block;
        // The record before the seam now reaches it, over the wrap record.
        uint64_t offset = 0;
        // Walks from the new head to the last record before the seam and stretches it, so that
        // nextOffset leads straight to the seam. In the example above, the record at 0 is followed
        // by the wrap record at 16, so its payload size grows from 8 to 32 - 0 - 8 = 24.
        for (;;) {
            uint64_t next = nextOffset(block, offset);
            if (next >= seam || recordAt(block + next)->type == YL_RING_WRAP_TYPE) {
                recordAt(block + offset)->payloadSize = static_cast<uint32_t>(seam - offset - k_recordHeader);
                break;
            }
            offset = next;
        }
    }
    // Freed only now, since the copies and the tail offset still needed the old block.
    ylAllocator_freeSize(allocator, old, oldCapacity);
    ring->capacity = static_cast<uint32_t>(capacity);
}

// The -1 for empty is also the wrap type, but the head never rests on a wrap record, because
// headSuccessor steps over it. For the same reason callers must not add records of type -1.
int ringBuffer_peek(const YlRingBuffer* ring) {
    return ring->head ? reinterpret_cast<const YlRingRecord*>(ring->head)->type : -1;
}

void ylRingBuffer_skip(YlRingBuffer* ring) {
    if (!ring->head) {
        return;
    }
    // The last record leaves both pointers null, which lets the next add start at the block start.
    if (ring->head == ring->tail) {
        ring->head = nullptr;
        ring->tail = nullptr;
        return;
    }
    ring->head = headSuccessor(ring);
}

int ylRingBuffer_consume(YlRingBuffer* ring, void* destination, uint32_t size) {
    if (!ring->head) {
        return -1;
    }
    uint8_t* record = ring->head;
    // Worked out before the copy, so a damaged ring stops the program while the destination is
    // still untouched.
    uint8_t* next = ring->head == ring->tail ? nullptr : headSuccessor(ring);
    uint32_t stored = recordAt(record)->payloadSize;
    // What does not fit into `size` is lost, since the whole record is dropped below.
    uint32_t copied = size < stored ? size : stored;
    if (copied > 0) {
        memcpy(destination, record + k_recordHeader, copied);
    }
    int type = recordAt(record)->type;
    ring->head = next;
    if (!next) {
        ring->tail = nullptr;
    }
    return type;
}

void* ringBuffer_addGrowing(YlRingBuffer* ring, int16_t type, const void* payload, uint32_t payloadSize) {
    void* added = ylRingBuffer_add(ring, type, payloadSize);
    if (!added) {
        // 32-bit on purpose: a size that wraps ends in the message below, not in a huge block.
        uint32_t capacity = ring->capacity;
        // A capacity of 64 and a payload of 100 give 64 + max(64, 400) = 464 bytes.
        uint32_t byPayload = 4u * payloadSize;
        ylRingBuffer_reserve(ring, capacity + (capacity > byPayload ? capacity : byPayload));
        added = ylRingBuffer_add(ring, type, payloadSize);
        if (!added) {
            ylErr_callFatalHandler("", 0, "Couldn't allocate space in the event buffer");
        }
    }
    if (payload && payloadSize > 0) {
        // The payload must not lie in this ring's own block, which growing may already have freed.
        memcpy(added, payload, payloadSize);
    }
    return added;
}

// Source and destination must be different rings. The reserve counts only the source's bytes, not
// records already in the destination; addGrowing makes up any shortage.
void ylRingBuffer_copy(const YlRingBuffer* source, YlRingBuffer* destination) {
    if (!source->head) {
        return;
    }
    ylRingBuffer_reserve(destination, ylRingBuffer_size(source));
    uint8_t* record = source->head;
    for (;;) {
        const YlRingRecord* header = recordAt(record);
        ringBuffer_addGrowing(destination, header->type, record + k_recordHeader, header->payloadSize);
        // The tail is the only end mark: behind it there is no valid record to step to.
        if (record == source->tail) {
            break;
        }
        uint8_t* next = source->buffer + nextOffset(source->buffer, record - source->buffer);
        record = recordAt(next)->type == YL_RING_WRAP_TYPE ? source->buffer : next;
    }
}
