/*
 * Sizes, clears and fills the two bloom targets and draws the final full-screen composite.
 * bloom_layout turns scene size and settings into target sizes and a kernel, bloom_createTargets
 * allocates from that layout, and bloom_run blurs the scene into the horizontal target and that
 * into the vertical one. FancyPostProcess then samples the scene and the vertical target.
 * bloom_run opens its own passes, so it has to finish before the pass that postProcess draws into
 * is begun.
 */
#include "pimoandgrak/drawing/post_effect.h"

#include <cmath>

#include "yl_graphics/binding_set.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_graphics/render_states.h"
#include "yl_graphics/texel_format.h"

namespace pimoandgrak {

yorla::TexelFormat g_tempBufferColorFormat = yorla::TexelFormat::RGBA32_sRGB;

namespace {

// Applies one action to colour, depth and stencil alike. Only alpha is set in the clear colour, so
// a Clear gives opaque black; with DontCare the clear values play no part.
yorla::RenderTargetCommand passCommand(yorla::RenderTargetAction action) {
    yorla::RenderTargetCommand command{};
    for (auto& entry : command.color) {
        entry.action = action;
        entry.clearColor[3] = 1.0f;
    }
    command.depthAction = action;
    command.clearDepth = 1.0f;
    command.stencilAction = action;
    return command;
}

} // namespace

void bloom_createTargets(yorla::GraphicsPlumbing& device, const BloomLayout& layout,
                         yorla::RenderTarget& horizontal, yorla::RenderTarget& vertical) {
    horizontal = yorla::RenderTarget::from(
        device, yorla::RenderTargetDesc::fromColor(layout.horizontal.x, layout.horizontal.y,
                                                   g_tempBufferColorFormat, 1));
    vertical = yorla::RenderTarget::from(
        device,
        yorla::RenderTargetDesc::fromColor(layout.vertical.x, layout.vertical.y, g_tempBufferColorFormat, 1));
    const yorla::RenderTargetCommand clear = passCommand(yorla::RenderTargetAction::Clear);
    for (const yorla::RenderTarget* target : {&horizontal, &vertical}) {
        device.beginPass(target->renderBuffer, clear, target->width, target->height);
        device.endPass();
    }
}

void bloom_run(yorla::GraphicsPlumbing& device, yorla::GaussianBlurPostProcess& blur,
               yorla::TextureHandle scene, int32_t sceneWidth, const yorla::RenderTarget& horizontal,
               const yorla::RenderTarget& vertical) {
    const yorla::RenderTargetCommand dontCare = passCommand(yorla::RenderTargetAction::DontCare);
    device.beginPass(horizontal.renderBuffer, dontCare, horizontal.width, horizontal.height);
    blur.postProcess(scene, sceneWidth, yorla::GaussianBlurPostProcess::Pass::Horizontal);
    device.endPass();
    device.beginPass(vertical.renderBuffer, dontCare, vertical.width, vertical.height);
    // Reads what the first pass wrote, so that pass must have ended and the order cannot be
    // swapped.
    blur.postProcess(horizontal.colorAttachments[0].texture, horizontal.height,
                     yorla::GaussianBlurPostProcess::Pass::Vertical);
    device.endPass();
}

BloomLayout bloom_layout(int32_t sceneWidth, int32_t sceneHeight, const RendererSettings& settings) {
    const float r = settings.bloomResolution;
    // Truncated, not rounded. With a bloomResolution of 0.25 a 1920x1080 scene gives a 480x1080
    // horizontal target and a 480x270 vertical one.
    const int32_t width = int32_t(float(sceneWidth) * r);
    // Tied to the scene width so the glow keeps its relative size at any resolution: a bloomSize
    // of 0.005 at 1920 gives sigma 9.6 and ceil(28.8) = 29 taps.
    const float sigma = settings.bloomSize * float(sceneWidth);
    BloomLayout layout;
    layout.horizontal = {width, sceneHeight};
    layout.vertical = {width, int32_t(float(sceneHeight) * r)};
    layout.kernel = {sigma, int32_t(std::ceil(3.0f * sigma)), 1, true};
    return layout;
}

void FancyPostProcess::create(yorla::GraphicsPlumbing* device, yorla::ShaderHandle shader) {
    const yorla::TexelFormat format = device->getCaps()->backBufferColorFormat;
    // These two formats store values as written, while an sRGB format encodes on write; encoding
    // in the shader there too would do it twice.
    sRGB = format == yorla::TexelFormat::RGBA32 || format == yorla::TexelFormat::BGRA32;
    postShader = shader;
    yorla::FullscreenTriangle::create(
        *device, yorla::FullscreenTriangleDesc{yorla::BlendState::Defaults, 1, shader, "PostEffect"});
}

void FancyPostProcess::destroy() {
    yorla::FullscreenTriangle::destroy();
    postShader = {};
}

void FancyPostProcess::postProcess(yorla::TextureHandle scene, yorla::TextureHandle bloom) {
    yorla::GraphicsPlumbing& gpu = *device;
    gpu.setDebugMarker("PostEffect");
    gpu.applyPipelineState(pipeline);
    yorla::BindingSet bindings;
    bindings.addVertexBuffer(vertexBuffer, 0);
    bindings.addFragmentTexture(scene);
    bindings.addFragmentTexture(bloom);
    gpu.bindResources(bindings);
    gpu.implApplyUniforms(yorla::ShaderStageIndex::Vertex, 0, &matrix, sizeof(matrix));
    // Read at each draw, so changed strength or gamma shows on the next one without a new
    // pipeline; sRGB stays as create found it.
    const PostEffectParams params{g_rendererSettings.postEffectAlpha, g_rendererSettings.gamma,
                                  sRGB ? 1.0f : 0.0f, 0.0f};
    gpu.implApplyUniforms(yorla::ShaderStageIndex::Fragment, 0, &params, sizeof(params));
    gpu.implDraw(0, 3, 1);
    gpu.setDebugMarker(nullptr);
}

} // namespace pimoandgrak
