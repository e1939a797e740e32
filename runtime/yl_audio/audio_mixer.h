// A small voice manager over the audio device: sound instances addressed by
// handles, up to 64 voices (output channels) given to playing instances at
// update, a master gain for muting. Instance creation, play requests, stop,
// the setters and update may come from different threads (one mutex).
#pragma once

#include <cstdint>

#include "yl_assets/asset_id.h"
#include "yl_assets/asset_loader.h"
#include "yl_core/dynarray.h"
#include "yl_core/handle.h"
#include "yl_runtime/yl_thread.h"

struct YlAllocator;

namespace yorla {

class AudioDevice;
class OutputChannel;
class ResourceCache;

struct TagSoundInstanceHandle {};
using SoundInstanceHandle = HandleT<uint32_t, 16, 16, TagSoundInstanceHandle>;

struct SoundInstance {
    ResourceHandle resource;
    float volume; // 0 ... 1
    float panning;
    bool loop;
    bool stopRequested;
    bool streaming;
};

#pragma pack(push, 1)
struct MixerLoadedAsset {
    ResourceHandle resource;
    AssetID id;
};
#pragma pack(pop)
static_assert(sizeof(MixerLoadedAsset) == 12);

class AudioMixer {
public:
    static constexpr int k_voiceCount = 64;

    AudioMixer();
    // As shutdown, then the mutex is shut.
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    // Nothing when already initialized. masterGain starts at 1.
    void init(AudioDevice* device, const ResourceCache* cache, YlAllocator* allocator);
    // Closes every voice's channel and releases every instance and array.
    void shutdown();

    // Lists the sound under the handle of its live cache record (null when the
    // cache has none); loads nothing. An id already listed is left alone.
    void loadAsset(AssetID id);
    // The listed record, or null.
    MixerLoadedAsset* getResource(AssetID id);
    // A silent instance of a listed sound; the null handle for an unlisted id.
    SoundInstanceHandle createInstance(AssetID id, bool streaming);
    // Queued until the next update.
    void play(SoundInstanceHandle handle);
    // The setters and stop do nothing for a stale handle; stop takes effect at
    // the next update.
    void stop(SoundInstanceHandle handle);
    // Clamped to 0 ... 1.
    void setVolume(SoundInstanceHandle handle, float volume);
    void setPanning(SoundInstanceHandle handle, float panning);
    void setLoop(SoundInstanceHandle handle, bool loop);
    bool isSoundValid(SoundInstanceHandle handle);
    // masterGain 0 when on, 1 otherwise.
    void mute(bool on);
    // Once a frame: keeps the voices' channels in step with their instances,
    // frees ended ones, starts the pending plays, refills the device.
    void update();

    struct Voice {
        OutputChannel* channel; // null: free or lost
        SoundInstanceHandle instance;
    };

    AudioDevice* device = nullptr;
    const ResourceCache* resourceCache = nullptr;
    HandleArrayImpl instances;
    YlAllocator* allocator = nullptr;
    DynArray<SoundInstanceHandle> pendingPlays;
    DynArray<MixerLoadedAsset> loadedAssets;
    YlMutex mutex;
    Voice voices[k_voiceCount] = {};
    uint32_t freeVoiceCount = 0;
    uint32_t freeVoices[k_voiceCount] = {};
    float masterGain = 1.0f;
    bool initialized = false;

private:
    // Null for a stale handle; the mutex is held.
    SoundInstance* live(SoundInstanceHandle handle) const;
    void releaseInstance(SoundInstanceHandle handle);
    void applySettings(OutputChannel* channel, const SoundInstance& instance) const;
};

} // namespace yorla
