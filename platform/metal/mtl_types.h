// Enumerations and small value records of the layer. Every numeric value is
// the platform's own, so values stored or computed elsewhere keep their meaning.
#pragma once

#include <cstdint>

namespace mtl {

// Defines the values that the rest of the layer stores in descriptors and passes to its calls,
// with small constexpr helpers for combining flags and unpacking options. The enumerations are
// scoped and 32 bits wide, so a cast from a stored number can yield a value with no enumerator;
// code that takes them from outside has to check them. The records are plain aggregates with
// defaults.
enum class PixelFormat : uint32_t {
    Invalid = 0,
    R8Unorm = 10,
    RGBA8Unorm = 70,
    RGBA8Unorm_sRGB = 71,
    BGRA8Unorm = 80,
    BGRA8Unorm_sRGB = 81,
    RGB10A2Unorm = 90,
    RG11B10Float = 92,
    RGBA32Float = 125,
    PVRTC_RGBA_2BPP_sRGB = 165,
    PVRTC_RGBA_4BPP_sRGB = 167,
    ASTC_4x4_sRGB = 186,
    ASTC_6x6_sRGB = 190,
    ASTC_8x8_sRGB = 194,
    ASTC_10x10_sRGB = 198,
    ASTC_12x12_sRGB = 200,
    Depth16Unorm = 250,
    Depth32Float = 252,
    Depth32Float_Stencil8 = 260,
};

// The numbers have gaps at 1 and 6, so a simple upper bound does not prove a value valid; glTarget
// does it with a switch.
enum class TextureType : uint32_t {
    Type1D = 0,
    Type2D = 2,
    Type2DArray = 3,
    Type2DMultisample = 4,
    TypeCube = 5,
    Type3D = 7,
};

// Each use is one bit, so that uses can be combined: ShaderRead | RenderTarget is 5.
enum class TextureUsage : uint32_t {
    Unknown = 0,
    ShaderRead = 1,
    ShaderWrite = 2,
    RenderTarget = 4,
};
constexpr TextureUsage operator|(TextureUsage a, TextureUsage b) {
    return TextureUsage(uint32_t(a) | uint32_t(b));
}
// True when the two share at least one bit. It is therefore false for Unknown, and a flag argument
// of several bits does not require all of them.
constexpr bool hasFlag(TextureUsage set, TextureUsage flag) {
    return (uint32_t(set) & uint32_t(flag)) != 0;
}

enum class CPUCacheMode : uint32_t { DefaultCache = 0, WriteCombined = 1 };
// Texture creation compares against Memoryless as the highest value, so a mode added after it
// needs that check changed.
enum class StorageMode : uint32_t { Shared = 0, Managed = 1, Private = 2, Memoryless = 3 };

// Resource options pack the CPU cache mode (bits 0-3) and the storage mode (bits 4-7).
enum class ResourceOptions : uint32_t {
    CPUCacheModeDefaultCache = 0,
    CPUCacheModeWriteCombined = 1,
    StorageModeShared = 0 << 4,
    StorageModeManaged = 1 << 4,
    StorageModePrivate = 2 << 4,
    StorageModeMemoryless = 3 << 4,
};
// Meant for one cache mode and one storage mode. Two storage modes do not stay apart: Managed |
// Private gives the bits of Memoryless (1 | 2 = 3).
constexpr ResourceOptions operator|(ResourceOptions a, ResourceOptions b) {
    return ResourceOptions(uint32_t(a) | uint32_t(b));
}
// For options 0x21 the low four bits give 1, WriteCombined.
constexpr CPUCacheMode cpuCacheModeOf(ResourceOptions o) {
    return CPUCacheMode(uint32_t(o) & 0xF);
}
// For options 0x21 the shift leaves 2, Private.
constexpr StorageMode storageModeOf(ResourceOptions o) {
    return StorageMode((uint32_t(o) >> 4) & 0xF);
}

// The platform's feature-set question; family 2 means ASTC textures work.
enum class FeatureSet : uint32_t { iOS_GPUFamily1_v1 = 0, iOS_GPUFamily2_v1 = 1 };

enum class FunctionType : uint32_t { Vertex = 1, Fragment = 2 };

// The values index the rows of the minification table in the sampler code, so they must stay
// contiguous from 0; the mip filter below indexes its columns.
enum class SamplerMinMagFilter : uint32_t { Nearest = 0, Linear = 1 };
enum class SamplerMipFilter : uint32_t { NotMipmapped = 0, Nearest = 1, Linear = 2 };
// The value 1 is missing, so validity is tested through glWrap and not by a range.
enum class SamplerAddressMode : uint32_t { ClampToEdge = 0, Repeat = 2, MirrorRepeat = 3 };

enum class VertexFormat : uint32_t {
    Invalid = 0,
    UChar4Normalized = 9,
    Char4Normalized = 12,
    UShort2Normalized = 19,
    UShort4Normalized = 21,
    Short2Normalized = 22,
    Short4Normalized = 24,
    Float = 28,
    Float2 = 29,
    Float3 = 30,
    Float4 = 31,
};
enum class VertexStepFunction : uint32_t { Constant = 0, PerVertex = 1, PerInstance = 2 };

enum class CompareFunction : uint32_t {
    Never = 0,
    Less = 1,
    Equal = 2,
    LessEqual = 3,
    Greater = 4,
    NotEqual = 5,
    GreaterEqual = 6,
    Always = 7,
};

enum class StencilOperation : uint32_t {
    Keep = 0,
    Zero = 1,
    Replace = 2,
    IncrementClamp = 3,
    DecrementClamp = 4,
    Invert = 5,
    IncrementWrap = 6,
    DecrementWrap = 7,
};

enum class BlendOperation : uint32_t { Add = 0, Subtract = 1, ReverseSubtract = 2, Min = 3, Max = 4 };

enum class BlendFactor : uint32_t {
    Zero = 0,
    One = 1,
    SourceColor = 2,
    OneMinusSourceColor = 3,
    SourceAlpha = 4,
    OneMinusSourceAlpha = 5,
    DestinationColor = 6,
    OneMinusDestinationColor = 7,
    DestinationAlpha = 8,
    OneMinusDestinationAlpha = 9,
    SourceAlphaSaturated = 10,
    BlendColor = 11,
    OneMinusBlendColor = 12,
    BlendAlpha = 13,
    OneMinusBlendAlpha = 14,
};

// Red is the high bit: the reverse of the usual RGBA bit order.
enum class ColorWriteMask : uint32_t { None = 0, Alpha = 1, Blue = 2, Green = 4, Red = 8, All = 15 };
// Red | Alpha gives 9, and the four channels together give All, 15.
constexpr ColorWriteMask operator|(ColorWriteMask a, ColorWriteMask b) {
    return ColorWriteMask(uint32_t(a) | uint32_t(b));
}

enum class PrimitiveType : uint32_t { Point = 0, Line = 1, LineStrip = 2, Triangle = 3, TriangleStrip = 4 };
enum class IndexType : uint32_t { UInt16 = 0, UInt32 = 1 };
enum class CullMode : uint32_t { None = 0, Front = 1, Back = 2 };
enum class Winding : uint32_t { Clockwise = 0, CounterClockwise = 1 };

enum class LoadAction : uint32_t { DontCare = 0, Load = 1, Clear = 2 };
enum class StoreAction : uint32_t { DontCare = 0, Store = 1, MultisampleResolve = 2 };

enum class CommandBufferStatus : uint32_t {
    NotEnqueued = 0,
    Enqueued = 1,
    Committed = 2,
    Scheduled = 3,
    Completed = 4,
    Error = 5,
};

// For texture transfers, counted in texels of the chosen mipmap level, not of the base level.
struct Origin {
    uint64_t x = 0, y = 0, z = 0;
};
// The default is empty, and checkRegion refuses a region with any side of 0, so all three must be
// set.
struct Size {
    uint64_t width = 0, height = 0, depth = 0;
};
struct Region {
    Origin origin;
    Size size;
    // Sets depth to 1, not 0, since a flat region still covers one image.
    static constexpr Region make2D(uint64_t x, uint64_t y, uint64_t width, uint64_t height) {
        return Region{{x, y, 0}, {width, height, 1}};
    }
    static constexpr Region make3D(uint64_t x, uint64_t y, uint64_t z, uint64_t width, uint64_t height,
                                   uint64_t depth) {
        return Region{{x, y, z}, {width, height, depth}};
    }
};

// Origin at the top left of the target, in pixels; depth range as given.
struct Viewport {
    // The default depth range is the full 0 to 1, but width and height start at 0 and have to be
    // filled in.
    double originX = 0, originY = 0, width = 0, height = 0, znear = 0, zfar = 1;
};
struct ScissorRect {
    uint64_t x = 0, y = 0, width = 0, height = 0;
};
// The default is opaque black.
struct ClearColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
};

} // namespace mtl
