// A read-only set of texts addressed by the MurmurHash64A (seed 0) of each
// text, held as one block in the "SSTT" file format (version 2, little-endian):
// a 16-byte header {magic 'SSTT', version, entry count n, total file size},
// n 16-byte entries {hash, offset from the file's start, length without NUL},
// then the texts, each followed by a NUL. Lookups scan the entries in order.
// A loaded table may be read from any number of threads.
#pragma once

#include <cstdint>

#include "yl_core/byte_stream.h"
#include "yl_core/string_interner.h"
#include "yl_core/string_view.h"
#include "yl_runtime/yl_allocator.h"

namespace yorla {

struct StringTableHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t count;
    uint32_t total;
};

struct StringTableEntry {
    uint64_t hash;
    uint32_t offset;
    uint32_t length;
};

static_assert(sizeof(StringTableHeader) == 16);
static_assert(sizeof(StringTableEntry) == 16);

inline constexpr uint32_t k_stringTableMagic = 0x54545353; // 'S' 'S' 'T' 'T'
inline constexpr uint32_t k_stringTableVersion = 2;

class StringTable {
public:
    StringTable() : blob(nullptr), allocator(nullptr) {}
    ~StringTable() { dispose(); }
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;

    // Takes the blob (a whole file, header first); a blob owned before is
    // released unless it is the same one. A null allocator never releases.
    void setData(const void* blob, YlAllocator* allocator);
    // Releases an owned blob; the table is then empty.
    void dispose();

    // The first entry with that hash, or -1; an empty table has none.
    int find(uint64_t hash) const;
    // Unchecked: i must be an entry of the table.
    StringView at(int i) const;
    const char* cStringAt(int i) const;
    // The text of the first entry with that hash, or null.
    const char* lookupCString(uint64_t hash) const;

    uint32_t count() const;

    const uint8_t* blob;
    YlAllocator* allocator;

private:
    StringTableEntry entry(int i) const;
};

struct StringTableS11n {
    // Writes the interner's texts in index order; a released entry is an
    // entry holding the empty text.
    static void save(ByteSink& sink, const StringInterner& interner);
    // Reads a file into one block (alignment 4) from the allocator (null: the
    // default one) and hands it to the table. A file that is not an "SSTT"
    // version 2 file, or whose counts, offsets or lengths leave the block or
    // lack their NUL, stops with "Invalid string table file"; one cut short
    // stops with "Read error".
    static void load(ByteSource& source, StringTable& table, YlAllocator* allocator);
};

} // namespace yorla
