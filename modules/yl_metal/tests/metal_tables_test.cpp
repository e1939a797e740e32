// The translation tables, the sampler key, the scissor clamp and the device
// name rule, against hand-written tables of the layer's numbers.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "yl_metal/metalbackend_internal.h"

using namespace yorla;

namespace {

// The loop casts raw numbers to the engine's enum, so the check fails both when a table entry is
// wrong and when the engine's enumerators are renumbered.
TEST(MetalTables, CompareFunctionsMapOntoTheLayersNumbers) {
    // Engine 0..7: always, less, less-equal, greater, greater-equal, equal, not-equal, never.
    const uint32_t expected[8] = {7, 1, 3, 4, 6, 2, 5, 0};
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(uint32_t(metal_compareFunction(CompareFunc(i))), expected[i]) << i;
    }
}

TEST(MetalTables, BlendFactorsMapOntoTheLayersNumbers) {
    // Engine factors 0 to 9 keep their number, 10 to 13 land one higher on 11 to 14, and engine 14
    // fills the gap at 10.
    const uint32_t expected[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 10};
    for (uint32_t i = 0; i < 15; ++i) {
        EXPECT_EQ(uint32_t(metal_blendFactor(BlendFactor(i))), expected[i]) << i;
    }
    // The loop compares bare numbers; these two named checks tie the shifted end of the table to
    // the enumerators on both sides.
    EXPECT_EQ(metal_blendFactor(BlendFactor::BlendColor), mtl::BlendFactor::BlendColor);
    EXPECT_EQ(metal_blendFactor(BlendFactor::SourceAlphaSaturated), mtl::BlendFactor::SourceAlphaSaturated);
}

TEST(MetalTables, ColourMaskBitsAreReversed) {
    // Mask 1 must become 8 and mask 3 must become 12. Masks 0, 6, 9 and 15 read the same in both
    // directions, so only the other values can show a missing reversal.
    for (uint32_t mask = 0; mask < 16; ++mask) {
        uint32_t reversed =
            ((mask >> 0 & 1) << 3) | ((mask >> 1 & 1) << 2) | ((mask >> 2 & 1) << 1) | (mask >> 3 & 1);
        EXPECT_EQ(uint32_t(metal_colorWriteMask(ColorMask(mask))), reversed) << mask;
    }
    EXPECT_EQ(metal_colorWriteMask(ColorMask::Red), mtl::ColorWriteMask::Red);
}

TEST(MetalTables, PixelFormatsByNumber) {
    // The first two entries are placeholders that are never compared, because the loop starts at
    // 2. Formats 13 to 18 are expected as 0, Metal's invalid pixel format. Distinct engine formats
    // may share a result: 19 and 21 both give 165, 20 and 22 both give 167.
    const uint32_t expected[28] = {~0u, ~0u, 10, 71, 70, 81,  80,  90,  92,  125, 250, 252, 260, 0,
                                   0,   0,   0,  0,  0,  165, 167, 165, 167, 186, 190, 194, 198, 200};
    for (int f = 2; f < 28; ++f) {
        EXPECT_EQ(uint32_t(metal_pixelFormat(TexelFormat(f))), expected[f]) << f;
    }
}

TEST(MetalTables, SmallTables) {
    EXPECT_EQ(uint32_t(metal_textureType(TextureType::Texture1D)), 0u);
    EXPECT_EQ(uint32_t(metal_textureType(TextureType::Texture2D)), 2u);
    EXPECT_EQ(uint32_t(metal_textureType(TextureType::Volume)), 7u);
    EXPECT_EQ(uint32_t(metal_textureType(TextureType::Array)), 3u);
    EXPECT_EQ(uint32_t(metal_textureType(TextureType::Cube)), 5u);
    // Wrap: repeat 2, clamp 0 (both clamping modes), mirror 3.
    const uint32_t wraps[4] = {2, 0, 0, 3};
    for (uint32_t w = 0; w < 4; ++w) {
        EXPECT_EQ(uint32_t(metal_addressMode(SamplerWrap(w))), wraps[w]) << w;
    }
    // One engine filter number splits into two settings, read column by column from these arrays.
    // Filter 3, for example, gives 0 and 2: nearest within a level, linear between levels. Filters
    // 0 and 1 give mip 0, which turns mipmapping off.
    const uint32_t minMag[6] = {0, 1, 0, 0, 1, 1};
    const uint32_t mip[6] = {0, 0, 1, 2, 1, 2};
    for (uint32_t f = 0; f < 6; ++f) {
        EXPECT_EQ(uint32_t(metal_minMagFilter(SamplerFilter(f))), minMag[f]) << f;
        EXPECT_EQ(uint32_t(metal_mipFilter(SamplerFilter(f))), mip[f]) << f;
    }
    // The engine's numbers have gaps here, so pairs are listed instead of looping over a range.
    // The cast to int in the message prints the number; a uint8_t would be streamed as a
    // character.
    const std::pair<uint8_t, uint32_t> primitives[] = {{9, 3}, {10, 1}, {12, 0}, {17, 4}, {18, 2}};
    for (auto [engine, layer] : primitives) {
        EXPECT_EQ(uint32_t(metal_primitiveType(PrimitiveType(engine))), layer) << int(engine);
    }
    mtl::IndexType index{};
    // The type comes back through the pointer and the return value says whether there is one.
    // After false, the test makes no claim about what the variable holds.
    EXPECT_FALSE(metal_indexType(IndexType::None, &index));
    EXPECT_TRUE(metal_indexType(IndexType::UInt16, &index));
    EXPECT_EQ(index, mtl::IndexType::UInt16);
    EXPECT_TRUE(metal_indexType(IndexType::UInt32, &index));
    EXPECT_EQ(index, mtl::IndexType::UInt32);
    EXPECT_EQ(uint32_t(metal_cullMode(CullMode::None)), 0u);
    EXPECT_EQ(uint32_t(metal_cullMode(CullMode::Back)), 2u);
    EXPECT_EQ(uint32_t(metal_cullMode(CullMode::Front)), 1u);
    EXPECT_EQ(uint32_t(metal_winding(FaceWinding::CounterClockwise)), 1u);
    EXPECT_EQ(uint32_t(metal_winding(FaceWinding::Clockwise)), 0u);
    const std::pair<uint8_t, uint32_t> vertexFormats[] = {{0x2c, 28}, {0x2d, 29}, {0x2e, 30}, {0x2f, 31},
                                                          {0x43, 12}, {0x45, 22}, {0x47, 24}, {0x53, 9},
                                                          {0x55, 19}, {0x57, 21}};
    for (auto [engine, layer] : vertexFormats) {
        EXPECT_EQ(uint32_t(metal_vertexFormat(VertexAttributeFormat(engine))), layer) << int(engine);
    }
    // The argument is a plain number, not an enum: 0 steps per vertex and 1 steps per instance.
    EXPECT_EQ(uint32_t(metal_stepFunction(0)), 1u);
    EXPECT_EQ(uint32_t(metal_stepFunction(1)), 2u);
    EXPECT_EQ(uint32_t(metal_loadAction(RenderTargetAction::Clear)), 2u);
    EXPECT_EQ(uint32_t(metal_loadAction(RenderTargetAction::Load)), 1u);
    EXPECT_EQ(uint32_t(metal_loadAction(RenderTargetAction::DontCare)), 0u);
    // Stencil and blend operations are numbered alike on both sides, so the expected value is the
    // input itself.
    for (uint32_t op = 0; op < 8; ++op) {
        EXPECT_EQ(uint32_t(metal_stencilOperation(StencilOperation(op))), op);
    }
    for (uint32_t op = 0; op < 5; ++op) {
        EXPECT_EQ(uint32_t(metal_blendOperation(BlendOperation(op))), op);
    }
}

TEST(MetalTablesDeathTest, ValuesOutsideTheTablesStop) {
    // The threadsafe style starts the test program afresh for the dying statement instead of
    // carrying on in a forked copy, which matters once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(metal_pixelFormat(TexelFormat::None), "");
    // The values 8 and 15 are the first ones past the eight compare functions and fifteen blend
    // factors checked above. The empty pattern accepts any output, so only the process ending
    // counts.
    EXPECT_DEATH(metal_compareFunction(CompareFunc(8)), "");
    EXPECT_DEATH(metal_blendFactor(BlendFactor(15)), "");
    EXPECT_DEATH(metal_primitiveType(PrimitiveType::TriangleFan), "");
    EXPECT_DEATH(metal_loadAction(RenderTargetAction(0)), "");
}

TEST(MetalSamplerKey, LodsScaledByThousandAndTruncated) {
    TextureDesc a = TextureDesc::fromPixels(nullptr, 0, 4, 4, TexelFormat::RGBA32);
    TextureDesc b = a;
    a.lodMax = 2.0f;
    // Scaled, this is about 2000.4 and truncates to 2000, the same key as 2.0. The 2.002 used
    // below differs by whole thousandths and must give another key.
    b.lodMax = 2.0004f;
    EXPECT_TRUE(metal_sameSampler(metal_samplerKey(a), metal_samplerKey(b)));
    EXPECT_EQ(metal_samplerKey(a).maxLod, 2000);
    b.lodMax = 2.002f;
    EXPECT_FALSE(metal_sameSampler(metal_samplerKey(a), metal_samplerKey(b)));
    // The upper limit is held between 0 and 1000000, that is, a level of detail from 0 to 1000.
    a.lodMax = FLT_MAX;
    EXPECT_EQ(metal_samplerKey(a).maxLod, 1000000);
    a.lodMax = -3.0f;
    EXPECT_EQ(metal_samplerKey(a).maxLod, 0);
    a.lodMin = 1.5f;
    EXPECT_EQ(metal_samplerKey(a).minLod, 1500);
    // Copying first makes the two descriptions equal, so the third wrap direction alone has to
    // separate the keys.
    b = a;
    b.wrapW = SamplerWrap::Repeat;
    a.wrapW = SamplerWrap::MirroredRepeat;
    EXPECT_FALSE(metal_sameSampler(metal_samplerKey(a), metal_samplerKey(b)));
}

// A float outside the i32 range (or NaN) has no defined conversion: NaN
// keys as 0, the rest saturates; just inside the range converts.
TEST(MetalSamplerKey, LodsOutsideTheRangeSaturate) {
    // The lower limit saturates at the ends of int32_t, while the upper one is also held to 0 to
    // 1000000. Just below 2^31 floats lie 128 apart, so 2147483.5 x 1000 rounds to 2147483520, the
    // largest float under the limit.
    struct Case {
        float lodMin;
        float lodMax;
        int32_t minKey;
        int32_t maxKey;
    } cases[] = {
        {NAN, NAN, 0, 0},
        {1e30f, INFINITY, INT32_MAX, 1000000},
        {-1e30f, -INFINITY, INT32_MIN, 0},
        {2147484.0f, 1000.5f, INT32_MAX, 1000000}, // x 1000 is past 2^31
        {2147483.5f, 999.0f, 2147483520, 999000},  // x 1000 is just below it
        {-2147484.0f, 0.0f, INT32_MIN, 0},
        {-2147483.5f, 0.0f, -2147483520, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lodMin);
        TextureDesc desc = TextureDesc::fromPixels(nullptr, 0, 4, 4, TexelFormat::RGBA32);
        desc.lodMin = c.lodMin;
        desc.lodMax = c.lodMax;
        YlMetalSamplerKey key = metal_samplerKey(desc);
        EXPECT_EQ(key.minLod, c.minKey);
        EXPECT_EQ(key.maxLod, c.maxKey);
    }
}

TEST(MetalScissor, ClampedIntoTheTarget) {
    struct Case {
        int32_t x, y, w, h;
        uint64_t ex, ey, ew, eh;
    };
    // The target is 100 by 100 throughout. In the fourth case x = 150 lies past the right edge: it
    // moves to 99, the last column, which leaves room for a width of 1.
    const Case cases[] = {
        {-5, -5, 10, 10, 0, 0, 10, 10}, // origin clamped, size kept
        {95, 95, 10, 10, 95, 95, 5, 5}, // size cut at the edge
        {10, 20, 0, 0, 10, 20, 1, 1},   // zero size becomes 1
        {150, 0, 10, 100, 99, 0, 1, 100}, {0, 0, 100, 100, 0, 0, 100, 100},
    };
    for (const Case& c : cases) {
        mtl::ScissorRect r = metal_clampScissor(c.x, c.y, c.w, c.h, 100, 100);
        EXPECT_EQ(r.x, c.ex);
        EXPECT_EQ(r.y, c.ey);
        EXPECT_EQ(r.width, c.ew);
        EXPECT_EQ(r.height, c.eh);
    }
}

TEST(MetalDeviceName, ThirtyOneBytesKeptThirtyTwoEmpty) {
    char out[32];
    // The output has 32 bytes including the terminator, so 31 characters just fit. A longer name
    // gives an empty string, not a shortened one.
    metal_copyDeviceName(std::string(31, 'a'), out);
    EXPECT_EQ(std::string(out), std::string(31, 'a'));
    metal_copyDeviceName(std::string(32, 'b'), out);
    EXPECT_EQ(std::string(out), "");
    // The buffer is reused without clearing, so a missing terminator could show up as leftover
    // letters after the short name.
    metal_copyDeviceName("gpu", out);
    EXPECT_EQ(std::string(out), "gpu");
}

} // namespace
