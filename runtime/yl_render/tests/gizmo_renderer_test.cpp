// The gizmo renderer on the recording device: the vertices and commands its
// drawing records, its registered gizmos and what a flush uploads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "imgfx_test_support.h"
#include "yl_render/gizmo_renderer.h"
#include "yl_runtime/yl_memory.h"

using namespace imgfxtest;

namespace {

// Drives GizmoRenderer against a recording device and checks what it produces at two stages. The
// draw calls append line vertices and commands to the renderer's gfx member, where most tests read
// them directly through vertex and expectAt. Registered gizmos add nothing until flushGizmos,
// which draws them from the caller's data, uploads the vertices and empties the frame, so those
// tests read the device's recorded updates instead. The fixture starts each test with an
// initialised renderer and an empty frame.
constexpr uint32_t k_red = 0xFF0000FFu, k_green = 0xFF00FF00u, k_blue = 0xFFFF0000u;

class GizmoTest : public ::testing::Test {
protected:
    void SetUp() override {
        gizmos.init(TexelFormat::RGBA32, TexelFormat::None, 1, &device, nullptr);
        // Starting from an empty frame with default state lets the tests count vertices and
        // commands from 0.
        gizmos.gfx.rewind();
        gizmos.gfx.defaults();
    }
    // The renderer's destructor still runs after this, so shutting down a second time has to be
    // harmless.
    void TearDown() override { gizmos.shutdown(); }

    const IMVertex& vertex(int i) const { return gizmos.gfx.vertexArray[i]; }
    // Vertex i's position is p, within tol.
    void expectAt(int i, float x, float y, float z, float tol = 0.0f) const {
        EXPECT_NEAR(vertex(i).x, x, tol) << "vertex " << i;
        EXPECT_NEAR(vertex(i).y, y, tol) << "vertex " << i;
        EXPECT_NEAR(vertex(i).z, z, tol) << "vertex " << i;
    }

    // The device is declared before the renderer so that it is destroyed after it; the renderer
    // holds its address until then.
    RecordingDevice device;
    GizmoRenderer gizmos;
};

TEST(GizmoInit, RendererDescriptionsOfBothForms) {
    RecordingDevice device;
    GizmoRenderer full;
    full.init(TexelFormat::RGBA32, TexelFormat::None, 4, &device, nullptr);
    GizmoRenderer plain;
    plain.init(&device, nullptr);
    struct Case {
        // A reference, not a copy: the descriptions are read from the live renderers, so the
        // checks have to come before full.shutdown().
        const IMGfxDesc& desc;
        int samples;
        TexelFormat color, depth;
    } const cases[] = {{full.gfx.desc, 4, TexelFormat::RGBA32, TexelFormat::None},
                       {plain.gfx.desc, 1, TexelFormat::Undefined, TexelFormat::Undefined}};
    // The short form of init should give the same capacities as the long one, but one sample and
    // undefined formats.
    for (const Case& c : cases) {
        EXPECT_EQ(c.desc.maxVertices, 32768);
        EXPECT_EQ(c.desc.maxCommands, 16384);
        EXPECT_EQ(c.desc.maxPipelines, 64);
        EXPECT_EQ(c.desc.numSamples, c.samples);
        EXPECT_EQ(c.desc.colorFormat, c.color);
        EXPECT_EQ(c.desc.depthFormat, c.depth);
        EXPECT_EQ(c.desc.spare, 0);
    }
    full.shutdown();
    // plain is shut down by its destructor.
}

TEST_F(GizmoTest, LineIsOneLinesBlockInThePaletteColourWithTheCurrentUV) {
    // The texture coordinate is set before drawing because vertices take the current one as they
    // are recorded. Values other than the defaults show that it is really picked up.
    gizmos.gfx.currentUV[0] = 0.25f;
    gizmos.gfx.currentUV[1] = 0.75f;
    gizmos.drawLine(Vector3{1, 2, 3}, Vector3{4, 5, 6}, GizmoRenderer::Grey);
    ASSERT_EQ(gizmos.gfx.numVertices, 2);
    expectAt(0, 1, 2, 3);
    expectAt(1, 4, 5, 6);
    uint8_t bytes[4];
    // Reading the colour byte by byte checks its order in memory, red first and alpha last,
    // whatever the integer looks like.
    std::memcpy(bytes, &vertex(0).color, 4);
    EXPECT_EQ(bytes[0], 128);
    EXPECT_EQ(bytes[1], 128);
    EXPECT_EQ(bytes[2], 128);
    EXPECT_EQ(bytes[3], 255);
    EXPECT_EQ(vertex(1).color, vertex(0).color);
    EXPECT_EQ(gizmos.gfx.currentColor, vertex(0).color) << "the current colour stays";
    EXPECT_EQ(vertex(0).u, 0.25f);
    EXPECT_EQ(vertex(1).v, 0.75f);
    EXPECT_EQ(gizmos.gfx.blockType, IMPrimitiveType::Lines);
    // The line must close the block it opened, or the next draw would begin inside it.
    EXPECT_EQ(gizmos.gfx.insideBlock, 0);
    EXPECT_EQ(commandList(gizmos.gfx), std::vector<std::string>{"Draw p30002 t60001 v0+2 u0 f0+0"});
}

TEST_F(GizmoTest, PaletteColours) {
    // In these integers red is the lowest byte and alpha the highest, as they read on a
    // little-endian machine.
    const uint32_t expected[9] = {0xFF000000u, 0xFFFFFFFFu, k_red,       k_green,    k_blue,
                                  0xFFFFFF00u, 0xFFFF00FFu, 0xFF00FFFFu, 0xFF808080u};
    for (int c = 0; c < 9; ++c) {
        gizmos.drawLine(Vector2{0, 0}, Vector2{1, 1}, GizmoRenderer::Color(c));
        // No rewind happens between colours, so line c starts at vertex 2 * c.
        EXPECT_EQ(vertex(2 * c).color, expected[c]) << c;
    }
}

TEST_F(GizmoTest, LinesMergeIntoOneDrawUntilAMatrixChanges) {
    gizmos.drawLine(Vector2{0, 0}, Vector2{1, 0}, GizmoRenderer::Red);
    gizmos.drawRay(Vector2{0, 1}, Vector2{2, 0}, GizmoRenderer::Blue);
    EXPECT_EQ(commandList(gizmos.gfx), std::vector<std::string>{"Draw p30002 t60001 v0+4 u0 f0+0"});
    // A ray's second argument is a direction, so this one ends at (0, 1) + (2, 0) = (2, 1).
    expectAt(3, 2, 1, 0);
    gizmos.gfx.translate(1, 0, 0);
    gizmos.drawLine(Vector2{0, 0}, Vector2{1, 0}, GizmoRenderer::Red);
    // The translation applies to the second line alone, so that line cannot join the earlier draw
    // and needs its own command.
    EXPECT_EQ(gizmos.gfx.numCommands, 2);
}

TEST_F(GizmoTest, RaysAndPlaneFormsEndWhereTheyShould) {
    const float origin[3] = {1, 2, 3}, direction[3] = {-1, 0.5f, 2};
    gizmos.drawRay(origin, direction, GizmoRenderer::White);
    gizmos.drawRay(Vector3{1, 2, 3}, Vector3{-1, 0.5f, 2}, GizmoRenderer::White);
    gizmos.drawLine(Vector2{7, 8}, Vector2{9, 10}, GizmoRenderer::White);
    // Both ray forms end at origin plus direction: 1 - 1 = 0, 2 + 0.5 = 2.5 and 3 + 2 = 5. The
    // vertices of the three lines are 0-1, 2-3 and 4-5.
    expectAt(1, 0, 2.5f, 5);
    expectAt(3, 0, 2.5f, 5);
    expectAt(4, 7, 8, 0);
    expectAt(5, 9, 10, 0);
}

TEST_F(GizmoTest, TransformAxes) {
    struct Case {
        const char* name;
        std::vector<float> quat; // empty: the matrix form
        // The axes are elements 0-2, 4-6 and 8-10 and the origin is 12-14. The scaled case keeps
        // its lengths, so its red axis is 2 long and its blue one 4.
        std::vector<float> matrix;
        float origin[3];
        float axes[3][3]; // red, green, blue ends minus the origin
    } const cases[] = {
        {"IdentityQuaternion", {0, 0, 0, 1}, {}, {1, 2, 3}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        // Not unit: used as given. 2(xy - wz) etc. by hand for (0, 0, 1, 1).
        {"UnnormalisedQuaternion", {0, 0, 1, 1}, {}, {0, 0, 0}, {{-1, -2, 0}, {2, -1, 0}, {0, 0, 1}}},
        {"ScaledMatrix",
         {},
         {2, 0, 0, 0, 0, 0, 3, 0, 0, -4, 0, 0, 5, 6, 7, 1},
         {5, 6, 7},
         {{2, 0, 0}, {0, 0, 3}, {0, -4, 0}}},
    };
    for (const Case& c : cases) {
        gizmos.gfx.rewind();
        if (c.quat.empty()) {
            gizmos.drawTransform(c.matrix.data());
        } else {
            gizmos.drawTransform(c.origin, c.quat.data());
        }
        ASSERT_EQ(gizmos.gfx.numVertices, 6) << c.name;
        const uint32_t colours[3] = {k_red, k_green, k_blue};
        for (int axis = 0; axis < 3; ++axis) {
            SCOPED_TRACE(c.name);
            expectAt(2 * axis, c.origin[0], c.origin[1], c.origin[2]);
            expectAt(2 * axis + 1, c.origin[0] + c.axes[axis][0], c.origin[1] + c.axes[axis][1],
                     c.origin[2] + c.axes[axis][2]);
            EXPECT_EQ(vertex(2 * axis).color, colours[axis]);
        }
    }
}

TEST_F(GizmoTest, AABBOutlineRunsTopRightBottomLeft) {
    gizmos.drawAABB(Vector2{0, 0}, Vector2{1, 2}, GizmoRenderer::Yellow);
    // The second argument of drawAABB is the half size: centre (0, 0) with (1, 2) spans -1 to 1
    // and -2 to 2. The first corner is repeated at the end so that the fourth line closes the
    // outline.
    const float corners[5][2] = {{-1, 2}, {1, 2}, {1, -2}, {-1, -2}, {-1, 2}};
    ASSERT_EQ(gizmos.gfx.numVertices, 8);
    for (int line = 0; line < 4; ++line) {
        expectAt(2 * line, corners[line][0], corners[line][1], 0);
        expectAt(2 * line + 1, corners[line + 1][0], corners[line + 1][1], 0);
    }
}

TEST_F(GizmoTest, SphereSegmentsFollowTheRadius) {
    struct Case {
        float radius;
        int segments;
    } const cases[] = {{10, 16}, {100, 125}, {1000, 256}, {12.8f, 16}, {13.53f, 17}, {-5, 16}, {1e30f, 256}};
    const Vector3 c{3, -4, 2};
    for (const Case& k : cases) {
        gizmos.gfx.rewind();
        gizmos.drawSphere(c, k.radius, GizmoRenderer::Cyan);
        ASSERT_EQ(gizmos.gfx.numVertices, 2 * k.segments) << k.radius;
        // At this size only the segment count is of interest; the positions are not compared.
        if (k.radius > 1e6f) {
            continue;
        }
        const float r = k.radius, tol = std::fabs(r) * 2e-6f;
        expectAt(0, c.x, c.y + r, c.z);
        for (int s = 0; s < k.segments; ++s) {
            // Line s ends at s + 1 steps round the circle, so the last one ends at a full turn,
            // back at the top within the tolerance.
            const double theta = 2 * M_PI * (s + 1) / k.segments;
            expectAt(2 * s + 1, float(c.x - r * std::sin(theta)), float(c.y + r * std::cos(theta)), c.z, tol);
            if (s > 0) {
                // Each line starts exactly where the one before it ended, with no tolerance, so
                // the outline has no gaps.
                expectAt(2 * s, vertex(2 * s - 1).x, vertex(2 * s - 1).y, c.z);
            }
        }
        // A negative radius mirrors the circle through its centre and would turn towards +x, so it
        // is left out.
        if (r > 0) {
            EXPECT_LT(vertex(1).x, c.x) << "turns towards -x first";
        }
    }
}

TEST_F(GizmoTest, SphereOfRadiusZeroIsOneTinyLine) {
    gizmos.drawSphere(Vector3{1, 2, 3}, 0.0f, GizmoRenderer::Magenta);
    ASSERT_EQ(gizmos.gfx.numVertices, 2);
    expectAt(0, 1, 2, 3);
    // 2^-23 is the gap between 1 and the next float. At 2 and 3 the gap is twice that, so the sums
    // there round back to 2 and 3 and only x really moves.
    EXPECT_EQ(vertex(1).x, 1.0f + 0x1p-23f);
    EXPECT_EQ(vertex(1).y, 2.0f + 0x1p-23f);
    EXPECT_EQ(vertex(1).z, 3.0f + 0x1p-23f);
}

// The x of the line starts in the vertex upload of the last draw.
std::vector<float> uploadedStarts(const RecordingDevice& device) {
    std::vector<float> out;
    if (device.updates.empty()) {
        return out;
    }
    const std::vector<uint8_t>& bytes = device.updates.back().bytes;
    // A line is two vertices, so stepping by two visits the starts alone. A transform gizmo
    // contributes three, one for each axis, all at its position.
    for (size_t at = 0; at + sizeof(IMVertex) <= bytes.size(); at += 2 * sizeof(IMVertex)) {
        IMVertex v;
        std::memcpy(&v, &bytes[at], sizeof(v));
        out.push_back(v.x);
    }
    return out;
}

TEST_F(GizmoTest, RegisteredGizmosAreDrawnAtEachFlushFromTheirData) {
    const float rotation[4] = {0, 0, 0, 1};
    float positions[4][3] = {{10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}};
    EXPECT_EQ(gizmos.addTransformGizmo(positions[0], rotation), 1);
    // An id is the list index plus one. Removing a gizmo clears its slot's kind but keeps the
    // slot, so other ids stay valid and the next addition gets 4, not the freed 2.
    EXPECT_EQ(gizmos.addTransformGizmo(positions[1], rotation), 2);
    EXPECT_EQ(gizmos.addTransformGizmo(positions[2], rotation), 3);
    EXPECT_EQ(gizmos.gizmos.allocator(), ylMemory_defaultAllocator()) << "not the allocator given to init";
    gizmos.removeGizmo(2);
    EXPECT_EQ(gizmos.addTransformGizmo(positions[3], rotation), 4);
    gizmos.removeGizmo(2); // twice: still removed
    // Out of range: ignored, nothing written outside the list.
    gizmos.removeGizmo(0);
    gizmos.removeGizmo(-1);
    gizmos.removeGizmo(5);
    gizmos.removeGizmo(99);
    ASSERT_EQ(gizmos.gizmos.count(), 4u);
    const int kinds[4] = {1, 0, 1, 1};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(gizmos.gizmos[i].kind, kinds[i]) << i;
        // The list keeps the caller's pointer, so the position and rotation arrays must outlive
        // every flush that draws them.
        EXPECT_EQ(gizmos.gizmos[i].position, positions[i]);
    }

    positions[0][0] = 11; // read at the flush, not at registration
    gizmos.flushGizmos();
    // Three starts for each remaining gizmo, in order of registration. The 20 of the removed one
    // is absent, and 11 shows the value changed after registration.
    EXPECT_EQ(uploadedStarts(device), (std::vector<float>{11, 11, 11, 30, 30, 30, 40, 40, 40}));
    EXPECT_EQ(gizmos.gfx.numVertices, 0) << "the frame is replayed and emptied";
    gizmos.flushGizmos();
    // The flush empties the frame but not the list, so the second one uploads the same lines
    // again.
    EXPECT_EQ(uploadedStarts(device), (std::vector<float>{11, 11, 11, 30, 30, 30, 40, 40, 40}));
}

TEST_F(GizmoTest, OutOfRangeIdsOnAnEmptyListChangeNothing) {
    gizmos.removeGizmo(0);
    gizmos.removeGizmo(1);
    gizmos.removeGizmo(99);
    EXPECT_EQ(gizmos.gizmos.count(), 0u);
    // Id 1 shows that the ignored removals created no slots. The null pointers are never drawn, as
    // this test does not flush.
    EXPECT_EQ(gizmos.addTransformGizmo(nullptr, nullptr), 1);
}

} // namespace
