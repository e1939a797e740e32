/*
 * Tests a 32-bit bitmap's memory handling and flips. Recording allocators note allocations and
 * frees with their sizes, so the tests can tell which allocator a block came from and went back
 * to. Pixel content is either a byte pattern, for checks that data survives or is copied, or the
 * pixel's own number, for checks of where a flip moves it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "memory_test_support.h"
#include "yl_graphics/bitmap.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;

namespace {

void fill(RGBABitmap& bitmap) {
    for (int i = 0; i < bitmap.width * bitmap.height * 4; ++i) {
        // The cast wraps the value at 256; neighbouring bytes still differ by 7 modulo 256.
        bitmap.pixels[i] = static_cast<uint8_t>(i * 7 + 1);
    }
}

TEST(BitmapTest, ResizeRules) {
    BumpBacking backing;
    BumpBacking other;
    // One bitmap goes through all the steps, so each step depends on the size, block and allocator
    // left by the one before.
    RGBABitmap bitmap(&backing.allocator);
    EXPECT_EQ(bitmap.pixels, nullptr);
    EXPECT_EQ(bitmap.width, 0);
    EXPECT_EQ(bitmap.bitsPerPixel(), 32);

    EXPECT_EQ(bitmap.resize(3, 3, &backing.allocator), 48u); // 36 rounded up to 16
    EXPECT_EQ(backing.lastAllocSize, 48u);
    ASSERT_NE(bitmap.pixels, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bitmap.pixels) % 16, 0u);
    uint8_t* first = bitmap.pixels;
    fill(bitmap);

    // The same size keeps the block and its pixels, and does not take the allocator.
    EXPECT_EQ(bitmap.resize(3, 3, &other.allocator), 48u);
    EXPECT_EQ(bitmap.pixels, first);
    EXPECT_EQ(bitmap.allocator, &backing.allocator);
    EXPECT_EQ(bitmap.pixels[35], static_cast<uint8_t>(35 * 7 + 1));
    EXPECT_EQ(other.allocCount, 0);

    // A new size: the old block back to its allocator with its size, the new from the new one.
    EXPECT_EQ(bitmap.resize(5, 1, &other.allocator), 32u);
    EXPECT_EQ(backing.lastFreed, first);
    EXPECT_EQ(backing.lastFreeSize, 48u);
    EXPECT_EQ(bitmap.allocator, &other.allocator);
    EXPECT_EQ(other.live, 1);

    // No pixels means no block, but the new extents are still stored and the old block is still
    // freed.
    EXPECT_EQ(bitmap.resize(0, 5, &backing.allocator), 0u);
    EXPECT_EQ(bitmap.pixels, nullptr);
    EXPECT_EQ(bitmap.width, 0);
    EXPECT_EQ(bitmap.height, 5);
    EXPECT_EQ(other.live, 0);
    EXPECT_EQ(other.lastFreeSize, 32u);

    bitmap.resize(4, 4, &backing.allocator);
    // dispose clears the pointer and the allocator but keeps the extents, so resize cannot judge
    // by size alone: it must also see that the block is gone.
    bitmap.dispose();
    EXPECT_EQ(bitmap.pixels, nullptr);
    EXPECT_EQ(bitmap.allocator, nullptr);
    EXPECT_EQ(bitmap.width, 4);
    EXPECT_EQ(backing.live, 0);
    // A disposed bitmap asked for its own size again gets a block again.
    EXPECT_EQ(bitmap.resize(4, 4, &backing.allocator), 64u);
    EXPECT_NE(bitmap.pixels, nullptr);
    EXPECT_EQ(backing.live, 1);
}

TEST(BitmapTest, ConstructorsDestructorAndDefaultAllocator) {
    BumpBacking backing;
    {
        RGBABitmap sized(2, 2, &backing.allocator);
        EXPECT_EQ(backing.lastAllocSize, 16u);
        EXPECT_EQ(sized.allocator, &backing.allocator);
        EXPECT_EQ(sized.redMask, 0xFF000000u);
        EXPECT_EQ(sized.greenMask, 0x00FF0000u);
        EXPECT_EQ(sized.blueMask, 0x0000FF00u);
        EXPECT_EQ(sized.alphaMask, 0x000000FFu);
    }
    EXPECT_EQ(backing.live, 0);
    // With no allocator in the bitmap and none in the call, resize falls back to the default one.
    RGBABitmap unowned(nullptr);
    unowned.resize(1, 1, nullptr);
    EXPECT_EQ(unowned.allocator, ylMemory_defaultAllocator());
    EXPECT_NE(unowned.pixels, nullptr);
}

TEST(BitmapTest, LoadBitmapCopiesPixels) {
    BumpBacking backing;
    BumpBacking other;
    RGBABitmap source(3, 2, &backing.allocator);
    fill(source);
    RGBABitmap copy(nullptr);
    copy.loadBitmap(source, nullptr); // the source's allocator
    EXPECT_EQ(copy.allocator, &backing.allocator);
    EXPECT_EQ(copy.width, 3);
    // 24 is the pixel data alone, 3 x 2 x 4; fill writes no further, so padding behind it is not
    // compared.
    EXPECT_EQ(memcmp(copy.pixels, source.pixels, 24), 0);
    EXPECT_NE(copy.pixels, source.pixels);
    RGBABitmap elsewhere(nullptr);
    elsewhere.loadBitmap(source, &other.allocator);
    EXPECT_EQ(elsewhere.allocator, &other.allocator);
    EXPECT_EQ(memcmp(elsewhere.pixels, source.pixels, 24), 0);
}

// Pixels named by their index, so a flip shows where each one went.
void number(RGBABitmap& bitmap) {
    for (int i = 0; i < bitmap.width * bitmap.height; ++i) {
        // Starting at 1 keeps pixel 0 apart from zeroed memory. memset stores a single byte, so
        // the numbers stay distinct for up to 255 pixels.
        memset(bitmap.pixels + i * 4, i + 1, 4);
    }
}

std::vector<int> order(const RGBABitmap& bitmap) {
    std::vector<int> out;
    for (int i = 0; i < bitmap.width * bitmap.height; ++i) {
        out.push_back(bitmap.pixels[i * 4] - 1);
    }
    return out;
}

TEST(BitmapTest, Flips) {
    struct Case {
        int width, height;
        FlipDirection direction;
        std::vector<int> expected;
    };
    // A horizontal flip reverses each row, {3, 2, 1, 0} for a row of 4; a vertical one swaps whole
    // rows, so the middle row of 3 stays. The cast value 7 is expected to act like Vertical.
    const Case cases[] = {
        {3, 1, FlipDirection::Horizontal, {2, 1, 0}},
        {4, 2, FlipDirection::Horizontal, {3, 2, 1, 0, 7, 6, 5, 4}},
        {1, 3, FlipDirection::Horizontal, {0, 1, 2}},
        {2, 3, FlipDirection::Vertical, {4, 5, 2, 3, 0, 1}},
        {2, 2, FlipDirection::Vertical, {2, 3, 0, 1}},
        {3, 1, FlipDirection::Vertical, {0, 1, 2}},
        {2, 2, static_cast<FlipDirection>(7), {2, 3, 0, 1}},
    };
    for (const Case& c : cases) {
        RGBABitmap bitmap(c.width, c.height, nullptr);
        number(bitmap);
        FlipFilter_flipBitmap(bitmap, c.direction);
        EXPECT_EQ(order(bitmap), c.expected) << c.width << "x" << c.height << " " << int(c.direction);
    }
}

} // namespace
