/*
 * Implements the searches, comparisons, trims and conversions of the two view types. Searches
 * return byte positions counted from the start of the view, and trims return narrower views of the
 * same bytes, so both depend on the viewed text staying alive. Case conversions build new strings
 * instead, either by decoding UTF-8 or byte by byte. Sizes are unsigned, so the code tests bounds
 * before it subtracts.
 */
#include "yl_core/string_view.h"

#include <cstring>

#include "yl_core/dyn_string.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_str.h"

namespace yorla {

namespace {

inline bool isWhitespace(char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

inline char foldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

inline bool inSet(StringView set, char c) {
    // The size is tested first because a view made from a null text has null data, which memchr
    // must not be given.
    return set.size != 0 && memchr(set.data, c, set.size) != nullptr;
}

StringView empty() {
    return StringView();
}

// Decodes the text and appends each finished code point through map; stops
// for good at the first invalid byte.
template <typename Map> DynString mapCodePoints(StringView view, Map map) {
    DynString result;
    ylString_reserve(&result, view.size);
    uint32_t state = YL_UTF8_ACCEPT;
    uint32_t codePoint = 0;
    for (uint64_t i = 0; i < view.size; ++i) {
        if (ylUTF8_decode(&state, &codePoint, uint8_t(view.data[i])) == YL_UTF8_REJECT) {
            break;
        }
        // The state is back at accept only after the last byte of a sequence. For C3 A9 nothing is
        // appended after C3, and code point E9 goes through map after A9; a sequence cut off by
        // the end of the view therefore adds nothing.
        if (state == YL_UTF8_ACCEPT) {
            result.append(map(codePoint));
        }
    }
    return result;
}

DynString mapBytes(StringView view, char (*map)(char)) {
    DynString result(view.size);
    for (uint64_t i = 0; i < view.size; ++i) {
        result.data[i] = map(view.data[i]);
    }
    return result;
}

char lowerByte(char c) {
    return foldAscii(c);
}

char upperByte(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - ('a' - 'A')) : c;
}

} // namespace

StringView::StringView(const char* text) : data(text), size(text ? strlen(text) : 0) {}

StringView StringView::substring(uint64_t pos, uint64_t n) const {
    if (pos >= size) {
        return empty();
    }
    uint64_t rest = size - pos;
    // Comparing n with what is left, rather than adding it to pos, keeps a huge n from wrapping:
    // size 5, pos 2 and n = k_notFound give 3 bytes.
    return StringView(data + pos, n < rest ? n : rest);
}

bool StringView::equals(StringView other) const {
    // Two empty views are equal whatever they point at, and memcmp never sees the null data an
    // empty view may carry.
    return size == other.size && (size == 0 || memcmp(data, other.data, size) == 0);
}

bool StringView::startsWith(StringView prefix) const {
    return prefix.size <= size && (prefix.size == 0 || memcmp(data, prefix.data, prefix.size) == 0);
}

bool StringView::endsWith(StringView suffix) const {
    // The size test comes first, since data + size - suffix.size would otherwise point before the
    // view.
    return suffix.size <= size &&
           (suffix.size == 0 || memcmp(data + size - suffix.size, suffix.data, suffix.size) == 0);
}

uint64_t StringView::find(const char* begin, const char* end, uint64_t start) const {
    // This is answered before the range test, so the result is start even when start lies past the
    // end. It also makes a null needle count as contained.
    if (begin == nullptr || begin[0] == 0) {
        return start;
    }
    if (start >= size) {
        return k_notFound;
    }
    uint64_t needle = end ? uint64_t(end - begin) : strlen(begin);
    if (needle == 0) {
        return start;
    }
    const char* at = ylStr_findWithLength(data + start, size - start, begin, needle);
    // The search began at data + start, but the position is counted from data: "bc" in "abcabc"
    // from start 2 gives 4.
    return at ? uint64_t(at - data) : k_notFound;
}

bool StringView::contains(StringView needle) const {
    return find(needle.data, needle.data + needle.size, 0) != k_notFound;
}

bool StringView::contains(const char* needle) const {
    return find(needle, nullptr, 0) != k_notFound;
}

bool StringView::contains(char c) const {
    return size != 0 && memchr(data, c, size) != nullptr;
}

int StringView::compare(uint64_t pos, uint64_t n, const char* text) const {
    if (pos > size) {
        ylErr_callFatalHandler("", 0, "Invalid string pos");
    }
    // pos is at most size here, so the subtraction cannot wrap, and a huge n shrinks to the rest
    // of the view.
    uint64_t count = n < size - pos ? n : size - pos;
    for (uint64_t i = 0; i < count; ++i) {
        // As signed chars, bytes from 0x80 up sort before ASCII: 0xC3 is -61 and so less than 'a',
        // which is 97.
        signed char a = static_cast<signed char>(data[pos + i]);
        signed char b = static_cast<signed char>(text[i]);
        if (a != b) {
            return a < b ? -1 : 1;
        }
        // The text ends here: never read past its NUL.
        if (b == 0) {
            // Both bytes are NUL at this point, so the range is the greater only if it has bytes
            // left after its own NUL.
            return i + 1 < count ? 1 : 0;
        }
    }
    // The range ran out before any difference, which counts as equal even if the text goes on:
    // "ab" against "abc" gives 0.
    return 0;
}

int StringView::compare(StringView other) const {
    return ylStr_cmpSpan(size, data, other.size, other.data);
}

DynString StringView::toString() const {
    return DynString(*this);
}

bool StringView::operator==(const DynString& string) const {
    return equals(StringView(string));
}

bool operator==(const StringView& view, const char* text) {
    // A null text equals no view, not even an empty one. A view holding a NUL never matches
    // either, because strlen counts only up to the text's first NUL.
    return text && strlen(text) == view.size && memcmp(view.data, text, view.size) == 0;
}

uint64_t StringView::find_first_of(char c, uint64_t pos) const {
    if (pos >= size) {
        return k_notFound;
    }
    const void* at = memchr(data + pos, c, size - pos);
    return at ? uint64_t(static_cast<const char*>(at) - data) : k_notFound;
}

uint64_t StringView::find_first_of(StringView set, uint64_t pos) const {
    if (set.size == 0) {
        return k_notFound;
    }
    for (uint64_t i = pos; i < size; ++i) {
        if (inSet(set, data[i])) {
            return i;
        }
    }
    return k_notFound;
}

uint64_t StringView::find_first_not_of(StringView set, uint64_t pos) const {
    if (pos >= size) {
        return k_notFound;
    }
    for (uint64_t i = pos; i < size; ++i) {
        // An empty set contains no byte, so the first byte looked at already qualifies and pos is
        // returned.
        if (!inSet(set, data[i])) {
            return i;
        }
    }
    return k_notFound;
}

uint64_t StringView::find_last_of(char c, uint64_t pos) const {
    if (size == 0) {
        return k_notFound;
    }
    // The default pos is clamped to the last byte. The index is unsigned, so stepping down from 0
    // wraps to the maximum; i + 1 is then 0, which ends the loop.
    for (uint64_t i = pos < size - 1 ? pos : size - 1; i + 1 > 0; --i) {
        if (data[i] == c) {
            return i;
        }
    }
    return k_notFound;
}

DynString StringView::toLower() const {
    return mapCodePoints(*this, ylUTF8_toLower);
}

DynString StringView::toUpper() const {
    return mapCodePoints(*this, ylUTF8_toUpper);
}

DynString StringView::toLowerASCII() const {
    return mapBytes(*this, lowerByte);
}

DynString StringView::toUpperASCII() const {
    return mapBytes(*this, upperByte);
}

bool StringView::equalsCaseless(const char* text, const char* end) const {
    if (end && uint64_t(end - text) != size) {
        return false;
    }
    for (uint64_t i = 0; i < size; ++i) {
        // Testing for NUL first ends the walk at the text's terminator, so a text shorter than the
        // view is not read beyond it.
        if (text[i] == 0 || foldAscii(data[i]) != foldAscii(text[i])) {
            return false;
        }
    }
    // The text ends with the view, an end given or not.
    return text[size] == 0;
}

bool StringView::equalsCaselessASCII(const char* text, const char* end) const {
    return equalsCaseless(text, end);
}

void StringView::store(char* buffer, uint64_t bufferSize) const {
    ylStr_copyTruncateRange(buffer, bufferSize, data, data + size);
}

StringView StringView::trimLeft(char c) const {
    uint64_t i = 0;
    while (i < size && data[i] == c) {
        ++i;
    }
    // When everything is trimmed, the result is the shared empty text instead of a pointer just
    // past the view.
    return i == size ? empty() : StringView(data + i, size - i);
}

StringView StringView::trimLeft(StringView set) const {
    if (set.size == 0) {
        return *this;
    }
    uint64_t i = 0;
    while (i < size && inSet(set, data[i])) {
        ++i;
    }
    return i == size ? empty() : StringView(data + i, size - i);
}

StringView StringView::trimWhitespaceLeft() const {
    uint64_t i = 0;
    while (i < size && isWhitespace(data[i])) {
        ++i;
    }
    return i == size ? empty() : StringView(data + i, size - i);
}

StringView StringView::trimWhitespaceRight() const {
    if (size == 0) {
        return empty();
    }
    uint64_t n = size;
    while (n > 0 && isWhitespace(data[n - 1])) {
        --n;
    }
    return StringView(data, n);
}

StringView StringView::trimWhitespace() const {
    // Going left first settles the all-whitespace case. Whatever remains starts with a
    // non-whitespace byte, so the right-hand pass keeps at least that one.
    StringView left = trimWhitespaceLeft();
    return left.size == 0 ? left : left.trimWhitespaceRight();
}

StringView StringView::trimBOM() const {
    // The size test covers all three reads. The casts matter where char is signed, since a plain
    // 0xEF byte would be negative and never equal the constant.
    if (size > 2 && uint8_t(data[0]) == 0xEF && uint8_t(data[1]) == 0xBB && uint8_t(data[2]) == 0xBF) {
        return size == 3 ? empty() : StringView(data + 3, size - 3);
    }
    return *this;
}

// ---- StringViewZ ------------------------------------------------------------------

StringViewZ StringViewZ::from(const char* text) {
    // The text must not be null, as strlen reads it at once; fromNull takes one that may be.
    return StringViewZ(text, strlen(text));
}

StringViewZ StringViewZ::fromNull(const char* text) {
    return text ? from(text) : StringViewZ();
}

StringViewZ StringViewZ::from(const DynString& string) {
    return StringViewZ(string.data, string.length);
}

StringViewZ StringViewZ::substring(uint64_t pos) const {
    // Clamping to size leaves data on the terminating NUL at worst: "abc" from 7 skips 3 and gives
    // an empty view that is still terminated.
    uint64_t skip = pos < size ? pos : size;
    return StringViewZ(data + skip, size - skip);
}

bool operator==(const StringViewZ& view, const char* text) {
    return StringView(view) == text;
}

bool operator==(const StringViewZ& view, const char& c) {
    return view.size == 1 && view.data[0] == c;
}

} // namespace yorla
