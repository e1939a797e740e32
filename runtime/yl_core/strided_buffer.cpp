/*
 * Hands out and tracks raw memory blocks whose sizes are kept in a hidden header, and builds the
 * buffer's copying, resizing and loading on them. makeBlock and bufferDeallocate are a pair: what
 * one writes into the header and adds to the shared total, the other reads back and subtracts.
 * Inside a buffer, new blocks come in through adopt and old ones leave through releaseOwned, so
 * data, owns and size change together. The lock calls only keep a number up to date around the
 * copies; they hand out addresses without guarding them.
 */
#include "yl_core/strided_buffer.h"

#include <cstring>

#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_str.h"

namespace yorla {

// Relaxed order is enough for this total, because no other data is published through it.
std::atomic<uint64_t> s_sizeOfAllBuffers{0};

namespace {

constexpr uint64_t k_headerSize = 16;

// Header words just before a block's bytes: the rounded size, then the
// distance back to the block's start (16 unless a larger alignment was asked).
uint64_t* headerOf(void* data) {
    return static_cast<uint64_t*>(data) - 2;
}

uint8_t* makeBlock(uint64_t size, uint64_t alignment) {
    // The header lies in the last 16 bytes of the gap before the data. For size 100 at alignment
    // 64 the offset is 64, the rounded size 112 and the allocation 176 bytes; the header takes
    // bytes 48 to 63. The block itself is requested at alignment offset, so adding offset keeps
    // the data aligned.
    uint64_t offset = alignment > k_headerSize ? alignment : k_headerSize;
    // A size whose block would not fit in 64 bits counts as itself and fails.
    bool fits = size <= UINT64_MAX - 15 - offset;
    uint64_t rounded = fits ? (size + 15) & ~uint64_t(15) : size;
    // Counted before the allocation, so that the total in the failure message includes the request
    // that failed.
    uint64_t total = s_sizeOfAllBuffers.fetch_add(rounded, std::memory_order_relaxed) + rounded;
    void* block = fits ? ylAllocator_alloc(ylMemory_defaultAllocator(), rounded + offset, offset) : nullptr;
    if (block == nullptr) {
        char text[256];
        ylStr_format(text, sizeof(text),
                     "Failed to allocate %zu bytes of buffer memory. Size of all buffers: %zu",
                     size_t(rounded), size_t(total));
        ylErr_callFatalHandlerUnformatted("", 0, text);
    }
    uint8_t* data = static_cast<uint8_t*>(block) + offset;
    headerOf(data)[0] = rounded;
    headerOf(data)[1] = offset;
    return data;
}

} // namespace

Buffer::Buffer() : size(0), stride(1), m_lock(0), data(nullptr), owns(0) {}

Buffer::Buffer(uint64_t count, uint64_t stride) : Buffer() {
    this->stride = stride;
    if (count > 0) {
        uint64_t bytes;
        if (__builtin_mul_overflow(count, stride, &bytes)) {
            // A product that overflows becomes the largest size, which makeBlock cannot fit and
            // stops on. The wrapped product could be tiny: 2^61 elements of 16 bytes would wrap to
            // 0.
            bytes = UINT64_MAX;
        }
        adopt(makeBlock(bytes, k_headerSize), bytes);
    }
}

// The copy owns its block even when other only refers to outside memory. An empty other leaves
// data null.
Buffer::Buffer(const Buffer& other) : Buffer() {
    stride = other.stride;
    if (other.size > 0) {
        other.readLock();
        uint8_t* block = makeBlock(other.size, k_headerSize);
        memcpy(block, other.data, other.size);
        other.readUnlock();
        adopt(block, other.size);
    }
}

Buffer::~Buffer() {
    releaseOwned();
}

void* Buffer::bufferAllocate(uint64_t size, uint64_t alignment) {
    return makeBlock(size, alignment);
}

void Buffer::bufferDeallocate(void* data) {
    if (data == nullptr) {
        return;
    }
    // Both header words must be read before the block is freed. They give back the block's start
    // and the exact size that was allocated.
    uint64_t rounded = headerOf(data)[0];
    uint64_t offset = headerOf(data)[1];
    s_sizeOfAllBuffers.fetch_sub(rounded, std::memory_order_relaxed);
    ylAllocator_freeSize(ylMemory_defaultAllocator(), static_cast<uint8_t*>(data) - offset, rounded + offset);
}

// Leaves size as it was, so each caller sets it afterwards. Memory that is not owned is only
// forgotten.
void Buffer::releaseOwned() {
    if (owns && data != nullptr) {
        bufferDeallocate(data);
    }
    data = nullptr;
    owns = 0;
}

// The block must come from makeBlock, since releasing it later reads its header. size keeps the
// exact byte count, not the rounded one.
void Buffer::adopt(uint8_t* block, uint64_t newSize) {
    releaseOwned();
    data = block;
    owns = 1;
    size = newSize;
}

void Buffer::clear() {
    releaseOwned();
    size = 0;
}

void Buffer::resizeAndLoseContents(uint64_t newSize) {
    resizeBufferImpl(newSize);
}

void Buffer::resizeAndKeepContents(uint64_t newSize) {
    if (newSize == size) {
        return;
    }
    uint64_t keep = newSize < size ? newSize : size;
    if (keep == 0) {
        resizeBufferImpl(newSize);
        return;
    }
    YlAllocator* scratch = ylMemory_scratchAllocator();
    // The kept bytes wait in scratch memory, because resizeBufferImpl releases an owned old block
    // before it returns. Going from 100 to 40 bytes parks 40; going from 40 to 100 also parks 40.
    void* kept = ylAllocator_alloc(scratch, keep, 16);
    lockInternal(LockRead);
    memcpy(kept, data, keep);
    unlockRead();
    resizeBufferImpl(newSize);
    lockInternal(LockRestore);
    memcpy(data, kept, keep);
    unlock();
    ylAllocator_freeSize(scratch, kept, keep);
}

void Buffer::resizeBufferImpl(uint64_t newSize) {
    if (newSize > 0) {
        // makeBlock runs before adopt releases the old block, so both exist for a moment.
        adopt(makeBlock(newSize, k_headerSize), newSize);
    } else {
        clear();
    }
}

void Buffer::setData(void* newData, uint64_t newSize, bool newOwns) {
    // Passing the current address returns before the release, which could free the very memory
    // being passed in. Size and ownership then stay as they are.
    if (newData == data) {
        return;
    }
    releaseOwned();
    data = static_cast<uint8_t*>(newData);
    // With newOwns set, the memory must come from bufferAllocate, because its release looks for
    // the header.
    owns = newOwns ? 1 : 0;
    size = newSize;
}

void Buffer::setStride(uint64_t newStride) {
    if (newStride == stride) {
        return;
    }
    uint64_t oldStride = stride;
    stride = newStride;
    if (oldStride == 0 || size < oldStride) {
        return;
    }
    uint64_t bytes;
    // 105 bytes at stride 10 hold 10 whole elements, so a new stride of 16 gives 160 bytes.
    if (__builtin_mul_overflow(size / oldStride, newStride, &bytes)) {
        bytes = UINT64_MAX;
    }
    clear();
    resizeBufferImpl(bytes);
}

uint64_t Buffer::count() const {
    return stride ? size / stride : 0;
}

void* Buffer::lock(Lock mode, uint32_t index, uint32_t) {
    return lockInternal(mode, index, 0, stride);
}

void* Buffer::lockInternal(Lock mode) {
    // Readers add up, so two reads make 8, while a write mode replaces the whole state.
    if (mode == LockRead) {
        m_lock += LockRead;
    } else {
        m_lock = mode;
    }
    return data;
}

void* Buffer::lockInternal(Lock mode, uint32_t index, uint32_t, uint64_t elementStride) {
    return static_cast<uint8_t*>(lockInternal(mode)) + index * elementStride;
}

void Buffer::unlock() {
    // Read counts are multiples of 4 and both write modes are odd, so bit 0 tells which kind of
    // lock is ending.
    if (m_lock & 1) {
        m_lock = 0;
    } else {
        m_lock -= LockRead;
    }
}

void Buffer::unlockRead() {
    m_lock -= LockRead;
}

void Buffer::loadInternal(const void* source, uint64_t newSize) {
    if (newSize == 0) {
        clear();
        return;
    }
    // Copied before the old block goes, so a source inside it stays readable.
    uint8_t* block = makeBlock(newSize, k_headerSize);
    lockInternal(LockWrite);
    memcpy(block, source, newSize);
    adopt(block, newSize);
    unlock();
}

void Buffer::loadInternal(const Buffer& other) {
    // Loading from itself would upset the lock state: the read makes it 4, the inner write sets 1,
    // its unlock 0, and readUnlock would leave -4.
    if (&other == this) {
        return;
    }
    other.readLock();
    loadInternal(other.data, other.size);
    other.readUnlock();
}

void Buffer::loadBuffer(const Buffer& other) {
    loadInternal(other);
}

void Buffer::loadInternal(const void* source, uint64_t count, uint64_t sourceStride,
                          uint64_t destinationStride, uint64_t elementSize, uint64_t sourceOffset,
                          uint64_t destinationOffset) {
    lockInternal(LockWrite);
    const uint8_t* from = static_cast<const uint8_t*>(source) + sourceOffset;
    uint8_t* to = data + destinationOffset;
    for (uint64_t i = 0; i < count; ++i) {
        // Only elementSize bytes of each destination element change. With a destination stride of
        // 32, an offset of 12 and 12-byte elements, the copies fill bytes 12 to 23, then 44 to 55,
        // and leave the rest for other loads.
        memcpy(to + i * destinationStride, from + i * sourceStride, elementSize);
    }
    unlock();
}

void Buffer::loadInterleavedArray(const void* source, uint64_t count, uint64_t sourceStride,
                                  uint64_t elementSize, uint64_t sourceOffset, uint64_t destinationOffset) {
    loadInternal(source, count, sourceStride, stride, elementSize, sourceOffset, destinationOffset);
}

} // namespace yorla
