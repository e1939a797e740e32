// The owned, growable, NUL-terminated byte string: the runtime's YlString
// record with methods. Up to 15 bytes live in the object; longer text moves to
// a block from the string's allocator, and every growth goes through
// ylString_reserve / ylString_append, so the record can be handed to the
// ylString_ functions. Positions are byte indexes; k_notFound means none.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "yl_core/string_view.h"
#include "yl_runtime/yl_str.h"
#include "yl_runtime/yl_string.h"

namespace yorla {

struct Formatter;

// Not relocatable while the text is inline (data points into the object):
// copy through the copy constructor or assignment, never bytewise.
class DynString : public YlString {
public:
    explicit DynString(YlAllocator* allocator = nullptr) { initEmpty(allocator); }
    // A null end runs to the NUL; a null begin gives the empty string.
    explicit DynString(const char* begin, const char* end = nullptr, YlAllocator* allocator = nullptr);
    DynString(const char* text, uint64_t n, YlAllocator* allocator = nullptr);
    explicit DynString(StringView view, YlAllocator* allocator = nullptr);
    // Length n with the bytes left for the caller to fill; the NUL is written.
    explicit DynString(uint64_t n, YlAllocator* allocator = nullptr);
    // Shares other's allocator pointer.
    DynString(const DynString& other);
    ~DynString() { ylString_dispose(this); }

    // Keeps this string's allocator.
    DynString& operator=(const DynString& other);
    // The view may lie in this string's own text.
    DynString& operator=(StringView view) { return assign(view); }
    DynString& assign(StringView view);

    void append(StringView view) {
        if (view.size != 0 && capacity - length > view.size) {
            memmove(data + length, view.data, view.size);
            length += view.size;
            data[length] = 0;
            return;
        }
        ylString_append(this, view.data, view.data + view.size);
    }
    void append(const Formatter& formatter);
    // One code point as UTF-8; above 0x10FFFF the encoder's two-byte
    // replacement mark is kept.
    void append(const uint32_t& codePoint);
    // Makes room for n more bytes and returns where they go; the caller writes
    // them and the NUL.
    char* bump(uint64_t n);
    // Replace the text by the formatted output.
    void format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void formatSTB(const char* fmt, ...);
    // Stores the pointer only: call it before the first growth.
    void setAllocator(YlAllocator* allocator_) { allocator = allocator_; }

    uint64_t find(StringView pattern, uint64_t pos = 0) const;
    uint64_t find(const char* pattern, uint64_t pos = 0) const;
    // Searches the NUL-terminated text; NUL finds the terminator.
    uint64_t find(char c, uint64_t pos = 0) const;
    uint64_t find_first_of(const DynString& set, uint64_t pos = 0) const;
    uint64_t find_last_of(char c, uint64_t pos = k_notFound) const;
    // The n bytes from pos (k_notFound: to the end), with a null allocator.
    DynString substr(uint64_t pos, uint64_t n = k_notFound) const;
    bool equals(const char* text) const;
    bool equals(const char& c) const { return length == 1 && data[0] == c; }
    // Folds A-Z only.
    bool equalsCaseless(const char* text) const;
    bool equalsCaseless(const char& c) const;
    bool startsWith(const char* prefix) const;
    bool startsWith(const char* begin, const char* end) const;
    bool endsWith(const char* suffix) const;
    bool endsWith(const char* begin, const char* end) const;
    bool contains(const DynString& pattern) const { return contains(StringView(pattern)); }
    bool contains(StringView pattern) const { return find(pattern, 0) != k_notFound; }
    bool contains(const char* pattern) const { return find(pattern, 0) != k_notFound; }
    bool contains(char c) const { return c == 0 || memchr(data, c, length) != nullptr; }
    // i >= length is fatal ("Invalid string index").
    char& at(uint64_t i);
    const char& at(uint64_t i) const;
    char& operator[](uint64_t i) { return data[i]; }
    const char& operator[](uint64_t i) const { return data[i]; }
    char* front() { return data; }
    const char* front() const { return data; }
    // Not checked: the text must not be empty.
    char* back() { return data + length - 1; }
    const char* back() const { return data + length - 1; }
    operator StringView() const { return StringView(data, length); }
    operator StringViewZ() const { return StringViewZ::from(data, length); }

    void replace(char from, char to);
    // Replaces the first occurrence again and again, each search from the
    // start, so replacements cascade ('ab' -> 'b' turns 'aab' into 'b'). An
    // empty pattern changes nothing; when the replacement holds the pattern
    // the search resumes after the inserted text.
    void replace(StringView pattern, StringView replacement);
    void makeLowerASCII();
    void makeUpperASCII();
    // Copies with this string's allocator.
    DynString toLowerASCII() const;
    DynString toUpperASCII() const;
    void erase(uint64_t pos, uint64_t n);
    // The byte at p; the end of the text removes nothing.
    void erase(char* p);
    void fill(char c) { memset(data, c, length); }

private:
    void initEmpty(YlAllocator* allocator_) {
        data = inlineBuffer;
        capacity = sizeof(inlineBuffer);
        length = 0;
        allocator = allocator_;
        inlineBuffer[0] = 0;
    }
};

// One record, two faces: the runtime's functions take a DynString as it is.
static_assert(sizeof(DynString) == sizeof(YlString));
static_assert(offsetof(DynString, data) == offsetof(YlString, data));
static_assert(offsetof(DynString, capacity) == offsetof(YlString, capacity));
static_assert(offsetof(DynString, length) == offsetof(YlString, length));
static_assert(offsetof(DynString, allocator) == offsetof(YlString, allocator));
static_assert(offsetof(DynString, inlineBuffer) == offsetof(YlString, inlineBuffer));

namespace operators {
// A new string (null allocator) holding the left text and then the right.
DynString operator+(StringView a, StringView b);
DynString operator+(const DynString& a, const char* b);
DynString operator+(const char* a, const DynString& b);
DynString operator+(const DynString& a, char b);
DynString operator+(char a, const DynString& b);
DynString operator+(const DynString& a, StringView b);
DynString operator+(StringView a, const DynString& b);
DynString operator+(const DynString& a, const DynString& b);
DynString operator+(StringView a, const char* b);
DynString operator+(const char* a, StringView b);
DynString operator+(StringView a, char b);
DynString operator+(char a, StringView b);
} // namespace operators

// Formats into a fixed array as ylStr_format does: the text is cut back to a
// whole character when it does not fit, and the result is the length left.
// Called as str_format(array, format, ...) or Str::format(array, format, ...).
struct FixedFormat {
    template <size_t N>
    [[gnu::format(printf, 3, 4)]] int operator()(char (&buffer)[N], const char* fmt, ...) const {
        static_assert(N <= 0x7FFFFFFF, "format buffers are limited to 32-bit sizes");
        va_list args;
        va_start(args, fmt);
        int n = ylStr_formatVarArgs(buffer, int(N), fmt, args);
        va_end(args);
        return n;
    }
};

inline constexpr FixedFormat str_format{};

namespace Str {
inline constexpr FixedFormat format{};
} // namespace Str

} // namespace yorla
