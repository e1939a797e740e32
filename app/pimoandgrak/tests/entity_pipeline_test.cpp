// The draw-call pipeline of each kind of entity at world start: blending by
// the sprite texture's flag, always for texts, never for an emitter alone;
// culling off for sprites; the outline's shader and texture size.
#include <gtest/gtest.h>

#include <new>

#include "pimoandgrak/drawing/entity_pipeline.h"
#include "render_support/recording_device.h"
#include "world_harness.h"
#include "yl_assets/manifest.h"
#include "yl_graphics/font.h"
#include "yl_graphics/render_states.h"
#include "yl_graphics/shader_loader.h"
#include "yl_graphics/texture.h"

namespace pimoandgrak {
namespace {

using yorla::Entity;
using yorla::TexelFormat;

// The handle values are arbitrary but all differ, from each other and from the texture handles in
// SetUp, so a failed comparison shows which one was picked.
constexpr yorla::ShaderHandle k_spriteShader{0x50001};
constexpr yorla::ShaderHandle k_outlineShader{0x50002};

class EntityPipelineTest : public testing::Test {
protected:
    void SetUp() override {
        // The loader is given its device and registered before the shader record is created,
        // because that record is later released through it.
        shaderLoader.device = &device;
        game.registry.registerAssetLoader(&shaderLoader);
        game.addTexture("tex/plain.png", yorla::TextureHandle{0x60001});
        // The last argument sets the texture's blend flag, the only difference from the plain
        // texture apart from name and handle, so a change in blending between the two sprite cases
        // comes from the flag.
        game.addTexture("tex/premultiplied.png", yorla::TextureHandle{0x60002}, true);
        yorla::ResourceHandle h =
            game.cache.createResource(yorla::Manifest::hashPath("shaders/outline"), yorla::k_shaderAssetType,
                                      sizeof(yorla::ShaderResourceWrapper), 8);
        // The cache hands out raw storage, so the object is constructed in place there. The cache
        // owns the memory and the fixture keeps a plain pointer that must not be deleted.
        shader = new (game.cache.implGetResourceInstance(h, nullptr)) yorla::ShaderResourceWrapper;
        shader->shader = k_outlineShader;
        handles.push_back(h);
        h = game.cache.createResource(yorla::Manifest::hashPath("fonts/a.font"), yorla::Font::k_assetType,
                                      sizeof(yorla::Font), alignof(yorla::Font));
        font = new (game.cache.implGetResourceInstance(h, nullptr)) yorla::Font;
        // These two entries are the width and height that the outlined text case expects back as
        // its outline's texture size, 512 by 256.
        font->textureMetadata[0] = 512;
        font->textureMetadata[1] = 256;
        handles.push_back(h);
    }
    // Runs before the members are destroyed, so the cache and the shader loader are both still
    // alive when the records are released.
    void TearDown() override { game.cache.destroyResources(handles.data(), uint32_t(handles.size())); }
    yorla::PipelineDesc desc(Entity e) {
        // The sprite shader is passed as the default; in the table only the entities with an
        // outline end up with another one.
        return entityPipeline_desc(game.world, e.index(), game.cache, TexelFormat::RGBA32_sRGB,
                                   k_spriteShader);
    }

    // Outlive the cache: the shader record goes back through its loader.
    rendertest::RecordingDevice device;
    yorla::ShaderLoader shaderLoader;
    GameWorld game;
    std::vector<yorla::ResourceHandle> handles;
    yorla::ShaderResourceWrapper* shader = nullptr;
    yorla::Font* font = nullptr;
};

TEST_F(EntityPipelineTest, BlendingCullingAndShaderPerKind) {
    enum Kind {
        PlainSprite,
        PremultipliedSprite,
        NoImage,
        TextOnly,
        EmitterOnly,
        OutlinedSprite,
        OutlinedText
    };
    const struct {
        Kind kind;
        const char* name;
        bool blend;
        yorla::CullMode cull;
        yorla::ShaderHandle shader;
        // Compared only for entities with an Outline, so the zeros in the other rows are never
        // checked.
        int32_t sizeX, sizeY;
    } cases[] = {
        {PlainSprite, "sprite, no blend flag", false, yorla::CullMode::None, k_spriteShader, 0, 0},
        {PremultipliedSprite, "sprite with blend flag", true, yorla::CullMode::None, k_spriteShader, 0, 0},
        {NoImage, "sprite without image", false, yorla::CullMode::None, k_spriteShader, 0, 0},
        {TextOnly, "text", true, yorla::CullMode::Back, k_spriteShader, 0, 0},
        {EmitterOnly, "emitter alone", false, yorla::CullMode::Back, k_spriteShader, 0, 0},
        {OutlinedSprite, "outlined sprite", false, yorla::CullMode::None, k_outlineShader, 64, 32},
        {OutlinedText, "outlined text", true, yorla::CullMode::Back, k_outlineShader, 512, 256},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Entity e = game.create();
        if (k.kind == PlainSprite || k.kind == PremultipliedSprite || k.kind == NoImage ||
            k.kind == OutlinedSprite) {
            Sprite& s = game.add<Sprite>(e);
            // The outlined sprite expects exactly this 64 by 32 as its outline's texture size, so
            // the two must change together.
            s.width = 64;
            s.height = 32;
            // NoImage keeps an unset reference, which must give texture handle 0 and no blending,
            // while culling stays off as for other sprites.
            if (k.kind != NoImage) {
                s.image.set(yorla::Manifest::hashPath(k.kind == PremultipliedSprite ? "tex/premultiplied.png"
                                                                                    : "tex/plain.png"));
            }
        }
        if (k.kind == TextOnly || k.kind == OutlinedText) {
            game.add<Text>(e).font.set(yorla::Manifest::hashPath("fonts/a.font"));
        }
        if (k.kind == EmitterOnly) {
            game.add<ParticleEmitter>(e);
        }
        // The outline is added on top of the sprite or text, which still decides blending and
        // culling; the outline changes only the shader.
        if (k.kind == OutlinedSprite || k.kind == OutlinedText) {
            game.add<Outline>(e).shader.set(yorla::Manifest::hashPath("shaders/outline"));
        }
        // Taken once every component is in place, since the result depends on which ones the
        // entity has.
        const yorla::PipelineDesc d = desc(e);
        const yorla::ColorBlendState& b = d.blendState.attachments[0].blend;
        EXPECT_EQ(b.enabled, k.blend ? 1 : 0);
        // These are factors for premultiplied colour: with additive blending, a source of 0.25 at
        // alpha 0.5 over 0.8 gives 0.25 + 0.8 x 0.5 = 0.65. The factors are left unchecked when
        // blending is off.
        if (k.blend) {
            EXPECT_EQ(b.sourceRGB, yorla::BlendFactor::One);
            EXPECT_EQ(b.destinationRGB, yorla::BlendFactor::OneMinusSourceAlpha);
            EXPECT_EQ(b.sourceAlpha, yorla::BlendFactor::One);
            EXPECT_EQ(b.destinationAlpha, yorla::BlendFactor::Zero);
        }
        EXPECT_EQ(d.rasterizerState.cullMode, k.cull);
        EXPECT_EQ(d.rasterizerState.sampleCount, 1);
        EXPECT_EQ(d.shaderHandle, k.shader);
        EXPECT_EQ(d.blendState.attachments[0].format, TexelFormat::RGBA32_sRGB);
        EXPECT_EQ(d.blendState.depthFormat, TexelFormat::None);
        // Always passing the comparison and never writing depth, with no depth format, leaves draw
        // order alone to decide what covers what.
        EXPECT_EQ(d.depthStencilState.depthCompare, yorla::CompareFunc::Always);
        EXPECT_EQ(d.depthStencilState.depthWriteEnabled, 0);
        if (const Outline* o = game.get<Outline>(e)) {
            EXPECT_EQ(o->textureSize.x, k.sizeX);
            EXPECT_EQ(o->textureSize.y, k.sizeY);
        }
        if (const Sprite* s = game.get<Sprite>(e)) { // resolved at world start
            // OutlinedSprite falls through to the last value, as it uses the plain texture.
            const uint32_t expected = k.kind == NoImage               ? 0
                                      : k.kind == PremultipliedSprite ? 0x60002
                                                                      : 0x60001;
            EXPECT_EQ(s->texture.value, expected);
        }
    }
}

} // namespace
} // namespace pimoandgrak
