// The zstd block codec: slices coded "ZSTD" (0x4454535A). Whole frames only,
// no dictionary. Codec objects keep no state a call changes, except the level.
#pragma once

#include <cstdint>

#include "yl_assets/codec.h"

namespace yorla {

inline constexpr uint32_t k_zstdFourCC = 0x4454535A; // the bytes "ZSTD"

class ZstdDecompressor : public Decompressor {
public:
    void initDecompressor(const DecompressorSettings& settings) override;
    void shutDecompressor() override;
    uint32_t fourCC() const override;
    // One whole frame; a zstd error is logged and gives 0 and Error.
    DecompressResult decompressBlock(void* destination, uint64_t destinationSize, const void* source,
                                     uint64_t sourceSize) override;
};

class ZstdCompressor : public Compressor {
public:
    // Settings 0-3 select zstd levels -131072 (fastest), 3, 16 and 22
    // (strongest); any other setting keeps the level.
    void initCompressor(const CompressorSettings& settings) override;
    void shutCompressor() override;
    uint32_t fourCC() const override;
    uint64_t compressedSizeUpperBound(uint64_t n) const override;
    // One frame at `level`; a zstd error (too small a destination among them)
    // is logged and gives 0 and status 1.
    CompressResult compressBlock(void* destination, uint64_t capacity, const void* source,
                                 uint64_t size) override;

    int32_t level = 3; // the level of setting 1 until initCompressor says otherwise
};

// The module's start-up hook.
void yorla_zstd_init();

} // namespace yorla
