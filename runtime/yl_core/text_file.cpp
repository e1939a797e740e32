#include "yl_core/text_file.h"

#include <cstring>

#include "yl_core/stream_internal.h"
#include "yl_core/string_functions.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_string.h"

namespace yorla {

namespace {

constexpr uint64_t k_chunk = 16384;

// Removes every CR from [text, text + n) in place; returns the bytes kept.
uint64_t removeCarriageReturns(char* text, uint64_t n) {
    char* cr = static_cast<char*>(memchr(text, '\r', n));
    if (cr == nullptr) {
        return n;
    }
    char* out = cr;
    const char* in = cr + 1;
    const char* end = text + n;
    while (in < end) {
        const char* next = static_cast<const char*>(memchr(in, '\r', uint64_t(end - in)));
        const char* stop = next ? next : end;
        memmove(out, in, uint64_t(stop - in));
        out += stop - in;
        in = stop + 1;
    }
    return uint64_t(out - text);
}

// Reads up to n bytes chunk by chunk into text, CRs removed, moving the
// source's position by each chunk; a chunk that delivers nothing ends the
// read. Returns the bytes kept.
uint64_t readWithoutCarriageReturns(ByteSource& source, char* text, uint64_t n) {
    uint64_t read = 0;
    uint64_t kept = 0;
    while (read < n) {
        uint64_t count = n - read < k_chunk ? n - read : k_chunk;
        if (source.implRead(text + kept, &count) != 0) {
            streamDataError("Read error");
        }
        if (count == 0) {
            break;
        }
        source.position += int64_t(count);
        read += count;
        kept += removeCarriageReturns(text + kept, count);
    }
    text[kept] = 0;
    return kept;
}

} // namespace

namespace TextFile {

char* loadToString(ByteSource& source, YlAllocator* allocator, uint64_t& length) {
    const uint64_t n = uint64_t(source.sizeForBuffer());
    if (allocator == nullptr) {
        allocator = ylMemory_defaultAllocator();
    }
    char* text = static_cast<char*>(ylAllocator_alloc(allocator, n + 1, 16));
    if (text == nullptr) {
        ylMemory_outOfMemory(n + 1);
    }
    length = readWithoutCarriageReturns(source, text, n);
    return text;
}

void loadToString(ByteSource& source, DynString& text) {
    const uint64_t n = uint64_t(source.sizeForBuffer());
    if (n >= ~uint64_t(0) - text.length) {
        streamFatal("File is too large");
    }
    ylString_reserve(&text, text.length + n + 1);
    text.length += readWithoutCarriageReturns(source, text.data + text.length, n);
}

void loadToStringArray(ByteSource& source, DynString& text, DynArray<StringView>& lines) {
    loadToString(source, text);
    str_splitLines(text, lines);
}

} // namespace TextFile

} // namespace yorla
