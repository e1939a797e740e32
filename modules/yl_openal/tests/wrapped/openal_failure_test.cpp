/*
 * Makes OpenAL calls fail on purpose and checks what the output back end logs and which state it
 * is left in. The linker sends the library calls named here to the `__wrap_` functions, which
 * forward to their `__real_` counterparts or, when a switch is set, provoke an error in the
 * library itself. A test sets a switch, drives a channel or the plumbing, then compares the
 * recorded messages and counters. The switches are globals shared by the tests, so each has to be
 * put back: the fixture resets those for buffers, sources and queueing, the other tests reset
 * theirs by hand.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "log_test_support.h"
#include "openal_test_support.h"
#include "yl_audio/audiodevice_internal.h"
#include "yl_audio/nullaudio.h"
#include "yl_openal/openal.h"

using namespace yorla;
using namespace openaltest;

namespace {

int s_buffersAllowed = -1; // the largest count alGenBuffers grants; -1: any
bool s_refuseSources = false;
bool s_refuseQueue = false;
bool s_refuseContext = false;
// The device of the last refused context, kept so that a test can check that this very device was
// closed.
ALCdevice* s_contextDevice = nullptr;
// Grows with each close in the process, so a test clears it before the calls it wants to count.
std::vector<ALCdevice*> s_closedDevices;
// When set, stands in for the library's device list: names ended by a NUL each, with an empty name
// closing the list.
const char* s_deviceList = nullptr;

} // namespace

extern "C" {

void __real_alGenBuffers(ALsizei n, ALuint* names);
void __real_alGenSources(ALsizei n, ALuint* names);
void __real_alSourceQueueBuffers(ALuint source, ALsizei n, const ALuint* names);
const ALCchar* __real_alcGetString(ALCdevice* device, ALCenum parameter);
ALCcontext* __real_alcCreateContext(ALCdevice* device, const ALCint* attributes);
ALCboolean __real_alcCloseDevice(ALCdevice* device);

ALCboolean __wrap_alcCloseDevice(ALCdevice* device) {
    s_closedDevices.push_back(device);
    return __real_alcCloseDevice(device);
}

// A negative count makes the library raise AL_INVALID_VALUE itself.
void __wrap_alGenBuffers(ALsizei n, ALuint* names) {
    // With 5 allowed, a request for 16 goes out as -1 and fails, while one for 5 passes unchanged.
    // With 0 allowed, any positive count fails.
    __real_alGenBuffers(s_buffersAllowed >= 0 && n > s_buffersAllowed ? -1 : n, names);
}

void __wrap_alGenSources(ALsizei n, ALuint* names) {
    __real_alGenSources(s_refuseSources ? -1 : n, names);
}

// Queueing onto a source with a static buffer raises AL_INVALID_OPERATION.
void __wrap_alSourceQueueBuffers(ALuint source, ALsizei n, const ALuint* names) {
    if (!s_refuseQueue) {
        __real_alSourceQueueBuffers(source, n, names);
        return;
    }
    // The error is raised on a source and buffer made here, through the real calls, so the
    // caller's source is not touched and the other switches have no say.
    ALuint other = 0, buffer = 0;
    __real_alGenSources(1, &other);
    __real_alGenBuffers(1, &buffer);
    const short pcm[2] = {};
    alBufferData(buffer, AL_FORMAT_MONO16, pcm, sizeof(pcm), 8000);
    alSourcei(other, AL_BUFFER, ALint(buffer));
    // OpenAL keeps the first error until it is asked for, so this one is still pending when the
    // caller checks after the wrapper returns.
    __real_alSourceQueueBuffers(other, 1, &buffer);
    // A buffer attached to a source cannot be deleted, hence the detaching and the order of the
    // two deletions.
    alSourcei(other, AL_BUFFER, 0);
    alDeleteSources(1, &other);
    alDeleteBuffers(1, &buffer);
}

const ALCchar* __wrap_alcGetString(ALCdevice* device, ALCenum parameter) {
    // Only the list query on no device is replaced; error texts, also asked for with a null
    // device, still come from the library.
    if (s_deviceList && !device && parameter == ALC_DEVICE_SPECIFIER) {
        return s_deviceList;
    }
    return __real_alcGetString(device, parameter);
}

// An unknown integer query leaves ALC_INVALID_ENUM on the device.
ALCcontext* __wrap_alcCreateContext(ALCdevice* device, const ALCint* attributes) {
    if (!s_refuseContext) {
        return __real_alcCreateContext(device, attributes);
    }
    s_contextDevice = device;
    ALCint value = 0;
    alcGetIntegerv(device, 0x7fff, 1, &value);
    return nullptr;
}

} // extern "C"

namespace {

// Resets the switches even when an ASSERT leaves a test early.
class OpenALFailureTest : public OpenALFixture {
protected:
    void TearDown() override {
        // Before the base class's TearDown, so that its calls meet no refusals.
        s_buffersAllowed = -1;
        s_refuseSources = s_refuseQueue = false;
        OpenALFixture::TearDown();
    }
};

const SampleFormat k_fastStereo(2, 192000, 16, true, 0);

TEST_F(OpenALFailureTest, RefusedBufferCountsAreRetriedDownToOne) {
    // One whole sound holds a buffer, so the count allocated is 1.
    OpenALOutputChannel* whole = open(addWholeSound(cache, 1, 100, SampleFormat(1, 8000, 16, true, 0)));
    whole->play(whole->resource, cache);
    // This one buffer is the "(1 allocated)" of the warnings below and the 1 in `1 + c.allowed`.
    ASSERT_EQ(s_numberOfBuffers, 1);

    // A stream asks for 16 buffers. With 5 allowed it must settle on exactly 5, the largest count
    // granted, and warn once; with 16 allowed the first request passes and nothing is logged.
    struct Case {
        int allowed;
        const char* warning;
        int queued;
    } cases[] = {
        {0, "Couldn't generate 16 OpenAL buffers, just 0 (1 allocated)", 0},
        {5, "Couldn't generate 16 OpenAL buffers, just 5 (1 allocated)", 5},
        {16, nullptr, 16},
    };
    for (const Case& c : cases) {
        RecordingSlot slot(0, YL_LOG_WARNING);
        s_buffersAllowed = c.allowed;
        OpenALOutputChannel* channel = open(addStream(cache, handles.size() + 1, 1000000, k_fastStereo));
        channel->play(channel->resource, cache);
        EXPECT_TRUE(channel->playing);
        EXPECT_EQ(channel->buffer->count, uint64_t(c.allowed));
        EXPECT_EQ(s_numberOfBuffers, 1 + c.allowed);
        EXPECT_EQ(sourceValue(channel->source, AL_BUFFERS_QUEUED), c.queued);
        std::vector<std::string> expected;
        if (c.warning) {
            expected.push_back(c.warning);
        }
        EXPECT_EQ(slot.recorder.messages(), expected) << c.allowed;
        if (c.allowed == 0) {
            // A silent stream stops at the next refill.
            refill(channel);
            EXPECT_FALSE(channel->playing);
        }
        // Gives the stream's buffers back; otherwise the next case would not start from one
        // allocated buffer.
        plumbing.closeChannel(channel);
    }

    // A whole sound asks for a single buffer, so a refusal leaves no smaller count to settle on.
    RecordingSlot slot(0, YL_LOG_WARNING);
    s_buffersAllowed = 0;
    OpenALOutputChannel* refused = open(addWholeSound(cache, 9, 100, SampleFormat(1, 8000, 16, true, 0)));
    refused->play(refused->resource, cache);
    EXPECT_EQ(refused->buffer->count, 0u);
    EXPECT_EQ(slot.recorder.messages(),
              std::vector<std::string>{"Couldn't generate 1 OpenAL buffers, just 0 (1 allocated)"});
    plumbing.closeChannel(refused);
    plumbing.closeChannel(whole);
}

TEST_F(OpenALFailureTest, RefusedSourceLeavesTheChannelStopped) {
    RecordingSlot slot(0, YL_LOG_WARNING);
    s_refuseSources = true;
    OpenALOutputChannel* channel = open(addWholeSound(cache, 1, 100, SampleFormat(1, 8000, 16, true, 0)));
    channel->play(channel->resource, cache);
    EXPECT_FALSE(channel->playing);
    EXPECT_EQ(channel->source, 0u);
    EXPECT_EQ(s_activeSources, 0);
    // The error's text is taken from the library, so the test does not depend on its wording.
    EXPECT_EQ(slot.recorder.messages(),
              std::vector<std::string>{std::string("alGenSources: ") + alGetString(AL_INVALID_VALUE) +
                                       ". 0 active sources so far"});
    plumbing.closeChannel(channel);
}

TEST_F(OpenALFailureTest, RefusedQueueIsReportedAsOutOfVoices) {
    OpenALOutputChannel* channel = open(addStream(cache, 1, 10000000, k_fastStereo));
    channel->play(channel->resource, cache);
    // Let the source play a few buffers so the refill has some to queue.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // The deadline turns a source that never advances into a failed assertion instead of a hang.
    while (sourceValue(channel->source, AL_BUFFERS_PROCESSED) == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(sourceValue(channel->source, AL_BUFFERS_PROCESSED), 0);
    RecordingSlot slot(0, YL_LOG_WARNING);
    // Set only now, because the queueing done by `play` had to succeed. One warning is expected,
    // however many buffers have been processed by this time.
    s_refuseQueue = true;
    refill(channel);
    EXPECT_EQ(slot.recorder.messages(),
              std::vector<std::string>{"alSourceQueueBuffers failed, out of voices?"});
    s_refuseQueue = false;
    plumbing.closeChannel(channel);
}

TEST(OpenALOpenFailureTest, RefusedContextClosesTheDevice) {
    // Checked before the switch is set, so that leaving here does not keep contexts refused for
    // later tests.
    ASSERT_TRUE(k_nullDriver);
    s_refuseContext = true;
    s_closedDevices.clear();
    OpenALPlumbing plumbing(nullptr, nullptr);
    AudioOpenResult result = plumbing.open();
    s_refuseContext = false;
    EXPECT_TRUE(result.failed);
    // The wrapper left ALC_INVALID_ENUM on the device, and the result must carry that error's
    // text.
    EXPECT_STREQ(result.text, alcGetString(nullptr, ALC_INVALID_ENUM));
    ASSERT_NE(s_contextDevice, nullptr);
    // Comparing the whole list shows that the device was closed once and no other was.
    EXPECT_EQ(s_closedDevices, std::vector<ALCdevice*>{s_contextDevice});
    EXPECT_FALSE(plumbing.opened);
}

TEST(OpenALRegistryTest, DeviceNamesLeaveASlotForTheNullBackEnd) {
    ASSERT_TRUE(k_nullDriver);
    audioDevice_resetRegistry();
    // The NUL after "nine" and the literal's own terminator together form the empty name that ends
    // the list.
    s_deviceList = "one\0two\0three\0four\0five\0six\0seven\0eight\0nine\0";
    ylOpenAL_registerBackEnds();
    s_deviceList = nullptr;
    // Registered last, so it gets in only if the nine device names did not fill the registry:
    // "OpenAL" and six of them are kept, and "seven" to "nine" are dropped.
    NullAudioPlumbing::registerNullAudioBackEnd();
    const char* names[AudioDevice::k_maxBackEnds];
    int count = AudioDevice::queryBackEnds(names);
    EXPECT_EQ(std::vector<std::string>(names, names + count),
              (std::vector<std::string>{"OpenAL", "one", "two", "three", "four", "five", "six", "Null"}));
    {
        RecordingSlot slot(0, YL_LOG_ERROR);
        AudioDevice device;
        EXPECT_TRUE(device.tryOpen("Null"));
        EXPECT_TRUE(slot.recorder.messages().empty());
        device.close();
    }
    // The registry outlives the test, so the made-up names are removed again.
    audioDevice_resetRegistry();
}

} // namespace
