// The cut-scene player's state as the drawing reads it: the player, the
// callback whose frame texture is the frame to draw (0 before the first),
// the services it plays through and its flags. The operations come with the
// cut-scene system; the drawing only reads callback.frameTexture.
#pragma once

#include "pimoandgrak/components/components.h"
#include "world/system.h"
#include "yl_assets/resource_cache.h"
#include "yl_audio/video_callbacks.h"
#include "yl_audio/video_player.h"
#include "yl_graphics/fullscreen_triangle.h"

namespace yorla {
class GraphicsPlumbing;
}

namespace pimoandgrak {

class SoundSystem;
class PlayerInputSystem;

class VideoSystem : public yorla::entity::DefaultSystem {
public:
    // The player drives the system's own callback; no stream until awake3.
    VideoSystem(SoundSystem* sound, PlayerInputSystem* input, yorla::GraphicsPlumbing* graphics,
                const yorla::ResourceCache* cache);
    ~VideoSystem() override;

    // The triangle's pipeline (built-in copy shader, the bloom buffers'
    // colour format); nothing draws with it.
    void initialize(YlAllocator* allocator) override;
    // Destroys the triangle's pipeline; a second call releases nothing.
    void shutdown() override;
    // Binds the world's movie at its first frame and its sound, and stops
    // the soundtrack. A movie missing from the cache leaves no stream.
    void awake3(yorla::entity::World& world) override;
    // The first frame starts the video sound and ends a missing movie; then
    // the movie plays, and a skip or its end sets game state 9.
    void frame2(yorla::entity::World& world) override;
    // Stops the video sound.
    void die(yorla::entity::World& world) override;
    void getDescription(yorla::SystemDescription& description) const override;

    yorla::VideoPlayer player;
    yorla::BlockingVideoCallback callback;
    const yorla::ResourceCache* resourceCache = nullptr;
    SoundSystem* soundSystem = nullptr;
    PlayerInputSystem* playerInput = nullptr;
    GameState* gameState = nullptr; // the world's, or null
    yorla::GraphicsPlumbing* plumbing = nullptr;
    yorla::FullscreenTriangle triangle;
    yorla::ResourceHandle videoSound{}; // 0: none
    bool startPending = false;
    bool hasVideo = false;
};

} // namespace pimoandgrak
