#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "log_test_support.h"
#include "render_support/recording_device.h"
#include "video_fixture.h"
#include "yl_audio/video_callbacks.h"
#include "yl_audio/video_player.h"
#include "yl_audio/video_stream.h"
#include "yl_core/task_scheduler.h"

using namespace yorla;

namespace {

// A memory source whose reads can be held at a gate, to keep a decode in flight.
class GatedSource : public BufferedSource {
public:
    explicit GatedSource(const std::vector<uint8_t>& bytes) : BufferedSource(bytes.data(), int64_t(bytes.size())) {}
    int implRead(void* dst, uint64_t* n) override {
        if (armed.load()) {
            entered.store(true);
            while (!open.load()) {
                std::this_thread::yield();
            }
        }
        return BufferedSource::implRead(dst, n);
    }
    std::atomic<bool> armed{false};
    std::atomic<bool> entered{false};
    std::atomic<bool> open{false};
};

class AsyncVideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(stream.open(&source));
        stream.createGraphics(&device);
        player.stream = &stream;
    }
    void TearDown() override {
        callback.stop();
        stream.destroyGraphics();
    }

    // Ticks until the step the tick started has finished, running the
    // scheduler's pinned tasks meanwhile as its thread 0.
    VideoPlayer::State tickAndSettle(TaskScheduler2* scheduler) {
        player.tick(stream.frameDuration);
        for (;;) {
            VideoPlayer::State state = player.getState();
            if (state == VideoPlayer::Displaying && scheduler) {
                scheduler->runPinnedTasks();
            } else if (state != VideoPlayer::Decoding && state != VideoPlayer::Displaying) {
                return state;
            }
            std::this_thread::yield();
        }
    }

    RecordingSlot quiet{0};
    rendertest::RecordingDevice device; // used on this thread only
    std::vector<uint8_t> file = videofixture::load("halves_64x48.ivf");
    GatedSource source{file};
    VideoStream stream;
    AsyncVideoCallback callback;
    VideoPlayer player{&callback};
};

TEST_F(AsyncVideoTest, DecodesOnTheWorkerAndDisplaysOnThreadZero) {
    TaskScheduler2 scheduler;
    scheduler.start(2, 65536);
    callback.start(&scheduler);
    EXPECT_STREQ(callback.thread.name(), "VideoDecoder");
    EXPECT_EQ(callback.thread.state(), Thread::Started);

    int displays = 0;
    VideoPlayer::State state = VideoPlayer::Rewound;
    for (int tick = 0; tick < 100 && state != VideoPlayer::EndOfStream; ++tick) {
        size_t before = device.passes.size();
        state = tickAndSettle(&scheduler);
        displays += int(device.passes.size() - before);
    }
    EXPECT_EQ(state, VideoPlayer::EndOfStream);
    EXPECT_EQ(displays, 8);
    EXPECT_EQ(callback.displayTask.result, stream.rgbTexture);
    EXPECT_TRUE(callback.displayTask.isComplete());

    callback.stop();
    EXPECT_EQ(callback.thread.state(), Thread::None);
    EXPECT_EQ(callback.scheduler, nullptr);
    EXPECT_EQ(callback.decodeTask.stream, nullptr);
    EXPECT_EQ(callback.displayTask.stream, nullptr);
    scheduler.stop();
}

// Without a scheduler the display runs at once on the ticking thread.
TEST_F(AsyncVideoTest, WithoutASchedulerDisplaysAtOnce) {
    callback.start(nullptr);
    EXPECT_EQ(player.tick(0), VideoPlayer::Displayed);
    EXPECT_EQ(device.passes.size(), 1u);
    EXPECT_EQ(tickAndSettle(nullptr), VideoPlayer::Decoded);
}

// Without a running worker (not started yet, or stopped) a decode is done at
// once: one handed to the idle worker would never finish, and a rewind would
// wait for it for good.
TEST_F(AsyncVideoTest, WithoutARunningWorkerDecodesAtOnce) {
    for (bool started : {false, true}) {
        SCOPED_TRACE(started ? "stopped" : "never started");
        if (started) {
            callback.start(nullptr);
            callback.stop();
        }
        player.rewind();
        ASSERT_EQ(player.tick(0), VideoPlayer::Displayed);
        ASSERT_EQ(player.tick(0), VideoPlayer::Decoded); // not Decoding: the step has finished
        player.rewind();
        EXPECT_EQ(player.getState(), VideoPlayer::Rewound);
        EXPECT_EQ(source.position, 32);
    }
}

// A rewind while the worker decodes waits for that decode: the decoder is
// never moved beside it, and its end does not overwrite the rewound state.
TEST_F(AsyncVideoTest, RewindDuringADecode) {
    callback.start(nullptr);
    ASSERT_EQ(player.tick(0), VideoPlayer::Displayed);
    source.armed = true;
    ASSERT_EQ(player.tick(0), VideoPlayer::Decoding);
    while (!source.entered.load()) {
        std::this_thread::yield();
    }
    std::thread opener([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        source.open = true;
    });
    player.rewind();
    opener.join();
    source.armed = false;
    callback.worker.spin();
    EXPECT_EQ(player.getState(), VideoPlayer::Rewound);
    EXPECT_EQ(source.position, 32);
    EXPECT_EQ(stream.decoder.framesDecoded, 0u);

    // Playing on decodes the whole file from its first frame.
    int decodes = 0;
    VideoPlayer::State state = VideoPlayer::Rewound;
    while (state != VideoPlayer::EndOfStream) {
        state = tickAndSettle(nullptr);
        decodes += state == VideoPlayer::Decoded;
    }
    EXPECT_EQ(decodes, 8);
}

} // namespace
