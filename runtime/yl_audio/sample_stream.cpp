/*
 * Carries the shared half of sound streams and the kind that keeps its PCM in memory. The base
 * turns its calls into the impl hooks: openStream probes the header through implDecodeStream,
 * adopts the source and resets, after which reads go through implRead. SampleBuffer answers the
 * same hooks from its array at the currentSample cursor. It is filled from caller PCM or by having
 * another stream decode whole into a block that the array takes over.
 */
#include "yl_audio/sample_stream.h"

#include <cstring>

#include "yl_core/byte_stream.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

SampleStream::SampleStream(const SampleStream& other)
    : RefCounted(), format(other.format), cachedDuration(other.cachedDuration) {}

// Runs after the derived destructor, so a decoder can still clear its state while the source
// exists.
SampleStream::~SampleStream() {
    if (ownsSource) {
        delete source;
    }
}

void SampleStream::checkWholeBytes(uint64_t bytes) {
    if (bytes > k_maxWholeBytes) {
        ylErr_callDataErrorHandler("File too large for buffer on this platform");
    }
}

bool SampleStream::opened() const {
    return source != nullptr;
}

AudioBuffer SampleStream::decodeStream(ByteSource& from, YlAllocator* allocator) const {
    from.setPosition(0);
    AudioBuffer result;
    // On failure, whatever the hook left in result is dropped for an empty buffer.
    if (implDecodeStream(result, from, allocator) != 0) {
        return AudioBuffer();
    }
    return result;
}

const SampleBuffer* SampleStream::asSampleBuffer() const {
    return nullptr;
}

void SampleStream::openStream(ByteSource* from, bool owns) {
    from->setPosition(0);
    AudioBuffer header;
    if (implDecodeStream(header, *from, nullptr) != 0 || !header.format.isValid()) {
        ylErr_callDataErrorHandler("Unrecognized sample stream");
    }
    format = header.format;
    source = from;
    ownsSource = owns;
    // Comes after source is set, since a reset such as OggVorbisStream's does nothing without one.
    reset();
}

// Does not rewind, unlike decodeStream and openStream: the hook starts at the source's current
// position.
SampleFormat SampleStream::readFormat(ByteSource& from) const {
    AudioBuffer header;
    if (implDecodeStream(header, from, nullptr) != 0) {
        return SampleFormat();
    }
    return header.format;
}

void SampleStream::closeStream() {
    implClose();
    cachedDuration = 0.0;
}

size_t SampleStream::readBytes(size_t n, void* dst) {
    return opened() ? implRead(source, n, static_cast<char*>(dst)) : 0;
}

uint32_t SampleStream::readSamples(uint32_t frames, void* dst) {
    if (!opened() || format.frameBytes == 0) {
        return 0;
    }
    size_t bytes = implRead(source, size_t(frames) * format.frameBytes, static_cast<char*>(dst));
    // Rounds down: 10 bytes of 4-byte frames count as 2 frames.
    return uint32_t(bytes / format.frameBytes);
}

double SampleStream::duration() const {
    // 0.0 also means "not asked yet", so a stream of zero length is asked again on each call,
    // while -1 is kept.
    if (cachedDuration == 0.0) {
        cachedDuration = implDuration();
    }
    return cachedDuration;
}

SampleBuffer::SampleBuffer(YlAllocator* allocator) : pcm(allocator) {
    // Sample data goes to vector code and audio libraries: 16-byte blocks.
    pcm.impl().alignment = 16;
}

SampleBuffer::~SampleBuffer() {
    pcm.dispose();
}

bool SampleBuffer::opened() const {
    return !pcm.empty();
}

void SampleBuffer::reset() {
    currentSample = 0;
}

const SampleBuffer* SampleBuffer::asSampleBuffer() const {
    return this;
}

size_t SampleBuffer::implRead(ByteSource*, size_t bytes, char* dst) {
    if (format.frameBytes == 0) {
        return 0;
    }
    uint64_t frames = bytes / format.frameBytes;
    // The subtraction is unsigned and relies on currentSample being at most numSamples().
    uint64_t left = numSamples() - currentSample;
    if (frames > left) {
        frames = left;
    }
    size_t copied = size_t(frames * format.frameBytes);
    if (copied != 0) {
        memcpy(dst, pcm.data() + uint64_t(currentSample) * format.frameBytes, copied);
    }
    currentSample += uint32_t(frames);
    return copied;
}

void SampleBuffer::implClose() {
    currentSample = 0;
}

double SampleBuffer::implDuration() const {
    if (pcm.empty()) {
        return 0.0;
    }
    if (!format.isValid()) {
        return -1.0;
    }
    return double(numSamples()) / double(format.sampleRate);
}

int SampleBuffer::implDecodeStream(AudioBuffer&, ByteSource&, YlAllocator*) const {
    return 1;
}

uint32_t SampleBuffer::numSamples() const {
    return format.frameBytes == 0 ? 0 : uint32_t(pcm.count() / format.frameBytes);
}

void SampleBuffer::setCurrentSample(uint32_t frame) {
    uint32_t frames = numSamples();
    currentSample = frame < frames ? frame : frames;
}

// The allocator is settled before decoding because implDecodeStream takes a null one as a request
// for the header only.
YlAllocator* SampleBuffer::emptyPcm() {
    YlAllocator** allocator = pcm.allocatorField();
    if (!*allocator) {
        *allocator = ylMemory_defaultAllocator();
    }
    pcm.dispose();
    currentSample = 0;
    return *allocator;
}

void SampleBuffer::loadSampleStream(SampleStream& stream) {
    if (!stream.source) {
        emptyPcm();
        return;
    }
    loadSampleStream(stream, *stream.source);
}

void SampleBuffer::loadSampleStream(const SampleStream& decoder, ByteSource& source) {
    YlAllocator** allocator = pcm.allocatorField();
    // The old PCM is released while the arguments are evaluated, before decoding starts, so both
    // blocks are never held at once. Unrecognised data leaves the buffer empty.
    AudioBuffer decoded = decoder.decodeStream(source, emptyPcm());
    format = decoded.format;
    // The array counts in 32 bits, so the size is checked before it is narrowed below.
    if (decoded.bytes > UINT32_MAX) {
        ylAllocator_freeSize(*allocator, decoded.data, decoded.bytes);
        ylErr_callFatalHandler("", 0, "File too large for buffer on this platform");
    }
    // The decoded block becomes the array's: same allocator, alignment and size.
    DynArrayImpl& impl = pcm.impl();
    impl.data = decoded.bytes != 0 ? decoded.data : nullptr;
    impl.count = impl.capacity = uint32_t(decoded.bytes);
    // A block with no bytes is not adopted by the array, so it is released here.
    if (decoded.bytes == 0 && decoded.data) {
        ylAllocator_freeSize(*allocator, decoded.data, 0);
    }
}

void SampleBuffer::loadSampleStream(const void* data, uint32_t frames, const SampleFormat& pcmFormat) {
    format = pcmFormat;
    // The product is 64-bit, so the check sees 0x40000000 frames of 4 bytes as 2^32; narrowed
    // first, it would pass as 0.
    uint64_t bytes = uint64_t(frames) * format.frameBytes;
    checkWholeBytes(bytes);
    pcm.resize(uint32_t(bytes));
    if (bytes != 0) {
        memcpy(pcm.data(), data, bytes);
    }
}

// The format must be set beforehand: with frameBytes 0, any n sizes the PCM to nothing.
void SampleBuffer::setNumSamples(uint32_t n) {
    const uint64_t bytes = uint64_t(n) * format.frameBytes;
    checkWholeBytes(bytes);
    pcm.resize(uint32_t(bytes));
}

} // namespace yorla
