// The engine's six primitive kinds and the rules that relate index counts to
// primitive counts.
#pragma once

#include <cstdint>

namespace yorla {

// Any other value is invalid; records may still hold one.
enum class PrimitiveType : uint8_t {
    TriangleList = 9,
    LineList = 10,
    PointList = 12,
    TriangleStrip = 17,
    LineStrip = 18,
    TriangleFan = 33,
};

// True for 9, 10, 12, 17, 18 and 33 only.
bool isValidPrimitiveType(int value);
// Primitives that n indices make (lists round down); never below 0, and 0
// for an invalid type.
uint64_t calculatePrimitiveCount(PrimitiveType type, uint64_t n);
// Indices that p primitives take; 0 for an invalid type.
uint64_t calculateVertexCount(PrimitiveType type, uint64_t p);
// "trianglelist", "linelist", "pointlist", "trianglestrip", "linestrip",
// "trianglefan"; "unknown" for an invalid type.
const char* primitiveTypeName(PrimitiveType type);

} // namespace yorla
