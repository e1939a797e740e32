// Vector arithmetic and the sine/cosine variants shared by the math sources.
#pragma once

#include "yl_core/yl_math.h"

namespace yorla {

inline Vector3 vec3_add(const Vector3& a, const Vector3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vector3 vec3_sub(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vector3 vec3_scale(const Vector3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline float vec3_dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vector3 vec3_cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Multiplies by the fast reciprocal square root of |v|^2.
inline Vector3 vec3_normalizeFast(const Vector3& v) {
    return vec3_scale(v, math_rsqrt(vec3_dot(v, v)));
}

// Hamilton product a * b.
inline Quat quat_mul(const Quat& a, const Quat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Column-major 4x4 product a * b.
Matrix4x4 matrix4x4_mul(const Matrix4x4& a, const Matrix4x4& b);
// m * (v.x, v.y, v.z, w).
Vector4 matrix4x4_apply(const Matrix4x4& m, const Vector3& v, float w);

// The two builds of the sine/cosine: std::fma through the library, and (on
// x86-64) the same steps with FMA3 instructions. They give the same bits.
void math_sinCosPortable(float angle, float* sine, float* cosine);
bool math_hasFmaPath();
void math_sinCosFma(float angle, float* sine, float* cosine);

} // namespace yorla
