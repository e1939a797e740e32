// Thick polylines: two vertices per point carrying the point, opposite side
// offsets, the line parameter and the side, with width and colour running
// from the first to the last point. The offset is applied by the vertex
// stage of the pipeline that draws the mesh.
#pragma once

#include <cstdint>

#include "yl_core/dynarray.h"
#include "yl_core/span.h"
#include "yl_core/yl_math_types.h"
#include "yl_graphics/vertex_layout.h"

namespace yorla {

// One side of one line point.
struct LineVertex {
    float x, y, z;     // the point
    uint32_t color;    // bytes R, G, B, A, red low
    float offsetX, offsetY;
    float parameter;   // 0 at the first written point, towards 1 at the last
    float side;        // 0 or 1
};

static_assert(sizeof(LineVertex) == 32 && offsetof(LineVertex, color) == 12 && offsetof(LineVertex, offsetX) == 16 &&
                  offsetof(LineVertex, parameter) == 24,
              "uploaded as the format below");

class LineMesh {
public:
    // Fills vertices from the points and returns how many were written.
    // The array grows to 2 x points when shorter and keeps a longer length;
    // elements past the written ones keep what they held. Points too close
    // to the next one (or NaN) are skipped without advancing width, colour
    // or parameter. Only the first and last colours are read (at least one).
    // bounds: minimum and maximum of the points widened by half the width in
    // x and y.
    static uint32_t buildMesh(DynArray<LineVertex>& vertices, const Span<const Vector3>& points,
                              const Span<const Color4>& colors, float startWidth, float endWidth,
                              Vector3 (&bounds)[2]);
    // Position (3 floats), colour (4 normalised bytes), side offset as the
    // normal (2 floats), parameter and side as texture coordinate 0; stride 32.
    static VertexBufferFormat vertexBufferFormat();
};

} // namespace yorla
