#include "yl_graphics/primitive_iterator.h"

#include "yl_graphics/index_internal.h"

namespace yorla {

namespace {

// Indices of the first primitive: how far the cursor moves from begin.
uint64_t indicesPerPrimitive(PrimitiveType type) {
    return calculateVertexCount(type, 1);
}

bool isTriangleType(PrimitiveType type) {
    return type == PrimitiveType::TriangleList || type == PrimitiveType::TriangleStrip ||
           type == PrimitiveType::TriangleFan;
}

bool isLineType(PrimitiveType type) {
    return type == PrimitiveType::LineList || type == PrimitiveType::LineStrip;
}

} // namespace

PrimitiveIterator::PrimitiveIterator(const IndexBuffer& indexBuffer_)
    : cursor(indexBuffer_.buffer.data), end(indexBuffer_.buffer.data + indexBuffer_.buffer.size),
      stride(indexBuffer_.buffer.stride), indexBuffer(&indexBuffer_), primitiveType(indexBuffer_.primitiveType),
      step(0), begin(cursor), parity(0) {
    indexBuffer->buffer.m_lock += Buffer::LockRead;
    uint64_t listIndices = primitiveType == PrimitiveType::TriangleList ? 3
                           : primitiveType == PrimitiveType::LineList   ? 2
                                                                        : 1;
    step = stride * listIndices;
    if (!isValidPrimitiveType(int(primitiveType)) || stride == 0 || !fits()) {
        cursor = end;
    }
}

PrimitiveIterator::~PrimitiveIterator() {
    int32_t& state = indexBuffer->buffer.m_lock;
    if (state != 0) {
        state = (state & 1) ? 0 : state - Buffer::LockRead;
    }
    cursor = nullptr;
    end = nullptr;
}

uint32_t PrimitiveIterator::indexAt(const uint8_t* at) const {
    return index_read(at, stride, 0);
}

bool PrimitiveIterator::fits() const {
    bool whole = cursor == begin || primitiveType == PrimitiveType::TriangleList ||
                 primitiveType == PrimitiveType::LineList;
    uint64_t needed = whole ? indicesPerPrimitive(primitiveType) * stride : stride;
    return uint64_t(end - cursor) >= needed;
}

void PrimitiveIterator::advance() const {
    if (cursor == end) {
        return;
    }
    uint64_t move = cursor == begin ? indicesPerPrimitive(primitiveType) * stride : step;
    if (uint64_t(end - cursor) <= move) {
        cursor = end;
    } else {
        cursor += move;
        if (!fits()) {
            cursor = end;
        }
    }
    parity ^= 1;
}

void PrimitiveIterator::point(uint32_t* out) const {
    if (cursor != end) {
        out[0] = indexAt(cursor);
    }
}

void PrimitiveIterator::readLine(uint32_t* out) const {
    if (primitiveType == PrimitiveType::LineStrip && cursor != begin) {
        out[0] = indexAt(cursor - stride);
        out[1] = indexAt(cursor);
    } else {
        out[0] = indexAt(cursor);
        out[1] = indexAt(cursor + stride);
    }
}

void PrimitiveIterator::readTriangle(uint32_t* out) const {
    if (cursor == begin || primitiveType == PrimitiveType::TriangleList) {
        out[0] = indexAt(cursor);
        out[1] = indexAt(cursor + stride);
        out[2] = indexAt(cursor + 2 * stride);
    } else if (primitiveType == PrimitiveType::TriangleFan) {
        out[0] = indexAt(begin);
        out[1] = indexAt(cursor - stride);
        out[2] = indexAt(cursor);
    } else if (parity == 0) {
        out[0] = indexAt(cursor - 2 * stride);
        out[1] = indexAt(cursor - stride);
        out[2] = indexAt(cursor);
    } else {
        // Odd strip triangles are read backwards, keeping the even ones' winding.
        out[0] = indexAt(cursor);
        out[1] = indexAt(cursor - stride);
        out[2] = indexAt(cursor - 2 * stride);
    }
}

void PrimitiveIterator::line(uint32_t* out) const {
    if (cursor == end || !isLineType(primitiveType)) {
        return;
    }
    readLine(out);
    while (out[0] == out[1]) {
        advance();
        if (cursor == end) {
            return;
        }
        readLine(out);
    }
}

void PrimitiveIterator::triangle(uint32_t* out) const {
    if (cursor == end || !isTriangleType(primitiveType)) {
        return;
    }
    readTriangle(out);
    while (out[0] == out[1] || out[1] == out[2] || out[0] == out[2]) {
        advance();
        if (cursor == end) {
            return;
        }
        readTriangle(out);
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
        out[0] = parity ? k + 2 : k;
        out[1] = k + 1;
        out[2] = parity ? k : k + 2;
        break;
    case PrimitiveType::TriangleFan:
        out[0] = 0;
        out[1] = k + 1;
        out[2] = k + 2;
        break;
    default:
        break;
    }
}

} // namespace yorla
