/*
 * Implements an audio back end without output. The device gets a factory under the name "Null";
 * the factory builds the plumbing, which hands out channels. A channel's only state change is its
 * playing flag, set by play and resume and cleared by stop and pause; no code here clears it when
 * a sound would have ended.
 */
#include "yl_audio/nullaudio.h"

#include <new>

#include "yl_runtime/yl_allocator.h"

namespace yorla {

void NullOutputChannel::play(ResourceHandle, const ResourceCache&) {
    playing = true;
}

void NullOutputChannel::stop() {
    playing = false;
}

void NullOutputChannel::pause() {
    playing = false;
}

void NullOutputChannel::resume() {
    playing = true;
}

// Pitch has nothing to change here.
void NullOutputChannel::setPitch(float) {}

bool NullOutputChannel::supportsPositioning() const {
    return false;
}

// There is nothing to buffer into.
void NullOutputChannel::bufferImpl(ResourceHandle, const ResourceCache&, bool) {}

void NullAudioPlumbing::registerNullAudioBackEnd() {
    AudioDevice::registerAudioPlumbing("Null", createNullAudioPlumbing);
}

AudioOpenResult NullAudioPlumbing::open() {
    return {false, ""};
}

// The listener and the back end hold no state: these do nothing.
void NullAudioPlumbing::close() {}
void NullAudioPlumbing::setListenerPosition(const float*) {}
void NullAudioPlumbing::setListenerDirection(const float*) {}
void NullAudioPlumbing::setListenerVelocity(const float*) {}
void NullAudioPlumbing::bufferChannels(OutputChannel**, int, const ResourceCache&) {}

OutputChannel* NullAudioPlumbing::openChannel(ResourceHandle, const ResourceCache&) {
    return new NullOutputChannel;
}

void NullAudioPlumbing::closeChannel(OutputChannel* channel) {
    delete channel;
}

// The object is built by placement new, so it must be ended by a destructor call and a release
// through the same allocator, not by delete.
AudioPlumbing* createNullAudioPlumbing(const char*, YlAllocator* allocator) {
    void* block = ylAllocator_alloc(allocator, sizeof(NullAudioPlumbing), 8);
    return block ? new (block) NullAudioPlumbing : nullptr;
}

} // namespace yorla
