/*
 * Keeps a tree of values in one growable byte buffer, where a value is a 32-bit word made of a
 * node's byte offset and a 3-bit type. Appending can move the buffer, so methods carry offsets
 * across document_append and fetch their pointers again afterwards. Equal strings share a node:
 * additions go through a hash table, which a loaded document builds from its string index when it
 * first takes a string, and object lookups compare key values instead of text. Saving files new
 * strings in that index and writes buffer, index and a trailer. Loading checks such an image and
 * then uses it in place as the buffer.
 */
#include "yl_runtime/yl_document.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "yl_runtime/yl_document_internal.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_typeinfo.h"

namespace {

const char* const k_file = "runtime/yl_runtime/yl_document";
constexpr uint32_t k_stringBuckets = 256;
constexpr uint32_t k_stringInitialChain = 256;
constexpr uint32_t k_firstBufferSize = 512;
// Ends a chain of the string index. Offset 0 cannot serve for that, as it is where the first
// string of a document may lie.
constexpr uint32_t k_chainEnd = 0xFFFFFFFFu;
// Three 32-bit words at the end of an image: the size of the buffer, the size of the index and the
// root value.
constexpr uint64_t k_trailerSize = 12;

// `elements` is the offset of a separate block of `capacity` values, so an array can grow by
// moving to a new block while its header, and thus its value, stays put.
struct ArrayHeader {
    uint32_t count;
    uint32_t capacity;
    uint32_t elements;
};

// Keys and values are two parallel blocks of `capacity` words: member i is keys[i] with values[i].
struct ObjectHeader {
    uint32_t count;
    uint32_t capacity;
    uint32_t keys;
    uint32_t values;
};

// The type takes the low 3 bits. A string at offset 16, with type 5 as in the name table below,
// becomes 16 * 8 + 5 = 133.
inline YlValue document_value(uint32_t offset, uint32_t type) {
    return (offset << 3) | type;
}

// The pointer is valid until the next append, which may move the buffer. The type of the value is
// not checked.
inline ArrayHeader* document_array(const YlDocument* document, YlValue array) {
    return reinterpret_cast<ArrayHeader*>(document->data + ylValue_offset(array));
}

inline ObjectHeader* document_object(const YlDocument* document, YlValue object) {
    return reinterpret_cast<ObjectHeader*>(document->data + ylValue_offset(object));
}

inline YlValue* document_words(const YlDocument* document, uint32_t offset) {
    return reinterpret_cast<YlValue*>(document->data + offset);
}

// Block growth of arrays and objects: 64 from empty, x1.5 in the middle band, x2 elsewhere.
uint32_t document_grownCapacity(uint32_t capacity) {
    if (capacity == 0) {
        return 64;
    }
    if (capacity >= 4096 && capacity <= 131072) {
        return (3 * capacity + 1) / 2;
    }
    return capacity * 2;
}

// Moves the buffer to a block of the new capacity; pointers into the old one are stale afterwards,
// offsets stay valid.
void document_regrow(YlDocument* document, uint64_t newCapacity) {
    if (newCapacity > k_documentMaxSize) {
        ylErr_callFatalHandler(k_file, __LINE__, "Exceeded max document size: %uz",
                               unsigned(newCapacity > 0xFFFFFFFFu ? 0xFFFFFFFFu : newCapacity));
    }
    YlAllocator* allocator = document->allocator;
    // The allocator's own resize is tried first. A null result is not an error here: the old block
    // is then still used and copied by hand below.
    if (document->data && allocator->resize) {
        void* resized = allocator->resize(&allocator->state, document->data, document->capacity, newCapacity);
        if (resized) {
            document->data = static_cast<uint8_t*>(resized);
            document->capacity = uint32_t(newCapacity);
            return;
        }
    }
    uint8_t* block = static_cast<uint8_t*>(ylAllocator_alloc(allocator, newCapacity, 16));
    if (!block) {
        ylMemory_outOfMemory(newCapacity);
    }
    if (document->data) {
        // Copies the used bytes only, but frees with the old capacity, which is the size the block
        // was allocated with.
        memcpy(block, document->data, document->size);
        ylAllocator_freeSize(allocator, document->data, document->capacity);
    }
    document->data = block;
    document->capacity = uint32_t(newCapacity);
}

// Appends a node of the given size at the next multiple of 8; returns its offset.
uint32_t document_append(YlDocument* document, uint64_t bytes) {
    // With size 13, an 8-byte node goes to offset 16 and the size becomes 24. 64-bit arithmetic
    // keeps the sums from wrapping before they are checked.
    uint64_t offset = (uint64_t(document->size) + 7) & ~uint64_t(7);
    uint64_t needed = offset + bytes;
    if (needed > document->capacity) {
        uint64_t capacity =
            document->data ? document->capacity : (needed > k_firstBufferSize ? needed : k_firstBufferSize);
        // Grows in steps until the node fits: a full 600-byte buffer goes to 1200, while 4096 goes
        // to 6144. A first buffer is at least 512 bytes and skips this loop.
        while (capacity < needed) {
            if (capacity == 0) {
                capacity = 64;
            } else if (capacity >= 4096 && capacity <= 131072) {
                capacity = (3 * capacity + 1) / 2;
            } else {
                capacity *= 2;
            }
        }
        document_regrow(document, capacity);
    }
    // A loaded image may be larger than the limit, so room in the buffer alone
    // does not make a node reachable: offsets past it do not fit in a value.
    if (needed > k_documentMaxSize) {
        ylErr_callFatalHandler(k_file, __LINE__, "Exceeded max document size: %uz",
                               unsigned(needed > 0xFFFFFFFFu ? 0xFFFFFFFFu : needed));
    }
    // The padding before the node is saved with the buffer: zeros, never stale
    // heap bytes. It ends the aligned word before the node, whose leading bytes
    // (the end of the previous node) are kept.
    if (uint64_t padding = offset - document->size) {
        uint64_t word;
        memcpy(&word, document->data + offset - 8, 8);
        // Size 13 with the node at 16 gives padding 3: the mask keeps the low 40 bits, on a
        // little-endian machine bytes 8 to 12, and clears 13 to 15. Padding is 7 at most, so the
        // shift stays below 64.
        word &= ~uint64_t(0) >> (8 * padding);
        memcpy(document->data + offset - 8, &word, 8);
    }
    document->size = uint32_t(needed);
    return uint32_t(offset);
}

// The offset of a pointer into the document's buffer, or -1: callers may pass
// parts of the document itself, which an append can move.
int64_t document_innerOffset(const YlDocument* document, const void* pointer) {
    const uint8_t* p = static_cast<const uint8_t*>(pointer);
    if (p && document->data && p >= document->data && p < document->data + document->capacity) {
        // Callers ask for this before their first append, and afterwards read from data + offset
        // instead of the old pointer.
        return p - document->data;
    }
    return -1;
}

// The unused words of a grown block are saved with the buffer: zeros, never stale heap bytes.
void document_clearWords(YlDocument* document, uint32_t offset, uint32_t count) {
    memset(document->data + offset, 0, uint64_t(count) * 4);
}

// Fills `count` words at the offset with the values, or zeros without them. The
// values lie at `inner` when they came from the document itself: an append may
// have moved them.
void document_fillWords(YlDocument* document, uint32_t offset, const YlValue* values, int64_t inner,
                        uint32_t count) {
    if (inner >= 0) {
        // Takes precedence over `values`, which may point into the freed old block by now.
        values = reinterpret_cast<const YlValue*>(document->data + inner);
    }
    if (values) {
        memmove(document->data + offset, values, uint64_t(count) * 4);
    } else {
        memset(document->data + offset, 0, uint64_t(count) * 4);
    }
}

} // namespace

// A string of the document: its full hash and its node's offset + 1 (0: an empty slot).
struct DocumentStringSlot {
    // Kept in full, so that the table can grow without hashing the text again and most mismatches
    // are sorted out without reading it.
    uint64_t hash;
    uint32_t offsetPlusOne;
    uint32_t unused;
};

namespace {

constexpr uint32_t k_firstTableSlots = 64;

// Places a string in the table, which has room for it.
void document_tablePlace(DocumentStringSlot* table, uint32_t slots, uint64_t hash, uint32_t offset) {
    // Works because the number of slots is a power of two: 64 at first, then doubled.
    uint32_t mask = slots - 1;
    uint32_t i = uint32_t(hash) & mask;
    // Linear probing; ends because the table is kept at most half full.
    while (table[i].offsetPlusOne) {
        i = (i + 1) & mask;
    }
    // The +1 keeps a string at offset 0 apart from an empty slot: it is stored as 1.
    table[i] = {hash, offset + 1, 0};
}

DocumentStringSlot* document_tableAlloc(YlDocument* document, uint32_t slots) {
    uint64_t bytes = uint64_t(slots) * sizeof(DocumentStringSlot);
    auto* table = static_cast<DocumentStringSlot*>(ylAllocator_alloc(document->allocator, bytes, 16));
    if (!table) {
        ylMemory_outOfMemory(bytes);
    }
    // Zeros make every slot empty.
    memset(table, 0, bytes);
    return table;
}

void document_tableFree(YlDocument* document) {
    if (document->stringTable) {
        ylAllocator_freeSize(document->allocator, document->stringTable,
                             uint64_t(document->stringTableSlots) * sizeof(DocumentStringSlot));
    }
    // Reset so that the document may go on without a table, or be given a new one.
    document->stringTable = nullptr;
    document->stringTableSlots = 0;
    document->stringTableCount = 0;
}

// Doubles the table, at most half full, before it takes one string more.
void document_tableMakeRoom(YlDocument* document) {
    // With 64 slots the 32nd string still fits, as 32 * 2 = 64; the 33rd needs 66 and doubles the
    // table to 128.
    if ((uint64_t(document->stringTableCount) + 1) * 2 <= document->stringTableSlots) {
        return;
    }
    uint32_t slots = document->stringTableSlots ? document->stringTableSlots * 2 : k_firstTableSlots;
    DocumentStringSlot* table = document_tableAlloc(document, slots);
    for (uint32_t i = 0; i < document->stringTableSlots; ++i) {
        const DocumentStringSlot& slot = document->stringTable[i];
        if (slot.offsetPlusOne) {
            document_tablePlace(table, slots, slot.hash, slot.offsetPlusOne - 1);
        }
    }
    // document_tableFree sets the count to 0, so it is saved here and put back after the swap.
    uint32_t count = document->stringTableCount;
    document_tableFree(document);
    document->stringTable = table;
    document->stringTableSlots = slots;
    document->stringTableCount = count;
}

// The caller has made sure that the string is not in the table yet; nothing here looks for
// duplicates.
void document_tableAdd(YlDocument* document, uint64_t hash, uint32_t offset) {
    document_tableMakeRoom(document);
    document_tablePlace(document->stringTable, document->stringTableSlots, hash, offset);
    ++document->stringTableCount;
}

// A loaded document's strings are known only to its index: the table is made
// from it the first time the document takes a string.
void document_tableFromIndex(YlDocument* document) {
    const YlHashIndex* index = &document->stringIndex;
    // A table that exists already knows the indexed strings. Lookups stop using the index as soon
    // as there is a table, so it must take them over before the first new string is added.
    if (document->stringTable || !index->buckets) {
        return;
    }
    document_tableMakeRoom(document);
    for (uint32_t b = 0; b < index->bucketCount; ++b) {
        // The items are string offsets, and the chain is itself indexed by item.
        for (uint32_t item = index->buckets[b]; item != k_chainEnd; item = index->chain[item]) {
            const char* text = reinterpret_cast<const char*>(document->data + item);
            document_tableAdd(document, ylHash_murmur64(text, strlen(text), 0), item);
        }
    }
}

// Calls visit(offset) for every string whose full hash is `hash`, through the
// table when the document has one and along the index's chain otherwise.
template <class Visit> void document_forEachHashed(const YlDocument* document, uint64_t hash, Visit visit) {
    if (document->stringTable) {
        uint32_t mask = document->stringTableSlots - 1;
        // Probing must go on past slots with other hashes until an empty one: a string may have
        // been pushed along from its home slot.
        for (uint32_t i = uint32_t(hash) & mask; document->stringTable[i].offsetPlusOne; i = (i + 1) & mask) {
            if (document->stringTable[i].hash == hash) {
                visit(document->stringTable[i].offsetPlusOne - 1);
            }
        }
        return;
    }
    for (int64_t i = ylHash_indexFirst(&document->stringIndex, hash); i != -1;
         i = ylHash_indexNext(&document->stringIndex, uint32_t(i))) {
        const char* candidate = reinterpret_cast<const char*>(document->data + i);
        // Strings with different hashes can share a chain, so the hash is worked out again from
        // the text. The seed 0 has to match the one used when strings are added.
        if (ylHash_murmurString64(candidate, 0) == hash) {
            visit(uint32_t(i));
        }
    }
}

// The newest string node holding exactly the text, as a walk of its chain would
// meet first (nodes are appended, so the newest has the largest offset).
YlValue document_findString(const YlDocument* document, uint64_t hash, const char* text, uint32_t length) {
    int64_t found = -1;
    document_forEachHashed(document, hash, [&](uint32_t offset) {
        // An equal node holds the text and its NUL inside the used bytes.
        if (uint64_t(offset) + length >= document->size || int64_t(offset) <= found) {
            return;
        }
        const char* candidate = reinterpret_cast<const char*>(document->data + offset);
        if (document_sameBytes(candidate, text, length) && candidate[length] == 0) {
            found = offset;
        }
    });
    return found < 0 ? YlValue_Undefined : document_value(uint32_t(found), YL_TYPE_STRING);
}

// Returns the value of an existing equal string, or appends a new node. `hash` must be the seed-0
// hash of exactly these bytes.
YlValue document_addString(YlDocument* document, const char* text, uint32_t length, uint64_t hash) {
    // Must come before the search and the add: a table started with just the new string would hide
    // those known to the index.
    document_tableFromIndex(document);
    YlValue found = document_findString(document, hash, text, length);
    // Undefined is 0, and a string value is not 0 because of its type bits, even at offset 0.
    if (found) {
        return found;
    }
    // Taken before the append, since the text may be part of this document and move with it.
    int64_t inner = document_innerOffset(document, text);
    uint32_t offset = document_append(document, uint64_t(length) + 1);
    if (inner >= 0) {
        text = reinterpret_cast<const char*>(document->data + inner);
    }
    char* node = reinterpret_cast<char*>(document->data + offset);
    if (length <= 16 && length >= 8) {
        // Most names and short texts: two overlapping words instead of a call.
        uint64_t head, tail;
        // For 11 characters the head covers bytes 0 to 7 and the tail bytes 3 to 10. Both are read
        // before either is written.
        memcpy(&head, text, 8);
        memcpy(&tail, text + length - 8, 8);
        memcpy(node, &head, 8);
        memcpy(node + length - 8, &tail, 8);
    } else {
        memmove(node, text, length);
    }
    node[length] = 0;
    document_tableAdd(document, hash, offset);
    return document_value(offset, YL_TYPE_STRING);
}

// Files the strings added since the last save in the index, oldest first, as
// they would have been filed one by one: the saved image stays the same.
void document_indexPending(YlDocument* document) {
    if (!document->stringTable) {
        return;
    }
    const DocumentStringSlot* table = document->stringTable;
    uint32_t pending = 0;
    for (uint32_t i = 0; i < document->stringTableSlots; ++i) {
        // Compares offset + 1 with the end, so it picks offsets at or past it: with an end of 40,
        // a string at 40 is stored as 41 and counts, one at 32 does not.
        pending += table[i].offsetPlusOne > document->indexedEnd;
    }
    if (pending) {
        uint64_t bytes = uint64_t(pending) * sizeof(DocumentStringSlot);
        auto* order = static_cast<DocumentStringSlot*>(ylAllocator_alloc(document->allocator, bytes, 16));
        if (!order) {
            ylMemory_outOfMemory(bytes);
        }
        uint32_t n = 0;
        for (uint32_t i = 0; i < document->stringTableSlots; ++i) {
            if (table[i].offsetPlusOne > document->indexedEnd) {
                order[n++] = table[i];
            }
        }
        // The table is ordered by hash, not by age. The order of insertion shapes the chains, so
        // it has to be restored from the offsets.
        std::sort(order, order + n, [](const DocumentStringSlot& a, const DocumentStringSlot& b) {
            return a.offsetPlusOne < b.offsetPlusOne;
        });
        for (uint32_t i = 0; i < n; ++i) {
            ylHash_indexInsert(&document->stringIndex, order[i].hash, order[i].offsetPlusOne - 1);
        }
        ylAllocator_freeSize(document->allocator, order, bytes);
    }
    // Strings below this offset are filed from now on, and the next save does not insert them
    // twice.
    document->indexedEnd = document->size;
}

// The member whose key is the newest string node of that hash that the object holds.
int64_t document_findMember(const YlDocument* document, YlValue object, uint64_t hash) {
    // Goes by hash and node, not by text: it visits the strings with this hash and looks for each
    // among the object's keys. The result is an index into the keys and values, or -1.
    int64_t member = -1;
    int64_t newest = -1;
    document_forEachHashed(document, hash, [&](uint32_t offset) {
        if (int64_t(offset) <= newest) {
            return;
        }
        YlValue key = document_value(offset, YL_TYPE_STRING);
        const ObjectHeader* header = document_object(document, object);
        const YlValue* keys = document_words(document, header->keys);
        for (uint32_t k = 0; k < header->count; ++k) {
            // Equal strings share a node, so comparing the 32-bit values is enough.
            if (keys[k] == key) {
                member = k;
                newest = offset;
                return;
            }
        }
    });
    return member;
}

// One array or object being walked: its members from `next` on are still to
// come.
struct WalkLevel {
    // Held as a value rather than a pointer, because callbacks may move the buffer.
    YlValue value;
    // Members that a callback adds to this container during the walk are therefore not visited.
    uint32_t count; // read once, at its begin event
    uint32_t next;
    // Turns false when a callback refuses something in this container or below it, and is passed
    // to the parent at the end.
    bool result;
};

// The begin event of a container and, when it is answered, its level.
bool document_enter(YlDocument* document, YlValue value, YlDocumentCallback callback, void* user,
                    WalkLevel* level) {
    const bool isArray = ylValue_type(value) == YL_TYPE_ARRAY;
    if (!callback(document, isArray ? YlDocumentEvent::ArrayBegin : YlDocumentEvent::ObjectBegin, value,
                  user)) {
        // A refused begin event skips the whole container, its end event included.
        return false;
    }
    uint32_t count =
        isArray ? document_array(document, value)->count : document_object(document, value)->count;
    *level = WalkLevel{value, count, 0, true};
    return true;
}

// Depth-first with the open levels on a list of their own rather than a call
// each: a document nested a million deep must not run the stack out.
bool document_walk(YlDocument* document, YlValue value, YlDocumentCallback callback, void* user) {
    // Events for [1, [2]]: array begin, element 1, last element [2], array begin, last element 2,
    // array end, array end. A refusal skips what lies below that member, but its siblings are
    // still visited. A value that is no container gives no events and true.
    uint32_t type = ylValue_type(value);
    if (type != YL_TYPE_ARRAY && type != YL_TYPE_OBJECT) {
        return true;
    }
    YlAllocator* allocator = ylMemory_defaultAllocator();
    // Nesting up to 32 deep needs no allocation.
    WalkLevel inlineLevels[32];
    WalkLevel* levels = inlineLevels;
    uint64_t capacity = 32;
    uint64_t depth = 0;
    if (!document_enter(document, value, callback, user, &levels[0])) {
        return false;
    }
    depth = 1;
    bool result = true;
    while (depth > 0) {
        WalkLevel& level = levels[depth - 1];
        const bool isArray = ylValue_type(level.value) == YL_TYPE_ARRAY;
        if (level.next == level.count) {
            if (!callback(document, isArray ? YlDocumentEvent::ArrayEnd : YlDocumentEvent::ObjectEnd,
                          level.value, user)) {
                level.result = false;
            }
            const bool done = level.result;
            --depth;
            if (depth > 0) {
                // One refusal makes the results of all enclosing levels false, but does not stop
                // the walk.
                levels[depth - 1].result = levels[depth - 1].result && done;
            } else {
                result = done;
            }
            continue;
        }
        // Advanced before the callbacks, so that each `continue` below moves on to the next
        // member.
        const uint32_t i = level.next++;
        // Re-read each time: the callback may grow the document.
        YlValue member;
        if (isArray) {
            member = document_words(document, document_array(document, level.value)->elements)[i];
        } else {
            const ObjectHeader* header = document_object(document, level.value);
            YlValue key = document_words(document, header->keys)[i];
            // Read before the key's callback, since `header` may point into a freed buffer after
            // it.
            member = document_words(document, header->values)[i];
            if (!callback(document, YlDocumentEvent::ObjectKey, key, user)) {
                level.result = false;
                continue;
            }
        }
        const bool last = i + 1 == level.count;
        YlDocumentEvent event =
            isArray ? (last ? YlDocumentEvent::ArrayLastElement : YlDocumentEvent::ArrayElement)
                    : (last ? YlDocumentEvent::ObjectLastValue : YlDocumentEvent::ObjectValue);
        if (!callback(document, event, member, user)) {
            level.result = false;
            continue;
        }
        type = ylValue_type(member);
        if (type != YL_TYPE_ARRAY && type != YL_TYPE_OBJECT) {
            continue;
        }
        if (depth == capacity) {
            uint64_t bytes = capacity * 2 * sizeof(WalkLevel);
            auto* grown = static_cast<WalkLevel*>(ylAllocator_alloc(allocator, bytes, alignof(WalkLevel)));
            if (!grown) {
                ylMemory_outOfMemory(bytes);
            }
            // Moves the open levels to a list twice as long. The first list is part of the stack
            // frame and must not be given to the allocator.
            memcpy(grown, levels, depth * sizeof(WalkLevel));
            if (levels != inlineLevels) {
                ylAllocator_freeSize(allocator, levels, capacity * sizeof(WalkLevel));
            }
            levels = grown;
            capacity *= 2;
        }
        // `level` may have moved with the list: the parent is found by depth.
        if (document_enter(document, member, callback, user, &levels[depth])) {
            ++depth;
        } else {
            levels[depth - 1].result = false;
        }
    }
    if (levels != inlineLevels) {
        ylAllocator_freeSize(allocator, levels, capacity * sizeof(WalkLevel));
    }
    return result;
}

// Saturating conversions: NaN gives 0, values beyond the range give its ends.
int32_t document_toInt32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // 3.9 gives 3, 3e9 gives INT32_MAX. The range is tested on the double because casting a value
    // outside it is undefined.
    if (value <= -2147483648.0) {
        return INT32_MIN;
    }
    if (value >= 2147483647.0) {
        return INT32_MAX;
    }
    return int32_t(value);
}

uint32_t document_toUint32(double value) {
    // Negative numbers give 0 instead of wrapping around.
    if (std::isnan(value) || value <= 0.0) {
        return 0;
    }
    if (value >= 4294967295.0) {
        return UINT32_MAX;
    }
    return uint32_t(value);
}

// Rounds to the nearest float as the hardware does, infinity included, but
// decides the overflow itself: a conversion out of range is undefined.
float document_toFloat(double value) {
    // Halfway between the largest float and 2^128; from here on the value rounds up to infinity.
    constexpr double k_roundsToInfinity = 0x1.ffffffp127;
    if (value >= k_roundsToInfinity) {
        return HUGE_VALF;
    }
    if (value <= -k_roundsToInfinity) {
        return -HUGE_VALF;
    }
    return float(value);
}

bool document_readNumber(const YlDocument* document, YlValue value, double* out) {
    // Booleans count as 1 and 0. For other types, null and strings among them, it returns false
    // and leaves `out` untouched.
    switch (ylValue_type(value)) {
        case YL_TYPE_TRUE:
            *out = 1.0;
            return true;
        case YL_TYPE_FALSE:
            *out = 0.0;
            return true;
        case YL_TYPE_NUMBER:
            *out = ylDocument_toNumber(document, value);
            return true;
        default:
            return false;
    }
}

bool document_stringFits(const uint8_t* data, uint32_t size, uint64_t offset) {
    // memchr stays inside the data, so a string whose NUL is missing is refused rather than read
    // past the end.
    return offset % 8 == 0 && offset < size && memchr(data + offset, 0, size - offset) != nullptr;
}

// Whether a value's node (and its element blocks) lies inside the first `size` bytes.
bool document_nodeFits(const uint8_t* data, uint32_t size, YlValue value) {
    uint64_t offset = ylValue_offset(value);
    switch (ylValue_type(value)) {
        case YL_TYPE_UNDEFINED:
        case YL_TYPE_NULL:
        case YL_TYPE_TRUE:
        case YL_TYPE_FALSE:
            // These types have no node, so a value with an offset is malformed.
            return offset == 0;
        case YL_TYPE_NUMBER:
            return offset % 8 == 0 && offset + 8 <= size;
        case YL_TYPE_STRING:
            return document_stringFits(data, size, offset);
        case YL_TYPE_ARRAY: {
            if (offset % 8 != 0 || offset + sizeof(ArrayHeader) > size) {
                return false;
            }
            ArrayHeader header;
            memcpy(&header, data + offset, sizeof(header));
            // Checks the whole capacity, not just the count, because a later push writes into the
            // spare words without a check. 64-bit sums cannot wrap, even with huge header words.
            return header.count <= header.capacity && header.elements % 4 == 0 &&
                   uint64_t(header.elements) + uint64_t(header.capacity) * 4 <= size;
        }
        // Three type bits leave only the object for this case.
        default: {
            if (offset % 8 != 0 || offset + sizeof(ObjectHeader) > size) {
                return false;
            }
            ObjectHeader header;
            memcpy(&header, data + offset, sizeof(header));
            return header.count <= header.capacity && header.keys % 4 == 0 && header.values % 4 == 0 &&
                   uint64_t(header.keys) + uint64_t(header.capacity) * 4 <= size &&
                   uint64_t(header.values) + uint64_t(header.capacity) * 4 <= size;
        }
    }
}

// Whether every node reachable from `root` fits, and the arrays and objects
// form a tree: readers index nested arrays and objects without checks, and
// walks follow every path, so a container reached twice (linked into itself,
// or shared, which makes the paths grow exponentially) is refused. A bit per
// 8-byte offset marks the containers reached.
bool document_treeFits(const uint8_t* data, uint32_t size, YlValue root, YlAllocator* allocator) {
    if (!document_nodeFits(data, size, root)) {
        return false;
    }
    // One slot per 8-byte offset. For 100 bytes that is 13 slots, a bitmap of 2 bytes and a stack
    // of 52.
    uint64_t slots = uint64_t(size) / 8 + 1;
    uint64_t bitmapBytes = (slots + 7) / 8;
    uint64_t stackBytes = slots * sizeof(uint32_t);
    uint8_t* seen = static_cast<uint8_t*>(ylAllocator_alloc(allocator, bitmapBytes, 8));
    uint32_t* stack = static_cast<uint32_t*>(ylAllocator_alloc(allocator, stackBytes, 8));
    // Failing to allocate counts as not fitting, so the load is refused.
    bool fits = seen && stack;
    uint64_t depth = 0;
    auto visit = [&](YlValue value) {
        if (!document_nodeFits(data, size, value)) {
            return false;
        }
        uint32_t type = ylValue_type(value);
        uint64_t slot = ylValue_offset(value) / 8;
        // Strings and numbers are not marked: they may be shared, and equal strings are.
        if (type == YL_TYPE_ARRAY || type == YL_TYPE_OBJECT) {
            if (seen[slot / 8] & (1u << (slot % 8))) {
                return false;
            }
            seen[slot / 8] |= uint8_t(1u << (slot % 8));
            // Cannot run past the stack: a container is pushed once at most, thanks to its bit,
            // and there are as many entries as slots.
            stack[depth++] = value;
        }
        return true;
    };
    if (fits) {
        memset(seen, 0, bitmapBytes);
        fits = visit(root);
    }
    while (fits && depth > 0) {
        YlValue value = stack[--depth];
        uint32_t offset = ylValue_offset(value);
        uint32_t count;
        uint32_t words[2];
        int lists;
        if (ylValue_type(value) == YL_TYPE_ARRAY) {
            ArrayHeader header;
            memcpy(&header, data + offset, sizeof(header));
            count = header.count;
            words[0] = header.elements;
            lists = 1;
        } else {
            ObjectHeader header;
            memcpy(&header, data + offset, sizeof(header));
            count = header.count;
            words[0] = header.keys;
            words[1] = header.values;
            lists = 2;
        }
        for (int list = 0; fits && list < lists; ++list) {
            for (uint32_t i = 0; fits && i < count; ++i) {
                YlValue element;
                // The block was checked by document_nodeFits before its container was pushed, so
                // this reads inside the data.
                memcpy(&element, data + words[list] + uint64_t(i) * 4, sizeof(element));
                fits = visit(element);
            }
        }
    }
    if (seen) {
        ylAllocator_freeSize(allocator, seen, bitmapBytes);
    }
    if (stack) {
        ylAllocator_freeSize(allocator, stack, stackBytes);
    }
    return fits;
}

} // namespace

const char* ylType_toString(uint32_t type) {
    static const char* const k_names[] = {"Undefined", "Null",   "True",  "False",
                                          "Number",    "String", "Array", "Object"};
    // The table is in the order of the type numbers; numbers out of range read as "Undefined".
    return type < 8 ? k_names[type] : "Undefined";
}

// A null allocator means the default one. The buffer itself is allocated by the first append or
// reserve. Returns null when the document cannot be allocated.
YlDocument* ylDocument_create(YlAllocator* allocator) {
    if (!allocator) {
        allocator = ylMemory_defaultAllocator();
    }
    YlDocument* document = static_cast<YlDocument*>(ylAllocator_alloc(allocator, sizeof(YlDocument), 8));
    if (!document) {
        return nullptr;
    }
    memset(document, 0, sizeof(*document));
    document->allocator = allocator;
    ylHash_initIndex(&document->stringIndex, k_stringBuckets, k_stringInitialChain, allocator);
    return document;
}

// Accepts null. A loaded document frees its image here as well, as that is its buffer.
void ylDocument_destroy(YlDocument* document) {
    if (!document) {
        return;
    }
    // Read first, since the document that holds it is freed last.
    YlAllocator* allocator = document->allocator;
    document_tableFree(document);
    ylHash_destroyIndex(&document->stringIndex);
    if (document->data) {
        ylAllocator_freeSize(allocator, document->data, document->capacity);
    }
    ylAllocator_freeSize(allocator, document, sizeof(YlDocument));
}

// Only grows the buffer. Room for what will be added also keeps pointers into it valid during
// those additions.
void ylDocument_reserve(YlDocument* document, uint32_t bytes) {
    if (bytes > document->capacity) {
        document_regrow(document, bytes);
    }
}

YlValue ylDocument_root(const YlDocument* document) {
    return document->root;
}

void ylDocument_setRoot(YlDocument* document, YlValue value) {
    document->root = value;
}

uint32_t ylDocument_countValues(const YlDocument* document) {
    YlValue root = document->root;
    switch (ylValue_type(root)) {
        case YL_TYPE_UNDEFINED:
            return 0;
        case YL_TYPE_ARRAY:
            // Counts the root and its direct members; nested containers count as one each. A root
            // array of 3 gives 4.
            return document_array(document, root)->count + 1;
        case YL_TYPE_OBJECT:
            return document_object(document, root)->count + 1;
        default:
            return 1;
    }
}

// Numbers are not shared: each call appends a node of 8 bytes, even for a number added before.
YlValue ylDocument_addNumber(YlDocument* document, double number) {
    uint32_t offset = document_append(document, sizeof(double));
    memcpy(document->data + offset, &number, sizeof(double));
    return document_value(offset, YL_TYPE_NUMBER);
}

YlValue ylDocument_addString(YlDocument* document, const char* text) {
    size_t length = strlen(text);
    return document_addString(document, text, uint32_t(length), ylHash_murmur64(text, length, 0));
}

// The text needs no NUL at its end; the node gets one.
YlValue ylDocument_addStringRange(YlDocument* document, const char* text, uint32_t length) {
    return document_addString(document, text, length, ylHash_murmur64(text, length, 0));
}

// Without values the elements are Undefined. The values may come from this same document.
YlValue ylDocument_addArray(YlDocument* document, const YlValue* values, uint32_t count) {
    int64_t inner = document_innerOffset(document, values);
    // Kept as an offset, because the second append may move the header. With 3 values in an empty
    // document the header lies at 0 and, being 12 bytes long, puts the elements at 16.
    uint32_t headerOffset = document_append(document, sizeof(ArrayHeader));
    uint32_t elements = document_append(document, uint64_t(count) * 4);
    ArrayHeader* header = reinterpret_cast<ArrayHeader*>(document->data + headerOffset);
    header->count = count;
    // No spare room, so the first push after this moves the elements to a larger block.
    header->capacity = count;
    header->elements = elements;
    document_fillWords(document, elements, values, inner, count);
    return document_value(headerOffset, YL_TYPE_ARRAY);
}

YlValue ylDocument_addObject(YlDocument* document, const YlValue* keys, const YlValue* values,
                             uint32_t count) {
    // Both offsets are taken before the first append, after which the pointers may be stale.
    int64_t innerKeys = document_innerOffset(document, keys);
    int64_t innerValues = document_innerOffset(document, values);
    uint32_t headerOffset = document_append(document, sizeof(ObjectHeader));
    uint32_t block = document_append(document, uint64_t(count) * 8);
    ObjectHeader* header = reinterpret_cast<ObjectHeader*>(document->data + headerOffset);
    header->count = count;
    header->capacity = count;
    header->keys = block;
    // One block serves both lists: with 3 members the values start 12 bytes after the keys.
    header->values = block + count * 4;
    document_fillWords(document, header->keys, keys, innerKeys, count);
    document_fillWords(document, header->values, values, innerValues, count);
    return document_value(headerOffset, YL_TYPE_OBJECT);
}

double ylDocument_toNumber(const YlDocument* document, YlValue value) {
    double number;
    // Reads eight bytes at the value's offset without looking at its type; the caller must know
    // that it is a number.
    memcpy(&number, document->data + ylValue_offset(value), sizeof(double));
    return number;
}

const char* ylDocument_toString(const YlDocument* document, YlValue value) {
    // Points into the buffer, so it is valid until the next addition to the document.
    return reinterpret_cast<const char*>(document->data + ylValue_offset(value));
}

// Gives the count and, on request, a pointer to the elements in the buffer. They can be changed in
// place, but the pointer goes stale with the next addition.
uint32_t ylDocument_toArray(const YlDocument* document, YlValue value, YlValue** elements) {
    const ArrayHeader* header = document_array(document, value);
    if (elements) {
        *elements = document_words(document, header->elements);
    }
    return header->count;
}

uint32_t ylDocument_toObject(const YlDocument* document, YlValue value, YlValue** keys, YlValue** values) {
    const ObjectHeader* header = document_object(document, value);
    if (keys) {
        *keys = document_words(document, header->keys);
    }
    if (values) {
        *values = document_words(document, header->values);
    }
    return header->count;
}

uint32_t ylDocument_arrayCount(const YlDocument* document, YlValue array) {
    return document_array(document, array)->count;
}

uint32_t ylDocument_objectCount(const YlDocument* document, YlValue object) {
    return document_object(document, object)->count;
}

YlValue ylDocument_arrayGet(const YlDocument* document, YlValue array, uint32_t index) {
    // The index must be below the count; nothing here checks it.
    return document_words(document, document_array(document, array)->elements)[index];
}

void ylDocument_arraySet(YlDocument* document, YlValue array, uint32_t index, YlValue value) {
    // Replaces a word in place. The old value's node stays in the buffer, since nodes are not
    // reclaimed.
    document_words(document, document_array(document, array)->elements)[index] = value;
}

void ylDocument_arrayPush(YlDocument* document, YlValue array, YlValue value) {
    ArrayHeader* header = document_array(document, array);
    // A full array gets a new block at the end of the buffer, and its old block stays behind
    // unused. With 3 of 3 used the capacity becomes 6, from 0 it becomes 64.
    if (header->count == header->capacity) {
        uint32_t capacity = document_grownCapacity(header->capacity);
        uint32_t elements = document_append(document, uint64_t(capacity) * 4);
        // The append may have moved the buffer, so the header is fetched again before its old
        // block is read.
        header = document_array(document, array);
        memcpy(document->data + elements, document->data + header->elements, uint64_t(header->count) * 4);
        document_clearWords(document, elements + header->count * 4, capacity - header->count);
        header->elements = elements;
        header->capacity = capacity;
    }
    document_words(document, header->elements)[header->count++] = value;
}

YlValue ylDocument_objectGet(const YlDocument* document, YlValue object, const char* key) {
    return ylDocument_objectGetByHash(document, object, ylHash_murmurString64(key, 0));
}

YlValue ylDocument_objectGetByHash(const YlDocument* document, YlValue object, uint64_t keyHash) {
    int64_t member = document_findMember(document, object, keyHash);
    if (member < 0) {
        // A missing key gives Null, the same as a key whose value is Null.
        return YlValue_Null;
    }
    return document_words(document, document_object(document, object)->values)[member];
}

// Changes a member that exists. An unknown key is ignored, unlike in ylDocument_objectAdd.
void ylDocument_objectUpdate(YlDocument* document, YlValue object, uint64_t keyHash, YlValue value) {
    int64_t member = document_findMember(document, object, keyHash);
    if (member >= 0) {
        document_words(document, document_object(document, object)->values)[member] = value;
    }
}

// Sets the member when the object has the key, otherwise appends it. The search comes first, so
// replacing a value adds nothing to the buffer.
void ylDocument_objectAdd(YlDocument* document, YlValue object, const char* key, YlValue value) {
    uint64_t hash = ylHash_murmurString64(key, 0);
    int64_t member = document_findMember(document, object, hash);
    if (member >= 0) {
        document_words(document, document_object(document, object)->values)[member] = value;
        return;
    }
    // Comes before the header is fetched, as adding the key may move the buffer.
    YlValue keyValue = ylDocument_addString(document, key);
    ObjectHeader* header = document_object(document, object);
    if (header->count == header->capacity) {
        uint32_t capacity = document_grownCapacity(header->capacity);
        uint32_t block = document_append(document, uint64_t(capacity) * 8);
        header = document_object(document, object);
        memcpy(document->data + block, document->data + header->keys, uint64_t(header->count) * 4);
        // Growing from 2 to 4 members puts the keys at the block's start and the values 16 bytes
        // in. The clears below then zero bytes 8 to 15 and 24 to 31.
        memcpy(document->data + block + capacity * 4, document->data + header->values,
               uint64_t(header->count) * 4);
        document_clearWords(document, block + header->count * 4, capacity - header->count);
        document_clearWords(document, block + (capacity + header->count) * 4, capacity - header->count);
        header->keys = block;
        header->values = block + capacity * 4;
        header->capacity = capacity;
    }
    document_words(document, header->keys)[header->count] = keyValue;
    document_words(document, header->values)[header->count] = value;
    // Raised last, once both words of the new member are in place.
    ++header->count;
}

bool ylDocument_forEach(YlDocument* document, YlValue value, YlDocumentCallback callback, void* user) {
    // Undefined stands for the whole document. A false result means that a callback refused
    // something on the way.
    if (value == YlValue_Undefined) {
        value = document->root;
    }
    return document_walk(document, value, callback, user);
}

// Writes the numbers as packed fields of the given type and returns the address behind the last
// one. Null means an unsupported type or a value that is no number or boolean; the destination is
// untouched then. With a count of 0 the type is not looked at.
void* ylDocument_convertValues(const YlDocument* document, const YlValue* values, uint32_t count,
                               void* destination, const YlTypeInfo* fieldType) {
    if (count == 0) {
        return destination;
    }
    YlBasicType basic = ylReflect_basicType(fieldType);
    uint32_t size = fieldType ? fieldType->size : 0;
    bool supported =
        ((basic == YlBasicType::Signed || basic == YlBasicType::Unsigned) && (size == 1 || size == 4)) ||
        (basic == YlBasicType::Float && (size == 4 || size == 8));
    if (!supported) {
        return nullptr;
    }
    // Every value is checked before anything is written.
    double number;
    for (uint32_t i = 0; i < count; ++i) {
        if (!document_readNumber(document, values[i], &number)) {
            return nullptr;
        }
    }
    uint8_t* out = static_cast<uint8_t*>(destination);
    for (uint32_t i = 0; i < count; ++i, out += size) {
        document_readNumber(document, values[i], &number);
        if (basic == YlBasicType::Signed) {
            int32_t converted = document_toInt32(number);
            if (size == 1) {
                // Saturates: 300 gives 127.
                int8_t narrow = int8_t(converted < INT8_MIN   ? INT8_MIN
                                       : converted > INT8_MAX ? INT8_MAX
                                                              : converted);
                memcpy(out, &narrow, 1);
            } else {
                memcpy(out, &converted, 4);
            }
        } else if (basic == YlBasicType::Unsigned) {
            if (size == 1) {
                // The low byte of the signed conversion, so -1 stores 0xFF.
                uint8_t narrow = uint8_t(uint32_t(document_toInt32(number)) & 0xFFu);
                // Unlike the signed case this wraps: 300 gives 44. Beyond the 32-bit range the
                // saturated number is cut, so 3e9 gives 0xFF. memcpy also allows fields at
                // unaligned addresses.
                memcpy(out, &narrow, 1);
            } else {
                uint32_t converted = document_toUint32(number);
                memcpy(out, &converted, 4);
            }
        } else if (size == 4) {
            float converted = document_toFloat(number);
            memcpy(out, &converted, 4);
        } else {
            memcpy(out, &number, 8);
        }
    }
    return out;
}

uint64_t ylDocument_saveDataSize(const YlDocument* document) {
    // Changes the index of a document passed as const: pending strings have to be filed first, or
    // the size would miss what ylDocument_save files and writes.
    document_indexPending(const_cast<YlDocument*>(document));
    return uint64_t(document->size) + ylHash_indexSaveBytes(&document->stringIndex) + k_trailerSize;
}

// `destination` must have room for ylDocument_saveDataSize bytes, asked for after the last
// addition. Returns the number of bytes written.
uint64_t ylDocument_save(const YlDocument* document, void* destination) {
    document_indexPending(const_cast<YlDocument*>(document));
    uint8_t* out = static_cast<uint8_t*>(destination);
    // An empty document may have no buffer, and memcpy must not be given a null pointer.
    if (document->size) {
        memcpy(out, document->data, document->size);
    }
    uint64_t indexBytes = ylHash_indexSave(&document->stringIndex, out + document->size);
    // At the very end, where loading can find it from the image size alone.
    uint32_t trailer[3] = {document->size, uint32_t(indexBytes), document->root};
    memcpy(out + document->size + indexBytes, trailer, sizeof(trailer));
    return document->size + indexBytes + k_trailerSize;
}

// On success the document takes the image over as its buffer: it must come from the same allocator
// with exactly `imageSize` bytes, as it is later resized or freed with that size. On failure it
// returns null and the image stays with the caller.
YlDocument* ylDocument_load(void* image, uint64_t imageSize, YlAllocator* allocator) {
    if (!allocator) {
        allocator = ylMemory_defaultAllocator();
    }
    uint8_t* data = static_cast<uint8_t*>(image);
    // The image's own words decide where its parts lie, so each is checked
    // against the image size before it is used.
    if (!data || reinterpret_cast<uintptr_t>(data) % 8 != 0 || imageSize < k_trailerSize + 8 ||
        imageSize > 0xFFFFFFFFu) {
        return nullptr;
    }
    uint32_t trailer[3];
    // Copied out, because the index can have a length that leaves the trailer unaligned.
    memcpy(trailer, data + imageSize - k_trailerSize, sizeof(trailer));
    const uint32_t size = trailer[0];
    const uint32_t indexBytes = trailer[1];
    const YlValue root = trailer[2];
    // The three parts must fill the image exactly: 40 bytes of data and 100 of index need an image
    // of 152. The tree check runs only after this, when `size` is known to lie inside the image.
    if (size > k_documentMaxSize || uint64_t(size) + indexBytes + k_trailerSize != imageSize ||
        !document_treeFits(data, size, root, allocator)) {
        return nullptr;
    }

    YlDocument* document = static_cast<YlDocument*>(ylAllocator_alloc(allocator, sizeof(YlDocument), 8));
    if (!document) {
        return nullptr;
    }
    memset(document, 0, sizeof(*document));
    document->allocator = allocator;
    YlHashIndex* index = &document->stringIndex;
    // The index must use up exactly the bytes the trailer gives it; less or more means a damaged
    // image.
    bool valid = ylHash_indexLoad(index, data + size, indexBytes, allocator) == indexBytes;
    if (valid && !index->buckets) {
        // An index saved without storage: later strings still need buckets.
        ylHash_destroyIndex(index);
        ylHash_initIndex(index, k_stringBuckets, k_stringInitialChain, allocator);
    }
    // Every indexed item must be a string node of the buffer.
    for (uint32_t b = 0; valid && index->buckets && b < index->bucketCount; ++b) {
        for (uint32_t item = index->buckets[b]; item != k_chainEnd; item = index->chain[item]) {
            // The tree check covers what the root reaches. Indexed strings may lie outside that
            // tree, and lookups read their text, so they are checked on their own.
            if (!document_stringFits(data, size, item)) {
                valid = false;
                break;
            }
        }
    }
    if (!valid) {
        // Undoes what was built here; the image is not freed.
        ylHash_destroyIndex(index);
        ylAllocator_freeSize(allocator, document, sizeof(YlDocument));
        return nullptr;
    }
    document->data = data;
    document->size = size;
    // The index and trailer bytes behind `size` become room for additions, which overwrite them.
    document->capacity = uint32_t(imageSize);
    document->root = root;
    // The strings of the image are in its index already, so the next save files only newer ones.
    document->indexedEnd = size;
    return document;
}
