// Ready-made materials: each writes its built-in shader program and render
// states into the caller's descriptions at build. None binds textures: they
// come with the binding set given to bind. Parameters read at build (blend
// factors, texture, downsampling, sample count) take effect at the next
// build; those behind uniform records are read by the device at every bind.
#pragma once

#include <cstdint>

#include "yl_core/yl_math_types.h"
#include "yl_graphics/texture.h"
#include "yl_render/material.h"
#include "yl_render/ref_ptr.h"

namespace yorla {

// A textured surface tinted by a colour, without lighting.
class UnlitMaterial : public Material {
public:
    UnlitMaterial();
    explicit UnlitMaterial(Texture* texture);

    void setTexture(Texture* texture);
    void setSourceBlendFactor(BlendFactor factor);
    void setDestinationBlendFactor(BlendFactor factor);

    RefPtr<Texture> texture;
    BlendFactor sourceBlendFactor = BlendFactor::One;
    BlendFactor destinationBlendFactor = BlendFactor::Zero;

protected:
    // Factors other than one/zero blend with them (RGB only); else a texture
    // with premultiplied alpha blends one / one minus source alpha; else the
    // caller's blending stays. The "unlit" program; depth and cull untouched.
    void implBuild(const MaterialDesc& desc) const override;
};

// The unlit material for 2D sprites: no culling, no depth test.
class SpriteMaterial : public UnlitMaterial {
public:
    SpriteMaterial();
    explicit SpriteMaterial(Texture* texture);

protected:
    void implBuild(const MaterialDesc& desc) const override;
};

// Glyph quads with vertex colours; blends one / one minus source alpha.
class TextMaterial : public SpriteMaterial {
public:
    TextMaterial();

protected:
    void implBuild(const MaterialDesc& desc) const override;
};

// A sprite with a coloured outline around its opaque pixels. Its fragment
// parameters (outline colour; width, texture size) go to fragment slot 0 and
// the tint to slot 1; the caller applies both.
class OutlineMaterial : public SpriteMaterial {
public:
    OutlineMaterial();

    void setOutlineColor(float r, float g, float b, float a);

    float outlineColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float unused = 0.0f;

protected:
    void implBuild(const MaterialDesc& desc) const override;
};

// Copies a texture to a target: "blit" (with the gamma switch in the first
// fragment float), "blit_multisample" from 2 samples up (the first fragment
// float then holds the sample count), or "blit_downsample" (2 x 2 box).
class BlitMaterial : public Material {
public:
    struct VertexParams {
        Matrix4x4 matrix;
        float texelSize[4]; // 1 / width, 1 / height when downsampling
    };

    BlitMaterial();

    void setTexture(Texture* texture);
    // When enabled, also sets the texel size from the source size (0 for a
    // dimension of 0); z and w are left alone.
    void setDownsamplingEnabled(bool enabled);

    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
    int32_t sampleCount = 0;
    VertexParams vertexParams{};
    float fragmentParams[4] = {};
    RefPtr<Texture> texture;
    bool downsamplingEnabled = false;

protected:
    // Depth test off; the program by the mode, and its uniform records (only
    // when build gives a list). Blending and culling untouched.
    void implBuild(const MaterialDesc& desc) const override;
};

static_assert(sizeof(BlitMaterial::VertexParams) == 80);

// Gamma and brightness adjustment; alpha becomes the luma.
class BrightnessMaterial : public Material {
public:
    struct FragmentParams {
        float gamma = 1.0f;
        float brightness = 0.0f;
        float spare[2] = {};
    };

    BrightnessMaterial();

    // Its own binding after createResources: the pipeline, the set, the
    // matrix (vertex slot 0) and the parameters (fragment slot 0).
    void bind(const BindingSet& bindings) const;

    FragmentParams fragmentParams;
    Matrix4x4 matrix;

protected:
    // Depth test off, the "brightness" program, no uniform records.
    void implBuild(const MaterialDesc& desc) const override;
};

static_assert(sizeof(BrightnessMaterial::FragmentParams) == 16);

// Texture and modes for particles; no GPU state of its own (the base build).
class ParticleMaterial : public Material {
public:
    // The engine stores the modes and reads neither.
    enum class BlendingMode : uint32_t {};
    enum class RenderingMode : uint32_t {};

    ParticleMaterial();

    void setTexture(Texture* texture);
    // Each stores the value only when it differs from the stored one.
    void setBlendingMode(BlendingMode mode);
    void setRenderingMode(RenderingMode mode);
    void setLengthScale(float scale);

    RefPtr<Texture> texture;
    BlendingMode blendingMode = BlendingMode(2);
    RenderingMode renderingMode = RenderingMode(0);
    float lengthScale = 1.0f;
};

// The outline program without a material: no culling, no depth test, and
// attachment 0 blending one / one minus source alpha.
void outlineMaterial_setup(ShaderDesc& shader, PipelineDesc& pipeline, GraphicsPlumbingType type);

} // namespace yorla
