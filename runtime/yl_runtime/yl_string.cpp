/*
 * Keeps a growable byte string whose text is followed by a NUL and sits either in the string's
 * inline buffer or in a block it owns from an allocator. Capacity counts the NUL, so a string with
 * a buffer must keep length below capacity; a null data pointer with capacity 0 is the empty
 * string without storage. Appending, prepending, resizing and formatting enlarge the buffer
 * through ylString_reserve, which may move it, so pointers into the text do not outlive those
 * calls. The truncating forms work within the present capacity instead. Init must come first, and
 * dispose or release ends ownership of the block.
 */
#include "yl_runtime/yl_string.h"

#include <climits>
#include <cstring>

#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_runtime.h"
#include "yl_runtime/yl_str.h"

// Picks an allocator on first need and stores it, so that later resizing and freeing go to the one
// that supplied the block. Before the runtime is initialized the choice falls on the raw
// allocator.
static YlAllocator* stringAllocator(YlString* string) {
    if (!string->allocator) {
        string->allocator = ylRuntime_initialized() ? ylMemory_defaultAllocator() : &ylMemory_rawAllocator;
    }
    return string->allocator;
}

static char* allocateText(YlAllocator* allocator, uint64_t size) {
    char* block = static_cast<char*>(ylAllocator_alloc(allocator, size, 1));
    if (!block) {
        ylMemory_outOfMemory(size);
    }
    return block;
}

// A null begin or an end at or before begin counts as empty; a null end measures up to the NUL.
static uint64_t rangeLength(const char* begin, const char* end) {
    if (!begin) {
        return 0;
    }
    return end ? (end > begin ? static_cast<uint64_t>(end - begin) : 0) : strlen(begin);
}

// Where a range starts inside the string's own buffer, so that it can be found
// again after the buffer moved; -1 when it lies elsewhere.
static int64_t offsetInBuffer(const YlString* string, const char* begin) {
    if (!string->data || begin < string->data || begin >= string->data + string->capacity) {
        return -1;
    }
    return begin - string->data;
}

// Makes room for n more bytes and the NUL. With capacity 64 and length 60, 3 bytes still fit,
// while n = 4 needs 65 and grows to 128. The subtraction cannot wrap as long as length stays below
// a nonzero capacity.
static void growFor(YlString* string, uint64_t n) {
    if (string->capacity != 0 && string->capacity - string->length - 1 >= n) {
        return;
    }
    uint64_t need = string->length + n + 1;
    uint64_t capacity = string->capacity;
    while (capacity < need) {
        if (capacity == 0) {
            capacity = 64;
        } else if (capacity >= 4096 && capacity <= 131072) {
            capacity = (3 * capacity + 1) / 2;
        } else {
            capacity = 2 * capacity;
        }
    }
    ylString_reserve(string, capacity);
}

void ylString_init(YlString* string, uint64_t capacity, YlAllocator* allocator) {
    memset(string->inlineBuffer, 0, sizeof(string->inlineBuffer));
    string->allocator = allocator;
    string->length = 0;
    string->capacity = 0;
    string->data = nullptr;
    if (capacity > 0) {
        string->data = allocateText(stringAllocator(string), capacity);
        string->data[0] = 0;
        string->capacity = capacity;
    }
}

// The allocator stays set, so a later append can allocate again from it.
void ylString_dispose(YlString* string) {
    if (ylString_ownsData(string)) {
        ylAllocator_freeSize(string->allocator, string->data, string->capacity);
    }
    string->data = nullptr;
    string->capacity = 0;
    string->length = 0;
}

bool ylString_ownsData(const YlString* string) {
    return string->data && string->data != string->inlineBuffer;
}

// Hands the text to the caller, who then owns the block. Inline text is copied out first, because
// it lives inside the string object itself. A string without data gives null.
char* ylString_release(YlString* string) {
    if (!string->data) {
        return nullptr;
    }
    char* text = string->data;
    if (!ylString_ownsData(string)) {
        text = allocateText(stringAllocator(string), string->length + 1);
        memcpy(text, string->data, string->length + 1);
    }
    string->data = nullptr;
    string->capacity = 0;
    string->length = 0;
    string->allocator = nullptr;
    return text;
}

// Never shrinks. An owned block is first offered to the allocator's optional resize; if that is
// absent or returns null, the text is moved to a new block by hand. Inline text is copied out, and
// the inline buffer is not freed.
void ylString_reserve(YlString* string, uint64_t capacity) {
    if (capacity <= string->capacity) {
        return;
    }
    YlAllocator* allocator = stringAllocator(string);
    char* block = nullptr;
    if (ylString_ownsData(string)) {
        // Only the text and its NUL need to survive the move. An empty string passes 0, so its
        // terminator is written again below.
        uint64_t used = string->length > 0 ? string->length + 1 : 0;
        if (allocator->resize) {
            block = static_cast<char*>(allocator->resize(&allocator->state, string->data, used, capacity));
        }
        if (!block) {
            if (used > 0) {
                block = allocateText(allocator, capacity);
                memcpy(block, string->data, used);
                ylAllocator_freeSize(allocator, string->data, used);
            } else {
                ylAllocator_freeSize(allocator, string->data, 0);
                block = allocateText(allocator, capacity);
            }
        }
        if (used == 0) {
            block[0] = 0;
        }
    } else {
        block = allocateText(allocator, capacity);
        if (string->data) {
            memcpy(block, string->data, string->length + 1);
        } else {
            block[0] = 0;
        }
    }
    string->data = block;
    string->capacity = capacity;
}

// When growing, the bytes between the old and the new length are left unset; ylString_resizeFill
// fills them. Shrinking keeps the buffer.
void ylString_resize(YlString* string, uint64_t length) {
    if (length == string->length) {
        return;
    }
    ylString_reserve(string, length + 1);
    string->length = length;
    string->data[length] = 0;
}

void ylString_resizeFill(YlString* string, uint64_t length, char fill) {
    uint64_t old = string->length;
    ylString_resize(string, length);
    if (length > old) {
        memset(string->data + old, fill, length - old);
    }
}

bool ylString_isEmpty(const YlString* string) {
    return string->length == 0;
}

// A null begin or a string without data matches only empty text. Lengths are compared first, so
// NULs inside the text count as ordinary bytes.
bool ylString_equals(const YlString* string, const char* begin, const char* end) {
    if (!begin) {
        return string->length == 0;
    }
    uint64_t n = rangeLength(begin, end);
    if (!string->data) {
        return n == 0;
    }
    return string->length == n && memcmp(string->data, begin, n) == 0;
}

uint64_t ylString_capacityRemaining(const YlString* string) {
    return string->capacity ? string->capacity - string->length - 1 : 0;
}

void ylString_clear(YlString* string) {
    if (string->data) {
        string->length = 0;
        string->data[0] = 0;
    }
}

// A range starting in the string's own text is moved to the front in place, since clearing first
// would overwrite its first byte. With "hello", begin at offset 2 and a null end, the result is
// "llo". The end is held within the text.
void ylString_assign(YlString* string, const char* begin, const char* end) {
    if (begin && string->data && begin >= string->data && begin <= string->data + string->length) {
        const char* textEnd = string->data + string->length;
        if (!end || end > textEnd) {
            end = textEnd;
        }
        if (end < begin) {
            end = begin;
        }
        uint64_t n = static_cast<uint64_t>(end - begin);
        if (begin != string->data) {
            memmove(string->data, begin, n);
        }
        string->length = n;
        string->data[n] = 0;
        return;
    }
    ylString_clear(string);
    ylString_append(string, begin, end);
}

void ylString_append(YlString* string, const char* begin, const char* end) {
    uint64_t n = rangeLength(begin, end);
    if (n == 0) {
        return;
    }
    // Growing may free the buffer that begin points into, so its offset is taken beforehand and
    // turned back into a pointer afterwards.
    int64_t own = offsetInBuffer(string, begin);
    growFor(string, n);
    if (own >= 0) {
        begin = string->data + own;
    }
    memmove(string->data + string->length, begin, n);
    string->length += n;
    string->data[string->length] = 0;
}

// Never grows the buffer; the cut falls at a byte, so it may split a UTF-8 character. Returns the
// bytes appended.
uint64_t ylString_appendTruncate(YlString* string, const char* begin, const char* end) {
    if (!string->data) {
        return 0;
    }
    uint64_t n = rangeLength(begin, end);
    uint64_t room = ylString_capacityRemaining(string);
    if (n > room) {
        n = room;
    }
    if (n > 0) {
        memmove(string->data + string->length, begin, n);
    }
    string->length += n;
    string->data[string->length] = 0;
    return n;
}

void ylString_appendIfNotEmpty(YlString* string, const char* begin, const char* end) {
    if (string->length > 0) {
        ylString_append(string, begin, end);
    }
}

// Prepending the string's own "b" to "ab" shifts the text up by 1, finds the "b" at offset 1 + 1,
// and gives "bab".
void ylString_prepend(YlString* string, const char* begin, const char* end) {
    uint64_t n = rangeLength(begin, end);
    if (n == 0) {
        return;
    }
    int64_t own = offsetInBuffer(string, begin);
    growFor(string, n);
    memmove(string->data + n, string->data, string->length);
    // A range from the string's own text has moved up with it.
    const char* source = own >= 0 ? string->data + own + n : begin;
    memmove(string->data, source, n);
    string->length += n;
    string->data[string->length] = 0;
}

// The destination needs n + 1 bytes, as the NUL comes after up to n copied bytes. An empty string
// leaves it untouched.
uint64_t ylString_copy(const YlString* string, char* destination, uint64_t n) {
    if (string->length == 0 || !string->data) {
        return 0;
    }
    uint64_t count = string->length < n ? string->length : n;
    memcpy(destination, string->data, count);
    destination[count] = 0;
    return count;
}

// Copies the smallest of n, count and what follows position: length 10, position 7, count 5 and n
// 8 give 3 bytes. The destination needs one more byte for the NUL, and is untouched when nothing
// is copied.
uint64_t ylString_copyRange(const YlString* string, char* destination, uint64_t n, uint64_t count,
                            uint64_t position) {
    if (!string->data || position >= string->length) {
        return 0;
    }
    uint64_t available = string->length - position;
    uint64_t copied = available < count ? available : count;
    if (n < copied) {
        copied = n;
    }
    if (copied == 0) {
        return 0;
    }
    memcpy(destination, string->data + position, copied);
    destination[copied] = 0;
    return copied;
}

// Unlike ylString_capacityRemaining this includes the NUL's byte, as the formatter's size does. It
// is capped because that size is an int.
static int freeFormatSize(const YlString* string) {
    uint64_t free = string->capacity ? string->capacity - string->length : 0;
    return free > INT_MAX ? INT_MAX : static_cast<int>(free);
}

// Formats straight into the free space and, if the full length does not fit, reserves enough and
// formats again from the copied arguments. With no free space the first pass only measures.
int ylString_formatVarArgs(YlString* string, const char* format, va_list args) {
    // The values may be needed twice; a va_list can be walked only once.
    va_list again;
    va_copy(again, args);
    int free = freeFormatSize(string);
    int full = free > 0 ? ylStr_formatTruncateVarArgs(string->data + string->length, free, format, args)
                        : ylStr_formatSTBVarArgs(nullptr, 0, format, args);
    if (full > 0) {
        // A length equal to the free size is already too long, since the NUL needs a byte: 10
        // characters need 11. The second pass gets full + 1 so that nothing is cut.
        if (full >= free) {
            ylString_reserve(string, string->length + static_cast<uint64_t>(full) + 1);
            ylStr_formatTruncateVarArgs(string->data + string->length, full + 1, format, again);
        }
        string->length += static_cast<uint64_t>(full);
    } else if (string->data) {
        // Restores the terminator in case the formatter wrote over it, keeping the old text.
        string->data[string->length] = 0;
    }
    va_end(again);
    return full;
}

int ylString_format(YlString* string, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = ylString_formatVarArgs(string, format, args);
    va_end(args);
    return n;
}

// Returns the full length the text would have had, which can exceed what was kept. Without a
// buffer it only measures.
int ylString_formatTruncateVarArgs(YlString* string, const char* format, va_list args) {
    int free = freeFormatSize(string);
    if (free == 0) {
        return ylStr_formatSTBVarArgs(nullptr, 0, format, args);
    }
    int full = ylStr_formatTruncateVarArgs(string->data + string->length, free, format, args);
    // The kept length is measured, because the formatter returns the uncut one.
    string->length += strlen(string->data + string->length);
    return full;
}

int ylString_formatTruncate(YlString* string, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = ylString_formatTruncateVarArgs(string, format, args);
    va_end(args);
    return n;
}

// Null on either side reads as empty text. The comparison stops at the first NUL, unlike
// ylString_equals.
int ylString_compare(const YlString* string, const char* text) {
    if (text == string->data) {
        return 0;
    }
    return strcmp(string->data ? string->data : "", text ? text : "");
}
