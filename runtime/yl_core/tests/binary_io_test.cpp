/*
 * Tests three helpers for binary data: a peek that compares leading bytes without moving the
 * source, a copy that works block by block, and an input over memory that turns into zeros once
 * used up. Sources are files from the fixture or ranges of one byte pattern, so any offset can be
 * compared with the same offset of the pattern. A recording sink makes the block sizes of the copy
 * visible and can be told to accept less than it is offered.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream_test_support.h"
#include "yl_core/binary_io.h"
#include "yl_core/file_stream.h"

using namespace yorla;

namespace {

// Records the size of every write it is handed and takes at most `limit` bytes of each.
struct LimitedSink : ByteSink {
    uint64_t implWrite(const void* src, uint64_t n) override {
        sizes.push_back(n);
        const uint64_t k = n < limit ? n : limit;
        bytes.append(static_cast<const char*>(src), k);
        return k;
    }

    // Holds the sizes offered, not those accepted, so the copier's block size can be seen even
    // when the limit cuts a write short.
    std::vector<uint64_t> sizes;
    std::string bytes;
    // All bits set is the largest value, so by default nothing is cut.
    uint64_t limit = ~uint64_t(0);
};

// The file "big" holds this pattern from offset 0, so patternText(10, 4) is what a read at
// position 10 must return.
std::string patternText(uint64_t offset, uint64_t count) {
    std::vector<uint8_t> bytes = patternBytes(offset, count);
    return std::string(bytes.begin(), bytes.end());
}

class BinaryIOFiles : public StreamFiles {};

TEST_F(BinaryIOFiles, MagicPeekComparesAndKeepsThePosition) {
    FileSource big(path("big").c_str());
    big.seek(10);
    const std::string magic = patternText(10, 4);
    EXPECT_TRUE(BinaryIO_checkMagicNumber(big, magic.data(), 4));
    EXPECT_EQ(10, big.position);
    // The pattern shifted by one byte must not match, and a failed comparison has to leave the
    // position alone just as a successful one does.
    const std::string other = patternText(11, 4);
    EXPECT_FALSE(BinaryIO_checkMagicNumber(big, other.data(), 4));
    EXPECT_EQ(10, big.position);
    const std::string sixteen = patternText(10, 16);
    EXPECT_TRUE(BinaryIO_checkMagicNumber(big, sixteen.data(), 16));

    // Two bytes left in a file: a short peek, no error, and bytes never read never match.
    FileSource ten(path("ten").c_str());
    ten.seek(8);
    EXPECT_TRUE(BinaryIO_checkMagicNumber(ten, "89", 2));
    // This would match if the two bytes that couldn't be read were compared as zeros.
    EXPECT_FALSE(BinaryIO_checkMagicNumber(ten, "89\0\0", 4));
    EXPECT_FALSE(BinaryIO_checkMagicNumber(ten, "89ab", 4));
    EXPECT_EQ(8, ten.position);
}

TEST_F(BinaryIOFiles, MagicPeekPastTheEndOfMemoryOrTheWindowIsAReadError) {
    const std::string bytes = patternText(0, 100);
    BufferedSource memory(bytes.data(), int64_t(bytes.size()));
    // Only four bytes are compared, yet the number left behind the position decides: from 84 there
    // are 16 and the peek works, from 90 there are 10 and it is fatal. A plain file source accepts
    // such a short peek.
    memory.seek(84);
    EXPECT_TRUE(BinaryIO_checkMagicNumber(memory, bytes.data() + 84, 4)) << "16 bytes left are enough";
    memory.seek(90);
    EXPECT_FATAL_EXACT(BinaryIO_checkMagicNumber(memory, bytes.data() + 90, 4), "Read error");

    const std::string ten = path("ten");
    EXPECT_FATAL_EXACT(
        {
            BufferedFileSource buffered(ten.c_str());
            BinaryIO_checkMagicNumber(buffered, "0123", 4);
        },
        "Read error");
}

TEST(BinaryIOCopyTest, CopiesInBlocksAndStopsShort) {
    const std::string bytes = patternText(0, 40000);
    struct Case {
        uint64_t available; // bytes of the source
        uint64_t n;
        uint64_t limit; // what the sink takes per write
        uint64_t copied;
        std::vector<uint64_t> sizes;
        // Where the source stands afterwards, which can be further on than the number of bytes
        // copied.
        int64_t sourceEnd;
    };
    // Blocks are 16384 bytes, so 40000 splits into two full ones and 7232. When the sink takes
    // 1000 of the first block the copy stops there. The source has then moved 16384 bytes, and the
    // 15384 not accepted are not given back.
    const Case cases[] = {
        {40000, 40000, ~uint64_t(0), 40000, {16384, 16384, 7232}, 40000},
        {20000, 40000, ~uint64_t(0), 20000, {16384, 3616}, 20000}, // the source ends early
        {40000, 100, ~uint64_t(0), 100, {100}, 100},
        {40000, 0, ~uint64_t(0), 0, {}, 0},
        {40000, 40000, 1000, 1000, {16384}, 16384}, // the sink takes less
    };
    for (const Case& c : cases) {
        BufferedSource source(bytes.data(), int64_t(c.available));
        LimitedSink sink;
        sink.limit = c.limit;
        EXPECT_EQ(c.copied, BinaryIO_copyBlockwise(sink, source, c.n)) << c.available << " " << c.n;
        EXPECT_EQ(c.sizes, sink.sizes) << c.available << " " << c.n;
        EXPECT_EQ(bytes.substr(0, c.copied), sink.bytes);
        EXPECT_EQ(int64_t(c.copied), sink.position);
        EXPECT_EQ(c.sourceEnd, source.position);
    }

    // Without a count: the source's size, from its position.
    BufferedSource source(bytes.data(), 20);
    // Five of the 20 bytes are already behind the position, so 15 remain to copy.
    source.seek(5);
    LimitedSink sink;
    EXPECT_EQ(15u, BinaryIO_copyBlockwise(sink, source));
    EXPECT_EQ(bytes.substr(5, 15), sink.bytes);
}

TEST_F(BinaryIOFiles, CopiesAFileIntoAFile) {
    FileSource source(path("big").c_str());
    const std::string copy = path("copy");
    {
        // The scope destroys the sink before the copy is read back and compared.
        FileSink sink(copy.c_str(), FileSink::Write);
        EXPECT_EQ(40000u, BinaryIO_copyBlockwise(sink, source));
    }
    EXPECT_EQ(patternText(0, 40000), readFile(copy));
}

TEST(BufferedInputTest, MemoryStreamRunsIntoZerosForEver) {
    const uint8_t bytes[3] = {7, 8, 9};
    // The input points straight into the caller's array, as the next checks show, so the array has
    // to outlive it.
    BufferedInput input = BufferedInput_makeMemoryStream(bytes, sizeof(bytes));
    EXPECT_EQ(bytes, input.start);
    EXPECT_EQ(bytes, input.cursor);
    EXPECT_EQ(bytes + 3, input.end);
    EXPECT_EQ(0, input.error);
    EXPECT_EQ(0u, input.extra);

    std::vector<uint8_t> read;
    while (input.cursor < input.end) {
        read.push_back(*input.cursor++);
    }
    EXPECT_EQ(std::vector<uint8_t>({7, 8, 9}), read);

    // Each refill reports error 1 and supplies 256 zero bytes, however often it is called. A
    // reader that ignores the error therefore never runs off the buffer.
    for (int refill = 0; refill < 3; ++refill) {
        EXPECT_EQ(1, input.refill(&input, 0));
        EXPECT_EQ(1, input.error);
        ASSERT_EQ(256, input.end - input.start);
        EXPECT_EQ(input.start, input.cursor);
        for (const uint8_t* p = input.start; p < input.end; ++p) {
            EXPECT_EQ(0, *p);
        }
        input.cursor = input.end; // read them all
    }

    // With length 0 the cursor starts at the end, so a reader has to refill before its first byte.
    BufferedInput empty = BufferedInput_makeMemoryStream(bytes, 0);
    EXPECT_EQ(empty.cursor, empty.end);
    EXPECT_EQ(1, empty.refill(&empty, 0));
}

} // namespace
