// Geometry for the visual, mesh and mesh loader tests: vertex buffers of
// plain positions, index buffers of given values and stride, and a unit cube.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "yl_core/yl_math_types.h"
#include "yl_graphics/index_buffer.h"
#include "yl_graphics/vertex_buffer.h"
#include "yl_graphics/vertex_format.h"

namespace visualtest {

using yorla::Vector3;

// Positions only (format flag 1), bounds stale.
inline void fillPositions(yorla::VertexBuffer& target, const std::vector<Vector3>& positions) {
    target.setFormat(yorla::VertexFormat(1));
    target.buffer.resizeBufferImpl(positions.size() * sizeof(Vector3));
    if (!positions.empty()) {
        memcpy(target.buffer.data, positions.data(), positions.size() * sizeof(Vector3));
    }
    target.overrideDirtyFlags(true, true);
}

inline yorla::VertexBuffer* newPositions(const std::vector<Vector3>& positions,
                                         yorla::DisplayBufferUsage usage = yorla::DisplayBufferUsage::Immutable) {
    auto* buffer = new yorla::VertexBuffer(usage);
    fillPositions(*buffer, positions);
    return buffer;
}

// The values little-endian at the stride: the low min(stride, 4) bytes of
// each, zeros after them.
inline void fillIndices(yorla::IndexBuffer& target, const std::vector<uint32_t>& values, uint64_t stride) {
    target.buffer.stride = stride;
    target.buffer.resizeBufferImpl(values.size() * stride);
    for (size_t i = 0; stride != 0 && i < values.size(); ++i) {
        uint8_t* at = target.buffer.data + i * stride;
        memset(at, 0, stride);
        memcpy(at, &values[i], stride < 4 ? stride : 4);
    }
}

inline yorla::IndexBuffer* newIndices(const std::vector<uint32_t>& values, uint64_t stride = 2,
                                      yorla::DisplayBufferUsage usage = yorla::DisplayBufferUsage::Immutable) {
    auto* buffer = new yorla::IndexBuffer(usage);
    fillIndices(*buffer, values, stride);
    return buffer;
}

// The corners of the unit cube from (0, 0, 0) to (1, 1, 1): corner k has
// x = bit 0, y = bit 1, z = bit 2.
inline std::vector<Vector3> cubeCorners() {
    std::vector<Vector3> corners;
    for (int k = 0; k < 8; ++k) {
        corners.push_back(Vector3{float(k & 1), float((k >> 1) & 1), float((k >> 2) & 1)});
    }
    return corners;
}

// Its 12 faces as a triangle list, wound outwards.
inline std::vector<uint32_t> cubeTriangles() {
    return {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
            2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
}

} // namespace visualtest
