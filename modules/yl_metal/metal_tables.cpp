// The translations from the engine's values onto the layer's (whose numbers
// are the platform's), and the small pure rules beside them.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "yl_metal/metalbackend_internal.h"
#include "yl_runtime/yl_error.h"

namespace yorla {

// Pure translations from engine enums to their Metal counterparts, together with the rules for
// sampler keys, scissor rectangles and device names. The functions keep no state, so the order of
// calls does not matter. An engine value that a translation does not know stops the program
// through ylAssert_terminate, so a new enum value needs a new case here before a descriptor may
// use it. Texture and pipeline creation feed descriptor fields through these functions. The
// sampler cache relies on metal_samplerKey and metal_sameSampler to decide whether an existing
// sampler can be reused.
mtl::TextureType metal_textureType(TextureType type) {
    switch (type) {
        case TextureType::Texture1D:
            return mtl::TextureType::Type1D;
        case TextureType::Texture2D:
            return mtl::TextureType::Type2D;
        case TextureType::Volume:
            return mtl::TextureType::Type3D;
        case TextureType::Array:
            return mtl::TextureType::Type2DArray;
        case TextureType::Cube:
            return mtl::TextureType::TypeCube;
        default:
            ylAssert_terminate();
    }
}

mtl::PixelFormat metal_pixelFormat(TexelFormat format) {
    switch (format) {
        // Metal has no luminance format, so the value lands in the red channel. A shader that
        // samples it has to read red, as green and blue come back as 0.
        case TexelFormat::Luminance8:
            return mtl::PixelFormat::R8Unorm;
        case TexelFormat::RGBA32_sRGB:
            return mtl::PixelFormat::RGBA8Unorm_sRGB;
        case TexelFormat::RGBA32:
            return mtl::PixelFormat::RGBA8Unorm;
        case TexelFormat::BGRA32_sRGB:
            return mtl::PixelFormat::BGRA8Unorm_sRGB;
        case TexelFormat::BGRA32:
            return mtl::PixelFormat::BGRA8Unorm;
        case TexelFormat::RGB30A2:
            return mtl::PixelFormat::RGB10A2Unorm;
        case TexelFormat::R11G11B10F:
            return mtl::PixelFormat::RG11B10Float;
        case TexelFormat::RGBA128F:
            return mtl::PixelFormat::RGBA32Float;
        case TexelFormat::Depth16:
            return mtl::PixelFormat::Depth16Unorm;
        case TexelFormat::Depth32:
            return mtl::PixelFormat::Depth32Float;
        // The engine's 24-bit depth becomes 32-bit float depth with stencil. implCreatePipeline
        // names the same Metal format for its stencil attachment, and the two must stay equal.
        case TexelFormat::Depth24Stencil8:
            return mtl::PixelFormat::Depth32Float_Stencil8;
        // These are known formats without a Metal counterpart here. Returning Invalid lets
        // implCreateTexture log the problem and fail that one texture, where the default branch
        // would end the program.
        case TexelFormat::BC1:
        case TexelFormat::BC3:
        case TexelFormat::BC4:
        case TexelFormat::BC5:
        case TexelFormat::BC6H:
        case TexelFormat::BC7:
            return mtl::PixelFormat::Invalid;
        // Both PVRTC generations share one Metal format for each bit rate. Like the ASTC cases
        // below, they map to sRGB variants, so the sampler hands linear colour to the shader.
        case TexelFormat::PVRTC_RGBA2:
        case TexelFormat::PVRTC2_RGBA2:
            return mtl::PixelFormat::PVRTC_RGBA_2BPP_sRGB;
        case TexelFormat::PVRTC_RGBA4:
        case TexelFormat::PVRTC2_RGBA4:
            return mtl::PixelFormat::PVRTC_RGBA_4BPP_sRGB;
        case TexelFormat::ASTC4x4:
            return mtl::PixelFormat::ASTC_4x4_sRGB;
        case TexelFormat::ASTC6x6:
            return mtl::PixelFormat::ASTC_6x6_sRGB;
        case TexelFormat::ASTC8x8:
            return mtl::PixelFormat::ASTC_8x8_sRGB;
        case TexelFormat::ASTC10x10:
            return mtl::PixelFormat::ASTC_10x10_sRGB;
        case TexelFormat::ASTC12x12:
            return mtl::PixelFormat::ASTC_12x12_sRGB;
        default:
            ylAssert_terminate();
    }
}

mtl::SamplerAddressMode metal_addressMode(SamplerWrap wrap) {
    switch (wrap) {
        case SamplerWrap::Repeat:
            return mtl::SamplerAddressMode::Repeat;
        case SamplerWrap::ClampToEdge:
        // Clamp and ClampToEdge give the same Metal mode. The sampler key stores the engine's
        // value, however, so two textures that differ in just this way get two sampler objects.
        case SamplerWrap::Clamp:
            return mtl::SamplerAddressMode::ClampToEdge;
        case SamplerWrap::MirroredRepeat:
            return mtl::SamplerAddressMode::MirrorRepeat;
        default:
            ylAssert_terminate();
    }
}

// Looks at the part of the filter that applies within a level and ignores the part between levels,
// which metal_mipFilter handles. It serves minFilter and magFilter alike, so a mip variant is
// accepted for either.
mtl::SamplerMinMagFilter metal_minMagFilter(SamplerFilter filter) {
    switch (filter) {
        case SamplerFilter::Nearest:
        case SamplerFilter::NearestMipNearest:
        case SamplerFilter::NearestMipLinear:
            return mtl::SamplerMinMagFilter::Nearest;
        case SamplerFilter::Linear:
        case SamplerFilter::LinearMipNearest:
        case SamplerFilter::LinearMipLinear:
            return mtl::SamplerMinMagFilter::Linear;
        default:
            ylAssert_terminate();
    }
}

mtl::SamplerMipFilter metal_mipFilter(SamplerFilter filter) {
    switch (filter) {
        // Filters without a mip part switch mipmapping off, so sampling stays on the base level
        // even if the texture has more.
        case SamplerFilter::Nearest:
        case SamplerFilter::Linear:
            return mtl::SamplerMipFilter::NotMipmapped;
        case SamplerFilter::NearestMipNearest:
        case SamplerFilter::LinearMipNearest:
            return mtl::SamplerMipFilter::Nearest;
        case SamplerFilter::NearestMipLinear:
        case SamplerFilter::LinearMipLinear:
            return mtl::SamplerMipFilter::Linear;
        default:
            ylAssert_terminate();
    }
}

mtl::PrimitiveType metal_primitiveType(PrimitiveType type) {
    switch (type) {
        case PrimitiveType::TriangleList:
            return mtl::PrimitiveType::Triangle;
        case PrimitiveType::LineList:
            return mtl::PrimitiveType::Line;
        case PrimitiveType::PointList:
            return mtl::PrimitiveType::Point;
        case PrimitiveType::TriangleStrip:
            return mtl::PrimitiveType::TriangleStrip;
        case PrimitiveType::LineStrip:
            return mtl::PrimitiveType::LineStrip;
        default:
            ylAssert_terminate();
    }
}

// Returns whether the pipeline uses indices at all. For None the output is not written, so the
// caller must initialise it beforehand, as implCreatePipeline does.
bool metal_indexType(IndexType type, mtl::IndexType* out) {
    switch (type) {
        case IndexType::None:
            return false;
        case IndexType::UInt16:
            *out = mtl::IndexType::UInt16;
            return true;
        case IndexType::UInt32:
            *out = mtl::IndexType::UInt32;
            return true;
        default:
            ylAssert_terminate();
    }
}

mtl::CullMode metal_cullMode(CullMode mode) {
    switch (mode) {
        case CullMode::None:
            return mtl::CullMode::None;
        case CullMode::Back:
            return mtl::CullMode::Back;
        case CullMode::Front:
            return mtl::CullMode::Front;
        default:
            ylAssert_terminate();
    }
}

// Decides which vertex order counts as the front, and so which triangles metal_cullMode's Front
// and Back settings remove.
mtl::Winding metal_winding(FaceWinding winding) {
    switch (winding) {
        case FaceWinding::CounterClockwise:
            return mtl::Winding::CounterClockwise;
        case FaceWinding::Clockwise:
            return mtl::Winding::Clockwise;
        default:
            ylAssert_terminate();
    }
}

// Used for the depth test and for the stencil test of each face, so a changed case affects both.
mtl::CompareFunction metal_compareFunction(CompareFunc func) {
    switch (func) {
        case CompareFunc::Always:
            return mtl::CompareFunction::Always;
        case CompareFunc::Less:
            return mtl::CompareFunction::Less;
        case CompareFunc::LessEqual:
            return mtl::CompareFunction::LessEqual;
        case CompareFunc::Greater:
            return mtl::CompareFunction::Greater;
        case CompareFunc::GreaterEqual:
            return mtl::CompareFunction::GreaterEqual;
        case CompareFunc::Equal:
            return mtl::CompareFunction::Equal;
        case CompareFunc::NotEqual:
            return mtl::CompareFunction::NotEqual;
        case CompareFunc::Never:
            return mtl::CompareFunction::Never;
        default:
            ylAssert_terminate();
    }
}

mtl::StencilOperation metal_stencilOperation(StencilOperation op) {
    // The cast relies on both enums numbering their operations 0 to 7 in the same order. The
    // unsigned comparison also catches negative values, which turn into very large numbers.
    if (uint32_t(op) > 7) {
        ylAssert_terminate();
    }
    return mtl::StencilOperation(uint32_t(op)); // same numbering
}

mtl::BlendOperation metal_blendOperation(BlendOperation op) {
    // Just 0 to 4 may pass. A new blend operation needs a higher bound here and the same number on
    // the Metal side.
    if (uint32_t(op) > 4) {
        ylAssert_terminate();
    }
    return mtl::BlendOperation(uint32_t(op)); // same numbering
}

mtl::BlendFactor metal_blendFactor(BlendFactor factor) {
    switch (factor) {
        case BlendFactor::Zero:
            return mtl::BlendFactor::Zero;
        case BlendFactor::One:
            return mtl::BlendFactor::One;
        case BlendFactor::SourceColor:
            return mtl::BlendFactor::SourceColor;
        case BlendFactor::OneMinusSourceColor:
            return mtl::BlendFactor::OneMinusSourceColor;
        case BlendFactor::SourceAlpha:
            return mtl::BlendFactor::SourceAlpha;
        case BlendFactor::OneMinusSourceAlpha:
            return mtl::BlendFactor::OneMinusSourceAlpha;
        case BlendFactor::DestinationColor:
            return mtl::BlendFactor::DestinationColor;
        case BlendFactor::OneMinusDestinationColor:
            return mtl::BlendFactor::OneMinusDestinationColor;
        case BlendFactor::DestinationAlpha:
            return mtl::BlendFactor::DestinationAlpha;
        case BlendFactor::OneMinusDestinationAlpha:
            return mtl::BlendFactor::OneMinusDestinationAlpha;
        // The BlendColor and BlendAlpha factors refer to a constant that Metal takes from the
        // render encoder, so choosing them in a pipeline does not by itself set the colour.
        case BlendFactor::BlendColor:
            return mtl::BlendFactor::BlendColor;
        case BlendFactor::OneMinusBlendColor:
            return mtl::BlendFactor::OneMinusBlendColor;
        case BlendFactor::BlendAlpha:
            return mtl::BlendFactor::BlendAlpha;
        case BlendFactor::OneMinusBlendAlpha:
            return mtl::BlendFactor::OneMinusBlendAlpha;
        case BlendFactor::SourceAlphaSaturated:
            return mtl::BlendFactor::SourceAlphaSaturated;
        default:
            ylAssert_terminate();
    }
}

mtl::ColorWriteMask metal_colorWriteMask(ColorMask mask) {
    uint32_t m = uint32_t(mask);
    // The two masks list the channels in opposite bit order, so the low four bits are mirrored:
    // bit 0 goes to bit 3, bit 1 to bit 2, and back. A mask of 7 gives 8 | 4 | 2 = 14, and 5 gives
    // 8 | 2 = 10. Bits above the fourth are dropped.
    return mtl::ColorWriteMask(((m & 1) << 3) | ((m & 2) << 1) | ((m & 4) >> 1) | ((m & 8) >> 3));
}

mtl::VertexFormat metal_vertexFormat(VertexAttributeFormat format) {
    switch (format) {
        case VertexAttributeFormat::Float1:
            return mtl::VertexFormat::Float;
        case VertexAttributeFormat::Float2:
            return mtl::VertexFormat::Float2;
        case VertexAttributeFormat::Float3:
            return mtl::VertexFormat::Float3;
        case VertexAttributeFormat::Float4:
            return mtl::VertexFormat::Float4;
        // The normalized formats reach the shader as floats, from -1 to 1 for the signed ones and
        // from 0 to 1 for the unsigned ones, so the shader input must be declared as a float
        // vector.
        case VertexAttributeFormat::SNorm8x4:
            return mtl::VertexFormat::Char4Normalized;
        case VertexAttributeFormat::SNorm16x2:
            return mtl::VertexFormat::Short2Normalized;
        case VertexAttributeFormat::SNorm16x4:
            return mtl::VertexFormat::Short4Normalized;
        case VertexAttributeFormat::UNorm8x4:
            return mtl::VertexFormat::UChar4Normalized;
        case VertexAttributeFormat::UNorm16x2:
            return mtl::VertexFormat::UShort2Normalized;
        case VertexAttributeFormat::UNorm16x4:
            return mtl::VertexFormat::UShort4Normalized;
        default:
            ylAssert_terminate();
    }
}

// The layout stores the step as a plain byte, so any number can arrive here. implCreatePipeline
// calls this just for buffers that an attribute uses, and unused entries may hold anything.
mtl::VertexStepFunction metal_stepFunction(uint8_t step) {
    switch (step) {
        case VertexBufferLayout::PerVertex:
            return mtl::VertexStepFunction::PerVertex;
        case VertexBufferLayout::PerInstance:
            return mtl::VertexStepFunction::PerInstance;
        default:
            ylAssert_terminate();
    }
}

mtl::LoadAction metal_loadAction(RenderTargetAction action) {
    switch (action) {
        case RenderTargetAction::Clear:
            return mtl::LoadAction::Clear;
        case RenderTargetAction::Load:
            return mtl::LoadAction::Load;
        // With DontCare the old contents are undefined when the pass starts, so it fits targets
        // that the pass overwrites completely.
        case RenderTargetAction::DontCare:
            return mtl::LoadAction::DontCare;
        default:
            ylAssert_terminate();
    }
}

// x 1000, truncated, in the i32 range; NaN counts as 0. A float outside the
// range converts to no defined value.
static int32_t metal_lodKey(float lod) {
    // Truncation makes nearly equal limits share a sampler: 0.2501 and 0.2509 scale to about 250.1
    // and 250.9, and both become 250. A very large input may overflow to infinity here, which the
    // range checks below still handle.
    float scaled = lod * 1000.0f;
    if (std::isnan(scaled)) {
        return 0;
    }
    // The limit is 2 to the power 31, which a float holds exactly, whereas INT32_MAX would be
    // rounded up to it. That is why this test includes equality; the lower limit fits in an
    // int32_t and is tested with a strict comparison.
    if (scaled >= 2147483648.0f) {
        return INT32_MAX;
    }
    return scaled < -2147483648.0f ? INT32_MIN : int32_t(scaled);
}

// Builds the value by which samplers are compared; slot stays 0 until metal_samplerFor has created
// the object. The enums are stored as the engine's numbers, not as Metal's.
YlMetalSamplerKey metal_samplerKey(const TextureDesc& desc) {
    // The upper limit is held between 0 and 1000 before scaling, so 5000 and 1000 both give the
    // key 1000000 and -1 gives 0. NaN fails both comparisons, passes through, and becomes 0 in
    // metal_lodKey.
    float maxLod = desc.lodMax < 0.0f ? 0.0f : (desc.lodMax > 1000.0f ? 1000.0f : desc.lodMax);
    YlMetalSamplerKey key{};
    key.minFilter = uint8_t(desc.minFilter);
    key.magFilter = uint8_t(desc.magFilter);
    key.wrapU = uint8_t(desc.wrapU);
    key.wrapV = uint8_t(desc.wrapV);
    key.wrapW = uint8_t(desc.wrapW);
    key.samplerMode = desc.samplerMode;
    key.maxAnisotropy = desc.maxAnisotropy;
    key.minLod = metal_lodKey(desc.lodMin);
    key.maxLod = metal_lodKey(maxLod);
    return key;
}

// The slot is left out of the comparison, because the key being searched for has none yet. A new
// setting that affects the sampler must be added to the key and to this test, or textures with
// different settings would share one object.
bool metal_sameSampler(const YlMetalSamplerKey& a, const YlMetalSamplerKey& b) {
    return a.minFilter == b.minFilter && a.magFilter == b.magFilter && a.wrapU == b.wrapU &&
           a.wrapV == b.wrapV && a.wrapW == b.wrapW && a.samplerMode == b.samplerMode &&
           a.maxAnisotropy == b.maxAnisotropy && a.minLod == b.minLod && a.maxLod == b.maxLod;
}

mtl::ScissorRect metal_clampScissor(int32_t x, int32_t y, int32_t width, int32_t height, int32_t targetWidth,
                                    int32_t targetHeight) {
    // Works on one axis in 64 bits, so adding two int32_t values cannot overflow. For a target of
    // 100, origin 90 with size 50 is cut to 10, and origin 150 moves to 99 with size 1.
    auto clampAxis = [](int64_t origin, int64_t size, int64_t target, uint64_t* outOrigin,
                        uint64_t* outSize) {
        if (origin > target - 1) {
            origin = target - 1;
        }
        // This test comes second so that the origin cannot stay negative after the upper limit has
        // been applied.
        if (origin < 0) {
            origin = 0;
        }
        if (origin + size > target) {
            size = target - origin;
        }
        *outOrigin = uint64_t(origin);
        *outSize = uint64_t(size < 1 ? 1 : size);
    };
    mtl::ScissorRect rect;
    clampAxis(x, width, targetWidth, &rect.x, &rect.width);
    clampAxis(y, height, targetHeight, &rect.y, &rect.height);
    return rect;
}

void metal_copyDeviceName(const std::string& name, char (&out)[32]) {
    // A name that does not fit is replaced by an empty one, not cut short: 31 characters fit
    // together with the terminator, and 32 give an empty string. Because out is a reference to an
    // array, sizeof yields 32 and not the size of a pointer.
    if (name.size() >= sizeof out) {
        out[0] = '\0';
        return;
    }
    memcpy(out, name.c_str(), name.size() + 1);
}

} // namespace yorla
