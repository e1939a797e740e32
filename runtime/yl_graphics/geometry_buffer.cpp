/*
 * Constructs and copies the shared buffer base: a new one starts as a triangle list, a copy starts
 * its own reference count.
 */
#include "yl_graphics/geometry_buffer.h"

namespace yorla {

GeometryBuffer::GeometryBuffer(DisplayBufferUsage usage_, uint64_t stride)
    : usage(usage_), primitiveType(PrimitiveType::TriangleList) {
    buffer.stride = stride;
}

GeometryBuffer::GeometryBuffer(const GeometryBuffer& other)
    : RefCounted(), buffer(other.buffer), usage(other.usage), primitiveType(other.primitiveType) {}

GeometryBuffer::~GeometryBuffer() = default;

} // namespace yorla
