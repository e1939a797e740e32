/*
 * Manages the pixel block of a CPU image and mirrors it in place. Allocation happens in resize
 * alone, which the sized constructor and loadBitmap go through, and dispose returns the block to
 * the allocator that gave it. The block's size is not stored but recomputed from width and height,
 * so these must not change while a block is held.
 */
#include "yl_graphics/bitmap.h"

#include <bit>
#include <cstring>

#include "yl_runtime/yl_memory.h"

namespace yorla {

namespace {

uint64_t blockSize(int width, int height) {
    // Widened before multiplying, since the product can exceed an int. A 3 x 3 image needs 36
    // bytes and gets 48.
    uint64_t bytes = static_cast<uint64_t>(static_cast<int64_t>(width) * height * 4);
    return (bytes + 15) & ~uint64_t(15);
}

} // namespace

RGBABitmap::RGBABitmap(YlAllocator* owner) : allocator(owner) {}

RGBABitmap::RGBABitmap(int w, int h, YlAllocator* owner) : allocator(owner) {
    resize(w, h, owner);
}

RGBABitmap::~RGBABitmap() {
    dispose();
}

size_t RGBABitmap::resize(int w, int h, YlAllocator* owner) {
    uint64_t size = blockSize(w, h);
    // A disposed bitmap keeps its size but has no block: it allocates again.
    if (w == width && h == height && (pixels || size == 0)) {
        return size;
    }
    // Must come before the new size and allocator are stored, as it frees by the old ones.
    dispose();
    width = w;
    height = h;
    allocator = owner;
    if (w == 0 || h == 0) {
        return 0;
    }
    if (!allocator) {
        allocator = ylMemory_defaultAllocator();
    }
    pixels = static_cast<uint8_t*>(ylAllocator_alloc(allocator, size, 16));
    if (!pixels) {
        ylMemory_outOfMemory(size);
    }
    return size;
}

void RGBABitmap::dispose() {
    if (allocator && pixels) {
        ylAllocator_freeSize(allocator, pixels, blockSize(width, height));
    }
    // Cleared so that a second call, such as the destructor's, does nothing.
    allocator = nullptr;
    pixels = nullptr;
}

int RGBABitmap::bitsPerPixel() const {
    return std::popcount(redMask | greenMask | blueMask | alphaMask);
}

void RGBABitmap::loadBitmap(const RGBABitmap& other, YlAllocator* owner) {
    if (&other == this) {
        return;
    }
    resize(other.width, other.height, owner ? owner : other.allocator);
    if (pixels && other.pixels) {
        memcpy(pixels, other.pixels, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    }
}

void FlipFilter_flipBitmap(RGBABitmap& bitmap, FlipDirection direction) {
    uint8_t* pixels = bitmap.pixels;
    if (!pixels) {
        return;
    }
    size_t width = bitmap.width > 0 ? static_cast<size_t>(bitmap.width) : 0;
    size_t height = bitmap.height > 0 ? static_cast<size_t>(bitmap.height) : 0;
    size_t rowBytes = width * 4;
    if (direction == FlipDirection::Horizontal) {
        for (size_t y = 0; y < height; ++y) {
            uint8_t* row = pixels + y * rowBytes;
            // Swaps whole pixels, keeping the channel order; the middle one of an odd width stays.
            for (size_t j = 0; j < width / 2; ++j) {
                uint8_t held[4];
                memcpy(held, row + j * 4, 4);
                memcpy(row + j * 4, row + (width - 1 - j) * 4, 4);
                memcpy(row + (width - 1 - j) * 4, held, 4);
            }
        }
        return;
    }
    // Of five rows, 0 and 4 swap, then 1 and 3, and row 2 stays.
    for (size_t i = 0; i < height / 2; ++i) {
        uint8_t* top = pixels + i * rowBytes;
        uint8_t* bottom = pixels + (height - 1 - i) * rowBytes;
        for (size_t x = 0; x < rowBytes; ++x) {
            uint8_t held = top[x];
            top[x] = bottom[x];
            bottom[x] = held;
        }
    }
}

} // namespace yorla
