/*
 * Checks the Ogg Vorbis stream against vorbisfile itself: the same encoded bytes go through
 * peerDecode and through OggVorbisStream, and the PCM must match byte for byte. The stream is
 * driven by stepped reads, by a one-call decode and by way of a SampleBuffer. Further tests cover
 * data that is not Vorbis, a gap in the pages, an allocator that gives nothing, the source
 * callbacks and the error texts. Log output is caught by a RecordingSlot that lives only as long
 * as its scope, so each check of messages starts with a fresh one.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fatal_capture.h"
#include "log_test_support.h"
#include "ogg_fixture.h"
#include "yl_audio/oggvorbis_internal.h"
#include "yl_audio/oggvorbis_stream.h"
#include "yl_core/byte_stream.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;

namespace {

// Expected in two places: as the warning logged when a read meets a hole, and as the text for
// result -3.
const char k_holeText[] = "Vorbisfile encountered missing or corrupt data in the bitstream. Recovery is normally "
                          "automatic and this return code is for informational purposes only.";

// The peer's own reading of a file: vorbisfile over plain memory, read until
// the end or the first hole.
std::vector<uint8_t> peerDecode(const std::vector<uint8_t>& bytes) {
    oggfixture::Memory memory{&bytes, 0};
    OggVorbis_File file;
    EXPECT_EQ(ov_open_callbacks(&memory, &file, nullptr, 0, oggfixture::k_memoryCallbacks), 0);
    std::vector<uint8_t> pcm;
    char chunk[4096];
    int bitstream = 0;
    long got;
    // The arguments ask for little-endian, 2-byte, signed samples, the layout the stream's format
    // must report, or the byte comparisons would mean nothing. ov_read gives 0 at the end and a
    // negative value at a hole, so the loop stops at either and keeps what came before.
    while ((got = ov_read(&file, chunk, sizeof chunk, 0, 2, 1, &bitstream)) > 0) {
        pcm.insert(pcm.end(), chunk, chunk + got);
    }
    ov_clear(&file);
    return pcm;
}

// Reads until a call returns 0. A read may come back shorter than the step, so only the bytes it
// reports are appended, not the whole chunk.
std::vector<uint8_t> readAll(OggVorbisStream& stream, size_t step) {
    std::vector<uint8_t> pcm;
    std::vector<uint8_t> chunk(step);
    size_t got;
    while ((got = stream.readBytes(step, chunk.data())) > 0) {
        pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + got);
    }
    return pcm;
}

TEST(OggVorbisStreamTest, DecodesWholeAndInStepsAlike) {
    struct Case {
        const oggfixture::Encoded* file;
        uint32_t channels;
        uint32_t rate;
    } cases[] = {{&oggfixture::monoTone(), 1, 22050}, {&oggfixture::stereoTone(), 2, 44100}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.file->bytes();
        BufferedSource source(bytes.data(), int64_t(bytes.size()));
        OggVorbisStream stream;
        stream.openStream(&source, false);
        EXPECT_EQ(stream.format.channels, c.channels);
        EXPECT_EQ(stream.format.sampleRate, c.rate);
        EXPECT_EQ(stream.format.bitsPerSample, 16u);
        EXPECT_TRUE(stream.format.isSigned);
        EXPECT_EQ(stream.format.byteOrder, 0u);
        EXPECT_EQ(stream.format.frameBytes, 2u * c.channels);
        // The encoder's frame count over the rate gives the seconds, whatever the number of
        // channels.
        EXPECT_NEAR(stream.duration(), double(c.file->frames) / c.rate, 1e-9);

        // 16000 bytes are 8000 mono frames or 4000 stereo ones, so a step ends on a frame boundary
        // in both cases.
        std::vector<uint8_t> steps = readAll(stream, 16000);
        EXPECT_EQ(steps.size(), c.file->frames * 2 * c.channels);
        EXPECT_TRUE(steps == peerDecode(bytes));
        // reset rewinds: the first read comes again.
        stream.reset();
        std::vector<uint8_t> again(16000);
        ASSERT_EQ(stream.readBytes(16000, again.data()), 16000u);
        EXPECT_EQ(memcmp(again.data(), steps.data(), 16000), 0);

        // Position 5 lies inside the first page's header. The decode must give the whole sound all
        // the same, so it may not depend on where the caller left the source.
        source.setPosition(5);
        AudioBuffer whole = stream.decodeStream(source, ylMemory_defaultAllocator());
        EXPECT_EQ(whole.bytes, c.file->frames * whole.format.frameBytes);
        EXPECT_TRUE(whole.format == stream.format);
        EXPECT_TRUE(ylMemory_pointerCheckAlignment(whole.data, 16));
        // Stops here on a size mismatch, as the memcmp below would otherwise read past the shorter
        // buffer.
        ASSERT_EQ(whole.bytes, steps.size());
        EXPECT_EQ(memcmp(whole.data, steps.data(), steps.size()), 0);
        // The caller owns the decoded PCM and returns it to the allocator it passed in, with the
        // byte count the decode reported.
        ylAllocator_freeSize(ylMemory_defaultAllocator(), whole.data, whole.bytes);

        // A sample buffer decoding the stream from its own source holds the same.
        SampleBuffer buffer(nullptr);
        buffer.loadSampleStream(stream);
        EXPECT_EQ(buffer.pcm.allocator(), ylMemory_defaultAllocator());
        ASSERT_EQ(buffer.pcm.count(), steps.size());
        EXPECT_EQ(memcmp(buffer.pcm.data(), steps.data(), steps.size()), 0);
        EXPECT_TRUE(buffer.format == stream.format);
    }
}

// The same foreign bytes get different answers: readFormat and decodeStream report nothing through
// zeroed results, while openStream treats them as a data error.
TEST(OggVorbisStreamTest, OtherDataIsRecognisedAsSuch) {
    std::vector<uint8_t> noise(3000);
    uint32_t seed = 99;
    for (uint8_t& byte : noise) {
        // A linear congruential generator with a fixed seed gives the same noise on each run. The
        // byte is taken from bit 16 up because the low bits of such a generator repeat quickly.
        // The first byte comes out as 176, not the 'O' that starts an Ogg page.
        seed = seed * 1103515245u + 12345u;
        byte = uint8_t(seed >> 16);
    }
    BufferedSource source(noise.data(), int64_t(noise.size()));
    OggVorbisStream stream;
    SampleFormat format = stream.readFormat(source);
    EXPECT_EQ(format.channels, 0u);
    EXPECT_EQ(format.sampleRate, 0u);
    EXPECT_EQ(format.frameBytes, 0u);
    AudioBuffer none = stream.decodeStream(source, ylMemory_defaultAllocator());
    EXPECT_EQ(none.data, nullptr);
    EXPECT_EQ(none.bytes, 0u);
    EXPECT_EQ(stream.readBytes(16, noise.data()), 0u); // nothing open
    EXPECT_DATA_ERROR(stream.openStream(&source, false), "Unrecognized sample stream");
}

TEST(OggVorbisStreamTest, AHoleEndsTheReadAndTheDecodeCountsWhatItMade) {
    const oggfixture::Encoded& file = oggfixture::stereoNoise();
    // Seven or more pages put the chosen index at 3 or higher, away from the first page, which
    // holds the identification header the stream needs to open.
    ASSERT_GT(file.pages.size(), 6u);
    std::vector<uint8_t> holed = file.bytes(int64_t(file.pages.size() / 2));
    // The peer: what vorbisfile gives up to the hole.
    std::vector<uint8_t> beforeHole = peerDecode(holed);
    // Proves that the hole really cuts the sound short; at 4 bytes a stereo frame, an undamaged
    // file would give frames * 4.
    ASSERT_LT(beforeHole.size(), file.frames * 4);

    BufferedSource source(holed.data(), int64_t(holed.size()));
    OggVorbisStream stream;
    stream.openStream(&source, false);
    {
        RecordingSlot slot(0);
        std::vector<uint8_t> pcm(file.frames * 4);
        // Asks for the whole sound in one call, so the short count can only come from the read
        // stopping at the hole.
        size_t got = stream.readBytes(pcm.size(), pcm.data());
        EXPECT_EQ(got, beforeHole.size());
        EXPECT_EQ(memcmp(pcm.data(), beforeHole.data(), got), 0);
        std::vector<RecordedEntry> entries = slot.recorder.entries();
        // Must hold before entries[0] is touched below.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, k_holeText);
        EXPECT_EQ(entries[0].level, YL_LOG_WARNING);
    }
    // The slot of the read above is gone by now, so this one sees only what the decode logs: the
    // same line, once.
    RecordingSlot slot(0);
    AudioBuffer whole = stream.decodeStream(source, ylMemory_defaultAllocator());
    ASSERT_EQ(whole.bytes, beforeHole.size());
    EXPECT_EQ(memcmp(whole.data, beforeHole.data(), whole.bytes), 0);
    ylAllocator_freeSize(ylMemory_defaultAllocator(), whole.data, whole.bytes);
    EXPECT_EQ(slot.recorder.messages(), std::vector<std::string>{k_holeText});
}

// Refuses whatever the size, which makes the first allocation through it fail.
void* refuse(void*, uint64_t, uint64_t) {
    return nullptr;
}
// Fills the release slot of the allocator; refuse never hands out memory, so there is nothing to
// give back.
void releaseNothing(void*, void*, uint64_t) {}

TEST(OggVorbisStreamTest, AnAllocatorWithoutRoomStopsTheDecode) {
    const oggfixture::Encoded& file = oggfixture::monoTone();
    std::vector<uint8_t> bytes = file.bytes();
    BufferedSource source(bytes.data(), int64_t(bytes.size()));
    // Left unopened on purpose: decodeStream works from the source it is handed.
    OggVorbisStream stream;
    YlAllocator empty = {refuse, releaseNothing, nullptr, 0};
    // A length that fits finding no memory is out of memory, not damaged data.
    EXPECT_DEATH(
        {
            quietFatalReports();
            stream.decodeStream(source, &empty);
        },
        "FATAL\\[Out of memory \\(failed to allocate " + std::to_string(file.frames * 2) + " bytes\\)\\]\n");
}

// Run in a fresh process, where nothing has logged the line yet.
TEST(OggVorbisVersionTest, LoggedOncePerRun) {
    // The threadsafe style starts the test binary again for the child instead of only forking, so
    // a flag set by an earlier test in this process is not carried over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Expectations that fail in the child would not reach the parent, so the child folds its
    // findings into the exit code and prints the count for the parent to match.
    EXPECT_EXIT(
        {
            RecordingSlot slot(0);
            yorla_oggvorbis_init();
            for (int i = 0; i < 3; ++i) {
                oggVorbis_printVersion();
            }
            std::vector<RecordedEntry> entries = slot.recorder.entries();
            bool one = entries.size() == 1 && entries[0].message == "Xiph.Org libVorbis 1.3.5" &&
                       entries[0].level == YL_LOG_INFO;
            fprintf(stderr, "logged %zu\n", entries.size());
            _exit(one ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "logged 1");
}

TEST(OggVorbisStreamTest, CallbacksStayInsideTheSource) {
    uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    BufferedSource source(bytes, 10);
    struct Seek {
        int whence;
        int64_t offset;
        int result;
        int64_t position;
    } seeks[] = {
        {SEEK_SET, 4, 4, 4},   {SEEK_CUR, 3, 7, 7},   {SEEK_END, 0, 10, 10}, {SEEK_END, 1, -1, 10},
        {SEEK_SET, -1, -1, 10}, {SEEK_CUR, -8, 2, 2}, {SEEK_CUR, -3, -1, 2}, {SEEK_END, -10, 0, 0},
        {SEEK_SET, 11, -1, 0},
    };
    // The rows share one source, so each starts where the one before left it. From 10, SEEK_CUR -8
    // gives 2; then SEEK_CUR -3 would give -1, so it fails and the position stays 2. Success
    // returns the new position rather than fseek's 0, and the end itself, 10, is a valid target
    // while 11 is not.
    for (const Seek& seek : seeks) {
        EXPECT_EQ(oggVorbis_seek(&source, seek.offset, seek.whence), seek.result)
            << seek.whence << " " << seek.offset;
        EXPECT_EQ(source.position, seek.position);
        EXPECT_EQ(oggVorbis_tell(&source), seek.position);
    }
    uint8_t out[8] = {};
    source.setPosition(7);
    // Asks for 2 x 4 = 8 bytes with 3 left. The result counts bytes, so it is 3, where fread would
    // count whole items and give 1.
    EXPECT_EQ(oggVorbis_read(out, 2, 4, &source), 3u);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(source.position, 10);
    source.setPosition(12); // past the end, as an unchecked seek leaves it
    // Here the bytes left are 10 - 12 = -2; taken as unsigned, that would be a huge length. The
    // read must give 0 and leave the position alone.
    EXPECT_EQ(oggVorbis_read(out, 1, 8, &source), 0u);
    EXPECT_EQ(source.position, 12);
    EXPECT_EQ(oggVorbis_close(&source), 0);
}

// The last three rows hold the fallback: -2 sits between known codes, 0 is no error at all, and
// -139 is one past the last known code.
TEST(OggVorbisStreamTest, ErrorTexts) {
    struct Row {
        int result;
        const char* text;
    } rows[] = {
        {-1, "Not true, or no data available"},
        {-3, k_holeText},
        {-128, "Read error while fetching compressed data for decode"},
        {-129, "Internal inconsistency in decode state. Continuing is likely not possible."},
        {-130, "Feature not implemented"},
        {-131, "Either an invalid argument, or incompletely initialized argument passed to libvorbisfile call"},
        {-132, "The given file/data was not recognized as Ogg Vorbis data."},
        {-133, "The file/data is apparently an Ogg Vorbis stream, but contains a corrupted or undecipherable header."},
        {-134, "The bitstream format revision of the given stream is not supported."},
        {-135, "Not an audio data packet"},
        {-136, "Bad packet in Vorbis data stream"},
        {-137, "The given link exists in the Vorbis data stream, but is not decipherable due to garbage or corruption."},
        {-138, "The given stream is not seekable"},
        {-2, "Unknown Ogg error."},
        {0, "Unknown Ogg error."},
        {-139, "Unknown Ogg error."},
    };
    for (const Row& row : rows) {
        EXPECT_STREQ(OggVorbisStream::errorString(row.result), row.text) << row.result;
    }
}

} // namespace
