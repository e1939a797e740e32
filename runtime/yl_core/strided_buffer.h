// Raw bytes seen as an array of elements of a fixed stride, with lock-state
// bookkeeping for its users. Owned blocks come from the default allocator
// behind a 16-byte header that holds the block's rounded size; every buffer
// block counts in s_sizeOfAllBuffers. A buffer is not synchronised; the total
// is, so buffers may be made and released on any thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace yorla {

// Bytes held by all buffer blocks: each block counts its size rounded up to 16.
extern std::atomic<uint64_t> s_sizeOfAllBuffers;

class Buffer {
public:
    // Reads count in steps of 4; the modes with bit 0 set are write modes.
    enum Lock : int32_t {
        LockWrite = 1,
        LockRestore = 3, // while resizeAndKeepContents copies the kept bytes back
        LockRead = 4,
    };

    Buffer();
    // count × stride bytes, not initialised; an owned block when count > 0.
    Buffer(uint64_t count, uint64_t stride);
    // Its own block with a copy of other's bytes, same size and stride.
    Buffer(const Buffer& other);
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer();

    // A block of size bytes at the given alignment (16 when smaller), counted
    // in the total; returns the address of its bytes. Failure is fatal.
    static void* bufferAllocate(uint64_t size, uint64_t alignment);
    // Releases a block from bufferAllocate and takes it off the total.
    static void bufferDeallocate(void* data);

    // Releases an owned block; no data, size 0.
    void clear();
    void resizeAndLoseContents(uint64_t size);
    // Keeps the first min(old, new) bytes; the rest is not initialised.
    void resizeAndKeepContents(uint64_t size);
    // A fresh block of size bytes (none for 0) in place of the old one.
    void resizeBufferImpl(uint64_t size);
    // Adopts outside memory or a block; an owned current block is released
    // first. The stride stays.
    void setData(void* data, uint64_t size, bool owns);
    // Keeps the element count: a buffer holding at least one element gets a
    // fresh, uninitialised block of count × stride bytes.
    void setStride(uint64_t stride);
    // Whole elements (0 for stride 0).
    uint64_t count() const;

    // Bookkeeping only: nothing waits or refuses. Indexes are not checked, and
    // count is not used.
    void* lock(Lock mode, uint32_t index, uint32_t count);
    void* lockInternal(Lock mode);
    void* lockInternal(Lock mode, uint32_t index, uint32_t count, uint64_t stride);
    // Ends a write lock (state 0) or one read lock.
    void unlock();
    void unlockRead();

    // A new block holding size bytes of source (none for 0).
    void loadInternal(const void* source, uint64_t size);
    void loadInternal(const Buffer& other);
    void loadBuffer(const Buffer& other);
    // For each of count elements, elementSize bytes from source + sourceOffset
    // + i × sourceStride to data + destinationOffset + i × destinationStride.
    // Nothing is checked and the size stays.
    void loadInternal(const void* source, uint64_t count, uint64_t sourceStride, uint64_t destinationStride,
                      uint64_t elementSize, uint64_t sourceOffset, uint64_t destinationOffset);
    // The same with the buffer's stride as the destination stride.
    void loadInterleavedArray(const void* source, uint64_t count, uint64_t sourceStride, uint64_t elementSize,
                              uint64_t sourceOffset, uint64_t destinationOffset);

    uint64_t size;
    uint64_t stride;
    mutable int32_t m_lock; // the lock state; readers of a const buffer count too
    uint8_t* data;
    uint8_t owns;

private:
    void adopt(uint8_t* block, uint64_t size);
    void releaseOwned();
    void readLock() const { m_lock += LockRead; }
    void readUnlock() const { m_lock -= LockRead; }
};

} // namespace yorla
