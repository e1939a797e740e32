/*
 * Runs the pipeline cache against a recording device and judges it by the handles it returns and
 * the calls the device logged. Equal descriptions must reach the device once, and a changed state
 * must reach it again. A cached entry is given back whatever state the device holds its pipeline
 * in. The later tests follow the cache's life: creation, destroyPipelines, which empties it but
 * keeps its storage, and dispose, which releases the storage too and leaves the cache usable.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "memory_test_support.h"
#include "recording_device.h"
#include "yl_graphics/pipeline_cache.h"

using namespace yorla;
using gfxtest::RecordingDevice;

namespace {

// Everything not set here keeps its constructor default, so a changed copy differs only by its
// change. Float2 takes 8 bytes and UNorm8x4 takes 4, which puts the second attribute at offset 8
// and gives buffer 0 a stride of 12.
PipelineDesc basicDesc() {
    PipelineDesc desc;
    desc.attribute(VertexAttributeFormat::Float2).attribute(VertexAttributeFormat::UNorm8x4);
    desc.shader(ShaderHandle::make(1, 4));
    desc.label = "basic";
    return desc;
}

struct Fixture : ::testing::Test {
    // Declared before the cache, which holds its address, so it is built first and destroyed last.
    RecordingDevice device;
    PipelineCache cache{&device, nullptr};
    // Disposes while the device member still exists, because dispose destroys the remaining
    // pipelines through it.
    ~Fixture() override { cache.dispose(); }
};

using PipelineCacheTest = Fixture;

// Each case changes a copy of the basic description; a hit must give the
// first pipeline back without asking the device.
TEST_F(PipelineCacheTest, EqualDescriptionsShareOnePipelineAndAnyDifferenceMakesAnother) {
    struct Case {
        const char* name;
        std::function<void(PipelineDesc&)> change;
        // True when the changed description must return the first handle, which leaves the device
        // at one creation instead of two.
        bool hit;
    };
    // The first two changes touch nothing that makes a pipeline different. The third is a miss
    // although stencil is off: such states count as equivalent in the render state tests, but
    // their hashes differ. The offset case moves attribute 1 from 8 to 12.
    const Case cases[] = {
        {"label only", [](PipelineDesc& d) { d.label = "another label"; }, true},
        {"attribute beyond the count",
         [](PipelineDesc& d) { d.vertexLayout.attributes[5].offset = 99; }, true},
        {"disabled stencil, other face",
         [](PipelineDesc& d) { d.depthStencilState.front.compare = CompareFunc::Never; }, false},
        {"attribute offset", [](PipelineDesc& d) { d.vertexLayout.attributes[1].offset = 12; }, false},
        {"attribute format",
         [](PipelineDesc& d) { d.vertexLayout.attributes[1].format = VertexAttributeFormat::SNorm8x4; }, false},
        {"stride", [](PipelineDesc& d) { d.vertexLayout.buffers[0].stride = 32; }, false},
        {"step rate", [](PipelineDesc& d) { d.vertexLayout.buffers[0].stepRate = 2; }, false},
        {"one more attribute", [](PipelineDesc& d) { d.attribute(VertexAttributeFormat::Float1); }, false},
        {"shader", [](PipelineDesc& d) { d.shader(ShaderHandle::make(2, 4)); }, false},
        {"primitive", [](PipelineDesc& d) { d.primitive(PrimitiveType::LineList); }, false},
        {"index type", [](PipelineDesc& d) { d.index(IndexType::UInt16); }, false},
        {"depth compare", [](PipelineDesc& d) { d.depthCompare(CompareFunc::Always); }, false},
        {"blend colour", [](PipelineDesc& d) { d.blendColor(1, 1, 1, 0.5f); }, false},
        {"blending", [](PipelineDesc& d) { d.blendRGB(BlendFactor::One, BlendFactor::One); }, false},
        {"cull mode", [](PipelineDesc& d) { d.cullMode(CullMode::None); }, false},
        {"samples", [](PipelineDesc& d) { d.numSamples(4); }, false},
        {"depth bias", [](PipelineDesc& d) { d.rasterizerState.depthBias = 0.5f; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new device and cache for each case start the call count at zero and keep earlier
        // cases' entries from answering.
        RecordingDevice local;
        PipelineCache fresh(&local, nullptr);
        PipelineHandle first = fresh.createPipeline(basicDesc());
        PipelineDesc changed = basicDesc();
        c.change(changed);
        PipelineHandle second = fresh.createPipeline(changed);
        EXPECT_EQ(local.count("implCreatePipeline"), c.hit ? 1 : 2);
        EXPECT_EQ(second == first, c.hit);
        // The first description still finds its own pipeline.
        EXPECT_EQ(fresh.createPipeline(basicDesc()), first);
        fresh.dispose();
    }
}

// Only the three render states enter the stored hash, so pipelines that differ in shader or vertex
// layout alone share one, and the cache has to compare more than the hash.
TEST_F(PipelineCacheTest, StoredHashIsTheCombinedHashOfTheThreeStates) {
    PipelineDesc desc = basicDesc();
    desc.blendRGB(BlendFactor::SourceAlpha, BlendFactor::OneMinusSourceAlpha).numSamples(4);
    PipelineHandle handle = cache.createPipeline(desc);
    // The step is not symmetric in its arguments, so the order is fixed: depth-stencil, then
    // blend, then rasterizer.
    auto combine = [](uint32_t seed, uint32_t value) {
        return seed ^ (value + 0x9e3779b9u + (seed << 6) + (seed >> 2));
    };
    uint32_t expected = combine(combine(desc.depthStencilState.getHash(), desc.blendState.getHash()),
                                desc.rasterizerState.getHash());
    EXPECT_EQ(cache.getHash(handle), expected);
    // Zero is what getHash gives for a slot without a pipeline, so a zero here would let the check
    // above pass on an empty entry.
    EXPECT_NE(expected, 0u);
}

// Slots below the first handle's index hold default entries with hash 0 and
// handle 0; they must never answer a lookup, not even of a default description.
TEST_F(PipelineCacheTest, GrownSlotsHoldNoPipeline) {
    PipelineHandle a = cache.createPipeline(basicDesc()); // slot 1: slot 0 is filler
    EXPECT_EQ(a.index(), 1u);
    // A null handle has index 0 and so reads the filler slot.
    EXPECT_EQ(cache.getHash(PipelineHandle{}), 0u);
    // A default description has a null shader and no attributes, which makes it the likeliest to
    // be mistaken for a filler entry.
    PipelineHandle b = cache.createPipeline(PipelineDesc());
    EXPECT_FALSE(b.isNull());
    EXPECT_NE(a, b);
    EXPECT_EQ(device.count("implCreatePipeline"), 2);

    cache.destroyPipelines(); // the filler's null handle is not destroyed
    // Comparing the whole log also fixes the order, by rising slot, and shows that no destroy call
    // was made for slot 0.
    EXPECT_EQ(device.calls, (std::vector<std::string>{"implCreatePipeline 1", "implCreatePipeline 2",
                                                       "implDestroyPipeline 1", "implDestroyPipeline 2"}));
}

TEST_F(PipelineCacheTest, DestroyPipelinesForgetsEveryEntry) {
    PipelineHandle before = cache.createPipeline(basicDesc());
    cache.destroyPipelines();
    EXPECT_EQ(device.live[int(GraphicsResourceType::Pipeline)], 0);
    PipelineHandle after = cache.createPipeline(basicDesc());
    // The recording device never hands out a slot twice, so a different handle proves a new
    // creation.
    EXPECT_NE(after, before);
    EXPECT_EQ(device.count("implCreatePipeline"), 2);
    EXPECT_EQ(cache.createPipeline(basicDesc()), after);
}

// Whether the pipeline was made or is still alive is the caller's to ask.
TEST_F(PipelineCacheTest, AFailedCreationIsCachedLikeAnyOther) {
    // This changes only what queryResourceStates reports. The device still returns a real handle,
    // and the cache must store it without asking for its state.
    device.kindStates[GraphicsResourceType::Pipeline] = GraphicsResourceState::Failed;
    PipelineHandle failed = cache.createPipeline(basicDesc());
    EXPECT_EQ(cache.createPipeline(basicDesc()), failed);
    EXPECT_EQ(device.count("implCreatePipeline"), 1);

    // Called on the device directly, so the cache's entry stays. The fixture's dispose will
    // destroy the same handle again, which the recording device merely logs and counts.
    device.implDestroyPipeline(failed); // destroyed behind the cache's back
    EXPECT_EQ(cache.createPipeline(basicDesc()), failed);
}

// dispose frees the storage through the cache's allocator and forgets it;
// the cache then works again on the default allocator.
TEST_F(PipelineCacheTest, DisposeFreesStorageAndForgetsTheAllocator) {
    BumpBacking backing;
    PipelineCache owned(&device, &backing.allocator);
    owned.reserve(4);
    owned.createPipeline(basicDesc());
    // The cache holds two blocks from this allocator. The count must stay at 2 through
    // destroyPipelines and the next creation, so neither step may release the storage or leave an
    // extra block behind.
    EXPECT_EQ(backing.live, 2);
    owned.destroyPipelines(); // storage kept
    EXPECT_EQ(backing.live, 2);
    owned.createPipeline(basicDesc());
    EXPECT_EQ(backing.live, 2);
    owned.dispose();
    EXPECT_EQ(backing.live, 0);
    // dispose has to destroy the pipeline created after destroyPipelines as well as free the
    // blocks.
    EXPECT_EQ(device.live[int(GraphicsResourceType::Pipeline)], 0);
    // Taken after dispose: if the next creation still went through the old allocator, this count
    // would rise.
    int allocations = backing.allocCount;
    owned.createPipeline(basicDesc());
    EXPECT_EQ(backing.allocCount, allocations);
    // Releases what the last creation took from the default allocator.
    owned.dispose();
}

} // namespace
