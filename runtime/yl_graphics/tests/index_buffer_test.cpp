/*
 * Checks that buffers of 1, 2 or 4 byte indices are reversed, counted, widened, joined, printed
 * and saved with exact results, and that the primitives walked out of them match. A typical test
 * fills a buffer with setIndices, runs one operation and reads the bytes back with indicesOf, so
 * the two helpers have to agree on byte order. Many tests then expect m_lock to be 0: a live
 * PrimitiveIterator raises it, and its destruction has to bring it back down. PrimitiveGenerator
 * stands apart, since it computes indices from a primitive number and takes no buffer.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fatal_capture.h"
#include "geometry_test_support.h"
#include "s11n_test_support.h"
#include "yl_core/s11n_binary.h"
#include "yl_graphics/index_buffer.h"
#include "yl_graphics/primitive_iterator.h"

using namespace yorla;

namespace {

using Indices = std::vector<uint32_t>;
using Triangle = std::array<uint32_t, 3>;
using Line = std::array<uint32_t, 2>;

constexpr PrimitiveType k_list = PrimitiveType::TriangleList;
constexpr PrimitiveType k_strip = PrimitiveType::TriangleStrip;
constexpr PrimitiveType k_fan = PrimitiveType::TriangleFan;
constexpr PrimitiveType k_lines = PrimitiveType::LineList;
constexpr PrimitiveType k_lineStrip = PrimitiveType::LineStrip;
constexpr PrimitiveType k_points = PrimitiveType::PointList;
// 11 lies between the accepted values 10 and 12, so it reaches the fallback for an unknown type,
// which gives zero primitives and leaves indices alone.
constexpr PrimitiveType k_invalid = PrimitiveType(11);

// Little-endian values of the stride's width.
std::string packed(const Indices& values, uint64_t stride) {
    std::string bytes;
    for (uint32_t v : values) {
        for (uint64_t b = 0; b < stride; ++b) {
            // Lowest byte first, and bytes above the stride are dropped: 1000 (0x03E8) at stride 2
            // becomes E8 03. Values given to a test must therefore fit its stride, or they won't
            // read back equal.
            bytes.push_back(char(uint8_t(v >> (8 * b))));
        }
    }
    return bytes;
}

// Writes type, stride and bytes straight into the fields, replacing what the buffer held. start
// and count are not touched, so a test that sets them keeps them over a second call.
void setIndices(IndexBuffer& target, PrimitiveType type, const Indices& values, uint64_t stride) {
    target.primitiveType = type;
    target.buffer.stride = stride;
    std::string bytes = packed(values, stride);
    target.buffer.resizeBufferImpl(bytes.size());
    // An empty list still resizes the buffer to 0 bytes but skips the copy, because memcpy must
    // not be given a null pointer even for zero bytes.
    if (!bytes.empty()) {
        memcpy(target.buffer.data, bytes.data(), bytes.size());
    }
}

// Reverses packed, so it holds for strides 1 to 4: a stride of 0 would never advance the loop, and
// one above 4 would shift past the 32 bits of v. Bytes at the end that don't fill a whole index
// are ignored.
Indices indicesOf(const IndexBuffer& source) {
    std::string bytes(reinterpret_cast<const char*>(source.buffer.data), source.buffer.size);
    Indices values;
    uint64_t stride = source.buffer.stride;
    for (uint64_t at = 0; at + stride <= bytes.size(); at += stride) {
        uint32_t v = 0;
        for (uint64_t b = 0; b < stride; ++b) {
            // The cast to uint8_t comes before the widening because char may be signed: 0xE8 would
            // otherwise become 0xFFFFFFE8 and set the upper bytes of v.
            v |= uint32_t(uint8_t(bytes[at + b])) << (8 * b);
        }
        values.push_back(v);
    }
    return values;
}

TEST(IndexBufferTest, NewBuffer) {
    IndexBuffer indices(DisplayBufferUsage::Stream);
    EXPECT_EQ(indices.referenceCount, 0u);
    EXPECT_EQ(indices.buffer.size, 0u);
    EXPECT_EQ(indices.buffer.stride, 2u);
    EXPECT_EQ(indices.buffer.data, nullptr);
    EXPECT_EQ(indices.usage, DisplayBufferUsage::Stream);
    // ReadsNothingPastTheData depends on this default: its second buffer never sets a type and is
    // still walked as a triangle list.
    EXPECT_EQ(indices.primitiveType, k_list);
    EXPECT_EQ(indices.start, 0u);
    EXPECT_EQ(indices.count, -1);
}

TEST(IndexBufferTest, PrimitiveTypes) {
    for (int value : {9, 10, 12, 17, 18, 33}) {
        EXPECT_TRUE(isValidPrimitiveType(value)) << value;
    }
    // 256 + 9 catches a check that first narrows the value to a byte, where it would turn into the
    // valid 9.
    for (int value : {0, 8, 11, 16, 19, 32, 34, -1, 255, 256 + 9}) {
        EXPECT_FALSE(isValidPrimitiveType(value)) << value;
    }
    // Lists divide and drop the remainder, so 7 indices give 2 triangles. Strips and fans give n -
    // 2 and line strips n - 1; the rows with fewer indices pin the result at 0, where an unsigned
    // subtraction would wrap to a huge count.
    struct Count {
        PrimitiveType type;
        uint64_t n, primitives;
    } counts[] = {
        {k_list, 0, 0},      {k_list, 7, 2},      {k_lines, 5, 2},     {k_points, 4, 4},   {k_strip, 5, 3},
        {k_strip, 2, 0},     {k_strip, 1, 0},     {k_strip, 0, 0},     {k_fan, 3, 1},      {k_fan, 1, 0},
        {k_lineStrip, 3, 2}, {k_lineStrip, 1, 0}, {k_lineStrip, 0, 0}, {k_invalid, 9, 0},
    };
    for (const Count& c : counts) {
        EXPECT_EQ(calculatePrimitiveCount(c.type, c.n), c.primitives) << int(c.type) << " " << c.n;
    }
    // The way back from primitives to indices: 2 triangles need 6 indices in a list but 4 in a
    // strip or fan, and 2 lines need 4 in a list but 3 in a line strip.
    struct Vertices {
        PrimitiveType type;
        uint64_t p, n;
    } vertices[] = {
        {k_list, 2, 6}, {k_lines, 2, 4}, {k_points, 2, 2}, {k_strip, 2, 4},
        {k_fan, 2, 4},  {k_lineStrip, 2, 3}, {k_invalid, 2, 0},
    };
    for (const Vertices& c : vertices) {
        EXPECT_EQ(calculateVertexCount(c.type, c.p), c.n) << int(c.type);
    }
}

// Reversal turns the winding around. Lists swap the outer indices inside each primitive and keep
// the primitives in order, while strips are reversed as a whole. A fan keeps its first index,
// which its triangles share, and reverses the rest: {0, 1, 2, 3, 4} becomes {0, 4, 3, 2, 1}.
TEST(IndexBufferTest, Reverse) {
    struct Case {
        PrimitiveType type;
        Indices before, after;
    };
    const Case cases[] = {
        {k_list, {0, 1, 2, 2, 1, 3}, {2, 1, 0, 3, 1, 2}},
        {k_lines, {0, 1, 1, 2}, {1, 0, 2, 1}},
        {k_strip, {0, 1, 2, 3}, {3, 2, 1, 0}},
        {k_lineStrip, {0, 1, 2}, {2, 1, 0}},
        {k_fan, {0, 1, 2, 3, 4}, {0, 4, 3, 2, 1}},
        {k_points, {0, 1, 2}, {0, 1, 2}},
        // A trailing partial primitive stays as it is.
        {k_list, {0, 1, 2, 3, 4}, {2, 1, 0, 3, 4}},
        {k_lines, {0, 1, 2}, {1, 0, 2}},
        {k_strip, {5}, {5}},
        {k_fan, {5}, {5}},
        {k_fan, {5, 6}, {5, 6}},
        {k_invalid, {0, 1, 2}, {0, 1, 2}},
        {k_list, {}, {}},
        {k_strip, {}, {}},
        {k_fan, {}, {}},
    };
    for (uint64_t stride : {1, 2, 4}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " stride " << stride << " n "
                                            << c.before.size());
            IndexBuffer indices(DisplayBufferUsage::Immutable);
            // Wide values where the stride holds them.
            Indices before = c.before;
            Indices after = c.after;
            // The offset pushes values beyond the next narrower stride: 100000 needs more than 16
            // bits and 1000 more than 8. A swap that moved just part of an index would then show
            // up. At stride 1 there is no such room, so nothing is added.
            uint32_t high = stride == 4 ? 100000 : stride == 2 ? 1000 : 0;
            for (uint32_t& v : before) {
                v += high;
            }
            for (uint32_t& v : after) {
                v += high;
            }
            setIndices(indices, c.type, before, stride);
            indices.reverse();
            EXPECT_EQ(indicesOf(indices), after);
            EXPECT_EQ(indices.buffer.m_lock, 0);
            // A second reversal has to restore the input, including the rows whose leftover
            // indices stayed in place.
            indices.reverse();
            EXPECT_EQ(indicesOf(indices), before);
        }
    }
    // Other strides leave the bytes alone.
    IndexBuffer odd(DisplayBufferUsage::Immutable);
    setIndices(odd, k_strip, {1, 2, 3}, 3);
    odd.reverse();
    EXPECT_EQ(indicesOf(odd), (Indices{1, 2, 3}));
}

// Strips are counted by their contents and not just their length, because repeated indices are how
// strips get stitched together. A window is dropped when two of its three indices are equal, also
// when they aren't neighbours, as in (0, 1, 0).
TEST(IndexBufferTest, PrimitiveCount) {
    struct Case {
        PrimitiveType type;
        Indices values;
        uint64_t primitives;
    };
    const Case cases[] = {
        // The windows (1, 2, 2) and (2, 2, 3) are degenerate.
        {k_strip, {0, 1, 2, 2, 3, 4}, 2},
        {k_strip, {0, 1, 2, 3}, 2},
        {k_strip, {0, 1, 0}, 0},
        {k_strip, {7}, 0},
        {k_strip, {7, 8}, 0},
        {k_list, {0, 1, 2, 3, 4, 5, 6}, 2},
        {k_list, {0, 0, 0}, 1}, // degenerate list triangles still count
        {k_fan, {0, 1, 2, 3}, 2},
        {k_lines, {0, 1, 2}, 1},
        {k_invalid, {0, 1, 2, 3}, 0},
        {k_list, {}, 0},
    };
    for (const Case& c : cases) {
        for (uint64_t stride : {1, 2, 4}) {
            IndexBuffer indices(DisplayBufferUsage::Immutable);
            setIndices(indices, c.type, c.values, stride);
            EXPECT_EQ(indices.primitiveCount(), c.primitives) << int(c.type) << " n " << c.values.size();
            EXPECT_EQ(indices.buffer.m_lock, 0);
        }
    }
    // Fewer bytes than one index.
    IndexBuffer partial(DisplayBufferUsage::Immutable);
    partial.primitiveType = k_points;
    partial.buffer.stride = 4;
    // 3 bytes at stride 4 hold 0 whole indices. The bytes are never filled in, and the count must
    // come out as 0 without depending on them.
    partial.buffer.resizeBufferImpl(3);
    EXPECT_EQ(partial.primitiveCount(), 0u);
}

TEST(IndexBufferTest, SetMinimumStride) {
    struct Case {
        // The step lies at the 16-bit limit: 65535 keeps 2 bytes per index and 65536 moves to 4.
        uint64_t n, stride;
    } cases[] = {{0, 2}, {65535, 2}, {65536, 4}, {1u << 31, 4}};
    for (const Case& c : cases) {
        IndexBuffer indices(DisplayBufferUsage::Immutable);
        setIndices(indices, k_list, {1, 2, 3}, 2);
        indices.setMinimumStride(c.n);
        EXPECT_EQ(indices.buffer.stride, c.stride) << c.n;
        // Widening keeps the number of indices, so the three take 6 bytes at stride 2 and 12 at
        // stride 4.
        EXPECT_EQ(indices.buffer.size, 3 * c.stride) << c.n;
    }
}

// One join with its expected outcome. Each part has a stride of its own because the result takes
// the wider of the two: 2 with 4 gives 4, and 1 with 2 gives 2.
struct ConnectCase {
    const char* name;
    PrimitiveType type;
    Indices first;
    uint64_t firstStride;
    Indices second;
    uint64_t secondStride;
    Indices joined;
    uint64_t joinedStride;
};

TEST(IndexBufferTest, Connect) {
    // Two strips are stitched by repeating the last index of the first and the first index of the
    // second, so {0, 1, 2} and {5, 6, 7} gain 2, 5 in the middle. The windows over the seam, (1,
    // 2, 2), (2, 2, 5), (2, 5, 5) and (5, 5, 6), are degenerate and add no triangle. If either
    // part is empty there is nothing to bridge and no index is added. Lists are simply appended,
    // leftover indices included.
    const ConnectCase cases[] = {
        {"strips", k_strip, {0, 1, 2}, 2, {5, 6, 7}, 2, {0, 1, 2, 2, 5, 5, 6, 7}, 2},
        {"lists", k_list, {0, 1, 2}, 2, {3, 4, 5, 5, 4, 3}, 2, {0, 1, 2, 3, 4, 5, 5, 4, 3}, 2},
        {"wider second", k_strip, {1, 2, 3}, 2, {70000, 70001, 70002}, 4, {1, 2, 3, 3, 70000, 70000, 70001, 70002}, 4},
        {"wider first", k_list, {70000, 1, 2}, 4, {200, 201, 202}, 1, {70000, 1, 2, 200, 201, 202}, 4},
        {"narrow strips", k_strip, {1, 2, 3}, 1, {4, 5, 6}, 2, {1, 2, 3, 3, 4, 4, 5, 6}, 2},
        {"empty first strip", k_strip, {}, 2, {5, 6, 7}, 2, {5, 6, 7}, 2},
        {"empty second strip", k_strip, {0, 1, 2}, 4, {}, 2, {0, 1, 2}, 4},
        {"empty strips", k_strip, {}, 2, {}, 2, {}, 2},
        {"partial list", k_list, {0, 1, 2, 3}, 2, {4, 5, 6}, 2, {0, 1, 2, 3, 4, 5, 6}, 2},
    };
    for (const ConnectCase& c : cases) {
        SCOPED_TRACE(c.name);
        IndexBuffer first(DisplayBufferUsage::Immutable);
        IndexBuffer second(DisplayBufferUsage::Immutable);
        IndexBuffer out(DisplayBufferUsage::Immutable);
        setIndices(first, c.type, c.first, c.firstStride);
        // The second part is marked as points on purpose: the result must take its type from the
        // first part alone.
        setIndices(second, k_points, c.second, c.secondStride);
        // out starts with another type, stride and length, so anything left over from before the
        // join would fail the checks.
        setIndices(out, k_fan, {9, 9, 9, 9, 9}, 1);
        first.connect(second, out);
        EXPECT_EQ(out.primitiveType, c.type);
        EXPECT_EQ(out.buffer.stride, c.joinedStride);
        EXPECT_EQ(indicesOf(out), c.joined);
        EXPECT_EQ(indicesOf(first), c.first);
        EXPECT_EQ(indicesOf(second), c.second);
        EXPECT_EQ(first.buffer.m_lock + second.buffer.m_lock + out.buffer.m_lock, 0);

        // out may be one of the parts.
        first.connect(second, first);
        // This requires the old indices of first to be read before its storage is replaced by the
        // longer, possibly wider result.
        EXPECT_EQ(indicesOf(first), c.joined);
    }
}

// Joining is done for triangle lists and triangle strips. For these four types out receives the
// type and the common stride, but no indices from either part.
TEST(IndexBufferTest, ConnectOtherTypesSetOnlyTypeAndStride) {
    for (PrimitiveType type : {k_lines, k_lineStrip, k_points, k_fan}) {
        IndexBuffer first(DisplayBufferUsage::Immutable);
        IndexBuffer second(DisplayBufferUsage::Immutable);
        IndexBuffer out(DisplayBufferUsage::Immutable);
        setIndices(first, type, {0, 1}, 2);
        setIndices(second, type, {2, 3}, 2);
        setIndices(out, k_list, {7, 8, 9}, 2);
        first.connect(second, out);
        EXPECT_EQ(out.primitiveType, type);
        EXPECT_EQ(indicesOf(out), (Indices{7, 8, 9}));
        // A wider stride reallocates out for its index count.
        setIndices(second, type, {2, 3}, 4);
        first.connect(second, out);
        EXPECT_EQ(out.buffer.stride, 4u);
        // The three indices out already had, at 4 bytes each. Just the size is checked here, not
        // the values after widening.
        EXPECT_EQ(out.buffer.size, 12u);
    }
    // A stride that holds no index leaves out alone.
    IndexBuffer first(DisplayBufferUsage::Immutable);
    IndexBuffer second(DisplayBufferUsage::Immutable);
    IndexBuffer out(DisplayBufferUsage::Immutable);
    setIndices(first, k_strip, {0, 1, 2}, 3);
    setIndices(second, k_strip, {3, 4, 5}, 2);
    setIndices(out, k_fan, {7, 8, 9}, 2);
    first.connect(second, out);
    // Both orders are tried, so the unusable stride of 3 is met once in the second part and once
    // in the first.
    second.connect(first, out);
    EXPECT_EQ(out.primitiveType, k_fan);
    EXPECT_EQ(indicesOf(out), (Indices{7, 8, 9}));
}

std::string dump(const IndexBuffer& indices) {
    StringWriter writer;
    writer << indices;
    // The text is copied into a string of its own because the writer, which is destroyed on
    // return, may own the characters.
    return std::string(writer.cString());
}

TEST(IndexBufferTest, TextDump) {
    IndexBuffer indices(DisplayBufferUsage::Immutable);
    setIndices(indices, k_list, {0, 1, 2}, 2);
    EXPECT_EQ(dump(indices), "type = trianglelist\n"
                             "indices = 3\n"
                             "stride = 2\n"
                             "primitives = 1\n"
                             "minimum = 0\n"
                             "maximum = 2\n"
                             "start = 0\n"
                             "count = -1\n"
                             "0: 0\n"
                             "1: 1\n"
                             "2: 2\n");
    EXPECT_EQ(indices.buffer.m_lock, 0);

    setIndices(indices, k_strip, {70000, 5, 5, 6}, 4);
    indices.start = 1;
    indices.count = 2;
    // Both windows, (70000, 5, 5) and (5, 5, 6), are degenerate, hence 0 primitives. The minimum,
    // maximum and listing cover the four stored indices, even though start and count select a part
    // of them.
    EXPECT_EQ(dump(indices), "type = trianglestrip\nindices = 4\nstride = 4\nprimitives = 0\nminimum = 5\n"
                             "maximum = 70000\nstart = 1\ncount = 2\n0: 70000\n1: 5\n2: 5\n3: 6\n");

    IndexBuffer empty(DisplayBufferUsage::Immutable);
    empty.primitiveType = PrimitiveType(200);
    // With no indices the minimum and maximum are printed as 0, and an unknown type gets a word
    // instead of its number.
    EXPECT_EQ(dump(empty), "type = unknown\nindices = 0\nstride = 2\nprimitives = 0\nminimum = 0\nmaximum = 0\n"
                           "start = 0\ncount = -1\n");
}

// Pins the saved layout byte by byte; a change here means that chunks already written can't be
// read the same way. The stride takes one byte, so the count and the indices after it are not
// aligned.
TEST(IndexBufferTest, Chunk) {
    IndexBuffer indices(DisplayBufferUsage::Immutable);
    setIndices(indices, k_list, {0, 1, 2}, 2);
    indices.start = 3; // not stored
    RecordingSink sink;
    BinaryS11nToken token;
    saveIndexBuffer(sink, token, indices);
    // Identifier at 0, type at 8, stride at 12, count at 13, indices from 17.
    FixtureBytes expected;
    expected.u64(0x1729e66810c3b12aull);
    EXPECT_EQ(expected.at(), 8u);
    expected.u32(9);
    EXPECT_EQ(expected.at(), 12u);
    expected.u8(2);
    expected.u32(3);
    EXPECT_EQ(expected.at(), 17u);
    expected.u16(0).u16(1).u16(2);
    // 17 bytes ahead of the indices plus 3 indices of 2 bytes.
    EXPECT_EQ(sink.bytes.size(), 23u);
    EXPECT_EQ(sink.bytes, expected.bytes);
    EXPECT_EQ(indices.buffer.m_lock, 0);

    setIndices(indices, k_lineStrip, {70000, 3}, 4);
    RecordingSink wide;
    saveIndexBuffer(wide, token, indices);
    FixtureBytes wideExpected;
    // The indices are written at the buffer's own stride, here 4 bytes each, so 70000 survives
    // whole.
    wideExpected.u64(0x1729e66810c3b12aull).u32(18).u8(4).u32(2).u32(70000).u32(3);
    EXPECT_EQ(wide.bytes, wideExpected.bytes);
}

// Every primitive in order, as a caller walks them with triangle or line.
template <size_t N> std::vector<std::array<uint32_t, N>> walk(const IndexBuffer& indices) {
    std::vector<std::array<uint32_t, N>> out;
    // The iterator keeps the buffer locked while it lives, so the lock is gone again once walk has
    // returned.
    PrimitiveIterator it(indices);
    while (it.cursor != it.end) {
        std::array<uint32_t, N> primitive{};
        if constexpr (N == 3) {
            it.triangle(primitive.data());
        } else {
            it.line(primitive.data());
        }
        // Reading skips degenerate primitives and can run into the end, in which case primitive
        // holds the last degenerate one. The cursor therefore has to be looked at again before the
        // result is kept.
        if (it.cursor == it.end) {
            break;
        }
        out.push_back(primitive);
        it.next();
    }
    return out;
}

std::vector<Triangle> triangles(const IndexBuffer& indices) {
    return walk<3>(indices);
}

std::vector<Line> lines(const IndexBuffer& indices) {
    return walk<2>(indices);
}

// In a strip, triangles at odd positions come out backwards so that their winding agrees with the
// even ones: {0, 1, 2, 3} gives (0, 1, 2) and (3, 2, 1). Degenerate list triangles are skipped
// here although primitiveCount counts them, so the two numbers can differ.
TEST(PrimitiveIteratorTest, Triangles) {
    struct Case {
        PrimitiveType type;
        Indices values;
        std::vector<Triangle> triangles;
    };
    const Case cases[] = {
        {k_strip, {0, 1, 2, 3}, {{0, 1, 2}, {3, 2, 1}}},
        {k_strip, {0, 1, 2, 3, 4}, {{0, 1, 2}, {3, 2, 1}, {2, 3, 4}}},
        // (2, 2, 1) and (2, 2, 3) are skipped; the odd triangle after them is read backwards.
        {k_strip, {0, 1, 2, 2, 3, 4}, {{0, 1, 2}, {4, 3, 2}}},
        {k_fan, {0, 1, 2, 3}, {{0, 1, 2}, {0, 2, 3}}},
        {k_fan, {4, 1, 2, 3, 5}, {{4, 1, 2}, {4, 2, 3}, {4, 3, 5}}},
        {k_list, {0, 0, 1, 2, 3, 4}, {{2, 3, 4}}},
        {k_list, {0, 1, 2, 3}, {{0, 1, 2}}}, // the partial triangle is not read
        {k_strip, {0, 1}, {}},
        {k_fan, {0, 1}, {}},
        {k_list, {}, {}},
        {k_invalid, {0, 1, 2}, {}},
    };
    for (const Case& c : cases) {
        for (uint64_t stride : {1, 2, 4}) {
            IndexBuffer indices(DisplayBufferUsage::Immutable);
            setIndices(indices, c.type, c.values, stride);
            EXPECT_EQ(triangles(indices), c.triangles) << int(c.type) << " stride " << stride;
            EXPECT_EQ(indices.buffer.m_lock, 0);
        }
    }
}

// Lines follow the same rule as triangles: one whose two indices are equal is skipped. {0, 1, 1,
// 2} as a line strip therefore gives (0, 1) and (1, 2).
TEST(PrimitiveIteratorTest, LinesPointsAndCursor) {
    struct Case {
        PrimitiveType type;
        Indices values;
        std::vector<Line> lines;
    };
    const Case cases[] = {
        {k_lineStrip, {0, 1, 2}, {{0, 1}, {1, 2}}},
        {k_lineStrip, {0, 1, 1, 2}, {{0, 1}, {1, 2}}},
        {k_lines, {0, 1, 2, 2, 3, 4}, {{0, 1}, {3, 4}}},
        {k_lines, {0, 1, 2}, {{0, 1}}},
        {k_lineStrip, {5}, {}},
        {k_invalid, {0, 1}, {}},
    };
    for (const Case& c : cases) {
        IndexBuffer indices(DisplayBufferUsage::Immutable);
        setIndices(indices, c.type, c.values, 2);
        EXPECT_EQ(lines(indices), c.lines) << int(c.type);
    }

    IndexBuffer points(DisplayBufferUsage::Immutable);
    setIndices(points, k_points, {5, 6, 7}, 2);
    Indices seen;
    {
        PrimitiveIterator it(points);
        // A live iterator adds 4 to m_lock. With a second one on the same buffer it stands at 8
        // further down, and the closing brace returns it to 0.
        EXPECT_EQ(points.buffer.m_lock, 4);
        for (; it.cursor != it.end; it.next()) {
            uint32_t p = 0;
            it.point(&p);
            seen.push_back(p);
        }
        // Other kinds of primitive leave out untouched; so does the end.
        uint32_t untouched[3] = {9, 9, 9};
        // The loop has left the iterator at its end, where point writes nothing and next doesn't
        // move on.
        it.point(untouched);
        it.next();
        EXPECT_EQ(it.cursor, it.end);
        // A new iterator stands at the first point, so what keeps line and triangle from writing
        // is the type of the buffer and not the end.
        PrimitiveIterator fresh(points);
        fresh.line(untouched);
        fresh.triangle(untouched);
        EXPECT_EQ(Indices(untouched, untouched + 3), (Indices{9, 9, 9}));
        EXPECT_EQ(points.buffer.m_lock, 8);
    }
    IndexBuffer lineList(DisplayBufferUsage::Immutable);
    setIndices(lineList, k_lines, {0, 1}, 2);
    IndexBuffer triangleList(DisplayBufferUsage::Immutable);
    setIndices(triangleList, k_list, {0, 1, 2}, 2);
    {
        uint32_t untouched[3] = {9, 9, 9};
        PrimitiveIterator(lineList).triangle(untouched);
        PrimitiveIterator(triangleList).line(untouched);
        EXPECT_EQ(Indices(untouched, untouched + 3), (Indices{9, 9, 9}));
    }
    EXPECT_EQ(seen, (Indices{5, 6, 7}));
    EXPECT_EQ(points.buffer.m_lock, 0);

    // A degenerate first triangle: the cursor lands on the next one's first index.
    IndexBuffer list(DisplayBufferUsage::Immutable);
    setIndices(list, k_list, {0, 0, 1, 2, 3, 4}, 2);
    PrimitiveIterator it(list);
    Triangle t{};
    it.triangle(t.data());
    EXPECT_EQ(t, (Triangle{2, 3, 4}));
    // The cursor is a byte pointer: three skipped indices of 2 bytes move it by 6.
    EXPECT_EQ(it.cursor, list.buffer.data + 3 * 2);
    Triangle consecutive{};
    // getTriangle reads from where the cursor stands now, which is behind the skipped triangle.
    it.getTriangle(consecutive.data());
    EXPECT_EQ(consecutive, (Triangle{2, 3, 4}));
    it.next();
    EXPECT_EQ(it.cursor, it.end);

    // Skipping into the end leaves the last, degenerate triangle in out.
    IndexBuffer tail(DisplayBufferUsage::Immutable);
    setIndices(tail, k_list, {0, 1, 2, 3, 3, 4}, 2);
    PrimitiveIterator last(tail);
    // next steps onto (3, 3, 4) without judging it. The skip happens in triangle, which has stored
    // the indices by the time it finds them degenerate.
    last.next();
    last.triangle(t.data());
    EXPECT_EQ(last.cursor, last.end);
    EXPECT_EQ(t, (Triangle{3, 3, 4}));
}

TEST(PrimitiveIteratorTest, ReadsNothingPastTheData) {
    // Indices in memory of their own, so that a read past them is caught.
    std::vector<uint16_t> two{0, 1};
    IndexBuffer strip(DisplayBufferUsage::Immutable);
    strip.primitiveType = k_strip;
    strip.buffer.setData(two.data(), 4, false);
    {
        PrimitiveIterator it(strip);
        // Two indices make no triangle, so the iterator has to start at its end; a cursor at the
        // data would let triangle read a third index.
        EXPECT_EQ(it.cursor, it.end);
        uint32_t t[3] = {9, 9, 9};
        it.triangle(t);
        it.getTriangle(t);
        EXPECT_EQ(Indices(t, t + 3), (Indices{9, 9, 9}));
    }
    EXPECT_EQ(strip.primitiveCount(), 0u);

    // A partial last triangle of a list in memory of its own.
    std::vector<uint32_t> four{0, 1, 2, 3};
    IndexBuffer list(DisplayBufferUsage::Immutable);
    list.buffer.stride = 4;
    list.buffer.setData(four.data(), 16, false);
    // The end must lie after 12 of the 16 bytes, since index 3 begins a triangle that isn't there.
    EXPECT_EQ(triangles(list), (std::vector<Triangle>{{0, 1, 2}}));
}

// For primitive k, a list gives 3k to 3k + 2, so k = 2 is (6, 7, 8). A strip gives k to k + 2,
// backwards when parity is 1. A fan gives 0, k + 1, k + 2. A line list starts at 2k and a line
// strip at k.
TEST(PrimitiveGeneratorTest, Numbering) {
    struct Case {
        PrimitiveType type;
        uint32_t k;
        uint8_t parity;
        Triangle triangle;
        Line line;
    };
    const uint32_t u = 99; // untouched
    const Case cases[] = {
        {k_list, 2, 0, {6, 7, 8}, {u, u}},
        {k_strip, 3, 0, {3, 4, 5}, {u, u}},
        {k_strip, 3, 1, {5, 4, 3}, {u, u}},
        {k_fan, 3, 0, {0, 4, 5}, {u, u}},
        {k_lines, 2, 0, {u, u, u}, {4, 5}},
        {k_lineStrip, 2, 0, {u, u, u}, {2, 3}},
        {k_points, 7, 0, {u, u, u}, {u, u}},
    };
    for (const Case& c : cases) {
        PrimitiveGenerator generator(c.type);
        generator.primitive = c.k;
        generator.parity = c.parity;
        Triangle t{u, u, u};
        Line l{u, u};
        uint32_t p = u;
        generator.triangle(t.data());
        generator.line(l.data());
        generator.point(&p);
        EXPECT_EQ(t, c.triangle) << int(c.type);
        EXPECT_EQ(l, c.line) << int(c.type);
        // point gives the primitive number itself whatever the type, unlike triangle and line,
        // which leave out untouched for the wrong one.
        EXPECT_EQ(p, c.k);
    }
}

} // namespace
