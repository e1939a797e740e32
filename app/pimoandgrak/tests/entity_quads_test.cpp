// The quads the entity pass records: the unit square with its texture
// coordinates mirrored by the flips and the layer colour, and the video
// frame under the display projection with the renderer's projection kept.
#include <gtest/gtest.h>

#include <cstring>

#include "imgfx_test_support.h"
#include "pimoandgrak/drawing/entity_drawing.h"
#include "yl_core/yl_math.h"

namespace pimoandgrak {
namespace {

using imgfxtest::IMGfxTest;

// Quads store A B C A C D.
constexpr int k_stored[6] = {0, 1, 2, 0, 2, 3};

struct Corner {
    float x, y, u, v;
};

void expectQuad(const yorla::IMGfx& gfx, int first, const Corner (&corners)[4], uint32_t color) {
    for (int i = 0; i < 6; ++i) {
        const yorla::IMVertex& v = gfx.vertexArray[first + i];
        const Corner& c = corners[k_stored[i]];
        SCOPED_TRACE(i);
        EXPECT_EQ(v.x, c.x);
        EXPECT_EQ(v.y, c.y);
        EXPECT_EQ(v.z, 0.0f);
        EXPECT_EQ(v.u, c.u);
        EXPECT_EQ(v.v, c.v);
        EXPECT_EQ(v.color, color);
    }
}

TEST_F(IMGfxTest, EntityQuadFlipsAndColour) {
    start();
    const struct {
        bool flipH, flipV;
        Corner corners[4];
    } cases[] = {
        {false, false, {{0, 1, 0, 0}, {0, 0, 0, 1}, {1, 0, 1, 1}, {1, 1, 1, 0}}},
        {true, false, {{0, 1, 1, 0}, {0, 0, 1, 1}, {1, 0, 0, 1}, {1, 1, 0, 0}}},
        {false, true, {{0, 1, 0, 1}, {0, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 1}}},
        {true, true, {{0, 1, 1, 1}, {0, 0, 1, 0}, {1, 0, 0, 0}, {1, 1, 0, 1}}},
    };
    int first = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.flipH << k.flipV);
        entityDrawing_quad(gfx, k.flipH, k.flipV, {0x11, 0x22, 0x33, 0x80});
        ASSERT_EQ(gfx.numVertices, first + 6);
        expectQuad(gfx, first, k.corners, 0x80332211u);
        first += 6;
    }
}

TEST_F(IMGfxTest, VideoQuadUnderTheDisplayProjection) {
    start();
    yorla::Matrix4x4 before = yorla::Matrix4x4_Identity;
    before.m[0] = 3;
    gfx.matrixModeProjection();
    gfx.matrix(before);
    gfx.matrixModeModelView();
    yorla::Matrix4x4 display = yorla::Matrix4x4_Identity;
    display.m[0] = 2.0f / 1920;
    display.m[5] = 2.0f / 1080;
    entityDrawing_videoQuad(gfx, display);
    const Corner corners[4] = {{-1, 1, 0, 1}, {1, 1, 1, 1}, {1, -1, 1, 0}, {-1, -1, 0, 0}};
    expectQuad(gfx, 0, corners, 0xFFFFFFFFu);
    // The draw carried the display projection; the renderer's is back.
    ASSERT_GE(gfx.numVertexUniforms, 1);
    EXPECT_FLOAT_EQ(gfx.vertexUniforms[gfx.numVertexUniforms - 1].mvpMatrix.m[0], 2.0f / 1920);
    EXPECT_EQ(gfx.matrixMode, 0);
    EXPECT_EQ(std::memcmp(&gfx.matrixStacks[1][gfx.matrixStackTop[1]], &before, sizeof(before)), 0);
}

} // namespace
} // namespace pimoandgrak
