// Planes, rays, frustums and boxes.
#include "yl_core/yl_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "yl_core/yl_math_internal.h"

namespace yorla {

namespace {

Vector3 normalOf(const Plane& p) {
    return {p.a, p.b, p.c};
}

Vector3 xyz(const Vector4& v) {
    return {v.x, v.y, v.z};
}

Vector3 pointOnRay(const Ray& ray, float t) {
    return vec3_add(ray.origin, vec3_scale(ray.direction, t));
}

// The upper-left 3x3 of m times v.
Vector3 applyLinear(const Matrix4x4& m, const Vector3& v) {
    // A w of 0 leaves out the translation, so a direction is only turned and scaled.
    return xyz(matrix4x4_apply(m, v, 0.0f));
}

// m, or its inverse when it has one.
Matrix4x4 inverseOrSame(const Matrix4x4& m) {
    Matrix4x4 inverse = m;
    // The result goes unchecked: a singular matrix is expected to stay as copied.
    matrix4x4_invertInPlace(inverse.m);
    return inverse;
}

void toRows(const Matrix4x4& m, float (&out)[4][4]) {
    // Copied in storage order without transposing, so the first index of `out` selects a column,
    // as row() expects.
    std::memcpy(out, m.m, sizeof(out));
}

// Row i of a column-major 4x4 matrix stored as m[column][row].
Plane row(const float (&m)[4][4], int i) {
    return {m[0][i], m[1][i], m[2][i], m[3][i]};
}

Plane add(const Plane& p, const Plane& q, float sign) {
    return {p.a + sign * q.a, p.b + sign * q.b, p.c + sign * q.c, p.d + sign * q.d};
}

} // namespace

bool Plane::intersection(const Ray& ray, float& t) const {
    Vector3 n = normalOf(*this);
    float along = vec3_dot(n, ray.direction);
    if (along == 0.0f) {
        return false;
    }
    // For the plane z = 5, (0, 0, 1, -5), and a ray from z = 2 along +z, t is -(2 - 5) / 1 = 3. A
    // plane behind the origin still stores its negative t; only the return value tells the two
    // apart.
    t = -(vec3_dot(n, ray.origin) + d) / along;
    return t >= 0.0f;
}

// Unlike intersection, this also accepts a negative t, so the point may lie behind the ray's
// origin.
Vector3 Plane::calcIntersection(const Ray& ray) const {
    Vector3 n = normalOf(*this);
    float along = vec3_dot(n, ray.direction);
    if (along == 0.0f) {
        return ray.origin;
    }
    return pointOnRay(ray, -(vec3_dot(n, ray.origin) + d) / along);
}

float Plane::angle(const Ray& ray) const {
    Vector3 n = normalOf(*this);
    // The cosine of the angle to the normal is the sine of the angle to the plane. Dividing by
    // both lengths allows vectors that are not normalised, but neither may be zero.
    return std::asin(std::fabs(vec3_dot(n, ray.direction)) /
                     std::sqrt(vec3_dot(ray.direction, ray.direction) * vec3_dot(n, n)));
}

bool Plane::intersectPlane(const Plane& other, Ray& line) const {
    Vector3 nA = normalOf(*this), nB = normalOf(other);
    float e = vec3_dot(nA, nB);
    // For unit normals this is 1 - cos², the squared sine of the angle between the planes, which
    // falls to 0 as they become parallel.
    float k = std::sqrt(vec3_dot(nA, nA) * vec3_dot(nB, nB)) - e * e;
    if (std::fabs(k) < 1e-5f) {
        return false;
    }
    // Finds the point of the line that is a combination of the two normals. For x = 2 and y = 3, e
    // is 0 and k is 1, so the origin is (2, 3, 0) and the direction (0, 0, 1).
    line.origin = vec3_add(vec3_scale(nA, (other.d * e - d) / k), vec3_scale(nB, (d * e - other.d) / k));
    line.direction = vec3_cross(nA, nB);
    return true;
}

bool Plane::intersectPlanes(const Plane& second, const Plane& third, Vector3* point) const {
    Ray line;
    Vector3 nC = normalOf(third);
    // Stays 0 when the first two planes share no line, and becomes 0 when that line runs parallel
    // to the third, so one test below covers both.
    float along = 0.0f;
    if (intersectPlane(second, line)) {
        along = vec3_dot(nC, line.direction);
    }
    if (along == 0.0f) {
        *point = Vector3{0.0f, 0.0f, 0.0f};
        return false;
    }
    *point = pointOnRay(line, -(vec3_dot(nC, line.origin) + third.d) / along);
    return true;
}

void Plane::transform(const Matrix4x4& m) {
    Vector3 n = normalOf(*this);
    Vector3 turned = applyLinear(m, n);
    // With a unit normal, -d * n is a point on the plane. Moving it along with the normal gives
    // the new d: z = 5 shifted by 2 along z takes (0, 0, 5) to (0, 0, 7), so d becomes -7.
    Vector3 p = xyz(matrix4x4_apply(m, vec3_scale(n, -d), 1.0f));
    *this = Plane{turned.x, turned.y, turned.z, -vec3_dot(turned, p)};
}

Ray Ray::from(const Vector4& origin, const Vector4& direction) {
    return {xyz(origin), xyz(direction)};
}

float Ray::angle(const Plane& plane) const {
    return plane.angle(*this);
}

Ray Ray::transformToLocal(const Matrix4x4& m) const {
    Matrix4x4 inverse = inverseOrSame(m);
    // The direction is not renormalised, so a given t marks the same point of the ray in both
    // spaces.
    return {xyz(matrix4x4_apply(inverse, origin, 1.0f)), applyLinear(inverse, direction)};
}

Frustum::Frustum(const Matrix4x4& a, const Matrix4x4& b) {
    float m[4][4];
    toRows(matrix4x4_mul(b, a), m);
    extractFrustum(m);
}

Frustum::Frustum(const float (*source)[4]) {
    // Taken as given: testSphere needs unit normals, so the source planes must already have them.
    std::memcpy(planes, source, sizeof(planes));
}

Plane Frustum::extractFrustumPlane(Side side, const float (&m)[4][4]) {
    // Each side is one clip inequality written as a sum of rows: x <= w becomes row 3 - row 0 >=
    // 0. For the identity matrix Right is (-1, 0, 0, 1), whose inner side is x < 1.
    Plane w = row(m, 3);
    switch (side) {
        case Near:
            return add(w, row(m, 2), 1.0f);
        case Far:
            return add(w, row(m, 2), -1.0f);
        case Left:
            return add(w, row(m, 0), 1.0f);
        case Right:
            return add(w, row(m, 0), -1.0f);
        case Top:
            return add(w, row(m, 1), -1.0f);
        case Bottom:
            return add(w, row(m, 1), 1.0f);
    }
    return w; // not a side
}

Plane Frustum::extractFrustumPlane(Side side, const Matrix4x4& a, const Matrix4x4& b) {
    float m[4][4];
    toRows(matrix4x4_mul(b, a), m);
    return extractFrustumPlane(side, m);
}

void Frustum::extractFrustum(const float (&m)[4][4]) {
    for (int side = Near; side <= Bottom; ++side) {
        Plane p = extractFrustumPlane(static_cast<Side>(side), m);
        // d is scaled with the normal, so that n . p + d becomes a true distance that testSphere
        // can compare with a radius.
        float scale = math_rsqrt(p.a * p.a + p.b * p.b + p.c * p.c);
        planes[side] = Plane{p.a * scale, p.b * scale, p.c * scale, p.d * scale};
    }
}

int Frustum::testPoint(const Vector3& p) const {
    // With radius 0 a distance is either above 0 or not, so ordinary numbers give 1 or 0 and not
    // 2.
    return testSphere(p, 0.0f);
}

int Frustum::testSphere(const Vector3& centre, float radius) const {
    bool inside = true;
    for (const Plane& plane : planes) {
        float distance = vec3_dot(normalOf(plane), centre) + plane.d;
        // With radius 2, a distance of -2 is outside, 1 cuts the plane and 3 is clear of it. A cut
        // does not end the loop, because a later plane may still put the sphere outside. A sphere
        // beyond an edge but not wholly behind one plane yields 2.
        if (distance <= -radius) {
            return 0;
        }
        if (!(distance > radius)) {
            inside = false;
        }
    }
    return inside ? 1 : 2;
}

int Frustum::testSphere(const Sphere3& sphere) const {
    return testSphere(sphere.centre, sphere.radius);
}

int Frustum::testAABB(const Vector3& min, const Vector3& max) const {
    bool inside = true;
    for (const Plane& plane : planes) {
        Vector3 n = normalOf(plane);
        int ahead = 0;
        for (int corner = 0; corner < 8; ++corner) {
            // The bits of `corner` choose max over min for x, y and z: corner 5 is (max.x, min.y,
            // max.z).
            Vector3 p{corner & 1 ? max.x : min.x, corner & 2 ? max.y : min.y, corner & 4 ? max.z : min.z};
            if (vec3_dot(n, p) + plane.d > 0.0f) {
                ++ahead;
            }
        }
        // Only when all eight corners are behind the same plane is the box outside. Just the sign
        // of each distance matters, so these normals need not have unit length.
        if (ahead == 0) {
            return 0;
        }
        if (ahead < 8) {
            inside = false;
        }
    }
    return inside ? 1 : 2;
}

Vector3 Frustum::getVertex(Side s1, Side s2, Side s3) const {
    Vector3 corner;
    // The result can go unread because intersectPlanes sets the corner to (0, 0, 0) on failure.
    planes[s1].intersectPlanes(planes[s2], planes[s3], &corner);
    return corner;
}

void Frustum::store(float (*out)[4]) const {
    std::memcpy(out, planes, sizeof(planes));
}

Vector2 Frustum::screenProjection(const Vector4& p, const Matrix4x4& a, const Matrix4x4& b,
                                  const Matrix4x4& c) {
    Vector4 q = matrix4x4_apply(matrix4x4_mul(c, matrix4x4_mul(b, a)), xyz(p), p.w);
    // Maps -1..1 to 0..1 after the division by w, with y flipped: x / w = 0.5 gives 0.75, y / w =
    // 0.5 gives 0.25. q.w must not be 0.
    return {0.5f + 0.5f * q.x / q.w, 0.5f - 0.5f * q.y / q.w};
}

Ray Frustum::constructPickingRay(float x, float y, const Matrix4x4& a, const Matrix4x4& b, int width,
                                 int height) {
    Matrix4x4 inverse = inverseOrSame(matrix4x4_mul(b, a));
    // Undoes the window mapping: x = 200 in a width of 800 gives -0.5, and y = 0 gives 1. Width
    // and height must not be 0.
    float nx = 2.0f * x / static_cast<float>(width) - 1.0f;
    float ny = 1.0f - 2.0f * y / static_cast<float>(height);
    Vector3 ends[2];
    for (int i = 0; i < 2; ++i) {
        // The same window position is unprojected at depth -1 and at depth 1, and the ray joins
        // the two points.
        Vector4 p = matrix4x4_apply(inverse, Vector3{nx, ny, i == 0 ? -1.0f : 1.0f}, 1.0f);
        ends[i] = p.w != 0.0f ? Vector3{p.x / p.w, p.y / p.w, p.z / p.w} : xyz(p);
    }
    return {ends[0], vec3_normalizeFast(vec3_sub(ends[1], ends[0]))};
}

namespace tooling {

namespace {

Vector3 xyz(const Vector& v) {
    return {v.x, v.y, v.z};
}

// The box around the eight corners; a corner that cannot be found counts as
// (0, 0, 0).
AxisAlignedBox aabbFromFrustum(const Frustum& f) {
    // Starts inside out, min at the largest float and max at the lowest, so the first extend sets
    // both to that corner.
    AxisAlignedBox box(k_mathMaxFloat, k_mathMaxFloat, k_mathMaxFloat, -k_mathMaxFloat, -k_mathMaxFloat,
                       -k_mathMaxFloat);
    for (Frustum::Side depth : {Frustum::Near, Frustum::Far}) {
        for (Frustum::Side side : {Frustum::Left, Frustum::Right}) {
            for (Frustum::Side height : {Frustum::Top, Frustum::Bottom}) {
                box.extend(f.getVertex(depth, side, height));
            }
        }
    }
    return box;
}

bool withinSlack(float v, float lo, float hi) {
    // The slack accepts a hit computed on a face whose coordinate rounds to just outside the box.
    return v >= lo - 1e-5f && v <= hi + 1e-5f;
}

// Tries the slab candidates in order min x, y, z, then max x, y, z; stops at
// the first that counts unless `nearest` is asked for. Returns whether any
// counted, with the smallest counting t in *t.
bool slabs(const AxisAlignedBox& box, const Ray& ray, bool nearest, float* t) {
    const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const float dir[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    bool found = false;
    *t = k_mathMaxFloat;
    for (const float* bound : {lo, hi}) {
        for (int axis = 0; axis < 3; ++axis) {
            // A ray parallel to this pair of faces never crosses them; its position between them
            // is still checked on the hit points of the other axes.
            if (dir[axis] == 0.0f) {
                continue;
            }
            float candidate = (bound[axis] - o[axis]) / dir[axis];
            // An origin exactly on a face gives 0, which does not count as ahead.
            if (!(candidate > 0.0f)) {
                continue;
            }
            Vector3 p = pointOnRay(ray, candidate);
            // For a box from 0 to 1 and a ray from (0.5, 0.5, -2) along +z, the z faces give t = 2
            // and t = 3; both points lie in the box, and the smaller is kept.
            if (withinSlack(p.x, lo[0], hi[0]) && withinSlack(p.y, lo[1], hi[1]) &&
                withinSlack(p.z, lo[2], hi[2])) {
                found = true;
                *t = std::min(*t, candidate);
                if (!nearest) {
                    return true;
                }
            }
        }
    }
    return found;
}

} // namespace

float Vector::angle(const Vector& other) const {
    Vector3 a = xyz(*this), b = xyz(other);
    float ratio = vec3_dot(a, b) / std::sqrt(vec3_dot(a, a) * vec3_dot(b, b));
    // Rounding can push the ratio of parallel vectors just past 1, where acos has no value; the
    // clamp prevents that.
    return std::acos(std::clamp(ratio, -1.0f, 1.0f));
}

AxisAlignedBox::AxisAlignedBox(float x0, float y0, float z0, float x1, float y1, float z1)
    : min{x0, y0, z0, 1.0f}, max{x1, y1, z1, 1.0f} {}

AxisAlignedBox::AxisAlignedBox(const Vector& min, const Vector& max) : min(min), max(max) {}

AxisAlignedBox::AxisAlignedBox(const Matrix4x4& a, const Matrix4x4& b) : AxisAlignedBox(Frustum(a, b)) {}

AxisAlignedBox::AxisAlignedBox(const Frustum& frustum) : AxisAlignedBox(aabbFromFrustum(frustum)) {}

void AxisAlignedBox::extend(const Vector3& p) {
    min = Vector{std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z), min.w};
    max = Vector{std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z), max.w};
}

bool AxisAlignedBox::intersects(const AxisAlignedBox& box) const {
    // The boxes overlap only if their ranges overlap on all three axes; the strict comparisons
    // leave out shared faces.
    return max.x > box.min.x && min.x < box.max.x && max.y > box.min.y && min.y < box.max.y &&
           max.z > box.min.z && min.z < box.max.z;
}

bool AxisAlignedBox::intersects(const Ray& ray) const {
    float t;
    return slabs(*this, ray, false, &t);
}

bool AxisAlignedBox::intersects(const Ray& ray, float& t) const {
    return slabs(*this, ray, true, &t);
}

float AxisAlignedBox::intersectsAt(const Ray& ray) const {
    float t;
    // The result can be ignored, as slabs leaves t at the largest float when nothing is hit.
    slabs(*this, ray, true, &t);
    return t;
}

float AxisAlignedBox::getBoundingSphere(Vector& centre) const {
    Vector3 lo = xyz(min), hi = xyz(max);
    Vector3 c = vec3_add(lo, vec3_scale(vec3_sub(hi, lo), 0.5f));
    centre = Vector{c.x, c.y, c.z, 1.0f};
    Vector3 half = vec3_sub(hi, c);
    // Half the box's diagonal: from (0, 0, 0) to (2, 4, 4) the centre is (1, 2, 2) and the radius
    // sqrt(1 + 4 + 4) = 3.
    return std::sqrt(vec3_dot(half, half));
}

} // namespace tooling

} // namespace yorla
