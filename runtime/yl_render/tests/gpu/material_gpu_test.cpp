// The built-in materials' programs drawn on the GPU, headless: one
// full-target quad per program into a small target, read back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render_support/gpu_fixture.h"
#include "yl_core/yl_math.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_render/builtin_materials.h"

using namespace yorla;
using rendertest::GpuFixture;
using rendertest::Rgba;

namespace {

constexpr Rgba k_black{0, 0, 0, 255};
constexpr Rgba k_clear{0, 0, 0, 0};

class MaterialGpu : public GpuFixture {
protected:
    void TearDown() override {
        for (BufferHandle buffer : m_buffers) {
            m_backEnd.implDestroyBuffers(&buffer, 1);
        }
        for (TextureHandle texture : m_textures) {
            m_backEnd.implDestroyTexture(texture);
        }
        GpuFixture::TearDown();
    }

    // A width x height texture of the RGBA bytes, sampled nearest.
    TextureHandle texture(int width, int height, const std::vector<uint8_t>& rgba) {
        TextureHandle handle = m_backEnd.implCreateTexture(
            TextureDesc::fromPixels(rgba.data(), rgba.size(), width, height, TexelFormat::RGBA32)
                .filter(SamplerFilter::Nearest, SamplerFilter::Nearest));
        m_textures.push_back(handle);
        return handle;
    }

    // Two triangles over the whole target, (u, v) = (0, 0) at the bottom left
    // (the programs sample at (u, 1 - v), so the texture's top row lands at
    // the top); `color` adds a vertex colour between position and coordinate.
    BindingSet quad(TextureHandle sampled, const float* color = nullptr) {
        const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
        std::vector<float> vertices;
        for (const auto& c : corners) {
            vertices.insert(vertices.end(), {c[0], c[1]});
            if (color) {
                vertices.insert(vertices.end(), color, color + 4);
            }
            vertices.insert(vertices.end(), {(c[0] + 1) / 2, (c[1] + 1) / 2});
        }
        uint32_t stride = color ? 32 : 16;
        BufferDesc desc(DisplayBufferType::Vertex, DisplayBufferUsage::Immutable,
                        uint32_t(vertices.size() * sizeof(float)), vertices.data(), stride);
        BufferHandle buffer;
        m_backEnd.implCreateBuffers(&desc, 1, &buffer);
        m_buffers.push_back(buffer);
        BindingSet bindings = BindingSet::fromVertexBuffer(buffer);
        bindings.addFragmentTexture(sampled);
        return bindings;
    }

    // Builds the material over a pipeline into the target's format (no
    // culling, no depth) and makes its device objects, which must link.
    void prepare(Material& material, bool withColor = false) {
        PipelineDesc pipeline;
        pipeline.attribute(VertexAttributeFormat::Float2);
        if (withColor) {
            pipeline.attribute(VertexAttributeFormat::Float4);
        }
        pipeline.attribute(VertexAttributeFormat::Float2)
            .cullMode(CullMode::None)
            .depthCompare(CompareFunc::Always)
            .depthWriteEnabled(false)
            .blendFormat(TexelFormat::RGBA32, TexelFormat::None);
        ShaderDesc shader{};
        material.build(pipeline, shader, *m_backEnd.getCaps());
        material.createResources(&m_backEnd);
        EXPECT_EQ(state(GraphicsResourceType::Shader, material.shader.value), GraphicsResourceState::Ready);
        EXPECT_EQ(state(GraphicsResourceType::Pipeline, material.pipeline.value), GraphicsResourceState::Ready);
    }

    // One pass cleared to `clear`: `bind` binds and applies uniforms, then
    // the quad is drawn and the target read back.
    template <class Bind> std::vector<Rgba> drawQuad(const Target& target, Rgba clear, Bind bind) {
        beginPass(target, clear);
        bind();
        m_backEnd.implDraw(0, 6, 1);
        endFrame();
        return read(target);
    }

    void applyMatrix() {
        m_backEnd.implApplyUniforms(ShaderStageIndex::Vertex, 0, &Matrix4x4_Identity, 64);
    }

    std::vector<BufferHandle> m_buffers;
    std::vector<TextureHandle> m_textures;
};

TEST_F(MaterialGpu, UnlitTintsWhite) {
    UnlitMaterial material;
    prepare(material);
    Target target = renderTarget(5, 5);
    BindingSet bindings = quad(texture(1, 1, {255, 255, 255, 255}));
    std::vector<Rgba> pixels = drawQuad(target, k_black, [&] {
        material.bind(&m_backEnd, bindings);
        applyMatrix();
        const float tint[4] = {1.0f, 0.5f, 0.25f, 1.0f};
        m_backEnd.implApplyUniforms(ShaderStageIndex::Fragment, 0, tint, 16);
    });
    EXPECT_EQ(mismatches(pixels, target, [](int, int) { return Rgba{255, 128, 64, 255}; }), "");
}

// Coverage is the red channel, squared: 0.5 gives a quarter.
TEST_F(MaterialGpu, TextSquaresTheCoverage) {
    TextMaterial material;
    prepare(material, true);
    Target target = renderTarget(5, 5);
    const float white[4] = {1, 1, 1, 1};
    BindingSet bindings = quad(texture(1, 1, {128, 0, 0, 255}), white);
    std::vector<Rgba> pixels = drawQuad(target, k_clear, [&] {
        material.bind(&m_backEnd, bindings);
        float params[20];
        memcpy(params, &Matrix4x4_Identity, 64);
        memcpy(params + 16, white, 16);
        m_backEnd.implApplyUniforms(ShaderStageIndex::Vertex, 0, params, 80);
    });
    EXPECT_EQ(mismatches(pixels, target, [](int, int) { return Rgba{64, 64, 64, 64}; }), "");
}

// One opaque white texel in the middle of a 5 x 5 texture, width 1: the
// texel stays white, its eight neighbours take the red outline, the rest
// stays uncovered.
TEST_F(MaterialGpu, OutlineRingsTheOpaqueTexel) {
    OutlineMaterial material;
    prepare(material);
    Target target = renderTarget(5, 5);
    std::vector<uint8_t> texels(5 * 5 * 4, 0);
    memset(&texels[(2 * 5 + 2) * 4], 255, 4);
    BindingSet bindings = quad(texture(5, 5, texels));
    std::vector<Rgba> pixels = drawQuad(target, k_black, [&] {
        material.bind(&m_backEnd, bindings);
        applyMatrix();
        const float params[8] = {1, 0, 0, 1, 1, 5, 5, 0};
        const float tint[4] = {1, 1, 1, 1};
        m_backEnd.implApplyUniforms(ShaderStageIndex::Fragment, 0, params, 32);
        m_backEnd.implApplyUniforms(ShaderStageIndex::Fragment, 1, tint, 16);
    });
    EXPECT_EQ(mismatches(pixels, target,
                         [](int x, int y) {
                             if (x == 2 && y == 2) {
                                 return Rgba{255, 255, 255, 255};
                             }
                             bool ring = x >= 1 && x <= 3 && y >= 1 && y <= 3;
                             return ring ? Rgba{255, 0, 0, 255} : k_clear;
                         }),
              "");
}

// With the gamma switch on, 128 is encoded from linear to sRGB: 188.
TEST_F(MaterialGpu, BlitEncodesToSRGBWhenAsked) {
    BlitMaterial material;
    material.fragmentParams[0] = 1.0f;
    prepare(material);
    Target target = renderTarget(5, 5);
    BindingSet bindings = quad(texture(1, 1, {128, 128, 128, 255}));
    std::vector<Rgba> pixels = drawQuad(target, k_clear, [&] { material.bind(&m_backEnd, bindings); });
    EXPECT_EQ(mismatches(pixels, target, [](int, int) { return Rgba{188, 188, 188, 255}; }), "");
}

// A 2 x 2 checker of black and white averages to mid grey.
TEST_F(MaterialGpu, DownsampleAveragesFourTexels) {
    BlitMaterial material;
    material.sourceWidth = 2;
    material.sourceHeight = 2;
    material.setDownsamplingEnabled(true);
    prepare(material);
    Target target = renderTarget(1, 1);
    BindingSet bindings =
        quad(texture(2, 2, {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255}));
    std::vector<Rgba> pixels = drawQuad(target, k_clear, [&] {
        material.bind(&m_backEnd, bindings);
    });
    EXPECT_EQ(mismatches(pixels, target, [](int, int) { return Rgba{128, 128, 128, 255}; }), "");
}

// 0.5 + 0.25 at gamma 1 is 0.75; alpha is the luma of that grey.
TEST_F(MaterialGpu, BrightnessAddsThenAppliesGamma) {
    BrightnessMaterial material;
    material.fragmentParams.brightness = 0.25f;
    prepare(material);
    Target target = renderTarget(5, 5);
    BindingSet bindings = quad(texture(1, 1, {128, 128, 128, 255}));
    std::vector<Rgba> pixels = drawQuad(target, k_clear, [&] {
        material.bind(bindings);
    });
    EXPECT_EQ(mismatches(pixels, target, [](int, int) { return Rgba{192, 192, 192, 192}; }), "");
}

// The back end binds a texture's resolved copy for sampling, never its
// multisample storage, so the program is only built and linked here.
TEST_F(MaterialGpu, MultisampleBlitLinks) {
    BlitMaterial material;
    material.sampleCount = 4;
    prepare(material);
}

} // namespace
