/*
 * Gives the vertex indices of one primitive at a time, either read from an index buffer or
 * computed from the primitive's number when there is none. The iterator holds a read lock on the
 * buffer from construction to destruction, so the buffer must outlive it. A cursor equal to end
 * means there is nothing to read, and the getters then leave the output untouched.
 */
#include "yl_graphics/primitive_iterator.h"

namespace yorla {

PrimitiveIterator::PrimitiveIterator(const IndexBuffer& indexBuffer_)
    : cursor(indexBuffer_.buffer.data), end(indexBuffer_.buffer.data + indexBuffer_.buffer.size),
      stride(indexBuffer_.buffer.stride), indexBuffer(&indexBuffer_), primitiveType(indexBuffer_.primitiveType),
      step(0), begin(cursor), parity(0) {
    indexBuffer->buffer.m_lock += Buffer::LockRead;
    // A list moves past all indices of a primitive, the other types by one index: with stride 2, a
    // triangle list steps by 6 and a strip by 2.
    uint64_t listIndices = primitiveType == PrimitiveType::TriangleList ? 3
                           : primitiveType == PrimitiveType::LineList   ? 2
                                                                        : 1;
    step = stride * listIndices;
    // The first primitive must lie wholly in the data.
    if (!isValidPrimitiveType(int(primitiveType)) || stride == 0 || uint64_t(end - begin) < firstSize()) {
        cursor = end;
    }
}

PrimitiveIterator::~PrimitiveIterator() {
    // Gives back the share the constructor added; a state with the low bit set is reset to 0
    // instead.
    int32_t& state = indexBuffer->buffer.m_lock;
    if (state != 0) {
        state = (state & 1) ? 0 : state - Buffer::LockRead;
    }
    cursor = nullptr;
    end = nullptr;
}

void PrimitiveIterator::point(uint32_t* out) const {
    if (cursor != end) {
        out[0] = indexAt(cursor);
    }
}

void PrimitiveIterator::getTriangle(uint32_t* out) const {
    if (cursor != end && uint64_t(end - cursor) >= 3 * stride) {
        out[0] = indexAt(cursor);
        out[1] = indexAt(cursor + stride);
        out[2] = indexAt(cursor + 2 * stride);
    }
}

void PrimitiveGenerator::point(uint32_t* out) const {
    out[0] = primitive;
}

// Primitive 4 is 8, 9 in a list and 4, 5 in a strip; other types write nothing.
void PrimitiveGenerator::line(uint32_t* out) const {
    uint32_t k = primitive;
    if (primitiveType == PrimitiveType::LineList) {
        out[0] = 2 * k;
        out[1] = 2 * k + 1;
    } else if (primitiveType == PrimitiveType::LineStrip) {
        out[0] = k;
        out[1] = k + 1;
    }
}

void PrimitiveGenerator::triangle(uint32_t* out) const {
    uint32_t k = primitive;
    switch (primitiveType) {
    case PrimitiveType::TriangleList:
        out[0] = 3 * k;
        out[1] = 3 * k + 1;
        out[2] = 3 * k + 2;
        break;
    case PrimitiveType::TriangleStrip:
        // Odd triangles swap their outer corners to keep the winding: primitive 2 gives 2, 3, 4
        // and primitive 3 gives 5, 4, 3.
        out[0] = parity ? k + 2 : k;
        out[1] = k + 1;
        out[2] = parity ? k : k + 2;
        break;
    case PrimitiveType::TriangleFan:
        // All triangles share vertex 0; primitive 2 gives 0, 3, 4.
        out[0] = 0;
        out[1] = k + 1;
        out[2] = k + 2;
        break;
    default:
        break;
    }
}

} // namespace yorla
