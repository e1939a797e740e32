/*
 * Checks that AssetID::fromPath hashes exactly the bytes it is given, whether as a C string or as
 * a begin and end pair, and which 32-bit values isGoodHash accepts. Expected hashes are fixed
 * numbers.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "yl_assets/asset_id.h"

using yorla::AssetID;

// MurmurHash64A with seed 0, worked out apart from the engine.
TEST(AssetID, HashesThePathBytesExactly) {
    struct Case {
        const char* path;
        uint64_t id;
    };
    const Case cases[] = {
        {"", 0},
        {"a", 0x071717d2d36b6b11},
        {"A", 0x37150ad24f8a8007},
        {"a/", 0xd21a5c2443223541},
        {"./a", 0xbe009f97b0f991e4},
        {"textures/ui/button.tex", 0xf07ee9eca5f5c65d},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AssetID::fromPath(c.path).value, c.id) << c.path;
        EXPECT_EQ(AssetID::fromPath(c.path, c.path + strlen(c.path)).value, c.id) << c.path;
    }
    EXPECT_FALSE(AssetID::fromPath("").isValid());
}

// The range covers "textures/ui/button.tex", from after the first slash up to "/suffix". Its hash
// must match the one in the table above, so bytes beyond the end have no influence.
TEST(AssetID, SubRangeHashesLikeItsCopy) {
    const char* text = "prefix/textures/ui/button.tex/suffix";
    const char* begin = strchr(text, '/') + 1;
    const char* end = strstr(text, "/suffix");
    // Zero-filled, so the copied bytes end in a NUL.
    char copy[64] = {};
    memcpy(copy, begin, size_t(end - begin));
    EXPECT_EQ(AssetID::fromPath(begin, end), AssetID::fromPath(copy));
    EXPECT_EQ(AssetID::fromPath(copy).value, 0xf07ee9eca5f5c65dull);
}

TEST(AssetID, IsGoodHash) {
    struct Case {
        uint32_t value;
        bool good;
    };
    // 0x00010007 has four bits set and passes, while 0x00010003 has three and fails.
    const Case cases[] = {
        {0xCCCCCCCC, false}, {0xCDCDCDCD, false}, {0xFFFFFFFF, false}, // fill patterns
        {0x0000FFFF, false}, {0x00010000, false}, {0x00FF0000, false}, // below 0x10000, or low half zero
        {0x00010001, false}, {0x00010003, false},                      // two and three bits
        {0x00010007, true},  {0x12345678, true},  {0xCCCCCCCD, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AssetID::isGoodHash(c.value), c.good) << std::hex << c.value;
    }
}
