/*
 * Bounded string routines on raw buffers: copying, appending, formatting through stb_sprintf,
 * comparing, searching, and converting between UTF-8 and 16-bit little-endian units. Where a cut
 * must not split a character, cutBack places the NUL; the plain copy and concat calls refuse text
 * that does not fit. ylUTF8_decode runs a state machine over a table computed at compile time, and
 * the caseless comparison and the validity test are built on it. The conversion to 16-bit units
 * has its own decoder, which puts replacement characters in place of bad input. Nothing is kept
 * between calls: a decode in progress lives in the caller's variables.
 */
#include "yl_runtime/yl_str.h"

#include <array>
#include <cstring>

#include <stb_sprintf.h>

namespace {

// Continuation bytes have the form 10xxxxxx, so they can be recognised without looking at their
// neighbours.
inline bool isContinuation(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

// 9 to 13 are tab, line feed, vertical tab, form feed and carriage return.
inline bool isSpaceByte(uint8_t byte) {
    return byte == ' ' || (byte >= 9 && byte <= 13);
}

// Bytes from 0x80 up pass unchanged, so multi-byte characters are not damaged.
inline uint8_t foldAscii(uint8_t byte) {
    return (byte >= 'A' && byte <= 'Z') ? uint8_t(byte + ('a' - 'A')) : byte;
}

// The buffer is filled up to `last`; step back over continuation bytes (not
// below `floor`) and end the text where the character there starts. Returns
// the NUL's index.
uint64_t cutBack(char* buffer, uint64_t floor, uint64_t last) {
    // The byte at `last` gives way to the NUL, yet its old value matters: if it starts a
    // character, everything before it is whole. For 61 C3 A9 with last = 2, A9 is a continuation,
    // so the NUL lands on C3 and 1 is returned.
    uint64_t i = last;
    while (i > floor && isContinuation(uint8_t(buffer[i]))) {
        --i;
    }
    buffer[i] = 0;
    return i;
}

// ---- The decoder table ------------------------------------------------------
// Built from the UTF-8 grammar rather than written out. The class numbers are
// chosen so that (0xFF >> class) masks the value bits of each lead byte:
// 0 ASCII, 2 C2-DF, 3 E1-EC/EE-EF, 4 ED, 5 F4, 6 F1-F3, 10 E0, 11 F0 (0xFF >> 10
// and >> 11 are 0: E0 and F0 carry no value bits). Continuation bytes split
// by the ranges the second byte of E0, ED, F0 and F4 allow: 1 80-8F, 9 90-9F,
// 7 A0-BF. 8 never appears in UTF-8 (C0, C1, F5-FF).
// States are multiples of 12 so that state + class indexes the transitions.
enum : uint8_t {
    k_sAccept = 0,
    k_sReject = 12,
    k_sTail1 = 24, // one continuation byte left
    k_sTail2 = 36, // two left
    k_sE0 = 48,    // after E0: A0-BF, then one
    k_sED = 60,    // after ED: 80-9F (no surrogates), then one
    k_sF0 = 72,    // after F0: 90-BF, then two
    k_sTail3 = 84, // after F1-F3: three left
    k_sF4 = 96,    // after F4: 80-8F (nothing above U+10FFFF), then two
    k_stateCount = 9,
};

// Each test relies on the ones before it, so their order matters: E0, ED and F0 must be picked out
// before the wider range that follows them.
constexpr uint8_t byteClass(unsigned b) {
    if (b < 0x80)
        return 0;
    if (b < 0x90)
        return 1;
    if (b < 0xA0)
        return 9;
    if (b < 0xC0)
        return 7;
    if (b < 0xC2)
        return 8;
    if (b < 0xE0)
        return 2;
    if (b == 0xE0)
        return 10;
    if (b == 0xED)
        return 4;
    if (b < 0xF0)
        return 3;
    if (b == 0xF0)
        return 11;
    if (b < 0xF4)
        return 6;
    if (b == 0xF4)
        return 5;
    return 8;
}

// Traces E2 82 AC as accept, tail2, tail1, accept. The special states limit the second byte, so
// overlong forms, surrogates and values above U+10FFFF are rejected there. Reject leads only to
// itself through the default case.
constexpr uint8_t transition(uint8_t state, uint8_t cls) {
    const bool low = cls == 1;  // 80-8F
    const bool mid = cls == 9;  // 90-9F
    const bool high = cls == 7; // A0-BF
    const bool anyCont = low || mid || high;
    switch (state) {
        case k_sAccept:
            switch (cls) {
                case 0:
                    return k_sAccept;
                case 2:
                    return k_sTail1;
                case 3:
                    return k_sTail2;
                case 4:
                    return k_sED;
                case 5:
                    return k_sF4;
                case 6:
                    return k_sTail3;
                case 10:
                    return k_sE0;
                case 11:
                    return k_sF0;
                default:
                    return k_sReject;
            }
        case k_sTail1:
            return anyCont ? k_sAccept : k_sReject;
        case k_sTail2:
            return anyCont ? k_sTail1 : k_sReject;
        case k_sE0:
            return high ? k_sTail1 : k_sReject;
        case k_sED:
            return (low || mid) ? k_sTail1 : k_sReject;
        case k_sF0:
            return (mid || high) ? k_sTail2 : k_sReject;
        case k_sTail3:
            return anyCont ? k_sTail2 : k_sReject;
        case k_sF4:
            return low ? k_sTail2 : k_sReject;
        default:
            return k_sReject;
    }
}

// The first 256 entries map a byte to its class; behind them each state has a row of 12. State
// values are already row offsets: k_sTail1 with class 7 is entry 256 + 24 + 7 = 287.
constexpr std::array<uint8_t, 256 + 12 * k_stateCount> buildDecoderTable() {
    std::array<uint8_t, 256 + 12 * k_stateCount> table{};
    for (unsigned b = 0; b < 256; ++b) {
        table[b] = byteClass(b);
    }
    for (unsigned s = 0; s < k_stateCount; ++s) {
        for (unsigned c = 0; c < 12; ++c) {
            table[256 + s * 12 + c] = transition(uint8_t(s * 12), uint8_t(c));
        }
    }
    return table;
}

constexpr auto k_utf8Table = buildDecoderTable();
static_assert(k_utf8Table.size() == 364);
// Even an ASCII byte does not leave the reject state, so whoever decodes on after an error must
// reset the state.
static_assert(k_utf8Table[256 + k_sReject + 0] == k_sReject);

// ---- Formatting -----------------------------------------------------------------

// Shared by all six format calls: clamp to the buffer, then when the full
// length reached the size, drop the last character that fitted (the byte at
// size - 1 counts as a continuation so the walk always steps past it).
// Returns the full length (negative counts as 0) and the kept length.
int formatInto(char* buffer, int size, const char* format, va_list args, int* kept) {
    *kept = 0;
    if (size <= 0 || buffer == nullptr) {
        return 0;
    }
    int full = stbsp_vsnprintf(buffer, size, format, args);
    if (full < 0) {
        full = 0;
    }
    // The byte at size - 1 is the formatter's NUL, at which cutBack would stop at once; 0x80 makes
    // it step back. "abcdef" into 4 bytes is first "abc", then loses its c, and 2 is kept.
    if (full >= size) {
        buffer[size - 1] = char(0x80);
        *kept = int(cutBack(buffer, 0, uint64_t(size - 1)));
    } else {
        *kept = full;
    }
    return full;
}

// Copies `length` bytes and a NUL into a buffer of `size` (> 0) bytes; what
// does not fit is cut at the last whole character. Returns the kept length.
uint64_t copyCut(char* destination, uint64_t size, const char* source, uint64_t length) {
    // Strictly less, because the NUL needs a byte too.
    if (length < size) {
        memcpy(destination, source, length);
        destination[length] = 0;
        return length;
    }
    // One byte more than can stay is copied, so that cutBack sees whether the cut falls inside a
    // character. "abcdef" into 4 bytes keeps "abc", as d starts a character of its own.
    memcpy(destination, source, size);
    return cutBack(destination, 0, size - 1);
}

// Whether every byte of the text (up to `end`, or its NUL without one) passes the test.
template <typename Test> bool allBytes(const char* begin, const char* end, Test test) {
    // A null text counts as empty and passes any test.
    if (begin == nullptr) {
        return true;
    }
    for (const char* p = begin; end ? p < end : *p != 0; ++p) {
        if (!test(uint8_t(*p))) {
            return false;
        }
    }
    return true;
}

} // namespace

// ---- Copying and appending ------------------------------------------------------

uint64_t ylStr_copy(char* destination, uint64_t size, const char* source) {
    return ylStr_copyRange(destination, size, source, nullptr);
}

// All or nothing: text that does not fit leaves an empty destination. A result of 0 therefore
// means empty, null or too long. Without `end` the source is read up to its NUL, but no further
// than `size` bytes.
uint64_t ylStr_copyRange(char* destination, uint64_t size, const char* begin, const char* end) {
    if (size == 0) {
        return 0;
    }
    if (begin == nullptr) {
        destination[0] = 0;
        return 0;
    }
    uint64_t length = end ? uint64_t(end - begin) : strnlen(begin, size);
    if (length >= size) {
        destination[0] = 0;
        return 0;
    }
    memcpy(destination, begin, length);
    destination[length] = 0;
    return length;
}

// The length scan stops at `size`, which is enough to tell that the text does not fit, so a long
// source is not read to its end.
uint64_t ylStr_copyTruncate(char* destination, uint64_t size, const char* source) {
    if (size == 0) {
        return 0;
    }
    if (source == nullptr) {
        destination[0] = 0;
        return 0;
    }
    return copyCut(destination, size, source, strnlen(source, size));
}

// A null `end` gives the empty text here, whereas ylStr_copyRange takes it to mean up to the NUL.
uint64_t ylStr_copyTruncateRange(char* destination, uint64_t size, const char* begin, const char* end) {
    if (size == 0) {
        return 0;
    }
    if (begin == nullptr || end <= begin) {
        destination[0] = 0;
        return 0;
    }
    return copyCut(destination, size, begin, uint64_t(end - begin));
}

// Appends the whole source or leaves the destination as it was. Returns the bytes added, not the
// new total.
uint64_t ylStr_concat(char* destination, uint64_t size, const char* source) {
    if (size == 0 || source == nullptr) {
        return 0;
    }
    uint64_t old = strnlen(destination, size);
    if (old >= size) {
        return 0; // unterminated: nothing we can safely append to
    }
    uint64_t length = strlen(source);
    // The source's NUL is counted: 8 bytes holding "abc" have 5 left, enough for 4 more
    // characters.
    if (length + 1 > size - old) {
        return 0;
    }
    memcpy(destination + old, source, length + 1);
    return length;
}

uint64_t ylStr_concatTruncate(char* destination, uint64_t size, const char* source) {
    if (size == 0 || source == nullptr) {
        return 0;
    }
    uint64_t old = strnlen(destination, size);
    if (old >= size) {
        return 0;
    }
    // `room` leaves out the NUL, and scanning one byte beyond it shows whether the source is too
    // long.
    uint64_t room = size - old - 1;
    uint64_t length = strnlen(source, room + 1);
    if (length <= room) {
        memcpy(destination + old, source, length + 1);
        return length;
    }
    // Again one byte too many for cutBack to inspect. The floor `old` keeps it from stepping back
    // into the text that was already there.
    memcpy(destination + old, source, room + 1);
    return cutBack(destination, old, size - 1) - old;
}

// Returns the new total length, unlike the other two appending calls. The cut counts bytes rather
// than characters, and an empty range adds nothing.
uint64_t ylStr_concatRange(char* destination, uint64_t size, const char* begin, const char* end) {
    if (size == 0) {
        return 0;
    }
    uint64_t old = strnlen(destination, size);
    if (old >= size) {
        return 0;
    }
    uint64_t length = (begin && end > begin) ? uint64_t(end - begin) : 0;
    uint64_t room = size - old - 1;
    uint64_t n = length < room ? length : room;
    if (n) {
        memcpy(destination + old, begin, n);
    }
    destination[old + n] = 0;
    return old + n;
}

// ---- Formatting -----------------------------------------------------------------

// The variadic calls pass their arguments on to the va_list form.
#define YL_STR_FORWARD_VARARGS(last, call)                                                                   \
    va_list args;                                                                                            \
    va_start(args, last);                                                                                    \
    int n = call;                                                                                            \
    va_end(args);                                                                                            \
    return n

// Returns the length kept in the buffer, so the result can serve as an offset for further writes.
int ylStr_formatVarArgs(char* buffer, int size, const char* format, va_list args) {
    int kept;
    formatInto(buffer, size, format, args, &kept);
    return kept;
}

int ylStr_format(char* buffer, int size, const char* format, ...) {
    YL_STR_FORWARD_VARARGS(format, ylStr_formatVarArgs(buffer, size, format, args));
}

// Returns the length the full text would have had, while the buffer is cut as usual; a result of
// `size` or more tells the caller that text was lost.
int ylStr_formatTruncateVarArgs(char* buffer, int size, const char* format, va_list args) {
    int kept;
    return formatInto(buffer, size, format, args, &kept);
}

int ylStr_formatTruncate(char* buffer, int size, const char* format, ...) {
    YL_STR_FORWARD_VARARGS(format, ylStr_formatTruncateVarArgs(buffer, size, format, args));
}

int ylStr_formatSTBVarArgs(char* buffer, int size, const char* format, va_list args) {
    // A null buffer with size 0 measures the text without writing. formatInto would return 0 for
    // it.
    if (buffer == nullptr && size == 0) {
        int full = stbsp_vsnprintf(nullptr, 0, format, args);
        return full < 0 ? 0 : full;
    }
    int kept;
    return formatInto(buffer, size, format, args, &kept);
}

int ylStr_formatSTB(char* buffer, int size, const char* format, ...) {
    YL_STR_FORWARD_VARARGS(format, ylStr_formatSTBVarArgs(buffer, size, format, args));
}

#undef YL_STR_FORWARD_VARARGS

// ---- Tests and comparisons ------------------------------------------------------

bool ylStr_isEmpty(const char* text) {
    return text == nullptr || text[0] == 0;
}

// A null `end` means the text runs to its NUL, so the first byte decides.
bool ylStr_isEmptyRange(const char* begin, const char* end) {
    if (begin == nullptr || begin == end) {
        return true;
    }
    if (end == nullptr) {
        return begin[0] == 0;
    }
    return false;
}

const char* ylStr_skipWhitespace(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    // The loop stops at the NUL, which is not a space byte. Only ASCII spaces are skipped;
    // ylUTF8_isWhitespace knows the others.
    while (isSpaceByte(uint8_t(*text))) {
        ++text;
    }
    return text;
}

// The common prefix decides first, then the shorter span sorts lower, so "ab" comes before "abc".
// Only the sign of the result has a meaning. Empty spans may be null because memcmp is skipped for
// them.
int ylStr_cmpSpan(uint64_t lengthA, const char* a, uint64_t lengthB, const char* b) {
    uint64_t n = lengthA < lengthB ? lengthA : lengthB;
    if (n) {
        int r = memcmp(a, b, n);
        if (r != 0) {
            return r;
        }
    }
    return lengthA < lengthB ? -1 : (lengthA > lengthB ? 1 : 0);
}

bool ylStr_equalsSpan(const char* text, const char* span, uint64_t count) {
    if (text == nullptr) {
        return count == 0;
    }
    for (uint64_t i = 0; i < count; ++i) {
        // The NUL test is needed for spans that contain a zero byte: "a" against the three bytes
        // a, 0, b would otherwise match at the zero and read on behind the text.
        if (text[i] == 0 || text[i] != span[i]) {
            return false;
        }
    }
    return text[count] == 0;
}

int ylStr_asciiCmpCaseless(const char* a, const char* b) {
    const auto* pa = reinterpret_cast<const uint8_t*>(a);
    const auto* pb = reinterpret_cast<const uint8_t*>(b);
    // Testing a's end suffices: if b ends first, its 0 differs from a's byte.
    while (*pa != 0 && foldAscii(*pa) == foldAscii(*pb)) {
        ++pa;
        ++pb;
    }
    // Bytes are compared as signed values, so those from 0x80 up sort below ASCII: 0xC3 counts as
    // -61.
    return int(int8_t(foldAscii(*pa))) - int(int8_t(foldAscii(*pb)));
}

bool ylStr_asciiRangeEqualsCaseless(const char* begin, const char* end, const char* text,
                                    const char* textEnd) {
    uint64_t length = uint64_t(end - begin);
    // With both ends known, different lengths settle the answer before any byte is read.
    if (textEnd != nullptr && uint64_t(textEnd - text) != length) {
        return false;
    }
    for (uint64_t i = 0; i < length; ++i) {
        uint8_t t = uint8_t(text[i]);
        // Without an end the text's NUL is its end: never read past it.
        if (textEnd == nullptr && t == 0) {
            return false;
        }
        if (foldAscii(uint8_t(begin[i])) != foldAscii(t)) {
            return false;
        }
    }
    // With an end the range is the whole text; the byte behind it is not ours.
    return textEnd != nullptr || text[length] == 0;
}

namespace {

// One character of a caseless comparison. An invalid or unfinished sequence
// yields 0xDC00 + its lead byte (never a decodable value) and the decoder
// starts afresh, at the byte that broke the sequence when it was not the lead.
uint32_t nextFolded(const uint8_t*& p, uint32_t& state) {
    // At the NUL the pointer stays put, so calling again keeps returning 0.
    if (*p == 0) {
        return 0;
    }
    const uint8_t* lead = p;
    uint32_t cp = 0;
    do {
        ylUTF8_decode(&state, &cp, *p);
        if (state == k_sReject) {
            state = k_sAccept;
            // A bad lead must be stepped over or the caller would loop on it for ever. A byte that
            // broke a sequence is kept, since it may start a character: C3 41 yields 0xDCC3 and
            // then 'a'.
            p = (p == lead) ? p + 1 : p;
            return 0xDC00u + *lead;
        }
        ++p;
    } while (state != k_sAccept && *p != 0);
    // The text ended inside a character. The pointer is on the NUL already, so the next call
    // reports the end.
    if (state != k_sAccept) {
        state = k_sAccept;
        return 0xDC00u + *lead;
    }
    return ylUTF8_toLower(cp);
}

} // namespace

// Compares character by character, folding ASCII letters only. If b ends first its 0 differs from
// ca, so the test for ca == 0 is enough to end equal texts. Values stay small enough for the int
// subtraction.
int ylStr_cmpCaseless(const char* a, const char* b) {
    const auto* pa = reinterpret_cast<const uint8_t*>(a);
    const auto* pb = reinterpret_cast<const uint8_t*>(b);
    uint32_t sa = k_sAccept;
    uint32_t sb = k_sAccept;
    for (;;) {
        uint32_t ca = nextFolded(pa, sa);
        uint32_t cb = nextFolded(pb, sb);
        if (ca == 0 || ca != cb) {
            return int(ca) - int(cb);
        }
    }
}

// An empty or null prefix matches any text, even a null one, because it is tested first;
// ylStr_endsWith keeps the same order.
bool ylStr_beginsWith(const char* text, const char* prefix) {
    if (ylStr_isEmpty(prefix)) {
        return true;
    }
    if (ylStr_isEmpty(text)) {
        return false;
    }
    for (; *prefix != 0; ++prefix, ++text) {
        if (*text != *prefix) {
            return false; // also where the text ends first
        }
    }
    return true;
}

bool ylStr_endsWith(const char* text, const char* suffix) {
    if (ylStr_isEmpty(suffix)) {
        return true;
    }
    if (ylStr_isEmpty(text)) {
        return false;
    }
    uint64_t lt = strlen(text);
    uint64_t ls = strlen(suffix);
    // The lengths are compared first so that the pointer cannot land before the text.
    return lt >= ls && memcmp(text + lt - ls, suffix, ls) == 0;
}

bool ylStr_isASCII(const char* text) {
    return ylStr_rangeIsASCII(text, nullptr);
}

bool ylStr_rangeIsASCII(const char* begin, const char* end) {
    return allBytes(begin, end, [](uint8_t b) { return b < 0x80; });
}

bool ylStr_isPrintableASCII(const char* text) {
    return ylStr_rangeIsPrintableASCII(text, nullptr);
}

bool ylStr_rangeIsPrintableASCII(const char* begin, const char* end) {
    // Tab to carriage return count as printable here, while other control characters and 127 do
    // not.
    return allBytes(begin, end, [](uint8_t b) { return (b >= 9 && b <= 13) || (b >= 32 && b <= 126); });
}

// ---- Searching ------------------------------------------------------------------

const char* ylStr_find(const char* text, const char* pattern) {
    if (text == nullptr || pattern == nullptr) {
        return nullptr;
    }
    return strstr(text, pattern);
}

const char* ylStr_findChar(const char* text, char byte) {
    if (text == nullptr) {
        return nullptr;
    }
    return strchr(text, byte);
}

const char* ylStr_rangeFindChar(const char* data, char byte, uint64_t count) {
    if (data == nullptr || count == 0) {
        return nullptr;
    }
    return static_cast<const char*>(memchr(data, byte, count));
}

const char* ylStr_findWithLength(const char* data, uint64_t dataLength, const char* pattern,
                                 uint64_t patternLength) {
    if (patternLength == 0) {
        return data;
    }
    // Also keeps the loop bound from wrapping. For 5 bytes and a pattern of 2, the starts tried
    // are 0 to 3.
    if (patternLength > dataLength) {
        return nullptr;
    }
    for (uint64_t p = 0; p <= dataLength - patternLength; ++p) {
        if (data[p] == pattern[0] && strncmp(data + p, pattern, patternLength) == 0) {
            return data + p;
        }
    }
    return nullptr;
}

const char* ylStr_rangeFind(const char* text, const char* pattern, uint64_t count) {
    if (count == 0 || pattern == nullptr || pattern[0] == 0) {
        return text;
    }
    // Scanning count + 1 bytes is enough to see that a pattern is too long for the range.
    uint64_t length = strnlen(pattern, count + 1);
    if (length > count) {
        return nullptr;
    }
    for (uint64_t p = 0; p <= count - length; ++p) {
        if (strncmp(text + p, pattern, length) == 0) {
            return text + p;
        }
    }
    return nullptr;
}

uint64_t ylStr_lenRangeASCII(const char* text, uint64_t maximum) {
    return text ? strnlen(text, maximum) : 0;
}

// ---- UTF-8 and UCS-2 ------------------------------------------------------------

uint32_t ylUTF8_decode(uint32_t* state, uint32_t* codePoint, uint8_t byte) {
    // Feed bytes one by one, starting with state 0; the code point is complete when the state is 0
    // again. A lead byte is masked with 0xFF >> class, and each continuation shifts in six bits:
    // C3 gives 3, then A9 gives (3 << 6) | 0x29 = 0xE9. The code point is updated first because it
    // depends on the old state.
    uint32_t cls = k_utf8Table[byte];
    *codePoint = (*state != k_sAccept) ? ((*codePoint << 6) | (byte & 0x3Fu)) : ((0xFFu >> cls) & byte);
    *state = k_utf8Table[256 + *state + cls];
    return *state;
}

// Returns the bytes written, or 0 when they do not fit, and adds no NUL. U+20AC becomes E2 82 AC.
// Surrogates are not filtered out here.
int ylUTF8_encode(char* buffer, uint64_t size, uint32_t codePoint) {
    auto* out = reinterpret_cast<uint8_t*>(buffer);
    if (codePoint < 0x80) {
        if (size < 1)
            return 0;
        out[0] = uint8_t(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        if (size < 2)
            return 0;
        out[0] = uint8_t(0xC0 | (codePoint >> 6));
        out[1] = uint8_t(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint <= 0xFFFF) {
        if (size < 3)
            return 0;
        out[0] = uint8_t(0xE0 | (codePoint >> 12));
        out[1] = uint8_t(0x80 | ((codePoint >> 6) & 0x3F));
        out[2] = uint8_t(0x80 | (codePoint & 0x3F));
        return 3;
    }
    if (codePoint <= 0x10FFFF) {
        if (size < 4)
            return 0;
        out[0] = uint8_t(0xF0 | (codePoint >> 18));
        out[1] = uint8_t(0x80 | ((codePoint >> 12) & 0x3F));
        out[2] = uint8_t(0x80 | ((codePoint >> 6) & 0x3F));
        out[3] = uint8_t(0x80 | (codePoint & 0x3F));
        return 4;
    }
    // Beyond U+10FFFF two bytes that cannot occur in UTF-8 are written, and the negative count
    // sets this apart from a real two-byte character.
    if (size < 2)
        return 0;
    out[0] = 0xFD;
    out[1] = 0xFF;
    return -2;
}

bool ylUTF8_isValidString(const char* begin, const char* end) {
    if (begin == end) {
        return true;
    }
    if (begin == nullptr || end < begin) {
        return false;
    }
    uint32_t state = k_sAccept;
    uint32_t cp = 0;
    for (const char* p = begin; p < end; ++p) {
        ylUTF8_decode(&state, &cp, uint8_t(*p));
        // The first character decides: once it is complete the answer is true, and the bytes
        // behind it are not examined.
        if (state == k_sAccept)
            return true;
        if (state == k_sReject)
            return false;
    }
    return false; // the range ends inside the character
}

// The isSequence tests compare from left to right and stop at the first difference. With nonzero
// expected bytes they do not read past the NUL of a shorter text.
bool ylUTF8_isSequence2(const char* text, uint8_t b0, uint8_t b1) {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    return p[0] == b0 && p[1] == b1;
}

bool ylUTF8_isSequence3(const char* text, uint8_t b0, uint8_t b1, uint8_t b2) {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    return p[0] == b0 && p[1] == b1 && p[2] == b2;
}

bool ylUTF8_isSequence4(const char* text, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    return p[0] == b0 && p[1] == b1 && p[2] == b2 && p[3] == b3;
}

// Recognises U+00A0, U+1680, U+2000 to U+200B, U+202F, U+205F and U+3000 besides the ASCII spaces.
// The byte count is 1 for any ASCII byte, space or not, but 0 for null and for other multi-byte
// characters, so a caller cannot advance by it blindly.
bool ylUTF8_isWhitespace(const char* text, int* byteCount) {
    int count = 0;
    bool space = false;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    if (p == nullptr) {
        // nothing to look at
    } else if (p[0] < 0x80) {
        count = 1;
        space = isSpaceByte(p[0]);
    } else if (ylUTF8_isSequence2(text, 0xC2, 0xA0)) {
        count = 2;
        space = true;
    } else if (ylUTF8_isSequence3(text, 0xE1, 0x9A, 0x80) || ylUTF8_isSequence3(text, 0xE2, 0x80, 0xAF) ||
               ylUTF8_isSequence3(text, 0xE2, 0x81, 0x9F) || ylUTF8_isSequence3(text, 0xE3, 0x80, 0x80) ||
               (p[0] == 0xE2 && p[1] == 0x80 && p[2] >= 0x80 && p[2] <= 0x8B)) {
        count = 3;
        space = true;
    }
    if (byteCount) {
        *byteCount = count;
    }
    return space;
}

// Folds ASCII letters and returns everything else unchanged, so accented letters keep their case
// in ylStr_cmpCaseless.
uint32_t ylUTF8_toLower(uint32_t codePoint) {
    return (codePoint >= 'A' && codePoint <= 'Z') ? codePoint + ('a' - 'A') : codePoint;
}

uint32_t ylUTF8_toUpper(uint32_t codePoint) {
    return (codePoint >= 'a' && codePoint <= 'z') ? codePoint - ('a' - 'A') : codePoint;
}

namespace {

// Going byte by byte fixes the order whatever the host's, and the pointer needs no alignment:
// 0x20AC is stored as AC 20.
inline uint32_t readUnitLE(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}

inline void writeUnitLE(uint8_t* p, uint32_t unit) {
    p[0] = uint8_t(unit);
    p[1] = uint8_t(unit >> 8);
}

} // namespace

uint64_t ylStr_utf8FromUCS2LE(char* buffer, uint64_t size, const uint16_t* text) {
    if (size == 0) {
        return 0;
    }
    auto* out = reinterpret_cast<uint8_t*>(buffer);
    const auto* in = reinterpret_cast<const uint8_t*>(text);
    uint64_t written = 0;
    for (; in != nullptr; in += 2) { // a null text converts to the empty text
        uint32_t unit = readUnitLE(in);
        if (unit == 0) {
            break;
        }
        // One byte is held back for the NUL, so this cannot wrap as long as `written` stays below
        // `size`.
        uint64_t room = size - 1 - written;
        char bytes[3];
        uint64_t n;
        // Surrogates are not joined into pairs: each half, like 0xFFFF, becomes the same two
        // marker bytes that ylUTF8_encode uses. What remains needs three bytes at most.
        if (unit == 0xFFFF || (unit >= 0xD800 && unit <= 0xDFFF)) {
            bytes[0] = char(0xFD);
            bytes[1] = char(0xFF);
            n = 2;
        } else {
            n = uint64_t(ylUTF8_encode(bytes, sizeof(bytes), unit));
        }
        // A character is written whole or not at all. With size 4, 'a' followed by U+20AC stops
        // after 'a', as 3 bytes do not fit in the remaining 2.
        if (n > room) {
            break;
        }
        memcpy(out + written, bytes, n);
        written += n;
    }
    out[written] = 0;
    return written;
}

uint64_t ylStr_utf8ToUCS2LE(uint16_t* output, uint64_t outputBytes, const char* text, uint64_t length) {
    auto* out = reinterpret_cast<uint8_t*>(output);
    // Fewer than 4 bytes cannot hold a unit and its terminator, so the output is just zeroed.
    if (outputBytes < 4) {
        if (outputBytes) {
            memset(out, 0, outputBytes);
        }
        return 0;
    }
    // Counted in units, less one for the terminator: 10 or 11 bytes give 4.
    const uint64_t capacity = outputBytes / 2 - 1;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    uint64_t units = 0;
    while (p != nullptr && length > 0 && *p != 0 && units < capacity) {
        uint8_t lead = *p;
        uint32_t value;
        uint64_t need;
        if (lead < 0x80) {
            value = lead;
            need = 1;
        } else if (lead < 0xC0 || lead >= 0xFE) {
            // A stray continuation byte, or FE or FF, is replaced on its own.
            value = 0xFFFD;
            need = 1;
        } else {
            // The five- and six-byte forms are measured too, although their values are refused
            // later. This way such a sequence is consumed whole and yields one replacement.
            if (lead < 0xE0) {
                need = 2;
                value = lead & 0x1Fu;
            } else if (lead < 0xF0) {
                need = 3;
                value = lead & 0x0Fu;
            } else if (lead < 0xF8) {
                need = 4;
                value = lead & 0x07u;
            } else if (lead < 0xFC) {
                need = 5;
                value = lead & 0x03u;
            } else {
                need = 6;
                value = lead & 0x01u;
            }
            // A sequence reaching past the given length ends the conversion, and its bytes are
            // dropped without a replacement.
            if (need > length) {
                break;
            }
            uint64_t i = 1;
            // A NUL is no continuation byte, so the loop does not run past the end of the text.
            for (; i < need; ++i) {
                if (!isContinuation(p[i])) {
                    break;
                }
                value = (value << 6) | (p[i] & 0x3Fu);
            }
            if (i < need) {
                // A broken sequence: one replacement, then go on at the byte
                // that broke it.
                writeUnitLE(out + 2 * units++, 0xFFFD);
                p += i;
                length -= i;
                continue;
            }
            // Indexed by sequence length: the smallest value that needs that many bytes. Anything
            // lower is an overlong form, as with C0 80, whose value 0 is below 0x80. Values above
            // 0xFFFF do not fit in one unit, so a four-byte character becomes a single U+FFFD.
            static constexpr uint32_t k_minimum[7] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
            if (value < k_minimum[need] || (value >= 0xD800 && value <= 0xDFFF) || value == 0xFFFE ||
                value >= 0xFFFF) {
                value = 0xFFFD;
            }
        }
        writeUnitLE(out + 2 * units++, value);
        p += need;
        length -= need;
    }
    writeUnitLE(out + 2 * units, 0);
    return units;
}

// Widens each byte to a unit without decoding, so bytes from 0x80 up become U+0080 to U+00FF. Text
// that does not fit is cut, and with 2 or 3 output bytes only the terminator is written.
uint64_t ylStr_asciiToUCS2LE(uint16_t* output, uint64_t outputBytes, const char* text) {
    auto* out = reinterpret_cast<uint8_t*>(output);
    if (outputBytes < 2) {
        if (outputBytes) {
            out[0] = 0;
        }
        return 0;
    }
    const uint64_t capacity = outputBytes / 2 - 1;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    uint64_t units = 0;
    while (p != nullptr && *p != 0 && units < capacity) {
        writeUnitLE(out + 2 * units++, *p++);
    }
    writeUnitLE(out + 2 * units, 0);
    return units;
}
