#include <gtest/gtest.h>

#include <cmath>

#include "fatal_capture.h"
#include "yl_core/yl_spline.h"

using namespace yorla;

namespace {

Quat aboutZ(double angle) {
    return {0, 0, float(std::sin(angle / 2)), float(std::cos(angle / 2))};
}

void expectQuat(const float* q, double x, double y, double z, double w, double tolerance,
                const char* what = "") {
    ASSERT_NE(q, nullptr) << what;
    EXPECT_NEAR(q[0], x, tolerance) << what;
    EXPECT_NEAR(q[1], y, tolerance) << what;
    EXPECT_NEAR(q[2], z, tolerance) << what;
    EXPECT_NEAR(q[3], w, tolerance) << what;
}

const Spline::Interpolation k_all[] = {Spline::Step, Spline::Linear, Spline::Smooth,
                                       Spline::Interpolation(7)};

// ------------------------------------------------------------------- keys

TEST(SplineKeys, ControlPointConstructors) {
    const ControlPoint v(2.5f, Vector3{1, 2, 3});
    EXPECT_EQ(v.time, 2.5f);
    EXPECT_EQ(v.count, 3);
    EXPECT_EQ(v.toVector().z, 3.0f);
    EXPECT_EQ(v.value[3], 0.0f);
    EXPECT_EQ(v.tension + v.continuity + v.bias + v.easeFrom + v.easeTo, 0.0f);

    const ControlPoint r(1.0f, aboutZ(1.0), 3.0f);
    EXPECT_EQ(r.count, 8);
    EXPECT_EQ(r.value[4], 3.0f);
    EXPECT_EQ(r.toQuaternion().w, aboutZ(1.0).w);
    EXPECT_NEAR(r.value[5], 0, 1e-7);
    EXPECT_NEAR(r.value[6], 0, 1e-7);
    EXPECT_NEAR(r.value[7], 1, 1e-6); // the unit axis
    const ControlPoint still(0.0f, Quat{0, 0, 0, 1}, 0.0f);
    EXPECT_EQ(still.value[5] + still.value[6] + still.value[7], 0.0f); // no axis
}

TEST(SplineKeys, KochanekBartelsTangents) {
    struct Case {
        float prevTime, nextTime, tension, continuity, bias, prevShift, nextShift;
        float in, out;
    };
    // Key value 1 at time 1 between 0 and 4; worked out by hand.
    const Case cases[] = {
        {0, 2, 0, 0, 0, 0, 0, 2, 2},               // Catmull-Rom: (4 - 0) / 2
        {0, 2, 0.5f, 0.5f, 0.25f, 0, 0, 1, 0.75f}, // all three parameters
        {0, 4, 0, 0, 0, 0, 0, 1, 3},               // uneven spacing scales in and out
        {1, 2, 0, 0, 0, 1, 0, 2, 2},               // prev shifted back to time 0
        {0, 1, 0, 0, 0, 0, 3, 1, 3},               // next shifted on to time 4
    };
    for (const Case& c : cases) {
        ControlPoint prev, key, next;
        prev.time = c.prevTime;
        next.time = c.nextTime;
        key.time = 1;
        key.count = 1;
        key.value[0] = 1;
        next.value[0] = 4;
        key.tension = c.tension;
        key.continuity = c.continuity;
        key.bias = c.bias;
        key.computeTangent(prev, next, c.prevShift, c.nextShift);
        EXPECT_FLOAT_EQ(key.inTangent[0], c.in) << c.nextTime << " " << c.tension;
        EXPECT_FLOAT_EQ(key.outTangent[0], c.out) << c.nextTime << " " << c.tension;
        EXPECT_EQ(key.inTangent[1], 0.0f); // beyond count
    }
}

TEST(SplineKeys, InsertionOrder) {
    Spline s(1);
    const float values[] = {1, 2, 3, 4, 5};
    s.addPoint(1.0f, &values[0]);
    s.addPoint(2.0f, &values[1]);
    s.addPoint(-1.0f, &values[2]); // earlier than all: first
    s.addPoint(1.0f, &values[3]);  // equal time: after the earlier 1.0
    s.addPoint(1.5f, &values[4]);
    const float order[][2] = {{-1, 3}, {1, 1}, {1, 4}, {1.5f, 5}, {2, 2}};
    ASSERT_EQ(s.points.count(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s.getPointAt(i).time, order[i][0]) << i;
        EXPECT_EQ(s.getPointAt(i).value[0], order[i][1]) << i;
    }
    EXPECT_TRUE(s.tangentsDirty);
    s.removeAllPoints();
    EXPECT_EQ(s.points.count(), 0u);
    EXPECT_FALSE(s.tangentsDirty);
    EXPECT_EQ(s.evaluateVector(0.5f, Spline::Linear), nullptr);
    EXPECT_EQ(s.evaluateQuaternion(0.5f, Spline::Smooth), nullptr);
}

TEST(SplineKeys, AddingByVectorValuesAndKeys) {
    Spline wide(5);
    wide.addPoint(0.0f, Vector3{1, 2, 3});
    EXPECT_EQ(wide.getPointAt(0).count, 5);
    EXPECT_EQ(wide.getPointAt(0).value[2], 3.0f);
    EXPECT_EQ(wide.getPointAt(0).value[3], 0.0f); // beyond the vector: 0
    EXPECT_EQ(wide.getPointAt(0).value[4], 0.0f);

    Spline narrow(2);
    narrow.addPoint(0.0f, Vector3{1, 2, 3});
    EXPECT_EQ(narrow.getPointAt(0).value[1], 2.0f);
    EXPECT_EQ(narrow.getPointAt(0).value[2], 0.0f);

    ControlPoint key(4.0f, Vector3{7, 8, 9});
    key.tension = 0.5f;
    key.outTangent[1] = 6;
    narrow.addPoint(key);
    EXPECT_EQ(narrow.getPointAt(1).count, 3); // its own count
    EXPECT_EQ(narrow.getPointAt(1).tension, 0.5f);
    EXPECT_EQ(narrow.getPointAt(1).outTangent[1], 6.0f);
}

TEST(SplineKeys, SetPointValue) {
    Spline s(2);
    const float v[] = {1, 2};
    s.addPoint(1.0f, v);
    s.tangentsDirty = false;
    s.setPointValue(1.0f, 9.0f, 1); // the key at exactly that time
    EXPECT_EQ(s.getPointAt(0).value[1], 9.0f);
    EXPECT_TRUE(s.tangentsDirty);
    s.setPointValue(1.0f, 9.0f, 2); // at or above its count: ignored
    EXPECT_EQ(s.getPointAt(0).value[2], 0.0f);
    EXPECT_EQ(s.points.count(), 1u);

    s.setPointValue(0.5f, 4.0f, 0); // no key there: one is added
    ASSERT_EQ(s.points.count(), 2u);
    EXPECT_EQ(s.getPointAt(0).time, 0.5f);
    EXPECT_EQ(s.getPointAt(0).count, 2);
    EXPECT_EQ(s.getPointAt(0).value[0], 4.0f);
    EXPECT_EQ(s.getPointAt(0).value[1], 0.0f);

    // Components outside the key's eight never land in the next array.
    s.setPointValue(3.0f, 5.0f, 8);
    s.setPointValue(4.0f, 5.0f, -1);
    ASSERT_EQ(s.points.count(), 4u);
    for (int i = 2; i < 4; ++i) {
        EXPECT_EQ(s.getPointAt(i).inTangent[0], 0.0f);
        for (float x : s.getPointAt(i).value) {
            EXPECT_EQ(x, 0.0f);
        }
    }
}

TEST(SplineDeathTest, DimensionOutsideOneToEight) {
    EXPECT_FATAL(Spline(0), "Spline dimension 0 outside 1 to 8");
    EXPECT_FATAL(Spline(9), "Spline dimension 9 outside 1 to 8");
}

// ------------------------------------------------------- vector evaluation

TEST(SplineVector, OneKeyIsHeldEverywhere) {
    Spline s(3);
    s.addPoint(2.0f, Vector3{1, 2, 3});
    for (Spline::Loop loop : {Spline::Clamp, Spline::Repeat, Spline::Cycle}) {
        s.setLoop(loop);
        for (float t : {-5.0f, 0.0f, 2.0f, 3.5f, NAN}) {
            for (Spline::Interpolation i : k_all) {
                EXPECT_EQ(s.evaluateVector(t, i), s.getPointAt(0).value) << t;
            }
        }
    }
}

TEST(SplineVector, ClampRepeatAndStep) {
    Spline s(3);
    s.addPoint(0.0f, Vector3{0, 0, 0});
    s.addPoint(1.0f, Vector3{2, 4, 6});
    s.addPoint(2.0f, Vector3{10, 10, 10});
    const float* first = s.getPointAt(0).value;
    const float* last = s.getPointAt(2).value;
    for (Spline::Interpolation i : k_all) {
        EXPECT_EQ(s.evaluateVector(2.0f, i), last); // Clamp at h
        EXPECT_EQ(s.evaluateVector(7.0f, i), last);
        EXPECT_EQ(s.evaluateVector(-0.5f, i), first);
        EXPECT_EQ(s.evaluateVector(NAN, i), first);
        EXPECT_EQ(s.evaluateVector(1.0f, i), s.getPointAt(1).value); // exactly on a key
    }
    EXPECT_EQ(s.evaluateVector(1.7f, Spline::Step), s.getPointAt(1).value); // the earlier key
    EXPECT_EQ(s.evaluateVector(0.5f, Spline::Interpolation(7)), first);
    const float* half = s.evaluateVector(0.5f, Spline::Linear);
    EXPECT_EQ(half, s.result);
    EXPECT_FLOAT_EQ(half[0], 1);
    EXPECT_FLOAT_EQ(half[1], 2);
    EXPECT_FLOAT_EQ(half[2], 3);

    s.setLoop(Spline::Repeat);
    // t = h is not wrapped: the wrapping segment starts at the last key.
    EXPECT_EQ(s.evaluateVector(2.0f, Spline::Linear), last);
    EXPECT_FLOAT_EQ(s.evaluateVector(2.25f, Spline::Linear)[1], 1.0f); // as at 0.25
    EXPECT_FLOAT_EQ(s.evaluateVector(-1.75f, Spline::Linear)[1], 1.0f);
    EXPECT_FLOAT_EQ(s.evaluateVector(4.5f, Spline::Linear)[2], 3.0f);
}

TEST(SplineVector, LastTimeZeroDoesNotWrap) {
    // Wrapping over a last key time of 0 would divide by 0: it clamps instead.
    Spline s(1);
    const float a = 1, b = 2;
    s.addPoint(-1.0f, &a);
    s.addPoint(0.0f, &b);
    for (Spline::Loop loop : {Spline::Repeat, Spline::Cycle}) {
        s.setLoop(loop);
        for (Spline::Interpolation i : k_all) {
            EXPECT_EQ(*s.evaluateVector(0.5f, i), 2.0f);
            EXPECT_EQ(*s.evaluateVector(-0.5f, i), 1.0f);
            EXPECT_EQ(*s.evaluateQuaternion(3.0f, i), 2.0f);
        }
    }
}

TEST(SplineVector, SmoothTwoKeysIsTheStraightLine) {
    Spline s(2);
    const float a[] = {1, -2}, b[] = {5, 6};
    s.addPoint(1.0f, a);
    s.addPoint(3.0f, b);
    for (float t : {1.0f, 1.5f, 2.0f, 2.9f}) {
        const float* v = s.evaluateVector(t, Spline::Smooth);
        float f = (t - 1) / 2;
        EXPECT_NEAR(v[0], 1 + 4 * f, 1e-5) << t;
        EXPECT_NEAR(v[1], -2 + 8 * f, 1e-5) << t;
    }
    EXPECT_FALSE(s.tangentsDirty);
    const ControlPoint& k0 = s.getPointAt(0);
    const ControlPoint& k1 = s.getPointAt(1);
    EXPECT_EQ(k0.inTangent[0], 0.0f);
    EXPECT_EQ(k0.outTangent[0], 4.0f);
    EXPECT_EQ(k1.inTangent[1], 8.0f);
    EXPECT_EQ(k1.outTangent[1], 0.0f);
}

TEST(SplineVector, TangentsAreRecomputedOnlyWhenSmoothFollowsAChange) {
    Spline s(1);
    const float v[] = {0, 1, 5};
    s.addPoint(0.0f, &v[0]);
    s.addPoint(1.0f, &v[1]);
    s.addPoint(3.0f, &v[2]);
    s.getPointAt(0).inTangent[0] = 9; // kept: not one of the recomputed
    s.getPointAt(2).outTangent[0] = 9;
    s.evaluateVector(0.5f, Spline::Linear);
    EXPECT_TRUE(s.tangentsDirty);
    EXPECT_EQ(s.getPointAt(1).inTangent[0], 0.0f);

    // Worked out by hand: the inner key by Kochanek-Bartels, the ends by the
    // clamped end rule.
    EXPECT_NEAR(*s.evaluateVector(0.5f, Spline::Smooth), 0.5 + 0.125 * (7.0 / 3) - 0.125 * (5.0 / 3), 1e-5);
    EXPECT_FALSE(s.tangentsDirty);
    EXPECT_FLOAT_EQ(s.getPointAt(0).outTangent[0], 7.0f / 3);
    EXPECT_FLOAT_EQ(s.getPointAt(1).inTangent[0], 5.0f / 3);
    EXPECT_FLOAT_EQ(s.getPointAt(1).outTangent[0], 10.0f / 3);
    EXPECT_FLOAT_EQ(s.getPointAt(2).inTangent[0], 23.0f / 3);
    EXPECT_EQ(s.getPointAt(0).inTangent[0], 9.0f);
    EXPECT_EQ(s.getPointAt(2).outTangent[0], 9.0f);

    s.setLoop(Spline::Clamp); // the same mode: nothing to redo
    EXPECT_FALSE(s.tangentsDirty);
    s.setLoop(Spline::Cycle);
    EXPECT_TRUE(s.tangentsDirty);
    s.evaluateVector(0.5f, Spline::Smooth);
    // The ends see each other across the period h = 3.
    EXPECT_FLOAT_EQ(s.getPointAt(0).inTangent[0], 0.0f);
    EXPECT_FLOAT_EQ(s.getPointAt(0).outTangent[0], -4.0f);
    EXPECT_FLOAT_EQ(s.getPointAt(2).inTangent[0], -1.0f);
    EXPECT_FLOAT_EQ(s.getPointAt(2).outTangent[0], 0.0f);
}

TEST(SplineVector, EasePhases) {
    struct Case {
        float easeFrom, easeTo, t, expected;
    };
    const Case cases[] = {
        {0.25f, 0.25f, 0.1f, 0.1f * 0.1f / 1.5f / 0.25f}, // speeding up
        {0.25f, 0.25f, 0.25f, 1.0f / 6},                  // the phases meet
        {0.25f, 0.25f, 0.5f, 0.5f},                       // constant speed 2/3
        {0.25f, 0.25f, 0.6f, (2 * 0.6f - 0.25f) / 1.5f},
        {0.25f, 0.25f, 0.9f, 1 - 0.1f * 0.1f / 1.5f / 0.25f}, // slowing down
        {0.75f, 0.75f, 0.25f, 0.125f},                        // a sum above 1 is scaled to 1
        {0.75f, 0.75f, 0.75f, 0.875f},
        {0.0f, 0.0f, 0.3f, 0.3f},
    };
    for (const Case& c : cases) {
        Spline s(1);
        ControlPoint a, b;
        a.count = b.count = 1;
        b.time = 1;
        b.value[0] = 1;
        a.easeFrom = c.easeFrom;
        b.easeTo = c.easeTo;
        s.addPoint(a);
        s.addPoint(b);
        EXPECT_NEAR(*s.evaluateVector(c.t, Spline::Smooth), c.expected, 1e-6) << c.easeFrom << " " << c.t;
        EXPECT_NEAR(*s.evaluateVector(c.t, Spline::Linear), c.t, 1e-6); // no ease when linear
    }
}

// --------------------------------------------------------------- rotations

TEST(SplineQuaternion, SlerpWithTurns) {
    struct Case {
        float turns, t;
        double angle; // along the great circle from the first key
    };
    // From the identity to a turn of 1 rad about z (0.5 on the circle); each
    // whole 2 pi of turn difference adds 2 pi to the way round.
    const double pi = M_PI;
    const Case cases[] = {
        {0, 0.5f, 0.25},
        {0, 0.25f, 0.125},
        {float(2 * pi), 0.5f, 0.25 + pi},
        {float(2 * pi), 0.25f, 0.125 + pi / 2},
        {float(4 * pi), 0.5f, 0.25 + 2 * pi},
        {float(-2 * pi), 0.5f, 0.25 - pi},
        {float(1.5 * pi), 0.5f, 0.25}, // less than a whole turn counts 0
    };
    for (const Case& c : cases) {
        Spline s(4);
        s.addPoint(ControlPoint(0.0f, Quat{0, 0, 0, 1}, 0.0f));
        s.addPoint(ControlPoint(1.0f, aboutZ(1.0), c.turns));
        const float* q = s.evaluateQuaternion(c.t, Spline::Smooth);
        expectQuat(q, 0, 0, std::sin(c.angle), std::cos(c.angle), 2e-6, "smooth");
        const float* l = s.evaluateQuaternion(c.t, Spline::Linear);
        expectQuat(l, 0, 0, -std::sin(c.angle), -std::cos(c.angle), 2e-6, "linear is negated");
    }
    // Nearly equal keys blend linearly.
    Spline same(4);
    same.addPoint(ControlPoint(0.0f, Quat{0, 0, 0, 1}, 0.0f));
    same.addPoint(ControlPoint(1.0f, Quat{0, 0, 0, 1}, 0.0f));
    expectQuat(same.evaluateQuaternion(0.3f, Spline::Smooth), 0, 0, 0, 1, 0);
    expectQuat(same.evaluateQuaternion(0.3f, Spline::Linear), 0, 0, 0, -1, 0);
}

TEST(SplineQuaternion, EaseAppliesToSmoothOnly) {
    Spline s(4);
    ControlPoint a(0.0f, Quat{0, 0, 0, 1}, 0.0f), b(1.0f, aboutZ(1.0), 0.0f);
    a.easeFrom = 0.25f;
    b.easeTo = 0.25f;
    s.addPoint(a);
    s.addPoint(b);
    const double eased = 0.5 * (0.1 * 0.1 / 1.5 / 0.25); // circle angle 0.5 times the eased fraction
    expectQuat(s.evaluateQuaternion(0.1f, Spline::Smooth), 0, 0, std::sin(eased), std::cos(eased), 2e-6);
    expectQuat(s.evaluateQuaternion(0.1f, Spline::Linear), 0, 0, -std::sin(0.05), -std::cos(0.05), 2e-6);
}

TEST(SplineQuaternion, RotationTangents) {
    Spline s(4);
    ControlPoint k0(0.0f, Quat{0, 0, 0, 1}, 0.0f), k1(1.0f, aboutZ(1.0), 0.0f), k2(2.0f, aboutZ(3.0), 0.0f);
    k1.tension = 0.5f;
    s.addPoint(k0);
    s.addPoint(k1);
    s.addPoint(k2);
    s.evaluateQuaternion(0.5f, Spline::Smooth);
    EXPECT_FALSE(s.tangentsDirty);
    // Middle key, worked out by hand: logarithms 0.5 and 1 about z, tension
    // 0.5: in = q1 exp(-0.3125 z) = a turn of 0.375, out = q1 exp(0.0625 z) =
    // a turn of 1.125.
    const Quat in = aboutZ(0.375), out = aboutZ(1.125);
    expectQuat(s.getPointAt(1).inTangent, in.x, in.y, in.z, in.w, 1e-6, "in");
    expectQuat(s.getPointAt(1).outTangent, out.x, out.y, out.z, out.w, 1e-6, "out");
    // End keys with one neighbour and no parameters: both tangents are the key.
    expectQuat(s.getPointAt(0).inTangent, 0, 0, 0, 1, 1e-6, "first");
    const Quat last = aboutZ(3.0);
    expectQuat(s.getPointAt(2).outTangent, last.x, last.y, last.z, last.w, 1e-6, "last");
}

} // namespace
