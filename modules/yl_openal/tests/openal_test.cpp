/*
 * Runs the OpenAL back end against the library and compares the back end's own fields with what
 * OpenAL reports. It covers opening a device, catching what the library writes to standard error
 * meanwhile, whole and streamed sounds, error texts, positions and reverb effects. The playing
 * tests share a fixture with an open device and a resource cache, and read the global counts of
 * sources and buffers, so a test that opens channels also closes them. Cases that change the
 * environment, break a system call or end the process run as death tests, which keeps the damage
 * in a child process.
 */
#include <gtest/gtest.h>

#include <AL/efx-presets.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "fatal_capture.h"
#include "log/yl_platform_log.h"
#include "log_test_support.h"
#include "ogg_fixture.h"
#include "openal_test_support.h"
#include "yl_audio/oggvorbis_stream.h"
#include "yl_core/byte_stream.h"
#include "yl_openal/openal.h"
#include "yl_openal/openal_internal.h"
#include "yl_openal/openaleffect.h"
#include "yl_openal/openalerror.h"
#include "yl_runtime/yl_log.h"

using namespace yorla;
using namespace openaltest;

namespace {

// Two bytes a frame at 8,000 frames a second, so a 16,000-byte buffer lasts one second and a full
// queue of 16 lasts 16. Tests that use it for streams can look at the queue before a buffer has
// been played.
const SampleFormat k_mono16(1, 8000, 16, true, 0);
// Fast enough that a 16,000-byte buffer plays in about 21 ms.
const SampleFormat k_fastStereo(2, 192000, 16, true, 0);

// Counts messages equal to the text as a whole; one that merely contains it does not count.
int countOf(const std::vector<std::string>& messages, const std::string& text) {
    return int(std::count(messages.begin(), messages.end(), text));
}

// rfind with start position 0 can match at the very beginning and nowhere else, which makes it a
// test for a prefix without searching the rest of the message.
bool hasPrefix(const std::vector<std::string>& messages, const std::string& prefix) {
    for (const std::string& message : messages) {
        if (message.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// A failed query leaves the variable alone, so a bad name gives -1, which matches no real buffer
// size.
ALint bufferSize(ALuint name) {
    ALint size = -1;
    alGetBufferi(name, AL_SIZE, &size);
    return size;
}

class OpenALTest : public OpenALFixture {};

// Opens and closes twice in one process: the second round shows that closing left nothing behind
// that hinders a new open, and that the library is not introduced again.
TEST(OpenALDeviceTest, OpenLogsTheDeviceAndCloseReleasesIt) {
    ASSERT_TRUE(k_nullDriver);
    for (int round = 0; round < 2; ++round) {
        // Recording starts before the open, because the lines looked for are written during it.
        RecordingSlot slot(0);
        OpenALPlumbing plumbing(nullptr, nullptr);
        AudioOpenResult result = plumbing.open();
        ASSERT_FALSE(result.failed) << result.text;
        EXPECT_TRUE(plumbing.opened);
        EXPECT_EQ(alcGetCurrentContext(), plumbing.context);
        ALCint mono = 0;
        alcGetIntegerv(alcGetContextsDevice(plumbing.context), ALC_MONO_SOURCES, 1, &mono);
        // The limit on sources is what the device itself reports for mono sources, so the test
        // asks the device instead of expecting a fixed number.
        EXPECT_EQ(plumbing.maxSources, uint32_t(mono));
        ALint model = 0;
        model = alGetInteger(AL_DISTANCE_MODEL);
        // With no distance model the library does not make sources quieter as they move away from
        // the listener.
        EXPECT_EQ(model, AL_NONE);
        std::vector<std::string> messages = slot.recorder.messages();
        EXPECT_EQ(countOf(messages, "Max. sources: " + std::to_string(mono)), 1);
        EXPECT_EQ(countOf(messages, "EAX supported"), 1);
        EXPECT_TRUE(OpenAL::eaxSupported());
        // Round 0 is left unchecked, because an earlier test in the same process may already have
        // made the first successful open.
        if (round == 1) {
            // Only the program's first successful open names the library.
            EXPECT_FALSE(hasPrefix(messages, "Vendor: "));
        }
        // Closing must also leave no context current, or later OpenAL calls would go to a context
        // that is on its way out.
        plumbing.close();
        EXPECT_FALSE(plumbing.opened);
        EXPECT_EQ(plumbing.context, nullptr);
        EXPECT_EQ(alcGetCurrentContext(), nullptr);
    }
}

// A failed open has to say which device was asked for and why it failed, and must leave neither a
// context nor the opened flag behind.
TEST(OpenALDeviceTest, UnknownDeviceFailsWithTheDeviceErrorText) {
    ASSERT_TRUE(k_nullDriver);
    OpenALPlumbing plumbing("no such device", nullptr);
    AudioOpenResult result = plumbing.open();
    EXPECT_TRUE(result.failed);
    // The middle of the expected text is taken from the library, so the test does not depend on
    // how the library words the error.
    EXPECT_EQ(std::string(result.text), std::string("the playback device 'no such device' did not open (ALC error: ") +
                                            alcGetString(nullptr, ALC_INVALID_VALUE) + ")");
    EXPECT_FALSE(plumbing.opened);
    EXPECT_EQ(plumbing.context, nullptr);
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
}

// Without a sound card OpenAL Soft reports "Out of Memory", which says
// nothing; its own reason is the error line it writes. ALSA with an empty
// configuration has no device on any machine. In a process of its own, as
// the driver list is read once.
TEST(OpenALDeviceDeathTest, ADeviceThatDoesNotOpenGivesTheLibrarysOwnReason) {
    // In this style the child runs the test program afresh instead of continuing a fork, so the
    // library starts there without the drivers this process has already read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The two variables are set before the child's first OpenAL call. The child prints its result
    // to standard error and exits with 0, because the exit code and that text are what the parent
    // can check. The pattern wants a non-empty reason without brackets or parentheses after the
    // device name.
    EXPECT_EXIT(
        {
            setenv("ALSOFT_DRIVERS", "alsa", 1);
            setenv("ALSA_CONFIG_PATH", "/dev/null", 1);
            OpenALPlumbing plumbing(nullptr, nullptr);
            AudioOpenResult result = plumbing.open();
            std::fprintf(stderr, "failed=%d reason=[%s]\n", int(result.failed), result.text ? result.text : "");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "failed=1 reason=\\[no playback device opened \\(Could not open playback device 'default': [^]()]+\\)\\]");
}

// The run can end on another thread while a device opens (no window could be
// made, damaged data): its last lines must reach standard error, not the file
// the library's output is caught in.
TEST(OpenALDeviceDeathTest, TheProgramsOwnLinesAreNotCaughtWhileADeviceOpens) {
    // The threads and the OpenAL state of this process stay out of the child, which starts the
    // program anew and runs just this test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The capture is still active when the child ends, and _Exit runs no destructors, so nothing
    // can copy caught text back afterwards. Both lines must have gone to the real standard error
    // at the moment they were written.
    EXPECT_EXIT(
        {
            static YlPlatformLogSink sink("layer");
            StandardErrorCapture capture;
            ylLog_write(0, YL_LOG_ERROR, "the engine's last line");
            ylPlatformLog_write(&sink, YlPlatformLogLevel::error, "the layer's last line");
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(1), "the engine's last line.*\\[error\\] layer: the layer's last line");
}

// A line whose descriptor was picked just before a capture took standard
// error over would go into the capture file and come out only when the
// capture ends, after later lines, or never if the run ends first. While
// devices open and close on another thread, every line is in standard error
// in the order written.
TEST(OpenALDeviceTest, TheProgramsLinesReachStandardErrorInOrderWhileDevicesOpen) {
    // Static, so the sink outlives the test body in case something still refers to it after the
    // last line.
    static YlPlatformLogSink sink("layer");
    // Standard error is led into this temporary file for the run, so that the test can read back
    // exactly what arrived and in which order.
    FILE* destination = std::tmpfile();
    ASSERT_NE(destination, nullptr);
    // Text still buffered from earlier must leave before the descriptor changes, or it would land
    // in the temporary file.
    std::fflush(stderr);
    // Keeps a second descriptor to the real standard error, with which it is restored after the
    // run.
    const int saved = dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_GE(dup2(fileno(destination), STDERR_FILENO), 0);

    std::atomic<bool> done{false};
    // Stands in for a device being opened over and over: each turn takes standard error over,
    // writes a line as a library would, and gives it back when the capture goes out of scope.
    std::thread opener([&] {
        while (!done.load()) {
            StandardErrorCapture capture;
            std::fputs("caught\n", stderr);
        }
    });
    constexpr int k_lines = 4000;
    // Each turn writes the same number by the three ways the program has of reaching standard
    // error: the plain error line, the engine's log and the platform layer's log.
    for (int i = 0; i < k_lines; ++i) {
        const std::string number = std::to_string(i);
        const char* const own[] = {"own ", number.c_str()};
        ylLog_writeErrorLine(own, 2);
        ylLog_format(0, YL_LOG_ERROR, "engine %d", i);
        ylPlatformLog_write(&sink, YlPlatformLogLevel::error, "layer %d", i);
    }
    // The thread has to be finished before standard error is put back. A capture still running
    // there could otherwise save or restore a descriptor in the middle of the change.
    done = true;
    opener.join();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);

    std::string text;
    std::rewind(destination);
    char chunk[65536];
    // Reads until fread returns 0, so the text may be longer than one chunk.
    while (size_t got = std::fread(chunk, 1, sizeof(chunk), destination)) {
        text.append(chunk, got);
    }
    std::fclose(destination);
    // The number expected next from each of the three writers, in the order of the marks below.
    // They are counted apart, since the order is checked within each writer.
    int next[3] = {0, 0, 0};
    const char* const marks[3] = {"own ", "engine ", "] layer: layer "};
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // Text after the last newline is treated as a line too: with no newline found, the rest of
        // the text is taken and the loop ends.
        const std::string line =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        for (int source = 0; source < 3; ++source) {
            const size_t at = line.find(marks[source]);
            // The plain line carries no prefix, so its mark must stand at the start. The two logs
            // may put text of their own before theirs, so those marks are accepted anywhere in the
            // line.
            if (at != std::string::npos && (source != 0 || at == 0)) {
                const int number = std::atoi(line.c_str() + at + strlen(marks[source]));
                // After \"engine 7\" the next engine line must carry 8. A line held back by a
                // capture shows up as a gap here, even if it arrives later.
                ASSERT_EQ(number, next[source]) << "line out of order: " << line;
                ++next[source];
            }
        }
    }
    // The loop above cannot notice lines missing at the end, so the totals are compared as well.
    EXPECT_EQ(next[0], k_lines);
    EXPECT_EQ(next[1], k_lines);
    EXPECT_EQ(next[2], k_lines);
}

// The capture's copy back to standard error fails from here on.
void failPuttingStandardErrorBack() {
    // Replaces the call the capture uses for the whole process, so it is used inside death tests,
    // where the change ends with the child. EBADF is the code whose text, \"Bad file descriptor\",
    // appears in the expected report.
    standardErrorCapture_dup2Call = [](int, int) {
        errno = EBADF;
        return -1;
    };
}

// Shared by the two tests below as the start of their patterns; nothing in it has a special
// meaning in a regular expression that would change the match.
const std::string k_notPutBack =
    "Standard error could not be put back after the audio device opened: Bad file descriptor\n";

// Standard error that cannot be put back is reported where it was, and the
// program's own lines and what was caught keep going there instead of into
// the deleted capture file.
TEST(OpenALDeviceDeathTest, StandardErrorThatCannotBePutBackIsReported) {
    // The child can break its own standard error for good without harming the output of the tests
    // after it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The library's line is written while the capture is active, so it sits in the capture file
    // when finish fails. The pattern fixes the order: first the report, then the caught text, then
    // the lines the engine and the layer write afterwards.
    EXPECT_EXIT(
        {
            static YlPlatformLogSink sink("layer");
            StandardErrorCapture capture;
            failPuttingStandardErrorBack();
            std::fputs("what the library wrote\n", stderr);
            capture.finish();
            ylLog_write(0, YL_LOG_ERROR, "the engine's next line");
            ylPlatformLog_write(&sink, YlPlatformLogLevel::error, "the layer's next line");
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(1),
        k_notPutBack +
            "what the library wrote\n.*the engine's next line.*\\[error\\] layer: the layer's next line");
}

// After standard error could not be put back it still leads to the deleted
// capture file: a later capture would take that for standard error and send
// the program's own lines into it. Later captures are skipped, and the
// program's lines keep going where standard error was.
TEST(OpenALDeviceDeathTest, AfterStandardErrorWasLostLaterCapturesAreSkipped) {
    // The loss of standard error is remembered for the rest of the process, so this too needs a
    // child of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first capture loses standard error and the replaced call is then set back. The pattern
    // demands the engine's line from both later rounds, so a round whose line vanished into a
    // capture file fails the test.
    EXPECT_EXIT(
        {
            static YlPlatformLogSink sink("layer");
            {
                StandardErrorCapture capture;
                failPuttingStandardErrorBack();
                capture.finish();
                standardErrorCapture_dup2Call = ::dup2;
            }
            for (int round = 0; round < 2; ++round) {
                // dup2 works again by now, so it is the remembered loss, and not another failing
                // call, that has to keep this capture from starting.
                StandardErrorCapture capture;
                ylLog_write(0, YL_LOG_ERROR, "the engine's line while a later device opens");
                capture.finish();
            }
            ylLog_write(0, YL_LOG_ERROR, "the engine's line after it");
            ylPlatformLog_write(&sink, YlPlatformLogLevel::error, "the layer's line after it");
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(1),
        k_notPutBack + "(.*the engine's line while a later device opens){2}.*the engine's line after it.*"
                       "\\[error\\] layer: the layer's line after it");
}

// Checks how a reason is picked out of the text the library wrote while a device failed to open.
TEST(OpenALDeviceTest, TheReasonIsTheLastErrorLineWithoutItsFunction) {
    struct Case {
        const char* text;
        const char* reason; // empty: none found
    };
    // The rules by example: lines not marked (EE) from \"AL lib\" are passed over, the last marked
    // line wins, and the function name before the first colon is dropped while later colons stay,
    // as in \"'default': No such file\". A line end of either kind is cut off, a missing one does
    // no harm, and a line with nothing after the function name gives no reason.
    const Case cases[] = {
        {"", ""},
        {"ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM default\n", ""},
        {"AL lib: (WW) alc_initconfig: warned\n", ""},
        {"AL lib: (EE) ALCplaybackAlsa_open: Could not open playback device 'default': No such file\n",
         "Could not open playback device 'default': No such file"},
        {"AL lib: (EE) first: one\nALSA lib x\nAL lib: (EE) second: two\r\n", "two"},
        {"AL lib: (EE) no function here\n", "no function here"},
        {"AL lib: (EE) cut off at the end", "cut off at the end"},
        {"AL lib: (EE) f: \n", ""},
    };
    for (const Case& c : cases) {
        // Filled beforehand so that a case without a reason shows the output being set to an empty
        // string, and not just left alone.
        char out[64] = "unchanged";
        EXPECT_EQ(openAL_errorReason(c.text, strlen(c.text), out, sizeof(out)), c.reason[0] != 0) << c.text;
        EXPECT_STREQ(out, c.reason) << c.text;
    }
    char small[8];
    const char* text = "AL lib: (EE) f: a longer reason\n";
    EXPECT_TRUE(openAL_errorReason(text, strlen(text), small, sizeof(small)));
    // Eight bytes hold seven characters and the terminator, so the reason is cut after \"a longe\"
    // and still counts as found.
    EXPECT_STREQ(small, "a longe");
}

// Follows one sound of 400 frames from upload to its end, reading the source's settings while it
// plays.
TEST_F(OpenALTest, ShortSoundPlaysToItsEndAndStops) {
    OpenALOutputChannel* channel = open(addWholeSound(cache, 1, 400, k_mono16));
    channel->setVolume(0.5f);
    channel->play(channel->resource, cache);
    ASSERT_TRUE(channel->playing);
    EXPECT_EQ(s_activeSources, 1);
    EXPECT_EQ(s_numberOfBuffers, 1);
    // Copied because the channel sets its own field to 0 once it stops.
    ALuint source = channel->source;
    EXPECT_EQ(sourceValue(source, AL_BUFFER), ALint(channel->buffer->names[0]));
    // 400 frames of 16-bit mono are 800 bytes, all in one buffer.
    EXPECT_EQ(bufferSize(channel->buffer->names[0]), 800);
    // A channel that was given no position plays relative to the listener, so moving the listener
    // does not change the sound.
    EXPECT_EQ(sourceValue(source, AL_SOURCE_RELATIVE), AL_TRUE);
    EXPECT_EQ(sourceValue(source, AL_LOOPING), AL_FALSE);
    ALfloat gain = 0, reference = 0;
    alGetSourcef(source, AL_GAIN, &gain);
    alGetSourcef(source, AL_REFERENCE_DISTANCE, &reference);
    EXPECT_FLOAT_EQ(gain, 0.5f);
    // 3 is the reference distance a channel starts with when none was set.
    EXPECT_FLOAT_EQ(reference, 3.0f);

    // Playing again while playing keeps the source.
    channel->play(channel->resource, cache);
    // A second play must not take another source, or the first would be left running without an
    // owner.
    EXPECT_EQ(channel->source, source);
    EXPECT_EQ(s_activeSources, 1);

    EXPECT_TRUE(runUntilStopped(channel));
    EXPECT_EQ(channel->source, 0u);
    EXPECT_EQ(s_activeSources, 0);
    EXPECT_EQ(s_numberOfBuffers, 1); // the upload stays with the record
    plumbing.closeChannel(channel);
    EXPECT_EQ(plumbing.openChannels, 0u);
}

// A compressed sound short enough to be held whole goes through the decoder once and ends up in a
// single buffer, like plain samples.
TEST_F(OpenALTest, ShortCompressedSoundIsDecodedWholeIntoOneBuffer) {
    const std::vector<uint8_t> bytes = oggfixture::monoTone().bytes();
    // Reads from the vector above without owning it, so both must outlive the stream.
    BufferedSource source(bytes.data(), int64_t(bytes.size()));
    ResourceHandle sound =
        cache.createResource(AssetID(1), SampleStream::k_assetType, sizeof(OggVorbisStream), 16);
    // The cache supplies the memory and the stream is constructed in place there, so the cache's
    // destroy call is what ends it.
    OggVorbisStream* stream =
        new (cache.getResourceDataTypeChecked(sound, SampleStream::k_assetType)) OggVorbisStream;
    stream->openStream(&source, false);
    OpenALOutputChannel* channel = open(sound);
    channel->play(sound, cache);
    ASSERT_FALSE(channel->buffer->streaming);
    ASSERT_EQ(channel->buffer->count, 1u);
    EXPECT_EQ(channel->buffer->format, AL_FORMAT_MONO16);
    // 16-bit mono: two bytes a frame of the encoded tone.
    EXPECT_EQ(uint64_t(bufferSize(channel->buffer->names[0])), oggfixture::monoTone().frames * 2);
    ALint frequency = 0;
    alGetBufferi(channel->buffer->names[0], AL_FREQUENCY, &frequency);
    EXPECT_EQ(frequency, 22050);
    plumbing.closeChannel(channel);
    cache.destroyResources(&sound, 1); // before its source goes
}

// Shared data is counted by reference: two channels on one sound upload it once, and the buffer
// lives until the second of them closes.
TEST_F(OpenALTest, ChannelsOfOneShortSoundShareOneBuffer) {
    ResourceHandle sound = addWholeSound(cache, 1, 4000, k_mono16);
    OpenALOutputChannel* first = open(sound);
    OpenALOutputChannel* second = open(sound);
    // The channels share the record from the moment they open, before either has played.
    ASSERT_EQ(first->buffer, second->buffer);
    EXPECT_EQ(first->buffer->references, 2u);
    first->play(sound, cache);
    second->play(sound, cache);
    EXPECT_EQ(s_numberOfBuffers, 1);
    EXPECT_EQ(s_activeSources, 2);
    // Kept to ask OpenAL about the buffer after the record that lists it is gone.
    ALuint name = first->buffer->names[0];

    plumbing.closeChannel(first);
    // Closing one channel lowers the count from 2 to 1 and must leave the buffer in place for the
    // source that is still using it.
    EXPECT_TRUE(alIsBuffer(name));
    EXPECT_EQ(second->buffer->references, 1u);
    EXPECT_EQ(sourceValue(second->source, AL_BUFFER), ALint(name));
    plumbing.closeChannel(second);
    EXPECT_FALSE(alIsBuffer(name));
    // With the last reference the record leaves the buffer cache too, not just the OpenAL buffer.
    EXPECT_EQ(plumbing.bufferCache.buffers.count(), 0u);
}

// The stream of 1,000,000 bytes is far longer than the queue, which takes 16 times 16,000 or
// 256,000 bytes, so the first fill leaves no buffer waiting.
TEST_F(OpenALTest, StreamQueuesSixteenFullBuffers) {
    PatternStream* stream = nullptr;
    OpenALOutputChannel* channel = open(addStream(cache, 1, 1000000, k_mono16, &stream));
    channel->setLoop(true);
    channel->play(channel->resource, cache);
    ASSERT_TRUE(channel->buffer->streaming);
    EXPECT_EQ(channel->buffer->count, 16u);
    EXPECT_EQ(s_numberOfBuffers, 16);
    EXPECT_EQ(sourceValue(channel->source, AL_BUFFERS_QUEUED), 16);
    for (uint64_t i = 0; i < 16; ++i) {
        EXPECT_EQ(bufferSize(channel->buffer->names[i]), 16000) << i;
        // Each read begins where the last one ended: buffer 0 at byte 0, buffer 1 at 16,000 and
        // buffer 15 at 240,000.
        EXPECT_EQ(stream->readOffsets[i], i * 16000);
    }
    // A stream loops by rewinding, never through the source.
    EXPECT_EQ(sourceValue(channel->source, AL_LOOPING), AL_FALSE);
    // Switching looping while the stream plays takes another path than setting it before play, and
    // must leave the source's own looping off as well.
    channel->setLoop(false);
    channel->setLoop(true);
    EXPECT_EQ(sourceValue(channel->source, AL_LOOPING), AL_FALSE);

    // Stop closes the stream's buffers; play starts again from byte 0.
    channel->stop();
    EXPECT_FALSE(channel->buffer->opened());
    EXPECT_EQ(s_numberOfBuffers, 0);
    // The list of reads goes on growing over both plays, so its length here marks where the second
    // play's reads begin.
    size_t before = stream->readOffsets.size();
    int resets = stream->resets;
    channel->play(channel->resource, cache);
    EXPECT_EQ(stream->resets, resets + 1);
    ASSERT_GT(stream->readOffsets.size(), before);
    // The first read of the second play starts at 0, which shows that the rewind came before the
    // queue was filled.
    EXPECT_EQ(stream->readOffsets[before], 0u);
    EXPECT_EQ(sourceValue(channel->source, AL_BUFFERS_QUEUED), 16);
    plumbing.closeChannel(channel);
}

TEST_F(OpenALTest, LoopingRefillRewindsInsideOneRefill) {
    // 20,000 bytes: each rewind comes after a 4,000-byte tail.
    PatternStream* stream = nullptr;
    // Drives the buffer record directly, without a channel, so the test makes and removes the
    // source itself.
    ResourceHandle sound = addStream(cache, 1, 20000, k_mono16, &stream);
    OpenALBuffer buffer;
    buffer.open(sound, cache, true);
    ASSERT_EQ(buffer.count, 16u);
    ALuint source = 0;
    alGenSources(1, &source);
    // Every buffer waits for data, as after the source played them all.
    std::copy(buffer.names, buffer.names + 16, buffer.free);
    // With the count at 16 the refill has the whole list to fill, so it must go round the short
    // stream several times in one call.
    buffer.freeCount = 16;
    // Opening may have moved the stream on, and the sizes expected below assume a start at byte 0.
    stream->reset();
    int resets = stream->resets;
    buffer.update(source, *stream, true);
    EXPECT_EQ(buffer.freeCount, 0u);
    ASSERT_EQ(sourceValue(source, AL_BUFFERS_QUEUED), 16);
    for (int i = 0; i < 16; ++i) {
        // One pass over the data gives a full buffer of 16,000 bytes and a tail of 4,000, so even
        // buffers are full and odd ones short.
        EXPECT_EQ(bufferSize(buffer.names[i]), i % 2 ? 4000 : 16000) << i;
    }
    // Two buffers take one pass, so 16 take eight. The stream is rewound after each tail, the last
    // one included.
    EXPECT_EQ(stream->resets - resets, 8);

    // Without looping the refill ends with the data.
    alSourcei(source, AL_BUFFER, 0);
    // Taking the buffer off the source empties its queue, after which the names can be offered to
    // the refill a second time.
    std::copy(buffer.names, buffer.names + 16, buffer.free);
    buffer.freeCount = 16;
    stream->reset();
    resets = stream->resets;
    buffer.update(source, *stream, false);
    // One pass fills two buffers, and the other 14 stay in the list for later.
    EXPECT_EQ(buffer.freeCount, 14u);
    EXPECT_EQ(sourceValue(source, AL_BUFFERS_QUEUED), 2);
    EXPECT_EQ(stream->resets, resets);
    // The waiting names move to the front of the list once the first two are used, so names[2] is
    // the next to be filled.
    EXPECT_EQ(buffer.free[0], buffer.names[2]);

    // The source lets go of its buffers before they are deleted, because OpenAL refuses to delete
    // a buffer that is still queued.
    alSourcei(source, AL_BUFFER, 0);
    alDeleteSources(1, &source);
    buffer.close();
    cache.destroyResources(&sound, 1);
}

// 300,000 bytes need 19 buffers, three more than the queue holds, so the stream has to be refilled
// while it plays. At 768,000 bytes a second it is over in about 0.4 seconds.
TEST_F(OpenALTest, StreamEndsWithOneUnderrunThenStops) {
    RecordingSlot slot(0, YL_LOG_WARNING);
    OpenALOutputChannel* channel = open(addStream(cache, 1, 300000, k_fastStereo));
    channel->play(channel->resource, cache);
    ASSERT_TRUE(channel->playing);
    EXPECT_TRUE(channel->buffer->streaming);
    EXPECT_TRUE(runUntilStopped(channel));
    // The list is compared as a whole: one warning when the queue finally runs dry, and none
    // during the refills before it.
    EXPECT_EQ(slot.recorder.messages(), std::vector<std::string>{"Buffer underrun detected!"});
    EXPECT_EQ(s_activeSources, 0);
    plumbing.closeChannel(channel);
}

TEST_F(OpenALTest, StreamShorterThanTheQueuePlays) {
    // 20,000 bytes fill two buffers; the other 14 wait for the refill.
    struct Case {
        bool loop;
        int queued;
    } cases[] = {{false, 2}, {true, 2}};
    // Both cases start with two queued buffers, since the first fill stops at the end of the data
    // even for a looping sound. They differ in what the refill does afterwards.
    for (const Case& c : cases) {
        RecordingSlot slot(0, YL_LOG_WARNING);
        PatternStream* stream = nullptr;
        OpenALOutputChannel* channel = open(addStream(cache, 1, 20000, k_fastStereo, &stream));
        channel->setLoop(c.loop);
        channel->play(channel->resource, cache);
        ASSERT_EQ(channel->buffer->count, 16u);
        EXPECT_EQ(channel->buffer->freeCount, 14u);
        EXPECT_EQ(sourceValue(channel->source, AL_BUFFERS_QUEUED), c.queued);
        if (c.loop) {
            // The refill rewinds and fills the waiting buffers.
            refill(channel);
            // Two refills are enough to see the queue grow beyond the first two buffers, whose
            // sound may already have been played by then.
            refill(channel);
            EXPECT_GT(sourceValue(channel->source, AL_BUFFERS_QUEUED), 2);
            EXPECT_GE(stream->resets, 2);
            channel->stop();
            EXPECT_TRUE(slot.recorder.messages().empty());
        } else {
            EXPECT_TRUE(runUntilStopped(channel));
            // Running out is expected at the end of a sound that does not loop, and it is reported
            // once. The looping case above must stay without a warning.
            EXPECT_EQ(slot.recorder.messages(), std::vector<std::string>{"Buffer underrun detected!"});
        }
        plumbing.closeChannel(channel);
        // The next round makes a sound with the same asset id, so this one has to leave the cache
        // first.
        cache.destroyResources(&handles.back(), 1);
    }
}

// The sound is taken from the cache while its channel plays. The channel finds this out at its
// next refill, where it has to stop and clear its handle without a warning or a read from the lost
// stream.
TEST_F(OpenALTest, UnloadedSoundStopsQuietly) {
    RecordingSlot slot(0, YL_LOG_WARNING);
    ResourceHandle sound = addStream(cache, 1, 1000000, k_mono16);
    OpenALOutputChannel* channel = open(sound);
    channel->play(sound, cache);
    ASSERT_TRUE(channel->playing);
    cache.destroyResources(&sound, 1);
    refill(channel);
    EXPECT_FALSE(channel->playing);
    EXPECT_TRUE(channel->resource.isNull());
    EXPECT_EQ(s_activeSources, 0);
    EXPECT_TRUE(slot.recorder.messages().empty());
    plumbing.closeChannel(channel);
}

// Unlike short sounds, streams cannot share buffers, because each channel is at a place of its own
// in the data. Playing gives each channel a separate record with a single reference.
TEST_F(OpenALTest, ChannelsOfOneStreamTakeRecordsOfTheirOwn) {
    RecordingSlot slot(0, YL_LOG_WARNING);
    ResourceHandle sound = addStream(cache, 1, 1000000, k_mono16);
    OpenALOutputChannel* first = open(sound);
    OpenALOutputChannel* second = open(sound);
    first->play(sound, cache);
    second->play(sound, cache);
    ASSERT_NE(first->buffer, second->buffer);
    EXPECT_EQ(first->buffer->references, 1u);
    EXPECT_EQ(second->buffer->references, 1u);
    EXPECT_EQ(plumbing.bufferCache.buffers.count(), 2u);
    // Two full queues of 16 buffers.
    EXPECT_EQ(s_numberOfBuffers, 32);

    // Stopping closes the first channel's buffers. The checks after it make sure that none of the
    // second channel's went with them.
    first->stop();
    EXPECT_EQ(sourceValue(second->source, AL_BUFFERS_QUEUED), 16);
    for (uint64_t i = 0; i < second->buffer->count; ++i) {
        EXPECT_TRUE(alIsBuffer(second->buffer->names[i]));
    }
    // A refill after the other channel stopped shows that the second can still continue, and not
    // just that its buffers exist.
    refill(second);
    EXPECT_TRUE(second->playing);
    plumbing.closeChannel(first);
    plumbing.closeChannel(second);
    EXPECT_TRUE(slot.recorder.messages().empty());
}

TEST_F(OpenALTest, MemoryLineOnlyAfterTheMemoryDoubled) {
    // Larger than anything earlier tests kept, so the first close logs; short
    // enough in time to be uploaded whole.
    const SampleFormat stereo(2, 96000, 16, true, 0);
    // Four bytes a frame make this 262,144 times 4, or 1,048,576 bytes, which is 1024 kB. The next
    // one has 655,360 frames, 2,621,440 bytes or 2560 kB, and the tiny one 200 bytes.
    ResourceHandle big = addWholeSound(cache, 1, 262144, stereo);
    ResourceHandle bigger = addWholeSound(cache, 2, 655360, stereo);
    ResourceHandle tiny = addWholeSound(cache, 3, 100, k_mono16);
    OpenALOutputChannel* a = open(big);
    OpenALOutputChannel* b = open(tiny);
    // Opened but not played: closing it gives the test a moment to have the memory looked at while
    // the other two channels keep their sounds.
    OpenALOutputChannel* c = open(tiny);
    a->play(big, cache);
    b->play(tiny, cache);
    // Starts after the sounds are uploaded, so what is recorded comes from the closes and from the
    // last sound.
    RecordingSlot slot(0);
    plumbing.closeChannel(c); // 1,048,576 + 200 bytes
    plumbing.closeChannel(b); // 1,048,576: not twice as much
    // Loaded before the first big sound is released, so the close of that one leaves just the 2560
    // kB, more than twice the 1024 kB last logged.
    OpenALOutputChannel* d = open(bigger);
    d->play(bigger, cache);
    plumbing.closeChannel(a); // 2,621,440: more than twice
    plumbing.closeChannel(d);
    // Four closes give two lines. The second and the last close stay silent, because the memory in
    // use has not doubled since the line before.
    EXPECT_EQ(slot.recorder.messages(), (std::vector<std::string>{"2 channels open, 1024kb memory in use",
                                                                  "1 channels open, 2560kb memory in use"}));
}

// The codes are written as numbers, which ties the table to the values and not just to the names
// in the header. 0xA006, right after the last known code, and -1 take the default branch.
TEST(OpenALErrorTest, TextsOfErrorCodes) {
    struct Case {
        int code;
        const char* text;
    } table[] = {
        {0, "there is not currently an error"},
        {0xA001, "a bad name (ID) was passed to an OpenAL function"},
        {0xA002, "an invalid enum value was passed to an OpenAL function"},
        {0xA003, "an invalid value was passed to an OpenAL function"},
        {0xA004, "the requested operation is not valid"},
        {0xA005, "the requested operation resulted in OpenAL running out of memory"},
        {0xA006, "unknown error"},
        {-1, "unknown error"},
    };
    for (const Case& c : table) {
        EXPECT_STREQ(OpenAL::openALErrorTableText(c.code), c.text) << c.code;
    }
}

TEST_F(OpenALTest, ErrorCheckUsesTheLibraryTextAndNeverStops) {
    EXPECT_STREQ(OpenAL::getOpenALErrorString(AL_INVALID_NAME), alGetString(AL_INVALID_NAME));
    // Leaves no error pending, so that the first check below sees the one from the failing play.
    alGetError();
    RecordingSlot slot(0);
    // Playing a source that does not exist makes the library store AL_INVALID_NAME, which
    // checkErrorState then picks up.
    alSourcePlay(12345); // no such source
    OpenAL::checkErrorState();
    OpenAL::checkErrorState(0);
    OpenAL::checkErrorState(0x1234); // a code the library has no text for
    std::vector<RecordedEntry> entries = slot.recorder.entries();
    // Three checks give two entries: the code 0 means no error and logs nothing.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, alGetString(AL_INVALID_NAME));
    EXPECT_EQ(entries[1].message, "Unknown OpenAL error");
    for (const RecordedEntry& entry : entries) {
        EXPECT_EQ(entry.file, "modules/yl_openal/openalerror");
        EXPECT_EQ(entry.level, YL_LOG_ERROR);
    }
    // Asking for the text of an unknown code leaves an error pending, which would otherwise show
    // up in a later check.
    alGetError();
}

// The values are read back from the library, so a setter that mixed up its property or the order
// of the components would be noticed.
TEST_F(OpenALTest, ListenerSettersReadBack) {
    const float position[3] = {1, 2, 3};
    const float direction[3] = {0, 0, -1};
    const float velocity[3] = {4, 5, 6};
    plumbing.setListenerPosition(position);
    plumbing.setListenerDirection(direction);
    plumbing.setListenerVelocity(velocity);
    float p[3], v[3], o[6];
    alGetListener3f(AL_POSITION, &p[0], &p[1], &p[2]);
    alGetListener3f(AL_VELOCITY, &v[0], &v[1], &v[2]);
    alGetListenerfv(AL_ORIENTATION, o);
    EXPECT_EQ(std::vector<float>(p, p + 3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(std::vector<float>(v, v + 3), (std::vector<float>{4, 5, 6}));
    // OpenAL keeps the orientation as six floats, the viewing direction followed by the up vector.
    // The setter takes just the direction and adds (0, 1, 0) as up.
    EXPECT_EQ(std::vector<float>(o, o + 6), (std::vector<float>{0, 0, -1, 0, 1, 0}));
}

TEST_F(OpenALTest, PositionMakesTheSourceAbsolute) {
    // 8,000 frames last one second, which leaves time to pause and resume before the sound ends by
    // itself.
    OpenALOutputChannel* channel = open(addWholeSound(cache, 1, 8000, k_mono16));
    channel->play(channel->resource, cache);
    EXPECT_TRUE(channel->supportsPositioning());
    channel->setPosition(Vector3{1.0f, 2.0f, 3.0f});
    channel->setReferenceDistance(7.0f);
    // Set after the position on purpose: the position read back below is still (1, 2, 3), so
    // panning is stored in the channel but does not move a positioned source.
    channel->setPanning(-1.0f);
    float p[3], reference = 0;
    alGetSource3f(channel->source, AL_POSITION, &p[0], &p[1], &p[2]);
    alGetSourcef(channel->source, AL_REFERENCE_DISTANCE, &reference);
    EXPECT_EQ(std::vector<float>(p, p + 3), (std::vector<float>{1, 2, 3}));
    // A channel without a position is relative to the listener, so setting one has to switch this
    // off or the coordinates would be taken as offsets from the listener.
    EXPECT_EQ(sourceValue(channel->source, AL_SOURCE_RELATIVE), AL_FALSE);
    EXPECT_FLOAT_EQ(reference, 7.0f);
    EXPECT_FLOAT_EQ(channel->panning, -1.0f);
    channel->pause();
    EXPECT_TRUE(channel->paused);
    // The library's state is checked beside the channel's flag, since the flag alone would not
    // show whether the source really paused.
    EXPECT_EQ(sourceValue(channel->source, AL_SOURCE_STATE), AL_PAUSED);
    channel->resume();
    EXPECT_FALSE(channel->paused);
    EXPECT_EQ(sourceValue(channel->source, AL_SOURCE_STATE), AL_PLAYING);
    plumbing.closeChannel(channel);
}

// The format comes from the sound's file and is first checked when it plays,
// far from its load: damaged data that names the sound.
TEST_F(OpenALTest, UnsupportedSampleFormatStopsNamingTheSound) {
    // Static, because the lookup below is a plain function pointer without captures and returns
    // these pointers.
    static const char* const k_paths[] = {"sounds/24bit.ogg", "sounds/signed8.ogg", "sounds/surround.ogg"};
    // Asset ids start at 1, so id 1 gives the first path. An unknown id gives \"?\", which would
    // make the expected path fail to match.
    ylErr_setAssetPathLookupCallback(
        [](uint64_t id) -> const char* { return id <= 3 ? k_paths[id - 1] : "?"; });
    // Six channels as the encoder writes them, opened as the loader opens a streamed sound.
    const std::vector<uint8_t> surround = oggfixture::encode(6, 8000, 0.2, false).bytes();
    BufferedSource source(surround.data(), int64_t(surround.size()));
    ResourceHandle six =
        cache.createResource(AssetID(3), SampleStream::k_assetType, sizeof(OggVorbisStream), 16);
    OggVorbisStream* stream =
        new (cache.getResourceDataTypeChecked(six, SampleStream::k_assetType)) OggVorbisStream;
    stream->openStream(&source, false);
    // Makes sure the encoder really produced six channels, or the third case would test a
    // supported format.
    ASSERT_EQ(stream->format.channels, 6u);
    OpenALOutputChannel* channels[] = {
        open(addWholeSound(cache, 1, 100, SampleFormat(1, 8000, 24, true, 0))),
        open(addWholeSound(cache, 2, 100, SampleFormat(2, 8000, 8, true, 0))),
        open(six),
    };
    // The three cases are refused for different reasons: 24 bits a sample, signed 8-bit samples
    // and six channels.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(k_paths[i]);
        EXPECT_DATA_ERROR_IN(channels[i]->play(channels[i]->resource, cache), "Unsupported sample format",
                             k_paths[i]);
        plumbing.closeChannel(channels[i]);
    }
    // The lookup is global, so it is taken out before another test reports an error.
    ylErr_setAssetPathLookupCallback(nullptr);
    cache.destroyResources(&six, 1); // before its source goes
}

// A sound held whole past what the buffer call's signed 32-bit size takes (a
// buffer made by other means than a decode) is damaged data naming the sound,
// not a negative size handed to the library. The buffer claims 2 GiB without
// holding it (the size is checked before a byte is read), at a rate that
// makes it short enough to be uploaded whole.
TEST_F(OpenALTest, AWholeSoundPastTheBufferSizeStopsNamingTheSound) {
    // Just the damaged sound has a path here, so the path in the report shows that the right sound
    // was named.
    ylErr_setAssetPathLookupCallback(
        [](uint64_t id) -> const char* { return id == 1 ? "sounds/huge.raw" : "?"; });
    ResourceHandle sound = addWholeSound(cache, 1, 100, k_mono16);
    OpenALOutputChannel* channel = open(sound);
    // The claimed 2,147,483,648 bytes are one more than a signed 32-bit number can hold, the
    // smallest size that must be refused. The sound is created small and its record changed
    // afterwards, and the check has to come before the claimed bytes are touched.
    EXPECT_DATA_ERROR_IN(
        {
            auto* buffer = static_cast<SampleBuffer*>(
                cache.getResourceDataTypeChecked(sound, SampleStream::k_assetType));
            buffer->pcm.impl().count = 0x80000000u; // 2^30 frames of 2 bytes
            buffer->format.sampleRate = 1u << 27;   // 8 seconds
            channel->play(sound, cache);
        },
        "File too large for buffer on this platform", "sounds/huge.raw");
    plumbing.closeChannel(channel);
    ylErr_setAssetPathLookupCallback(nullptr);
}

// The published presets rounded half up to three decimals of their decimal
// text: a float just under a written tie (0.1715f) still rounds up.
std::vector<float> rounded(const EFXEAXREVERBPROPERTIES& p) {
    // As a float, 0.1715 may lie slightly below the written value, so that times 1000 plus 0.5
    // would stay under 172 and round down to 0.171. The extra 0.0001 lifts it over, giving 0.172,
    // and is too small to move values that are not at a tie.
    auto r = [](float v) { return float(std::floor(double(v) * 1000.0 + 0.5001) / 1000.0); };
    return {r(p.flDensity),
            r(p.flDiffusion),
            r(p.flGain),
            r(p.flGainHF),
            r(p.flGainLF),
            r(p.flDecayTime),
            r(p.flDecayHFRatio),
            r(p.flDecayLFRatio),
            r(p.flReflectionsGain),
            r(p.flReflectionsDelay),
            r(p.flReflectionsPan[0]),
            r(p.flReflectionsPan[1]),
            r(p.flReflectionsPan[2]),
            r(p.flLateReverbGain),
            r(p.flLateReverbDelay),
            r(p.flLateReverbPan[0]),
            r(p.flLateReverbPan[1]),
            r(p.flLateReverbPan[2]),
            r(p.flEchoTime),
            r(p.flEchoDepth),
            r(p.flModulationTime),
            r(p.flModulationDepth),
            r(p.flAirAbsorptionGainHF),
            r(p.flHFReference),
            r(p.flLFReference),
            r(p.flRoomRolloffFactor),
            float(p.iDecayHFLimit)};
}

// Flattens a configuration into 27 numbers for comparison. The first 26 words of the struct are
// floats and are copied as they lie in memory. The last is an integer and is converted, since its
// bits read as a float would give another number.
std::vector<float> fields(const OpenALReverbConfiguration& c) {
    std::vector<float> out(27);
    memcpy(out.data(), &c, 26 * sizeof(float));
    out[26] = float(c.decayHFLimit);
    return out;
}

TEST(OpenALEffectTest, PredefinedReverbsArePublishedPresets) {
    // Has to follow the order of the stored table, as the two are compared index by index.
    const EFXEAXREVERBPROPERTIES published[26] = {
        EFX_REVERB_PRESET_GENERIC,    EFX_REVERB_PRESET_PADDEDCELL,    EFX_REVERB_PRESET_ROOM,
        EFX_REVERB_PRESET_BATHROOM,   EFX_REVERB_PRESET_LIVINGROOM,    EFX_REVERB_PRESET_STONEROOM,
        EFX_REVERB_PRESET_AUDITORIUM, EFX_REVERB_PRESET_CONCERTHALL,   EFX_REVERB_PRESET_CAVE,
        EFX_REVERB_PRESET_ARENA,      EFX_REVERB_PRESET_HANGAR,        EFX_REVERB_PRESET_CARPETEDHALLWAY,
        EFX_REVERB_PRESET_HALLWAY,    EFX_REVERB_PRESET_STONECORRIDOR, EFX_REVERB_PRESET_ALLEY,
        EFX_REVERB_PRESET_FOREST,     EFX_REVERB_PRESET_CITY,          EFX_REVERB_PRESET_MOUNTAINS,
        EFX_REVERB_PRESET_QUARRY,     EFX_REVERB_PRESET_PLAIN,         EFX_REVERB_PRESET_PARKINGLOT,
        EFX_REVERB_PRESET_SEWERPIPE,  EFX_REVERB_PRESET_UNDERWATER,    EFX_REVERB_PRESET_DRUGGED,
        EFX_REVERB_PRESET_DIZZY,      EFX_REVERB_PRESET_PSYCHOTIC,
    };
    for (int i = 0; i < 26; ++i) {
        // Exact comparison is intended: both sides are three-decimal values turned into the
        // nearest float.
        EXPECT_EQ(fields(OpenAL::predefinedReverb(i)), rounded(published[i])) << i;
    }
    // Written out by hand, so that an error in the rounding helper cannot hide one in the table.
    // The row below does the same for index 17, the default.
    const std::vector<float> generic = {1,      1, 0.316f, 0.891f, 1,      1.49f,  0.83f, 1, 0.05f,
                                        0.007f, 0, 0,      0,      1.259f, 0.011f, 0,     0, 0,
                                        0.25f,  0, 0.25f,  0,      0.994f, 5000,   250,   0, 1};
    const std::vector<float> mountains = {1,     0.27f, 0.316f, 0.056f, 1,      1.49f, 0.21f, 1, 0.041f,
                                          0.3f,  0,     0,      0,      0.192f, 0.1f,  0,     0, 0,
                                          0.25f, 1,     0.25f,  0,      0.994f, 5000,  250,   0, 0};
    EXPECT_EQ(fields(OpenAL::predefinedReverb(0)), generic);
    EXPECT_EQ(fields(OpenAL::predefinedReverb(17)), mountains);
    EXPECT_EQ(fields(s_defaultConfiguration), mountains);
    // 26 is the first index past the table, and the call has to end the process there.
    EXPECT_DEATH((quietFatalReports(), OpenAL::predefinedReverb(26)), "");
}

// Goes through the life of slots and effects with EFX present, with the recorder watching for
// warnings and errors from any step.
TEST_F(OpenALTest, EffectSlotsAndReverbEffects) {
    RecordingSlot slot(0, YL_LOG_WARNING);
    ASSERT_TRUE(OpenAL::eaxSupported());
    OpenALEffectSlot* effectSlot = plumbing.getOrCreateEffectSlot();
    ASSERT_NE(effectSlot, nullptr);
    EXPECT_TRUE(OpenAL::alIsAuxiliaryEffectSlot(effectSlot->slot));
    OpenALEffectSlot* other = plumbing.getOrCreateEffectSlot();
    // A second call gives a different slot although the first has no effect in it yet.
    ASSERT_NE(other, effectSlot);
    EXPECT_EQ(plumbing.effectSlots.count(), 2u);

    OpenALEffect effect;
    EXPECT_EQ(fields(effect.configuration), fields(s_defaultConfiguration));
    effectSlot->addEffect(&effect);
    // Added twice so that the removal below has two entries to find; a single removeEffect call
    // must take out both.
    effectSlot->addEffect(&effect);
    ASSERT_TRUE(OpenAL::alIsEffect(effect.effect));
    ALint type = 0;
    OpenAL::alGetEffecti(effect.effect, AL_EFFECT_TYPE, &type);
    EXPECT_EQ(type, AL_EFFECT_EAXREVERB);
    EXPECT_EQ(effectSlot->effects.count(), 2u);
    effectSlot->removeEffect(&effect);
    EXPECT_EQ(effectSlot->effects.count(), 0u);

    // Read back every parameter of a configuration other than the default.
    const OpenALReverbConfiguration& bathroom = OpenAL::predefinedReverb(3);
    // The effect is no longer in the slot's list, but it keeps the slot name itself, so a new
    // configuration can still be written and loaded.
    effect.setConfiguration(bathroom);
    std::vector<float> read(27);
    int k = 0;
    // The parameter numbers are consecutive and in the order of the struct's fields, so counting
    // through them fills the list in the same order as fields() does.
    for (ALenum parameter = AL_EAXREVERB_DENSITY; parameter <= AL_EAXREVERB_DECAY_HFLIMIT; ++parameter) {
        if (parameter == AL_EAXREVERB_REFLECTIONS_PAN || parameter == AL_EAXREVERB_LATE_REVERB_PAN) {
            // A pan parameter returns three floats at once, so the index moves on by three.
            OpenAL::alGetEffectfv(effect.effect, parameter, &read[size_t(k)]);
            k += 3;
        } else if (parameter == AL_EAXREVERB_DECAY_HFLIMIT) {
            ALint limit = -1;
            OpenAL::alGetEffecti(effect.effect, parameter, &limit);
            read[size_t(k++)] = float(limit);
        } else {
            OpenAL::alGetEffectf(effect.effect, parameter, &read[size_t(k++)]);
        }
    }
    // 23 parameters, two of them vectors of three, make 21 plus 6 numbers. Another total would
    // mean that the walk and the struct no longer match.
    EXPECT_EQ(k, 27);
    EXPECT_EQ(read, fields(bathroom));

    OpenALOutputChannel* channel = open(addWholeSound(cache, 1, 800, k_mono16));
    // Set before play, so the source is sent to the slot when it starts.
    channel->effectSlot = effectSlot;
    channel->play(channel->resource, cache);
    // The send is cleared and set again on a playing source; a failure of either call would be
    // logged and found by the last check.
    effectSlot->detachSource(channel->source);
    effectSlot->attachSource(channel->source);
    // Closed before the slot is removed, because a slot that a source still sends to cannot be
    // deleted.
    plumbing.closeChannel(channel);

    // Kept to ask the library about the name after the slot object has been removed.
    ALuint name = effectSlot->slot;
    plumbing.removeEffectSlot(effectSlot);
    EXPECT_FALSE(OpenAL::alIsAuxiliaryEffectSlot(name));
    EXPECT_EQ(plumbing.effectSlots.count(), 1u);
    // Takes away the second slot, which was created but not used.
    plumbing.removeAllEffectSlots();
    EXPECT_EQ(plumbing.effectSlots.count(), 0u);
    // The slot and effect code logs its OpenAL failures instead of returning them, so an empty
    // record is what shows that the calls above were accepted.
    EXPECT_TRUE(slot.recorder.messages().empty());
}

} // namespace
