// Byte-order swizzles between 24- and 32-bit pixel layouts. `bytes` counts
// source bytes, a multiple of the source pixel size. The same-size swizzles
// work in place (dst == src) or between disjoint buffers; the expansions to
// 32 bits need disjoint buffers.
#pragma once

#include <cstddef>

namespace yorla {

void rgba_swizzleRGB24ToRGBA32(void* dst, const void* src, size_t bytes);  // R, G, B -> R, G, B, 255
void rgba_swizzleRGB24ToBGRA32(void* dst, const void* src, size_t bytes);  // R, G, B -> B, G, R, 255
void rgba_swizzleRGB24ToBGR24(void* dst, const void* src, size_t bytes);   // R, G, B -> B, G, R
void rgba_swizzleRGBA32ToBGRA32(void* dst, const void* src, size_t bytes); // R, G, B, A -> B, G, R, A

} // namespace yorla
