/*
 * Builds, reads and steps through flip-book animations kept as flat lists that refer to each other
 * by position. An animation is either built by hand, where addAnimation opens a run and addFrame
 * extends the last one, or filled by loadSpriteAnimation, which checks the positions once
 * everything is read. loadAssets then turns the sprite ids into texture handles, and the getters
 * go from frame index to frame list to sprite or texture.
 */
#include "world/sprite_animation.h"

#include <cstring>

#include "yl_assets/blocking_load.h"
#include "yl_assets/resource_cache.h"
#include "yl_core/s11n.h"
#include "yl_core/string_interner_s11n.h"
#include "yl_graphics/texture.h"
#include "yl_runtime/yl_error.h"

namespace yorla {

// The low half of a frame index is the position in the whole frame list, not within the animation.
static constexpr uint32_t k_frameBits = 16;
static constexpr uint32_t k_frameMask = 0xFFFF;

SpriteAnimation::SpriteAnimation(YlAllocator* allocator)
    : sprites(allocator), spriteTextures(allocator), frames(allocator), animations(allocator),
      events(allocator), eventData(allocator), names(allocator) {}

SpriteAnimation::~SpriteAnimation() = default;

// Only the allocator pointers change and no storage moves, so the lists must still be empty;
// otherwise blocks of the old allocator would be given back to the new one.
void SpriteAnimation::setAllocator(YlAllocator* allocator) {
    *sprites.allocatorField() = allocator;
    *frames.allocatorField() = allocator;
    *animations.allocatorField() = allocator;
    names.setAllocator(allocator);
}

void SpriteAnimation::dispose() {
    sprites.dispose();
    frames.dispose();
    animations.dispose();
    names.dispose();
}

SpriteAnimation::SpriteIndex SpriteAnimation::addSprite(AssetID sprite) {
    sprites.push_back(sprite);
    return SpriteIndex(sprites.count() - 1);
}

SpriteAnimation::AnimationIndex SpriteAnimation::addAnimation(StringView name) {
    AnimationIndex index = AnimationIndex(names.internIndex(name.data, name.size));
    // The run starts where the frame list ends now, with no frames yet; addFrame counts them up.
    animations.push_back({uint16_t(frames.count()), 0});
    return index;
}

// Needs an earlier addAnimation, and `animation` must be the one added last: the frame is counted
// there, while the argument only fills the upper half of the result. The third frame of animation
// 2 starting at position 10 gives 2 x 65,536 + 12 = 131,084.
SpriteAnimation::FrameIndex SpriteAnimation::addFrame(AnimationIndex animation, SpriteIndex sprite) {
    frames.push_back(uint32_t(sprite));
    Animation& last = animations.back();
    ++last.frameCount;
    return uint32_t(uint16_t(animation)) << k_frameBits | uint16_t(last.firstFrame + last.frameCount - 1);
}

SpriteAnimation::AnimationIndex SpriteAnimation::getAnimationIndex(StringView name) const {
    return AnimationIndex(names.find(name));
}

SpriteAnimation::AnimationIndex SpriteAnimation::getAnimationIndex(const char* name) const {
    return AnimationIndex(names.find(name));
}

uint32_t SpriteAnimation::getLength(AnimationIndex animation) const {
    return animations[uint16_t(animation)].frameCount;
}

SpriteAnimation::FrameIndex SpriteAnimation::getFirstFrame(AnimationIndex animation) const {
    return getFrameIndex(animation, 0);
}

SpriteAnimation::FrameIndex SpriteAnimation::getFrameIndex(AnimationIndex animation, int i) const {
    return uint32_t(uint16_t(animation)) * 65536u + animations[uint16_t(animation)].firstFrame + uint32_t(i);
}

AssetID SpriteAnimation::getSpriteAsset(FrameIndex frame) const {
    uint32_t sprite = frames[frame & k_frameMask];
    return sprite < sprites.count() ? sprites[sprite] : AssetID();
}

TextureHandle SpriteAnimation::getSpriteTexture(FrameIndex frame) const {
    uint32_t sprite = frames[frame & k_frameMask];
    return sprite < spriteTextures.count() ? spriteTextures[sprite] : TextureHandle{};
}

// Adding one leaves the animation in the upper half untouched. With animation 1 at first frame 5
// and 3 frames, 65,541 leads to 65,542, and 65,543 wraps to 65,541 or ends the play. k_noFrame
// must not be passed back in, as its upper half would be taken for an animation.
SpriteAnimation::FrameIndex SpriteAnimation::getNextFrame(FrameIndex frame, Loop loop) const {
    uint32_t animation = frame >> k_frameBits;
    const Animation& a = animations[animation];
    if (uint16_t(frame) < uint16_t(a.firstFrame + a.frameCount - 1)) {
        return frame + 1;
    }
    if (loop == k_playOnce) {
        return k_noFrame;
    }
    return animation << k_frameBits | a.firstFrame;
}

void SpriteAnimation::addEvent(FrameIndex frame, int type, const void* data, size_t size, size_t alignment) {
    void* payload = eventData.implAdd(size, alignment);
    // An event without data may come with a null pointer, which memcpy must not be given even for
    // zero bytes.
    if (size) {
        memcpy(payload, data, size);
    }
    // An offset stays right if the event data moves as it grows; a pointer would not.
    uint32_t offset = uint32_t(static_cast<uint8_t*>(payload) - eventData.data());
    events.push_back({offset, frame, int32_t(type)});
}

void SpriteAnimation::removeAllEvents() {
    events.clear();
}

// Searches in the order the events were added. The whole frame index is compared, so the same list
// position under another animation does not match.
int SpriteAnimation::getEventIndex(int type, FrameIndex frame) const {
    for (uint32_t i = 0; i < events.count(); ++i) {
        if (events[i].type == type && events[i].frameIndex == frame) {
            return int(i);
        }
    }
    return -1;
}

// For a loaded animation the result points at the u32 word count; the words themselves start 8
// bytes further on.
const void* SpriteAnimation::getEvent(int type, FrameIndex frame) const {
    int i = getEventIndex(type, frame);
    return i < 0 ? nullptr : eventData.data() + events[uint32_t(i)].dataOffset;
}

void SpriteAnimation::loadAssets(Depot& depot, ResourceCache* cache, GraphicsPlumbing* plumbing) {
    // A filled texture list makes a repeated call return at once.
    if (!spriteTextures.empty() || sprites.empty()) {
        return;
    }
    spriteTextures.resize(sprites.count(), TextureHandle{});
    for (uint32_t i = 0; i < sprites.count(); ++i) {
        ResourceHandle handle = cache->lookupResourceTypeChecked(sprites[i], Texture::k_assetType);
        if (handle.isNull()) {
            handle = depot_loadAssetBlocking(sprites[i], Texture::k_assetType, &depot, cache, plumbing);
        }
        auto* texture =
            static_cast<Texture*>(cache->getResourceDataTypeChecked(handle, Texture::k_assetType));
        if (!texture) {
            // The asset's first record is not a texture: the file names another asset.
            ylErr_callDataErrorHandler("Invalid handle");
        }
        spriteTextures[i] = texture->handle;
    }
}

// ---- Reading ------------------------------------------------------------------

static uint32_t readU32(ByteSource& source, S11nToken& token) {
    uint32_t value = 0;
    s11nIntArray(source, token, &value, 1, sizeof(value), false);
    return value;
}

[[noreturn]] static void invalidAnimation() {
    ylErr_callDataErrorHandler("Invalid sprite animation");
}

// Stepping through an animation, drawing its frames and reading its events
// trust the ranges, sprite indices and offsets of the file; ones that leave
// their lists would have them read outside. (Animations without sprites,
// whose frames only time events, name no sprite: their getters give none.)
static void checkIndices(const SpriteAnimation& animation) {
    for (uint32_t sprite : animation.frames) {
        if (!animation.sprites.empty() && sprite >= animation.sprites.count()) {
            invalidAnimation();
        }
    }
    for (const SpriteAnimation::Animation& a : animation.animations) {
        // Summed in 32 bits, so 65,000 + 1,000 gives 66,000 rather than wrapping to 464 and
        // passing. A run may end exactly at the end of the list.
        if (uint32_t(a.firstFrame) + a.frameCount > animation.frames.count()) {
            invalidAnimation();
        }
    }
    for (const SpriteAnimation::Event& event : animation.events) {
        // The 8 bytes that open each payload must fit; the 64-bit sum keeps an offset near the
        // 32-bit limit from wrapping.
        if (uint64_t(event.dataOffset) + sizeof(uint64_t) > animation.eventData.size()) {
            invalidAnimation();
        }
    }
}

void loadSpriteAnimation(ByteSource& source, SpriteAnimation& animation, S11nToken& token) {
    uint32_t marker = s11nChunkBegin(SpriteAnimation::k_assetType, source, token);

    // Counts are checked against the bytes left before they are reserved.
    uint32_t n = readU32(source, token);
    s11nRequireRoom(source, n, 2);
    animation.sprites.resize(n);
    // Each id as two u32, the low half first: the u64's own bytes.
    s11nIntArray(source, token, animation.sprites.data(), uint64_t(n) * 2, sizeof(uint32_t), false);

    n = readU32(source, token);
    s11nRequireRoom(source, n, 1);
    animation.frames.resize(n);
    s11nIntArray(source, token, animation.frames.data(), n, sizeof(uint32_t), false);

    n = readU32(source, token);
    s11nRequireRoom(source, n, 2);
    animation.animations.resize(n);
    token.readPOD(source, animation.animations.data(), n, POD_SpriteAnimationAnimation);

    n = readU32(source, token);
    // Three values per event: offset, frame and type.
    s11nRequireRoom(source, n, 3);
    animation.events.resize(n);
    token.readPOD(source, animation.events.data(), n, POD_SpriteAnimationEvent);

    // Each event's eight bytes of data here are at least a value there.
    uint32_t dataSize = readU32(source, token);
    s11nRequireRoom(source, dataSize / sizeof(uint64_t), 1);
    animation.eventData.reserve(dataSize);
    DynArray<uint64_t> buffer;
    // One payload follows for each event read above. The events already carry their offsets, so
    // payloads must be appended in file order at the same spacing: payloads of 2 and 1 words take
    // 24 and 16 bytes and start at 0 and 24.
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t words = readU32(source, token);
        s11nRequireRoom(source, words, 1);
        auto* payload = static_cast<uint8_t*>(
            animation.eventData.implAdd(sizeof(uint64_t) * (uint64_t(words) + 1), alignof(uint32_t)));
        memcpy(payload, &words, sizeof(words));
        // The words sit at 4-byte alignment: read them aside and copy them in.
        buffer.resize(words);
        s11nIntArray(source, token, buffer.data(), words, sizeof(uint64_t), false);
        if (words) {
            memcpy(payload + sizeof(uint64_t), buffer.data(), sizeof(uint64_t) * words);
        }
    }

    StringInternerS11n::load(source, token, animation.names);
    s11nChunkEnd(marker, source, token);
    // Done last, because frames are checked against the sprites and events against the finished
    // event data.
    checkIndices(animation);
}

} // namespace yorla
