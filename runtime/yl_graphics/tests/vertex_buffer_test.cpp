/*
 * Exercises the vertex buffer in memory: changing its format while keeping the vertices, computing
 * bounds on demand, copying attributes or whole buffers in, and walking vertices through locking
 * iterators. Most tests fill a buffer with plain floats through setUp(), perform one operation and
 * compare the raw floats afterwards. Two kinds of shared state recur: the dirty flags, which
 * decide whether a bounding volume is recomputed when asked for, and the lock value, which must be
 * back at 0 once an operation or an iterator is finished.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "fatal_capture.h"
#include "geometry_test_support.h"
#include "log_test_support.h"
#include "yl_graphics/vertex_buffer.h"

using namespace yorla;

namespace {

// Same identifier as the standard position but another component count, so a format change matches
// the two as one attribute whose record grows or shrinks.
const VertexAttribute k_position4 = attribute(VertexAttribute::POSITION.identifier, 4, VertexAttributePOD::Float);
const VertexAttribute k_position2 = attribute(VertexAttribute::POSITION.identifier, 2, VertexAttributePOD::Float);

// A buffer in the format holding the floats as they are.
void setUp(VertexBuffer& vertices, const VertexFormat& format, const std::vector<float>& floats) {
    // The format goes in while the buffer is still empty; set after the floats, it would convert
    // them instead of describing them.
    vertices.setFormat(format);
    fillBuffer(vertices, floats);
}

// Copies into a vector so that EXPECT_EQ compares the elements and not two addresses.
std::vector<float> vec(const float* p, int n) {
    return std::vector<float>(p, p + n);
}

TEST(VertexBufferTest, NewBuffer) {
    VertexBuffer vertices(DisplayBufferUsage::Dynamic);
    EXPECT_EQ(vertices.referenceCount, 0u);
    EXPECT_EQ(vertices.buffer.size, 0u);
    // Without a format the stride is 1, not 0.
    EXPECT_EQ(vertices.buffer.stride, 1u);
    EXPECT_EQ(vertices.buffer.m_lock, 0);
    EXPECT_EQ(vertices.buffer.data, nullptr);
    EXPECT_EQ(vertices.usage, DisplayBufferUsage::Dynamic);
    EXPECT_EQ(vertices.primitiveType, PrimitiveType::TriangleList);
    EXPECT_EQ(vertices.format.attributeCount, 0u);
    EXPECT_EQ(vertices.sphereDirty, 0);
    EXPECT_EQ(vertices.boxDirty, 0);
    EXPECT_EQ(vertices.sphere.radius, 0.0f);

    // An empty buffer takes a format without moving data.
    vertices.setFormat(VertexFormat(0x107));
    // Position 12, normal 12, colour 4 and one texture coordinate 8 bytes: 36 in all.
    EXPECT_EQ(vertices.buffer.stride, 36u);
    EXPECT_EQ(vertices.buffer.data, nullptr);
}

TEST(VertexBufferTest, SetFormatCarriesAttributesOver) {
    const VertexFormat positionNormal = formatOf({VertexAttribute::POSITION, VertexAttribute::NORMAL});
    const VertexFormat positionCoord = formatOf({VertexAttribute::POSITION, VertexAttribute::TEXTURE_COORD0});
    struct Case {
        const char* name;
        VertexFormat from;
        std::vector<float> before;
        VertexFormat to;
        // Per vertex of the new format: the expected float, or NaN where the
        // bytes are not initialised.
        std::vector<float> after;
    };
    const float x = std::numeric_limits<float>::quiet_NaN();
    // An attribute new to the format is left uninitialised, while one that merely gains components
    // has the extra ones zeroed: "added" has gaps where "larger record" turns 1 2 3 into 1 2 3 0.
    // A shrinking record loses its last components, so "smaller record" drops the 3 and the 8.
    const Case cases[] = {
        {"reordered", positionNormal, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         formatOf({VertexAttribute::NORMAL, VertexAttribute::POSITION}), {4, 5, 6, 1, 2, 3, 10, 11, 12, 7, 8, 9}},
        {"added", positionCoord, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         formatOf({VertexAttribute::POSITION, VertexAttribute::NORMAL, VertexAttribute::TEXTURE_COORD0}),
         {1, 2, 3, x, x, x, 4, 5, 6, 7, 8, x, x, x, 9, 10}},
        {"removed", positionNormal, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, VertexFormat(0x1), {1, 2, 3, 7, 8, 9}},
        {"larger record", VertexFormat(0x1), {1, 2, 3, 4, 5, 6}, formatOf({k_position4}), {1, 2, 3, 0, 4, 5, 6, 0}},
        {"smaller record", positionCoord, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         formatOf({k_position2, VertexAttribute::TEXTURE_COORD0}), {1, 2, 4, 5, 6, 7, 9, 10}},
        {"appended", positionNormal, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         formatOf({VertexAttribute::POSITION, VertexAttribute::NORMAL, VertexAttribute::TEXTURE_COORD0}),
         {1, 2, 3, 4, 5, 6, x, x, 7, 8, 9, 10, 11, 12, x, x}},
        // Position and coordinate move together; the wider coordinate's third
        // float is zeroed and the normal after it still lands.
        {"wider in the middle", formatOf({VertexAttribute::POSITION, VertexAttribute::TEXTURE_COORD0,
                                          VertexAttribute::NORMAL}),
         {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18},
         formatOf({VertexAttribute::POSITION,
                   attribute(VertexAttribute::TEXTURE_COORD0.identifier, 3, VertexAttributePOD::Float),
                   VertexAttribute::NORMAL}),
         {1, 2, 3, 4, 5, 0, 6, 7, 8, 11, 12, 13, 14, 15, 0, 16, 17, 18}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VertexBuffer vertices(DisplayBufferUsage::Immutable);
        setUp(vertices, c.from, c.before);
        // Address and global byte total are noted before the change, so the checks below can tell
        // a rearranged block from a new one and notice memory that was not given back.
        const uint8_t* block = vertices.buffer.data;
        uint64_t total = s_sizeOfAllBuffers.load();
        vertices.setFormat(c.to);
        EXPECT_EQ(vertices.format, c.to);
        EXPECT_EQ(vertices.buffer.stride, c.to.vertexSize);
        EXPECT_EQ(vertices.buffer.m_lock, 0);
        std::vector<float> after = contents<float>(vertices.buffer);
        ASSERT_EQ(after.size(), c.after.size());
        for (size_t i = 0; i < after.size(); ++i) {
            // NaN marks bytes with no defined value, so they are skipped; NaN also compares
            // unequal to itself and could never pass.
            if (!std::isnan(c.after[i])) {
                EXPECT_EQ(after[i], c.after[i]) << i;
            }
        }
        // Same vertex size: rearranged in the same block. Otherwise one new
        // block, and the snapshot is gone again.
        if (c.to.vertexSize == c.from.vertexSize) {
            EXPECT_EQ(vertices.buffer.data, block);
        }
        // The total counts block sizes rounded up to 16. In "added", 40 bytes count as 48 and the
        // 64 bytes afterwards as 64, so the total must rise by 16.
        auto rounded = [](uint64_t n) { return (n + 15) & ~uint64_t(15); };
        EXPECT_EQ(s_sizeOfAllBuffers.load(),
                  total - rounded(c.before.size() * 4) + rounded(c.after.size() * 4));
    }
}

TEST(VertexBufferTest, SetFormatEqualFormatKeepsTheBlock) {
    VertexBuffer vertices(DisplayBufferUsage::Immutable);
    setUp(vertices, VertexFormat(0x1), {1, 2, 3});
    const uint8_t* block = vertices.buffer.data;
    VertexFormat same(0x1);
    same.hash = 7; // not compared
    vertices.setFormat(same);
    EXPECT_EQ(vertices.buffer.data, block);
    // The hash stays that of the first format, not 7: an equal format is not copied in at all, so
    // a differing hash is dropped silently.
    EXPECT_EQ(vertices.format.hash, VertexFormat(0x1).hash);
    EXPECT_EQ(contents<float>(vertices.buffer), (std::vector<float>{1, 2, 3}));
}

TEST(VertexBufferTest, SetFormatWarnsAndLeavesTheBounds) {
    VertexBuffer vertices(DisplayBufferUsage::Immutable);
    setUp(vertices, VertexFormat(0x1), {1, 2, 3});
    const float centre[3] = {9, 9, 9};
    vertices.setBoundingSphere(5, centre);
    // Sphere clean and box dirty: with the two flags set differently, a format change that set or
    // cleared both would be noticed.
    vertices.overrideDirtyFlags(false, true);
    {
        RecordingSlot slot(0);
        // 12 bytes of position and 3 of colour make 15. The odd size only draws a warning; the
        // format is applied all the same.
        vertices.setFormat(formatOf({VertexAttribute::POSITION,
                                     attribute(VertexAttribute::COLOR.identifier, 3, VertexAttributePOD::UByte)}));
        std::vector<RecordedEntry> entries = slot.recorder.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, "Vertex size 15 is not a multiple of 4");
        EXPECT_EQ(entries[0].level, YL_LOG_WARNING);
        EXPECT_EQ(entries[0].file, "(null)");
        EXPECT_EQ(entries[0].line, 0);
    }
    EXPECT_EQ(vertices.buffer.stride, 15u);
    EXPECT_EQ(vertices.sphere.radius, 5.0f);
    EXPECT_EQ(vertices.sphereDirty, 0);
    EXPECT_EQ(vertices.boxDirty, 1);
}

TEST(VertexBufferTest, BoundingVolumes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        VertexFormat format;
        std::vector<float> floats;
        float minimum[3], maximum[3], centre[3], radius;
    };
    // In "nan" the first vertex adds nothing to x, so the box runs from (2, 1, 1) to (2, 1, 5) and
    // the radius of 2 comes from the second vertex alone. In "huge" the square of 2e19 would be
    // 4e38, beyond the float range, so the square root is taken of the largest float instead. The
    // radii include the margin of 0.00001 that is added at the end.
    const Case cases[] = {
        {"single vertex", VertexFormat(0x1), {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, 0.00001f},
        // Every vertex lies sqrt(5) from the centre (1, 2, 0).
        {"triangle", VertexFormat(0x1), {0, 0, 0, 2, 0, 0, 0, 4, 0}, {0, 0, 0}, {2, 4, 0}, {1, 2, 0},
         std::sqrt(5.0f) + 0.00001f},
        // Position after a texture coordinate.
        {"offset position", formatOf({VertexAttribute::TEXTURE_COORD0, VertexAttribute::POSITION}),
         {50, 50, -1, 0, 0, 50, 50, 1, 0, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 0, 0}, 1.0f + 0.00001f},
        // NaN never replaces a bound, and a NaN distance never becomes the largest.
        {"nan", VertexFormat(0x1), {nan, 1, 1, 2, 1, 5}, {2, 1, 1}, {2, 1, 5}, {2, 1, 3}, 2.0f + 0.00001f},
        // A difference of 2^64 or more counts as the largest float.
        {"huge", VertexFormat(0x1), {-2e19f, 0, 0, 2e19f, 0, 0}, {-2e19f, 0, 0}, {2e19f, 0, 0}, {0, 0, 0},
         std::sqrt(3.4028235e38f) + 0.00001f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VertexBuffer vertices(DisplayBufferUsage::Immutable);
        setUp(vertices, c.format, c.floats);
        // Marks both volumes as stale so that the accessors below have to compute them from the
        // vertices.
        vertices.overrideDirtyFlags(true, true);
        EXPECT_EQ(vec(vertices.minimum(), 3), vec(c.minimum, 3));
        EXPECT_EQ(vec(vertices.maximum(), 3), vec(c.maximum, 3));
        EXPECT_EQ(vertices.boxDirty, 0);
        // Asking for the box settles the box alone; the sphere stays dirty until boundingSphere()
        // is called, which takes its centre from the box.
        EXPECT_EQ(vertices.sphereDirty, 1);
        const float* sphere = vertices.boundingSphere();
        EXPECT_EQ(vec(sphere, 3), vec(c.centre, 3));
        EXPECT_EQ(sphere[3], c.radius);
        EXPECT_EQ(vertices.sphereDirty, 0);
        EXPECT_EQ(vertices.buffer.m_lock, 0);
    }
}

TEST(VertexBufferTest, BoundsWithoutUsablePositions) {
    // No vertices: the box collapses to 0, the radius to 0, the centre stays.
    VertexBuffer empty(DisplayBufferUsage::Immutable);
    const float centre[3] = {4, 5, 6};
    const float low[3] = {-1, -1, -1};
    // Recognisable values go in first, so the checks can tell what is reset (radius 3 becomes 0,
    // as does the box) from what is kept (the centre).
    empty.setBoundingSphere(3, centre);
    empty.setBoundingBox(low, centre);
    empty.overrideDirtyFlags(true, true);
    const float* sphere = empty.boundingSphere();
    EXPECT_EQ(vec(sphere, 4), (std::vector<float>{4, 5, 6, 0}));
    EXPECT_EQ(vec(empty.minimum(), 3), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(vec(empty.maximum(), 3), (std::vector<float>{0, 0, 0}));

    // Vertices of one float hold no position. They live in memory of their
    // own, so that a read of a position past them would be caught.
    std::vector<float> ones{1, 2, 3, 4};
    VertexBuffer narrow(DisplayBufferUsage::Immutable);
    // A vertex is 4 bytes here while a position needs 12, so the buffer is treated like one
    // without vertices and its volumes come out as 0.
    narrow.setFormat(formatOf({attribute(0x1234, 1, VertexAttributePOD::Float)}));
    narrow.buffer.setData(ones.data(), 16, false);
    narrow.overrideDirtyFlags(true, true);
    EXPECT_EQ(narrow.boundingSphere()[3], 0.0f);
    EXPECT_EQ(vec(narrow.maximum(), 3), (std::vector<float>{0, 0, 0}));

    // A clean box is used as it is: centre 0 puts 3e19 beyond the limit.
    VertexBuffer stale(DisplayBufferUsage::Immutable);
    setUp(stale, VertexFormat(0x1), {0, 0, 0, 3e19f, 0, 0});
    const float zero[3] = {0, 0, 0};
    // The box is deliberately wrong. The true one would put the centre at 1.5e19, within the limit
    // of about 1.84e19, and give a finite radius of 1.5e19. From centre 0 the second vertex is
    // 3e19 away, so the capped radius proves that the clean box was used.
    stale.setBoundingBox(zero, zero);
    stale.overrideDirtyFlags(true, false);
    EXPECT_EQ(stale.boundingSphere()[3], std::sqrt(3.4028235e38f) + 0.00001f);

    // Clean volumes are not recomputed.
    stale.setBoundingSphere(1, centre);
    EXPECT_EQ(vec(stale.boundingSphere(), 4), (std::vector<float>{4, 5, 6, 1}));
}

TEST(VertexBufferTest, LoadAttributeFromMemory) {
    VertexBuffer vertices(DisplayBufferUsage::Immutable);
    // Two vertices of 16 bytes fill their block exactly.
    setUp(vertices, formatOf({VertexAttribute::POSITION, attribute(0x1234, 1, VertexAttributePOD::Float)}),
          {0, 0, 0, -1, 0, 0, 0, -1});
    // Five source entries of (pad, x, y, z): the count is clipped to 2.
    const float source[20] = {9, 1, 2, 3, 9, 4, 5, 6, 9, 7, 8, 9, 9, 7, 8, 9, 9, 7, 8, 9};
    const VertexAttributePOD& position = vertices.format.getAttributeWithID(VertexAttribute::POSITION.identifier);
    // The source stride is 16 and the first position starts 4 bytes in, behind the pad. With the
    // count clipped to 2, the entries from 7 8 9 onwards are never written; unclipped, they would
    // run past the block.
    vertices.loadAttribute(VertexAttribute(position), source, 5, 16, 4);
    // The -1 after each position survives: only the bytes of the named attribute are written, not
    // the whole vertex.
    EXPECT_EQ(contents<float>(vertices.buffer), (std::vector<float>{1, 2, 3, -1, 4, 5, 6, -1}));
    EXPECT_EQ(vertices.buffer.m_lock, 0);
    // A null source is accepted when the count is 0.
    vertices.loadAttribute(VertexAttribute(position), nullptr, 0, 16, 0);
}

TEST(VertexBufferTest, LoadAttributeFromBuffer) {
    VertexBuffer source(DisplayBufferUsage::Immutable);
    setUp(source, formatOf({VertexAttribute::POSITION, VertexAttribute::NORMAL}),
          {1, 2, 3, 0, 0, 1, 4, 5, 6, 0, 1, 0, 7, 8, 9, 1, 0, 0});
    const VertexAttribute normal(source.format.getAttributeWithID(VertexAttribute::NORMAL.identifier));

    // Absent here: appended to the format, vertices kept; only the vertices
    // both buffers hold are copied.
    VertexBuffer target(DisplayBufferUsage::Immutable);
    setUp(target, VertexFormat(0x1), {10, 11, 12, 13, 14, 15});
    // Identifier 0 keeps the attribute's own name. The source has three vertices and the target
    // two, so the third normal is not copied and the target does not grow.
    const VertexAttributePOD* record = target.loadAttribute(normal, source, 0);
    ASSERT_NE(record, nullptr);
    // The returned record is an element of the target's own attribute list, not a copy.
    EXPECT_EQ(record, &target.format.attributes[1]);
    EXPECT_EQ(target.format, VertexFormat(0x3));
    EXPECT_EQ(contents<float>(target.buffer), (std::vector<float>{10, 11, 12, 0, 0, 1, 13, 14, 15, 0, 1, 0}));

    // Under another name: the source's positions become texture coordinate 1,
    // added with the source's count and type.
    const VertexAttribute position(source.format.getAttributeWithID(VertexAttribute::POSITION.identifier));
    record = target.loadAttribute(position, source, VertexAttribute::TEXTURE_COORD1.identifier);
    // Three components, where the standard texture coordinate has two: the new name does not
    // change the shape of the data. The stride grows from 24 to 36 bytes.
    EXPECT_EQ(record->count, 3);
    EXPECT_EQ(record->textureIndex, 1);
    EXPECT_EQ(target.format.flags & 0xf00u, 0x200u);
    EXPECT_EQ(contents<float>(target.buffer),
              (std::vector<float>{10, 11, 12, 0, 0, 1, 1, 2, 3, 13, 14, 15, 0, 1, 0, 4, 5, 6}));

    // A larger record here gets the source's bytes and zeros.
    VertexBuffer wide(DisplayBufferUsage::Immutable);
    setUp(wide, formatOf({attribute(VertexAttribute::NORMAL.identifier, 4, VertexAttributePOD::Float)}),
          {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    // The existing four-float record is kept rather than replaced by the source's three-float one;
    // the fourth float of each vertex becomes 0 instead of keeping its 9.
    wide.loadAttribute(normal, source, 0);
    EXPECT_EQ(contents<float>(wide.buffer), (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0}));
}

TEST(VertexBufferTest, LoadVertexBuffer) {
    VertexBuffer source(DisplayBufferUsage::Immutable);
    setUp(source, VertexFormat(0x1), {1, 2, 3, 4, 5, 6});
    const float centre[3] = {7, 7, 7};
    source.setBoundingSphere(2, centre);
    source.overrideDirtyFlags(false, true);

    VertexBuffer copy(DisplayBufferUsage::Dynamic);
    // The destination starts with one vertex of 24 bytes and ends with two of 12. The byte count
    // is the same, so only the format and the contents show that the old vertex was replaced.
    setUp(copy, VertexFormat(0x3), {9, 9, 9, 9, 9, 9});
    copy.loadVertexBuffer(source);
    EXPECT_EQ(copy.format, source.format);
    EXPECT_NE(copy.buffer.data, source.buffer.data);
    EXPECT_EQ(contents<float>(copy.buffer), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    // The stored sphere is copied with its flags and not recomputed: radius 2 fits neither vertex,
    // and the box arrives still dirty.
    EXPECT_EQ(copy.sphere.radius, 2.0f);
    EXPECT_EQ(copy.sphereDirty, 0);
    EXPECT_EQ(copy.boxDirty, 1);
    EXPECT_EQ(copy.buffer.m_lock, 0);
    EXPECT_EQ(source.buffer.m_lock, 0);

    // Into itself: nothing is lost.
    copy.loadVertexBuffer(copy);
    EXPECT_EQ(contents<float>(copy.buffer), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST(VertexIteratorTest, LockStates) {
    VertexBuffer vertices(DisplayBufferUsage::Immutable);
    setUp(vertices, VertexFormat(0x1), {1, 2, 3, 4, 5, 6});
    {
        VertexIterator a(vertices);
        VertexIterator b(&vertices);
        // Two default iterators add up to 8, twice the 4 that a single LockRead iterator shows
        // below. Readers can therefore overlap, and each gives back its share when it is
        // destroyed.
        EXPECT_EQ(vertices.buffer.m_lock, 8);
        EXPECT_EQ(a.data, vertices.buffer.data);
        // The end lies one past the last vertex: 2 * 12 = 24 bytes from the start.
        EXPECT_EQ(a.end, vertices.buffer.data + 24);
        EXPECT_EQ(a.stride, 12u);
        EXPECT_EQ(a.format, &vertices.format);
    }
    EXPECT_EQ(vertices.buffer.m_lock, 0);
    {
        VertexIterator writer(vertices, Buffer::LockWrite);
        // A write lock shows as 1, apart from the steps of 4 that reading uses.
        EXPECT_EQ(vertices.buffer.m_lock, 1);
    }
    EXPECT_EQ(vertices.buffer.m_lock, 0);
    {
        VertexIterator reader(&vertices, Buffer::LockRead);
        EXPECT_EQ(vertices.buffer.m_lock, 4);
    }
    EXPECT_EQ(vertices.buffer.m_lock, 0);

    const float floats[6] = {1, 2, 3, 4, 5, 6};
    // Over plain memory there is no buffer to lock, so the vertex count and the format must come
    // from the caller, and the array has to outlive the iterator.
    VertexIterator plain(floats, 2, vertices.format);
    EXPECT_EQ(plain.vertexBuffer, nullptr);
    EXPECT_EQ(plain.end - plain.data, 24);
}

TEST(VertexIteratorTest, CopyFrom) {
    // Source vertices: position (3 f) and texture coordinate 0 (2 f).
    const VertexFormat sourceFormat = formatOf({VertexAttribute::POSITION, VertexAttribute::TEXTURE_COORD0});
    const float source[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    VertexIterator from(source, 2, sourceFormat);

    // Destination: coordinate 0 with 3 components, a normal the source lacks, position.
    const VertexFormat targetFormat =
        formatOf({attribute(VertexAttribute::TEXTURE_COORD0.identifier, 3, VertexAttributePOD::Float),
                  VertexAttribute::NORMAL, VertexAttribute::POSITION});
    // Negative start values make it visible which floats are written, which are zeroed and which
    // are left alone.
    float target[9] = {-1, -2, -3, -4, -5, -6, -7, -8, -9};
    VertexIterator to(target, 1, targetFormat);
    // Copies source vertex 1, the floats 6 to 10. The rules are the reverse of setFormat(): the
    // surplus third coordinate component keeps its -3, while the normal that the source lacks is
    // set to 0.
    to.copyFrom(from, 1);
    EXPECT_EQ(vec(target, 9), (std::vector<float>{9, 10, -3, 0, 0, 0, 6, 7, 8}));
}

} // namespace
