// The single door to sound output: a program-wide registry of named back-end
// factories, the device that opens one of them and keeps the open output
// channels (one playing voice each), and the interfaces every back end
// implements. The device is used from one thread; its mutex guards the
// channel list only.
#pragma once

#include <cstdint>

#include "yl_assets/asset_loader.h"
#include "yl_core/yl_math_types.h"
#include "yl_runtime/yl_thread.h"

struct YlAllocator;

namespace yorla {

class ResourceCache;

// One voice of a back end. The base setters only store the value.
class OutputChannel {
public:
    enum BufferMode : int {
        BufferByDuration = 0, // streams sounds longer than 10 seconds
        BufferStream = 1,
        BufferWhole = 2,
    };

    virtual void play(ResourceHandle handle, const ResourceCache& cache) = 0;
    virtual void stop() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void setPitch(float pitch) = 0;
    virtual void setLoop(bool loop);
    virtual void setVolume(float volume);
    virtual void setPanning(float panning);
    virtual void setPosition(const Vector3& position);
    virtual bool supportsPositioning() const = 0;
    virtual ~OutputChannel();

    // Resolves the handle under the cache's mutex ("Invalid handle" for a
    // stale one); a resource that is not a sample stream is ignored. Mode 0
    // streams when the stream's duration is above 10.0 seconds.
    void buffer(ResourceHandle handle, const ResourceCache& cache, BufferMode mode);

    ResourceHandle resource;
    Vector3 position{0.0f, 0.0f, 0.0f};
    float volume = 1.0f;
    float panning = 0.0f; // -1 left ... 1 right
    bool playing = false;
    bool paused = false;
    bool looping = false;

protected:
    virtual void bufferImpl(ResourceHandle handle, const ResourceCache& cache, bool streaming) = 0;
};

// What a back end's open reports: failed false and an empty text on success.
struct AudioOpenResult {
    bool failed;
    const char* text;
};

class AudioPlumbing {
public:
    virtual AudioOpenResult open() = 0;
    virtual void close() = 0;
    virtual void setListenerPosition(const float* xyz) = 0;
    virtual void setListenerDirection(const float* xyz) = 0;
    virtual void setListenerVelocity(const float* xyz) = 0;
    // A new channel for the sound, or null.
    virtual OutputChannel* openChannel(ResourceHandle handle, const ResourceCache& cache) = 0;
    // Stops and destroys a channel this back end made.
    virtual void closeChannel(OutputChannel* channel) = 0;
    virtual void bufferChannels(OutputChannel** channels, int count, const ResourceCache& cache) = 0;
    virtual ~AudioPlumbing();
};

// Makes a back end through the allocator; null when it cannot.
using AudioPlumbingFactory = AudioPlumbing* (*)(const char* name, YlAllocator* allocator);

class AudioDevice {
public:
    static constexpr int k_maxBackEnds = 8;
    static constexpr int k_maxChannels = 64;

    // Appends {name, factory} to the program-wide registry; the name is not
    // copied. A ninth and later registration is logged and dropped. Call
    // before the first open.
    static void registerAudioPlumbing(const char* name, AudioPlumbingFactory factory);
    // The registered names in registration order; returns their number.
    static int queryBackEnds(const char* (&names)[k_maxBackEnds]);

    // A mutex that cannot be opened stops the program ("Mutex init failed").
    AudioDevice();
    // As close, then the mutex is shut.
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // The named back end (letter case ignored), or with a null name the
    // registered ones in order until one opens. Nothing opened stops the
    // program ("Failed to open audio device").
    void open(const char* name);
    // As open, returning false instead of stopping.
    bool tryOpen(const char* name);
    // Closes every channel through the back end, then the back end itself,
    // which is destroyed and released. Nothing without a back end.
    void close();

    // A channel of the back end playing the resource, listed last; null when
    // the back end refuses or 64 channels are open (then with a warning).
    OutputChannel* openChannel(ResourceHandle handle, const ResourceCache& cache);
    // Unlists the channel keeping the order of the others, then the back end
    // destroys it. A channel that is not listed is left alone, with a warning.
    void closeChannel(OutputChannel* channel);
    // Lets the back end refill the channels' buffers; nothing without channels.
    void refillChannelBuffers();
    // The "Audio" item of the "Debug" menu and the window it shows.
    void debugMenu();

    AudioPlumbing* plumbing = nullptr;
    YlAllocator* allocator = nullptr;
    const ResourceCache* resourceCache = nullptr; // of the latest openChannel
    YlMutex mutex;
    bool mutexOpened = false;
    OutputChannel* channels[k_maxChannels] = {};
    int64_t channelCount = 0;

protected:
    // Opens one named back end: null on success, else the error text.
    const char* implOpen(const char* name);

private:
    bool openAny(const char* name);
};

} // namespace yorla
