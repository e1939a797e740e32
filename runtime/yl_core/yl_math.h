// Vectors, matrices and quaternions: named constants, the engine's own sine,
// cosine and fast reciprocal square root, and the free-standing builders. The
// records and their member builders are in yl_math_types.h.
#pragma once

#include "yl_core/yl_math_types.h"

namespace yorla {

inline constexpr Vector3 Vector3_One{1.0f, 1.0f, 1.0f};
inline constexpr Vector4 Vector4_Right{1.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Vector4 Vector4_Up{0.0f, 1.0f, 0.0f, 0.0f};
inline constexpr Vector4 Vector4_Forward{0.0f, 0.0f, 1.0f, 0.0f};
inline constexpr Color4 Color4_White{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Quat Quat_Identity{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Matrix4x4 Matrix4x4_Identity{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

// Tolerances for callers that compare approximately; nothing here uses them.
// Epsilon is the float nearest 1.2e-7, a little above the machine epsilon.
inline constexpr float k_mathEpsilon = 1.2e-7f;
inline constexpr float k_mathThreshold = 1e-5f;
inline constexpr float k_mathMaxFloat = 3.4028235e38f;

inline constexpr Vector2 Vector2_Epsilon{k_mathEpsilon, k_mathEpsilon};
inline constexpr Vector3 Vector3_Epsilon{k_mathEpsilon, k_mathEpsilon, k_mathEpsilon};
inline constexpr Vector4 Vector4_Epsilon{k_mathEpsilon, k_mathEpsilon, k_mathEpsilon, k_mathEpsilon};
inline constexpr Quat Quat_Epsilon{k_mathEpsilon, k_mathEpsilon, k_mathEpsilon, k_mathEpsilon};

inline constexpr Vector2 Vector2_Threshold{k_mathThreshold, k_mathThreshold};
inline constexpr Vector3 Vector3_Threshold{k_mathThreshold, k_mathThreshold, k_mathThreshold};
inline constexpr Vector4 Vector4_Threshold{k_mathThreshold, k_mathThreshold, k_mathThreshold,
                                           k_mathThreshold};
inline constexpr Quat Quat_Threshold{k_mathThreshold, k_mathThreshold, k_mathThreshold, k_mathThreshold};
inline constexpr Matrix3x3 Matrix3x3_Threshold{{k_mathThreshold, k_mathThreshold, k_mathThreshold,
                                                k_mathThreshold, k_mathThreshold, k_mathThreshold,
                                                k_mathThreshold, k_mathThreshold, k_mathThreshold}};
inline constexpr Matrix4x3 Matrix4x3_Threshold{
    {k_mathThreshold, k_mathThreshold, k_mathThreshold, k_mathThreshold, k_mathThreshold, k_mathThreshold,
     k_mathThreshold, k_mathThreshold, k_mathThreshold, k_mathThreshold, k_mathThreshold, k_mathThreshold}};
inline constexpr Matrix4x4 Matrix4x4_Threshold{
    {k_mathThreshold, k_mathThreshold, k_mathThreshold, k_mathThreshold, k_mathThreshold, k_mathThreshold,
     k_mathThreshold, k_mathThreshold, k_mathThreshold, k_mathThreshold, k_mathThreshold, k_mathThreshold,
     k_mathThreshold, k_mathThreshold, k_mathThreshold, k_mathThreshold}};

inline constexpr Vector2 Vector2_MaxPositive{k_mathMaxFloat, k_mathMaxFloat};
inline constexpr Vector3 Vector3_MaxPositive{k_mathMaxFloat, k_mathMaxFloat, k_mathMaxFloat};
inline constexpr Vector4 Vector4_MaxPositive{k_mathMaxFloat, k_mathMaxFloat, k_mathMaxFloat, k_mathMaxFloat};
inline constexpr Vector2 Vector2_MaxNegative{-k_mathMaxFloat, -k_mathMaxFloat};
inline constexpr Vector3 Vector3_MaxNegative{-k_mathMaxFloat, -k_mathMaxFloat, -k_mathMaxFloat};
inline constexpr Vector4 Vector4_MaxNegative{-k_mathMaxFloat, -k_mathMaxFloat, -k_mathMaxFloat,
                                             -k_mathMaxFloat};

// The engine's sine and cosine: single-precision polynomials of fused
// multiply-adds, the same bits on every machine. Within 2e-7 of the exact
// values on [-pi, pi]; sin 0 = 0 and cos pi = -1 exactly. The reduction is in
// single precision, so far from 0 the error grows (about 2.4e-6 at 100).
float math_sin(Radian angle);
float math_cos(Radian angle);
void math_sinCos(Radian angle, float* sine, float* cosine);

// Fast reciprocal square root of x > 0, relative error below 1e-6; no check
// for 0, negatives or infinities.
float math_rsqrt(float x);

// qx(a) * qy(b) * qz(c) (Hamilton products of the axis rotations), written as
// x, y, z, w. Matrix3x3::fromQuat of it equals Matrix3x3::fromEuler(-a, -b, -c).
void Quat_fromEuler(float (&out)[4], Radian a, Radian b, Radian c);

// Replaces m by its inverse and returns true; a determinant of exactly 0
// returns false and leaves m unchanged.
bool matrix4x4_invertInPlace(float (&m)[16]);

// Tangent frame of the triangle K, L, M from its edges e1 = L - K, e2 = M - K
// and texture coordinates. Texture coordinates that span no area (and, for
// the first form, corners that span none) give false and the frame
// tangent (1, 0, 0), bitangent (0, 1, 0), normal (0, 0, 1).
bool computeTangentSpaceMatrix(const Vector3& e1, const Vector3& e2, float uK, float vK, float uL, float vL,
                               float uM, float vM, Vector3& tangent, Vector3& bitangent, Vector3& normal);
// With the unit normal n given: the tangent is made perpendicular to n.
bool computeTangentSpaceMatrix(const Vector3& e1, const Vector3& e2, const Vector3& n, float uK, float vK,
                               float uL, float vL, float uM, float vM, Vector3& tangent, Vector3& bitangent);

} // namespace yorla
