// The blur and blit passes on the recording device: their shaders and
// pipelines, the calls of one pass with the uniform bytes, the gamma flag per
// back-buffer format, the kernel cut to the uniform block, and the fatal stops.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fatal_capture.h"
#include "log_test_support.h"
#include "render_support/recording_device.h"
#include "yl_graphics/builtin_shader_blit.h"
#include "yl_render/builtin_shader_blur.h"
#include "yl_render/postprocess.h"

using namespace yorla;
using rendertest::RecordingDevice;

namespace {

using Calls = std::vector<std::string>;
using Kind = GraphicsResourceType;

// No test creates this texture. It only has to turn up again in the recorded bind call, as
// fs0=0x6000a.
constexpr TextureHandle k_source{0x6000A};

// The first three one-sided weights of sigma 1, five taps.
constexpr float k_w0 = 0.4007691f;
// The weights are one-sided: the centre counts once and the others twice, so 0.4007691 + 2 x
// (0.2437976 + 0.0558178) comes to 1 within rounding.
constexpr float k_w1 = 0.2437976f;
constexpr float k_w2 = 0.0558178f;

// Returns a new description on each call, so a test may change its copy, as the first test does
// with the sample count and label, without touching the others.
FullscreenTriangleDesc blurTargetDesc() {
    return {BlendState::from(TexelFormat::RGBA32, 1, TexelFormat::None), 1, {}, nullptr};
}

// Reads the last uniform upload, which after a pass is the fragment block, since the vertex matrix
// goes up before it. After two passes it therefore gives the block of the second one. At least one
// upload must have been recorded since the last clearRecords.
BlurFragmentParams blurParamsOf(const RecordingDevice& device) {
    BlurFragmentParams params;
    const std::vector<uint8_t>& bytes = device.uniforms.back().bytes;
    EXPECT_EQ(bytes.size(), sizeof(params));
    memcpy(&params, bytes.data(), sizeof(params));
    return params;
}

// gtest builds the fixture anew for each test, so handle counts restart and the first shader is
// 0x50001 again. Tests that loop over device settings make a local device per case for the same
// reason.
struct PostProcessTest : ::testing::Test {
    RecordingDevice device;
};

// Two fields of the description are changed to see where they go: the sample count must reach the
// pipeline, while the label must give way to the pass's own "Blur".
TEST_F(PostProcessTest, BlurShaderAndPipeline) {
    GaussianBlurPostProcess blur;
    FullscreenTriangleDesc desc = blurTargetDesc();
    desc.samples = 4;
    desc.label = "ignored";
    blur.create(&device, desc);
    // The shader has to come first because the pipeline description carries its handle. The upper
    // half of a handle is the resource kind and the lower half a count within that kind: 0x50001
    // is the first shader, 0x10001 the first buffer, 0x30001 the first pipeline.
    EXPECT_EQ(
        device.callsStartingWith("implCreate"),
        (Calls{"implCreateShader 0x50001", "implCreateBuffers 1 0x10001", "implCreatePipeline 9 0x30001"}));
    // The first number is the resource kind and the second how many handles are asked about: the
    // shader is queried twice and the pipeline once, one handle at a time.
    EXPECT_EQ(device.callsStartingWith("queryResourceStates"),
              (Calls{"queryResourceStates 5 1", "queryResourceStates 5 1", "queryResourceStates 3 1"}));
    EXPECT_EQ(blur.shader.value, 0x50001u);
    EXPECT_EQ(blur.triangle.pipeline.value, 0x30001u);
    EXPECT_STREQ(blur.triangle.label, "Blur");

    ASSERT_EQ(device.shaders.size(), 1u);
    const RecordingDevice::ShaderCopy& shader = device.shaders[0];
    EXPECT_EQ(shader.attributeNames, (std::vector<std::string>{"vertex_position", "vertex_texcoord"}));
    const ShaderStageDesc& vertex = shader.desc.stages[int(ShaderStageIndex::Vertex)];
    const ShaderStageDesc& fragment = shader.desc.stages[int(ShaderStageIndex::Fragment)];
    EXPECT_EQ(shader.stages[int(ShaderStageIndex::Vertex)].entryPoint, "vertexMain");
    EXPECT_EQ(shader.stages[int(ShaderStageIndex::Fragment)].entryPoint, "fragmentMain");
    ASSERT_EQ(vertex.numUniformBlocks, 1);
    EXPECT_STREQ(vertex.uniformBlocks[0].elementNames[0], "VS");
    // 64 bytes is one 4 x 4 float matrix, 16 x 4.
    EXPECT_EQ(vertex.uniformBlocks[0].size, 64);
    EXPECT_EQ(vertex.uniformBlocks[0].bindingSlot, 0);
    ASSERT_EQ(fragment.numUniformBlocks, 1);
    EXPECT_STREQ(fragment.uniformBlocks[0].elementNames[0], "FS");
    // 272 = 16 + 16 x 16: the tap count with its three reserved floats, then sixteen taps of four
    // floats each. This has to agree with sizeof(BlurFragmentParams), which blurParamsOf compares
    // with the uploaded bytes.
    EXPECT_EQ(fragment.uniformBlocks[0].size, 272);
    EXPECT_EQ(fragment.uniformBlocks[0].bindingSlot, 0);
    ASSERT_EQ(fragment.numSamplers, 1);
    EXPECT_STREQ(fragment.samplers[0].name, "textureMap");
    EXPECT_EQ(fragment.samplers[0].type, TextureType::Texture2D);

    const PipelineDesc& pipeline = device.pipelines[0].desc;
    EXPECT_EQ(pipeline.shaderHandle, blur.shader);
    EXPECT_EQ(pipeline.rasterizerState.sampleCount, 4);
    EXPECT_EQ(pipeline.blendState.attachments[0].format, TexelFormat::RGBA32);

    // Drops the creation calls, so that the exact comparison below sees only what destroy does.
    device.clearRecords();
    blur.destroy();
    EXPECT_EQ(device.calls, (Calls{"implDestroyShader 0x50001", "implDestroyPipeline 0x30001",
                                   "implDestroyBuffers 1 0x10001"}));
    // destroy also resets the handles, so the object no longer refers to resources that are gone.
    EXPECT_TRUE(blur.shader.isNull());
    EXPECT_TRUE(blur.triangle.pipeline.isNull());
}

TEST_F(PostProcessTest, BuiltInCodePerDeviceKind) {
    // hasCode says whether the description carries code at all, compiled whether that code has any
    // content. The two differ for the Null device, which gets code that is present but empty.
    struct Case {
        GraphicsPlumbingType type;
        bool hasCode;
        bool compiled;
    };
    // The third value is written as a number and stands for a device kind that the passes have no
    // built-in code for. Creation must still go through there, with neither bytecode nor source in
    // the stages.
    const Case cases[] = {{GraphicsPlumbingType::Metal, true, true},
                          {GraphicsPlumbingType::Null, true, false},
                          {GraphicsPlumbingType(3), false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        RecordingDevice local;
        // The kind has to be set before create, which picks the shader code by it.
        local.setCaps(c.type, TexelFormat::BGRA32);
        GaussianBlurPostProcess blur;
        blur.create(&local, blurTargetDesc());
        BlitPostProcess blit;
        blit.create(&local);
        // Blur is created before blit, so index 0 is the blur shader and index 1 the blit shader.
        // The assertion stops the test before a missing entry is indexed.
        ASSERT_EQ(local.shaders.size(), 2u);
        const RecordingDevice::StageCopy* blurStages = local.shaders[0].stages;
        const RecordingDevice::StageCopy* blitStages = local.shaders[1].stages;
        for (const RecordingDevice::StageCopy* stages : {blurStages, blitStages}) {
            for (int stage : {0, 1}) {
                EXPECT_EQ(stages[stage].hasBytecode, c.hasCode);
                EXPECT_EQ(stages[stage].hasSourceCode, c.hasCode);
                if (!c.compiled) {
                    EXPECT_TRUE(stages[stage].bytecode.empty());
                    EXPECT_TRUE(stages[stage].sourceCode.empty());
                }
            }
        }
        if (c.compiled) {
            // Both helpers take the array up to its end, so a closing zero, where the array has
            // one, takes part in the comparison.
            auto bytes = [](const auto& array) {
                return std::vector<uint8_t>(std::begin(array), std::end(array));
            };
            auto text = [](const auto& array) { return std::string(std::begin(array), std::end(array)); };
            EXPECT_EQ(blurStages[0].bytecode, bytes(k_shader_applea9_blur_vs_bytecode));
            EXPECT_EQ(blurStages[0].sourceCode, text(k_shader_applea9_blur_vs_source_code));
            EXPECT_EQ(blurStages[1].bytecode, bytes(k_shader_applea9_blur_fs_bytecode));
            EXPECT_EQ(blurStages[1].sourceCode, text(k_shader_applea9_blur_fs_source_code));
            EXPECT_EQ(blitStages[0].bytecode, bytes(k_shader_applea9_blit_vs_bytecode));
            EXPECT_EQ(blitStages[1].bytecode, bytes(k_shader_applea9_blit_fs_bytecode));
        }
        blit.destroy();
        blur.destroy();
    }
}

TEST_F(PostProcessTest, BlurPassCallsAndBlock) {
    GaussianBlurPostProcess blur;
    // Sigma 1 with five taps is the kernel that k_w0 to k_w2 were worked out for; changing either
    // value here means new constants.
    blur.sigma = 1.0f;
    blur.taps = 5;
    blur.offsetDivisor = 2;
    blur.create(&device, blurTargetDesc());
    // Changed after create, so the byte comparison below shows that the pass uploads the matrix as
    // it stands at the time of drawing.
    blur.triangle.matrix.m[12] = 0.25f;
    // One object serves both directions. The device calls are the same each time, and only the
    // contents of the fragment block differ.
    for (auto pass : {GaussianBlurPostProcess::Pass::Horizontal, GaussianBlurPostProcess::Pass::Vertical}) {
        SCOPED_TRACE(int(pass));
        device.clearRecords();
        blur.postProcess(k_source, 512, pass);
        // The pipeline and bindings come before the uniforms and the draw. Uniform calls read as
        // stage, slot, size, and the draw as first element, count, instances: three vertices cover
        // the target. The null marker closes the "Blur" one.
        EXPECT_EQ(device.calls,
                  (Calls{"setDebugMarker Blur", "applyPipelineState 0x30001",
                         "bindResources v0=0x10001@0 fs0=0x6000a", "implApplyUniforms 0 0 64",
                         "implApplyUniforms 1 0 272", "implDraw 0 3 1", "setDebugMarker (null)"}));
        ASSERT_EQ(device.uniforms.size(), 2u);
        EXPECT_EQ(device.uniforms[0].stage, ShaderStageIndex::Vertex);
        EXPECT_EQ(memcmp(device.uniforms[0].bytes.data(), &blur.triangle.matrix, 64), 0);
        EXPECT_EQ(device.uniforms[1].stage, ShaderStageIndex::Fragment);
        EXPECT_EQ(device.uniforms[1].slot, 0);

        BlurFragmentParams params = blurParamsOf(device);
        // The shader is given the number of one-sided values, not the taps asked for: five taps
        // are the centre and two on a side, hence 3.
        EXPECT_EQ(params.numTaps, 3.0f);
        EXPECT_EQ(params.reserved[0], 0.0f);
        EXPECT_EQ(params.reserved[1], 0.0f);
        EXPECT_EQ(params.reserved[2], 0.0f);
        const float weights[3] = {k_w0, k_w1, k_w2};
        // Sample distances of 0, 1 and 2 texels are divided by offsetDivisor 2 and then by the
        // size 512, giving 0, 0.5/512 and 1/512 in texture coordinates.
        const float offsets[3] = {0.0f, 0.5f / 512.0f, 1.0f / 512.0f};
        for (int i = 0; i < 16; ++i) {
            SCOPED_TRACE(i);
            // The pass value doubles as the component index: horizontal offsets lie in component 0
            // and vertical ones in component 1, and the other component must stay 0 or the blur
            // would run diagonally.
            const int axis = int(pass);
            EXPECT_FLOAT_EQ(params.taps[i][axis], i < 3 ? offsets[i] : 0.0f);
            EXPECT_EQ(params.taps[i][1 - axis], 0.0f);
            EXPECT_EQ(params.taps[i][2], 0.0f);
            // Component 3 holds the weight. The tolerance covers the seven printed digits of the
            // constants; entries from index 3 on must be zero.
            EXPECT_NEAR(params.taps[i][3], i < 3 ? weights[i] : 0.0f, 2e-6);
        }
    }
    blur.destroy();
}

TEST_F(PostProcessTest, BlitGammaFlagFollowsTheBackBufferFormat) {
    // An sRGB back buffer encodes colours itself when they are written, so the shader must not do
    // it again and the flag is 0. The plain formats leave the encoding to the shader, flag 1.
    struct Case {
        TexelFormat format;
        float flag;
    };
    const Case cases[] = {{TexelFormat::RGBA32_sRGB, 0.0f},
                          {TexelFormat::RGBA32, 1.0f},
                          {TexelFormat::BGRA32_sRGB, 0.0f},
                          {TexelFormat::BGRA32, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        RecordingDevice local;
        // The format has to be in place before create, which derives gammaCorrection from it.
        local.setCaps(GraphicsPlumbingType::Null, c.format);
        BlitPostProcess blit;
        blit.create(&local);
        EXPECT_EQ(blit.gammaCorrection, c.flag != 0.0f);
        const PipelineDesc& pipeline = local.pipelines[0].desc;
        EXPECT_EQ(pipeline.shaderHandle, blit.shader);
        EXPECT_EQ(pipeline.rasterizerState.sampleCount, 1);
        // Unlike the blur, whose blend state comes from the caller's description, the blit takes
        // the default state unchanged.
        EXPECT_EQ(memcmp(&pipeline.blendState, &BlendState::Defaults, sizeof(BlendState)), 0);
        EXPECT_STREQ(blit.triangle.label, "Blit");
        const RecordingDevice::ShaderCopy& shader = local.shaders[0];
        // The second attribute is vertex_texcoord0 here but vertex_texcoord in the blur shader, so
        // the two name lists are not interchangeable.
        EXPECT_EQ(shader.attributeNames, (std::vector<std::string>{"vertex_position", "vertex_texcoord0"}));
        EXPECT_STREQ(shader.desc.stages[0].uniformBlocks[0].elementNames[0], "UnlitVS");
        EXPECT_EQ(shader.desc.stages[0].uniformBlocks[0].size, 64);
        EXPECT_STREQ(shader.desc.stages[1].uniformBlocks[0].elementNames[0], "_FragmentParams");
        EXPECT_EQ(shader.desc.stages[1].uniformBlocks[0].size, 16);
        EXPECT_STREQ(shader.desc.stages[1].samplers[0].name, "textureMap");

        local.clearRecords();
        blit.postProcess(k_source);
        EXPECT_EQ(local.calls,
                  (Calls{"setDebugMarker Blit", "applyPipelineState 0x30001",
                         "bindResources v0=0x10001@0 fs0=0x6000a", "implApplyUniforms 0 0 64",
                         "implApplyUniforms 1 0 16", "implDraw 0 3 1", "setDebugMarker (null)"}));
        // The block is four floats with the flag in the first; the other three must be zero, as
        // all 16 bytes are compared.
        const float expected[4] = {c.flag, 0.0f, 0.0f, 0.0f};
        ASSERT_EQ(local.uniforms.back().bytes.size(), 16u);
        EXPECT_EQ(memcmp(local.uniforms.back().bytes.data(), expected, 16), 0);

        local.clearRecords();
        blit.destroy();
        EXPECT_EQ(local.calls, (Calls{"implDestroyShader 0x50001", "implDestroyPipeline 0x30001",
                                      "implDestroyBuffers 1 0x10001"}));
    }
}

// The game asks for ceil(3 sigma) taps with sigma a share of the window width:
// 116 taps at 0.02 x 1920. The block holds 16 values, so the pass draws the
// largest kernel that fits, normalised over its own taps.
TEST_F(PostProcessTest, KernelTooLargeForTheBlockIsCutWithOneWarning) {
    struct Case {
        int taps;
        bool linear;
        int drawnTaps;
        bool warns;
    };
    // The cases sit on both sides of each limit. With linear sampling 62 taps still fit into 16
    // values and 63 do not; without it the limit is 32, and 33 is cut. A request exactly at the
    // limit must stay silent.
    const Case cases[] = {{116, true, 62, true}, {116, false, 32, true}, {63, true, 62, true},
                          {62, true, 62, false}, {33, false, 32, true},  {32, false, 32, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.taps) + (c.linear ? " linear" : ""));
        // Created inside the loop and before the passes run, so each case collects only its own
        // warnings.
        RecordingSlot slot(0, YL_LOG_WARNING);
        RecordingDevice local;
        GaussianBlurPostProcess blur;
        blur.sigma = 38.4f;
        blur.taps = c.taps;
        blur.linearSampling = c.linear;
        blur.create(&local, blurTargetDesc());
        // Two passes run on the same kernel, yet the message list below may hold only one entry:
        // the warning must not repeat for each pass.
        blur.postProcess(k_source, 1920, GaussianBlurPostProcess::Pass::Horizontal);
        blur.postProcess(k_source, 1080, GaussianBlurPostProcess::Pass::Vertical);
        EXPECT_EQ(blur.taps, c.taps) << "the kernel's own fields stay";

        // The reference is built with the reduced tap count but the same sigma of 38.4, so a cut
        // shortens the kernel without narrowing its curve.
        GaussKernel drawn{38.4f, c.drawnTaps, 1, c.linear};
        ASSERT_LE(drawn.numberOfValues(), 16);
        std::vector<float> weights(16, 0.0f), offsets(16, 0.0f);
        drawn.getWeightsAndOffsets(weights.data(), offsets.data());
        BlurFragmentParams params = blurParamsOf(local);
        EXPECT_EQ(params.numTaps, float(drawn.numberOfValues()));
        double sum = 0.0;
        for (int i = 0; i < 16; ++i) {
            // The last upload belongs to the vertical pass, so offsets are looked up in component
            // 1 and scaled by 1080. Exact equality is intended: both sides come from the same
            // kernel arithmetic.
            EXPECT_EQ(params.taps[i][1], offsets[i] / 1080.0f) << i;
            EXPECT_EQ(params.taps[i][3], weights[i]) << i;
            // The stored half is mirrored when drawn, so each value except the centre counts
            // twice. A kernel cut without normalising again would sum to less than 1 and darken
            // the picture.
            sum += i == 0 ? params.taps[0][3] : 2.0 * params.taps[i][3];
        }
        EXPECT_NEAR(sum, 1.0, 1e-5);

        std::vector<std::string> warnings = slot.recorder.messages();
        if (c.warns) {
            EXPECT_EQ(warnings, (std::vector<std::string>{"Blur kernel cut from " + std::to_string(c.taps) +
                                                          " to " + std::to_string(c.drawnTaps) + " taps"}));
        } else {
            EXPECT_TRUE(warnings.empty());
        }
        blur.destroy();
    }
}

using PostProcessDeathTest = PostProcessTest;

// The state is set before create because create queries the shader itself and stops there. The
// blur is tried with Failed and the blit with NotCreated, and the message tells which pass
// stopped.
TEST_F(PostProcessDeathTest, ShaderNotReadyIsFatal) {
    EXPECT_FATAL(
        {
            device.setState(Kind::Shader, GraphicsResourceState::Failed);
            GaussianBlurPostProcess blur;
            blur.create(&device, blurTargetDesc());
        },
        "Failed to load blur shader");
    EXPECT_FATAL(
        {
            device.setState(Kind::Shader, GraphicsResourceState::NotCreated);
            BlitPostProcess blit;
            blit.create(&device);
        },
        "Failed to load blit shader");
}

} // namespace
