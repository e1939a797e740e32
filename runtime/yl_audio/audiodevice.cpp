/*
 * Opens one sound back end out of a registry and keeps the list of its open channels. Factories
 * are registered first; opening looks one up by name, or tries them in order, and on success
 * stores the back end that channel calls are forwarded to. Opening a channel therefore needs an
 * open back end. Channel memory belongs to the back end, while the list here is what close walks
 * to have the channels destroyed before the back end itself goes.
 */
#include "yl_audio/audiodevice.h"

#include <new>

#include "yl_assets/resource_cache.h"
#include "yl_audio/audio_lock_internal.h"
#include "yl_audio/audiodevice_internal.h"
#include "yl_audio/sample_stream.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_str.h"
#include "yl_runtime/yl_time.h"

namespace yorla {

AudioPlumbingEntry s_audioPlumbingImplementations[AudioDevice::k_maxBackEnds];
int s_numAudioPlumbingImplementations = 0;

namespace {

const char k_logSource[] = "runtime/yl_audio/audiodevice";
const char k_unknownName[] = "Unknown back-end name";

int64_t runtimeMicros() {
    return ylTime_microsFromClocks(ylTime_clocks());
}

// The clock that times a back end's opening, in microseconds; it can be replaced through
// audioDevice_setClock.
int64_t (*s_clockMicros)() = runtimeMicros;


} // namespace

// Sets just the count back; old entries stay in the table until new registrations overwrite them.
// A back end that is already open is not touched.
void audioDevice_resetRegistry() {
    s_numAudioPlumbingImplementations = 0;
}

// Null brings back the runtime clock.
void audioDevice_setClock(int64_t (*micros)()) {
    s_clockMicros = micros ? micros : runtimeMicros;
}

void OutputChannel::setLoop(bool loop) {
    looping = loop;
}

void OutputChannel::setVolume(float value) {
    volume = value;
}

void OutputChannel::setPanning(float value) {
    panning = value;
}

void OutputChannel::setPosition(const Vector3& value) {
    position = value;
}

OutputChannel::~OutputChannel() = default;

void OutputChannel::buffer(ResourceHandle handle, const ResourceCache& cache, BufferMode mode) {
    uint64_t type = 0;
    ylMutex_lock(&cache.mutex);
    void* data = cache.implGetResourceInstance(handle, &type);
    ylMutex_unlock(&cache.mutex);
    // The cast below is valid only for this type, so the check has to come before the duration is
    // read.
    if (type != SampleStream::k_assetType) {
        return;
    }
    bool streaming = mode == BufferStream;
    if (mode == BufferByDuration) {
        // Strictly above the limit: 10.0 seconds is buffered whole, 10.5 is streamed.
        streaming = static_cast<SampleStream*>(data)->duration() > 10.0;
    }
    bufferImpl(handle, cache, streaming);
}

AudioPlumbing::~AudioPlumbing() = default;

void AudioDevice::registerAudioPlumbing(const char* name, AudioPlumbingFactory factory) {
    ylLog_formatTrace(0, YL_LOG_INFO, nullptr, 0, "Registering audio back end '%s'", name);
    if (s_numAudioPlumbingImplementations < k_maxBackEnds) {
        s_audioPlumbingImplementations[s_numAudioPlumbingImplementations++] = {name, factory};
    }
}

// Fills the first entries up to the returned number and leaves the rest of the array as it was.
int AudioDevice::queryBackEnds(const char* (&names)[k_maxBackEnds]) {
    for (int i = 0; i < s_numAudioPlumbingImplementations; ++i) {
        names[i] = s_audioPlumbingImplementations[i].name;
    }
    return s_numAudioPlumbingImplementations;
}

AudioDevice::AudioDevice() {
    mutexOpened = audio_openMutex(&mutex);
}

AudioDevice::~AudioDevice() {
    close();
    if (mutexOpened) {
        ylMutex_shut(&mutex);
        mutexOpened = false;
    }
}

// Finds the first entry whose name matches, lets its factory make the back end and opens it.
// plumbing is set only on success, so close the current back end before opening another. A null
// name, an unmatched one, a null factory and a factory that returns null all give the same error
// text.
const char* AudioDevice::implOpen(const char* name) {
    if (name && name[0]) {
        ylLog_formatTrace(0, YL_LOG_INFO, nullptr, 0, "Using back end '%s'", name);
    }
    // Settled before the factory runs, because close releases the back end through this same
    // allocator.
    if (!allocator) {
        allocator = ylMemory_defaultAllocator();
    }
    const AudioPlumbingEntry* entry = nullptr;
    for (int i = 0; i < s_numAudioPlumbingImplementations && name; ++i) {
        if (ylStr_cmpCaseless(s_audioPlumbingImplementations[i].name, name) == 0) {
            entry = &s_audioPlumbingImplementations[i];
            break;
        }
    }
    if (!entry || !entry->factory) {
        return k_unknownName;
    }
    AudioPlumbing* made = entry->factory(name, allocator);
    if (!made) {
        return k_unknownName;
    }
    int64_t start = s_clockMicros();
    AudioOpenResult opened = made->open();
    const char* result = nullptr;
    if (opened.failed) {
        // A back end that failed to open is destroyed without its close being called. Its error
        // text is used after that, so the text must not live inside the back end object.
        made->~AudioPlumbing();
        ylAllocator_freeSize(allocator, made, 0);
        result = opened.text;
    } else {
        plumbing = made;
    }
    int64_t elapsed = s_clockMicros() - start;
    // Microseconds, so the limit is one second; 1500000 is logged as 1500.00ms. The result stays
    // the same, and a failed open is timed as well.
    if (elapsed > 1000000) {
        ylLog_formatTrace(0, YL_LOG_WARNING, nullptr, 0, "Timeout: scope '%s' took %.2fms (max %.2f)",
                          "AudioPlumbing::open", double(elapsed) * 0.001, 1000.0);
    }
    return result;
}

// A given name is tried alone, with no fallback to others. With a null name a failure is logged as
// information and the next entry is tried; an empty registry gives false.
bool AudioDevice::openAny(const char* name) {
    if (name) {
        const char* error = implOpen(name);
        if (!error) {
            return true;
        }
        ylLog_formatTrace(0, YL_LOG_ERROR, k_logSource, __LINE__, "Error opening audio back end '%s': %s", name,
                          error);
        return false;
    }
    for (int i = 0; i < s_numAudioPlumbingImplementations; ++i) {
        const char* error = implOpen(s_audioPlumbingImplementations[i].name);
        if (!error) {
            return true;
        }
        ylLog_write(0, YL_LOG_INFO, error);
    }
    return false;
}

void AudioDevice::open(const char* name) {
    if (!openAny(name)) {
        ylErr_callFatalHandler("", 0, "Failed to open audio device");
    }
}

bool AudioDevice::tryOpen(const char* name) {
    return openAny(name);
}

void AudioDevice::close() {
    if (!plumbing) {
        return;
    }
    // Channels go first, since the back end that made them has to destroy them. Channel pointers
    // still held elsewhere are invalid after this.
    for (int64_t i = 0; i < channelCount; ++i) {
        plumbing->closeChannel(channels[i]);
    }
    channelCount = 0;
    plumbing->close();
    plumbing->~AudioPlumbing();
    ylAllocator_freeSize(allocator, plumbing, 0);
    plumbing = nullptr;
}

OutputChannel* AudioDevice::openChannel(ResourceHandle handle, const ResourceCache& cache) {
    resourceCache = &cache;
    if (channelCount >= k_maxChannels) {
        ylLog_formatTrace(0, YL_LOG_WARNING, nullptr, 0, "Too many audio channels: %d are open", k_maxChannels);
        return nullptr;
    }
    OutputChannel* channel = plumbing->openChannel(handle, cache);
    if (!channel) {
        return nullptr;
    }
    // Set before the channel is listed, so a reader of the list, such as the debug window, finds
    // the resource in place.
    channel->resource = handle;
    AudioLock lock(&mutex);
    channels[channelCount++] = channel;
    return channel;
}

// Unlists under the mutex and destroys after letting it go, so whoever walks the list under the
// mutex cannot meet a destroyed channel.
void AudioDevice::closeChannel(OutputChannel* channel) {
    {
        AudioLock lock(&mutex);
        int64_t at = 0;
        while (at < channelCount && channels[at] != channel) {
            ++at;
        }
        if (at == channelCount) {
            ylLog_formatTrace(0, YL_LOG_WARNING, nullptr, 0, "Closing an audio channel that is not open");
            return;
        }
        // Closes the gap by moving later entries down: closing b in a, b, c, d leaves a, c, d.
        for (int64_t i = at + 1; i < channelCount; ++i) {
            channels[i - 1] = channels[i];
        }
        --channelCount;
    }
    plumbing->closeChannel(channel);
}

void AudioDevice::refillChannelBuffers() {
    // A listed channel implies that openChannel has run, so past this check both the back end and
    // resourceCache are set. The one cache, that of the latest openChannel, is passed for all
    // channels.
    if (channelCount == 0) {
        return;
    }
    AudioLock lock(&mutex);
    plumbing->bufferChannels(channels, int(channelCount), *resourceCache);
}

} // namespace yorla
