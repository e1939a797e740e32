// Creation and release: the device resources of a renderer, its pipelines
// and their states, the built-in shader per device kind, and the fatal stops.
#include <cstring>

#include "fatal_capture.h"
#include "imgfx_test_support.h"
#include "log_test_support.h"

using namespace imgfxtest;

namespace {

using Calls = std::vector<std::string>;
using Kind = GraphicsResourceType;
using State = GraphicsResourceState;

TEST_F(IMGfxTest, InitCreatesTheVertexBufferTheWhiteTextureTheShaderAndTheDefaultPipeline) {
    // An odd vertex count is needed to see the rounding: 1001 * 24 = 24024 is not a multiple of
    // 16, while an even count times 24 always is.
    start(smallDesc(1001, 16));
    // The order matters: the shader's state is queried before a pipeline is built on it, and the
    // pipelines' states are queried once after the five have been created. The high digits of a
    // handle tell its kind: 1 buffer, 3 pipeline, 5 shader, 6 texture.
    EXPECT_EQ(device.calls, (Calls{"getCaps", "implCreateBuffers 1 0x10001", "implCreateTexture 0x60001",
                                   "implCreateShader 0x50001", "queryResourceStates 5 1",
                                   "implCreatePipeline 12 0x30001", "implCreatePipeline 10 0x30002",
                                   "implCreatePipeline 18 0x30003", "implCreatePipeline 9 0x30004",
                                   "implCreatePipeline 17 0x30005", "queryResourceStates 3 6"}));
    ASSERT_EQ(device.buffers.size(), 1u);
    const BufferDesc& vb = device.buffers[0].desc;
    EXPECT_EQ(vb.size, 24032u) << "1001 x 24 rounded up to 16";
    EXPECT_EQ(vb.stride, 24u);
    EXPECT_EQ(vb.type, DisplayBufferType::Vertex);
    EXPECT_EQ(vb.usage, DisplayBufferUsage::Stream);
    EXPECT_EQ(device.buffers[0].label, "IMGfx vertex buffer");
    EXPECT_EQ(gfx.bindings.numVertexBuffers, 1u);
    EXPECT_EQ(gfx.bindings.vertexBuffers[0].value, k_vertexBuffer);

    ASSERT_EQ(device.textures.size(), 1u);
    const RecordingDevice::TextureCopy& texture = device.textures[0];
    EXPECT_EQ(texture.label, "IMGfx default texture");
    EXPECT_EQ(texture.desc.format.width, 8u);
    EXPECT_EQ(texture.desc.format.height, 8u);
    EXPECT_EQ(texture.desc.format.mipCount, 1);
    // Eight texels of four bytes each.
    EXPECT_EQ(texture.desc.format.rowPitch, 32u);
    EXPECT_EQ(texture.desc.format.texelFormat, TexelFormat::RGBA32_sRGB);
    EXPECT_EQ(texture.desc.format.type, TextureType::Texture2D);
    EXPECT_EQ(texture.desc.usage, DisplayBufferUsage::Immutable);
    EXPECT_EQ(texture.desc.minFilter, SamplerFilter::Nearest);
    EXPECT_EQ(texture.desc.magFilter, SamplerFilter::Nearest);
    // 32 bytes per row times 8 rows, with each channel at its maximum: opaque white.
    EXPECT_EQ(texture.content, std::vector<uint8_t>(256, 0xFF));
    EXPECT_EQ(gfx.currentTexture.value, k_defaultTexture);
    EXPECT_EQ(gfx.bindings.textures[1].count, 1u);
}

TEST_F(IMGfxTest, PipelinesUseTheRendererLayoutFormatsAndShader) {
    IMGfxDesc desc = smallDesc();
    // Format and sample count belong to the renderer's description, and each pipeline made later
    // has to take them over.
    desc.colorFormat = TexelFormat::BGRA32;
    desc.numSamples = 4;
    start(desc);
    PipelineDesc callerDesc;
    // Layout, index type and cull mode are set here to be overridden: the renderer has its own
    // vertex layout and draws without indices or culling. The shader and the blending set next
    // must survive.
    callerDesc.attribute(VertexAttributeFormat::Float4).index(IndexType::UInt16).cullMode(CullMode::Back);
    callerDesc.shader(ShaderHandle{0x50077})
        .blendRGB(BlendFactor::SourceAlpha, BlendFactor::OneMinusSourceAlpha);
    IMPipelineHandle handle = gfx.createPipeline(callerDesc);
    // Five pipelines come from the default pipeline made by init and five from this call, so the
    // caller's begin at index 5.
    ASSERT_EQ(device.pipelines.size(), 10u);
    const PrimitiveType primitives[5] = {PrimitiveType::PointList, PrimitiveType::LineList,
                                         PrimitiveType::LineStrip, PrimitiveType::TriangleList,
                                         PrimitiveType::TriangleStrip};
    // The device pipelines are created in the order of the first five IMPrimitiveType values,
    // which is why the index i can also serve as the type in the getPipeline loop below.
    for (int i = 0; i < 5; ++i) {
        const PipelineDesc& d = device.pipelines[5 + i].desc;
        EXPECT_EQ(d.primitiveType, primitives[i]);
        ASSERT_EQ(d.vertexLayout.bufferCount, 1u);
        EXPECT_EQ(d.vertexLayout.buffers[0].stride, 24);
        EXPECT_EQ(d.vertexLayout.buffers[0].stepFunction, VertexBufferLayout::PerVertex);
        EXPECT_EQ(d.vertexLayout.buffers[0].stepRate, 1u);
        ASSERT_EQ(d.vertexLayout.attributeCount, 3u);
        const uint8_t formats[3] = {0x2E, 0x2D, 0x53};
        // Three floats fill bytes 0 to 11, two floats bytes 12 to 19, and the packed colour the
        // last four of the 24-byte stride. These offsets must stay in step with IMVertex, which is
        // uploaded as it lies in memory.
        const uint16_t offsets[3] = {0, 12, 20};
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(uint8_t(d.vertexLayout.attributes[a].format), formats[a]);
            EXPECT_EQ(d.vertexLayout.attributes[a].offset, offsets[a]);
            EXPECT_EQ(d.vertexLayout.attributes[a].bufferIndex, 0);
        }
        EXPECT_EQ(d.shaderHandle.value, 0x50077u) << "the caller's shader is kept";
        EXPECT_EQ(d.indexType, IndexType::None);
        EXPECT_EQ(d.rasterizerState.cullMode, CullMode::None);
        EXPECT_EQ(d.rasterizerState.sampleCount, 4);
        EXPECT_EQ(d.blendState.attachments[0].format, TexelFormat::BGRA32);
        EXPECT_EQ(d.blendState.depthFormat, TexelFormat::None);
        EXPECT_EQ(d.blendState.attachments[0].blend.enabled, 1) << "the caller's blending is kept";
        EXPECT_EQ(d.depthStencilState.depthCompare, CompareFunc::Always);
        EXPECT_EQ(d.depthStencilState.depthWriteEnabled, 0);
    }
    // The default description names no shader, so the renderer's built-in one is filled in.
    EXPECT_EQ(device.pipelines[0].desc.shaderHandle.value, k_shader) << "the default pipeline's shader";
    const IMGfx::PipelineRecord* record = static_cast<const IMGfx::PipelineRecord*>(
        gfx.pipelines.dereference(handle.index(), handle.generation()));
    EXPECT_EQ(record->state, State::Ready);
    for (int type = 0; type < 5; ++type) {
        EXPECT_EQ(gfx.getPipeline(handle, IMPrimitiveType(type)), device.pipelines[5 + type].handle);
    }
    // Quads have no device pipeline of their own. Their vertices are stored as separate triangles,
    // so they share the triangle list pipeline.
    EXPECT_EQ(gfx.getPipeline(handle, IMPrimitiveType::Quads),
              gfx.getPipeline(handle, IMPrimitiveType::Triangles));
    // A handle still alive at shutdown is logged as leaked.
    gfx.destroyPipeline(handle);
}

TEST_F(IMGfxTest, DepthTestingFollowsTheDepthFormat) {
    // None switches depth testing off even if the device has a depth buffer. Undefined defers to
    // the back buffer's depth format, as the two middle rows show by changing the device alone. A
    // concrete format decides by itself, whatever the device reports.
    struct {
        TexelFormat renderer;
        TexelFormat device;
        CompareFunc compare;
        uint8_t writes;
    } const cases[] = {
        {TexelFormat::None, TexelFormat::Depth24Stencil8, CompareFunc::Always, 0},
        {TexelFormat::Undefined, TexelFormat::None, CompareFunc::Always, 0},
        {TexelFormat::Undefined, TexelFormat::Depth24Stencil8, CompareFunc::LessEqual, 1},
        {TexelFormat::Depth32, TexelFormat::None, CompareFunc::LessEqual, 1},
    };
    for (const auto& c : cases) {
        // The depth choice is made during init, so each case needs a fresh device and renderer.
        // The renderer is declared after the device and is therefore destroyed before it.
        RecordingDevice dev;
        dev.caps.backBufferDepthFormat = c.device;
        IMGfx renderer;
        IMGfxDesc desc = smallDesc();
        desc.depthFormat = c.renderer;
        renderer.init(desc, &dev);
        ASSERT_EQ(dev.pipelines.size(), 5u);
        for (const auto& pipeline : dev.pipelines) {
            EXPECT_EQ(pipeline.desc.depthStencilState.depthCompare, c.compare)
                << int(c.renderer) << " " << int(c.device);
            EXPECT_EQ(pipeline.desc.depthStencilState.depthWriteEnabled, c.writes);
            // The renderer's value goes through unchanged: Undefined stays Undefined here,
            // although the depth test above was chosen by looking at the device's format.
            EXPECT_EQ(pipeline.desc.blendState.depthFormat, c.renderer);
        }
        renderer.shutdown();
    }
}

TEST_F(IMGfxTest, RecordStateIsTheFirstStateThatIsNotReady) {
    start();
    PipelineDesc desc;
    desc.blendColor(0.5f, 0.5f, 0.5f, 0.5f); // not in the cache yet: pipelines 0x30006 to 0x3000a
    // The states are planted before the pipelines exist. That works because the handles are
    // numbered in sequence and the default pipeline has used 0x30001 to 0x30005.
    device.setState(Kind::Pipeline, 0x30008, State::NotCreated);
    device.setState(Kind::Pipeline, 0x30009, State::Failed);
    IMPipelineHandle handle = gfx.createPipeline(desc);
    EXPECT_EQ(device.pipelines.back().handle.value, 0x3000Au);
    const auto* record = static_cast<const IMGfx::PipelineRecord*>(
        gfx.pipelines.dereference(handle.index(), handle.generation()));
    // The first two pipelines are ready, the third is NotCreated and the fourth Failed. The third
    // decides: an earlier NotCreated hides a later failure.
    EXPECT_EQ(record->state, State::NotCreated);

    // With the third pipeline ready, the failed fourth becomes the first that is not.
    device.setState(Kind::Pipeline, 0x30008, State::Ready);
    // A second init fills the same record again, so the pointer taken above sees the new state.
    // The states are queried afresh even though the device pipelines come from the cache.
    gfx.initPipeline(handle, desc); // the same description: the cached pipelines
    EXPECT_EQ(device.pipelines.size(), 10u);
    EXPECT_EQ(record->state, State::Failed);
    gfx.destroyPipeline(handle);
}

// Sharing happens at the level of device pipelines, while each createPipeline call still hands out
// a record of its own that must be destroyed separately.
TEST_F(IMGfxTest, EqualDescriptionsShareDevicePipelinesAndHandlesStayApart) {
    start();
    IMPipelineHandle a = gfx.createPipeline(PipelineDesc{});
    IMPipelineHandle b = gfx.createPipeline(PipelineDesc{});
    EXPECT_NE(a, b);
    EXPECT_NE(a, gfx.defaultPipelineHandle);
    EXPECT_EQ(device.pipelines.size(), 5u) << "the default pipeline's description";
    EXPECT_EQ(gfx.getPipeline(a, IMPrimitiveType::Lines).value, k_lines);
    gfx.destroyPipeline(a);
    gfx.destroyPipeline(b);
    // What remains is the default pipeline, which the renderer itself holds.
    EXPECT_EQ(gfx.pipelines.liveCount(), 1u);
}

TEST_F(IMGfxTest, LoadedPipelineDrawsTheBlocksUntilPopped) {
    start();
    PipelineDesc desc;
    desc.blendColor(0.0f, 0.0f, 0.0f, 0.0f);
    IMPipelineHandle own = gfx.createPipeline(desc); // device pipelines 0x30006 to 0x3000a
    // The push keeps the default pipeline underneath, and loadPipeline replaces the top of the
    // stack, so the pop is enough to restore it.
    gfx.pushPipeline();
    gfx.loadPipeline(own);
    block(gfx, IMPrimitiveType::Quads, 4);
    gfx.popPipeline();
    // These vertices follow directly on the first block's, yet the two draws stay apart because
    // their pipelines differ. Each quad stores six vertices, so this draw starts at 6 and the next
    // at 12.
    block(gfx, IMPrimitiveType::Quads, 4, 4);
    gfx.pushPipeline();
    gfx.loadPipeline(own);
    // Puts the default pipeline in place of the loaded one without a pop, so the last block draws
    // with the default point pipeline.
    gfx.defaultPipeline();
    block(gfx, IMPrimitiveType::Points, 1, 8);
    EXPECT_EQ(commandList(gfx),
              (std::vector<std::string>{"Draw p30009 t60001 v0+6 u0 f0+0", "Draw p30004 t60001 v6+6 u0 f0+0",
                                        "Draw p30001 t60001 v12+1 u0 f0+0"}));
    gfx.destroyPipeline(own);
}

TEST_F(IMGfxTest, ShutdownLogsLivePipelinesThenReleasesEverythingInOrder) {
    start();
    gfx.createPipeline(PipelineDesc{}.blendColor(0, 0, 0, 0)); // never destroyed: 0x30006 to 0x3000a
    // Moves the mark past the creation calls, so that the comparison below starts with the
    // shutdown.
    mark = device.calls.size();
    // The log entry joins the device's call list, so the two orders show together.
    ylLog_destroyLogger(0);
    ylLog_createLogger(
        0,
        [](void* user, const YlLogEntry* entry) {
            static_cast<RecordingDevice*>(user)->calls.push_back(
                "log " + std::to_string(entry->level) + " " + (entry->file ? entry->file : "") + " " +
                std::string(entry->message->text, entry->message->length));
            return 0;
        },
        &device);
    gfx.shutdown();
    // The logger in slot 0 holds a pointer to this test's device. It has to be replaced before the
    // device goes away, or later log entries would write to a dead object.
    ylLog_destroyLogger(0);
    ylLog_createDefaultLogger();
    // Two handles were live, the default pipeline's and the caller's, but one is reported:
    // shutdown gives up its own handle before the leak check.
    Calls expected = {"log 4 runtime/yl_core/handlearrayimpl 28b leaked in 1 handles"};
    // The leaked handle's device pipelines are destroyed too, since the loop covers all ten.
    // Pipelines go before the shader they refer to.
    for (uint32_t p = 0x30001; p <= 0x3000A; ++p) {
        expected.push_back("implDestroyPipeline " + handleText(p));
    }
    expected.insert(expected.end(), {"implDestroyBuffers 1 0x10001", "implDestroyTexture 0x60001",
                                     "implDestroyShader 0x50001"});
    EXPECT_EQ(callsSinceStart(), expected);
    // The cleared device pointer marks the renderer as shut down, which keeps the destructor from
    // releasing everything a second time.
    EXPECT_EQ(gfx.device, nullptr);
    EXPECT_EQ(gfx.vertexArray, nullptr);
}

TEST_F(IMGfxTest, DestructorShutsDownOnlyARendererWithADevice) {
    { IMGfx unused; }
    // A renderer that was never given a device has nothing to release and must not make a call.
    EXPECT_EQ(device.calls, Calls{});
    {
        IMGfx renderer;
        renderer.init(smallDesc(), &device);
        // Drops the calls made by init, leaving the destructor's to be counted.
        device.clearRecords();
    }
    // Five pipelines, the vertex buffer, the default texture and the shader.
    EXPECT_EQ(device.callsStartingWith("implDestroy").size(), 8u);
}

// Each device kind gets its own device and renderer, because the shader code is chosen while init
// runs. The shader's interface (attributes, uniform block, sampler) has to be the same for each
// kind; the code handed over differs.
TEST(IMGfxShader, CodeFollowsTheDeviceKind) {
    for (GraphicsPlumbingType type :
         {GraphicsPlumbingType::Metal, GraphicsPlumbingType::Null, GraphicsPlumbingType::D3D11}) {
        RecordingDevice device;
        device.setCaps(type, TexelFormat::BGRA32);
        IMGfx gfx;
        gfx.init(smallDesc(), &device);
        ASSERT_EQ(device.shaders.size(), 1u);
        const RecordingDevice::ShaderCopy& shader = device.shaders[0];
        EXPECT_EQ(shader.attributeNames,
                  (std::vector<std::string>{"vertex_position", "vertex_texcoord0", "vertex_color"}));
        const RecordingDevice::StageCopy& vs = shader.stages[0];
        const RecordingDevice::StageCopy& fs = shader.stages[1];
        EXPECT_EQ(vs.entryPoint, "vertexMain");
        EXPECT_EQ(fs.entryPoint, "fragmentMain");
        const ShaderStageDesc& vertexDesc = shader.desc.stages[0];
        ASSERT_EQ(vertexDesc.numUniformBlocks, 1);
        EXPECT_STREQ(vertexDesc.uniformBlocks[0].elementNames[0], "IMGfx");
        EXPECT_EQ(vertexDesc.uniformBlocks[0].numElements, 1);
        EXPECT_EQ(vertexDesc.uniformBlocks[0].elements[0].type, UniformType::Float4);
        // Both matrices are declared as one array of eight Float4, 8 * 16 = 128 bytes, the same
        // size as the block that draw uploads.
        EXPECT_EQ(vertexDesc.uniformBlocks[0].elements[0].count, 8);
        EXPECT_EQ(vertexDesc.uniformBlocks[0].size, 128);
        EXPECT_EQ(vertexDesc.uniformBlocks[0].bindingSlot, 0);
        const ShaderStageDesc& fragmentDesc = shader.desc.stages[1];
        ASSERT_EQ(fragmentDesc.numSamplers, 1);
        EXPECT_STREQ(fragmentDesc.samplers[0].name, "tex");
        EXPECT_EQ(fragmentDesc.samplers[0].type, TextureType::Texture2D);
        EXPECT_EQ(fragmentDesc.numUniformBlocks, 0);
        for (const RecordingDevice::StageCopy* stage : {&vs, &fs}) {
            switch (type) {
                case GraphicsPlumbingType::Metal: {
                    std::string container(stage->bytecode.begin(), stage->bytecode.end());
                    const char* header = stage == &vs ? "GLSLLIB 1\n@vertex vertexMain\n"
                                                      : "GLSLLIB 1\n@fragment fragmentMain\n";
                    // rfind with position 0 can match at the start alone, so this is a prefix
                    // test.
                    EXPECT_EQ(container.rfind(header, 0), 0u) << container.substr(0, 40);
                    EXPECT_NE(container.find(stage->sourceCode), std::string::npos)
                        << "the container holds the text";
                    EXPECT_EQ(stage->sourceCode.rfind("#version 450", 0), 0u);
                    break;
                }
                case GraphicsPlumbingType::Null:
                    // Present but empty is a different answer from absent: this kind passes texts
                    // of length zero, while the default branch expects no code at all.
                    EXPECT_TRUE(stage->hasBytecode && stage->hasSourceCode) << "empty texts";
                    EXPECT_TRUE(stage->bytecode.empty() && stage->sourceCode.empty());
                    break;
                // Reached by D3D11 in this list. Init still completes, since it goes by the state
                // the device reports for the shader and not by whether there was code.
                default:
                    EXPECT_FALSE(stage->hasBytecode || stage->hasSourceCode) << "no code";
                    break;
            }
        }
        gfx.shutdown();
    }
}

using IMGfxDeathTest = IMGfxTest;

// GoogleTest runs suites whose names end in DeathTest ahead of the others, which is what the alias
// is good for.
TEST_F(IMGfxDeathTest, ShaderThatIsNotReadyIsFatal) {
    // Has to be set before start, because init queries the shader's state right after creating it
    // and stops there.
    device.setState(Kind::Shader, State::Failed);
    EXPECT_FATAL(start(), "Failed to load IMGfx shader");
}

TEST_F(IMGfxDeathTest, StaleHandlesAreFatal) {
    start();
    // Lookups take an index together with a generation, which is how a handle to a released record
    // is told from a live one. An empty handle is refused in the same way.
    IMPipelineHandle own = gfx.createPipeline(PipelineDesc{});
    gfx.destroyPipeline(own);
    EXPECT_FATAL(gfx.getPipeline(own, IMPrimitiveType::Points), "Invalid handle");
    EXPECT_FATAL(gfx.initPipeline(own, PipelineDesc{}), "Invalid handle");
    EXPECT_FATAL(gfx.getPipeline(IMPipelineHandle{}, IMPrimitiveType::Points), "Invalid handle");
    // Loading a stale handle goes unnoticed, and so do begin and the vertices. The handle is
    // looked up when end records the draw, so the stop can come well after the faulty call.
    gfx.loadPipeline(own);
    gfx.begin(IMPrimitiveType::Triangles);
    emit(gfx, 3);
    EXPECT_FATAL(gfx.end(), "Invalid handle");
}

} // namespace
