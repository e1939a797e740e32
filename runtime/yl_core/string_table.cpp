#include "yl_core/string_table.h"

#include <cstring>

namespace yorla {

void StringTable::setData(const void* newBlob, YlAllocator* newAllocator) {
    if (allocator && blob && newBlob != blob) {
        ylAllocator_freeSize(allocator, const_cast<uint8_t*>(blob), 0);
    }
    blob = static_cast<const uint8_t*>(newBlob);
    allocator = newAllocator;
}

void StringTable::dispose() {
    if (allocator && blob) {
        ylAllocator_freeSize(allocator, const_cast<uint8_t*>(blob), 0);
    }
    blob = nullptr;
}

uint32_t StringTable::count() const {
    if (!blob) {
        return 0;
    }
    StringTableHeader header;
    memcpy(&header, blob, sizeof(header));
    return header.count;
}

// The block is aligned to 4 only: entries are copied out, never read in place.
StringTableEntry StringTable::entry(int i) const {
    StringTableEntry entry;
    memcpy(&entry, blob + sizeof(StringTableHeader) + uint64_t(i) * sizeof(StringTableEntry), sizeof(entry));
    return entry;
}

int StringTable::find(uint64_t hash) const {
    uint32_t n = count();
    if (n == 0) {
        return -1;
    }
    const uint8_t* at = blob + sizeof(StringTableHeader);
    for (uint32_t i = 0; i < n; ++i, at += sizeof(StringTableEntry)) {
        uint64_t entryHash;
        memcpy(&entryHash, at, sizeof(entryHash));
        if (entryHash == hash) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

StringView StringTable::at(int i) const {
    StringTableEntry e = entry(i);
    return StringView(reinterpret_cast<const char*>(blob) + e.offset, uint64_t(e.length));
}

const char* StringTable::cStringAt(int i) const {
    return reinterpret_cast<const char*>(blob) + entry(i).offset;
}

const char* StringTable::lookupCString(uint64_t hash) const {
    int i = find(hash);
    return i == -1 ? nullptr : cStringAt(i);
}

} // namespace yorla
