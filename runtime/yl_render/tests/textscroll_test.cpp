// Scrolling text on the recording device: the target it makes, the glyph
// sprites the layout puts into its batch, the scroll offset, and the pass
// one draw opens.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "fatal_capture.h"
#include "log_test_support.h"
#include "render_support/recording_device.h"
#include "text_test_font.h"
#include "yl_assets/resource_cache.h"
#include "yl_graphics/font.h"
#include "yl_graphics/texture.h"
#include "yl_render/textscroll.h"

namespace {

using namespace yorla;
using rendertest::handleText;
using rendertest::RecordingDevice;

// Given to the font by hand and not created on the device; the tests need a value they can
// recognise in the batch.
constexpr TextureHandle k_fontTexture{0x6000d};

// Holds one font and one texture resource, both built by hand, so no depot, loader or registry
// takes part.
class TextScrollTest : public testing::Test {
protected:
    TextScrollTest() : cache(nullptr, nullptr, nullptr) {
        fontHandle = cache.createResource(AssetID::fromPath("sans.font"), Font::k_assetType, sizeof(Font), 8);
        // The cache supplies the storage and placement new constructs the font in it; until then
        // the bytes are no Font and must not be used as one.
        Font* font = new (cache.getResourceDataTypeChecked(fontHandle, Font::k_assetType)) Font();
        texttest::buildTestFont(*font);
        font->texture = k_fontTexture;
        // A live handle of another type, for the test that builds with something that is no font.
        textureHandle =
            cache.createResource(AssetID::fromPath("a.tex"), Texture::k_assetType, sizeof(Texture), 8);
        new (cache.getResourceDataTypeChecked(textureHandle, Texture::k_assetType)) Texture();
    }
    ~TextScrollTest() override {
        // Runs after each test, also when the test never called init or has already shut the
        // scroller down, so shutdown must accept both. It comes before the resources and the
        // device go away.
        scroller.shutdown();
        const ResourceHandle all[] = {fontHandle, textureHandle};
        cache.destroyResources(all, 2);
    }

    const Font& font() {
        return *static_cast<Font*>(cache.getResourceDataTypeChecked(fontHandle, Font::k_assetType));
    }

    RecordingDevice device;
    ResourceCache cache;
    ResourceHandle fontHandle;
    ResourceHandle textureHandle;
    // Declared after the device and the cache it is given in init, so it is destroyed before them.
    TextScroll scroller;
};

TEST_F(TextScrollTest, InitMakesTheBatchAndItsTarget) {
    scroller.init(64, 32, &device, &cache);
    EXPECT_TRUE(scroller.ok());
    EXPECT_EQ(scroller.height, 32);
    EXPECT_EQ(scroller.spriteBatch.desc.maxSprites, 16384u);
    EXPECT_EQ(scroller.spriteBatch.desc.maxBatches, 256u);
    EXPECT_EQ(scroller.spriteBatch.desc.usage, DisplayBufferUsage::Stream);
    ASSERT_EQ(device.pipelines.size(), 1u);
    // The batch's pipeline has to match the target it draws into: the same colour format as the
    // texture below, and no depth format because the render buffer has no depth attachment.
    EXPECT_EQ(device.pipelines[0].desc.blendState.attachments[0].format, TexelFormat::RGBA32_sRGB);
    EXPECT_EQ(device.pipelines[0].desc.blendState.depthFormat, TexelFormat::None);

    ASSERT_EQ(device.textures.size(), 1u);
    const TextureDesc& texture = device.textures[0].desc;
    EXPECT_EQ(texture.format.type, TextureType::Texture2D);
    EXPECT_EQ(texture.format.width, 64u);
    EXPECT_EQ(texture.format.height, 32u);
    EXPECT_EQ(texture.format.mipCount, 1);
    // 64 texels of 4 bytes each make a row of 256 bytes.
    EXPECT_EQ(texture.format.rowPitch, 256u);
    EXPECT_EQ(texture.format.texelFormat, TexelFormat::RGBA32_sRGB);
    EXPECT_EQ(texture.usage, DisplayBufferUsage::Immutable);
    EXPECT_EQ(texture.minFilter, SamplerFilter::Linear);
    EXPECT_EQ(texture.magFilter, SamplerFilter::Linear);
    EXPECT_EQ(texture.wrapU, SamplerWrap::ClampToEdge);
    EXPECT_EQ(texture.wrapV, SamplerWrap::ClampToEdge);
    EXPECT_EQ(texture.wrapW, SamplerWrap::ClampToEdge);
    EXPECT_EQ(texture.samplerMode, 1);
    EXPECT_TRUE(texture.renderTarget);
    EXPECT_EQ(texture.maxAnisotropy, 1);
    EXPECT_EQ(texture.lodMin, 0.0f);
    EXPECT_EQ(texture.lodMax, std::numeric_limits<float>::max());
    // No initial contents are handed over; the texels come from the pass that draw() opens.
    EXPECT_EQ(texture.contentPtr(), nullptr);
    EXPECT_EQ(scroller.texture, device.textures[0].handle);

    ASSERT_EQ(device.renderBuffers.size(), 1u);
    const RenderBufferDesc& buffer = device.renderBuffers[0].desc;
    EXPECT_EQ(buffer.numColorAttachments, 1u);
    EXPECT_EQ(buffer.colorAttachments[0].texture, scroller.texture);
    EXPECT_EQ(buffer.colorAttachments[0].mipLevel, 0);
    EXPECT_EQ(buffer.colorAttachments[0].slice, 0);
    EXPECT_TRUE(buffer.depthAttachment.texture.isNull());
    EXPECT_EQ(scroller.renderBuffer, device.renderBuffers[0].handle);

    // The names are taken before shutdown, so the checks below do not depend on what shutdown
    // leaves in the handles.
    const std::string renderBuffer = handleText(scroller.renderBuffer.value);
    const std::string texture0 = handleText(scroller.texture.value);
    size_t mark = device.calls.size();
    scroller.shutdown();
    const std::vector<std::string> calls = device.callsSince(mark);
    ASSERT_GE(calls.size(), 2u);
    // The render buffer refers to the texture as its attachment, so it has to be destroyed first.
    EXPECT_EQ(calls[0], "implDestroyRenderBuffer " + renderBuffer);
    EXPECT_EQ(calls[1], "implDestroyTexture " + texture0);
    EXPECT_EQ(device.callsStartingWith("implDestroyPipeline").size(), 1u);
}

// "AB" at size 10 (scale 1 in the font), anchored top left, scale 2: A spans
// x 1..7 and y -8..0, B x 8..13 and y -8..-1 before scaling.
TEST_F(TextScrollTest, BuildLaysGlyphsIntoTheBatch) {
    scroller.init(64, 32, &device, &cache);
    SpriteBatchCharacterCallback callback(font(), nullptr);
    // The callback gets the font itself while build() gets its handle; both must mean the same
    // font.
    TextDesc desc;
    desc.size = 10;
    desc.scale = 2.0f;
    desc.depth = 0.5f;
    scroller.build(StringView("AB"), desc, fontHandle, callback);

    const SpriteBatch& batch = scroller.spriteBatch;
    ASSERT_EQ(batch.sprites.count(), 2u);
    ASSERT_EQ(batch.batches.count(), 1u);
    EXPECT_EQ(batch.batches[0].texture, k_fontTexture);
    struct Corner {
        float x, y, u, v;
    };
    // Corners run from the left at the greater y, to the left at the smaller y, then right at the
    // smaller and right at the greater y. For B, x 8..13 and y -8..-1 are doubled to 16..26 and
    // -16..-2. The texture coordinates are not scaled.
    const Corner expected[2][4] = {
        {{2, 0, 0, 1}, {2, -16, 0, 0.5f}, {14, -16, 0.25f, 0.5f}, {14, 0, 0.25f, 1}},
        {{16, -2, 0.25f, 1}, {16, -16, 0.25f, 0.5f}, {26, -16, 0.5f, 0.5f}, {26, -2, 0.5f, 1}},
    };
    for (uint32_t s = 0; s < 2; ++s) {
        for (int i = 0; i < 4; ++i) {
            const SpriteVertex& v = batch.sprites[s].vertices[i];
            EXPECT_FLOAT_EQ(v.x, expected[s][i].x) << s << " " << i;
            EXPECT_FLOAT_EQ(v.y, expected[s][i].y) << s << " " << i;
            // The depth is passed through as given; the scale of 2 applies to x and y.
            EXPECT_EQ(v.z, 0.5f);
            EXPECT_EQ(v.u, expected[s][i].u) << s << " " << i;
            EXPECT_EQ(v.v, expected[s][i].v) << s << " " << i;
            EXPECT_EQ(v.color, 0xFFFFFFFFu);
        }
    }
    // The box: 13 wide, one 12-high line, scaled.
    EXPECT_FLOAT_EQ(scroller.centre.x, 13.0f);
    // The scaled box is 26 wide and 24 high and extends from the anchor at 0 to y = -24, so its
    // centre lies at (13, -12) and the half extents are 13 and 12.
    EXPECT_FLOAT_EQ(scroller.centre.y, -12.0f);
    EXPECT_FLOAT_EQ(scroller.halfExtents.x, 13.0f);
    EXPECT_FLOAT_EQ(scroller.halfExtents.y, 12.0f);
}

TEST_F(TextScrollTest, BuildWithAHandleThatIsNoFontLaysOutNothing) {
    scroller.init(64, 32, &device, &cache);
    // The callback still has the proper font, so the handle alone is what makes this build fail.
    SpriteBatchCharacterCallback callback(font(), nullptr);
    TextDesc desc;
    desc.size = 10;
    // Starts recording after init, so the single entry expected below comes from build().
    RecordingSlot slot(0);
    scroller.build(StringView("AB"), desc, textureHandle, callback);
    EXPECT_EQ(scroller.spriteBatch.sprites.count(), 0u);
    EXPECT_EQ(scroller.spriteBatch.batches.count(), 0u);
    const std::vector<RecordedEntry> entries = slot.recorder.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, YL_LOG_ERROR);
    size_t mark = device.calls.size();
    scroller.draw();
    // An empty batch must not reach the device as a draw of nothing.
    EXPECT_TRUE(device.callsStartingWith("implDraw").empty());
    EXPECT_FALSE(device.callsSince(mark).empty()); // the pass still clears
}

TEST_F(TextScrollTest, BuildWithAStaleHandleStops) {
    scroller.init(64, 32, &device, &cache);
    SpriteBatchCharacterCallback callback(font(), nullptr);
    // Changes the handle's value above its low 16 bits, so it no longer equals the one the cache
    // gave out. Unlike the live handle of the wrong type above, which is logged and gives an empty
    // layout, this one is fatal.
    const ResourceHandle stale{fontHandle.value + (1u << 16)};
    EXPECT_FATAL(scroller.build(StringView("AB"), TextDesc{}, stale, callback), "Invalid handle");
}

// Offset = us / trunc(10^6 / speed), integer division; 0 where the divisor
// is 0 or no 64-bit integer.
TEST_F(TextScrollTest, ScrollOffsets) {
    struct Case {
        long long microseconds;
        float speed;
        float offset;
    };
    // Speed 50 gives a step of 20000 microseconds, so 2000000 / 20000 = 100, and 19999 is still
    // short of one step. Speed 3 gives 333333, which fits 6 times. Speed 2e6 gives 0.5, cut to 0,
    // which must not be divided by. Speed 1e-20 gives about 10^26, beyond the 9.2 x 10^18 of a
    // signed 64-bit integer; converting that, an infinity or a NaN would be undefined in C++.
    const Case cases[] = {
        {2000000, 50.0f, 100.0f},       {2000000, 3.0f, 6.0f},   // divisor 333333
        {2000000, 0.0f, 0.0f},                                   // infinite step
        {2000000, -0.0f, 0.0f},         {2000000, 2e6f, 0.0f},   // divisor 0
        {2000000, -50.0f, -100.0f},     {2000000, 1e-20f, 0.0f}, // step beyond 64 bits
        {2000000, std::nanf(""), 0.0f}, {-1000000, 8.0f, -8.0f}, {19999, 50.0f, 0.0f},
    };
    for (const Case& c : cases) {
        scroller.speed = c.speed;
        // A value that no case expects, so an offset of 0 has to be written and cannot be left
        // over from before. The scroller needs no init for this.
        scroller.translation[1] = 123.0f;
        scroller.scroll(c.microseconds);
        EXPECT_EQ(scroller.translation[1], c.offset) << c.microseconds << " at " << c.speed;
    }
}

// The projection of the 64 x 32 target followed by the translation (32, 8).
TEST_F(TextScrollTest, DrawClearsTheTargetAndDrawsAtTheOffset) {
    scroller.init(64, 32, &device, &cache);
    SpriteBatchCharacterCallback callback(font(), nullptr);
    TextDesc desc;
    desc.size = 10;
    scroller.build(StringView("A"), desc, fontHandle, callback);
    // Speed 8 gives a step of 125000 microseconds, so one second moves the text by 8.
    scroller.speed = 8.0f;
    scroller.scroll(1000000);

    size_t mark = device.calls.size();
    scroller.draw();
    const std::vector<std::string> calls = device.callsSince(mark);
    ASSERT_GE(calls.size(), 4u);
    // The marker is set inside the pass and cleared before the pass ends, so the order of these
    // four calls matters; the calls in between belong to the batch.
    EXPECT_EQ(calls[0], "beginPass " + handleText(scroller.renderBuffer.value) + " 0 0");
    EXPECT_EQ(calls[1], "setDebugMarker TextScroll");
    EXPECT_EQ(calls[calls.size() - 2], "setDebugMarker (null)");
    EXPECT_EQ(calls.back(), "endPass");
    // One glyph is one quad, drawn as two triangles with 6 indices.
    EXPECT_EQ(device.callsStartingWith("implDraw"), (std::vector<std::string>{"implDraw 0 6 1"}));

    ASSERT_EQ(device.passes.size(), 1u);
    const RenderTargetCommand& pass = device.passes[0];
    // Goes over the whole colour array of the command, although the render buffer has one
    // attachment.
    for (const RenderTargetCommand::ColorEntry& entry : pass.color) {
        EXPECT_EQ(entry.action, RenderTargetAction::Clear);
        for (float channel : entry.clearColor) {
            EXPECT_EQ(channel, 0.0f);
        }
    }
    EXPECT_EQ(pass.depthAction, RenderTargetAction::Clear);
    EXPECT_EQ(pass.clearDepth, 1.0f);
    EXPECT_EQ(pass.stencilAction, RenderTargetAction::Clear);
    EXPECT_EQ(pass.clearStencil, 0);

    ASSERT_EQ(device.uniforms.size(), 1u);
    std::vector<float> block(32);
    // The block is 128 bytes, thus 32 floats; the comparison below covers the first 16.
    memcpy(block.data(), device.uniforms[0].bytes.data(), 128);
    // The scales are 2 / 64 and 2 / 32. The last four values carry the translation through the
    // projection: x is 32 / 32 - 1 = 0, so half the target's width lands in the middle, and y is 8
    // / 16 - 1 = -0.5.
    const std::vector<float> matrix = {1.0f / 32, 0, 0, 0, 0, 1.0f / 16, 0, 0, 0, 0, -1, 0, 0, -0.5f, 0, 1};
    EXPECT_EQ(std::vector<float>(block.begin(), block.begin() + 16), matrix);
}

} // namespace
