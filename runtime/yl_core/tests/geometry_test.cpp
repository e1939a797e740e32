#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "yl_core/yl_geometry.h"

using namespace yorla;

namespace {

// A right-handed projection onto the clip volume -w..w with the given
// vertical field of view, written out by hand.
Matrix4x4 perspective(float fovY, float aspect, float nearZ, float farZ) {
    float f = 1.0f / std::tan(fovY / 2);
    Matrix4x4 m{};
    m.m[0] = f / aspect;
    m.m[5] = f;
    m.m[10] = (farZ + nearZ) / (nearZ - farZ);
    m.m[11] = -1.0f;
    m.m[14] = 2 * farZ * nearZ / (nearZ - farZ);
    return m;
}

const Matrix4x4 k_projection90 = perspective(float(M_PI / 2), 1.0f, 1.0f, 10.0f);

void expectVectorNear(const Vector3& v, float x, float y, float z, float tolerance, const char* what = "") {
    EXPECT_NEAR(v.x, x, tolerance) << what;
    EXPECT_NEAR(v.y, y, tolerance) << what;
    EXPECT_NEAR(v.z, z, tolerance) << what;
}

// ------------------------------------------------------------ planes, rays

TEST(GeometryPlanes, ThreePlanesMeetInEveryOrder) {
    const Plane planes[3] = {{1, 0, 0, -1}, {0, 1, 0, -2}, {0, 0, 1, -3}};
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& o : orders) {
        Vector3 p{9, 9, 9};
        EXPECT_TRUE(planes[o[0]].intersectPlanes(planes[o[1]], planes[o[2]], &p));
        expectVectorNear(p, 1, 2, 3, 1e-6f);
    }
    // x = 1 written with a normal of length 2: k is sqrt(4) - 0 = 2, where the
    // exact form would be 4, so the line (and the point) land elsewhere.
    Vector3 p;
    const Plane big{2, 0, 0, -2};
    EXPECT_TRUE(big.intersectPlanes(planes[1], planes[2], &p));
    expectVectorNear(p, 2, 1, 3, 1e-6f);
}

TEST(GeometryPlanes, ParallelCases) {
    const Plane floor{0, 1, 0, -1};
    const Ray along{{3, 5, -2}, {1, 0, 2}};
    float t = 42;
    EXPECT_FALSE(floor.intersection(along, t));
    EXPECT_EQ(t, 42.0f);
    expectVectorNear(floor.calcIntersection(along), 3, 5, -2, 0);
    EXPECT_EQ(floor.angle(along), 0.0f);

    const Plane ceiling{0, -1, 0, 4};
    Ray line{{7, 7, 7}, {7, 7, 7}};
    EXPECT_FALSE(floor.intersectPlane(ceiling, line));
    expectVectorNear(line.origin, 7, 7, 7, 0, "line untouched");
    Vector3 point{9, 9, 9};
    EXPECT_FALSE(floor.intersectPlanes(ceiling, Plane{1, 0, 0, 0}, &point));
    expectVectorNear(point, 0, 0, 0, 0);
    // Two planes meet in a line parallel to the third.
    point = {9, 9, 9};
    EXPECT_FALSE(floor.intersectPlanes(Plane{1, 0, 0, 0}, Plane{0, 1, 0, 5}, &point));
    expectVectorNear(point, 0, 0, 0, 0);
}

TEST(GeometryPlanes, RayIntersectionAndAngle) {
    const Plane floor{0, 2, 0, -2}; // y = 1, normal of length 2
    float t = 0;
    EXPECT_TRUE(floor.intersection(Ray{{0, 5, 0}, {0, -2, 0}}, t));
    EXPECT_FLOAT_EQ(t, 2.0f);
    EXPECT_FALSE(floor.intersection(Ray{{0, 5, 0}, {0, 2, 0}}, t)); // behind the origin
    EXPECT_FLOAT_EQ(t, -2.0f);
    expectVectorNear(floor.calcIntersection(Ray{{1, 3, 1}, {1, -1, 0}}), 3, 1, 1, 1e-6f);
    const Ray slanted{{0, 0, 0}, {1, 1, 0}};
    EXPECT_NEAR(floor.angle(slanted), M_PI / 4, 1e-6);
    EXPECT_NEAR(slanted.angle(floor), M_PI / 4, 1e-6);
    EXPECT_NEAR(floor.angle(Ray{{0, 0, 0}, {0, -3, 0}}), M_PI / 2, 1e-6);
}

TEST(GeometryPlanes, TransformMovesThePlaneWithThePoints) {
    Plane p{0, 0, 1, -2}; // z = 2
    // Turn a quarter about x (z goes to -y), then move by (0, 5, 0).
    Matrix4x4 m = Matrix4x4_Identity;
    m.rotateX(Radian{float(-M_PI / 2)}); // M * Rx(pi/2)
    m.m[13] = 5;
    p.transform(m);
    // The image of z = 2 is y = 5 - 2 = 3, normal (0, -1, 0).
    EXPECT_NEAR(p.a, 0, 1e-6);
    EXPECT_NEAR(p.b, -1, 1e-6);
    EXPECT_NEAR(p.c, 0, 1e-6);
    EXPECT_NEAR(p.d, 3, 1e-6);
}

TEST(GeometryRays, FromVectorsAndToLocal) {
    const Ray r = Ray::from(Vector4{1, 2, 3, 9}, Vector4{0, 0, -1, 9});
    expectVectorNear(r.origin, 1, 2, 3, 0);
    expectVectorNear(r.direction, 0, 0, -1, 0);
    // World = translate (10, 0, 0) after scaling by 2: local = (world - t) / 2.
    Matrix4x4 world = Matrix4x4::fromTransform(Vector3{10, 0, 0}, Quat_Identity, Vector3{2, 2, 2});
    const Ray local = r.transformToLocal(world);
    expectVectorNear(local.origin, -4.5f, 1, 1.5f, 1e-6f);
    expectVectorNear(local.direction, 0, 0, -0.5f, 1e-6f);
    // A singular matrix is used as it is.
    Matrix4x4 flat = Matrix4x4_Identity;
    flat.m[5] = 0;
    expectVectorNear(r.transformToLocal(flat).origin, 1, 0, 3, 0);
}

// ------------------------------------------------------------------ frustums

TEST(GeometryFrustum, PlanesOfAPerspectiveProjection) {
    const Frustum f(Matrix4x4_Identity, k_projection90);
    const float s = std::sqrt(0.5f);
    // Inward unit normals in side order: near, far, left, right, top, bottom.
    const float expected[6][4] = {{0, 0, -1, -1}, {0, 0, 1, 10},  {s, 0, -s, 0},
                                  {-s, 0, -s, 0}, {0, -s, -s, 0}, {0, s, -s, 0}};
    float stored[6][4];
    f.store(stored);
    for (int side = 0; side < 6; ++side) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(stored[side][i], expected[side][i], 2e-5) << side << "[" << i << "]";
        }
    }
    const Frustum copy(stored);
    EXPECT_EQ(std::memcmp(&copy, &f, sizeof(f)), 0);
    // The single-plane forms are not normalised: row3 - row0 of the projection.
    const Plane right = Frustum::extractFrustumPlane(Frustum::Right, Matrix4x4_Identity, k_projection90);
    EXPECT_NEAR(right.a, -1, 1e-6);
    EXPECT_NEAR(right.c, -1, 1e-6);
    EXPECT_NEAR(right.d, 0, 1e-6);
}

// The 90 degree frustum with near 1 and far 10, written plane by plane so
// that the near and far planes are exact.
Frustum exactFrustum() {
    const float s = std::sqrt(0.5f);
    const float planes[6][4] = {{0, 0, -1, -1}, {0, 0, 1, 10},  {s, 0, -s, 0},
                                {-s, 0, -s, 0}, {0, -s, -s, 0}, {0, s, -s, 0}};
    return Frustum(planes);
}

TEST(GeometryFrustum, SphereAndPointTests) {
    const Frustum f = exactFrustum();
    struct Case {
        Vector3 centre;
        float radius;
        int expected;
    };
    const Case cases[] = {
        {{0, 0, -5}, 1, 1},     // well inside
        {{0, 0, -2}, 1, 2},     // touching the near plane from inside: distance = radius
        {{0, 0, -0.5f}, 0, 0},  // in front of the near plane
        {{0, 0, -1}, 0, 0},     // centre on a plane, radius 0
        {{0, 0, 0}, 0.999f, 0}, // behind near by 1, radius below that
        {{0, 0, 0}, 1.5f, 2},   // reaches into the frustum
        {{0, 0, -11}, 2, 2},    // across the far plane
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.testSphere(c.centre, c.radius), c.expected) << c.centre.z << " r " << c.radius;
        EXPECT_EQ(f.testSphere(Sphere3{c.centre, c.radius}), c.expected);
    }
    EXPECT_EQ(f.testPoint({0, 0, -5}), 1);
    EXPECT_EQ(f.testPoint({0, 0, -1}), 0); // on the near plane: outside
    EXPECT_EQ(f.testPoint({3, 0, -2}), 0);
}

TEST(GeometryFrustum, BoxTests) {
    const Frustum f = exactFrustum();
    EXPECT_EQ(f.testAABB({-0.5f, -0.5f, -3}, {0.5f, 0.5f, -2}), 1);
    EXPECT_EQ(f.testAABB({-0.5f, -0.5f, -3}, {0.5f, 0.5f, 0}), 2); // straddles the near plane
    EXPECT_EQ(f.testAABB({-1, -1, 0}, {1, 1, 0.5f}), 0);           // wholly behind the near plane
    EXPECT_EQ(f.testAABB({20, -1, -5}, {30, 1, -4}), 0);           // right of the right plane
}

TEST(GeometryFrustum, BoxAroundAFrustum) {
    const tooling::AxisAlignedBox fromMatrices(Matrix4x4_Identity, k_projection90);
    const tooling::AxisAlignedBox fromFrustum{Frustum(Matrix4x4_Identity, k_projection90)};
    for (const tooling::AxisAlignedBox& box : {fromMatrices, fromFrustum}) {
        EXPECT_NEAR(box.min.x, -10, 1e-3);
        EXPECT_NEAR(box.min.y, -10, 1e-3);
        EXPECT_NEAR(box.min.z, -10, 1e-3);
        EXPECT_NEAR(box.max.x, 10, 1e-3);
        EXPECT_NEAR(box.max.y, 10, 1e-3);
        EXPECT_NEAR(box.max.z, -1, 1e-4);
        EXPECT_EQ(box.min.w, 1.0f);
        EXPECT_EQ(box.max.w, 1.0f);
    }
    const Frustum f(Matrix4x4_Identity, k_projection90);
    expectVectorNear(f.getVertex(Frustum::Near, Frustum::Left, Frustum::Top), -1, 1, -1, 1e-5f);
    expectVectorNear(f.getVertex(Frustum::Far, Frustum::Right, Frustum::Bottom), 10, -10, -10, 1e-3f);
    expectVectorNear(f.getVertex(Frustum::Near, Frustum::Far, Frustum::Top), 0, 0, 0, 0, "parallel sides");
}

TEST(GeometryFrustum, ScreenProjection) {
    const Matrix4x4 model = Matrix4x4::fromTransform(Vector3{0, 0, -5}, Quat_Identity, Vector3_One);
    const Matrix4x4& view = Matrix4x4_Identity;
    Vector2 centre = Frustum::screenProjection({0, 0, 0, 1}, model, view, k_projection90);
    EXPECT_NEAR(centre.x, 0.5f, 1e-6);
    EXPECT_NEAR(centre.y, 0.5f, 1e-6);
    // At depth 5 the 90 degree view spans y -5..5: y = 5 is the top edge.
    Vector2 top = Frustum::screenProjection({0, 5, 0, 1}, model, view, k_projection90);
    EXPECT_NEAR(top.x, 0.5f, 1e-6);
    EXPECT_NEAR(top.y, 0.0f, 1e-6);
    Vector2 right = Frustum::screenProjection({2.5f, 0, 0, 1}, model, view, k_projection90);
    EXPECT_NEAR(right.x, 0.75f, 1e-6);
}

TEST(GeometryFrustum, PickingRays) {
    const Matrix4x4 symmetric = perspective(1.0f, 1.5f, 0.5f, 100.0f);
    const Ray centre = Frustum::constructPickingRay(320, 240, Matrix4x4_Identity, symmetric, 640, 480);
    expectVectorNear(centre.direction, 0, 0, -1, 1e-5f);
    EXPECT_NEAR(centre.origin.z, -0.5f, 1e-5);

    const Ray corner = Frustum::constructPickingRay(0, 0, Matrix4x4_Identity, k_projection90, 640, 480);
    expectVectorNear(corner.origin, -1, 1, -1, 1e-5f);
    const float s = 1.0f / std::sqrt(3.0f);
    expectVectorNear(corner.direction, -s, s, -s, 1e-5f);
}

// -------------------------------------------------------------------- boxes

TEST(GeometryBoxes, RayAgainstBox) {
    const tooling::AxisAlignedBox box(-1, -1, -1, 1, 1, 1);
    struct Case {
        Ray ray;
        bool hits;
        float t;
    };
    const Case cases[] = {
        {{{-5, 0, 0}, {1, 0, 0}}, true, 4},
        {{{5, 0, 0}, {1, 0, 0}}, false, 3.4028235e38f},  // pointing away
        {{{0, 0, 0}, {1, 0, 0}}, true, 1},               // from inside: the exit
        {{{-5, 0, 0}, {2, 0, 0}}, true, 2},              // t in units of the direction
        {{{-5, 3, 0}, {1, 0, 0}}, false, 3.4028235e38f}, // passes above
        {{{-3, -3, 0}, {1, 1, 0}}, true, 2},             // through an edge
        {{{-5, 1.000005f, 0}, {1, 0, 0}}, true, 4},      // within the 1e-5 slack
        {{{0, 5, 0}, {0, -1, 0}}, true, 4},
    };
    for (const Case& c : cases) {
        float t = -1;
        EXPECT_EQ(box.intersects(c.ray), c.hits) << c.ray.origin.x << "," << c.ray.origin.y;
        EXPECT_EQ(box.intersects(c.ray, t), c.hits);
        EXPECT_FLOAT_EQ(t, c.t);
        EXPECT_FLOAT_EQ(box.intersectsAt(c.ray), c.t);
    }
}

TEST(GeometryBoxes, ExtendOverlapAndBoundingSphere) {
    tooling::AxisAlignedBox box(tooling::Vector{0, 0, 0, 1}, tooling::Vector{1, 1, 1, 1});
    box.extend({-2, 0.5f, 3});
    EXPECT_EQ(box.min.x, -2.0f);
    EXPECT_EQ(box.min.y, 0.0f);
    EXPECT_EQ(box.max.z, 3.0f);
    EXPECT_EQ(box.max.y, 1.0f);

    const tooling::AxisAlignedBox a(0, 0, 0, 2, 2, 2);
    EXPECT_TRUE(a.intersects(tooling::AxisAlignedBox(1, 1, 1, 3, 3, 3)));
    EXPECT_FALSE(a.intersects(tooling::AxisAlignedBox(2, 0, 0, 3, 2, 2)));   // touching
    EXPECT_FALSE(a.intersects(tooling::AxisAlignedBox(0, 0, -3, 2, 2, -1))); // apart on z

    tooling::Vector centre{};
    EXPECT_FLOAT_EQ(tooling::AxisAlignedBox(1, 2, 3, 3, 6, 7).getBoundingSphere(centre), 3.0f);
    EXPECT_EQ(centre.x, 2.0f);
    EXPECT_EQ(centre.y, 4.0f);
    EXPECT_EQ(centre.z, 5.0f);
    EXPECT_EQ(centre.w, 1.0f);
}

TEST(GeometryBoxes, VectorAngleAndAABB2) {
    EXPECT_NEAR((tooling::Vector{1, 0, 0, 7}).angle({0, 2, 0, 1}), M_PI / 2, 1e-6);
    EXPECT_NEAR((tooling::Vector{1, 1, 0, 1}).angle({-2, -2, 0, 1}), M_PI, 1e-3); // ratio clamped, no NaN
    EXPECT_EQ((tooling::Vector{3, 0, 0, 1}).angle({5, 0, 0, 1}), 0.0f);
    const AABB2 box{{1, 1}, {2, 3}};
    EXPECT_EQ(box.width(), 4.0f);
    EXPECT_EQ(box.height(), 6.0f);
}

} // namespace
