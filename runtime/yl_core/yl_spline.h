// Keyed values over time: vectors of up to eight components, or rotations as
// quaternions. Evaluates by steps, linearly, or smoothly (Hermite segments
// with Kochanek-Bartels tangents and per-key easing; rotations by spherical
// interpolation). Tangents are recomputed lazily at the first smooth
// evaluation after a change. Not synchronised.
#pragma once

#include <cstdint>

#include "yl_core/dynarray.h"
#include "yl_core/yl_math_types.h"

namespace yorla {

// A key. A vector key uses the first `count` values; a rotation key holds the
// quaternion x, y, z, w, a turn value and the unit rotation axis.
struct ControlPoint {
    float value[8] = {};
    float inTangent[8] = {};  // arriving at the key (rotations: a quaternion)
    float outTangent[8] = {}; // leaving the key
    float tension = 0.0f;
    float continuity = 0.0f;
    float bias = 0.0f;
    float easeFrom = 0.0f; // at the start of the segment leaving this key
    float easeTo = 0.0f;   // at the end of the segment arriving here
    float time = 0.0f;
    int16_t count = 0;

    ControlPoint() = default;
    ControlPoint(float time, const Vector3& v);
    // The axis is (x, y, z) / sin(acos(w)), or 0 when that sine is tiny.
    ControlPoint(float time, const Quat& q, float turns);

    Vector3 toVector() const;
    Quat toQuaternion() const;
    // Kochanek-Bartels tangents from the neighbours, prev taken prevShift
    // earlier and next nextShift later than their own times.
    void computeTangent(const ControlPoint& prev, const ControlPoint& next, float prevShift, float nextShift);
};

static_assert(sizeof(ControlPoint) == 124);

class Spline {
public:
    enum Loop : int32_t { Clamp = 0, Repeat = 1, Cycle = 2 };
    // Any value other than Linear and Smooth steps.
    enum Interpolation : int32_t { Step = 0, Linear = 1, Smooth = 2 };

    // dimension: the components of the keys the spline makes itself, 1 to 8
    // (anything else is fatal).
    explicit Spline(int dimension);

    void removeAllPoints();
    // Keys are kept sorted by time; keys with equal times keep the order in
    // which they came.
    void addPoint(float time, const float* values); // `dimension` values
    // Components beyond the vector's three stay 0.
    void addPoint(float time, const Vector3& v);
    void addPoint(const ControlPoint& point);
    // Sets one component of the first key at exactly `time` (when below its
    // count), or adds a key there with only that component set. Components
    // outside 0 to 7 are ignored.
    void setPointValue(float time, float value, int component);
    void setLoop(Loop loop);
    // index must be below the number of keys.
    ControlPoint& getPointAt(int index) { return points[static_cast<uint32_t>(index)]; }

    // The value at t: `dimension` floats, or null without keys. The pointer is
    // to a key's values or to the spline's result, valid until the next change
    // or evaluation. Clamp holds the end keys' values outside 0 to the last
    // key's time; Repeat and Cycle wrap t over that time (a last time of 0
    // acts as Clamp).
    const float* evaluateVector(float t, Interpolation interpolation);
    // The rotation at t as x, y, z, w; Linear gives the negated quaternion of
    // the same rotation.
    const float* evaluateQuaternion(float t, Interpolation interpolation);

    int32_t dimension;
    Loop loop;
    DynArray<ControlPoint> points;
    float result[8];
    bool tangentsDirty;

private:
    // The keys to interpolate between, or (start null) the answer as it is:
    // a key's values, or null without keys.
    struct Segment {
        const ControlPoint* start;
        const ControlPoint* end;
        float f; // 0 to 1 across the segment
        const float* held;
    };
    Segment findSegment(float t, Interpolation interpolation) const;
    void insertSorted(const ControlPoint& point);
    void recomputeVectorTangents();
    void recomputeQuaternionTangents();
};

} // namespace yorla
