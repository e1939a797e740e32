/*
 * Reads and writes a material as a chunk holding its name, shader, state bytes and a counted list
 * of property chunks. Loading first tries a direct parse of bytes already in memory and falls back
 * to reading value by value through the token, which also reports errors. Both readers and the
 * writer must agree on field order and widths, so a format change has to be made in all three.
 */
#include "yl_render/material_asset.h"

#include <cstring>
#include <typeinfo>

#include "yl_core/s11n.h"
#include "yl_core/s11n_binary.h"
#include "yl_render/default_material.h"
#include "yl_runtime/yl_error.h"

namespace yorla {

namespace {

// The size of T is the stored width, so changing a type argument at a call changes the format.
template <class T> T readUnsigned(ByteSource& source, S11nToken& token) {
    T value{};
    s11nIntArray(source, token, &value, 1, sizeof(T), false);
    return value;
}

template <class T> void writeUnsigned(ByteSink& sink, S11nToken& token, T value, const char* name) {
    s11nIntArray(sink, token, &value, 1, sizeof(T), false, name);
}

[[noreturn]] void invalidType() {
    ylErr_callFatalHandler("", 0, "Invalid material property type");
}

void readProperty(MaterialProperty& property, ByteSource& source, S11nToken& token) {
    uint32_t marker = s11nChunkBegin(k_materialPropertyChunk, source, token);
    // Clears the whole record first, so the value bytes that a smaller type does not fill are
    // zero.
    memset(static_cast<void*>(&property), 0, sizeof(property));
    token.readString(source, property.name, sizeof(property.name));
    property.type = MaterialProperty::Type(readUnsigned<uint8_t>(source, token));
    // Not part of the stored data; the writer leaves it out as well.
    property.bindingIndex = 0xFFFFFFFFu;
    switch (property.type) {
        case MaterialProperty::Type::Vector4:
        // Both vector types store four floats, 16 bytes.
        case MaterialProperty::Type::Vector:
            s11nFloatArray(source, token, property.value.vectorValue, 4, 4);
            break;
        case MaterialProperty::Type::Float:
            s11nFloatArray(source, token, &property.value.floatValue, 1, 4);
            break;
        case MaterialProperty::Type::Texture: {
            MaterialProperty::TextureProperty& texture = property.value.texture;
            // A texture value is an 8-byte asset id, two offset floats and two scale floats: 24
            // bytes.
            texture.texture = AssetID{readUnsigned<uint64_t>(source, token)};
            s11nFloatArray(source, token, texture.uvOffset, 2, 4);
            s11nFloatArray(source, token, texture.uvScale, 2, 4);
            break;
        }
        default:
            ylErr_callDataErrorHandler("Invalid material property type");
    }
    s11nChunkEnd(marker, source, token);
}

// Mirrors readProperty call for call; the labels passed here have no counterpart in the reader.
void writeProperty(const MaterialProperty& property, ByteSink& sink, S11nToken& token) {
    uint32_t marker = s11nChunkBegin(k_materialPropertyChunk, sink, token);
    token.writeString(sink, property.name, uint32_t(strlen(property.name)), "name");
    writeUnsigned(sink, token, uint8_t(property.type), "type");
    switch (property.type) {
        case MaterialProperty::Type::Vector4:
        case MaterialProperty::Type::Vector:
            s11nFloatArray(sink, token, property.value.vectorValue, 4, 4, "vectorValue");
            break;
        case MaterialProperty::Type::Float:
            s11nFloatArray(sink, token, &property.value.floatValue, 1, 4, "floatValue");
            break;
        case MaterialProperty::Type::Texture: {
            const MaterialProperty::TextureProperty& texture = property.value.texture;
            writeUnsigned(sink, token, texture.texture.value, "texture");
            s11nFloatArray(sink, token, texture.uvOffset, 2, 4, "uvOffset");
            s11nFloatArray(sink, token, texture.uvScale, 2, 4, "uvScale");
            break;
        }
        default:
            invalidType();
    }
    s11nChunkEnd(marker, sink, token);
}

// Little-endian values from bytes in place; `ok` drops at the first value
// that would run past the end.
struct Cursor {
    // The cursor never moves past end, so end - at is not negative and can be compared as
    // unsigned.
    const uint8_t* at;
    const uint8_t* end;
    bool ok = true;

    template <class T> T get() {
        T value{};
        // A failed read returns zero and leaves the cursor where it is. Later, smaller reads may
        // still succeed, but ok stays false, so a caller can make several reads and test once.
        if (uint64_t(end - at) < sizeof(T)) {
            ok = false;
            return value;
        }
        memcpy(&value, at, sizeof(T));
        at += sizeof(T);
        return value;
    }
    void bytes(void* out, uint64_t n) {
        // On failure the output is not written, so the caller must test ok before using it.
        if (uint64_t(end - at) < n) {
            ok = false;
            return;
        }
        memcpy(out, at, n);
        at += n;
    }
    // As the binary token reads a string: at most capacity - 1 bytes kept,
    // the rest skipped.
    uint64_t string(char* out, uint64_t capacity) {
        uint32_t length = get<uint32_t>();
        // A failed length read yields 0, which would pass for an empty string without the test of
        // ok.
        if (!ok || uint64_t(end - at) < length) {
            ok = false;
            return 0;
        }
        // Needs a capacity of at least 1 for the terminator. With capacity 20, a 30-byte name
        // keeps 19 bytes, yet the cursor moves on by all 30 to reach the next field.
        uint64_t kept = length < capacity - 1 ? length : capacity - 1;
        memcpy(out, at, kept);
        out[kept] = 0;
        at += length;
        return kept;
    }
};

// Must equal what readProperty consumes for the same type. Entry 0 only fills the index, since
// type 0 is refused before the lookup.
const uint64_t k_valueBytes[] = {0, 16, 16, 4, 24}; // by property type

// The binary token over bytes in memory, read in place: the same fields in
// the same order without a call per value. False, with the material and
// the source untouched, at anything unusual (another token, bytes not in
// place, another chunk id, too few bytes, a type or bucket out of range):
// the token path then reads the asset and reports what it finds.
bool loadInPlace(DefaultMaterial& material, ByteSource& source, S11nToken& token) {
    // Compares the exact type, so a token class derived from the binary one takes the token path
    // too.
    if (typeid(token) != typeid(BinaryS11nToken) || source.position >= source.size()) {
        return false;
    }
    uint64_t available = uint64_t(source.size() - source.position);
    // The length is passed by pointer, and the cursor ends at whatever it holds after the call.
    const uint8_t* data = source.getBlockPtr(source.position, &available);
    if (!data) {
        return false;
    }
    Cursor in{data, data + available};
    if (in.get<uint64_t>() != k_materialChunk) {
        return false;
    }
    char name[1024];
    uint64_t nameLength = in.string(name, sizeof(name));
    uint64_t shaderProgram = in.get<uint64_t>();
    uint8_t fields[5];
    in.bytes(fields, sizeof(fields));
    uint32_t count = in.get<uint32_t>();
    // ok comes first because fields is uninitialised after a short read. A property takes at least
    // 17 bytes (id 8, name length 4, type 1, value 4), so a count above the bytes left cannot fit,
    // and refusing it here bounds the allocation below.
    if (!in.ok || fields[4] > DefaultMaterial::k_maxSortBucket || count > uint64_t(in.end - in.at)) {
        return false;
    }
    // Filled locally, so giving up halfway leaves the material as it was.
    DynArray<MaterialProperty> properties;
    MaterialProperty* property = properties.resize(count);
    for (uint32_t i = 0; i < count; ++i, ++property) {
        memset(static_cast<void*>(property), 0, sizeof(*property));
        bool chunk = in.get<uint64_t>() == k_materialPropertyChunk;
        in.string(property->name, sizeof(property->name));
        uint8_t type = in.get<uint8_t>();
        // A short read gives type 0 and ends here too. The range test must precede the lookup in
        // k_valueBytes.
        if (!chunk || type < 1 || type > 4) {
            return false;
        }
        property->type = MaterialProperty::Type(type);
        property->bindingIndex = 0xFFFFFFFFu;
        // Copies the stored value straight into the union, so the members of each value type must
        // lie in memory in stored order: for a texture the id, then offset, then scale.
        in.bytes(property->value.bytes, k_valueBytes[type]);
        if (!in.ok) {
            return false;
        }
    }
    // Nothing below can return false; the material and the source change only from here on.
    material.name = StringView(name, nameLength);
    material.shaderProgram = AssetID{shaderProgram};
    material.sourceBlendFactor = BlendFactor(fields[0]);
    material.destinationBlendFactor = BlendFactor(fields[1]);
    material.cullMode = CullMode(fields[2]);
    material.depthCompareFunction = CompareFunc(fields[3]);
    material.sortBucket = fields[4];
    material.swapProperties(properties);
    // Advances by the bytes parsed, not by the block's size, so data after this asset stays
    // unread. An empty name and no properties take 29 bytes: 8 + 4 + 8 + 5 + 4.
    source.position += in.at - data;
    return true;
}

} // namespace

void DefaultMaterial_load(DefaultMaterial& material, ByteSource& source, S11nToken& token, StringInterner&,
                          YlAllocator*) {
    // A false return has moved nothing, so the token path starts at the same position.
    if (loadInPlace(material, source, token)) {
        return;
    }
    uint32_t marker = s11nChunkBegin(k_materialChunk, source, token);
    char name[1024];
    uint64_t length = token.readString(source, name, sizeof(name));
    material.name = StringView(name, length);
    material.shaderProgram = AssetID{readUnsigned<uint64_t>(source, token)};
    material.sourceBlendFactor = BlendFactor(readUnsigned<uint8_t>(source, token));
    material.destinationBlendFactor = BlendFactor(readUnsigned<uint8_t>(source, token));
    material.cullMode = CullMode(readUnsigned<uint8_t>(source, token));
    material.depthCompareFunction = CompareFunc(readUnsigned<uint8_t>(source, token));
    // Held in a wider integer and checked before it is stored in the material.
    uint32_t sortBucket = readUnsigned<uint8_t>(source, token);
    // A wider bucket has no sort key: refused here rather than at the first draw.
    if (sortBucket > DefaultMaterial::k_maxSortBucket) {
        ylErr_callDataErrorHandler("Invalid material sort bucket");
    }
    material.sortBucket = sortBucket;
    uint32_t count = readUnsigned<uint32_t>(source, token);
    // Every property takes bytes of its own: a larger count cannot be read,
    // and allocating for it first could ask for hundreds of gigabytes.
    if (int64_t(count) > source.size() - source.position) {
        ylErr_callDataErrorHandler("Read error");
    }
    DynArray<MaterialProperty> properties;
    // One allocation up front; the count has just been checked against the bytes left.
    properties.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        MaterialProperty property;
        readProperty(property, source, token);
        properties.push_back(property);
    }
    // The material's previous properties leave with the local array.
    material.swapProperties(properties);
    s11nChunkEnd(marker, source, token);
}

namespace tooling {

// Writes the fields in the order DefaultMaterial_load reads them. The one-byte casts match its
// uint8_t reads.
void DefaultMaterial_save(const DefaultMaterial& material, ByteSink& sink, S11nToken& token) {
    uint32_t marker = s11nChunkBegin(k_materialChunk, sink, token);
    token.writeString(sink, material.name.data ? material.name.data : "", uint32_t(material.name.length),
                      "name");
    writeUnsigned(sink, token, material.shaderProgram.value, "shaderProgram");
    writeUnsigned(sink, token, uint8_t(material.sourceBlendFactor), "sourceBlendFactor");
    writeUnsigned(sink, token, uint8_t(material.destinationBlendFactor), "destinationBlendFactor");
    writeUnsigned(sink, token, uint8_t(material.cullMode), "cullMode");
    writeUnsigned(sink, token, uint8_t(material.depthCompareFunction), "depthCompareFunction");
    writeUnsigned(sink, token, uint8_t(material.sortBucket), "sortBucket");
    // The stored width comes from the return type of count(), and both readers expect four bytes
    // here.
    writeUnsigned(sink, token, material.properties.count(), "numProperties");
    for (const MaterialProperty& property : material.properties) {
        writeProperty(property, sink, token);
    }
    s11nChunkEnd(marker, sink, token);
}

} // namespace tooling

} // namespace yorla
