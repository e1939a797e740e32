/*
 * Puts libzstd's one-shot calls behind the asset codec interfaces. Blocks go straight between the
 * caller's buffers, and zstd's combined size-or-error return is split into a size and a status,
 * with the error's name logged. The compressor's level is the only state, read at each
 * `compressBlock`, so `initCompressor` affects only the blocks compressed after it.
 */
#include "yl_zstd/yorlazstd.h"

#include <zstd.h>

#include "yl_runtime/yl_log.h"

namespace yorla {

static constexpr const char* k_sourceFile = "modules/yl_zstd/yorlazstd";

// zstd levels of the settings 0 to 3.
static constexpr int32_t k_levels[4] = {-131072, 3, 16, 22};

void ZstdDecompressor::initDecompressor(const DecompressorSettings&) {} // nothing to set up

void ZstdDecompressor::shutDecompressor() {} // nothing to release

uint32_t ZstdDecompressor::fourCC() const {
    return k_zstdFourCC;
}

DecompressResult ZstdDecompressor::decompressBlock(void* destination, uint64_t destinationSize,
                                                   const void* source, uint64_t sourceSize) {
    size_t result = ZSTD_decompress(destination, destinationSize, source, sourceSize);
    // An error code is returned in the same `size_t` as a size, so it must be tested before it can
    // be used as a byte count.
    if (ZSTD_isError(result)) {
        ylLog_formatTrace(0, YL_LOG_ERROR, k_sourceFile, __LINE__, "ZSTD_decompress failed: %s",
                          ZSTD_getErrorName(result));
        return {0, DecompressorStatus::Error};
    }
    return {result, DecompressorStatus::Success};
}

void ZstdCompressor::initCompressor(const CompressorSettings& settings) {
    // Keeps the table index in range: 3 selects 22, while 4 or -1 leaves `level` as it was.
    if (settings.level >= 0 && settings.level < 4) {
        level = k_levels[settings.level];
    }
}

void ZstdCompressor::shutCompressor() {} // nothing to release

uint32_t ZstdCompressor::fourCC() const {
    return k_zstdFourCC;
}

uint64_t ZstdCompressor::compressedSizeUpperBound(uint64_t n) const {
    // A destination of this size has room for the frame even when the data does not shrink.
    return ZSTD_compressBound(n);
}

CompressResult ZstdCompressor::compressBlock(void* destination, uint64_t capacity, const void* source,
                                             uint64_t size) {
    size_t result = ZSTD_compress(destination, capacity, source, size, level);
    if (ZSTD_isError(result)) {
        ylLog_formatTrace(0, YL_LOG_ERROR, k_sourceFile, __LINE__, "ZSTD_compress failed: %s",
                          ZSTD_getErrorName(result));
        return {0, 1};
    }
    return {result, 0};
}

void yorla_zstd_init() {} // the codec needs no start-up

} // namespace yorla
