// Sets of component types as plain bit masks in three widths. Type t is bit
// (t mod 8) of byte (t / 8) in memory; the one-word form folds t to t mod 64.
// No operation checks t against the width: callers keep types below it.
#pragma once

#include <cstdint>

namespace yorla {
namespace impl_entity {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "masks are read as bytes: type t in byte t / 8");

template <unsigned Words> struct ComponentMaskWords {
    uint64_t words[Words];

    static constexpr unsigned k_typeCount = Words * 64;

    // A hook for type checks; it does nothing.
    static void assertValidComponentType(uint8_t) {}

    void add(uint8_t t) { word(t) |= bit(t); }
    void remove(uint8_t t) { word(t) &= ~bit(t); }
    bool has(uint8_t t) const { return (words[wordIndex(t)] & bit(t)) != 0; }
    bool hasAll(const ComponentMaskWords& other) const {
        for (unsigned i = 0; i < Words; ++i) {
            if ((words[i] & other.words[i]) != other.words[i]) {
                return false;
            }
        }
        return true;
    }
    bool hasEither(const ComponentMaskWords& other) const {
        for (unsigned i = 0; i < Words; ++i) {
            if ((words[i] & other.words[i]) != 0) {
                return true;
            }
        }
        return false;
    }
    ComponentMaskWords inverse() const {
        ComponentMaskWords result;
        for (unsigned i = 0; i < Words; ++i) {
            result.words[i] = ~words[i];
        }
        return result;
    }
    void andInPlace(const ComponentMaskWords& other) {
        for (unsigned i = 0; i < Words; ++i) {
            words[i] &= other.words[i];
        }
    }
    void orInPlace(const ComponentMaskWords& other) {
        for (unsigned i = 0; i < Words; ++i) {
            words[i] |= other.words[i];
        }
    }
    bool equals(const ComponentMaskWords& other) const {
        for (unsigned i = 0; i < Words; ++i) {
            if (words[i] != other.words[i]) {
                return false;
            }
        }
        return true;
    }
    bool isZero() const {
        for (unsigned i = 0; i < Words; ++i) {
            if (words[i] != 0) {
                return false;
            }
        }
        return true;
    }
    void clear() {
        for (unsigned i = 0; i < Words; ++i) {
            words[i] = 0;
        }
    }

private:
    static unsigned wordIndex(uint8_t t) { return Words == 1 ? 0 : t >> 6; }
    static uint64_t bit(uint8_t t) { return uint64_t(1) << (t & 63); }
    uint64_t& word(uint8_t t) { return words[wordIndex(t)]; }
};

using ComponentMaskImpl64 = ComponentMaskWords<1>;
using ComponentMaskImpl128 = ComponentMaskWords<2>;
using ComponentMaskImpl256 = ComponentMaskWords<4>;

static_assert(sizeof(ComponentMaskImpl64) == 8 && sizeof(ComponentMaskImpl128) == 16 &&
              sizeof(ComponentMaskImpl256) == 32);

// Bit t of a mask given as its bytes.
inline void addTypeToMask(uint8_t* mask, uint8_t t) {
    mask[t >> 3] |= uint8_t(1u << (t & 7));
}
inline void removeTypeFromMask(uint8_t* mask, uint8_t t) {
    mask[t >> 3] &= uint8_t(~(1u << (t & 7)));
}

} // namespace impl_entity

namespace entity {
// The world's mask: 128 types.
using ComponentMask = impl_entity::ComponentMaskImpl128;
} // namespace entity

} // namespace yorla
