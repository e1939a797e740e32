// Line meshes: the vertices written for small polylines, worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "yl_render/line_mesh.h"

using namespace yorla;

namespace {

constexpr Color4 k_red{1, 0, 0, 1}, k_blue{0, 0, 1, 1};

// The result of one build: the number of vertices written, and the bounds with the minimum in [0]
// and the maximum in [1].
struct Built {
    uint32_t written;
    Vector3 bounds[2];
};

// The spans point into the vector parameters, which live until this function returns. The array
// belongs to the caller, so a test can fill it beforehand.
Built build(DynArray<LineVertex>& vertices, std::vector<Vector3> points, std::vector<Color4> colors, float start,
            float end) {
    Built b{};
    b.written = LineMesh::buildMesh(vertices, Span<const Vector3>(points.data(), points.size()),
                                    Span<const Color4>(colors.data(), colors.size()), start, end, b.bounds);
    return b;
}

// Side offsets come from the fast inverse square root.
constexpr float k_tol = 2e-6f;

// Positions, colour and side must match exactly. Only the offsets get a tolerance, and callers
// scale it with the width, since the error of the unit direction is multiplied by the half width.
void expectVertex(const LineVertex& v, const Vector3& p, uint32_t color, float ox, float oy, float parameter,
                  float side, float tol = k_tol) {
    EXPECT_EQ(v.x, p.x);
    EXPECT_EQ(v.y, p.y);
    EXPECT_EQ(v.z, p.z);
    EXPECT_EQ(v.color, color);
    EXPECT_NEAR(v.offsetX, ox, tol);
    EXPECT_NEAR(v.offsetY, oy, tol);
    EXPECT_FLOAT_EQ(v.parameter, parameter);
    EXPECT_EQ(v.side, side);
}

// Widths 2 and 4 give half widths 1 and 2. The direction is (1, 0), so the offsets are (0, 1) and
// (0, 2), and the second vertex of a pair has the sign turned round.
TEST(LineMesh, TwoPointsWidenFromStartToEnd) {
    DynArray<LineVertex> vertices;
    Built b = build(vertices, {{0, 0, 0}, {2, 0, 0}}, {k_red, k_blue}, 2.0f, 4.0f);
    ASSERT_EQ(b.written, 4u);
    ASSERT_EQ(vertices.count(), 4u);
    // The last point keeps the direction of the segment before it.
    expectVertex(vertices[0], {0, 0, 0}, 0xFF0000FFu, 0, 1, 0, 0, 2 * k_tol);
    expectVertex(vertices[1], {0, 0, 0}, 0xFF0000FFu, 0, -1, 0, 1, 2 * k_tol);
    expectVertex(vertices[2], {2, 0, 0}, 0xFFFF0000u, 0, 2, 1, 0, 4 * k_tol);
    expectVertex(vertices[3], {2, 0, 0}, 0xFFFF0000u, 0, -2, 1, 1, 4 * k_tol);
    // The bounds grow by the half width in x and y alike, not just along the offset: x runs from 0
    // - 1 to 2 + 2, y from -2 to 2.
    EXPECT_EQ(b.bounds[0].x, -1.0f);
    EXPECT_EQ(b.bounds[0].y, -2.0f);
    EXPECT_EQ(b.bounds[0].z, 0.0f);
    EXPECT_EQ(b.bounds[1].x, 4.0f);
    EXPECT_EQ(b.bounds[1].y, 2.0f);
    EXPECT_EQ(b.bounds[1].z, 0.0f);
}

// Three points make room for six vertices, but one copy of the repeated point is left out. The
// parameter step is 1 / (3 - 1) = 0.5 and the skipped point does not use one up, so the line ends
// at 0.5 and not at 1.
TEST(LineMesh, RepeatedPointIsSkippedWithoutAdvancing) {
    DynArray<LineVertex> vertices;
    const Vector3 a{1, 1, 5}, b{1, 3, 7};
    Built built = build(vertices, {a, a, b}, {Color4{0, 0, 0, 0}, Color4{1, 1, 1, 1}}, 2.0f, 6.0f);
    ASSERT_EQ(built.written, 4u);
    ASSERT_EQ(vertices.count(), 6u);
    // d = (0, 2, 2) normalised: (0, .7071, .7071); offsets (-half d.y, half d.x).
    const float s = std::sqrt(0.5f);
    expectVertex(vertices[0], a, 0x00000000u, -1.0f * s, 0, 0, 0);
    expectVertex(vertices[1], a, 0x00000000u, 1.0f * s, 0, 0, 1);
    // Halfway: width 4, colour 0.5 (127.5 rounds to even 128), parameter 0.5.
    expectVertex(vertices[2], b, 0x80808080u, -2.0f * s, 0, 0.5f, 0);
    expectVertex(vertices[3], b, 0x80808080u, 2.0f * s, 0, 0.5f, 1);
    EXPECT_EQ(built.bounds[0].z, 5.0f) << "z is not widened";
    EXPECT_EQ(built.bounds[1].z, 7.0f);
    // Half width 1 at y = 1 gives 0, and half width 2 at y = 3 gives 5.
    EXPECT_EQ(built.bounds[0].y, 0.0f);
    EXPECT_EQ(built.bounds[1].y, 5.0f);
}

// The array is sized for two vertices a point whatever happens, so the returned count, not the
// array's length, says how much of it is valid.
TEST(LineMesh, DegeneratePointsWriteNothing) {
    struct Case {
        const char* name;
        std::vector<Vector3> points;
        uint32_t written;
    } const cases[] = {
        {"OnePoint", {{1, 2, 3}}, 0},
        {"NoPoints", {}, 0},
        {"CloserThan1e-4", {{0, 0, 0}, {5e-5f, 0, 0}}, 0},
        // The point before a NaN has a NaN direction too, and the NaN one keeps it.
        {"NaNPoint", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {NAN, 0, 0}}, 4},
    };
    for (const Case& c : cases) {
        DynArray<LineVertex> vertices;
        Built b = build(vertices, c.points, {k_red}, 1.0f, 1.0f);
        EXPECT_EQ(b.written, c.written) << c.name;
        EXPECT_EQ(vertices.count(), 2 * c.points.size()) << c.name;
        if (c.written == 0) {
            // With nothing written the bounds stay inside out, the minimum at the largest float
            // and the maximum at the lowest. A caller has to check the count before using them.
            EXPECT_EQ(b.bounds[0].x, 3.4028235e38f) << c.name;
            EXPECT_EQ(b.bounds[1].x, -3.4028235e38f) << c.name;
        }
    }
}

TEST(LineMesh, LongerArrayKeepsItsLengthAndItsTail) {
    DynArray<LineVertex> vertices;
    LineVertex marker{};
    marker.x = 99.0f;
    // Fills the array with a known x, so a write past the sixth vertex, or a resize down to six,
    // would show.
    vertices.resize(10, marker);
    // Only the first and last colours are read: the middle one is nonsense.
    Built b = build(vertices, {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}}, {k_red, Color4{NAN, NAN, NAN, NAN}, k_blue}, 1, 1);
    EXPECT_EQ(b.written, 6u);
    EXPECT_EQ(vertices.count(), 10u);
    for (uint32_t i = 6; i < 10; ++i) {
        EXPECT_EQ(vertices[i].x, 99.0f) << i;
    }
    // Vertex 2 is the first of the middle point: red and blue are 0.5 each, which gives 0x80 in
    // the lowest and the third byte, with full alpha on top.
    EXPECT_EQ(vertices[2].color, 0xFF800080u) << "halfway between red and blue";
}

// The attributes lie without gaps: 12 bytes, 4 bytes, then two of 8 bytes, which adds up to the
// stride of 32.
TEST(LineMesh, FormatOfTheVertex) {
    const VertexBufferFormat f = LineMesh::vertexBufferFormat();
    ASSERT_EQ(f.attributeCount, 4);
    EXPECT_EQ(f.stride, 32);
    const uint8_t formats[4] = {0x2E, 0x53, 0x2D, 0x2D};
    const uint8_t semantics[4] = {1, 3, 2, 4};
    const uint16_t offsets[4] = {0, 12, 16, 24};
    for (int k = 0; k < 4; ++k) {
        // Compared as raw numbers, so renumbering an enumerator fails here even if the code still
        // compiles.
        EXPECT_EQ(uint8_t(f.attributes[k].format), formats[k]) << k;
        EXPECT_EQ(uint8_t(f.attributes[k].semantic), semantics[k]) << k;
        EXPECT_EQ(f.attributes[k].semanticIndex, 0) << k;
        EXPECT_EQ(f.attributes[k].offset, offsets[k]) << k;
    }
}

} // namespace
