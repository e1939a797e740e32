/*
 * Tests saving and loading of QOI images against the reference library, against files written out
 * by hand, and against bad input. Saving must produce the library's exact bytes, and loading must
 * give back the pixels they came from. The failures come in two kinds: data that is no image, a
 * full sink or a bitmap without pixels make the call return false, while a source that cannot show
 * its bytes in memory stops the program.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <qoi.h>

#include "fatal_capture.h"
#include "yl_core/byte_stream.h"
#include "yl_graphics/bitmap.h"

using namespace yorla;

namespace {

// A 37 x 23 image with runs, small steps, large jumps and varying alpha, so
// that every kind of QOI chunk occurs.
std::vector<uint8_t> generatedPixels(int width, int height) {
    // Widened before multiplying, so the product is computed in size_t and not in int.
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            // The first six pixels of a row share one colour and form a run, except in every fifth
            // row, where the changing alpha breaks it.
            bool run = x < 6;
            // Red and blue move by small steps and green jumps. The pixel at x = 10, y = 1 is 31,
            // then 290 ^ 7 = 293 stored as 37, then 190, with alpha 255.
            p[0] = run ? 10 : uint8_t(x * 3 + y);
            p[1] = run ? 20 : uint8_t(x * 29 ^ y * 7);
            p[2] = run ? 30 : uint8_t(200 - x);
            p[3] = y % 5 == 0 ? uint8_t(x * 11) : 255;
        }
    }
    return pixels;
}

// The library's own encoding of the same pixels.
std::vector<uint8_t> encodedByTheLibrary(const std::vector<uint8_t>& pixels, int width, int height) {
    // The whole file is compared later, so the channel count and colour space given here must
    // equal what imageLoader_save writes in its header.
    qoi_desc desc{unsigned(width), unsigned(height), 4, QOI_SRGB};
    int length = 0;
    void* encoded = qoi_encode(pixels.data(), &desc, &length);
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(encoded), static_cast<uint8_t*>(encoded) + length);
    free(encoded);
    return bytes;
}

TEST(ImageTest, SaveWritesTheEncodingAndLoadReadsItBack) {
    const int width = 37;
    const int height = 23;
    const std::vector<uint8_t> pixels = generatedPixels(width, height);
    RGBABitmap bitmap(width, height, nullptr);
    memcpy(bitmap.pixels, pixels.data(), pixels.size());

    StringSink sink;
    ASSERT_TRUE(imageLoader_save(sink, bitmap));
    StringView written = sink.string();
    const std::vector<uint8_t> expected = encodedByTheLibrary(pixels, width, height);
    ASSERT_EQ(written.size, expected.size());
    EXPECT_EQ(memcmp(written.data, expected.data(), expected.size()), 0);

    BufferedSource source(expected.data(), int64_t(expected.size()));
    // Starts without pixels; loading has to set the size and allocate them.
    RGBABitmap loaded(nullptr);
    ASSERT_TRUE(imageLoader_load(source, loaded));
    EXPECT_EQ(loaded.width, width);
    EXPECT_EQ(loaded.height, height);
    EXPECT_EQ(memcmp(loaded.pixels, pixels.data(), pixels.size()), 0);
}

// A hand-written 2 x 1 file: header, one RGBA chunk, one run of 1, end marker.
TEST(ImageTest, LoadsAHandWrittenFile) {
    // Sizes are big-endian. A run stores its length minus one in the low six bits, so 0xC0 repeats
    // the previous pixel once, which makes the second pixel equal to the first.
    const uint8_t file[] = {'q',  'o', 'i', 'f', 0,  0, 0, 2, 0, 0, 0, 1, 4, 0, // header
                            0xFF, 12,  34,  56,  78,                            // QOI_OP_RGBA
                            0xC0,                                               // run of 1
                            0,    0,   0,   0,   0,  0, 0, 1};
    BufferedSource source(file, sizeof(file));
    RGBABitmap bitmap(nullptr);
    ASSERT_TRUE(imageLoader_load(source, bitmap));
    ASSERT_EQ(bitmap.width, 2);
    ASSERT_EQ(bitmap.height, 1);
    const uint8_t expected[8] = {12, 34, 56, 78, 12, 34, 56, 78};
    EXPECT_EQ(memcmp(bitmap.pixels, expected, 8), 0);
}

// The most one chunk gives: a run of 62.
TEST(ImageTest, OneRunChunkGives62Pixels) {
    // 0xFD holds 61 in its low six bits, a run of 62. The next two values, 0xFE and 0xFF, are the
    // tags of the RGB and RGBA chunks, which is why no run is longer.
    const uint8_t file[] = {'q', 'o', 'i', 'f', 0, 0, 0, 62, 0, 0, 0, 1, 4, 0, 0xFD, 0, 0, 0, 0, 0, 0, 0, 1};
    BufferedSource source(file, sizeof(file));
    RGBABitmap bitmap(nullptr);
    ASSERT_TRUE(imageLoader_load(source, bitmap));
    ASSERT_EQ(bitmap.width, 62);
    // A run at the very start repeats the decoder's initial pixel, opaque black, so the last
    // pixel's alpha is 255.
    EXPECT_EQ(bitmap.pixels[61 * 4 + 3], 255);
}

TEST(ImageTest, BytesThatAreNoImageLeaveTheBitmapAsItWas) {
    RGBABitmap bitmap(2, 2, nullptr);
    memset(bitmap.pixels, 0x77, 16);
    // Kept so the loop can tell that a failed load did not even replace the block with an equal
    // one.
    uint8_t* block = bitmap.pixels;
    const uint8_t notAnImage[32] = {'q', 'o', 'i', 'x', 0, 0, 0, 2, 0, 0, 0, 1, 4, 0};
    const uint8_t zeroWidth[22] = {'q', 'o', 'i', 'f', 0, 0, 0, 0, 0, 0, 0, 1, 4, 0};
    // A chunk gives at most 62 pixels (a run): the decoder would make the
    // stated size (up to 400 M pixels) out of the few bytes there are.
    const uint8_t noChunk[22] = {'q', 'o', 'i', 'f', 0, 0, 0x03, 0xE8, 0, 0, 0x03, 0xE8, 4, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // One pixel more than the file in the test above, which loads; together they fix the limit at
    // exactly 62 pixels for a chunk.
    const uint8_t oneRunFor63[23] = {'q', 'o', 'i', 'f', 0, 0, 0, 63, 0, 0, 0, 1, 4, 0, 0xFD, 0, 0, 0, 0, 0, 0, 0, 1};
    struct Case {
        const char* what;
        const uint8_t* data;
        int64_t size;
    };
    // One bitmap serves all rows, so it must come through each failure unchanged for the next row
    // to start from the same state.
    const Case cases[] = {
        {"wrong magic", notAnImage, sizeof(notAnImage)},
        {"zero width", zeroWidth, sizeof(zeroWidth)},
        {"1000 x 1000 without a chunk", noChunk, sizeof(noChunk)},
        {"63 x 1 from one run of 62", oneRunFor63, sizeof(oneRunFor63)},
        {"too short", notAnImage, 10},
        {"empty", notAnImage, 0},
    };
    for (const Case& c : cases) {
        BufferedSource source(c.data, c.size);
        EXPECT_FALSE(imageLoader_load(source, bitmap)) << c.what;
        EXPECT_EQ(bitmap.pixels, block) << c.what;
        EXPECT_EQ(bitmap.width, 2) << c.what;
        EXPECT_EQ(bitmap.pixels[15], 0x77) << c.what;
    }
}

TEST(ImageTest, SaveFailsWhenTheSinkTakesLessThanTheImage) {
    const std::vector<uint8_t> pixels = generatedPixels(37, 23);
    RGBABitmap bitmap(37, 23, nullptr);
    memcpy(bitmap.pixels, pixels.data(), pixels.size());
    // Larger than the 14-byte header but smaller than the encoded image, so the sink takes a part
    // and then runs full at 16.
    uint8_t buffer[16];
    BufferedSink small(buffer, sizeof(buffer));
    EXPECT_FALSE(imageLoader_save(small, bitmap));
    EXPECT_EQ(small.position, 16);

    // Exactly enough room succeeds.
    const size_t length = encodedByTheLibrary(pixels, 37, 23).size();
    std::vector<uint8_t> room(length);
    BufferedSink exact(room.data(), room.size());
    EXPECT_TRUE(imageLoader_save(exact, bitmap));
}

TEST(ImageTest, SaveRefusesABitmapWithoutPixels) {
    StringSink sink;
    RGBABitmap empty(nullptr);
    // One bitmap never had pixels and the other lost them through dispose. Both write to the same
    // sink, so the last check shows that neither left even a header behind.
    EXPECT_FALSE(imageLoader_save(sink, empty));
    RGBABitmap disposed(4, 4, nullptr);
    disposed.dispose();
    EXPECT_FALSE(imageLoader_save(sink, disposed));
    EXPECT_TRUE(sink.isEmpty());
}

// Reads by copying only: no block of its bytes in memory.
class CopyingSource : public ByteSource {
public:
    int64_t size() const override { return 14; }
    // Delivers nothing and returns 1. The class offers no access to a block of memory, which is
    // what the loader needs.
    int implRead(void*, uint64_t* n) override {
        *n = 0;
        return 1;
    }
};

TEST(ImageTest, ASourceWithoutItsBytesInMemoryStops) {
    CopyingSource source;
    RGBABitmap bitmap(nullptr);
    // A fatal stop and not a false result: the source is the wrong kind, whatever its data.
    EXPECT_FATAL(imageLoader_load(source, bitmap), "Can't read from this source");
}

} // namespace
