// The shape of a texture (TextureFormat, the 24 bytes the texture file
// stores), the sampler and usage enumerations, and the size rules: row pitch,
// row count, level size, level count, whole-texture size. Pure functions;
// sizes are 64-bit byte counts, dimensions int.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yl_graphics/texel_format.h"

namespace yorla {

// 1 immutable (contents given at creation); 2 and 3 updatable, a texture of
// usage 2 with one mip level only.
enum class DisplayBufferUsage : uint8_t {
    Immutable = 1,
    Dynamic = 2,
    Stream = 3,
};

enum class TextureType : uint8_t {
    Undefined = 0,
    Texture1D = 1,
    Texture2D = 2,
    Volume = 3,
    Array = 4, // 2D array
    Cube = 5,
};

// A magnification filter is 0 or 1.
enum class SamplerFilter : uint8_t {
    Nearest = 0,
    Linear = 1,
    NearestMipNearest = 2,
    NearestMipLinear = 3,
    LinearMipNearest = 4,
    LinearMipLinear = 5,
};

enum class SamplerWrap : uint8_t {
    Repeat = 0,
    ClampToEdge = 1,
    Clamp = 2, // a second clamping mode, carried as a value
    MirroredRepeat = 3,
};

// Row pitch in bytes: stride x width, blocks across the width for block
// formats, and the PVRTC minimum widths (16 texels at 2 bits, 8 at 4 bits).
// 0 for Undefined and None; a value above 27 stops the program (assertion).
uint64_t textureFormat_rowPitch(int width, TexelFormat format);
// Rows of a level: the height, block rows for block formats, and for PVRTC
// max(height, 8) rounded up to 8. 0 for Undefined and None; above 27 stops.
int textureFormat_numRows(int height, TexelFormat format);

// Bytes of one level: block formats count blocks (no PVRTC minimum) and ignore
// rowPitch; the others take rowPitch (0: stride x w) x h x d. 0 for any
// format outside 2..27.
uint64_t textureFormat_mipmapSize(int w, int h, int d, TexelFormat format, size_t rowPitch);
uint64_t textureFormat_mipmapSize(int w, int h, int d, TexelFormat format);
// The level size rounded up to a multiple of 4.
uint64_t textureFormat_mipmapStorageSize(int w, int h, int d, TexelFormat format, size_t rowPitch);

// 1 + floor(log2(largest)); 0 when all three are 0 or less.
int textureFormat_mipmapLevels(int w, int h, int d);
// Levels while any dimension is still at least its minimum, halving all three
// each step; a minimum below 1 counts as 1.
int textureFormat_mipmapLevels(int w, int h, int d, int minW, int minH, int minD);

// Sum of the level sizes (mips 0: the full chain; negative: 0); an array's d
// is its slice count, which multiplies every level; a cube is x 6.
uint64_t textureFormat_size(TextureType type, int w, int h, int d, int mips, TexelFormat format);
// As textureFormat_size with each level rounded up to 4 bytes before the
// slices multiply it and the total rounded up to 16: the bytes loaders
// allocate and the DDS writer writes.
uint64_t textureFormat_storageSize(TextureType type, int w, int h, int d, int mips, TexelFormat format);

struct TextureFormat {
    uint32_t width;         // texels, valid 1..16384
    uint32_t height;        // texels, valid 1..16384; 1 for 1D
    uint32_t depthOrSlices; // a volume's depth, an array's slices, else 1; valid 1..16384
    uint32_t rowPitch;      // bytes per row of level 0; wider only with one level
    uint8_t mipCount;
    TexelFormat texelFormat;
    TextureType type;
    uint8_t reserved;   // always 0
    uint8_t ddsMarker;  // 0xFF from every factory; the DDS writer copies it
    uint8_t padding[3]; // zero, so that stored shapes are deterministic

    // A depth of 0 counts as 1; mips 0 gives the full chain (at least 1);
    // slices apply to an array only.
    static TextureFormat from(TextureType type, uint32_t width, uint32_t height, uint32_t depth,
                              TexelFormat format, int mips, int slices);
    static TextureFormat from2D(uint32_t width, uint32_t height, TexelFormat format, int mips);
    // One level, one slice.
    static TextureFormat fromRenderTarget(TextureType type, uint32_t width, uint32_t height,
                                          TexelFormat format);

    // Width and height divided (at least 4 for block formats, else 1), a
    // volume's depth divided (at least 1), pitch recomputed; the rest kept.
    // A divisor below 1 stops the program.
    TextureFormat operator/(int divisor) const;
    // Type 1..5 with its shape rule, the computed pitch unless one level,
    // width, height and depth or slices 1..16384, non-zero pitch, format 2..27.
    bool isValid() const;
    uint32_t getDepth() const;     // volume: depthOrSlices, else 1
    uint32_t getNumSlices() const; // array: depthOrSlices, else 1
    uint32_t getNumFaces() const;  // cube: 6, else 1
};

static_assert(sizeof(TextureFormat) == 24);
static_assert(offsetof(TextureFormat, width) == 0 && offsetof(TextureFormat, height) == 4);
static_assert(offsetof(TextureFormat, depthOrSlices) == 8 && offsetof(TextureFormat, rowPitch) == 12);
static_assert(offsetof(TextureFormat, mipCount) == 16 && offsetof(TextureFormat, texelFormat) == 17);
static_assert(offsetof(TextureFormat, type) == 18 && offsetof(TextureFormat, reserved) == 19);
static_assert(offsetof(TextureFormat, ddsMarker) == 20 && offsetof(TextureFormat, padding) == 21);

uint64_t textureFormat_size(const TextureFormat& format);
uint64_t textureFormat_storageSize(const TextureFormat& format);

} // namespace yorla
