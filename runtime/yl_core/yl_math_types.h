// The engine's single-precision math records. Plain data: vectors pack with
// no padding in arrays, matrices are column-major (row r, column c of an
// n-row matrix at index c * n + r), and GPU programs receive a Matrix4x4's
// 16 floats as they are. The builders declared here are defined with the
// other operations (yl_math.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace yorla {

struct Vector4;
struct Quat;
struct Matrix3x3;
struct Matrix4x4;

// An angle in radians; every operation that takes an angle takes one.
struct Radian {
    float value;
};

struct Vector2 {
    float x, y;
};

// A tile or pixel position, or a size in whole units.
struct IntVec2 {
    int32_t x, y;
};

// An angle in degrees, as stored in records; convert before using it as a Radian.
struct Degree {
    float value;
};

struct Vector3 {
    float x, y, z;

    static Vector3 from(const Vector2& v); // (x, y, 0)
    static Vector3 from(const Vector4& v); // (x, y, z)
};

struct Vector4 {
    float x, y, z, w;

    static Vector4 from(const Vector2& v); // (x, y, 0, 1)
    static Vector4 from(const Vector3& v); // (x, y, z, 1)
};

struct Color4;

// The colour conversions declared in Color3, Color4 and RGBAPixel are defined
// in yl_graphics (yl_graphics/color.h): callers link it.

// Linear colour.
struct Color3 {
    float r, g, b;

    // Linear of an sRGB colour, exact curve; a Color4's alpha is dropped.
    static Color3 fromSRGB(const Color3& srgb);
    static Color3 fromSRGB(const Color4& srgb);
    // Each channel into 0..1 in place; NaN becomes 1.
    void clamp();
};

// Linear colour with alpha.
struct Color4 {
    float r, g, b, a;

    static Color4 fromColor3(const Color3& c, float a);
    // Linear of sRGB floats by a cubic approximation of the curve; alpha as given.
    static Color4 fromSRGB(const float (&srgb)[4]);
    static Color4 fromSRGB(const Color4& srgb);
    // Linear of sRGB bytes through the byte table (exact curve); alpha a / 255.
    static Color4 fromSRGB(const unsigned char (&srgb)[4]);
};

// Four 8-bit channels, r in the lowest byte; the colour channels sRGB-encoded.
struct RGBAPixel {
    uint8_t r, g, b, a;

    Color4 toColor() const; // Color4::fromSRGB of the bytes
    // sRGB-encodes a linear colour (table conversion); alpha x 255.
    static RGBAPixel from(const Color4& linear);
    // Stores an already sRGB colour: each channel x 255.
    static RGBAPixel fromSRGB(const Color4& srgb);
    // Integer part of 0.299 r + 0.587 g + 0.114 b.
    int luminance() const;
};

// Vector part first, scalar last. Rotations are expected to be unit length;
// nothing here normalises them.
struct Quat {
    float x, y, z, w;

    // The q with Matrix3x3::fromQuat(q) == m, for a rotation matrix m.
    static Quat fromMatrix(const Matrix3x3& m);
    // The camera orientation of a view: turned back into a matrix it has the
    // columns s, u, -f of lookAt.
    static Quat fromView(const Vector3& eye, const Vector3& target, const Vector3& up);
    // The rotation taking unit vector a onto unit vector b; the identity for
    // parallel or opposite vectors.
    static Quat fromVectors(const Vector3& a, const Vector3& b);
};

struct Matrix2x2 {
    float m[4];

    static Matrix2x2 from3x3(const Matrix3x3& m); // the upper-left 2x2
};

struct Matrix3x3 {
    float m[9];

    // R(q) transposed: the array holds R(q)'s rows one after another.
    static Matrix3x3 fromQuat(const Quat& q);
    // Rz(c) * Ry(b) * Rx(a): about x first, then y, then z. Not the same
    // convention as Quat_fromEuler.
    static Matrix3x3 fromEuler(Radian a, Radian b, Radian c);
    // World to view: the rows s, u, -f, the view looking along its -z. A zero
    // up counts as (0, 1, 0); looking along up leaves only the -f row.
    static Matrix3x3 lookAt(const Vector3& eye, const Vector3& target, const Vector3& up);
    static Matrix3x3 from4x4(const Matrix4x4& m); // the upper-left 3x3

    void rotate(const Quat& q); // M <- M * fromQuat(q)
};

// Affine transform: columns 0-2 the linear part, column 3 the translation;
// the fourth row (0, 0, 0, 1) is implicit.
struct Matrix4x3 {
    float m[12];

    static Matrix4x3 fromQuat(const Quat& q); // no translation
    void rotate(const Quat& q);               // the linear part only
};

// Vectors are columns, transformed as M * v; M = A * B applies B first. An
// affine matrix keeps its translation in elements 12-14 and 1 in element 15.
struct alignas(16) Matrix4x4 {
    float m[16];

    static Matrix4x4 fromQuat(const Quat& q);
    // Scale, then rotate, then translate. The Vector4 form ignores the w's.
    static Matrix4x4 fromTransform(const Vector3& translation, const Quat& rotation, const Vector3& scale);
    static Matrix4x4 fromTransform(const Vector4& translation, const Quat& rotation, const Vector4& scale);
    // The inverse of a rigid transform; scale or shear in m is not inverted.
    static Matrix4x4 worldToViewMatrix(const Matrix4x4& m);
    static Matrix4x4 from3x3(const Matrix3x3& m);

    // Each is M <- M * R(-t): the columns turn, the translation column stays.
    void rotateX(Radian t);
    void rotateY(Radian t);
    void rotateZ(Radian t);
    void rotate(const Quat& q); // M <- M * from3x3(Matrix3x3::fromQuat(q))
};

static_assert(sizeof(Radian) == 4);
static_assert(sizeof(Vector2) == 8 && alignof(Vector2) == 4);
static_assert(sizeof(Vector3) == 12 && alignof(Vector3) == 4);
static_assert(offsetof(Vector3, y) == 4 && offsetof(Vector3, z) == 8);
static_assert(sizeof(Vector4) == 16 && alignof(Vector4) == 4);
static_assert(sizeof(Color3) == 12);
static_assert(sizeof(Color4) == 16);
static_assert(sizeof(RGBAPixel) == 4 && alignof(RGBAPixel) == 1);
static_assert(offsetof(RGBAPixel, g) == 1 && offsetof(RGBAPixel, b) == 2 && offsetof(RGBAPixel, a) == 3);
static_assert(sizeof(Quat) == 16 && offsetof(Quat, w) == 12);
static_assert(sizeof(Matrix2x2) == 16);
static_assert(sizeof(Matrix3x3) == 36);
static_assert(sizeof(Matrix4x3) == 48);
static_assert(sizeof(Matrix4x4) == 64);

} // namespace yorla
