// The back end that accepts every request and produces no sound.
#pragma once

#include "yl_audio/audiodevice.h"

namespace yorla {

class NullOutputChannel : public OutputChannel {
public:
    void play(ResourceHandle handle, const ResourceCache& cache) override;
    void stop() override;
    void pause() override;
    void resume() override;
    void setPitch(float pitch) override;
    bool supportsPositioning() const override;

protected:
    void bufferImpl(ResourceHandle handle, const ResourceCache& cache, bool streaming) override;
};

class NullAudioPlumbing : public AudioPlumbing {
public:
    // Registers "Null" with createNullAudioPlumbing.
    static void registerNullAudioBackEnd();

    AudioOpenResult open() override;
    void close() override;
    void setListenerPosition(const float* xyz) override;
    void setListenerDirection(const float* xyz) override;
    void setListenerVelocity(const float* xyz) override;
    // A NullOutputChannel on the general heap.
    OutputChannel* openChannel(ResourceHandle handle, const ResourceCache& cache) override;
    // Destroys the channel; null is ignored.
    void closeChannel(OutputChannel* channel) override;
    void bufferChannels(OutputChannel** channels, int count, const ResourceCache& cache) override;
};

// A NullAudioPlumbing in a block of the allocator; null when there is none.
AudioPlumbing* createNullAudioPlumbing(const char* name, YlAllocator* allocator);

} // namespace yorla
