/*
 * Packs an interner's texts into one self-contained block and serves lookups straight out of it.
 * Saving emits header, entries and texts in one forward pass over the sink; loading checks the
 * sizes, reads the rest in one go, verifies the entries and only then hands the block to the
 * table. A lookup goes from a hash to an entry index and from there to an offset counted from the
 * block's start, so nothing has to be patched after loading.
 */
#include "yl_core/string_table.h"

#include <cstring>

#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

void StringTable::setData(const void* newBlob, YlAllocator* newAllocator) {
    // The old blob goes back to the allocator it came with, so this runs before either field is
    // overwritten. Passing the current blob again only swaps the allocator.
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
    // Nothing checks i here, so the -1 that find gives for a miss must be caught earlier, as
    // lookupCString does.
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
        // The hash is the entry's first field, so its first eight bytes are enough for the scan.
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

namespace yorla {

void StringTableS11n::save(ByteSink& sink, const StringInterner& interner) {
    uint32_t n = interner.count();
    auto textOf = [&](uint32_t i) { return interner.at(i) ? interner.at(i) : ""; };
    // The header is written first, so the total has to be known before any text is. For the texts
    // "ab" and "" it is 16 + 32 + 3 + 1 = 52, with the texts at offsets 48 and 51.
    uint32_t total = 16 + 16 * n;
    for (uint32_t i = 0; i < n; ++i) {
        total += uint32_t(strlen(textOf(i))) + 1;
    }
    StringTableHeader header{k_stringTableMagic, k_stringTableVersion, n, total};
    sink.write(&header, sizeof(header));
    uint32_t offset = 16 + 16 * n;
    for (uint32_t i = 0; i < n; ++i) {
        const char* text = textOf(i);
        uint32_t length = uint32_t(strlen(text));
        StringTableEntry entry{stringInterner_hash(text, length), offset, length};
        sink.write(&entry, sizeof(entry));
        offset += length + 1;
    }
    for (uint32_t i = 0; i < n; ++i) {
        const char* text = textOf(i);
        sink.write(text, strlen(text) + 1);
    }
}

[[noreturn]] static void invalidTable() {
    ylErr_callDataErrorHandler("Invalid string table file");
}

// Every entry must point at its text, and the text must end in its NUL,
// inside the block and behind the entries.
static bool entriesInside(const uint8_t* block, uint32_t n, uint64_t total) {
    uint64_t textStart = 16 + 16 * uint64_t(n);
    for (uint32_t i = 0; i < n; ++i) {
        StringTableEntry entry;
        memcpy(&entry, block + 16 + 16 * uint64_t(i), sizeof(entry));
        // Summed in 64 bits so that a large offset and length cannot wrap around to a small end.
        // The bounds test must stay ahead of the read of block[end].
        uint64_t end = uint64_t(entry.offset) + entry.length;
        if (entry.offset < textStart || end + 1 > total || block[end] != 0) {
            return false;
        }
    }
    return true;
}

void StringTableS11n::load(ByteSource& source, StringTable& table, YlAllocator* allocator) {
    StringTableHeader header;
    source.read(&header, sizeof(header));
    // Widening the count keeps the product from wrapping. Passing this test also means total is at
    // least 16, which the subtractions below rely on.
    if (header.magic != k_stringTableMagic || header.version != k_stringTableVersion ||
        header.total < 16 + 16 * uint64_t(header.count)) {
        invalidTable();
    }
    // A damaged total must not reserve more than the source still holds.
    int64_t left = source.size() - source.position;
    if (left < 0 || header.total - 16 > uint64_t(left)) {
        ylErr_callDataErrorHandler("Read error");
    }
    if (!allocator) {
        allocator = ylMemory_defaultAllocator();
    }
    uint8_t* block = static_cast<uint8_t*>(ylAllocator_alloc(allocator, header.total, 4));
    if (!block) {
        ylMemory_outOfMemory(header.total);
    }
    // Offsets count from the file's start, so the header has to sit in front of the entries.
    memcpy(block, &header, sizeof(header));
    uint64_t rest = header.total - 16;
    int64_t start = source.position;
    source.read(block + 16, rest);
    // A file source reads short without reporting it.
    bool complete = uint64_t(source.position - start) == rest;
    // Entries are examined only after a full read, as the tail of the block is otherwise unset.
    // The block is released before the error is raised because no table owns it yet.
    if (!complete || !entriesInside(block, header.count, header.total)) {
        ylAllocator_freeSize(allocator, block, header.total);
        if (!complete) {
            ylErr_callDataErrorHandler("Read error");
        }
        invalidTable();
    }
    table.setData(block, allocator);
}

} // namespace yorla
