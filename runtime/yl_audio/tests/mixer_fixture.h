// A device over a back end whose channels record their settings and can be
// ended by the test, and sounds in a resource cache, for the mixer tests.
#pragma once

#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "yl_assets/resource_cache.h"
#include "yl_audio/audio_mixer.h"
#include "yl_audio/audiodevice.h"
#include "yl_audio/audiodevice_internal.h"
#include "yl_audio/nullaudio.h"
#include "yl_audio/sample_stream.h"
#include "yl_runtime/yl_allocator.h"

namespace mixertest {

// Forwards play to the null channel after counting it, while bufferImpl stands in for the base's
// version and only notes the mode, in call order.
class RecordingChannel : public yorla::NullOutputChannel {
public:
    std::vector<int> bufferModes; // 1 stream, 0 whole
    int plays = 0;

    void play(yorla::ResourceHandle handle, const yorla::ResourceCache& cache) override {
        ++plays;
        NullOutputChannel::play(handle, cache);
    }

protected:
    void bufferImpl(yorla::ResourceHandle, const yorla::ResourceCache&, bool streaming) override {
        bufferModes.push_back(streaming ? 1 : 0);
    }
};

// A global, so a test can make openChannel return null without reaching the plumbing; TearDown
// clears it, or the next test in the process would get no channels either.
inline bool s_refuseChannels = false;

class RecordingPlumbing : public yorla::NullAudioPlumbing {
public:
    yorla::OutputChannel* openChannel(yorla::ResourceHandle, const yorla::ResourceCache&) override {
        return s_refuseChannels ? nullptr : new RecordingChannel;
    }
};

inline yorla::AudioPlumbing* makeRecordingPlumbing(const char*, YlAllocator* allocator) {
    return new (ylAllocator_alloc(allocator, sizeof(RecordingPlumbing), 8)) RecordingPlumbing;
}

class MixerFixture : public ::testing::Test {
protected:
    // The registration must come before open, which asks for the plumbing by that name, and the
    // mixer is given a device that is already open.
    void SetUp() override {
        yorla::audioDevice_resetRegistry();
        yorla::AudioDevice::registerAudioPlumbing("Recording", makeRecordingPlumbing);
        device.open("Recording");
        mixer.init(&device, &cache, nullptr);
    }
    // Takes things down in the reverse of SetUp: the mixer lets go before its device closes.
    void TearDown() override {
        mixer.shutdown();
        device.close();
        yorla::audioDevice_resetRegistry();
        s_refuseChannels = false;
    }

    // A short sound listed with the mixer under the id.
    yorla::ResourceHandle addSound(uint64_t id) {
        using namespace yorla;
        ResourceHandle handle =
            cache.createResource(AssetID(id), SampleStream::k_assetType, sizeof(SampleBuffer), 16);
        SampleBuffer* buffer =
            new (cache.getResourceDataTypeChecked(handle, SampleStream::k_assetType)) SampleBuffer(nullptr);
        // The format comes before the size, because setNumSamples works out bytes from it: 100
        // frames of 2 bytes are 200 bytes.
        buffer->format = SampleFormat(1, 8000, 16, true, 0);
        buffer->setNumSamples(100);
        mixer.loadAsset(AssetID(id));
        return handle;
    }

    // The cast is unchecked and holds because the device was opened on the recording plumbing; a
    // voice without a channel gives null.
    RecordingChannel* voiceChannel(int voice) {
        return static_cast<RecordingChannel*>(mixer.voices[voice].channel);
    }

    yorla::ResourceCache cache{nullptr, nullptr, nullptr};
    yorla::AudioDevice device;
    yorla::AudioMixer mixer;
};

} // namespace mixertest
