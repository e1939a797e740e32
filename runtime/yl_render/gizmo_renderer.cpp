// The gizmo renderer over its immediate-mode renderer.
#include "yl_render/gizmo_renderer.h"

#include "yl_core/yl_math.h"

namespace yorla {

namespace {

// Indexed directly by the Color enum's value in drawLine, with no range check, so the order and
// count here must match the enum: Yellow = 7 picks {1, 1, 0}.
const Color3 k_palette[9] = {
    {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f},
    {0.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.0f}, {0.5f, 0.5f, 0.5f},
};

constexpr float k_sphereEpsilon = 1.1920929e-7f; // 2^-23
// Circumference 2 pi r divided by 5, which makes a circle's segments about 5 units long between
// the limits set in drawSphere.
constexpr float k_segmentsPerUnit = 1.2566371f;  // 2 pi / 5
constexpr float k_twoPi = 6.2831855f;

} // namespace

void GizmoRenderer::init(TexelFormat colorFormat, TexelFormat depthFormat, int numSamples, GraphicsPlumbing* device,
                         YlAllocator* allocator) {
    IMGfxDesc desc;
    desc.allocator = allocator;
    desc.maxVertices = 32768;
    desc.maxCommands = 16384;
    desc.maxPipelines = 64;
    desc.numSamples = numSamples;
    desc.colorFormat = colorFormat;
    desc.depthFormat = depthFormat;
    desc.spare = 0;
    gfx.init(desc, device);
}

void GizmoRenderer::init(GraphicsPlumbing* device, YlAllocator* allocator) {
    init(TexelFormat::Undefined, TexelFormat::Undefined, 1, device, allocator);
}

void GizmoRenderer::shutdown() {
    gfx.shutdown();
}

void GizmoRenderer::drawLine(const float* from, const float* to, Color color) {
    gfx.begin(IMPrimitiveType::Lines);
    const Color3& c = k_palette[color];
    // Must come before the vertices: they take their colour from gfx.currentColor as it stands at
    // each call.
    gfx.color3(c.r, c.g, c.b);
    gfx.vertex(from[0], from[1], from[2], gfx.currentUV[0], gfx.currentUV[1], gfx.currentColor);
    gfx.vertex(to[0], to[1], to[2], gfx.currentUV[0], gfx.currentUV[1], gfx.currentColor);
    // Has to match the number of vertex calls above, and is set before end() closes the block.
    gfx.blockVertexCount = 2;
    gfx.end();
}

void GizmoRenderer::drawLine(const Vector3& from, const Vector3& to, Color color) {
    const float a[3] = {from.x, from.y, from.z}, b[3] = {to.x, to.y, to.z};
    drawLine(a, b, color);
}

void GizmoRenderer::drawLine(const Vector2& from, const Vector2& to, Color color) {
    const float a[3] = {from.x, from.y, 0.0f}, b[3] = {to.x, to.y, 0.0f};
    drawLine(a, b, color);
}

void GizmoRenderer::drawRay(const float* origin, const float* direction, Color color) {
    const float to[3] = {origin[0] + direction[0], origin[1] + direction[1], origin[2] + direction[2]};
    drawLine(origin, to, color);
}

void GizmoRenderer::drawRay(const Vector3& origin, const Vector3& direction, Color color) {
    drawLine(origin, Vector3{origin.x + direction.x, origin.y + direction.y, origin.z + direction.z}, color);
}

void GizmoRenderer::drawRay(const Vector2& origin, const Vector2& direction, Color color) {
    drawLine(origin, Vector2{origin.x + direction.x, origin.y + direction.y}, color);
}

void GizmoRenderer::drawTransform(const float* position, const float* rotation) {
    // The matrix holds only the rotation at first; elements 12 to 14 then receive the position,
    // the layout the matrix overload reads.
    Matrix4x4 m = Matrix4x4::fromQuat(Quat{rotation[0], rotation[1], rotation[2], rotation[3]});
    m.m[12] = position[0];
    m.m[13] = position[1];
    m.m[14] = position[2];
    drawTransform(m.m);
}

void GizmoRenderer::drawTransform(const float* m) {
    // Points into the caller's matrix. Only three floats of each group of four are read, so
    // elements 3, 7, 11 and 15 have no effect.
    const float* origin = m + 12;
    drawRay(origin, m + 0, Red);
    drawRay(origin, m + 4, Green);
    drawRay(origin, m + 8, Blue);
}

void GizmoRenderer::drawAABB(const Vector2& c, const Vector2& h, Color color) {
    // With y up, centre (1, 2) and half extents (3, 1) give left -2, right 4, top 3, bottom 1.
    const float left = c.x - h.x, right = c.x + h.x, top = c.y + h.y, bottom = c.y - h.y;
    drawLine(Vector2{left, top}, Vector2{right, top}, color);
    drawLine(Vector2{right, top}, Vector2{right, bottom}, color);
    drawLine(Vector2{right, bottom}, Vector2{left, bottom}, color);
    drawLine(Vector2{left, bottom}, Vector2{left, top}, color);
}

void GizmoRenderer::drawSphere(const Vector3& c, float r, Color color) {
    if (r == 0.0f) {
        drawLine(c, Vector3{c.x + k_sphereEpsilon, c.y + k_sphereEpsilon, c.z + k_sphereEpsilon}, color);
        return;
    }
    // Compared as a float first, so that no radius converts out of range.
    const float wanted = r * k_segmentsPerUnit;
    // Radius 20 gives 25.13, so 25 segments; radius 10 gives 12.57 and is raised to 16. A negative
    // or NaN radius also ends at 16.
    const int n = wanted >= 256.0f ? 256 : wanted >= 16.0f ? int(wanted) : 16;
    Vector3 previous{c.x, c.y + r, c.z};
    for (int k = 1; k <= n; ++k) {
        float s, cs;
        // The angle is computed from k each time, so rounding does not build up and k = n lands
        // back at the top. With n = 16, k = 4 is a quarter turn, at (c.x - r, c.y).
        math_sinCos(Radian{float(k) * k_twoPi / float(n)}, &s, &cs);
        const Vector3 next{c.x - r * s, c.y + r * cs, c.z};
        drawLine(previous, next, color);
        previous = next;
    }
}

int GizmoRenderer::addTransformGizmo(const float* position, const float* rotation) {
    gizmos.push_back(Gizmo{1, position, rotation});
    // Taken after the push, so the id is the index plus one and 0 is never a valid id.
    return int(gizmos.count());
}

void GizmoRenderer::removeGizmo(int id) {
    // The sign is tested first, so the unsigned conversion never sees a negative id.
    if (id < 1 || uint32_t(id) > gizmos.count()) {
        return;
    }
    // Erasing the record instead would shift later ones and break their ids.
    gizmos[uint32_t(id - 1)].kind = 0;
}

void GizmoRenderer::flushGizmos() {
    for (const Gizmo& gizmo : gizmos) {
        if (gizmo.kind == 1) {
            drawTransform(gizmo.position, gizmo.rotation);
        }
    }
    // Runs even with no gizmo registered, because lines drawn directly since the last flush wait
    // in the same renderer.
    gfx.draw();
}

} // namespace yorla
