// The GPU side of vertex data: the one-byte element format code, the vertex
// input of a pipeline (VertexBufferLayout) and a vertex format reduced to GPU
// formats and semantics (VertexBufferFormat). Plain values.
#pragma once

#include <cstdint>

#include "yl_graphics/vertex_attribute.h"

namespace yorla {

// Bits 0-1 component count - 1, bits 2-3 bytes per component - 1, bit 4
// unsigned integer, bit 5 floating point, bit 6 normalised. The named codes
// are the ones the back ends take; 0 means no GPU format.
enum class VertexAttributeFormat : uint8_t {
    None = 0,
    Float1 = 0x2c,
    Float2 = 0x2d,
    Float3 = 0x2e,
    Float4 = 0x2f,
    SNorm8x4 = 0x43,
    SNorm16x2 = 0x45,
    SNorm16x4 = 0x47,
    UNorm8x4 = 0x53,
    UNorm16x2 = 0x55,
    UNorm16x4 = 0x57,
};

// (bytes per component) x (components), from the bit code.
uint32_t vertexAttributeFormatSize(VertexAttributeFormat format);
uint32_t vertexAttributeFormatComponentCount(VertexAttributeFormat format);
bool vertexAttributeFormatIsNormalized(VertexAttributeFormat format);
// (components - 1) | (bitsPerComponent / 8 - 1) x 4 | (isFloat ? 0x20 : 0);
// the unsigned and normalised bits stay clear.
VertexAttributeFormat vertexAttrib_formatFromBaseType(uint32_t bitsPerComponent, uint32_t components,
                                                      bool isFloat);

// The vertex input of a pipeline: up to 8 vertex-buffer slots and up to 16
// attributes; attribute k feeds shader attribute k. Going past either limit
// stops the program through ylAssert_terminate.
struct VertexBufferLayout {
    static constexpr uint32_t k_maxBuffers = 8;
    static constexpr uint32_t k_maxAttributes = 16;

    enum StepFunction : uint8_t {
        PerVertex = 0,
        PerInstance = 1,
    };

    struct BufferLayout {
        uint16_t stride;
        uint8_t stepFunction;
        uint32_t stepRate;
    };

    struct Attribute {
        uint8_t bufferIndex;
        VertexAttributeFormat format;
        uint16_t offset;
    };

    BufferLayout buffers[k_maxBuffers] = {};
    uint32_t bufferCount = 0;
    Attribute attributes[k_maxAttributes] = {};
    uint32_t attributeCount = 0;

    // Counts the slots up to bufferIndex (new ones per vertex, stride 0, step
    // rate 1), appends the attribute and widens the slot's stride to cover it.
    VertexBufferLayout& attribute(VertexAttributeFormat format, uint16_t offset, uint32_t bufferIndex);
    // Appends to slot 0 right after what it holds.
    VertexBufferLayout& attribute(VertexAttributeFormat format);
    // Strides are taken as given; there is nothing to check.
    void checkStride(uint32_t a, uint32_t b) const;
};

// A vertex format as the GPU sees it; meshes keep one for building pipelines.
// At most 16 attributes: a 17th stops the program through ylAssert_terminate.
struct VertexBufferFormat {
    static constexpr uint16_t k_maxAttributes = 16;

    struct Attribute {
        VertexAttributeFormat format;
        VertexAttributeSemantic semantic;
        uint16_t semanticIndex;
        uint16_t offset;
    };

    Attribute attributes[k_maxAttributes] = {};
    uint16_t attributeCount = 0;
    uint16_t stride = 0;

    void clear();
    // Appends at the current stride; the stride grows by the format's size.
    void attribute(VertexAttributeFormat format, VertexAttributeSemantic semantic, uint16_t semanticIndex);
    // The first attribute with both equal, or null.
    const Attribute* findAttributeBySemantic(VertexAttributeSemantic semantic, uint16_t semanticIndex) const;
    bool isValid() const { return attributeCount != 0 && stride != 0; }
};

static_assert(sizeof(VertexBufferLayout::BufferLayout) == 8 && sizeof(VertexBufferLayout::Attribute) == 4);
static_assert(sizeof(VertexBufferFormat::Attribute) == 6 && sizeof(VertexBufferFormat) == 100);

} // namespace yorla
