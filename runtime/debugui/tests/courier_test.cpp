// The built-in monospace font on the recording device: the atlas texture, the
// glyph table, the registered resource and its release.
#include <algorithm>
#include <cfloat>
#include <cstring>

#include <gtest/gtest.h>

#include "debugui/courier.h"
#include "render_support/recording_device.h"
#include "yl_assets/manifest.h"
#include "yl_assets/resource_cache.h"
#include "yl_graphics/font.h"
#include "yl_graphics/texture.h"

namespace {

using namespace yorla;

// Gives each test a newly created font on its own recording device and cache. A test that destroys
// the font itself must set the pointer to null, or TearDown would destroy it again.
class CourierTest : public testing::Test {
protected:
    void SetUp() override {
        font = debugUI_createCourierFont(cache, device);
        // A fatal failure here skips the test body, but TearDown still runs, which is why it tests
        // for null.
        ASSERT_NE(font, nullptr);
    }
    void TearDown() override {
        if (font) {
            debugUI_destroyCourierFont(font, cache);
        }
    }

    // The atlas texels of the glyph of a character, from the texture as the device received it.
    std::vector<uint8_t> cell(int character) const {
        const std::vector<uint8_t>& texels = device.textures.at(0).content;
        // Cells start at character 32 and run 21 to a row, each 12 by 22 texels. 'A' (65) is glyph
        // 33, so its cell begins at x = 12 * 12 = 144 and y = 1 * 22 = 22.
        int glyph = character - 32;
        int x0 = (glyph % 21) * 12;
        int y0 = (glyph / 21) * 22;
        std::vector<uint8_t> out;
        for (int y = y0; y < y0 + 22; ++y) {
            out.insert(out.end(), texels.begin() + y * 256 + x0, texels.begin() + y * 256 + x0 + 12);
        }
        return out;
    }

    rendertest::RecordingDevice device;
    ResourceCache cache{nullptr, nullptr, nullptr};
    Font* font = nullptr;
};

TEST_F(CourierTest, AtlasTextureIsA256SquareLuminanceTexture) {
    // Fatal on failure because the lines below index the first texture.
    ASSERT_EQ(device.textures.size(), 1u);
    const TextureDesc& desc = device.textures[0].desc;
    EXPECT_EQ(desc.format.width, 256u);
    EXPECT_EQ(desc.format.height, 256u);
    EXPECT_EQ(desc.format.depthOrSlices, 1u);
    EXPECT_EQ(desc.format.rowPitch, 256u);
    EXPECT_EQ(desc.format.mipCount, 1);
    EXPECT_EQ(desc.format.texelFormat, TexelFormat::Luminance8);
    EXPECT_EQ(desc.format.type, TextureType::Texture2D);
    EXPECT_EQ(desc.maxAnisotropy, 1);
    EXPECT_EQ(desc.lodMin, 0.0f);
    EXPECT_EQ(desc.lodMax, FLT_MAX);
    EXPECT_EQ(desc.minFilter, SamplerFilter::LinearMipLinear);
    EXPECT_EQ(desc.magFilter, SamplerFilter::Linear);
    EXPECT_EQ(desc.wrapU, SamplerWrap::Repeat);
    EXPECT_EQ(desc.wrapV, SamplerWrap::Repeat);
    EXPECT_EQ(desc.wrapW, SamplerWrap::Repeat);
    EXPECT_EQ(device.textures[0].label, "");
    const std::vector<uint8_t>& texels = device.textures[0].content;
    // One byte per texel: 256 * 256.
    ASSERT_EQ(texels.size(), 65536u);
    EXPECT_EQ(memcmp(texels.data(), COURIER.atlas, sizeof(COURIER.atlas)), 0);
    // 223 glyphs at 21 a row take 11 rows of 22 texels, so texel rows 242 to 255 hold no cell.
    EXPECT_TRUE(std::all_of(texels.begin() + 242 * 256, texels.end(), [](uint8_t t) { return t == 0; }))
        << "below the last row of cells";
    EXPECT_EQ(font->texture, device.textures[0].handle);
}

TEST_F(CourierTest, GlyphsCoverCharacters32To254InTwelveByTwentyTwoCells) {
    // The index is the character minus 32. Both ends of the range are tested along with the first
    // character outside each, which must give -1.
    EXPECT_EQ(font->getGlyphIndex(32, 22), 0);
    EXPECT_EQ(font->getGlyphIndex(65, 22), 33);
    EXPECT_EQ(font->getGlyphIndex(254, 22), 222);
    EXPECT_EQ(font->getGlyphIndex(31, 22), -1);
    EXPECT_EQ(font->getGlyphIndex(255, 22), -1);
    // 254 - 32 + 1.
    EXPECT_EQ(font->glyphs.count(), 223u);
    for (const FontGlyph& glyph : font->glyphs) {
        EXPECT_EQ(glyph.xAdvance, 12.0f);
        EXPECT_EQ(glyph.width, 12u);
        EXPECT_EQ(glyph.height, 22u);
        EXPECT_EQ(glyph.xOffset, 0.0f);
        EXPECT_EQ(glyph.yOffset, -22.0f);
    }
    // 'A' is glyph 33: column 12, row 1 of 21 cells a row.
    const FontGlyph& a = font->glyphs[33];
    EXPECT_FLOAT_EQ(a.u0, 144.0f / 256);
    // V falls from 1 as texel rows go down, so the cell's top edge at row 22 has the larger value
    // and its bottom edge at row 44 the smaller.
    EXPECT_FLOAT_EQ(a.v0, 1.0f - 22.0f / 256);
    EXPECT_FLOAT_EQ(a.u1, 156.0f / 256);
    EXPECT_FLOAT_EQ(a.v1, 1.0f - 44.0f / 256);
    // The last glyph sits in the last row of cells, inside the atlas.
    const FontGlyph& last = font->glyphs[222];
    // 222 is 10 * 21 + 12: column 12 of row 10, whose bottom edge is 11 * 22 = 242.
    EXPECT_FLOAT_EQ(last.u0, 12.0f * 12 / 256);
    EXPECT_FLOAT_EQ(last.v1, 1.0f - 242.0f / 256);
    EXPECT_TRUE(font->name.equals("courier.mofo"));
    EXPECT_EQ(font->size, 22);
    EXPECT_EQ(font->textureMetadata[0], 256u);
    EXPECT_EQ(font->textureMetadata[1], 256u);
}

TEST_F(CourierTest, TheSpaceIsBlankAndLettersAreDrawn) {
    // Counts the texels brighter than 128 among a cell's 264, so faint edge texels do not make a
    // glyph count as drawn.
    auto lit = [](const std::vector<uint8_t>& texels) {
        return std::count_if(texels.begin(), texels.end(), [](uint8_t t) { return t > 128; });
    };
    EXPECT_EQ(lit(cell(' ')), 0);
    EXPECT_GT(lit(cell('A')), 20);
    EXPECT_GT(lit(cell('W')), 20);
    EXPECT_GT(lit(cell(0xE9)), 10) << "Latin-1 letters too";
    EXPECT_EQ(lit(cell(0x80)), 0) << "control characters stay blank";
    // Would fail if both characters were read from the same cell or drawn alike.
    EXPECT_NE(cell('A'), cell('B'));
}

TEST_F(CourierTest, RegistersAnEmptyTextureResourceAndDestroyReleasesEverything) {
    // The resource is registered under the hash of the same string that the font carries as its
    // name.
    ResourceHandle handle = cache.lookupResource(Manifest::hashPath("courier.mofo"));
    ASSERT_NE(handle.value, 0u);
    EXPECT_EQ(s_courierFontHandle, handle);
    EXPECT_EQ(cache.getAssetType(handle), Texture::k_assetType);
    auto* resource = static_cast<Texture*>(cache.implGetResourceInstance(handle, nullptr));
    EXPECT_EQ(resource->handle.value, 0u) << "the resource holds no texture";

    // Taken before the destroy call, after which the font must not be read.
    std::string atlas = rendertest::handleText(font->texture.value);
    // Drops the calls recorded while the font was created, so the comparison below sees only what
    // destroying it does.
    device.clearRecords();
    debugUI_destroyCourierFont(font, cache);
    // Keeps TearDown from destroying the font a second time.
    font = nullptr;
    // Comparing the whole list proves that the atlas texture is destroyed once and that no other
    // device call is made.
    EXPECT_EQ(device.calls, (std::vector<std::string>{"implDestroyTexture " + atlas}));
    EXPECT_EQ(s_courierFontHandle.value, 0u);
    EXPECT_FALSE(cache.hasResource(handle));
    // The font's entry was the only one in this cache, so none may remain.
    EXPECT_EQ(cache.getNumberOfResources(), 0u);
}

} // namespace
