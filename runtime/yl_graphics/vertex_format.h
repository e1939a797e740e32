// VertexFormat: an ordered list of up to 16 attributes packed into one
// interleaved vertex with no gaps, with the derived offsets, presence flags,
// special offsets and a hash of its text form. A plain value, copied whole.
#pragma once

#include <cstdint>

#include "yl_core/dyn_string.h"
#include "yl_core/s11n_types.h"
#include "yl_graphics/vertex_attribute.h"
#include "yl_graphics/vertex_layout.h"

namespace yorla {

struct VertexFormat {
    static constexpr uint64_t k_maxAttributes = 16;
    // Offsets are stored in one byte.
    static constexpr uint64_t k_maxOffset = 255;

    // Presence flags.
    enum : uint32_t {
        HasPosition = 1,
        HasNormal = 2,
        HasColor = 4,
        HasColor4 = 8,            // the colour has 4 components
        TextureCoordCountShift = 8, // bits 8-11: texture coordinates
        TextureCoordCountMask = 0xf00,
    };

    // Empty, then position (3 "f") for bit 0, normal (3 "f") for bit 1,
    // colour (4 "ub") for bit 2 and texture coordinates 0..n-1 (2 "f") for
    // n = bits 8-11. More than 8 texture coordinates stops the program
    // through ylAssert_terminate.
    explicit VertexFormat(uint32_t flags = 0);

    // Recomputes offsets, indices, vertex size, flags, the special offsets of
    // the attributes present, and the hash; returns the hash.
    uint32_t setAttributeOffsets();
    // MurmurHash2 (seed 0) of the text form; 0 for an empty format.
    uint32_t computeHash() const;

    VertexAttributePOD* getAttributeInternal(uint64_t identifier);
    const VertexAttributePOD* getAttributeInternal(uint64_t identifier) const;
    bool hasAttributeWithID(uint64_t identifier) const { return getAttributeInternal(identifier) != nullptr; }
    // The first match; none stops the program with "Attribute not found: %s"
    // and the decoded name.
    VertexAttributePOD& getAttributeWithID(uint64_t identifier);
    const VertexAttributePOD& getAttributeWithID(uint64_t identifier) const;
    // Appends a copy (no duplicate test). A 17th attribute, or one that would
    // start at byte 256 or later, stops the program through ylAssert_terminate.
    VertexAttributePOD& addAttribute(const VertexAttributePOD& attribute);
    // Later attributes move down. An index past the list stops the program
    // through ylAssert_terminate.
    void removeAttribute(int index);

    // At least one attribute, and every attribute valid.
    bool isValid() const;
    // Equal vertex sizes and counts, and per position equal identifier,
    // component count and type; offsets, flags and hashes are not compared.
    bool operator==(const VertexFormat& other) const;
    bool operator!=(const VertexFormat& other) const { return !(*this == other); }
    // This format followed by the attributes of other it does not hold, in
    // other's order. The capacity rule of addAttribute applies.
    VertexFormat join(const VertexFormat& other) const;
    // This format with the attribute appended (no duplicate test).
    VertexFormat join(const VertexAttribute& attribute) const;

    VertexAttributePOD& attributeAt(int i) { return attributes[i]; }
    const VertexAttributePOD& attributeAt(int i) const { return attributes[i]; }
    // Byte offset of texture coordinate i (0..7).
    uint8_t textureCoord(int i) const { return textureCoordOffsets[i]; }
    // Type "f" gives 0x2b + components, "ub" 0x53, the others no GPU format;
    // a type outside 1..8 stops the program with "Invalid vertex attribute type".
    VertexBufferFormat toBufferFormat() const;

    VertexAttributePOD attributes[k_maxAttributes];
    uint64_t attributeCount;
    uint64_t vertexSize;
    uint32_t flags;
    uint32_t hash;
    uint8_t positionOffset;
    uint8_t normalOffset;
    uint8_t colorOffset;
    uint8_t textureCoordOffsets[8];
};

// The attributes' text forms joined by single spaces; empty for no attributes.
DynString vertexFormatToString(const VertexFormat& format);
// One element per attribute into elements (room for attributeCount): its
// components as 32-bit floats for "f" or 8-bit unsigned values for "ub". Any
// other type stops the program with "Invalid vertex attribute type".
void vertexFormatToPODDescription(const VertexFormat& format, PODElement* elements);

} // namespace yorla
