/*
 * Tests the audio device with back ends that make no sound. Factories registered by name build a
 * FakePlumbing, whose open result and duration come from a table set by the test, and whose calls
 * go into shared lists. The clock is replaced too, so a slow open takes no real time. Opening
 * picks a back end from the registry, and channels are then opened, refilled and closed through
 * the device. Registry, clock and lists are globals, so the fixture resets them between tests.
 */
#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "fatal_capture.h"
#include "log_test_support.h"
#include "yl_assets/resource_cache.h"
#include "yl_audio/audiodevice.h"
#include "yl_audio/audiodevice_internal.h"
#include "yl_audio/nullaudio.h"
#include "yl_audio/sample_stream.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;

namespace {

// Back ends of the tests: each name's behaviour comes from a table the test fills.
struct FakeBehaviour {
    bool fails = false;
    const char* text = "";
    // Added to the fake clock during open, so the device measures an open of this many
    // microseconds.
    int64_t takesMicros = 0;
};

// Fake time in microseconds, which stands still except when a fake open moves it on.
int64_t s_now = 0;
int64_t seamClock() {
    return s_now;
}

FakeBehaviour s_openal;
FakeBehaviour s_other;
std::vector<std::string> s_calls;
int s_bufferCalls = 0;

class FakeChannel : public NullOutputChannel {};

class FakePlumbing : public AudioPlumbing {
public:
    // Keeps the name pointer and a reference to the behaviour, copying neither. open reads the
    // table at the time of the call, so a test may change it after registering the back end.
    FakePlumbing(const char* name, const FakeBehaviour& behaviour) : m_name(name), m_behaviour(behaviour) {}
    AudioOpenResult open() override {
        s_calls.push_back(std::string("open ") + m_name);
        s_now += m_behaviour.takesMicros;
        return {m_behaviour.fails, m_behaviour.text};
    }
    void close() override { s_calls.push_back("close"); }
    void setListenerPosition(const float*) override {}
    void setListenerDirection(const float*) override {}
    void setListenerVelocity(const float*) override {}
    OutputChannel* openChannel(ResourceHandle, const ResourceCache&) override {
        s_calls.push_back("openChannel");
        // Allocated with new and freed with delete in closeChannel, so the back end owns the
        // channel's memory and the device only holds the pointer.
        return new FakeChannel;
    }
    void closeChannel(OutputChannel* channel) override {
        s_calls.push_back("closeChannel");
        delete channel;
    }
    void bufferChannels(OutputChannel**, int, const ResourceCache&) override { ++s_bufferCalls; }

private:
    const char* m_name;
    const FakeBehaviour& m_behaviour;
};

// Builds the object in memory from the allocator passed in rather than with plain new, so whoever
// destroys it has to return the memory to that allocator.
AudioPlumbing* makeOpenAL(const char* name, YlAllocator* allocator) {
    return new (ylAllocator_alloc(allocator, sizeof(FakePlumbing), 8)) FakePlumbing(name, s_openal);
}
AudioPlumbing* makeOther(const char* name, YlAllocator* allocator) {
    return new (ylAllocator_alloc(allocator, sizeof(FakePlumbing), 8)) FakePlumbing(name, s_other);
}
// A factory that yields no object; the device reports it like an unknown name.
AudioPlumbing* makeNothing(const char*, YlAllocator*) {
    return nullptr;
}

class AudioDeviceTest : public ::testing::Test {
protected:
    // The registry is emptied first, so the back ends a test registers are the first ones, which
    // matters where order or the limit of eight is checked.
    void SetUp() override {
        audioDevice_resetRegistry();
        audioDevice_setClock(seamClock);
        s_now = 0;
        s_openal = {};
        s_other = {};
        s_calls.clear();
        s_bufferCalls = 0;
    }
    void TearDown() override {
        audioDevice_resetRegistry();
        audioDevice_setClock(nullptr);
    }

    // Filters a copy of the recorded entries, so the slot can be asked again for another level;
    // the entries left keep their order.
    static std::vector<RecordedEntry> at(RecordingSlot& slot, int level) {
        std::vector<RecordedEntry> entries = slot.recorder.entries();
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const RecordedEntry& entry) { return entry.level != level; }),
                      entries.end());
        return entries;
    }
    static std::vector<std::string> texts(const std::vector<RecordedEntry>& entries) {
        std::vector<std::string> out;
        for (const RecordedEntry& entry : entries) {
            out.push_back(entry.message);
        }
        return out;
    }

    ResourceCache cache{nullptr, nullptr, nullptr};
};

// Nine names for eight places: the ninth is logged like the others but neither listed nor
// openable.
TEST_F(AudioDeviceTest, RegistryKeepsEightAndLogsEveryRegistration) {
    static const char* const names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "ninth"};
    RecordingSlot slot(0);
    for (const char* name : names) {
        AudioDevice::registerAudioPlumbing(name, makeOther);
    }
    std::vector<std::string> expected;
    for (const char* name : names) {
        expected.push_back(std::string("Registering audio back end '") + name + "'");
    }
    EXPECT_EQ(texts(at(slot, YL_LOG_INFO)), expected);

    const char* listed[AudioDevice::k_maxBackEnds] = {};
    ASSERT_EQ(AudioDevice::queryBackEnds(listed), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(listed[i], names[i]); // the same pointers: names are not copied
    }
    AudioDevice device;
    EXPECT_FALSE(device.tryOpen("ninth"));
}

TEST_F(AudioDeviceTest, NamesMatchWithoutCaseAndTheFirstMatchWins) {
    AudioDevice::registerAudioPlumbing("OpenAL", makeOpenAL);
    AudioDevice::registerAudioPlumbing("openal", makeOther);
    // The second entry would fail if it were chosen, so success shows that the first match was
    // taken. The back end is given the requested spelling, 'openal', not the registered 'OpenAL'.
    s_other.fails = true;
    RecordingSlot slot(0);
    AudioDevice device;
    device.open("openal");
    ASSERT_NE(device.plumbing, nullptr);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"open openal"}));
    EXPECT_EQ(device.allocator, ylMemory_defaultAllocator());
    EXPECT_EQ(texts(at(slot, YL_LOG_INFO)), (std::vector<std::string>{"Using back end 'openal'"}));
    EXPECT_TRUE(at(slot, YL_LOG_WARNING).empty());
    device.close();
    EXPECT_EQ(device.plumbing, nullptr);
    EXPECT_EQ(s_calls.back(), "close");
    device.close(); // closed: nothing
}

TEST_F(AudioDeviceTest, UnnamedOpenFallsBackInRegistrationOrder) {
    AudioDevice::registerAudioPlumbing("OpenAL", makeOpenAL);
    NullAudioPlumbing::registerNullAudioBackEnd();
    // The failure of the first back end is no error when no name was given: its text is logged as
    // information and the next entry is tried.
    s_openal = {true, "no device", 0};
    RecordingSlot slot(0);
    AudioDevice device;
    device.open(nullptr);
    EXPECT_TRUE(dynamic_cast<NullAudioPlumbing*>(device.plumbing));
    EXPECT_EQ(texts(at(slot, YL_LOG_INFO)),
              (std::vector<std::string>{"Using back end 'OpenAL'", "no device", "Using back end 'Null'"}));
    EXPECT_TRUE(at(slot, YL_LOG_ERROR).empty());
}

TEST_F(AudioDeviceTest, FailuresAreLoggedAndReported) {
    AudioDevice::registerAudioPlumbing("OpenAL", makeOpenAL);
    AudioDevice::registerAudioPlumbing("Broken", makeNothing);
    AudioDevice::registerAudioPlumbing("Empty", nullptr);
    s_openal = {true, "no device", 0};
    // Three of the cases never reach an open call: no such name, a factory that returns null, and
    // a null factory. They share one text, while a failed open passes on its own.
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {{"x", "Unknown back-end name"},
                 {"Broken", "Unknown back-end name"},
                 {"Empty", "Unknown back-end name"},
                 {"OPENAL", "no device"}};
    for (const Case& c : cases) {
        RecordingSlot slot(0);
        AudioDevice device;
        EXPECT_FALSE(device.tryOpen(c.name)) << c.name;
        EXPECT_EQ(device.plumbing, nullptr);
        std::vector<RecordedEntry> errors = at(slot, YL_LOG_ERROR);
        ASSERT_EQ(errors.size(), 1u) << c.name;
        EXPECT_EQ(errors[0].message, std::string("Error opening audio back end '") + c.name + "': " + c.text);
        EXPECT_EQ(errors[0].file, "runtime/yl_audio/audiodevice");
    }
    AudioDevice device;
    // tryOpen reports failure by its result; open stops the program instead, whether a name was
    // given or each registered back end failed.
    EXPECT_FATAL(device.open("x"), "Failed to open audio device");
    EXPECT_FATAL(device.open(nullptr), "Failed to open audio device");
    audioDevice_resetRegistry();
    EXPECT_FALSE(device.tryOpen(nullptr));
    EXPECT_FATAL(device.open(nullptr), "Failed to open audio device");
}

TEST_F(AudioDeviceTest, SlowOpenWarnsWhetherItSucceededOrNot) {
    AudioDevice::registerAudioPlumbing("OpenAL", makeOpenAL);
    // The limit is 1,000,000 microseconds and must be exceeded: exactly that much gives no
    // warning, one more does. That one prints as 1000.00ms because 1000.001 is rounded to two
    // places.
    struct Case {
        FakeBehaviour behaviour;
        std::vector<std::string> warnings;
    } cases[] = {
        {{false, "", 1500000}, {"Timeout: scope 'AudioPlumbing::open' took 1500.00ms (max 1000.00)"}},
        {{true, "late", 1000001}, {"Timeout: scope 'AudioPlumbing::open' took 1000.00ms (max 1000.00)"}},
        {{false, "", 1000000}, {}},
    };
    for (const Case& c : cases) {
        s_openal = c.behaviour;
        RecordingSlot slot(0);
        AudioDevice device;
        EXPECT_EQ(device.tryOpen("OpenAL"), !c.behaviour.fails);
        EXPECT_EQ(texts(at(slot, YL_LOG_WARNING)), c.warnings);
    }
}

TEST_F(AudioDeviceTest, ChannelsKeepTheirOrder) {
    AudioDevice::registerAudioPlumbing("OpenAL", makeOpenAL);
    AudioDevice device;
    device.open("OpenAL");
    OutputChannel* opened[3];
    for (unsigned i = 0; i < 3; ++i) {
        opened[i] = device.openChannel(ResourceHandle{0x10001u + i}, cache);
        ASSERT_NE(opened[i], nullptr);
        EXPECT_EQ(opened[i]->resource, ResourceHandle{0x10001u + i});
    }
    EXPECT_EQ(device.resourceCache, &cache);
    device.closeChannel(opened[1]);
    ASSERT_EQ(device.channelCount, 2);
    EXPECT_EQ(device.channels[0], opened[0]);
    EXPECT_EQ(device.channels[1], opened[2]);

    device.refillChannelBuffers();
    EXPECT_EQ(s_bufferCalls, 1);
    // Cleared so that the list shows just what close does: the two open channels go first, then
    // the back end itself.
    s_calls.clear();
    device.close();
    EXPECT_EQ(s_calls, (std::vector<std::string>{"closeChannel", "closeChannel", "close"}));
    EXPECT_EQ(device.channelCount, 0);
}

TEST_F(AudioDeviceTest, RefillWithoutChannelsNeitherLocksNorCalls) {
    AudioDevice::registerAudioPlumbing("OpenAL", makeOpenAL);
    AudioDevice device;
    device.open("OpenAL");
    // Another thread holds the mutex: a refill that locked would wait forever.
    std::atomic<bool> held{false}, done{false};
    std::thread holder([&] {
        ylMutex_lock(&device.mutex);
        held = true;
        while (!done) {
            std::this_thread::yield();
        }
        ylMutex_unlock(&device.mutex);
    });
    // Waits for the lock to be taken; a refill running earlier would return even if it did lock.
    while (!held) {
        std::this_thread::yield();
    }
    device.refillChannelBuffers();
    done = true;
    holder.join();
    EXPECT_EQ(s_bufferCalls, 0);
}

TEST_F(AudioDeviceTest, ChannelLimitAndUnknownChannelsChangeNothing) {
    AudioDevice::registerAudioPlumbing("OpenAL", makeOpenAL);
    AudioDevice device;
    device.open("OpenAL");
    std::vector<OutputChannel*> opened;
    for (int i = 0; i < AudioDevice::k_maxChannels; ++i) {
        opened.push_back(device.openChannel(ResourceHandle{0x10001u}, cache));
    }
    s_calls.clear();
    {
        // At 64 channels the device refuses by itself, with a null result and one warning.
        RecordingSlot slot(0);
        EXPECT_EQ(device.openChannel(ResourceHandle{0x10001u}, cache), nullptr);
        EXPECT_EQ(at(slot, YL_LOG_WARNING).size(), 1u);
    }
    EXPECT_TRUE(s_calls.empty()); // the back end was not asked
    EXPECT_EQ(device.channelCount, 64);

    NullOutputChannel stranger;
    device.closeChannel(opened[10]);
    {
        RecordingSlot slot(0);
        // One pointer was never opened here and the other's channel is already deleted, so the
        // device can match them by address only. Each gives a warning and leaves the list alone.
        device.closeChannel(&stranger);
        device.closeChannel(opened[10]); // closed already
        EXPECT_EQ(at(slot, YL_LOG_WARNING).size(), 2u);
    }
    // Erasing element 10 shifts the rest down, and the device must do the same; filling the gap
    // with the last channel would fail the comparison.
    opened.erase(opened.begin() + 10);
    ASSERT_EQ(device.channelCount, 63);
    // The count has to be right before this, since equal reads as many device channels as opened
    // holds.
    EXPECT_TRUE(std::equal(opened.begin(), opened.end(), device.channels));
    EXPECT_EQ(s_calls, (std::vector<std::string>{"closeChannel"}));
}

TEST_F(AudioDeviceTest, NullBackEndAcceptsEverything) {
    NullAudioPlumbing::registerNullAudioBackEnd();
    AudioDevice device;
    device.open("null");
    AudioPlumbing& plumbing = *device.plumbing;
    AudioOpenResult result = plumbing.open();
    EXPECT_FALSE(result.failed);
    EXPECT_STREQ(result.text, "");
    float xyz[3] = {1, 2, 3};
    plumbing.setListenerPosition(xyz);
    plumbing.setListenerDirection(xyz);
    plumbing.setListenerVelocity(xyz);
    plumbing.closeChannel(nullptr);

    OutputChannel* channel = device.openChannel(ResourceHandle{0x10001u}, cache);
    ASSERT_TRUE(dynamic_cast<NullOutputChannel*>(channel));
    EXPECT_EQ(channel->position.x, 0.0f);
    EXPECT_EQ(channel->volume, 1.0f);
    EXPECT_EQ(channel->panning, 0.0f);
    EXPECT_FALSE(channel->playing || channel->paused || channel->looping);
    EXPECT_FALSE(channel->supportsPositioning());

    // The steps run on one channel in this order, each starting from the state the last one left.
    // pause clears playing and resume sets it again, while a pitch change leaves it alone.
    struct Step {
        std::function<void(OutputChannel&)> act;
        bool playing;
    } steps[] = {
        {[&](OutputChannel& c) { c.play(ResourceHandle{0x10001u}, cache); }, true},
        {[](OutputChannel& c) { c.pause(); }, false},
        {[](OutputChannel& c) { c.resume(); }, true},
        {[](OutputChannel& c) { c.setPitch(2.0f); }, true},
        {[](OutputChannel& c) { c.stop(); }, false},
    };
    for (const Step& step : steps) {
        step.act(*channel);
        EXPECT_EQ(channel->playing, step.playing);
    }
    channel->setLoop(true);
    channel->setVolume(0.25f);
    channel->setPanning(-0.5f);
    channel->setPosition({4, 5, 6});
    EXPECT_TRUE(channel->looping);
    EXPECT_EQ(channel->volume, 0.25f);
    EXPECT_EQ(channel->panning, -0.5f);
    EXPECT_EQ(channel->position.z, 6.0f);
    device.refillChannelBuffers();
    device.closeChannel(channel);
    EXPECT_EQ(device.channelCount, 0);
}

// A stream that counts how often its duration is asked.
class CountingStream : public SampleBuffer {
public:
    explicit CountingStream(double seconds) : SampleBuffer(nullptr), m_seconds(seconds) {}
    double implDuration() const override {
        ++asked;
        return m_seconds;
    }
    mutable int asked = 0;

private:
    double m_seconds;
};

// Overrides just the last step, so buffer itself runs unchanged and the list shows whether it
// chose streaming.
class RecordingChannel : public NullOutputChannel {
public:
    std::vector<bool> buffered;

protected:
    void bufferImpl(ResourceHandle, const ResourceCache&, bool streaming) override { buffered.push_back(streaming); }
};

TEST_F(AudioDeviceTest, BufferModeFollowsTheDuration) {
    // At 8000 frames a second 80000 frames last 10 seconds, which is not yet streamed; one frame
    // more is. 84000 frames are 10.5 seconds. Mode 0 decides by this duration, mode 1 streams even
    // 100 frames, and mode 2 does not stream even 25 seconds.
    struct Case {
        uint32_t frames;
        int mode;
        bool streams;
    } cases[] = {
        {84000, 0, true}, {80000, 0, false}, {80001, 0, true}, {100, 1, true}, {200000, 2, false},
    };
    for (const Case& c : cases) {
        ResourceHandle handle = cache.createResource(AssetID(1), SampleStream::k_assetType, sizeof(SampleBuffer), 16);
        SampleBuffer* buffer = new (cache.getResourceDataTypeChecked(handle, SampleStream::k_assetType))
            SampleBuffer(nullptr);
        buffer->format = SampleFormat(1, 8000, 8, false, 0);
        buffer->setNumSamples(c.frames);
        RecordingChannel channel;
        channel.buffer(handle, cache, OutputChannel::BufferMode(c.mode));
        EXPECT_EQ(channel.buffered, std::vector<bool>{c.streams}) << c.frames << " frames, mode " << c.mode;
        // The next round creates a resource for the same asset ID, so this one goes first.
        cache.destroyResources(&handle, 1);
    }

    ResourceHandle handle = cache.createResource(AssetID(2), SampleStream::k_assetType, sizeof(CountingStream), 16);
    CountingStream* counting =
        new (cache.getResourceDataTypeChecked(handle, SampleStream::k_assetType)) CountingStream(10.5);
    RecordingChannel channel;
    // 10.5 seconds is over the limit, so both calls stream, yet the duration is computed once: the
    // first answer is kept.
    channel.buffer(handle, cache, OutputChannel::BufferByDuration);
    channel.buffer(handle, cache, OutputChannel::BufferByDuration);
    EXPECT_EQ(channel.buffered, (std::vector<bool>{true, true}));
    EXPECT_EQ(counting->asked, 1);
    cache.destroyResources(&handle, 1);

    // Another type is ignored; a stale handle stops the program.
    ResourceHandle other = cache.createResource(AssetID(3), 0x1234, sizeof(RefCounted), 16);
    new (cache.getResourceDataTypeChecked(other, 0x1234)) RefCounted;
    channel.buffer(other, cache, OutputChannel::BufferStream);
    EXPECT_EQ(channel.buffered.size(), 2u);
    cache.destroyResources(&other, 1);
    EXPECT_FATAL(channel.buffer(handle, cache, OutputChannel::BufferStream), "Invalid handle");
}

TEST_F(AudioDeviceTest, DebugWindowDrawsEveryChannel) {
    NullAudioPlumbing::registerNullAudioBackEnd();
    AudioDevice device;
    device.open("Null");
    for (int i = 0; i < 3; ++i) {
        device.openChannel(ResourceHandle{0x10001u}, cache);
    }
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(800, 600);
    io.IniFilename = nullptr; // no settings file left behind
    unsigned char* pixels;
    int width, height;
    // No renderer is attached, so fetching the pixels is what builds the font atlas, which has to
    // exist before NewFrame.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    // A reference to a flag that outlives the device, so it is put back to false at the end.
    bool& visible = audioDevice_debugWindowVisible();
    visible = true;
    ImGui::NewFrame();
    ASSERT_TRUE(ImGui::BeginMainMenuBar());
    device.debugMenu();
    ImGui::EndMainMenuBar();
    // Looked up while the context exists. After DestroyContext the pointer is only compared with
    // null, not followed.
    ImGuiWindow* window = ImGui::FindWindowByName("Audio");
    ImGui::EndFrame();
    ImGui::DestroyContext(context);
    EXPECT_NE(window, nullptr);
    EXPECT_TRUE(ylMutex_tryLock(&device.mutex)); // released
    ylMutex_unlock(&device.mutex);
    visible = false;
}

} // namespace
