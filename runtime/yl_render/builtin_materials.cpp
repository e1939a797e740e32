/*
 * Fills the caller's pipeline descriptions with the render states and shader program of each
 * ready-made material. The unlit, sprite, text and outline materials form a chain: each implBuild
 * runs its base first and then overrides states or the program, so the order of those calls
 * matters. The blit material also lists uniform records that point into the material itself, while
 * the brightness material applies its uniforms in its own bind. Setters only store values and do
 * not rebuild anything.
 */
#include "yl_render/builtin_materials.h"

#include "yl_core/yl_math.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_render/builtin_material_internal.h"

namespace yorla {

namespace {

// Affects attachment 0 only and leaves the alpha factors as the caller set them.
void blendRGB(const Material::MaterialDesc& desc, BlendFactor source, BlendFactor destination) {
    ColorBlendState& blend = desc.blend->attachments[0].blend;
    blend.enabled = 1;
    blend.sourceRGB = source;
    blend.destinationRGB = destination;
}

void noDepthTest(const Material::MaterialDesc& desc) {
    desc.depthStencil->depthCompare = CompareFunc::Always;
    desc.depthStencil->depthWriteEnabled = 0;
}

} // namespace

UnlitMaterial::UnlitMaterial() = default;

UnlitMaterial::UnlitMaterial(Texture* texture) : texture(texture) {}

void UnlitMaterial::setTexture(Texture* value) {
    texture.assign(value);
}

void UnlitMaterial::setSourceBlendFactor(BlendFactor factor) {
    sourceBlendFactor = factor;
}

void UnlitMaterial::setDestinationBlendFactor(BlendFactor factor) {
    destinationBlendFactor = factor;
}

void UnlitMaterial::implBuild(const MaterialDesc& desc) const {
    // One and Zero would simply overwrite the target, so that pair counts as "not set" and lets
    // the texture decide. Explicit factors win over premultiplied alpha.
    if (sourceBlendFactor != BlendFactor::One || destinationBlendFactor != BlendFactor::Zero) {
        blendRGB(desc, sourceBlendFactor, destinationBlendFactor);
    } else if (texture && texture->metadata.premultipliedAlpha != 0) {
        blendRGB(desc, BlendFactor::One, BlendFactor::OneMinusSourceAlpha);
    }
    builtinMaterial_writeProgram(*desc.shader, BuiltinProgram::Unlit, desc.caps->plumbingType);
}

SpriteMaterial::SpriteMaterial() = default;

SpriteMaterial::SpriteMaterial(Texture* texture) : UnlitMaterial(texture) {}

void SpriteMaterial::implBuild(const MaterialDesc& desc) const {
    UnlitMaterial::implBuild(desc);
    desc.raster->cullMode = CullMode::None;
    // Unlike noDepthTest, this leaves the caller's depth write setting alone.
    desc.depthStencil->depthCompare = CompareFunc::Always;
}

TextMaterial::TextMaterial() {
    // A destination other than Zero makes the unlit build blend even when no texture is set.
    destinationBlendFactor = BlendFactor::OneMinusSourceAlpha;
}

void TextMaterial::implBuild(const MaterialDesc& desc) const {
    SpriteMaterial::implBuild(desc);
    // Replaces the unlit program that the base build has just written.
    builtinMaterial_writeProgram(*desc.shader, BuiltinProgram::Text, desc.caps->plumbingType);
}

OutlineMaterial::OutlineMaterial() = default;

void OutlineMaterial::setOutlineColor(float r, float g, float b, float a) {
    outlineColor[0] = r;
    outlineColor[1] = g;
    outlineColor[2] = b;
    outlineColor[3] = a;
}

void OutlineMaterial::implBuild(const MaterialDesc& desc) const {
    SpriteMaterial::implBuild(desc);
    builtinMaterial_writeProgram(*desc.shader, BuiltinProgram::Outline, desc.caps->plumbingType);
}

BlitMaterial::BlitMaterial() {
    vertexParams.matrix = Matrix4x4_Identity;
}

void BlitMaterial::setTexture(Texture* value) {
    texture.assign(value);
}

void BlitMaterial::setDownsamplingEnabled(bool enabled) {
    downsamplingEnabled = enabled;
    if (enabled) {
        // The source size must be set before this call: a width of 1920 gives 1/1920, and a later
        // size change is not picked up until the next enabling call.
        vertexParams.texelSize[0] = sourceWidth != 0 ? 1.0f / float(sourceWidth) : 0.0f;
        vertexParams.texelSize[1] = sourceHeight != 0 ? 1.0f / float(sourceHeight) : 0.0f;
    }
}

void BlitMaterial::implBuild(const MaterialDesc& desc) const {
    noDepthTest(desc);
    // build2 gives no list: the program alone is stated.
    UniformList* uniforms = desc.uniforms;
    if (uniforms) {
        // Starts the list afresh, so records from the caller or an earlier build are dropped.
        uniforms->count = 0;
    }
    GraphicsPlumbingType type = desc.caps->plumbingType;
    if (downsamplingEnabled) {
        builtinMaterial_writeProgram(*desc.shader, BuiltinProgram::BlitDownsample, type);
        if (uniforms) {
            // The record keeps the address, so the material must outlive its use and stay in
            // place. The 80 bytes are the 64-byte matrix and the 16-byte texel size.
            uniforms->entries[uniforms->count++] = {&vertexParams, 80, ShaderStageIndex::Vertex, 0};
        }
        return;
    }
    // Sample counts 0 and 1 both mean a plain blit. When downsampling is enabled, the sample count
    // is not looked at.
    builtinMaterial_writeProgram(*desc.shader, sampleCount < 2 ? BuiltinProgram::Blit : BuiltinProgram::BlitMultisample,
                                 type);
    if (uniforms) {
        // Only the matrix is passed, as this program's vertex block has four elements, not five.
        uniforms->entries[uniforms->count++] = {&vertexParams.matrix, 64, ShaderStageIndex::Vertex, 0};
        uniforms->entries[uniforms->count++] = {fragmentParams, 16, ShaderStageIndex::Fragment, 0};
    }
}

BrightnessMaterial::BrightnessMaterial() : matrix(Matrix4x4_Identity) {}

void BrightnessMaterial::bind(const BindingSet& bindings) const {
    plumbing->applyPipelineState(pipeline);
    plumbing->bindResources(bindings);
    // The build lists no uniform records, so both blocks are passed here; changed parameters take
    // effect at the next bind without a rebuild.
    plumbing->implApplyUniforms(ShaderStageIndex::Vertex, 0, &matrix, 64);
    plumbing->implApplyUniforms(ShaderStageIndex::Fragment, 0, &fragmentParams, 16);
}

void BrightnessMaterial::implBuild(const MaterialDesc& desc) const {
    noDepthTest(desc);
    builtinMaterial_writeProgram(*desc.shader, BuiltinProgram::Brightness, desc.caps->plumbingType);
}

ParticleMaterial::ParticleMaterial() = default;

void ParticleMaterial::setTexture(Texture* value) {
    texture.assign(value);
}

void ParticleMaterial::setBlendingMode(BlendingMode mode) {
    if (mode != blendingMode) {
        blendingMode = mode;
    }
}

void ParticleMaterial::setRenderingMode(RenderingMode mode) {
    if (mode != renderingMode) {
        renderingMode = mode;
    }
}

void ParticleMaterial::setLengthScale(float scale) {
    if (scale != lengthScale) {
        lengthScale = scale;
    }
}

void outlineMaterial_setup(ShaderDesc& shader, PipelineDesc& pipeline, GraphicsPlumbingType type) {
    builtinMaterial_writeProgram(shader, BuiltinProgram::Outline, type);
    // Blending is set unconditionally here, whereas an OutlineMaterial with default factors blends
    // only if its texture is premultiplied.
    pipeline.cullMode(CullMode::None).depthCompare(CompareFunc::Always).blendRGB(BlendFactor::One,
                                                                                 BlendFactor::OneMinusSourceAlpha);
}

} // namespace yorla
