/*
 * Fills a document from a saved image or from JSON text, writes it back as an image, and reads
 * single values through DocumentNode. Both loads fall back to the default allocator, take the
 * whole source into memory and set document and root only once the content has been accepted.
 * Dispose before loading again, since a load overwrites the held pointer. A node is just a value
 * and a document pointer, so it is of use only while that document lives.
 */
#include "yl_core/document.h"

#include <cstring>

#include "yl_core/allocator_adaptors.h"
#include "yl_core/stream_internal.h"
#include "yl_runtime/yl_hash.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

namespace {

constexpr uint64_t k_trailerSize = 12;
constexpr uint64_t k_imageAlignment = 16;
constexpr size_t k_jsonWorkBuffer = 10240;

[[noreturn]] void invalidImage() {
    streamDataError("Invalid document image");
}

} // namespace

void Document::dispose() {
    if (document != nullptr) {
        ylDocument_destroy(document);
        document = nullptr;
    }
    root = 0;
}

void Document::loadBinaryDocument(ByteSource& source) {
    if (allocator == nullptr) {
        allocator = ylMemory_defaultAllocator();
    }
    const uint64_t size = uint64_t(source.sizeForBuffer());
    if (size < k_trailerSize) {
        invalidImage();
    }
    void* image = ylAllocator_alloc(allocator, size, k_imageAlignment);
    if (image == nullptr) {
        ylMemory_outOfMemory(size);
    }
    // Asks for the full size from the current position, so a buffered source that has already been
    // read from runs short and stops the program.
    source.read(image, size);
    // The trailer's sizes must describe exactly this image before the store
    // takes it over.
    uint32_t trailer[2];
    memcpy(trailer, static_cast<const uint8_t*>(image) + size - k_trailerSize, sizeof(trailer));
    YlDocument* loaded = nullptr;
    // The sum is taken in 64 bits so that two large 32-bit sizes cannot wrap round to a match. For
    // a 100-byte image, 60 and 28 pass because 60 + 28 + 12 is 100.
    if (uint64_t(trailer[0]) + trailer[1] + k_trailerSize == size) {
        loaded = ylDocument_load(image, size, allocator);
    }
    if (loaded == nullptr) {
        // A refused image still belongs to this method, and invalidImage does not return, so the
        // block is freed first.
        ylAllocator_freeSize(allocator, image, size);
        invalidImage();
    }
    document = loaded;
    root = loaded->root;
}

void Document::saveBinaryDocument(BufferedSink& sink) const {
    if (document == nullptr) {
        return;
    }
    const uint64_t size = ylDocument_saveDataSize(document);
    // The sink gives the whole room or null, and its position is already past the image before the
    // image is filled in.
    void* room = sink.bump(size);
    if (room == nullptr) {
        streamFatal("Write error");
    }
    ylDocument_save(document, room);
}

bool Document::loadJSONDocument(ByteSource& source, YlParser* parser) {
    if (allocator == nullptr) {
        allocator = ylMemory_defaultAllocator();
    }
    const uint64_t size = uint64_t(source.sizeForBuffer());
    BufferedAllocator<k_jsonWorkBuffer, TempAllocator> work;
    // Beyond the buffer the text comes from blocks of the document's allocator.
    work.backing().temp.backing = allocator;
    char* text = static_cast<char*>(ylAllocator_alloc(work.allocator(), size + 1, 16));
    source.read(text, size);
    text[size] = 0;

    parser->cur = text;
    // A line number already set by the caller is kept; only 0 becomes 1.
    if (parser->line == 0) {
        parser->line = 1;
    }
    // A set error line would stop every array and object of this text.
    parser->errorLine = 0;
    YlDocument* created = ylDocument_create(allocator);
    if (created == nullptr) {
        ylMemory_outOfMemory(sizeof(YlDocument));
    }
    const YlValue value = parse_jsonValue(parser, created);
    if (value == YlValue_Undefined) {
        // The members root and document have not been touched yet, so dropping the new document is
        // all the cleaning up needed.
        ylDocument_destroy(created);
        return false;
    }
    ylDocument_setRoot(created, value);
    root = value;
    document = created;
    return true;
}

uint32_t DocumentNode::count() const {
    switch (ylValue_type(value)) {
        case YL_TYPE_ARRAY:
            return ylDocument_arrayCount(document, value);
        case YL_TYPE_OBJECT:
            return ylDocument_objectCount(document, value);
        default:
            return 0;
    }
}

DocumentNode DocumentNode::operator[](const char* key) const {
    if (ylValue_type(value) != YL_TYPE_OBJECT) {
        return from(YlValue_Null, document);
    }
    return from(ylDocument_objectGet(document, value, key), document);
}

DocumentNode DocumentNode::lookup(uint64_t hash) const {
    if (ylValue_type(value) != YL_TYPE_OBJECT) {
        return from(YlValue_Null, document);
    }
    return from(ylDocument_objectGetByHash(document, value, hash), document);
}

DocumentNode DocumentNode::at(size_t index) const {
    switch (ylValue_type(value)) {
        case YL_TYPE_ARRAY:
            return from(ylDocument_arrayGet(document, value, uint32_t(index)), document);
        case YL_TYPE_OBJECT: {
            YlValue* keys = nullptr;
            // For an object the index picks a key, not its value; the value is then found by
            // passing the key's text to operator[].
            ylDocument_toObject(document, value, &keys, nullptr);
            return from(keys[index], document);
        }
        default:
            return from(YlValue_Undefined, document);
    }
}

DocumentNode::operator const char*() const {
    return ylDocument_toString(document, value);
}

DocumentNode::operator double() const {
    return ylDocument_toNumber(document, value);
}

DocumentNode::operator bool() const {
    const uint32_t type = ylValue_type(value);
    return type != YL_TYPE_UNDEFINED && type != YL_TYPE_NULL && type != YL_TYPE_FALSE;
}

bool DocumentNode::operator==(const char* text) const {
    return ylValue_type(value) == YL_TYPE_STRING && strcmp(ylDocument_toString(document, value), text) == 0;
}

void DocumentNode::arraySet(uint32_t index, const char* text) {
    // Added before the store: adding can move the document's buffer, and the element is then found
    // by its index, not by an older pointer.
    const YlValue string = ylDocument_addString(document, text);
    ylDocument_arraySet(document, value, index, string);
}

DocumentNode::Iterator DocumentNode::begin() const {
    YlValue* slots = nullptr;
    switch (ylValue_type(value)) {
        case YL_TYPE_ARRAY:
            ylDocument_toArray(document, value, &slots);
            break;
        case YL_TYPE_OBJECT:
            ylDocument_toObject(document, value, &slots, nullptr);
            break;
        default:
            break;
    }
    return Iterator{document, slots};
}

DocumentNode::Iterator DocumentNode::end() const {
    Iterator it = begin();
    // For a value that is neither array nor object the slot is null and the count 0, so begin
    // equals end and a loop does not run. For an array of 3, the end is three slots on.
    it.slot += count();
    return it;
}

} // namespace yorla
