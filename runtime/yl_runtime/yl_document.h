// The compact document store: JSON-like values in one growable buffer,
// referred to by 32-bit handles. Strings are interned per document. The save
// image is the buffer followed by the string index and a 12-byte trailer, and
// loads in place.
#pragma once

#include <cstdint>

#include "yl_runtime/yl_allocator.h"
#include "yl_runtime/yl_hash.h"

struct YlTypeInfo;

// Low 3 bits: the type; upper 29 bits: the byte offset of the value's node.
typedef uint32_t YlValue;

enum : uint32_t {
    YL_TYPE_UNDEFINED = 0,
    YL_TYPE_NULL = 1,
    YL_TYPE_TRUE = 2,
    YL_TYPE_FALSE = 3,
    YL_TYPE_NUMBER = 4,
    YL_TYPE_STRING = 5,
    YL_TYPE_ARRAY = 6,
    YL_TYPE_OBJECT = 7,
};

constexpr YlValue YlValue_Undefined = 0;
constexpr YlValue YlValue_Null = 1;
constexpr YlValue YlValue_True = 2;
constexpr YlValue YlValue_False = 3;

// Offsets fit in 29 bits.
constexpr uint32_t k_documentMaxSize = 0x20000000u;

inline uint32_t ylValue_type(YlValue value) {
    return value & 7u;
}
inline uint32_t ylValue_offset(YlValue value) {
    return value >> 3;
}

struct DocumentStringSlot;

// Records come from ylDocument_create and ylDocument_load only: the string
// table's fields make the record larger than the saved fields alone.
struct YlDocument {
    uint8_t* data;
    YlAllocator* allocator;  // of the buffer and of the record itself
    YlHashIndex stringIndex; // item numbers are the byte offsets of string nodes
    uint32_t size;
    uint32_t capacity;
    YlValue root;
    // Never saved: every string's full hash and offset in an open-addressing
    // table, through which strings are found while the document is built. Null
    // until a string is added; a loaded document builds it from the index when
    // it takes its first string.
    DocumentStringSlot* stringTable;
    uint32_t stringTableSlots; // a power of two, or 0 without a table
    uint32_t stringTableCount;
    // Strings at offsets from here on are in the table only: the index (whose
    // chain has a word per byte offset) takes them, in offset order, when the
    // document is saved.
    uint32_t indexedEnd;
};

enum class YlDocumentEvent : int32_t {
    ArrayBegin = 0,
    ArrayElement = 1,
    ArrayLastElement = 2,
    ArrayEnd = 3,
    ObjectBegin = 4,
    ObjectKey = 5,
    ObjectValue = 6,
    ObjectLastValue = 7,
    ObjectEnd = 8,
};

// Returns non-zero to go on.
typedef int (*YlDocumentCallback)(YlDocument* document, YlDocumentEvent event, YlValue value, void* user);

const char* ylType_toString(uint32_t type);

YlDocument* ylDocument_create(YlAllocator* allocator);
void ylDocument_destroy(YlDocument* document);
void ylDocument_reserve(YlDocument* document, uint32_t bytes);
YlValue ylDocument_root(const YlDocument* document);
void ylDocument_setRoot(YlDocument* document, YlValue value);
uint32_t ylDocument_countValues(const YlDocument* document);

YlValue ylDocument_addNumber(YlDocument* document, double number);
YlValue ylDocument_addString(YlDocument* document, const char* text);
// The same for a text given by its bytes (no NUL inside), for readers that
// intern straight from their input.
YlValue ylDocument_addStringRange(YlDocument* document, const char* text, uint32_t length);
YlValue ylDocument_addArray(YlDocument* document, const YlValue* values, uint32_t count);
YlValue ylDocument_addObject(YlDocument* document, const YlValue* keys, const YlValue* values,
                             uint32_t count);

// The accessors trust the value's type and the index.
double ylDocument_toNumber(const YlDocument* document, YlValue value);
const char* ylDocument_toString(const YlDocument* document, YlValue value);
uint32_t ylDocument_toArray(const YlDocument* document, YlValue value, YlValue** elements);
uint32_t ylDocument_toObject(const YlDocument* document, YlValue value, YlValue** keys, YlValue** values);
uint32_t ylDocument_arrayCount(const YlDocument* document, YlValue array);
uint32_t ylDocument_objectCount(const YlDocument* document, YlValue object);
YlValue ylDocument_arrayGet(const YlDocument* document, YlValue array, uint32_t index);
void ylDocument_arraySet(YlDocument* document, YlValue array, uint32_t index, YlValue value);
void ylDocument_arrayPush(YlDocument* document, YlValue array, YlValue value);

// Missing members read as YlValue_Null.
YlValue ylDocument_objectGet(const YlDocument* document, YlValue object, const char* key);
YlValue ylDocument_objectGetByHash(const YlDocument* document, YlValue object, uint64_t keyHash);
void ylDocument_objectUpdate(YlDocument* document, YlValue object, uint64_t keyHash, YlValue value);
void ylDocument_objectAdd(YlDocument* document, YlValue object, const char* key, YlValue value);

// value 0 walks the root.
bool ylDocument_forEach(YlDocument* document, YlValue value, YlDocumentCallback callback, void* user);

// Writes count packed fields of the given type; returns the address after the
// last one, or null when a value or the field type cannot be converted.
// Integer fields saturate (NaN gives 0); float fields take the nearest float,
// infinity past the range.
void* ylDocument_convertValues(const YlDocument* document, const YlValue* values, uint32_t count,
                               void* destination, const YlTypeInfo* fieldType);

// Both first file the strings added since the last save in the string index
// (which the image holds): two threads must not save one document at once.
uint64_t ylDocument_saveDataSize(const YlDocument* document);
uint64_t ylDocument_save(const YlDocument* document, void* destination);
// The image must be a block of the allocator: the document takes it over as its
// buffer. Null when the record cannot be allocated or the image is malformed
// (the image then stays the caller's).
YlDocument* ylDocument_load(void* image, uint64_t imageSize, YlAllocator* allocator);
