/*
 * Hands out runs of two parallel vertex arrays to numbered slots and moves a run when its slot
 * outgrows it. Growth happens in implSetVertexCount, which asks findFree for a released run and
 * otherwise appends; release and the append path feed the free list through addFree. Slots refer
 * to vertices by index, not by pointer, so the arrays may be reallocated when they grow, and both
 * must be resized and shifted together. The m_firstFree bounds only shorten the search, but each
 * must stay at or below the first entry of its bucket, so whatever puts a run into freeList also
 * calls noteFree.
 */
#include "yl_graphics/vertex_pool.h"

#include <cstring>

#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

namespace {

constexpr uint64_t k_maxElements = 65535; // first, count and capacity are u16
constexpr uint32_t k_initialReserve = 8192;
constexpr Vector3 k_zero{0.0f, 0.0f, 0.0f};

// Capacity 5 maps to bucket 5, while 16 and 300 both map to the shared last bucket, 16.
uint32_t fitBucket(uint32_t capacity) {
    return capacity < VertexPool::k_exactBuckets ? capacity : VertexPool::k_exactBuckets;
}

// Copies a run inside one array; the ranges of two distinct runs never
// overlap, but memmove costs nothing extra here.
void copyRun(DynArray<Vector3>& array, uint32_t to, uint32_t from, uint32_t count) {
    // Deleting a run's last vertex passes a count of 0 with a source index that may be one past
    // the array's end, so get must not be reached then.
    if (count != 0) {
        // deleteVertex shifts by one vertex, so its two ranges do overlap and memcpy would not do.
        memmove(array.get(to), array.get(from), static_cast<size_t>(count) * sizeof(Vector3));
    }
}

} // namespace

VertexPool::~VertexPool() {
    dispose();
}

void VertexPool::init(uint32_t count, YlAllocator* allocator_) {
    if (count > k_maxElements + 1) {
        ylAssert_terminate();
    }
    // Must come before the allocator is replaced: an old table goes back to the allocator it came
    // from.
    dispose();
    allocator = allocator_ ? allocator_ : ylMemory_defaultAllocator();
    uint64_t bytes = static_cast<uint64_t>(count) * sizeof(VertexPoolSlot);
    if (bytes != 0) {
        slots = static_cast<VertexPoolSlot*>(ylAllocator_alloc(allocator, bytes, alignof(VertexPoolSlot)));
        if (!slots) {
            ylMemory_outOfMemory(bytes);
        }
        memset(slots, 0, bytes);
    }
    slotCount = count;
    *freeList.allocatorField() = allocator;
    *positions.allocatorField() = allocator;
    *companions.allocatorField() = allocator;
    positions.reserve(k_initialReserve);
    companions.reserve(k_initialReserve);
}

void VertexPool::dispose() {
    if (slots) {
        ylAllocator_freeSize(allocator, slots, slotCount * sizeof(VertexPoolSlot));
    }
    slots = nullptr;
    slotCount = 0;
    freeList.dispose();
    forgetFree();
    positions.dispose();
    companions.dispose();
}

void VertexPool::addFree(const VertexPoolSlot& run) {
    // Noted before the push, while count() is still the index the new entry will get.
    noteFree(freeList.count(), run.capacity);
    freeList.push_back(run);
}

// Only ever lowers a bound. One that is too low costs search time; one that is too high would hide
// a free run.
void VertexPool::noteFree(uint32_t index, uint32_t capacity) {
    uint32_t& first = m_firstFree[fitBucket(capacity)];
    first = index < first ? index : first;
}

void VertexPool::forgetFree() {
    for (uint32_t& first : m_firstFree) {
        first = UINT32_MAX;
    }
}

// Best fit, on equal capacities the earlier entry, so an exact fit ends the
// search. It starts at the first entry that may fit; what it finds lets it
// raise the bounds of the exact buckets it has seen the whole of.
uint32_t VertexPool::findFree(uint32_t n) {
    // With free capacities 12, 5, 8 and n = 6, the search starts at index 0, takes 12, skips 5 and
    // settles on 8 at index 2. Buckets 6 and 7 are then marked empty, bucket 8 starts at index 3,
    // and bucket 12 keeps its bound because it was not searched for.
    uint32_t entries = freeList.count();
    uint32_t bucket = fitBucket(n);
    uint32_t start = UINT32_MAX;
    for (uint32_t b = bucket; b < k_fitBuckets; ++b) {
        start = m_firstFree[b] < start ? m_firstFree[b] : start;
    }
    uint32_t best = entries;
    uint32_t bestCapacity = UINT32_MAX;
    for (uint32_t i = start; i < entries && bestCapacity != n; ++i) {
        uint32_t capacity = freeList[i].capacity;
        if (capacity >= n && capacity < bestCapacity) {
            best = i;
            bestCapacity = capacity;
        }
    }
    // From start on no entry holds a capacity in [n, bestCapacity), and
    // before start none lies in these buckets at all: the exact buckets of
    // that range are empty.
    uint32_t end;
    if (best == entries) {
        // For n = 40 a failed search proves nothing about runs of 16 to 39, which share the last
        // bucket, so that bucket is cleared only when n is at most 16.
        end = n <= k_exactBuckets ? k_fitBuckets : bucket;
    } else {
        uint32_t found = fitBucket(bestCapacity);
        end = found < k_exactBuckets ? found : (n < k_exactBuckets ? k_exactBuckets : bucket);
        if (found < k_exactBuckets) {
            m_firstFree[found] = best + 1; // the caller takes entry `best`
        }
    }
    for (uint32_t b = bucket; b < end; ++b) {
        m_firstFree[b] = UINT32_MAX;
    }
    return best;
}

void VertexPool::allocate(uint32_t slot) {
    if (slot >= slotCount) {
        ylAssert_terminate();
    }
    slots[slot] = VertexPoolSlot{};
}

void VertexPool::release(uint32_t slot) {
    if (slot >= slotCount) {
        ylAssert_terminate();
    }
    VertexPoolSlot& record = slots[slot];
    // A slot without a run has nothing to give back; it is not marked released and stays usable
    // without allocate.
    if (record.capacity == 0) {
        return;
    }
    record.count = 0;
    record.reserved = 1;
    addFree(record);
}

void VertexPool::setVertexCount(uint32_t slot, uint32_t n) {
    implSetVertexCount(slot, n);
}

void VertexPool::implSetVertexCount(uint32_t slot, uint32_t n) {
    if (slot >= slotCount || slots[slot].reserved != 0) {
        ylAssert_terminate();
    }
    VertexPoolSlot& record = slots[slot];
    // An unchanged count returns before the dirty flag is touched.
    if (n == record.count) {
        return;
    }
    if (n > record.capacity) {
        uint32_t length = positions.count();
        // In an empty pool a zeroed slot passes this test too (0 + 0 == 0), so the first run
        // starts at index 0.
        if (static_cast<uint64_t>(record.first) + record.capacity == length) {
            // The last run grows in place.
            if (static_cast<uint64_t>(record.first) + n > k_maxElements) {
                ylAssert_terminate();
            }
            positions.resize(record.first + n, k_zero);
            companions.resize(record.first + n, k_zero);
            record.capacity = static_cast<uint16_t>(n);
        } else {
            uint32_t entries = freeList.count();
            uint32_t best = findFree(n);
            if (best != entries) {
                VertexPoolSlot& entry = freeList[best];
                // Copied before the records are swapped, while record.first still names the old
                // run. Only the vertices in use move.
                copyRun(positions, entry.first, record.first, record.count);
                copyRun(companions, entry.first, record.first, record.count);
                VertexPoolSlot taken = entry;
                // The old run takes over the list entry, so nothing is removed from the list. A
                // slot that had no run leaves an entry of capacity 0, which no search returns
                // because n is at least 1 here.
                entry = record;
                record = taken;
                record.reserved = 0; // the run was a released slot's
                noteFree(best, entry.capacity);
            } else {
                // With length 65000, n = 535 still fits and 536 stops the program.
                if (static_cast<uint64_t>(length) + n > k_maxElements) {
                    ylAssert_terminate();
                }
                if (record.capacity != 0) {
                    VertexPoolSlot old = record;
                    old.count = 0;
                    addFree(old);
                }
                positions.resize(length + n, k_zero);
                companions.resize(length + n, k_zero);
                // The old run is already on the free list, but its vertices are still intact, and
                // the destination exists only after the resize.
                copyRun(positions, length, record.first, record.count);
                copyRun(companions, length, record.first, record.count);
                record.first = static_cast<uint16_t>(length);
                record.capacity = static_cast<uint16_t>(n);
            }
        }
    }
    // Growth within the capacity, or into a reused run, does not clear the added vertices: they
    // hold whatever the run held there before.
    record.count = static_cast<uint16_t>(n);
    record.dirty = 1;
}

void VertexPool::setPosition(uint32_t slot, uint32_t vertex, const Vector3& position) {
    if (slot >= slotCount || vertex >= slots[slot].count) {
        ylAssert_terminate();
    }
    positions[slots[slot].first + vertex] = position;
    slots[slot].dirty = 1;
}

void VertexPool::deleteVertex(uint32_t slot, uint32_t vertex) {
    if (slot >= slotCount || vertex >= slots[slot].count) {
        ylAssert_terminate();
    }
    VertexPoolSlot& record = slots[slot];
    uint32_t at = record.first + vertex;
    // For count 5 and vertex 1, three vertices move down by one and the count becomes 4.
    uint32_t after = record.count - vertex - 1;
    copyRun(positions, at, at + 1, after);
    copyRun(companions, at, at + 1, after);
    --record.count;
}

void VertexPool::createSnapshot(VertexPoolSnapshot& snapshot) const {
    // An array that has a block keeps its allocator; one without gets the pool's.
    if (snapshot.entries.data()) {
        snapshot.entries.clear();
    } else {
        *snapshot.entries.allocatorField() = allocator;
    }
    if (snapshot.positions.data()) {
        snapshot.positions.clear();
    } else {
        *snapshot.positions.allocatorField() = allocator;
    }
    uint32_t live = 0;
    uint32_t total = 0;
    for (uint64_t i = 0; i < slotCount; ++i) {
        if (slots[i].count != 0) {
            ++live;
            total += slots[i].count;
        }
    }
    snapshot.entries.reserve(live);
    snapshot.positions.reserve(total);
    for (uint64_t i = 0; i < slotCount; ++i) {
        const VertexPoolSlot& record = slots[i];
        if (record.count != 0) {
            // Read before the run is added, so it is the run's start. Slots 2 and 5 with 3 and 4
            // vertices give entries {2, 0, 3} and {5, 3, 4}.
            uint16_t at = static_cast<uint16_t>(snapshot.positions.count());
            snapshot.entries.push_back({static_cast<uint16_t>(i), at, record.count});
            snapshot.positions.add(positions.data() + record.first, record.count);
        }
    }
}

void VertexPool::restoreSnapshot(const VertexPoolSnapshot& snapshot) {
    // All entries are checked before anything in the pool is overwritten.
    for (const VertexPoolSnapshotEntry& entry : snapshot.entries) {
        if (entry.slot >= slotCount) {
            ylAssert_terminate();
        }
    }
    positions.assign(snapshot.positions.begin(), snapshot.positions.end());
    companions.assign(positions.begin(), positions.end());
    // The listed runs describe the old layout and would overlap the restored ones.
    freeList.clear();
    forgetFree();
    if (slotCount != 0) {
        memset(slots, 0, slotCount * sizeof(VertexPoolSlot));
    }
    for (const VertexPoolSnapshotEntry& entry : snapshot.entries) {
        // With no spare capacity, the first growth of any run but the last has to move it.
        slots[entry.slot] = VertexPoolSlot{entry.first, entry.count, entry.count, 1, 0};
    }
}

void VertexPool::destroySnapshot(VertexPoolSnapshot& snapshot) {
    snapshot.entries.dispose();
    snapshot.positions.dispose();
    *snapshot.entries.allocatorField() = nullptr;
    *snapshot.positions.allocatorField() = nullptr;
}

// Checks nothing.
void VertexPool::assertConsistency() const {}

// Checks nothing.
void VertexPool::assertConsistency(float) const {}

} // namespace yorla
