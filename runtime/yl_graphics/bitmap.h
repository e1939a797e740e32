// The CPU image: an RGBA bitmap in one block from an allocator, its flip
// filter, and QOI images read into and written from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yl_runtime/yl_allocator.h"

namespace yorla {

class ByteSource;
class ByteSink;

namespace ImageResource {
// The asset type of images: an RGBABitmap record in the resource cache.
inline constexpr uint64_t ImageAssetType = 0x1717732b2cf81ef7ull;
} // namespace ImageResource

// width x height RGBA pixels, rows top to bottom, no row padding, in a block
// of width x height x 4 bytes rounded up to 16, 16-byte aligned.
struct RGBABitmap {
    uint8_t* pixels = nullptr;
    YlAllocator* allocator = nullptr; // owner of pixels; null when nothing is owned
    int32_t width = 0;
    int32_t height = 0;
    uint32_t redMask = 0xFF000000u;
    uint32_t greenMask = 0x00FF0000u;
    uint32_t blueMask = 0x0000FF00u;
    uint32_t alphaMask = 0x000000FFu;

    explicit RGBABitmap(YlAllocator* allocator);
    RGBABitmap(int width, int height, YlAllocator* allocator);
    ~RGBABitmap();
    RGBABitmap(const RGBABitmap&) = delete;
    RGBABitmap& operator=(const RGBABitmap&) = delete;

    // Returns the block size. The same width and height with pixels present
    // change nothing (the allocator is not taken). Otherwise the old block goes
    // back to the old allocator and, unless width or height is 0 (returns 0,
    // no pixels), a new uncleared block comes from `allocator` (null: the
    // default allocator); failure stops the program (out of memory).
    size_t resize(int width, int height, YlAllocator* allocator);
    // Releases the block; width and height stay.
    void dispose();
    int bitsPerPixel() const; // set bits of the four masks
    // This bitmap becomes a copy of `other`, its block from `allocator` (null:
    // the other's allocator).
    void loadBitmap(const RGBABitmap& other, YlAllocator* allocator);
};

enum class FlipDirection : uint8_t {
    Horizontal = 0, // mirror left-right
    Vertical = 1,   // mirror top-bottom
};

// In place; any direction other than Horizontal flips vertically.
void FlipFilter_flipBitmap(RGBABitmap& bitmap, FlipDirection direction);

// Decodes the whole source as a QOI image into the bitmap (its own allocator).
// False when the bytes are no QOI image, the bitmap then unchanged; a source
// without its bytes in memory stops the program ("Can't read from this source").
bool imageLoader_load(ByteSource& source, RGBABitmap& bitmap);
// Writes the bitmap as a QOI image (sRGB colour, linear alpha). False when it
// cannot be encoded or the sink takes fewer bytes than encoded.
bool imageLoader_save(ByteSink& sink, const RGBABitmap& bitmap);

} // namespace yorla
