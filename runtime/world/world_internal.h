// Helpers the world's own files share.
#pragma once

#include <bit>
#include <cstdint>

#include "world/component_mask.h"

namespace yorla::impl_entity {

// Calls fn(t) for each type in the mask, from type 0 upwards.
template <class Fn> void forEachType(const entity::ComponentMask& mask, Fn fn) {
    for (unsigned w = 0; w < 2; ++w) {
        for (uint64_t bits = mask.words[w]; bits != 0; bits &= bits - 1) {
            fn(uint8_t(w * 64 + unsigned(std::countr_zero(bits))));
        }
    }
}

inline unsigned typeCountOf(const entity::ComponentMask& mask) {
    return unsigned(std::popcount(mask.words[0]) + std::popcount(mask.words[1]));
}

} // namespace yorla::impl_entity
