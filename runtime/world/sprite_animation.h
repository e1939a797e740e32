// Flip-book animations: sprite textures, a flat list of frames that each name
// one sprite, named animations that are runs of consecutive frames, and events
// attached to frames with a payload each. The player keeps a frame index and
// asks for the next frame, the texture to draw and the events of the frame.
//
// A frame index is animation x 65,536 + position in the flat frame list;
// getters read only its low 16 bits and do not check their indices. A loaded
// animation is read-only; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yl_assets/asset_id.h"
#include "yl_core/dynarray.h"
#include "yl_core/ref_counted.h"
#include "yl_core/s11n_types.h"
#include "yl_core/string_interner.h"
#include "yl_core/string_view.h"
#include "yl_core/variedarray.h"
#include "yl_graphics/gpu_handle.h"

namespace yorla {

class ByteSource;
class Depot;
class GraphicsPlumbing;
class ResourceCache;
class S11nToken;

class SpriteAnimation : public RefCounted {
public:
    typedef int32_t SpriteIndex;
    typedef int16_t AnimationIndex;
    typedef uint32_t FrameIndex;
    typedef uint32_t Loop; // 1: play once; any other value: loop

    static constexpr uint64_t k_assetType = 0x30037bbefc915d98ull;
    static constexpr FrameIndex k_noFrame = 0xFFFFFFFF;
    static constexpr Loop k_playOnce = 1;

    struct Animation {
        uint16_t firstFrame; // position in the flat frame list
        uint16_t frameCount;
    };

    struct Event {
        uint32_t dataOffset; // bytes from the start of the event data
        uint32_t frameIndex;
        int32_t type;
    };

    // Every list on the allocator (null: the default one).
    explicit SpriteAnimation(YlAllocator* allocator = nullptr);
    // Frees every list, the event data and the names.
    ~SpriteAnimation() override;
    SpriteAnimation(const SpriteAnimation&) = delete;
    SpriteAnimation& operator=(const SpriteAnimation&) = delete;

    // The allocator of the sprites, frames, animations and names, before any is added.
    void setAllocator(YlAllocator* allocator);
    // Frees the sprites, frames, animations and names.
    void dispose();

    // The new sprite's position.
    SpriteIndex addSprite(AssetID sprite);
    // Interns the name and starts an animation at the end of the frame list;
    // returns the name's index in the names, which is the animation's position
    // for a name not added before.
    AnimationIndex addAnimation(StringView name);
    // Appends a frame to the animation added last (frames follow their
    // animation) and returns its frame index under `animation`.
    FrameIndex addFrame(AnimationIndex animation, SpriteIndex sprite);

    // -1 for a name that is not known.
    AnimationIndex getAnimationIndex(StringView name) const;
    AnimationIndex getAnimationIndex(const char* name) const;
    // The animation's frame count.
    uint32_t getLength(AnimationIndex animation) const;
    FrameIndex getFirstFrame(AnimationIndex animation) const;
    // Frame i of the animation; i is not checked.
    FrameIndex getFrameIndex(AnimationIndex animation, int i) const;
    // The frame's sprite; 0 for an animation without sprites. The frame is not checked.
    AssetID getSpriteAsset(FrameIndex frame) const;
    // The texture loaded for the frame's sprite; 0 while there is none.
    TextureHandle getSpriteTexture(FrameIndex frame) const;
    // The following frame; after the last one the first again, or k_noFrame
    // when the loop is k_playOnce.
    FrameIndex getNextFrame(FrameIndex frame, Loop loop) const;

    // Copies `size` bytes into the event data at the alignment (up to 16) and
    // attaches them to the frame under the type.
    void addEvent(FrameIndex frame, int type, const void* data, size_t size, size_t alignment);
    // Forgets the events; the event data keeps its contents.
    void removeAllEvents();
    // The payload of the first event of the type on exactly that frame, or null.
    const void* getEvent(int type, FrameIndex frame) const;
    // Its position in the events, or -1.
    int getEventIndex(int type, FrameIndex frame) const;

    // Fills the sprite textures when they are empty and there are sprites:
    // each sprite's Texture record in the cache, loaded from the depot
    // (blocking, with the device when one is given) when the cache has none.
    // A texture that leaves no record (loaded without a device) or a record
    // that went stale stops the program ("Invalid handle").
    void loadAssets(Depot& depot, ResourceCache* cache, GraphicsPlumbing* plumbing);

    DynArray<AssetID> sprites;
    DynArray<TextureHandle> spriteTextures; // parallel to sprites, filled by the loader
    DynArray<uint32_t> frames;              // the sprite of each frame
    DynArray<Animation> animations;
    DynArray<Event> events;
    VariedArray eventData;
    StringInterner names; // the animation index of a name is its index here
};

static_assert(sizeof(SpriteAnimation::Animation) == 4);
static_assert(sizeof(SpriteAnimation::Event) == 12);

// The records' layouts in the file, for readers and writers.
inline constexpr PODElement PODElements_SpriteAnimationAnimation[] = {{2, PODElement::Unsigned, 16}};
inline constexpr PODDescription POD_SpriteAnimationAnimation = {1, PODElements_SpriteAnimationAnimation};
inline constexpr PODElement PODElements_SpriteAnimationEvent[] = {{2, PODElement::Unsigned, 32},
                                                                  {1, PODElement::Signed, 32}};
inline constexpr PODDescription POD_SpriteAnimationEvent = {2, PODElements_SpriteAnimationEvent};

// Reads the asset's chunk into an empty animation: sprites, frames,
// animations, events with their payloads, names. Each payload of w u64 words
// lands in the event data as {u32 w, 4 bytes not written, w words}. A chunk
// of another type, a short stream, or an animation or event that points
// outside its list stops the program.
void loadSpriteAnimation(ByteSource& source, SpriteAnimation& animation, S11nToken& token);

} // namespace yorla
