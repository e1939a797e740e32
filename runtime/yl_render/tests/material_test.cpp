// Materials on the recording device: build, resources, binding, copies; the
// data-driven material's render states; the counted pointer's release rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_support/recording_device.h"
#include "yl_render/default_material.h"
#include "yl_render/ref_ptr.h"

using namespace yorla;
using rendertest::RecordingDevice;

namespace {

using Calls = std::vector<std::string>;

// States something in every part of the descriptions and records two uniforms.
class ProbeMaterial : public Material {
public:
    // The two blocks are 64 and 16 bytes long, the sizes implBuild states; change them together.
    // The uniform entries keep the addresses, so the material must outlive whatever binds them.
    float vertexBlock[16] = {};
    float fragmentBlock[4] = {};

protected:
    void implBuild(const MaterialDesc& desc) const override {
        // Front differs from the default of Back, so a description that was never filled can be
        // told from one that was.
        desc.raster->cullMode = CullMode::Front;
        desc.shader->debugLabel = "probe";
        // The uniforms are optional, while the raster and shader descriptions are written without
        // a check.
        if (desc.uniforms) {
            // count serves as the write position and is advanced in the same expression, so the
            // blocks land in entries 0 and 1. The last number is the slot: the fragment entry
            // reaches the device as "1 2 16", that is stage, slot and size.
            desc.uniforms->entries[desc.uniforms->count++] = {vertexBlock, 64, ShaderStageIndex::Vertex, 0};
            desc.uniforms->entries[desc.uniforms->count++] = {fragmentBlock, 16, ShaderStageIndex::Fragment, 2};
        }
    }
};

TEST(MaterialTest, BuildCreateAndBindOnTheDevice) {
    RecordingDevice device;
    ProbeMaterial material;
    PipelineDesc pipeline;
    // implBuild does not touch the primitive type, so this value has to come through build and
    // into the material's own copy.
    pipeline.primitive(PrimitiveType::LineList);
    ShaderDesc shader{};
    material.build(pipeline, shader, *device.getCaps());
    EXPECT_EQ(pipeline.rasterizerState.cullMode, CullMode::Front);
    EXPECT_EQ(material.pipelineDesc.rasterizerState.cullMode, CullMode::Front) << "copied in";
    EXPECT_EQ(material.pipelineDesc.primitiveType, PrimitiveType::LineList) << "the caller's start kept";
    EXPECT_STREQ(material.shaderDesc.debugLabel, "probe");
    EXPECT_EQ(material.uniforms.count, 2u);

    // Clears the recorded calls so that each step is compared with its complete list. The handle
    // numbers run on: the next pipeline is 0x30002.
    device.clearRecords();
    material.createResources(&device);
    // The shader has to come first, because the pipeline description carries its handle.
    EXPECT_EQ(device.calls, (Calls{"implCreateShader 0x50001", "implCreatePipeline 10 0x30001"}));
    ASSERT_EQ(device.pipelines.size(), 1u);
    EXPECT_EQ(device.pipelines[0].desc.shaderHandle.value, 0x50001u);
    EXPECT_EQ(device.pipelines[0].desc.rasterizerState.cullMode, CullMode::Front);
    // The material remembers the device, as destroyResources takes no argument and still has to
    // reach it.
    EXPECT_EQ(material.plumbing, &device);

    device.clearRecords();
    // Changed after build and createResources, so the device can only see the 5 if the uniform
    // entry refers to the block and holds no copy of its bytes.
    material.vertexBlock[0] = 5.0f;
    BindingSet bindings = BindingSet::fromVertexBuffer(BufferHandle{0x10007});
    material.bind(&device, bindings);
    // The order counts too: pipeline state, then the buffers, then the uniforms in the order
    // implBuild recorded them.
    EXPECT_EQ(device.calls, (Calls{"applyPipelineState 0x30001", "bindResources v0=0x10007@0",
                                   "implApplyUniforms 0 0 64", "implApplyUniforms 1 2 16"}));
    ASSERT_EQ(device.uniforms.size(), 2u);
    float first;
    memcpy(&first, device.uniforms[0].bytes.data(), sizeof(first));
    EXPECT_EQ(first, 5.0f) << "the bytes are read at bind time";

    // A second call makes a new pipeline, the first one destroyed, the shader kept.
    device.clearRecords();
    material.createResources(&device);
    EXPECT_EQ(device.calls, (Calls{"implDestroyPipeline 0x30001", "implCreatePipeline 10 0x30002"}));
    EXPECT_EQ(material.pipeline.value, 0x30002u);

    device.clearRecords();
    material.destroyResources();
    // The reverse of creation: the pipeline that uses the shader goes first.
    EXPECT_EQ(device.calls, (Calls{"implDestroyPipeline 0x30002", "implDestroyShader 0x50001"}));
    EXPECT_TRUE(material.pipeline.isNull());
    EXPECT_TRUE(material.shader.isNull());
}

// The caller's descriptions receive the states, while the material's own members keep their
// defaults: cull mode Back, an empty label and no uniforms.
TEST(MaterialTest, Build2OnlyFillsTheCallersDescriptions) {
    RecordingDevice device;
    ProbeMaterial material;
    PipelineDesc pipeline;
    ShaderDesc shader{};
    material.build2(pipeline, shader, *device.getCaps());
    EXPECT_EQ(pipeline.rasterizerState.cullMode, CullMode::Front);
    EXPECT_STREQ(shader.debugLabel, "probe");
    EXPECT_EQ(material.pipelineDesc.rasterizerState.cullMode, CullMode::Back);
    EXPECT_STREQ(material.shaderDesc.debugLabel, "");
    EXPECT_EQ(material.uniforms.count, 0u);
}

TEST(MaterialTest, ACopyCarriesDescriptionsButNoHandles) {
    RecordingDevice device;
    {
        ProbeMaterial material;
        material.name = StringView("probe");
        PipelineDesc pipeline;
        ShaderDesc shader{};
        material.build(pipeline, shader, *device.getCaps());
        material.createResources(&device);
        // Set by hand to a value other than 0, so a count carried over into the copy would show.
        material.referenceCount = 3;

        // Cleared after the resources are made, so any call recorded in the inner scope comes from
        // the copy.
        device.clearRecords();
        {
            // Copies only the Material part of the probe. The uniform entries must stay behind,
            // since they point at blocks inside the original and would dangle once it is gone.
            Material copy(material);
            EXPECT_EQ(copy.referenceCount, 0u);
            EXPECT_TRUE(copy.pipeline.isNull());
            EXPECT_TRUE(copy.shader.isNull());
            EXPECT_EQ(copy.uniforms.count, 0u);
            EXPECT_EQ(copy.pipelineDesc.rasterizerState.cullMode, CullMode::Front);
            // The copied description still names the original's shader, although the copy's own
            // shader handle is null. Naming a handle in a description does not make the copy its
            // owner.
            EXPECT_EQ(copy.pipelineDesc.shaderHandle.value, 0x50001u);
            EXPECT_STREQ(copy.shaderDesc.debugLabel, "probe");
            EXPECT_TRUE(copy.name.equals("probe"));
            EXPECT_EQ(copy.plumbing, &device);
        }
        EXPECT_TRUE(device.calls.empty()) << "the copy destroys nothing";
    }
    // The original's destructor gives its objects back.
    EXPECT_EQ(device.calls, (Calls{"implDestroyPipeline 0x30001", "implDestroyShader 0x50001"}));
}

TEST(MaterialTest, DefaultMaterialStatesBlendingCullAndDepth) {
    // Blending follows from the factors: One and Zero simply replace the target, so it is off and
    // depth is written. The other two pairs mix with what is already there, so blending is on and
    // depth writes are off.
    struct Case {
        BlendFactor source, destination;
        uint8_t blending, depthWrites;
    } const cases[] = {
        {BlendFactor::One, BlendFactor::Zero, 0, 1},
        {BlendFactor::SourceAlpha, BlendFactor::OneMinusSourceAlpha, 1, 0},
        {BlendFactor::One, BlendFactor::One, 1, 0},
    };
    RecordingDevice device;
    for (const Case& c : cases) {
        DefaultMaterial material;
        EXPECT_EQ(material.sortBucket, 1u);
        material.sourceBlendFactor = c.source;
        material.destinationBlendFactor = c.destination;
        material.cullMode = CullMode::None;
        material.depthCompareFunction = CompareFunc::Greater;
        PipelineDesc pipeline;
        // Blending starts from the defaults whatever the caller had.
        pipeline.blendColor(0.5f, 0.5f, 0.5f, 0.5f).blendAlpha(BlendFactor::Zero, BlendFactor::One);
        // A wrong start on purpose: the material states a single attachment and must bring this
        // back to 1.
        pipeline.blendState.attachmentCount = 2;
        // Starts with the opposite of the expected answer, so a depth-write flag that build leaves
        // alone fails in each case.
        pipeline.depthWriteEnabled(c.depthWrites == 0);
        ShaderDesc shader{};
        shader.debugLabel = "caller's";
        material.build(pipeline, shader, *device.getCaps());
        const ColorBlendState& blend = pipeline.blendState.attachments[0].blend;
        EXPECT_EQ(blend.enabled, c.blending) << int(c.source);
        EXPECT_EQ(blend.sourceRGB, c.blending ? c.source : BlendFactor::One);
        EXPECT_EQ(blend.destinationRGB, c.blending ? c.destination : BlendFactor::Zero);
        // The material's factors apply to colour only. Alpha stays at One and Zero even with
        // blending on, and the caller's Zero and One are overwritten.
        EXPECT_EQ(blend.sourceAlpha, BlendFactor::One);
        EXPECT_EQ(blend.destinationAlpha, BlendFactor::Zero);
        EXPECT_EQ(pipeline.blendState.attachmentCount, 1);
        EXPECT_EQ(pipeline.blendState.blendColor[0], 1.0f);
        EXPECT_EQ(pipeline.depthStencilState.depthWriteEnabled, c.depthWrites);
        EXPECT_EQ(pipeline.depthStencilState.depthCompare, CompareFunc::Greater);
        EXPECT_EQ(pipeline.rasterizerState.cullMode, CullMode::None);
        EXPECT_STREQ(shader.debugLabel, "caller's") << "the shader is not the material's to state";
        EXPECT_EQ(material.uniforms.count, 0u);
    }
}

// Counts what happens to it; aboutToBeDeleted may take a reference again.
struct Counted : RefCounted {
    // Not owned. The log must outlive the object, because the destructor still writes to it.
    std::vector<std::string>* log;
    // Stays in force until cleared: while it is true, each call of aboutToBeDeleted takes one more
    // reference.
    bool revive = false;
    const RefCounted* watched = nullptr; // its count is logged on destruction

    explicit Counted(std::vector<std::string>* events) : log(events) {}
    // Reads the watched object's count, so that object must still be alive when this one is
    // destroyed.
    ~Counted() override {
        log->push_back("destroyed" + (watched ? " watched=" + std::to_string(watched->referenceCount) : ""));
    }
    // Runs when the count has reached 0 but before deletion. With revive set the count is 1 again
    // on return, so the releasing code has to look at it once more before it deletes.
    void aboutToBeDeleted() override {
        log->push_back("aboutToBeDeleted");
        if (revive) {
            ++referenceCount;
        }
    }
};

TEST(RefPtrTest, ReleaseDestroysOnlyAtZeroAndNotWhenRevived) {
    std::vector<std::string> log;
    auto* two = new Counted(&log);
    // The counting functions are called directly on a raw pointer here, so the test sets the
    // starting count itself.
    two->referenceCount = 2;
    RefPtr<Counted>::releasePointee(two);
    EXPECT_EQ(two->referenceCount, 1u);
    EXPECT_TRUE(log.empty());
    // From 1 to 0: the hook runs first, then the destructor. The pointer must not be used after
    // this line.
    RefPtr<Counted>::releasePointee(two);
    EXPECT_EQ(log, (std::vector<std::string>{"aboutToBeDeleted", "destroyed"}));

    log.clear();
    auto* revived = new Counted(&log);
    revived->referenceCount = 1;
    revived->revive = true;
    // The count goes from 1 to 0 and the hook lifts it back to 1, so the object survives and only
    // the hook is logged.
    RefPtr<Counted>::releasePointee(revived);
    EXPECT_EQ(log, (std::vector<std::string>{"aboutToBeDeleted"}));
    EXPECT_EQ(revived->referenceCount, 1u);

    // Removing a reference never destroys.
    revived->revive = false;
    // Leaves a live object with a count of 0, which nothing will delete by itself. The add and
    // release below take it from 0 to 1 and back, and that destroys it.
    RefPtr<Counted>::removeReferenceFromPointee(revived);
    EXPECT_EQ(revived->referenceCount, 0u);
    EXPECT_EQ(log.size(), 1u);
    RefPtr<Counted>::addReferenceToPointee(revived);
    RefPtr<Counted>::releasePointee(revived);
    EXPECT_EQ(log, (std::vector<std::string>{"aboutToBeDeleted", "aboutToBeDeleted", "destroyed"}));
}

TEST(RefPtrTest, AssignmentAddsTheNewReferenceBeforeReleasingTheOld) {
    std::vector<std::string> log;
    auto* first = new Counted(&log);
    auto* second = new Counted(&log);
    // The destructor of first will log the count of second, which makes the order inside assign
    // visible.
    first->watched = second;
    {
        RefPtr<Counted> pointer(first);
        EXPECT_EQ(first->referenceCount, 1u);
        // The pointer carries its three counting operations as function pointers, and the
        // constructor fills them with the functions for its own pointee type.
        EXPECT_EQ(pointer.addReference, &RefPtr<Counted>::addReferenceToPointee);
        EXPECT_EQ(pointer.removeReference, &RefPtr<Counted>::removeReferenceFromPointee);
        EXPECT_EQ(pointer.release, &RefPtr<Counted>::releasePointee);
        // Assigning the same object must not release it on the way: its count is 1, so one release
        // would destroy it.
        pointer.assign(first);
        EXPECT_EQ(first->referenceCount, 1u) << "unchanged: nothing";
        pointer.assign(second);
        // watched=1 shows that second was already counted when first died. Releasing the old
        // object first would have logged 0.
        EXPECT_EQ(log, (std::vector<std::string>{"aboutToBeDeleted", "destroyed watched=1"}));
        EXPECT_EQ(pointer.get(), second);
        log.clear();
        // There is nothing to add for null, only the old reference to drop: second goes from 1 to
        // 0 and is destroyed.
        pointer.assign(nullptr);
        EXPECT_EQ(log, (std::vector<std::string>{"aboutToBeDeleted", "destroyed"}));
        EXPECT_FALSE(pointer);
    }
    EXPECT_EQ(log.size(), 2u) << "an empty pointer releases nothing";
}

} // namespace
