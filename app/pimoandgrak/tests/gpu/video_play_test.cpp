// The cut-scene system on the GPU, headless: a two-second movie of 48 frames
// at 24 per second and 320 x 180, loaded through the video loader, plays to
// its end and sets game state 9 at its length in world time; a skip-free
// world without a game state plays on unchanged.
#include <gtest/gtest.h>

#include <memory>

#include "ivf_writer.h"
#include "pimoandgrak/game_app.h"
#include "pimoandgrak/game_entry.h"
#include "pimoandgrak/player_input_system.h"
#include "input/input_context.h"
#include "pimoandgrak/sound_system.h"
#include "pimoandgrak/video_system.h"
#include "render_support/gpu_fixture.h"
#include "world_harness.h"
#include "yl_assets/blocking_load.h"
#include "yl_audio/video_stream.h"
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
        app = std::make_unique<PimoandgrakApp>(yorla::EngineParts{});
        w = std::make_unique<GameWorld>();
        w->registry.registerAssetLoader(&loader);
        // A band sweeping across a dark ground, frame by frame.
        const ivffixture::Clip clip{320, 180, 24, 48, [](int index, vpx_image_t& image) {
                                        const unsigned band = (unsigned(index) * 8) % image.d_w;
                                        for (unsigned r = 0; r < image.d_h; ++r) {
                                            uint8_t* row = image.planes[0] + r * image.stride[0];
                                            for (unsigned x = 0; x < image.d_w; ++x) {
                                                row[x] = uint8_t(x >= band && x < band + 40 ? 200 : 30);
                                            }
                                        }
                                    }};
        movieFile = ivffixture::encode(clip);
        w->depot.addAsset("videos/logo.ivf", movieFile.data(), movieFile.size());
        movie = AssetID::fromPath("videos/logo.ivf");
        handle = depot_loadAssetBlocking(movie, yorla::VideoStream::VideoAssetType, &w->depot, &w->cache,
                                         &m_backEnd);
        ASSERT_NE(handle.value, 0u);
        sound = std::make_unique<SoundSystem>(app.get(), &w->audio, &w->cache);
        video = std::make_unique<VideoSystem>(sound.get(), &input, &m_backEnd, &w->cache);
        w->addSystem(sound.get());
        w->addSystem(video.get());
    }

    void TearDown() override {
        if (w) {
            w->cache.destroyResources(&handle, 1);
            w->registry.unregisterAssetLoader(&loader);
        }
        w.reset();
        video.reset();
        sound.reset();
        app.reset();
        GpuFixture::TearDown();
    }

    yorla::Entity addVideo() {
        yorla::Entity e = w->create();
        w->add<Video>(e).movie.set(movie);
        w->activate(e);
        return e;
    }

    yorla::VideoLoader loader;
    yorla::InputState inputState; // the skip as the player input reports it
    PlayerInputSystem input{nullptr, nullptr, nullptr};
    std::unique_ptr<PimoandgrakApp> app;
    std::unique_ptr<GameWorld> w;
    std::unique_ptr<SoundSystem> sound;
    // The movie's world with a game state in 1, started; the state's entity.
    yorla::Entity startPlaying() {
        addVideo();
        yorla::Entity e = w->create();
        w->add<GameState>(e).gameState[0] = 1;
        w->activate(e);
        w->start();
        return e;
    }

    std::unique_ptr<VideoSystem> video;
    std::vector<uint8_t> movieFile;
    AssetID movie{0};
    yorla::ResourceHandle handle{};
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
