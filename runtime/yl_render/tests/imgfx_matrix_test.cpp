// The matrix stacks, checked against hand-computed matrices, and what reaches
// the vertex-uniform block.
#include <cmath>
#include <cstring>

#include "imgfx_test_support.h"
#include "yl_core/yl_math.h"

using namespace imgfxtest;

namespace {

using Columns = std::vector<std::vector<float>>;

// Matrix4x4 keeps its floats column by column, so column c starts at m[c * 4] and row r of it is
// m[c * 4 + r]. A translation therefore shows up in the fourth inner list.
Columns columnsOf(const Matrix4x4& m) {
    Columns out(4);
    for (int c = 0; c < 4; ++c) {
        out[c].assign(m.m + c * 4, m.m + c * 4 + 4);
    }
    return out;
}

::testing::AssertionResult columnsNear(const Matrix4x4& m, const Columns& expected, float tolerance = 2e-6f) {
    // The tolerance is absolute and per element, and the first element outside it ends the
    // comparison.
    Columns got = columnsOf(m);
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            if (std::fabs(got[c][r] - expected[c][r]) > tolerance) {
                return ::testing::AssertionFailure() << "column " << c << " row " << r << ": " << got[c][r]
                                                     << " instead of " << expected[c][r];
            }
        }
    }
    return ::testing::AssertionSuccess();
}

const Columns k_identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
constexpr float k_pi = 3.14159265358979f;

// matrixStackTop holds the index of the top matrix, not a count: 0 means one matrix on the stack.
// The reference follows the top as it stands at the call, so call it again after a push or pop.
const Matrix4x4& modelView(const IMGfx& gfx) {
    return gfx.matrixStacks[0][gfx.matrixStackTop[0]];
}

TEST_F(IMGfxTest, RotateTurnsAboutTheNormalisedAxis) {
    start();
    // An axis of length 7 must act like the unit axis, and three extra full turns must change
    // nothing. The last axis, 0.00005 long, is too short to give a direction and leaves the matrix
    // alone.
    struct {
        float angle, x, y, z;
        Columns expected;
    } const cases[] = {
        {k_pi / 2, 0, 0, 1, {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
        {k_pi / 2, 0, 0, 7, {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
        {k_pi / 2 + 6 * k_pi, 0, 0, 1, {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
        {-k_pi / 2, 1, 0, 0, {{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}}},
        {k_pi, 0, 1, 0, {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}},
        {0.3f, 0, 0, 0.00005f, k_identity},
    };
    for (const auto& c : cases) {
        gfx.matrixIdentity();
        // Cleared after matrixIdentity, so that the flag checked below can come from rotate alone.
        // It is expected even where the rotation turns out to be the identity.
        gfx.matricesChanged = 0;
        gfx.rotate(c.angle, c.x, c.y, c.z);
        // Floats near 20.4, the angle with the extra turns, are about 2e-6 apart, so the default
        // tolerance would be too tight.
        EXPECT_TRUE(columnsNear(modelView(gfx), c.expected, 2e-5f))
            << c.angle << " about " << c.x << c.y << c.z;
        EXPECT_EQ(gfx.matricesChanged, 1);
    }
}

TEST_F(IMGfxTest, RotateMultipliesOnTheRight) {
    start();
    // The translation column has to stay (5, 0, 0). Multiplying on the left would turn it into (0,
    // 5, 0).
    gfx.translate(5, 0, 0);
    gfx.rotate(k_pi / 2, 0, 0, 1);
    EXPECT_TRUE(columnsNear(modelView(gfx), {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5, 0, 0, 1}}));
}

TEST_F(IMGfxTest, TranslateScaleAndMultiplyApplyToTheRight) {
    start();
    // The scale is already on the stack, so the later step (1, 1, 1) arrives as (2, 3, 4) in the
    // translation column.
    gfx.scale(2, 3, 4);
    gfx.translate(1, 1, 1); // in the scaled frame
    EXPECT_TRUE(columnsNear(modelView(gfx), {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {2, 3, 4, 1}}));
    Matrix4x4 shear = Matrix4x4_Identity;
    // Element 4 is column 1, row 0. Scaled by 2 it becomes the 2 at the head of the second
    // expected column, beside the 3 from the y scale.
    shear.m[4] = 1; // x += y
    gfx.matrixMultiply(shear);
    EXPECT_TRUE(columnsNear(modelView(gfx), {{2, 0, 0, 0}, {2, 3, 0, 0}, {0, 0, 4, 0}, {2, 3, 4, 1}}));
}

TEST_F(IMGfxTest, PerspectiveReplacesTheTop) {
    start();
    gfx.matrixModeProjection();
    // This translation must leave no trace, since perspective overwrites the top instead of
    // multiplying it.
    gfx.translate(9, 9, 9);
    // Half of 90 degrees has cotangent 1, giving y scale 1 and x scale 1 / 2. With near 1 and far
    // 3 the depth terms are (3 + 1) / (1 - 3) = -2 and 2 * 3 * 1 / (1 - 3) = -3, which maps the
    // near plane to -1 and the far plane to 1.
    gfx.perspective(Radian{k_pi / 2}, 2.0f, 1.0f, 3.0f);
    EXPECT_TRUE(
        columnsNear(gfx.matrixStacks[1][0], {{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -2, -1}, {0, 0, -3, 0}}));
}

TEST_F(IMGfxTest, PushCopiesTheTopAndPopReturnsToIt) {
    start();
    gfx.translate(1, 2, 3);
    gfx.matrixPush();
    EXPECT_TRUE(columnsNear(modelView(gfx), {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}));
    // Overwrites the pushed copy; the pop below must bring back the translation underneath it.
    gfx.matrixIdentity();
    gfx.matrixPop();
    EXPECT_EQ(gfx.matrixStackTop[0], 0);
    EXPECT_TRUE(columnsNear(modelView(gfx), {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}));
    // Sixteen different values show a transposition or a multiplication at once: matrix() has to
    // replace the top and keep the order of the floats.
    const float raw[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    gfx.matrix(raw);
    EXPECT_TRUE(columnsNear(modelView(gfx), {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}));
}

TEST_F(IMGfxTest, UniformBlockHoldsProjectionTimesModelViewAndTheTextureMatrix) {
    start();
    gfx.matrixModeProjection();
    gfx.scale(2, 1, 1);
    gfx.matrixModeModelView();
    gfx.translate(1, 0, 0);
    gfx.matrixModeTexture();
    gfx.translate(0, 0.5f, 0);
    block(gfx, IMPrimitiveType::Points, 1);
    gfx.draw();
    ASSERT_EQ(device.uniforms.size(), 1u);
    // Two matrices of 16 floats, 64 bytes each. The assertion also keeps the memcpy below within
    // the recorded bytes.
    ASSERT_EQ(device.uniforms[0].bytes.size(), 128u);
    IMVertexUniforms block;
    memcpy(&block, device.uniforms[0].bytes.data(), sizeof(block));
    // x goes to 2 (x + 1): the translation is scaled, so model-view applies first.
    EXPECT_TRUE(columnsNear(block.mvpMatrix, {{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {2, 0, 0, 1}}));
    EXPECT_TRUE(
        columnsNear(block.textureMatrix, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0.5f, 0, 1}}));
}

TEST_F(IMGfxTest, FullscreenDrawsOneCoveringTriangleAndLeavesTheStacksAsTheyWere) {
    start();
    // Both stacks get contents of their own, and projection a second level, so that a missing pop
    // or an overwritten matrix would show afterwards.
    gfx.matrixModeProjection();
    gfx.matrixPush();
    gfx.scale(3, 3, 3);
    gfx.matrixModeModelView();
    gfx.translate(7, 0, 0);
    imgfx_fullscreen(gfx, Color4{1.0f, 0.5f, 0.0f, 0.25f});
    // Model-view was selected before the call and projection is selected after it. The stacks come
    // back but the mode does not, so code that follows has to choose its mode again.
    EXPECT_EQ(gfx.matrixMode, 1);
    EXPECT_EQ(gfx.matrixStackTop[0], 0);
    EXPECT_EQ(gfx.matrixStackTop[1], 1);
    EXPECT_TRUE(
        columnsNear(gfx.matrixStacks[1][1], {{3, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 1}}));
    EXPECT_TRUE(columnsNear(modelView(gfx), {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {7, 0, 0, 1}}));
    ASSERT_EQ(gfx.numVertices, 3);
    // The long edge runs through the corner (1, -1), so the triangle covers the whole -1 to 1
    // square. Texture coordinates are (x + 1) / 2 and (y + 1) / 2, hence 0 to 1 inside the square.
    // Alpha 0.25 gives 63.75, rounded to 0x40 in the top byte; red is the lowest byte.
    const IMVertex expected[3] = {
        {-1, 1, 0, 0, 1, 0x400080FF}, {-1, -3, 0, 0, -1, 0x400080FF}, {3, 1, 0, 2, 1, 0x400080FF}};
    EXPECT_EQ(memcmp(gfx.vertexArray, expected, sizeof(expected)), 0);
    EXPECT_EQ(commandList(gfx), std::vector<std::string>{"Draw p30004 t60001 v0+3 u0 f0+0"});
    ASSERT_NE(gfx.vertexUniforms, nullptr);
    EXPECT_TRUE(columnsNear(gfx.vertexUniforms[0].mvpMatrix, k_identity)) << "drawn with identities";
}

} // namespace
