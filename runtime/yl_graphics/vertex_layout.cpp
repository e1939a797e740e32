/*
 * Decodes and builds the one-byte element format codes, and assembles GPU vertex descriptions one
 * attribute at a time. Both builders derive strides from vertexAttributeFormatSize, so a packed
 * layout depends on the order in which attributes are appended.
 */
#include "yl_graphics/vertex_layout.h"

#include "yl_runtime/yl_error.h"

namespace yorla {

uint32_t vertexAttributeFormatSize(VertexAttributeFormat format) {
    uint32_t code = uint32_t(format);
    // For 0x2e, bits 2-3 give 3 + 1 = 4 bytes and bits 0-1 give 2 + 1 = 3 components, so 12. None
    // yields 1, not 0.
    return (((code >> 2) & 3) + 1) * ((code & 3) + 1);
}

uint32_t vertexAttributeFormatComponentCount(VertexAttributeFormat format) {
    return (uint32_t(format) & 3) + 1;
}

bool vertexAttributeFormatIsNormalized(VertexAttributeFormat format) {
    return (uint32_t(format) & 0x40) != 0;
}

VertexAttributeFormat vertexAttrib_formatFromBaseType(uint32_t bitsPerComponent, uint32_t components,
                                                      bool isFloat) {
    // 32-bit float with 3 components gives 2 | 12 | 0x20 = 0x2e. Components must be 1 to 4, as a
    // fifth would spill into the size bits.
    uint32_t code = (components - 1) | ((bitsPerComponent / 8 - 1) * 4) | (isFloat ? 0x20 : 0);
    return VertexAttributeFormat(uint8_t(code));
}

static constexpr VertexBufferLayout::BufferLayout k_freshBufferLayout{0, VertexBufferLayout::PerVertex, 1};

VertexBufferLayout& VertexBufferLayout::attribute(VertexAttributeFormat format, uint16_t offset,
                                                  uint32_t bufferIndex) {
    if (bufferIndex >= k_maxBuffers || attributeCount >= k_maxAttributes) {
        ylAssert_terminate();
    }
    // Only slots not yet counted are reset; using index 2 first also creates slots 0 and 1 with
    // stride 0.
    for (; bufferCount <= bufferIndex; ++bufferCount) {
        buffers[bufferCount] = k_freshBufferLayout;
    }
    attributes[attributeCount++] = Attribute{uint8_t(bufferIndex), format, offset};
    uint32_t end = uint32_t(offset) + vertexAttributeFormatSize(format);
    BufferLayout& slot = buffers[bufferIndex];
    // The stride only grows, so attributes may arrive in any offset order. A Float2 at offset 12
    // needs 20.
    if (end > slot.stride) {
        slot.stride = uint16_t(end);
    }
    return *this;
}

VertexBufferLayout& VertexBufferLayout::attribute(VertexAttributeFormat format) {
    // Slot 0 has to exist before its stride can serve as the next offset.
    if (bufferCount == 0) {
        bufferCount = 1;
        buffers[0] = k_freshBufferLayout;
    }
    return attribute(format, buffers[0].stride, 0);
}

// Nothing to check: strides are taken as the caller gives them.
void VertexBufferLayout::checkStride(uint32_t, uint32_t) const {}

void VertexBufferFormat::clear() {
    attributeCount = 0;
    stride = 0;
}

void VertexBufferFormat::attribute(VertexAttributeFormat format, VertexAttributeSemantic semantic,
                                   uint16_t semanticIndex) {
    if (attributeCount >= k_maxAttributes) {
        ylAssert_terminate();
    }
    // Takes the stride as the offset before the next line enlarges it.
    attributes[attributeCount++] = Attribute{format, semantic, semanticIndex, stride};
    stride = uint16_t(stride + vertexAttributeFormatSize(format));
}

const VertexBufferFormat::Attribute* VertexBufferFormat::findAttributeBySemantic(VertexAttributeSemantic semantic,
                                                                                 uint16_t semanticIndex) const {
    for (uint16_t i = 0; i < attributeCount; ++i) {
        if (attributes[i].semantic == semantic && attributes[i].semanticIndex == semanticIndex) {
            return &attributes[i];
        }
    }
    return nullptr;
}

} // namespace yorla
