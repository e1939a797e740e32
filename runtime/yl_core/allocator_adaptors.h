// Small allocators that present themselves as a YlAllocator record, so that
// any container can be handed them: a bump allocator over one range, one that
// spills into a backing allocator, a heap over one range, and allocators that
// carry their buffer inside the object. Each record keeps its state where the
// record's state word stands, and several point into themselves: none can be
// copied or moved. None is synchronised: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yl_runtime/yl_allocator.h"
#include "yl_runtime/yl_allocators.h"

namespace yorla {

// A bump allocator over [heap, heap + size). Nothing is released one by one:
// memory comes back only by reset().
struct LinearAllocatorImpl {
    uintptr_t heapStart;
    uintptr_t heapEnd;
    uintptr_t top;
    uintptr_t newestBlock; // where the most recent allocation starts

    LinearAllocatorImpl() : heapStart(0), heapEnd(0), top(0), newestBlock(0) {}
    LinearAllocatorImpl(void* heap, uint64_t size) { init(heap, size); }
    void init(void* heap, uint64_t size) {
        heapStart = reinterpret_cast<uintptr_t>(heap);
        heapEnd = heapStart + size;
        top = heapStart;
        newestBlock = heapStart;
    }
    // A block whose address + offset is aligned (alignment 0 counts as 1); null,
    // changing nothing, when the range is exhausted.
    void* allocate(uint64_t size, uint64_t alignment, uint64_t offset);
    // Only the newest block changes, in place (growing or shrinking); null otherwise.
    void* resize(void* block, uint64_t oldSize, uint64_t newSize);
    // Does nothing: memory comes back only by reset().
    void deallocate(void*, uint64_t) {}
    void reset() { top = newestBlock = heapStart; }
    void* heap() const { return reinterpret_cast<void*>(heapStart); }
    bool isFromHeap(const void* pointer) const;
    // No effect.
    void assertIsFromHeap(const void*, uint64_t) const {}
};

// What every in-place record shares: it points into itself, so it is neither
// copied nor moved, and it is handed out as the allocator record it begins with.
template <class Kind> struct InPlaceAllocator {
    InPlaceAllocator() = default;
    InPlaceAllocator(const InPlaceAllocator&) = delete;
    InPlaceAllocator& operator=(const InPlaceAllocator&) = delete;
    YlAllocator* allocator() { return reinterpret_cast<YlAllocator*>(static_cast<Kind*>(this)); }
};

// LinearAllocatorImpl as an allocator record: its callbacks get the address of heapStart.
struct LinearAllocator : InPlaceAllocator<LinearAllocator> {
    YlAllocatorCallbacks callbacks;
    LinearAllocatorImpl impl;

    // An empty range: every allocation fails.
    LinearAllocator() : callbacks{allocate, deallocate, resize} {}
    LinearAllocator(void* heap, uint64_t size) : callbacks{allocate, deallocate, resize}, impl(heap, size) {}
    static void* allocate(void* state, uint64_t size, uint64_t alignment);
    static void deallocate(void* state, void* block, uint64_t size);
    static void* resize(void* state, void* block, uint64_t oldSize, uint64_t newSize);
};

template <class Impl> struct BackedAllocator;

// Bumps through its range, then asks the backing allocator (null: the default
// one, taken at the first spill; before the memory system runs, allocations
// that do not fit return null). Blocks inside the range are never released.
template <>
struct BackedAllocator<LinearAllocatorImpl> : InPlaceAllocator<BackedAllocator<LinearAllocatorImpl>> {
    YlAllocatorCallbacks callbacks;
    YlAllocator* backing;
    LinearAllocatorImpl impl;

    // Inline, with the other constructors here: buffered allocators are built in hot paths.
    BackedAllocator(void* heap, uint64_t size, YlAllocator* backingAllocator = nullptr)
        : callbacks{allocate, deallocate, resize}, backing(backingAllocator), impl(heap, size) {}
    static void* allocate(void* state, uint64_t size, uint64_t alignment);
    static void deallocate(void* state, void* block, uint64_t size);
    static void* resize(void* state, void* block, uint64_t oldSize, uint64_t newSize);
};

// The runtime's temporary allocator as an allocator record whose state is the
// YlTempAllocator: bump allocation through a chain of growing blocks (from the
// scratch allocator unless a backing is given), releases that do nothing, and
// in-place growth of the newest block. Never returns null.
struct TempAllocator : InPlaceAllocator<TempAllocator> {
    YlAllocatorCallbacks callbacks;
    YlTempAllocator temp;

    TempAllocator(void* memory, uint64_t size, YlAllocator* backing = nullptr);
    // Gives back the blocks added beyond the first.
    ~TempAllocator();
    static void* allocate(void* state, uint64_t size, uint64_t alignment);
    // Does nothing: the blocks go back when the allocator ends.
    static void deallocate(void* state, void* block, uint64_t size);
    static void* resize(void* state, void* block, uint64_t oldSize, uint64_t newSize);
};

// A TLSF heap over one range as an allocator record whose state is the YlHeap.
// Resizing is in place only. Null memory: the heap maps `size` bytes itself.
struct HeapAllocator : InPlaceAllocator<HeapAllocator> {
    YlAllocatorCallbacks callbacks;
    YlHeap heap;

    HeapAllocator(void* memory, uint64_t size);
    ~HeapAllocator();
    static void* allocate(void* state, uint64_t size, uint64_t alignment);
    static void deallocate(void* state, void* block, uint64_t size);
    static void* resize(void* state, void* block, uint64_t oldSize, uint64_t newSize);
};

// An allocator record whose state word holds the address of another record and
// whose callbacks forward every call to it.
YlAllocator allocator_forwardTo(YlAllocator* inner);

// An allocator kind whose memory lies elsewhere, behind a forwarding record.
template <class Kind> class HeapWrapper {
public:
    HeapWrapper(void* heap, uint64_t size) : m_kind(heap, size) {
        m_record = allocator_forwardTo(m_kind.allocator());
    }
    HeapWrapper(const HeapWrapper&) = delete;
    HeapWrapper& operator=(const HeapWrapper&) = delete;

    YlAllocator* allocator() { return &m_record; }
    Kind& kind() { return m_kind; }

private:
    YlAllocator m_record;
    Kind m_kind;
};

// Carries an N-byte buffer inside the object and serves from it first, so that
// short-lived containers need not touch the heap. It must outlive every
// container that allocates from it.
template <size_t N, class Backing> class BufferedAllocator {
public:
    BufferedAllocator() : m_backing(m_buffer, N) { m_record = allocator_forwardTo(m_backing.allocator()); }
    BufferedAllocator(const BufferedAllocator&) = delete;
    BufferedAllocator& operator=(const BufferedAllocator&) = delete;

    YlAllocator* allocator() { return &m_record; }
    Backing& backing() { return m_backing; }
    uint8_t* buffer() { return m_buffer; }

private:
    YlAllocator m_record;
    Backing m_backing;
    alignas(16) uint8_t m_buffer[N];
};

// Over the temporary allocator the record itself serves: its first block is the
// buffer, after the block's 8-byte link word.
template <size_t N> class BufferedAllocator<N, TempAllocator> {
public:
    BufferedAllocator() : m_temp(m_buffer, N) {}
    BufferedAllocator(const BufferedAllocator&) = delete;
    BufferedAllocator& operator=(const BufferedAllocator&) = delete;

    YlAllocator* allocator() { return m_temp.allocator(); }
    TempAllocator& backing() { return m_temp; }
    uint8_t* buffer() { return m_buffer; }

private:
    TempAllocator m_temp;
    alignas(16) uint8_t m_buffer[N];
};

} // namespace yorla
