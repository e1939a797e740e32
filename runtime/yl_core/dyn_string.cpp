/*
 * Implements an owned byte string on top of the runtime's C string record, with the text at data,
 * its byte count in length and a NUL behind it. Constructors first set up the empty inline state
 * and then append, so growth is left to ylString_reserve and ylString_append. Either may move the
 * text, which makes earlier pointers into it stale. Sizes given to ylString_reserve are totals
 * that include the NUL. Most queries go by length, while the search for a single character relies
 * on the terminator. The concatenation operators all end in the one that joins two views.
 */
#include "yl_core/dyn_string.h"

#include <climits>

#include "yl_core/formatter.h"
#include "yl_runtime/yl_error.h"

namespace yorla {

namespace {

// Adds 32 to A-Z ('A' 65 becomes 'a' 97) and leaves other bytes alone, so the bytes of multi-byte
// UTF-8 characters pass through unchanged.
inline char foldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

inline char upperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - ('a' - 'A')) : c;
}

// The format calls take 32-bit sizes.
inline int formatSize(uint64_t capacity) {
    // Clamps rather than casts: a capacity above INT_MAX would otherwise turn into a wrong,
    // possibly negative size.
    return capacity > uint64_t(INT_MAX) ? INT_MAX : int(capacity);
}

// An end at or before begin counts as an empty range, which keeps the unsigned result from
// wrapping.
uint64_t rangeLength(const char* begin, const char* end) {
    return end > begin ? uint64_t(end - begin) : 0;
}

// The n <= length test has to come before the memcmp: endsWith passes length - n as the offset,
// which wraps when the suffix is longer than the text. An empty range matches without its pointer
// being read.
bool sameBytesAt(const char* text, uint64_t length, uint64_t offset, const char* bytes, uint64_t n) {
    return n == 0 || (n <= length && memcmp(text + offset, bytes, n) == 0);
}

} // namespace

DynString::DynString(const char* begin, const char* end, YlAllocator* allocator_) {
    initEmpty(allocator_);
    if (begin) {
        ylString_append(this, begin, end);
    }
}

// A null text gives the empty string whatever n says; otherwise n bytes are taken, including NULs
// among them.
DynString::DynString(const char* text, uint64_t n, YlAllocator* allocator_) {
    initEmpty(allocator_);
    if (text) {
        append(StringView(text, n));
    }
}

DynString::DynString(StringView view, YlAllocator* allocator_) {
    initEmpty(allocator_);
    if (view.data) {
        append(view);
    }
}

DynString::DynString(uint64_t n, YlAllocator* allocator_) {
    initEmpty(allocator_);
    // Reserves before length is set, while the record still describes the empty text.
    ylString_reserve(this, n + 1);
    length = n;
    data[n] = 0;
}

// Copies by length, so NULs inside the text survive, and the new object gets its own inline buffer
// instead of a pointer into other's.
DynString::DynString(const DynString& other) {
    initEmpty(other.allocator);
    if (other.data) {
        append(StringView(other.data, other.length));
    }
}

DynString& DynString::operator=(const DynString& other) {
    if (this != &other) {
        assign(other.data ? StringView(other.data, other.length) : StringView());
    }
    return *this;
}

// A view into this string's own text is shifted to the front in place. Clearing first, as the
// other path does, would destroy the bytes still to be copied. Assigning the view "world" of
// "hello world" moves 5 bytes from offset 6 to 0 and ends the text there. A null view leaves the
// string empty.
DynString& DynString::assign(StringView view) {
    if (view.data && data && view.data >= data && view.data <= data + length) {
        if (view.data != data) {
            memmove(data, view.data, view.size);
        }
        length = view.size;
        data[length] = 0;
        return *this;
    }
    ylString_clear(this);
    if (view.data) {
        append(view);
    }
    return *this;
}

void DynString::append(const Formatter& formatter) {
    if (formatter.length != 0) {
        append(StringView(formatter.text, formatter.length));
    }
}

// Code points up to 127 are their own single byte and take the ordinary append; 0 adds a NUL byte
// that counts in length.
void DynString::append(const uint32_t& codePoint) {
    if (codePoint <= 127) {
        char byte = char(codePoint);
        append(StringView(&byte, 1));
        return;
    }
    // Room for the longest UTF-8 sequence, 4 bytes, and the NUL.
    ylString_reserve(this, length + 5);
    // A negative result still means bytes were written, its magnitude being their number, so the
    // sign is dropped and they are kept.
    int written = ylUTF8_encode(data + length, capacity - length, codePoint);
    length += uint64_t(written < 0 ? -written : written);
    data[length] = 0;
}

// The length already includes the n bytes on return, so they have to be filled before the text is
// read. The pointer is taken after the reserve because that may move the block.
char* DynString::bump(uint64_t n) {
    ylString_reserve(this, length + n + 1);
    char* end = data + length;
    length += n;
    return end;
}

namespace {

using FormatCall = int (*)(char*, int, const char*, va_list);

// Formats over the whole buffer; when the output does not fit, reserves exactly
// its length and the NUL and formats again from a copy of the list (a va_list
// is walked only once).
void formatInto(DynString& string, FormatCall call, const char* fmt, va_list args) {
    va_list again;
    va_copy(again, args);
    int full = call(string.data, formatSize(string.capacity), fmt, args);
    // A failed format call leaves the empty string.
    if (full < 0) {
        full = 0;
    }
    // The reported length excludes the NUL, so equality is already too long: with a capacity of
    // 16, an output of 15 fits, while one of 16 reserves 17 bytes and is formatted again.
    if (uint64_t(full) >= string.capacity) {
        ylString_reserve(&string, uint64_t(full) + 1);
        call(string.data, full + 1, fmt, again);
    }
    va_end(again);
    string.length = uint64_t(full);
    string.data[string.length] = 0;
}

} // namespace

void DynString::format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    formatInto(*this, ylStr_formatTruncateVarArgs, fmt, args);
    va_end(args);
}

void DynString::formatSTB(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    formatInto(*this, ylStr_formatSTBVarArgs, fmt, args);
    va_end(args);
}

// ---- Queries ------------------------------------------------------------------

uint64_t DynString::find(StringView pattern, uint64_t pos) const {
    // An empty pattern is found at pos itself, even when pos lies beyond the end.
    if (pattern.size == 0) {
        return pos;
    }
    if (pos >= length) {
        return k_notFound;
    }
    const char* at = ylStr_findWithLength(data + pos, length - pos, pattern.data, pattern.size);
    return at ? uint64_t(at - data) : k_notFound;
}

uint64_t DynString::find(const char* pattern, uint64_t pos) const {
    if (!pattern || pattern[0] == 0) {
        return pos;
    }
    return find(StringView(pattern), pos);
}

uint64_t DynString::find(char c, uint64_t pos) const {
    // pos == length is allowed, because the terminator there can be searched. strchr stops at the
    // first NUL, so bytes behind an embedded one are not reached.
    if (pos > length) {
        return k_notFound;
    }
    const char* at = strchr(data + pos, c);
    return at ? uint64_t(at - data) : k_notFound;
}

uint64_t DynString::find_first_of(const DynString& set, uint64_t pos) const {
    if (set.length == 0) {
        return k_notFound;
    }
    for (uint64_t i = pos; i < length; ++i) {
        if (memchr(set.data, data[i], set.length)) {
            return i;
        }
    }
    return k_notFound;
}

uint64_t DynString::find_last_of(char c, uint64_t pos) const {
    return StringView(data, length).find_last_of(c, pos);
}

DynString DynString::substr(uint64_t pos, uint64_t n) const {
    // Clamps both ends: on "hello", pos 3 with n 10 leaves rest 2 and gives "lo", and a pos at or
    // past the end gives the empty string.
    uint64_t rest = pos < length ? length - pos : 0;
    DynString result;
    result.append(StringView(data + (pos < length ? pos : length), n < rest ? n : rest));
    return result;
}

// Null equals nothing, not even the empty string. strlen stops at the first NUL, so a string with
// an embedded NUL never matches.
bool DynString::equals(const char* text) const {
    return text && strlen(text) == length && memcmp(data, text, length) == 0;
}

bool DynString::equalsCaseless(const char* text) const {
    return text && StringView(data, length).equalsCaselessASCII(text);
}

bool DynString::equalsCaseless(const char& c) const {
    return length == 1 && foldAscii(data[0]) == foldAscii(c);
}

// A null prefix counts as empty and matches; endsWith treats a null suffix the same way.
bool DynString::startsWith(const char* prefix) const {
    return !prefix || startsWith(prefix, prefix + strlen(prefix));
}

bool DynString::startsWith(const char* begin, const char* end) const {
    uint64_t n = rangeLength(begin, end);
    return sameBytesAt(data, length, 0, begin, n);
}

bool DynString::endsWith(const char* suffix) const {
    return !suffix || endsWith(suffix, suffix + strlen(suffix));
}

bool DynString::endsWith(const char* begin, const char* end) const {
    uint64_t n = rangeLength(begin, end);
    return sameBytesAt(data, length, length - n, begin, n);
}

char& DynString::at(uint64_t i) {
    if (i >= length) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Invalid string index");
    }
    return data[i];
}

const char& DynString::at(uint64_t i) const {
    // Casting const away only shares the range check; the other overload changes nothing.
    return const_cast<DynString*>(this)->at(i);
}

// ---- In-place changes -----------------------------------------------------------

void DynString::replace(char from, char to) {
    for (uint64_t i = 0; i < length; ++i) {
        if (data[i] == from) {
            data[i] = to;
        }
    }
}

void DynString::replace(StringView pattern, StringView replacement) {
    if (pattern.size == 0) {
        return;
    }
    // A replacement holding the pattern would be found again for ever: then
    // each search starts behind the text just inserted.
    bool resumeAfter =
        StringView(replacement).find(pattern.data, pattern.data + pattern.size, 0) != k_notFound;
    // Replacing "-" by "--" in "a-b" finds offset 1, opens a gap of one byte and resumes at 3,
    // behind both dashes, so the loop ends with "a--b".
    uint64_t from = 0;
    for (;;) {
        uint64_t at = find(pattern, from);
        if (at == k_notFound) {
            return;
        }
        uint64_t tail = at + pattern.size; // first byte after the occurrence
        if (replacement.size > pattern.size) {
            uint64_t grow = replacement.size - pattern.size;
            ylString_reserve(this, length + grow + 1);
            // The + 1 carries the NUL along. The reserve comes first, since the text grows past
            // its old end and data may change.
            memmove(data + tail + grow, data + tail, length - tail + 1);
            length += grow;
        } else if (replacement.size < pattern.size) {
            uint64_t shrink = pattern.size - replacement.size;
            // Only the tail's text moves here; the NUL is written at the new length afterwards.
            memmove(data + tail - shrink, data + tail, length - tail);
            length -= shrink;
            data[length] = 0;
        }
        memcpy(data + at, replacement.data, replacement.size);
        from = resumeAfter ? at + replacement.size : 0;
    }
}

void DynString::makeLowerASCII() {
    for (uint64_t i = 0; i < length; ++i) {
        data[i] = foldAscii(data[i]);
    }
}

void DynString::makeUpperASCII() {
    for (uint64_t i = 0; i < length; ++i) {
        data[i] = upperAscii(data[i]);
    }
}

DynString DynString::toLowerASCII() const {
    DynString copy(StringView(data, length), allocator);
    copy.makeLowerASCII();
    return copy;
}

DynString DynString::toUpperASCII() const {
    DynString copy(StringView(data, length), allocator);
    copy.makeUpperASCII();
    return copy;
}

// pos must not exceed length, as the subtraction is unsigned. A larger n is cut to the rest, so
// k_notFound erases to the end. For "hello", erase(1, 2) has rest 4 and count 2 and moves 3 bytes,
// "lo" and the NUL, giving "hlo".
void DynString::erase(uint64_t pos, uint64_t n) {
    uint64_t rest = length - pos;
    uint64_t count = n < rest ? n : rest;
    if (count == 0) {
        return;
    }
    memmove(data + pos, data + pos + count, rest - count + 1);
    length -= count;
}

void DynString::erase(char* p) {
    erase(uint64_t(p - data), 1);
}

// ---- Concatenation --------------------------------------------------------------

namespace operators {

// The result uses a null allocator, whichever allocators the operands have.
DynString operator+(StringView a, StringView b) {
    DynString result;
    // Both texts and the NUL at once, so the second append never moves the text.
    ylString_reserve(&result, a.size + b.size + 1);
    result.append(a);
    result.append(b);
    return result;
}

DynString operator+(const DynString& a, const char* b) {
    return StringView(a) + StringView(b);
}

DynString operator+(const char* a, const DynString& b) {
    return StringView(a) + StringView(b);
}

// The view points at the parameter b, which lives until the call returns; by then its byte has
// been copied into the result.
DynString operator+(const DynString& a, char b) {
    return StringView(a) + StringView(&b, 1);
}

DynString operator+(char a, const DynString& b) {
    return StringView(&a, 1) + StringView(b);
}

DynString operator+(const DynString& a, StringView b) {
    return StringView(a) + b;
}

DynString operator+(StringView a, const DynString& b) {
    return a + StringView(b);
}

DynString operator+(const DynString& a, const DynString& b) {
    return StringView(a) + StringView(b);
}

DynString operator+(StringView a, const char* b) {
    return a + StringView(b);
}

DynString operator+(const char* a, StringView b) {
    return StringView(a) + b;
}

DynString operator+(StringView a, char b) {
    return a + StringView(&b, 1);
}

DynString operator+(char a, StringView b) {
    return StringView(&a, 1) + b;
}

} // namespace operators

} // namespace yorla
