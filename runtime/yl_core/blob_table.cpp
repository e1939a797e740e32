/*
 * Holds keys and values as two parallel arrays of raw fixed-size entries, where a key's index is
 * also its value's. The arrays are either the caller's, set by init, or share one block made by
 * resize and released by dispose. Sizes are not stored, so each lookup must be given the key size
 * the table was filled with.
 */
#include "yl_core/blob_table.h"

#include <cstring>

#include "yl_runtime/yl_memory.h"

namespace yorla {

void BlobTable::init(void* keyArray, void* valueArray, uint64_t entries) {
    keys = keyArray;
    values = valueArray;
    count = entries;
}

void BlobTable::resize(uint64_t keySize, uint64_t keyAlignment, uint64_t valueSize, uint64_t valueAlignment,
                       uint64_t entries, YlAllocator* allocator) {
    // The old arrays are forgotten, not freed, so an owned block must be disposed of before
    // resizing.
    keys = nullptr;
    values = nullptr;
    count = entries;
    if (entries == 0) {
        return;
    }
    if (!allocator) {
        allocator = ylMemory_defaultAllocator();
    }
    uint64_t valueAlign = valueAlignment ? valueAlignment : 1;
    uint64_t keyBytes, valueBytes, bytes;
    // Three 4-byte keys with 8-byte values aligned to 8 ask for 12 + 24 + 7 = 43 bytes. In a block
    // at 0x1000 the keys end at 0x100C and the values start at 0x1010, so the 7 spare bytes cover
    // the gap.
    if (__builtin_mul_overflow(entries, keySize, &keyBytes) ||
        __builtin_mul_overflow(entries, valueSize, &valueBytes) ||
        __builtin_add_overflow(keyBytes, valueBytes, &bytes) ||
        __builtin_add_overflow(bytes, valueAlign - 1, &bytes)) {
        ylMemory_outOfMemory(UINT64_MAX);
    }
    void* block = ylAllocator_alloc(allocator, bytes, keyAlignment);
    if (!block) {
        ylMemory_outOfMemory(bytes);
    }
    keys = block;
    uintptr_t afterKeys = reinterpret_cast<uintptr_t>(block) + keyBytes;
    values = reinterpret_cast<void*>(ylMemory_addressAlign(afterKeys, valueAlign));
}

void BlobTable::initCopy(const void* keyArray, uint64_t keySize, uint64_t keyAlignment,
                         const void* valueArray, uint64_t valueSize, uint64_t valueAlignment,
                         uint64_t entries, YlAllocator* allocator) {
    resize(keySize, keyAlignment, valueSize, valueAlignment, entries, allocator);
    if (entries > 0) {
        memcpy(keys, keyArray, entries * keySize);
        memcpy(values, valueArray, entries * valueSize);
    }
}

int64_t BlobTable::findIndexLinear(const void* key, uint64_t keySize) const {
    const uint8_t* at = static_cast<const uint8_t*>(keys);
    for (uint64_t i = 0; i < count; ++i, at += keySize) {
        if (memcmp(at, key, keySize) == 0) {
            return static_cast<int64_t>(i);
        }
    }
    return -1;
}

// Needs the keys in ascending memcmp order, which is byte order: little-endian 256 (00 01) sorts
// before 1 (01 00). Among equal keys, whichever is probed first is returned.
int64_t BlobTable::findIndexBinary(const void* key, uint64_t keySize) const {
    const uint8_t* base = static_cast<const uint8_t*>(keys);
    uint64_t low = 0;
    uint64_t high = count;
    while (low < high) {
        uint64_t middle = low + (high - low) / 2;
        int order = memcmp(key, base + middle * keySize, keySize);
        if (order == 0) {
            return static_cast<int64_t>(middle);
        }
        if (order > 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low < count && memcmp(base + low * keySize, key, keySize) == 0) {
        return static_cast<int64_t>(low);
    }
    return -1;
}

void BlobTable::dispose(YlAllocator* allocator) {
    // A null allocator leaves the table as it is, unlike in resize, where it means the default
    // one.
    if (count == 0 || !allocator) {
        return;
    }
    ylAllocator_freeSize(allocator, keys, 0);
    keys = nullptr;
    values = nullptr;
    count = 0;
}

} // namespace yorla
