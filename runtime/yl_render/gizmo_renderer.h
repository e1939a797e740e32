// Debugging gizmos in a fixed palette, drawn through an immediate-mode
// renderer of their own: lines, rays, the axes of a transform, a rectangle's
// outline and a circle, and transform gizmos registered once and drawn again
// at every flush from the caller's position and rotation. The gizmo renderer
// sets no matrix, viewport or pipeline: the caller sets them on `gfx`. Main
// thread only.
#pragma once

#include <cstdint>

#include "yl_core/dynarray.h"
#include "yl_core/yl_math_types.h"
#include "yl_render/imgfx.h"

namespace yorla {

class GizmoRenderer {
public:
    // Opaque palette entries.
    enum Color : int32_t {
        Black = 0,
        White = 1,
        Red = 2,
        Green = 3,
        Blue = 4,
        Cyan = 5,
        Magenta = 6,
        Yellow = 7,
        Grey = 8, // 0.5: bytes 128
    };

    struct Gizmo {
        int32_t kind;          // 1 transform, 0 removed
        const float* position; // x, y, z, read at each flush
        const float* rotation; // quaternion x, y, z, w, read at each flush
    };

    GizmoRenderer() = default;
    // The list's storage, then the renderer (shut down first when still initialised).
    ~GizmoRenderer() = default;
    GizmoRenderer(const GizmoRenderer&) = delete;
    GizmoRenderer& operator=(const GizmoRenderer&) = delete;

    // The renderer with 32768 vertices, 16384 commands and 64 pipelines. The
    // gizmo list does not use the allocator: it takes the default one.
    void init(TexelFormat colorFormat, TexelFormat depthFormat, int numSamples, GraphicsPlumbing* device,
              YlAllocator* allocator);
    // One sample and the device's default formats.
    void init(GraphicsPlumbing* device, YlAllocator* allocator);
    // The renderer's shutdown; the gizmo list is kept.
    void shutdown();

    // One Lines block of two vertices with the current texture coordinate;
    // the renderer's current colour becomes the palette colour. Lines merge
    // into one draw while no matrix changes between them.
    void drawLine(const float* from, const float* to, Color color);
    void drawLine(const Vector3& from, const Vector3& to, Color color);
    void drawLine(const Vector2& from, const Vector2& to, Color color); // z = 0
    // origin to origin + direction.
    void drawRay(const float* origin, const float* direction, Color color);
    void drawRay(const Vector3& origin, const Vector3& direction, Color color);
    void drawRay(const Vector2& origin, const Vector2& direction, Color color); // z = 0
    // x, y and z axes in red, green and blue from the position, by the
    // quaternion's matrix; not normalised.
    void drawTransform(const float* position, const float* rotation);
    // The axes of a 4 x 4 matrix (16 floats, axes in 0-2, 4-6, 8-10, origin
    // 12-14); a scale shows as their length.
    void drawTransform(const float* matrix);
    // A rectangle from its centre and half extents at z = 0: top, right,
    // bottom, left.
    void drawAABB(const Vector2& centre, const Vector2& halfExtents, Color color);
    // A circle in the plane z = centre z, from the top towards -x, in
    // trunc(r x 2 pi / 5) segments held to 16..256; radius 0 draws one line
    // of 2^-23 on each axis.
    void drawSphere(const Vector3& centre, float radius, Color color);

    // Registers {1, position, rotation}; the id is the list's new length.
    // The data must stay valid while registered.
    int addTransformGizmo(const float* position, const float* rotation);
    // Marks the gizmo removed; the record stays, ids are not reused. Ids
    // outside 1..length are ignored.
    void removeGizmo(int id);
    // Draws every registered transform gizmo, then replays and empties the
    // renderer's frame: call inside a pass of the device.
    void flushGizmos();

    IMGfx gfx;
    DynArray<Gizmo> gizmos;
};

} // namespace yorla
