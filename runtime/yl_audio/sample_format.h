// The PCM layout of a sound, and a whole decoded sound.
#pragma once

#include <cstdint>

namespace yorla {

// Byte order of multi-byte samples; 0 is little-endian, what the Ogg decoder writes.
using ByteOrder = uint32_t;

struct SampleFormat {
    SampleFormat() = default;
    // frameBytes = (channels x bitsPerSample + 4) / 8.
    SampleFormat(uint32_t channels, uint32_t sampleRate, uint32_t bitsPerSample, bool isSigned, ByteOrder byteOrder);

    // Channels, rate and frameBytes all non-zero.
    bool isValid() const { return channels != 0 && sampleRate != 0 && frameBytes != 0; }
    // Byte order and frameBytes are not compared.
    bool operator==(const SampleFormat& other) const;

    uint32_t channels = 0;
    uint32_t sampleRate = 0; // frames per second
    uint32_t bitsPerSample = 0;
    bool isSigned = false;
    uint64_t frameBytes = 0; // bytes of one frame of all channels
    ByteOrder byteOrder = 0;
};

// "%uHz, %ubit, %u channel(s)"; the text lives until the thread's next call.
const char* sampleFormatToString(const SampleFormat& format);

// A whole decoded stream. The block belongs to the caller, allocated (alignment
// 16) through the allocator the caller passed; empty: no data, zero format.
struct AudioBuffer {
    void* data = nullptr;
    uint64_t bytes = 0;
    SampleFormat format;
};

} // namespace yorla
