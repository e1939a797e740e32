// VertexBuffer: a reference-counted CPU store of interleaved vertices in a
// VertexFormat, with a cached bounding sphere and box, attribute loading, and
// format changes that carry the existing data over. VertexIterator: a strided
// cursor over a buffer's (or plain memory's) vertices. Not thread-safe.
//
// Lock state of the buffer: operations that read bytes add a read lock (+4)
// for their duration, operations that write set 1 and release to 0; nothing
// waits on it.
#pragma once

#include <cstdint>

#include "yl_core/yl_geometry.h"
#include "yl_core/yl_math_types.h"
#include "yl_graphics/geometry_buffer.h"
#include "yl_graphics/vertex_format.h"

namespace yorla {

class VertexBuffer : public GeometryBuffer {
public:
    // Empty, stride 1, primitive type triangle list, empty format, zero
    // bounds, both dirty flags clear.
    explicit VertexBuffer(DisplayBufferUsage usage_);
    // Its own copy of the bytes, the format and the bounds; reference count 0.
    VertexBuffer(const VertexBuffer& other) = default;
    VertexBuffer& operator=(const VertexBuffer&) = delete;

    // Nothing happens for an equal format (operator==). Otherwise the stride
    // becomes the new vertex size and every attribute both formats hold keeps
    // its values; attributes new to the format are not initialised. Where an
    // identifier is larger in the new format, the old bytes are copied and
    // the rest zeroed. A vertex size that is not a multiple of 4 is logged as
    // a warning. Bounds and their flags are not touched.
    void setFormat(const VertexFormat& format);
    // Copies the attribute's bytes of vertices 0..count-1 from source +
    // sourceOffset + i x sourceStride to the attribute's offset in vertex i.
    // The attribute must be this format's own record. count is clipped to
    // the vertex count.
    void loadAttribute(const VertexAttribute& attribute, const void* source, uint64_t count, uint64_t sourceStride,
                       uint64_t sourceOffset);
    // Copies one attribute of source (attribute is source's own record) into
    // the attribute of this buffer named identifier (0: the attribute's own),
    // adding it to the format first when absent. Copies the vertices both
    // buffers have; a larger record here gets the source bytes and zeros.
    // Returns this format's record.
    const VertexAttributePOD* loadAttribute(const VertexAttribute& attribute, const VertexBuffer& source,
                                            uint64_t identifier);
    // Makes this buffer a copy of source: format, bytes, bounds and flags.
    // Loading a buffer into itself changes nothing.
    void loadVertexBuffer(const VertexBuffer& source);

    // Store a volume and clear its dirty flag.
    void setBoundingSphere(float radius, const float* centre) const;
    void setBoundingBox(const float* minimum, const float* maximum) const;
    // Recompute when dirty. Positions are three floats at the format's
    // position offset; a buffer whose vertices cannot hold them there counts
    // as empty. Empty: box (0,0,0)-(0,0,0), radius 0 and the centre kept.
    void computeBoundingSphere() const;
    void computeBoundingBox() const;
    // Centre x, y, z and radius, computed when dirty.
    const float* boundingSphere() const;
    const float* minimum() const;
    const float* maximum() const;
    // How owners mark the bounds stale after changing positions.
    void overrideDirtyFlags(bool sphereDirty_, bool boxDirty_) const;

    // Whole vertices (0 for stride 0).
    uint64_t vertexCount() const { return buffer.count(); }

    VertexFormat format;
    mutable Sphere3 sphere;
    mutable Vector3 boxMinimum;
    mutable Vector3 boxMaximum;
    mutable uint8_t sphereDirty;
    mutable uint8_t boxDirty;
};

// A cursor over vertices: vertex i lies at data + i x stride. Over a buffer
// it holds its lock from construction to destruction.
class VertexIterator : public IteratorT<VertexBuffer, unsigned char> {
public:
    // Adds a read lock.
    explicit VertexIterator(const VertexBuffer* vertexBuffer);
    explicit VertexIterator(const VertexBuffer& vertexBuffer);
    // Lock 4 adds a read lock; any other value is stored as the lock state.
    VertexIterator(VertexBuffer* vertexBuffer, Buffer::Lock lock);
    VertexIterator(VertexBuffer& vertexBuffer, Buffer::Lock lock);
    // Plain memory: count vertices of the format's size; no buffer, no lock.
    VertexIterator(const void* data_, uint64_t count, const VertexFormat& format_);
    VertexIterator(const VertexIterator&) = delete;
    VertexIterator& operator=(const VertexIterator&) = delete;
    // Releases the lock: an odd state becomes 0, an even one drops by 4.
    ~VertexIterator() override;

    // Fills the current vertex from vertex index of other, attribute by
    // attribute by identifier, without type conversion: min(sizes) bytes are
    // copied (a larger destination keeps its remaining bytes) and attributes
    // other lacks are zeroed. Nothing is locked or checked.
    void copyFrom(const VertexIterator& other, uint32_t index);

    uint8_t* data;
    uint8_t* end;
    uint64_t stride;
    const VertexBuffer* vertexBuffer;
    const VertexFormat* format;
};

} // namespace yorla
