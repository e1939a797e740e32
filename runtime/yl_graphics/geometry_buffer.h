// The part that vertex and index buffers share: a reference-counted owner of
// one strided Buffer with its usage and primitive type, and the base of the
// iterators over such buffers. Not thread-safe: one thread uses a buffer at a
// time, and its lock state is bookkeeping only.
#pragma once

#include <cstdint>

#include "yl_core/ref_counted.h"
#include "yl_core/strided_buffer.h"
#include "yl_graphics/primitive_type.h"
#include "yl_graphics/texture_format.h"

namespace yorla {

class GeometryBuffer : public RefCounted {
public:
    // Reference count 0, no data, unlocked.
    GeometryBuffer(DisplayBufferUsage usage_, uint64_t stride);
    // A copy of the bytes in a block of its own, with the usage and type;
    // reference count 0.
    GeometryBuffer(const GeometryBuffer& other);
    GeometryBuffer& operator=(const GeometryBuffer&) = delete;
    // Returns an owned data block (the Buffer's destructor).
    ~GeometryBuffer() override;

    Buffer buffer;
    DisplayBufferUsage usage; // stored for the device, not read here
    PrimitiveType primitiveType;
};

// Base of the cursors over a container's elements.
template <class Container, class Element> class IteratorT {
public:
    virtual ~IteratorT() = default;
};

} // namespace yorla
