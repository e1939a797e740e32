// Keyframe animations: interpolation, wrapping, key order and lookups,
// events, the sampling cache against fresh sampling and a plain model, and the
// file read and written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "animation_bytes.h"
#include "depotpack/animation_writer.h"
#include "fatal_capture.h"
#include "recording_allocator.h"
#include "s11n_test_support.h"
#include "world/keyframe_animation.h"
#include "yl_core/s11n_binary.h"
#include "yl_runtime/yl_error.h"

using namespace yorla;

namespace {

// Each test fills a KeyframeAnimation through its own add calls and compares what sampling,
// searches and event queries give with tables worked out by hand or with a plain model written
// here. Sampling passes through a Cache holding one entry per track, either fresh or kept across
// calls where the reuse itself is under test. Texts live in an interner that must outlive the
// animation using it. The file tests spell out the expected bytes field by field, compare the
// writer's output with them, feed the same bytes to the loader, and then damage them to see the
// load refused.
constexpr AnimationWrapMode None = AnimationWrapMode::None, Loop = AnimationWrapMode::Loop,
                            PingPong = AnimationWrapMode::PingPong;

// The arguments run track, time, value, while the record itself stores time and value first and
// the track last. Type 2 on both sides is the linear setting of the interpolation table below, and
// both tangents start at 0, so a test that needs slopes sets them afterwards.
Keyframe key(int16_t track, float time, float value, int8_t inType = 2, int8_t outType = 2) {
    return Keyframe{time, value, 0.0f, 0.0f, inType, outType, track};
}

// A cache with fresh entries for `tracks` tracks.
struct Cache {
    // Track -1 in both keys and -1 in both indices mark an entry that holds no segment yet, as no
    // key in these tests has a negative track.
    explicit Cache(size_t tracks)
        : entries(tracks, KeyframeCacheEntry{key(-1, 0, 0), key(-1, 0, 0), -1, -1}) {
        // This points into the vector's own storage, so a Cache must not be copied or its vector
        // grown: the pointer would still refer to the old buffer.
        cache.entries = entries.data();
    }
    std::vector<KeyframeCacheEntry> entries;
    KeyframeCache cache;
};

class KeyframeTest : public testing::Test {
protected:
    KeyframeTest() : shared(&strings), animation(&shared, nullptr) {}

    // A new cache for each call keeps the result independent of earlier samples, which makes this
    // the reference for cached sampling. Eight entries are enough for the callers, who pass tracks
    // 0 to 2.
    float sample(float time, int16_t track, AnimationWrapMode mode) {
        Cache fresh(8);
        return animation.sampleLinear(time, track, fresh.cache, mode);
    }

    // The order of these three matters: shared takes the address of strings and the animation
    // takes shared, so they are built in this order and destroyed in reverse.
    StringInterner strings;
    MutexedStringInterner shared;
    KeyframeAnimation animation;
};

struct InterpolationCase {
    const char* name;
    // One segment is shaped by the outgoing side of its earlier key and the incoming side of its
    // later key, so these two types are what a case varies.
    int8_t earlierOut, laterIn;
    float earlierOutTangent, laterInTangent;
    float time;
    AnimationWrapMode mode;
    float expected;
};

// Keys (0 s, 0) and (1 s, 10) on track 0.
TEST_F(KeyframeTest, InterpolationOfOneSegment) {
    // An outgoing type 3 holds the first value right up to the next key, whatever the incoming
    // type is. Flat hermite follows 3s^2 - 2s^3: at s = 0.25 that is 0.1875 - 0.03125 = 0.15625,
    // times 10 gives 1.5625. With both tangents at 10, the slope of the line, the curve falls back
    // to the straight line and gives 2.5.
    const InterpolationCase cases[] = {
        {"linear inside", 2, 2, 0, 0, 0.25f, None, 2.5f},
        {"linear before", 2, 2, 0, 0, -1.0f, None, 0.0f},
        {"linear after", 2, 2, 0, 0, 2.0f, None, 10.0f},
        {"linear at the end", 2, 2, 0, 0, 1.0f, None, 10.0f},
        {"constant at 0", 3, 2, 0, 0, 0.0f, None, 0.0f},
        {"constant inside", 3, 0, 0, 0, 0.5f, None, 0.0f},
        {"constant just before the next key", 3, 2, 0, 0, 0.999f, None, 0.0f},
        {"flat hermite half", 0, 0, 0, 0, 0.5f, None, 5.0f},
        {"flat hermite quarter", 0, 0, 0, 0, 0.25f, None, 1.5625f},
        {"one linear side is hermite", 2, 0, 0, 0, 0.25f, None, 1.5625f},
        {"hermite with the line's slopes is the line", 0, 0, 10, 10, 0.25f, None, 2.5f},
        {"loop past the length", 2, 2, 0, 0, 1.25f, Loop, 2.5f},
    };
    for (const InterpolationCase& c : cases) {
        SCOPED_TRACE(c.name);
        KeyframeAnimation a(&shared, nullptr);
        // The first key's incoming type and the second key's outgoing type face away from the
        // segment and stay linear.
        Keyframe keys[2] = {key(0, 0, 0, 2, c.earlierOut), key(0, 1, 10, c.laterIn, 2)};
        keys[0].outTangent = c.earlierOutTangent;
        keys[1].inTangent = c.laterInTangent;
        a.addKeys(keys, 2);
        Cache cache(1);
        EXPECT_NEAR(a.sampleLinear(c.time, 0, cache.cache, c.mode), c.expected, 1e-5);
    }
}

// Keys (0, 0) and (2, 2): the sample is the wrapped time.
TEST_F(KeyframeTest, WrapModes) {
    animation.addKey(0, 0, 0);
    animation.addKey(0, 2, 2);
    struct Case {
        float time;
        AnimationWrapMode mode;
        float wrapped;
    };
    // The length is 2. Loop takes 5 to 1, and 4 to 0 rather than to the end. PingPong repeats
    // every 4 seconds and runs backwards in the second half, so 3 becomes 4 - 3 = 1 and 2.5
    // becomes 1.5. A mode outside the named ones holds the last key, as None does.
    const Case cases[] = {{5, Loop, 1},           {4, Loop, 0},     {1.5f, Loop, 1.5f},
                          {3, PingPong, 1},       {5, PingPong, 1}, {2.5f, PingPong, 1.5f},
                          {0.5f, PingPong, 0.5f}, {5, None, 2},     {5, AnimationWrapMode(7), 2}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(sample(c.time, 0, c.mode), c.wrapped) << c.time << " mode " << int(c.mode);
    }
    // The overload without a mode argument takes the animation's own wrapMode: time 5 loops to 1.
    // The value starts at -1 so that an output left unwritten would show.
    animation.wrapMode = Loop;
    Cache cache(1);
    float value = -1;
    animation.sampleLinear(5, 0, &value, 1, cache.cache);
    EXPECT_FLOAT_EQ(value, 1);
}

// With length 0 the result is 0 even for track 0, whose key holds 4, and tracks without keys are
// not fatal here as they are in the next test. The event at 0 lies inside the queried range but is
// not returned either.
TEST_F(KeyframeTest, LengthZeroSamplesZerosAndHasNoEvents) {
    animation.addKey(0, 0, 4);
    animation.addEvent(0, "t", "i");
    ASSERT_EQ(animation.length, 0.0f);
    Cache cache(3);
    // Starting at 9 shows that every requested output is written, also for the tracks without
    // keys.
    float values[3] = {9, 9, 9};
    animation.sampleLinear(0.5f, 0, values, 3, cache.cache, None); // tracks 1 and 2 have no keys
    EXPECT_EQ(values[0] + values[1] + values[2], 0.0f);
    EXPECT_TRUE(animation.getEvents(0, 1, None).empty());
}

// Once the length is above 0, a sampled track must have keys. The quaternion call reads four
// tracks from the given one on, so here it fails although track 0 itself has keys.
TEST_F(KeyframeTest, TrackWithoutKeysIsFatal) {
    animation.addKey(0, 0, 0);
    animation.addKey(0, 1, 1);
    Cache cache(4);
    EXPECT_FATAL(animation.sampleLinear(0.5f, 1, cache.cache, None), "Keyframe not found");
    Quat q;
    EXPECT_FATAL(animation.sampleQuaternion(0.5f, 0, &q, cache.cache, None), "Keyframe not found");
}

TEST_F(KeyframeTest, PreviousNextAndExactKeyIndices) {
    // Stored in this order the indices are 0 to 2 for track 0, 3 and 4 for track 1, and 5 for
    // track 2.
    const Keyframe keys[] = {key(0, 0, 0),    key(0, 1, 0),    key(0, 2, 0),
                             key(1, 0.5f, 0), key(1, 1.5f, 0), key(2, 1, 0)};
    animation.addKeys(keys, 6);
    struct Case {
        float time;
        int16_t track;
        // The two searches differ at the ends. With no key at or before the time, previous falls
        // back to the first later key found; with no later key, next is -1. A key exactly at the
        // time counts as previous, so next is the one after it.
        int start, previous, next;
    };
    const Case cases[] = {
        {-1, 1, 0, 3, 3},                      // before the track: its first key, both ways
        {0.5f, 1, 0, 3, 4},                    // on a key
        {1.0f, 1, 0, 3, 4},                    // inside
        {1.5f, 1, 0, 4, -1}, {9, 1, 0, 4, -1}, // after the track: its last key
        {1.0f, 1, 4, 4, 4},                    // from a start past the earlier key: the first found
        {0.7f, 0, 2, 2, 2},  {0.7f, 0, 0, 0, 1}, {1, 0, 6, -1, -1}, // start at the end
        {1, 0, 3, -1, -1},                                          // no key of the track from start on
        {1, 3, 0, -1, -1},                                          // a track without keys
    };
    for (const Case& c : cases) {
        EXPECT_EQ(animation.getPreviousKeyframeIndex(c.time, c.track, c.start), c.previous)
            << c.time << " track " << c.track << " from " << c.start;
        EXPECT_EQ(animation.getNextKeyframeIndex(c.time, c.track, c.start), c.next)
            << c.time << " track " << c.track << " from " << c.start;
    }
    // The exact lookup allows a small difference in time: 1.0000001f is one float step above 1 and
    // still finds the key, while 1.00002f is 2e-5 away and does not.
    EXPECT_EQ(animation.getKeyframeIndex(1.0000001f, 0), 1);
    EXPECT_EQ(animation.getKeyframeIndex(1.5f, 1), 4);
    EXPECT_EQ(animation.getKeyframeIndex(1.0f, 1), -1);
    EXPECT_EQ(animation.getKeyframeIndex(1.00002f, 0), -1);
    EXPECT_FLOAT_EQ(animation.getKeyValue(4), 0.0f);

    animation.addKey(3, 100000.0f, 7.0f);
    // The tolerance grows with the time: 0.5 off at 100000 is 5e-6 of it and matches, while 2 off
    // in the next line is 2e-5 and does not.
    EXPECT_EQ(animation.getKeyframeIndex(100000.5f, 3), 6); // within 1e-5 relative
    EXPECT_EQ(animation.getKeyframeIndex(100002.0f, 3), -1);
    EXPECT_FLOAT_EQ(animation.getKeyValue(6), 7.0f);
}

// Pairs of track and time compare by track first and then by time, the same order sorted keys
// have. Values are left out.
std::vector<std::pair<int, float>> order(const KeyframeAnimation& a) {
    std::vector<std::pair<int, float>> out;
    for (const Keyframe& k : a.keys) {
        out.push_back({k.track, k.time});
    }
    return out;
}

TEST_F(KeyframeTest, KeyOrder) {
    animation.addKey(1, 0, 5);
    animation.addKey(1, 1, 6);
    animation.addKey(0, 1, 7); // at the length: appended, not sorted
    EXPECT_EQ(order(animation), (std::vector<std::pair<int, float>>{{1, 0}, {1, 1}, {0, 1}}));
    // Adding no keys still sorts, which puts the key of track 0 appended above back in front of
    // track 1.
    animation.addKeys(nullptr, 0);
    EXPECT_EQ(order(animation), (std::vector<std::pair<int, float>>{{0, 1}, {1, 0}, {1, 1}}));
    animation.addKey(0, 2, 9); // at the length again: after track 1's keys
    animation.addKey(1, 3, 9);
    // Scans skip the key of the smaller track between track 1's keys.
    EXPECT_EQ(animation.getPreviousKeyframeIndex(2.5f, 1, 0), 2);
    // The stored order at this point is (0, 1), (1, 0), (1, 1), (0, 2), (1, 3) as track and time.
    // Track 1 at 2.5 therefore lies between indices 2 and 4, and the scan for track 0 stops at
    // index 1, before it can reach its key at index 3.
    EXPECT_EQ(animation.getNextKeyframeIndex(2.5f, 1, 0), 4);
    EXPECT_EQ(animation.getPreviousKeyframeIndex(2.5f, 0, 0), 0); // track 0 ends at track 1
    animation.addKey(0, 0.5f, 8);                                 // before the length: sorted
    EXPECT_EQ(order(animation),
              (std::vector<std::pair<int, float>>{{0, 0.5f}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 3}}));
    EXPECT_FLOAT_EQ(animation.length, 3.0f);
    // A batch is sorted whether or not its first key lies past the length, and the length becomes
    // the latest time in it, 4.
    const Keyframe later[] = {key(2, 4, 0), key(0, 0.25f, 0)};
    animation.addKeys(later, 2);
    EXPECT_FLOAT_EQ(animation.length, 4.0f);
    EXPECT_EQ(order(animation), (std::vector<std::pair<int, float>>{
                                    {0, 0.25f}, {0, 0.5f}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 3}, {2, 4}}));
}

// The key searches as a plain scan from start: keys of smaller tracks are
// skipped and the first key of a larger track ends it.
std::pair<int, int> scanModel(const std::vector<Keyframe>& keys, float time, int16_t track, int start) {
    int previous = -1, firstLater = -1, next = -1;
    // A negative start scans from the first key. That gives next its result, while previous is
    // overruled below.
    for (size_t i = size_t(std::max(start, 0)); i < keys.size(); ++i) {
        if (keys[i].track < track) {
            continue;
        }
        if (keys[i].track > track) {
            break;
        }
        // A key whose time is NaN compares false here, so it counts as not later and can become
        // the previous key. The scan ends at the first later key, so keys stored out of order
        // behind it are not looked at.
        if (keys[i].time > time) {
            firstLater = firstLater < 0 ? int(i) : firstLater;
            next = next < 0 ? int(i) : next;
            break;
        }
        previous = int(i);
    }
    // Previous needs a start inside the array: for -1 or for the number of keys it is -1 even if
    // the loop found something. Next has no such rule, as a start of -1 acts like 0 for it.
    if (start < 0 || size_t(start) >= keys.size()) {
        previous = -1;
    } else if (previous < 0) {
        previous = firstLater;
    }
    return {previous, next};
}

// Thousands of keys over hundreds of tracks (equal times, tracks without
// keys), sorted and as stored out of order, searched from every kind of start
// against the scan.
TEST_F(KeyframeTest, KeySearchesAgreeWithAScanOnLargeAnimations) {
    // The seed is fixed, so a failing round fails again with the same keys and probes.
    std::mt19937 random(71);
    for (int round = 0; round < 4; ++round) {
        std::vector<Keyframe> keys;
        for (int16_t track = 0; track < 300; ++track) {
            // Tracks 3, 20, 37 and so on are sure to have no keys; others may draw 0 as well.
            int n = track % 17 == 3 ? 0 : int(random() % 30);
            float time = 0.0f;
            for (int i = 0; i < n; ++i) {
                // Steps of 0, 0.25 or 0.5 make neighbouring keys with equal times common.
                time += float(random() % 3) * 0.25f;
                keys.push_back(key(track, time, float(i)));
            }
        }
        if (round >= 2) {
            // Out of order as a file may store them: swapped pairs, a NaN time.
            for (int i = 0; i < 20; ++i) {
                std::swap(keys[random() % keys.size()], keys[random() % keys.size()]);
            }
            // NaN is neither before nor after another time, so one such key rules out a proper
            // order for its track.
            keys[random() % keys.size()].time = NAN;
        }
        KeyframeAnimation a(&shared, nullptr);
        if (round % 2 == 0) {
            a.addKeys(keys.data(), keys.size());
            // The call above may have reordered the keys, and the model must scan them as the
            // animation stores them, because the results compared are indices.
            keys.assign(a.keys.begin(), a.keys.end());
        } else {
            a.keys.add(keys.data(), uint32_t(keys.size()));
            // Adding to the array directly skips the sorting of addKeys, so the order flag has to
            // be worked out here. The searches would otherwise run with a flag that does not
            // describe these keys.
            a.keysInOrder = keyframe_keysInOrder(a.keys);
        }
        // Round 2 went through addKeys and must still be flagged as out of order because of its
        // NaN time.
        EXPECT_EQ(a.keysInOrder, round < 2) << round;
        for (int probe = 0; probe < 20000; ++probe) {
            // Tracks 300 and 301 do not exist, so some probes search past the last track.
            int16_t track = int16_t(random() % 302);
            // Times run from -0.5 to 4.375 in steps of 0.125, so probes fall both on key times,
            // which are multiples of 0.25, and halfway between them.
            float time = float(int(random() % 40) - 4) * 0.125f;
            // Every fourth probe starts at 0. The others start anywhere from -1 to the number of
            // keys, both of which lie just outside the array.
            int start = probe % 4 == 0 ? 0 : int(random() % (keys.size() + 2)) - 1;
            auto [previous, next] = scanModel(keys, time, track, start);
            ASSERT_EQ(a.getPreviousKeyframeIndex(time, track, start), previous)
                << round << " track " << track << " time " << time << " from " << start;
            ASSERT_EQ(a.getNextKeyframeIndex(time, track, start), next)
                << round << " track " << track << " time " << time << " from " << start;
        }
    }
}

// Keys added one by one in shuffled order, each sorted in when it comes
// before the length, end in the order std::sort gives.
TEST_F(KeyframeTest, ShuffledKeysEndSorted) {
    std::vector<std::pair<int, float>> expected;
    for (int track = 0; track < 5; ++track) {
        for (int i = 0; i < 40; ++i) {
            expected.push_back({track, float(i) * 0.25f});
        }
    }
    std::vector<std::pair<int, float>> shuffled = expected;
    // std::shuffle may give another order with another standard library, but the expected result
    // does not depend on it.
    std::mt19937 random(26);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    // The latest key first: every later one comes before the length.
    shuffled.insert(shuffled.begin(), {2, 10.0f});
    expected.push_back({2, 10.0f});
    for (auto [track, time] : shuffled) {
        animation.addKey(int16_t(track), time, 0);
    }
    // No two pairs are equal, so there is exactly one sorted order to compare with.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(order(animation), expected);
}

// Three tracks sampled together through one cache, forwards in small steps,
// with jumps back and wrapping, against fresh sampling and against plain
// linear interpolation of the key lists.
TEST_F(KeyframeTest, CachedSamplingMatchesFreshSamplingAndAModel) {
    std::map<int, std::vector<std::pair<float, float>>> model;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-5, 5);
    // A track with a single key has no segment at all and must give that key's value at any time.
    const int counts[] = {6, 1, 11};
    for (int track = 0; track < 3; ++track) {
        for (int i = 0; i < counts[track]; ++i) {
            // The tracks have different spacing and offsets, so their segments change at different
            // times and the entries of the shared cache have to move on separately. The last keys
            // lie at about 3.33, 0.1 and 3.84, and the latest sets the length.
            float time = float(i) * 4.0f / float(counts[track]) + 0.1f * float(track);
            float v = value(random);
            animation.addKey(int16_t(track), time, v);
            model[track].push_back({time, v});
        }
    }
    auto expectedAt = [&](int track, float t) {
        const auto& keys = model[track];
        if (t <= keys.front().first)
            return keys.front().second;
        if (t >= keys.back().first)
            return keys.back().second;
        size_t i = 1;
        // The loop cannot run off the end: t is before the last key here, as the checks above
        // returned otherwise. They also cover the track with one key, so keys[1] is not read for
        // it.
        while (keys[i].first <= t)
            ++i;
        auto [t0, v0] = keys[i - 1];
        auto [t1, v1] = keys[i];
        return v0 + (v1 - v0) * (t - t0) / (t1 - t0);
    };

    std::vector<float> times;
    for (float t = -0.5f; t < 5.0f; t += 0.05f)
        times.push_back(t);
    // After the forward sweep these jump back, repeat a time, go past the length and then step
    // back slightly, which are the moves that leave a cached segment behind or keep it in use.
    for (float t : {3.9f, 0.2f, 2.0f, 2.0f, 0.0f, 4.2f, 1.1f, 1.05f, 1.0f})
        times.push_back(t);
    Cache cache(3);
    for (float t : times) {
        float values[3];
        animation.sampleLinear(t, 0, values, 3, cache.cache, None);
        for (int track = 0; track < 3; ++track) {
            // The fresh sample comes from the same code and is held to a few float steps, while
            // the model computes in its own way and gets a wider margin.
            EXPECT_FLOAT_EQ(values[track], sample(t, int16_t(track), None))
                << "t " << t << " track " << track;
            EXPECT_NEAR(values[track], expectedAt(track, t), 1e-4) << "t " << t << " track " << track;
        }
    }
    // Looping past the length wraps the cached segment back to the start.
    float length = animation.length;
    for (float t = 0.0f; t < 3 * length; t += 0.3f) {
        // Truncating keeps the part of t past the last whole loop: with a length of about 3.84,
        // 4.2 becomes about 0.36. The cache still holds what the jumps above left in it.
        float wrapped = t - length * std::trunc(t / length);
        EXPECT_NEAR(animation.sampleLinear(t, 2, cache.cache, Loop), expectedAt(2, wrapped), 1e-4) << t;
    }
}

// Four tracks holding the components of quaternions.
class QuaternionTest : public KeyframeTest {
protected:
    void addQuaternion(float time, const float (&q)[4]) {
        // The components x, y, z and w go to tracks 0 to 3. All four share one time, so the tracks
        // have common segments.
        const Keyframe keys[] = {key(0, time, q[0]), key(1, time, q[1]), key(2, time, q[2]),
                                 key(3, time, q[3])};
        animation.addKeys(keys, 4);
    }
    // Nlerp in double precision.
    static std::vector<double> nlerp(const float (&a)[4], const float (&b)[4], double u) {
        double dot = 0;
        for (int i = 0; i < 4; ++i)
            dot += double(a[i]) * b[i];
        std::vector<double> r(4);
        double norm = 0;
        for (int i = 0; i < 4; ++i) {
            // A negative dot product means b is the far one of the two signs for the same
            // rotation, so it is negated before blending.
            double bi = dot < 0 ? -b[i] : b[i];
            r[i] = a[i] + (bi - a[i]) * u;
            norm += r[i] * r[i];
        }
        // The blend of two unit quaternions is shorter than 1, so it is scaled back. The inputs
        // must not cancel to zero.
        for (double& c : r)
            c /= std::sqrt(norm);
        return r;
    }
    static void expectQuat(const Quat& q, const std::vector<double>& expected, const char* what) {
        const float got[4] = {q.x, q.y, q.z, q.w};
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(got[i], expected[i], 2e-3) << what << " component " << i;
        }
        // No tolerance here, unlike the components: a w even one float step above 1 would make
        // std::acos give NaN.
        EXPECT_LE(std::fabs(q.w), 1.0f) << what;
    }
};

TEST_F(QuaternionTest, OppositeKeysGoTheShortWay) {
    const float q[4] = {0.1f, -0.3f, 0.5f, 0.8062258f};
    // The dot product of the two keys is -1. Blended without flipping the sign, they would cancel
    // to zero halfway and leave nothing to normalise; flipped, each sample is q.
    const float minusQ[4] = {-q[0], -q[1], -q[2], -q[3]};
    addQuaternion(0, q);
    addQuaternion(1, minusQ);
    Cache cache(4);
    // The times must rise to 1 through one cache: the last sample then still uses the segment from
    // 0 to 1 and gives q, where a fresh cache gives the last key's own sign, as checked below.
    for (float t : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        Quat out;
        animation.sampleQuaternion(t, 0, &out, cache.cache, None);
        expectQuat(out, {q[0], q[1], q[2], q[3]}, "short way");
    }
    // Sampled afresh at the last key (no segment after it): that key's own
    // components, the same rotation.
    Cache fresh(4);
    Quat out;
    animation.sampleQuaternion(1, 0, &out, fresh.cache, None);
    expectQuat(out, {minusQ[0], minusQ[1], minusQ[2], minusQ[3]}, "last key");
}

TEST_F(QuaternionTest, InterpolatedQuaternionsAreNormalisedWithWClamped) {
    const float identity[4] = {0, 0, 0, 1};
    const float half[4] = {0, 0, 1, 0};
    const float scaled[4] = {0, 0, 0, 1.5f}; // not unit: the result still is
    addQuaternion(0, identity);
    addQuaternion(1, half);
    addQuaternion(2, scaled);
    Cache cache(4);
    Quat out;
    animation.sampleQuaternion(0.5f, 0, &out, cache.cache, None);
    expectQuat(out, nlerp(identity, half, 0.5), "halfway");
    // A quarter of the way from half to scaled is (0, 0, 0.75, 0.375) with length 0.8385, so the
    // result is about (0, 0, 0.894, 0.447).
    animation.sampleQuaternion(1.25f, 0, &out, cache.cache, None);
    expectQuat(out, nlerp(half, scaled, 0.25), "quarter");
    // Before normalising, w is 1.485 here and z is 0.01. The result has w just under 1, where
    // rounding could push it over.
    animation.sampleQuaternion(1.99f, 0, &out, cache.cache, None);
    expectQuat(out, nlerp(half, scaled, 0.99), "near the end");
}

TEST_F(QuaternionTest, Mixing) {
    const float a[4] = {0, 0, 0, 1};
    const float b[4] = {0, 0.6f, 0, 0.8f};
    addQuaternion(0, a);
    addQuaternion(1, b);
    Cache cache(4);

    Quat q{1, 0, 0, 0};
    // With blend 0 neither the old value nor the weight of 0.3 counts, and q becomes the full
    // sample.
    animation.mixQuaternion(1.0f, 0, q, cache.cache, None, 0.3f, 0.0f); // blend 0: replaced
    expectQuat(q, {0, 0.6, 0, 0.8}, "replaced");

    // Towards the sample by the weight; from -q the short way.
    const float start[4] = {0, 0, 0, -1};
    q = Quat{0, 0, 0, -1};
    // The sample (0, 0.6, 0, 0.8) has a dot product of -0.8 with q, so it is negated first.
    // Halfway is then (0, -0.3, 0, -0.9) before normalising.
    animation.mixQuaternion(1.0f, 0, q, cache.cache, None, 0.5f, 1.0f);
    const float sampleFlipped[4] = {0, -0.6f, 0, -0.8f};
    expectQuat(q, nlerp(start, sampleFlipped, 0.5), "mixed");

    float values[2] = {2, 4};
    Cache scalar(4);
    // Scalars are old value times blend plus sample times weight, and the weight may exceed 1.
    // Track 1 is 0.3 at half time, so 2 becomes 1 + 0.6 = 1.6; track 2 is 0 there, so 4 becomes 2.
    animation.mixLinear(0.5f, 1, values, 2, scalar.cache, None, 2.0f, 0.5f);
    EXPECT_FLOAT_EQ(values[0], 2 * 0.5f + 0.3f * 2.0f);
    EXPECT_FLOAT_EQ(values[1], 4 * 0.5f + 0.0f);
}

TEST_F(KeyframeTest, EventsStaySortedAndNumbered) {
    animation.addEvent(1, "x", "id1");
    animation.addEvent(0.5f, "y", "id2");
    animation.addEvent(1, "z", "id3");
    ASSERT_EQ(animation.events.count(), 3u);
    // Events at equal times keep the order in which they were added, so x stays before z.
    const char* texts[] = {"y", "x", "z"};
    const char* identities[] = {"id2", "id1", "id3"};
    for (uint32_t i = 0; i < 3; ++i) {
        const KeyframeEvent& e = animation.events[i];
        EXPECT_EQ(e.order, i);
        EXPECT_EQ(e.kind, 3);
        EXPECT_STREQ(strings.at(e.textIndex), texts[i]);
        uint64_t hash;
        // The identity is a 16-byte array with the text's hash in its first 8 bytes and zeros in
        // the rest. memcpy reads the hash without relying on the array's alignment.
        memcpy(&hash, e.identity, 8);
        EXPECT_EQ(hash, stringInterner_hash(identities[i]));
        EXPECT_EQ(animation.getStringIndex(hash), strings.find(identities[i]));
        const uint8_t zeros[8] = {};
        EXPECT_EQ(memcmp(e.identity + 8, zeros, 8), 0);
    }
    // There are no keys, so the length comes from the events alone.
    EXPECT_FLOAT_EQ(animation.length, 1.0f);
    // Writing the time directly leaves the array unsorted and its numbering stale. sortEvents
    // repairs both, so the event moved to the end is numbered 2.
    animation.events[0].time = 5; // out of place: sorted again
    animation.sortEvents();
    EXPECT_EQ(animation.events[2].time, 5.0f);
    EXPECT_EQ(animation.events[2].order, 2u);
    EXPECT_EQ(animation.getStringIndex(stringInterner_hash("never")), -1);
}

TEST_F(KeyframeTest, EventRuns) {
    for (float t : {0.0f, 0.1f, 1.0f, 2.0f}) {
        animation.addEvent(t, "e", "e");
    }
    struct Case {
        float from, to;
        AnimationWrapMode mode;
        std::vector<float> times;
    };
    // Both ends of a range are included, so 1 to 1 returns the event at 1. The length is 2: when
    // Loop crosses the end, the event at 2 itself is not in the result. PingPong folds 2.5 and 3.8
    // to 1.5 and 0.2, and the run between them holds just the event at 1.
    const Case cases[] = {
        {0.5f, 1.5f, None, {1}},
        {1.8f, 0.2f, Loop, {0, 0.1f}}, // across the end: from 0 to the wrapped end
        {1.5f, 0.5f, None, {}},        // backwards
        {0, 2, None, {0, 0.1f, 1, 2}},
        {2.5f, 3.8f, PingPong, {1}}, // 1.5 down to 0.2
        {2.2f, 2.9f, Loop, {}},
        {1, 1, None, {1}},
        {1.2f, 1.2f, None, {}},
    };
    for (const Case& c : cases) {
        std::vector<float> got;
        for (const KeyframeEvent& e : animation.getEvents(c.from, c.to, c.mode)) {
            got.push_back(e.time);
        }
        EXPECT_EQ(got, c.times) << c.from << " to " << c.to << " mode " << int(c.mode);
    }
    animation.wrapMode = Loop;
    EXPECT_EQ(animation.getEvents(1.8f, 0.2f).size(), 2u);
}

TEST_F(KeyframeTest, TracksTextsAndGroups) {
    EXPECT_STREQ(animation.name, "");
    animation.setName("swing");
    // Comparing the pointers shows that the name is the interner's own text and not a separate
    // copy.
    EXPECT_EQ(animation.name, strings.intern("swing"));
    EXPECT_EQ(animation.addTrack("arm", "angle", 4), 0);
    EXPECT_EQ(animation.addTrack("arm", "scale", 5), 1);
    EXPECT_STREQ(animation.getTrackPath(1), "arm");
    EXPECT_STREQ(animation.getTrackPropertyName(1), "scale");
    EXPECT_EQ(animation.getTrackType(0), KeyframeTrackType(4));
    EXPECT_EQ(animation.getTrackGroup(0), nullptr);
    animation.setTrackGroup(1, KeyframeTrackType(9), -2, 300, true);
    const KeyframeTrackGroup* group = animation.getTrackGroup(1);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->first, -2);
    // The numbers are stored as signed bytes: -2 fits, while 300 is 0x12C and keeps its low byte
    // 0x2C, which is 44.
    EXPECT_EQ(group->second, int8_t(300 & 0xFF));
    EXPECT_EQ(group->type, 9);
    EXPECT_EQ(group->flag, 1);
    // A track stores hashes, and its path is looked up when asked for. A hash the interner cannot
    // resolve gives a null pointer and not an empty text, so callers have to check for it.
    animation.tracks[0].pathHash = 12345; // a hash the interner does not hold
    EXPECT_EQ(animation.getTrackPath(0), nullptr);
}

TEST(KeyframeMemory, ArraysGoBackToTheirAllocator) {
    RecordingAllocator memory;
    StringInterner strings;
    MutexedStringInterner shared(&strings);
    {
        KeyframeAnimation a(&shared, &memory.allocator);
        // Reserving first gives keys, tracks and events one block each, and the additions below
        // fit into them. The fourth live block is the groups', allocated by setTrackGroup.
        a.reserveKeyframes(10);
        a.reserveTracks(3);
        a.reserveEvents(2);
        a.addTrack("p", "q", 0);
        a.setTrackGroup(0, KeyframeTrackType(0), 0, 0, false);
        a.addKey(0, 1, 1);
        a.addEvent(0.5f, "t", "i");
        EXPECT_EQ(memory.live.size(), 4u);
        a.dispose();
        EXPECT_TRUE(memory.live.empty());
        // A disposed animation can be filled again: this key takes a new block, which the
        // destructor gives back at the end of the scope.
        a.addKey(0, 2, 2);
    }
    EXPECT_TRUE(memory.live.empty());
}

// ---- The file ----------------------------------------------------------------------

std::string sstt(const std::vector<std::string>& texts) {
    // The table is a 16-byte header, 16 bytes per text and then the texts, each with a closing
    // zero. For "arm", "angle", "hit" and "boom" that is 16 + 64 + 19 = 99 bytes.
    uint32_t total = 16 + 16 * uint32_t(texts.size());
    for (const std::string& t : texts)
        total += uint32_t(t.size()) + 1;
    LeBytes b;
    b.u32(0x54545353).u32(2).u32(uint32_t(texts.size())).u32(total);
    uint32_t offset = 16 + 16 * uint32_t(texts.size());
    for (const std::string& t : texts) {
        // Offsets count from the start of the table, 80, 84, 90 and 94 for those four texts. The
        // stored size leaves out the closing zero, but the next offset has to step over it.
        b.u64(stringInterner_hash(t.c_str())).u32(offset).u32(uint32_t(t.size()));
        offset += uint32_t(t.size()) + 1;
    }
    for (const std::string& t : texts)
        b.raw(t + std::string(1, '\0'));
    return b.bytes;
}

// "swing": two keys of track 0 ("arm" "angle", group 0), one event at 1 s
// (or one at each of `times`) with the text "boom" and the identity "hit".
std::string swingFileWithEvents(int32_t group = 0, const std::vector<float>& times = {1.0f}) {
    LeBytes b;
    b.u64(0x1b8a0919c2dc674dull).text("swing").f32(2.0f).u32(1);
    b.u32(2);
    // A key takes 20 bytes: time, value, incoming and outgoing tangent, the two types, and the
    // track as 16 bits.
    b.f32(0).f32(1).f32(0.5f).f32(-0.5f).i8(2).i8(3).i16(0);
    b.f32(2).f32(3).f32(0).f32(0).i8(0).i8(2).i16(0);
    // A track refers to its texts by hash and to its group by index. There is one group, so a
    // group argument of 1 is out of range.
    b.u32(1).u64(stringInterner_hash("arm")).u64(stringInterner_hash("angle")).i32(4).i32(group);
    b.u32(1).i8(1).i8(2).i8(4).i8(1);
    b.u32(uint32_t(times.size()));
    for (size_t i = 0; i < times.size(); ++i) {
        // An event holds the identity's hash and 8 zero bytes, the index of its text in the table,
        // the time, its number and its kind, padded to 4 bytes. Index 3 is "boom", so the order of
        // the table below must not change.
        b.u64(stringInterner_hash("hit")).u64(0).u32(3).f32(times[i]).u32(uint32_t(i)).u8(3).u8(0).u8(0).u8(0);
    }
    // The animation's name is not in the table, as it is written out at the start of the file.
    b.raw(sstt({"arm", "angle", "hit", "boom"}));
    return b.bytes;
}

TEST_F(KeyframeTest, WriterGivesTheFileByteForByte) {
    // This fills the interner's first place with a text the file does not use. The index of "boom"
    // in memory then differs from the 3 in the file, so the writer has to number the texts anew
    // and leave the unused one out.
    animation.setName("unrelated first");
    animation.setName("swing");
    Keyframe keys[2] = {key(0, 0, 1, 2, 3), key(0, 2, 3, 0, 2)};
    keys[0].inTangent = 0.5f;
    keys[0].outTangent = -0.5f;
    animation.addKeys(keys, 2);
    animation.wrapMode = Loop;
    animation.addTrack("arm", "angle", 4);
    animation.setTrackGroup(0, KeyframeTrackType(4), 1, 2, true);
    animation.addEvent(1, "boom", "hit");
    RecordingSink sink;
    BinaryS11nToken token;
    saveKeyframeAnimation(sink, token, animation);
    EXPECT_EQ(sink.bytes, swingFileWithEvents());
}

TEST(KeyframeFile, LoaderReadsTheFileIntoItsInterner) {
    RecordingAllocator scratch;
    StringInterner strings;
    MutexedStringInterner shared(&strings);
    KeyframeAnimation a(&shared, nullptr);
    BytesSource source(swingFileWithEvents());
    BinaryS11nToken token;
    loadKeyframeAnimation(source, a, token, &scratch.allocator);
    // The source ends exactly at the end of the file, so the loader neither stops early nor asks
    // for more.
    EXPECT_EQ(source.position, int64_t(swingFileWithEvents().size()));
    EXPECT_TRUE(scratch.live.empty()); // the table's block is freed
    // Without this, the check above would also pass if the loader had not used the scratch
    // allocator at all.
    EXPECT_FALSE(scratch.calls.empty());

    EXPECT_STREQ(a.name, "swing");
    EXPECT_EQ(a.name, strings.intern("swing"));
    EXPECT_FLOAT_EQ(a.length, 2.0f);
    EXPECT_EQ(a.wrapMode, Loop);
    ASSERT_EQ(a.keys.count(), 2u);
    EXPECT_EQ(a.keys[0].outType, 3);
    EXPECT_FLOAT_EQ(a.keys[0].inTangent, 0.5f);
    EXPECT_STREQ(a.getTrackPath(0), "arm");
    EXPECT_STREQ(a.getTrackPropertyName(0), "angle");
    EXPECT_EQ(a.getTrackType(0), KeyframeTrackType(4));
    ASSERT_NE(a.getTrackGroup(0), nullptr);
    EXPECT_EQ(a.getTrackGroup(0)->type, 4);
    // The table's texts are interned in order, ahead of the name.
    EXPECT_EQ(strings.find("arm"), 0);
    EXPECT_EQ(strings.find("boom"), 3);
    EXPECT_EQ(strings.find("swing"), 4);
    ASSERT_EQ(a.events.count(), 1u);
    // The interner was empty before the load, so the index in the file and the index in memory
    // agree here.
    EXPECT_EQ(a.events[0].textIndex, 3u);
    EXPECT_EQ(a.getStringIndex(stringInterner_hash("hit")), 2);
    Cache cache(1);
    EXPECT_FLOAT_EQ(a.sampleLinear(2.5f, 0, cache.cache, a.wrapMode), 1.0f); // constant out of key 0

    RecordingSink sink;
    // Saving what was loaded must give the same bytes again, so nothing the file holds is lost on
    // the way through memory.
    saveKeyframeAnimation(sink, token, a);
    EXPECT_EQ(sink.bytes, swingFileWithEvents());
}

// getEvents searches the stored events by time: files in time order (ties
// included) load and answer every range.
TEST(KeyframeFile, EventsInTimeOrderLoad) {
    const std::vector<float> orders[] = {{}, {0.5f, 1.0f}, {1.0f, 1.0f}, {0.0f, 0.5f, 2.0f}};
    for (const std::vector<float>& times : orders) {
        SCOPED_TRACE(times.size());
        StringInterner strings;
        MutexedStringInterner shared(&strings);
        KeyframeAnimation a(&shared, nullptr);
        BytesSource source(swingFileWithEvents(0, times));
        BinaryS11nToken token;
        loadKeyframeAnimation(source, a, token, nullptr);
        EXPECT_EQ(a.getEvents(0.0f, 2.0f, None).size(), times.size());
        // The upper end of a range is included, so an event at exactly 1 second counts, and both
        // of two tied ones do.
        size_t inFirstSecond = size_t(std::count_if(times.begin(), times.end(), [](float t) { return t <= 1.0f; }));
        EXPECT_EQ(a.getEvents(0.0f, 1.0f, None).size(), inFirstSecond);
    }
}

TEST(KeyframeFile, BrokenFilesAreFatal) {
    std::string otherChunk = swingFileWithEvents();
    // Byte 7 is the last of the 8-byte chunk type at the start of the file, so one changed bit
    // there is enough to make it another type.
    otherChunk[7] ^= 0x40;
    // The cut falls inside the table's last text: of "boom" and its closing zero, two bytes are
    // left.
    const std::string truncated = swingFileWithEvents().substr(0, swingFileWithEvents().size() - 3);
    struct Broken {
        const char* name;
        std::string bytes;
        const char* message;
    };
    // NaN compares false with everything, so a check that merely looks for a time smaller than the
    // one before would let it pass. It is tried as the single event, which has no neighbour to
    // compare with, and after a valid one.
    const Broken cases[] = {
        {"other chunk", otherChunk, "Unexpected chunk type.*"},
        {"truncated", truncated, "Read error"},
        {"group out of range", swingFileWithEvents(1), "Invalid keyframe animation"},
        {"events out of order", swingFileWithEvents(0, {1.0f, 0.5f}), "Invalid keyframe animation: events out of time order"},
        {"event at NaN", swingFileWithEvents(0, {NAN}), "Invalid keyframe animation: events out of time order"},
        {"later event at NaN", swingFileWithEvents(0, {0.5f, NAN}), "Invalid keyframe animation: events out of time order"},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.name);
        // The body runs in a child process, so it builds its own interner and animation there. The
        // message is a regular expression, which is why its brackets are escaped.
        EXPECT_DEATH(
            {
                quietFatalReports();
                StringInterner strings;
                MutexedStringInterner shared(&strings);
                KeyframeAnimation a(&shared, nullptr);
                BytesSource source(c.bytes);
                BinaryS11nToken token;
                loadKeyframeAnimation(source, a, token, nullptr);
            },
            std::string("FATAL\\[") + c.message + "\\]");
    }
}

// A count is checked against the bytes left before its array is reserved:
// a short file claiming a million keys (20 MB) or tracks is refused without
// asking for that memory. The allocator stops on any request past 64 KiB.
TEST(KeyframeFile, CountsPastTheFileAreRefusedBeforeReserving) {
    static YlAllocator capped{
        [](void*, uint64_t size, uint64_t) -> void* {
            if (size > 65536) {
                // A request this large ends with a message other than the one expected below, so
                // reserving before checking fails the test.
                ylErr_callFatalHandler("", 0, "Asked for %llu bytes", static_cast<unsigned long long>(size));
            }
            // malloc(0) may return null, which would look like a failed allocation, so one byte is
            // asked for instead.
            return malloc(size ? size : 1);
        },
        [](void*, void* block, uint64_t) { free(block); }, nullptr, 0};
    // The arrays before `empty` hold nothing; then a count with little after it.
    auto claiming = [](int empty, uint32_t count) {
        LeBytes b;
        b.u64(0x1b8a0919c2dc674dull).text("swing").f32(2.0f).u32(1);
        // Each earlier array gets a count of 0 and takes no further bytes, which puts the claimed
        // count at the array under test.
        for (int i = 0; i < empty; ++i) {
            b.u32(0);
        }
        // Eight bytes follow the count, far too few for either number tried, even for groups at 4
        // bytes each.
        b.u32(count).u32(0).u32(0);
        return b.bytes;
    };
    const char* arrays[] = {"keys", "tracks", "groups", "events"};
    for (int which = 0; which < 4; ++which) {
        // A million keys come to about 20 MB. 0xFFFFFFFF times the size of a key does not fit in
        // 32 bits and would be -1 as a signed number, so the check has to hold without wrapping
        // around.
        for (uint32_t count : {1u << 20, 0xFFFFFFFFu}) {
            SCOPED_TRACE(std::string(arrays[which]) + " " + std::to_string(count));
            EXPECT_DATA_ERROR(
                {
                    StringInterner strings;
                    MutexedStringInterner shared(&strings);
                    KeyframeAnimation a(&shared, &capped);
                    BytesSource source(claiming(which, count));
                    BinaryS11nToken token;
                    loadKeyframeAnimation(source, a, token, nullptr);
                },
                "Invalid keyframe animation: more elements than the file holds");
        }
    }
    // A count the file holds still loads (here none).
    StringInterner strings;
    MutexedStringInterner shared(&strings);
    KeyframeAnimation a(&shared, &capped);
    LeBytes b;
    // All four counts are 0 and an empty text table follows, the smallest file of this kind used
    // here. It loads through the same capped allocator.
    b.u64(0x1b8a0919c2dc674dull).text("swing").f32(2.0f).u32(1).u32(0).u32(0).u32(0).u32(0);
    b.raw(sstt({}));
    BytesSource source(b.bytes);
    BinaryS11nToken token;
    loadKeyframeAnimation(source, a, token, nullptr);
    EXPECT_EQ(a.keys.count(), 0u);
}

} // namespace
