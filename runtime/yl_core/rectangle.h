// An axis-aligned rectangle by its two corners: {minimum x, minimum y,
// maximum x, maximum y}, or as insets or texel edges {left, top, right, bottom}.
#pragma once

namespace yorla {

template <typename T> struct RectangleT {
    T minX;
    T minY;
    T maxX;
    T maxY;
};

} // namespace yorla
