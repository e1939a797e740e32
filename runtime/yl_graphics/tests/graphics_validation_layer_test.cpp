/*
 * Drives the validation layer through a graphics proxy that sits on a null device, then reads the
 * layer's own fields, the log and the text of fatal stops. The fixture attaches the layer as a
 * tracer before the proxy starts, so the calls a test makes on the proxy also reach the layer.
 * Creations leave records that are looked up by handle, while passes, pipelines and frames change
 * the layer's current state. One table of misuses runs twice, once with checks on, where each row
 * must stop the program, and once with checks off, where none may.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fatal_capture.h"
#include "log_test_support.h"
#include "yl_graphics/graphics_proxy.h"
#include "yl_graphics/graphics_validation_layer.h"
#include "yl_graphics/null_plumbing.h"
#include "yl_runtime/yl_arena.h"

using namespace yorla;

namespace {

// The null device, with failing pipelines or a record of its own on request.
class TestDevice : public NullGraphicsPlumbing {
public:
    // Read on every state query, so a test can create its shaders first and switch this on just
    // before the pipeline it wants to fail.
    bool failPipelines = false;
    // Borrowed: the pointed-to caps must outlive their use here. Null falls back to the null
    // device's own caps.
    const DisplayCaps* capsOverride = nullptr;

    // The base class fills in the states first and the failure then overwrites them. byteSize
    // counts bytes of handles at 4 bytes each, so 8 bytes mean two handles and two states.
    void queryResourceStates(GraphicsResourceType type, const void* handles, uint64_t byteSize,
                             GraphicsResourceState* states) const override {
        NullGraphicsPlumbing::queryResourceStates(type, handles, byteSize, states);
        if (failPipelines && type == GraphicsResourceType::Pipeline) {
            for (uint64_t i = 0; i < byteSize / 4; ++i) {
                states[i] = GraphicsResourceState::Failed;
            }
        }
    }
    const DisplayCaps* getCaps() override {
        return capsOverride ? capsOverride : NullGraphicsPlumbing::getCaps();
    }
};

// Finds the layer's heap by name among the allocator's arenas and skips unnamed ones. The size may
// fall short of 67108864 bytes (64 MiB) by up to 4096, so 67104768 still passes, but it may not be
// larger.
bool heapRegistered() {
    int32_t count = 0;
    YlAllocArena* arenas = ylAllocator_arenas(&count);
    for (int32_t i = 0; i < count; ++i) {
        if (arenas[i].name && strcmp(arenas[i].name, "GraphicsValidationLayer") == 0) {
            return arenas[i].size + 4096 >= 67108864 && arenas[i].size <= 67108864;
        }
    }
    return false;
}

// A shader whose vertex block 0 holds one float4, or an element of type 9.
ShaderDesc shaderWithBlock(int elementType, const char* label = "quad") {
    ShaderDesc desc{};
    desc.stages[0].setSourceCode("vertex main");
    desc.stages[1].setSourceCode("fragment main");
    UniformBlock block = UniformBlock::fromUniform("tint", UniformType::Float4, 1);
    // The block is built with a valid type and patched afterwards, so fromUniform never sees the
    // bad value. The cast lets a test plant numbers such as 0 or 9 that the check must reject.
    block.elements[0].type = static_cast<UniformType>(elementType);
    desc.vertexUniformBlock(block);
    desc.debugLabel = label;
    return desc;
}

// Member order matters: the proxy takes the device's address, so the device is declared first, and
// the proxy is destroyed before the layer and the device it refers to.
class ValidationLayer : public ::testing::Test {
protected:
    void SetUp() override {
        // The tracer has to be attached before init, because the layer sets up its heap and
        // records when it sees the proxy start.
        proxy.addTracer(&layer);
        proxy.init(GraphicsConfig{});
        proxy.getCaps();
    }
    void TearDown() override {
        // A test may already have shut the proxy down itself; the flag prevents a second shutdown.
        if (layer.initialised) {
            proxy.shutdown();
        }
    }

    BufferHandle createBuffer(DisplayBufferUsage usage) {
        // Static, so the data pointer stored in the description does not point into a finished
        // stack frame.
        static const float vertices[8] = {};
        BufferDesc desc(DisplayBufferType::Vertex, usage, sizeof(vertices), vertices, 8);
        BufferHandle handle;
        proxy.implCreateBuffers(&desc, 1, &handle);
        return handle;
    }
    PipelineHandle createPipeline(ShaderHandle shader, PrimitiveType primitive, IndexType index,
                                  const char* label = "sprites") {
        PipelineDesc desc;
        desc.attribute(VertexAttributeFormat(45)).shader(shader).primitive(primitive).index(index);
        desc.label = label;
        return proxy.implCreatePipeline(desc);
    }
    // Leaves the pass open. Tests apply their pipeline after this call, since ending a pass makes
    // the layer forget the current one.
    void openPass() {
        RenderTargetCommand command{};
        proxy.beginPass(k_backBufferHandle, command, 64, 64);
    }

    TestDevice device;
    GraphicsValidationLayer layer;
    GraphicsProxy proxy{&device};
};

TEST_F(ValidationLayer, HeapLivesFromInitToShutdown) {
    EXPECT_TRUE(layer.initialised);
    // Frames count from 1, which is why other tests expect 2 after a single commit.
    EXPECT_EQ(layer.frame, 1u);
    EXPECT_TRUE(heapRegistered());
    EXPECT_GE(layer.shaders.capacity(), 1024u);
    proxy.shutdown();
    EXPECT_FALSE(layer.initialised);
    EXPECT_EQ(layer.heap, nullptr);
    EXPECT_FALSE(heapRegistered());
    EXPECT_EQ(layer.shaders.capacity(), 0u);
}

TEST_F(ValidationLayer, RecordsCopyDescriptionsAndKeepThemAfterDestruction) {
    // A writable array rather than a literal, because the test overwrites it below.
    char label[] = "scratch label";
    ShaderDesc shaderDesc = shaderWithBlock(4);
    ShaderHandle shader = proxy.implCreateShader(shaderDesc);
    PipelineDesc pipelineDesc;
    // The last argument, 3, is the vertex buffer slot. The first attribute uses slot 0, so exactly
    // entries 0 and 3 of usesVertexBuffer must be true.
    pipelineDesc.attribute(VertexAttributeFormat(45)).attribute(VertexAttributeFormat(46), 0, 3).shader(shader);
    pipelineDesc.label = label;
    PipelineHandle pipeline = proxy.implCreatePipeline(pipelineDesc);
    // Overwrites the 13 characters and keeps the terminator. A record that had kept only the
    // pointer would now read a row of x.
    memset(label, 'x', sizeof(label) - 1); // the caller's text is gone

    const auto* pipelineRecord = layer.getResource(pipeline);
    ASSERT_NE(pipelineRecord, nullptr);
    EXPECT_STREQ(pipelineRecord->desc.label, "scratch label");
    // The caller set no formats, so the record must hold the description after its defaults were
    // filled in, not the one that was passed.
    EXPECT_EQ(int(pipelineRecord->desc.blendState.attachments[0].format), 3); // back buffer's colour
    EXPECT_EQ(int(pipelineRecord->desc.blendState.depthFormat), 12);         // and depth
    const bool uses[8] = {true, false, false, true, false, false, false, false};
    EXPECT_EQ(memcmp(pipelineRecord->usesVertexBuffer, uses, sizeof(uses)), 0);

    const auto* shaderRecord = layer.getResource(shader);
    ASSERT_NE(shaderRecord, nullptr);
    EXPECT_EQ(shaderRecord->hash, shaderDesc.hash());
    // Different address but equal text: the source was copied, not referenced.
    EXPECT_NE(shaderRecord->desc.stages[0].sourceCode.text, shaderDesc.stages[0].sourceCode.text);
    EXPECT_STREQ(shaderRecord->desc.stages[0].sourceCode.text, "vertex main");

    // The format is left undefined here as well, and the record must show the resolved one.
    TextureHandle target = proxy.implCreateTexture(TextureDesc::fromRenderTarget(8, 8, TexelFormat::Undefined, 1));
    ASSERT_NE(layer.getResource(target), nullptr);
    EXPECT_EQ(int(layer.getResource(target)->desc.format.texelFormat), 3);

    BufferHandle buffer = createBuffer(DisplayBufferUsage::Dynamic);
    proxy.implUpdateBuffer(buffer, "abcd", 4);
    EXPECT_EQ(layer.getResource(buffer)->dataSize, 4u);
    // Moves the layer from frame 1 to frame 2, the number the append below is stamped with.
    proxy.commitFrame();
    const float data[6] = {};
    proxy.implAppendBuffer(buffer, data, sizeof(data)); // the null device places it at 0
    // Placement offset 0 plus six floats of 4 bytes gives 24.
    EXPECT_EQ(layer.getResource(buffer)->appendEnd, 24u);
    EXPECT_EQ(layer.getResource(buffer)->lastAppendFrame, 2u);

    EXPECT_EQ(layer.livePipelines, 1u);
    proxy.implDestroyPipeline(pipeline);
    EXPECT_EQ(layer.livePipelines, 0u);
    // Destruction zeroes the handle inside the record and lowers the live count, but the old
    // handle still finds the record and its label, so later messages can name a destroyed
    // resource.
    EXPECT_EQ(layer.getResource(pipeline)->handle.value, 0u);
    EXPECT_STREQ(layer.getResource(pipeline)->desc.label, "scratch label");
    EXPECT_EQ(layer.getResource(PipelineHandle{400}), nullptr); // past the highest index seen
}

TEST_F(ValidationLayer, IdenticalShaderCreatedAgainIsReported) {
    RecordingSlot slot(0);
    ShaderDesc desc = shaderWithBlock(4);
    ShaderHandle first = proxy.implCreateShader(desc);
    // The first shader is destroyed before its twin is created, so the report depends on the kept
    // record and not on a live shader.
    proxy.implDestroyShader(first);
    EXPECT_TRUE(slot.recorder.entries().empty());
    proxy.implCreateShader(desc);
    ShaderDesc other = shaderWithBlock(4);
    // Same label and uniform block as before; only the fragment source differs, and that is enough
    // to avoid a report.
    other.stages[1].setSourceCode("another fragment");
    proxy.implCreateShader(other);

    auto entries = slot.recorder.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "Shader already created: quad");
    EXPECT_EQ(entries[0].level, YL_LOG_WARNING);
    EXPECT_EQ(entries[0].file, "(null)");
    // Three shaders were created and one destroyed.
    EXPECT_EQ(layer.liveShaders, 2u);
}

TEST_F(ValidationLayer, FailedPipelineIsLoggedAndStillRecorded) {
    ShaderHandle shader = proxy.implCreateShader(shaderWithBlock(4, "blur shader"));
    device.failPipelines = true;
    // Opened after the shader exists, so the single entry expected below can come only from the
    // pipeline.
    RecordingSlot slot(0);
    PipelineHandle pipeline = createPipeline(shader, PrimitiveType::TriangleList, IndexType::None, "blur");

    auto entries = slot.recorder.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "Pipeline 'blur' creation failed: shader 'blur shader'");
    EXPECT_EQ(entries[0].level, YL_LOG_ERROR);
    EXPECT_EQ(entries[0].file, "runtime/yl_graphics/graphicsvalidationlayer");
    // Only checked to be positive, so that edits to the layer's source do not break the test.
    EXPECT_GT(entries[0].line, 0);
    ASSERT_NE(layer.getResource(pipeline), nullptr);
    EXPECT_EQ(layer.getResource(pipeline)->handle.value, pipeline.value);
    // A failed creation still hands out a handle, and its record counts as live.
    EXPECT_EQ(layer.livePipelines, 1u);
}

// Each misuse, run with checks on (it must stop) and with checks off (it must not).
struct Misuse {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture; the fixture and its
    // parts are passed in instead.
    void (*run)(ValidationLayer*, GraphicsProxy&, GraphicsValidationLayer&, TestDevice&);
    const char* message; // regular expression of the fatal text
};

// The helpers are public because the table's lambdas call them from outside the class. Those
// lambdas cast the base pointer down, which holds only because the table is run from tests of this
// fixture.
class ValidationMisuse : public ValidationLayer {
public:
    static void instancedDraw(GraphicsProxy& proxy, TestDevice& device) {
        // The qualified call bypasses the override and copies the null device's real caps. The
        // copy is static because capsOverride still points at it after the return.
        static DisplayCaps noInstancing = *device.NullGraphicsPlumbing::getCaps();
        noInstancing.features = 0;
        device.capsOverride = &noInstancing;
        // The new caps take effect for the layer once they are queried through the proxy.
        proxy.getCaps();
        proxy.implDraw(0, 6, 2);
    }
    void pointListFrom(DisplayBufferUsage usage) {
        ShaderHandle shader = proxy.implCreateShader(shaderWithBlock(4));
        PipelineHandle pipeline = createPipeline(shader, PrimitiveType::PointList, IndexType::None);
        BufferHandle buffer = createBuffer(usage);
        openPass();
        proxy.applyPipelineState(pipeline);
        // With an immutable buffer the program must have stopped by this call, as no draw follows.
        // The buffer's usage can be judged only here, where pipeline and buffer first meet.
        proxy.bindResources(BindingSet::fromVertexBuffer(buffer));
    }
    void indexedPointList() {
        ShaderHandle shader = proxy.implCreateShader(shaderWithBlock(4));
        PipelineHandle pipeline = createPipeline(shader, PrimitiveType::PointList, IndexType::UInt16);
        openPass();
        proxy.applyPipelineState(pipeline);
        // Creating and applying this pipeline is accepted; the combination of point list and
        // indices is caught at the draw.
        proxy.implDraw(0, 3, 1);
    }
    void badUniformAtApplication() {
        // Checks go off while the bad shader is created, or creation itself would stop first. The
        // saved value is put back instead of plain true, so the run with checks disabled stays
        // disabled.
        bool checks = layer.checksEnabled;
        layer.checksEnabled = false;
        ShaderHandle shader = proxy.implCreateShader(shaderWithBlock(9));
        PipelineHandle pipeline = createPipeline(shader, PrimitiveType::TriangleList, IndexType::None);
        layer.checksEnabled = checks;
        openPass();
        proxy.applyPipelineState(pipeline);
        const float tint[4] = {};
        proxy.implApplyUniforms(ShaderStageIndex::Vertex, 0, tint, sizeof(tint));
    }
};

const Misuse k_misuses[] = {
    {"instances without instancing",
     [](ValidationLayer*, GraphicsProxy& proxy, GraphicsValidationLayer&, TestDevice& device) {
         ValidationMisuse::instancedDraw(proxy, device);
     },
     "Instancing unsupported"},
    {"instances without instancing, no pipeline in a pass",
     [](ValidationLayer*, GraphicsProxy& proxy, GraphicsValidationLayer&, TestDevice& device) {
         // The pass is open but has no pipeline. Other draw checks are skipped in that state; the
         // instancing check must not be.
         RenderTargetCommand command{};
         proxy.beginPass(k_backBufferHandle, command, 64, 64);
         ValidationMisuse::instancedDraw(proxy, device);
     },
     "Instancing unsupported"},
    {"uniform type 9 at shader creation",
     [](ValidationLayer*, GraphicsProxy& proxy, GraphicsValidationLayer&, TestDevice&) {
         proxy.implCreateShader(shaderWithBlock(9));
     },
     "Invalid uniform component type"},
    {"uniform type 0 at shader creation",
     [](ValidationLayer*, GraphicsProxy& proxy, GraphicsValidationLayer&, TestDevice&) {
         // 0 lies below and 9 above the accepted 4, so both sides of the range are covered.
         proxy.implCreateShader(shaderWithBlock(0));
     },
     "Invalid uniform component type"},
    {"uniform type 9 at application",
     [](ValidationLayer* self, GraphicsProxy&, GraphicsValidationLayer&, TestDevice&) {
         static_cast<ValidationMisuse*>(self)->badUniformAtApplication();
     },
     "Invalid uniform component type"},
    {"point list from an immutable buffer",
     [](ValidationLayer* self, GraphicsProxy&, GraphicsValidationLayer&, TestDevice&) {
         static_cast<ValidationMisuse*>(self)->pointListFrom(DisplayBufferUsage::Immutable);
     },
     "<empty message>"},
    {"indexed point list",
     [](ValidationLayer* self, GraphicsProxy&, GraphicsValidationLayer&, TestDevice&) {
         static_cast<ValidationMisuse*>(self)->indexedPointList();
     },
     "<empty message>"},
};

TEST_F(ValidationMisuse, StopsWhileChecksAreEnabled) {
    for (const Misuse& misuse : k_misuses) {
        // The statement runs in a child process, so what a misuse changes is lost with it and the
        // next row starts from the fixture's fresh state.
        EXPECT_DEATH(
            {
                quietFatalReports();
                misuse.run(this, proxy, layer, device);
            },
            std::string("FATAL\\[") + misuse.message + "\\]")
            << misuse.name;
    }
}

TEST_F(ValidationMisuse, NothingFiresWithChecksDisabled) {
    RecordingSlot slot(0); // the repeated shaders are reported
    for (const Misuse& misuse : k_misuses) {
        // All rows share one process here, so state carries over: checks are switched off again
        // for each row, and the pass and caps are reset after it.
        layer.checksEnabled = false;
        misuse.run(this, proxy, layer, device);
        proxy.endPass();
        device.capsOverride = nullptr;
        proxy.getCaps();
    }
    // Getting this far is the result, since a fatal stop would have ended the process.
    SUCCEED();
}

// The counterpart of the immutable case: the same steps with checks on, where only the buffer's
// usage differs.
TEST_F(ValidationMisuse, AnUpdatableBufferMayFeedAPointList) {
    pointListFrom(DisplayBufferUsage::Dynamic);
    proxy.implDraw(0, 1, 1);
    EXPECT_TRUE(layer.resourcesBound);
}

TEST_F(ValidationLayer, UniformsAndDrawsWithoutAPipelineAreNotChecked) {
    const float tint[4] = {};
    openPass(); // no pipeline applied yet
    proxy.implApplyUniforms(ShaderStageIndex::Vertex, 0, tint, sizeof(tint));
    proxy.implDraw(0, 3, 1);
    proxy.bindResources(BindingSet::fromVertexBuffer(createBuffer(DisplayBufferUsage::Immutable)));

    ShaderHandle shader = proxy.implCreateShader(shaderWithBlock(4));
    proxy.applyPipelineState(createPipeline(shader, PrimitiveType::TriangleList, IndexType::None));
    proxy.implApplyUniforms(ShaderStageIndex::Vertex, 0, tint, sizeof(tint));
    // Indexed by stage, then by block slot: vertex stage, slot 0.
    EXPECT_TRUE(layer.getResource(shader)->appliedUniforms[0][0]);
    proxy.endPass(); // forgets the pipeline
    EXPECT_EQ(layer.currentPipelineRecord, nullptr);
    // The shader declares no fragment block 1; the call passes because no pipeline is left to
    // compare it with.
    proxy.implApplyUniforms(ShaderStageIndex::Fragment, 1, tint, sizeof(tint));
    proxy.implDraw(0, 3, 1);
}

TEST_F(ValidationLayer, CurrentPipelineSurvivesTheRecordsGrowing) {
    ShaderHandle shader = proxy.implCreateShader(shaderWithBlock(4));
    openPass();
    // An indexed point list on purpose: the draw at the end stops only if the layer still reads
    // this pipeline's record and not one of the harmless ones added later.
    PipelineHandle first = createPipeline(shader, PrimitiveType::PointList, IndexType::UInt16);
    proxy.applyPipelineState(first);
    // Enough new pipelines to move the record array.
    for (int i = 0; i < 1100; ++i) {
        createPipeline(shader, PrimitiveType::TriangleList, IndexType::None);
    }
    // Compared with a fresh lookup, so a pointer into the old array would show.
    ASSERT_EQ(layer.currentPipelineRecord, layer.getResource(first));
    EXPECT_FATAL(proxy.implDraw(0, 3, 1), "<empty message>");
}

TEST_F(ValidationLayer, PassAndFrameBookkeeping) {
    openPass();
    EXPECT_TRUE(layer.inPass);
    EXPECT_TRUE(layer.backBufferUsed);
    // The back buffer's handle value as the layer records it.
    EXPECT_EQ(layer.currentRenderBuffer.value, 0xFFFFFFFFu);
    proxy.endPass();
    EXPECT_FALSE(layer.inPass);
    proxy.commitFrame();
    EXPECT_EQ(layer.frame, 2u);
    EXPECT_FALSE(layer.backBufferUsed);
    proxy.present(VSync::Off);
    // Present stores the current frame number, which the commit has already raised to 2.
    EXPECT_EQ(layer.lastPresentedFrame, 2u);
    proxy.activateContext(RenderContextHandle{3});
    EXPECT_EQ(layer.currentContext.value, 3u);
}

} // namespace
