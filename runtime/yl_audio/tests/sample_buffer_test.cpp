/*
 * Checks the arithmetic of sample formats and the buffer that holds a whole sound as PCM. A
 * format's frame size drives the rest: it turns frames into bytes when a buffer is sized, rounds
 * byte requests down to whole frames when it is read, and gives the duration together with the
 * rate. The later tests hold sizes to the signed 32-bit limit and use PlainStream, a stream that
 * does next to nothing, to show what the base class copies. A buffer's format has to be set before
 * setNumSamples, which sizes the PCM from it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fatal_capture.h"
#include "yl_audio/sample_stream.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;

namespace {

TEST(SampleFormatTest, FrameBytesEqualityAndText) {
    struct Case {
        uint32_t channels, bits;
        uint64_t frameBytes; // (channels x bits + 4) / 8, by hand
    } cases[] = {{1, 8, 1}, {2, 8, 2}, {1, 16, 2}, {2, 16, 4}, {6, 16, 12}, {1, 4, 1}, {0, 16, 0}};
    // Adding 4 before dividing by 8 rounds to the nearest byte: one 4-bit channel gives (4 + 4) /
    // 8 = 1, and no channels give 4 / 8 = 0. A format without channels is therefore both invalid
    // and of zero frame size.
    for (const Case& c : cases) {
        SampleFormat format(c.channels, 44100, c.bits, true, 0);
        EXPECT_EQ(format.frameBytes, c.frameBytes) << c.channels << " x " << c.bits;
        EXPECT_EQ(format.isValid(), c.channels != 0);
    }
    EXPECT_FALSE(SampleFormat(2, 0, 16, true, 0).isValid());
    EXPECT_FALSE(SampleFormat().isValid());

    SampleFormat little(2, 44100, 16, true, 0);
    SampleFormat big(2, 44100, 16, true, 1);
    // Equality looks at channels, rate, bits and signedness. Byte order and frameBytes are left
    // out, so code that cares about either must compare it separately.
    EXPECT_TRUE(little == big);
    SampleFormat oddFrame = little;
    oddFrame.frameBytes = 7;
    EXPECT_TRUE(little == oddFrame);
    EXPECT_FALSE(little == SampleFormat(2, 44100, 16, false, 0));
    EXPECT_FALSE(little == SampleFormat(1, 44100, 16, true, 0));
    EXPECT_FALSE(little == SampleFormat(2, 22050, 16, true, 0));
    EXPECT_FALSE(little == SampleFormat(2, 44100, 8, true, 0));

    EXPECT_STREQ(sampleFormatToString(little), "44100Hz, 16bit, 2 channel(s)");
}

TEST(SampleBufferTest, ReadsWholeFramesOnly) {
    std::vector<uint8_t> pcm(40);
    for (size_t i = 0; i < pcm.size(); ++i) {
        // Values run from 1 to 40, so no byte is 0 and a value also tells its place: value v sits
        // at offset v - 1.
        pcm[i] = uint8_t(i + 1);
    }
    SampleBuffer buffer(nullptr);
    buffer.loadSampleStream(pcm.data(), 10, SampleFormat(2, 8000, 16, true, 0));
    EXPECT_EQ(buffer.numSamples(), 10u);
    EXPECT_EQ(buffer.pcm.count(), 40u);
    // A null allocator in the constructor means the default one.
    EXPECT_EQ(buffer.pcm.allocator(), ylMemory_defaultAllocator());
    EXPECT_TRUE(ylMemory_pointerCheckAlignment(buffer.pcm.data(), 16));
    EXPECT_TRUE(buffer.opened());
    EXPECT_EQ(buffer.asSampleBuffer(), &buffer);

    // Requests in bytes, against a hand-made plan of frames 4 bytes each.
    struct Step {
        size_t ask;
        size_t got;
        uint8_t first; // first byte copied, 0 when none
    } steps[] = {{7, 4, 1}, {0, 0, 0}, {3, 0, 0}, {16, 16, 5}, {100, 20, 21}, {4, 0, 0}};
    // The position carries over from step to step. Asking 7 gives one frame of 4 bytes, 3 gives
    // none and does not move, 16 gives bytes 5 to 20, and 100 gives the 20 that remain, starting
    // at 21.
    for (const Step& step : steps) {
        // Zeroed anew for each step, so a read that copies nothing leaves the 0 the table expects.
        char out[128] = {};
        EXPECT_EQ(buffer.readBytes(step.ask, out), step.got) << step.ask;
        EXPECT_EQ(uint8_t(out[0]), step.first);
        if (step.got) {
            EXPECT_EQ(memcmp(out, pcm.data() + step.first - 1, step.got), 0);
        }
    }
    EXPECT_EQ(buffer.currentSample, 10u);

    buffer.setCurrentSample(8);
    char out[16];
    // From frame 8 of 10 only 2 frames are left, however many are asked for.
    EXPECT_EQ(buffer.readSamples(5, out), 2u);
    // A position past the end is held to the frame count, which keeps later reads inside the PCM.
    buffer.setCurrentSample(11);
    EXPECT_EQ(buffer.currentSample, 10u);
    buffer.reset();
    EXPECT_EQ(buffer.currentSample, 0u);
    buffer.setCurrentSample(3);
    buffer.closeStream();
    EXPECT_EQ(buffer.currentSample, 0u);
}

TEST(SampleBufferTest, DurationsAndEmptyStates) {
    SampleBuffer empty(nullptr);
    EXPECT_EQ(empty.duration(), 0.0);
    EXPECT_FALSE(empty.opened());
    char out[8];
    EXPECT_EQ(empty.readSamples(2, out), 0u); // no source, no PCM
    EXPECT_EQ(empty.readBytes(8, out), 0u);

    struct Case {
        SampleFormat format;
        uint32_t frames;
        double seconds;
    } cases[] = {
        {SampleFormat(1, 8000, 8, false, 0), 12000, 1.5},
        {SampleFormat(2, 44100, 16, true, 0), 44100, 1.0},
        {SampleFormat(1, 0, 8, false, 0), 10, -1.0},
    };
    for (const Case& c : cases) {
        SampleBuffer buffer(nullptr);
        buffer.format = c.format;
        buffer.setNumSamples(c.frames);
        // Frames over rate: 12000 / 8000 = 1.5 seconds. A rate of 0 gives -1 instead of a
        // division. The expected values are exact in binary, so plain equality will do.
        EXPECT_EQ(buffer.implDuration(), c.seconds);
    }
    // Zero channels: bytes held but frames of no size.
    SampleBuffer noChannels(nullptr);
    // The PCM is sized under a format with 1-byte frames, and only then is the format swapped for
    // one without channels; set the other way round, the buffer would hold no bytes.
    noChannels.format = SampleFormat(1, 8000, 8, false, 0);
    noChannels.setNumSamples(4);
    noChannels.format = SampleFormat(0, 8000, 8, false, 0);
    EXPECT_EQ(noChannels.implDuration(), -1.0);
    EXPECT_EQ(noChannels.numSamples(), 0u);
    EXPECT_EQ(noChannels.readBytes(4, out), 0u); // no division by zero
    EXPECT_EQ(noChannels.readSamples(1, out), 0u);
}

// The least stream: what the base gives its copies.
class PlainStream : public SampleStream {
public:
    PlainStream() = default;
    // Defaulted so that the base's copy constructor alone decides what a copy takes over.
    PlainStream(const PlainStream& other) = default;
    void reset() override {}
    size_t implRead(ByteSource*, size_t, char*) override { return 0; }
    void implClose() override {}
    double implDuration() const override { return 2.5; }
    int implDecodeStream(AudioBuffer&, ByteSource&, YlAllocator*) const override { return 1; }
};

// A whole sound is held to what the audio back end's buffer call takes, a
// signed 32-bit size: 2 GiB and past it would wrap negative there.
TEST(SampleStreamTest, WholeSoundsAreHeldToASigned32BitSize) {
    struct Case {
        uint64_t bytes;
        bool fits;
    } cases[] = {{0, true},
                 {0x7FFFFFFEull, true},
                 {0x7FFFFFFFull, true},
                 {0x80000000ull, false},
                 {0xFFFFFFFFull, false},
                 {UINT64_MAX, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        if (c.fits) {
            // Passing means simply returning; a size wrongly refused would raise the data error
            // here.
            SampleStream::checkWholeBytes(c.bytes);
        } else {
            EXPECT_DATA_ERROR(SampleStream::checkWholeBytes(c.bytes),
                              "File too large for buffer on this platform");
        }
    }
}

// A buffer sized from frames of a format (or from a raw asset's length) is
// held to the same size: past it the PCM's 32-bit count would wrap, and the
// copy or read that follows would run past the PCM.
TEST(SampleBufferTest, BuffersPastTheWholeSoundLimitAreRefused) {
    const SampleFormat stereo16(2, 8000, 16, true, 0); // 4 bytes a frame
    const uint8_t frame[4] = {};
    SampleBuffer fits(nullptr);
    fits.format = stereo16;
    // Sizing first and loading after shows that a load replaces what the buffer held: the count
    // stays 1, not 2.
    fits.setNumSamples(1);
    fits.loadSampleStream(frame, 1, stereo16);
    EXPECT_EQ(fits.numSamples(), 1u);
    const struct {
        uint32_t frames;
    } past[] = {{0x20000000}, {0x40000000}, {0xFFFFFFFF}}; // 2 GiB (the first byte past), 4 GiB (wraps to 0), 16 GiB
    for (const auto& c : past) {
        SCOPED_TRACE(c.frames);
        SampleBuffer buffer(nullptr);
        buffer.format = stereo16;
        EXPECT_DATA_ERROR(buffer.setNumSamples(c.frames), "File too large for buffer on this platform");
        // The frame array holds 4 bytes only, so the size has to be refused before anything is
        // copied from it.
        EXPECT_DATA_ERROR(buffer.loadSampleStream(frame, c.frames, stereo16),
                          "File too large for buffer on this platform");
    }
}

TEST(SampleStreamTest, CopyTakesFormatAndDurationButNoSource) {
    PlainStream original;
    original.format = SampleFormat(2, 8000, 16, true, 0);
    // This call also fills cachedDuration, which the copy is expected to carry below.
    EXPECT_EQ(original.duration(), 2.5);
    original.source = reinterpret_cast<ByteSource*>(&original); // never read
    original.referenceCount = 3;
    PlainStream copy(original);
    EXPECT_TRUE(copy.format == original.format);
    // Checked on its own, because the equality above ignores frameBytes.
    EXPECT_EQ(copy.format.frameBytes, 4u);
    EXPECT_EQ(copy.cachedDuration, 2.5);
    EXPECT_EQ(copy.source, nullptr);
    EXPECT_FALSE(copy.ownsSource);
    EXPECT_EQ(copy.referenceCount, 0u);
    EXPECT_FALSE(copy.opened());
    EXPECT_EQ(copy.asSampleBuffer(), nullptr);
    // The pointer never led to a real source, so it is cleared before original is destroyed.
    original.source = nullptr;
}

} // namespace
