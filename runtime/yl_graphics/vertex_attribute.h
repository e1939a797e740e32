// Vertex attributes: 64-bit name codes with a component count and an element
// type, the engine's fixed identifiers and their semantics, and the text
// names of the element types. Identifiers are compared as numbers; text is
// made from them only for messages and the text form of a format.
#pragma once

#include <cstdint>

#include "yl_core/dyn_string.h"
#include "yl_core/s11n_types.h"
#include "yl_core/string_view.h"

namespace yorla {

// Shader attribute declarations use the same values.
enum class VertexAttributeSemantic : uint8_t {
    Generic = 0,
    Position = 1,
    Normal = 2,
    Color = 3,
    TextureCoord = 4,
    BlendWeight = 5,
    BlendIndices = 6,
};

// Copied by value; the offset and index belong to the owning format.
struct VertexAttributePOD {
    enum Type : uint8_t {
        None = 0,
        Float = 1,  // "f"
        Double = 2, // "d"
        Byte = 3,   // "b"
        Short = 4,  // "s"
        Int = 5,    // "i"
        UByte = 6,  // "ub"
        UShort = 7, // "us"
        UInt = 8,   // "ui"
    };

    uint64_t identifier; // 0: no attribute
    uint8_t count;       // components
    uint8_t offset;      // bytes from the start of the vertex
    uint8_t index;       // position in the format
    uint8_t textureIndex; // 1..7 for texture coordinates 1..7, else 0
    uint8_t type;
    uint8_t reserved;
};

static_assert(sizeof(VertexAttributePOD) == 16, "stored as 16-byte records");

// One record: u64 identifier, six u8 fields, 16 bits of padding.
extern const PODElement k_podVertexAttributeElements[3];
extern const PODDescription k_podVertexAttribute;

// Bytes per component of a type; 0 outside 1..8.
constexpr uint64_t vertexAttributeTypeSize(uint8_t type) {
    constexpr uint8_t sizes[9] = {0, 4, 8, 1, 2, 4, 1, 2, 4};
    return type < 9 ? sizes[type] : 0;
}

// Component count x type size.
constexpr uint64_t vertexAttributeSize(const VertexAttributePOD& attribute) {
    return attribute.count * vertexAttributeTypeSize(attribute.type);
}

struct VertexAttribute : VertexAttributePOD {
    static constexpr uint64_t k_positionIdentifier = 0x288a972bb1b98fadull;
    static constexpr uint64_t k_normalIdentifier = 0x2399fdd8a9d8a8edull;
    static constexpr uint64_t k_colorIdentifier = 0x086e42000f6c5663ull;
    static constexpr uint64_t k_blendWeightIdentifier = 0x05bfaaf9521ab1a9ull;
    static constexpr uint64_t k_blendIndicesIdentifier = 0x05bfaaf119bdca58ull;
    // Texture coordinate i is k_textureCoord0Identifier + i x 37^3, i = 0..7.
    static constexpr uint64_t k_textureCoord0Identifier = 0x31c2594cf2c6fc93ull;
    static constexpr uint64_t k_textureCoordStep = 50653;
    static constexpr int k_maxTextureCoords = 8;

    static const VertexAttribute POSITION;       // 3 "f"
    static const VertexAttribute NORMAL;         // 3 "f"
    static const VertexAttribute COLOR;          // 4 "ub"
    static const VertexAttribute TEXTURE_COORD0; // 2 "f"
    static const VertexAttribute TEXTURE_COORD1; // 2 "f", texture-coordinate index 1

    // All zero: not valid.
    constexpr VertexAttribute() : VertexAttributePOD{0, 0, 0, 0, 0, 0, 0} {}
    constexpr VertexAttribute(const VertexAttributePOD& pod) : VertexAttributePOD(pod) {}
    // Offset and index 0; the texture-coordinate index from the identifier.
    constexpr VertexAttribute(uint64_t identifier_, int count_, Type type_)
        : VertexAttributePOD{identifier_, uint8_t(count_), 0, 0, uint8_t(textureCoordIndex(identifier_)),
                             uint8_t(type_), 0} {}

    // 1..7 for texture coordinates 1..7; 0 for every other identifier.
    static constexpr int textureCoordIndex(uint64_t identifier_) {
        for (int i = 1; i < k_maxTextureCoords; ++i) {
            if (identifier_ == k_textureCoord0Identifier + uint64_t(i) * k_textureCoordStep) {
                return i;
            }
        }
        return 0;
    }
    // The identifier of texture coordinate i, 0 unless 0 <= i < 8.
    static constexpr uint64_t textureCoordIdentifier(int i) {
        return unsigned(i) < unsigned(k_maxTextureCoords)
                   ? k_textureCoord0Identifier + uint64_t(unsigned(i)) * k_textureCoordStep
                   : 0;
    }

    // Identifier, component count and type all non-zero.
    bool isValid() const { return identifier != 0 && count != 0 && type != 0; }
    // False for position, normal, colour and the eight texture coordinates.
    bool isGeneric() const;
    VertexAttributeSemantic semantic() const;
};

inline constexpr VertexAttribute VertexAttribute::POSITION{k_positionIdentifier, 3, Float};
inline constexpr VertexAttribute VertexAttribute::NORMAL{k_normalIdentifier, 3, Float};
inline constexpr VertexAttribute VertexAttribute::COLOR{k_colorIdentifier, 4, UByte};
inline constexpr VertexAttribute VertexAttribute::TEXTURE_COORD0{k_textureCoord0Identifier, 2, Float};
inline constexpr VertexAttribute VertexAttribute::TEXTURE_COORD1{k_textureCoord0Identifier + k_textureCoordStep,
                                                                 2, Float};

// Generic (0) for every identifier outside the engine's table.
VertexAttributeSemantic vertexAttributeIdentifierToSemantic(uint64_t identifier);

// "f", "d", "b", "s", "i", "ub", "us", "ui"; a type outside 1..8 stops the
// program with "Invalid vertex attribute type".
const char* vertexAttributeTypeToString(uint8_t type);
// The inverse; any other text (other lengths included) stops the program
// with "Invalid vertex attribute type".
VertexAttributePOD::Type vertexAttributeTypeFromString(StringView text);
// The decoded name, "(", the component count as one raw byte, the type name,
// ")". A type outside 1..8 stops the program as above.
DynString vertexAttributeToString(const VertexAttributePOD& attribute);

} // namespace yorla
