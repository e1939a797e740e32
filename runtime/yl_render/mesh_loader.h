// Mesh assets: the mesh chunk (name, vertex-buffer chunk, sub-mesh chunks
// with an optional index-buffer chunk and a sphere each, then 4x4 matrices)
// and its loader. The asset is read on a loading task into staging memory
// from the load's scratch allocator; the GPU step makes one GPU vertex buffer
// and one GPU index buffer per sub-mesh in a Mesh and frees the staging. A
// loaded mesh keeps no CPU geometry and no SubMesh objects: sub-mesh names,
// spheres and primitive types are dropped; it draws triangle lists and its
// bounds are the vertices' stored sphere.
//
// Refused files stop the program: a wrong chunk ("Unexpected chunk type,
// ..."), a short read or a count beyond the bytes left ("Read error"), an
// index stride other than 0, 2, 4 or 0xFF, or 0xFF with indices ("Invalid
// index stride"), more than 32 sub-meshes ("Too many sub-meshes (%u, at most
// 32)"), memory that cannot be had ("Out of memory (failed to allocate %zu
// bytes)").
#pragma once

#include <cstdint>

#include "yl_assets/asset_loader.h"
#include "yl_core/dynarray.h"
#include "yl_core/s11n.h"

struct YlScratchAllocator;

namespace yorla {

class Mesh;
class VertexBuffer;

// The Mesh asset type is the mesh chunk's id.
inline constexpr uint64_t k_meshChunk = 0x207777010fd8f91dull;
inline constexpr uint64_t k_subMeshChunk = 0x30518efaed28e67full;

// One staged sub-mesh. Without an index chunk: type 0, stride 0, no indices.
struct MeshLoaderSubMesh {
    uint8_t primitiveType; // the low byte of the stored type
    int8_t stride;         // 0, 2, 4 or -1
    float centre[3];
    float radius;
    uint32_t count;
    uint8_t* indices; // scratch memory, 64-aligned; null without indices
};

static_assert(sizeof(MeshLoaderSubMesh) == 32);

// The per-load state, in the load context's state block.
struct MeshLoaderState {
    // Keeps the scratch allocator and makes the empty staging vertex buffer
    // (immutable) in it.
    void init(YlScratchAllocator* scratch);
    void loadMesh(ByteSource& source, S11nToken& token);
    // Index bytes from the scratch allocator.
    void loadSubMesh(ByteSource& source, S11nToken& token, MeshLoaderSubMesh& subMesh,
                     YlScratchAllocator* scratch);
    // Frees the staging vertex buffer (its data first), the index blocks and
    // the sub-mesh array.
    void shutdown();

    Mesh* mesh;
    VertexBuffer* staging;
    DynArray<MeshLoaderSubMesh> subMeshes;
    const char* name; // the empty text
    YlScratchAllocator* scratch;
};

static_assert(sizeof(MeshLoaderState) == 64);

class MeshLoader : public AssetLoader {
public:
    // Makes the counted Mesh in the cache and stages the asset; a mesh loaded
    // before is kept as it is and nothing is staged.
    void readAsset(ByteSource& source, AssetLoaderContext& context) const override;
    // Creates the GPU buffers from the staging and frees it.
    void releaseGPUResources(GraphicsPlumbing& device, AssetLoaderContext& context) const override;
    // Frees the staging a load without a device still holds.
    void resolveDependencies(AssetLoaderContext& context) const override;
    // Destroys the mesh's GPU buffers (vertex buffers first) through its
    // device and the mesh in place; returns true.
    bool destroyResource(void* mesh) const override;
    void getDescription(AssetLoaderDescription& description) const override;
};

} // namespace yorla
