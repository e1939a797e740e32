/*
 * Checks index and vertex data and collects the findings as text, with errors and warnings in
 * separate writers. validateMesh scans the drawable indices once, and the lowest and highest
 * values it meets decide which vertices checkVertices examines. validateVertexBuffer skips the
 * index part and examines all vertices. Both end in finish, which joins the texts and derives the
 * result code. The buffers are only read, with their lock counts raised during the access.
 */
#include "yl_graphics/mesh_validation.h"

#include <cmath>
#include <cstring>

#include "yl_graphics/index_internal.h"

namespace yorla {

namespace {

// Copied with memcpy because vertex attributes need not lie at an aligned address.
float readFloat(const uint8_t* at) {
    float value;
    memcpy(&value, at, sizeof(value));
    return value;
}

// A float is infinite or NaN exactly when all its exponent bits are set. 1.0 has the bits
// 0x3f800000 and passes, while infinity, 0x7f800000, does not. Testing the bits keeps the answer
// independent of floating-point compiler settings.
bool isFinite(const uint8_t* at) {
    uint32_t bits;
    memcpy(&bits, at, sizeof(bits));
    return (bits & 0x7f800000u) != 0x7f800000u;
}

// The first non-finite float of the "f" attributes, attribute by attribute.
void checkFloats(const VertexBuffer& vertices, const uint8_t* base, uint64_t count, TextWriter& errors) {
    const VertexFormat& format = vertices.format;
    for (uint64_t a = 0; a < format.attributeCount; ++a) {
        const VertexAttributePOD& attribute = format.attributes[a];
        if (attribute.type != VertexAttributePOD::Float) {
            continue;
        }
        for (uint64_t k = 0; k < count; ++k) {
            for (uint64_t c = 0; c < attribute.count; ++c) {
                // Component c of vertex k, in bytes from base: an attribute at 12 in a 32-byte
                // vertex gives 12 + 64 + 4 = 80 for k = 2 and c = 1.
                uint64_t offset = attribute.offset + k * format.vertexSize + 4 * c;
                if (!isFinite(base + offset)) {
                    errors.format("Invalid float value in vertex buffer at offset %i (", int(offset));
                    errors.writeHex(vertices.buffer.data + offset);
                    errors.write(")\n");
                    return;
                }
            }
        }
    }
}

// The first zero or non-unit normal.
void checkNormals(const VertexBuffer& vertices, const uint8_t* base, uint64_t count, TextWriter& errors) {
    const VertexFormat& format = vertices.format;
    // A normal record too short for three floats is not read past the vertex.
    if (!format.hasAttributeWithID(VertexAttribute::k_normalIdentifier) || format.vertexSize < 12 ||
        format.normalOffset > format.vertexSize - 12) {
        return;
    }
    for (uint64_t k = 0; k < count; ++k) {
        const uint8_t* at = base + k * format.vertexSize + format.normalOffset;
        float x = readFloat(at);
        float y = readFloat(at + 4);
        float z = readFloat(at + 8);
        if (x == 0 && y == 0 && z == 0) {
            errors.format("Zero normal in vertex buffer at vertex %u\n", unsigned(k));
            return;
        }
        // The tolerance applies to the squared length, which saves a square root and allows about
        // 0.0005 on the length itself: 1.0004 passes and 1.001 does not. A NaN makes the
        // comparison false and is not reported here.
        if (fabsf(1.0f - (x * x + y * y + z * z)) > 0.001f) {
            errors.format("Non-unit normal in vertex buffer at vertex %u\n", unsigned(k));
            return;
        }
    }
}

// Vertices first .. first + count - 1, clipped to the vertices the buffer
// holds; then the context line when any error was written.
void checkVertices(const VertexBuffer& vertices, uint64_t first, uint64_t count, StringWriter& errors) {
    const VertexFormat& format = vertices.format;
    const Buffer& buffer = vertices.buffer;
    if (format.isValid()) {
        uint64_t size = format.vertexSize;
        // A vertex size of 0 is handled apart to avoid dividing by zero; any bytes in such a
        // buffer are an error.
        if (size == 0 ? buffer.size != 0 : buffer.size % size != 0) {
            errors.write("Invalid vertex buffer size\n");
        }
        uint64_t held = size == 0 ? 0 : buffer.size / size;
        // The smaller of the whole vertices in the block and vertexCount() is used, so neither
        // figure alone can lead the checks past the data.
        if (uint64_t stored = vertices.vertexCount(); stored < held) {
            held = stored;
        }
        // Comparing with held - first instead of adding first and count avoids an overflow. With
        // 10 vertices held, first 8 and count 5 leave 2, and first 12 leaves none.
        count = first >= held ? 0 : (count < held - first ? count : held - first);
        if (count != 0) {
            buffer.m_lock += Buffer::LockRead;
            const uint8_t* base = buffer.data + first * size;
            checkFloats(vertices, base, count, errors);
            checkNormals(vertices, base, count, errors);
            buffer.m_lock -= Buffer::LockRead;
        }
    } else {
        errors.write("Invalid vertex format: ");
        errors << vertexFormatToString(format);
        errors.write("\n");
    }
    // The writer may already hold index errors from validateMesh, so the context line also follows
    // when the vertices themselves are fine.
    if (!errors.stringSink.isEmpty()) {
        errors.format("in vertex buffer of size %llu, format: ",
                      static_cast<unsigned long long>(vertices.vertexCount()));
        errors << vertexFormatToString(format);
    }
}

int finish(StringWriter& errors, StringWriter& warnings, DynString* text) {
    if (text != nullptr) {
        text->assign(errors.stringSink.string());
        text->append(warnings.stringSink.string());
    }
    // Errors outrank warnings: 2 with any error, 1 with warnings alone, else 0. The code does not
    // depend on whether text was given.
    return !errors.stringSink.isEmpty() ? 2 : !warnings.stringSink.isEmpty() ? 1 : 0;
}

} // namespace

int validateMesh(const IndexBuffer& indexBuffer, const VertexBuffer& vertexBuffer, DynString* text) {
    StringWriter errors;
    StringWriter warnings;
    const Buffer& indices = indexBuffer.buffer;
    uint64_t stride = indices.stride;
    uint64_t n = indexBuffer.indexCount();
    // Stride 1 counts as an error although index_read can handle it. The scan below still runs, so
    // further findings are collected.
    if (stride != 2 && stride != 4) {
        errors.format("Invalid index stride (%u)\n", unsigned(stride));
    }

    PrimitiveType type = indexBuffer.primitiveType;
    // Stays false for strips and fans, where equal indices are not reported: connect puts them
    // into triangle strips on purpose. For lists it needs a whole number of primitives.
    bool countDegenerates = false;
    switch (type) {
    case PrimitiveType::PointList:
    case PrimitiveType::TriangleStrip:
    case PrimitiveType::LineStrip:
    case PrimitiveType::TriangleFan:
        break;
    case PrimitiveType::TriangleList:
        countDegenerates = n % 3 == 0;
        if (!countDegenerates) {
            errors.write("TRIANGLE_LIST index buffer must contain multiples of 3 indices\n");
        }
        break;
    case PrimitiveType::LineList:
        countDegenerates = n % 2 == 0;
        if (!countDegenerates) {
            errors.write("LINE_LIST index buffer must contain multiples of 2 indices\n");
        }
        break;
    default:
        errors.format("Invalid primitive type: %i\n", int(int8_t(type)));
        break;
    }

    uint64_t from = indexBuffer.start;
    // The sum is made in 64 bits, so a large start plus count cannot wrap, and it is then clipped
    // to the index count. Start 6 and count 12 in a buffer of 12 give indices 6 to 11; a start
    // past the end scans nothing.
    uint64_t to = indexBuffer.count >= 0 ? from + uint64_t(indexBuffer.count) : n;
    to = to < n ? to : n;
    uint64_t vertexCount = vertexBuffer.vertexCount();
    uint32_t lowest = 0;
    uint32_t highest = 0;
    bool scanned = false;
    int degenerates = 0;
    indices.m_lock += Buffer::LockRead;
    const uint8_t* data = indices.data;
    for (uint64_t i = from; i < to; ++i) {
        uint32_t v = index_read(data, stride, i);
        lowest = (!scanned || v < lowest) ? v : lowest;
        highest = (!scanned || v > highest) ? v : highest;
        scanned = true;
        // Without vertices the range check is off; otherwise every index would be reported.
        if (vertexCount > 0 && v >= vertexCount) {
            errors.format("Index out of range (%u) at offset %u\n", v, unsigned(i));
        }
        if (!countDegenerates) {
            continue;
        }
        // A primitive is tested once, at its first index, and only if its last index also lies in
        // the range. The triangle 4 4 7 adds one.
        if (type == PrimitiveType::LineList && i % 2 == 0 && i + 1 < to) {
            degenerates += v == index_read(data, stride, i + 1) ? 1 : 0;
        } else if (type == PrimitiveType::TriangleList && i % 3 == 0 && i + 2 < to) {
            uint32_t b = index_read(data, stride, i + 1);
            uint32_t c = index_read(data, stride, i + 2);
            degenerates += (v == b || b == c || v == c) ? 1 : 0;
        }
    }
    indices.m_lock -= Buffer::LockRead;

    // A highest index of 65534 still gives the warning, 65535 does not. Only indices in the
    // scanned range count towards it.
    if (indices.size > 0 && stride == 4 && highest <= 0xfffe) {
        warnings.write("Could use a 16bit index buffer instead of 32bit\n");
    }
    if (degenerates != 0) {
        errors.format("Found %i degenerate primitives in index buffer\n", degenerates);
    }

    uint64_t first = 0;
    uint64_t count = 0;
    // With indices, the vertices from the lowest to the highest one used are checked, including
    // unused ones in between: 4 to 9 gives first 4 and count 6. Without indices, start and count
    // name the vertices directly, and a negative count selects all of them.
    if (indices.size > 0) {
        if (scanned) {
            first = lowest;
            count = uint64_t(highest) - lowest + 1;
        }
    } else if (indexBuffer.count >= 0) {
        first = indexBuffer.start;
        count = uint64_t(indexBuffer.count);
    } else {
        count = vertexCount;
    }
    checkVertices(vertexBuffer, first, count, errors);
    return finish(errors, warnings, text);
}

int validateVertexBuffer(const VertexBuffer& vertexBuffer, DynString* text) {
    StringWriter errors;
    StringWriter warnings;
    checkVertices(vertexBuffer, 0, vertexBuffer.vertexCount(), errors);
    return finish(errors, warnings, text);
}

} // namespace yorla
