/*
 * Cuts, escapes, splits, formats and copies text, and forwards name codes to the runtime's hash
 * functions. The fixed-capacity calls clip to the room they are given, while the functions that
 * return or fill a DynString reserve what they need. Both line splitters share one scanner, which
 * reports where to resume so that a long text can be split in batches. Split lines are views into
 * the source text and last only as long as it does. The name code wrappers mainly settle null and
 * empty input before the call.
 */
#include "yl_core/string_functions.h"

#include <climits>
#include <cstring>

#include "yl_runtime/yl_hash.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_scratch.h"
#include "yl_runtime/yl_str.h"

namespace yorla {

namespace {

// A null begin or a reversed range counts as empty, and a null end means the text runs to its NUL.
uint64_t rangeLength(const char* begin, const char* end) {
    if (!begin) {
        return 0;
    }
    return end ? (end > begin ? uint64_t(end - begin) : 0) : strlen(begin);
}

} // namespace

// ---- StringImpl ---------------------------------------------------------------------

void StringImpl::assign(const char* begin, const char* end, uint64_t capacity) {
    // Without room for even the NUL nothing can be written, and capacity - 1 below would wrap.
    if (capacity == 0) {
        return;
    }
    uint64_t n = rangeLength(begin, end);
    // At capacity 8, a 10-byte text is cut to 7 bytes and the NUL goes to index 7.
    if (n > capacity - 1) {
        n = capacity - 1;
    }
    if (n != 0 && begin != data) {
        memmove(data, begin, n);
    }
    length = n;
    data[n] = 0;
}

void StringImpl::append(const char* begin, const char* end, uint64_t capacity) {
    uint64_t n = rangeLength(begin, end);
    if (n == 0) {
        return;
    }
    // One byte stays back for the NUL: capacity 8 with 5 bytes used leaves room for 2. The
    // comparison first keeps the unsigned subtraction from wrapping.
    uint64_t room = capacity > length ? capacity - length - 1 : 0;
    if (n > room) {
        n = room;
    }
    // The text may be the buffer's own, and then the move overwrites its NUL. That is why its
    // length was measured beforehand.
    memmove(data + length, begin, n);
    length += n;
    data[length] = 0;
}

uint64_t StringImpl::store(char* destination, uint64_t size) const {
    if (size == 0) {
        return 0;
    }
    // Without a buffer there is no text: the destination gets the empty text.
    if (!data || length + 1 > size) {
        destination[0] = 0;
        return 0;
    }
    memcpy(destination, data, length + 1);
    return length;
}

// Performs no check: callers keep their indexes in range.
void StringImpl::assertValidIndex(uint64_t, uint64_t) const {}

int StringImpl::compare(const char* a, const char* b) {
    return strcmp(a, b);
}

bool StringImpl::contains(const char* text, const char* pattern) {
    // An empty pattern is found in every text.
    return strstr(text, pattern) != nullptr;
}

// ---- Free functions -------------------------------------------------------------------

void str_escapeXML(DynString& output, StringView text) {
    ylString_reserve(&output, text.size);
    uint64_t run = 0; // bytes that pass unchanged, appended together
    for (uint64_t i = 0; i < text.size; ++i) {
        // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and pass for control
        // bytes below.
        uint8_t byte = uint8_t(text.data[i]);
        const char* piece;
        switch (byte) {
            case '>':
                piece = "&gt;";
                break;
            case '<':
                piece = "&lt;";
                break;
            case '&':
                piece = "&amp;";
                break;
            default:
                piece = byte <= 0x20 ? " " : nullptr;
                break;
        }
        if (!piece) {
            ++run;
            continue;
        }
        // The run ends just before byte i. For "a<b", the "<" at index 1 first appends "a", then
        // "&lt;"; the "b" left over is appended after the loop.
        output.append(StringView(text.data + i - run, run));
        run = 0;
        output.append(StringView(piece));
    }
    output.append(StringView(text.data + text.size - run, run));
}

namespace {

inline bool isBreak(char c) {
    return c >= 10 && c <= 13;
}

// Splits from pos into at most maximum lines and returns how many it stored;
// next receives where the following line starts, or k_notFound when the
// text is done.
uint64_t splitFrom(StringView text, uint64_t pos, StringView* lines, uint64_t maximum, uint64_t* next) {
    uint64_t count = 0;
    *next = pos;
    while (count < maximum) {
        uint64_t end = pos;
        while (end < text.size && !isBreak(text.data[end])) {
            ++end;
        }
        lines[count++] = StringView(text.data + pos, end - pos);
        // Reaching the end stores the last line first, which is how an empty text yields one empty
        // line.
        if (end == text.size) {
            *next = k_notFound;
            break;
        }
        // In "a", CR, LF, "b" the break is found at index 1; 13 + 10 is 23, so the next line
        // starts at 3. Two LFs add up to 20 and stay two breaks, with an empty line between them.
        pos = end + 1;
        // Two break bytes adding up to 23 (CR LF, LF CR, VT FF, FF VT) are one break.
        if (pos < text.size && text.data[pos] + text.data[end] == 23) {
            ++pos;
        }
        // A break at the very end starts no further line.
        *next = pos == text.size ? k_notFound : pos;
        if (*next == k_notFound) {
            break;
        }
    }
    return count;
}

constexpr uint32_t k_splitStep = 64;

} // namespace

uint64_t str_splitLines(StringView text, StringView* lines, uint64_t maximum) {
    uint64_t next;
    // The resume position is dropped, so a result equal to maximum does not tell whether lines
    // were left over.
    return splitFrom(text, 0, lines, maximum, &next);
}

void str_splitLines(StringView text, DynArray<StringView>& lines) {
    uint64_t pos = 0;
    while (pos != k_notFound) {
        uint32_t count = lines.count();
        lines.reserve(count + k_splitStep);
        // Lines go straight into the reserved slots behind the existing ones, and resize then
        // counts them in. A text of 130 lines takes three passes, storing 64, 64 and 2.
        uint64_t stored = splitFrom(text, pos, lines.data() + count, k_splitStep, &pos);
        lines.resize(count + uint32_t(stored));
    }
}

DynString str_formatDynVarArgs(const char* fmt, va_list args) {
    DynString string;
    // The values may be needed twice; a va_list can be walked only once.
    va_list again;
    va_copy(again, args);
    // The result is the full length of the text, even when the buffer was too small to hold it.
    int full = ylStr_formatTruncateVarArgs(string.data, int(string.capacity), fmt, args);
    if (full <= 0) {
        // strictly less, because the NUL needs a byte too: at capacity 16, 15 characters fit,
        // while 16 go to the second pass with 17 bytes.
        string.data[0] = 0;
    } else if (uint64_t(full) < string.capacity) {
        string.length = uint64_t(full);
    } else {
        ylString_reserve(&string, uint64_t(full) + 1);
        // The first pass has used up args, so this one walks the copy.
        ylStr_formatTruncateVarArgs(string.data, full + 1, fmt, again);
        string.length = uint64_t(full);
    }
    va_end(again);
    return string;
}

char* str_duplicate(const char* text, YlAllocator* allocator) {
    if (!text) {
        return nullptr;
    }
    if (!allocator) {
        allocator = ylMemory_defaultAllocator();
    }
    // The size includes the NUL, so "abc" takes 4 bytes and an empty text still gets a block of
    // its own.
    uint64_t size = strlen(text) + 1;
    char* copy = static_cast<char*>(ylAllocator_alloc(allocator, size, 16));
    if (copy) {
        memcpy(copy, text, size);
    }
    return copy;
}

char* str_duplicate(const char* text, YlScratchAllocator* scratch) {
    if (!text) {
        return nullptr;
    }
    uint64_t size = strlen(text) + 1;
    // The copy belongs to the given scratch allocator; unlike the overload above, a null allocator
    // has no fallback here.
    char* copy = static_cast<char*>(ylAllocator_scratchAlloc(scratch, size, 16));
    if (copy) {
        memcpy(copy, text, size);
    }
    return copy;
}

// ---- Name codes -------------------------------------------------------------------------

uint64_t cc12_encode(const char* begin, const char* end) {
    return ylHash_cc12Encode(begin, end);
}

uint64_t cc12_encode(const char* text) {
    return text ? ylHash_cc12Encode(text, nullptr) : 0;
}

uint64_t cc12_encode(StringView text) {
    // An empty view with null data would pass a null end, which is what the overload above passes
    // for text that runs to its NUL.
    return text.size == 0 ? 0 : ylHash_cc12Encode(text.data, text.data + text.size);
}

uint64_t cc12_decode(uint64_t code, char* buffer, uint64_t bufferSize) {
    return ylHash_cc12Decode(code, buffer, bufferSize);
}

DynString cc12_decode(uint64_t code) {
    // Room for the 12 characters of the longest name and a NUL.
    char text[13];
    uint64_t n = ylHash_cc12Decode(code, text, sizeof(text));
    DynString string;
    string.append(StringView(text, n));
    return string;
}

bool cc12_isValid(const char* begin, const char* end) {
    return ylHash_cc12IsValid(begin, end);
}

bool cc12_isValid(const char* text) {
    return text && ylHash_cc12IsValid(text, nullptr);
}

bool cc12_isValid(StringView text) {
    // Empty text is not a valid name here, although its code, 0, is accepted by the overload that
    // takes a code.
    return text.size != 0 && ylHash_cc12IsValid(text.data, text.data + text.size);
}

bool cc12_isValid(uint64_t code) {
    return ylHash_cc12IsValidHash(code);
}

uint64_t cc12_length(uint64_t code) {
    return ylHash_cc12Length(code);
}

} // namespace yorla
