// Many variable-length runs of vertex positions (slots) kept in two shared
// arrays, so that runs whose length changes share storage. Released runs are
// reused best-fit; a run that must grow moves to a free run or to the end.
// A snapshot is a compact copy of every live run. Not thread-safe.
#pragma once

#include <cstdint>

#include "yl_core/dynarray.h"
#include "yl_core/yl_math_types.h"

namespace yorla {

struct VertexPoolSlot {
    uint16_t first;    // first vertex in the arrays
    uint16_t count;    // vertices in use
    uint16_t capacity; // run reserved: first .. first + capacity - 1
    uint8_t dirty;     // for the consumer: set by every change, cleared by allocate
    uint8_t reserved;  // 1 while released and not yet allocated again
};

static_assert(sizeof(VertexPoolSlot) == 8 && alignof(VertexPoolSlot) == 2);

struct VertexPoolSnapshotEntry {
    uint16_t slot;
    uint16_t first; // into the snapshot's positions
    uint16_t count;
};

static_assert(sizeof(VertexPoolSnapshotEntry) == 6);

struct VertexPoolSnapshot {
    DynArray<VertexPoolSnapshotEntry> entries;
    DynArray<Vector3> positions;
};

// Both arrays stay below 65536 elements: growth that would reach it, a slot
// or vertex out of range, and a count change on a released slot not reset by
// allocate stop the program (assertion).
class VertexPool {
public:
    VertexPool() = default;
    ~VertexPool();
    VertexPool(const VertexPool&) = delete;
    VertexPool& operator=(const VertexPool&) = delete;

    // A zeroed table of slotCount slots (at most 65536, what a snapshot entry
    // can name) and room for 8192 vertices; null allocator: the default one.
    void init(uint32_t slotCount, YlAllocator* allocator);
    // Returns the table and the arrays' blocks; the pool is empty afterwards.
    void dispose();

    // Resets the slot to all zero: no run yet, not dirty.
    void allocate(uint32_t slot);
    // A slot with a capacity gets count 0 and its run goes to the free list;
    // it keeps first and capacity and must be allocated before further use.
    void release(uint32_t slot);
    void setVertexCount(uint32_t slot, uint32_t n);
    void setPosition(uint32_t slot, uint32_t vertex, const Vector3& position);
    // The later vertices move down in both arrays; capacity and dirty stay.
    void deleteVertex(uint32_t slot, uint32_t vertex);

    // Every slot with vertices, in slot order; capacities, the free list, the
    // companion array and the dirty flags are not kept.
    void createSnapshot(VertexPoolSnapshot& snapshot) const;
    // Packs the snapshot's runs in slot order with capacity = count, all of
    // them dirty; the companion array becomes a copy of the positions, the
    // free list is emptied and every other slot zeroed.
    void restoreSnapshot(const VertexPoolSnapshot& snapshot);
    // Returns both blocks and forgets their allocators.
    void destroySnapshot(VertexPoolSnapshot& snapshot);

    void assertConsistency() const;
    void assertConsistency(float tolerance) const;

    // The resize rules: equal count, within capacity, last run grown in
    // place, move to the best-fitting free run, move to the end.
    void implSetVertexCount(uint32_t slot, uint32_t n);

    VertexPoolSlot* slots = nullptr;
    uint64_t slotCount = 0;
    DynArray<VertexPoolSlot> freeList; // released runs (first and capacity); changed by the pool only
    DynArray<Vector3> positions;
    DynArray<Vector3> companions; // as long as positions, indexed alike
    YlAllocator* allocator = nullptr;

    // Search hints: capacities 0..15 each have a bucket, larger ones share one.
    static constexpr uint32_t k_exactBuckets = 16;
    static constexpr uint32_t k_fitBuckets = k_exactBuckets + 1;

private:
    void addFree(const VertexPoolSlot& run);
    void noteFree(uint32_t index, uint32_t capacity);
    void forgetFree();
    uint32_t findFree(uint32_t n);

    // Per bucket, no free entry of it lies before this index (UINT32_MAX: none
    // at all), so that a search skips the runs too small for it.
    uint32_t m_firstFree[k_fitBuckets] = {UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX,
                                          UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX,
                                          UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX,
                                          UINT32_MAX, UINT32_MAX};
};

} // namespace yorla
