/*
 * Checks the string helpers: bounded assignment into caller memory, XML escaping, line splitting,
 * formatting into a growing string, duplication into an allocator, and packing short names into
 * 64-bit codes. Most tests run tables of inputs and expected texts, and the boundary rows sit
 * right where a terminator stops fitting. Where a helper comes in a counted and an appending form,
 * the two are run on the same text and compared.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "memory_test_support.h"
#include "string_test_support.h"
#include "yl_core/string_functions.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_scratch.h"

using namespace yorla;

namespace {

// ---- StringImpl ------------------------------------------------------------------------

TEST(StringImplTest, AssignAndAppendCutAtTheCapacity) {
    char buffer[8];
    // The object holds just the buffer pointer and the length; the capacity is passed to each
    // call, so it must match the real buffer every time.
    StringImpl s{buffer, 0};
    // A null end means the text runs to its NUL. Of 11 bytes, 7 fit in a capacity of 8 beside the
    // terminator.
    s.assign("hello world", nullptr, sizeof(buffer));
    EXPECT_STREQ(buffer, "hello w") << "capacity - 1 bytes are kept";
    EXPECT_EQ(s.length, 7u);

    s.append("more", nullptr, sizeof(buffer));
    EXPECT_STREQ(buffer, "hello w") << "a full buffer takes nothing";
    EXPECT_EQ(s.length, 7u);

    const char range[] = "abcdef";
    s.assign(range, range + 3, sizeof(buffer));
    EXPECT_STREQ(buffer, "abc");
    // Three bytes are in use, so four more fit before the terminator and "vw" is dropped.
    s.append("xyzuvw", nullptr, sizeof(buffer));
    EXPECT_STREQ(buffer, "abcxyzu");
    EXPECT_EQ(s.length, 7u);

    // Source and destination overlap: the text at offset 3 moves down to offset 0, so the copy
    // must cope with overlapping ranges.
    s.assign(buffer + 3, nullptr, sizeof(buffer)); // its own tail
    EXPECT_STREQ(buffer, "xyzu");
    EXPECT_EQ(s.length, 4u);
    s.assign(buffer, buffer + 2, sizeof(buffer)); // its own start
    EXPECT_STREQ(buffer, "xy");
    s.append("", nullptr, sizeof(buffer));
    EXPECT_STREQ(buffer, "xy");
    s.assign("", nullptr, sizeof(buffer));
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(s.length, 0u);
}

TEST(StringImplTest, StoreIsAllOrNothing) {
    char text[] = "stored";
    StringImpl s{text, 6};
    struct Row {
        uint64_t size;
        uint64_t result;
        const char* expected;
    };
    // Six characters need seven bytes. At sizes 6 and 1 the result is 0 and the destination
    // becomes the empty text instead of a cut one.
    const Row rows[] = {{7, 6, "stored"}, {16, 6, "stored"}, {6, 0, ""}, {1, 0, ""}};
    for (const Row& row : rows) {
        char destination[16];
        // The filler makes a missing terminator visible, since the comparison would run on into
        // the '#' bytes.
        memset(destination, '#', sizeof(destination));
        EXPECT_EQ(s.store(destination, row.size), row.result) << row.size;
        EXPECT_STREQ(destination, row.expected) << row.size;
    }
    // With size 0 there is no room even for a terminator, so nothing may be written.
    char untouched = '#';
    EXPECT_EQ(s.store(&untouched, 0), 0u);
    EXPECT_EQ(untouched, '#');

    StringImpl none{nullptr, 0};
    char destination[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(none.store(destination, sizeof(destination)), 0u);
    EXPECT_EQ(destination[0], 0) << "a string without a buffer stores the empty text";

    EXPECT_LT(StringImpl::compare("abc", "abd"), 0);
    EXPECT_EQ(StringImpl::compare("abc", "abc"), 0);
    EXPECT_TRUE(StringImpl::contains("haystack", "st"));
    EXPECT_FALSE(StringImpl::contains("haystack", "ts"));
}

// ---- XML ---------------------------------------------------------------------------------

TEST(StringFunctionsTest, EscapeXMLTable) {
    struct Row {
        std::string text;
        std::string expected;
    };
    // Each byte below 0x20 turns into one space, so "\x01\x1f\x20\x21" becomes three spaces and
    // '!'. Quotes and 0x7F pass unchanged. The row with a NUL gives its length, because a plain
    // literal would end at that NUL.
    const Row rows[] = {
        {"a<b&c", "a&lt;b&amp;c"},
        {"x>y", "x&gt;y"},
        {"a\tb\nc", "a b c"},
        {std::string("a\0b", 3), "a b"},
        {"\x01\x1f\x20\x21", "   !"},
        {"\xC3\xA9", "\xC3\xA9"}, // UTF-8 passes unchanged
        {"caf\xC3\xA9 <\xE2\x82\xAC>", "caf\xC3\xA9 &lt;\xE2\x82\xAC&gt;"},
        {"\"'\x7F", "\"'\x7F"},
        {"", ""},
    };
    for (const Row& row : rows) {
        // The prefix proves that escaping appends to the output and does not replace it.
        DynString out("pre:");
        str_escapeXML(out, StringView(row.text.data(), row.text.size()));
        EXPECT_EQ(str(out), "pre:" + row.expected) << row.text;
        EXPECT_EQ(out.data[out.length], 0);
    }

    // A long text grows the output through the growth rule.
    std::string longText;
    std::string expected;
    // Each round turns 4 input bytes into 14 output bytes, 1400 in all.
    for (int i = 0; i < 100; ++i) {
        longText += "<&>x";
        expected += "&lt;&amp;&gt;x";
    }
    DynString out;
    str_escapeXML(out, StringView(longText.data(), longText.size()));
    EXPECT_EQ(str(out), expected);
}

// ---- Lines ---------------------------------------------------------------------------------

std::vector<std::string> splitCounted(const std::string& text, uint64_t maximum) {
    // The extra element keeps data() pointing at real storage when the maximum is 0. The returned
    // count is the number of views written, never more than the maximum.
    std::vector<StringView> lines(maximum + 1);
    uint64_t n = str_splitLines(StringView(text.data(), text.size()), lines.data(), maximum);
    std::vector<std::string> result;
    for (uint64_t i = 0; i < n; ++i) {
        result.push_back(str(lines[i]));
    }
    return result;
}

TEST(StringFunctionsTest, SplitLinesTable) {
    using Lines = std::vector<std::string>;
    struct Row {
        std::string text;
        uint64_t maximum;
        Lines expected;
    };
    // Two different characters of a pair, \r with \n or \v with \f, make one break in either
    // order; the same character twice makes two, with an empty line between. A break at the very
    // end opens no further line, so "a\n" gives one line and "a\n\n" gives two.
    const Row rows[] = {
        {"one\r\ntwo", 10, {"one", "two"}},
        {"one\n\rtwo", 10, {"one", "two"}},
        {"one\n\ntwo", 10, {"one", "", "two"}},
        {"one\r\rtwo", 10, {"one", "", "two"}},
        {"one\v\ftwo", 10, {"one", "two"}},
        {"one\f\vtwo", 10, {"one", "two"}},
        {"one\v\vtwo", 10, {"one", "", "two"}},
        {"one\r\n\r\ntwo", 10, {"one", "", "two"}},
        {"a\nb\nc", 2, {"a", "b"}},
        {"a\nb\nc", 0, {}},
        {"", 10, {""}},
        {"a\n", 10, {"a"}},
        {"a\n\n", 10, {"a", ""}},
        {"\n", 10, {""}},
        {"\nx", 10, {"", "x"}},
        {"no break", 10, {"no break"}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(splitCounted(row.text, row.maximum), row.expected) << '"' << row.text << '"';
    }
}

TEST(StringFunctionsTest, SplitLinesIntoAnArray) {
    // 200 lines, some empty, some indented, joined by every kind of break.
    const char* breaks[] = {"\n", "\r\n", "\n\r", "\r", "\v\f"};
    std::vector<std::string> model;
    std::string text;
    for (int i = 0; i < 200; ++i) {
        // Every seventh line is empty and the others carry 0 to 3 leading spaces, which must come
        // through untrimmed.
        std::string line = (i % 7 == 0) ? "" : std::string(size_t(i % 4), ' ') + "line " + std::to_string(i);
        model.push_back(line);
        text += line;
        if (i != 199) {
            text += breaks[i % 5];
        }
    }
    StringView view(text.data(), text.size());

    // Room for 256 views, so the maximum does not cut the 200 lines.
    std::vector<StringView> counted(256);
    uint64_t n = str_splitLines(view, counted.data(), counted.size());
    ASSERT_EQ(n, 200u);

    DynArray<StringView> lines;
    lines.push_back(StringView("kept"));
    str_splitLines(view, lines);
    ASSERT_EQ(lines.count(), 201u);
    EXPECT_EQ(str(lines[0]), "kept") << "lines are appended";
    for (uint32_t i = 0; i < 200; ++i) {
        EXPECT_EQ(str(lines[i + 1]), model[i]) << i;
        // Equal addresses show that both forms return views into the text, not copies, so the text
        // must outlive the lines.
        EXPECT_EQ(lines[i + 1].data, counted[i].data) << i;
        EXPECT_EQ(lines[i + 1].size, counted[i].size) << i;
    }

    // Exactly 64 and 128 lines ending in a break: no empty line after the last one.
    for (int count : {64, 128}) {
        std::string exact;
        for (int i = 0; i < count; ++i) {
            exact += "x\n";
        }
        DynArray<StringView> exactLines;
        str_splitLines(StringView(exact.data(), exact.size()), exactLines);
        EXPECT_EQ(exactLines.count(), uint32_t(count));
    }
    DynArray<StringView> emptyLines;
    str_splitLines(StringView(), emptyLines);
    EXPECT_EQ(emptyLines.count(), 1u) << "the empty text is one empty line";
}

// ---- Formatting and duplicates ---------------------------------------------------------------

DynString formatDyn(const char* fmt, ...) {
    // The function under test takes a va_list, which only a variadic function can build; va_end
    // follows once the string is finished.
    va_list args;
    va_start(args, fmt);
    DynString s = str_formatDynVarArgs(fmt, args);
    va_end(args);
    return s;
}

TEST(StringFunctionsTest, FormatIntoANewString) {
    DynString small = formatDyn("%s", "12345");
    EXPECT_EQ(str(small), "12345");
    EXPECT_EQ(small.data, small.inlineBuffer);

    // Forty characters and the terminator give a capacity of exactly 41, with no slack.
    const std::string forty(40, 'f');
    DynString big = formatDyn("%s", forty.c_str());
    EXPECT_EQ(str(big), forty);
    EXPECT_NE(big.data, big.inlineBuffer);
    EXPECT_EQ(big.capacity, 41u);

    // Several values, read again by the second pass.
    DynString several = formatDyn("%s|%d|%s|%lld|%.2f", forty.c_str(), -12, "mid", 9876543210LL, 0.5);
    // A va_list cannot be read twice once a pass has consumed it, so mixed argument types would
    // come out wrong if the second pass had no copy of its own.
    EXPECT_EQ(str(several), forty + "|-12|mid|9876543210|0.50");

    DynString exact = formatDyn("%s", "0123456789abcdef"); // 16 bytes: the NUL does not fit inline
    EXPECT_EQ(str(exact), "0123456789abcdef");
    EXPECT_EQ(exact.capacity, 17u);
}

TEST(StringFunctionsTest, DuplicateIntoAnAllocator) {
    BumpBacking backing;
    char* copy = str_duplicate("duplicate me", &backing.allocator);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "duplicate me");
    EXPECT_TRUE(backing.contains(copy));
    // Twelve characters and the terminator.
    EXPECT_EQ(backing.lastAllocSize, 13u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(copy) % 16, 0u);

    backing.failing = true;
    EXPECT_EQ(str_duplicate("no room", &backing.allocator), nullptr) << "failure is reported as null";

    // A scratch block goes back to the same scratch allocator it came from, through its own
    // release call.
    YlScratchAllocator* scratch = ylMemory_scratch();
    char* scratchCopy = str_duplicate("scratch text", scratch);
    ASSERT_NE(scratchCopy, nullptr);
    EXPECT_STREQ(scratchCopy, "scratch text");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(scratchCopy) % 16, 0u);
    ylAllocator_scratchDealloc(scratch, scratchCopy);
}

// ---- Name codes --------------------------------------------------------------------------------

TEST(StringFunctionsTest, NameCodes) {
    // A code is a twelve-digit number in base 37 with the first character as the highest digit.
    // Letters count from 1, '0' is 27 and '1' is 28; digit 0 means no character. Hence "a0" is 1 *
    // 37^11 + 27 * 37^10.
    const uint64_t p11 = 0x27817226572713DULL; // 37^11
    const uint64_t p10 = p11 / 37;
    const uint64_t allBits = ~uint64_t(0);

    EXPECT_EQ(cc12_encode(static_cast<const char*>(nullptr)), 0u);
    EXPECT_EQ(cc12_encode(""), 0u);
    EXPECT_EQ(cc12_encode(StringView()), 0u);
    EXPECT_EQ(cc12_encode("a"), p11);
    EXPECT_EQ(cc12_encode(StringView("A")), p11);
    EXPECT_EQ(cc12_encode("a0"), p11 + 27 * p10);
    const char range[] = "b1zz";
    EXPECT_EQ(cc12_encode(range, range + 2), 2 * p11 + 28 * p10);
    // A leading digit, a character outside letters and digits, and a thirteenth character each
    // give the all-bits value.
    EXPECT_EQ(cc12_encode("1abc"), allBits);
    EXPECT_EQ(cc12_encode("ab-c"), allBits);
    EXPECT_EQ(cc12_encode("abcdefghijklm"), allBits);

    EXPECT_FALSE(cc12_isValid(static_cast<const char*>(nullptr)));
    // Valid codes are 0 and those whose top digit is a letter, 1 to 26, so the range runs from
    // 37^11 to 27 * 37^11 - 1. As a text, though, the empty name is not valid.
    EXPECT_TRUE(cc12_isValid(uint64_t(0)));
    EXPECT_TRUE(cc12_isValid(p11));
    EXPECT_TRUE(cc12_isValid(27 * p11 - 1));
    EXPECT_FALSE(cc12_isValid(p11 - 1));
    EXPECT_FALSE(cc12_isValid(27 * p11));
    EXPECT_TRUE(cc12_isValid("Name42"));
    EXPECT_FALSE(cc12_isValid(""));
    EXPECT_FALSE(cc12_isValid(StringView()));
    EXPECT_TRUE(cc12_isValid(StringView("chunk")));
    // This range is the single character "1", and a name cannot start with a digit.
    EXPECT_FALSE(cc12_isValid(range + 1, range + 2));

    EXPECT_EQ(str(cc12_decode(0)), "");
    // Encoding ignores case, so decoding returns lower case.
    const uint64_t twelve = cc12_encode("ModelTexture");
    EXPECT_EQ(str(cc12_decode(twelve)), "modeltexture");
    EXPECT_EQ(cc12_length(twelve), 12u);
    EXPECT_EQ(cc12_length(p11), 1u);
    char buffer[5];
    // Five bytes hold four characters and the terminator; the result counts the characters only.
    EXPECT_EQ(cc12_decode(twelve, buffer, sizeof(buffer)), 4u);
    EXPECT_STREQ(buffer, "mode");

    // Codes outside the valid range decode as the runtime does: the low
    // twelve digits up to the first zero digit.
    EXPECT_EQ(str(cc12_decode(27 * p11)), "0");
    // 37 * 37^11 is a thirteenth digit and falls away, which leaves the code of "a". Code 1 has a
    // zero top digit and so decodes to nothing.
    EXPECT_EQ(str(cc12_decode(37 * p11 + p11)), "a");
    EXPECT_EQ(str(cc12_decode(1)), "");
}

} // namespace
