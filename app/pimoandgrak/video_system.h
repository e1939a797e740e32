// The cut-scene player's state as the drawing reads it: the player, the
// callback whose frame texture is the frame to draw (0 before the first),
// the services it plays through and its flags. The operations come with the
// cut-scene system; the drawing only reads callback.frameTexture.
#pragma once

#include "pimoandgrak/components.h"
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
