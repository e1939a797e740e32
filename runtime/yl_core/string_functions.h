// Free string functions over DynString and StringView (XML escaping, line
// splitting, formatting into a new string, duplication), the core of
// fixed-capacity strings, and the wrappers of the 12-character base-37 name
// codes.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "yl_core/dyn_string.h"
#include "yl_core/dynarray.h"
#include "yl_core/string_view.h"
#include "yl_runtime/yl_allocator.h"

struct YlScratchAllocator;

namespace yorla {

// Text in a buffer its owner provides; every call that writes takes the
// buffer's capacity, the NUL's byte included. What does not fit is cut at a byte.
struct StringImpl {
    char* data;
    uint64_t length;

    // A null end runs to the NUL. The text may lie in the buffer itself.
    void assign(const char* begin, const char* end, uint64_t capacity);
    void append(const char* begin, const char* end, uint64_t capacity);
    // Copies the text and NUL when both fit and returns the length; otherwise
    // the destination gets the empty text and the result is 0.
    uint64_t store(char* destination, uint64_t size) const;
    void assertValidIndex(uint64_t index, uint64_t count) const;
    static int compare(const char* a, const char* b);
    static bool contains(const char* text, const char* pattern);
};

// Appends the text with '<', '>' and '&' escaped and the bytes 0x00-0x20 as
// spaces; every other byte, UTF-8 sequences included, passes unchanged.
void str_escapeXML(DynString& output, StringView text);

// Lines end at the bytes 10-13; two break bytes that add up to 23 (CR LF,
// LF CR, VT FF, FF VT) are one break. The empty text is one empty line; a
// break at the very end starts no further line. Stores at most maximum lines
// and returns how many it stored.
uint64_t str_splitLines(StringView text, StringView* lines, uint64_t maximum);
// Appends every line of the text, 64 slots at a time.
void str_splitLines(StringView text, DynArray<StringView>& lines);

// A new string (default allocator) holding the formatted text.
DynString str_formatDynVarArgs(const char* fmt, va_list args);

// A copy of the text and its NUL in a new block (alignment 16); null when the
// allocation fails. A null allocator means the default one.
char* str_duplicate(const char* text, YlAllocator* allocator);
char* str_duplicate(const char* text, YlScratchAllocator* scratch);

// Name codes: 0 for the empty text, all bits set for text that is not a name.
uint64_t cc12_encode(const char* begin, const char* end);
uint64_t cc12_encode(const char* text); // null gives 0
uint64_t cc12_encode(StringView text);
// Lower-case text into the buffer; returns its length.
uint64_t cc12_decode(uint64_t code, char* buffer, uint64_t bufferSize);
DynString cc12_decode(uint64_t code);
bool cc12_isValid(const char* begin, const char* end);
bool cc12_isValid(const char* text); // null gives false
bool cc12_isValid(StringView text);
// 0, or a first digit that is a letter.
bool cc12_isValid(uint64_t code);
uint64_t cc12_length(uint64_t code);

} // namespace yorla
