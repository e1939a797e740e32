/*
 * Keeps a vertex buffer's bytes, format and cached bounds in step. A format change works out which
 * byte runs both layouts share, then moves them with strided copies that zero the tail of widened
 * attributes. The bounding box and sphere are computed on demand, each behind its own dirty flag,
 * and the sphere is built from the box. Copies and scans hold the buffer's lock state while they
 * run, and iterators hold it from construction to destruction.
 */
#include "yl_graphics/vertex_buffer.h"

#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <sys/types.h>

#include "yl_runtime/yl_log.h"

namespace yorla {

namespace {

// Serves as the starting bound of the box scan and as the cap for squared distances too large to
// compute.
constexpr float k_floatMax = 3.4028235e38f;
// The largest float below 2^64: a difference this large would overflow its square.
constexpr float k_distanceLimit = 1.8446743e19f;
// Added after the square root, so a lone vertex gets a radius of 0.00001, while a buffer without
// usable positions gets exactly 0.
constexpr float k_radiusMargin = 0.00001f;

// With N known at compile time, the memcpy can become a few plain moves instead of a library call
// per vertex.
template <uint64_t N>
void copyEach(uint8_t* to, uint64_t toStride, const uint8_t* from, uint64_t fromStride, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        memcpy(to + i * toStride, from + i * fromStride, N);
    }
}

using CopyEach = void (*)(uint8_t*, uint64_t, const uint8_t*, uint64_t, uint64_t);

template <size_t... I> constexpr std::array<CopyEach, sizeof...(I)> fixedCopies(std::index_sequence<I...>) {
    return {&copyEach<4 * (I + 1)>...};
}

// Fixed-size copies for runs of 4, 8, ... 64 bytes.
constexpr std::array<CopyEach, 16> k_fixedCopies = fixedCopies(std::make_index_sequence<16>());

// size bytes of count elements.
void copyStrided(uint8_t* to, uint64_t toStride, const uint8_t* from, uint64_t fromStride, uint64_t count,
                 uint64_t size) {
    // Zero must leave here: it is a multiple of 4 and would pass the next test, and 0 / 4 - 1
    // would index far outside the table.
    if (size == 0) {
        return;
    }
    // A size of 12 uses entry 2; sizes such as 6 or 68 take the general loop below.
    if (size % 4 == 0 && size <= 4 * k_fixedCopies.size()) {
        return k_fixedCopies[size / 4 - 1](to, toStride, from, fromStride, count);
    }
    for (uint64_t i = 0; i < count; ++i) {
        memcpy(to + i * toStride, from + i * fromStride, size);
    }
}

// One attribute of count vertices: the source's bytes, then zeros up to the
// destination's size where it is the larger.
void copyAttribute(uint8_t* to, uint64_t toStride, uint64_t toSize, const uint8_t* from, uint64_t fromStride,
                   uint64_t fromSize, uint64_t count) {
    // Bytes are copied raw, with no conversion between types. Three floats into four copy 12 bytes
    // and zero 4; four floats into three copy 12 and drop the last 4.
    uint64_t copied = toSize < fromSize ? toSize : fromSize;
    copyStrided(to, toStride, from, fromStride, count, copied);
    if (toSize > copied) {
        for (uint64_t i = 0; i < count; ++i) {
            memset(to + i * toStride + copied, 0, toSize - copied);
        }
    }
}

// Bytes of one vertex that move from one format's layout to another's.
struct CopyRun {
    // size is what gets copied, the smaller of the two attribute sizes; toSize is the room in the
    // new layout. The difference is filled with zeros.
    uint64_t from, to, size, toSize;
};

// One run per attribute both formats hold, in the old format's order; runs
// that follow each other in both layouts are joined into one.
uint64_t copyRuns(const VertexFormat& from, const VertexFormat& to, CopyRun* runs) {
    uint64_t count = 0;
    for (uint64_t k = 0; k < from.attributeCount; ++k) {
        const VertexAttributePOD& a = from.attributes[k];
        const VertexAttributePOD* b = to.getAttributeInternal(a.identifier);
        if (b == nullptr) {
            continue;
        }
        uint64_t fromSize = vertexAttributeSize(a);
        uint64_t toSize = vertexAttributeSize(*b);
        CopyRun run{a.offset, b->offset, fromSize < toSize ? fromSize : toSize, toSize};
        CopyRun* last = count > 0 ? &runs[count - 1] : nullptr;
        // A run can grow only if it fills its destination, since zeros are written just at a run's
        // end. Position at 0 and normal at 12, both 12 bytes in both layouts, become one run of 24
        // bytes.
        if (last != nullptr && last->size == last->toSize && last->from + last->size == run.from &&
            last->to + last->size == run.to) {
            last->size += run.size;
            last->toSize += run.toSize;
        } else {
            runs[count++] = run;
        }
    }
    return count;
}

// The attributes both formats hold, from the old layout and bytes to the new.
void carryOver(const VertexFormat& oldFormat, const Buffer& old, const VertexFormat& newFormat, Buffer& buffer) {
    // An old attribute adds at most one run, so the array is large enough while a format keeps to
    // k_maxAttributes.
    CopyRun runs[VertexFormat::k_maxAttributes];
    uint64_t runCount = copyRuns(oldFormat, newFormat, runs);
    uint64_t count = old.count();
    // The read share taken here has to be given back in the same amount after the copy.
    old.m_lock += Buffer::LockRead;
    buffer.lockInternal(Buffer::LockWrite);
    for (uint64_t r = 0; r < runCount; ++r) {
        const CopyRun& run = runs[r];
        copyAttribute(buffer.data + run.to, buffer.stride, run.toSize, old.data + run.from, old.stride, run.size,
                      count);
    }
    buffer.unlock();
    old.m_lock -= Buffer::LockRead;
}

} // namespace

VertexBuffer::VertexBuffer(DisplayBufferUsage usage_)
    : GeometryBuffer(usage_, 1), format(0), sphere{}, boxMinimum{}, boxMaximum{}, sphereDirty(0), boxDirty(0) {}

// Changes the layout and keeps the data of attributes found in both formats. Attributes that only
// the new format has are not filled in here, so the caller must write them.
void VertexBuffer::setFormat(const VertexFormat& newFormat) {
    if (newFormat == format) {
        return;
    }
    if (newFormat.vertexSize % 4 != 0) {
        ylLog_formatTrace(0, YL_LOG_WARNING, nullptr, 0, "Vertex size %zd is not a multiple of 4",
                          ssize_t(newFormat.vertexSize));
    }
    // Without data there is nothing to move, and only the stride has to follow the format.
    if (buffer.size == 0) {
        format = newFormat;
        buffer.setStride(format.vertexSize);
        return;
    }
    // Taken before the assignment, because carryOver needs both layouts.
    const VertexFormat oldFormat = format;
    format = newFormat;
    uint64_t oldStride = buffer.stride;
    uint64_t newStride = format.vertexSize;
    if (newStride != oldStride && oldStride <= buffer.size) {
        // A new stride drops the block for a fresh, uninitialised one of the
        // same vertex count, so the old block itself serves as the snapshot.
        Buffer old;
        old.stride = oldStride;
        old.setData(buffer.data, buffer.size, buffer.owns != 0);
        // The block now goes with old, so this buffer gives up its claim before dropping the
        // pointer. With the flag left set, two buffers would own one block.
        buffer.owns = 0;
        buffer.setData(nullptr, 0, false);
        buffer.stride = newStride;
        // Ten vertices going from 24 to 32 bytes each need 320 bytes in place of 240.
        buffer.resizeBufferImpl(old.count() * newStride);
        carryOver(oldFormat, old, format, buffer);
    } else {
        // The same stride: the bytes are rearranged in place, from a copy.
        const Buffer old(buffer);
        buffer.setStride(newStride);
        carryOver(oldFormat, old, format, buffer);
    }
}

// Writes one attribute from outside memory. Offset and size come from `attribute`, so it has to be
// this format's own record: a constant such as NORMAL has offset 0 and would land at the start of
// the vertex. The source must hold an element for each vertex copied; a count beyond the buffer's
// vertices is cut down.
void VertexBuffer::loadAttribute(const VertexAttribute& attribute, const void* source, uint64_t count,
                                 uint64_t sourceStride, uint64_t sourceOffset) {
    uint64_t vertices = vertexCount();
    if (count > vertices) {
        count = vertices;
    }
    if (count == 0) {
        return;
    }
    buffer.lockInternal(Buffer::LockWrite);
    copyStrided(buffer.data + attribute.offset, buffer.stride, static_cast<const uint8_t*>(source) + sourceOffset,
                sourceStride, count, vertexAttributeSize(attribute));
    buffer.unlock();
}

// Copies one attribute from another buffer, adding it to this format if it is missing. `attribute`
// must carry its offset within the source's vertices. An identifier of 0 keeps the attribute's own
// name; another value stores it under that one.
const VertexAttributePOD* VertexBuffer::loadAttribute(const VertexAttribute& attribute, const VertexBuffer& source,
                                                      uint64_t identifier) {
    // A copy: the record may live in this format, which may change below.
    const VertexAttribute from = attribute;
    uint64_t target = identifier != 0 ? identifier : from.identifier;
    if (!format.hasAttributeWithID(target)) {
        setFormat(format.join(VertexAttribute(target, from.count, VertexAttributePOD::Type(from.type))));
    }
    // Looked up only after a possible setFormat, since joining replaces the format. The returned
    // pointer refers into this format and holds until the format changes again.
    const VertexAttributePOD& to = format.getAttributeWithID(target);
    // The shorter buffer sets the count; vertices past it are not written.
    uint64_t count = vertexCount() < source.vertexCount() ? vertexCount() : source.vertexCount();
    if (count == 0) {
        return &to;
    }
    buffer.lockInternal(Buffer::LockWrite);
    copyAttribute(buffer.data + to.offset, buffer.stride, vertexAttributeSize(to), source.buffer.data + from.offset,
                  source.buffer.stride, vertexAttributeSize(from), count);
    buffer.unlock();
    return &to;
}

void VertexBuffer::loadVertexBuffer(const VertexBuffer& source) {
    if (&source == this) {
        return;
    }
    // Emptied first, so that setFormat has no old vertices to rearrange just before they are
    // replaced.
    buffer.clear();
    setFormat(source.format);
    // setFormat leaves the stride alone when the formats are equal and otherwise derives it from
    // the format, so the source's actual stride is set explicitly.
    buffer.stride = source.buffer.stride;
    buffer.loadInternal(source.buffer);
    // Bounds and flags are taken together, which leaves the cached values exactly as current as
    // they are in the source.
    sphere = source.sphere;
    boxMinimum = source.boxMinimum;
    boxMaximum = source.boxMaximum;
    sphereDirty = source.sphereDirty;
    boxDirty = source.boxDirty;
}

// Clearing the flag makes the given sphere stand: computeBoundingSphere returns early until the
// flag is raised again.
void VertexBuffer::setBoundingSphere(float radius, const float* centre) const {
    sphere.centre = Vector3{centre[0], centre[1], centre[2]};
    sphere.radius = radius;
    sphereDirty = 0;
}

void VertexBuffer::setBoundingBox(const float* minimum_, const float* maximum_) const {
    boxMinimum = Vector3{minimum_[0], minimum_[1], minimum_[2]};
    boxMaximum = Vector3{maximum_[0], maximum_[1], maximum_[2]};
    boxDirty = 0;
}

namespace {

// Whole vertices whose three position floats lie inside the vertex; none when
// the format puts them (partly) past its end.
uint64_t positionCount(const VertexBuffer& vertices) {
    uint64_t stride = vertices.buffer.stride;
    // The stride is tested first so that stride - 12 cannot wrap. A stride of 12 allows only
    // offset 0, a stride of 32 allows offsets up to 20.
    bool fits = stride >= 12 && vertices.format.positionOffset <= stride - 12;
    return fits ? vertices.vertexCount() : 0;
}

Vector3 readVector3(const uint8_t* at) {
    Vector3 v;
    // Copied bytewise, because a vertex layout need not align the position for float access.
    memcpy(&v, at, sizeof(v));
    return v;
}

} // namespace

void VertexBuffer::computeBoundingBox() const {
    if (!boxDirty) {
        return;
    }
    uint64_t count = positionCount(*this);
    if (count == 0) {
        // With no usable position the box collapses to the origin and counts as computed.
        boxMinimum = Vector3{0, 0, 0};
        boxMaximum = Vector3{0, 0, 0};
        boxDirty = 0;
        return;
    }
    // Starts inside out, so the first ordinary position replaces both bounds.
    Vector3 low{k_floatMax, k_floatMax, k_floatMax};
    Vector3 high{-k_floatMax, -k_floatMax, -k_floatMax};
    buffer.m_lock += Buffer::LockRead;
    const uint8_t* at = buffer.data + format.positionOffset;
    for (uint64_t i = 0; i < count; ++i, at += buffer.stride) {
        Vector3 p = readVector3(at);
        // Comparisons with NaN are false: a NaN never replaces a bound.
        low.x = p.x < low.x ? p.x : low.x;
        low.y = p.y < low.y ? p.y : low.y;
        low.z = p.z < low.z ? p.z : low.z;
        high.x = p.x > high.x ? p.x : high.x;
        high.y = p.y > high.y ? p.y : high.y;
        high.z = p.z > high.z ? p.z : high.z;
    }
    buffer.m_lock -= Buffer::LockRead;
    boxMinimum = low;
    boxMaximum = high;
    boxDirty = 0;
}

// Centres the sphere on the box and reaches out to the farthest vertex, so it encloses the
// positions but need not be the smallest such sphere. It takes a second pass over the vertices
// after the box.
void VertexBuffer::computeBoundingSphere() const {
    if (!sphereDirty) {
        return;
    }
    sphere.radius = 0;
    uint64_t count = positionCount(*this);
    if (count == 0) {
        sphereDirty = 0;
        return;
    }
    // The centre needs a current box. One given through setBoundingBox is used as it stands while
    // its flag is clear.
    computeBoundingBox();
    // Lower bound plus half the extent: an axis from -1 to 3 gives -1 + 4 x 0.5 = 1.
    Vector3 centre{boxMinimum.x + (boxMaximum.x - boxMinimum.x) * 0.5f,
                   boxMinimum.y + (boxMaximum.y - boxMinimum.y) * 0.5f,
                   boxMinimum.z + (boxMaximum.z - boxMinimum.z) * 0.5f};
    float largest = 0;
    buffer.m_lock += Buffer::LockRead;
    const uint8_t* at = buffer.data + format.positionOffset;
    for (uint64_t i = 0; i < count; ++i, at += buffer.stride) {
        Vector3 p = readVector3(at);
        float dx = p.x - centre.x;
        float dy = p.y - centre.y;
        float dz = p.z - centre.z;
        float squared;
        // One axis this far off is enough to use the cap, whose root is still finite, about
        // 1.8446743e19.
        if (fabsf(dx) >= k_distanceLimit || fabsf(dy) >= k_distanceLimit || fabsf(dz) >= k_distanceLimit) {
            squared = k_floatMax;
        } else {
            squared = dx * dx + dy * dy + dz * dz;
        }
        // A NaN distance compares false and leaves the largest value as it was.
        largest = squared > largest ? squared : largest;
    }
    buffer.m_lock -= Buffer::LockRead;
    sphere.centre = centre;
    // A farthest vertex at (3, 4, 0) from the centre gives 25, so the radius is 5 plus the margin.
    sphere.radius = sqrtf(largest) + k_radiusMargin;
    sphereDirty = 0;
}

// The pointer leads into the cached sphere, so a later recomputation or setBoundingSphere changes
// what it shows.
const float* VertexBuffer::boundingSphere() const {
    computeBoundingSphere();
    return &sphere.centre.x;
}

const float* VertexBuffer::minimum() const {
    computeBoundingBox();
    return &boxMinimum.x;
}

const float* VertexBuffer::maximum() const {
    computeBoundingBox();
    return &boxMaximum.x;
}

// A raised flag forces a new computation at the next query, a lowered one declares the cached
// values current. setFormat and both loadAttribute forms leave these flags alone.
void VertexBuffer::overrideDirtyFlags(bool sphereDirty_, bool boxDirty_) const {
    sphereDirty = sphereDirty_ ? 1 : 0;
    boxDirty = boxDirty_ ? 1 : 0;
}

// Takes a read share for the iterator's lifetime. The data pointers and stride are read once, so
// the buffer must neither be reallocated nor go away while the iterator is in use.
VertexIterator::VertexIterator(const VertexBuffer* vertexBuffer_)
    : data(vertexBuffer_->buffer.data), end(data + vertexBuffer_->buffer.size), stride(vertexBuffer_->buffer.stride),
      vertexBuffer(vertexBuffer_), format(&vertexBuffer_->format) {
    vertexBuffer->buffer.m_lock += Buffer::LockRead;
}

VertexIterator::VertexIterator(const VertexBuffer& vertexBuffer_) : VertexIterator(&vertexBuffer_) {}

VertexIterator::VertexIterator(VertexBuffer* vertexBuffer_, Buffer::Lock lock)
    : data(vertexBuffer_->buffer.data), end(data + vertexBuffer_->buffer.size), stride(vertexBuffer_->buffer.stride),
      vertexBuffer(vertexBuffer_), format(&vertexBuffer_->format) {
    vertexBuffer_->buffer.lockInternal(lock);
}

VertexIterator::VertexIterator(VertexBuffer& vertexBuffer_, Buffer::Lock lock) : VertexIterator(&vertexBuffer_, lock) {}

// Walks plain memory, with no buffer to lock. The format is kept by pointer and must outlive the
// iterator; constness is cast away, so writing is valid only if the memory itself is writable.
VertexIterator::VertexIterator(const void* data_, uint64_t count, const VertexFormat& format_)
    : data(static_cast<uint8_t*>(const_cast<void*>(data_))), end(data + count * format_.vertexSize),
      stride(format_.vertexSize), vertexBuffer(nullptr), format(&format_) {}

VertexIterator::~VertexIterator() {
    // A lock state already at 0 is left alone, as another subtraction would push it below zero.
    if (vertexBuffer != nullptr && vertexBuffer->buffer.m_lock != 0) {
        int32_t& state = vertexBuffer->buffer.m_lock;
        // An odd state is cleared outright; an even one gives back a single read share, so other
        // readers keep theirs.
        state = (state & 1) ? 0 : state - Buffer::LockRead;
    }
    data = nullptr;
    end = nullptr;
}

// Fills the vertex at this iterator's position from the one `index` vertices past the other's
// position, matching attributes by identifier. Those the other format lacks are zeroed.
void VertexIterator::copyFrom(const VertexIterator& other, uint32_t index) {
    const uint8_t* source = other.data + uint64_t(index) * other.format->vertexSize;
    for (uint64_t k = 0; k < format->attributeCount; ++k) {
        const VertexAttributePOD& to = format->attributes[k];
        const VertexAttributePOD* from = other.format->getAttributeInternal(to.identifier);
        uint64_t size = vertexAttributeSize(to);
        if (from == nullptr) {
            memset(data + to.offset, 0, size);
            continue;
        }
        uint64_t fromSize = vertexAttributeSize(*from);
        // Only the smaller size is moved, and the rest of a wider destination keeps its bytes.
        // memmove allows for both iterators standing on the same memory.
        memmove(data + to.offset, source + from->offset, size < fromSize ? size : fromSize);
    }
}

} // namespace yorla
