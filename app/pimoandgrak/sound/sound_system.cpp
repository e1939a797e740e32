/*
 * Turns requests and animation frames into playing channels of the audio device. awake3 prepares a
 * world by recording its animation sound events with their handles; frame then closes finished
 * channels, applies fades, follows the display state, starts the ambient loop and plays the events
 * of the images now shown. Buttons, check boxes, menus and videos have one channel slot each,
 * where a new sound replaces the old. die closes the world's event and ambient channels, while the
 * soundtrack is kept in statics so that it can play on into the next world.
 */
#include "pimoandgrak/sound/sound_system.h"

#include <algorithm>
#include <cinttypes>

#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/program/calendar_clock.h"
#include "pimoandgrak/program/game_app.h"
#include "pimoandgrak/program/settings_types.h"
#include "world/sprite_animation.h"
#include "world/world.h"
#include "yl_assets/resource_cache.h"
#include "yl_audio/audiodevice.h"
#include "yl_runtime/yl_log.h"

namespace pimoandgrak {

using yorla::AssetID;
using yorla::OutputChannel;
using yorla::ResourceHandle;
using yorla::SpriteAnimation;
using yorla::entity::World;

OutputChannel* SoundSystem::s_soundtrackChannel = nullptr;
// The track last started, or -1. It is -1 during a fade-out too, so it does not tell whether the
// channel exists.
int32_t SoundSystem::s_playingSoundtrack = -1;

namespace {

constexpr int32_t k_eventRandom = 1;
constexpr int32_t k_eventSingle = 0;

bool isLive(const World& world, uint32_t slot) {
    return world.states[slot] >= uint8_t(yorla::EntityState::Active) && world.generations[slot] != 0;
}

bool isPlaying(const OutputChannel* channel) {
    return channel && channel->playing;
}

ResourceHandle handleOf(uint32_t value) {
    ResourceHandle handle;
    handle.value = value;
    return handle;
}

// Null when the animation names no asset; callers also have to expect null from the lookup.
const SpriteAnimation* spriteAnimationOf(const yorla::ResourceCache& cache, const Animation& animation) {
    const AssetID id = animation.spriteAnimation.get();
    if (id.value == 0) {
        return nullptr;
    }
    return static_cast<const SpriteAnimation*>(cache.lookupDataTypeChecked(id, SpriteAnimation::k_assetType));
}

} // namespace

// The seed depends on the time of construction, and with it the order in which random event sounds
// are picked.
SoundSystem::SoundSystem(PimoandgrakApp* app, yorla::AudioDevice* device, const yorla::ResourceCache* cache)
    : resourceCache(cache), app(app), device(device),
      random(uint64_t(calendarClock_now()) * 4561u + 234202789u) {}

SoundSystem::~SoundSystem() {
    stopAllChannels(false);
    events.dispose();
    m_warned.dispose();
}

bool SoundSystem::soundOn() {
    return s_audioSettings.effectsVolume > 0.0f;
}

void SoundSystem::initialize(YlAllocator* allocator) {
    events = yorla::DynArray<SoundEventState>(allocator);
    events.reserve(64);
}

// Relies on die for the event and ambient channels: stopAllChannels does not cover them, and
// disposing of the records drops their pointers.
void SoundSystem::shutdown() {
    stopAllChannels(false);
    events.dispose();
    // The soundtrack plays on until the audio device closes its channel, after
    // the systems are gone; forgotten here, so that a later start in the same
    // process never reaches the closed channel.
    s_soundtrackChannel = nullptr;
    s_playingSoundtrack = -1;
}

void SoundSystem::getDescription(yorla::SystemDescription& description) const {
    DefaultSystem::getDescription(description);
    description.name = "SoundSystem";
}

// Event and ambient sounds must be sample streams; one-shots and the soundtrack accept any
// resource type. The handle may be null, which openSound deals with.
ResourceHandle SoundSystem::findSound(AssetID id, bool sampleStreamsOnly) {
    return sampleStreamsOnly ? resourceCache->lookupResourceTypeChecked(id, k_sampleStreamType)
                             : resourceCache->lookupResource(id);
}

OutputChannel* SoundSystem::openSound(ResourceHandle handle, AssetID id) {
    // Playing handle 0 is fatal on a real back end: a sound missing from the
    // world's load is skipped instead, and said once.
    if (handle.isNull()) {
        // Warnings are remembered by asset. Video sounds come with asset 0, so all missing ones
        // share a single warning.
        if (std::find(m_warned.begin(), m_warned.end(), id) == m_warned.end()) {
            m_warned.push_back(id);
            char name[24];
            snprintf(name, sizeof(name), "%016" PRIx64, id.value);
            ylLog_formatTrace(0, YL_LOG_WARNING, __FILE__, __LINE__, "Sound not loaded: %s",
                              id.value == 0 ? "(no asset)" : name);
        }
        return nullptr;
    }
    return device->openChannel(handle, *resourceCache);
}

// Takes the slot by reference to clear it, so a closed channel is never used again and a second
// call does nothing.
void SoundSystem::stopChannel(OutputChannel*& slot) {
    if (slot) {
        slot->stop();
        device->closeChannel(slot);
        slot = nullptr;
    }
}

// Event channels are not in the list; while silenced, frame holds back new event sounds instead.
void SoundSystem::setVolumes(float volume) {
    OutputChannel* channels[] = {buttonChannel, checkBoxChannel, menuChannel, videoChannel, ambient.channel,
                                 s_soundtrackChannel};
    for (OutputChannel* channel : channels) {
        if (channel) {
            channel->setVolume(volume);
        }
    }
}

void SoundSystem::awake3(World& world) {
    startAmbient = true;
    fadeVideo = false;
    fadeSoundtrack = false;
    // A world that starts while the display is inactive starts silent: the
    // other systems' awake may already play its menu sound and soundtrack.
    silenced = false;
    if (!app->displayActive) {
        silentAllChannels(true);
    }
    soundtrack = nullptr;
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        if (const Soundtrack* track = hasComponent<Soundtrack>(world, slot)) {
            // Keeps a pointer into the world's component, not a copy. If several slots have a
            // Soundtrack, the last one counts.
            soundtrack = track;
        }
        collectEvents(world, slot);
    }
}

void SoundSystem::collectEvents(const World& world, uint32_t slot) {
    const Animation* animation = hasComponent<Animation>(world, slot);
    const SpriteAnimation* asset = animation ? spriteAnimationOf(*resourceCache, *animation) : nullptr;
    if (!asset) {
        return;
    }
    for (uint32_t a = 0; a < asset->animations.count(); ++a) {
        const SpriteAnimation::Animation& run = asset->animations[a];
        for (uint32_t f = 0; f < run.frameCount; ++f) {
            // Animation index in the upper 16 bits, image number in the lower: animation 2 with
            // firstFrame 5 and f 3 gives 131080. playEvents looks events up by imageIndex, which
            // must follow the same scheme.
            const uint32_t key = a * 65536u + run.firstFrame + f;
            if (auto* event = static_cast<const SoundEventBase*>(asset->getEvent(k_eventRandom, key))) {
                // Fewer than one sound would be a modulo by zero; more than ten do not fit.
                if (event->count >= 2) {
                    SoundEventState state{};
                    state.event = event;
                    // The count is one more than the number of sounds: 5 means four sounds, and 15
                    // is cut to 11, which fills the ten places of the array.
                    state.count = std::min<uint64_t>(event->count, SoundEventState::k_maxSounds + 1);
                    for (uint64_t s = 0; s + 1 < state.count; ++s) {
                        state.sounds[s] = findSound(AssetID(event->sounds[s]), true).value;
                    }
                    events.push_back(state);
                }
            }
            if (auto* event = static_cast<const SoundEventBase*>(asset->getEvent(k_eventSingle, key))) {
                SoundEventState state{};
                state.event = event;
                state.count = 1;
                state.sounds[0] = findSound(AssetID(event->sounds[0]), true).value;
                events.push_back(state);
            }
        }
    }
}

// One linear step: at the default rate of 1.8, a frame of 0.1 s takes 1.0 to 0.82, and a full fade
// lasts about 0.56 s. The channel must not be null. It is stopped here but not closed, which is
// left to the slot's owner.
void SoundSystem::fadeOutChannel(OutputChannel* channel, const World& world) const {
    const float volume = std::max(channel->volume - world.deltaTime * fadeRate, 0.0f);
    channel->setVolume(volume);
    if (volume <= 0.0f) {
        channel->stop();
    }
}

// Clearing the pointer also marks the record as free, since playEvents starts a sound only where
// channel is null.
void SoundSystem::closeOutputChannels() {
    for (SoundEventState& state : events) {
        if (state.channel && !state.channel->playing) {
            device->closeChannel(state.channel);
            state.channel = nullptr;
        }
    }
}

// Takes the first match, so slots that show the same event share one record and one channel, and
// their sounds do not pile up.
SoundEventState* SoundSystem::getState(const SoundEventBase* event) {
    for (SoundEventState& state : events) {
        if (state.event == event) {
            return &state;
        }
    }
    return nullptr;
}

void SoundSystem::frame(const yorla::ComponentPool&, World& world) {
    for (OutputChannel** slot : {&buttonChannel, &checkBoxChannel, &menuChannel}) {
        if (*slot && !(*slot)->playing) {
            device->closeChannel(*slot);
            *slot = nullptr;
        }
    }
    if (videoChannel) {
        // A sound that has faded to silence is stopped in one frame and closed here in a later
        // one.
        if (!videoChannel->playing) {
            device->closeChannel(videoChannel);
            videoChannel = nullptr;
        } else if (fadeVideo) {
            fadeOutChannel(videoChannel, world);
        }
    }
    if (isPlaying(s_soundtrackChannel) && fadeSoundtrack) {
        fadeOutChannel(s_soundtrackChannel, world);
    }
    const bool active = app->displayActive;
    // Volumes are set only when the display state changes; setting them in every frame would undo
    // the fades above.
    if (active && silenced) {
        silenced = false;
        setVolumes(soundOn() ? 1.0f : 0.0f);
    } else if (!active && !silenced) {
        silenced = true;
        setVolumes(0.0f);
    }
    if (startAmbient && soundOn()) {
        for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
            const AmbientSound* sound = activeComponent<AmbientSound>(world, slot);
            if (!sound) {
                continue;
            }
            const AssetID id = sound->sound.get();
            const ResourceHandle handle = findSound(id, true);
            ambient = SoundEventState{};
            ambient.sounds[0] = handle.value;
            ambient.count = 1;
            if (OutputChannel* channel = openSound(handle, id)) {
                ambient.channel = channel;
                channel->setVolume(silenced ? 0.0f : 1.0f);
                channel->setLoop(true);
                channel->play(handle, *resourceCache);
            }
        }
    }
    // Done before playEvents, so a record whose sound has just ended can play again in this frame.
    closeOutputChannels();
    if (soundOn() && !silenced) {
        playEvents(world);
    }
    device->refillChannelBuffers();
    // Cleared whether or not a loop was started: a world gets one attempt, in its first frame,
    // even with the sound off.
    startAmbient = false;
}

void SoundSystem::playEvents(const World& world) {
    for (uint32_t slot = 0; slot < world.slotCount(); ++slot) {
        const Animation* animation = isLive(world, slot) ? activeComponent<Animation>(world, slot) : nullptr;
        const SpriteAnimation* asset = animation ? spriteAnimationOf(*resourceCache, *animation) : nullptr;
        if (!asset || asset->events.count() == 0) {
            continue;
        }
        const uint32_t key = uint32_t(animation->imageIndex);
        auto* randomEvent = static_cast<const SoundEventBase*>(asset->getEvent(k_eventRandom, key));
        SoundEventState* state = randomEvent ? getState(randomEvent) : nullptr;
        // An image usually stays for several frames; without the channel test each of them would
        // open another channel.
        if (state && !state->channel) {
            random = random * 4561u + 51349u;
            // The count is at least 2 here because collectEvents drops smaller ones. A count of 4
            // picks 0, 1 or 2.
            const uint32_t k = uint32_t(random) % uint32_t(state->count - 1);
            const ResourceHandle handle = handleOf(state->sounds[k]);
            state->channel = openSound(handle, AssetID(randomEvent->sounds[k]));
            if (state->channel) {
                state->channel->setPosition({-50.0f, 0.0f, 0.0f});
                state->channel->setPitch(5.0f);
                state->channel->play(handle, *resourceCache);
            }
        }
        // Looked up independently of the random event, so one image can start both kinds.
        auto* singleEvent = static_cast<const SoundEventBase*>(asset->getEvent(k_eventSingle, key));
        state = singleEvent ? getState(singleEvent) : nullptr;
        if (state && !state->channel) {
            const ResourceHandle handle = handleOf(state->sounds[0]);
            state->channel = openSound(handle, AssetID(singleEvent->sounds[0]));
            if (state->channel) {
                state->channel->play(handle, *resourceCache);
            }
        }
    }
}

// Channels are closed before the records are cleared, as the records hold the only pointers to
// them. A soundtrack that is not fading is left playing for the next world.
void SoundSystem::die(World&) {
    for (SoundEventState& state : events) {
        stopChannel(state.channel);
    }
    stopChannel(ambient.channel);
    if (fadeSoundtrack && s_soundtrackChannel) {
        s_soundtrackChannel->stop();
    }
    events.clear();
}

// The old sound is stopped even when sound is off, so the call always ends what the slot was
// playing.
void SoundSystem::playOneShot(OutputChannel*& slot, ResourceHandle handle, AssetID id) {
    stopChannel(slot);
    if (!soundOn()) {
        return;
    }
    slot = openSound(handle, id);
    if (slot) {
        // Set before play, so nothing is heard while silenced. The sound still runs at volume 0
        // and becomes audible if the display returns in time.
        slot->setVolume(silenced ? 0.0f : 1.0f);
        slot->play(handle, *resourceCache);
        slot->setLoop(false);
    }
}

void SoundSystem::playButtonSound(AssetID sound) {
    playOneShot(buttonChannel, findSound(sound, false), sound);
}

void SoundSystem::playCheckBoxSound(AssetID sound) {
    playOneShot(checkBoxChannel, findSound(sound, false), sound);
}

void SoundSystem::playMenuSound(AssetID sound) {
    playOneShot(menuChannel, findSound(sound, false), sound);
}

void SoundSystem::playVideoSound(ResourceHandle sound) {
    playOneShot(videoChannel, sound, AssetID(0));
}

// Asking for the track already playing leaves it uninterrupted, also across worlds. The index is
// not checked here, so callers must pass a valid one.
void SoundSystem::playSoundtrack(int track) {
    if (!soundOn() || !soundtrack || track == s_playingSoundtrack) {
        return;
    }
    stopChannel(s_soundtrackChannel);
    const AssetID id = soundtrack->track[track].get();
    const ResourceHandle handle = findSound(id, false);
    // Recorded even if no channel opens, so repeated requests for a missing track return early
    // instead of trying again.
    s_playingSoundtrack = track;
    s_soundtrackChannel = openSound(handle, id);
    if (s_soundtrackChannel) {
        s_soundtrackChannel->setVolume(silenced ? 0.0f : 1.0f);
        s_soundtrackChannel->play(handle, *resourceCache);
        s_soundtrackChannel->setLoop(true);
    }
}

void SoundSystem::stopSoundtrack() {
    stopChannel(s_soundtrackChannel);
    s_playingSoundtrack = -1;
}

void SoundSystem::fadeOutSoundtrackChannel() {
    fadeSoundtrack = true;
    // Forgotten at once, so the same track can be requested anew without being taken for the one
    // playing.
    s_playingSoundtrack = -1;
}

// shutdown and the destructor pass false, which leaves the shared soundtrack alone.
void SoundSystem::stopAllChannels(bool alsoSoundtrack) {
    stopButtonSound();
    stopCheckBoxSound();
    stopMenuSound();
    stopVideoSound();
    if (alsoSoundtrack) {
        stopSoundtrack();
    }
}

// Holds until the next frame that finds silenced at odds with the display state and sets it back.
void SoundSystem::silentAllChannels(bool silent) {
    silenced = silent;
    setVolumes(!silent && soundOn() ? 1.0f : 0.0f);
}

} // namespace pimoandgrak
