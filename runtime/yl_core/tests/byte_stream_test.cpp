/*
 * Tests byte sources and sinks over fixed memory, a string sink that grows, and sources that map
 * files. All of them work on a position that calls advance and that may be set beyond the end, so
 * much of the checking concerns what happens at and past that end. The block calls report a short
 * transfer through their return value, while the strict read and write treat the same shortfall as
 * fatal. The growing sink and the mapped sources are also checked for who owns the memory and when
 * it is released.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "memory_test_support.h"
#include "stream_test_support.h"
#include "yl_core/byte_stream.h"
#include "yl_runtime/yl_vmem.h"

namespace {

using yorla::BufferedSink;
using yorla::BufferedSource;
using yorla::ByteSource;
using yorla::MemoryMappedSource;
using yorla::StringSink;
using yorla::StringSource;

// The tests hand over a length of 10, so the literal's closing NUL lies outside the range.
const char k_ten[] = "0123456789";

TEST(BufferedSource, PositionRules) {
    enum Op { ReadBlock, Ignore, Seek, Putback };
    struct Case {
        const char* name;
        int64_t start;
        Op op;
        // A byte count, a target position or a character, depending on the operation.
        int64_t argument;
        uint64_t returned; // readBlock only
        int64_t position;
        // True only when the position equals the size: 10 is the end, but 20 is past it and
        // doesn't count as eof.
        bool eof;
        const char* bytes; // what readBlock copied
    };
    const Case cases[] = {
        {"readBlock to the end", 8, ReadBlock, 4, 2, 10, true, "89"},
        {"readBlock inside", 2, ReadBlock, 3, 3, 5, false, "234"},
        {"readBlock at the end", 10, ReadBlock, 4, 0, 10, true, ""},
        {"readBlock past the end", 20, ReadBlock, 4, 0, 20, false, ""},
        {"readBlock of nothing", 3, ReadBlock, 0, 0, 3, false, ""},
        {"seek past the end is not eof", 0, Seek, 20, 0, 20, false, ""},
        {"seek to the end is eof", 0, Seek, 10, 0, 10, true, ""},
        {"ignore stops at the end", 8, Ignore, 5, 0, 10, true, ""},
        {"ignore inside", 2, Ignore, 5, 0, 7, false, ""},
        {"putback", 1, Putback, 'z', 0, 0, false, ""},
    };
    for (const Case& c : cases) {
        BufferedSource source(k_ten, int64_t(10));
        source.seek(c.start);
        char out[16];
        memset(out, '-', sizeof(out));
        uint64_t returned = 0;
        switch (c.op) {
            case ReadBlock:
                returned = source.readBlock(out, uint64_t(c.argument));
                break;
            case Ignore:
                source.ignore(c.argument);
                break;
            case Seek:
                source.seek(c.argument);
                break;
            case Putback:
                // The character passed, 'z', differs from the '0' in front of the position. What
                // is expected is only the step back from 1 to 0.
                source.putback(char(c.argument));
                break;
        }
        EXPECT_EQ(c.returned, returned) << c.name;
        EXPECT_EQ(c.position, source.position) << c.name;
        EXPECT_EQ(c.eof, source.eof()) << c.name;
        EXPECT_EQ(std::string(c.bytes), std::string(out, returned)) << c.name;
        // The first byte after the copied ones must still be the filler, which catches a copy that
        // runs on. When nothing was returned this is the very first byte.
        EXPECT_EQ('-', out[returned]) << c.name;
    }
}

TEST(BufferedSource, ReadIsStrict) {
    BufferedSource source(k_ten, k_ten + 10);
    char out[4] = {};
    source.seek(2);
    // read returns the source, so calls can be chained, and a read of 0 bytes moves nothing: the
    // position is 2 + 4 = 6.
    source.read(out, 4).read(out, 0);
    EXPECT_EQ(0, memcmp("2345", out, 4));
    EXPECT_EQ(6, source.position);

    // Two bytes are left at 8. readBlock would return them and report 2, but read needs all four.
    EXPECT_FATAL_EXACT(
        {
            source.seek(8);
            source.read(out, 4);
        },
        "Read error");
    EXPECT_FATAL_EXACT(
        {
            source.seek(20);
            source.read(out, 1);
        },
        "Read error");
}

TEST(BufferedSource, ImplReadReportsTheEnd) {
    BufferedSource source(k_ten, int64_t(10));
    char out[8];
    struct Case {
        int64_t position;
        uint64_t asked;
        uint64_t copied;
        int result;
    };
    // The result is 1 when fewer bytes were copied than asked, and 0 otherwise. That is why asking
    // for nothing at position 20 still gives 0.
    const Case cases[] = {{0, 4, 4, 0}, {8, 4, 2, 1}, {10, 1, 0, 1}, {20, 4, 0, 1}, {20, 0, 0, 0}};
    for (const Case& c : cases) {
        source.position = c.position;
        // Goes in as the number wanted and comes back as the number copied.
        uint64_t n = c.asked;
        EXPECT_EQ(c.result, source.implRead(out, &n)) << c.position;
        EXPECT_EQ(c.copied, n) << c.position;
        EXPECT_EQ(c.position, source.position) << "implRead never moves";
    }
}

TEST(BufferedSource, BlockPointersAndBump) {
    BufferedSource source(k_ten, int64_t(10));
    struct Case {
        int64_t pos;
        uint64_t asked;
        int64_t offset; // -1: null
        uint64_t n;
    };
    // The count goes in as the least that is needed and comes back as everything from the position
    // to the end: 3 asked at 2 gives 8. If fewer are left, as with 9 asked at 2, the pointer is
    // null and the count 0. Position 10 is still valid when nothing is asked, 11 and -1 are not.
    const Case cases[] = {
        {2, 3, 2, 8},   {2, 8, 2, 8},   {2, 9, -1, 0},  {0, 0, 0, 10},
        {10, 0, 10, 0}, {11, 0, -1, 0}, {-1, 1, -1, 0},
    };
    for (const Case& c : cases) {
        uint64_t n = c.asked;
        const uint8_t* block = source.getBlockPtr(c.pos, &n);
        if (c.offset < 0) {
            EXPECT_EQ(nullptr, block) << c.pos << "," << c.asked;
        } else {
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(k_ten) + c.offset, block) << c.pos << "," << c.asked;
        }
        EXPECT_EQ(c.n, n) << c.pos << "," << c.asked;
    }

    source.seek(7);
    // bump returns the address before the move and stops at the end: from 7 only three of the five
    // bytes are left, so the position becomes 10.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(k_ten) + 7, source.bump(5));
    EXPECT_EQ(10, source.position);
    // A position past the end is pulled back to the end, and the pointer returned is the end as
    // well.
    source.seek(20);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(k_ten) + 10, source.bump(1)) << "never past the range";
    EXPECT_EQ(10, source.position);

    source.reset();
    EXPECT_EQ(nullptr, source.data);
    EXPECT_EQ(0, source.size());
    EXPECT_EQ(0, source.position);
}

TEST(ByteSource, SizeForBuffer) {
    BufferedSource source(k_ten, int64_t(10));
    EXPECT_EQ(10, source.sizeForBuffer());
    NegativeSize negative;
    EXPECT_FATAL_EXACT(negative.sizeForBuffer(), "File too large for buffer on this platform");
    uint64_t n = 5;
    // This source has no block to lend, which it reports with a null pointer and a count set to 0.
    EXPECT_EQ(nullptr, negative.getBlockPtr(0, &n));
    EXPECT_EQ(0u, n);
}

TEST(StringSource, Texts) {
    StringSource empty;
    EXPECT_EQ(0, empty.size());
    // The position 0 already equals the size 0, so an empty source is at its end from the start.
    EXPECT_TRUE(empty.eof());
    StringSource text("hello");
    EXPECT_EQ(5, text.size());
    char out[5];
    text.read(out, 5);
    EXPECT_EQ(0, memcmp("hello", out, 5));
    const char* range = "abcdef";
    // The range is read in place and not copied, so the text has to outlive the source.
    StringSource middle(range + 1, range + 4);
    EXPECT_EQ(3, middle.size());
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(range + 1), middle.data);
    middle.assertZeroTerminated();
}

TEST(BufferedSink, WritesWithinItsCapacity) {
    char storage[12];
    memset(storage, '-', sizeof(storage));
    // The sink is told of 8 of the 12 bytes. The last four keep their '-' and reveal a write past
    // the capacity.
    BufferedSink sink(storage, 8);
    // Writing nothing returns 0, so the sum is 10.
    EXPECT_EQ(10u, sink.writeBlock("0123456789", 0) + 10);
    EXPECT_EQ(8u, sink.writeBlock("0123456789", 10));
    EXPECT_EQ(8, sink.position);
    EXPECT_EQ(0, sink.bytesLeft());
    EXPECT_EQ(std::string("01234567----"), std::string(storage, 12));

    // Positions past the capacity take nothing.
    sink.resetPosition(20);
    EXPECT_EQ(0u, sink.writeBlock("ab", 2));
    EXPECT_EQ(20, sink.position);
    // The position is kept as set, so the space left goes negative: 8 - 20 = -12.
    EXPECT_EQ(-12, sink.bytesLeft());
    EXPECT_EQ(nullptr, sink.bump(1));
    EXPECT_EQ(std::string("01234567----"), std::string(storage, 12));

    sink.resetPosition(2);
    sink.write("AB", 2);
    EXPECT_EQ(std::string("01AB4567----"), std::string(storage, 12));
    // Hands out the place for three bytes, 4 to 6, for the caller to fill, and moves the position
    // to 7.
    char* slot = static_cast<char*>(sink.bump(3));
    EXPECT_EQ(storage + 4, slot);
    EXPECT_EQ(7, sink.position);
    // One byte is left. Unlike the source's bump, which stops at the end, this one refuses: it
    // returns null and leaves the position alone.
    EXPECT_EQ(nullptr, sink.bump(2));
    EXPECT_EQ(7, sink.position);
    // A fixed buffer can't grow, so the answer is its capacity whatever is asked.
    EXPECT_EQ(8u, sink.reserve(100));
    sink.reset();
    EXPECT_EQ(0, sink.position);

    EXPECT_FATAL_EXACT(
        {
            BufferedSink full(storage, 8);
            full.write("0123456789", 10);
        },
        "Write error");
    // A sink without a buffer is fatal even for writeBlock, which on a full buffer merely returns
    // a smaller count.
    EXPECT_FATAL_EXACT(
        {
            BufferedSink none(nullptr, 0);
            none.writeBlock("x", 1);
        },
        "Failed to allocate output buffer");
}

TEST(BufferedSink, AlignWritesZeros) {
    struct Case {
        int64_t start;
        uint64_t alignment;
        int64_t end;
    };
    // The position goes up to the next multiple: from 5 with alignment 4, three zeros are written
    // and it ends at 8. Alignments 0 and 1 write nothing, nor does a position that already fits.
    const Case cases[] = {{5, 4, 8}, {8, 4, 8}, {5, 0, 5}, {5, 1, 5}, {3, 8, 8}, {0, 16, 0}};
    for (const Case& c : cases) {
        char storage[16];
        memset(storage, '-', sizeof(storage));
        BufferedSink sink(storage, sizeof(storage));
        sink.resetPosition(c.start);
        sink.align(c.alignment);
        EXPECT_EQ(c.end, sink.position) << c.start << "/" << c.alignment;
        std::string expected(16, '-');
        // Zeros are expected only between the old and the new position, so a stray write on either
        // side shows.
        expected.replace(size_t(c.start), size_t(c.end - c.start), size_t(c.end - c.start), '\0');
        EXPECT_EQ(expected, std::string(storage, 16)) << c.start << "/" << c.alignment;
    }
    // Going from 5 to 8 takes three zeros, but a capacity of 6 has room for one.
    EXPECT_FATAL_EXACT(
        {
            char storage[6];
            BufferedSink sink(storage, sizeof(storage));
            sink.resetPosition(5);
            sink.align(8);
        },
        "Write error");
}

TEST(StringSink, GrowsToExactlyTheBytesWritten) {
    StringSink sink;
    EXPECT_TRUE(sink.isEmpty());
    // The allocator stays null until the first write needs memory, when the default one is filled
    // in. The empty sink still gives a readable empty text.
    EXPECT_EQ(nullptr, sink.allocator);
    EXPECT_EQ(0u, sink.string().size);
    EXPECT_STREQ("", sink.string().data);
    sink.write("abcde", 5);
    EXPECT_EQ(static_cast<const char*>(sink.buffer), sink.string().data);
    EXPECT_EQ(5u, sink.string().size);
    EXPECT_EQ(5u, sink.capacity);
    EXPECT_EQ(ylMemory_defaultAllocator(), sink.allocator);
    sink.write("fgh", 3);
    EXPECT_EQ(8u, sink.capacity);
    EXPECT_STREQ("abcdefgh", sink.cString());
    // The terminating NUL needs a byte of its own, so the capacity goes from 8 to 9 while the
    // length stays 8.
    EXPECT_EQ(9u, sink.capacity);
    EXPECT_EQ(8u, sink.length());
    EXPECT_FALSE(sink.isEmpty());
    sink.clear();
    EXPECT_EQ(0u, sink.length());
    // clear only forgets the text and keeps the buffer for reuse. dispose gives the buffer up.
    EXPECT_EQ(9u, sink.capacity);
    sink.dispose();
    EXPECT_EQ(nullptr, sink.buffer);
    EXPECT_EQ(0u, sink.capacity);
}

TEST(StringSink, GrowthGoesThroughTheAllocator) {
    // Growth takes two paths: an allocator that can resize keeps the block where it is, one that
    // can't makes the sink allocate, move the bytes and free the old block.
    for (bool withResize : {true, false}) {
        BumpBacking backing(4096, withResize);
        {
            StringSink sink(&backing.allocator);
            sink.write("abcd", 4);
            void* first = sink.buffer;
            sink.write("efgh", 4);
            if (withResize) {
                EXPECT_EQ(first, sink.buffer) << "resized in place";
                EXPECT_EQ(0, backing.freeCount);
            } else {
                EXPECT_NE(first, sink.buffer);
                EXPECT_EQ(first, backing.lastFreed);
                // The old block has to be returned with the size it had, 4, not with the size of
                // the new one.
                EXPECT_EQ(4u, backing.lastFreeSize);
            }
            EXPECT_STREQ("abcdefgh", sink.cString());
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(sink.buffer) % 16);
        }
        EXPECT_EQ(0, backing.live) << "the destructor releases the buffer";
        // Eight characters and the NUL that cString added.
        EXPECT_EQ(9u, backing.lastFreeSize);
    }
}

TEST(StringSink, ACopySharesTheBufferAndNeverGrowsIt) {
    BumpBacking backing;
    StringSink original(&backing.allocator);
    original.write("abcd", 4);
    int allocations = backing.allocCount;
    {
        // The copy takes over buffer, capacity and position but no allocator. It therefore can't
        // grow or release the buffer, and may be used only while the original still holds it.
        StringSink copy(original);
        EXPECT_EQ(original.buffer, copy.buffer);
        EXPECT_EQ(4u, copy.capacity);
        EXPECT_EQ(4, copy.position);
        EXPECT_EQ(nullptr, copy.allocator);

        // The position is 4 and so is the capacity, so nothing fits. cString fails below for the
        // same reason, since the NUL would be a fifth byte.
        EXPECT_EQ(0u, copy.writeBlock("xy", 2));
        EXPECT_EQ(4u, copy.capacity);
        EXPECT_FATAL_EXACT(copy.write("x", 1), "Write error");
        EXPECT_FATAL_EXACT(copy.cString(), "Write error");

        // Overwriting inside the capacity still works and goes to the shared bytes, so the
        // original reads "aBCd" afterwards, with its own position unchanged.
        copy.resetPosition(1);
        copy.write("BC", 2);
    }
    EXPECT_EQ(allocations, backing.allocCount);
    EXPECT_EQ(0, backing.freeCount) << "the copy releases nothing";
    EXPECT_EQ(4u, original.capacity);
    EXPECT_EQ(4, original.position);
    EXPECT_EQ(std::string("aBCd"), std::string(static_cast<char*>(original.buffer), 4));
}

class MappedSource : public StreamFiles {};

TEST_F(MappedSource, MapsTheWholeFileOrItsStart) {
    std::vector<uint8_t> expected = patternBytes(0, 40000);
    {
        // A size of 0 asks for the whole file, as does the negative one further down. A positive
        // size maps only that many bytes from the start.
        MemoryMappedSource source(path("big").c_str(), 0);
        ASSERT_EQ(40000, source.size());
        uint64_t n = 0;
        const uint8_t* block = source.getBlockPtr(0, &n);
        ASSERT_EQ(40000u, n);
        EXPECT_EQ(source.data, block) << "read in place";
        EXPECT_EQ(0, memcmp(expected.data(), block, 40000));
        uint8_t out[4];
        // Two bytes before the end, so a request for four returns 2, as with any other memory
        // source.
        source.seek(39998);
        EXPECT_EQ(2u, source.readBlock(out, 4));
        EXPECT_EQ(0, memcmp(&expected[39998], out, 2));
        // Closing clears the pointer, the size and the position, so the source looks empty rather
        // than pointing at released memory.
        source.close();
        EXPECT_EQ(nullptr, source.data);
        EXPECT_EQ(0, source.size());
        EXPECT_EQ(0, source.position);
    }
    MemoryMappedSource start(path("big").c_str(), 100);
    EXPECT_EQ(100, start.size());
    EXPECT_EQ(0, memcmp(expected.data(), start.data, 100));

    std::string tenPath = path("ten");
    MemoryMappedSource fromView(yorla::StringViewZ::from(tenPath.c_str()), 4);
    EXPECT_EQ(4, fromView.size());
    EXPECT_EQ(0, memcmp(k_ten, fromView.data, 4));

    MemoryMappedSource later;
    EXPECT_EQ(0, later.size());
    later.open(path("ten").c_str(), -5);
    EXPECT_EQ(10, later.size());
    EXPECT_EQ(0, memcmp(k_ten, later.data, 10));
}

// Pages past a file's end fault when read: asked for more than the file
// holds, the source holds the file, and reading past it is a short read.
TEST_F(MappedSource, AskedForMoreThanTheFileHoldsMapsTheFile) {
    struct Case {
        const char* file;
        int64_t asked;
        int64_t size;
    } cases[] = {{"ten", 9, 9}, {"ten", 10, 10}, {"ten", 11, 10}, {"ten", 1 << 20, 10},
                 {"big", 40001, 40000}, {"empty", 4096, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.asked));
        MemoryMappedSource source(path(c.file).c_str(), c.asked);
        ASSERT_EQ(c.size, source.size());
        // Eight bytes more than the source holds, so the read asks past the end and must come back
        // short.
        std::vector<uint8_t> out(size_t(c.size) + 8);
        EXPECT_EQ(uint64_t(c.size), source.readBlock(out.data(), out.size()));
        EXPECT_TRUE(source.eof());
    }
}

TEST_F(MappedSource, EmptyFileOpensWithSizeZero) {
    int32_t runtimePages = 0;
    int32_t systemPages = 0;
    // The count before opening is the baseline. It must be the same while the source is open,
    // which shows that an empty file takes no mapping.
    ylMemory_mappedPages(&runtimePages, &systemPages);
    {
        MemoryMappedSource source(path("empty").c_str(), 0);
        EXPECT_EQ(0, source.size());
        // The data pointer is not null but points at a shared empty text.
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(ylMemory_emptyText), source.data);
        EXPECT_TRUE(source.eof());
        char out[1];
        EXPECT_EQ(0u, source.readBlock(out, 1));
        int32_t nowRuntime = 0;
        ylMemory_mappedPages(&nowRuntime, &systemPages);
        EXPECT_EQ(runtimePages, nowRuntime) << "nothing is mapped";
    }
    // A directory and a missing file both fail, each with its own number, and the message ends
    // with the path.
    EXPECT_FATAL_EXACT(MemoryMappedSource(path("dir").c_str(), 0),
                       "Couldn't map file to memory (4) (in " + path("dir") + ")");
    EXPECT_FATAL_EXACT(MemoryMappedSource(path("missing").c_str(), 0),
                       "Couldn't map file to memory (1) (in " + path("missing") + ")");
}

} // namespace
