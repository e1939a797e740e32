/*
 * Feeds small hand-built index and vertex buffers to the mesh validator and compares message text
 * and result code with exact values. Mesh assembles a buffer pair through chained calls, and
 * expectValidation passes it to validateMesh with and without a text to fill. The expected result
 * is 0 for no finding, 1 for a warning alone and 2 once there is an error. Error lines come first,
 * then one context line, then the warning. The last test goes through IndexBuffer::validate
 * instead and checks what reaches the log or ends as a fatal error.
 */
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fatal_capture.h"
#include "log_test_support.h"
#include "yl_graphics/mesh_validation.h"

using namespace yorla;

namespace {

using Indices = std::vector<uint32_t>;

const float k_nan = std::numeric_limits<float>::quiet_NaN();
const float k_inf = std::numeric_limits<float>::infinity();

// The format texts the context line ends with.
const std::string k_position("position(\x03" "f)", 12);
// The literal is split because a hex escape takes in every hex digit that follows, so an unsplit f
// would become part of the number. The color text needs no split, as u is not a hex digit.
const std::string k_positionNormal = k_position + std::string(" normal(\x03" "f)", 11);
const std::string k_colorOnly("color(\x04ub)", 10);

// The size is the number of vertices, not of bytes. There is no newline at the end, so a warning
// after it is joined straight on.
std::string context(uint64_t vertices, const std::string& format) {
    return "in vertex buffer of size " + std::to_string(vertices) + ", format: " + format;
}

// Pads with zeros to 16 hex digits, without 0x, as the float error prints an address. Call it
// after the vertices are set, since it depends on where the buffer lies.
std::string hexAddress(const void* p) {
    char text[32];
    snprintf(text, sizeof(text), "%016" PRIxPTR, reinterpret_cast<uintptr_t>(p));
    return text;
}

// The vertices live in memory of their own, exactly as large as they are,
// so that a read past them is caught.
struct Mesh {
    Mesh() : indices(DisplayBufferUsage::Immutable), vertices(DisplayBufferUsage::Immutable) {}
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    // Packs the first stride bytes of each value. This needs a little-endian machine, where those
    // are the low bytes, and a stride of at most 4, or memcpy would read past the value. Stride 2
    // would store 70000 as 4464, so such values are given with stride 4.
    Mesh& index(PrimitiveType type, const Indices& values, uint64_t stride = 2) {
        indices.primitiveType = type;
        indices.buffer.stride = stride;
        indices.buffer.resizeBufferImpl(values.size() * stride);
        for (size_t i = 0; i < values.size(); ++i) {
            memcpy(indices.buffer.data + i * stride, &values[i], stride);
        }
        return *this;
    }
    // A count of -1 means up to the end of the buffer: with start 3 and six indices, the scan
    // reaches offset 5.
    Mesh& range(uint32_t start, int32_t count) {
        indices.start = start;
        indices.count = count;
        return *this;
    }
    // T need not be float, so a test can give a byte size that does not fit the format. Braced
    // lists cannot deduce T and go to the overload below.
    template <class T> Mesh& vertex(const VertexFormat& format, const std::vector<T>& values) {
        vertices.setFormat(format);
        vertexBytes.resize(values.size() * sizeof(T));
        if (!values.empty()) {
            memcpy(vertexBytes.data(), values.data(), vertexBytes.size());
        }
        vertices.buffer.setData(values.empty() ? nullptr : vertexBytes.data(), vertexBytes.size(), false);
        return *this;
    }
    Mesh& vertex(const VertexFormat& format, std::initializer_list<float> floats) {
        return vertex(format, std::vector<float>(floats));
    }

    // Declared before vertices so that it is destroyed after it: the buffer is given a pointer
    // into these bytes. That pointer is also why a Mesh must not be copied.
    std::vector<uint8_t> vertexBytes;
    IndexBuffer indices;
    VertexBuffer vertices;
};

const std::vector<float> k_threePositions{0, 0, 0, 1, 0, 0, 0, 1, 0};

struct Expected {
    std::string errors, warnings;
    int result;
};

// Validates twice, since a null text must not change the result. Both locks must be back at 0
// afterwards, also when errors were found.
void expectValidation(const Mesh& mesh, const Expected& expected) {
    DynString text;
    EXPECT_EQ(validateMesh(mesh.indices, mesh.vertices, &text), expected.result);
    EXPECT_EQ(std::string(text.data, text.length), expected.errors + expected.warnings);
    EXPECT_EQ(validateMesh(mesh.indices, mesh.vertices, nullptr), expected.result);
    EXPECT_EQ(mesh.indices.buffer.m_lock, 0);
    EXPECT_EQ(mesh.vertices.buffer.m_lock, 0);
}

TEST(MeshValidationTest, IndexChecks) {
    const PrimitiveType list = PrimitiveType::TriangleList;
    const PrimitiveType lines = PrimitiveType::LineList;
    const std::string three = context(3, k_position);
    const std::vector<float> five{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1};
    struct Case {
        const char* name;
        // May hold a value outside the enumerators: 200 read as a signed byte is 200 - 256 = -56,
        // the number in the message.
        PrimitiveType type;
        Indices values;
        uint64_t stride;
        uint32_t start;
        int32_t count;
        std::vector<float> positions;
        Expected expected;
    };
    // Offsets in the messages count from the start of the index buffer, not of the range. The
    // multiple-of-3 check looks at the whole buffer, so a range of 4 out of 6 indices passes it.
    // That range covers offsets 1 to 4, values 3, 3, 0, 1, and gives two range errors but no
    // degenerate one, although two neighbours are equal. In the stride 3 case the triangle reads
    // as 0, 0, 0, hence its degenerate line.
    const Case cases[] = {
        {"clean", list, {0, 1, 2}, 2, 0, -1, k_threePositions, {"", "", 0}},
        {"stride 1", list, {0, 1, 2}, 1, 0, -1, k_threePositions, {"Invalid index stride (1)\n" + three, "", 2}},
        // Indices of other strides read as 0.
        {"stride 3", list, {0, 1, 2}, 3, 0, -1, k_threePositions,
         {"Invalid index stride (3)\nFound 1 degenerate primitives in index buffer\n" + three, "", 2}},
        {"four-index list", list, {0, 1, 2, 2}, 2, 0, -1, k_threePositions,
         {"TRIANGLE_LIST index buffer must contain multiples of 3 indices\n" + three, "", 2}},
        {"odd line list", lines, {0, 1, 1}, 2, 0, -1, k_threePositions,
         {"LINE_LIST index buffer must contain multiples of 2 indices\n" + three, "", 2}},
        {"invalid type", PrimitiveType(11), {0, 0, 0}, 2, 0, -1, k_threePositions,
         {"Invalid primitive type: 11\n" + three, "", 2}},
        {"type read as a signed byte", PrimitiveType(200), {0}, 2, 0, -1, k_threePositions,
         {"Invalid primitive type: -56\n" + three, "", 2}},
        {"strips and fans pass", PrimitiveType::TriangleFan, {0, 1}, 2, 0, -1, k_threePositions, {"", "", 0}},
        // An index equal to the vertex count is out of range.
        {"index at the count", list, {0, 1, 3}, 2, 0, -1, k_threePositions,
         {"Index out of range (3) at offset 2\n" + three, "", 2}},
        // Vertices 3 to 5 do not exist: only 0 to 2 are checked.
        {"index past the vertices", list, {0, 1, 5}, 2, 0, -1, k_threePositions,
         {"Index out of range (5) at offset 2\n" + three, "", 2}},
        // With no vertices no index is out of range, and no vertex is read.
        {"no vertices", list, {0, 1, 70000}, 4, 0, -1, {}, {"", "", 0}},
        {"degenerate triangle", list, {0, 0, 1, 2, 3, 4}, 2, 0, -1, five,
         {"Found 1 degenerate primitives in index buffer\n" + context(5, k_position), "", 2}},
        {"degenerate lines", lines, {2, 2, 0, 1, 1, 1}, 2, 0, -1, k_threePositions,
         {"Found 2 degenerate primitives in index buffer\n" + three, "", 2}},
        // The drawable range limits the scan; partial primitives in it are not tested.
        {"range", list, {0, 1, 2, 7, 7, 8}, 2, 0, 3, k_threePositions, {"", "", 0}},
        {"range from start", list, {0, 1, 2, 1, 1, 8}, 2, 3, -1, k_threePositions,
         {"Index out of range (8) at offset 5\nFound 1 degenerate primitives in index buffer\n" + three, "", 2}},
        {"range past the end", list, {0, 1, 2}, 2, 7, 2, k_threePositions, {"", "", 0}},
        {"partial range", list, {3, 3, 3, 0, 1, 2}, 2, 1, 4, k_threePositions,
         {"Index out of range (3) at offset 1\nIndex out of range (3) at offset 2\n" + three, "", 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh;
        mesh.index(c.type, c.values, c.stride).range(c.start, c.count).vertex(VertexFormat(0x1), c.positions);
        expectValidation(mesh, c.expected);
    }
}

// The limit is 65534: a largest index of 65535 gives no warning, although it fits in 16 bits. The
// vertex buffers are empty, which turns off the range check and lets such indices pass without
// thousands of vertices behind them.
TEST(MeshValidationTest, SixteenBitWarning) {
    const std::string warning = "Could use a 16bit index buffer instead of 32bit\n";
    struct Case {
        Indices values;
        uint64_t stride;
        Expected expected;
    } cases[] = {
        {{0, 1, 65534}, 4, {"", warning, 1}},
        {{0, 1, 65535}, 4, {"", "", 0}},
        {{0, 1, 2}, 2, {"", "", 0}},
        // Errors come first, the warning after the context line.
        {{0, 0, 1}, 4, {"Found 1 degenerate primitives in index buffer\n" + context(0, k_position), warning, 2}},
    };
    for (const Case& c : cases) {
        Mesh mesh;
        mesh.index(PrimitiveType::TriangleList, c.values, c.stride).vertex(VertexFormat(0x1), {});
        expectValidation(mesh, c.expected);
    }
    // Nothing scanned: the largest index counts as 0.
    Mesh outside;
    outside.index(PrimitiveType::TriangleList, {70000, 70001, 70002}, 4).range(3, -1).vertex(VertexFormat(0x1), {});
    expectValidation(outside, {"", warning, 1});
}

TEST(MeshValidationTest, VertexChecks) {
    const PrimitiveType list = PrimitiveType::TriangleList;
    Mesh nan;
    nan.index(list, {0, 1, 2}).vertex(VertexFormat(0x1), {0, k_nan, 0, 1, 0, 0, 0, 1, 0});
    expectValidation(nan, {"Invalid float value in vertex buffer at offset 4 (" +
                               hexAddress(nan.vertices.buffer.data + 4) + ")\n" + context(3, k_position),
                           "", 2});

    // Only the first bad float is reported; offsets count from the first checked vertex.
    Mesh inf;
    // The indices span vertices 1 to 2, so the NaN in vertex 0 is passed over. The infinity is
    // float 7, at byte 28, and vertex 1 starts at byte 12: 28 - 12 = 16.
    inf.index(list, {1, 2, 2}).vertex(VertexFormat(0x1), {k_nan, 0, 0, 0, 0, 0, 1, k_inf, k_nan});
    expectValidation(inf, {"Found 1 degenerate primitives in index buffer\n"
                           "Invalid float value in vertex buffer at offset 16 (" +
                               hexAddress(inf.vertices.buffer.data + 16) + ")\n" + context(3, k_position),
                           "", 2});

    // Normals: exactly zero, and more than 0.001 from unit length squared.
    struct Normal {
        // The normal of vertex 1 is (0, 0, z), so its squared length is z * z. 1.002 gives about
        // 1.004 and fails; 1.0004 and 0.9996 give about 1.0008 and 0.9992, within the 0.001
        // allowed.
        float z;
        Expected expected;
    } normals[] = {
        {0, {"Zero normal in vertex buffer at vertex 1\n" + context(3, k_positionNormal), "", 2}},
        {1.002f, {"Non-unit normal in vertex buffer at vertex 1\n" + context(3, k_positionNormal), "", 2}},
        {1.0004f, {"", "", 0}},
        {0.9996f, {"", "", 0}},
    };
    for (const Normal& n : normals) {
        Mesh mesh;
        mesh.index(list, {0, 1, 2}).vertex(VertexFormat(0x3), {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, n.z, 0, 1, 0, 1, 0, 0});
        expectValidation(mesh, n.expected);
    }

    // Bytes are never read as floats.
    Mesh colours;
    colours.index(list, {0, 1, 2}).vertex(VertexFormat(0x4), {k_nan, k_inf, k_nan});
    expectValidation(colours, {"", "", 0});
    Mesh colourError;
    // Index 3 forces an error, so that the context line with the color text is written. The three
    // floats count as three vertices of 4 bytes.
    colourError.index(list, {0, 1, 3}).vertex(VertexFormat(0x4), {k_nan, k_inf, k_nan});
    expectValidation(colourError, {"Index out of range (3) at offset 2\n" + context(3, k_colorOnly), "", 2});

    // A byte size that is no whole number of vertices.
    Mesh ragged;
    // 13 bytes hold one 12-byte vertex and one byte over, hence the 1 in the context line. The
    // range of 0 indices keeps the triangle 0, 0, 0 from being reported as degenerate.
    ragged.index(list, {0, 0, 0}).range(0, 0).vertex(VertexFormat(0x1), std::vector<uint8_t>(13, 0));
    expectValidation(ragged, {"Invalid vertex buffer size\n" + context(1, k_position), "", 2});

    // Formats that are not valid are reported with their text form.
    Mesh empty;
    empty.index(list, {0, 1, 2});
    expectValidation(empty, {"Invalid vertex format: \n" + context(0, ""), "", 2});
    Mesh unnamed;
    VertexFormat noName;
    // This attribute has no name in the text, but its 12 bytes still divide the data into 3
    // vertices.
    noName.addAttribute(VertexAttribute(0, 3, VertexAttributePOD::Float));
    unnamed.index(list, {0, 1, 2}).vertex(noName, k_threePositions);
    const std::string noNameText("(\x03" "f)", 4);
    expectValidation(unnamed, {"Invalid vertex format: " + noNameText + "\n" + context(3, noNameText), "", 2});
}

// With an empty index buffer, start and count select vertices directly. Vertex 0 holds a NaN,
// vertex 1 is finite and vertex 2 holds an infinity at byte 28, so a range from vertex 1 reports
// 28 - 12 = 16, and one of vertex 1 alone reports nothing.
TEST(MeshValidationTest, VerticesWithoutIndices) {
    const std::vector<float> floats{k_nan, 0, 0, 0, 0, 0, 1, k_inf, 0};
    struct Case {
        const char* name;
        uint32_t start;
        int32_t count;
        Expected expected;
    };
    const auto bad = [](int offset, const Mesh& mesh) {
        return "Invalid float value in vertex buffer at offset " + std::to_string(offset) + " (" +
               hexAddress(mesh.vertices.buffer.data + offset) + ")\n" + context(3, k_position);
    };
    Mesh all;
    all.index(PrimitiveType::TriangleList, {}).vertex(VertexFormat(0x1), floats);
    expectValidation(all, {bad(0, all), "", 2});
    Mesh fromOne;
    fromOne.index(PrimitiveType::TriangleList, {}).range(1, 2).vertex(VertexFormat(0x1), floats);
    expectValidation(fromOne, {bad(16, fromOne), "", 2});
    Mesh clipped;
    clipped.index(PrimitiveType::TriangleList, {}).range(1, 1).vertex(VertexFormat(0x1), floats);
    expectValidation(clipped, {"", "", 0});
    Mesh past;
    past.index(PrimitiveType::TriangleList, {}).range(3, 5).vertex(VertexFormat(0x1), floats);
    expectValidation(past, {"", "", 0});

    DynString text;
    EXPECT_EQ(validateVertexBuffer(all.vertices, &text), 2);
    EXPECT_EQ(std::string(text.data, text.length), bad(0, all));
    Mesh clean;
    clean.vertex(VertexFormat(0x1), k_threePositions);
    // The text still holds the error from the call above, so a length of 0 shows that validation
    // clears it.
    EXPECT_EQ(validateVertexBuffer(clean.vertices, &text), 0);
    EXPECT_EQ(text.length, 0u);
    EXPECT_EQ(validateVertexBuffer(clean.vertices, nullptr), 0);
}

// The flag decides what an error does: with true it is fatal, with false it is logged and validate
// returns false. A warning is logged and returns true either way.
TEST(MeshValidationTest, ValidateReports) {
    Mesh error;
    error.index(PrimitiveType::TriangleList, {0, 1, 2}, 1).vertex(VertexFormat(0x1), k_threePositions);
    Mesh warning;
    warning.index(PrimitiveType::TriangleList, {0, 1, 2}, 4).vertex(VertexFormat(0x1), k_threePositions);
    Mesh clean;
    clean.index(PrimitiveType::TriangleList, {0, 1, 2}).vertex(VertexFormat(0x1), k_threePositions);

    EXPECT_FATAL(error.indices.validate(error.vertices, true),
                 "Invalid index stride \\(1\\)\nin vertex buffer of size 3, format: position.*");

    // Set up after the fatal check, so it records just the four calls below: one error, two
    // warnings and nothing for the mesh without findings.
    RecordingSlot slot(0);
    EXPECT_FALSE(error.indices.validate(error.vertices, false));
    EXPECT_TRUE(warning.indices.validate(warning.vertices, false));
    EXPECT_TRUE(warning.indices.validate(warning.vertices, true));
    EXPECT_TRUE(clean.indices.validate(clean.vertices, true));
    std::vector<RecordedEntry> entries = slot.recorder.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].message, "Invalid index stride (1)\n" + context(3, k_position));
    EXPECT_EQ(entries[0].level, YL_LOG_ERROR);
    // File and line are compared exactly, so a change to the location that the error is logged
    // with must be made here too.
    EXPECT_EQ(entries[0].file, "runtime/yl_graphics/indexbuffer");
    EXPECT_EQ(entries[0].line, 299);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(entries[i].message, "Could use a 16bit index buffer instead of 32bit\n");
        EXPECT_EQ(entries[i].level, YL_LOG_WARNING);
        EXPECT_EQ(entries[i].file, "(null)");
        EXPECT_EQ(entries[i].line, 0);
    }
}

} // namespace
