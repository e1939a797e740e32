// The sprite batch and scrolling text on the GPU back end, headless: sprites
// of two textures land where their corners put them and blend one /
// one-minus-source-alpha over the cleared target, and a scrolling text
// renders upright into its own texture and moves with the scroll offset.
#include <vector>

#include "render_support/gpu_fixture.h"
#include "yl_assets/resource_cache.h"
#include "yl_graphics/font.h"
#include "yl_render/spritebatch.h"
#include "yl_render/textscroll.h"

using namespace yorla;
using rendertest::GpuFixture;

namespace {

using Rgba = rendertest::Rgba;
constexpr Rgba k_red{255, 0, 0, 255}, k_green{0, 255, 0, 255}, k_blue{0, 0, 255, 255}, k_clear{0, 0, 0, 0};

TEST_F(GpuFixture, SpritesOfTwoTexturesLandAndBlend) {
    const std::vector<Rgba> red(4, k_red), green(4, k_green);
    const TextureHandle redTexture =
        m_backEnd.implCreateTexture(TextureDesc::fromPixels(red.data(), 16, 2, 2, TexelFormat::RGBA32));
    const TextureHandle greenTexture =
        m_backEnd.implCreateTexture(TextureDesc::fromPixels(green.data(), 16, 2, 2, TexelFormat::RGBA32));

    SpriteBatchDesc desc;
    desc.maxSprites = 16;
    desc.colorFormat = TexelFormat::RGBA32;
    desc.depthFormat = TexelFormat::None;
    SpriteBatch batch;
    batch.init(desc, &m_backEnd);
    EXPECT_EQ(state(GraphicsResourceType::Pipeline, batch.pipeline.value), GraphicsResourceState::Ready);

    // Corner 0 at (x, y) is the lower-left in this y-down view: each sprite
    // covers [x, x + 8) x [y - 8, y).
    const Color4 opaque{1, 1, 1, 1}, half{1, 1, 1, 0.5f};
    batch.add(SpriteInstance{4, 12, 8, 8, 0, 1, 1, 0, opaque, 0}, redTexture);
    batch.add(SpriteInstance{16, 12, 8, 8, 0, 1, 1, 0, half, 0}, greenTexture);
    batch.add(SpriteInstance{4, 28, 8, 8, 0, 1, 1, 0, opaque, 0}, redTexture);

    Target target = renderTarget(32, 32);
    beginPass(target, k_blue);
    const Matrix4x4 view{{2.0f / 32, 0, 0, 0, 0, -2.0f / 32, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1}};
    batch.draw(view);
    endFrame();
    std::vector<Rgba> pixels = read(target);
    batch.shutdown();
    m_backEnd.implDestroyTexture(redTexture);
    m_backEnd.implDestroyTexture(greenTexture);

    // Half-covered green: source (0, 0.5, 0, 0.5) premultiplied plus half the
    // blue; alpha takes the source's.
    const Rgba blend{0, 128, 127, 128};
    EXPECT_EQ(mismatches(pixels, target,
                         [&](int x, int y) {
                             if (x >= 4 && x < 12 && ((y >= 4 && y < 12) || (y >= 20 && y < 28))) {
                                 return k_red;
                             }
                             if (x >= 16 && x < 24 && y >= 4 && y < 12) {
                                 return blend;
                             }
                             return k_blue;
                         }),
              "");
}

// Glyph A is red with a blue top row, B green, on an 8 x 4 atlas; at size 8
// over entries of size 4 each glyph is 8 x 8, anchored at the bottom left.
TEST_F(GpuFixture, TextScrollRendersIntoItsTextureAndScrolls) {
    std::vector<Rgba> atlas(32);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            atlas[size_t(y * 8 + x)] = x < 4 ? (y == 0 ? k_blue : k_red) : k_green;
        }
    }
    ResourceCache cache(nullptr, nullptr, nullptr);
    ResourceHandle fontHandle =
        cache.createResource(AssetID::fromPath("two.font"), Font::k_assetType, sizeof(Font), 8);
    Font* font = new (cache.getResourceDataTypeChecked(fontHandle, Font::k_assetType)) Font();
    font->ascent = 4;
    font->descent = 0;
    font->texture = m_backEnd.implCreateTexture(
        TextureDesc::fromPixels(atlas.data(), atlas.size() * 4, 8, 4, TexelFormat::RGBA32)
            .filter(SamplerFilter::Nearest, SamplerFilter::Nearest));
    font->addCharacters(4, "AB", nullptr);
    font->addGlyph('A', 4, FontGlyph{0.0f, 1.0f, 0.5f, 0.0f, 4, 4, 0.0f, -4.0f, 4.0f});
    font->addGlyph('B', 4, FontGlyph{0.5f, 1.0f, 1.0f, 0.0f, 4, 4, 0.0f, -4.0f, 6.0f});

    TextScroll scroller;
    scroller.init(64, 32, &m_backEnd, &cache);
    EXPECT_EQ(state(GraphicsResourceType::RenderBuffer, scroller.renderBuffer.value),
              GraphicsResourceState::Ready);
    TextDesc desc;
    desc.size = 8;
    desc.letterSpacing = 4.0f;
    desc.anchor = TextAnchor::BottomLeft;
    SpriteBatchCharacterCallback callback(*font, nullptr);
    scroller.build(StringView("AB"), desc, fontHandle, callback);
    scroller.speed = 8.0f;

    // Layout x 0..8 (A) and 12..20 (B) moved right by half the width; y 0..8
    // up from the bottom edge, raised by the offset.
    const Target target{scroller.texture, scroller.renderBuffer, 64, 32};
    auto expected = [](int offset) {
        return [offset](int x, int y) {
            const int top = 32 - 8 - offset;
            if (y < top || y >= top + 8) {
                return k_clear;
            }
            if (x >= 32 && x < 40) {
                return y < top + 2 ? k_blue : k_red;
            }
            return x >= 44 && x < 52 ? k_green : k_clear;
        };
    };
    for (int offset : {0, 8}) {
        scroller.scroll(offset * 125000);
        scroller.draw();
        m_backEnd.commitFrame();
        std::vector<Rgba> pixels = read(target);
        EXPECT_EQ(mismatches(pixels, target, expected(offset)), "") << "offset " << offset;
    }

    scroller.shutdown();
    m_backEnd.implDestroyTexture(font->texture);
    font->texture = {};
    cache.destroyResources(&fontHandle, 1);
}

} // namespace
