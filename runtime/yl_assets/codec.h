// Block codecs of compressed depot slices. A slice names its decompressor by a
// four-character code: a u32 whose little-endian bytes spell the code.
#pragma once

#include <cstdint>

namespace yorla {

enum class DecompressorStatus : int32_t {
    Success = 0,
    Error = 1,
    NotEnoughOutputCapacity = 2,
};

// "Success", "Error", "NotEnoughOutputCapacity"; "<invalid DecompressorStatus>" otherwise.
const char* enumToString(DecompressorStatus status);

// The bytes produced and how the decompression went.
struct DecompressResult {
    uint64_t size;
    DecompressorStatus status;
};

// The bytes written and 0 on success, 1 on failure.
struct CompressResult {
    uint64_t size;
    int32_t status;
};

// Nothing a decompressor reads yet.
struct DecompressorSettings {};

struct CompressorSettings {
    int32_t level; // 0 fastest to 3 strongest; other values keep the codec's level
};

class Decompressor {
public:
    virtual void initDecompressor(const DecompressorSettings& settings) = 0;
    virtual void shutDecompressor() = 0;
    virtual uint32_t fourCC() const = 0;
    virtual DecompressResult decompressBlock(void* destination, uint64_t destinationSize, const void* source,
                                             uint64_t sourceSize) = 0;
    virtual ~Decompressor() = default;
};

class Compressor {
public:
    virtual void initCompressor(const CompressorSettings& settings) = 0;
    virtual void shutCompressor() = 0;
    virtual uint32_t fourCC() const = 0;
    virtual uint64_t compressedSizeUpperBound(uint64_t n) const = 0;
    virtual CompressResult compressBlock(void* destination, uint64_t capacity, const void* source,
                                         uint64_t size) = 0;
    virtual ~Compressor() = default;
};

} // namespace yorla
