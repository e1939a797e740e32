// The cut-scene system without a movie to decode: the first frame starts the
// video sound and ends a movie missing from the cache with a warning and game
// state 9; the soundtrack stops at awake; the sound stops at die; a world
// without a game state is left alone. With a movie: it keeps its own pace at
// any frame rate.
#include <gtest/gtest.h>

#include <vector>

#include "log_test_support.h"
#include "input/input_context.h"
#include "ivf_writer.h"
#include "pimoandgrak/gui/player_input_system.h"
#include "pimoandgrak/sound/video_system.h"
#include "sound_fixture.h"
#include "yl_audio/video_stream.h"
#include "yl_core/byte_stream.h"
#include "yl_graphics/null_plumbing.h"

namespace pimoandgrak {
namespace {

using yorla::AssetID;
using yorla::Entity;

class VideoTest : public SoundWorld {
protected:
    // The system outlives the world, and the device the system.
    VideoTest() {
        input.state = &inputState;
        inputState.actionCount = 8;
        static yorla::NullGraphicsPlumbing plumbing;
        plumbing.init(yorla::GraphicsConfig{});
        auto made = std::make_unique<VideoSystem>(sound.get(), &input, &plumbing, &w.cache);
        video = made.get();
        systems.push_back(std::move(made));
        w.addSystem(video);
    }

    // A cut-scene world: a Video naming the movie and sound, and a game
    // state (current 4) unless `withState` is false.
    void build(AssetID movie, AssetID soundId, bool withState = true) {
        Entity e = w.create();
        Video& v = w.add<Video>(e);
        v.movie.set(movie);
        v.sound.set(soundId);
        w.activate(e);
        if (withState) {
            stateEntity = w.create();
            GameState& gs = w.add<GameState>(stateEntity);
            gs.gameState[0] = 4;
            gs.gameState[1] = 1;
            w.activate(stateEntity);
        }
    }
    int32_t* triple() { return w.get<GameState>(stateEntity)->gameState; }

    // The skip action as the player input reports it (not scheduled).
    yorla::InputState inputState;
    PlayerInputSystem input{nullptr, nullptr, nullptr};
    VideoSystem* video = nullptr;
    Entity stateEntity{};
};

TEST_F(VideoTest, MissingMovieStopsSoundtrackStartsSoundWarnsAndEnds) {
    const AssetID voice = addSound("sounds/intro.ogg");
    build(AssetID::fromPath("video/missing.ivf"), voice);
    SoundSystem::s_playingSoundtrack = 3;
    RecordingSlot slot(0, YL_LOG_WARNING);
    w.start();
    EXPECT_EQ(SoundSystem::s_playingSoundtrack, -1);
    EXPECT_TRUE(video->hasVideo);
    EXPECT_EQ(video->player.stream, nullptr);
    w.runFrames(1, 60);
    ASSERT_NE(sound->videoChannel, nullptr);
    EXPECT_EQ(audioRecord().count("open"), 1);
    EXPECT_EQ(triple()[0], 9);
    EXPECT_EQ(triple()[1], 4);
    EXPECT_EQ(triple()[2], 1);
    triple()[2] = 0;
    w.runFrames(3, 60);
    // The warning once, and nothing more changed once in 9.
    EXPECT_EQ(slot.recorder.messages(), std::vector<std::string>{"Can't play video, skipping"});
    EXPECT_EQ(triple()[1], 4);
    EXPECT_EQ(triple()[2], 0);
    EXPECT_EQ(audioRecord().count("open"), 1);

    video->die(w.world);
    EXPECT_EQ(sound->videoChannel, nullptr);
}

TEST_F(VideoTest, SoundOffPlaysSilently) {
    build(AssetID::fromPath("video/missing.ivf"), addSound("sounds/intro.ogg"));
    s_audioSettings.effectsVolume = 0.0f;
    RecordingSlot slot(0, YL_LOG_WARNING);
    w.start();
    w.runFrames(1, 60);
    EXPECT_EQ(sound->videoChannel, nullptr);
    EXPECT_EQ(audioRecord().count("open"), 0);
    EXPECT_EQ(triple()[0], 9);
}

TEST_F(VideoTest, SkipEndsInTheFirstFrameAndChangesNothingOnceEnded) {
    Entity e = w.create();
    w.add<GameState>(e).gameState[0] = 1;
    w.activate(e);
    stateEntity = e;
    w.start();
    inputState.triggerCounts[0] = 1;
    w.runFrames(1, 60);
    EXPECT_EQ(triple()[0], 9);
    EXPECT_EQ(triple()[1], 1);
    EXPECT_EQ(triple()[2], 1);
    // The skip held: repeated, but nothing moves once in 9.
    triple()[2] = 0;
    w.runFrames(2, 60);
    EXPECT_EQ(triple()[1], 1);
    EXPECT_EQ(triple()[2], 0);
}

TEST_F(VideoTest, WithoutGameStateNothingChanges) {
    build(AssetID::fromPath("video/missing.ivf"), AssetID::fromPath("sounds/none.ogg"), false);
    RecordingSlot slot(0, YL_LOG_WARNING);
    w.start();
    w.runFrames(2, 60);
    EXPECT_EQ(video->gameState, nullptr);
    // The sound is not cached: no channel, and the warning still shows.
    EXPECT_EQ(sound->videoChannel, nullptr);
    EXPECT_EQ(slot.recorder.messages().size(), 1u);
}

TEST_F(VideoTest, DescriptionAndAWorldWithoutVideo) {
    yorla::SystemDescription d;
    video->getDescription(d);
    EXPECT_STREQ(d.name, "VideoSystem");
    EXPECT_EQ(d.runState, 1u);
    EXPECT_FLOAT_EQ(d.timestep, 0.04f);
    EXPECT_EQ(d.mode, 2u);
    EXPECT_EQ(video->player.callback, &video->callback);

    Entity e = w.create();
    w.add<GameState>(e).gameState[0] = 1;
    w.activate(e);
    RecordingSlot slot(0, YL_LOG_WARNING);
    w.start();
    w.runFrames(2, 60);
    EXPECT_FALSE(video->hasVideo);
    EXPECT_EQ(w.get<GameState>(e)->gameState[0], 1);
    EXPECT_TRUE(slot.recorder.messages().empty());
}

// A second of movie (24 frames at 24 a second) ends after about a second at
// any frame rate the game draws at: a frame longer than a movie frame shows
// those that fell due meanwhile. One step of the player a frame played it at
// most at half the frame rate (2 s at 24 frames a second, 4.8 s at 10).
TEST(VideoPace, AMovieEndsOnTimeAtAnyFrameRate) {
    const std::vector<uint8_t> file = ivffixture::encode({64, 36, 24, 24, [](int index, vpx_image_t& image) {
        for (unsigned r = 0; r < image.d_h; ++r) {
            for (unsigned x = 0; x < image.d_w; ++x) {
                image.planes[0][r * image.stride[0] + x] = uint8_t(index * 10);
            }
        }
    }});
    static yorla::NullGraphicsPlumbing plumbing;
    plumbing.init(yorla::GraphicsConfig{});
    for (int fps : {60, 30, 24, 10, 5}) {
        SCOPED_TRACE(testing::Message() << fps << " frames a second");
        yorla::BufferedSource source(file.data(), int64_t(file.size()));
        yorla::VideoStream stream;
        ASSERT_TRUE(stream.open(&source));
        stream.createGraphics(&plumbing);
        {
            yorla::entity::World world;
            world.deltaTime = 1.0f / float(fps);
            PlayerInputSystem input(nullptr, nullptr, nullptr); // no input: no skip
            VideoSystem video(nullptr, &input, &plumbing, nullptr);
            video.player.stream = &stream;
            int frames = 0;
            while (video.player.getState() != yorla::VideoPlayer::EndOfStream && frames < 10 * fps) {
                video.frame2(world);
                ++frames;
            }
            const float seconds = float(frames) / float(fps);
            // At 5 frames a second a frame may show at most four movie frames,
            // just short of the five that fall due.
            const float slowest = fps == 5 ? 1.25f : 1.0f;
            EXPECT_GE(seconds, 0.95f);
            EXPECT_LE(seconds, slowest + 2.0f / float(fps)) << frames << " frames";
        }
        stream.destroyGraphics();
    }
}

} // namespace
} // namespace pimoandgrak
