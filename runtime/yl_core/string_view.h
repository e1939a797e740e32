// Non-owning views of byte text (UTF-8 by convention). A view is a pointer and
// a byte count; the bytes need not end in NUL and may contain NUL. Empty
// results point at the runtime's shared one-byte empty text. Nothing here
// allocates except the conversions that build a DynString (include
// "yl_core/dyn_string.h" to call them).
#pragma once

#include <cstdint>

#include "yl_runtime/yl_vmem.h"

namespace yorla {

class DynString;

// -1 as a position: not found.
inline constexpr uint64_t k_notFound = ~uint64_t(0);

// The shared empty text (a single NUL) that empty views point at.
inline const char* emptyText() {
    return ylMemory_emptyText;
}

struct StringView {
    const char* data;
    uint64_t size;

    StringView() : data(emptyText()), size(0) {}
    // A null text gives a null view of size 0.
    StringView(const char* text);
    StringView(const char* begin, const char* end) : data(begin), size(uint64_t(end - begin)) {}
    StringView(const char* text, uint64_t n) : data(text), size(n) {}

    // pos >= size gives the empty view; otherwise at most n bytes from pos.
    StringView substring(uint64_t pos, uint64_t n) const;
    bool equals(StringView other) const;
    bool startsWith(StringView prefix) const;
    bool endsWith(StringView suffix) const;
    // First index >= start where the needle begins, or k_notFound. A null end
    // runs the needle to its NUL. Candidates are compared as NUL-terminated
    // text; a needle whose first byte is NUL is found at start.
    uint64_t find(const char* begin, const char* end, uint64_t start) const;
    bool contains(StringView needle) const;
    bool contains(const char* needle) const;
    bool contains(char c) const;
    // The bytes [pos, pos + n) against the text, as signed chars: -1, 0 or 1.
    // Comparison stops at the end of the range or of the text. pos > size is
    // fatal ("Invalid string pos").
    int compare(uint64_t pos, uint64_t n, const char* text) const;
    // memcmp over the shorter size, then the shorter view first.
    int compare(StringView other) const;
    DynString toString() const;
    bool operator==(const DynString& string) const;
    bool operator==(const char& c) const { return size == 1 && data[0] == c; }

    uint64_t find_first_of(char c, uint64_t pos = 0) const;
    uint64_t find_first_of(StringView set, uint64_t pos = 0) const;
    // An empty set gives pos.
    uint64_t find_first_not_of(StringView set, uint64_t pos = 0) const;
    // Scans backwards from min(pos, size - 1).
    uint64_t find_last_of(char c, uint64_t pos = k_notFound) const;

    // Decode the UTF-8 text and map A-Z (a-z) only; the result ends at the
    // first invalid sequence, and an unfinished one at the end is dropped.
    DynString toLower() const;
    DynString toUpper() const;
    // Byte by byte, A-Z to a-z (a-z to A-Z); same size.
    DynString toLowerASCII() const;
    DynString toUpperASCII() const;

    // Not checked: the view must not be empty (front, back) or i must lie inside.
    signed char front() const { return static_cast<signed char>(data[0]); }
    signed char back() const { return static_cast<signed char>(data[size - 1]); }
    signed char operator[](uint64_t i) const { return static_cast<signed char>(data[i]); }

    // True when the text has the view's bytes under A-Z folding and a NUL right
    // after them. An end given must lie size bytes on, and the byte at it is
    // read too. A NUL inside the text never matches.
    bool equalsCaseless(const char* text, const char* end = nullptr) const;
    bool equalsCaselessASCII(const char* text, const char* end = nullptr) const;

    // The view as NUL-terminated text; what does not fit is cut before the
    // character that would take the last byte. Size 0 writes nothing.
    void store(char* buffer, uint64_t bufferSize) const;

    StringView trimLeft(char c) const;
    StringView trimLeft(StringView set) const;
    // Whitespace is the bytes 9-13 and 32.
    StringView trimWhitespaceLeft() const;
    StringView trimWhitespaceRight() const;
    StringView trimWhitespace() const;
    // Drops a leading EF BB BF.
    StringView trimBOM() const;
};

bool operator==(const StringView& view, const char* text);

// A view whose byte data[size] is NUL, so data may go where NUL-terminated
// text is expected.
struct StringViewZ {
    const char* data;
    uint64_t size;

    StringViewZ() : data(emptyText()), size(0) {}

    static StringViewZ from(const char* text);
    // A null text gives the empty view.
    static StringViewZ fromNull(const char* text);
    static StringViewZ from(const char* text, uint64_t size) { return {text, size}; }
    static StringViewZ from(const DynString& string);

    // The tail from min(pos, size): still NUL-terminated.
    StringViewZ substring(uint64_t pos) const;
    signed char operator[](uint64_t i) const { return static_cast<signed char>(data[i]); }
    int compare(StringViewZ other) const {
        return StringView(data, size).compare(StringView(other.data, other.size));
    }
    operator StringView() const { return StringView(data, size); }

private:
    StringViewZ(const char* text, uint64_t n) : data(text), size(n) {}
};

bool operator==(const StringViewZ& view, const char* text);
bool operator==(const StringViewZ& view, const char& c);

} // namespace yorla
