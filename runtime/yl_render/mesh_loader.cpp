/*
 * Reads a mesh asset into staging memory, turns the staging into GPU buffers and later destroys
 * the mesh. A load runs readAsset, then releaseGPUResources if there is a device, then
 * resolveDependencies. These steps share a MeshLoaderState in the context, and hasState tells
 * whether it still owns staging: whichever step frees the staging clears the flag, so it is freed
 * once. The Mesh itself lives in cache memory and outlasts the state.
 */
#include "yl_render/mesh_loader.h"

#include <cstring>
#include <new>

#include "yl_assets/loader_context.h"
#include "yl_graphics/index_buffer.h"
#include "yl_graphics/vertex_buffer_s11n.h"
#include "yl_render/visual.h"
#include "yl_render/visual_internal.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_scratch.h"

namespace yorla {

namespace {

constexpr PODElement k_u8Element{1, PODElement::Unsigned, 8};
constexpr PODElement k_u32Element{1, PODElement::Unsigned, 32};
constexpr PODElement k_floatElement{1, PODElement::Float, 32};
constexpr PODElement k_matrixElement{16, PODElement::Float, 32};

template <class T> T readValue(ByteSource& source, S11nToken& token, const PODElement& element) {
    T value{};
    token.readPOD(source, &value, 1, PODDescription{1, &element});
    return value;
}

// Every stored element takes at least one byte in any encoding: a larger
// count is cut short, and allocating for it first could ask for gigabytes.
void requireBytesFor(ByteSource& source, uint64_t count) {
    // This is a lower bound, not an exact size: with 10 bytes left a count of 10 passes and 11 is
    // refused. A position past the end gives a negative rest and is refused as well.
    int64_t left = source.size() - source.position;
    if (left < 0 || count > uint64_t(left)) {
        ylErr_callDataErrorHandler("Read error");
    }
}

void* scratchBlock(YlScratchAllocator* scratch, uint64_t size, uint64_t alignment) {
    void* block = ylAllocator_scratchAlloc(scratch, size, alignment);
    if (!block) {
        ylMemory_outOfMemory(size);
    }
    return block;
}

} // namespace

void MeshLoaderState::init(YlScratchAllocator* scratch_) {
    scratch = scratch_;
    // Built in place in scratch memory, which is why shutdown must run the destructor by hand
    // before it returns the block.
    staging = new (scratchBlock(scratch, sizeof(VertexBuffer), alignof(VertexBuffer)))
        VertexBuffer(DisplayBufferUsage::Immutable);
    name = "";
}

// The reads follow the stored order, and each moves the source on, so none can be moved or left
// out. The mesh pointer and init must be set up beforehand.
void MeshLoaderState::loadMesh(ByteSource& source, S11nToken& token) {
    uint32_t marker = s11nChunkBegin(k_meshChunk, source, token);
    char text[1024];
    token.readString(source, text, sizeof(text));
    mesh->name = StringView(text, strlen(text));
    loadVertexBuffer(source, token, *staging);

    uint32_t count = readValue<uint32_t>(source, token, k_u32Element);
    // The GPU step copies the sub-meshes into fixed arrays of k_maxSubMeshes entries without
    // checking again, so this test guards those too.
    if (count > Mesh::k_maxSubMeshes) {
        ylErr_callDataErrorHandler("Too many sub-meshes (%u, at most %u)", count, Mesh::k_maxSubMeshes);
    }
    subMeshes.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        MeshLoaderSubMesh subMesh{};
        loadSubMesh(source, token, subMesh, scratch);
        subMeshes.push_back(subMesh);
    }

    uint32_t matrixCount = readValue<uint32_t>(source, token, k_u32Element);
    if (matrixCount > 0) {
        requireBytesFor(source, matrixCount);
        uint64_t size = uint64_t(matrixCount) * sizeof(Matrix4x4);
        // The matrices stay with the mesh after the staging is gone, so they come from the default
        // allocator and not from scratch memory.
        YlAllocator* allocator = ylMemory_defaultAllocator();
        void* block = ylAllocator_alloc(allocator, size, alignof(Matrix4x4));
        if (!block) {
            ylMemory_outOfMemory(size);
        }
        token.readPOD(source, block, matrixCount, PODDescription{1, &k_matrixElement});
        DynArray<Matrix4x4>& matrices = mesh->matrices;
        // The old block is returned first, then the array adopts the filled one. Its allocator
        // field must name the allocator used above, since the array gives the block back through
        // it.
        matrices.dispose();
        DynArrayImpl& impl = matrices.impl();
        impl.data = block;
        impl.count = impl.capacity = matrixCount;
        *matrices.allocatorField() = allocator;
    }
    s11nChunkEnd(marker, source, token);
}

void MeshLoaderState::loadSubMesh(ByteSource& source, S11nToken& token, MeshLoaderSubMesh& subMesh,
                                  YlScratchAllocator* from) {
    uint32_t marker = s11nChunkBegin(k_subMeshChunk, source, token);
    // Reads past the sub-mesh's name without keeping it; the flag for the index chunk comes next.
    token.readString(source, nullptr, 0);
    if (readValue<uint8_t>(source, token, k_u8Element) != 0) {
        uint32_t indexMarker = s11nChunkBegin(k_indexBufferChunk, source, token);
        subMesh.primitiveType = uint8_t(readValue<uint32_t>(source, token, k_u32Element));
        // A stored 0xFF becomes -1 here, the form the tests below expect.
        subMesh.stride = int8_t(readValue<uint8_t>(source, token, k_u8Element));
        const int8_t stride = subMesh.stride;
        if (stride != 0 && stride != 2 && stride != 4 && stride != -1) {
            ylErr_callDataErrorHandler("Invalid index stride");
        }
        subMesh.count = readValue<uint32_t>(source, token, k_u32Element);
        // -1 has no index width: only an empty list can be read with it.
        if (stride == -1 && subMesh.count != 0) {
            ylErr_callDataErrorHandler("Invalid index stride");
        }
        if (subMesh.count > 0) {
            requireBytesFor(source, subMesh.count);
        }
        // Worked out in 64 bits, so the product cannot overflow. Six indices of stride 2 take 12
        // bytes. A stride of 0 or -1 counts as zero bytes, which leaves the index pointer null.
        uint64_t size = uint64_t(subMesh.count) * uint64_t(stride > 0 ? stride : 0);
        if (size > 0) {
            subMesh.indices = static_cast<uint8_t*>(scratchBlock(from, size, 64));
            // The element width is in bits: stride 2 reads 16-bit indices, stride 4 reads 32-bit
            // ones.
            PODElement index{1, PODElement::Unsigned, uint8_t(stride * 8)};
            token.readPOD(source, subMesh.indices, subMesh.count, PODDescription{1, &index});
        }
        s11nChunkEnd(indexMarker, source, token);
    }
    // The radius is stored ahead of the centre, the reverse of their order in the struct.
    subMesh.radius = readValue<float>(source, token, k_floatElement);
    token.readPOD(source, subMesh.centre, 3, PODDescription{1, &k_floatElement});
    s11nChunkEnd(marker, source, token);
}

void MeshLoaderState::shutdown() {
    if (staging) {
        staging->~VertexBuffer(); // returns its data block and its share of the buffer total
        ylAllocator_scratchDealloc(scratch, staging);
        staging = nullptr;
    }
    // The index blocks are reachable only through the array, so they go before it is disposed.
    for (const MeshLoaderSubMesh& subMesh : subMeshes) {
        ylAllocator_scratchDealloc(scratch, subMesh.indices);
    }
    subMeshes.dispose();
}

void MeshLoader::readAsset(ByteSource& source, AssetLoaderContext& context) const {
    // Constructed even for a mesh that turns out to be loaded already, because the mesh pointer is
    // stored in it on that path too.
    auto* state = new (context.state) MeshLoaderState();
    static_assert(alignof(Mesh) <= 8);
    AssetLoaderContext::ResourceDescription out;
    if (!context.allocateResourceData(k_meshChunk, sizeof(Mesh), 8, out)) {
        // Loaded before: kept as it is, its buffers with it; nothing is staged.
        state->mesh = static_cast<Mesh*>(out.data);
        return;
    }
    // Set before anything is staged; the later steps look at this flag and not at the state's
    // contents.
    context.hasState = true;
    state->init(context.scratch);
    state->mesh = new (out.data) Mesh();
    state->mesh->referenceCount = 1;
    state->loadMesh(source, context.getToken(source));
}

void MeshLoader::resolveDependencies(AssetLoaderContext& context) const {
    // The last step of every load: without a device there was no GPU step to
    // free the staging.
    if (context.hasState) {
        static_cast<MeshLoaderState*>(context.state)->shutdown();
        context.hasState = false;
    }
}

void MeshLoader::releaseGPUResources(GraphicsPlumbing& device, AssetLoaderContext& context) const {
    auto* state = static_cast<MeshLoaderState*>(context.state);
    if (!context.hasState) {
        return; // a mesh loaded before: nothing staged
    }
    Mesh& mesh = *state->mesh;
    const VertexBuffer& staging = *state->staging;
    mesh_createVertexBuffer(mesh, device, staging, DisplayBufferUsage::Immutable);
    // The sphere and the layout are taken over now because the vertices they come from are freed
    // at the end of this step.
    const float* sphere = staging.boundingSphere();
    mesh.sphere = Sphere3{{sphere[0], sphere[1], sphere[2]}, sphere[3]};
    mesh.layout = staging.format.toBufferFormat();

    MeshIndexSource sources[Mesh::k_maxSubMeshes] = {};
    const uint32_t n = state->subMeshes.count();
    for (uint32_t i = 0; i < n; ++i) {
        const MeshLoaderSubMesh& s = state->subMeshes[i];
        uint64_t size = uint64_t(s.count) * uint64_t(s.stride > 0 ? s.stride : 0);
        sources[i] = MeshIndexSource{s.indices, size, uint8_t(s.stride), s.count, DisplayBufferUsage::Immutable};
    }
    mesh_createIndexBuffers(mesh, device, sources, n);
    // The mesh needs this device later to destroy the buffers made above.
    mesh.plumbing = &device;

    // The creation calls read straight from the staged vertex and index bytes, so the staging can
    // go only after both.
    state->shutdown();
    context.hasState = false;
}

// The GPU buffers go first, while the mesh still knows its device. The count set by readAsset is
// then given back before the destructor runs. The memory block came from the context and is not
// freed here.
bool MeshLoader::destroyResource(void* data) const {
    auto* mesh = static_cast<Mesh*>(data);
    mesh->destroyResources();
    --mesh->referenceCount;
    mesh->~Mesh();
    return true;
}

void MeshLoader::getDescription(AssetLoaderDescription& description) const {
    description.format = AssetLoaderDescription::NATIVE;
    description.assetType = k_meshChunk;
    // readAsset constructs its state in a block of this size supplied by the context.
    description.stateSize = sizeof(MeshLoaderState);
    description.gpuStep = true;
}

} // namespace yorla
