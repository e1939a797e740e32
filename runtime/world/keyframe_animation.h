// Curves over time: scalar tracks of keys sampled with linear, constant or
// cubic Hermite interpolation, up to four consecutive tracks at once for
// vectors and quaternions, with timed events. Tracks name what they animate by
// the hashes of two texts (a path and a property) held in a string interner
// shared by all animations of a loader. A caller's KeyframeCache remembers the
// segment each track sampled last, so sampling at steadily advancing times
// searches nothing.
//
// Keys are kept sorted by track, then time; every lookup relies on that order.
// Texts go through the shared interner's mutex; everything else of a loaded
// animation is read-only, and a cache serves one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "yl_core/dynarray.h"
#include "yl_core/s11n_types.h"
#include "yl_core/string_interner.h"
#include "yl_core/yl_math_types.h"

namespace yorla {

class ByteSource;
class S11nToken;

enum class AnimationWrapMode : uint8_t {
    None = 0,     // times as they are: the first key holds before a track, the last after it
    Loop = 1,     // t - L x trunc(t / L)
    PingPong = 2, // forwards, then backwards
};

// Stored and returned, never interpreted.
enum class KeyframeTrackType : uint32_t {};

// Interpolation types of a key's sides; any other value is cubic Hermite.
enum KeyframeInterpolationType : int8_t {
    KeyframeInterpolation_Linear = 2,
    KeyframeInterpolation_Constant = 3, // the earlier key's value holds until the next key
};

struct Keyframe {
    float time; // seconds
    float value;
    float inTangent;  // slope arriving here (this key ends a segment)
    float outTangent; // slope leaving here (this key starts a segment)
    int8_t inType;
    int8_t outType;
    int16_t track; // -1 in a cache: no key
};

struct KeyframeTrack {
    uint64_t pathHash; // hashes of texts in the animation's interner
    uint64_t propertyHash;
    KeyframeTrackType type;
    int32_t group; // -1: none
};

struct KeyframeTrackGroup {
    int8_t first;
    int8_t second;
    int8_t type;
    int8_t flag;
};

struct KeyframeEvent {
    uint8_t identity[16]; // the identity text's hash in the first 8 bytes (little-endian), zeros after
    uint32_t textIndex;   // for events added in code: the text's index in the interner
    float time;
    uint32_t order; // position in the time-sorted events
    uint8_t kind;
    uint8_t padding[3];
};

static_assert(sizeof(Keyframe) == 20);
static_assert(sizeof(KeyframeTrack) == 24);
static_assert(sizeof(KeyframeTrackGroup) == 4);
static_assert(sizeof(KeyframeEvent) == 32);

// The records' layouts in the file, for readers and writers.
inline constexpr PODElement k_podKeyframeElements[] = {
    {4, PODElement::Float, 32}, {2, PODElement::Signed, 8}, {1, PODElement::Signed, 16}};
inline constexpr PODDescription k_podKeyframe = {3, k_podKeyframeElements};
// The earlier name, kept for code that still uses it.
inline constexpr const PODDescription& POD_Keyframe = k_podKeyframe;
inline constexpr PODElement PODElements_KeyframeTrack[] = {{2, PODElement::Unsigned, 64},
                                                           {2, PODElement::Signed, 32}};
inline constexpr PODDescription POD_KeyframeTrack = {2, PODElements_KeyframeTrack};
inline constexpr PODElement PODElements_KeyframeTrackGroup[] = {{4, PODElement::Signed, 8}};
inline constexpr PODDescription POD_KeyframeTrackGroup = {1, PODElements_KeyframeTrackGroup};
inline constexpr PODElement PODElements_KeyframeEvent[] = {
    {2, PODElement::Unsigned, 64}, {1, PODElement::Unsigned, 32}, {1, PODElement::Float, 32},
    {1, PODElement::Unsigned, 32}, {1, PODElement::Unsigned, 8},  {3, PODElement::Padding, 8}};
inline constexpr PODDescription POD_KeyframeEvent = {6, PODElements_KeyframeEvent};

// The segment a track sampled last: copies of its two keys and their indices.
// A new entry holds two keys with track -1 and both indices -1.
struct KeyframeCacheEntry {
    Keyframe earlier;
    Keyframe later;
    int32_t earlierIndex;
    int32_t laterIndex;
};

// One entry per track index that is ever sampled; owned by the caller, valid
// for one animation.
struct KeyframeCache {
    KeyframeCacheEntry* entries;
};

// Writes `count` channels into values from each channel's earlier and later
// key (either may be null) at the wrapped time.
typedef void (*KeyframeInterpolation)(float time, float* values, int count, const Keyframe* const* earlier,
                                      const Keyframe* const* later);

class KeyframeAnimation {
public:
    static constexpr uint64_t k_assetType = 0x1b8a0919c2dc674dull;
    static constexpr int k_maxChannels = 4;

    // Empty arrays on the allocator (null: the default one); the interner is
    // shared, not owned.
    KeyframeAnimation(MutexedStringInterner* interner, YlAllocator* allocator);
    ~KeyframeAnimation();
    KeyframeAnimation(const KeyframeAnimation&) = delete;
    KeyframeAnimation& operator=(const KeyframeAnimation&) = delete;

    // Frees the four arrays.
    void dispose();
    void setName(const char* text);
    // For all four arrays, before anything is added.
    void setAllocator(YlAllocator* allocator);
    void reserveKeyframes(uint32_t n);
    // Tracks and track groups.
    void reserveTracks(uint32_t n);
    void reserveEvents(uint32_t n);

    // Interns both texts; no group. Returns the track's index.
    int16_t addTrack(const char* path, const char* property, int type);
    // Appends a group of the values (8 bits each) and gives it to the track.
    void setTrackGroup(int16_t track, KeyframeTrackType type, int first, int second, bool flag);
    // The texts of the track's hashes, or null.
    const char* getTrackPath(int16_t track) const;
    const char* getTrackPropertyName(int16_t track) const;
    KeyframeTrackType getTrackType(int16_t track) const;
    // Null when the track has no group.
    const KeyframeTrackGroup* getTrackGroup(int16_t track) const;

    // A linear key. Before the length, every key is sorted again; at or after
    // it the key stays last and the length follows it, so keys appended track
    // by track in time order need no sort (a key of an earlier track is then
    // not sorted into place).
    void addKey(int16_t track, float time, float value);
    // Appends the keys as they are, then sorts all keys; the length grows to the latest time.
    void addKeys(const Keyframe* keys, size_t n);
    float getKeyValue(int index) const;
    // The first key of the track at the time (within 1e-5, absolute or
    // relative), or -1.
    int getKeyframeIndex(float time, int16_t track) const;
    // From key `start` on: the last key of the track at or before the time, or
    // the first one found when that is already later; -1 when the track has no
    // key from start on.
    int getPreviousKeyframeIndex(float time, int16_t track, int start) const;
    // From key `start` on: the first key of the track after the time, or -1.
    int getNextKeyframeIndex(float time, int16_t track, int start) const;

    // Keeps the events sorted by time (stably) and their order fields their
    // positions; the length grows to the time. The identity must not be null.
    void addEvent(float time, const char* text, const char* identity);
    void sortEvents();
    // The run of events whose times lie in [from, to] after wrapping both; an
    // interval that crosses the end gives, in loop mode, the events from 0 to
    // the wrapped end, in mode None nothing.
    std::span<const KeyframeEvent> getEvents(float from, float to, AnimationWrapMode mode) const;
    std::span<const KeyframeEvent> getEvents(float from, float to) const;

    // The index in the interner of the text with that hash, or -1.
    int getStringIndex(uint64_t hash) const;

    // Sampling of `count` (at most 4) consecutive tracks from `track`. A track
    // with no key stops the program: "Keyframe not found".
    void sampleLinear(float time, int16_t track, float* values, int count, KeyframeCache& cache,
                      AnimationWrapMode mode) const;
    void sampleLinear(float time, int16_t track, float* values, int count, KeyframeCache& cache) const;
    float sampleLinear(float time, int16_t track, KeyframeCache& cache, AnimationWrapMode mode) const;
    // Four tracks as x, y, z, w, interpolated the short way and normalised.
    void sampleQuaternion(float time, int16_t track, Quat* out, KeyframeCache& cache,
                          AnimationWrapMode mode) const;
    // values[i] = values[i] x keepWeight + sample[i] x sampleWeight.
    void mixLinear(float time, int16_t track, float* values, int count, KeyframeCache& cache,
                   AnimationWrapMode mode, float sampleWeight, float keepWeight) const;
    // blend 0: the sample replaces q; otherwise q moves towards it by the
    // weight, the short way, and is normalised.
    void mixQuaternion(float time, int16_t track, Quat& q, KeyframeCache& cache, AnimationWrapMode mode,
                       float weight, float blend) const;
    // The step behind them all: wraps the time, finds each channel's segment
    // through the cache and interpolates. Length 0 writes zeros.
    void implSample(float time, int16_t track, std::span<float> out, KeyframeCache& cache,
                    AnimationWrapMode mode, KeyframeInterpolation interpolate) const;

    static void interpolateLinear(float time, float* values, int count, const Keyframe* const* earlier,
                                  const Keyframe* const* later);
    // On four channels with the first channel's key times; tangents and types play no part.
    static void interpolateQuaternion(float time, float* values, int count, const Keyframe* const* earlier,
                                      const Keyframe* const* later);

    AnimationWrapMode wrapMode = AnimationWrapMode::None; // the default of the short forms
    MutexedStringInterner* interner;
    DynArray<Keyframe> keys;
    DynArray<KeyframeTrack> tracks;
    DynArray<KeyframeTrackGroup> groups;
    DynArray<KeyframeEvent> events;
    const char* name = ""; // interned
    float length = 0.0f;   // seconds: the latest key or event time, or the stored length
    // Whether the keys are in (track, time) order with no NaN time, kept by
    // the functions above: key searches are then binary, else linear scans.
    // Whoever writes `keys` directly sets it with keyframe_keysInOrder.
    bool keysInOrder = true;
};

// Whether every key's (track, time) is at or after the one before it.
bool keyframe_keysInOrder(const DynArray<Keyframe>& keys);

// Reads the asset's chunk into an empty animation: name, length, default wrap
// mode, keys, tracks, groups and events as stored, then the "SSTT" table of
// texts (through `scratch`, null: the default allocator), each interned in
// order. A chunk of another type, a short stream or a track whose group lies
// outside the groups stops the program.
void loadKeyframeAnimation(ByteSource& source, KeyframeAnimation& animation, S11nToken& token,
                           YlAllocator* scratch);

} // namespace yorla
