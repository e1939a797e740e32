#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_test_support.h"
#include "video_fixture.h"
#include "yl_audio/video_player.h"
#include "yl_audio/video_stream.h"

using namespace yorla;
using State = VideoPlayer::State;

namespace {

const float k_frame = 0.25f; // exact in binary, so clock sums compare exactly

// Records the steps asked for; finishes them itself only when told to.
class FakeCallback : public VideoCallback {
public:
    void decodeFrame(VideoStream* stream, VideoPlayer* player) override {
        calls.push_back("decode");
        EXPECT_EQ(stream, player->stream);
        if (finish) {
            player->frameDecoded(framesLeft-- > 0);
        }
    }
    void displayFrame(VideoStream* stream, VideoPlayer* player) override {
        calls.push_back("display");
        EXPECT_EQ(stream, player->stream);
        if (finish) {
            player->frameDisplayed();
        }
    }
    std::vector<std::string> calls;
    bool finish = false;
    int framesLeft = 1000;
};

// A stream open on the 8-frame file, so that rewinding has a decoder to move.
class VideoPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        stream.decoder.internalOpen(&source);
        ASSERT_TRUE(stream.decoder.decodeNextFrame());
        stream.frameDuration = k_frame;
        player.stream = &stream;
    }

    RecordingSlot quiet{0};
    std::vector<uint8_t> file = videofixture::load("halves_64x48.ivf");
    BufferedSource source{file.data(), int64_t(file.size())};
    VideoStream stream;
    FakeCallback callback;
    VideoPlayer player{&callback};
};

// Each row: the state before, an event, the state after, the step asked for
// and the clock after (which starts at 0.5).
TEST_F(VideoPlayerTest, Transitions) {
    enum Event { Tick, TickShort, Displayed, DecodedOk, DecodedEnd, Change1 };
    struct Row {
        State from;
        Event event;
        State to;
        const char* call; // "" for none
        float clock;
    } rows[] = {
        {State::Rewound, Tick, State::Displaying, "display", k_frame},
        {State::Rewound, TickShort, State::Displaying, "display", k_frame},
        {State::Displaying, Displayed, State::Displayed, "", 0.5f},
        {State::Displayed, Tick, State::Decoding, "decode", 0.5f},
        {State::Decoding, DecodedOk, State::Decoded, "", 0.5f},
        {State::Decoding, DecodedEnd, State::EndOfStream, "", 0.5f},
        {State::Decoded, Tick, State::Displaying, "display", 0.75f},
        {State::Decoded, TickShort, State::Displaying, "display", 0.5f},
        {State::Decoding, Tick, State::Decoding, "", 0.75f},
        {State::Displaying, Tick, State::Displaying, "", 0.75f},
        {State::EndOfStream, Tick, State::EndOfStream, "", 0.75f},
        {State::EndOfStream, Change1, State::Decoding, "", 0.5f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.from) + " event " + std::to_string(row.event));
        player.changeState(row.from);
        player.clock = 0.5f;
        callback.calls.clear();
        switch (row.event) {
        case Tick:
            EXPECT_EQ(player.tick(k_frame), row.to);
            break;
        case TickShort:
            EXPECT_EQ(player.tick(0), row.to);
            break;
        case Displayed:
            player.frameDisplayed();
            break;
        case DecodedOk:
            player.frameDecoded(true);
            break;
        case DecodedEnd:
            player.frameDecoded(false);
            break;
        case Change1:
            player.changeState(State::Decoding);
            break;
        }
        EXPECT_EQ(player.getState(), row.to);
        EXPECT_EQ(callback.calls, row.call[0] ? std::vector<std::string>{row.call} : std::vector<std::string>{});
        EXPECT_EQ(player.clock, row.clock);
    }
}

// A clock below one frame leaves a decoded frame waiting.
TEST_F(VideoPlayerTest, ADecodedFrameWaitsForItsTime) {
    player.changeState(State::Decoded);
    player.clock = 0;
    EXPECT_EQ(player.tick(k_frame * 0.5f), State::Decoded);
    EXPECT_TRUE(callback.calls.empty());
}

// (A rewind in state 1 waits for the decode to finish: the thread tests.)
TEST_F(VideoPlayerTest, RewindGoesBackToTheFirstFrameUnlessAlreadyThere) {
    for (State from : {State::Decoded, State::Displaying, State::Displayed, State::EndOfStream}) {
        SCOPED_TRACE(from);
        player.changeState(from);
        source.position = 200;
        stream.decoder.status = -1;
        player.rewind();
        EXPECT_EQ(player.getState(), State::Rewound);
        EXPECT_EQ(source.position, 32);
        EXPECT_EQ(stream.decoder.status, 0);
    }
    // In state 0 nothing moves.
    source.position = 200;
    player.rewind();
    EXPECT_EQ(player.getState(), State::Rewound);
    EXPECT_EQ(source.position, 200);
    EXPECT_TRUE(callback.calls.empty());
}

// With steps that finish at once, the states a run of ticks returns.
std::vector<int> run(VideoPlayer& player, const std::vector<float>& ticks) {
    std::vector<int> states;
    for (float dt : ticks) {
        states.push_back(player.tick(dt));
    }
    return states;
}

TEST_F(VideoPlayerTest, PacingWithStepsThatFinishAtOnce) {
    callback.finish = true;
    struct Case {
        const char* name;
        std::vector<float> ticks;
        std::vector<int> states;
    } cases[] = {
        // A first tick of five frames: still one display at most per two ticks,
        // the clock losing one frame per decode.
        {"long ticks", std::vector<float>(7, 5 * k_frame), {4, 2, 4, 2, 4, 2, 4}},
        // Ticks of a tenth of a frame: a frame shows no earlier than the tick
        // after the one that decoded it, and then only when its time has come.
        {"short ticks", std::vector<float>(3, k_frame / 8), {4, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player.changeState(State::Rewound);
        player.clock = 0;
        EXPECT_EQ(run(player, c.ticks), c.states);
    }
    player.changeState(State::Rewound);
    player.clock = 0;
    std::vector<int> states = run(player, std::vector<float>(12, k_frame / 8));
    // Displayed at tick 0; decoded at tick 1 with the clock at an eighth of a
    // frame; shown when the clock reaches a frame at tick 8.
    EXPECT_EQ(states, (std::vector<int>{4, 2, 2, 2, 2, 2, 2, 2, 4, 2, 2, 2}));
}

TEST_F(VideoPlayerTest, TheEndStaysTheEnd) {
    callback.finish = true;
    callback.framesLeft = 1;
    EXPECT_EQ(run(player, {0, 0, k_frame, 0, 0, 5}), (std::vector<int>{4, 2, 4, 5, 5, 5}));
    EXPECT_EQ(callback.calls, (std::vector<std::string>{"display", "decode", "display", "decode"}));
}

} // namespace
