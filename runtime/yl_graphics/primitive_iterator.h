// PrimitiveIterator walks the points, lines or triangles of an index buffer,
// skipping degenerate lines and triangles; PrimitiveGenerator gives the same
// vertex numbering for geometry without indices.
#pragma once

#include <cstdint>
#include <cstring>

#include "yl_graphics/index_buffer.h"

namespace yorla {

// The cursor marks the current primitive: a list primitive's first index, a
// strip or fan primitive's last index, except at begin where it is the first
// index of primitive 0. The iteration is over when the cursor equals the end;
// a primitive that does not fit in the data ends it, and an invalid type (or
// stride 0) iterates nothing. Holds a read lock on the buffer for its life.
class PrimitiveIterator : public IteratorT<IndexBuffer, unsigned char> {
public:
    explicit PrimitiveIterator(const IndexBuffer& indexBuffer);
    PrimitiveIterator(const PrimitiveIterator&) = delete;
    PrimitiveIterator& operator=(const PrimitiveIterator&) = delete;
    // Releases the lock: an odd state becomes 0, an even one drops by 4.
    ~PrimitiveIterator() override;

    // The calls below leave out untouched at the end.
    // The index at the cursor.
    void point(uint32_t* out) const;
    // The current line; degenerate lines are skipped as next does. When the
    // skipping reaches the end, out holds the last (degenerate) line. Point
    // and triangle buffers leave out untouched.
    void line(uint32_t* out) const;
    // The current triangle in winding order, skipping degenerate ones as
    // line does. Point and line buffers leave out untouched.
    void triangle(uint32_t* out) const;
    // The three indices from the cursor, in order (untouched unless all three
    // lie in the data).
    void getTriangle(uint32_t* out) const;
    // To the next primitive; the parity toggles. Does nothing at the end.
    void next() { advance(); }

    mutable const uint8_t* cursor;
    const uint8_t* end;
    uint64_t stride;
    const IndexBuffer* indexBuffer;
    PrimitiveType primitiveType;
    uint64_t step; // bytes to the next primitive past begin
    const uint8_t* begin;
    mutable uint8_t parity;

private:
    // Indices of the first primitive: how far the cursor moves from begin.
    uint64_t firstSize() const {
        bool line = primitiveType == PrimitiveType::LineList || primitiveType == PrimitiveType::LineStrip;
        return (line ? 2 : primitiveType == PrimitiveType::PointList ? 1 : 3) * stride;
    }
    // Past begin a primitive ends one step on: a list primitive's indices
    // are its step, a strip or fan primitive ends at the cursor (step =
    // stride). At the end the cursor stays.
    void advance() const;
    uint32_t indexAt(const uint8_t* at) const;
    template <uint64_t Stride> static uint32_t load(const uint8_t* at);
    void readLine(uint32_t* out) const;
    template <PrimitiveType Type, uint64_t Stride> void readTriangle(uint32_t* out) const;
    // The current triangle, or the next one that is not degenerate.
    template <PrimitiveType Type, uint64_t Stride> void nextTriangle(uint32_t* out) const;
    template <PrimitiveType Type> void nextTriangle(uint32_t* out) const;
};

// The walk itself is inline: callers iterate millions of indices.

template <uint64_t Stride> inline uint32_t PrimitiveIterator::load(const uint8_t* at) {
    if constexpr (Stride == 1) {
        return *at;
    } else if constexpr (Stride == 2) {
        uint16_t v;
        memcpy(&v, at, sizeof(v));
        return v;
    } else if constexpr (Stride == 4) {
        uint32_t v;
        memcpy(&v, at, sizeof(v));
        return v;
    } else {
        return 0;
    }
}

inline uint32_t PrimitiveIterator::indexAt(const uint8_t* at) const {
    switch (stride) {
    case 1:
        return load<1>(at);
    case 2:
        return load<2>(at);
    case 4:
        return load<4>(at);
    default:
        return 0;
    }
}

inline void PrimitiveIterator::advance() const {
    if (cursor == end) {
        return;
    }
    uint64_t move = cursor == begin ? firstSize() : step;
    cursor = uint64_t(end - cursor) < move + step ? end : cursor + move;
    parity ^= 1;
}

inline void PrimitiveIterator::readLine(uint32_t* out) const {
    if (primitiveType == PrimitiveType::LineStrip && cursor != begin) {
        out[0] = indexAt(cursor - stride);
        out[1] = indexAt(cursor);
    } else {
        out[0] = indexAt(cursor);
        out[1] = indexAt(cursor + stride);
    }
}

template <PrimitiveType Type, uint64_t Stride> inline void PrimitiveIterator::readTriangle(uint32_t* out) const {
    // Other strides read as 0.
    constexpr uint64_t s = Stride == 1 || Stride == 2 || Stride == 4 ? Stride : 0;
    const uint8_t* c = cursor;
    if (Type == PrimitiveType::TriangleList || c == begin) {
        out[0] = load<Stride>(c);
        out[1] = load<Stride>(c + s);
        out[2] = load<Stride>(c + 2 * s);
    } else if (Type == PrimitiveType::TriangleFan) {
        out[0] = load<Stride>(begin);
        out[1] = load<Stride>(c - s);
        out[2] = load<Stride>(c);
    } else {
        // Odd strip triangles are read backwards, keeping the even ones' winding.
        uint32_t first = load<Stride>(c - 2 * s);
        uint32_t last = load<Stride>(c);
        out[0] = parity ? last : first;
        out[1] = load<Stride>(c - s);
        out[2] = parity ? first : last;
    }
}

template <PrimitiveType Type, uint64_t Stride> inline void PrimitiveIterator::nextTriangle(uint32_t* out) const {
    readTriangle<Type, Stride>(out);
    while (__builtin_expect(out[0] == out[1] || out[1] == out[2] || out[0] == out[2], 0)) {
        advance();
        if (cursor == end) {
            return;
        }
        readTriangle<Type, Stride>(out);
    }
}

template <PrimitiveType Type> inline void PrimitiveIterator::nextTriangle(uint32_t* out) const {
    switch (stride) {
    case 4:
        return nextTriangle<Type, 4>(out);
    case 2:
        return nextTriangle<Type, 2>(out);
    case 1:
        return nextTriangle<Type, 1>(out);
    default:
        return nextTriangle<Type, 0>(out);
    }
}

inline void PrimitiveIterator::line(uint32_t* out) const {
    if (cursor == end ||
        (primitiveType != PrimitiveType::LineList && primitiveType != PrimitiveType::LineStrip)) {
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

inline void PrimitiveIterator::triangle(uint32_t* out) const {
    if (cursor == end) {
        return;
    }
    switch (primitiveType) {
    case PrimitiveType::TriangleStrip:
        return nextTriangle<PrimitiveType::TriangleStrip>(out);
    case PrimitiveType::TriangleList:
        return nextTriangle<PrimitiveType::TriangleList>(out);
    case PrimitiveType::TriangleFan:
        return nextTriangle<PrimitiveType::TriangleFan>(out);
    default:
        return;
    }
}

// The vertex numbering of primitive k without indices; the user sets the
// parity for the odd triangles of a strip.
struct PrimitiveGenerator {
    explicit PrimitiveGenerator(PrimitiveType type) : primitiveType(type), primitive(0), parity(0) {}

    // k.
    void point(uint32_t* out) const;
    // Line list (2k, 2k + 1), line strip (k, k + 1); other types leave out untouched.
    void line(uint32_t* out) const;
    // Triangle list (3k, 3k + 1, 3k + 2); strip (k, k + 1, k + 2), reversed
    // with the parity set; fan (0, k + 1, k + 2); other types leave out untouched.
    void triangle(uint32_t* out) const;

    PrimitiveType primitiveType;
    uint32_t primitive;
    uint8_t parity;
};

} // namespace yorla
