/*
 * Plays the engine's sounds through OpenAL. A plumbing opens the device and its context, hands out
 * channels and owns the effect slots. A channel borrows a reference-counted buffer record from a
 * shared cache and creates its OpenAL source only when it plays; the record holds either the whole
 * sound in one buffer or a set of stream buffers. Repeated bufferChannels calls refill the streams
 * and stop channels whose sound has ended. The device opens while standard error is captured, so
 * that the library's own message can explain a failure. Channels need an open context for their
 * whole life.
 */
#include "yl_openal/openal.h"

#include <AL/efx.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "log/yl_platform_log.h"
#include "yl_assets/depotsource.h"
#include "yl_assets/resource_cache.h"
#include "yl_audio/sample_stream.h"
#include "yl_openal/openaleffect.h"
#include "yl_openal/openal_internal.h"
#include "yl_openal/openalerror.h"
#include "yl_runtime/yl_allocator.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

// Both counters serve the warnings about running out of sources or buffers. They change without a
// lock.
int32_t s_activeSources = 0;
int64_t s_numberOfBuffers = 0;

namespace {

bool s_openedOnce = false;
// Starts at 0, so the first channel closed while buffers hold data logs the memory in use.
size_t s_lastLoggedMemory = 0;

// The sample stream behind the handle, or null for another kind of resource.
SampleStream* resolveStream(ResourceHandle handle, const ResourceCache& cache) {
    uint64_t type = 0;
    // The lock covers only the lookup. Callers therefore resolve the handle again for each
    // operation and do not keep the pointer.
    ylMutex_lock(&cache.mutex);
    void* data = cache.implGetResourceInstance(handle, &type);
    ylMutex_unlock(&cache.mutex);
    return type == SampleStream::k_assetType ? static_cast<SampleStream*>(data) : nullptr;
}

// Accepts unsigned 8-bit and signed 16-bit samples in mono or stereo, the layouts that core OpenAL
// has formats for. Anything else, such as 24-bit or six channels, goes to the data error handler.
ALenum openALFormat(const SampleFormat& format) {
    bool mono = format.channels == 1;
    bool stereo = format.channels == 2;
    if (format.bitsPerSample == 8 && !format.isSigned && (mono || stereo)) {
        return mono ? AL_FORMAT_MONO8 : AL_FORMAT_STEREO8;
    }
    if (format.bitsPerSample == 16 && format.isSigned && (mono || stereo)) {
        return mono ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    }
    ylErr_callDataErrorHandler("Unsupported sample format");
}

// Generates up to `wanted` buffers, one fewer each time the library refuses the
// count as an invalid value. Returns the number obtained.
int generateBuffers(ALuint* names, int wanted) {
    int n = wanted;
    for (;;) {
        // Clears any older error, so that the one read after the call belongs to this attempt.
        // With 4 wanted and 4 and 3 refused, the loop ends with 2 buffers; at 0 it gives up.
        alGetError();
        alGenBuffers(n, names);
        ALenum error = alGetError();
        if (error == AL_NO_ERROR) {
            break;
        }
        if (error != AL_INVALID_VALUE) {
            OpenAL::checkErrorState(error);
            return 0;
        }
        if (--n == 0) {
            break;
        }
    }
    if (n < wanted) {
        ylLog_formatTrace(0, YL_LOG_WARNING, nullptr, 0,
                          "Couldn't generate %d OpenAL buffers, just %d (%zd allocated)", wanted, n,
                          static_cast<ptrdiff_t>(s_numberOfBuffers));
    }
    return n;
}

ALint sourceInteger(ALuint source, ALenum parameter) {
    // If the query fails, the value stays 0, which callers read as nothing queued or processed.
    ALint value = 0;
    alGetSourcei(source, parameter, &value);
    return value;
}

// Takes every queued buffer off the source, one at a time.
void unqueueAll(ALuint source) {
    // OpenAL gives back only buffers that have been processed, so the source must be stopped
    // first: stopping marks its whole queue as processed.
    for (ALint queued = sourceInteger(source, AL_BUFFERS_QUEUED); queued > 0; --queued) {
        ALuint name = 0;
        alSourceUnqueueBuffers(source, 1, &name);
    }
}

} // namespace

void OpenALBuffer::open(ResourceHandle handle, const ResourceCache& cache, bool stream) {
    // An opened record keeps its content and mode. Changing from whole to streamed needs a close()
    // first.
    if (opened()) {
        return;
    }
    streaming = stream;
    freeCount = 0;
    SampleStream* sound = resolveStream(handle, cache);
    if (!sound) {
        return;
    }
    {
        // The format is the sound file's, first checked here as it plays, far
        // from its load: the report names the sound.
        AssetFileScope scope(cache.getAssetPath(handle));
        format = openALFormat(sound->format);
    }
    ALsizei rate = ALsizei(sound->format.sampleRate);
    if (streaming) {
        // The library may grant fewer than k_maxBuffers, so later code goes by count and not by
        // the size of the array.
        count = uint64_t(generateBuffers(names, k_maxBuffers));
        s_numberOfBuffers += int64_t(count);
        char data[k_bufferBytes];
        for (uint64_t i = 0; i < count; ++i) {
            size_t bytes = sound->opened() ? sound->implRead(sound->source, k_bufferBytes, data) : 0;
            if (bytes) {
                alBufferData(names[i], format, data, ALsizei(bytes), rate);
                OpenAL::checkErrorState();
            } else {
                // The library refuses to queue a buffer without data: it waits
                // in the free list for the refill instead.
                free[freeCount++] = names[i];
            }
        }
    } else {
        count = uint64_t(generateBuffers(names, 1));
        if (count == 1) {
            s_numberOfBuffers += 1;
            if (const SampleBuffer* whole = sound->asSampleBuffer()) {
                // Widened to 64 bits before multiplying, so a huge sound cannot wrap to a small
                // size and slip past the check below. 44100 frames of 4 bytes make 176400 bytes.
                uint64_t bytes = uint64_t(whole->numSamples()) * whole->format.frameBytes;
                {
                    // A buffer made by other means than a decode may hold more
                    // than the buffer call's signed size takes.
                    AssetFileScope scope(cache.getAssetPath(handle));
                    SampleStream::checkWholeBytes(bytes);
                }
                alBufferData(names[0], format, whole->pcm.data(), ALsizei(bytes), rate);
            } else if (sound->source) {
                YlAllocator* allocator = ylMemory_defaultAllocator();
                AudioBuffer decoded = sound->decodeStream(*sound->source, allocator);
                if (decoded.data) {
                    alBufferData(names[0], format, decoded.data, ALsizei(decoded.bytes), rate);
                    // alBufferData copies the samples, so the decoded block can go as soon as the
                    // call returns.
                    ylAllocator_free(allocator, decoded.data);
                }
            }
        }
    }
    OpenAL::checkErrorState();
}

// Moves played buffers to the free list, fills as many as the stream has data for and queues them
// again. At any time a buffer is either queued on the source or in the free list, which is why the
// list cannot outgrow its array.
void OpenALBuffer::update(ALuint source, SampleStream& stream, bool loop) {
    if (!opened() || !streaming) {
        return;
    }
    ALint processed = sourceInteger(source, AL_BUFFERS_PROCESSED);
    if (processed > 0) {
        // The returned names are written straight behind those already free.
        alSourceUnqueueBuffers(source, processed, free + freeCount);
        freeCount += uint64_t(processed);
    }
    if (freeCount == 0) {
        return;
    }
    char data[k_bufferBytes];
    uint64_t filled = 0;
    ALsizei rate = ALsizei(stream.format.sampleRate);
    while (filled < freeCount) {
        size_t bytes = stream.opened() ? stream.implRead(stream.source, k_bufferBytes, data) : 0;
        // End of the stream. A looping sound is rewound here and carries on at the next update;
        // the unfilled buffers simply stay free until then.
        if (bytes == 0) {
            if (loop) {
                stream.reset();
            }
            break;
        }
        alBufferData(free[filled], format, data, ALsizei(bytes), rate);
        OpenAL::checkErrorState();
        if (loop && bytes < k_bufferBytes) {
            stream.reset(); // the next buffer starts again at the beginning
        }
        ++filled;
    }
    if (filled > 0) {
        alSourceQueueBuffers(source, ALsizei(filled), free);
        // Filled names sit at the front, so the rest slides down: with 4 free and 3 filled, the
        // name at index 3 moves to index 0 and freeCount becomes 1.
        memmove(free, free + filled, (freeCount - filled) * sizeof(ALuint));
        freeCount -= filled;
    }
    ALenum error = alGetError();
    if (error == AL_INVALID_OPERATION) {
        ylLog_formatTrace(0, YL_LOG_WARNING, nullptr, 0, "alSourceQueueBuffers failed, out of voices?");
    } else {
        OpenAL::checkErrorState(error);
    }
}

void OpenALBuffer::close() {
    if (!opened()) {
        return;
    }
    // OpenAL refuses to delete a buffer that a source still holds, so the record must be detached
    // from its sources before this.
    alDeleteBuffers(ALsizei(count), names);
    memset(names, 0, sizeof(names));
    s_numberOfBuffers -= int64_t(count);
    memset(free, 0, sizeof(free));
    format = 0;
    streaming = false;
    count = 0;
    freeCount = 0;
    OpenAL::checkErrorState();
}

void OpenALBuffer::attachToSource(ALuint source) {
    if (streaming) {
        ALuint filled[k_maxBuffers];
        ALsizei n = 0;
        // Buffers that open() could not fill wait in the free list and are left out. The others
        // are queued in the order of names, which is the order they were read in.
        for (uint64_t i = 0; i < count; ++i) {
            if (std::find(free, free + freeCount, names[i]) == free + freeCount) {
                filled[n++] = names[i];
            }
        }
        alSourceQueueBuffers(source, n, filled);
    } else {
        // A record that got no buffer attaches 0, so the source plays nothing.
        alSourcei(source, AL_BUFFER, count ? ALint(names[0]) : 0);
    }
}

void OpenALBuffer::detachFromSource(ALuint source) {
    if (streaming) {
        unqueueAll(source);
    } else {
        alSourcei(source, AL_BUFFER, 0);
    }
}

void OpenALBuffer::reset(ALuint source) {
    if (!opened()) {
        return;
    }
    unqueueAll(source);
    freeCount = 0;
}

OpenALBufferCache::~OpenALBufferCache() {
    buffers.dispose();
}

OpenALBuffer* OpenALBufferCache::getOrCreateBuffer(ResourceHandle handle) {
    for (OpenALBuffer* buffer : buffers) {
        // Whole-sound buffers may serve many sources at once, so they are shared; a stream's queue
        // belongs to one source. A fresh record counts as not streaming until it is opened, so it
        // can be shared as well, and bufferImpl() separates such sharers when the sound turns out
        // to be streamed.
        if (!buffer->streaming && buffer->resource == handle) {
            ++buffer->references;
            return buffer;
        }
    }
    return createBuffer(handle);
}

OpenALBuffer* OpenALBufferCache::createBuffer(ResourceHandle handle) {
    OpenALBuffer* buffer = new OpenALBuffer;
    buffer->resource = handle;
    buffer->references = 1;
    buffers.push_back(buffer);
    return buffer;
}

// Gives back one reference. The last one removes the record from the list, deletes its OpenAL
// buffers and frees it, so the caller must not use the pointer afterwards.
void OpenALBufferCache::releaseBuffer(OpenALBuffer* buffer) {
    if (--buffer->references > 0) {
        return;
    }
    for (uint32_t i = 0; i < buffers.count(); ++i) {
        if (buffers[i] == buffer) {
            buffers.erase(buffers.get(i), buffers.get(i + 1));
            break;
        }
    }
    buffer->close();
    delete buffer;
}

size_t OpenALBufferCache::memoryUsed() const {
    size_t total = 0;
    auto add = [&total](ALuint name) {
        if (name) {
            ALint size = 0;
            alGetBufferi(name, AL_SIZE, &size);
            total += size_t(size);
        }
    };
    for (const OpenALBuffer* buffer : buffers) {
        for (uint64_t i = 0; i < buffer->count; ++i) {
            add(buffer->names[i]);
        }
        for (uint64_t i = 0; i < buffer->freeCount; ++i) {
            add(buffer->free[i]);
        }
    }
    return total;
}

// Takes over a reference that was already counted for it. Neither close() nor the destructor
// returns that reference; closeChannel does.
OpenALOutputChannel::OpenALOutputChannel(ResourceHandle handle, OpenALBuffer* record,
                                         OpenALBufferCache* cache)
    : buffer(record), bufferCache(cache) {
    resource = handle;
}

OpenALOutputChannel::~OpenALOutputChannel() {
    close();
}

void OpenALOutputChannel::close() {
    // Must come before the slot is dropped, because stop() still needs it to detach the source.
    stop();
    effectSlot = nullptr;
}

void OpenALOutputChannel::play(ResourceHandle handle, const ResourceCache& cache) {
    if (playing) {
        return;
    }
    resource = handle;
    if (source == 0) {
        // Sources are scarce, so one is created at the first play and not when the channel opens.
        // On failure source stays 0 and playing stays false, and a later play() tries again.
        alGetError();
        alGenSources(1, &source);
        ALenum error = alGetError();
        if (error != AL_NO_ERROR) {
            source = 0;
            ylLog_formatTrace(0, YL_LOG_WARNING, nullptr, 0, "alGenSources: %s. %d active sources so far",
                              OpenAL::getOpenALErrorString(error), s_activeSources);
            return;
        }
        ++s_activeSources;
        alSourcef(source, AL_REFERENCE_DISTANCE, 3.0f);
        alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
        alSource3f(source, AL_DIRECTION, 0.0f, 0.0f, 0.0f);
        // Relative to the listener at position zero means the sound is heard in place until
        // setPosition() switches to world coordinates.
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    }
    alSourcef(source, AL_GAIN, volume);
    // A shared whole sound may be loaded already and is used as it is. A stream was closed by the
    // last stop(), so it is rewound and filled again.
    if (!buffer->opened()) {
        SampleStream* sound = resolveStream(handle, cache);
        if (!sound) {
            return;
        }
        sound->reset();
        // bufferImpl() can exchange this channel's record for another, so the member has to be
        // read anew after this call.
        OutputChannel::buffer(handle, cache, BufferByDuration);
    }
    buffer->attachToSource(source);
    OpenAL::checkErrorState();
    // Looping a queue inside OpenAL would repeat the queued pieces and never report them as
    // processed, so streams loop by rewinding in OpenALBuffer::update instead.
    alSourcei(source, AL_LOOPING, looping && !buffer->streaming);
    OpenAL::checkErrorState();
    if (effectSlot && OpenAL::eaxSupported()) {
        effectSlot->attachSource(source);
    }
    alSourcePlay(source);
    OpenAL::checkErrorState();
    playing = true;
}

void OpenALOutputChannel::stop() {
    if (source) {
        if (effectSlot && OpenAL::eaxSupported()) {
            effectSlot->detachSource(source);
        }
        // The source is stopped first because only then can its whole queue be taken off, and
        // detached before it is deleted so that the buffers are free for others or for close().
        alSourceStop(source);
        buffer->detachFromSource(source);
        alDeleteSources(1, &source);
        source = 0;
        --s_activeSources;
        if (buffer->streaming && buffer->opened()) {
            buffer->close(); // the next play reopens the stream from its start
        }
        OpenAL::checkErrorState();
    }
    paused = false;
    playing = false;
}

void OpenALOutputChannel::pause() {
    if (source) {
        alSourcePause(source);
        paused = true;
    }
}

void OpenALOutputChannel::resume() {
    if (source) {
        alSourcePlay(source);
        paused = false;
    }
}

void OpenALOutputChannel::setPitch(float pitch) {
    if (source) {
        // Reaches only an existing source and is not stored, so it has to be set after play().
        alSourcef(source, AL_PITCH, pitch);
    }
}

void OpenALOutputChannel::setLoop(bool loop) {
    looping = loop;
    if (source) {
        alSourcei(source, AL_LOOPING, loop && !buffer->streaming);
        OpenAL::checkErrorState();
    }
}

void OpenALOutputChannel::setVolume(float value) {
    // Kept in the channel as well, because play() applies it to a source created later.
    volume = value;
    if (source) {
        alSourcef(source, AL_GAIN, value);
    }
}

void OpenALOutputChannel::setPanning(float value) {
    panning = value;
}

void OpenALOutputChannel::setPosition(const Vector3& value) {
    position = value;
    if (source) {
        // From here on the position is in world coordinates, not an offset from the listener.
        // OpenAL places only mono sounds in space; stereo plays unchanged.
        alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
        alSource3f(source, AL_POSITION, value.x, value.y, value.z);
        OpenAL::checkErrorState();
    }
}

bool OpenALOutputChannel::supportsPositioning() const {
    return true;
}

void OpenALOutputChannel::setReferenceDistance(float distance) {
    if (source) {
        alSourcef(source, AL_REFERENCE_DISTANCE, distance);
    }
}

void OpenALOutputChannel::bufferImpl(ResourceHandle handle, const ResourceCache& cache, bool streaming) {
    if (buffer->opened()) {
        return;
    }
    // A sole owner keeps its record and turns it into a stream, after which getOrCreateBuffer() no
    // longer hands it out.
    if (streaming && buffer->references > 1) {
        // Two sources cannot queue the same stream buffers: take a record of our own.
        bufferCache->releaseBuffer(buffer);
        buffer = bufferCache->createBuffer(handle);
    }
    buffer->open(handle, cache, streaming);
}

// Must be called regularly while a channel plays: it refills streams and is what notices that a
// sound has ended, since OpenAL stops a source without telling the program.
void OpenALOutputChannel::update(const ResourceCache& cache) {
    if (!playing || paused) {
        return;
    }
    // The sound may be unloaded while it plays. Clearing the handle and stopping ends it here,
    // before anything reads from it.
    if (!cache.hasResource(resource)) {
        resource = ResourceHandle();
        stop();
        return;
    }
    SampleStream* sound = resolveStream(resource, cache);
    ALint state = sourceInteger(source, AL_SOURCE_STATE);
    if (state != AL_STOPPED) {
        if (sound) {
            buffer->update(source, *sound, looping);
        }
        return;
    }
    if (!buffer->streaming) {
        stop();
    } else if (sourceInteger(source, AL_BUFFERS_QUEUED) >= 1) {
        ylLog_formatTrace(0, YL_LOG_WARNING, nullptr, 0, "Buffer underrun detected!");
        if (sound) {
            buffer->update(source, *sound, looping);
        }
        alSourcePlay(source);
    } else {
        stop();
    }
    OpenAL::checkErrorState();
}

namespace {

// Descriptor 2 belongs to the whole process, so one capture at a time may redirect it. The lock is
// held from the constructor until finish().
std::mutex s_captureMutex;
// Where standard error pointed when the last capture began. Never closed: a
// thread that read it just before the capture ended may still write to it.
int s_original = -1;
// Standard error could not be put back once: it still leads to a deleted
// capture file, which a later capture would take for standard error.
bool s_standardErrorLost = false;

void passOn(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        // write may take only part of the bytes, so the loop goes on with the rest. After an error
        // the remaining text is dropped.
        ssize_t written = write(fd, bytes, count);
        if (written <= 0) {
            return;
        }
        bytes += written;
        count -= size_t(written);
    }
}

} // namespace

int (*standardErrorCapture_dup2Call)(int from, int to) = ::dup2;

// Sends standard error into a temporary file until finish(). If a step fails, the capture stays
// inactive and whatever it took is released, so opening the device goes on without a captured
// reason.
StandardErrorCapture::StandardErrorCapture() : m_lock(s_captureMutex) {
    if (s_standardErrorLost) {
        return;
    }
    m_file = std::tmpfile();
    if (!m_file) {
        return;
    }
    // Text already buffered belongs to the time before the capture, so it is written out to the
    // real standard error first.
    std::fflush(stderr);
    if (s_original < 0) {
        // dup3 refreshes the same descriptor number instead of making a new one, so a thread still
        // holding that number goes on writing to an open descriptor.
        s_original = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    } else if (dup3(STDERR_FILENO, s_original, O_CLOEXEC) < 0) {
        finish();
        return;
    }
    if (s_original < 0) {
        finish();
        return;
    }
    // The program's own log lines go around the capture, which keeps them out of the text searched
    // for the library's message. This has to happen before the redirection.
    ylLog_setErrorFd(s_original);
    ylPlatformLog_setErrorFd(s_original);
    if (standardErrorCapture_dup2Call(fileno(m_file), STDERR_FILENO) < 0) {
        finish();
        return;
    }
    m_active = true;
}

StandardErrorCapture::~StandardErrorCapture() {
    finish();
}

// May run twice, once by hand and once from the destructor: the second call finds the capture
// inactive, the file closed and the lock released. The reason is emptied first, so it is a valid
// string even when nothing was captured.
void StandardErrorCapture::finish(char* reason, size_t size) {
    if (reason && size > 0) {
        reason[0] = 0;
    }
    // Standard error that cannot be put back still leads to the capture file,
    // which goes: the program's own lines keep going where it was, for the
    // rest of the run.
    if (m_active) {
        m_active = false;
        // Text still buffered by the library must reach the capture file before the descriptor
        // changes back.
        std::fflush(stderr);
        if (standardErrorCapture_dup2Call(s_original, STDERR_FILENO) < 0) {
            s_standardErrorLost = true;
            ylLog_formatTrace(0, YL_LOG_ERROR, nullptr, 0,
                              "Standard error could not be put back after the audio device opened: %s",
                              strerror(errno));
        }
        const int passTo = s_standardErrorLost ? s_original : STDERR_FILENO;
        // The last error line is found in the last 64 KiB; all of it is passed on.
        char text[65536];
        size_t kept = 0;
        std::rewind(m_file);
        while (size_t got = std::fread(text + kept, 1, sizeof(text) - kept, m_file)) {
            passOn(passTo, text + kept, got);
            kept += got;
            // A full buffer drops its older half and keeps the newer 32 KiB, so a line cut by one
            // read is joined with its rest. The text was passed on before this, so dropping it
            // loses no output.
            if (kept == sizeof(text)) {
                std::memmove(text, text + sizeof(text) / 2, sizeof(text) / 2);
                kept = sizeof(text) / 2;
            }
        }
        if (reason && size > 0) {
            openAL_errorReason(text, kept, reason, size);
        }
    }
    // Done before the lock is released, so a following capture cannot have its own log descriptors
    // reset by this one.
    if (!s_standardErrorLost) {
        ylLog_setErrorFd(-1);
        ylPlatformLog_setErrorFd(-1);
    }
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (m_lock.owns_lock()) {
        m_lock.unlock();
    }
}

OpenALPlumbing::OpenALPlumbing(const char* name, YlAllocator* allocator)
    : effectSlots(allocator), deviceName(name) {}

OpenALPlumbing::~OpenALPlumbing() {
    effectSlots.dispose();
}

AudioOpenResult OpenALPlumbing::open() {
    StandardErrorCapture capture;
    ALCdevice* device = alcOpenDevice(deviceName);
    char own[192];
    // Ended as soon as the device call returns, so that the messages logged further down go out
    // normally.
    capture.finish(own, sizeof(own));
    if (!device) {
        // A reason from the loader goes first, ahead of anything the library itself said or
        // reported.
        if (const char* why = openALLoader_reason()) {
            return {true, why};
        }
        // The result carries only a pointer, so the text must outlive this call. The next failed
        // opening overwrites it.
        static char reason[320];
        const ALCenum error = alcGetError(nullptr);
        char lead[96];
        if (deviceName) {
            snprintf(lead, sizeof(lead), "the playback device '%s' did not open", deviceName);
        } else {
            snprintf(lead, sizeof(lead), "no playback device opened");
        }
        if (own[0]) {
            snprintf(reason, sizeof(reason), "%s (%s)", lead, own);
        } else if (error == ALC_OUT_OF_MEMORY) {
            // What the library reports for any device that did not open: no reason at all.
            snprintf(reason, sizeof(reason), "%s", lead);
        } else {
            snprintf(reason, sizeof(reason), "%s (ALC error: %s)", lead,
                     OpenAL::getOpenALCErrorString(nullptr, error));
        }
        return {true, reason};
    }
    ALCcontext* made = alcCreateContext(device, nullptr);
    if (!made) {
        // Fetched before the device closes, because the error code is kept with the device.
        const char* text = OpenAL::getOpenALCErrorString(device, alcGetError(device));
        alcCloseDevice(device);
        return {true, text};
    }
    // The al calls below, and those of every channel later, act on the current context.
    alcMakeContextCurrent(made);
    if (!s_openedOnce) {
        s_openedOnce = true;
        ylLog_formatTrace(0, YL_LOG_INFO, nullptr, 0, "Vendor: %s", alGetString(AL_VENDOR));
        ylLog_formatTrace(0, YL_LOG_INFO, nullptr, 0, "Renderer: %s", alGetString(AL_RENDERER));
        ylLog_formatTrace(0, YL_LOG_INFO, nullptr, 0, "Version: %s", alGetString(AL_VERSION));
    }

    alGetError();
    // Stays in force when the device's attribute list does not state a number of mono sources.
    maxSources = 16;
    ALCint size = 0;
    alcGetIntegerv(device, ALC_ATTRIBUTES_SIZE, 1, &size);
    if (size > 0) {
        YlAllocator* scratch = ylMemory_scratchAllocator();
        ALCint* attributes =
            static_cast<ALCint*>(ylAllocator_alloc(scratch, uint64_t(size) * sizeof(ALCint), 8));
        if (attributes) {
            alcGetIntegerv(device, ALC_ALL_ATTRIBUTES, size, attributes);
            // The list holds pairs of name and value followed by a closing 0. With a size of 11, i
            // runs from 0 to 8 over five pairs, and the bound keeps the lone last entry from being
            // read as a pair.
            for (ALCint i = 0; i + 1 < size; i += 2) {
                if (attributes[i] == ALC_MONO_SOURCES) {
                    maxSources = uint32_t(attributes[i + 1]);
                }
            }
            ylAllocator_free(scratch, attributes);
        }
    }
    ylLog_formatTrace(0, YL_LOG_INFO, nullptr, 0, "Max. sources: %i", int(maxSources));

    // Distance no longer changes the loudness; a source's position affects only the direction it
    // is heard from.
    alDistanceModel(AL_NONE);
    OpenAL::initalizeEAX();
    ylLog_formatTrace(0, YL_LOG_INFO, nullptr, 0, "EAX %ssupported", OpenAL::eaxSupported() ? "" : "un");
    OpenAL::checkErrorState();
    if (const char* why = openALLoader_reason()) {
        // A library without a function the back end calls does not serve it.
        alcMakeContextCurrent(nullptr);
        // Undone in reverse order, with the context no longer current before it is destroyed. The
        // context member is still unset, so close() has nothing left to release.
        alcDestroyContext(made);
        alcCloseDevice(device);
        return {true, why};
    }
    context = made;
    opened = true;
    return {false, ""};
}

void OpenALPlumbing::close() {
    // The slots go first, while the context that owns their OpenAL objects is still current.
    // Channels should be closed before this for the same reason.
    for (OpenALEffectSlot* slot : effectSlots) {
        destroySlot(slot);
    }
    effectSlots.clear();
    if (context) {
        // The device is kept nowhere else, so it has to be asked for before the context is
        // destroyed.
        ALCdevice* device = alcGetContextsDevice(context);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        context = nullptr;
        alcCloseDevice(device);
    }
    opened = false;
}

void OpenALPlumbing::setListenerPosition(const float* xyz) {
    alListener3f(AL_POSITION, xyz[0], xyz[1], xyz[2]);
}

void OpenALPlumbing::setListenerDirection(const float* xyz) {
    // OpenAL takes six numbers: the direction looked in, then the up vector, here fixed to the y
    // axis.
    const float orientation[6] = {xyz[0], xyz[1], xyz[2], 0.0f, 1.0f, 0.0f};
    alListenerfv(AL_ORIENTATION, orientation);
}

void OpenALPlumbing::setListenerVelocity(const float* xyz) {
    alListener3f(AL_VELOCITY, xyz[0], xyz[1], xyz[2]);
}

OutputChannel* OpenALPlumbing::openChannel(ResourceHandle handle, const ResourceCache&) {
    ++openChannels;
    return new OpenALOutputChannel(handle, bufferCache.getOrCreateBuffer(handle), &bufferCache);
}

void OpenALPlumbing::closeChannel(OutputChannel* channel) {
    OpenALOutputChannel* openal = static_cast<OpenALOutputChannel*>(channel);
    // Closing first sets the source to 0, so the destructor no longer touches the record, which
    // may be gone after the release.
    openal->close();
    bufferCache.releaseBuffer(openal->buffer);
    delete openal;
    --openChannels;
    size_t memory = bufferCache.memoryUsed();
    // Logs only when the use has more than doubled since the last message: after one at 1000 kb,
    // the next comes above 2000 kb.
    if (memory > 2 * s_lastLoggedMemory) {
        ylLog_formatTrace(0, YL_LOG_INFO, nullptr, 0, "%i channels open, %zukb memory in use",
                          int(openChannels), memory / 1024);
        s_lastLoggedMemory = memory;
    }
}

void OpenALPlumbing::bufferChannels(OutputChannel** channels, int count, const ResourceCache& cache) {
    for (int i = 0; i < count; ++i) {
        static_cast<OpenALOutputChannel*>(channels[i])->update(cache);
    }
}

OpenALEffectSlot* OpenALPlumbing::getOrCreateEffectSlot() {
    // A null result means that there are no effects, and play() works without a slot. The plumbing
    // keeps ownership of the slots it returns.
    if (!OpenAL::eaxSupported()) {
        return nullptr;
    }
    YlAllocator* allocator = effectSlots.allocator() ? effectSlots.allocator() : ylMemory_defaultAllocator();
    void* block = ylAllocator_alloc(allocator, sizeof(OpenALEffectSlot), 16);
    if (!block) {
        return nullptr;
    }
    OpenALEffectSlot* slot = new (block) OpenALEffectSlot;
    if (!slot->createImpl()) {
        // The slot was built by placement new, so it is destroyed and its memory returned by hand,
        // to the allocator it came from. destroySlot() picks the allocator by the same rule.
        slot->~OpenALEffectSlot();
        ylAllocator_free(allocator, block);
        return nullptr;
    }
    effectSlots.push_back(slot);
    return slot;
}

void OpenALPlumbing::destroySlot(OpenALEffectSlot* slot) {
    YlAllocator* allocator = effectSlots.allocator() ? effectSlots.allocator() : ylMemory_defaultAllocator();
    slot->~OpenALEffectSlot();
    ylAllocator_free(allocator, slot);
}

// Channels that use the slot must let go of it first, because stop() would still detach their
// source through the pointer. An unknown slot is ignored.
void OpenALPlumbing::removeEffectSlot(OpenALEffectSlot* slot) {
    for (uint32_t i = 0; i < effectSlots.count(); ++i) {
        if (effectSlots[i] == slot) {
            destroySlot(slot);
            effectSlots.erase(effectSlots.get(i), effectSlots.get(i + 1));
            return;
        }
    }
}

void OpenALPlumbing::removeAllEffectSlots() {
    for (OpenALEffectSlot* slot : effectSlots) {
        destroySlot(slot);
    }
    effectSlots.clear();
}

namespace {

AudioPlumbing* makePlumbing(const char* deviceName, YlAllocator* allocator, YlAllocator* slotAllocator) {
    void* block = ylAllocator_alloc(allocator, sizeof(OpenALPlumbing), 8);
    // The plumbing keeps the name as a pointer, so the string must remain valid until open() has
    // used it.
    return block ? new (block) OpenALPlumbing(deviceName, slotAllocator) : nullptr;
}

} // namespace

// The name passed in is ignored; a null device name makes OpenAL open its default device.
AudioPlumbing* createDefaultOpenALPlumbing(const char*, YlAllocator* allocator) {
    return makePlumbing(nullptr, allocator, nullptr);
}

AudioPlumbing* createSpecificOpenALPlumbing(const char* name, YlAllocator* allocator) {
    return makePlumbing(name, allocator, nullptr);
}

AudioPlumbing* ylOpenAL_createPlumbing(const char* name, YlAllocator* allocator) {
    // Here the effect slots use the caller's allocator too, while the two factories above leave
    // them to the default one.
    return makePlumbing(name, allocator, allocator);
}

void ylOpenAL_registerBackEnds() {
    AudioDevice::registerAudioPlumbing("OpenAL", createDefaultOpenALPlumbing);
    if (!alcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT")) {
        return;
    }
    ylLog_formatTrace(0, YL_LOG_INFO, nullptr, 0, "Enumerating OpenAL devices");
    const char* name = alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
    while (name && name[0]) {
        const char* registered[AudioDevice::k_maxBackEnds];
        // One slot stays free for the null back end the game falls back to.
        if (AudioDevice::queryBackEnds(registered) > AudioDevice::k_maxBackEnds - 2) {
            break;
        }
        AudioDevice::registerAudioPlumbing(name, createSpecificOpenALPlumbing);
        // The names follow one another, each with its own terminator, and an empty name ends the
        // list. Stepping over a name and its terminator reaches the next one.
        name += strlen(name) + 1;
    }
}

// Copies the reason out of the last line marked as an error and tells whether there was any text.
// The input needs no terminator, because the scans stay within length.
bool openAL_errorReason(const char* text, size_t length, char* out, size_t size) {
    if (size > 0) {
        out[0] = 0;
    }
    static const char k_mark[] = "(EE) ";
    const char* end = text + length;
    const char* found = nullptr;
    for (const char* at = text; at + sizeof(k_mark) - 1 <= end; ++at) {
        if (std::memcmp(at, k_mark, sizeof(k_mark) - 1) == 0) {
            // Later marks replace earlier ones, so the last error in the text wins.
            found = at + sizeof(k_mark) - 1;
        }
    }
    if (!found || size == 0) {
        return false;
    }
    const char* lineEnd = found;
    while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r') {
        ++lineEnd;
    }
    // "function: reason": a first word without blanks ending in ": " is the function.
    for (const char* at = found; at + 1 < lineEnd && *at != ' '; ++at) {
        if (at[0] == ':' && at[1] == ' ') {
            found = at + 2;
            break;
        }
    }
    // A reason longer than the output is cut, with one byte kept for the terminator.
    size_t count = std::min(size_t(lineEnd - found), size - 1);
    std::memcpy(out, found, count);
    out[count] = 0;
    return count > 0;
}

} // namespace yorla

void yorla_openal_init() {
    // Only registers factories; a device opens later, when open() is called on a plumbing made by
    // one of them.
    yorla::ylOpenAL_registerBackEnds();
}
