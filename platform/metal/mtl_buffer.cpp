// Buffers: GL buffer storage, mapped persistently when the CPU sees it.
#include "metal/mtl_core_internal.h"
#include "metal/mtl_gl_internal.h"
#include "metal/mtl_replay_internal.h"
#include "metal/mtl_resource_internal.h"

#include <cstring>
#include <string>

namespace mtl {

using namespace detail;

namespace {

// Makes buffers whose GL storage is created through the core's run and whose length never changes,
// then answers queries from the fields stored at creation. Both creation calls go through one
// helper that checks the request, allocates and zero-fills; a refused or failed request is
// reported and gives null. Shared and Managed buffers stay mapped until destruction, so the CPU
// reads and writes them through one pointer, while other modes have no pointer.
constexpr uint64_t k_maxBufferLength = 256ull << 20;

Ref<BufferImpl> makeBuffer(DeviceImpl* device, uint64_t length, ResourceOptions options, const char* call) {
    if (length == 0 || length > k_maxBufferLength) {
        report("%s: length %llu is outside 1..%llu; no buffer is made", call, (unsigned long long)length,
               (unsigned long long)k_maxBufferLength);
        return nullptr;
    }
    StorageMode storage = storageModeOf(options);
    CPUCacheMode cache = cpuCacheModeOf(options);
    if (storage > StorageMode::Memoryless || cache > CPUCacheMode::WriteCombined) {
        report("%s: resource options 0x%X are not valid; no buffer is made", call, unsigned(options));
        return nullptr;
    }
    Ref<BufferImpl> buffer = Ref<BufferImpl>::adopt(new BufferImpl(device));
    buffer->length = length;
    buffer->storage = storage;
    buffer->cacheMode = cache;
    bool cpuVisible = storage == StorageMode::Shared || storage == StorageMode::Managed;
    GLenum failure = GL_NO_ERROR;
    // The lambda works on these locals by reference and failure is read right after, so run has to
    // finish the work before it returns.
    device->core()->run([&] {
        BufferImpl& b = *buffer;
        glCreateBuffers(1, &b.name);
        // Persistent mapping needs the same access bits in the storage and in the map call below.
        // Coherent lets CPU writes reach the GPU without explicit flushes.
        GLbitfield flags =
            cpuVisible ? GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT : 0;
        glNamedBufferStorage(b.name, GLsizeiptr(length), nullptr, flags);
        failure = glGetError();
        if (failure != GL_NO_ERROR) {
            return;
        }
        if (cpuVisible) {
            b.mapped = glMapNamedBufferRange(b.name, 0, GLsizeiptr(length), flags);
            if (!b.mapped) {
                // A null mapping without a GL error still has to count as failure, or the check
                // after the lambda would return a buffer with no pointer.
                failure = glGetError();
                if (failure == GL_NO_ERROR) {
                    failure = GL_OUT_OF_MEMORY;
                }
                return;
            }
            memset(b.mapped, 0, length);
        } else {
            // Null data clears to zero, and a one-byte format fits every length. Unmapped buffers
            // thus start zeroed like mapped ones.
            glClearNamedBufferData(b.name, GL_R8, GL_RED, GL_UNSIGNED_BYTE, nullptr);
        }
    });
    if (failure != GL_NO_ERROR) {
        report("%s: the driver could not make a buffer of %llu bytes (GL error 0x%04X)", call,
               (unsigned long long)length, unsigned(failure));
        return nullptr;
    }
    return buffer;
}

} // namespace

Ref<Buffer> Device::newBufferWithLength(uint64_t length, ResourceOptions options) {
    return makeBuffer(impl(this), length, options, "newBufferWithLength");
}

Ref<Buffer> Device::newBufferWithBytes(const void* bytes, uint64_t length, ResourceOptions options) {
    if (!bytes) {
        report("newBufferWithBytes: no bytes were given; no buffer is made");
        return nullptr;
    }
    // Refused before allocation, because these modes leave mapped null and the memcpy below would
    // write through it.
    if (storageModeOf(options) == StorageMode::Private || storageModeOf(options) == StorageMode::Memoryless) {
        report("newBufferWithBytes: a private buffer cannot be filled from the CPU; no buffer is made");
        return nullptr;
    }
    Ref<BufferImpl> buffer = makeBuffer(impl(this), length, options, "newBufferWithBytes");
    if (buffer) {
        memcpy(buffer->mapped, bytes, length);
    }
    return buffer;
}

namespace detail {

// The name is zero if no GL buffer was made. Unmapping comes before deletion, and the replayer is
// told by serial, since GL may reuse a deleted name.
BufferImpl::~BufferImpl() {
    if (name) {
        if (mapped) {
            glUnmapNamedBuffer(name);
        }
        glDeleteBuffers(1, &name);
        core->replayer().forgetBuffer(serial);
    }
}

} // namespace detail

Device* Buffer::device() const {
    return impl(this)->device.get();
}
void* Buffer::contents() const {
    return impl(this)->mapped;
}
uint64_t Buffer::length() const {
    return impl(this)->length;
}
StorageMode Buffer::storageMode() const {
    return impl(this)->storage;
}
CPUCacheMode Buffer::cpuCacheMode() const {
    return impl(this)->cacheMode;
}

void Buffer::setLabel(std::string_view label) {
    Object::setLabel(label);
    BufferImpl* b = impl(this);
    // The posted work can run after this call returns, so it owns a reference to the buffer and a
    // copy of the text.
    b->core->post([b = Ref<BufferImpl>(b), text = std::string(label)] {
        glObjectLabel(GL_BUFFER, b->name, GLsizei(text.size()), text.data());
    });
}

} // namespace mtl
