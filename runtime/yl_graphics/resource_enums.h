// The one-byte codes that resource descriptions store: buffer kinds, blending,
// depth and stencil tests, culling, index sizes, uniform types, shader stages.
#pragma once

#include <cstdint>

namespace yorla {

enum class DisplayBufferType : uint8_t {
    Vertex = 1,
    Index = 2,
};

enum class BlendFactor : uint8_t {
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
    BlendColor = 10,
    OneMinusBlendColor = 11,
    BlendAlpha = 12,
    OneMinusBlendAlpha = 13,
    SourceAlphaSaturated = 14,
};

enum class BlendOperation : uint8_t {
    Add = 0,
    Subtract = 1,
    ReverseSubtract = 2,
    Min = 3,
    Max = 4,
};

// A bit set: combine the channels through their values.
enum class ColorMask : uint8_t {
    None = 0,
    Red = 1,
    Green = 2,
    Blue = 4,
    Alpha = 8,
    All = 0xF,
};

enum class CompareFunc : uint8_t {
    Always = 0,
    Less = 1,
    LessEqual = 2,
    Greater = 3,
    GreaterEqual = 4,
    Equal = 5,
    NotEqual = 6,
    Never = 7,
};

enum class StencilOperation : uint8_t {
    Keep = 0,
    Zero = 1,
    Replace = 2,
    IncrementClamp = 3,
    DecrementClamp = 4,
    Invert = 5,
    IncrementWrap = 6,
    DecrementWrap = 7,
};

enum class CullMode : uint8_t {
    None = 0,
    Back = 1,
    Front = 2,
};

// Which winding makes a front face.
enum class FaceWinding : int8_t {
    CounterClockwise = 0,
    Clockwise = 1,
};

// The value is the index size in bytes.
enum class IndexType : uint8_t {
    UInt16 = 2,
    UInt32 = 4,
    None = 0xFF,
};

// Bytes per element: 4, 8, 12, 16, 16, 36, 64, 4.
enum class UniformType : int8_t {
    Float = 1,
    Float2 = 2,
    Float3 = 3,
    Float4 = 4,
    Int4 = 5,
    Matrix3x3 = 6,
    Matrix4x4 = 7,
    Int = 8,
};

enum class ShaderStageIndex : int8_t {
    Vertex = 0,
    Fragment = 1,
    Compute = 2,
};

inline constexpr int k_shaderStageCount = 3;

} // namespace yorla
