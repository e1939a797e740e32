/*
 * Turns the bytes of an AppModel asset into a Document inside the resource cache, and copies
 * document values into plain records at the byte offsets of a reflected type. The loader builds
 * the Document in place in memory from its context, and destroyResource later takes it apart.
 * Conversion runs from appModel_convertArray through appModel_convertStruct to convertField, which
 * writes one field or ends the program, so a caller never gets a failed record back.
 */
#include "yl_assets/appmodel.h"

#include <cstring>
#include <new>

#include "yl_assets/loader_context.h"
#include "yl_assets/resource_cache.h"
#include "yl_runtime/yl_document.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_typeinfo.h"

namespace yorla {

namespace {

constexpr uint32_t k_assetIDDigits = 16;

[[noreturn]] void cannotConvert(const YlFieldInfo& field) {
    ylErr_callDataErrorHandler("Can't convert field '%s' of type '%s'", field.name, ylReflect_fieldTypeName(&field));
}

bool isContainer(YlValue value) {
    // Both bits of the mask must be set: low bits of 6 or 7 pass, while 5 & 6 gives 4 and fails.
    return (value & 6u) == 6u; // Array or Object
}

// The text of a string value; anything else does not convert.
const char* stringOf(const YlDocument* document, YlValue value, const YlFieldInfo& field) {
    if (ylValue_type(value) != YL_TYPE_STRING) {
        cannotConvert(field);
    }
    return ylDocument_toString(document, value);
}

// Exactly 16 lower-case hexadecimal digits: the reader looks for no end.
bool isAssetIDText(const char* text) {
    uint32_t n = 0;
    // The bound lets a 17th digit be counted, so a longer text ends with n at 17 and fails; a
    // shorter one stops at its NUL and is not read past it.
    while (n <= k_assetIDDigits && text[n] != 0) {
        char c = text[n];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
        ++n;
    }
    return n == k_assetIDDigits;
}

void convertField(const YlDocument* document, YlValue value, uint8_t* destination, const YlFieldInfo& field) {
    if (ylReflect_fieldTypeEquals(&field, "yorla::AssetID")) {
        const char* text = stringOf(document, value, field);
        if (!isAssetIDText(text)) {
            cannotConvert(field);
        }
        // hexToIntT takes a wrong character as 0 and looks for no end, so the check above must
        // come first. "00000000000000ff" gives 255.
        uint64_t id = hexToIntT<8, unsigned long long>(text);
        memcpy(destination, &id, sizeof(id));
        return;
    }
    const YlTypeInfo* type = ylReflect_fieldType(&field);
    if (!type || type->size == 0) {
        // The program's own field description, whatever the document holds.
        ylErr_callFatalHandler("", 0, "Can't convert field '%s' of type '%s'", field.name,
                               ylReflect_fieldTypeName(&field));
    }
    if (field.size == 0) {
        return;
    }
    // The field's size alone tells an array: 12 bytes of a 4-byte type make a capacity of 3. An
    // array of one element has the size of its type and is converted below as a single value.
    if (field.size > type->size && field.size % type->size == 0) {
        uint32_t capacity = field.size / type->size;
        if (strcmp(type->name, "char") == 0) {
            const char* text = stringOf(document, value, field);
            // The NUL must fit too: with a capacity of 4, "abc" is copied whole, while "abcd"
            // fills all four bytes without reaching its NUL and ends as the empty text. Bytes
            // after a copied NUL keep what they held.
            uint32_t i = 0;
            while (i < capacity) {
                destination[i] = uint8_t(text[i]);
                if (text[i++] == 0) {
                    return;
                }
            }
            destination[0] = 0; // too long for the field: the empty text
            return;
        }
        if (ylValue_type(value) != YL_TYPE_ARRAY) {
            cannotConvert(field);
        }
        YlValue* elements = nullptr;
        uint32_t count = ylDocument_toArray(document, value, &elements);
        // More elements than the field holds would write past it.
        if (count > capacity || !ylDocument_convertValues(document, elements, count, destination, type)) {
            cannotConvert(field);
        }
        return;
    }
    if (!ylDocument_convertValues(document, &value, 1, destination, type)) {
        cannotConvert(field);
    }
}

} // namespace

void AppModelLoader::readAsset(ByteSource& source, AssetLoaderContext& context) const {
    AssetLoaderContext::ResourceDescription out;
    if (context.allocateResourceData(k_appModelAssetType, sizeof(Document), alignof(Document), out)) {
        // The allocation gives only memory, so the constructor must run before the document is
        // loaded into it.
        Document* document = new (out.data) Document(ylMemory_defaultAllocator());
        document->loadBinaryDocument(source);
    }
}

bool AppModelLoader::destroyResource(void* data) const {
    Document* document = static_cast<Document*>(data);
    document->dispose();
    document->~Document();
    memset(data, 0, sizeof(Document));
    // True keeps the cache from treating the data as a RefCounted object.
    return true;
}

void AppModelLoader::getDescription(AssetLoaderDescription& description) const {
    description.format = AssetLoaderDescription::NATIVE;
    description.assetType = k_appModelAssetType; // no state, no flags: the record comes zeroed
}

const YlDocument* appModel_getDocument(ResourceHandle handle, const ResourceCache& cache) {
    uint64_t type = 0;
    // The cast comes before the type is known; the pointer is followed only once the type matches.
    const Document* document = static_cast<const Document*>(cache.implGetResourceInstance(handle, &type));
    return type == k_appModelAssetType && document ? document->document : nullptr;
}

uint32_t appModel_convertStruct(DocumentNode node, void* out, const YlTypeInfo* type) {
    bool container = isContainer(node.value);
    uint32_t count = node.count();
    uint8_t* record = static_cast<uint8_t*>(out);
    // The type's fields drive the loop, so surplus elements in the node are ignored.
    for (uint32_t i = 0; i < type->fieldCount; ++i) {
        const YlFieldInfo& field = type->fields[i];
        // A record shorter than its type gives its missing fields no value.
        YlValue value = container && i < count ? node.at(i).value : YlValue_Undefined;
        convertField(node.document, value, record + field.offset, field);
    }
    return type->size;
}

size_t appModel_convertArray(DocumentNode node, void* out, const YlTypeInfo* type) {
    if (!isContainer(node.value)) {
        return 0;
    }
    uint32_t count = node.count();
    uint8_t* record = static_cast<uint8_t*>(out);
    for (uint32_t i = 0; i < count; ++i) {
        // The index is widened first, as 70000 records of 70000 bytes would overflow 32 bits. The
        // memory at out must hold count x size bytes; nothing here checks it.
        appModel_convertStruct(node.at(i), record + size_t(i) * type->size, type);
    }
    return size_t(count) * type->size;
}

} // namespace yorla
