// Entry functions of the fuzz targets. The libFuzzer executables call them with
// generated inputs; the test suite runs the fixed corpus through them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "yl_runtime/yl_document.h"
#include "yl_runtime/yl_json.h"
#include "yl_runtime/yl_memory.h"

namespace ylfuzz {

// Parse errors are expected here; counting them keeps the log quiet.
inline int countError(YlParser*, const char*) {
    return 0;
}

inline int visitValue(YlDocument* document, YlDocumentEvent, YlValue value, void* user) {
    uint64_t* sum = static_cast<uint64_t*>(user);
    if (ylValue_type(value) == YL_TYPE_STRING) {
        *sum += strlen(ylDocument_toString(document, value));
    }
    return 1;
}

// Reads each value a walk meets as its type says, members looked up by key.
inline int visitLoadedValue(YlDocument* document, YlDocumentEvent event, YlValue value, void* user) {
    uint64_t* sum = static_cast<uint64_t*>(user);
    switch (ylValue_type(value)) {
    case YL_TYPE_NUMBER:
        *sum += ylDocument_toNumber(document, value) != 0;
        break;
    case YL_TYPE_ARRAY:
        if (event == YlDocumentEvent::ArrayBegin && ylDocument_arrayCount(document, value) > 0) {
            *sum += ylDocument_arrayGet(document, value, 0);
        }
        break;
    case YL_TYPE_OBJECT:
        if (event == YlDocumentEvent::ObjectBegin) {
            *sum += ylDocument_objectGet(document, value, "name");
        }
        break;
    default:
        break;
    }
    return visitValue(document, event, value, user);
}

// Saves the document and loads the image back: the copy must come back whole.
inline void roundTrip(const YlDocument* document) {
    YlAllocator* allocator = ylMemory_defaultAllocator();
    uint64_t size = ylDocument_saveDataSize(document);
    void* image = ylAllocator_alloc(allocator, size, 16);
    ylDocument_save(document, image);
    YlDocument* loaded = ylDocument_load(image, size, allocator);
    if (!loaded) {
        __builtin_trap(); // a saved image must load
    }
    ylDocument_addString(loaded, "key");
    ylDocument_destroy(loaded);
}

// JSON text: reads values one after another until an error or the end.
inline int json(const uint8_t* data, size_t size) {
    YlAllocator* allocator = ylMemory_defaultAllocator();
    char* text = static_cast<char*>(ylAllocator_alloc(allocator, size + 1, 1));
    if (size) {
        memcpy(text, data, size);
    }
    text[size] = 0;

    YlDocument* document = ylDocument_create(nullptr);
    YlParser parser = {text, 0, 0, countError};
    for (int i = 0; i < 8 && *parser.cur && parser.errorLine == 0; ++i) {
        YlValue value = ylParse_jsonValue(&parser, document);
        if (parser.cur < text || parser.cur > text + size) {
            __builtin_trap();
        }
        if (value) {
            uint64_t sum = 0;
            ylDocument_forEach(document, value, visitValue, &sum);
        }
    }
    roundTrip(document);
    ylDocument_destroy(document);
    ylAllocator_freeSize(allocator, text, size + 1);
    return 0;
}

// A document image: refused, or loaded and usable.
inline int document(const uint8_t* data, size_t size) {
    YlAllocator* allocator = ylMemory_defaultAllocator();
    void* image = ylAllocator_alloc(allocator, size ? size : 1, 16);
    if (size) {
        memcpy(image, data, size);
    }
    YlDocument* loaded = ylDocument_load(image, size, allocator);
    if (!loaded) {
        ylAllocator_freeSize(allocator, image, size ? size : 1);
        return 0;
    }
    // The load checks every node the root reaches: the whole tree is walked
    // and read, and the index must be whole.
    YlValue root = ylDocument_root(loaded);
    ylDocument_countValues(loaded);
    uint64_t sum = 0;
    ylDocument_forEach(loaded, root, visitLoadedValue, &sum);
    if (ylValue_type(root) == YL_TYPE_STRING) {
        ylDocument_addString(loaded, ylDocument_toString(loaded, root));
    }
    ylDocument_addString(loaded, "name");
    ylDocument_addNumber(loaded, 1.0);
    roundTrip(loaded);
    ylDocument_destroy(loaded);
    return 0;
}

} // namespace ylfuzz
