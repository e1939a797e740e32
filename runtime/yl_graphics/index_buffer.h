// IndexBuffer: a reference-counted store of 8-, 16- or 32-bit indices with a
// primitive type and a drawable range, with winding reversal, joining,
// primitive counting, stride choice, validation against a vertex buffer, a
// text dump and the index-buffer chunk (written only). Not thread-safe.
//
// Indices are little-endian unsigned integers of the stride's width; strides
// other than 1, 2 and 4 read as 0 and leave a buffer unchanged. Partial
// primitives at the end of a list are left as they are.
#pragma once

#include <cstdint>

#include "yl_core/byte_stream.h"
#include "yl_core/s11n.h"
#include "yl_core/text_writer.h"
#include "yl_graphics/geometry_buffer.h"

namespace yorla {

class VertexBuffer;

class IndexBuffer : public GeometryBuffer {
public:
    // Empty, stride 2, triangle list, start 0, count -1.
    explicit IndexBuffer(DisplayBufferUsage usage_);

    // Reverses the winding of every whole primitive in place: list triangles
    // and lines swap their ends, strips reverse the whole sequence, fans keep
    // index 0 and reverse the rest; points and invalid types stay.
    void reverse();
    // Writes this buffer's primitives followed by other's into out, with this
    // type. out takes the larger stride and both parts are converted to it.
    // Triangle lists are concatenated; triangle strips are joined by
    // repeating this part's last and other's first index (an empty part adds
    // no joining index); for the other types only out's type and stride
    // change (its values are not kept). With a stride other than 1, 2 or 4 on
    // either side out is left unchanged. out may be this buffer or other.
    void connect(const IndexBuffer& other, IndexBuffer& out) const;
    // Primitives from the index count; for a triangle strip the windows with
    // two equal indices are not counted. 0 for an invalid type.
    uint64_t primitiveCount() const;
    // Stride 2 for n < 65536, else 4; a change reallocates the block for the
    // same index count without keeping the values.
    void setMinimumStride(uint64_t n);
    // Validates against the vertex buffer. Errors stop the program with the
    // findings when fatal is set, else are logged at error level and give
    // false; warnings are logged at warning level and give true.
    bool validate(const VertexBuffer& vertexBuffer, bool fatal) const;

    // Whole indices (0 for stride 0).
    uint64_t indexCount() const { return buffer.count(); }

    uint32_t start;
    int32_t count; // -1: up to the last index
};

// "type = ", "indices = ", "stride = ", "primitives = ", "minimum = ",
// "maximum = ", "start = " and "count = " lines, then one "i: value" line per
// index.
TextWriter& operator<<(TextWriter& writer, const IndexBuffer& indexBuffer);

inline constexpr uint64_t k_indexBufferChunk = 0x1729e66810c3b12aull;

// The primitive type, the stride, the index count and the indices.
void saveIndexBuffer(ByteSink& sink, S11nToken& token, const IndexBuffer& indexBuffer);

} // namespace yorla
