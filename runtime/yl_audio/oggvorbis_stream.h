// Ogg Vorbis sounds decoded on demand over a byte source, and the loaders of
// sound assets. Every vorbisfile call of a stream runs under the stream's own
// mutex, so one thread may refill a stream while another asks its duration.
// Reading a depot source, a stream names its asset as the file scope: damage
// met while the sound plays is reported as the asset's.
#pragma once

#include <atomic>
#include <cstdint>

#include <vorbis/vorbisfile.h>

#include "yl_assets/asset_loader.h"
#include "yl_audio/sample_stream.h"
#include "yl_runtime/yl_thread.h"

namespace yorla {

class OggVorbisStream : public SampleStream {
public:
    // A mutex that cannot be opened stops the program ("Mutex init failed").
    OggVorbisStream();
    // Clears the decoder state and shuts the mutex.
    ~OggVorbisStream() override;
    OggVorbisStream(const OggVorbisStream&) = delete;
    OggVorbisStream& operator=(const OggVorbisStream&) = delete;

    // Reopens the decoder at the source's start; nothing without a source.
    void reset() override;
    // 16-bit signed little-endian PCM; short only at the end of the data or at
    // a hole in it (logged). Decoder errors stop the program with their text.
    size_t implRead(ByteSource* source, size_t bytes, char* dst) override;
    void implClose() override;
    double implDuration() const override;
    // Replaces the stream's decoder state with one over `source`. Data that is
    // not Ogg Vorbis returns non-zero; other decoder errors stop the program.
    // With an allocator the whole stream is decoded; a hole ends the decode
    // and the byte count is what was decoded. A length of more PCM than
    // k_maxWholeBytes is damaged data ("File too large for buffer on this
    // platform"); one the allocator refuses stops the program as out of memory
    // ("Out of memory (failed to allocate %zu bytes)"). Once `abandon` (when
    // set) turns true, the decode stops at its next step and yields no bytes
    // (and no format when the headers were being read).
    int implDecodeStream(AudioBuffer& buffer, ByteSource& source, YlAllocator* allocator) const override;

    // The text of a vorbisfile result code.
    static const char* errorString(int result);

    OggVorbis_File* vf = nullptr;
    mutable OggVorbis_File file;
    mutable YlMutex mutex;
    bool mutexOpened = false;
    // The abandon flag of the load that decodes the stream whole; may be null.
    const std::atomic<bool>* abandon = nullptr;
};

// Sounds above the threshold (bytes, compared as signed numbers) stay
// compressed and stream; the others are decoded whole into a SampleBuffer
// (none when the load is already abandoned, an empty one when it is abandoned
// meanwhile).
class OggVorbisLoader : public AssetLoader {
public:
    explicit OggVorbisLoader(int32_t threshold) : streamingThreshold(threshold) {}
    void readAsset(ByteSource& source, AssetLoaderContext& context) const override;
    void getDescription(AssetLoaderDescription& description) const override;

    int32_t streamingThreshold;
};

// Raw bytes as 8-bit unsigned mono at 1 Hz in a SampleBuffer.
class XMA2Loader : public AssetLoader {
public:
    void readAsset(ByteSource& source, AssetLoaderContext& context) const override;
    void getDescription(AssetLoaderDescription& description) const override;
};

// Logs the decoder's version line once per run.
void oggVorbis_printVersion();
// Does nothing: the decoder needs no set-up.
void yorla_oggvorbis_init();

} // namespace yorla
