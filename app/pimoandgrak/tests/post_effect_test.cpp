// The bloom geometry and the level's post effect on the recording device:
// target sizes and kernel from the scene size, the sRGB flag per back-buffer
// format, the pipeline, the calls and block of one draw, and its release.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pimoandgrak/drawing/post_effect.h"
#include "render_support/recording_device.h"
#include "yl_graphics/render_states.h"
#include "yl_graphics/shader_desc.h"

namespace pimoandgrak {
namespace {

using Calls = std::vector<std::string>;
using rendertest::RecordingDevice;
using yorla::TexelFormat;

// The horizontal target is scaled in width only, the vertical one in both directions. Sigma is the
// bloom size times the full scene width, whatever the resolution: 0.02 * 1280 = 25.6 even at a
// quarter. The taps are three sigma rounded up in these rows: 3 * 10.24 = 30.72 gives 31.
TEST(BloomLayout, TargetsAndKernelFollowTheSceneSize) {
    const struct {
        int32_t w, h;
        float resolution, size;
        int32_t hw, hh, vw, vh;
        float sigma;
        int32_t taps;
    } cases[] = {
        {2048, 1536, 0.5f, 0.005f, 1024, 1536, 1024, 768, 10.24f, 31},
        {1024, 768, 0.5f, 0.005f, 512, 768, 512, 384, 5.12f, 16},
        {1281, 721, 0.5f, 0.005f, 640, 721, 640, 360, 6.405f, 20}, // truncated, not rounded
        {1280, 720, 0.25f, 0.02f, 320, 720, 320, 180, 25.6f, 77},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << " x " << k.h);
        // A copy, so the shared defaults stay as they are for the check after the loop.
        RendererSettings settings = k_defaultRendererSettings;
        settings.bloomResolution = k.resolution;
        settings.bloomSize = k.size;
        const BloomLayout layout = bloom_layout(k.w, k.h, settings);
        EXPECT_EQ(layout.horizontal.x, k.hw);
        EXPECT_EQ(layout.horizontal.y, k.hh);
        EXPECT_EQ(layout.vertical.x, k.vw);
        EXPECT_EQ(layout.vertical.y, k.vh);
        EXPECT_NEAR(layout.kernel.sigma, k.sigma, 1e-4);
        EXPECT_EQ(layout.kernel.taps, k.taps);
        // The offsets stay in whole texels here; the blur divides them by the size of the texture
        // each pass reads, as the BloomTargets test checks.
        EXPECT_EQ(layout.kernel.offsetDivisor, 1);
        EXPECT_TRUE(layout.kernel.linearSampling);
    }
    // The first three rows are computed with these values, so a changed default should be noticed
    // here.
    EXPECT_EQ(k_defaultRendererSettings.bloomResolution, 0.5f);
    EXPECT_EQ(k_defaultRendererSettings.bloomSize, 0.005f);
}

// The flag is 1 for the formats without sRGB in their name and 0 for the others, so the member
// sRGB is true just when the back buffer does not encode by itself. Each case has a fresh device,
// so the handles in the expected calls are the same every time.
TEST(FancyPostProcess, PipelineDrawAndReleasePerBackBufferFormat) {
    const struct {
        TexelFormat format;
        float flag;
    } cases[] = {{TexelFormat::RGBA32_sRGB, 0},
                 {TexelFormat::RGBA32, 1},
                 {TexelFormat::BGRA32, 1},
                 {TexelFormat::BGRA32_sRGB, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(int(k.format));
        RecordingDevice device;
        // The format must be set before create, since the flag is already decided when create
        // returns.
        device.setCaps(yorla::GraphicsPlumbingType::Null, k.format);
        yorla::ShaderDesc desc;
        yorla::fullscreenTriangle_builtinShaderDesc(desc, yorla::GraphicsPlumbingType::Null);
        const yorla::ShaderHandle shader = device.implCreateShader(desc);
        // The settings are global and later tests share them, so they are saved here and restored
        // at the end of the case. Two different values make a swap inside the uniform block
        // visible.
        const auto savedAlpha = s_rendererSettings.postEffectAlpha;
        const auto savedGamma = s_rendererSettings.gamma;
        s_rendererSettings.postEffectAlpha = 0.6f;
        s_rendererSettings.gamma = 1.3f;

        FancyPostProcess post;
        post.create(&device, shader);
        EXPECT_EQ(post.sRGB, k.flag != 0);
        ASSERT_EQ(device.pipelines.size(), 1u);
        EXPECT_EQ(device.pipelines[0].desc.shaderHandle, shader);
        EXPECT_EQ(std::memcmp(&device.pipelines[0].desc.blendState, &yorla::BlendState::Defaults,
                              sizeof(yorla::BlendState)),
                  0);
        EXPECT_STREQ(post.label, "PostEffect");

        // Drops what create recorded, so that the list below holds the draw alone.
        device.clearRecords();
        // The recording device only notes these handles, so no real textures are needed. Their
        // order matters: the first goes to fragment slot 0, the second to slot 1.
        post.postProcess(yorla::TextureHandle{0x6000A}, yorla::TextureHandle{0x6000B});
        // The pipeline comes before the resources and uniforms, and the draw after them all. Three
        // vertices make one triangle over the whole target, and the null marker closes the label.
        EXPECT_EQ(device.calls,
                  (Calls{"setDebugMarker PostEffect", "applyPipelineState 0x30001",
                         "bindResources v0=0x10001@0 fs0=0x6000a fs1=0x6000b", "implApplyUniforms 0 0 64",
                         "implApplyUniforms 1 0 16", "implDraw 0 3 1", "setDebugMarker (null)"}));
        const float expected[4] = {0.6f, 1.3f, k.flag, 0.0f};
        // Checked first, so that the comparison cannot read past a shorter block. The last
        // uniforms applied are the 16-byte block: alpha, gamma, flag and a zero to fill it.
        ASSERT_EQ(device.uniforms.back().bytes.size(), 16u);
        EXPECT_EQ(std::memcmp(device.uniforms.back().bytes.data(), expected, 16), 0);

        device.clearRecords();
        post.destroy();
        // The effect releases the pipeline and vertex buffer it made, but not the shader, which
        // was handed to it and remains the caller's to destroy.
        EXPECT_EQ(device.calls, (Calls{"implDestroyPipeline 0x30001", "implDestroyBuffers 1 0x10001"}));
        device.implDestroyShader(shader);
        s_rendererSettings.postEffectAlpha = savedAlpha;
        s_rendererSettings.gamma = savedGamma;
    }
}

// Writes a handle as the recorder does, in lower case without leading zeros, such as 0x30001, so
// that expected calls can be built from handles known only at run time. The longest result, ten
// characters and the end, fits the buffer.
std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%x", v);
    return text;
}

// Creation clears each target in a pass of its own. The blur passes then load nothing, as their
// draws replace the old contents.
TEST(BloomTargets, ClearedOnceAtCreationThenBlurredWithoutLoading) {
    RecordingDevice device;
    RendererSettings settings = k_defaultRendererSettings;
    const BloomLayout layout = bloom_layout(2048, 1536, settings);
    yorla::RenderTarget horizontal, vertical;
    bloom_createTargets(device, layout, horizontal, vertical);
    ASSERT_EQ(device.textures.size(), 2u);
    EXPECT_EQ(device.textures[0].desc.format.texelFormat, TexelFormat::RGBA32_sRGB);
    EXPECT_EQ(device.textures[1].desc.format.texelFormat, TexelFormat::RGBA32_sRGB);
    EXPECT_EQ(horizontal.width, 1024);
    EXPECT_EQ(horizontal.height, 1536);
    EXPECT_EQ(vertical.width, 1024);
    EXPECT_EQ(vertical.height, 768);
    EXPECT_EQ(device.callsStartingWith("beginPass"),
              (Calls{"beginPass " + hex(horizontal.renderBuffer.value) + " 1024 1536",
                     "beginPass " + hex(vertical.renderBuffer.value) + " 1024 768"}));
    ASSERT_EQ(device.passes.size(), 2u);
    for (const auto& pass : device.passes) {
        EXPECT_EQ(pass.color[0].action, yorla::RenderTargetAction::Clear);
        EXPECT_EQ(pass.color[0].clearColor[0], 0.0f);
        // With red at 0 and alpha at 1, the clear leaves the targets opaque.
        EXPECT_EQ(pass.color[0].clearColor[3], 1.0f);
    }

    yorla::GaussianBlurPostProcess blur;
    // Assigns only the kernel part of the blur, its base class, and leaves its other members
    // untouched.
    static_cast<yorla::GaussKernel&>(blur) = layout.kernel;
    blur.create(&device,
                {yorla::BlendState::from(TexelFormat::RGBA32_sRGB, 1, TexelFormat::None), 1, {}, nullptr});
    // Also empties the passes and uniforms, so the counts and indices below refer to the blur
    // alone.
    device.clearRecords();
    const yorla::TextureHandle scene{0x6000A};
    bloom_run(device, blur, scene, 2048, horizontal, vertical);
    // The second pass must read what the first one wrote, so its fragment texture is the
    // horizontal target's colour texture.
    const std::string hTexture = hex(horizontal.colorAttachments[0].texture.value);
    EXPECT_EQ(device.callsStartingWith("beginPass"),
              (Calls{"beginPass " + hex(horizontal.renderBuffer.value) + " 1024 1536",
                     "beginPass " + hex(vertical.renderBuffer.value) + " 1024 768"}));
    EXPECT_EQ(
        device.callsStartingWith("bindResources"),
        (Calls{"bindResources v0=0x10001@0 fs0=0x6000a", "bindResources v0=0x10001@0 fs0=" + hTexture}));
    ASSERT_EQ(device.passes.size(), 2u);
    for (const auto& pass : device.passes) {
        EXPECT_EQ(pass.color[0].action, yorla::RenderTargetAction::DontCare);
        EXPECT_EQ(pass.depthAction, yorla::RenderTargetAction::DontCare);
        EXPECT_EQ(pass.stencilAction, yorla::RenderTargetAction::DontCare);
    }
    // The texel divisors: the scene width, then the horizontal target's height.
    ASSERT_EQ(device.uniforms.size(), 4u);
    // Each pass applies two uniform blocks, the vertex one first, so the fragment blocks are at 1
    // and 3.
    yorla::BlurFragmentParams first, second;
    std::memcpy(&first, device.uniforms[1].bytes.data(), sizeof(first));
    std::memcpy(&second, device.uniforms[3].bytes.data(), sizeof(second));
    float offsets[16] = {};
    layout.kernel.getWeightsAndOffsets(nullptr, offsets);
    // The first pass steps along x through the scene, 2048 wide. The second steps along y through
    // the horizontal target, which keeps the full height of 1536, so its own 768 is not the
    // divisor.
    EXPECT_FLOAT_EQ(first.taps[1][0], offsets[1] / 2048.0f);
    EXPECT_FLOAT_EQ(second.taps[1][1], offsets[1] / 1536.0f);

    // The blur and both targets go before the device, which is a local of this test and is needed
    // to free them.
    blur.destroy();
    horizontal.destroy(device);
    vertical.destroy(device);
}

} // namespace
} // namespace pimoandgrak
