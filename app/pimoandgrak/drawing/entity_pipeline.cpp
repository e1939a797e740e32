/*
 * Builds the pipeline description for one entity from the components in its slot. The common state
 * is set first, then blending, culling and the shader are adjusted to what the slot holds. Besides
 * returning the description, the work writes to the world: it resolves the sprite's texture and
 * fills in the outline's texture size.
 */
#include "pimoandgrak/drawing/entity_pipeline.h"

#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/sprite_texture.h"
#include "yl_graphics/font.h"
#include "yl_graphics/render_states.h"
#include "yl_graphics/shader_loader.h"

namespace pimoandgrak {

void entityPipeline_prepare(yorla::PipelineDesc& desc, yorla::TexelFormat sceneFormat) {
    desc.blend(yorla::BlendState::from(sceneFormat, 1, yorla::TexelFormat::None));
    desc.depthCompare(yorla::CompareFunc::Always);
    desc.depthWriteEnabled(false);
}

void entityPipeline_premultiplied(yorla::PipelineDesc& desc) {
    // Edits the first attachment in place, so entityPipeline_prepare must have set up the blend
    // state beforehand.
    yorla::ColorBlendState& b = desc.blendState.attachments[0].blend;
    b.enabled = 1;
    b.sourceRGB = yorla::BlendFactor::One;
    b.destinationRGB = yorla::BlendFactor::OneMinusSourceAlpha;
    b.sourceAlpha = yorla::BlendFactor::One;
    // The written alpha is the source's alone: 0.5 drawn over 1 leaves 0.5.
    b.destinationAlpha = yorla::BlendFactor::Zero;
}

yorla::PipelineDesc entityPipeline_desc(const yorla::entity::World& world, uint32_t slot,
                                        const yorla::ResourceCache& cache, yorla::TexelFormat sceneFormat,
                                        yorla::ShaderHandle spriteShader) {
    yorla::PipelineDesc desc;
    entityPipeline_prepare(desc, sceneFormat);
    desc.numSamples(1);
    Sprite* sprite = hasComponent<Sprite>(world, slot);
    const Text* text = hasComponent<Text>(world, slot);
    // A sprite with image 0 has no texture to resolve and so asks for no blending.
    if (sprite && sprite->image.get().value != 0) {
        bool blend = false;
        sprite_updateTexture(sprite, cache, &blend);
        if (blend) {
            entityPipeline_premultiplied(desc);
        }
    }
    if (text) {
        entityPipeline_premultiplied(desc);
    }
    if (sprite) {
        desc.cullMode(yorla::CullMode::None);
    }
    desc.shader(spriteShader);
    if (Outline* outline = hasComponent<Outline>(world, slot)) {
        // The sprite's size wins when the slot holds both a sprite and a text.
        if (sprite) {
            outline->textureSize = {sprite->width, sprite->height};
        } else if (text) {
            const auto* font = static_cast<const yorla::Font*>(
                cache.lookupDataTypeChecked(text->font.get(), yorla::Font::k_assetType));
            // Until the font is loaded, the outline keeps the texture size it had.
            if (font) {
                outline->textureSize = {int32_t(font->textureMetadata[0]), int32_t(font->textureMetadata[1])};
            }
        }
        const auto* shader = static_cast<const yorla::ShaderResourceWrapper*>(
            cache.lookupDataTypeChecked(outline->shader.get(), yorla::k_shaderAssetType));
        // Replaces the sprite shader even when the outline's shader is not loaded; the handle is
        // then null, with no fallback.
        desc.shader(shader ? shader->shader : yorla::ShaderHandle{});
    }
    return desc;
}

} // namespace pimoandgrak
