/*
 * Fills memory reserved through the load context with a sound object, constructed in place with a
 * reference count of 1. Ogg data larger than streamingThreshold bytes becomes an open stream that
 * reads from a source of its own; smaller data is decoded whole into a SampleBuffer. XMA2Loader
 * copies its input undecoded into a buffer. When allocateResourceData returns false, nothing is
 * constructed.
 */
#include <new>

#include "yl_assets/depotsource.h"
#include "yl_assets/loader_context.h"
#include "yl_audio/oggvorbis_stream.h"
#include "yl_core/byte_stream.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

void OggVorbisLoader::readAsset(ByteSource& source, AssetLoaderContext& context) const {
    oggVorbis_printVersion();
    AssetLoaderContext::ResourceDescription out;
    if (source.size() > int64_t(streamingThreshold)) {
        if (context.allocateResourceData(SampleStream::k_assetType, sizeof(OggVorbisStream), 8, out)) {
            OggVorbisStream* stream = new (out.data) OggVorbisStream;
            stream->referenceCount = 1;
            // The stream goes on reading after this call, so it gets a new source from the context
            // instead of the caller's.
            stream->openStream(context.createStreamingSource(), true);
        }
        return;
    }
    if (context.abandoned()) {
        return; // nobody will play it
    }
    if (context.allocateResourceData(SampleStream::k_assetType, sizeof(SampleBuffer), 8, out)) {
        // Decoded from the load's own source by one decoder, set up once.
        OggVorbisStream decoder;
        decoder.abandon = context.abandon;
        SampleBuffer* buffer = new (out.data) SampleBuffer(ylMemory_defaultAllocator());
        buffer->referenceCount = 1;
        buffer->loadSampleStream(decoder, source);
        // An abandoned decode can end without a valid format, which proves nothing about the data,
        // so the error is kept for loads still wanted.
        if (!buffer->format.isValid() && !context.abandoned()) {
            ylErr_callDataErrorHandler("Unrecognized sample stream");
        }
    }
}

void OggVorbisLoader::getDescription(AssetLoaderDescription& description) const {
    description.format = AssetLoaderDescription::NATIVE;
    description.assetType = SampleStream::k_assetType;
    description.streaming = true;
}

void XMA2Loader::readAsset(ByteSource& source, AssetLoaderContext& context) const {
    AssetLoaderContext::ResourceDescription out;
    if (!context.allocateResourceData(SampleStream::k_assetType, sizeof(SampleBuffer), 8, out)) {
        return;
    }
    SampleBuffer* buffer = new (out.data) SampleBuffer(nullptr);
    buffer->referenceCount = 1;
    int64_t size = source.sizeForBuffer();
    // One channel of 8 bits makes a frame one byte, so the byte count serves as the frame count:
    // 1000 bytes give 1000 frames.
    buffer->format = SampleFormat(1, 1, 8, false, 0);
    // Checked before the frame count is cut to 32 bits.
    SampleStream::checkWholeBytes(uint64_t(size));
    buffer->setNumSamples(uint32_t(size));
    if (size != 0) {
        source.read(buffer->pcm.data(), uint64_t(size));
    }
}

void XMA2Loader::getDescription(AssetLoaderDescription& description) const {
    description.format = AssetLoaderDescription::NATIVE;
    description.assetType = SampleStream::k_assetType;
}

} // namespace yorla
