// Planes, rays, spheres, view frustums with their culling tests, screen
// projection and picking rays, and the tools' axis-aligned boxes. Clip space
// is -w <= x, y, z <= w (depth -1 at the near plane); screen y grows downwards.
#pragma once

#include "yl_core/yl_math.h"

namespace yorla {

struct Ray;

// The points p with a p.x + b p.y + c p.z + d = 0; n = (a, b, c) is the
// normal, n . p + d > 0 the inner side. Normals are not normalised here.
struct Plane {
    float a, b, c, d;

    // t = -(n . origin + d) / (n . direction) is stored and the result is
    // t >= 0; false with t untouched for a ray parallel to the plane.
    bool intersection(const Ray& ray, float& t) const;
    // origin + t direction with t as above; the origin itself when parallel.
    Vector3 calcIntersection(const Ray& ray) const;
    // Between the ray and the plane: 0 parallel, pi/2 along the normal.
    float angle(const Ray& ray) const;
    // The line where the two planes meet (direction nA x nB, not normalised);
    // false with line untouched for (nearly) parallel planes. The cut-off is
    // exact only for unit normals.
    bool intersectPlane(const Plane& other, Ray& line) const;
    // The point where three planes meet; false with (0, 0, 0) when there is none.
    bool intersectPlanes(const Plane& second, const Plane& third, Vector3* point) const;
    // Replaces the plane by its image under m; the normal is not renormalised.
    void transform(const Matrix4x4& m);
};

// t counts in units of the direction's length, which need not be 1.
struct Ray {
    Vector3 origin;
    Vector3 direction;

    static Ray from(const Vector4& origin, const Vector4& direction); // their x, y, z
    float angle(const Plane& plane) const;
    // The ray in m's local space (through m's inverse; a singular m is used as it is).
    Ray transformToLocal(const Matrix4x4& m) const;
};

struct Sphere3 {
    Vector3 centre;
    float radius;
};

// Six planes whose normals point inwards. Tests return 0 outside, 1 inside,
// 2 intersecting; a point on a plane is outside.
struct Frustum {
    enum Side { Near = 0, Far = 1, Left = 2, Right = 3, Top = 4, Bottom = 5 };

    Plane planes[6];

    Frustum() = default;
    // The frustum of b * a (for example a = view, b = projection).
    Frustum(const Matrix4x4& a, const Matrix4x4& b);
    explicit Frustum(const float (*planes)[4]); // six planes, in side order

    // All six planes of the column-major m, each normalised (a zero normal is
    // not checked for).
    void extractFrustum(const float (&m)[4][4]);
    // One plane, not normalised. side must be a Side.
    static Plane extractFrustumPlane(Side side, const float (&m)[4][4]);
    static Plane extractFrustumPlane(Side side, const Matrix4x4& a, const Matrix4x4& b);

    int testPoint(const Vector3& p) const;
    int testSphere(const Vector3& centre, float radius) const;
    int testSphere(const Sphere3& sphere) const;
    int testAABB(const Vector3& min, const Vector3& max) const;
    // The corner where three sides meet; (0, 0, 0) when they do not meet in a point.
    Vector3 getVertex(Side s1, Side s2, Side s3) const;
    void store(float (*out)[4]) const;

    // Where p lands in the view through c * b * a (for example model, view,
    // projection): 0 to 1 across, y downwards.
    static Vector2 screenProjection(const Vector4& p, const Matrix4x4& a, const Matrix4x4& b,
                                    const Matrix4x4& c);
    // The ray under window pixel (x, y) through b * a (for example view,
    // projection): from the near plane towards the far one, unit direction.
    static Ray constructPickingRay(float x, float y, const Matrix4x4& a, const Matrix4x4& b, int width,
                                   int height);
};

namespace tooling {

struct Vector {
    float x, y, z, w;

    // Between the x, y, z parts, in [0, pi].
    float angle(const Vector& other) const;
};

// Boxes from min to max, each with w = 1.
struct AxisAlignedBox {
    Vector min;
    Vector max;

    AxisAlignedBox(float x0, float y0, float z0, float x1, float y1, float z1);
    AxisAlignedBox(const Vector& min, const Vector& max);
    // Around the eight corners of the frustum of b * a, or of a frustum.
    AxisAlignedBox(const Matrix4x4& a, const Matrix4x4& b);
    explicit AxisAlignedBox(const Frustum& frustum);

    void extend(const Vector3& p);
    // Overlap with positive volume: touching boxes do not intersect.
    bool intersects(const AxisAlignedBox& box) const;
    // The ray meets the box ahead of its origin (from inside: the exit point).
    // t is the nearest such parameter, 3.4028235e38 when there is none.
    bool intersects(const Ray& ray) const;
    bool intersects(const Ray& ray, float& t) const;
    float intersectsAt(const Ray& ray) const;
    // Sets centre (w = 1) and returns the radius of the sphere through the corners.
    float getBoundingSphere(Vector& centre) const;
};

} // namespace tooling

// A 2D box kept as its centre and half extents.
struct AABB2 {
    Vector2 centre;
    Vector2 halfExtents;

    float width() const { return 2.0f * halfExtents.x; }
    float height() const { return 2.0f * halfExtents.y; }
};

static_assert(sizeof(Plane) == 16 && sizeof(Ray) == 24 && sizeof(Sphere3) == 16);
static_assert(sizeof(Frustum) == 96); // read and written as float[6][4]
static_assert(sizeof(tooling::AxisAlignedBox) == 32 && sizeof(AABB2) == 16);

} // namespace yorla
