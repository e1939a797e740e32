// An interner as one chunk: the number of entries, then each text in index
// order. Released entries (holes) are written so that every later text loads
// at its saved index.
#pragma once

#include "yl_core/s11n.h"
#include "yl_core/string_interner.h"

namespace yorla {

struct StringInternerS11n {
    static constexpr uint64_t k_chunkId = 0x3047D0C2DECD34C7ull;
    static constexpr uint32_t k_textBufferSize = 0x8000;

    static void save(ByteSink& sink, S11nToken& token, const StringInterner& interner);
    // Replaces the interner's contents, keeping its backing allocator. A text
    // that is already interned when it is read (a hole's stand-in) becomes a
    // hole at its index. Texts longer than 32767 bytes are cut. A chunk of
    // another type stops the program.
    static void load(ByteSource& source, S11nToken& token, StringInterner& interner);
};

} // namespace yorla
