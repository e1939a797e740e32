/*
 * Drives the growable text record through a fixture that owns one record and a counting allocator.
 * A test sets the record up, changes it through the string calls, then checks the text, the
 * capacity and the allocator's counters, so that both the visible result and the memory traffic
 * are pinned. A test that starts a second record disposes or releases the first one beforehand,
 * and the fixture disposes whatever is left. Capacities count the terminator, so a block of 64
 * holds 63 characters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "memory_test_support.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_string.h"

namespace {

// Copies by length rather than up to the terminator, so terminators are checked separately where
// they matter. A record without data reads as an empty string.
std::string text(const YlString& s) {
    return s.data ? std::string(s.data, s.length) : std::string();
}

class StringTest : public testing::Test {
protected:
    // Runs even after a test has disposed or released the record itself, so dispose has to accept
    // a record that holds no data.
    void TearDown() override { ylString_dispose(&s); }
    void init(uint64_t capacity, YlAllocator* allocator = nullptr) {
        ylString_init(&s, capacity, allocator ? allocator : &backing.allocator);
    }
    // A record whose text sits in its own inline buffer, as DynString keeps short text.
    void initInline(const char* content) {
        // Capacity 0 makes init allocate nothing, so no block is lost when data is pointed at the
        // inline buffer below.
        ylString_init(&s, 0, &backing.allocator);
        s.data = s.inlineBuffer;
        s.capacity = sizeof(s.inlineBuffer);
        s.length = strlen(content);
        // The extra byte is the terminator. Content must be shorter than the inline buffer, as
        // nothing here checks it.
        memcpy(s.inlineBuffer, content, s.length + 1);
    }
    void append(const std::string& piece) { ylString_append(&s, piece.data(), piece.data() + piece.size()); }

    BumpBacking backing{4 << 20};
    YlString s{};
};

// The table shows doubling up to 2048, growth by half from 4096 to 131072, and doubling again from
// 196608 on. For example 4096 becomes 6144, while 196608 becomes 393216. An empty record starts at
// 64.
TEST_F(StringTest, GrowthRule) {
    struct Case {
        uint64_t capacity;
        uint64_t expected;
    };
    // From a full string of each capacity, one more byte.
    const Case cases[] = {{0, 64},      {64, 128},        {2048, 4096},     {4096, 6144},
                          {6144, 9216}, {131072, 196608}, {196608, 393216}, {262144, 524288}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        init(c.capacity);
        // Capacity 0 has no full state to build, and capacity - 1 would wrap around to a huge
        // unsigned length.
        if (c.capacity > 0) {
            append(std::string(c.capacity - 1, 'a'));
            ASSERT_EQ(c.capacity, s.capacity) << "a full string must not grow";
        }
        append("b");
        EXPECT_EQ(c.expected, s.capacity);
        // The filler of capacity - 1 characters plus the new byte makes the length equal to the
        // old capacity. The empty record just holds the one byte.
        EXPECT_EQ(c.capacity == 0 ? 1u : c.capacity, s.length);
        EXPECT_EQ('b', s.data[s.length - 1]);
        EXPECT_EQ(0, s.data[s.length]);
        // The next round initialises the same record again, so this block has to go back first.
        ylString_dispose(&s);
    }
}

TEST_F(StringTest, GrowthRepeatsUntilTheNeedIsMet) {
    init(0);
    // Needs 5001 bytes with the terminator, which one growth step from 0 cannot give.
    append(std::string(5000, 'x'));
    // 64, 128, ... 4096, then by half: 6144.
    EXPECT_EQ(6144u, s.capacity);
    EXPECT_EQ(5000u, s.length);
}

TEST_F(StringTest, InlineTextMovesToABlock) {
    initInline("abc");
    EXPECT_FALSE(ylString_ownsData(&s));
    append(std::string(20, 'd'));
    EXPECT_TRUE(ylString_ownsData(&s));
    // 3 + 20 characters and the terminator need 24 bytes.
    EXPECT_EQ(32u, s.capacity);
    EXPECT_EQ("abc" + std::string(20, 'd'), text(s));
    // One live block means that leaving the inline buffer released nothing: that buffer never came
    // from the allocator.
    EXPECT_EQ(1, backing.live);
}

TEST_F(StringTest, ReserveTriesResizeFirstAndNeverShrinks) {
    // This allocator dies before TearDown runs, so the record must be moved back to the fixture's
    // allocator within the test.
    BumpBacking resizable(1 << 20, true);
    init(64, &resizable.allocator);
    append("hello");
    char* before = s.data;
    ylString_reserve(&s, 1000);
    EXPECT_EQ(1, resizable.resizeCount);
    EXPECT_EQ(before, s.data);
    // Reserve takes the requested size exactly and does not apply the growth rule.
    EXPECT_EQ(1000u, s.capacity);
    EXPECT_EQ("hello", text(s));
    ylString_reserve(&s, 10);
    EXPECT_EQ(1000u, s.capacity);

    // Without a resize callback the text is copied and the old block released
    // with the size in use.
    ylString_dispose(&s);
    init(64);
    append("hello");
    ylString_reserve(&s, 200);
    // Five characters and the terminator, not the 64 bytes of capacity.
    EXPECT_EQ(6u, backing.lastFreeSize);
    EXPECT_EQ("hello", text(s));
    // An empty owned block is released with size 0 and the new one starts empty.
    ylString_clear(&s);
    ylString_reserve(&s, 500);
    EXPECT_EQ(0u, backing.lastFreeSize);
    // Nothing was copied into the new block, so reserve has to write the terminator itself.
    EXPECT_STREQ("", s.data);
}

// Init stores the null as given. The default allocator is filled in by the first append that needs
// memory.
TEST_F(StringTest, NullAllocatorBecomesTheDefault) {
    ylString_init(&s, 0, nullptr);
    EXPECT_EQ(nullptr, s.allocator);
    append("x");
    EXPECT_EQ(ylMemory_defaultAllocator(), s.allocator);
    ylString_dispose(&s);
    EXPECT_EQ(ylMemory_defaultAllocator(), s.allocator) << "dispose keeps the allocator";
}

TEST_F(StringTest, StringWithoutData) {
    init(0);
    EXPECT_EQ(nullptr, s.data);
    // A null end means the text runs to its terminator. Here and in the empty ranges below there
    // is nothing to add, so no block may be allocated.
    ylString_append(&s, "", nullptr);
    const char* range = "abc";
    ylString_append(&s, range, range);
    ylString_prepend(&s, range, range);
    EXPECT_EQ(nullptr, s.data);
    // With no capacity there is no room even for a terminator, and truncating appends do not grow
    // the record.
    EXPECT_EQ(0u, ylString_appendTruncate(&s, "abc", nullptr));
    ylString_clear(&s);
    EXPECT_EQ(nullptr, s.data);
    EXPECT_EQ(0u, ylString_capacityRemaining(&s));
    EXPECT_TRUE(ylString_equals(&s, nullptr, nullptr));
    EXPECT_TRUE(ylString_equals(&s, "", nullptr));
    EXPECT_FALSE(ylString_equals(&s, "a", nullptr));
    EXPECT_EQ(0, ylString_compare(&s, ""));
    EXPECT_LT(ylString_compare(&s, "a"), 0);
    EXPECT_EQ(nullptr, ylString_release(&s));
    EXPECT_EQ(&backing.allocator, s.allocator) << "release of nothing leaves the record";
    EXPECT_EQ(0, backing.allocCount);
}

TEST_F(StringTest, NullRangeEqualsOnlyAnEmptyText) {
    init(64);
    append("abc");
    EXPECT_FALSE(ylString_equals(&s, nullptr, nullptr));
    ylString_clear(&s);
    // Clear keeps the block, so the checks below cover an empty text with data, not the record
    // without data of the previous test.
    ASSERT_NE(nullptr, s.data);
    EXPECT_TRUE(ylString_equals(&s, nullptr, nullptr));
    EXPECT_TRUE(ylString_equals(&s, "", nullptr));
    EXPECT_FALSE(ylString_equals(&s, "a", nullptr));
}

TEST_F(StringTest, ReleaseHandsOverTheText) {
    initInline("hello");
    char* block = ylString_release(&s);
    ASSERT_NE(nullptr, block);
    EXPECT_STREQ("hello", block);
    // The caller cannot free a buffer inside the record, so inline text is copied to a block of
    // exactly 5 + 1 bytes.
    EXPECT_EQ(6u, backing.lastAllocSize);
    EXPECT_EQ(nullptr, s.data);
    EXPECT_EQ(0u, s.capacity);
    EXPECT_EQ(0u, s.length);
    // Release also drops the allocator, which dispose keeps, so the record needs a new init before
    // it is used again.
    EXPECT_EQ(nullptr, s.allocator);
    ylAllocator_freeSize(&backing.allocator, block, 6);

    init(64);
    append("owned");
    char* owned = s.data;
    EXPECT_EQ(owned, ylString_release(&s));
    // An owned block is handed over as it is, so its size is the capacity of 64 and not the 6
    // bytes in use.
    ylAllocator_freeSize(&backing.allocator, owned, 64);
    EXPECT_EQ(0, backing.live);
}

TEST_F(StringTest, AssignFromOwnText) {
    init(64);
    append("hello world");
    ylString_assign(&s, s.data, nullptr);
    EXPECT_EQ("hello world", text(s)) << "self-assignment";
    // The source overlaps the destination: "world" at offset 6 has to move to the front intact.
    ylString_assign(&s, s.data + 6, nullptr);
    EXPECT_EQ("world", text(s));
    ylString_assign(&s, s.data, s.data + 3);
    EXPECT_EQ("wor", text(s));
    // The characters are already in place here, but the old text must still be cut with a new
    // terminator.
    EXPECT_EQ(0, s.data[3]);
    ylString_assign(&s, s.data + 1, s.data + 2);
    EXPECT_EQ("o", text(s));
    ylString_assign(&s, "other text", nullptr);
    EXPECT_EQ("other text", text(s));
    const char* range = "abcdef";
    ylString_assign(&s, range + 1, range + 4);
    EXPECT_EQ("bcd", text(s));
}

TEST_F(StringTest, AppendOwnTextWhileGrowing) {
    init(64);
    append(std::string(40, 'q'));
    // The source lives in the block that the growth releases.
    ylString_append(&s, s.data, s.data + s.length);
    EXPECT_EQ(std::string(80, 'q'), text(s));
    // The source is the last 10 characters of the very text that prepend has to shift: 80 + 10
    // gives 90.
    ylString_prepend(&s, s.data + 70, nullptr);
    EXPECT_EQ(std::string(90, 'q'), text(s));
}

TEST_F(StringTest, AppendVariants) {
    init(8);
    ylString_appendIfNotEmpty(&s, "x", nullptr);
    EXPECT_EQ("", text(s));
    EXPECT_EQ(5u, ylString_appendTruncate(&s, "abcde", nullptr));
    ylString_appendIfNotEmpty(&s, "f", nullptr);
    EXPECT_EQ("abcdef", text(s));
    // Six characters and the terminator use 7 of 8 bytes, so one character of "ghij" fits.
    EXPECT_EQ(1u, ylString_appendTruncate(&s, "ghij", nullptr));
    EXPECT_EQ("abcdefg", text(s));
    EXPECT_EQ(8u, s.capacity);
    EXPECT_EQ(0u, ylString_appendTruncate(&s, "z", nullptr));
    EXPECT_EQ("abcdefg", text(s));
    ylString_prepend(&s, ">>", nullptr);
    EXPECT_EQ(">>abcdefg", text(s));
    // 2 + 7 characters and the terminator need 10 bytes, so this call, unlike the truncating ones,
    // doubles the block.
    EXPECT_EQ(16u, s.capacity);
}

TEST_F(StringTest, ResizeCopyAndCompare) {
    init(0);
    ylString_resizeFill(&s, 4, '-');
    EXPECT_EQ("----", text(s));
    ylString_resize(&s, 2);
    EXPECT_EQ("--", text(s));
    ylString_resizeFill(&s, 5, '+');
    EXPECT_EQ("--+++", text(s));
    EXPECT_FALSE(ylString_isEmpty(&s));

    char out[8];
    // The limit counts characters without the terminator, so a buffer of 8 takes a limit of 7 at
    // most.
    EXPECT_EQ(3u, ylString_copy(&s, out, 3));
    EXPECT_STREQ("--+", out);
    EXPECT_EQ(5u, ylString_copy(&s, out, 7));
    EXPECT_STREQ("--+++", out);
    // The last two arguments are the count and the start: two characters from offset 1. Counts
    // that pass the end or the limit are clipped, as the next calls show.
    EXPECT_EQ(2u, ylString_copyRange(&s, out, 7, 2, 1));
    EXPECT_STREQ("-+", out);
    EXPECT_EQ(2u, ylString_copyRange(&s, out, 7, 10, 3));
    EXPECT_STREQ("++", out);
    EXPECT_EQ(1u, ylString_copyRange(&s, out, 1, 10, 0));
    EXPECT_STREQ("-", out);

    EXPECT_TRUE(ylString_equals(&s, "--+++", nullptr));
    const char* range = "--+++!";
    EXPECT_TRUE(ylString_equals(&s, range, range + 5));
    // Without an end the whole "--+++!" is compared, and its last character makes the difference.
    EXPECT_FALSE(ylString_equals(&s, range, nullptr));
    EXPECT_FALSE(ylString_equals(&s, nullptr, nullptr));
    EXPECT_EQ(0, ylString_compare(&s, s.data));
    EXPECT_EQ(0, ylString_compare(&s, "--+++"));
    EXPECT_GT(ylString_compare(&s, "--+"), 0);

    ylString_clear(&s);
    EXPECT_TRUE(ylString_isEmpty(&s));
    EXPECT_EQ(0u, ylString_copy(&s, out, 7));
}

TEST_F(StringTest, FormatGrowsAndAppendsEverything) {
    init(0);
    EXPECT_EQ(11, ylString_format(&s, "%s %d", "hello", 12345));
    EXPECT_EQ("hello 12345", text(s));

    ylString_dispose(&s);
    init(8);
    append("abcd"); // 3 bytes free
    // Ten characters do not fit in the 3 free bytes, so the record grows instead of cutting the
    // output.
    EXPECT_EQ(10, ylString_format(&s, "%010d", 42));
    EXPECT_EQ("abcd0000000042", text(s));

    // Long output is formatted twice; the second pass must see the same values.
    std::string longArgument(3000, 'L');
    EXPECT_EQ(3006, ylString_format(&s, "[%s|%03d]", longArgument.c_str(), 7));
    EXPECT_EQ("abcd0000000042[" + longArgument + "|007]", text(s));
    EXPECT_EQ(0, ylString_format(&s, "%s", ""));
}

TEST_F(StringTest, FormatTruncateKeepsWholeCharacters) {
    init(20);
    append(std::string(10, 'a')); // 10 free bytes, 9 for text
    // The result is the full formatted length of 20, not the number of characters that were kept.
    EXPECT_EQ(20, ylString_formatTruncate(&s, "%s", "01234567890123456789"));
    EXPECT_EQ(std::string(10, 'a') + "01234567", text(s));
    EXPECT_EQ(20u, s.capacity);

    ylString_dispose(&s);
    init(8);
    append("ab"); // 6 free bytes: "é" twice is 4 bytes, the third would not fit
    // Five bytes are left for text. Two characters take 4, and the fifth byte could hold only half
    // of the third, so it stays unused.
    EXPECT_EQ(6, ylString_formatTruncate(&s, "%s", "\xC3\xA9\xC3\xA9\xC3\xA9"));
    EXPECT_EQ("ab\xC3\xA9\xC3\xA9", text(s));

    append("x"); // full
    EXPECT_EQ(3, ylString_formatTruncate(&s, "%d", 123));
    EXPECT_EQ("ab\xC3\xA9\xC3\xA9x", text(s));

    ylString_dispose(&s);
    init(0);
    // Without a block nothing is allocated or written, yet the formatted length is still reported.
    EXPECT_EQ(3, ylString_formatTruncate(&s, "%d", 123));
    EXPECT_EQ(nullptr, s.data);
}

TEST_F(StringTest, DisposeReleasesWithCapacity) {
    init(100);
    append("abc");
    ylString_dispose(&s);
    // Dispose passes the full capacity, where reserve passes the size in use.
    EXPECT_EQ(100u, backing.lastFreeSize);
    EXPECT_EQ(0, backing.live);
    EXPECT_EQ(nullptr, s.data);
    EXPECT_EQ(&backing.allocator, s.allocator);
}

} // namespace
