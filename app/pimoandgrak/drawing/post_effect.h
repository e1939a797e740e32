// The level's post effect and the bloom geometry around it: bloom targets at
// a fraction of the scene, the blur kernel from the scene width, and a
// full-screen pass whose shader comes from the level and combines the scene,
// the bloom image, a strength and a gamma. Main thread only.
#pragma once

#include <cstdint>

#include "pimoandgrak/program/settings_types.h"
#include "yl_core/yl_math_types.h"
#include "yl_graphics/fullscreen_triangle.h"
#include "yl_graphics/gpu_handle.h"
#include "yl_graphics/rendertarget.h"
#include "yl_graphics/texel_format.h"
#include "yl_render/gauss_kernel.h"
#include "yl_render/postprocess.h"

namespace yorla {
class GraphicsPlumbing;
}

namespace pimoandgrak {

// The colour format of the game's intermediate targets (bloom, video).
extern yorla::TexelFormat g_tempBufferColorFormat;

// Before the first resize.
constexpr yorla::GaussKernel k_initialBloomKernel{3.0f, 3, 1, true};

struct BloomLayout {
    yorla::IntVec2 horizontal; // (trunc(W r), H)
    yorla::IntVec2 vertical;   // (trunc(W r), trunc(H r))
    yorla::GaussKernel kernel; // sigma = bloomSize W, taps = ceil(3 sigma), divisor 1, linear
};

// From the scene size and the bloom resolution and size settings.
BloomLayout bloom_layout(int32_t sceneWidth, int32_t sceneHeight, const RendererSettings& settings);

// Both bloom targets in g_tempBufferColorFormat at the layout's sizes,
// cleared once to black so that a post effect drawn before any bloom pass
// reads black rather than whatever the memory held.
void bloom_createTargets(yorla::GraphicsPlumbing& device, const BloomLayout& layout,
                         yorla::RenderTarget& horizontal, yorla::RenderTarget& vertical);
// The horizontal blur of the scene into the horizontal target (divisor the
// scene width), then the vertical blur of that into the vertical target
// (divisor its height); neither pass loads or clears its target.
void bloom_run(yorla::GraphicsPlumbing& device, yorla::GaussianBlurPostProcess& blur,
               yorla::TextureHandle scene, int32_t sceneWidth, const yorla::RenderTarget& horizontal,
               const yorla::RenderTarget& vertical);

// The fragment block: strength, gamma, 1 when the shader must encode sRGB, 0.
struct PostEffectParams {
    float alpha;
    float gamma;
    float encodeSRGB;
    float reserved;
};
static_assert(sizeof(PostEffectParams) == 16);

class FancyPostProcess : public yorla::FullscreenTriangle {
public:
    // Keeps the shader, reads whether the back buffer (format 4 or 6) needs
    // the shader to encode sRGB, and builds the "PostEffect" pipeline without
    // blending.
    void create(yorla::GraphicsPlumbing* device, yorla::ShaderHandle shader);
    // The pipeline, and this user's share of the shared buffer and shader.
    void destroy();
    // One full-screen draw into the open pass: textures 0 scene and 1 bloom,
    // the triangle's matrix and the block from the current settings.
    void postProcess(yorla::TextureHandle scene, yorla::TextureHandle bloom);

    yorla::ShaderHandle postShader;
    bool sRGB = false;
};

} // namespace pimoandgrak
