// The three matrix stacks, and the full-screen triangle on top of the renderer.
#include <cmath>

#include "yl_core/yl_math.h"
#include "yl_render/imgfx.h"
#include "yl_render/imgfx_internal.h"

namespace yorla {

namespace {

constexpr float k_pi = 3.14159265358979323846f;
constexpr float k_twoPi = 2.0f * k_pi;

} // namespace

// The element at row r and column c sits at m[c * 4 + r]. With a scaling by 2 and b a move by 3
// along x, out.m[12] = 2 * 3 = 6: b acts on a vertex first, then a. The result is built in a
// local, so callers may assign it over an input, as matrixMultiply() does.
Matrix4x4 imgfx_multiply(const Matrix4x4& a, const Matrix4x4& b) {
    Matrix4x4 out;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a.m[k * 4 + row] * b.m[column * 4 + k];
            }
            out.m[column * 4 + row] = sum;
        }
    }
    return out;
}

Matrix4x4& IMGfx::top() {
    return matrixStacks[matrixMode][matrixStackTop[matrixMode]];
}

void IMGfx::matrixModeModelView() {
    matrixMode = 0;
}

void IMGfx::matrixModeProjection() {
    matrixMode = 1;
}

void IMGfx::matrixModeTexture() {
    matrixMode = 2;
}

void IMGfx::matrixPush() {
    // Copied by value before the depth changes, because top() finds its matrix through the depth
    // and would then return the new, stale level.
    Matrix4x4 current = top();
    ++matrixStackTop[matrixMode];
    top() = current;
    matricesChanged = 1;
}

void IMGfx::matrixPop() {
    --matrixStackTop[matrixMode];
    // The uncovered matrix may differ from the one last written, so the next stored block needs a
    // new uniform block.
    matricesChanged = 1;
}

void IMGfx::matrixIdentity() {
    top() = Matrix4x4_Identity;
    matricesChanged = 1;
}

void IMGfx::matrix(const float (&m)[16]) {
    for (int i = 0; i < 16; ++i) {
        top().m[i] = m[i];
    }
    matricesChanged = 1;
}

void IMGfx::matrix(const Matrix4x4& m) {
    top() = m;
    matricesChanged = 1;
}

void IMGfx::matrixMultiply(const Matrix4x4& m) {
    top() = imgfx_multiply(top(), m);
    matricesChanged = 1;
}

// Same result as multiplying the top by a translation, but only the last column changes. On a top
// that scales by 2, translate(3, 0, 0) adds 3 * 2 = 6 to m[12].
void IMGfx::translate(float x, float y, float z) {
    float* m = top().m;
    for (int row = 0; row < 4; ++row) {
        m[12 + row] = x * m[row] + y * m[4 + row] + z * m[8 + row] + m[12 + row];
    }
    matricesChanged = 1;
}

void IMGfx::rotate(float angle, float x, float y, float z) {
    matricesChanged = 1;
    // Brings the angle into about -pi to pi by removing whole turns: 7 / 6.2832 rounds to 1,
    // leaving about 0.717.
    float reduced = angle - k_twoPi * std::round(angle / k_twoPi);
    float s = 0.0f;
    float c = 0.0f;
    math_sinCos(Radian{reduced}, &s, &c);
    float length = std::sqrt(x * x + y * y + z * z);
    // Avoids dividing by a zero or tiny length. The matrices are already marked as changed by
    // then, which costs one extra uniform block at most.
    if (length < 0.0001f) {
        return;
    }
    x /= length;
    y /= length;
    z /= length;
    float t = 1.0f - c;
    // Axis-angle rotation, valid only for a unit axis. For a quarter turn about z, c = 0 and s =
    // 1, so the first column is (0, 1, 0): x turns towards y.
    Matrix4x4 r = {{x * x * t + c, x * y * t + z * s, x * z * t - y * s, 0.0f, //
                    x * y * t - z * s, y * y * t + c, y * z * t + x * s, 0.0f, //
                    x * z * t + y * s, y * z * t - x * s, z * z * t + c, 0.0f, //
                    0.0f, 0.0f, 0.0f, 1.0f}};
    top() = imgfx_multiply(top(), r);
}

void IMGfx::scale(float x, float y, float z) {
    float* m = top().m;
    for (int row = 0; row < 4; ++row) {
        m[row] *= x;
        m[4 + row] *= y;
        m[8 + row] *= z;
    }
    matricesChanged = 1;
}

// near and far must differ and aspect must not be 0. With near 1 and far 3 the depth terms are -2
// and -3: z = -1 gives (2 - 3) / 1 = -1, and z = -3 gives (6 - 3) / 3 = 1.
void IMGfx::perspective(Radian fovY, float aspect, float near, float far) {
    float f = 1.0f / std::tan(fovY.value / 2.0f);
    top() = Matrix4x4{{f / aspect, 0.0f, 0.0f, 0.0f,                   //
                       0.0f, f, 0.0f, 0.0f,                            //
                       0.0f, 0.0f, (far + near) / (near - far), -1.0f, //
                       0.0f, 0.0f, 2.0f * far * near / (near - far), 0.0f}};
    matricesChanged = 1;
}

void imgfx_fullscreen(IMGfx& gfx, const Color4& color) {
    const uint32_t packed = imgfx_packColor(color.r, color.g, color.b, color.a);
    gfx.matrixModeProjection();
    gfx.matrixPush();
    gfx.matrixIdentity();
    gfx.matrixModeModelView();
    gfx.matrixPush();
    gfx.matrixIdentity();

    // Position x, y, then uv. The long edge from (-1, -3) to (3, 1) passes through (1, -1), so the
    // triangle just covers the -1..1 square, and uv runs from 0 to 1 across it.
    static const float k_corners[3][4] = {
        {-1.0f, 1.0f, 0.0f, 1.0f}, {-1.0f, -3.0f, 0.0f, -1.0f}, {3.0f, 1.0f, 2.0f, 1.0f}};
    gfx.begin(IMPrimitiveType::Triangles);
    for (const float* corner : k_corners) {
        if (IMVertex* v = gfx.nextVertex(1)) {
            *v = IMVertex{corner[0], corner[1], 0.0f, corner[2], corner[3], packed};
        }
    }
    // nextVertex() does not advance the block's count, so it is set by hand.
    gfx.blockVertexCount = 3;
    // Must come before the pops: end() reads the matrix tops, and these have to be the identities.
    gfx.end();

    gfx.matrixPop();
    gfx.matrixModeProjection();
    gfx.matrixPop();
}

} // namespace yorla
