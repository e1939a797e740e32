/*
 * Copies mesh geometry between visuals, uploads it to GPU buffers and answers bounds queries. The
 * two free functions do the upload both for createResources, which starts from the mesh's own CPU
 * buffers, and for the mesh loader, which starts from staged data. Bounds come from the CPU
 * vertices while there are some and from the stored sphere otherwise. The buffer counts record
 * what exists on the GPU, and destroyResources relies on them and on the stored device.
 */
#include <new>

#include "yl_graphics/buffer_desc.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_render/visual.h"
#include "yl_render/visual_internal.h"
#include "yl_runtime/yl_log.h"

namespace yorla {

void mesh_createVertexBuffer(Mesh& mesh, GraphicsPlumbing& device, const VertexBuffer& vertices,
                             DisplayBufferUsage usage) {
    const Buffer& buffer = vertices.buffer;
    BufferDesc desc(DisplayBufferType::Vertex, usage, uint32_t(buffer.size), buffer.data, uint32_t(buffer.stride));
    mesh.vertexBufferCount = 1;
    // The description points into the buffer's own data, so the read lock is held until the device
    // call returns.
    buffer.m_lock += Buffer::LockRead;
    device.implCreateBuffers(&desc, 1, &mesh.vertexBuffers[0]);
    buffer.m_lock -= Buffer::LockRead;
    mesh.vertexBufferOffsets[0] = 0;
}

void mesh_createIndexBuffers(Mesh& mesh, GraphicsPlumbing& device, const MeshIndexSource* sources, uint32_t n) {
    // Raw storage, so that just the n descriptions in use are constructed. There is no bound check
    // here: n must be at most k_maxSubMeshes, which both callers make sure of beforehand.
    alignas(BufferDesc) unsigned char storage[sizeof(BufferDesc) * Mesh::k_maxSubMeshes];
    auto* descs = reinterpret_cast<BufferDesc*>(storage);
    mesh.indexType = IndexType(0);
    mesh.indexBufferCount = n;
    for (uint32_t i = 0; i < n; ++i) {
        const MeshIndexSource& s = sources[i];
        new (&descs[i]) BufferDesc(DisplayBufferType::Index, s.usage, uint32_t(s.size), s.data, s.stride);
        mesh.ranges[i] = Mesh::DrawRange{0, s.count, 1};
        // The stride in bytes serves directly as the enum value. With no sources the type stays
        // IndexType(0).
        mesh.indexType = IndexType(s.stride);
    }
    device.implCreateBuffers(descs, n, mesh.indexBuffers);
}

Mesh::Mesh()
    : indexBuffers{}, ranges{}, indexBufferCount(0), indexType(IndexType::None),
      primitiveType(PrimitiveType::TriangleList), vertexBuffers{}, vertexBufferCount(0), vertexBufferOffsets{},
      layout{}, sphere{}, plumbing(nullptr), convex(false) {}

void Mesh::buildMesh() {}

void Mesh::applyMeshChanges() {}

float Mesh::getBoundingSphere(float* centre) const {
    const_cast<Mesh*>(this)->updateMeshIfDirty(); // a subclass may build CPU vertices
    if (vertexBuffer()) {
        return Visual::getBoundingSphere(centre);
    }
    centre[0] = sphere.centre.x;
    centre[1] = sphere.centre.y;
    centre[2] = sphere.centre.z;
    return sphere.radius;
}

void Mesh::getAxisAlignedBoundingBox(float* centre, float* halfExtents) const {
    const_cast<Mesh*>(this)->updateMeshIfDirty();
    if (vertexBuffer()) {
        return Visual::getAxisAlignedBoundingBox(centre, halfExtents);
    }
    centre[0] = sphere.centre.x;
    centre[1] = sphere.centre.y;
    centre[2] = sphere.centre.z;
    // The box is the cube around the sphere: a radius of 2 gives a cube with sides of 4.
    halfExtents[0] = halfExtents[1] = halfExtents[2] = sphere.radius;
}

void Mesh::loadVisual(Visual& visual) {
    // Loading from itself would drop the vertex buffer and sub-meshes that are still to be copied.
    if (&visual == this) {
        return;
    }
    // Must come before the vertex buffer is fetched, since the update may rebuild it.
    visual.updateMeshIfDirty();
    const VertexBuffer* source = visual.vertexBuffer();
    VertexBuffer* copy = nullptr;
    if (source) {
        copy = new VertexBuffer(source->usage);
        copy->loadVertexBuffer(*source);
    }
    // Also called with null, so a source without vertices leaves this mesh without them too.
    setVertexBuffer(copy);

    removeAllSubMeshes();
    for (const SubMesh* from : visual.subMeshes()) {
        const IndexBuffer* indices = from->indexBuffer.get();
        // The copy takes the data, stride, usage, primitive type and range.
        auto* subMesh = new SubMesh(indices ? new IndexBuffer(*indices) : nullptr, from->material.get());
        addSubMesh(subMesh);
    }

    convex = visual.isConvex();
    // Kept beside the vertices because the bounds methods fall back on it when there is no CPU
    // vertex buffer. Without a source buffer it stays zero.
    sphere = Sphere3{};
    if (copy) {
        const float* own = copy->boundingSphere();
        sphere = Sphere3{{own[0], own[1], own[2]}, own[3]};
    }
}

// Checks everything before the first buffer is made, so a refused mesh has no half-built set on
// the GPU. The early returns leave both counts as they were.
void Mesh::createResources(GraphicsPlumbing* device) {
    plumbing = device;
    const VertexBuffer* vertices = vertexBuffer();
    if (!vertices || vertices->buffer.size == 0) {
        return;
    }
    const uint32_t n = subMeshList.count();
    if (n > k_maxSubMeshes) {
        ylLog_formatTrace(0, YL_LOG_ERROR, nullptr, 0, "Too many sub-meshes (%u, at most %u): no GPU buffers", n,
                          k_maxSubMeshes);
        return;
    }
    MeshIndexSource sources[k_maxSubMeshes] = {};
    for (uint32_t i = 0; i < n; ++i) {
        const IndexBuffer* indices = subMeshList[i]->indexBuffer.get();
        if (!indices) {
            ylLog_formatTrace(0, YL_LOG_ERROR, nullptr, 0, "Sub-mesh %u has no index buffer: no GPU buffers", i);
            return;
        }
        const Buffer& buffer = indices->buffer;
        sources[i] = MeshIndexSource{buffer.data, buffer.size, uint8_t(buffer.stride), uint32_t(indices->indexCount()),
                                     indices->usage};
    }
    mesh_createVertexBuffer(*this, *device, *vertices, vertices->usage);
    // One device call reads all the index blocks, so every buffer is locked before it and released
    // after it.
    for (uint32_t i = 0; i < n; ++i) {
        subMeshList[i]->indexBuffer->buffer.m_lock += Buffer::LockRead;
    }
    mesh_createIndexBuffers(*this, *device, sources, n);
    for (uint32_t i = 0; i < n; ++i) {
        subMeshList[i]->indexBuffer->buffer.m_lock -= Buffer::LockRead;
    }
}

// The device is used only where a count is non-zero. A mesh without GPU buffers can therefore be
// destroyed with a null device, and a second call does nothing.
void Mesh::destroyResources() {
    if (vertexBufferCount != 0) {
        plumbing->implDestroyBuffers(vertexBuffers, vertexBufferCount);
    }
    if (indexBufferCount != 0) {
        plumbing->implDestroyBuffers(indexBuffers, indexBufferCount);
    }
    vertexBufferCount = 0;
    indexBufferCount = 0;
    plumbing = nullptr;
}

} // namespace yorla
