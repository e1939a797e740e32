// Mesh assets written by the test writer and loaded, blocking, from a memory
// depot onto the recording device: what reaches the device and the mesh,
// what is dropped, the refused files, the staging memory and the unloading.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "fatal_capture.h"
#include "log_test_support.h"
#include "mesh_asset_writer.h"
#include "render_support/recording_device.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/memorydepot.h"
#include "yl_assets/resource_cache.h"
#include "yl_render/mesh_loader.h"
#include "yl_render/visual.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;
using namespace visualtest;
using rendertest::handleText;
using rendertest::RecordingDevice;

namespace {

// Four positions of three floats, 12 bytes apiece, so the vertex buffer expected below is 4 * 12 =
// 48 bytes with a stride of 12.
const std::vector<Vector3> k_vertices = {{0, 0, 0}, {2, 0, 0}, {0, 4, 0}, {1, 1, 8}};

// The stride goes into the asset as given, with no check here, so the refusal tests can ask for
// strides such as 1, 3 or 0xFE. What is not set keeps the defaults of SubMeshAsset.
SubMeshAsset indexed(uint64_t stride, std::vector<uint32_t> indices) {
    SubMeshAsset s;
    s.stride = stride;
    s.indices = std::move(indices);
    return s;
}

// Sixteen consecutive values from the start given. Starts of 0 and 100 give ranges that do not
// overlap, so a swapped matrix shows as clearly as a swapped element.
Matrix4x4 numbered(float from) {
    Matrix4x4 m;
    for (int i = 0; i < 16; ++i) {
        m.m[i] = from + float(i);
    }
    return m;
}

// Wires a loader, a registry, a cache, a depot and a recording device together for one test.
// Members go in reverse order of declaration, so the device would be gone before the cache. That
// is why the destructor body disposes of the cache itself, while the device, the registry and the
// loader all still exist.
class MeshLoaderTest : public ::testing::Test {
protected:
    // The registry is given the address of the loader member, so the destructor must take it out
    // again before the members go.
    MeshLoaderTest() { registry.registerAssetLoader(&loader); }
    ~MeshLoaderTest() override {
        RecordingSlot leakReports(0); // what the test left is reported as leaked
        // Disposed of before the loader is unregistered, since what is left in the cache was made
        // by that loader.
        cache.dispose();
        registry.unregisterAssetLoader(&loader);
    }

    // Loads the asset under a name of its own, blocking, onto the device (or without one).
    Mesh* load(const MeshAsset& asset, bool withDevice = true) {
        // The bytes are stored in the fixture before the depot sees them, because the depot refers
        // to them instead of holding its own. A local vector would be gone by the time a test
        // loads the asset again.
        files.push_back(writeMesh(asset));
        // The number is the count before the push: the first asset is m0.mesh, the next m1.mesh.
        // Without distinct names a second load in the same test would ask for the resource already
        // in the cache.
        names.push_back("m" + std::to_string(names.size()) + ".mesh");
        depot.addAsset(names.back().c_str(), files.back().data(), files.back().size());
        // The id and the handle stay in the fixture, so a test can reload, look up or destroy the
        // asset loaded last. A further load() overwrites both.
        id = AssetID::fromPath(names.back().c_str());
        handle = depot_loadAssetBlocking(id, k_meshChunk, &depot, &cache, withDevice ? &device : nullptr);
        // The mesh belongs to the cache. The pointer returned must not be used after
        // destroyResources() on its handle.
        return static_cast<Mesh*>(cache.getResourceDataTypeChecked(handle, k_meshChunk));
    }

    MeshLoader loader;
    AssetLoaderRegistry registry;
    // Takes the address of the registry, so it is declared after it: the registry is constructed
    // first and destroyed last.
    ResourceCache cache{nullptr, &registry, nullptr};
    MemoryDepot depot;
    RecordingDevice device;
    std::deque<std::vector<uint8_t>> files; // the depot keeps pointers into them
    // A deque leaves its elements in place when one is added at the end, so the c_str() pointers
    // handed out for earlier names stay valid.
    std::deque<std::string> names;
    AssetID id;
    ResourceHandle handle;
};

TEST_F(MeshLoaderTest, DescribesItself) {
    AssetLoaderDescription description = assetLoader_describe(loader);
    EXPECT_EQ(description.format, AssetLoaderDescription::NATIVE);
    EXPECT_EQ(description.assetType, 0x207777010fd8f91dull);
    // A literal and not a sizeof, so a change of the state's size has to be made here on purpose.
    EXPECT_EQ(description.stateSize, 64u);
    // The GPU buffers are made in this step, which is why a load without a device leaves the mesh
    // with none.
    EXPECT_TRUE(description.gpuStep);
    EXPECT_FALSE(description.streaming);
}

// The smallest mesh: one device buffer, and the remaining fields at the values an empty file part
// gives them.
TEST_F(MeshLoaderTest, NoSubMeshesAndNoMatricesMakeOnlyTheVertexBuffer) {
    MeshAsset asset;
    asset.name = "lonely";
    asset.vertices = k_vertices;
    Mesh* mesh = load(asset);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->referenceCount, 1u);
    EXPECT_TRUE(mesh->name.equals("lonely"));
    ASSERT_EQ(device.buffers.size(), 1u);
    const RecordingDevice::BufferCopy& vertex = device.buffers[0];
    EXPECT_EQ(vertex.desc.type, DisplayBufferType::Vertex);
    EXPECT_EQ(vertex.desc.usage, DisplayBufferUsage::Immutable);
    EXPECT_EQ(vertex.desc.size, 48u);
    EXPECT_EQ(vertex.desc.stride, 12u);
    // The expected bytes are the positions exactly as they lie in memory. The comparison is of
    // bytes, so a conversion or reordering on the way to the device would fail.
    std::vector<uint8_t> positions(48);
    memcpy(positions.data(), k_vertices.data(), 48);
    EXPECT_EQ(vertex.data, positions);
    EXPECT_EQ(mesh->vertexBufferCount, 1u);
    // The mesh must hold the very handle the device gave out, or drawing and unloading would
    // address another buffer.
    EXPECT_EQ(mesh->vertexBuffers[0].value, device.buffers[0].handle.value);
    EXPECT_EQ(mesh->vertexBufferOffsets[0], 0u);
    EXPECT_EQ(mesh->indexBufferCount, 0u);
    // The loader leaves the zero value here when there is no sub-mesh, whereas a Mesh built in
    // code starts at IndexType::None.
    EXPECT_EQ(mesh->indexType, IndexType(0));
    EXPECT_EQ(mesh->primitiveType, PrimitiveType::TriangleList);
    EXPECT_EQ(mesh->matrices.count(), 0u);
    EXPECT_EQ(mesh->plumbing, &device);
    EXPECT_EQ(mesh->vertexBuffer(), nullptr) << "no CPU geometry";
    EXPECT_EQ(mesh->subMeshes().count(), 0u);
    // The layout of the positions for pipelines.
    EXPECT_EQ(mesh->layout.attributeCount, 1u);
    EXPECT_EQ(mesh->layout.stride, 12u);
    // The raw numbers are compared instead of the enumerators, so renumbering either enum shows up
    // here.
    EXPECT_EQ(uint8_t(mesh->layout.attributes[0].format), 0x2e);
    EXPECT_EQ(uint8_t(mesh->layout.attributes[0].semantic), 1);
}

// Three sub-meshes of different kinds in one file: narrow indices, no indices, wide indices. The
// middle one must still take its place in the arrays, or the third would end up at index 1.
TEST_F(MeshLoaderTest, SubMeshesBecomeIndexBuffersAndTheirDetailsAreDropped) {
    MeshAsset asset;
    asset.vertices = k_vertices;
    asset.subMeshes.push_back(indexed(2, {0, 1, 2}));
    SubMeshAsset noIndices;
    noIndices.hasIndices = false;
    // A radius and a centre unlike those of the vertices: if they reached the mesh, the sphere
    // check further down would fail.
    noIndices.radius = 5.0f;
    noIndices.centre[1] = 3.0f;
    asset.subMeshes.push_back(noIndices);
    SubMeshAsset wide = indexed(4, {3, 2, 1, 0, 1, 2});
    wide.primitiveType = 0x111; // strip, with a high byte the reader drops
    wide.radius = 9.0f;
    asset.subMeshes.push_back(wide);
    asset.matrices = {numbered(0), numbered(100)};
    Mesh* mesh = load(asset);

    // The other call is the one for the vertex buffer.
    ASSERT_EQ(device.callsStartingWith("implCreateBuffers").size(), 2u) << "one call for the index buffers";
    // One vertex buffer and three index buffers, the empty one included.
    ASSERT_EQ(device.buffers.size(), 4u);
    EXPECT_EQ(mesh->indexBufferCount, 3u);
    // Size is count * stride: 3 * 2 = 6 and 6 * 4 = 24. The bytes are little-endian, so index 3 in
    // four bytes reads 3, 0, 0, 0.
    struct Expected {
        uint32_t size, stride, count;
        std::vector<uint8_t> data;
    } expected[] = {
        {6, 2, 3, {0, 0, 1, 0, 2, 0}},
        {0, 0, 0, {}},
        {24, 4, 6, {3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}},
    };
    for (uint32_t i = 0; i < 3; ++i) {
        // Skips the vertex buffer, which was created first and is at 0.
        const RecordingDevice::BufferCopy& index = device.buffers[1 + i];
        EXPECT_EQ(index.desc.type, DisplayBufferType::Index) << i;
        EXPECT_EQ(index.desc.usage, DisplayBufferUsage::Immutable) << i;
        EXPECT_EQ(index.desc.size, expected[i].size) << i;
        EXPECT_EQ(index.desc.stride, expected[i].stride) << i;
        EXPECT_EQ(index.data, expected[i].data) << i;
        EXPECT_EQ(index.label, "") << i;
        EXPECT_EQ(mesh->indexBuffers[i].value, index.handle.value) << i;
        // Each sub-mesh has a buffer of its own, so its range starts at 0 and not after the
        // indices of the one before.
        EXPECT_EQ(mesh->ranges[i].first, 0u) << i;
        EXPECT_EQ(mesh->ranges[i].count, expected[i].count) << i;
        EXPECT_EQ(mesh->ranges[i].instances, 1u) << i;
    }
    // The mesh has a single index type for all its buffers. The first sub-mesh has 2-byte indices
    // and the last 4-byte ones, and the last one read wins.
    EXPECT_EQ(mesh->indexType, IndexType::UInt32) << "the last sub-mesh's stride";
    EXPECT_EQ(mesh->primitiveType, PrimitiveType::TriangleList) << "the stored types are dropped";
    EXPECT_EQ(mesh->subMeshes().count(), 0u);
    // The bounds are the vertex chunk's stored sphere, not the sub-meshes'.
    VertexBuffer vertices(DisplayBufferUsage::Immutable);
    // Builds the same vertices on the CPU to get a reference sphere: the centre in elements 0 to
    // 2, the radius in element 3.
    fillPositions(vertices, k_vertices);
    const float* sphere = vertices.boundingSphere();
    float centre[3];
    EXPECT_EQ(mesh->getBoundingSphere(centre), sphere[3]);
    EXPECT_EQ(std::vector<float>(centre, centre + 3), std::vector<float>(sphere, sphere + 3));
    // Two matrices in file order.
    ASSERT_EQ(mesh->matrices.count(), 2u);
    for (uint32_t k = 0; k < 2; ++k) {
        for (int i = 0; i < 16; ++i) {
            // For k = 1 and i = 5 this is 105, the sixth element of numbered(100).
            EXPECT_EQ(mesh->matrices[k].m[i], float(100 * k + i)) << k << " " << i;
        }
    }
}

// Four vertices, two sub-meshes of either index width and one matrix.
MeshAsset stagedAsset() {
    MeshAsset asset;
    asset.vertices = k_vertices;
    asset.subMeshes = {indexed(2, {0, 1, 2}), indexed(4, {1, 2, 3})};
    asset.matrices = {numbered(1)};
    return asset;
}

// Measures two counters around one load with a device: the live bytes of the scratch memory and
// the total size of all CPU buffers. Both must come back to where they were, although the mesh
// itself is still loaded.
TEST_F(MeshLoaderTest, StagingMemoryIsAllReturned) {
    MeshAsset asset = stagedAsset();
    const int32_t scratchBefore = ylMemory_scratch()->liveBytes;
    const uint64_t buffersBefore = s_sizeOfAllBuffers.load();
    load(asset);
    EXPECT_EQ(ylMemory_scratch()->liveBytes, scratchBefore);
    EXPECT_EQ(s_sizeOfAllBuffers.load(), buffersBefore) << "no vertex data kept on the CPU";
}

// Without a device there is no GPU step to free the staging: the end of the
// load does. Loaded again, a mesh keeps its buffers: nothing is staged or made.
TEST_F(MeshLoaderTest, NoStagingOutlivesALoadWithoutADeviceOrAReload) {
    MeshAsset asset = stagedAsset();
    const int32_t scratchBefore = ylMemory_scratch()->liveBytes;
    const uint64_t buffersBefore = s_sizeOfAllBuffers.load();
    // Marks the place in the call record, so the check below looks at this load alone.
    const size_t start = device.calls.size();
    // The mesh is still made and returned; it has no GPU buffers.
    Mesh* bare = load(asset, false);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->vertexBufferCount, 0u);
    EXPECT_EQ(ylMemory_scratch()->liveBytes, scratchBefore);
    EXPECT_EQ(s_sizeOfAllBuffers.load(), buffersBefore);
    EXPECT_TRUE(device.callsSince(start).empty());

    // This load gets a new name from load(), so it is a fresh asset with a device and not a reload
    // of the bare one. The reload is the direct call below.
    Mesh* mesh = load(asset);
    ASSERT_NE(mesh, nullptr);
    const size_t mark = device.calls.size();
    // Read after the first load has finished, so the comparison further down covers the reload
    // alone.
    const int32_t allocations = ylMemory_numRuntimeAllocations();
    // The same id must give back the same handle. Going through load() here would store the asset
    // under another name and miss the case.
    EXPECT_EQ(depot_loadAssetBlocking(id, k_meshChunk, &depot, &cache, &device), handle);
    EXPECT_TRUE(device.callsSince(mark).empty());
    EXPECT_EQ(mesh->vertexBufferCount, 1u);
    // A reload does not add a reference, so one destroyResources() would still end the mesh.
    EXPECT_EQ(mesh->referenceCount, 1u);
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), allocations);
    EXPECT_EQ(ylMemory_scratch()->liveBytes, scratchBefore);
}

// The mesh has one vertex buffer and two index buffers. The device hands out its handles in order
// of creation, so 0x10001 is the vertex buffer and 0x10002 and 0x10003 are the index buffers.
TEST_F(MeshLoaderTest, UnloadingDestroysVertexBuffersBeforeIndexBuffers) {
    MeshAsset asset;
    asset.vertices = k_vertices;
    asset.subMeshes = {indexed(2, {0, 1, 2}), indexed(2, {1, 2, 3})};
    asset.matrices = {numbered(1)};
    load(asset);
    // Set after the load, to leave the create calls out of the comparison.
    size_t mark = device.calls.size();
    cache.destroyResources(&handle, 1);
    // The whole list is compared, so an additional call or a different order fails too. The index
    // buffers go in one call, as they were created.
    EXPECT_EQ(device.callsSince(mark),
              (std::vector<std::string>{"implDestroyBuffers 1 " + handleText(0x10001),
                                        "implDestroyBuffers 2 " + handleText(0x10002) + " " + handleText(0x10003)}));
    // A value of 0 means the id no longer leads to a resource.
    EXPECT_EQ(cache.lookupResource(id).value, 0u);
}

// The strides a file may carry. Strides 0 and 0xFF appear here without indices; 0xFF with indices
// is among the refused files.
TEST_F(MeshLoaderTest, AcceptedStrides) {
    struct Case {
        uint64_t stride;
        std::vector<uint32_t> indices;
        IndexType indexType;
        uint32_t size;
    } cases[] = {
        {2, {0, 1, 2}, IndexType::UInt16, 6},
        {4, {0, 1, 2}, IndexType::UInt32, 12},
        {0, {}, IndexType(0), 0},
        {0xFF, {}, IndexType::None, 0},
    };
    for (const Case& c : cases) {
        MeshAsset asset;
        asset.vertices = k_vertices;
        asset.subMeshes = {indexed(c.stride, c.indices)};
        Mesh* mesh = load(asset);
        EXPECT_EQ(mesh->indexType, c.indexType) << c.stride;
        // The index buffer is the last one created, after the vertex buffer. Three indices of
        // stride 4 give 12 bytes.
        EXPECT_EQ(device.buffers.back().desc.size, c.size) << c.stride;
        EXPECT_EQ(mesh->ranges[0].count, uint32_t(c.indices.size())) << c.stride;
        // Each round unloads its mesh and empties the records, so back() in the next round cannot
        // find a buffer of this one.
        cache.destroyResources(&handle, 1);
        device.clearRecords();
    }
}

// The largest number accepted; 33 is among the refused files. The device then holds 32 index
// buffers and the vertex buffer, 33 in all.
TEST_F(MeshLoaderTest, ThirtyTwoSubMeshesLoad) {
    MeshAsset asset;
    asset.vertices = k_vertices;
    asset.subMeshes.assign(32, indexed(2, {0, 1, 2}));
    Mesh* mesh = load(asset);
    EXPECT_EQ(mesh->indexBufferCount, 32u);
    EXPECT_EQ(device.buffers.size(), 33u);
}

// The fatal message of loading the asset, in a child process.
void expectRefused(const MeshAsset& asset, const std::string& message) {
    MeshLoader loader;
    AssetLoaderRegistry registry;
    registry.registerAssetLoader(&loader);
    ResourceCache cache(nullptr, &registry, nullptr);
    MemoryDepot depot;
    RecordingDevice device;
    // Must live as long as the depot is read from, since the depot keeps a pointer into it.
    std::vector<uint8_t> bytes = writeMesh(asset);
    depot.addAsset("m.mesh", bytes.data(), bytes.size());
    // The statement runs in a child process, so the load never touches the cache of this process.
    // The message is used as a regular expression: the brackets are escaped here, and callers
    // escape what is special in theirs.
    EXPECT_DEATH(
        {
            quietFatalReports();
            depot_loadAssetBlocking(AssetID::fromPath("m.mesh"), k_meshChunk, &depot, &cache, &device);
        },
        "FATAL\\[" + message + "\\]")
        << message;
    cache.dispose();
    registry.unregisterAssetLoader(&loader);
}

TEST(MeshLoaderDeathTest, RefusedFilesStop) {
    // An asset with valid vertices and the given sub-meshes, so that a refusal comes from the
    // sub-meshes and not from the vertex chunk.
    auto with = [](std::vector<SubMeshAsset> subMeshes) {
        MeshAsset asset;
        asset.vertices = k_vertices;
        asset.subMeshes = std::move(subMeshes);
        return asset;
    };
    SubMeshAsset forged = indexed(4, {});
    forged.forgedCount = 0x40000000; // 4 GiB of indices in a file of a few bytes
    SubMeshAsset forgedHuge = indexed(4, {});
    forgedHuge.forgedCount = 0xFFFFFFFF; // 16 GiB: a u32 product would wrap
    SubMeshAsset forgedShort = indexed(2, {});
    // Three indices of 2 bytes need 6 bytes. A check that compares the count itself with the bytes
    // left would let this one through.
    forgedShort.forgedCount = 3; // fits the bytes left, not the indices
    MeshAsset forgedMatrices = with({});
    // At 64 bytes a matrix this asks for 2^28 * 2^6 = 2^34 bytes, 16 GiB. The same product in 32
    // bits would be 0 and look like an empty list.
    forgedMatrices.forgedMatrixCount = 0x10000000;
    // In one row the forged count follows a good sub-mesh, so the check has to hold for later
    // sub-meshes as well as for the first.
    const struct {
        MeshAsset asset;
        const char* message;
    } cases[] = {
        {with({indexed(1, {0, 1, 2})}), "Invalid index stride"},
        {with({indexed(3, {0, 1, 2})}), "Invalid index stride"},
        {with({indexed(0xFE, {0})}), "Invalid index stride"},
        {with({indexed(0xFF, {0, 1, 2})}), "Invalid index stride"},
        {with(std::vector<SubMeshAsset>(33, indexed(2, {0, 1, 2}))), "Too many sub-meshes \\(33, at most 32\\)"},
        {with({forged}), "Read error"},
        {with({indexed(2, {0, 1, 2}), forgedHuge}), "Read error"},
        {with({forgedShort}), "Read error"},
        {forgedMatrices, "Read error"},
    };
    for (const auto& c : cases) {
        expectRefused(c.asset, c.message);
    }
}

TEST(MeshLoaderDeathTest, AChunkOfAnotherKindStops) {
    MeshAsset asset;
    asset.vertices = k_vertices;
    std::vector<uint8_t> bytes = writeMesh(asset);
    // Flips the lowest bit of the first byte, which belongs to the chunk type, and leaves the rest
    // of the file as written.
    bytes[0] ^= 1;
    BufferedSource source(bytes.data(), int64_t(bytes.size()));
    BinaryS11nToken token;
    // The state is driven directly, without depot, cache or registry, so the message can only come
    // from reading the chunk.
    MeshLoaderState state = MeshLoaderState();
    EXPECT_FATAL(state.loadMesh(source, token), "Unexpected chunk type, expected=.*, actual=.*");
}

} // namespace
