// Vertex access and GPU buffer creation that the visual, mesh and mesh loader
// files share.
#pragma once

#include <cstdint>

#include "yl_core/yl_math_types.h"
#include "yl_graphics/vertex_buffer.h"

namespace yorla {

class GraphicsPlumbing;
class Mesh;

// Vertices whose three position floats lie inside the vertex; 0 when the
// format puts them (partly) past its end.
uint64_t visual_positionCount(const VertexBuffer& vertices);
// Unchecked: i below visual_positionCount.
Vector3 visual_position(const VertexBuffer& vertices, uint64_t i);

// One index buffer to create: its bytes and indices.
struct MeshIndexSource {
    const void* data;
    uint64_t size;
    uint8_t stride; // also the index type it gives
    uint32_t count;
    DisplayBufferUsage usage;
};

// The GPU vertex buffer into slot 0 (count 1, offset 0) from the buffer's
// bytes, read-locked for the call.
void mesh_createVertexBuffer(Mesh& mesh, GraphicsPlumbing& device, const VertexBuffer& vertices,
                             DisplayBufferUsage usage);
// All index buffers in one call, with ranges {0, count, 1}; the index type is
// the last source's stride (0 without sources). At most 32 sources.
void mesh_createIndexBuffers(Mesh& mesh, GraphicsPlumbing& device, const MeshIndexSource* sources, uint32_t n);

} // namespace yorla
