// Spline keys, insertion, evaluation and tangents.
#include "yl_core/yl_spline.h"

#include <cmath>
#include <cstring>

#include "yl_core/yl_math_internal.h"
#include "yl_runtime/yl_error.h"

namespace yorla {

namespace {

constexpr float k_twoPi = 6.28318548f;
constexpr float k_tiny = 1.1920929e-7f; // 2^-23

// Components of a key that its arrays can hold.
int usedComponents(const ControlPoint& p) {
    // Clamped because a key handed in by a caller carries its own count, while its arrays hold
    // eight floats.
    return p.count < 0 ? 0 : (p.count > 8 ? 8 : p.count);
}

Quat quatOf(const float* v) {
    return {v[0], v[1], v[2], v[3]};
}

void storeQuat(const Quat& q, float* out) {
    out[0] = q.x;
    out[1] = q.y;
    out[2] = q.z;
    out[3] = q.w;
}

// For a unit quaternion this is the inverse, so quat_mul(conjugate(a), b) is the rotation that
// leads from a to b.
Quat conjugate(const Quat& q) {
    return {-q.x, -q.y, -q.z, q.w};
}

// The logarithm of a unit rotation: (angle * axis, 0) with the angle
// atan2(|v|, w); 0 for a rotation too small to have an axis.
Vector3 rotationLog(const Quat& q) {
    Vector3 v{q.x, q.y, q.z};
    float length = std::sqrt(vec3_dot(v, v));
    if (length < 1e-7f) {
        return {0.0f, 0.0f, 0.0f};
    }
    // |v| is the sine and w the cosine of the same angle, so atan2 needs no clamping as acos
    // would. For (0.7071, 0, 0, 0.7071) the result is (0.785, 0, 0).
    return vec3_scale(v, std::atan2(length, q.w) / length);
}

// The inverse of rotationLog: (sin|u| u / |u|, cos|u|).
Quat rotationExp(const Vector3& u) {
    float length = std::sqrt(vec3_dot(u, u));
    // Below this length s / length would tend to 0 / 0.
    if (length < 1e-7f) {
        return Quat_Identity;
    }
    float s, c;
    math_sinCos(Radian{length}, &s, &c);
    Vector3 v = vec3_scale(u, s / length);
    return {v.x, v.y, v.z, c};
}

// Tangents of a rotation key from its neighbours; either may be null.
void computeQuaternionTangent(ControlPoint* key, const ControlPoint* prev, const ControlPoint* next) {
    Quat q = quatOf(key->value);
    Vector3 lp{0.0f, 0.0f, 0.0f}, ln{0.0f, 0.0f, 0.0f};
    if (prev) {
        lp = rotationLog(quat_mul(conjugate(quatOf(prev->value)), q));
    }
    if (next) {
        ln = rotationLog(quat_mul(conjugate(q), quatOf(next->value)));
    }
    // An end key borrows the step on its other side. Without either neighbour both logs stay 0 and
    // both tangents equal the key's own quaternion.
    if (!prev) {
        lp = ln;
    }
    if (!next) {
        ln = lp;
    }
    float p = 1.0f, qs = 1.0f;
    if (prev && next) {
        float c = std::fabs(key->continuity);
        float span = next->time - prev->time;
        p = c + (2.0f - 2.0f * c) * (key->time - prev->time) / span;
        qs = c + (2.0f - 2.0f * c) * (next->time - key->time) / span;
    }
    // With tension, continuity and bias 0 and even spacing, in and out both come to (lp - ln) / 4,
    // so equal steps on both sides give the key itself.
    float t = 1.0f - key->tension, g = key->continuity, b = key->bias;
    Vector3 in = vec3_add(vec3_scale(lp, t * (1.0f + g) * (1.0f + b) * qs / 4.0f),
                          vec3_scale(ln, t * (1.0f - g) * (1.0f - b) * qs / 4.0f - 0.5f));
    Vector3 out = vec3_sub(vec3_scale(lp, 0.5f - t * (1.0f - g) * (1.0f + b) * p / 4.0f),
                           vec3_scale(ln, t * (1.0f + g) * (1.0f - b) * p / 4.0f));
    storeQuat(quat_mul(q, rotationExp(in)), key->inTangent);
    storeQuat(quat_mul(q, rotationExp(out)), key->outTangent);
}

// Constant acceleration over easeFrom, constant speed, constant deceleration
// over easeTo.
float ease(float f, const ControlPoint& start, const ControlPoint& end) {
    float e0 = start.easeFrom, e1 = end.easeTo, s = e0 + e1;
    if (s == 0.0f) {
        return f;
    }
    // Eases that overlap are scaled to fill the segment exactly: 1 and 3 become 0.25 and 0.75.
    if (s > 1.0f) {
        e0 /= s;
        e1 /= s;
        s = 1.0f;
    }
    // v makes the three pieces meet and end at 1. With both eases 0.25, v is 0.667: at f = 0.25
    // the first two pieces both give 0.167, at 0.75 the last two both give 0.833. With e0 = 0 no f
    // from 0 up enters the first branch, so its division is not reached.
    float v = 1.0f / (2.0f - s);
    if (f < e0) {
        return f * f * v / e0;
    }
    if (f < 1.0f - e1) {
        return v * (2.0f * f - e0);
    }
    return 1.0f - (1.0f - f) * (1.0f - f) * v / e1;
}

} // namespace

ControlPoint::ControlPoint(float time, const Vector3& v) : time(time), count(3) {
    value[0] = v.x;
    value[1] = v.y;
    value[2] = v.z;
}

ControlPoint::ControlPoint(float time, const Quat& q, float turns) : time(time), count(8) {
    storeQuat(q, value);
    value[4] = turns;
    // For a unit quaternion this sine is the length of (x, y, z), so dividing by it leaves the
    // unit axis. When it is tiny, value[5] to value[7] keep their initial 0.
    float s = math_sin(Radian{std::acos(q.w)});
    if (std::fabs(s) > k_tiny) {
        value[5] = q.x / s;
        value[6] = q.y / s;
        value[7] = q.z / s;
    }
}

Vector3 ControlPoint::toVector() const {
    return {value[0], value[1], value[2]};
}

Quat ControlPoint::toQuaternion() const {
    return quatOf(value);
}

void ControlPoint::computeTangent(const ControlPoint& prev, const ControlPoint& next, float prevShift,
                                  float nextShift) {
    float c = std::fabs(continuity);
    float prevTime = prev.time - prevShift, nextTime = next.time + nextShift;
    // Scales each tangent to the length of its segment, so that speed stays even across unevenly
    // spaced keys. Times 0, 1, 4 with values 0, 10, 40 and no shaping give g = 0.5, sIn = 0.5,
    // sOut = 1.5 and tangents 10 and 30: 10 per time unit on both sides. The shifted times of prev
    // and next must differ.
    float g = (2.0f - 2.0f * c) / (nextTime - prevTime);
    float sIn = c + g * (time - prevTime);
    float sOut = c + g * (nextTime - time);
    float a = (1.0f - tension) / 2.0f;
    float wMinus = a * (1.0f - continuity), wPlus = a * (1.0f + continuity);
    for (int j = 0; j < usedComponents(*this); ++j) {
        float back = (value[j] - prev.value[j]) * (1.0f + bias);
        float ahead = (next.value[j] - value[j]) * (1.0f - bias);
        inTangent[j] = (back * wMinus + ahead * wPlus) * sIn;
        outTangent[j] = (back * wPlus + ahead * wMinus) * sOut;
    }
}

Spline::Spline(int dimension) : dimension(dimension), loop(Clamp), result{}, tangentsDirty(false) {
    // The evaluators and makers index eight-float arrays up to dimension without further checks,
    // so the public field must stay in this range afterwards too.
    if (dimension < 1 || dimension > 8) {
        ylErr_callFatalHandler("", 0, "Spline dimension %d outside 1 to 8", dimension);
    }
}

void Spline::removeAllPoints() {
    points.clear();
    tangentsDirty = false;
}

void Spline::insertSorted(const ControlPoint& point) {
    points.push_back(point);
    // The keys were in order: the new one moves down past every later key,
    // the same result as passes of neighbour swaps.
    for (uint32_t i = points.count() - 1; i > 0 && points[i - 1].time > points[i].time; --i) {
        ControlPoint earlier = points[i - 1];
        points[i - 1] = points[i];
        points[i] = earlier;
    }
    // A new key also changes the tangents of its neighbours, so all are recomputed at the next
    // smooth evaluation.
    tangentsDirty = true;
}

void Spline::addPoint(float time, const float* values) {
    ControlPoint point;
    point.time = time;
    point.count = static_cast<int16_t>(dimension);
    std::memcpy(point.value, values, sizeof(float) * static_cast<size_t>(dimension));
    insertSorted(point);
}

void Spline::addPoint(float time, const Vector3& v) {
    ControlPoint point;
    point.time = time;
    point.count = static_cast<int16_t>(dimension);
    const float xyz[3] = {v.x, v.y, v.z};
    for (int j = 0; j < dimension && j < 3; ++j) {
        point.value[j] = xyz[j];
    }
    insertSorted(point);
}

// The key keeps its own count, yet evaluateVector still reads `dimension` values from it; those it
// never set are 0 by default.
void Spline::addPoint(const ControlPoint& point) {
    insertSorted(point);
}

void Spline::setPointValue(float time, float value, int component) {
    tangentsDirty = true;
    for (ControlPoint& point : points) {
        // The comparison is exact: a time that differs by rounding makes a second key close to the
        // first.
        if (point.time == time) {
            if (component >= 0 && component < usedComponents(point)) {
                point.value[component] = value;
            }
            // Returns even when the component was ignored, so no second key appears at this time.
            return;
        }
    }
    ControlPoint point;
    point.time = time;
    point.count = static_cast<int16_t>(dimension);
    if (component >= 0 && component < 8) {
        point.value[component] = value;
    }
    insertSorted(point);
}

void Spline::setLoop(Loop newLoop) {
    if (newLoop != loop) {
        loop = newLoop;
        // Cycle takes tangents across the ends and the other modes do not, so the stored ones may
        // no longer fit.
        tangentsDirty = true;
    }
}

Spline::Segment Spline::findSegment(float t, Interpolation interpolation) const {
    Segment segment{nullptr, nullptr, 0.0f, nullptr};
    uint32_t n = points.count();
    if (n == 0) {
        return segment;
    }
    const ControlPoint& first = points[0];
    const ControlPoint& last = points[n - 1];
    if (n == 1) {
        segment.held = first.value;
        return segment;
    }
    float h = last.time;
    // Wrapping over a last time of 0 (or less) has no period: clamp instead.
    if (loop == Clamp || !(h > 0.0f)) {
        // Written as a negation so that a NaN time also takes the first key's value.
        if (!(t >= 0.0f)) {
            segment.held = first.value;
            return segment;
        }
        if (t >= h) {
            segment.held = last.value;
            return segment;
        }
    } else if (t > h || !(t >= 0.0f)) {
        // With h = 4, t = 9.5 becomes 1.5, and t = -1 stays -1 here and becomes 3 below. t equal
        // to h is not wrapped and gives the last key.
        t = t - h * std::trunc(t / h);
        if (t < 0.0f) {
            t += h;
        }
    }
    // Stays in place when no key is later than t, which the test below turns into holding the last
    // key.
    segment.start = &last;
    segment.end = &first;
    for (uint32_t k = 0; k + 1 < n; ++k) {
        // The strict test passes over keys of equal time: with times 1, 2, 2, 3 and t = 2 the
        // segment runs from the third key to the fourth, so its length is not 0.
        if (t < points[k + 1].time) {
            segment.start = &points[k];
            segment.end = &points[k + 1];
            break;
        }
    }
    if (t == segment.start->time || segment.start == &last ||
        (interpolation != Linear && interpolation != Smooth)) {
        segment.held = segment.start->value;
        // A null start tells both evaluators to return held as it is.
        segment.start = segment.end = nullptr;
        return segment;
    }
    segment.f = (t - segment.start->time) / (segment.end->time - segment.start->time);
    return segment;
}

const float* Spline::evaluateVector(float t, Interpolation interpolation) {
    Segment segment = findSegment(t, interpolation);
    if (!segment.start) {
        return segment.held;
    }
    const ControlPoint& a = *segment.start;
    const ControlPoint& b = *segment.end;
    float f = segment.f;
    if (interpolation == Linear) {
        for (int j = 0; j < dimension; ++j) {
            result[j] = a.value[j] + (b.value[j] - a.value[j]) * f;
        }
        return result;
    }
    // One flag and one set of arrays serve vector and rotation tangents alike, so a spline should
    // be evaluated smoothly as one kind only. Recomputing writes into the keys in place, and a and
    // b stay valid.
    if (tangentsDirty) {
        recomputeVectorTangents();
        tangentsDirty = false;
    }
    f = ease(f, a, b);
    float f2 = f * f, f3 = f2 * f;
    // Hermite weights of the two values and two tangents. At f = 0.5 they are 0.5, 0.5, 0.125 and
    // -0.125, so equal tangents cancel at the middle.
    float h00 = 1.0f - 3.0f * f2 + 2.0f * f3;
    float h01 = 3.0f * f2 - 2.0f * f3;
    float h10 = f - 2.0f * f2 + f3;
    float h11 = f3 - f2;
    for (int j = 0; j < dimension; ++j) {
        result[j] = a.value[j] * h00 + b.value[j] * h01 + a.outTangent[j] * h10 + b.inTangent[j] * h11;
    }
    return result;
}

const float* Spline::evaluateQuaternion(float t, Interpolation interpolation) {
    Segment segment = findSegment(t, interpolation);
    if (!segment.start) {
        return segment.held;
    }
    const ControlPoint& a = *segment.start;
    const ControlPoint& b = *segment.end;
    float u = segment.f;
    if (interpolation == Smooth) {
        if (tangentsDirty) {
            recomputeQuaternionTangents();
            tangentsDirty = false;
        }
        u = ease(u, a, b);
    }
    Quat qa = quatOf(a.value), qb = quatOf(b.value);
    float c = qa.x * qb.x + qa.y * qb.y + qa.z * qb.z + qa.w * qb.w;
    float wa = 1.0f - u, wb = u;
    // Close to c = 1 sinTheta nears 0, so the plain linear weights above are kept. Elsewhere the
    // stored signs choose the arc, since qb is not negated for a negative c.
    if (1.0f - std::fabs(c) > k_tiny) {
        float theta = std::acos(c);
        float turns = (b.value[4] - a.value[4]) / k_twoPi;
        // Cut to whole turns towards 0, so that u = 1 still ends on qb: phi is then theta + 2 pi
        // k, which makes wa 0 and wb 1. Turn values 0 and 7 give 1.11, hence k = 1.
        float k = turns > 0.0f ? std::floor(turns) : std::ceil(turns);
        float phi = (theta + k_twoPi * k) * u;
        float sinTheta = math_sin(Radian{theta});
        wa = math_sin(Radian{theta - phi}) / sinTheta;
        wb = math_sin(Radian{phi}) / sinTheta;
    }
    // q and -q are the same rotation; values returned through held keep their stored sign.
    float sign = interpolation == Linear ? -1.0f : 1.0f;
    storeQuat({sign * (wa * qa.x + wb * qb.x), sign * (wa * qa.y + wb * qb.y), sign * (wa * qa.z + wb * qb.z),
               sign * (wa * qa.w + wb * qb.w)},
              result);
    return result;
}

void Spline::recomputeVectorTangents() {
    uint32_t n = points.count();
    // With fewer than two keys findSegment never yields a segment, so no tangent is read.
    if (n < 2) {
        return;
    }
    ControlPoint& k0 = points[0];
    ControlPoint& last = points[n - 1];
    // Two keys take this path in every loop mode. With tension 0 both inner tangents equal delta,
    // and the Hermite sum reduces to a straight line.
    if (n == 2) {
        for (int j = 0; j < dimension; ++j) {
            float delta = last.value[j] - k0.value[j];
            k0.inTangent[j] = 0.0f;
            k0.outTangent[j] = delta * (1.0f - k0.tension);
            last.inTangent[j] = delta * (1.0f - last.tension);
            last.outTangent[j] = 0.0f;
        }
        return;
    }
    for (uint32_t i = 1; i + 1 < n; ++i) {
        points[i].computeTangent(points[i - 1], points[i + 1], 0.0f, 0.0f);
    }
    if (loop == Cycle) {
        float h = last.time;
        // The neighbour across the seam is moved by one period. With times 1, 2, 4 the last key
        // counts as time 0 before the first, and the first as time 5 after the last.
        k0.computeTangent(last, points[1], h, 0.0f);
        last.computeTangent(points[n - 2], k0, 0.0f, h);
        return;
    }
    const ControlPoint& k1 = points[1];
    // At least three keys exist here; with exactly three, k2 is the last key and r the first.
    const ControlPoint& k2 = points[2];
    const ControlPoint& s = points[n - 2];
    const ControlPoint& r = points[n - 3];
    float startShare = 0.5f * (k1.time - k0.time) / (k2.time - k0.time);
    float endShare = 0.5f * (last.time - s.time) / (last.time - r.time);
    for (int j = 0; j < dimension; ++j) {
        // Only the tangents facing inwards are set: segments join neighbouring keys, so none reads
        // the first key's inTangent or the last key's outTangent.
        k0.outTangent[j] = (1.0f - k0.tension) *
                           (1.5f * (k1.value[j] - k0.value[j]) + startShare * (k2.value[j] - k0.value[j]));
        last.inTangent[j] = (1.0f - last.tension) *
                            (1.5f * (last.value[j] - s.value[j]) + endShare * (last.value[j] - r.value[j]));
    }
}

void Spline::recomputeQuaternionTangents() {
    uint32_t n = points.count();
    // With two keys the neighbours on both sides would be the same key, so they are treated as
    // open ends.
    bool cycle = loop == Cycle && n > 2;
    for (uint32_t i = 0; i < n; ++i) {
        const ControlPoint* prev = i > 0 ? &points[i - 1] : (cycle ? &points[n - 1] : nullptr);
        const ControlPoint* next = i + 1 < n ? &points[i + 1] : (cycle ? &points[0] : nullptr);
        computeQuaternionTangent(&points[i], prev, next);
    }
}

} // namespace yorla
