// Sample streams: every sound resource (asset type 0x3e0cf0becdae3b6) is one.
// A stream produces interleaved PCM of its format, either from its source on
// demand or from a buffer it holds. Streams are reference-counted resources
// of the cache; SampleBuffer has no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yl_audio/sample_format.h"
#include "yl_core/dynarray.h"
#include "yl_core/ref_counted.h"

struct YlAllocator;

namespace yorla {

class ByteSource;
class SampleBuffer;

class SampleStream : public RefCounted {
public:
    static constexpr uint64_t k_assetType = 0x3e0cf0becdae3b6;
    // The most PCM bytes one sound holds whole: the audio back end's buffer
    // call takes a signed 32-bit size.
    static constexpr uint64_t k_maxWholeBytes = 0x7FFFFFFF;

    // Stops on more PCM than that, as damaged data of the file in scope ("File
    // too large for buffer on this platform"): the length came from the sound's file.
    static void checkWholeBytes(uint64_t bytes);

    SampleStream() = default;
    // The format and cached duration only: no source, not owning, count 0.
    SampleStream(const SampleStream& other);
    SampleStream& operator=(const SampleStream&) = delete;
    // Destroys the source when it owns it.
    ~SampleStream() override;

    // Whether there is something to read: the base asks for a source.
    virtual bool opened() const;
    // Rewinds to the first frame.
    virtual void reset() = 0;
    // The whole stream decoded from the source's start; empty on failure.
    virtual AudioBuffer decodeStream(ByteSource& source, YlAllocator* allocator) const;
    // Itself when it holds its PCM; the base gives null.
    virtual const SampleBuffer* asSampleBuffer() const;
    // Up to `bytes` of PCM into dst; returns the bytes produced.
    virtual size_t implRead(ByteSource* source, size_t bytes, char* dst) = 0;
    virtual void implClose() = 0;
    virtual double implDuration() const = 0;
    // 0 on success, non-zero when the data is not of this kind. Without an
    // allocator only the header is read and the format reported.
    virtual int implDecodeStream(AudioBuffer& buffer, ByteSource& source, YlAllocator* allocator) const = 0;

    // Reads the header from the source's start and adopts the source; data of
    // another kind or an invalid format stops the program ("Unrecognized
    // sample stream").
    void openStream(ByteSource* source, bool owns);
    // The source's format, or an all-zero one when the data is not of this kind.
    SampleFormat readFormat(ByteSource& source) const;
    void closeStream();
    // 0 when nothing is open.
    size_t readBytes(size_t n, void* dst);
    // Whole frames; 0 when nothing is open or frames have no size.
    uint32_t readSamples(uint32_t frames, void* dst);
    // Seconds; asked of implDuration once and kept.
    double duration() const;

    ByteSource* source = nullptr;
    SampleFormat format;
    mutable double cachedDuration = 0.0;
    bool ownsSource = false;
};

// A stream holding its whole PCM (alignment 16) over its own allocator.
class SampleBuffer : public SampleStream {
public:
    // Null: the default allocator, taken when the PCM first grows.
    explicit SampleBuffer(YlAllocator* allocator);
    ~SampleBuffer() override;

    bool opened() const override;
    void reset() override;
    const SampleBuffer* asSampleBuffer() const override;
    // Whole frames only: a remainder of a frame is not copied.
    size_t implRead(ByteSource* source, size_t bytes, char* dst) override;
    void implClose() override;
    // 0 when empty; -1 when channels, rate or frameBytes is 0.
    double implDuration() const override;
    // Always fails: a buffer does not decode.
    int implDecodeStream(AudioBuffer& buffer, ByteSource& source, YlAllocator* allocator) const override;

    // Frames held.
    uint32_t numSamples() const;
    // Clamped to the frames held.
    void setCurrentSample(uint32_t frame);
    // Replaces the PCM with the whole of the stream decoded from its own source.
    void loadSampleStream(SampleStream& stream);
    // Replaces the PCM with the whole of `source` decoded by `decoder`; the
    // format is invalid when the decoder does not recognise the data.
    void loadSampleStream(const SampleStream& decoder, ByteSource& source);
    // Replaces the PCM with a copy of frames of the format. Past
    // k_maxWholeBytes it stops as damaged data.
    void loadSampleStream(const void* data, uint32_t frames, const SampleFormat& pcmFormat);
    // Sizes the PCM to n frames. Past k_maxWholeBytes it stops as damaged data.
    void setNumSamples(uint32_t n);

    DynArray<uint8_t> pcm;
    uint32_t currentSample = 0; // the next frame to read

private:
    // Releases the PCM and rewinds; the PCM's allocator, the default one when unset.
    YlAllocator* emptyPcm();
};

} // namespace yorla
