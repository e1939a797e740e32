/*
 * Builds descriptions of vertex and index buffers, sized from stride and count and without data,
 * so an immutable one passes isValid only once its data is set.
 */
#include "yl_graphics/buffer_desc.h"

namespace yorla {

BufferDesc::BufferDesc(DisplayBufferType type_, DisplayBufferUsage usage_, uint32_t size_, const void* data_,
                       uint32_t stride_)
    : data(data_), size(size_), stride(stride_), type(type_), usage(usage_) {}

static BufferDesc sizedFor(DisplayBufferType type, uint32_t stride, DisplayBufferUsage usage,
                           uint32_t count) {
    uint32_t size = stride * count;
    // Rewritable buffers are appended to in 16-byte steps.
    if (usage != DisplayBufferUsage::Immutable) {
        // Three 2-byte indices take 6 bytes and become 16; 16 stays 16.
        size = (size + 15) & ~15u;
    }
    return BufferDesc(type, usage, size, nullptr, stride);
}

BufferDesc BufferDesc::fromVertex(uint32_t stride, DisplayBufferUsage usage, uint32_t count) {
    return sizedFor(DisplayBufferType::Vertex, stride, usage, count);
}

BufferDesc BufferDesc::fromIndex(uint32_t stride, DisplayBufferUsage usage, uint32_t count) {
    return sizedFor(DisplayBufferType::Index, stride, usage, count);
}

BufferDesc& BufferDesc::indexStrideFromVertexCount(uint32_t vertexCount) {
    // 65535 vertices need indices up to 65534, which fit in 2 bytes. The size is not recomputed.
    stride = vertexCount < 65536 ? 2 : 4;
    return *this;
}

bool BufferDesc::isValid() const {
    return size != 0 && (usage != DisplayBufferUsage::Immutable || data != nullptr);
}

} // namespace yorla
