/*
 * Checks the binary form of a vertex buffer against chunks assembled byte by byte, so that the
 * reader and the writer are each held to the format and not merely to one another. chunk() builds
 * the expected bytes, load() reads them into a buffer and save() turns a buffer back into bytes.
 * The cases cover an unchanged round trip, stored fields that loading derives afresh, bounds
 * computed during saving, and input that is refused. Fatal errors and data errors are told apart
 * by the macro that expects them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fatal_capture.h"
#include "geometry_test_support.h"
#include "s11n_test_support.h"
#include "yl_core/s11n_binary.h"
#include "yl_graphics/vertex_buffer_s11n.h"
#include "yl_runtime/yl_hash.h"

using namespace yorla;

namespace {

constexpr uint64_t k_chunk = 0x36aff7d6337425e0ull;
constexpr uint64_t k_positionName = 0x288a972bb1b98fadull;
constexpr uint64_t k_color = 0x086e42000f6c5663ull;

// One attribute as the format stores it. The members take 13 bytes in the file, and chunk() pads
// them to 16.
struct Record {
    uint64_t identifier;
    uint8_t count, offset, index, textureIndex, type;
};

// Ten floats, 40 bytes in the file; they account for the step from 20 + 16n to the total of 60 +
// 16n plus the vertices. The sphere and the box have separate centres.
struct Bounds {
    float radius, centre[3], boxCentre[3], halfExtent[3];
};

// A chunk written field by field at the offsets of the format: identifier at
// 0, hash at 8, attribute count at 12, records from 16, vertex count at
// 16 + 16n, vertices from 20 + 16n, then radius, centre, box centre and half
// extent. attributeCount may claim more records than given.
std::string chunk(uint32_t hash, const std::vector<Record>& records, uint32_t vertexCount,
                  const std::string& vertices, const Bounds& bounds, uint32_t attributeCount = UINT32_MAX) {
    // The default attributeCount stands for records.size(), so a false claim of exactly UINT32_MAX
    // can't be made through this helper. The position checks along the way test the helper itself
    // against the offsets above.
    FixtureBytes b;
    b.u64(k_chunk);
    EXPECT_EQ(b.at(), 8u);
    b.u32(hash);
    b.u32(attributeCount == UINT32_MAX ? uint32_t(records.size()) : attributeCount);
    for (const Record& r : records) {
        b.u64(r.identifier).u8(r.count).u8(r.offset).u8(r.index).u8(r.textureIndex).u8(r.type).u8(0).u16(0);
    }
    size_t n = records.size();
    EXPECT_EQ(b.at(), 16 + 16 * n);
    b.u32(vertexCount);
    EXPECT_EQ(b.at(), 20 + 16 * n);
    b.bytes += vertices;
    b.f32(bounds.radius);
    for (float v : bounds.centre) {
        b.f32(v);
    }
    for (float v : bounds.boxCentre) {
        b.f32(v);
    }
    for (float v : bounds.halfExtent) {
        b.f32(v);
    }
    EXPECT_EQ(b.at(), 60 + 16 * n + vertices.size());
    return b.bytes;
}

// Position (3 f) and colour (4 ub): 16 bytes a vertex.
std::string threeVertices() {
    // Three vertices of 12 + 4 bytes make 48. The colour bytes differ between vertices, so a wrong
    // stride or offset shows up in the comparison.
    FixtureBytes b;
    const float positions[3][3] = {{1, 2, 3}, {-4, 5, 6}, {7, -8, 9.5f}};
    for (int i = 0; i < 3; ++i) {
        b.f32(positions[i][0]).f32(positions[i][1]).f32(positions[i][2]);
        b.u8(uint8_t(10 * i)).u8(uint8_t(10 * i + 1)).u8(uint8_t(10 * i + 2)).u8(255);
    }
    return b.bytes;
}

uint32_t positionColourHash() {
    // The hashed text holds each component count as a raw byte, not as a digit. The literal is
    // split after \x03 because the f that follows is a hex digit and would join the escape. The
    // length of 23 is given explicitly.
    std::string text("position(\x03" "f) color(\x04ub)", 23);
    return ylHash_murmur32(text.data(), text.size(), 0);
}

// Bounds that match no vertex, all exact in binary.
const Bounds k_storedBounds{100, {7, 8, 9}, {1, 2, 3}, {4, 5, 6}};

std::string save(const VertexBuffer& vertices) {
    RecordingSink sink;
    BinaryS11nToken token;
    saveVertexBuffer(sink, token, vertices);
    return sink.bytes;
}

void load(const std::string& bytes, VertexBuffer& vertices) {
    BytesSource source(bytes);
    BinaryS11nToken token;
    loadVertexBuffer(source, token, vertices);
    // Reading must end exactly at the end of the chunk, so a field skipped or read twice fails
    // here even if the values look right.
    EXPECT_EQ(source.position, int64_t(bytes.size()));
}

TEST(VertexBufferChunkTest, FixtureLoadsAndSavesUnchanged) {
    const std::string fixture = chunk(positionColourHash(), {{k_positionName, 3, 0, 0, 0, 1}, {k_color, 4, 12, 1, 0, 6}},
                                      3, threeVertices(), k_storedBounds);
    // 60 + 16 * 2 for the records + 48 for the vertices = 140.
    ASSERT_EQ(fixture.size(), 140u);

    VertexBuffer vertices(DisplayBufferUsage::Immutable);
    load(fixture, vertices);
    EXPECT_EQ(vertices.format, VertexFormat(0x5));
    EXPECT_EQ(vertices.format.hash, positionColourHash());
    EXPECT_EQ(vertices.buffer.stride, 16u);
    EXPECT_EQ(vertices.vertexCount(), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vertices.buffer.data), 48), threeVertices());
    EXPECT_EQ(vertices.buffer.m_lock, 0);
    // The stored bounds, as they are: box = centre -/+ half extent.
    EXPECT_EQ(vertices.sphereDirty, 0);
    EXPECT_EQ(vertices.boxDirty, 0);
    const float* sphere = vertices.boundingSphere();
    EXPECT_EQ(std::vector<float>(sphere, sphere + 4), (std::vector<float>{7, 8, 9, 100}));
    // 1 - 4, 2 - 5 and 3 - 6 all give -3; the maximum is 1 + 4, 2 + 5 and 3 + 6.
    EXPECT_EQ(std::vector<float>(vertices.minimum(), vertices.minimum() + 3), (std::vector<float>{-3, -3, -3}));
    EXPECT_EQ(std::vector<float>(vertices.maximum(), vertices.maximum() + 3), (std::vector<float>{5, 7, 9}));

    // Because the bounds are clean, saving writes them back although they fit no vertex;
    // recomputing them would change the bytes.
    EXPECT_EQ(save(vertices), fixture);
    EXPECT_EQ(vertices.buffer.m_lock, 0);
}

TEST(VertexBufferChunkTest, StoredHashAndOffsetsAreReplaced) {
    // Hash, offsets and indices are all wrong here. Loading lays the attributes out again in
    // order: position at 0 with index 0, colour at 12 with index 1.
    const std::string stored = chunk(0xdeadbeef, {{k_positionName, 3, 40, 5, 0, 1}, {k_color, 4, 99, 7, 0, 6}}, 3,
                                     threeVertices(), k_storedBounds);
    VertexBuffer vertices(DisplayBufferUsage::Immutable);
    load(stored, vertices);
    EXPECT_EQ(vertices.format.hash, positionColourHash());
    EXPECT_EQ(vertices.format.attributes[1].offset, 12);
    EXPECT_EQ(vertices.format.attributes[1].index, 1);
    EXPECT_EQ(save(vertices), chunk(positionColourHash(), {{k_positionName, 3, 0, 0, 0, 1}, {k_color, 4, 12, 1, 0, 6}},
                                    3, threeVertices(), k_storedBounds));
}

TEST(VertexBufferChunkTest, SavingComputesDirtyBounds) {
    VertexBuffer vertices(DisplayBufferUsage::Immutable);
    vertices.setFormat(VertexFormat(0x1));
    fillBuffer(vertices, std::vector<float>{1, 2, 3, 3, 2, 1});
    // The arguments are sphere first, then box. With both dirty, saving has to compute the volumes
    // before it can write them.
    vertices.overrideDirtyFlags(true, true);
    // Centre (2, 2, 2); both vertices lie sqrt(2) from it.
    Bounds expected{std::sqrt(2.0f) + 0.00001f, {2, 2, 2}, {2, 2, 2}, {1, 0, 1}};
    FixtureBytes v;
    v.f32(1).f32(2).f32(3).f32(3).f32(2).f32(1);
    EXPECT_EQ(save(vertices), chunk(VertexFormat(0x1).hash, {{k_positionName, 3, 0, 0, 0, 1}}, 2, v.bytes, expected));
    // The flags are cleared although save() takes the buffer by const reference: saving updates
    // the cached bounds of its argument.
    EXPECT_EQ(vertices.sphereDirty, 0);
    EXPECT_EQ(vertices.boxDirty, 0);

    // This buffer has a format but no vertices, and saving still rejects the double type. Loading
    // is more lenient, as the next test shows.
    VertexBuffer doubles(DisplayBufferUsage::Immutable);
    doubles.setFormat(VertexFormat().join(VertexAttribute(0x1234, 2, VertexAttributePOD::Double)));
    EXPECT_FATAL(save(doubles), "Invalid vertex attribute type");
}

TEST(VertexBufferChunkTest, VertexTypesAreCheckedOnlyWithVertices) {
    // "d" is no storable vertex type, but without vertices it is never looked at.
    const Record doubles{0x1234, 2, 0, 0, 0, 2};
    VertexBuffer vertices(DisplayBufferUsage::Immutable);
    load(chunk(0, {doubles}, 0, "", k_storedBounds), vertices);
    EXPECT_EQ(vertices.format.vertexSize, 16u);
    EXPECT_EQ(vertices.vertexCount(), 0u);
    EXPECT_EQ(vertices.sphere.radius, 100.0f);

    // Two doubles take 16 bytes, so sixteen zero bytes are one whole vertex, enough to trigger the
    // type check.
    std::string oneVertex = chunk(0, {doubles}, 1, std::string(16, '\0'), k_storedBounds);
    VertexBuffer other(DisplayBufferUsage::Immutable);
    EXPECT_FATAL(load(oneVertex, other), "Invalid vertex attribute type");
}

TEST(VertexBufferChunkTest, AttributeListLimits) {
    // count attributes of the given components and type.
    auto attributes = [](int count, uint8_t components, uint8_t type) {
        std::vector<Record> records;
        for (int k = 0; k < count; ++k) {
            records.push_back(Record{uint64_t(0x100 + k), components, 0, 0, 0, type});
        }
        return records;
    };
    auto generic = [&](int count) { return attributes(count, 1, 6); };
    VertexBuffer vertices(DisplayBufferUsage::Immutable);
    load(chunk(0, generic(16), 0, "", k_storedBounds), vertices);
    EXPECT_EQ(vertices.format.attributeCount, 16u);
    // More records than the list holds are refused before any is read.
    EXPECT_DATA_ERROR(load(chunk(0, generic(17), 0, "", k_storedBounds), vertices), "Read error");
    EXPECT_DATA_ERROR(load(chunk(0, generic(40), 0, "", k_storedBounds), vertices), "Read error");
    // Claims 4294967294 records and supplies none.
    EXPECT_DATA_ERROR(load(chunk(0, {}, 0, "", k_storedBounds, 0xffffffffu - 1), vertices), "Read error");

    // Eight 4-component doubles end at byte 256; a ninth would start there.
    auto doubles = [&](int count) { return attributes(count, 4, 2); };
    VertexBuffer wide(DisplayBufferUsage::Immutable);
    load(chunk(0, doubles(8), 0, "", k_storedBounds), wide);
    EXPECT_EQ(wide.format.vertexSize, 256u);
    // The eighth attribute starts at 7 * 32 = 224. A ninth would start at 256, which the one-byte
    // offset can't hold.
    EXPECT_EQ(wide.format.attributes[7].offset, 224);
    EXPECT_DATA_ERROR(load(chunk(0, doubles(9), 0, "", k_storedBounds), wide), "Read error");
}

TEST(VertexBufferChunkTest, OtherChunkIsRefused) {
    std::string bytes = chunk(0, {}, 0, "", k_storedBounds);
    const uint64_t indexBuffer = 0x1729e66810c3b12aull;
    // Overwrites only the leading identifier, so the rest is still a well-formed vertex chunk and
    // the refusal can come from nothing else.
    bytes.replace(0, 8, reinterpret_cast<const char*>(&indexBuffer), 8);
    VertexBuffer vertices(DisplayBufferUsage::Immutable);
    EXPECT_FATAL(load(bytes, vertices), "Unexpected chunk type, expected=vertexbuffer, actual=indexbuffer");
}

} // namespace
