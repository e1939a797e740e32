/*
 * Defines the default pipeline states and gives each state a 32-bit hash and an equivalence test.
 * The hashes are built from small byte arrays, raw attachment bytes or a packed word, then joined
 * with graphics_hashCombine32 where a state has several parts. Equivalence compares the fields
 * themselves, with floats at full precision, so it can tell apart states whose hashes collide. A
 * field added to a state has to be considered in both functions, or two different states could be
 * taken for the same one.
 */
#include "yl_graphics/render_states.h"

#include <cstring>

#include "yl_runtime/yl_hash.h"

namespace yorla {

constexpr ColorBlendState ColorBlendState::Defaults = {
    0,
    BlendFactor::One,
    BlendFactor::Zero,
    BlendFactor::One,
    BlendFactor::Zero,
    BlendOperation::Add,
    BlendOperation::Add,
};

// Built from ColorBlendState::Defaults, which must be defined above it to be usable in a constant
// expression; BlendState::Defaults depends on this one in the same way.
constexpr ColorState ColorState::Defaults = {TexelFormat::Undefined, ColorMask::All,
                                             ColorBlendState::Defaults};

constexpr BlendState BlendState::Defaults = {
    {ColorState::Defaults, ColorState::Defaults, ColorState::Defaults, ColorState::Defaults},
    {1.0f, 1.0f, 1.0f, 1.0f},
    TexelFormat::Undefined,
    1,
};

constexpr StencilState StencilState::Defaults = {
    0, 1, CompareFunc::Always, StencilOperation::Keep, StencilOperation::Keep, StencilOperation::Keep,
};

constexpr DepthStencilState DepthStencilState::Defaults = {
    StencilState::Defaults, StencilState::Defaults, CompareFunc::LessEqual, 1, 0, 0, 0, 0,
};

constexpr DepthStencilState DepthStencilState::Disabled = {
    StencilState::Defaults, StencilState::Defaults, CompareFunc::Always, 0, 0, 0, 0, 0,
};

constexpr RasterizerState RasterizerState::Defaults = {
    0, CullMode::Back, FaceWinding::CounterClockwise, 1, 0.0f, 0.0f, 0.0f,
};

// The seed is fixed at 0, so equal bytes give equal hashes in every state type.
static uint32_t murmur32(const void* bytes, uint64_t size) {
    return ylHash_murmur32(bytes, size, 0);
}

void BlendState::init() {
    *this = Defaults;
}

BlendState BlendState::from(TexelFormat colorFormat, uint8_t count, TexelFormat depthFormat) {
    BlendState state = Defaults;
    state.attachmentCount = count;
    // Slots past count keep the default Undefined format. They take no part in the hash, the
    // validity check or equivalence, which all stop at attachmentCount.
    for (int i = 0; i < count; ++i) {
        state.attachments[i].format = colorFormat;
    }
    state.depthFormat = depthFormat;
    return state;
}

// Alpha factors that read a colour.
static bool isColorFactor(BlendFactor factor) {
    switch (factor) {
        case BlendFactor::SourceColor:
        case BlendFactor::OneMinusSourceColor:
        case BlendFactor::DestinationColor:
        case BlendFactor::OneMinusDestinationColor:
        case BlendFactor::BlendColor:
        case BlendFactor::OneMinusBlendColor:
            return true;
        default:
            return false;
    }
}

bool BlendState::isValid() const {
    // The factors are checked even when the attachment's blending is disabled. A count of 0 is
    // valid, as there is nothing to reject.
    for (int i = 0; i < attachmentCount; ++i) {
        const ColorBlendState& blend = attachments[i].blend;
        if (isColorFactor(blend.sourceAlpha) || isColorFactor(blend.destinationAlpha)) {
            return false;
        }
    }
    return true;
}

uint32_t BlendState::getHash() const {
    // Each colour channel is reduced to one byte here, so different colours can share a hash;
    // isEquivalent compares the floats and separates them.
    const uint8_t constants[5] = {
        graphics_hashByte(blendColor[0]), graphics_hashByte(blendColor[1]),  graphics_hashByte(blendColor[2]),
        graphics_hashByte(blendColor[3]), static_cast<uint8_t>(depthFormat),
    };
    // Only the used slots are hashed: two attachments give 2 * 9 = 18 bytes. The count is not
    // hashed as a value and enters only through this length.
    uint32_t used = murmur32(attachments, uint64_t(attachmentCount) * sizeof(ColorState));
    return graphics_hashCombine32(murmur32(constants, sizeof(constants)), used);
}

bool BlendState::isEquivalent(const BlendState& other) const {
    // The counts are compared before the bytes, so memcmp covers the same used slots on both
    // sides. A raw comparison works because ColorState is nine one-byte fields with no padding.
    return depthFormat == other.depthFormat && attachmentCount == other.attachmentCount &&
           memcmp(attachments, other.attachments, size_t(attachmentCount) * sizeof(ColorState)) == 0 &&
           blendColor[0] == other.blendColor[0] && blendColor[1] == other.blendColor[1] &&
           blendColor[2] == other.blendColor[2] && blendColor[3] == other.blendColor[3];
}

void StencilState::init() {
    *this = Defaults;
}

uint32_t StencilState::getHash() const {
    // The masks keep each field inside its own bits, so no field can spill into the next. With
    // face value 5, enabled 1 and the other fields zero, the word is 5 | 1 << 8 = 0x105.
    return uint32_t(faceValue) | uint32_t(enabled & 1) << 8 | (uint32_t(compare) & 7) << 9 |
           (uint32_t(stencilFail) & 15) << 12 | (uint32_t(depthFail) & 15) << 16 |
           (uint32_t(pass) & 15) << 20;
}

bool StencilState::isEquivalent(const StencilState& other) const {
    if (enabled != other.enabled) {
        return false;
    }
    if (!enabled) {
        return true;
    }
    return faceValue == other.faceValue && compare == other.compare && stencilFail == other.stencilFail &&
           depthFail == other.depthFail && pass == other.pass;
}

void DepthStencilState::init() {
    *this = Defaults;
}

uint32_t DepthStencilState::getHash() const {
    // The fields are copied into an array to fix which bytes are hashed and in what order,
    // independent of the struct's layout. The faces are left out because they join below as packed
    // words.
    const uint8_t bytes[6] = {
        static_cast<uint8_t>(depthCompare),
        depthWriteEnabled,
        stencilEnabled,
        stencilReadMask,
        stencilWriteMask,
        stencilReference,
    };
    uint32_t hash = murmur32(bytes, sizeof(bytes));
    hash = graphics_hashCombine32(hash, front.getHash());
    return graphics_hashCombine32(hash, back.getHash());
}

bool DepthStencilState::isEquivalent(const DepthStencilState& other) const {
    if (depthCompare != other.depthCompare || depthWriteEnabled != other.depthWriteEnabled ||
        stencilEnabled != other.stencilEnabled) {
        return false;
    }
    // From here both sides have the same stencil flag, so testing this one is enough. The faces'
    // own enabled flags are separate and are compared inside StencilState::isEquivalent.
    if (!stencilEnabled) {
        return true;
    }
    return front.isEquivalent(other.front) && back.isEquivalent(other.back) &&
           stencilReadMask == other.stencilReadMask && stencilWriteMask == other.stencilWriteMask &&
           stencilReference == other.stencilReference;
}

void RasterizerState::init() {
    *this = Defaults;
}

uint32_t RasterizerState::getHash() const {
    // A copy is needed because the struct itself mixes one-byte and four-byte fields and has
    // padding after faceWinding, whose bytes are indeterminate and would make equal states hash
    // differently.
    const uint8_t bytes[7] = {
        alphaToCoverage,
        static_cast<uint8_t>(cullMode),
        static_cast<uint8_t>(faceWinding),
        static_cast<uint8_t>(sampleCount),
        graphics_hashByte(depthBias),
        graphics_hashByte(slopeScale),
        graphics_hashByte(biasClamp),
    };
    return murmur32(bytes, sizeof(bytes));
}

bool RasterizerState::isEquivalent(const RasterizerState& other) const {
    return alphaToCoverage == other.alphaToCoverage && cullMode == other.cullMode &&
           faceWinding == other.faceWinding && sampleCount == other.sampleCount &&
           depthBias == other.depthBias && slopeScale == other.slopeScale && biasClamp == other.biasClamp;
}

} // namespace yorla
