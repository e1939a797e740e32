// Matrix and quaternion builders, in-place rotations, inversion, vector
// conversions and triangle tangent frames.
#include <cmath>
#include <cstring>

#include "yl_core/yl_math_internal.h"

namespace yorla {

namespace {

// The rows of R(q), one after another: the column-major array of R(q)^T.
void rotationRows(const Quat& q, float (&r)[9]) {
    // The diagonal form 1 - 2(...) gives a rotation only for a unit q. A quarter turn about z, q =
    // (0, 0, 0.7071, 0.7071), fills r with 0, -1, 0, 1, 0, 0, 0, 0, 1; read as columns, that takes
    // x to -y.
    float x = q.x, y = q.y, z = q.z, w = q.w;
    r[0] = 1.0f - 2.0f * (y * y + z * z);
    r[1] = 2.0f * (x * y - w * z);
    r[2] = 2.0f * (x * z + w * y);
    r[3] = 2.0f * (x * y + w * z);
    r[4] = 1.0f - 2.0f * (x * x + z * z);
    r[5] = 2.0f * (y * z - w * x);
    r[6] = 2.0f * (x * z - w * y);
    r[7] = 2.0f * (y * z + w * x);
    r[8] = 1.0f - 2.0f * (x * x + y * y);
}

// Columns 0-2 of a column-major matrix with `rows` rows (3 or 4) become
// those columns times the 3x3 matrix b; other rows of the columns follow.
void multiplyColumns3(float* m, int rows, const float (&b)[9]) {
    // Each new column mixes all three old ones, so the results wait here until the last has been
    // computed; writing straight into m would feed changed columns into the next sum.
    float col[3][4];
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < rows; ++r) {
            col[c][r] = m[r] * b[c * 3] + m[rows + r] * b[c * 3 + 1] + m[2 * rows + r] * b[c * 3 + 2];
        }
    }
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < rows; ++r) {
            m[c * rows + r] = col[c][r];
        }
    }
}

// Columns i and j of a 4x4 matrix become (ci cos + cj sin, cj cos - ci sin).
void turnColumns(float (&m)[16], int i, int j, float s, float c) {
    // Both old values are read before either is stored, since each result needs the two of them.
    for (int r = 0; r < 4; ++r) {
        float a = m[i * 4 + r], b = m[j * 4 + r];
        m[i * 4 + r] = a * c + b * s;
        m[j * 4 + r] = b * c - a * s;
    }
}

// A unit quaternion for a turn by t holds the sine and cosine of t / 2.
void halfSinCos(Radian t, float* s, float* c) {
    math_sinCos(Radian{t.value * 0.5f}, s, c);
}

// Vectors shorter than 1e-4 come back unscaled, so a zero vector stays zero and never reaches
// math_rsqrt, which has no check for 0.
Vector3 normalizedIfLong(const Vector3& v) {
    float lengthSquared = vec3_dot(v, v);
    return lengthSquared >= 1e-8f ? vec3_scale(v, math_rsqrt(lengthSquared)) : v;
}

} // namespace

Vector3 Vector3::from(const Vector2& v) {
    return {v.x, v.y, 0.0f};
}
Vector3 Vector3::from(const Vector4& v) {
    return {v.x, v.y, v.z};
}
Vector4 Vector4::from(const Vector2& v) {
    return {v.x, v.y, 0.0f, 1.0f};
}
Vector4 Vector4::from(const Vector3& v) {
    return {v.x, v.y, v.z, 1.0f};
}

// Column c of the product is a applied to column c of b.
Matrix4x4 matrix4x4_mul(const Matrix4x4& a, const Matrix4x4& b) {
    Matrix4x4 out;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            out.m[c * 4 + r] = a.m[r] * b.m[c * 4] + a.m[4 + r] * b.m[c * 4 + 1] +
                               a.m[8 + r] * b.m[c * 4 + 2] + a.m[12 + r] * b.m[c * 4 + 3];
        }
    }
    return out;
}

// w weights the translation column: 1 moves v as a point, 0 turns it as a direction. The result is
// not divided by its own w.
Vector4 matrix4x4_apply(const Matrix4x4& m, const Vector3& v, float w) {
    const float* a = m.m;
    return {
        a[0] * v.x + a[4] * v.y + a[8] * v.z + a[12] * w, a[1] * v.x + a[5] * v.y + a[9] * v.z + a[13] * w,
        a[2] * v.x + a[6] * v.y + a[10] * v.z + a[14] * w, a[3] * v.x + a[7] * v.y + a[11] * v.z + a[15] * w};
}

// Index 2 is skipped because it is the third row of column 0; column 1 starts at 3.
Matrix2x2 Matrix2x2::from3x3(const Matrix3x3& m) {
    return {{m.m[0], m.m[1], m.m[3], m.m[4]}};
}

Matrix3x3 Matrix3x3::fromQuat(const Quat& q) {
    Matrix3x3 out;
    rotationRows(q, out.m);
    return out;
}

// With a = b = 0 and c a quarter turn, the first column is (0, 1, 0), so x goes to +y. The same
// angle as a quaternion about z goes the other way through fromQuat, which stores the transpose.
Matrix3x3 Matrix3x3::fromEuler(Radian a, Radian b, Radian c) {
    float sa, ca, sb, cb, sc, cc;
    math_sinCos(a, &sa, &ca);
    math_sinCos(b, &sb, &cb);
    math_sinCos(c, &sc, &cc);
    // Rz(c) * Ry(b) * Rx(a), column by column.
    return {{cb * cc, cb * sc, -sb, //
             sa * sb * cc - ca * sc, sa * sb * sc + ca * cc, sa * cb, ca * sb * cc + sa * sc,
             ca * sb * sc - sa * cc, ca * cb}};
}

// From the origin towards (0, 0, -1) with up (0, 1, 0), f = (0, 0, -1), s = (1, 0, 0) and u = (0,
// 1, 0), which gives the identity. If eye equals target, f is zero and so are s and u, leaving a
// zero matrix.
Matrix3x3 Matrix3x3::lookAt(const Vector3& eye, const Vector3& target, const Vector3& up) {
    Vector3 f = normalizedIfLong(vec3_sub(target, eye));
    Vector3 u0 = vec3_dot(up, up) >= 1e-8f ? vec3_normalizeFast(up) : Vector3{0.0f, 1.0f, 0.0f};
    Vector3 s = normalizedIfLong(vec3_cross(f, u0));
    Vector3 u = normalizedIfLong(vec3_cross(s, f));
    // Each column takes one component of s, u and -f, which makes the three vectors the rows. The
    // eye position is not part of the result.
    return {{s.x, u.x, -f.x, s.y, u.y, -f.y, s.z, u.z, -f.z}};
}

Matrix3x3 Matrix3x3::from4x4(const Matrix4x4& m) {
    return {{m.m[0], m.m[1], m.m[2], m.m[4], m.m[5], m.m[6], m.m[8], m.m[9], m.m[10]}};
}

// The product is on the right, so with column vectors the new turn acts before what M already did.
void Matrix3x3::rotate(const Quat& q) {
    float r[9];
    rotationRows(q, r);
    multiplyColumns3(m, 3, r);
}

Matrix4x3 Matrix4x3::fromQuat(const Quat& q) {
    float r[9];
    rotationRows(q, r);
    Matrix4x3 out{};
    // The nine floats fit the first three columns directly because this type stores three floats
    // per column; the translation in elements 9-11 keeps the zeros from the initialiser.
    std::memcpy(out.m, r, sizeof(r));
    return out;
}

void Matrix4x3::rotate(const Quat& q) {
    float r[9];
    rotationRows(q, r);
    multiplyColumns3(m, 3, r);
}

Matrix4x4 Matrix4x4::fromQuat(const Quat& q) {
    return fromTransform(Vector3{0.0f, 0.0f, 0.0f}, q, Vector3_One);
}

Matrix4x4 Matrix4x4::fromTransform(const Vector3& translation, const Quat& rotation, const Vector3& scale) {
    float r[9];
    rotationRows(rotation, r);
    const float s[3] = {scale.x, scale.y, scale.z};
    Matrix4x4 out{};
    for (int c = 0; c < 3; ++c) {
        for (int row = 0; row < 3; ++row) {
            // Scale multiplies whole columns, so it acts along the axes before rotation. The
            // fourth row of these columns stays 0 from the initialiser.
            out.m[c * 4 + row] = r[c * 3 + row] * s[c];
        }
    }
    out.m[12] = translation.x;
    out.m[13] = translation.y;
    out.m[14] = translation.z;
    out.m[15] = 1.0f;
    return out;
}

Matrix4x4 Matrix4x4::fromTransform(const Vector4& translation, const Quat& rotation, const Vector4& scale) {
    return fromTransform(Vector3::from(translation), rotation, Vector3::from(scale));
}

// The transpose of a pure rotation is its inverse, so no determinant is needed.
Matrix4x4 Matrix4x4::worldToViewMatrix(const Matrix4x4& m) {
    Matrix4x4 out{};
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) {
            out.m[c * 4 + r] = m.m[r * 4 + c];
        }
    }
    // Uses the transposed part just written, so it must follow the loop above: the translation
    // becomes -(R^T t). With no rotation, a position of (5, 0, 0) gives (-5, 0, 0).
    for (int r = 0; r < 3; ++r) {
        out.m[12 + r] = -(out.m[r] * m.m[12] + out.m[4 + r] * m.m[13] + out.m[8 + r] * m.m[14]);
    }
    out.m[15] = 1.0f;
    return out;
}

Matrix4x4 Matrix4x4::from3x3(const Matrix3x3& m) {
    Matrix4x4 out{};
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) {
            out.m[c * 4 + r] = m.m[c * 3 + r];
        }
    }
    out.m[15] = 1.0f;
    return out;
}

void Matrix4x4::rotateX(Radian t) {
    float s, c;
    math_sinCos(t, &s, &c);
    // The negative sine turns by -t: from the identity, a quarter turn makes column 1 equal (0, 0,
    // -1).
    turnColumns(m, 1, 2, -s, c);
}

void Matrix4x4::rotateY(Radian t) {
    float s, c;
    math_sinCos(t, &s, &c);
    // The sine is positive here because the pair (0, 2) runs against the cyclic order z, x; the
    // turn is still by -t.
    turnColumns(m, 0, 2, s, c);
}

void Matrix4x4::rotateZ(Radian t) {
    float s, c;
    math_sinCos(t, &s, &c);
    turnColumns(m, 0, 1, -s, c);
}

void Matrix4x4::rotate(const Quat& q) {
    float r[9];
    rotationRows(q, r);
    // Four rows are passed so that the fourth row is multiplied too, as a full matrix product
    // requires.
    multiplyColumns3(m, 4, r);
}

bool matrix4x4_invertInPlace(float (&m)[16]) {
    // Laplace expansion over 2x2 minors of the top two and bottom two rows.
    float s0 = m[0] * m[5] - m[4] * m[1];
    // s0 to s5 take the column pairs 01, 02, 03, 12, 13, 23 in the top rows, and c0 to c5 the same
    // pairs in the bottom rows. The determinant therefore pairs each s with the c of the other two
    // columns: s0 with c5, s1 with c4.
    float s1 = m[0] * m[9] - m[8] * m[1];
    float s2 = m[0] * m[13] - m[12] * m[1];
    float s3 = m[4] * m[9] - m[8] * m[5];
    float s4 = m[4] * m[13] - m[12] * m[5];
    float s5 = m[8] * m[13] - m[12] * m[9];
    float c5 = m[10] * m[15] - m[14] * m[11];
    float c4 = m[6] * m[15] - m[14] * m[7];
    float c3 = m[6] * m[11] - m[10] * m[7];
    float c2 = m[2] * m[15] - m[14] * m[3];
    float c1 = m[2] * m[11] - m[10] * m[3];
    float c0 = m[2] * m[7] - m[6] * m[3];
    float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // The test is for exactly 0, as a small determinant can belong to an invertible matrix: a
    // uniform scale of 0.001 has about 1e-9.
    if (det == 0.0f) {
        return false;
    }
    float k = 1.0f / det;
    float inv[16];
    // inv[c][r] is the cofactor of element (c, r) over det: the transposed cofactors.
    inv[0] = (m[5] * c5 - m[9] * c4 + m[13] * c3) * k;
    inv[4] = (-m[4] * c5 + m[8] * c4 - m[12] * c3) * k;
    inv[8] = (m[7] * s5 - m[11] * s4 + m[15] * s3) * k;
    inv[12] = (-m[6] * s5 + m[10] * s4 - m[14] * s3) * k;
    inv[1] = (-m[1] * c5 + m[9] * c2 - m[13] * c1) * k;
    inv[5] = (m[0] * c5 - m[8] * c2 + m[12] * c1) * k;
    inv[9] = (-m[3] * s5 + m[11] * s2 - m[15] * s1) * k;
    inv[13] = (m[2] * s5 - m[10] * s2 + m[14] * s1) * k;
    inv[2] = (m[1] * c4 - m[5] * c2 + m[13] * c0) * k;
    inv[6] = (-m[0] * c4 + m[4] * c2 - m[12] * c0) * k;
    inv[10] = (m[3] * s4 - m[7] * s2 + m[15] * s0) * k;
    inv[14] = (-m[2] * s4 + m[6] * s2 - m[14] * s0) * k;
    inv[3] = (-m[1] * c3 + m[5] * c1 - m[9] * c0) * k;
    inv[7] = (m[0] * c3 - m[4] * c1 + m[8] * c0) * k;
    inv[11] = (-m[3] * s3 + m[7] * s1 - m[11] * s0) * k;
    inv[15] = (m[2] * s3 - m[6] * s1 + m[10] * s0) * k;
    // Copied only now, because every element of inv is computed from the old m.
    std::memcpy(m, inv, sizeof(inv));
    return true;
}

void Quat_fromEuler(float (&out)[4], Radian a, Radian b, Radian c) {
    float sa, ca, sb, cb, sc, cc;
    halfSinCos(a, &sa, &ca);
    halfSinCos(b, &sb, &cb);
    halfSinCos(c, &sc, &cc);
    // The order matters, as Hamilton products do not commute.
    Quat q = quat_mul(quat_mul(Quat{sa, 0.0f, 0.0f, ca}, Quat{0.0f, sb, 0.0f, cb}), Quat{0.0f, 0.0f, sc, cc});
    out[0] = q.x;
    out[1] = q.y;
    out[2] = q.z;
    out[3] = q.w;
}

Quat Quat::fromMatrix(const Matrix3x3& matrix) {
    const float* m = matrix.m;
    // For a unit quaternion t is 4w^2, so t >= 1 means |w| >= 1/2 and the divisions below stay
    // well away from 0. The identity has t = 4, r = 2 and w = 1.
    float t = m[0] + 1.0f + (m[4] + m[8]);
    if (t >= 1.0f) {
        float r = std::sqrt(t);
        float twice = 2.0f * r;
        return {(m[7] - m[5]) / twice, (m[2] - m[6]) / twice, (m[3] - m[1]) / twice, r / 2.0f};
    }
    // Here w is small, so the largest of x, y, z is found from the largest diagonal element; the
    // diagonal sits at 0, 4 and 8.
    int i = m[0] <= m[4] ? 1 : 0;
    if (m[8] > m[4 * i]) {
        i = 2;
    }
    // j and k follow i cyclically, which keeps the sign of the w difference right for each i.
    int j = (i + 1) % 3;
    int k = (j + 1) % 3;
    // s is twice the size of component i, and above 1 for a rotation since w^2 < 1/4 here. A half
    // turn about x has the diagonal 1, -1, -1, so s = 2 and x = 1. Component i comes out positive,
    // so the result may be the negative of the quaternion that built the matrix, which is the same
    // rotation.
    float s = std::sqrt(m[4 * i] + 1.0f - (m[4 * j] + m[4 * k]));
    float g = 1.0f / (2.0f * s);
    float v[3];
    v[i] = s / 2.0f;
    v[j] = (m[3 * j + i] + m[3 * i + j]) * g;
    v[k] = (m[3 * k + i] + m[3 * i + k]) * g;
    return {v[0], v[1], v[2], (m[3 * k + j] - m[3 * j + k]) * g};
}

Quat Quat::fromView(const Vector3& eye, const Vector3& target, const Vector3& up) {
    Matrix3x3 view = Matrix3x3::lookAt(eye, target, up);
    Matrix3x3 turned;
    // lookAt has s, u, -f as rows; transposing makes them columns, the inverse rotation, from view
    // to world.
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) {
            turned.m[c * 3 + r] = view.m[r * 3 + c];
        }
    }
    return fromMatrix(turned);
}

Quat Quat::fromVectors(const Vector3& a, const Vector3& b) {
    // The order b x a matches the transposed matrix of fromQuat. For a = x and b = y the axis is
    // -z, and fromQuat of the result takes x to y.
    Vector3 c = vec3_cross(b, a);
    float lengthSquared = vec3_dot(c, c);
    if (lengthSquared < 1e-8f) {
        return Quat_Identity;
    }
    // acos needs unit inputs: a dot product outside [-1, 1] gives NaN.
    float theta = std::acos(vec3_dot(a, b));
    Vector3 n = vec3_scale(c, math_rsqrt(lengthSquared));
    float length = std::sqrt(vec3_dot(n, n));
    if (length <= 1.1920929e-7f) {
        return Quat_Identity;
    }
    float s, co;
    halfSinCos(Radian{theta}, &s, &co);
    // Dividing by the measured length removes the small error of math_rsqrt, so the vector part
    // has length s.
    Vector3 axis = vec3_scale(n, s / length);
    return {axis.x, axis.y, axis.z, co};
}

namespace {

const Vector3 k_fixedTangent{1.0f, 0.0f, 0.0f};
const Vector3 k_fixedBitangent{0.0f, 1.0f, 0.0f};
const Vector3 k_fixedNormal{0.0f, 0.0f, 1.0f};

// The texture-space tangent T = (dv2 e1 - dv1 e2) / d and bitangent
// B = (du1 e2 - du2 e1) / d; false when the coordinates span (almost) no area.
bool textureAxes(const Vector3& e1, const Vector3& e2, float uK, float vK, float uL, float vL, float uM,
                 float vM, Vector3& t, Vector3& b) {
    // With K, L, M at (0, 0), (1, 0), (0, 1), d is 1 and the axes are e1 and e2 themselves. d is
    // twice the signed area, negative for mirrored coordinates, hence the fabs below. Legs of
    // 0.005 give 0.000025 and are rejected.
    float du1 = uL - uK, dv1 = vL - vK, du2 = uM - uK, dv2 = vM - vK;
    float d = du1 * dv2 - du2 * dv1;
    if (std::fabs(d) < 1e-4f) {
        return false;
    }
    t = vec3_scale(vec3_sub(vec3_scale(e1, dv2), vec3_scale(e2, dv1)), 1.0f / d);
    b = vec3_scale(vec3_sub(vec3_scale(e2, du1), vec3_scale(e1, du2)), 1.0f / d);
    return true;
}

} // namespace

bool computeTangentSpaceMatrix(const Vector3& e1, const Vector3& e2, float uK, float vK, float uL, float vL,
                               float uM, float vM, Vector3& tangent, Vector3& bitangent, Vector3& normal) {
    Vector3 t, b;
    bool ok = textureAxes(e1, e2, uK, vK, uL, vL, uM, vM, t, b);
    Vector3 n = vec3_cross(t, b);
    // The rows T, B, N have the determinant (T x B) . N = |N|^2, which is 0
    // for corners on one line: no frame exists then.
    float det = ok ? vec3_dot(n, n) : 0.0f;
    // det is a fourth-degree quantity in T and B, so it can overflow to infinity; that case takes
    // the fixed frame too.
    if (det == 0.0f || !std::isfinite(det)) {
        tangent = k_fixedTangent;
        bitangent = k_fixedBitangent;
        normal = k_fixedNormal;
        return false;
    }
    // Rows of the inverse of the matrix with rows T, B, N: the cross products
    // of its columns over the determinant.
    Vector3 c0{t.x, b.x, n.x}, c1{t.y, b.y, n.y}, c2{t.z, b.z, n.z};
    // The outputs are rows of the inverse, not T, B and N themselves. For T = (0, 1, 0) and B =
    // (-1, 0, 0), N is (0, 0, 1) and tangent becomes (0, -1, 0), the x components of the three.
    tangent = vec3_normalizeFast(vec3_scale(vec3_cross(c1, c2), 1.0f / det));
    bitangent = vec3_normalizeFast(vec3_scale(vec3_cross(c2, c0), 1.0f / det));
    normal = vec3_normalizeFast(vec3_scale(vec3_cross(c0, c1), 1.0f / det));
    return true;
}

bool computeTangentSpaceMatrix(const Vector3& e1, const Vector3& e2, const Vector3& n, float uK, float vK,
                               float uL, float vL, float uM, float vM, Vector3& tangent, Vector3& bitangent) {
    Vector3 t, b;
    if (!textureAxes(e1, e2, uK, vK, uL, vL, uM, vM, t, b)) {
        tangent = k_fixedTangent;
        bitangent = k_fixedBitangent;
        return false;
    }
    t = vec3_normalizeFast(t);
    // Removes the part of t along n, which needs a unit n. With n = (0, 0, 1), t = (0.6, 0, 0.8)
    // loses 0.8 n and becomes (1, 0, 0) once normalised.
    t = vec3_normalizeFast(vec3_sub(t, vec3_scale(n, vec3_dot(n, t))));
    tangent = t;
    // Built from n and t, not from the texture-space b, so the frame has the same handedness for
    // mirrored texture coordinates.
    bitangent = vec3_normalizeFast(vec3_cross(n, t));
    return true;
}

} // namespace yorla
