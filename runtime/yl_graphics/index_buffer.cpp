/*
 * Edits, joins, counts, dumps and saves index data. Indices are widened to 32 bits by index_read
 * and narrowed by index_write, so the same loops serve 8-, 16- and 32-bit buffers. Code that only
 * looks at the data raises the buffer's lock count around the access, while reverse and connect
 * write between lockInternal and unlock. connect finishes its result in a separate block before it
 * touches out. validate leaves the checks to validateMesh and turns the result into log entries or
 * a program stop.
 */
#include "yl_graphics/index_buffer.h"

#include "yl_graphics/index_internal.h"
#include "yl_graphics/mesh_validation.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

namespace {

// The lock state reverse holds while it rewrites the indices.
constexpr Buffer::Lock k_reverseLock = Buffer::Lock(Buffer::LockRead | Buffer::LockWrite);

// m_lock works as a counter: adding LockRead instead of setting a bit lets read locks nest, as
// when operator<< calls primitiveCount while it holds one. Every call needs its readUnlock.
void readLock(const Buffer& buffer) {
    buffer.m_lock += Buffer::LockRead;
}

void readUnlock(const Buffer& buffer) {
    buffer.m_lock -= Buffer::LockRead;
}

void swapIndices(uint8_t* data, uint64_t stride, uint64_t a, uint64_t b) {
    uint32_t va = index_read(data, stride, a);
    index_write(data, stride, a, index_read(data, stride, b));
    index_write(data, stride, b, va);
}

// Reverses count indices from first through a temporary array of 32-bit
// indices from the default allocator.
void reverseRange(uint8_t* data, uint64_t stride, uint64_t first, uint64_t count) {
    // Sized for 32-bit values whatever the stride, so 1000 16-bit indices take 4000 bytes here.
    // The same byte count has to go to ylAllocator_freeSize below.
    uint64_t bytes = count * sizeof(uint32_t);
    YlAllocator* allocator = ylMemory_defaultAllocator();
    uint32_t* values = static_cast<uint32_t*>(ylAllocator_alloc(allocator, bytes, alignof(uint32_t)));
    if (values == nullptr) {
        ylMemory_outOfMemory(bytes);
    }
    for (uint64_t i = 0; i < count; ++i) {
        values[i] = index_read(data, stride, first + i);
    }
    // Writing starts only after everything has been copied out, so no index is overwritten before
    // it is read: 5 6 7 8 becomes 8 7 6 5.
    for (uint64_t i = 0; i < count; ++i) {
        index_write(data, stride, first + i, values[count - 1 - i]);
    }
    ylAllocator_freeSize(allocator, values, bytes);
}

// count indices of the source stride into to at position at, converted.
void convertIndices(uint8_t* to, uint64_t toStride, uint64_t at, const uint8_t* from, uint64_t fromStride,
                    uint64_t count) {
    // An empty part may come with a null pointer, which memcpy must not get even for zero bytes.
    if (count == 0) {
        return;
    }
    // With equal widths the bytes can be copied as they are. The position at counts indices, so it
    // is scaled by the stride.
    if (toStride == fromStride) {
        memcpy(to + at * toStride, from, count * toStride);
        return;
    }
    for (uint64_t i = 0; i < count; ++i) {
        index_write(to, toStride, at + i, index_read(from, fromStride, i));
    }
}

} // namespace

IndexBuffer::IndexBuffer(DisplayBufferUsage usage_) : GeometryBuffer(usage_, 2), start(0), count(-1) {}

void IndexBuffer::reverse() {
    uint8_t* data = static_cast<uint8_t*>(buffer.lockInternal(k_reverseLock));
    uint64_t stride = buffer.stride;
    uint64_t n = indexCount();
    // An invalid stride skips the work but still reaches unlock, so the lock stays paired.
    if (index_isValidStride(stride)) {
        switch (primitiveType) {
        case PrimitiveType::TriangleList:
            // The bound leaves a partial triangle alone: with 7 indices the triangles at 0 and 3
            // are turned and index 6 stays. Swapping first and third turns 0 1 2 into 2 1 0.
            for (uint64_t i = 0; i + 3 <= n; i += 3) {
                swapIndices(data, stride, i, i + 2);
            }
            break;
        case PrimitiveType::LineList:
            for (uint64_t i = 0; i + 2 <= n; i += 2) {
                swapIndices(data, stride, i, i + 1);
            }
            break;
        case PrimitiveType::TriangleStrip:
        case PrimitiveType::LineStrip:
            if (n >= 1) {
                reverseRange(data, stride, 0, n);
            }
            break;
        case PrimitiveType::TriangleFan:
            // Index 0 is shared by every triangle of the fan and has to stay in front: 0 1 2 3
            // becomes 0 3 2 1. The test also keeps n - 1 from wrapping for an empty buffer.
            if (n >= 2) {
                reverseRange(data, stride, 1, n - 1);
            }
            break;
        case PrimitiveType::PointList:
            break;
        }
    }
    buffer.unlock();
}

void IndexBuffer::connect(const IndexBuffer& other, IndexBuffer& out) const {
    uint64_t firstStride = buffer.stride;
    uint64_t secondStride = other.buffer.stride;
    if (!index_isValidStride(firstStride) || !index_isValidStride(secondStride)) {
        return;
    }
    // Taking the larger stride means that indices are only ever widened, so no value is cut off:
    // strides 2 and 4 give 4.
    uint64_t stride = firstStride > secondStride ? firstStride : secondStride;
    PrimitiveType type = primitiveType;
    bool rebuilt = type == PrimitiveType::TriangleList || type == PrimitiveType::TriangleStrip;
    if (!rebuilt) {
        out.primitiveType = type;
        out.buffer.setStride(stride);
        return;
    }
    uint64_t n1 = indexCount();
    uint64_t n2 = other.indexCount();
    // The two extra indices form triangles without area between the strips. Strips 0 1 2 and 3 4 5
    // become 0 1 2 2 3 3 4 5: of the six windows, four have equal indices, and primitiveCount
    // gives 2.
    bool joined = type == PrimitiveType::TriangleStrip && n1 != 0 && n2 != 0;
    uint64_t total = n1 + n2 + (joined ? 2 : 0);
    // Built in a block of its own first: out may be one of the parts.
    uint8_t* block = nullptr;
    if (total != 0) {
        // The block is not freed in this method; it goes to out through setData below.
        block = static_cast<uint8_t*>(Buffer::bufferAllocate(total * stride, 16));
        readLock(buffer);
        convertIndices(block, stride, 0, buffer.data, firstStride, n1);
        // Each part's read lock is dropped before out is locked for writing, because out may be
        // the same buffer.
        readUnlock(buffer);
        readLock(other.buffer);
        uint64_t second = n1;
        if (joined) {
            index_write(block, stride, n1, index_read(buffer.data, firstStride, n1 - 1));
            index_write(block, stride, n1 + 1, index_read(other.buffer.data, secondStride, 0));
            second = n1 + 2;
        }
        convertIndices(block, stride, second, other.buffer.data, secondStride, n2);
        readUnlock(other.buffer);
    }
    out.primitiveType = type;
    out.buffer.lockInternal(Buffer::LockWrite);
    // Set directly, because setStride would reallocate the block for values that are replaced
    // right away.
    out.buffer.stride = stride;
    if (block != nullptr) {
        out.buffer.setData(block, total * stride, true);
    } else {
        out.buffer.clear();
    }
    out.buffer.unlock();
}

uint64_t IndexBuffer::primitiveCount() const {
    uint64_t n = indexCount();
    if (buffer.size < buffer.stride || n == 0) {
        return 0;
    }
    if (primitiveType != PrimitiveType::TriangleStrip) {
        return calculatePrimitiveCount(primitiveType, n);
    }
    // Fewer than three indices hold no window, and n - 2 below would wrap for n = 1.
    if (n < 3) {
        return 0;
    }
    uint64_t stride = buffer.stride;
    uint64_t degenerate = 0;
    readLock(buffer);
    uint32_t a = index_read(buffer.data, stride, 0);
    uint32_t b = index_read(buffer.data, stride, 1);
    // Slides a window of three over the strip, carrying two values along so that each index is
    // read once. For 0 1 2 2 3 the windows are 0 1 2, 1 2 2 and 2 2 3, so the result is 5 - 2 - 2
    // = 1. A stride that index_read does not know reads as zeros, which makes every window
    // degenerate and the result 0.
    for (uint64_t i = 2; i < n; ++i) {
        uint32_t c = index_read(buffer.data, stride, i);
        degenerate += (a == b || b == c || a == c) ? 1 : 0;
        a = b;
        b = c;
    }
    readUnlock(buffer);
    return n - 2 - degenerate;
}

void IndexBuffer::setMinimumStride(uint64_t n) {
    // Stride 1 is never chosen; validateMesh reports it as an error.
    buffer.setStride(n < 0x10000 ? 2 : 4);
}

bool IndexBuffer::validate(const VertexBuffer& vertexBuffer, bool fatal) const {
    DynString text;
    int result = validateMesh(*this, vertexBuffer, &text);
    // The result is 2 for errors, 1 for warnings alone and 0 for no findings. With 2 the text also
    // carries the warnings, after the errors.
    if (result == 2) {
        if (fatal) {
            // The findings are passed as an argument, not as the format string, so a percent sign
            // in them is printed as it is.
            ylErr_callFatalHandler("", 0, "%s", text.data);
        }
        ylLog_formatTrace(0, YL_LOG_ERROR, "runtime/yl_graphics/indexbuffer", 299, "%s", text.data);
        return false;
    }
    if (result == 1) {
        ylLog_formatTrace(0, YL_LOG_WARNING, nullptr, 0, "%s", text.data);
    }
    return true;
}

TextWriter& operator<<(TextWriter& writer, const IndexBuffer& indexBuffer) {
    const Buffer& buffer = indexBuffer.buffer;
    uint64_t n = indexBuffer.indexCount();
    readLock(buffer);
    writer.write("type = ");
    writer.write(primitiveTypeName(indexBuffer.primitiveType));
    writer.format("\nindices = %llu", static_cast<unsigned long long>(n));
    writer.format("\nstride = %u", unsigned(buffer.stride));
    writer.format("\nprimitives = %llu", static_cast<unsigned long long>(indexBuffer.primitiveCount()));
    writer.write("\n");
    uint32_t lowest = 0;
    uint32_t highest = 0;
    // Both extremes stay 0 for an empty buffer or an invalid stride. Otherwise the first index
    // seeds them, so the initial 0 cannot pass for a minimum.
    if (index_isValidStride(buffer.stride)) {
        for (uint64_t i = 0; i < n; ++i) {
            uint32_t v = index_read(buffer.data, buffer.stride, i);
            lowest = (i == 0 || v < lowest) ? v : lowest;
            highest = (i == 0 || v > highest) ? v : highest;
        }
    }
    writer.format("minimum = %u", lowest);
    writer.format("\nmaximum = %u", highest);
    writer.format("\nstart = %u", indexBuffer.start);
    writer.format("\ncount = %i", indexBuffer.count);
    writer.write("\n");
    for (uint64_t i = 0; i < n; ++i) {
        writer.format("%u: %u\n", unsigned(i), index_read(buffer.data, buffer.stride, i));
    }
    readUnlock(buffer);
    return writer;
}

void saveIndexBuffer(ByteSink& sink, S11nToken& token, const IndexBuffer& indexBuffer) {
    static const PODElement k_u32Element{1, PODElement::Unsigned, 32};
    static const PODElement k_u8Element{1, PODElement::Unsigned, 8};
    const Buffer& buffer = indexBuffer.buffer;
    // The marker has to reach s11nChunkEnd, after all the fields have been written.
    uint32_t marker = s11nChunkBegin(k_indexBufferChunk, sink, token);
    uint32_t type = uint32_t(indexBuffer.primitiveType);
    uint8_t stride = uint8_t(buffer.stride);
    uint64_t n = indexBuffer.indexCount();
    // This is the number of indices in the buffer, not the count member. The drawable range, start
    // and count, is not written.
    uint32_t count = uint32_t(n);
    token.writePOD(sink, &type, 1, PODDescription{1, &k_u32Element}, "primitiveType");
    token.writePOD(sink, &stride, 1, PODDescription{1, &k_u8Element}, "stride");
    token.writePOD(sink, &count, 1, PODDescription{1, &k_u32Element}, "count");
    readLock(buffer);
    // Valid strides are written as typed elements, so stride 2 gives n elements of 16 bits.
    if (index_isValidStride(buffer.stride)) {
        PODElement index{1, PODElement::Unsigned, uint8_t(buffer.stride * 8)};
        token.writePOD(sink, buffer.data, n, PODDescription{1, &index}, "indices");
    } else {
        // No index width: the bytes as they are.
        token.writePOD(sink, buffer.data, n * buffer.stride, PODDescription{1, &k_u8Element}, "indices");
    }
    readUnlock(buffer);
    s11nChunkEnd(marker, sink, token);
}

} // namespace yorla
