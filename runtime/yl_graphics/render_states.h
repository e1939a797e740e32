// The fixed-function states of a pipeline: blending per colour attachment,
// depth and stencil tests, rasterisation. Each has a Defaults record, a u32
// hash and an equivalence test; a pipeline cache keys by the hash and confirms
// a hit by equivalence. Equivalent states may hash differently (a disabled
// stencil with different faces), so a hash-keyed lookup keeps them apart.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yl_graphics/resource_enums.h"
#include "yl_graphics/resource_hash.h"
#include "yl_graphics/texel_format.h"

namespace yorla {

inline constexpr int k_maxColorAttachments = 4;

struct ColorBlendState {
    uint8_t enabled; // 0 or 1
    BlendFactor sourceRGB;
    BlendFactor destinationRGB;
    BlendFactor sourceAlpha;
    BlendFactor destinationAlpha;
    BlendOperation operationRGB;
    BlendOperation operationAlpha;

    static const ColorBlendState Defaults; // off; one, zero; one, zero; add, add
};

// One colour attachment. The blend hash reads these nine bytes as they lie.
struct ColorState {
    TexelFormat format; // Undefined: the display's colour format
    ColorMask writeMask;
    ColorBlendState blend;

    static const ColorState Defaults; // Undefined, all channels, ColorBlendState::Defaults
};

static_assert(sizeof(ColorBlendState) == 7 && alignof(ColorBlendState) == 1);
static_assert(sizeof(ColorState) == 9 && alignof(ColorState) == 1, "hashed as 9 raw bytes");
static_assert(offsetof(ColorState, blend) == 2);

struct BlendState {
    ColorState attachments[k_maxColorAttachments];
    float blendColor[4];     // red, green, blue, alpha
    TexelFormat depthFormat; // Undefined: the display's depth format; None: no depth attachment
    uint8_t attachmentCount; // at most 4; not checked

    // Default attachments and colour (1, 1, 1, 1), depth Undefined, one attachment.
    static const BlendState Defaults;

    void init();
    // The defaults with the first `count` attachments in `colorFormat`.
    static BlendState from(TexelFormat colorFormat, uint8_t count, TexelFormat depthFormat);

    // False when one of the first count attachments has an alpha factor that
    // is a colour factor (2, 3, 6, 7, 10, 11); the RGB factors are not checked.
    bool isValid() const;
    // combine32(H2 of the blend colour's bytes and the depth format,
    //           H2 of the first count x 9 attachment bytes).
    uint32_t getHash() const;
    // Depth format, count, the used attachment bytes, the colour as numbers.
    bool isEquivalent(const BlendState& other) const;
};

// One face of the stencil test.
struct StencilState {
    uint8_t faceValue; // takes part in hash and equivalence only
    uint8_t enabled;   // its low bit is hashed
    CompareFunc compare;
    StencilOperation stencilFail;
    StencilOperation depthFail;
    StencilOperation pass;

    static const StencilState Defaults; // value 0, enabled, always, keep x 3

    void init();
    // The packed word: value bits 0-7, enabled bit 8, compare bits 9-11, the
    // operations bits 12-15, 16-19 and 20-23.
    uint32_t getHash() const;
    // Equal flags; two disabled faces match whatever their other fields.
    bool isEquivalent(const StencilState& other) const;
};

static_assert(sizeof(StencilState) == 6 && alignof(StencilState) == 1);

struct DepthStencilState {
    StencilState front;
    StencilState back;
    CompareFunc depthCompare;
    uint8_t depthWriteEnabled;
    uint8_t stencilEnabled;
    uint8_t stencilReadMask;
    uint8_t stencilWriteMask;
    uint8_t stencilReference;

    // Default faces, less-or-equal, depth writes on, stencil off, masks and reference 0.
    static const DepthStencilState Defaults;
    // The defaults with compare Always and depth writes off.
    static const DepthStencilState Disabled;

    void init();
    // H2 of {compare, write, stencil enabled, read mask, write mask,
    // reference}, then combine32 with the front and the back face words.
    uint32_t getHash() const;
    // Compare, write and stencil flag equal; with the stencil enabled also
    // both faces, the masks and the reference.
    bool isEquivalent(const DepthStencilState& other) const;
};

struct RasterizerState {
    uint8_t alphaToCoverage;
    CullMode cullMode;
    FaceWinding faceWinding;
    int32_t sampleCount;
    float depthBias;
    float slopeScale;
    float biasClamp;

    // No alpha to coverage, back faces culled, counter-clockwise, 1 sample, no bias.
    static const RasterizerState Defaults;

    void init();
    // H2 of {alpha to coverage, cull, winding, the sample count's low byte,
    // byte(bias), byte(slope scale), byte(clamp)}: counts 1 and 257 hash alike.
    uint32_t getHash() const;
    // All seven fields, floats as numbers.
    bool isEquivalent(const RasterizerState& other) const;
};

} // namespace yorla
