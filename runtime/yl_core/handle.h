// Handles to pooled objects: a slot index and a generation in one unsigned
// integer, so that a handle kept after its object was released is recognised
// as stale. A pool remembers each slot's generation; its slots are plain data.
#pragma once

#include <atomic>
#include <cstdint>

#include "yl_core/dynarray.h"

namespace yorla {

// Handle kinds. Each keeps its handles apart from the others' and has its own
// generation counter.
struct TagTextureHandle {};
struct TagBufferHandle {};
struct TagShaderHandle {};
struct TagPipelineHandle {};
struct TagRenderBufferHandle {};
struct TagRenderContextHandle {};
struct TagIMPipelineHandle {};
struct HandleTagAsset {};
struct HandleTagResource {};
struct HandleTagRemoteFile {};
struct HandleTagLeaderboardRequest {};
struct HandleTagUserPic {};
struct HandleTagCoroutine {};
struct HandleTagEntityFilter {};
struct TagTweenHandle {};
struct TagInputDeviceHandle {}; // with the 8-bit layout: 32 slots, generations 1 to 7

// The slot index in the low IndexBits bits, the generation above them. 0 is the
// null handle: generation 0 means no object.
template <class Int, unsigned IndexBits, unsigned GenerationBits, class Tag> struct HandleT {
    static_assert(IndexBits + GenerationBits == sizeof(Int) * 8);
    using IntType = Int;
    using TagType = Tag;
    static constexpr unsigned k_indexBits = IndexBits;
    static constexpr unsigned k_generationBits = GenerationBits;
    static constexpr uint32_t k_indexMask = (1u << IndexBits) - 1;
    static constexpr uint32_t k_generationLimit = 1u << GenerationBits; // first value that does not fit
    static constexpr uint32_t k_slotLimit = 1u << IndexBits;

    Int value = 0;

    uint32_t index() const { return value & k_indexMask; }
    uint32_t generation() const { return static_cast<uint32_t>(value) >> IndexBits; }
    bool isNull() const { return value == 0; }
    static HandleT make(uint32_t generation, uint32_t index) {
        return HandleT{static_cast<Int>(generation << IndexBits | (index & k_indexMask))};
    }
    bool operator==(const HandleT&) const = default;
};

// Stamps the handle with slot `index` and the next generation of H's kind. One
// counter per kind, shared by all its pools and safe to draw from any thread:
// 1, 2, ..., the largest generation, then 1 again.
template <class H> void handle_setIndex(H& handle, int index) {
    static std::atomic<uint32_t> s_idCounter{0};
    uint32_t current = s_idCounter.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        next = current + 1 < H::k_generationLimit ? current + 1 : 1;
    } while (!s_idCounter.compare_exchange_weak(current, next, std::memory_order_relaxed));
    handle = H::make(next, static_cast<uint32_t>(index));
}

// Stops the program with "Array index out of bounds" unless index < count.
void array_fatalBoundsCheck(uint64_t index, uint64_t count);

// The type-erased pool: items, one generation per slot (0: free) and a stack of
// free slot indices. Not synchronised: owners guard it or keep it on one thread.
struct HandleArrayImpl {
    DynArrayImpl items;
    DynArrayImpl generations;
    DynArrayImpl freeIndices;

    // An empty pool without storage.
    void init(uint16_t itemSize, uint16_t itemAlignment);
    // The slot for a new handle: the last released one, else a new slot at the end.
    // Neither its generation nor its item is written here. A new slot beyond
    // `slotLimit` (the layout's index range) stops with "Handle array full".
    uint32_t acquire(YlAllocator** allocator, uint32_t slotLimit);
    // Frees the slot; the generation is not consulted.
    void release(uint32_t index, uint32_t generation, YlAllocator** allocator);
    // The slot's item; a null, stale or out-of-range handle stops with "Invalid handle".
    void* dereference(uint32_t index, uint32_t generation) const;
    bool isValid(uint32_t index, uint32_t generation) const;
    // Reserves exactly n in each of the three arrays.
    void reserve(uint32_t n, YlAllocator** allocator);
    // Forgets every slot; storage is kept.
    void clear();
    void swap(HandleArrayImpl& other);
    uint32_t slotCount() const { return generations.count; }
    uint32_t liveCount() const { return generations.count - freeIndices.count; }
    uint32_t generationAt(uint32_t index) const {
        return static_cast<const uint32_t*>(generations.data)[index];
    }
    // Logs one error entry naming the bytes and handles still live.
    void reportLeaks() const;
    // reportLeaks, then releases the three blocks.
    void dispose(YlAllocator* allocator);
};

// The typed pool. Null allocator: the default one, written into the field at
// the first growth.
template <class T, class H> class HandleArray {
    static_assert(std::is_trivially_copyable_v<T>, "pool items are moved as bytes");

public:
    explicit HandleArray(YlAllocator* allocator = nullptr) : m_allocator(allocator) {
        m_impl.init(sizeof(T), alignof(T));
    }
    ~HandleArray() { dispose(); }
    HandleArray(const HandleArray&) = delete;
    HandleArray& operator=(const HandleArray&) = delete;

    // A live slot stamped with a new generation; the caller fills the item next.
    H acquire() {
        uint32_t index = m_impl.acquire(&m_allocator, H::k_slotLimit);
        H handle;
        handle_setIndex(handle, static_cast<int>(index));
        static_cast<uint32_t*>(m_impl.generations.data)[index] = handle.generation();
        return handle;
    }
    // Does not test the handle: owners test it first where a stale one may arrive.
    void release(H handle) { m_impl.release(handle.index(), handle.generation(), &m_allocator); }
    // Never stops the program.
    bool isValid(H handle) const { return m_impl.isValid(handle.index(), handle.generation()); }
    T* get(H handle) const {
        return static_cast<T*>(m_impl.dereference(handle.index(), handle.generation()));
    }

    // Iteration: slots 0 to slotCount() - 1; a free slot gives the null handle.
    uint32_t slotCount() const { return m_impl.slotCount(); }
    uint32_t liveCount() const { return m_impl.liveCount(); }
    H handleAt(uint32_t slot) const {
        uint32_t generation = m_impl.generationAt(slot);
        return generation ? H::make(generation, slot) : H{};
    }
    T* itemAt(uint32_t slot) const { return static_cast<T*>(m_impl.items.get(slot)); }

    void reserve(uint32_t n) { m_impl.reserve(n, &m_allocator); }
    void clear() { m_impl.clear(); }
    void dispose() { m_impl.dispose(m_allocator); }
    YlAllocator* allocator() const { return m_allocator; }
    HandleArrayImpl& impl() { return m_impl; }

private:
    HandleArrayImpl m_impl;
    YlAllocator* m_allocator;
};

} // namespace yorla
