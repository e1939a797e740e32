/*
 * Builds, loads and searches the keys, tracks and events of an animation. Both ways of filling it,
 * by the add functions or from a file, end by recording in keysInOrder whether the keys are sorted
 * by track and time. The key searches read that flag to choose between a galloping binary search
 * and a linear scan, so any change to the keys has to refresh it. Events have no such flag: they
 * must be sorted by time before getEvents runs, which addEvent ensures by sorting and the loader
 * by refusing unsorted files.
 */
#include "world/keyframe_animation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "world/keyframe_animation_internal.h"
#include "yl_core/s11n.h"
#include "yl_core/sort.h"
#include "yl_core/string_table.h"
#include "yl_runtime/yl_error.h"

namespace yorla {

KeyframeAnimation::KeyframeAnimation(MutexedStringInterner* shared, YlAllocator* allocator)
    : interner(shared), keys(allocator), tracks(allocator), groups(allocator), events(allocator) {}

KeyframeAnimation::~KeyframeAnimation() {
    dispose();
}

void KeyframeAnimation::dispose() {
    keys.dispose();
    // An empty list counts as ordered. addKey's append path only combines its test with the old
    // flag, so a false left here would stick to the next keys.
    keysInOrder = true;
    tracks.dispose();
    groups.dispose();
    events.dispose();
}

void KeyframeAnimation::setName(const char* text) {
    name = interner->intern(text);
}

void KeyframeAnimation::setAllocator(YlAllocator* allocator) {
    *keys.allocatorField() = allocator;
    *tracks.allocatorField() = allocator;
    *groups.allocatorField() = allocator;
    *events.allocatorField() = allocator;
}

void KeyframeAnimation::reserveKeyframes(uint32_t n) {
    keys.reserve(n);
}

void KeyframeAnimation::reserveTracks(uint32_t n) {
    tracks.reserve(n);
    groups.reserve(n);
}

void KeyframeAnimation::reserveEvents(uint32_t n) {
    events.reserve(n);
}

// ---- Tracks ---------------------------------------------------------------------

int16_t KeyframeAnimation::addTrack(const char* path, const char* property, int type) {
    uint64_t pathHash = interner->internHash(path);
    uint64_t propertyHash = interner->internHash(property);
    tracks.push_back({pathHash, propertyHash, KeyframeTrackType(type), -1});
    // The accessors cast back through uint16_t, which undoes the sign: index 40000 is returned as
    // -25536 and read as 40000 again.
    return int16_t(tracks.count() - 1);
}

void KeyframeAnimation::setTrackGroup(int16_t track, KeyframeTrackType type, int first, int second,
                                      bool flag) {
    // A second call for the same track appends another group and leaves the earlier one in place,
    // so the group indices of other tracks stay right.
    groups.push_back({int8_t(first), int8_t(second), int8_t(type), int8_t(flag)});
    tracks[uint16_t(track)].group = int32_t(groups.count() - 1);
}

const char* KeyframeAnimation::getTrackPath(int16_t track) const {
    return interner->findString(tracks[uint16_t(track)].pathHash);
}

const char* KeyframeAnimation::getTrackPropertyName(int16_t track) const {
    return interner->findString(tracks[uint16_t(track)].propertyHash);
}

KeyframeTrackType KeyframeAnimation::getTrackType(int16_t track) const {
    return tracks[uint16_t(track)].type;
}

const KeyframeTrackGroup* KeyframeAnimation::getTrackGroup(int16_t track) const {
    int32_t group = tracks[uint16_t(track)].group;
    // The result points into the groups array, so it holds only until that array grows or is
    // disposed.
    return group < 0 ? nullptr : &groups[uint32_t(group)];
}

int KeyframeAnimation::getStringIndex(uint64_t hash) const {
    return interner->findIndex(hash);
}

// ---- Keys -----------------------------------------------------------------------

// Track, then time; a time that compares unordered counts as smaller.
static bool sort_isSmaller(const Keyframe& a, const Keyframe& b) {
    return a.track < b.track || (a.track == b.track && !(a.time >= b.time));
}

// Bubble sort whose passes end at the previous pass's last swap; stable.
template <class T, class Greater> static void sort_bubble(T* items, uint32_t count, Greater greater) {
    // Everything from the last swap on is already in place. For 1, 2, 4, 3 the first pass swaps at
    // i = 3, the second covers three items without a swap, and end becomes 0. Sorted input takes
    // one pass, while a small item at the back moves forward one place per pass. The end shrinks
    // with each pass, so the loop ends even when NaN makes the comparison inconsistent.
    uint32_t end = count;
    while (end >= 2) {
        uint32_t lastSwap = 0;
        for (uint32_t i = 1; i < end; ++i) {
            if (greater(items[i - 1], items[i])) {
                std::swap(items[i - 1], items[i]);
                lastSwap = i;
            }
        }
        end = lastSwap;
    }
}

static bool keyAfter(const Keyframe& a, const Keyframe& b) {
    return a.track > b.track || (a.track == b.track && a.time > b.time);
}

// False for a NaN time of key (the one before was checked before it).
static bool keyInOrder(const Keyframe& before, const Keyframe& key) {
    return (before.track < key.track && key.time == key.time) ||
           (before.track == key.track && before.time <= key.time);
}

bool keyframe_keysInOrder(const DynArray<Keyframe>& keys) {
    for (uint32_t i = 1; i < keys.count(); ++i) {
        if (!keyInOrder(keys[i - 1], keys[i])) {
            return false;
        }
    }
    // The loop tests the time of each key but the first, so a NaN there has to be caught here.
    return keys.empty() || keys[0].time == keys[0].time;
}

void KeyframeAnimation::addKey(int16_t track, float time, float value) {
    keys.push_back(
        {time, value, 0.0f, 0.0f, KeyframeInterpolation_Linear, KeyframeInterpolation_Linear, track});
    // A key before the length may belong anywhere, so the whole list is sorted and tested again.
    if (time < length) {
        sort_quick(keys.begin(), keys.end(), sort_isSmaller);
        keysInOrder = keyframe_keysInOrder(keys);
    } else {
        length = std::max(time, length);
        uint32_t n = keys.count();
        // The old flag covers the earlier keys, so only the new last pair needs a test. Appending
        // a key of track 0 behind one of track 1 turns the flag false, and it stays false until a
        // later call tests the whole list.
        keysInOrder = keysInOrder && (n == 1 ? time == time : keyInOrder(keys[n - 2], keys[n - 1]));
    }
}

void KeyframeAnimation::addKeys(const Keyframe* added, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        length = std::max(added[i].time, length);
    }
    if (n) {
        keys.add(added, uint32_t(n));
    }
    sort_bubble(keys.data(), keys.count(), keyAfter);
    // keyAfter is false for a NaN time, so the sort can leave keys around it out of order. The
    // flag is therefore tested, not simply set to true.
    keysInOrder = keyframe_keysInOrder(keys);
}

float KeyframeAnimation::getKeyValue(int index) const {
    return keys[uint32_t(index)].value;
}

static bool timesEqual(float a, float b) {
    float difference = std::fabs(a - b);
    // The absolute bound rules for times below 1, the relative one above: 100 and 100.0005 are
    // equal because the bound there is 0.001, while 0.5 and 0.5005 are not.
    return difference <= 0.00001f || difference <= 0.00001f * std::max(std::fabs(a), std::fabs(b));
}

int KeyframeAnimation::getKeyframeIndex(float time, int16_t track) const {
    // Looks at the keys one by one without using their order, so it works whatever keysInOrder
    // says.
    for (uint32_t i = 0; i < keys.count(); ++i) {
        if (keys[i].track == track && timesEqual(keys[i].time, time)) {
            return int(i);
        }
    }
    return -1;
}

// Calls visit(i) for the keys of the track from `start` on, in order: keys of
// smaller tracks are skipped, the first key of a larger track ends the scan,
// and so does visit returning false.
template <class Visit>
static void scanTrack(const DynArray<Keyframe>& keys, int16_t track, int start, Visit visit) {
    for (uint32_t i = uint32_t(std::max(start, 0)); i < keys.count(); ++i) {
        if (keys[i].track < track) {
            continue;
        }
        if (keys[i].track > track || !visit(int(i))) {
            return;
        }
    }
}

// The first index from `from` on whose key is not `before` (a predicate that
// holds for a prefix of the keys): probes 1, 2, 4, ... keys ahead, then
// halves, so a key near `from` costs few steps and a far one log n.
template <class Before>
static uint32_t gallop(const Keyframe* keys, uint32_t from, uint32_t count, Before before) {
    // Example: from 10, with the predicate true up to key 14, the probes hit 10, 11, 13 and 17.
    // Key 17 fails, which leaves lo = 14 and hi = 17, and the halving returns 15.
    uint32_t lo = from;
    uint32_t hi = from;
    for (uint32_t step = 1; hi < count && before(keys[hi]); step *= 2) {
        lo = hi + 1;
        // Comparing the remaining distance with the step clamps hi to count without computing a
        // sum beyond it.
        hi = count - hi > step ? hi + step : count;
    }
    return uint32_t(std::partition_point(keys + lo, keys + hi, before) - keys);
}

// On ordered keys: from `from` on, the first key of the track and the first
// key after the ones of the track at or before the time (the scan's stops).
static void trackRun(const DynArray<Keyframe>& keys, int16_t track, float time, uint32_t from, uint32_t* first,
                     uint32_t* later) {
    *first = gallop(keys.data(), from, keys.count(), [track](const Keyframe& k) { return k.track < track; });
    *later = gallop(keys.data(), *first, keys.count(),
                    [track, time](const Keyframe& k) { return k.track == track && !(k.time > time); });
}

int KeyframeAnimation::getPreviousKeyframeIndex(float time, int16_t track, int start) const {
    // A negative start finds nothing here, whereas getNextKeyframeIndex treats it as 0.
    if (start < 0 || uint32_t(start) >= keys.count()) {
        return -1;
    }
    if (keysInOrder) {
        uint32_t first, later;
        trackRun(keys, track, time, uint32_t(start), &first, &later);
        // With the track's keys at indices 5, 6, 7 and times 0, 1, 2, time 1.5 gives first = 5 and
        // later = 7, so the result is 6. At time -1 both are 5, and the line below returns 5, the
        // key still to come.
        if (later > first) {
            return int(later - 1);
        }
        // An empty run means either that the track starts after the time or that it has no key
        // from start on; the track test tells these apart.
        return first < keys.count() && keys[first].track == track ? int(first) : -1;
    }
    int found = -1;
    int firstLater = -1;
    scanTrack(keys, track, start, [&](int i) {
        if (keys[uint32_t(i)].time > time) {
            firstLater = i;
            return false;
        }
        found = i;
        return true;
    });
    return found == -1 ? firstLater : found; // the first one found may already be later
}

int KeyframeAnimation::getNextKeyframeIndex(float time, int16_t track, int start) const {
    if (keysInOrder) {
        if (start >= int(keys.count())) {
            return -1;
        }
        uint32_t first, later;
        trackRun(keys, track, time, uint32_t(std::max(start, 0)), &first, &later);
        // later can also be the end of the list or the first key of another track, hence both
        // tests. A key exactly at the time is not the next one, as the run includes it.
        return later < keys.count() && keys[later].track == track ? int(later) : -1;
    }
    int next = -1;
    scanTrack(keys, track, start, [&](int i) {
        if (keys[uint32_t(i)].time > time) {
            next = i;
            return false;
        }
        return true;
    });
    return next;
}

// ---- Events ---------------------------------------------------------------------

static bool eventAfter(const KeyframeEvent& a, const KeyframeEvent& b) {
    return a.time > b.time;
}

void KeyframeAnimation::sortEvents() {
    sort_bubble(events.data(), events.count(), eventAfter);
    // Sorting moves events, so their order fields are rewritten from their final positions.
    for (uint32_t i = 0; i < events.count(); ++i) {
        events[i].order = i;
    }
}

void KeyframeAnimation::addEvent(float time, const char* text, const char* identity) {
    KeyframeEvent event{};
    uint64_t hash = interner->internHash(identity);
    // The event was zeroed above, so the eight identity bytes after the hash stay zero.
    memcpy(event.identity, &hash, sizeof(hash));
    event.textIndex = uint32_t(interner->internIndex(text));
    event.time = time;
    event.kind = 3;
    events.push_back(event);
    sortEvents();
    if (time > length) {
        length = time;
    }
}

std::span<const KeyframeEvent> KeyframeAnimation::getEvents(float from, float to,
                                                            AnimationWrapMode mode) const {
    // Loop wrapping divides by the length, so a length of 0 has to leave before it.
    if (length == 0.0f || events.empty()) {
        return {};
    }
    from = keyframe_wrapTime(from, length, mode);
    to = keyframe_wrapTime(to, length, mode);
    float lo = from, hi = to;
    // Both times are wrapped by now. With length 4 in loop mode, 3 to 5 becomes 3 to 1 and the
    // search covers 0 to 1. In PingPong, wrapped times 3 and 2 are swapped to search 2 to 3. Mode
    // None leaves lo above hi.
    if (from > to) {
        hi = mode == AnimationWrapMode::PingPong ? from : to;
        lo = mode == AnimationWrapMode::Loop ? 0.0f : mode == AnimationWrapMode::PingPong ? to : from;
    }
    const KeyframeEvent* begin = std::lower_bound(events.begin(), events.end(), lo,
                                                  [](const KeyframeEvent& e, float t) { return e.time < t; });
    // Both ends are inclusive, so an event at 1 is returned for 0 to 1 and again for 1 to 2. The
    // search starts at begin, so when lo is above hi it stops there at once and the run is empty.
    const KeyframeEvent* end =
        std::upper_bound(begin, events.end(), hi, [](float t, const KeyframeEvent& e) { return t < e.time; });
    if (begin >= end) {
        return {};
    }
    // The span views the events array itself, so adding or sorting events invalidates it.
    return {begin, size_t(end - begin)};
}

std::span<const KeyframeEvent> KeyframeAnimation::getEvents(float from, float to) const {
    return getEvents(from, to, wrapMode);
}

// ---- Reading --------------------------------------------------------------------

static constexpr uint64_t k_nameCapacity = 512;

static uint32_t readU32(ByteSource& source, S11nToken& token) {
    uint32_t value = 0;
    s11nIntArray(source, token, &value, 1, sizeof(value), false);
    return value;
}

template <class T>
static void readArray(ByteSource& source, S11nToken& token, DynArray<T>& array,
                      const PODDescription& layout) {
    uint32_t n = readU32(source, token);
    // Each element takes at least a byte of the file: a larger count would
    // reserve up to 100 GB for a file that cannot fill it.
    if (int64_t(n) > source.size() - source.position) {
        // The handler must not return, because the resize below uses the same count.
        ylErr_callDataErrorHandler("Invalid keyframe animation: more elements than the file holds");
    }
    array.resize(n);
    token.readPOD(source, array.data(), n, layout);
}

void loadKeyframeAnimation(ByteSource& source, KeyframeAnimation& animation, S11nToken& token,
                           YlAllocator* scratch) {
    uint32_t marker = s11nChunkBegin(KeyframeAnimation::k_assetType, source, token);
    char name[k_nameCapacity];
    token.readString(source, name, sizeof(name));
    float length = 0.0f;
    s11nFloatArray(source, token, &length, 1, sizeof(length));
    animation.length = length;
    animation.wrapMode = AnimationWrapMode(uint8_t(readU32(source, token)));
    readArray(source, token, animation.keys, k_podKeyframe);
    // Keys out of order are accepted, unlike events: they only switch the searches to linear
    // scans.
    animation.keysInOrder = keyframe_keysInOrder(animation.keys);
    readArray(source, token, animation.tracks, POD_KeyframeTrack);
    readArray(source, token, animation.groups, POD_KeyframeTrackGroup);
    readArray(source, token, animation.events, POD_KeyframeEvent);
    // getTrackGroup hands out the group a track names.
    for (const KeyframeTrack& track : animation.tracks) {
        // Only the upper bound is tested, since getTrackGroup takes any negative group as none.
        if (track.group >= int32_t(animation.groups.count())) {
            ylErr_callDataErrorHandler("Invalid keyframe animation");
        }
    }
    // getEvents searches the events by time: they must come sorted, no NaN.
    for (uint32_t i = 0; i < animation.events.count(); ++i) {
        float time = animation.events[i].time;
        // A NaN would pass the less-than test, so it needs its own. Equal times are allowed.
        if (std::isnan(time) || (i > 0 && time < animation.events[i - 1].time)) {
            ylErr_callDataErrorHandler("Invalid keyframe animation: events out of time order");
        }
    }

    StringTable texts;
    StringTableS11n::load(source, texts, scratch);
    // One lock covers the whole table, so its texts go in without another animation's texts
    // between them.
    StringInterner* interner = animation.interner->lock();
    for (uint32_t i = 0; i < texts.count(); ++i) {
        interner->intern(texts.at(int(i)));
    }
    animation.interner->unlock(interner);
    // setName goes through the shared interner itself, so it comes after the unlock. It also
    // replaces the local buffer with the interned text, which outlives this function.
    animation.setName(name);
    s11nChunkEnd(marker, source, token);
    texts.dispose();
}

} // namespace yorla
