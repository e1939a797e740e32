/*
 * Exercises a strided memory buffer and the process-wide counter of bytes held by such buffers.
 * Each test that checks memory reads the counter first and compares later readings with that start
 * value, so memory held elsewhere does not disturb it. A byte pattern written before a resize,
 * copy or load shows afterwards which bytes survived. Inner scopes end a buffer's life in
 * mid-test, so that the destructor's effect on the counter can be checked as well.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "stream_test_support.h"
#include "yl_core/strided_buffer.h"

namespace {

using yorla::Buffer;
using yorla::s_sizeOfAllBuffers;

uint64_t total() {
    return s_sizeOfAllBuffers.load();
}

// Reads the 8-byte header that bufferAllocate leaves 16 bytes ahead of the data. The buffer must
// hold such a block: with null data or adopted memory this would read outside it.
uint64_t roundedSizeOf(const Buffer& buffer) {
    uint64_t header;
    memcpy(&header, buffer.data - 16, sizeof(header));
    return header;
}

void fill(Buffer& buffer) {
    for (uint64_t i = 0; i < buffer.size; ++i) {
        // As 7 is odd, the low byte repeats only after 256 steps, so data shifted by a few bytes
        // does not pass for the original.
        buffer.data[i] = uint8_t(i * 7 + 1);
    }
}

bool holdsFill(const Buffer& buffer, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        if (buffer.data[i] != uint8_t(i * 7 + 1)) {
            return false;
        }
    }
    return true;
}

TEST(Buffer, BlocksAndTheTotal) {
    uint64_t before = total();
    {
        // 10 elements of 12 bytes are 120 bytes, which round up to the next multiple of 16, 128.
        // The counter takes that rounded size and leaves the header out.
        Buffer buffer(10, 12);
        EXPECT_EQ(120u, buffer.size);
        EXPECT_EQ(12u, buffer.stride);
        EXPECT_EQ(10u, buffer.count());
        EXPECT_EQ(1, buffer.owns);
        EXPECT_EQ(128u, roundedSizeOf(buffer));
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(buffer.data) % 16);
        EXPECT_EQ(before + 128, total());
    }
    EXPECT_EQ(before, total());

    struct Case {
        uint64_t size;
        uint64_t rounded;
    };
    // The rounding is (size + 15) & ~15: 17 gives 32 and 16 stays 16. Size 0 counts nothing, yet
    // still yields a pointer with a readable header.
    for (Case c : {Case{1, 16}, Case{16, 16}, Case{17, 32}, Case{0, 0}}) {
        void* data = Buffer::bufferAllocate(c.size, 16);
        uint64_t header;
        memcpy(&header, static_cast<uint8_t*>(data) - 16, sizeof(header));
        EXPECT_EQ(c.rounded, header) << c.size;
        EXPECT_EQ(before + c.rounded, total()) << c.size;
        Buffer::bufferDeallocate(data);
        EXPECT_EQ(before, total()) << c.size;
    }
    // A wider alignment moves the pointer but not the rounding: 40 bytes count as 48, not 64.
    void* wide = Buffer::bufferAllocate(40, 64);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(wide) % 64);
    EXPECT_EQ(before + 48, total());
    Buffer::bufferDeallocate(wide);
    EXPECT_EQ(before, total());

    Buffer empty;
    EXPECT_EQ(0u, empty.size);
    EXPECT_EQ(1u, empty.stride);
    EXPECT_EQ(nullptr, empty.data);
    Buffer none(0, 12);
    EXPECT_EQ(nullptr, none.data);
    EXPECT_EQ(0, none.owns);
    EXPECT_EQ(before, total());
    Buffer strideless;
    // A zero stride, set directly here, must give a count of 0 instead of a division by zero.
    strideless.stride = 0;
    EXPECT_EQ(0u, strideless.count());

    // 2^62 elements of 8 bytes overflow 64 bits, and the size is then reported as UINT64_MAX. The
    // expected total wraps too: before + UINT64_MAX is before - 1.
    EXPECT_FATAL_EXACT(
        Buffer(uint64_t(1) << 62, 8),
        "Failed to allocate 18446744073709551615 bytes of buffer memory. Size of all buffers: " +
            std::to_string(before + UINT64_MAX));
}

TEST(Buffer, ResizeKeepingContents) {
    struct Case {
        uint64_t from;
        uint64_t to;
        uint64_t kept;
    };
    // The cases shrink, grow, keep the size, start empty and end empty. The kept count is the
    // smaller of the two sizes; bytes past it are not checked after growing.
    const Case cases[] = {{120, 60, 60}, {60, 120, 60}, {120, 120, 120}, {0, 40, 0}, {40, 0, 0}};
    uint64_t before = total();
    for (const Case& c : cases) {
        Buffer buffer;
        buffer.resizeAndLoseContents(c.from);
        fill(buffer);
        const uint8_t* old = buffer.data;
        buffer.resizeAndKeepContents(c.to);
        EXPECT_EQ(c.to, buffer.size) << c.from << "->" << c.to;
        EXPECT_TRUE(holdsFill(buffer, c.kept)) << c.from << "->" << c.to;
        EXPECT_EQ(0, buffer.m_lock) << c.from << "->" << c.to;
        if (c.from == c.to) {
            EXPECT_EQ(old, buffer.data) << "the same size changes nothing";
        }
        if (c.to == 0) {
            EXPECT_EQ(nullptr, buffer.data);
        }
        // Only the new block may be counted here, so the old one must be gone already: 120 to 60
        // leaves 64, and 0 to 40 leaves 48.
        EXPECT_EQ(before + ((c.to + 15) & ~uint64_t(15)), total()) << c.from << "->" << c.to;
    }
    EXPECT_EQ(before, total());
}

TEST(Buffer, StrideChangesKeepTheElementCount) {
    uint64_t before = total();
    Buffer buffer(10, 12);
    buffer.setStride(12);
    EXPECT_EQ(120u, buffer.size);
    // The ten elements stay, so the size becomes 10 * 16 = 160, already a multiple of 16.
    buffer.setStride(16);
    EXPECT_EQ(160u, buffer.size);
    EXPECT_EQ(10u, buffer.count());
    EXPECT_EQ(160u, roundedSizeOf(buffer));
    EXPECT_EQ(before + 160, total());

    Buffer small;
    small.resizeAndLoseContents(8);
    // Writing the field directly leaves 8 bytes under a stride of 12, which is 8 / 12 = 0 whole
    // elements.
    small.stride = 12;
    const uint8_t* held = small.data;
    small.setStride(16);
    EXPECT_EQ(8u, small.size) << "less than one element: only the stride changes";
    EXPECT_EQ(16u, small.stride);
    EXPECT_EQ(held, small.data);
    Buffer empty;
    empty.setStride(4);
    EXPECT_EQ(0u, empty.size);
    EXPECT_EQ(4u, empty.stride);
    EXPECT_EQ(nullptr, empty.data);
}

TEST(Buffer, AdoptedMemoryIsNeverReleased) {
    uint64_t before = total();
    uint8_t foreign[32] = {};
    {
        Buffer buffer(4, 4);
        buffer.setData(foreign, sizeof(foreign), false);
        EXPECT_EQ(before, total()) << "the owned block went first";
        EXPECT_EQ(foreign, buffer.data);
        EXPECT_EQ(32u, buffer.size);
        EXPECT_EQ(4u, buffer.stride);
        EXPECT_EQ(0, buffer.owns);
        // The pointer is the one already held, so the size 8 and the ownership flag are both
        // ignored. Taking ownership here would make the buffer release a stack array.
        buffer.setData(foreign, 8, true);
        EXPECT_EQ(32u, buffer.size) << "the same data changes nothing";
        EXPECT_EQ(0, buffer.owns);

        // This block comes from bufferAllocate, so the buffer can own it and release it at the end
        // of the scope. Its 24 bytes count as 32; the foreign array was never counted.
        void* block = Buffer::bufferAllocate(24, 16);
        buffer.setData(block, 24, true);
        EXPECT_EQ(before + 32, total());
    }
    EXPECT_EQ(before, total());
}

TEST(Buffer, LockStateBookkeeping) {
    Buffer buffer(4, 8);
    // Element 2 at stride 8 lies at byte 16. Each read lock adds 4 to m_lock, so the nested one
    // below brings it to 8 and each release takes 4 off.
    EXPECT_EQ(buffer.data + 16, buffer.lock(Buffer::LockRead, 2, 1));
    buffer.lockInternal(Buffer::LockRead);
    EXPECT_EQ(8, buffer.m_lock);
    buffer.unlockRead();
    EXPECT_EQ(4, buffer.m_lock);
    buffer.unlock();
    EXPECT_EQ(0, buffer.m_lock);

    EXPECT_EQ(buffer.data, buffer.lockInternal(Buffer::LockWrite));
    EXPECT_EQ(1, buffer.m_lock);
    buffer.unlock();
    EXPECT_EQ(0, buffer.m_lock);
    // The last argument replaces the buffer's stride of 8 for this call: 3 * 5 = 15.
    EXPECT_EQ(buffer.data + 15, buffer.lockInternal(Buffer::LockRestore, 3, 0, 5));
    EXPECT_EQ(3, buffer.m_lock);
    buffer.unlock();
    EXPECT_EQ(0, buffer.m_lock);
}

TEST(Buffer, CopiesAndLoads) {
    uint64_t before = total();
    Buffer source(5, 4);
    fill(source);
    Buffer copy(source);
    EXPECT_NE(source.data, copy.data);
    EXPECT_EQ(20u, copy.size);
    EXPECT_EQ(4u, copy.stride);
    EXPECT_TRUE(holdsFill(copy, 20));
    EXPECT_EQ(0, source.m_lock);
    // Source and copy each hold 20 bytes, rounded to 32, which makes 64.
    EXPECT_EQ(before + 64, total());

    Buffer loaded(1, 1);
    loaded.stride = 2;
    loaded.loadBuffer(source);
    EXPECT_EQ(20u, loaded.size);
    EXPECT_EQ(2u, loaded.stride) << "a load keeps the stride";
    EXPECT_TRUE(holdsFill(loaded, 20));
    EXPECT_EQ(0, loaded.m_lock);
    loaded.loadInternal(loaded);
    EXPECT_TRUE(holdsFill(loaded, 20)) << "loading itself changes nothing";
    // The source lies in the block being replaced, so its bytes must be read before that block is
    // released.
    loaded.loadInternal(loaded.data + 4, 8);
    EXPECT_EQ(8u, loaded.size);
    EXPECT_EQ(0, memcmp(source.data + 4, loaded.data, 8)) << "a source inside the old block";
    loaded.loadInternal(nullptr, 0);
    EXPECT_EQ(nullptr, loaded.data);
    EXPECT_EQ(0u, loaded.size);

    Buffer emptyCopy(Buffer{});
    EXPECT_EQ(nullptr, emptyCopy.data);
}

TEST(Buffer, StridedLoads) {
    // Four 6-byte source elements; 2 bytes at offset 1 of each go to
    // destination elements of 3 bytes from offset 2.
    const uint8_t source[24] = {0,  1,  2,  3,  4,  5,  10, 11, 12, 13, 14, 15,
                                20, 21, 22, 23, 24, 25, 30, 31, 32, 33, 34, 35};
    const uint8_t expected[16] = {9, 9, 1, 2, 9, 11, 12, 9, 21, 22, 9, 31, 32, 9, 9, 9};
    Buffer buffer(16, 1);
    memset(buffer.data, 9, 16);
    // Source bytes 1-2, 7-8, 13-14 and 19-20 land at 2-3, 5-6, 8-9 and 11-12. The nines in between
    // and after must survive, and the size stays 16.
    buffer.loadInternal(source, 4, 6, 3, 2, 1, 2);
    EXPECT_EQ(0, memcmp(expected, buffer.data, 16));
    EXPECT_EQ(16u, buffer.size);
    EXPECT_EQ(0, buffer.m_lock);

    Buffer interleaved(4, 3);
    memset(interleaved.data, 9, 12);
    // No destination stride is passed: the buffer's own stride of 3 places the pairs at bytes 0,
    // 3, 6 and 9.
    interleaved.loadInterleavedArray(source, 4, 6, 2, 1, 0);
    const uint8_t expectedInterleaved[12] = {1, 2, 9, 11, 12, 9, 21, 22, 9, 31, 32, 9};
    EXPECT_EQ(0, memcmp(expectedInterleaved, interleaved.data, 12));
}

} // namespace
