// Drawable geometry: a Visual holds one CPU vertex buffer, sub-meshes each
// with an index buffer and a material, a default material, a name and bounds
// from the vertices. A subclass builds the geometry in buildMesh, which runs
// lazily at the next query. Mesh is the visual that mesh assets load into: it
// adds GPU buffers with their draw ranges, the vertex layout, a stored sphere
// and the asset's matrices. Reference counts are plain: one thread at a time.
#pragma once

#include <cstdint>

#include "yl_core/dyn_string.h"
#include "yl_core/dynarray.h"
#include "yl_core/ref_counted.h"
#include "yl_core/yl_geometry.h"
#include "yl_core/yl_math_types.h"
#include "yl_graphics/gpu_handle.h"
#include "yl_graphics/index_buffer.h"
#include "yl_graphics/resource_enums.h"
#include "yl_graphics/vertex_buffer.h"
#include "yl_graphics/vertex_layout.h"
#include "yl_render/material.h"
#include "yl_render/ref_ptr.h"

namespace yorla {

class GraphicsPlumbing;
class Mesh;

class SubMesh : public RefCounted {
public:
    // Zero sphere, empty name, no index buffer, no material.
    SubMesh();
    // Holds both with a reference added to each non-null one.
    SubMesh(IndexBuffer* indexBuffer, Material* material);
    // The sphere and the name copied, the index buffer and material shared;
    // the copy's own count is 0.
    SubMesh(const SubMesh& other);
    SubMesh& operator=(const SubMesh&) = delete;
    // Releases the material, then the index buffer, then frees the name.
    ~SubMesh() override = default;

    void setIndexBuffer(IndexBuffer* indexBuffer);
    void setMaterial(Material* material);
    // Creates an empty immutable one when there is none.
    IndexBuffer* getOrCreateIndexBuffer();
    // The text may lie inside the current name.
    void setName(const char* text);
    // The centre of the box of the vertices the index buffer's drawable range
    // uses, and the farthest of them plus 0.00001 as radius (not the smallest
    // sphere). Without an index buffer, the vertex buffer's own sphere; an
    // empty vertex buffer gives the zero sphere. Indices at or past the vertex
    // count are skipped; strides other than 1, 2 and 4 read every index as 0.
    void computeBoundingSphere(const VertexBuffer& vertexBuffer);

    Sphere3 sphere;
    DynString name;
    RefPtr<IndexBuffer> indexBuffer;
    RefPtr<Material> material;
};

class Visual : public RefCounted {
public:
    enum Flag : uint32_t {
        Rebuild = 1,      // buildMesh runs at the next query
        ApplyChanges = 2, // applyMeshChanges runs at the next query
    };

    // Flag Rebuild set: the first query builds the geometry.
    Visual();
    Visual(const Visual&) = delete;
    Visual& operator=(const Visual&) = delete;
    // Releases every sub-mesh entry, frees the list, releases the material,
    // then the vertex buffer, then frees the name.
    ~Visual() override;

    virtual void setVertexBuffer(VertexBuffer* vertexBuffer);
    virtual void buildMesh() = 0;
    // The base does nothing.
    virtual void applyMeshChanges();
    // The vertex buffer's sphere (centre into three floats, radius returned);
    // zero without a vertex buffer.
    virtual float getBoundingSphere(float* centre) const;
    // From the vertex buffer's box; zero without a vertex buffer.
    virtual void getAxisAlignedBoundingBox(float* centre, float* halfExtents) const;
    virtual bool isConvex() const = 0;
    // Sum of |a . (b x d)| / 6 over the sub-meshes' triangles about the sphere
    // centre, for triangles whose three corners differ; 0 without a vertex
    // buffer. A sub-mesh without index buffer is refused: an error is logged
    // and the volume is 0. Triangles reaching past the vertices are skipped.
    virtual float calculateVolume() const;
    // Null; a mesh gives itself.
    virtual Mesh* asMesh();

    VertexBuffer* vertexBuffer() { return vertexBufferRef.get(); }
    const VertexBuffer* vertexBuffer() const { return vertexBufferRef.get(); }
    // Creates an empty one of the usage when there is none; the visual holds
    // its only reference.
    VertexBuffer* getOrCreateVertexBuffer(DisplayBufferUsage usage);
    void setMaterial(Material* material);
    void raiseFlag(unsigned bits) { flags |= bits; }
    // Runs buildMesh for Rebuild (holding the material meanwhile and putting
    // it back when buildMesh dropped it; the vertex bounds become stale),
    // then applyMeshChanges for ApplyChanges. Every query begins with it.
    void updateMeshIfDirty();

    const DynArray<SubMesh*>& subMeshes() const { return subMeshList; }
    // Appends the pointer and adds a reference to the sub-mesh.
    void addSubMesh(SubMesh* subMesh);
    // A new sub-mesh with a new empty index buffer of the usage and the
    // material; the list holds the only reference.
    SubMesh* addSubMesh(Material* material, DisplayBufferUsage usage);
    // The first sub-mesh; with none, a new one without index buffer and
    // material is appended.
    SubMesh* addDefaultSubMesh();
    SubMesh* getOrCreateDefaultSubMesh();
    // The first sub-mesh's index buffer, creating the sub-mesh and the buffer
    // (of the usage) where missing.
    IndexBuffer* getOrCreateIndexBuffer(DisplayBufferUsage usage);
    // The first sub-mesh's index buffer; null without sub-meshes.
    IndexBuffer* indexBuffer();
    const IndexBuffer* indexBuffer() const;
    // Removes every entry equal to the pointer, keeping the others' order, and
    // releases one reference per entry removed.
    void removeSubMesh(SubMesh* subMesh);
    // Releases every entry; the list keeps its storage.
    void removeAllSubMeshes();
    // Validates each sub-mesh's index buffer against the vertex buffer.
    // Warnings are logged (warning level) and give true; errors stop the
    // program with the findings (cut to 511 bytes) when fatalOnError is set,
    // else are logged at error level and give false. False without a vertex
    // buffer.
    bool validateMesh(bool fatalOnError) const;

    DynString name;
    uint32_t flags;
    RefPtr<VertexBuffer> vertexBufferRef;
    RefPtr<Material> materialRef;
    DynArray<SubMesh*> subMeshList; // one reference per entry
};

// A visual with GPU buffers: one vertex buffer and one index buffer per
// sub-mesh, at most 32. Its GPU buffers go with destroyResources or the mesh
// loader; the destructor leaves them.
class Mesh : public Visual {
public:
    static constexpr uint32_t k_maxSubMeshes = 32;
    static constexpr uint32_t k_maxVertexBuffers = 8;

    struct DrawRange {
        uint32_t first; // index
        uint32_t count; // indices
        uint32_t instances;
    };

    // Index type none, triangle lists, everything else zero.
    Mesh();
    // Frees the matrices, then what a visual frees.
    ~Mesh() override = default;

    // A mesh's geometry comes from loadVisual or its asset: both do nothing.
    void buildMesh() override;
    void applyMeshChanges() override;
    // With a CPU vertex buffer as a visual; otherwise from the stored sphere,
    // the box being its centre with the radius as every half extent.
    float getBoundingSphere(float* centre) const override;
    void getAxisAlignedBoundingBox(float* centre, float* halfExtents) const override;
    bool isConvex() const override { return convex; }
    Mesh* asMesh() override { return this; }

    // Makes this mesh a copy of the visual's geometry (after its update):
    // copies of its vertex buffer and index buffers, its materials shared;
    // names and sub-mesh spheres are not copied. The stored sphere becomes the
    // new vertex buffer's. Loading the mesh onto itself does nothing.
    void loadVisual(Visual& visual);
    // Keeps the device and creates the GPU vertex buffer and one GPU index
    // buffer per sub-mesh (one call for all), with a range over each. The
    // index type is the last sub-mesh's stride. Nothing happens without
    // vertex data; more than 32 sub-meshes, or one without index buffer, are
    // logged as an error and nothing is created. Neither the layout nor the
    // stored sphere is filled.
    void createResources(GraphicsPlumbing* device);
    // Destroys the vertex buffers, then the index buffers, through the kept
    // device; both counts and the device become 0.
    void destroyResources();

    BufferHandle indexBuffers[k_maxSubMeshes];
    DrawRange ranges[k_maxSubMeshes];
    uint32_t indexBufferCount;
    IndexType indexType;
    PrimitiveType primitiveType;
    BufferHandle vertexBuffers[k_maxVertexBuffers];
    uint32_t vertexBufferCount;
    uint32_t vertexBufferOffsets[k_maxVertexBuffers];
    VertexBufferFormat layout;
    Sphere3 sphere;
    DynArray<Matrix4x4> matrices; // stored from the asset, read nowhere
    GraphicsPlumbing* plumbing;
    bool convex;
};

// Linear-blend skinning of count vertices with four bone influences each.
// out, boneIndices and weights are read at i x stride bytes, positions are
// packed (three floats per vertex). A weight of exactly 0 skips its bone;
// the bone index is a float rounded to the nearest integer (ties to even).
// The palette is not bounds-checked.
void skinVertices(float* out, const float* boneIndices, const float* weights, const float* positions,
                  size_t count, size_t stride, const Matrix4x4* palette);

} // namespace yorla
