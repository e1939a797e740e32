// The engine's single-precision math records. Plain data: vectors pack with
// no padding in arrays, matrices are column-major (row r, column c of an
// n-row matrix at index c * n + r), and GPU programs receive a Matrix4x4's
// 16 floats as they are. The operations live in yl_math.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace yorla {

struct Vector2;
struct Vector3;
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

struct Vector3 {
    float x, y, z;
};

struct Vector4 {
    float x, y, z, w;
};

// Linear colour with alpha.
struct Color4 {
    float r, g, b, a;
};

// Four 8-bit channels, r in the lowest byte.
struct RGBAPixel {
    uint8_t r, g, b, a;
};

// Vector part first, scalar last. Rotations are expected to be unit length;
// nothing here normalises them.
struct Quat {
    float x, y, z, w;
};

struct Matrix2x2 {
    float m[4];
};

struct Matrix3x3 {
    float m[9];
};

// Affine transform: columns 0-2 the linear part, column 3 the translation;
// the fourth row (0, 0, 0, 1) is implicit.
struct Matrix4x3 {
    float m[12];
};

// Vectors are columns, transformed as M * v; an affine matrix keeps its
// translation in elements 12-14 and 1 in element 15.
struct alignas(16) Matrix4x4 {
    float m[16];
};

static_assert(sizeof(Radian) == 4);
static_assert(sizeof(Vector2) == 8 && alignof(Vector2) == 4);
static_assert(sizeof(Vector3) == 12 && alignof(Vector3) == 4);
static_assert(offsetof(Vector3, y) == 4 && offsetof(Vector3, z) == 8);
static_assert(sizeof(Vector4) == 16 && alignof(Vector4) == 4);
static_assert(sizeof(Color4) == 16);
static_assert(sizeof(RGBAPixel) == 4 && alignof(RGBAPixel) == 1);
static_assert(offsetof(RGBAPixel, g) == 1 && offsetof(RGBAPixel, b) == 2 && offsetof(RGBAPixel, a) == 3);
static_assert(sizeof(Quat) == 16);
static_assert(sizeof(Matrix2x2) == 16);
static_assert(sizeof(Matrix3x3) == 36);
static_assert(sizeof(Matrix4x3) == 48);
static_assert(sizeof(Matrix4x4) == 64);

} // namespace yorla
