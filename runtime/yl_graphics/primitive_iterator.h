// PrimitiveIterator walks the points, lines or triangles of an index buffer,
// skipping degenerate lines and triangles; PrimitiveGenerator gives the same
// vertex numbering for geometry without indices.
#pragma once

#include <cstdint>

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
    uint64_t step; // bytes between list primitives
    const uint8_t* begin;
    mutable uint8_t parity;

private:
    void advance() const;
    uint32_t indexAt(const uint8_t* at) const;
    // Whether the primitive at the cursor lies wholly in the data.
    bool fits() const;
    void readLine(uint32_t* out) const;
    void readTriangle(uint32_t* out) const;
};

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
