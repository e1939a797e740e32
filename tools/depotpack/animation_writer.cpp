/*
 * Serializes sprite and keyframe animations, each as one chunk, through the token and sink the
 * caller passes. Arrays go out as an element count followed by the elements. Values that depend on
 * how the data lies in memory are first rebuilt in local copies, so the animation passed in stays
 * unchanged: payload offsets for sprite events, text indices for keyframe events. The marker
 * returned when a chunk is begun has to be handed back when it is ended, after the last field.
 */
#include "depotpack/animation_writer.h"

#include <cstring>

#include "world/keyframe_animation.h"
#include "world/sprite_animation.h"
#include "yl_core/s11n.h"
#include "yl_core/string_interner_s11n.h"
#include "yl_core/string_table.h"

namespace yorla {

static void writeU32(ByteSink& sink, S11nToken& token, uint32_t value, const char* name) {
    s11nIntArray(sink, token, &value, 1, sizeof(value), false, name);
}

// ---- Sprite animations ------------------------------------------------------------

static uint32_t payloadWords(const SpriteAnimation& animation, const SpriteAnimation::Event& event) {
    // The count is copied out with memcpy because the payload is addressed by byte offset; the
    // event's dataOffset must leave at least four readable bytes.
    uint32_t words;
    memcpy(&words, animation.eventData.data() + event.dataOffset, sizeof(words));
    return words;
}

void saveSpriteAnimation(ByteSink& sink, S11nToken& token, const SpriteAnimation& animation) {
    uint32_t marker = s11nChunkBegin(SpriteAnimation::k_assetType, sink, token);
    uint32_t n = animation.sprites.count();
    writeU32(sink, token, n, "numSprites");
    // A sprite is two 32-bit words, so n sprites are written as 2n elements while numSprites stays
    // n.
    s11nIntArray(sink, token, animation.sprites.data(), uint64_t(n) * 2, sizeof(uint32_t), false, "sprites");
    writeU32(sink, token, animation.frames.count(), "numFrames");
    s11nIntArray(sink, token, animation.frames.data(), animation.frames.count(), sizeof(uint32_t), false,
                 "frames");
    writeU32(sink, token, animation.animations.count(), "numAnimations");
    token.writePOD(sink, animation.animations.data(), animation.animations.count(),
                   POD_SpriteAnimationAnimation, "animations");

    // The events are rebuilt with offsets for payloads packed from 0. A payload of w words takes 8
    // * (w + 1) bytes, so two events with w = 2 and w = 0 get the offsets 0 and 24, and
    // eventDataSize becomes 32.
    DynArray<SpriteAnimation::Event> events;
    uint32_t offset = 0;
    for (const SpriteAnimation::Event& event : animation.events) {
        events.push_back({offset, event.frameIndex, event.type});
        offset += uint32_t(sizeof(uint64_t)) * (payloadWords(animation, event) + 1);
    }
    writeU32(sink, token, events.count(), "numEvents");
    token.writePOD(sink, events.data(), events.count(), POD_SpriteAnimationEvent, "events");
    writeU32(sink, token, offset, "eventDataSize");
    DynArray<uint64_t> words;
    // The payloads must follow in the same event order that gave out the offsets above, or the
    // offsets would point at the wrong ones.
    for (const SpriteAnimation::Event& event : animation.events) {
        uint32_t w = payloadWords(animation, event);
        words.resize(w);
        // An event without words still writes its count of 0; the copy is skipped because an empty
        // array need not have storage.
        if (w) {
            memcpy(words.data(), animation.eventData.data() + event.dataOffset + sizeof(uint64_t),
                   sizeof(uint64_t) * w);
        }
        writeU32(sink, token, w, "numWords");
        s11nIntArray(sink, token, words.data(), w, sizeof(uint64_t), false, "words");
    }
    StringInternerS11n::save(sink, token, animation.names);
    s11nChunkEnd(marker, sink, token);
}

// ---- Keyframe animations ------------------------------------------------------------

template <class T>
static void writeArray(ByteSink& sink, S11nToken& token, const DynArray<T>& array,
                       const PODDescription& layout, const char* countName, const char* name) {
    writeU32(sink, token, array.count(), countName);
    token.writePOD(sink, array.data(), array.count(), layout, name);
}

// Interns the text of the hash, when the shared interner holds one.
static void addText(StringInterner& table, const StringInterner& shared, uint64_t hash) {
    if (const char* text = shared.findString(hash)) {
        table.intern(text);
    }
}

void saveKeyframeAnimation(ByteSink& sink, S11nToken& token, const KeyframeAnimation& animation) {
    StringInterner table;
    DynArray<KeyframeEvent> events;
    events.assign(animation.events.begin(), animation.events.end());
    // The shared interner stays locked while its strings are looked up and copied into the local
    // table. No path between here and the unlock returns early.
    StringInterner* shared = animation.interner->lock();
    for (const KeyframeTrack& track : animation.tracks) {
        addText(table, *shared, track.pathHash);
        addText(table, *shared, track.propertyHash);
    }
    // The first eight bytes of an event's identity are taken as a hash and looked up like the
    // track hashes.
    for (const KeyframeEvent& event : animation.events) {
        uint64_t identity;
        memcpy(&identity, event.identity, sizeof(identity));
        addText(table, *shared, identity);
    }
    // This needs a loop of its own after the hashes, so that event texts not yet in the table come
    // behind all texts found by hash. An index past the shared interner's end, or one whose entry
    // is null, is written unchanged.
    for (KeyframeEvent& event : events) {
        if (event.textIndex < shared->count() && shared->at(event.textIndex)) {
            event.textIndex = uint32_t(table.internIndex(shared->at(event.textIndex)));
        }
    }
    animation.interner->unlock(shared);

    uint32_t marker = s11nChunkBegin(KeyframeAnimation::k_assetType, sink, token);
    token.writeString(sink, animation.name, 512, "name");
    s11nFloatArray(sink, token, &animation.length, 1, sizeof(float), "length");
    writeU32(sink, token, uint32_t(animation.wrapMode), "wrapMode");
    writeArray(sink, token, animation.keys, k_podKeyframe, "numKeys", "keys");
    writeArray(sink, token, animation.tracks, POD_KeyframeTrack, "numTracks", "tracks");
    writeArray(sink, token, animation.groups, POD_KeyframeTrackGroup, "numGroups", "groups");
    writeArray(sink, token, events, POD_KeyframeEvent, "numEvents", "events");
    // The table is written last but must be complete before the events go out, since their text
    // indices already refer to positions in it.
    StringTableS11n::save(sink, table);
    s11nChunkEnd(marker, sink, token);
}

} // namespace yorla
