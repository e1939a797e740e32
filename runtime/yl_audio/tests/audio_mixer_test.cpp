/*
 * Drives an AudioMixer against a recording back end and checks the channels it produces. An
 * instance is created for a listed asset, play queues it, and the next update gives it a voice and
 * a channel and passes on its volume, loop and panning. update also takes back the voices of
 * stopped and ended sounds, after which their handles are no longer valid. Settings made between
 * two updates are therefore checked only after the second.
 */
#include <gtest/gtest.h>

#include "log_test_support.h"
#include "mixer_fixture.h"

using namespace yorla;
using namespace mixertest;

namespace {

class AudioMixerTest : public MixerFixture {};

TEST_F(AudioMixerTest, InstancesStartSilentAndFollowTheirSettings) {
    addSound(1);
    EXPECT_FLOAT_EQ(mixer.masterGain, 1.0f);
    SoundInstanceHandle sound = mixer.createInstance(AssetID(1), false);
    ASSERT_TRUE(mixer.isSoundValid(sound));
    mixer.play(sound);
    mixer.update();
    RecordingChannel* channel = voiceChannel(0);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(mixer.voices[0].instance, sound);
    EXPECT_EQ(channel->plays, 1);
    EXPECT_EQ(channel->bufferModes, std::vector<int>{0});
    EXPECT_FLOAT_EQ(channel->volume, 0.0f);

    // The steps share one sound, so their order matters: the third one, with mute off again, hears
    // 0.5. Volumes are held to the range 0 to 1, so 2.0 is heard as 1.0 and -1.0 as 0.0.
    struct Step {
        float set;
        bool muted;
        float heard;
    } steps[] = {{0.5f, false, 0.5f},
                 {0.5f, true, 0.0f},
                 {0.5f, false, 0.5f},
                 {2.0f, false, 1.0f},
                 {-1.0f, false, 0.0f}};
    for (const Step& step : steps) {
        mixer.setVolume(sound, step.set);
        mixer.mute(step.muted);
        mixer.update();
        EXPECT_FLOAT_EQ(channel->volume, step.heard) << step.set << (step.muted ? " muted" : "");
    }
    mixer.setLoop(sound, true);
    mixer.setPanning(sound, -0.25f);
    mixer.update();
    EXPECT_TRUE(channel->looping);
    EXPECT_FLOAT_EQ(channel->panning, -0.25f);

    // A streamed instance is buffered as a stream.
    SoundInstanceHandle streamed = mixer.createInstance(AssetID(1), true);
    mixer.play(streamed);
    mixer.update();
    EXPECT_EQ(voiceChannel(1)->bufferModes, std::vector<int>{1});
}

TEST_F(AudioMixerTest, StopTakesEffectAtTheNextUpdate) {
    addSound(1);
    SoundInstanceHandle sound = mixer.createInstance(AssetID(1), false);
    mixer.play(sound);
    mixer.update();
    mixer.stop(sound);
    // stop leaves voice and handle as they are; the update below closes the channel and frees
    // both.
    EXPECT_NE(mixer.voices[0].channel, nullptr);
    EXPECT_TRUE(mixer.isSoundValid(sound));
    mixer.update();
    EXPECT_EQ(mixer.voices[0].channel, nullptr);
    EXPECT_FALSE(mixer.isSoundValid(sound));
    EXPECT_EQ(device.channelCount, 0);
    EXPECT_EQ(mixer.freeVoiceCount, 64u);
    // Setters on the stale handle do nothing.
    mixer.setVolume(sound, 1.0f);
    mixer.stop(sound);
}

TEST_F(AudioMixerTest, VoicesAreTakenInOrderAndFreedOnesFirst) {
    addSound(1);
    SoundInstanceHandle sounds[3];
    for (SoundInstanceHandle& sound : sounds) {
        sound = mixer.createInstance(AssetID(1), false);
        mixer.play(sound);
    }
    mixer.update();
    for (int v = 0; v < 3; ++v) {
        EXPECT_EQ(mixer.voices[v].instance, sounds[v]) << v;
    }
    voiceChannel(1)->playing = false; // the sound ended
    mixer.update();
    EXPECT_EQ(mixer.voices[1].channel, nullptr);
    EXPECT_FALSE(mixer.isSoundValid(sounds[1]));
    SoundInstanceHandle next = mixer.createInstance(AssetID(1), false);
    mixer.play(next);
    mixer.update();
    // The freed voice 1 is taken before voice 3, which has never been used.
    EXPECT_EQ(mixer.voices[1].instance, next);
    EXPECT_EQ(mixer.voices[3].channel, nullptr);
}

TEST_F(AudioMixerTest, PlaysBeyondTheVoicesAreDropped) {
    addSound(1);
    std::vector<SoundInstanceHandle> sounds;
    // One more than the 64 voices. Plays are served in order, so the last instance finds none and
    // is dropped; it is not kept waiting.
    for (int i = 0; i < 65; ++i) {
        sounds.push_back(mixer.createInstance(AssetID(1), false));
        mixer.play(sounds.back());
    }
    mixer.update();
    EXPECT_EQ(mixer.freeVoiceCount, 0u);
    EXPECT_EQ(device.channelCount, 64);
    for (int i = 0; i < 64; ++i) {
        EXPECT_TRUE(mixer.isSoundValid(sounds[size_t(i)])) << i;
    }
    EXPECT_FALSE(mixer.isSoundValid(sounds[64]));
}

TEST_F(AudioMixerTest, UnloadedAndUnlistedSoundsAreDropped) {
    ResourceHandle resource = addSound(1);
    addSound(2);
    SoundInstanceHandle gone = mixer.createInstance(AssetID(1), false);
    // Destroyed after the instance was made, so its play meets a resource handle gone stale. The
    // dropped play must not use up a voice, hence kept gets voice 0.
    cache.destroyResources(&resource, 1);
    mixer.play(gone);
    SoundInstanceHandle kept = mixer.createInstance(AssetID(2), false);
    mixer.play(kept);
    mixer.update();
    EXPECT_FALSE(mixer.isSoundValid(gone));
    EXPECT_EQ(mixer.voices[0].instance, kept);

    EXPECT_TRUE(mixer.createInstance(AssetID(3), false).isNull());
    mixer.loadAsset(AssetID(3)); // not in the cache
    // Listing an asset twice makes one entry, so with 1 and 2 the count stays at 3. An asset
    // missing from the cache is listed with a null resource.
    mixer.loadAsset(AssetID(3));
    ASSERT_NE(mixer.getResource(AssetID(3)), nullptr);
    ResourceHandle listed = mixer.getResource(AssetID(3))->resource;
    EXPECT_TRUE(listed.isNull());
    EXPECT_EQ(mixer.loadedAssets.count(), 3u);
    EXPECT_EQ(mixer.getResource(AssetID(4)), nullptr);
}

TEST_F(AudioMixerTest, PlayWithoutAChannelGivesItsVoiceBack) {
    addSound(1);
    SoundInstanceHandle refused = mixer.createInstance(AssetID(1), false);
    mixer.play(refused);
    s_refuseChannels = true;
    mixer.update();
    // The voice set aside for this play returns to the pool and the handle stops being valid, so
    // the play is not tried again later.
    EXPECT_FALSE(mixer.isSoundValid(refused));
    EXPECT_EQ(mixer.freeVoiceCount, 64u);
    s_refuseChannels = false;
    SoundInstanceHandle later = mixer.createInstance(AssetID(1), false);
    mixer.play(later);
    mixer.update();
    EXPECT_EQ(mixer.voices[0].instance, later);
}

TEST_F(AudioMixerTest, ShutdownClosesEveryVoice) {
    addSound(1);
    SoundInstanceHandle playing = mixer.createInstance(AssetID(1), false);
    mixer.play(playing);
    mixer.update();
    // Queued but never updated, so shutdown meets both a sound with a channel and one still
    // without.
    SoundInstanceHandle pending = mixer.createInstance(AssetID(1), false);
    mixer.play(pending);
    mixer.shutdown();
    EXPECT_EQ(device.channelCount, 0);
    EXPECT_FALSE(mixer.initialized);
    EXPECT_EQ(mixer.device, nullptr);
}

} // namespace
