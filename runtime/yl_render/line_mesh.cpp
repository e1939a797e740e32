// Line meshes from polylines.
#include "yl_render/line_mesh.h"

#include <bit>

#include "yl_core/yl_math.h"
#include "yl_render/color_byte_internal.h"

namespace yorla {

namespace {

// math_rsqrt's steps, inlined into the per-point loop.
inline float inverseSqrt(float x) {
    // Subtracting half the bit pattern from a constant roughly halves and negates the exponent,
    // which gives a first guess at 1/sqrt(x). The two lines after it refine that guess. It needs a
    // positive x, which the caller's length test ensures.
    const float y0 = std::bit_cast<float>(0x5F1FFFF9u - (std::bit_cast<uint32_t>(x) >> 1));
    const float y1 = (y0 * 0.703952253f) * (2.38924456f - (x * y0) * y0);
    return y1 * (1.5f - (0.5f * x) * (y1 * y1));
}

} // namespace

uint32_t LineMesh::buildMesh(DynArray<LineVertex>& vertices, const Span<const Vector3>& points,
                             const Span<const Color4>& colors, float startWidth, float endWidth,
                             Vector3 (&bounds)[2]) {
    // Kept in registers while the loop writes vertices that could alias them.
    Vector3 lo{k_mathMaxFloat, k_mathMaxFloat, k_mathMaxFloat};
    Vector3 hi{-k_mathMaxFloat, -k_mathMaxFloat, -k_mathMaxFloat};
    bounds[0] = lo;
    bounds[1] = hi;
    const uint32_t n = uint32_t(points.count);
    if (vertices.count() < 2 * n) {
        vertices.resize(2 * n);
    }
    if (n == 0) {
        return 0;
    }
    // With a single point this divides by zero, but that point has no direction, so the length
    // test skips it before any step is used.
    const float step = 1.0f / float(n - 1);
    const float widthStep = (endWidth - startWidth) * step;
    const Color4 first = colors[0];
    const Color4 last = colors[colors.count - 1];
    const Color4 colorStep{(last.r - first.r) * step, (last.g - first.g) * step, (last.b - first.b) * step,
                           (last.a - first.a) * step};
    Color4 color = first;
    float width = startWidth;
    float parameter = 0.0f;
    // Declared outside the loop because the last point has no successor and reuses the direction
    // of the segment before it. If that segment was too short, the last point is skipped as well.
    Vector3 d{0.0f, 0.0f, 0.0f};
    uint32_t written = 0;
    LineVertex* out = vertices.data();
    const Vector3* point = points.data;
    for (uint32_t i = 0; i < n; ++i) {
        const Vector3 p = point[i];
        if (i + 1 < n) {
            const Vector3& q = point[i + 1];
            d = Vector3{q.x - p.x, q.y - p.y, q.z - p.z};
        }
        const float lengthSquared = d.x * d.x + d.y * d.y + d.z * d.z;
        // The limit is on the squared length, so it stands for a distance of 1e-4. The negated
        // comparison also catches NaN, for which >= is false.
        if (!(lengthSquared >= 1e-8f)) { // too short, or NaN
            continue;
        }
        const float inverse = inverseSqrt(lengthSquared);
        const float dx = d.x * inverse, dy = d.y * inverse;
        const float half = width * 0.5f;
        const uint32_t packed = render_packColor(color.r, color.g, color.b, color.a);
        // The offset is the direction turned a quarter in the xy plane: direction (1, 0) and width
        // 2 give (0, 1) for side 0 and (0, -1) for side 1. The direction was normalised in 3D, so
        // a segment that also runs along z gets a shorter offset.
        out[written] = LineVertex{p.x, p.y, p.z, packed, -half * dy, half * dx, parameter, 0.0f};
        out[written + 1] = LineVertex{p.x, p.y, p.z, packed, half * dy, -half * dx, parameter, 1.0f};
        lo.x = p.x - half < lo.x ? p.x - half : lo.x;
        hi.x = p.x + half > hi.x ? p.x + half : hi.x;
        lo.y = p.y - half < lo.y ? p.y - half : lo.y;
        hi.y = p.y + half > hi.y ? p.y + half : hi.y;
        lo.z = p.z < lo.z ? p.z : lo.z;
        hi.z = p.z > hi.z ? p.z : hi.z;
        written += 2;
        // These advance only for written points. With five points the step is 0.25; if one is
        // skipped, the last written parameter is 0.75, and width and colour stop short of their
        // end values too.
        width += widthStep;
        color = Color4{color.r + colorStep.r, color.g + colorStep.g, color.b + colorStep.b, color.a + colorStep.a};
        parameter += step;
    }
    // If every point was skipped, the bounds stay inverted, minimum above maximum, as they do for
    // no points.
    bounds[0] = lo;
    bounds[1] = hi;
    return written;
}

VertexBufferFormat LineMesh::vertexBufferFormat() {
    VertexBufferFormat format;
    // The order must follow LineVertex.
    format.attribute(VertexAttributeFormat::Float3, VertexAttributeSemantic::Position, 0);
    format.attribute(VertexAttributeFormat::UNorm8x4, VertexAttributeSemantic::Color, 0);
    format.attribute(VertexAttributeFormat::Float2, VertexAttributeSemantic::Normal, 0);
    format.attribute(VertexAttributeFormat::Float2, VertexAttributeSemantic::TextureCoord, 0);
    return format;
}

} // namespace yorla
