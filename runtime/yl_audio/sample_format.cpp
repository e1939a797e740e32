/*
 * Builds, compares and prints PCM layouts.
 */
#include "yl_audio/sample_format.h"

#include <cstdio>

namespace yorla {

// Adding 4 rounds to the nearest byte: two 16-bit channels give 36 / 8 = 4, one 3-bit channel 7 /
// 8 = 0, which isValid() refuses.
SampleFormat::SampleFormat(uint32_t channels_, uint32_t sampleRate_, uint32_t bitsPerSample_, bool isSigned_,
                           ByteOrder byteOrder_)
    : channels(channels_), sampleRate(sampleRate_), bitsPerSample(bitsPerSample_), isSigned(isSigned_),
      frameBytes((uint64_t(channels_) * bitsPerSample_ + 4) / 8), byteOrder(byteOrder_) {}

bool SampleFormat::operator==(const SampleFormat& other) const {
    return channels == other.channels && sampleRate == other.sampleRate && bitsPerSample == other.bitsPerSample &&
           isSigned == other.isSigned;
}

const char* sampleFormatToString(const SampleFormat& format) {
    // Three ten-digit numbers and 20 fixed characters make 50, so the text fits.
    thread_local char text[64];
    snprintf(text, sizeof text, "%uHz, %ubit, %u channel(s)", format.sampleRate, format.bitsPerSample,
             format.channels);
    return text;
}

} // namespace yorla
