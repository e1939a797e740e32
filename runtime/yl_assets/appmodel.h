// AppModel assets: binary documents of application data, loaded into the
// resource cache as a Document, and the conversion of their values into plain
// records of a reflected type. A record is an array node whose elements are
// its fields in the type's order: an AssetID as 16 lower-case hexadecimal
// digits, integers of 1 or 4 bytes and floats of 4 or 8 bytes as numbers (or
// true and false), char arrays as strings, other fixed arrays as arrays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yl_assets/asset_loader.h"
#include "yl_core/document.h"

struct YlDocument;
struct YlTypeInfo;

namespace yorla {

class ResourceCache;

inline constexpr uint64_t k_appModelAssetType = 0x390fb45e7a8eae6;

// The resource data of an AppModel asset.
static_assert(sizeof(Document) == 24 && alignof(Document) == 8);

class AppModelLoader : public AssetLoader {
public:
    // Makes the asset's record a Document over the default allocator holding
    // the binary document read from the source. An asset that already has its
    // record keeps the document it holds.
    void readAsset(ByteSource& source, AssetLoaderContext& context) const override;
    // Disposes the Document; true.
    bool destroyResource(void* data) const override;
    void getDescription(AssetLoaderDescription& description) const override;
};

// The loaded document of an AppModel resource; null for a resource of another
// type or without data. A handle that is not live stops the program ("Invalid handle").
const YlDocument* appModel_getDocument(ResourceHandle handle, const ResourceCache& cache);

// Fills the record at out from the node, field by field (see the top), and
// returns the type's size. Nested records are not converted. Anything that
// does not convert stops the program: "Can't convert field '%s' of type '%s'".
uint32_t appModel_convertStruct(DocumentNode node, void* out, const YlTypeInfo* type);
// Each element of an array node (an object's keys) into consecutive records
// at out; returns count x size. Any other node writes nothing and gives 0.
size_t appModel_convertArray(DocumentNode node, void* out, const YlTypeInfo* type);

// Exactly 2 x Bytes characters, most significant digit first; no terminator
// is looked for. Only "0"-"9" and "a"-"f" are digits; any other character
// counts as 0.
template <int Bytes, class T> T hexToIntT(const char* text) {
    T value = 0;
    for (int i = 0; i < 2 * Bytes; ++i) {
        char c = text[i];
        T digit = c >= '0' && c <= '9' ? T(c - '0') : c >= 'a' && c <= 'f' ? T(c - 'a' + 10) : T(0);
        value = T(value << 4) | digit;
    }
    return value;
}

} // namespace yorla
