/*
 * Drives the sound system through its play methods and through world frames, then compares what
 * reached the audio device with expected text lines such as "open 1 <handle>". A typical test
 * caches its sounds, builds and activates entities, calls w.start(), selects a frame with show()
 * and runs frames. Sounds used by animation events must be cached before the start, because their
 * handles are looked up then. Channels are numbered in the order they open and numbers are not
 * reused, so moving one play call changes the numbers expected after it. The record grows until a
 * test clears it, so a count covers what happened since the last clear. The last test uses a real
 * OpenAL device instead and is skipped where none opens.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "log_test_support.h"
#include "pimoandgrak/program/game_app.h"
#include "sound_fixture.h"
#include "world/sprite_animation.h"
#include "yl_audio/audiodevice.h"

namespace yorla {
// Declared by hand, so the signature here must match the definition; the OpenAL test calls it
// before opening the device by name.
void ylOpenAL_registerBackEnds();
}

namespace pimoandgrak {

using yorla::AssetID;
using yorla::Entity;

namespace {

// A sound event payload as the content tools write it: n = sounds + 1, the
// sounds, then a 0 word.
std::vector<uint64_t> payload(std::initializer_list<AssetID> sounds, uint32_t n) {
    // Two words more than the sounds: the count in front and the closing 0, which stays from the
    // zero fill. payload({a, b, c}, 4) gives 4, a, b, c, 0.
    std::vector<uint64_t> words(sounds.size() + 2, 0);
    // Taken from the caller and not derived from the list, so a test can pass a count at the edge
    // of the accepted range, such as 1 with no sounds.
    words[0] = n;
    size_t i = 1;
    for (AssetID id : sounds) {
        words[i++] = id.value;
    }
    return words;
}

// Compares whole lines, so "volume 1 1" does not match "volume 1 10". Returns the first index, or
// -1 when no line matches.
int findLine(const std::vector<std::string>& lines, const std::string& text) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == text) {
            return int(i);
        }
    }
    return -1;
}

} // namespace

class SoundTest : public SoundWorld {
protected:
    // A Soundtrack entity with five tracks, each a cached sound.
    void addSoundtrack() {
        // Kept in soundtrackEntity as well, so that a test can swap a track after the start.
        Entity e = w.create();
        soundtrackEntity = e;
        Soundtrack& soundtrack = w.add<Soundtrack>(e);
        for (int t = 0; t < 5; ++t) {
            std::string path = "sounds/track" + std::to_string(t) + ".ogg";
            tracks[t] = addSound(path.c_str());
            soundtrack.track[t].set(tracks[t]);
        }
        w.activate(e);
    }
    // An animated entity over "walk" (4 frames) and "jump" (2 frames) whose
    // frames carry the given events; returns the entity.
    Entity addAnimated(const std::vector<std::pair<int, std::vector<uint64_t>>>& eventsOnFrames, int type) {
        // Frames are numbered flat across both animations: walk has 0 to 3, jump has 4 and 5. An
        // event's frame number is a key, the animation's index x 65536 plus the flat position, so
        // walk's second frame is 1 and jump's first is 65540.
        yorla::SpriteAnimation animation;
        yorla::SpriteAnimation::AnimationIndex walk = animation.addAnimation("walk");
        for (int f = 0; f < 4; ++f) {
            animation.addFrame(walk, 0);
        }
        yorla::SpriteAnimation::AnimationIndex jump = animation.addAnimation("jump");
        for (int f = 0; f < 2; ++f) {
            animation.addFrame(jump, 0);
        }
        for (const auto& [frame, words] : eventsOnFrames) {
            // The size is in bytes: a payload with one sound has three words, 24 bytes.
            animation.addEvent(yorla::SpriteAnimation::FrameIndex(frame), type, words.data(), words.size() * 8, 8);
        }
        const AssetID id = w.addSpriteAnimation(animationPath(), animation);
        Entity e = w.create();
        Animation& component = w.add<Animation>(e);
        component.spriteAnimation.set(id);
        // Matches none of the event keys used here, so no event sounds until a test calls show().
        component.imageIndex = -1;
        w.activate(e);
        return e;
    }
    const char* animationPath() {
        // The number is taken before the push, so the first path is "animations/a0.anim". The
        // returned pointer holds until the next call, since a growing vector may move its strings.
        m_paths.push_back("animations/a" + std::to_string(m_paths.size()) + ".anim");
        return m_paths.back().c_str();
    }
    // An entity with an active AmbientSound of that asset.
    void addAmbient(AssetID sound) {
        // Inside this method `sound` is the asset parameter, which hides the fixture's sound
        // system of the same name.
        Entity e = w.create();
        w.add<AmbientSound>(e).sound.set(sound);
        w.activate(e);
    }
    // Takes the same key as addAnimated's events, so a frame of jump needs the 65536 added.
    void show(Entity e, int32_t imageIndex) { w.get<Animation>(e)->imageIndex = imageIndex; }

    AssetID tracks[5];
    Entity soundtrackEntity;

private:
    std::vector<std::string> m_paths;
};

TEST_F(SoundTest, SoundtrackPlaysOnceAndRestartsAfterAFade) {
    addSoundtrack();
    w.start();
    sound->playSoundtrack(2);
    // The repeated call must add no lines, because track 2 is already the one playing.
    sound->playSoundtrack(2);
    const std::string h = std::to_string(handleOf(tracks[2]));
    EXPECT_EQ(lines(), (std::vector<std::string>{"open 1 " + h, "volume 1 1", "play 1 " + h, "loop 1 1"}));
    EXPECT_EQ(SoundSystem::s_playingSoundtrack, 2);

    sound->fadeOutSoundtrackChannel();
    // Forgotten as soon as the fade begins, while its channel is still open. That is why the next
    // call for track 2 is not taken as a repeat: it stops and closes channel 1 and opens channel
    // 2.
    EXPECT_EQ(SoundSystem::s_playingSoundtrack, -1);
    audioRecord().clear();
    sound->playSoundtrack(2);
    EXPECT_EQ(lines(), (std::vector<std::string>{"stop 1", "close 1", "open 2 " + h, "volume 2 1", "play 2 " + h,
                                                 "loop 2 1"}));
    // Another track replaces it; stopping forgets it.
    sound->playSoundtrack(4);
    // Counted since the clear above: track 2's second start and track 4.
    EXPECT_EQ(audioRecord().count("open"), 2);
    sound->stopSoundtrack();
    EXPECT_EQ(SoundSystem::s_soundtrackChannel, nullptr);
    EXPECT_EQ(SoundSystem::s_playingSoundtrack, -1);
}

// The soundtrack's channel is shared by every sound system and outlives them:
// the audio device closes it. A start after a shut-down must not reach it.
TEST_F(SoundTest, ShutdownLeavesTheSoundtrackToTheDeviceAndForgetsIt) {
    addSoundtrack();
    w.start();
    sound->playSoundtrack(2);
    audioRecord().clear();
    sound->shutdown();
    EXPECT_EQ(lines(), std::vector<std::string>{}) << "the device closes the soundtrack's channel";
    EXPECT_EQ(SoundSystem::s_soundtrackChannel, nullptr);
    EXPECT_EQ(SoundSystem::s_playingSoundtrack, -1);

    // The same track again opens a channel of its own; the old one is not touched.
    sound->playSoundtrack(2);
    const std::string h = std::to_string(handleOf(tracks[2]));
    EXPECT_EQ(lines(), (std::vector<std::string>{"open 2 " + h, "volume 2 1", "play 2 " + h, "loop 2 1"}));
}

// Thirty-four frames at 60 a second are about 0.57 s. The volume must be above 0 after 33 frames
// and exactly 0, not below, after one more, which also ends playback.
TEST_F(SoundTest, FadeFromFullVolumeEndsAfterThirtyFourFramesAtSixty) {
    addSoundtrack();
    w.start();
    sound->playSoundtrack(0);
    sound->fadeOutSoundtrackChannel();
    // Held apart from the static, so that the end of the test can tell whether the system still
    // keeps the same channel.
    yorla::OutputChannel* channel = SoundSystem::s_soundtrackChannel;
    w.runFrames(33, 60);
    EXPECT_GT(channel->volume, 0.0f);
    EXPECT_TRUE(channel->playing);
    w.runFrames(1, 60);
    EXPECT_EQ(channel->volume, 0.0f);
    EXPECT_FALSE(channel->playing);
    // An ended soundtrack channel stays open.
    w.runFrames(2, 60);
    EXPECT_EQ(SoundSystem::s_soundtrackChannel, channel);
    EXPECT_EQ(audioRecord().count("close"), 0);
}

TEST_F(SoundTest, DisplayInactiveSilencesOneShotsAmbientAndSoundtrackOnce) {
    addSoundtrack();
    addAmbient(addSound("sounds/wind.ogg"));
    const AssetID step = addSound("sounds/step.ogg");
    Entity walker = addAnimated({{0, payload({step}, 2)}}, 0);
    // A type other than the fixture's default, so channels 4 and 5 opening also shows that
    // one-shots accept such a record.
    const AssetID click = addSound("sounds/click.ogg", 0x1234);
    w.start();
    show(walker, 0);
    w.runFrames(1, 60); // ambient 1, event 2
    sound->playSoundtrack(1); // 3
    sound->playButtonSound(click); // 4
    sound->playMenuSound(click);   // 5
    ASSERT_EQ(audioRecord().opened, 5);

    audioRecord().clear();
    app.displayActive = false;
    // Two frames, yet one volume line per channel is expected: the change is acted on once, not
    // repeated each frame.
    w.runFrames(2, 60);
    std::vector<std::string> silenced;
    for (const std::string& text : lines()) {
        if (text.rfind("volume", 0) == 0) {
            silenced.push_back(text);
        }
    }
    // Sorted because the order in which the channels are silenced is not part of what is tested.
    std::sort(silenced.begin(), silenced.end());
    // Channel 2, the animation event's, is absent: event sounds get no volume line when the
    // display goes inactive.
    EXPECT_EQ(silenced, (std::vector<std::string>{"volume 1 0", "volume 3 0", "volume 4 0", "volume 5 0"}));
    // A one-shot started while silenced starts at 0.
    audioRecord().clear();
    sound->playCheckBoxSound(click);
    EXPECT_NE(findLine(lines(), "volume 6 0"), -1);

    // The first pass brings the channels back at volume 1. In the second the effects volume is 0,
    // so the return writes a 0 to each of the same five channels.
    for (float effects : {100.0f, 0.0f}) {
        SCOPED_TRACE(effects);
        const std::string v = effects > 0.0f ? "1" : "0";
        s_audioSettings.effectsVolume = effects;
        audioRecord().clear();
        app.displayActive = true;
        w.runFrames(2, 60);
        EXPECT_EQ(audioRecord().count("volume"), 5);
        for (int channel : {1, 3, 4, 5, 6}) {
            EXPECT_NE(findLine(lines(), "volume " + std::to_string(channel) + " " + v), -1) << channel;
        }
        app.displayActive = false;
        // The system has to see the inactive state in a frame, or the next pass would have no
        // change to react to.
        w.runFrames(1, 60);
    }
}

TEST_F(SoundTest, AmbientLoopStartsOnTheFirstFrame) {
    const AssetID wind = addSound("sounds/wind.ogg");
    addAmbient(wind);
    w.start();
    EXPECT_TRUE(lines().empty());
    w.runFrames(3, 60);
    const std::string h = std::to_string(handleOf(wind));
    // Three frames give one start, so a playing loop is left alone. Looping is set before play
    // here, while the soundtrack sets it after.
    EXPECT_EQ(lines(), (std::vector<std::string>{"open 1 " + h, "volume 1 1", "loop 1 1", "play 1 " + h}));
    EXPECT_EQ(sound->ambient.channel, device.channels[0]);
}

TEST_F(SoundTest, RandomEventPicksFromTheStateAndIsNotRestartedWhilePlaying) {
    const AssetID a = addSound("sounds/a.ogg"), b = addSound("sounds/b.ogg"), c = addSound("sounds/c.ogg");
    // Three sounds on walk's frame 1.
    Entity e = addAnimated({{1, payload({a, b, c}, 4)}}, 1);
    w.start();
    ASSERT_EQ(sound->events.count(), 1u);
    EXPECT_EQ(sound->events[0].count, 4u);

    show(e, 1);
    w.runFrames(1, 60);
    // Repeats the system's generator, whose seed is known because the fixture pins the clock while
    // constructing it. The first step leaves 1175804746 in the low 32 bits, and that % 3 is 1, so
    // b is picked.
    uint64_t state = uint64_t(k_pinnedTime) * 4561u + 234202789u;
    state = state * 4561u + 51349u;
    const AssetID picked[] = {a, b, c};
    const std::string h = std::to_string(handleOf(picked[uint32_t(state) % 3u]));
    // A random event sets position and pitch; a single event, tested below, sets neither.
    EXPECT_EQ(lines(), (std::vector<std::string>{"open 1 " + h, "position 1 -50 0 0", "pitch 1 5", "play 1 " + h}));

    audioRecord().clear();
    w.runFrames(3, 60);
    EXPECT_EQ(audioRecord().count("open"), 0);
    // Ended: closed, then started again with the next pick.
    static_cast<yorla::OutputChannel*>(device.channels[0])->playing = false;
    w.runFrames(1, 60);
    // One step further, although several frames have passed: the state moves on at a start, not on
    // each frame. The low 32 bits are now 2726312447, and % 3 gives 2, so c follows b.
    state = state * 4561u + 51349u;
    EXPECT_EQ(lines()[0], "close 1");
    EXPECT_EQ(lines()[1], "open 2 " + std::to_string(handleOf(picked[uint32_t(state) % 3u])));
    // Another frame has no event.
    audioRecord().clear();
    sound->events[0].channel->playing = false;
    show(e, 2);
    w.runFrames(1, 60);
    EXPECT_EQ(audioRecord().count("open"), 0);
}

TEST_F(SoundTest, SingleEventPlaysItsSoundOnItsFrameUnderTheAnimationKey) {
    const AssetID land = addSound("sounds/land.ogg");
    // jump's first frame: flat position 4, key 1 x 65536 + 4.
    Entity e = addAnimated({{65536 + 4, payload({land}, 2)}}, 0);
    w.start();
    ASSERT_EQ(sound->events.count(), 1u);
    // The record of a single event holds 1, not the payload's 2; a random event's record keeps n.
    EXPECT_EQ(sound->events[0].count, 1u);
    // The bare flat position without jump's animation index must not match the event's key 65540.
    show(e, 4);
    w.runFrames(1, 60);
    EXPECT_TRUE(lines().empty());
    show(e, 65536 + 4);
    w.runFrames(1, 60);
    const std::string h = std::to_string(handleOf(land));
    EXPECT_EQ(lines(), (std::vector<std::string>{"open 1 " + h, "play 1 " + h}));
}

TEST_F(SoundTest, SoundOffStartsNothing) {
    addSoundtrack();
    addAmbient(addSound("sounds/wind.ogg"));
    const AssetID step = addSound("sounds/step.ogg");
    Entity e = addAnimated({{0, payload({step}, 2)}}, 0);
    s_audioSettings.effectsVolume = 0.0f;
    w.start();
    show(e, 0);
    w.runFrames(2, 60);
    sound->playSoundtrack(0);
    sound->playButtonSound(step);
    sound->playCheckBoxSound(step);
    sound->playMenuSound(step);
    sound->playVideoSound(w.cache.lookupResource(step));
    EXPECT_EQ(audioRecord().count("open"), 0);
    // A start refused because sound is off is not remembered, unlike one whose track is missing
    // from the cache.
    EXPECT_EQ(SoundSystem::s_playingSoundtrack, -1);
}

TEST_F(SoundTest, MissingSoundOpensNoChannelAndWarnsOncePerAsset) {
    addSoundtrack();
    const AssetID missing = AssetID::fromPath("sounds/missing.ogg");
    const AssetID other = AssetID::fromPath("sounds/other.ogg");
    addAmbient(missing);
    Entity e = addAnimated({{0, payload({other}, 2)}}, 0);
    w.start();
    // Installed after the start, so the three warnings come from the frames and the direct calls
    // below.
    RecordingSlot slot(0, YL_LOG_WARNING);
    show(e, 0);
    w.runFrames(3, 60);
    sound->playButtonSound(missing);
    sound->playCheckBoxSound(missing);
    sound->playMenuSound(other);
    sound->playVideoSound(yorla::ResourceHandle{});
    sound->playVideoSound(yorla::ResourceHandle{});
    EXPECT_EQ(audioRecord().count("open"), 0);
    EXPECT_EQ(sound->buttonChannel, nullptr);
    EXPECT_EQ(sound->videoChannel, nullptr);
    char expected[64];
    std::vector<std::string> warnings = slot.recorder.messages();
    // One warning per asset, however it is asked for: `missing` by the ambient, button and check
    // box, `other` by the event and menu, and the empty handle by two video calls.
    ASSERT_EQ(warnings.size(), 3u);
    snprintf(expected, sizeof(expected), "Sound not loaded: %016llx", (unsigned long long)missing.value);
    EXPECT_EQ(warnings[0], expected);
    snprintf(expected, sizeof(expected), "Sound not loaded: %016llx", (unsigned long long)other.value);
    EXPECT_EQ(warnings[1], expected);
    EXPECT_EQ(warnings[2], "Sound not loaded: (no asset)");

    // A soundtrack whose track is not cached: remembered as playing, silent.
    w.get<Soundtrack>(soundtrackEntity)->track[3].set(missing);
    // The track is read at the call, so the swap made after the start counts; the cached track it
    // replaced would have opened a channel.
    sound->playSoundtrack(3);
    EXPECT_EQ(SoundSystem::s_soundtrackChannel, nullptr);
    EXPECT_EQ(audioRecord().count("open"), 0);
}

TEST_F(SoundTest, RandomEventCountsOutsideTwoToElevenAreMended) {
    std::vector<AssetID> sounds;
    for (int i = 0; i < 12; ++i) {
        std::string path = "sounds/s" + std::to_string(i) + ".ogg";
        sounds.push_back(addSound(path.c_str()));
    }
    std::vector<uint64_t> none = payload({}, 1);
    std::vector<uint64_t> twelve(14, 0);
    // One above the highest accepted count. It is cut to 11, which leaves 11 - 1 = 10 sounds to
    // pick from, s0 to s9.
    twelve[0] = 12;
    for (int i = 0; i < 12; ++i) {
        twelve[1 + i] = sounds[i].value;
    }
    Entity e = addAnimated({{0, none}, {1, twelve}}, 1);
    w.start();
    ASSERT_EQ(sound->events.count(), 1u); // n = 1 has no record
    const SoundEventState& state = sound->events[0];
    EXPECT_EQ(state.count, 11u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(state.sounds[i], handleOf(sounds[i])) << i;
    }
    show(e, 0);
    w.runFrames(1, 60);
    EXPECT_EQ(audioRecord().count("open"), 0);
    show(e, 1);
    for (int i = 0; i < 20; ++i) {
        w.runFrames(1, 60);
        // Marking the channel as ended lets the next frame start the event again, so 20 frames
        // give 20 opens.
        sound->events[0].channel->playing = false;
    }
    EXPECT_EQ(audioRecord().count("open"), 20);
    EXPECT_EQ(findLine(lines(), "open 1 " + std::to_string(handleOf(sounds[10]))), -1);
}

TEST_F(SoundTest, SoundCachedAfterAwakeIsNotUsedByItsEvent) {
    const AssetID late = AssetID::fromPath("sounds/late.ogg");
    Entity e = addAnimated({{0, payload({late}, 2)}}, 0);
    w.start();
    addSound("sounds/late.ogg");
    RecordingSlot slot(0, YL_LOG_WARNING);
    show(e, 0);
    w.runFrames(2, 60);
    // The handle was looked up at the start, when the sound was not cached, and the 0 stored then
    // is not refreshed.
    EXPECT_EQ(sound->events[0].sounds[0], 0u);
    EXPECT_EQ(audioRecord().count("open"), 0);
    // A one-shot looks it up each time.
    sound->playButtonSound(late);
    EXPECT_EQ(audioRecord().count("open"), 1);
}

TEST(SoundOpenAL, MissingSoundDoesNotStopTheProgram) {
    const YlLogLevel level = ylLog_getLevel(0); // the back end logs its devices
    ylLog_setLevel(0, YL_LOG_QUIET);
    yorla::ylOpenAL_registerBackEnds();
    GameWorld w;
    yorla::AudioDevice device;
    const bool opened = device.tryOpen("OpenAL");
    // Restored before the skip below, which leaves the test early; the audio settings are not yet
    // changed at that point.
    ylLog_setLevel(0, level);
    if (!opened) {
        GTEST_SKIP() << "no OpenAL device";
    }
    const AudioSettings saved = s_audioSettings;
    s_audioSettings.effectsVolume = 100.0f;
    PimoandgrakApp app(yorla::EngineParts{});
    app.displayActive = true;
    {
        // The inner block destroys the sound system before the settings are restored and the
        // device is closed.
        SoundSystem sound(&app, &device, &w.cache);
        RecordingSlot slot(0, YL_LOG_WARNING);
        sound.playButtonSound(AssetID::fromPath("sounds/missing.ogg"));
        sound.playVideoSound(yorla::ResourceHandle{});
        EXPECT_EQ(device.channelCount, 0);
        // One for the uncached asset and one for the empty handle.
        EXPECT_EQ(slot.recorder.messages().size(), 2u);
    }
    s_audioSettings = saved;
    ylLog_setLevel(0, YL_LOG_QUIET);
    device.close();
    ylLog_setLevel(0, level);
}

} // namespace pimoandgrak
