/*
 * Plays sounds by tying short-lived instances to a fixed pool of voices, each driving one device
 * channel. Callers list an asset, create an instance from it, set it up and queue it; nothing
 * reaches the device until update, which retires voices that ended or were stopped, then starts
 * the queue and refills the buffers. An instance is released when its voice ends or its play is
 * dropped, so its handle goes stale and a repeat needs a new instance. The private helpers take no
 * lock and rely on the caller holding the mutex.
 */
#include "yl_audio/audio_mixer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "yl_assets/resource_cache.h"
#include "yl_audio/audio_lock_internal.h"
#include "yl_audio/audiodevice.h"

namespace yorla {

AudioMixer::AudioMixer() {
    instances.init(sizeof(SoundInstance), alignof(SoundInstance));
    audio_openMutex(&mutex);
}

AudioMixer::~AudioMixer() {
    shutdown();
    ylMutex_shut(&mutex);
}

// Keeps the device and cache pointers without owning them, so both must stay alive until shutdown.
void AudioMixer::init(AudioDevice* audioDevice, const ResourceCache* cache, YlAllocator* arrays) {
    if (initialized) {
        return;
    }
    device = audioDevice;
    resourceCache = cache;
    for (Voice& voice : voices) {
        voice = Voice{};
    }
    freeVoiceCount = k_voiceCount;
    // A stack of free voice numbers: entry i holds 63 - i, so the first pop reads entry 63 and
    // yields voice 0.
    for (uint32_t i = 0; i < k_voiceCount; ++i) {
        freeVoices[i] = k_voiceCount - 1 - i; // voice 0 on top
    }
    allocator = arrays;
    pendingPlays = DynArray<SoundInstanceHandle>(arrays);
    loadedAssets = DynArray<MixerLoadedAsset>(arrays);
    instances.reserve(256, &allocator);
    masterGain = 1.0f;
    initialized = true;
}

void AudioMixer::shutdown() {
    if (!initialized) {
        return;
    }
    AudioLock lock(&mutex);
    // One handle can be queued twice, or be queued and also held by a voice. The live check before
    // each release here and below makes sure an instance is released once.
    for (SoundInstanceHandle handle : pendingPlays) {
        if (live(handle)) {
            releaseInstance(handle);
        }
    }
    pendingPlays.dispose();
    for (Voice& voice : voices) {
        if (voice.channel) {
            device->closeChannel(voice.channel);
            if (live(voice.instance)) {
                releaseInstance(voice.instance);
            }
            voice = Voice{};
        }
    }
    loadedAssets.dispose();
    // Drops instances that were created but never played. The array is then set up afresh so that
    // a later init can reserve from it again.
    instances.clear();
    instances.dispose(allocator);
    instances.init(sizeof(SoundInstance), alignof(SoundInstance));
    device = nullptr;
    initialized = false;
}

// Takes no lock, so it must not run while another thread is in createInstance, which walks the
// same list.
void AudioMixer::loadAsset(AssetID id) {
    if (getResource(id)) {
        return;
    }
    loadedAssets.push_back({resourceCache->lookupResource(id), id});
}

MixerLoadedAsset* AudioMixer::getResource(AssetID id) {
    for (MixerLoadedAsset& asset : loadedAssets) {
        // The record is packed: read the id as bytes.
        AssetID listed;
        memcpy(&listed, reinterpret_cast<const uint8_t*>(&asset) + offsetof(MixerLoadedAsset, id),
               sizeof(listed));
        if (listed == id) {
            return &asset;
        }
    }
    return nullptr;
}

SoundInstanceHandle AudioMixer::createInstance(AssetID id, bool streaming) {
    AudioLock lock(&mutex);
    MixerLoadedAsset* asset = getResource(id);
    if (!asset) {
        return SoundInstanceHandle{};
    }
    uint32_t index = instances.acquire(&allocator, SoundInstanceHandle::k_slotLimit);
    SoundInstanceHandle handle;
    handle_setIndex(handle, int(index));
    // The slot must carry the same generation as the handle, or the lookup on the next line and
    // later ones through live would not match.
    static_cast<uint32_t*>(instances.generations.data)[index] = handle.generation();
    SoundInstance* instance = static_cast<SoundInstance*>(instances.dereference(index, handle.generation()));
    *instance = SoundInstance{asset->resource, 0.0f, 0.0f, false, false, streaming};
    return handle;
}

// The handle is not checked here; update skips one that is stale by then.
void AudioMixer::play(SoundInstanceHandle handle) {
    AudioLock lock(&mutex);
    pendingPlays.push_back(handle);
}

// Sets a flag and leaves the channel to update, so the device is not called from the stopping
// thread.
void AudioMixer::stop(SoundInstanceHandle handle) {
    AudioLock lock(&mutex);
    if (SoundInstance* instance = live(handle)) {
        instance->stopRequested = true;
    }
}

void AudioMixer::setVolume(SoundInstanceHandle handle, float volume) {
    AudioLock lock(&mutex);
    if (SoundInstance* instance = live(handle)) {
        instance->volume = std::clamp(volume, 0.0f, 1.0f);
    }
}

void AudioMixer::setPanning(SoundInstanceHandle handle, float panning) {
    AudioLock lock(&mutex);
    if (SoundInstance* instance = live(handle)) {
        instance->panning = panning;
    }
}

void AudioMixer::setLoop(SoundInstanceHandle handle, bool loop) {
    AudioLock lock(&mutex);
    if (SoundInstance* instance = live(handle)) {
        instance->loop = loop;
    }
}

bool AudioMixer::isSoundValid(SoundInstanceHandle handle) {
    AudioLock lock(&mutex);
    return live(handle) != nullptr;
}

// The gain is a factor beside the instance volumes, which stay as set: 0.8 plays at 0 while muted
// and at 0.8 again afterwards. Playing channels pick it up at the next update.
void AudioMixer::mute(bool on) {
    AudioLock lock(&mutex);
    masterGain = on ? 0.0f : 1.0f;
}

SoundInstance* AudioMixer::live(SoundInstanceHandle handle) const {
    if (!instances.isValid(handle.index(), handle.generation())) {
        return nullptr;
    }
    return static_cast<SoundInstance*>(instances.dereference(handle.index(), handle.generation()));
}

void AudioMixer::releaseInstance(SoundInstanceHandle handle) {
    instances.release(handle.index(), handle.generation(), &allocator);
}

void AudioMixer::applySettings(OutputChannel* channel, const SoundInstance& instance) const {
    channel->setLoop(instance.loop);
    channel->setPanning(instance.panning);
    channel->setVolume(masterGain * instance.volume);
}

void AudioMixer::update() {
    AudioLock lock(&mutex);
    // Ended voices are retired before the queue is looked at, so a voice freed here can serve a
    // play started in this same call.
    for (uint32_t v = 0; v < k_voiceCount; ++v) {
        Voice& voice = voices[v];
        if (!voice.channel) {
            continue;
        }
        SoundInstance* instance = live(voice.instance);
        if (instance && !instance->stopRequested && voice.channel->playing) {
            applySettings(voice.channel, *instance);
            continue;
        }
        device->closeChannel(voice.channel);
        voice.channel = nullptr;
        if (instance) {
            releaseInstance(voice.instance);
        }
        // Pushed on top of the stack, so the voice freed last is the first to be reused.
        freeVoices[freeVoiceCount++] = v;
    }

    for (SoundInstanceHandle handle : pendingPlays) {
        SoundInstance* instance = live(handle);
        if (!instance) {
            continue;
        }
        // A play that finds its resource gone or all 64 voices busy is dropped for good, not kept
        // for a later update.
        if (!resourceCache->hasResource(instance->resource) || freeVoiceCount == 0) {
            releaseInstance(handle);
            continue;
        }
        uint32_t v = freeVoices[--freeVoiceCount];
        Voice& voice = voices[v];
        voice.instance = handle;
        voice.channel = device->openChannel(instance->resource, *resourceCache);
        if (!voice.channel) {
            // No channel from the device: the voice goes back, the play is dropped.
            freeVoices[freeVoiceCount++] = v;
            releaseInstance(handle);
            continue;
        }
        // Volume, panning and loop go in before buffering and play, so the sound does not start
        // with the channel's defaults.
        applySettings(voice.channel, *instance);
        voice.channel->buffer(instance->resource, *resourceCache,
                              instance->streaming ? OutputChannel::BufferStream : OutputChannel::BufferWhole);
        voice.channel->play(instance->resource, *resourceCache);
    }
    pendingPlays.clear();
    // Comes after the new plays, so channels opened in this call are part of the refill too.
    device->refillChannelBuffers();
}

} // namespace yorla
