// Meshes built in code: copies of a visual's geometry, GPU buffers on the
// recording device (descriptions, ranges, the index type, the refusals) and
// their destruction, and the bounds of a mesh without CPU vertices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "log_test_support.h"
#include "render_support/recording_device.h"
#include "visual_test_support.h"
#include "yl_render/visual.h"

using namespace yorla;
using namespace visualtest;
using rendertest::handleText;
using rendertest::RecordingDevice;

namespace {

// A visual holding what the test gave it; nothing to build.
class GivenVisual : public Visual {
public:
    // Counts the calls, so a test can see that loadVisual() asked for a build, and how often.
    void buildMesh() override { ++builds; }
    bool isConvex() const override { return convex; }

    // True, unlike the answer of a new Mesh, so a copied value can be told from one left alone.
    bool convex = true;
    int builds = 0;
};

// Copies the used bytes out, so that two buffers are compared by content and not by address.
std::vector<uint8_t> bytesOf(const Buffer& buffer) {
    return std::vector<uint8_t>(buffer.data, buffer.data + buffer.size);
}

// The cube with sub-meshes of the given strides, each holding the cube's
// triangles, each with a material of its own.
void fillCube(Visual& visual, const std::vector<uint64_t>& strides, std::vector<Material*>* materials = nullptr) {
    // Eight corners of 12 bytes, 96 in all. The vertices are Dynamic and the indices Stream, so a
    // usage taken from the wrong buffer shows.
    visual.setVertexBuffer(newPositions(cubeCorners(), DisplayBufferUsage::Dynamic));
    for (uint64_t stride : strides) {
        // The sub-mesh takes the reference that keeps the material alive. The optional list
        // receives plain pointers, which are valid as long as some sub-mesh still holds the
        // material.
        auto* material = new Material();
        SubMesh* subMesh = visual.addSubMesh(material, DisplayBufferUsage::Stream);
        // The cube has 12 triangles, 36 indices. The stride decides how they are stored: 72 bytes
        // at 2, 144 at 4. A stride of 0 gives a range with a count of 0.
        fillIndices(*subMesh->indexBuffer.get(), cubeTriangles(), stride);
        subMesh->indexBuffer->primitiveType = PrimitiveType::TriangleList;
        if (materials) {
            materials->push_back(material);
        }
    }
}

// The values other code may rely on before anything is loaded or created, among them the Rebuild
// flag that a new mesh carries.
TEST(MeshTest, StartValues) {
    Mesh mesh;
    EXPECT_EQ(mesh.flags, uint32_t(Visual::Rebuild));
    EXPECT_EQ(mesh.indexType, IndexType::None);
    EXPECT_EQ(mesh.primitiveType, PrimitiveType::TriangleList);
    EXPECT_EQ(mesh.indexBufferCount, 0u);
    EXPECT_EQ(mesh.vertexBufferCount, 0u);
    EXPECT_EQ(mesh.plumbing, nullptr);
    EXPECT_FALSE(mesh.isConvex());
    EXPECT_EQ(mesh.asMesh(), &mesh);
    EXPECT_EQ(mesh.matrices.count(), 0u);
}

// Copying replaces the target's buffers, so copying a mesh onto itself could destroy its own
// source. The test compares pointers: the same objects must still be there, not equal copies.
TEST(MeshTest, LoadVisualOntoItselfDoesNothing) {
    Mesh mesh;
    fillCube(mesh, {2});
    VertexBuffer* vertices = mesh.vertexBuffer();
    SubMesh* subMesh = mesh.subMeshes()[0];
    mesh.loadVisual(mesh);
    EXPECT_EQ(mesh.vertexBuffer(), vertices);
    ASSERT_EQ(mesh.subMeshes().count(), 1u);
    EXPECT_EQ(mesh.subMeshes()[0], subMesh);
    // The convex answer is also left alone.
    EXPECT_FALSE(mesh.isConvex());
}

// The source differs from the defaults wherever a field could be forgotten or copied by mistake: a
// partial range, another primitive type, a name and a radius on the second sub-mesh.
TEST(MeshTest, LoadVisualCopiesBuffersAndSharesMaterials) {
    GivenVisual visual;
    std::vector<Material*> materials;
    fillCube(visual, {2, 4}, &materials);
    visual.name = StringView("cube");
    IndexBuffer& source = *visual.subMeshes()[1]->indexBuffer.get();
    // Indices 3 to 8 of the 36. A copy that worked the range out again from the buffer's size
    // would give 0 and 36.
    source.start = 3;
    source.count = 6;
    source.primitiveType = PrimitiveType::LineList;
    visual.subMeshes()[1]->setName("second");
    visual.subMeshes()[1]->sphere.radius = 9.0f;

    Mesh mesh;
    // One sub-mesh is already there. After the load the count must be 2, the source's own, and not
    // 3.
    fillCube(mesh, {2}); // replaced
    mesh.loadVisual(visual);
    EXPECT_EQ(visual.builds, 1) << "the visual is brought up to date first";
    EXPECT_TRUE(mesh.isConvex());
    const VertexBuffer* vertices = mesh.vertexBuffer();
    ASSERT_NE(vertices, nullptr);
    EXPECT_NE(vertices, visual.vertexBuffer());
    // The mesh holds the one reference to its copy, so the copy goes when the mesh does.
    EXPECT_EQ(vertices->referenceCount, 1u);
    EXPECT_EQ(vertices->usage, DisplayBufferUsage::Dynamic);
    EXPECT_EQ(bytesOf(vertices->buffer), bytesOf(visual.vertexBuffer()->buffer));
    EXPECT_TRUE(vertices->format == visual.vertexBuffer()->format);
    // Half the diagonal of the unit cube, sqrt(3 * 0.5 * 0.5) = sqrt(0.75), with the small margin
    // of 0.00001 that the bounding sphere adds.
    EXPECT_FLOAT_EQ(mesh.sphere.radius, sqrtf(0.75f) + 0.00001f);
    EXPECT_EQ(mesh.sphere.centre.y, 0.5f);

    ASSERT_EQ(mesh.subMeshes().count(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        const SubMesh& copy = *mesh.subMeshes()[i];
        const IndexBuffer& from = *visual.subMeshes()[i]->indexBuffer.get();
        const IndexBuffer& to = *copy.indexBuffer.get();
        EXPECT_NE(&to, &from);
        EXPECT_EQ(bytesOf(to.buffer), bytesOf(from.buffer)) << i;
        EXPECT_EQ(to.buffer.stride, from.buffer.stride) << i;
        EXPECT_EQ(to.usage, from.usage) << i;
        EXPECT_EQ(to.primitiveType, from.primitiveType) << i;
        EXPECT_EQ(to.start, from.start) << i;
        EXPECT_EQ(to.count, from.count) << i;
        EXPECT_EQ(to.referenceCount, 1u) << i;
        EXPECT_EQ(copy.referenceCount, 1u) << i;
        EXPECT_EQ(copy.material.get(), materials[i]) << i;
        // One reference from the source's sub-mesh and one from the copy: the material is shared,
        // not cloned.
        EXPECT_EQ(materials[i]->referenceCount, 2u) << i;
        EXPECT_EQ(copy.name.length, 0u) << "names are not copied";
        EXPECT_EQ(copy.sphere.radius, 0.0f) << "nor spheres";
    }
    // The source was named "cube", so an empty name here shows that it was not taken over.
    EXPECT_EQ(mesh.name.length, 0u);
}

// Follows the buffers from the CPU copies to the device and back to their destruction. The handles
// run on from 0x10001 in order of creation, which lets the test name them in the expected calls.
TEST(MeshTest, CreateResourcesMakesOneVertexBufferAndAllIndexBuffersInOneCall) {
    Mesh mesh;
    fillCube(mesh, {2, 2, 4});
    RecordingDevice device;
    mesh.createResources(&device);
    // The mesh keeps the device, since destroyResources() takes no argument and has to reach the
    // same one.
    EXPECT_EQ(mesh.plumbing, &device);
    ASSERT_EQ(device.callsStartingWith("implCreateBuffers").size(), 2u);
    EXPECT_EQ(device.calls[0], "implCreateBuffers 1 " + handleText(0x10001));
    EXPECT_EQ(device.calls[1], "implCreateBuffers 3 " + handleText(0x10002) + " " + handleText(0x10003) + " " +
                                   handleText(0x10004));
    ASSERT_EQ(device.buffers.size(), 4u);
    const RecordingDevice::BufferCopy& vertex = device.buffers[0];
    EXPECT_EQ(vertex.desc.type, DisplayBufferType::Vertex);
    EXPECT_EQ(vertex.desc.usage, DisplayBufferUsage::Dynamic);
    // 8 corners * 12 bytes.
    EXPECT_EQ(vertex.desc.size, 96u);
    EXPECT_EQ(vertex.desc.stride, 12u);
    EXPECT_EQ(vertex.label, "");
    EXPECT_EQ(vertex.data, bytesOf(mesh.vertexBuffer()->buffer));
    EXPECT_EQ(mesh.vertexBufferCount, 1u);
    EXPECT_EQ(mesh.vertexBuffers[0].value, 0x10001u);
    EXPECT_EQ(mesh.vertexBufferOffsets[0], 0u);

    // The strides given to fillCube() above, in the same order.
    const uint32_t strides[] = {2, 2, 4};
    EXPECT_EQ(mesh.indexBufferCount, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        const RecordingDevice::BufferCopy& index = device.buffers[1 + i];
        EXPECT_EQ(index.desc.type, DisplayBufferType::Index) << i;
        EXPECT_EQ(index.desc.usage, DisplayBufferUsage::Stream) << i;
        // 36 indices at stride 2 make 72 bytes, at stride 4 they make 144.
        EXPECT_EQ(index.desc.size, 36u * strides[i]) << i;
        EXPECT_EQ(index.desc.stride, strides[i]) << i;
        EXPECT_EQ(index.data, bytesOf(mesh.subMeshes()[i]->indexBuffer->buffer)) << i;
        EXPECT_EQ(mesh.indexBuffers[i].value, 0x10002u + i) << i;
        EXPECT_EQ(mesh.ranges[i].first, 0u) << i;
        EXPECT_EQ(mesh.ranges[i].count, 36u) << i;
        EXPECT_EQ(mesh.ranges[i].instances, 1u) << i;
        // Creation reads the CPU data under a lock. A count left above 0 would mean the buffer
        // still counts as being read.
        EXPECT_EQ(mesh.subMeshes()[i]->indexBuffer->buffer.m_lock, 0) << "read locks released";
    }
    EXPECT_EQ(mesh.indexType, IndexType::UInt32) << "the last sub-mesh decides";
    EXPECT_EQ(mesh.layout.attributeCount, 0u) << "not filled";
    EXPECT_EQ(mesh.sphere.radius, 0.0f) << "not filled";
    EXPECT_EQ(mesh.vertexBuffer()->buffer.m_lock, 0);

    mesh.destroyResources();
    // The last call destroys the three index buffers together; the one before it, checked next,
    // destroys the vertex buffer.
    EXPECT_EQ(device.calls.back(), "implDestroyBuffers 3 " + handleText(0x10002) + " " + handleText(0x10003) +
                                       " " + handleText(0x10004));
    EXPECT_EQ(device.calls[device.calls.size() - 2], "implDestroyBuffers 1 " + handleText(0x10001));
    // The counts and the device are cleared, so the mesh no longer refers to handles that the
    // device has released.
    EXPECT_EQ(mesh.vertexBufferCount, 0u);
    EXPECT_EQ(mesh.indexBufferCount, 0u);
    EXPECT_EQ(mesh.plumbing, nullptr);
}

// The same mesh with different strides. The type follows the last sub-mesh whichever way round
// they come: 2 then 4 gives UInt32, 4 then 2 gives UInt16.
TEST(MeshTest, CreateResourcesLastStrideAndEmptyCases) {
    struct Case {
        const char* name;
        std::vector<uint64_t> strides;
        IndexType indexType;
        uint32_t firstCount; // the first range's count
    } cases[] = {
        {"NoSubMeshes", {}, IndexType(0), 0},
        {"TwoThenFour", {2, 4}, IndexType::UInt32, 36},
        {"FourThenTwo", {4, 2}, IndexType::UInt16, 36},
        {"StrideZero", {0}, IndexType(0), 0},
    };
    for (const Case& c : cases) {
        Mesh mesh;
        fillCube(mesh, c.strides);
        RecordingDevice device;
        mesh.createResources(&device);
        EXPECT_EQ(mesh.indexBufferCount, c.strides.size()) << c.name;
        EXPECT_EQ(mesh.indexType, c.indexType) << c.name;
        // Without sub-meshes no range is written, so there is nothing to compare.
        if (!c.strides.empty()) {
            // For a stride of 0 the count must be 0, a case in which dividing the size by the
            // stride would not do.
            EXPECT_EQ(mesh.ranges[0].count, c.firstCount) << c.name;
        }
        // Two in every row, the one without sub-meshes included: the call for the index buffers is
        // made even when there are none.
        EXPECT_EQ(device.callsStartingWith("implCreateBuffers").size(), 2u) << c.name;
        mesh.destroyResources();
    }
}

// The handle and range arrays of a mesh have room for 32 sub-meshes. Creation is all or nothing: a
// refusal must come before the first device call, or the vertex buffer would be left behind alone.
TEST(MeshTest, CreateResourcesRefusesWhatTheArraysCannotHold) {
    struct Case {
        const char* name;
        int subMeshes;
        bool dropAnIndexBuffer;
        const char* message; // null: nothing to create, nothing logged
    } cases[] = {
        {"ThirtyTwoSubMeshes", 32, false, nullptr},
        {"ThirtyThreeSubMeshes", 33, false, "Too many sub-meshes (33, at most 32): no GPU buffers"},
        {"ASubMeshWithoutIndexBuffer", 3, true, "Sub-mesh 2 has no index buffer: no GPU buffers"},
    };
    for (const Case& c : cases) {
        Mesh mesh;
        fillCube(mesh, std::vector<uint64_t>(c.subMeshes, 2));
        if (c.dropAnIndexBuffer) {
            // The last of the three, so the two before it are in order and must still not be
            // created.
            mesh.subMeshes()[2]->setIndexBuffer(nullptr);
        }
        RecordingDevice device;
        // Has to be in place before createResources(), as it catches what is logged from then on.
        RecordingSlot log(0);
        mesh.createResources(&device);
        if (!c.message) {
            // One call for the vertex buffer and one for the 32 index buffers.
            EXPECT_EQ(device.calls.size(), 2u) << c.name;
            EXPECT_EQ(mesh.indexBufferCount, uint32_t(c.subMeshes)) << c.name;
            mesh.destroyResources();
            continue;
        }
        EXPECT_TRUE(device.calls.empty()) << c.name;
        EXPECT_EQ(mesh.vertexBufferCount, 0u) << c.name;
        EXPECT_EQ(mesh.indexBufferCount, 0u) << c.name;
        // An ASSERT, because the lines below read the first entry and there must be one.
        ASSERT_EQ(log.recorder.entries().size(), 1u) << c.name;
        EXPECT_EQ(log.recorder.entries()[0].level, YL_LOG_ERROR) << c.name;
        EXPECT_EQ(log.recorder.entries()[0].message, c.message) << c.name;
    }
}

// Two ways to lack vertex data: no vertex buffer at all, and a vertex buffer that was never
// filled.
TEST(MeshTest, WithoutVertexDataNothingIsCreated) {
    RecordingDevice device;
    Mesh bare;
    bare.createResources(&device);
    Mesh empty;
    empty.setVertexBuffer(new VertexBuffer(DisplayBufferUsage::Immutable));
    // An index buffer alone is not enough to make the mesh create anything.
    empty.getOrCreateIndexBuffer(DisplayBufferUsage::Immutable);
    empty.createResources(&device);
    EXPECT_TRUE(device.calls.empty());
    EXPECT_EQ(empty.plumbing, &device) << "the device is kept all the same";
    empty.destroyResources();
    EXPECT_TRUE(device.calls.empty()) << "nothing to destroy";
}

// A mesh loaded from a file has no CPU vertices, so its bounds come from the stored sphere.
// Vertices set later take over.
TEST(MeshTest, WithoutCPUVerticesTheStoredSphereGivesTheBounds) {
    Mesh mesh;
    mesh.sphere = Sphere3{{1, 2, 3}, 4};
    float centre[3];
    float half[3];
    EXPECT_EQ(mesh.getBoundingSphere(centre), 4.0f);
    EXPECT_EQ(std::vector<float>(centre, centre + 3), (std::vector<float>{1, 2, 3}));
    mesh.getAxisAlignedBoundingBox(centre, half);
    EXPECT_EQ(std::vector<float>(centre, centre + 3), (std::vector<float>{1, 2, 3}));
    // The box around a sphere reaches one radius, 4, along each axis.
    EXPECT_EQ(std::vector<float>(half, half + 3), (std::vector<float>{4, 4, 4}));
    // With CPU vertices, theirs.
    mesh.setVertexBuffer(newPositions({{0, 0, 0}, {2, 4, 6}}));
    mesh.getAxisAlignedBoundingBox(centre, half);
    // The vertices span (2, 4, 6), and half of that is (1, 2, 3). The stored sphere still says 4
    // and must no longer count.
    EXPECT_EQ(std::vector<float>(half, half + 3), (std::vector<float>{1, 2, 3}));
    // The length of the half extents, sqrt(1 + 4 + 9), and the margin.
    EXPECT_FLOAT_EQ(mesh.getBoundingSphere(centre), sqrtf(14.0f) + 0.00001f);
}

// A mesh whose subclass makes CPU vertices at the first query.
class BuiltMesh : public Mesh {
public:
    // The two points span (4, 2, 0), so the half extents are (2, 1, 0) and the radius is sqrt(4 +
    // 1) = sqrt(5).
    void buildMesh() override { setVertexBuffer(newPositions({{0, 0, 0}, {4, 2, 0}})); }
};

TEST(MeshTest, BoundsQueriesBuildFirst) {
    BuiltMesh mesh;
    // A stored sphere that would give 9 everywhere, so an answer taken before the build is easy to
    // tell.
    mesh.sphere = Sphere3{{9, 9, 9}, 9};
    float centre[3];
    float half[3];
    mesh.getAxisAlignedBoundingBox(centre, half);
    EXPECT_EQ(std::vector<float>(half, half + 3), (std::vector<float>{2, 1, 0}));
    // A second mesh, since the first is already built: the sphere query has to start the build by
    // itself as well.
    BuiltMesh other;
    EXPECT_FLOAT_EQ(other.getBoundingSphere(centre), sqrtf(5.0f) + 0.00001f);
}

} // namespace
