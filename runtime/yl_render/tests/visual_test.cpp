// Visuals and sub-meshes: the lazy build and its flags, the sub-mesh list and
// its references, bounds, volumes, sub-mesh spheres against hand-computed
// values, the validation report, and skinning.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "fatal_capture.h"
#include "log_test_support.h"
#include "visual_test_support.h"
#include "yl_render/visual.h"

using namespace yorla;
using namespace visualtest;

namespace {

// A visual whose buildMesh runs the test's step and counts both steps.
class TestVisual : public Visual {
public:
    // Counts the call even when no step is set; such a visual simply stays empty after its build.
    void buildMesh() override {
        ++builds;
        if (build) {
            build(*this);
        }
    }
    void applyMeshChanges() override { ++changes; }
    bool isConvex() const override { return true; }

    // Receives the visual itself, so a step can fill buffers, add sub-meshes or change the
    // material as a real buildMesh would. Replacing it takes effect at the next build, which needs
    // the Rebuild flag.
    std::function<void(TestVisual&)> build;
    int builds = 0;
    int changes = 0;
};

// buildMesh makes the unit cube as one sub-mesh.
void buildCube(TestVisual& visual) {
    // Both buffers are fetched or created, so a second build fills the same ones again instead of
    // adding another sub-mesh. The final 2 is the index size in bytes.
    fillPositions(*visual.getOrCreateVertexBuffer(DisplayBufferUsage::Immutable), cubeCorners());
    fillIndices(*visual.getOrCreateIndexBuffer(DisplayBufferUsage::Immutable), cubeTriangles(), 2);
}

// A reference the test holds itself, so that releases can be counted.
template <class T> T* held(T* object) {
    // New objects start with a count of 0, so this makes it 1 before a visual or sub-mesh adds its
    // own. The object then outlives their releases, and the test has to give the reference back
    // with releasePointee.
    ++object->referenceCount;
    return object;
}

TEST(VisualTest, AnEmptyVisualHasNoBoundsVolumeOrValidMesh) {
    TestVisual visual;
    EXPECT_EQ(visual.flags, uint32_t(Visual::Rebuild));
    // Filled with nines, so the zeros expected below must really be written by the queries.
    float centre[3] = {9, 9, 9};
    float half[3] = {9, 9, 9};
    EXPECT_EQ(visual.getBoundingSphere(centre), 0.0f);
    EXPECT_EQ(std::vector<float>(centre, centre + 3), std::vector<float>(3, 0.0f));
    visual.getAxisAlignedBoundingBox(centre, half);
    EXPECT_EQ(std::vector<float>(centre, centre + 3), std::vector<float>(3, 0.0f));
    EXPECT_EQ(std::vector<float>(half, half + 3), std::vector<float>(3, 0.0f));
    EXPECT_EQ(visual.calculateVolume(), 0.0f);
    EXPECT_FALSE(visual.validateMesh(false));
    EXPECT_EQ(visual.builds, 1) << "built by the first query only";
    EXPECT_EQ(visual.asMesh(), nullptr);
}

TEST(VisualTest, TheUnitCubeHasVolumeOneAndItsBounds) {
    TestVisual visual;
    visual.build = buildCube;
    EXPECT_NEAR(visual.calculateVolume(), 1.0f, 1e-5f);
    float centre[3];
    float half[3];
    // The farthest corner is half the cube's diagonal away from the centre, sqrt(3 x 0.25) =
    // 0.866, and the sphere adds a margin of 0.00001.
    EXPECT_FLOAT_EQ(visual.getBoundingSphere(centre), sqrtf(0.75f) + 0.00001f);
    EXPECT_EQ(std::vector<float>(centre, centre + 3), std::vector<float>(3, 0.5f));
    visual.getAxisAlignedBoundingBox(centre, half);
    EXPECT_EQ(std::vector<float>(centre, centre + 3), std::vector<float>(3, 0.5f));
    EXPECT_EQ(std::vector<float>(half, half + 3), std::vector<float>(3, 0.5f));
    EXPECT_TRUE(visual.validateMesh(false));
    // The volume query built the mesh; the three queries after it found the flag cleared.
    EXPECT_EQ(visual.builds, 1);
}

TEST(VisualTest, VolumeSkipsDegenerateAndOutOfRangeTriangles) {
    TestVisual visual;
    visual.build = [](TestVisual& v) {
        buildCube(v);
        std::vector<uint32_t> indices = cubeTriangles();
        // Two corners at one place, and a corner the vertices do not have.
        for (uint32_t extra : {0u, 0u, 7u, 1u, 2u, 4000u}) {
            // Adds the triangles (0, 0, 7), which has no area, and (1, 2, 4000), whose last index
            // lies beyond the cube's 8 vertices.
            indices.push_back(extra);
        }
        // Replaces the indices buildCube has just filled in. The list starts with the whole cube
        // again, so a volume of 1 means that the two extra triangles added nothing.
        fillIndices(*v.indexBuffer(), indices, 2);
    };
    EXPECT_NEAR(visual.calculateVolume(), 1.0f, 1e-5f);
}

TEST(VisualTest, VolumeRefusesASubMeshWithoutIndexBuffer) {
    TestVisual visual;
    visual.build = [](TestVisual& v) {
        buildCube(v);
        // The second entry of the list, hence the index 1 in the message. It is created without an
        // index buffer.
        v.addSubMesh(new SubMesh()); // the list's reference only
    };
    RecordingSlot log(0);
    // The cube in sub-mesh 0 alone would give 1, but one unusable sub-mesh voids the whole result
    // instead of leaving a partial sum.
    EXPECT_EQ(visual.calculateVolume(), 0.0f);
    ASSERT_EQ(log.recorder.entries().size(), 1u);
    EXPECT_EQ(log.recorder.entries()[0].level, YL_LOG_ERROR);
    EXPECT_EQ(log.recorder.entries()[0].message, "Sub-mesh 1 has no index buffer: no volume");
}

TEST(VisualTest, FlagsRunEachStepOnce) {
    TestVisual visual;
    // A new visual starts with Rebuild alone, so this builds once and applies no changes.
    visual.updateMeshIfDirty();
    EXPECT_EQ(visual.builds, 1);
    EXPECT_EQ(visual.changes, 0);
    visual.raiseFlag(Visual::ApplyChanges);
    visual.updateMeshIfDirty();
    // The flag was cleared by the call before, so this one must do nothing.
    visual.updateMeshIfDirty();
    EXPECT_EQ(visual.builds, 1);
    EXPECT_EQ(visual.changes, 1);
    visual.raiseFlag(Visual::Rebuild | Visual::ApplyChanges);
    float centre[3];
    // A query brings the mesh up to date just as updateMeshIfDirty does, and one call handles both
    // raised flags.
    visual.getBoundingSphere(centre);
    EXPECT_EQ(visual.builds, 2);
    EXPECT_EQ(visual.changes, 2);
    EXPECT_EQ(visual.flags, 0u);
}

TEST(VisualTest, ARebuildMakesTheVertexBoundsStale) {
    TestVisual visual;
    float scale = 1.0f;
    // Holds scale by reference, so the second build sees the value assigned after the first.
    visual.build = [&scale](TestVisual& v) {
        VertexBuffer* vertices = v.getOrCreateVertexBuffer(DisplayBufferUsage::Immutable);
        // Fills the buffer in the first build only. Filling it again could renew the bounds by
        // itself and hide whether the rebuild does so.
        if (vertices->buffer.size == 0) {
            fillPositions(*vertices, {{0, 0, 0}, {1, 0, 0}});
        }
        // Positions changed in place, bounds left as they were cached.
        reinterpret_cast<float*>(vertices->buffer.data)[3] = scale;
    };
    float centre[3];
    visual.getBoundingSphere(centre);
    EXPECT_EQ(centre[0], 0.5f);
    scale = 4.0f;
    visual.raiseFlag(Visual::Rebuild);
    // The points now lie at x = 0 and x = 4, so centre and radius are 2. Bounds kept from the
    // first build would still give 0.5 for both.
    EXPECT_FLOAT_EQ(visual.getBoundingSphere(centre), 2.0f + 0.00001f);
    EXPECT_EQ(centre[0], 2.0f);
}

TEST(VisualTest, AMaterialThatBuildMeshDropsIsPutBack) {
    Material* material = held(new Material());
    Material* other = held(new Material());
    TestVisual visual;
    visual.setMaterial(material);
    // Clears the material in the middle of a build. The visual must hold a reference of its own
    // meanwhile, because its member no longer does.
    visual.build = [](TestVisual& v) { v.setMaterial(nullptr); };
    visual.updateMeshIfDirty();
    EXPECT_EQ(visual.materialRef.get(), material);
    EXPECT_EQ(material->referenceCount, 2u) << "the test's and the visual's; the temporary one dropped";
    // A replacement is kept.
    visual.build = [other](TestVisual& v) { v.setMaterial(other); };
    visual.raiseFlag(Visual::Rebuild);
    visual.updateMeshIfDirty();
    // The old material is put back only where the build leaves none; one set by the build wins,
    // and the visual's reference to the old one is released.
    EXPECT_EQ(visual.materialRef.get(), other);
    EXPECT_EQ(material->referenceCount, 1u);
    EXPECT_EQ(other->referenceCount, 2u);
    // Leaves the test's reference as the last one on each material, so the two releases below
    // delete them.
    visual.setMaterial(nullptr);
    RefPtr<Material>::releasePointee(material);
    RefPtr<Material>::releasePointee(other);
}

TEST(VisualTest, GetOrCreateIndexBufferMakesOneSubMesh) {
    TestVisual visual;
    EXPECT_EQ(visual.indexBuffer(), nullptr);
    IndexBuffer* first = visual.getOrCreateIndexBuffer(DisplayBufferUsage::Dynamic);
    // Asks for another usage on purpose: the existing buffer is returned and stays Dynamic.
    IndexBuffer* second = visual.getOrCreateIndexBuffer(DisplayBufferUsage::Immutable);
    EXPECT_EQ(first, second);
    ASSERT_EQ(visual.subMeshes().count(), 1u);
    EXPECT_EQ(visual.indexBuffer(), first);
    EXPECT_EQ(first->usage, DisplayBufferUsage::Dynamic);
    // The buffer belongs to the sub-mesh alone and the sub-mesh to the list alone; a higher count
    // here would be a leak.
    EXPECT_EQ(first->referenceCount, 1u);
    EXPECT_EQ(visual.subMeshes()[0]->referenceCount, 1u);
    EXPECT_EQ(visual.subMeshes()[0]->material.get(), nullptr);
    // The default sub-mesh is that first one.
    EXPECT_EQ(visual.getOrCreateDefaultSubMesh(), visual.subMeshes()[0]);
    // A first sub-mesh without index buffer gets one.
    TestVisual bare;
    // Adds a sub-mesh without an index buffer, the state in which the next call has to complete an
    // entry instead of adding a second one.
    SubMesh* made = bare.addDefaultSubMesh();
    EXPECT_EQ(made->indexBuffer.get(), nullptr);
    IndexBuffer* created = bare.getOrCreateIndexBuffer(DisplayBufferUsage::Stream);
    EXPECT_EQ(created, made->indexBuffer.get());
    EXPECT_EQ(made->indexBuffer->usage, DisplayBufferUsage::Stream);
    EXPECT_EQ(bare.subMeshes().count(), 1u);
}

TEST(VisualTest, RemovingASubMeshRemovesEveryEntryAndReleasesEach) {
    TestVisual visual;
    // With a null index buffer and a usage, the visual creates the sub-mesh and its buffer itself.
    SubMesh* kept = visual.addSubMesh(nullptr, DisplayBufferUsage::Immutable);
    SubMesh* twice = held(new SubMesh());
    visual.addSubMesh(twice);
    SubMesh* last = visual.addSubMesh(nullptr, DisplayBufferUsage::Immutable);
    visual.addSubMesh(twice);
    // One reference is the test's, and the list holds one for each of its two entries.
    EXPECT_EQ(twice->referenceCount, 3u);
    visual.removeSubMesh(twice);
    EXPECT_EQ(twice->referenceCount, 1u) << "two releases";
    ASSERT_EQ(visual.subMeshes().count(), 2u);
    // The remaining entries keep their order, although one of the removed ones stood between them.
    EXPECT_EQ(visual.subMeshes()[0], kept);
    EXPECT_EQ(visual.subMeshes()[1], last);
    // The last reference goes with a removal too.
    visual.addSubMesh(twice);
    // Gives up the test's reference while the list still holds its own, so the removal below takes
    // the count from 1 to 0 and deletes the object. The pointer must not be used after that.
    RefPtr<SubMesh>::releasePointee(twice);
    visual.removeSubMesh(twice); // ASan reports a sub-mesh not deleted, or deleted twice

    // Needed to read the count after the list has been emptied; without it the sub-mesh would be
    // deleted there.
    SubMesh* survivor = held(kept);
    // Taken before the removal, to show that emptying the list does not give up its allocation.
    const SubMesh* const* storage = visual.subMeshes().data();
    visual.removeAllSubMeshes();
    EXPECT_EQ(visual.subMeshes().count(), 0u);
    EXPECT_EQ(visual.subMeshes().data(), storage) << "storage kept";
    EXPECT_EQ(survivor->referenceCount, 1u);
    RefPtr<SubMesh>::releasePointee(survivor);
}

TEST(VisualTest, SubMeshesShareBuffersAndMaterialsByReference) {
    IndexBuffer* indices = held(newIndices({0, 1, 2}));
    Material* material = held(new Material());
    {
        // The inner block ends the life of both sub-meshes before the counts are checked again: 3
        // inside it for the test, the original and the copy, 1 after it.
        SubMesh original(indices, material);
        original.setName("rock");
        original.sphere = Sphere3{{1, 2, 3}, 4};
        SubMesh copy(original);
        EXPECT_EQ(copy.referenceCount, 0u);
        EXPECT_EQ(copy.indexBuffer.get(), indices);
        EXPECT_EQ(copy.material.get(), material);
        EXPECT_TRUE(copy.name.equals("rock"));
        EXPECT_EQ(copy.sphere.radius, 4.0f);
        EXPECT_EQ(indices->referenceCount, 3u);
        EXPECT_EQ(material->referenceCount, 3u);
        // A name taken from the current name's own text.
        copy.setName(copy.name.data + 1);
        EXPECT_TRUE(copy.name.equals("ock"));
        // Too long for the inline storage, so the next call repeats the overlap with a name held
        // outside the object. Releasing the old storage before copying would read freed memory.
        copy.setName("a name longer than the inline sixteen bytes");
        copy.setName(copy.name.data + 2);
        EXPECT_TRUE(copy.name.equals("name longer than the inline sixteen bytes"));
    }
    EXPECT_EQ(indices->referenceCount, 1u);
    EXPECT_EQ(material->referenceCount, 1u);
    SubMesh lazy;
    // The usage is left out here and defaults to Immutable; a second call must return the same
    // buffer.
    IndexBuffer* made = lazy.getOrCreateIndexBuffer();
    EXPECT_EQ(made->usage, DisplayBufferUsage::Immutable);
    EXPECT_EQ(lazy.getOrCreateIndexBuffer(), made);
    RefPtr<IndexBuffer>::releasePointee(indices);
    RefPtr<Material>::releasePointee(material);
}

// ---- Sub-mesh spheres ---------------------------------------------------------------

struct SphereCase {
    // Printed when a check fails, since the cases share one loop.
    const char* name;
    std::vector<Vector3> vertices;
    std::vector<uint32_t> indices; // none: the index buffer holds no data
    // Size of one index in bytes. Sizes 1, 2 and 4 can be read; for 3 each index counts as 0.
    uint64_t stride;
    // First index to use, or the first vertex where the buffer holds no index data.
    uint32_t start;
    // How many to use from start on; -1 takes everything up to the end, and a larger count than
    // there is gets clipped.
    int32_t count;
    // Expected centre of the box around the used vertices, not their average.
    Vector3 centre;
    float radius;
};

// The last point lies far away from the others, so an index taken in by mistake moves the centre
// visibly.
const std::vector<Vector3> k_four = {{0, 0, 0}, {2, 0, 0}, {0, 4, 0}, {10, 10, 10}};
// Vertices 1 and 2 span a box from (0, 0, 0) to (2, 4, 0) with its centre at (1, 2, 0); both are
// sqrt(1 + 4) away from it, plus the margin.
const float k_root5 = sqrtf(5.0f) + 0.00001f;

// An empty range gives the origin with the bare margin as radius. In the last case the count of 50
// is clipped to vertices 1 to 3, whose box runs from 0 to 10 on each axis; (10, 10, 10) is sqrt(3
// x 25) away from the centre. The index 70000 needs 4-byte indices, as it does not fit into 16
// bits.
const SphereCase k_sphereCases[] = {
    {"SinglePoint", {{1, 2, 3}}, {0}, 2, 0, -1, {1, 2, 3}, 0.00001f},
    {"EmptyRange", k_four, {1, 2}, 2, 0, 0, {0, 0, 0}, 0.00001f},
    {"StartPastTheIndices", k_four, {1, 2}, 2, 5, -1, {0, 0, 0}, 0.00001f},
    {"Stride1", k_four, {1, 2}, 1, 0, -1, {1, 2, 0}, k_root5},
    {"Stride2", k_four, {1, 2}, 2, 0, -1, {1, 2, 0}, k_root5},
    {"Stride4", k_four, {1, 2}, 4, 0, -1, {1, 2, 0}, k_root5},
    {"Stride3ReadsIndexZero", k_four, {1, 2}, 3, 0, -1, {0, 0, 0}, 0.00001f},
    {"RangeOfTheIndices", k_four, {3, 1, 2, 3}, 2, 1, 2, {1, 2, 0}, k_root5},
    {"CountPastTheEndIsClipped", k_four, {3, 1, 2}, 2, 1, 9, {1, 2, 0}, k_root5},
    {"IndicesPastTheVerticesAreSkipped", k_four, {1, 4, 2, 70000}, 4, 0, -1, {1, 2, 0}, k_root5},
    {"NoIndexDataUsesTheVertexRange", k_four, {}, 2, 1, 2, {1, 2, 0}, k_root5},
    {"NoIndexDataAllVertices", {{1, 1, 1}, {3, 1, 1}}, {}, 2, 0, -1, {2, 1, 1}, 1.00001f},
    {"NoIndexDataRangePastTheVertices", k_four, {}, 2, 1, 50, {5, 5, 5}, sqrtf(75.0f) + 0.00001f},
};

TEST(SubMeshSphereTest, CentreOfTheBoxAndFarthestUsedVertex) {
    for (const SphereCase& c : k_sphereCases) {
        VertexBuffer vertices(DisplayBufferUsage::Immutable);
        fillPositions(vertices, c.vertices);
        // The sub-mesh takes the reference to the new index buffer, which therefore goes away with
        // it at the end of the pass through the loop.
        SubMesh subMesh(newIndices(c.indices, c.stride), nullptr);
        subMesh.indexBuffer->start = c.start;
        subMesh.indexBuffer->count = c.count;
        // A wrong sphere to start from, so the cases that use no vertex must reset it too.
        subMesh.sphere = Sphere3{{7, 7, 7}, 7};
        subMesh.computeBoundingSphere(vertices);
        EXPECT_EQ(subMesh.sphere.centre.x, c.centre.x) << c.name;
        EXPECT_EQ(subMesh.sphere.centre.y, c.centre.y) << c.name;
        EXPECT_EQ(subMesh.sphere.centre.z, c.centre.z) << c.name;
        EXPECT_FLOAT_EQ(subMesh.sphere.radius, c.radius) << c.name;
        // Reading the buffers takes a lock on them; it has to be given back on each way out, also
        // for empty ranges and odd strides.
        EXPECT_EQ(vertices.buffer.m_lock, 0) << c.name;
        EXPECT_EQ(subMesh.indexBuffer->buffer.m_lock, 0) << c.name;
    }
}

TEST(SubMeshSphereTest, WithoutIndexBufferOrVerticesTheSphereIsTheBuffers) {
    VertexBuffer vertices(DisplayBufferUsage::Immutable);
    SubMesh subMesh;
    subMesh.sphere = Sphere3{{7, 7, 7}, 7};
    subMesh.computeBoundingSphere(vertices);
    EXPECT_EQ(subMesh.sphere.radius, 0.0f) << "empty vertex buffer";
    EXPECT_EQ(subMesh.sphere.centre.x, 0.0f);
    fillPositions(vertices, k_four);
    const float stored[3] = {5, 6, 7};
    // Deliberately does not fit the four points, whose own box has its centre at (5, 5, 5). A
    // sphere computed afresh would differ from the stored one.
    vertices.setBoundingSphere(3.0f, stored);
    subMesh.computeBoundingSphere(vertices);
    EXPECT_EQ(subMesh.sphere.radius, 3.0f) << "the buffer's own, as stored";
    EXPECT_EQ(subMesh.sphere.centre.z, 7.0f);
}

// ---- Validation ---------------------------------------------------------------------

// The cube's vertices with one sub-mesh per index list.
void buildSubMeshes(TestVisual& visual, const std::vector<std::vector<uint32_t>>& lists, uint64_t stride) {
    // Captures copies, because the build runs later, at the first query, when the caller's lists
    // may be gone; the death test below passes a temporary.
    visual.build = [lists, stride](TestVisual& v) {
        fillPositions(*v.getOrCreateVertexBuffer(DisplayBufferUsage::Immutable), cubeCorners());
        for (const std::vector<uint32_t>& list : lists) {
            fillIndices(*v.addSubMesh(nullptr, DisplayBufferUsage::Immutable)->indexBuffer.get(), list, stride);
        }
        v.addDefaultSubMesh(); // the first exists: nothing added
    };
}

TEST(VisualValidationTest, WarningsAndErrorsAreLoggedAtTheirLevels) {
    const std::string warning = "Could use a 16bit index buffer instead of 32bit\n";
    const std::string error = "TRIANGLE_LIST index buffer must contain multiples of 3 indices\n";
    const std::string context = "in vertex buffer of size 8, format: ";
    struct Case {
        const char* name;
        // The warning case stores small indices in 4 bytes in both sub-meshes, so the same text
        // appears twice within one entry and the mesh still counts as valid. In the error case the
        // second list has 4 indices, which is no whole number of triangles, and the result turns
        // false.
        std::vector<std::vector<uint32_t>> lists;
        uint64_t stride;
        bool result;
        int level; // 0: nothing logged
        std::string file;
        int line;
        std::string startsWith;
    } cases[] = {
        {"Clean", {{0, 1, 2}}, 2, true, 0, "", 0, ""},
        {"Warning", {{0, 1, 2}, {2, 1, 3}}, 4, true, YL_LOG_WARNING, "(null)", 0, warning + warning},
        {"Error", {{0, 1, 2}, {0, 1, 2, 3}}, 2, false, YL_LOG_ERROR, "runtime/yl_render/visual", 122, error + context},
    };
    for (const Case& c : cases) {
        TestVisual visual;
        buildSubMeshes(visual, c.lists, c.stride);
        RecordingSlot log(0);
        // With false a failing mesh is reported through the log and the result; true makes the
        // same failure fatal.
        EXPECT_EQ(visual.validateMesh(false), c.result) << c.name;
        std::vector<RecordedEntry> entries = log.recorder.entries();
        if (c.level == 0) {
            EXPECT_TRUE(entries.empty()) << c.name;
            continue;
        }
        // The findings of all sub-meshes are joined into a single entry, which has the level of
        // the worst one.
        ASSERT_EQ(entries.size(), 1u) << c.name;
        EXPECT_EQ(entries[0].level, c.level) << c.name;
        EXPECT_EQ(entries[0].file, c.file) << c.name;
        EXPECT_EQ(entries[0].line, c.line) << c.name;
        // Compares the beginning only, as the report goes on with a description of the buffer.
        EXPECT_EQ(entries[0].message.substr(0, c.startsWith.size()), c.startsWith) << c.name;
    }
}

// The fatal stop is given the report whole, as the error's log entry has it.
TEST(VisualValidationDeathTest, ErrorsStopWithTheWholeReport) {
    TestVisual visual;
    // Twelve failing sub-meshes: a report far longer than a line.
    buildSubMeshes(visual, std::vector<std::vector<uint32_t>>(12, {0, 1, 2, 3}), 2);
    std::string report;
    {
        RecordingSlot log(0);
        // A first run that does not stop supplies the report to compare with; the build has then
        // happened, and the later calls validate the same mesh.
        EXPECT_FALSE(visual.validateMesh(false));
        ASSERT_EQ(log.recorder.entries().size(), 1u);
        report = log.recorder.entries()[0].message;
    }
    ASSERT_GT(report.size(), 1000u);
    // Makes sure that the logged text is itself complete; otherwise two equally cut reports would
    // pass as equal.
    ASSERT_EQ(report.find(" [cut: "), std::string::npos);
    EXPECT_FATAL(visual.validateMesh(true),
                 "TRIANGLE_LIST index buffer must contain multiples of 3 indices\nin vertex buffer of size 8.{400,}");
    // The handler is a plain function pointer, so its lambda can capture nothing and reaches the
    // expected text through a static.
    static std::string s_report;
    s_report = report;
    // The statement runs in a child process, so the handler set there does not stay behind for
    // other tests. The pattern is matched against what the child writes to stderr.
    EXPECT_DEATH(
        {
            ylErr_setFatalHandler([](const char* message, const char*, int32_t) {
                // One side is a std::string, so this compares characters and not addresses.
                fprintf(stderr, "%s\n", message == s_report ? "REPORT WHOLE" : "REPORT CUT");
                return 0;
            });
            visual.validateMesh(true);
        },
        "REPORT WHOLE");
}

// ---- Skinning -----------------------------------------------------------------------

// One interleaved vertex: the output, the bone indices and the weights.
struct SkinVertex {
    // The three arrays start at bytes 0, 16 and 32 of a 48-byte vertex, and the padding fills up
    // the first group.
    float out[3];
    float padding;
    // Bone numbers are stored as floats and have to be rounded before they can select a matrix.
    float bones[4];
    float weights[4];
};

Matrix4x4 translation(float x, float y, float z) {
    // The offset sits in the last four of the sixteen values, the place where the skinning takes
    // it from.
    return Matrix4x4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}};
}

std::vector<float> skin(std::vector<SkinVertex> vertices, const std::vector<float>& positions,
                        const std::vector<Matrix4x4>& palette) {
    // Outputs, bones and weights advance by the size of a whole SkinVertex, while the positions
    // are packed, three floats each. The list must not be empty, since its first element is
    // addressed, and there must be at least as many positions as vertices.
    skinVertices(vertices[0].out, vertices[0].bones, vertices[0].weights, positions.data(), vertices.size(),
                 sizeof(SkinVertex), palette.data());
    std::vector<float> out;
    // Collects the outputs without the fields between them, so they can be compared as one flat
    // list. The vertices came in by value, and the cases stay unchanged.
    for (const SkinVertex& v : vertices) {
        out.insert(out.end(), v.out, v.out + 3);
    }
    return out;
}

TEST(SkinVerticesTest, BlendsTheWeightedBones) {
    const Matrix4x4 identity = translation(0, 0, 0);
    // The palette in a vector of its own size: a bone read past it is an ASan report.
    const std::vector<Matrix4x4> palette = {identity, translation(2, 0, 0), translation(0, 4, 0)};
    // A y-rotation by 90 degrees (x goes to -z) after a lift of 1 in y.
    const std::vector<Matrix4x4> turned = {Matrix4x4{{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1}}};
    // Two input positions; the cases with a single vertex use just the first.
    const std::vector<float> p = {1, 2, 3, -1, 0.5f, 8};
    // For the average, bone 1 moves (1, 2, 3) to (3, 2, 3) and bone 2 to (1, 6, 3), half of each
    // giving (2, 4, 3). With ties to even, 0.5 selects bone 0 and both 1.5 and 2.5 select bone 2.
    // Weights are not normalised: the turned bone gives (3, 3, -1), and its weight of 2 doubles
    // that to (6, 6, -2).
    struct Case {
        const char* name;
        std::vector<SkinVertex> vertices;
        // A reference to one of the vectors above, so no copy with spare room can hide a read past
        // the palette's end. Bones such as 999 or -5 are harmless as long as their weight is 0.
        const std::vector<Matrix4x4>& palette;
        std::vector<float> expected;
    } cases[] = {
        {"IdentityBoneGivesTheInput",
         {{{}, 0, {0, 0, 0, 0}, {1, 0, 0, 0}}, {{}, 0, {0, 0, 0, 0}, {1, 0, 0, 0}}},
         palette,
         {1, 2, 3, -1, 0.5f, 8}},
        {"HalfAndHalfIsTheAverage",
         {{{}, 0, {1, 2, 0, 0}, {0.5f, 0.5f, 0, 0}}, {{}, 0, {2, 1, 0, 0}, {0.5f, 0.5f, 0, 0}}},
         palette,
         {2, 4, 3, 0, 2.5f, 8}},
        {"ZeroWeightsNeverReadTheirBones",
         {{{}, 0, {999, 1, -5, 1e9f}, {0, 1, 0, 0}}, {{}, 0, {2, 999, 999, 999}, {1, 0, 0, 0}}},
         palette,
         {3, 2, 3, -1, 4.5f, 8}},
        {"BoneIndicesRoundTiesToEven",
         {{{}, 0, {0.5f, 1.5f, 0, 0}, {1, 1, 0, 0}}, {{}, 0, {2.5f, 1.4f, 0, 0}, {0.25f, 0.75f, 0, 0}}},
         palette,
         {2, 8, 6, 0.5f, 1.5f, 8}},
        {"MatrixAxesAndTranslation", {{{}, 0, {0, 0, 0, 0}, {2, 0, 0, 0}}}, turned, {6, 6, -2}},
        {"NoWeightGivesTheOrigin", {{{9, 9, 9}, 0, {0, 0, 0, 0}, {0, 0, 0, 0}}}, palette, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Exact equality works because the inputs and weights are sums of small powers of two, so
        // the blends come out without rounding.
        EXPECT_EQ(skin(c.vertices, p, c.palette), c.expected) << c.name;
    }
}

} // namespace
