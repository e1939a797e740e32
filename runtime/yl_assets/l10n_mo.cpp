// Reading gettext message catalogues.
#include <algorithm>
#include <cstring>

#include "yl_assets/l10n.h"
#include "yl_core/byte_stream.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

namespace {

struct MOHeader {
    uint32_t magic;
    uint32_t revision;
    uint32_t count;
    uint32_t sourcesOffset;      // not used: the table follows the header
    uint32_t translationsOffset; // not used: it follows the first table
    uint32_t hashCount;
    uint32_t hashOffset; // not used: it follows the second table
};

static_assert(sizeof(MOHeader) == 28);

// One entry of a string table.
struct MOString {
    uint32_t length; // without the NUL
    uint32_t offset; // not used: the texts are read in sequence
};

// Reads the next text of the given length into buffer (room for k_moTextMax
// bytes and a NUL), keeping its first k_moTextMax bytes, and moves over the
// rest and the NUL. Returns the bytes kept.
uint64_t readText(ByteSource& source, uint32_t length, char* buffer) {
    uint64_t kept = std::min<uint64_t>(length, k_moTextMax);
    if (kept != 0) {
        source.read(buffer, kept);
    }
    buffer[kept] = 0;
    source.ignore(int64_t(length - kept) + 1);
    return kept;
}

} // namespace

bool importMO(ByteSource& source, StringInterner& interner, DynArray<L10nMapping>& mappings) {
    MOHeader header;
    source.read(&header, sizeof(header));
    if (header.magic != k_moMagic || header.revision != 0) {
        return false;
    }
    uint32_t n = header.count;
    uint64_t tableBytes = uint64_t(n) * sizeof(MOString);
    // Untrusted counts: two tables the source cannot hold fail as their read
    // would, before anything is reserved for them.
    int64_t left = source.size() - source.position;
    if (left < 0 || 2 * tableBytes > uint64_t(left)) {
        ylErr_callDataErrorHandler("Read error");
    }
    mappings.reserve(n);

    YlAllocator* scratch = ylMemory_scratchAllocator();
    MOString* sources = nullptr;
    MOString* translations = nullptr;
    if (n != 0) {
        sources = static_cast<MOString*>(ylAllocator_alloc(scratch, tableBytes, 4));
        translations = static_cast<MOString*>(ylAllocator_alloc(scratch, tableBytes, 4));
        if (!sources || !translations) {
            ylMemory_outOfMemory(tableBytes);
        }
        source.read(sources, tableBytes);
        source.read(translations, tableBytes);
    }
    source.ignore(int64_t(header.hashCount) * 4);

    char buffer[k_moTextMax + 1];
    uint32_t first = mappings.count();
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t kept = readText(source, sources[i].length, buffer);
        mappings.push_back(L10nMapping{interner.internHash(buffer, kept), 0});
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t kept = readText(source, translations[i].length, buffer);
        mappings[first + i].translationHash = interner.internHash(buffer, kept);
    }

    if (n != 0) {
        ylAllocator_freeSize(scratch, translations, tableBytes);
        ylAllocator_freeSize(scratch, sources, tableBytes);
    }
    return true;
}

} // namespace yorla
