/*
 * Pins down the defaults, hashes, validity rule and equivalence of the blend, stencil,
 * depth-stencil and rasterizer states. Expected hashes are rebuilt from byte lists written by
 * hand, so a change in field order, width or rounding fails here. The last test puts equivalence
 * beside hash equality and shows that neither implies the other, which matters to code that looks
 * states up by hash.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "yl_graphics/render_states.h"
#include "yl_runtime/yl_hash.h"

using namespace yorla;

namespace {

using BF = BlendFactor;
using TF = TexelFormat;

// The expected hashes come from byte lists written out here, through the
// runtime's MurmurHash2 and this file's own combine step.
uint32_t h2(const std::vector<uint8_t>& bytes) {
    // Seed 0 throughout. An empty list is allowed and is used for a blend state without
    // attachments.
    return ylHash_murmur32(bytes.data(), bytes.size(), 0);
}

uint32_t combine(uint32_t seed, uint32_t value) {
    // Unsigned arithmetic wraps by design. The seed is shifted and the value is not, so swapping
    // the two gives another result.
    return seed ^ (value + 0x9e3779b9u + (seed << 6) + (seed >> 2));
}

// Copies the object as it lies in memory, padding included, so it suits the states made of
// single-byte fields. The rasterizer state is checked field by field instead.
template <class T> std::vector<uint8_t> bytesOf(const T& value) {
    std::vector<uint8_t> bytes(sizeof(T));
    memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

TEST(RenderStates, InitGivesTheDefaults) {
    BlendState blend;
    // Filling with a nonzero pattern first makes any field that init forgets show up as 0x5A.
    memset(&blend, 0x5A, sizeof(blend));
    blend.init();
    for (const ColorState& attachment : blend.attachments) {
        // In order: format, write mask, blending enabled, RGB source and destination, alpha source
        // and destination, RGB and alpha operation. So the default is all channels written,
        // blending off, and factors One and Zero. All four attachments are set, not only the one
        // in use.
        EXPECT_EQ(bytesOf(attachment), (std::vector<uint8_t>{0, 0xF, 0, 1, 0, 1, 0, 0, 0}));
    }
    EXPECT_EQ(blend.blendColor[0], 1.0f);
    EXPECT_EQ(blend.blendColor[3], 1.0f);
    EXPECT_EQ(blend.depthFormat, TF::Undefined);
    EXPECT_EQ(blend.attachmentCount, 1);

    StencilState stencil;
    memset(&stencil, 0x5A, sizeof(stencil));
    stencil.init();
    // Face value 0, enabled 1, then compare and the three operations at 0.
    EXPECT_EQ(bytesOf(stencil), (std::vector<uint8_t>{0, 1, 0, 0, 0, 0}));

    DepthStencilState depth;
    memset(&depth, 0x5A, sizeof(depth));
    depth.init();
    // Two stencil faces of six bytes each come first, which puts the depth compare at byte 12 and
    // the depth write flag at byte 13.
    const std::vector<uint8_t> defaults = {0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0};
    EXPECT_EQ(bytesOf(depth), defaults);
    std::vector<uint8_t> disabled = defaults;
    disabled[12] = 0; // compare always
    disabled[13] = 0; // no depth writes
    EXPECT_EQ(bytesOf(DepthStencilState::Disabled), disabled);

    RasterizerState raster;
    memset(&raster, 0x5A, sizeof(raster));
    raster.init();
    EXPECT_EQ(raster.alphaToCoverage, 0);
    EXPECT_EQ(raster.cullMode, CullMode::Back);
    EXPECT_EQ(raster.faceWinding, FaceWinding::CounterClockwise);
    EXPECT_EQ(raster.sampleCount, 1);
    EXPECT_EQ(raster.depthBias, 0.0f);
    EXPECT_EQ(raster.slopeScale, 0.0f);
    EXPECT_EQ(raster.biasClamp, 0.0f);
}

TEST(RenderStates, BlendFromSetsTheFirstAttachmentsFormats) {
    BlendState blend = BlendState::from(TF::RGBA32_sRGB, 3, TF::Depth24Stencil8);
    EXPECT_EQ(blend.attachmentCount, 3);
    EXPECT_EQ(blend.attachments[0].format, TF::RGBA32_sRGB);
    EXPECT_EQ(blend.attachments[2].format, TF::RGBA32_sRGB);
    // Past the count of 3, the format stays undefined.
    EXPECT_EQ(blend.attachments[3].format, TF::Undefined);
    EXPECT_EQ(blend.depthFormat, TF::Depth24Stencil8);
    EXPECT_EQ(blend.attachments[2].writeMask, ColorMask::All);
}

TEST(RenderStates, StencilHashIsThePackedWord) {
    // Several values are too wide for their bits on purpose. Enabled 3 must count as 1, compare
    // 0x0E keeps its low three bits (6), and operation 0x12 its low four (2), so no field may
    // spill into the next.
    StencilState face = {0xAB,
                         3,
                         CompareFunc(0x0E),
                         StencilOperation(0x12),
                         StencilOperation::DecrementWrap,
                         StencilOperation::Invert};
    // 0xAB | 1 << 8 | 6 << 9 | 2 << 12 | 7 << 16 | 5 << 20
    EXPECT_EQ(face.getHash(), 0x572DABu);
    // Only the enabled bit is set: 1 << 8.
    EXPECT_EQ(StencilState::Defaults.getHash(), 0x100u);
}

TEST(RenderStates, DepthStencilHashFoldsInBothFaceWords) {
    DepthStencilState state = DepthStencilState::Defaults;
    state.depthCompare = CompareFunc::Greater;
    state.depthWriteEnabled = 0;
    state.stencilEnabled = 1;
    state.stencilReadMask = 0xF0;
    state.stencilWriteMask = 0x0F;
    state.stencilReference = 7;
    state.front = {
        9, 1, CompareFunc::Equal, StencilOperation::Keep, StencilOperation::Zero, StencilOperation::Replace};
    state.back = {
        0, 0, CompareFunc::Never, StencilOperation::Keep, StencilOperation::Keep, StencilOperation::Keep};
    // The face value fills the low byte, followed by one enabled bit, three compare bits and four
    // bits for each operation. Here that gives 0x210B09.
    const uint32_t frontWord = 9 | 1 << 8 | 5 << 9 | 0 << 12 | 1 << 16 | 2 << 20;
    const uint32_t backWord = 7 << 9;
    // The six bytes are depth compare, depth write, stencil enabled, read mask, write mask and
    // reference. The face words are folded in afterwards as whole numbers, front before back, and
    // do not pass through the byte hash.
    uint32_t expected = combine(combine(h2({3, 0, 1, 0xF0, 0x0F, 7}), frontWord), backWord);
    EXPECT_EQ(state.getHash(), expected);
}

TEST(RenderStates, RasterizerHashTakesTheLowByteOfTheSamplesAndTruncatedBytesOfTheFloats) {
    RasterizerState state = {1, CullMode::Front, FaceWinding::Clockwise, 0x104, 0.5f, -0.25f, 2.0f};
    // 0.5 x 255 = 127.5 -> 127; -0.25 x 255 = -63.75 -> -63 = 0xC1; 2 x 255 = 510 = 0x1FE -> 0xFE.
    EXPECT_EQ(state.getHash(), h2({1, 2, 1, 0x04, 127, 0xC1, 0xFE}));
    RasterizerState huge = RasterizerState::Defaults;
    huge.depthBias = 1e30f; // past every integer: the byte is 0
    // The same list the defaults give, so a huge bias and no bias share a hash, and only a field
    // comparison tells them apart.
    EXPECT_EQ(huge.getHash(), h2({0, 1, 0, 1, 0, 0, 0}));
}

TEST(RenderStates, BlendHashCoversTheColourTheDepthFormatAndTheUsedAttachments) {
    BlendState state = BlendState::Defaults;
    state.blendColor[0] = 0.2f;  // 51
    state.blendColor[1] = 0.5f;  // 127
    state.blendColor[2] = 1.0f;  // 255
    state.blendColor[3] = 0.75f; // 191.25 -> 191
    state.depthFormat = TF::Depth32;
    state.attachmentCount = 2;
    state.attachments[0] = {TF::BGRA32,
                            ColorMask::All,
                            {1, BF::SourceAlpha, BF::OneMinusSourceAlpha, BF::One, BF::OneMinusSourceAlpha,
                             BlendOperation::Add, BlendOperation::Max}};
    state.attachments[1].format = TF::RGBA128F;
    state.attachments[1].writeMask = ColorMask::Red;
    state.attachments[2].format = TF::Luminance8; // past the count: not hashed

    // The four colour bytes, each channel times 255 with the fraction dropped, then the depth
    // format.
    uint32_t constants = h2({51, 127, 255, 191, 11});
    // Nine bytes per used attachment, in the field order of the struct. Attachment 2 has a changed
    // format but lies past the count of 2, so it is absent.
    uint32_t used = h2({6, 0xF, 1, 4, 5, 1, 5, 0, 4, /* attachment 1 */ 9, 1, 0, 1, 0, 1, 0, 0, 0});
    EXPECT_EQ(state.getHash(), combine(constants, used));

    state.attachmentCount = 0;
    EXPECT_TRUE(state.isValid());
    // With no attachments the empty list's hash is still combined in, so the result is not simply
    // the constants' hash.
    EXPECT_EQ(state.getHash(), combine(constants, h2({})));
}

// The case on attachment 1 with a count of 2 is invalid although blending is off there: the check
// looks at the factors of every attachment within the count, enabled or not.
TEST(RenderStates, BlendIsInvalidOnlyWhenAUsedAlphaFactorReadsAColour) {
    struct Case {
        uint8_t count;
        int attachment;
        bool alpha;
        BF factor;
        bool valid;
    };
    const Case cases[] = {
        {1, 0, true, BF::SourceColor, false},      {1, 0, true, BF::OneMinusSourceColor, false},
        {1, 0, true, BF::DestinationColor, false}, {1, 0, true, BF::OneMinusDestinationColor, false},
        {1, 0, true, BF::BlendColor, false},       {1, 0, true, BF::OneMinusBlendColor, false},
        {1, 0, true, BF::SourceAlpha, true},       {1, 0, true, BF::BlendAlpha, true},
        {1, 0, false, BF::SourceColor, true}, // RGB factors are not checked
        {1, 1, true, BF::SourceColor, true},  // past the count
        {2, 1, true, BF::SourceColor, false},      {0, 0, true, BF::SourceColor, true},
    };
    for (const Case& c : cases) {
        // Each case runs once on the source factor and once on the destination factor, since the
        // rule holds for both.
        for (bool destination : {false, true}) {
            BlendState state = BlendState::Defaults;
            state.attachmentCount = c.count;
            ColorBlendState& blend = state.attachments[c.attachment].blend;
            // Bound by reference, so the assignment below writes into the state itself.
            BF& factor = c.alpha ? (destination ? blend.destinationAlpha : blend.sourceAlpha)
                                 : (destination ? blend.destinationRGB : blend.sourceRGB);
            factor = c.factor;
            EXPECT_EQ(state.isValid(), c.valid)
                << int(c.count) << " " << c.attachment << " " << c.alpha << " " << int(c.factor);
        }
    }
}

struct Comparison {
    bool equivalent;
    bool sameHash;
};

template <class T> Comparison compare(const T& a, const T& b) {
    // Equivalence must not depend on which state is asked.
    EXPECT_EQ(a.isEquivalent(b), b.isEquivalent(a));
    return {a.isEquivalent(b), a.getHash() == b.getHash()};
}

// The disagreement goes both ways. Hashes cover stencil fields that equivalence ignores while they
// have no effect, and they reduce rasterizer values to bytes that equivalence compares in full.
TEST(RenderStates, EquivalenceAndHashesMayDisagree) {
    DepthStencilState plain = DepthStencilState::Defaults;
    DepthStencilState otherFaces = plain;
    // With stencil off, the faces and the reference have no effect on equivalence, yet all of them
    // are hashed.
    otherFaces.front.compare = CompareFunc::Less;
    otherFaces.back.faceValue = 3;
    otherFaces.stencilReference = 9;
    DepthStencilState stencilOn = plain;
    stencilOn.stencilEnabled = 1;
    DepthStencilState stencilOnOtherFace = stencilOn;
    stencilOnOtherFace.back.faceValue = 3;
    DepthStencilState stencilOnDisabledFaces = stencilOn;
    // Even with stencil on, a face that is disabled itself is not compared any further, so the two
    // states differing only in its pass operation are equivalent.
    stencilOnDisabledFaces.front.enabled = 0;
    DepthStencilState stencilOnDisabledFacesOtherOps = stencilOnDisabledFaces;
    stencilOnDisabledFacesOtherOps.front.pass = StencilOperation::Replace;
    DepthStencilState otherReference = stencilOn;
    otherReference.stencilReference = 1;

    StencilState disabled = StencilState::Defaults;
    disabled.enabled = 0;
    StencilState disabledOther = disabled;
    disabledOther.compare = CompareFunc::NotEqual;
    StencilState enabledOther = StencilState::Defaults;
    enabledOther.faceValue = 1;

    RasterizerState one = RasterizerState::Defaults;
    RasterizerState many = one;
    // 257 is 0x101, whose low byte is 1, the same as for one sample.
    many.sampleCount = 257;
    RasterizerState smallBias = one;
    // 0.001 x 255 = 0.255, which truncates to 0 like no bias at all.
    smallBias.depthBias = 0.001f; // byte 0
    RasterizerState negativeZero = one;
    // Negative zero compares equal to zero as a float and also gives byte 0, so both answers
    // agree.
    negativeZero.slopeScale = -0.0f;

    BlendState blend = BlendState::Defaults;
    BlendState unusedDiffers = blend;
    // The count is 1, so neither the comparison nor the hash reaches attachment 1.
    unusedDiffers.attachments[1].writeMask = ColorMask::None;
    BlendState colourNegativeZero = blend;
    colourNegativeZero.blendColor[0] = 0.0f;
    BlendState colourZero = colourNegativeZero;
    colourZero.blendColor[0] = -0.0f;
    BlendState closeColour = blend;
    // 0.999 x 255 = 254.7, which truncates to 254 where the default 1.0 gives 255, so here the
    // hash does see the difference.
    closeColour.blendColor[2] = 0.999f; // byte 254
    BlendState usedDiffers = blend;
    usedDiffers.attachments[0].blend.operationRGB = BlendOperation::Min;

    struct Case {
        const char* name;
        Comparison got;
        Comparison expected;
    };
    // The comparisons run while this table is built, so a failed symmetry check in compare is
    // reported without a case name.
    const Case cases[] = {
        {"stencil off, other faces", compare(plain, otherFaces), {true, false}},
        {"stencil on", compare(plain, stencilOn), {false, false}},
        {"stencil on, other face value", compare(stencilOn, stencilOnOtherFace), {false, false}},
        {"stencil on, disabled faces differ",
         compare(stencilOnDisabledFaces, stencilOnDisabledFacesOtherOps),
         {true, false}},
        {"stencil on, other reference", compare(stencilOn, otherReference), {false, false}},
        {"disabled faces", compare(disabled, disabledOther), {true, false}},
        {"enabled faces", compare(StencilState::Defaults, enabledOther), {false, false}},
        {"samples 1 and 257", compare(one, many), {false, true}},
        {"bias below a byte", compare(one, smallBias), {false, true}},
        {"slope -0", compare(one, negativeZero), {true, true}},
        {"unused attachment", compare(blend, unusedDiffers), {true, true}},
        {"colour -0", compare(colourZero, colourNegativeZero), {true, true}},
        {"colour within a byte", compare(blend, closeColour), {false, false}},
        {"used attachment", compare(blend, usedDiffers), {false, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got.equivalent, c.expected.equivalent) << c.name;
        EXPECT_EQ(c.got.sameHash, c.expected.sameHash) << c.name;
    }
}

} // namespace
