// Component masks in their three widths, the byte-level mask helpers, slot
// states and the generation rule.
#include <gtest/gtest.h>

#include <cstring>

#include "world/component_mask.h"
#include "world/entity.h"

using namespace yorla;
using namespace yorla::impl_entity;

namespace {

// Where type t lands in each width: {word, bit}, worked out by hand.
struct Placement {
    // -1 means the type is not tried in that width.
    int word;
    int bit;
};

struct WidthCase {
    uint8_t type;
    Placement in64, in128, in256;
};

// Type t sits in word t / 64 at bit t % 64: 127 is word 1, bit 63, and 255 is word 3, bit 63. The
// 64-bit mask keeps only the bit part, so 255 lands on bit 63 there.
const WidthCase k_widthCases[] = {
    {0, {0, 0}, {0, 0}, {0, 0}},
    {63, {0, 63}, {0, 63}, {0, 63}},
    {64, {0, 0}, {1, 0}, {1, 0}}, // the one-word mask folds the type
    {127, {0, 63}, {1, 63}, {1, 63}},
    {255, {0, 63}, {-1, -1}, {3, 63}}, // beyond the 128-bit mask: not tried there
};

template <class Mask> void checkPlacement(uint8_t type, Placement expected, const char* width) {
    if (expected.word < 0) {
        return;
    }
    Mask mask{};
    mask.add(type);
    for (unsigned w = 0; w < sizeof(mask.words) / 8; ++w) {
        // All words are compared, so a stray bit outside the expected word fails too. The 1 is
        // widened first because a shift by up to 63 does not fit an int.
        uint64_t want = int(w) == expected.word ? uint64_t(1) << expected.bit : 0;
        EXPECT_EQ(mask.words[w], want) << width << " type " << int(type) << " word " << w;
    }
    EXPECT_TRUE(mask.has(type));
    mask.remove(type);
    EXPECT_TRUE(mask.isZero()) << width << " type " << int(type);
}

TEST(ComponentMaskTest, EachWidthPlacesTypesAsItsLayoutSays) {
    for (const WidthCase& c : k_widthCases) {
        checkPlacement<ComponentMaskImpl64>(c.type, c.in64, "64");
        checkPlacement<ComponentMaskImpl128>(c.type, c.in128, "128");
        checkPlacement<ComponentMaskImpl256>(c.type, c.in256, "256");
    }
}

TEST(ComponentMaskTest, ByteHelpersAgreeWithTheWorldMask) {
    for (uint8_t t : {0, 7, 8, 63, 64, 100, 127}) {
        entity::ComponentMask mask{};
        mask.add(t);
        uint8_t bytes[16] = {};
        addTypeToMask(bytes, t);
        // Type 100 is byte 12, bit 4, so that byte must read 16.
        EXPECT_EQ(bytes[t / 8], 1u << (t % 8)) << int(t);
        // Byte t / 8 lines up with the mask's 64-bit words only on a little-endian machine.
        EXPECT_EQ(memcmp(bytes, &mask, 16), 0) << int(t);
        removeTypeFromMask(bytes, t);
        for (uint8_t b : bytes) {
            EXPECT_EQ(b, 0) << int(t);
        }
    }
}

template <class Mask> Mask maskOf(std::initializer_list<int> types) {
    Mask mask{};
    for (int t : types) {
        mask.add(uint8_t(t));
    }
    return mask;
}

// The type passed as high must fit the width and differ from 1 and 2. Callers choose one in the
// mask's last word, so that operations have to go past the first word where there are more.
template <class Mask> void checkSetOperations(int high) {
    Mask ab = maskOf<Mask>({1, high});
    Mask a = maskOf<Mask>({1});
    Mask c = maskOf<Mask>({2});
    Mask none{};

    EXPECT_TRUE(ab.hasAll(a));
    // An empty mask is contained in any mask but shares no type with one, so hasAll is true here
    // and hasEither is false below.
    EXPECT_TRUE(ab.hasAll(none));
    // With high in a later word, comparing word 0 alone would wrongly give true, as both masks
    // hold just type 1 there.
    EXPECT_FALSE(a.hasAll(ab));
    EXPECT_TRUE(ab.hasEither(a));
    EXPECT_FALSE(ab.hasEither(c));
    EXPECT_FALSE(ab.hasEither(none));
    EXPECT_TRUE(ab.equals(maskOf<Mask>({high, 1})));
    EXPECT_FALSE(ab.equals(a));

    Mask inverse = ab.inverse();
    EXPECT_FALSE(inverse.has(1));
    EXPECT_FALSE(inverse.has(uint8_t(high)));
    EXPECT_TRUE(inverse.has(2));
    EXPECT_FALSE(inverse.hasEither(ab));

    Mask both = a;
    both.orInPlace(c);
    EXPECT_TRUE(both.equals(maskOf<Mask>({1, 2})));
    // {1, 2} and {1, high} share only type 1, which is what a holds.
    both.andInPlace(ab);
    EXPECT_TRUE(both.equals(a));
}

TEST(ComponentMaskTest, SetOperationsCoverEveryWord) {
    checkSetOperations<ComponentMaskImpl64>(60);
    checkSetOperations<ComponentMaskImpl128>(127);
    checkSetOperations<ComponentMaskImpl256>(255);
}

TEST(EntityTest, ChildStateComparesStateNumbers) {
    const EntityState states[] = {EntityState::Free, EntityState::Created, EntityState::Inactive,
                                  EntityState::Active};
    for (int a = 0; a < 4; ++a) {
        for (int b = 0; b < 4; ++b) {
            // The array index stands for the state's rank, so the array must stay in ascending
            // order. Active against Created is true, Created against Active false.
            EXPECT_EQ(checkEntityChildState(states[a], states[b]), a >= b) << a << " " << b;
        }
    }
}

TEST(EntityTest, HandleHoldsIndexLowAndGenerationHigh) {
    // The generation comes first in the call, though it fills the high 16 bits.
    Entity e = Entity::make(0x1234, 0xBEEF);
    EXPECT_EQ(e.id, 0x1234BEEFu);
    EXPECT_EQ(e.index(), 0xBEEFu);
    EXPECT_EQ(e.generation(), 0x1234u);
}

TEST(EntityTest, GenerationsSkipZeroWhenTheyWrap) {
    // 65535 + 1 wraps to 0 in 16 bits, and 0 is passed over for 1. The middle pair shows that
    // 65535 itself is still used.
    const uint16_t cases[][2] = {{1, 2}, {65534, 65535}, {65535, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(entity_nextGeneration(c[0]), c[1]) << c[0];
    }
}

} // namespace
