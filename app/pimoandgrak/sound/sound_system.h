// The game's sound player, one per system scheduler over the one audio device:
// a world's ambient loop, the sounds of sprite-animation frames, one-shot
// sounds of buttons, check boxes, menus and videos, and the program-wide
// soundtrack. The Audio setting effectsVolume is an on/off switch (> 0: on);
// volumes are 1 or 0. Sounds are only looked up in the resource cache, never
// loaded: a sound that is not cached plays nothing and is logged once.
// Main thread only; the soundtrack statics are shared by every instance.
#pragma once

#include <cstdint>

#include "pimoandgrak/components/components.h"
#include "world/system.h"
#include "yl_assets/asset_id.h"
#include "yl_assets/asset_loader.h"
#include "yl_core/dynarray.h"

namespace yorla {
class AudioDevice;
class OutputChannel;
class ResourceCache;
} // namespace yorla

namespace pimoandgrak {

class PimoandgrakApp;

// A sound event's payload in a sprite animation: a count n, then from byte 8
// n words of which the sounds come first (type 1: n - 1 sounds; type 0: one).
struct SoundEventBase {
    uint32_t count;
    uint32_t reserved;
    uint64_t sounds[1];
};
static_assert(sizeof(SoundEventBase) == 16);

struct SoundEventState {
    static constexpr int k_maxSounds = 10;

    const SoundEventBase* event;
    uint32_t sounds[k_maxSounds]; // resource handle values, 0 when not cached
    uint64_t count;               // sounds + 1 for type 1, 1 for type 0
    yorla::OutputChannel* channel;
};

class SoundSystem : public yorla::entity::DefaultSystem {
public:
    static constexpr uint64_t k_sampleStreamType = 0x3e0cf0becdae3b6ull;

    // The application is read for its display-active flag only.
    SoundSystem(PimoandgrakApp* app, yorla::AudioDevice* device, const yorla::ResourceCache* cache);
    // Stops and closes the one-shot channels, frees the event records.
    ~SoundSystem() override;
    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;

    void initialize(YlAllocator* allocator) override;
    void shutdown() override;
    // Collects the animation sound events and the Soundtrack; arms the ambient
    // start. While the display is inactive the world starts silent.
    void awake3(yorla::entity::World& world) override;
    void frame(const yorla::ComponentPool& pool, yorla::entity::World& world) override;
    // Stops the world's event and ambient sounds, and a fading soundtrack.
    void die(yorla::entity::World& world) override;
    void getDescription(yorla::SystemDescription& description) const override;

    // Track 0-4 of the world's Soundtrack, unless it is the one playing.
    void playSoundtrack(int track);
    void continueSoundtrack() { playSoundtrack(0); }
    void stopSoundtrack();
    void fadeOutSoundtrackChannel();
    void fadeOutVideoChannel() { fadeVideo = true; }

    void playButtonSound(yorla::AssetID sound);
    void playCheckBoxSound(yorla::AssetID sound);
    void playMenuSound(yorla::AssetID sound);
    void playVideoSound(yorla::ResourceHandle sound);
    void stopButtonSound() { stopChannel(buttonChannel); }
    void stopCheckBoxSound() { stopChannel(checkBoxChannel); }
    void stopMenuSound() { stopChannel(menuChannel); }
    void stopVideoSound() { stopChannel(videoChannel); }
    void stopAllChannels(bool alsoSoundtrack);
    void silentAllChannels(bool silent);
    // One fade step by the world's frame time; stops the channel at volume 0.
    void fadeOutChannel(yorla::OutputChannel* channel, const yorla::entity::World& world) const;
    // Closes the channels of event records whose sound has ended.
    void closeOutputChannels();
    // The record of the event, or null.
    SoundEventState* getState(const SoundEventBase* event);

    // The Audio setting effectsVolume above 0.
    static bool soundOn();

    const yorla::ResourceCache* resourceCache;
    yorla::DynArray<SoundEventState> events;
    SoundEventState ambient{};
    PimoandgrakApp* app;
    yorla::AudioDevice* device;
    uint64_t random;
    const Soundtrack* soundtrack = nullptr;
    yorla::OutputChannel* buttonChannel = nullptr;
    yorla::OutputChannel* checkBoxChannel = nullptr;
    yorla::OutputChannel* menuChannel = nullptr;
    yorla::OutputChannel* videoChannel = nullptr;
    bool startAmbient = false;
    bool fadeVideo = false;
    bool fadeSoundtrack = false;
    float fadeRate = 1.8f;
    bool silenced = false;

    static yorla::OutputChannel* s_soundtrackChannel;
    static int32_t s_playingSoundtrack;

private:
    yorla::ResourceHandle findSound(yorla::AssetID id, bool sampleStreamsOnly);
    // A channel for the handle; null, with one warning per asset, for handle 0.
    yorla::OutputChannel* openSound(yorla::ResourceHandle handle, yorla::AssetID id);
    void playOneShot(yorla::OutputChannel*& slot, yorla::ResourceHandle handle, yorla::AssetID id);
    void stopChannel(yorla::OutputChannel*& slot);
    void setVolumes(float volume);
    void collectEvents(const yorla::entity::World& world, uint32_t slot);
    void playEvents(const yorla::entity::World& world);

    yorla::DynArray<yorla::AssetID> m_warned; // missing sounds already logged
};

} // namespace pimoandgrak
