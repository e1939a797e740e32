#include <gtest/gtest.h>

#include "yl_core/s11n_types.h"

using namespace yorla;

namespace {

TEST(PODDescription, SizesTruncatePerElement) {
    // Four floats, two signed bytes, one signed 16-bit value: 20 bytes.
    const PODElement keyframe[] = {
        {4, PODElement::Float, 32}, {2, PODElement::Signed, 8}, {1, PODElement::Signed, 16}};
    EXPECT_EQ(podRecordSize({3, keyframe}), 20u);
    // 3 x 4 bits = 12 bits: one byte; 1 x 4 bits: none.
    const PODElement nibbles[] = {{3, PODElement::Unsigned, 4}, {1, PODElement::Unsigned, 4}};
    EXPECT_EQ(podElementSize(nibbles[0]), 1u);
    EXPECT_EQ(podElementSize(nibbles[1]), 0u);
    EXPECT_EQ(podRecordSize({0, nullptr}), 0u);
}

TEST(PODDescription, PaddingElementAndEndianRows) {
    PODElement padding{};
    initPODPaddingElement(padding, 31);
    EXPECT_EQ(padding.count, 1);
    EXPECT_EQ(padding.type, PODElement::Padding);
    EXPECT_EQ(padding.bits, 248);
    initPODPaddingElement(padding, 3);
    EXPECT_EQ(podElementSize(padding), 3u);

    const PODElement whole[] = {{1, PODElement::Unsigned, 8},
                                {2, PODElement::Signed, 16},
                                {1, PODElement::Float, 32},
                                {1, PODElement::Unsigned, 64}};
    const PODElement withNibble[] = {{1, PODElement::Unsigned, 8}, {1, PODElement::Unsigned, 4}};
    struct Row {
        PODDescription description;
        bool swappable;
    } rows[] = {{{4, whole}, true}, {{2, withNibble}, false}, {{0, nullptr}, true}};
    for (const Row& row : rows) {
        EXPECT_EQ(arePODElementsEndianSwappable(row.description), row.swappable);
    }
}

} // namespace
