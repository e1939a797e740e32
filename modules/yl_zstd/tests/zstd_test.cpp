/*
 * Checks the zstd codec against libzstd itself, through round trips and through provoked failures.
 * The inputs come from a generator with a fixed seed, so each run compresses the same bytes.
 * Buffers are sized with the codec's own upper bound, and a packed block is only as long as the
 * size in its result, not as the buffer. Failures are observed both in the returned status and in
 * the entries a recording log slot collects.
 */
#include <gtest/gtest.h>

#include <zstd.h>

#include <vector>

#include "log_test_support.h"
#include "yl_zstd/yorlazstd.h"

using namespace yorla;

namespace {

// Repeats a sentence with scattered capitals, so the result compresses well without being purely
// periodic.
std::vector<uint8_t> textLike(size_t size) {
    static const char words[] = "the quick brown fox jumps over the lazy dog while seven zebras graze ";
    std::vector<uint8_t> bytes(size);
    uint32_t state = 12345;
    for (size_t i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps at 32 bits, which the generator relies on.
        state = state * 1103515245 + 12345;
        // A top byte below 16, about one in sixteen, gives a capital letter; otherwise the
        // position picks from the sentence, without its final NUL. The first state is 3554416254
        // with top byte 211, so byte 0 is 't'.
        bytes[i] =
            (state >> 24) < 16 ? uint8_t('A' + (state >> 16) % 26) : uint8_t(words[i % (sizeof(words) - 1)]);
    }
    return bytes;
}

} // namespace

TEST(ZstdCodec, FourCCSpellsZSTD) {
    ZstdDecompressor decompressor;
    ZstdCompressor compressor;
    EXPECT_EQ(decompressor.fourCC(), 0x4454535Au);
    EXPECT_EQ(compressor.fourCC(), 0x4454535Au);
    const char bytes[4] = {'Z', 'S', 'T', 'D'};
    uint32_t code;
    // Read in the machine's byte order: on a little-endian one the bytes 5A 53 54 44 give
    // 0x4454535A.
    memcpy(&code, bytes, 4);
    EXPECT_EQ(code, k_zstdFourCC);
}

// Settings 0-3 select their levels; any other keeps the level before it. The
// output is what libzstd gives at that level.
TEST(ZstdCodec, LevelSettings) {
    struct Step {
        int32_t setting;
        int32_t level;
    };
    // One compressor goes through these in order, so the order matters: 4 follows 2 and stays at
    // 16, -1 follows 0 and stays at -131072, 7 follows 1 and stays at 3.
    const Step steps[] = {{2, 16}, {4, 16}, {0, -131072}, {-1, -131072}, {3, 22}, {1, 3}, {7, 3}};
    ZstdCompressor compressor;
    EXPECT_EQ(compressor.level, 3);
    std::vector<uint8_t> input = textLike(20000);
    std::vector<uint8_t> ours(compressor.compressedSizeUpperBound(input.size()));
    std::vector<uint8_t> theirs(ZSTD_compressBound(input.size()));
    ASSERT_EQ(ours.size(), theirs.size());
    for (const Step& step : steps) {
        compressor.initCompressor({step.setting});
        EXPECT_EQ(compressor.level, step.level) << step.setting;
        CompressResult result =
            compressor.compressBlock(ours.data(), ours.size(), input.data(), input.size());
        // Equal bytes show that the level is really used for compressing, not merely stored.
        size_t expected = ZSTD_compress(theirs.data(), theirs.size(), input.data(), input.size(), step.level);
        ASSERT_EQ(result.status, 0);
        // An ASSERT, because the comparison below reads `expected` bytes, and a zstd error code
        // would be a huge count.
        ASSERT_EQ(result.size, expected) << step.setting;
        EXPECT_EQ(memcmp(ours.data(), theirs.data(), expected), 0) << step.setting;
    }
}

TEST(ZstdCodec, RoundTrip) {
    ZstdCompressor compressor;
    ZstdDecompressor decompressor;
    compressor.initCompressor({1});
    decompressor.initDecompressor({});
    std::vector<uint8_t> input = textLike(100000);
    std::vector<uint8_t> packed(compressor.compressedSizeUpperBound(input.size()));
    CompressResult packedResult =
        compressor.compressBlock(packed.data(), packed.size(), input.data(), input.size());
    ASSERT_EQ(packedResult.status, 0);
    EXPECT_LT(packedResult.size, input.size());
    // Exactly the unpacked size, with no room to spare.
    std::vector<uint8_t> output(input.size());
    DecompressResult result =
        decompressor.decompressBlock(output.data(), output.size(), packed.data(), packedResult.size);
    EXPECT_EQ(result.status, DecompressorStatus::Success);
    EXPECT_EQ(result.size, input.size());
    EXPECT_EQ(output, input);
    decompressor.shutDecompressor();
    compressor.shutCompressor();
}

// Failures are logged at error level under the module's name and reported as
// 0 bytes with an error status.
TEST(ZstdCodec, FailuresAreLoggedAndReported) {
    std::vector<uint8_t> input = textLike(4000);
    ZstdCompressor compressor;
    std::vector<uint8_t> packed(compressor.compressedSizeUpperBound(input.size()));
    CompressResult packedResult =
        compressor.compressBlock(packed.data(), packed.size(), input.data(), input.size());
    ASSERT_EQ(packedResult.status, 0);

    // Opened after the valid block is packed, and at debug level, so that entries below error
    // level would show up too.
    RecordingSlot slot(0, YL_LOG_DEBUG);
    ZstdDecompressor decompressor;
    std::vector<uint8_t> output(input.size());
    struct Case {
        const char* what;
        std::vector<uint8_t> frame;
        uint64_t capacity;
    };
    // Copies only the frame; the buffer behind it is larger.
    std::vector<uint8_t> corrupt(packed.begin(), packed.begin() + long(packedResult.size));
    corrupt[0] ^= 0xFF; // the frame's magic number
    std::vector<uint8_t> cut(packed.begin(), packed.begin() + long(packedResult.size) - 3);
    const Case cases[] = {
        {"corrupt", corrupt, input.size()},
        {"cut short", cut, input.size()},
        {"too little room", std::vector<uint8_t>(packed.begin(), packed.begin() + long(packedResult.size)),
         100},
    };
    for (const Case& c : cases) {
        // The capacity passed may be less than the real buffer: 100 of 4000 bytes in the last
        // case.
        DecompressResult result =
            decompressor.decompressBlock(output.data(), c.capacity, c.frame.data(), c.frame.size());
        EXPECT_EQ(result.status, DecompressorStatus::Error) << c.what;
        EXPECT_EQ(result.size, 0u) << c.what;
    }
    // Eight bytes cannot hold this input's frame. The buffer is overwritten, but the cases hold
    // copies.
    CompressResult small = compressor.compressBlock(packed.data(), 8, input.data(), input.size());
    EXPECT_EQ(small.status, 1);
    EXPECT_EQ(small.size, 0u);

    std::vector<RecordedEntry> entries = slot.recorder.entries();
    // Three failed decompressions in the order of the cases, then the one failed compression.
    ASSERT_EQ(entries.size(), 4u);
    for (size_t i = 0; i < entries.size(); ++i) {
        const char* expected = i < 3 ? "ZSTD_decompress failed: " : "ZSTD_compress failed: ";
        // `rfind` from position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(entries[i].message.rfind(expected, 0), 0u) << entries[i].message;
        EXPECT_GT(entries[i].message.size(), strlen(expected)) << "the error's name follows";
        EXPECT_EQ(entries[i].level, YL_LOG_ERROR);
        EXPECT_EQ(entries[i].file, "modules/yl_zstd/yorlazstd");
    }
}
