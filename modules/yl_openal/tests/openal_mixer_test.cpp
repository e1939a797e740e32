/*
 * Plays one short sound through the mixer on the OpenAL device and follows it from the voice it
 * takes to the release of its source and buffer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "openal_test_support.h"
#include "yl_audio/audio_mixer.h"
#include "yl_audio/audiodevice_internal.h"

using namespace yorla;
using namespace openaltest;

namespace {

TEST(OpenALMixerTest, ShortSoundPlaysOnAVoiceUntilItEnds) {
    ASSERT_TRUE(k_nullDriver);
    audioDevice_resetRegistry();
    ylOpenAL_registerBackEnds();
    ResourceCache cache{nullptr, nullptr, nullptr};
    ResourceHandle sound = addWholeSound(cache, 1, 400, SampleFormat(1, 8000, 16, true, 0));
    {
        // The device and mixer live in this block, so they are gone before the final counts and
        // before the cache drops the sound.
        AudioDevice device;
        device.open("OpenAL");
        AudioMixer mixer;
        mixer.init(&device, &cache, nullptr);
        mixer.loadAsset(AssetID(1));
        SoundInstanceHandle instance = mixer.createInstance(AssetID(1), false);
        mixer.setVolume(instance, 0.75f);
        mixer.play(instance);
        mixer.update();
        OpenALOutputChannel* channel = static_cast<OpenALOutputChannel*>(mixer.voices[0].channel);
        ASSERT_NE(channel, nullptr);
        ASSERT_TRUE(channel->playing);
        EXPECT_EQ(s_activeSources, 1);
        ALfloat gain = 0;
        alGetSourcef(channel->source, AL_GAIN, &gain);
        EXPECT_FLOAT_EQ(gain, 0.75f);

        // 50 ms of sound: the device stops the channel, the mixer frees the voice.
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        // Updating is what lets the mixer notice the stopped channel. The one-minute limit turns a
        // voice that does not end into a failure instead of a hang.
        while (mixer.isSoundValid(instance) && std::chrono::steady_clock::now() < end) {
            mixer.update();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_FALSE(mixer.isSoundValid(instance));
        EXPECT_EQ(mixer.voices[0].channel, nullptr);
        EXPECT_EQ(device.channelCount, 0);
        mixer.shutdown();
        device.close();
    }
    // Closing has to give back the buffer as well, which otherwise stays with the sound's record
    // after playback.
    EXPECT_EQ(s_activeSources, 0);
    EXPECT_EQ(s_numberOfBuffers, 0);
    cache.destroyResources(&sound, 1);
    audioDevice_resetRegistry();
}

} // namespace
