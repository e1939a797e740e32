// What the loading scheduler and the manifest's walks share: a set of asset
// ids in scratch memory. One thread uses a set.
#pragma once

#include <cstdint>
#include <cstring>

#include "yl_assets/asset_id.h"
#include "yl_runtime/yl_allocator.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

// A set of asset ids, so that lists of many assets cost no quadratic scan:
// open addressing over a power-of-two table at most half full, in
// scratch memory. Id 0 is kept apart, being the empty mark.
class AssetIdSet {
public:
    explicit AssetIdSet(uint32_t expected) {
        uint32_t size = 16;
        while (size < 2 * expected) {
            size *= 2;
        }
        allocate(size);
    }
    ~AssetIdSet() { ylAllocator_freeSize(ylMemory_scratchAllocator(), m_table, uint64_t(m_mask + 1) * 8); }
    AssetIdSet(const AssetIdSet&) = delete;
    AssetIdSet& operator=(const AssetIdSet&) = delete;

    // True when the id was not in the set yet.
    bool insert(AssetID id) {
        if (id.value == 0) {
            bool was = m_zero;
            m_zero = true;
            return !was;
        }
        if (2 * (m_count + 1) > m_mask + 1) {
            grow();
        }
        uint64_t* slot = find(id.value);
        if (*slot == id.value) {
            return false;
        }
        *slot = id.value;
        ++m_count;
        return true;
    }

    bool contains(AssetID id) {
        return id.value == 0 ? m_zero : *find(id.value) == id.value;
    }

private:
    void allocate(uint32_t size) {
        m_table = static_cast<uint64_t*>(ylAllocator_alloc(ylMemory_scratchAllocator(), uint64_t(size) * 8, 16));
        memset(m_table, 0, uint64_t(size) * 8);
        m_mask = size - 1;
    }
    uint64_t* find(uint64_t id) {
        uint32_t i = uint32_t((id * 0x9E3779B97F4A7C15ull) >> 32) & m_mask;
        while (m_table[i] != 0 && m_table[i] != id) {
            i = (i + 1) & m_mask;
        }
        return &m_table[i];
    }
    void grow() {
        uint64_t* old = m_table;
        uint32_t oldSize = m_mask + 1;
        allocate(oldSize * 2);
        for (uint32_t i = 0; i < oldSize; ++i) {
            if (old[i] != 0) {
                *find(old[i]) = old[i];
            }
        }
        ylAllocator_freeSize(ylMemory_scratchAllocator(), old, uint64_t(oldSize) * 8);
    }

    uint64_t* m_table = nullptr;
    uint32_t m_mask = 0;
    uint32_t m_count = 0;
    bool m_zero = false;
};

} // namespace yorla
