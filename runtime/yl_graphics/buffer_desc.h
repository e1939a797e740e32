// The record a GPU buffer is created from: its initial contents, size,
// element stride, kind and usage. Not owning: the device reads the data during
// the creating call.
#pragma once

#include <cstdint>

#include "yl_graphics/resource_enums.h"
#include "yl_graphics/texture_format.h"

namespace yorla {

struct BufferDesc {
    const void* data; // null: contents written later
    uint32_t size;    // bytes
    uint32_t stride;  // bytes per element: the vertex size, or 2 or 4 for indices
    DisplayBufferType type;
    DisplayBufferUsage usage;
    const char* label = ""; // for debugging tools

    BufferDesc(DisplayBufferType type, DisplayBufferUsage usage, uint32_t size, const void* data,
               uint32_t stride);

    // stride x count bytes without data; every usage but Immutable rounds the
    // size up to 16. The product wraps at 32 bits: callers keep it in range.
    static BufferDesc fromVertex(uint32_t stride, DisplayBufferUsage usage, uint32_t count);
    static BufferDesc fromIndex(uint32_t stride, DisplayBufferUsage usage, uint32_t count);

    // Stride 2 below 65536 vertices, else 4.
    BufferDesc& indexStrideFromVertexCount(uint32_t vertexCount);
    // A size, and data for an immutable buffer.
    bool isValid() const;
};

} // namespace yorla
