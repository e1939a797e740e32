#include "pimoandgrak/sound/video_system.h"

#include "pimoandgrak/board/game_state_machine.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/post_effect.h"
#include "pimoandgrak/gui/player_input_system.h"
#include "pimoandgrak/sound/sound_system.h"
#include "yl_audio/video_stream.h"
#include "yl_runtime/yl_log.h"

namespace pimoandgrak {

using yorla::entity::World;

namespace {

constexpr int32_t k_videoFinished = 9;

// Movie frames one drawn frame may show at most.
constexpr int k_catchUpFrames = 4;

// The frame's tick, then more steps while a movie frame is already due. A
// movie frame takes two of the player's steps (decode, then display), so one
// tick a frame played a movie at half the frame rate at best: slower than
// its sound below 48 frames a second. The steps are capped, so that a frame
// duration a damaged file makes zero cannot hold the frame.
yorla::VideoPlayer::State tickMovie(yorla::VideoPlayer& player, float dt) {
    using State = yorla::VideoPlayer::State;
    State state = player.tick(dt);
    const float frame = player.stream->frameDuration;
    for (int step = 0; step < 2 * k_catchUpFrames; ++step) {
        const bool due = (state == State::Displayed && player.clock >= 2.0f * frame) ||
                         (state == State::Decoded && player.clock >= frame);
        if (!due) {
            break;
        }
        state = player.tick(0.0f);
    }
    return state;
}

// Repeated every frame while its cause lasts; once in 9 nothing changes.
void requestEnd(GameState* gameState) {
    if (gameState) {
        gameState_set(gameState->gameState, k_videoFinished);
    }
}

} // namespace

VideoSystem::VideoSystem(SoundSystem* sound, PlayerInputSystem* input, yorla::GraphicsPlumbing* graphics,
                         const yorla::ResourceCache* cache)
    : player(&callback), resourceCache(cache), soundSystem(sound), playerInput(input), plumbing(graphics) {}

VideoSystem::~VideoSystem() = default; // the triangle destroys an own pipeline once

void VideoSystem::initialize(YlAllocator*) {
    const yorla::FullscreenTriangleDesc desc{
        yorla::BlendState::from(g_tempBufferColorFormat, 1, yorla::BlendState::Defaults.depthFormat), 1,
        yorla::ShaderHandle{}, "VideoSystem"};
    triangle.create(*plumbing, desc);
}

void VideoSystem::shutdown() {
    triangle.destroy();
}

void VideoSystem::getDescription(yorla::SystemDescription& description) const {
    DefaultSystem::getDescription(description);
    description.name = "VideoSystem";
    description.runState = 1;
    description.timestep = 0.04f;
}

void VideoSystem::awake3(World& world) {
    startPending = true;
    videoSound = yorla::ResourceHandle{};
    player.stream = nullptr;
    if (player.getState() != yorla::VideoPlayer::Rewound) {
        player.changeState(yorla::VideoPlayer::Rewound);
    }
    callback.frameTexture = yorla::TextureHandle{};
    gameState = nullptr;
    hasVideo = false;
    const uint32_t slots = uint32_t(world.slotCount());
    for (uint32_t slot = 0; slot < slots; ++slot) {
        if (GameState* state = activeComponent<GameState>(world, slot)) {
            gameState = state;
        }
    }
    for (uint32_t slot = 0; slot < slots; ++slot) {
        const Video* video = activeComponent<Video>(world, slot);
        if (!video) {
            continue;
        }
        hasVideo = true;
        player.stream = static_cast<yorla::VideoStream*>(
            resourceCache->lookupDataTypeChecked(video->movie.get(), yorla::VideoStream::VideoAssetType));
        if (player.stream) {
            player.stream->jumpToFirstFrame();
        }
        videoSound = resourceCache->lookupResource(video->sound.get());
        soundSystem->stopSoundtrack();
    }
}

void VideoSystem::frame2(World& world) {
    if (startPending) {
        if (videoSound.value != 0) {
            soundSystem->playVideoSound(videoSound);
        }
        startPending = false;
        if (hasVideo && !player.stream) {
            ylLog_format(0, YL_LOG_WARNING, "Can't play video, skipping");
            requestEnd(gameState);
        }
    }
    if (playerInput->videoSkipped()) {
        requestEnd(gameState);
    }
    if (player.stream && tickMovie(player, world.deltaTime) == yorla::VideoPlayer::EndOfStream) {
        requestEnd(gameState);
    }
}

void VideoSystem::die(World&) {
    soundSystem->stopVideoSound();
}

} // namespace pimoandgrak
