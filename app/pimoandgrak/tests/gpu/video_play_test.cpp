// The cut-scene system on the GPU, headless, with the logo of the sample
// depot (a two-second movie of 48 frames at 24 per second, 320 x 180, and
// its sound) loaded through the asset cache's loaders: it plays to its end
// and sets game state 9 at its length in world time; its sound plays on the
// video channel until the system dies; a skip in the first frame ends it at
// once; a world without a game state plays on unchanged.
#include <gtest/gtest.h>

#include <memory>

#include "input/input_context.h"
#include "pimoandgrak/gui/player_input_system.h"
#include "pimoandgrak/program/game_app.h"
#include "pimoandgrak/program/game_entry.h"
#include "pimoandgrak/sound/sound_system.h"
#include "pimoandgrak/sound/video_system.h"
#include "render_support/gpu_fixture.h"
#include "world_harness.h"
#include "yl_assets/assetcache/asset_cache.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/manifest.h"
#include "yl_audio/video_stream.h"
#include "yl_runtime/yl_filesystem.h"
#include "yl_runtime/yl_log.h"
#include "yl_shell/entry.h"

// The game library's shell callbacks reach the game through this record.
yorla::YorlaEntry yorla::entry_instance = {"Tumbleroot",
                                           nullptr,
                                           pimoandgrak::pimoAndGrak_entry,
                                           pimoandgrak::pimoAndGrak_init,
                                           pimoandgrak::pimoAndGrak_shut,
                                           pimoandgrak::pimoAndGrak_frame};

namespace pimoandgrak {
namespace {

using yorla::AssetID;

class VideoPlay : public rendertest::GpuFixture {
protected:
    static constexpr int k_fps = 60;

    void SetUp() override {
        GpuFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        input.state = &inputState;
        inputState.actionCount = 8;
        logLevel = ylLog_getLevel(0);
        ylLog_setLevel(0, YL_LOG_WARNING);
        ylFile_exePath = PIMOANDGRAK_BIN_DIR "/tumbleroot";
        assets.open({nullptr, nullptr, false, true});
        app = std::make_unique<PimoandgrakApp>(yorla::EngineParts{});
        w = std::make_unique<GameWorld>();
        movie = load("videos/logo.ivf");
        voice = load("sounds/cutscene_logo.ogg");
        sound = std::make_unique<SoundSystem>(app.get(), &w->audio, assets.resourceCache);
        video = std::make_unique<VideoSystem>(sound.get(), &input, &m_backEnd, assets.resourceCache);
        w->addSystem(sound.get());
        w->addSystem(video.get());
    }

    void TearDown() override {
        w.reset();
        video.reset();
        sound.reset();
        app.reset();
        for (yorla::ResourceHandle& handle : loaded) {
            assets.resourceCache->destroyResources(&handle, 1);
        }
        if (assets.depot) {
            assets.shut();
        }
        ylFile_exePath = nullptr;
        ylLog_setLevel(0, logLevel);
        GpuFixture::TearDown();
    }

    // The depot's asset by path, loaded with its own type's loader.
    AssetID load(const char* path) {
        const AssetID id = AssetID::fromPath(path);
        const uint64_t type = assets.manifest->getAssetType(id);
        EXPECT_NE(type, 0u) << path;
        loaded.push_back(depot_loadAssetBlocking(id, type, assets.depot, assets.resourceCache, &m_backEnd));
        EXPECT_NE(loaded.back().value, 0u) << path;
        return id;
    }

    yorla::Entity addVideo() {
        yorla::Entity e = w->create();
        Video& v = w->add<Video>(e);
        v.movie.set(movie);
        v.sound.set(voice);
        w->activate(e);
        return e;
    }
    // The movie's world with a game state in 1, started; the state's entity.
    yorla::Entity startPlaying() {
        addVideo();
        yorla::Entity e = w->create();
        w->add<GameState>(e).gameState[0] = 1;
        w->activate(e);
        w->start();
        return e;
    }

    int logLevel = 0;
    yorla::AssetCache assets;
    std::vector<yorla::ResourceHandle> loaded;
    yorla::InputState inputState; // the skip as the player input reports it
    PlayerInputSystem input{nullptr, nullptr, nullptr};
    std::unique_ptr<PimoandgrakApp> app;
    std::unique_ptr<GameWorld> w;
    std::unique_ptr<SoundSystem> sound;
    std::unique_ptr<VideoSystem> video;
    AssetID movie{0};
    AssetID voice{0};
};

TEST_F(VideoPlay, PlaysToTheEndAndEndsAtTheMoviesLength) {
    const yorla::Entity stateEntity = startPlaying();
    ASSERT_NE(video->player.stream, nullptr);
    EXPECT_EQ(video->callback.frameTexture.value, 0u);
    const int32_t* triple = w->get<GameState>(stateEntity)->gameState;
    yorla::TextureHandle first{};
    int frames = 0;
    while (triple[0] != 9 && frames < 10 * k_fps) {
        w->runFrames(1, k_fps);
        ++frames;
        if (frames == 1) {
            first = video->callback.frameTexture;
            EXPECT_NE(first.value, 0u);
        }
        // One texture for the whole movie.
        EXPECT_EQ(video->callback.frameTexture, first);
    }
    // 48 frames at 24 per second: two seconds, within a frame of the world's.
    EXPECT_NEAR(double(frames) / k_fps, 2.0, 1.0 / 24 + 1.0 / k_fps);
    EXPECT_EQ(triple[1], 1);
    EXPECT_EQ(video->player.getState(), yorla::VideoPlayer::EndOfStream);
}

TEST_F(VideoPlay, SoundPlaysOnTheVideoChannelUntilTheSystemDies) {
    startPlaying();
    EXPECT_EQ(sound->videoChannel, nullptr);
    w->runFrames(1, k_fps);
    ASSERT_NE(sound->videoChannel, nullptr);
    const yorla::OutputChannel* channel = sound->videoChannel;
    EXPECT_EQ(channel->resource, loaded[1]); // the logo's sound
    EXPECT_TRUE(channel->playing);
    EXPECT_FALSE(channel->looping);
    w->runFrames(k_fps / 2, k_fps);
    // Started once, not again each frame.
    EXPECT_EQ(sound->videoChannel, channel);
    video->die(w->world);
    EXPECT_EQ(sound->videoChannel, nullptr);
}

TEST_F(VideoPlay, SkipInTheFirstFrameEndsWhileTheMoviePlaysOn) {
    const yorla::Entity stateEntity = startPlaying();
    inputState.triggerCounts[0] = 1;
    w->runFrames(1, k_fps);
    EXPECT_EQ(w->get<GameState>(stateEntity)->gameState[0], 9);
    inputState.triggerCounts[0] = 0;
    w->runFrames(k_fps / 2, k_fps);
    EXPECT_NE(video->player.getState(), yorla::VideoPlayer::EndOfStream);
}

TEST_F(VideoPlay, WithoutGameStateTheMoviePlaysOn) {
    addVideo();
    w->start();
    w->runFrames(3 * k_fps, k_fps);
    EXPECT_EQ(video->gameState, nullptr);
    EXPECT_EQ(video->player.getState(), yorla::VideoPlayer::EndOfStream);
}

} // namespace
} // namespace pimoandgrak
