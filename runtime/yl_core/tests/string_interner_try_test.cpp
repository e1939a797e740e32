// The non-fatal interning form over a backing that runs out.
#include <gtest/gtest.h>

#include <string>

#include "yl_core/allocator_adaptors.h"
#include "yl_core/string_interner.h"

using namespace yorla;

TEST(StringInternerTry, RefusesWhatTheStorageCannotPlaceAndKeepsWorking) {
    BufferedAllocator<4096, LinearAllocator> store;
    StringInterner interner(store.allocator());

    // Too long for the ring and for what the bump allocator has left.
    std::string huge(5000, 'x');
    EXPECT_EQ(interner.tryIntern(huge.data(), huge.size()), nullptr);
    EXPECT_EQ(interner.count(), 0u);
    EXPECT_EQ(interner.find(huge.data(), huge.size()), -1);

    const char* a = interner.tryIntern("alpha", 5);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a, "alpha");
    EXPECT_EQ(interner.tryIntern("alpha", 5), a);
    EXPECT_EQ(interner.intern("alpha"), a);
    EXPECT_EQ(interner.find("alpha"), 0);

    // Fill up: every refusal leaves the texts already in place findable.
    int placed = 1;
    for (int i = 0; i < 100; ++i) {
        std::string text = "text-" + std::to_string(i) + std::string(90, 'q');
        const char* copy = interner.tryIntern(text.data(), text.size());
        if (copy) {
            EXPECT_EQ(std::string(copy), text);
            ++placed;
        }
    }
    EXPECT_LT(placed, 101);
    EXPECT_EQ(interner.count(), uint32_t(placed));
    EXPECT_EQ(interner.find("alpha"), 0);
    EXPECT_EQ(interner.find((std::string("text-0") + std::string(90, 'q')).c_str()), 1);
    interner.dispose();
}

TEST(StringInternerTry, ProgramWideInstanceStartsEmpty) {
    EXPECT_EQ(s_interner.find("never interned here"), -1);
}
