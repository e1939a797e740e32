/*
 * Pins down the text views and the strings copied from them, largely through tables of input and
 * expected result, with special cases spelled out after the loops. A view is a pointer and a
 * length, so some cases use embedded NULs, cut UTF-8 or start positions past the end. Several
 * checks compare data pointers as well as contents, because an empty result may be the shared
 * empty text or still point into the input. The str helper turns views and owned strings into
 * std::string for the comparisons.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "string_test_support.h"
#include "yl_core/dyn_string.h"
#include "yl_core/string_view.h"

using namespace yorla;

namespace {

TEST(StringViewTest, Construction) {
    const char* text = "hello";
    StringView a(text);
    EXPECT_EQ(a.data, text);
    EXPECT_EQ(a.size, 5u);
    // Two pointers mark a half-open range: text + 1 up to but not including text + 4 is "ell".
    StringView b(text + 1, text + 4);
    EXPECT_EQ(str(b), "ell");
    StringView c(text, uint64_t(2));
    EXPECT_EQ(str(c), "he");
    StringView none;
    EXPECT_EQ(none.data, emptyText());
    EXPECT_EQ(none.size, 0u);
    // The cast gives the null pointer a text type; a null text makes an empty view.
    StringView null(static_cast<const char*>(nullptr));
    EXPECT_EQ(null.size, 0u);
}

TEST(StringViewTest, SubstringAndTrimTable) {
    const StringView hello("hello");
    // The second argument is a count, not an end. A count of 100 from 2 is cut to the three
    // characters left, and a start at or past the end gives an empty view.
    EXPECT_EQ(str(hello.substring(2, 100)), "llo");
    EXPECT_EQ(str(hello.substring(1, 2)), "el");
    EXPECT_EQ(hello.substring(5, 1).data, emptyText());
    EXPECT_EQ(hello.substring(9, 1).size, 0u);

    struct Row {
        const char* text;
        const char* left;
        const char* right;
        const char* both;
    };
    const Row rows[] = {
        {" \tx \r\n", "x \r\n", " \tx", "x"},
        {"   ", "", "", ""},
        {"", "", "", ""},
        {"a b", "a b", "a b", "a b"},
        {"\v\fmid\v\f", "mid\v\f", "\v\fmid", "mid"},
    };
    // Whitespace includes vertical tab and form feed here, and a blank between other characters
    // stays, as in "a b".
    for (const Row& row : rows) {
        StringView v(row.text);
        EXPECT_EQ(str(v.trimWhitespaceLeft()), row.left) << '"' << row.text << '"';
        EXPECT_EQ(str(v.trimWhitespaceRight()), row.right) << '"' << row.text << '"';
        EXPECT_EQ(str(v.trimWhitespace()), row.both) << '"' << row.text << '"';
    }
    // Empty results are the shared empty text; the right trim keeps its data.
    const char* spaces = "   ";
    EXPECT_EQ(StringView(spaces).trimWhitespace().data, emptyText());
    EXPECT_EQ(StringView(spaces).trimWhitespaceLeft().data, emptyText());
    EXPECT_EQ(StringView(spaces).trimWhitespaceRight().data, spaces);
    EXPECT_EQ(StringView("").trimWhitespaceRight().data, emptyText());

    // Only the leading run goes; the x behind the a stays.
    EXPECT_EQ(str(StringView("xxaxb").trimLeft('x')), "axb");
    EXPECT_EQ(StringView("xxx").trimLeft('x').data, emptyText());
    // A view argument is a set of characters and not a prefix, so "-+-" goes although the set is
    // written "+-". An empty set removes nothing.
    EXPECT_EQ(str(StringView("-+-a+").trimLeft(StringView("+-"))), "a+");
    EXPECT_EQ(str(StringView("-+a").trimLeft(StringView(""))), "-+a");
    EXPECT_EQ(StringView("+-").trimLeft(StringView("+-")).data, emptyText());

    // The A is written as \x41 because a plain A after \xBF would be read as one more hex digit of
    // that escape.
    EXPECT_EQ(str(StringView("\xEF\xBB\xBF\x41").trimBOM()), "A");
    EXPECT_EQ(StringView("\xEF\xBB\xBF").trimBOM().size, 0u);
    // The mark is removed only when its three bytes are complete.
    EXPECT_EQ(str(StringView("\xEF\xBB").trimBOM()), "\xEF\xBB");
    EXPECT_EQ(str(StringView("\xEF\xBB\x41").trimBOM()), "\xEF\xBB\x41");
}

TEST(StringViewTest, FindTable) {
    const StringView hello("hello");
    struct Row {
        const char* needle;
        uint64_t start;
        uint64_t expected;
    };
    // An empty needle is found at the start position itself, even at 9 in a text of five
    // characters. "lo" sits at 3, so a search from 4 misses it.
    const Row rows[] = {
        {"lo", 0, 3}, {"lo", 4, k_notFound}, {"", 9, 9},
        {"h", 0, 0},  {"hello", 0, 0},       {"hellos", 0, k_notFound},
        {"o", 4, 4},  {"o", 5, k_notFound},  {"xyz", 0, k_notFound},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(hello.find(row.needle, nullptr, row.start), row.expected)
            << row.needle << " from " << row.start;
    }
    const char needle[] = "llama";
    // The end cuts "llama" to "ll", which sits at 2; with a null end the needle runs to its NUL.
    EXPECT_EQ(hello.find(needle, needle + 2, 0), 2u) << "an explicit end cuts the needle";
    EXPECT_EQ(StringView().find("", nullptr, 4), 4u);
    EXPECT_EQ(StringView().find("a", nullptr, 0), k_notFound);

    EXPECT_TRUE(hello.contains("ell"));
    EXPECT_TRUE(hello.contains(""));
    EXPECT_TRUE(StringView().contains(""));
    EXPECT_FALSE(StringView().contains("a"));
    EXPECT_TRUE(hello.contains(StringView("llo")));
    EXPECT_FALSE(hello.contains(StringView("loo")));
    EXPECT_TRUE(hello.contains('h'));
    EXPECT_FALSE(hello.contains('z'));
    // The NUL behind the empty text is not part of the view, so it is not found.
    EXPECT_FALSE(StringView().contains('\0'));

    EXPECT_EQ(hello.find_first_of('l'), 2u);
    // The last l is at 3, so a search from 4 misses it. A start equal to the size, as in the next
    // check, is a miss too.
    EXPECT_EQ(hello.find_first_of('l', 4), k_notFound);
    EXPECT_EQ(hello.find_first_of('h', 5), k_notFound);
    // The earliest position wins, not the order in the set: l at 2 comes before o at 4.
    EXPECT_EQ(hello.find_first_of(StringView("ol"), 0), 2u);
    EXPECT_EQ(hello.find_first_of(StringView("")), k_notFound);
    EXPECT_EQ(StringView("  x").find_first_not_of(StringView(" \t")), 2u);
    // An empty set excludes no character, so the start position is the answer, while find_first_of
    // with an empty set finds nothing.
    EXPECT_EQ(StringView("  x").find_first_not_of(StringView("")), 0u);
    EXPECT_EQ(StringView("  x").find_first_not_of(StringView(""), 1), 1u);
    EXPECT_EQ(StringView("   ").find_first_not_of(StringView(" ")), k_notFound);
    EXPECT_EQ(StringView("  x").find_first_not_of(StringView(" "), 3), k_notFound);
    EXPECT_EQ(hello.find_last_of('l'), 3u);
    // The second argument is the last position examined, and it is included: from 2 the l at 3 is
    // out of reach, and from 0 the h still counts.
    EXPECT_EQ(hello.find_last_of('l', 2), 2u);
    EXPECT_EQ(hello.find_last_of('h', 0), 0u);
    EXPECT_EQ(hello.find_last_of('z'), k_notFound);
    EXPECT_EQ(StringView().find_last_of('a'), k_notFound);
}

TEST(StringViewTest, CompareTable) {
    struct Row {
        const char* view;
        uint64_t pos;
        uint64_t n;
        const char* text;
        int expected;
    };
    // The count is cut to what the view holds after pos, so "xabc" from 1 with 100 compares "abc".
    // Results are exactly -1, 0 or 1, which lets the loop test for equality.
    const Row rows[] = {
        {"abc", 0, 3, "abcdef", 0},  {"abd", 0, 3, "abcdef", 1},
        {"abb", 0, 3, "abcdef", -1}, {"\xC3", 0, 1, "a", -1},   // signed: 0xC3 is below 'a'
        {"a", 0, 1, "\xC3", 1},      {"xabc", 1, 100, "ab", 1}, // the view goes on where the text ends
        {"xab", 1, 100, "abcd", 0},                             // the text's further bytes are not examined
        {"abc", 3, 5, "zzz", 0},                                // pos == size: an empty range
        {"abc", 1, 0, "zzz", 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(StringView(row.view).compare(row.pos, row.n, row.text), row.expected)
            << row.view << " @" << row.pos << " vs " << row.text;
    }

    // Between two views both lengths count, so "ab" is below "abc". The form with a position
    // differs: in the table, "ab" out of "xab" equals "abcd".
    EXPECT_EQ(StringView("ab").compare(StringView("abc")), -1);
    EXPECT_EQ(StringView("abc").compare(StringView("ab")), 1);
    EXPECT_EQ(StringView("abc").compare(StringView("abc")), 0);
    EXPECT_LT(StringView("abc").compare(StringView("abd")), 0);
    EXPECT_GT(StringView("b").compare(StringView("abc")), 0);
    EXPECT_EQ(StringView().compare(StringView()), 0);
}

TEST(StringViewTest, CompareStopsAtTheEndOfTheText) {
    // The view holds a NUL where the text ends: the comparison must not read on.
    std::unique_ptr<char[]> text(new char[3]);
    // The two letters and the NUL fill the heap block exactly, so a read behind the NUL would
    // leave the allocation.
    memcpy(text.get(), "ab", 3);
    const char bytes[] = {'a', 'b', 0, 'x'};
    // Both sides agree through the NUL at index 2; the view then goes on with x, which makes it
    // the greater. Cut to three bytes, its NUL meets the terminator and the result is 0.
    EXPECT_EQ(StringView(bytes, sizeof(bytes)).compare(0, 4, text.get()), 1);
    EXPECT_EQ(StringView(bytes, 3).compare(0, 3, text.get()), 0);
}

TEST(StringViewTest, EqualityTable) {
    DynString dyn("abc");
    EXPECT_TRUE(StringView("abc") == dyn);
    EXPECT_FALSE(StringView("ab") == dyn);
    EXPECT_TRUE(StringView("abc") == "abc");
    EXPECT_FALSE(StringView("abc") == "abcd");
    // The view is "abc" although its memory goes on with d. The text has to end where the view
    // ends, so "abcd" differs.
    EXPECT_FALSE(StringView("abcd", uint64_t(3)) == "abcd");
    EXPECT_TRUE(StringView("x") == 'x');
    EXPECT_FALSE(StringView("xx") == 'x');
    EXPECT_TRUE(StringView("abc").equals(StringView("abcdef", 3)));
    EXPECT_FALSE(StringView("abc").equals(StringView("abd")));
    EXPECT_TRUE(StringView("hello").startsWith(StringView("he")));
    EXPECT_TRUE(StringView("hello").startsWith(StringView("")));
    EXPECT_FALSE(StringView("he").startsWith(StringView("hello")));
    EXPECT_TRUE(StringView("hello").endsWith(StringView("llo")));
    EXPECT_FALSE(StringView("hello").endsWith(StringView("ll")));
    EXPECT_TRUE(StringView("").endsWith(StringView("")));

    EXPECT_EQ(StringView("hi").front(), 'h');
    EXPECT_EQ(StringView("hi").back(), 'i');
    // 0xC3 is 195, and 195 - 256 = -61.
    EXPECT_EQ(StringView("\xC3").front(), -61) << "bytes read as signed chars";
    EXPECT_EQ(StringView("hi")[1], 'i');
}

TEST(StringViewTest, EqualsCaselessTable) {
    struct Row {
        const char* view;
        const char* text;
        bool expected;
    };
    // 0x89 and 0xA9 are 32 apart like a pair of letters, and so are the bracket 0x5B and the brace
    // 0x7B, yet neither pair may match. "hELL" and "hELLOs" fail on their length.
    const Row rows[] = {
        {"Hello", "hELLO", true}, {"Hello", "hELL", false}, {"Hello", "hELLOs", false},
        {"", "", true},           {"", "a", false},         {"\xC3\x89", "\xC3\xA9", false},
        {"[@]", "[@]", true},     {"[", "{", false}, // only A-Z fold, not the bytes 32 apart
    };
    for (const Row& row : rows) {
        EXPECT_EQ(StringView(row.view).equalsCaseless(row.text), row.expected)
            << row.view << " ~ " << row.text;
        EXPECT_EQ(StringView(row.view).equalsCaselessASCII(row.text), row.expected) << row.view;
    }
    // With an end the range must have the view's size, and the text must end
    // there: the byte at the end is NUL.
    struct RangeRow {
        const char* text;
        uint64_t length;
        bool expected;
    };
    // With length 3, "ABCD" has the right size but its end is the D and not a NUL. With length 4
    // the end is a NUL but the size is wrong.
    const RangeRow ranges[] = {
        {"ABC", 3, true}, {"ABCD", 3, false}, {"ABCD", 4, false}, {"AB", 2, false}, {"", 0, false},
    };
    for (const RangeRow& row : ranges) {
        const char* end = row.text + row.length;
        EXPECT_EQ(StringView("abc").equalsCaseless(row.text, end), row.expected) << row.text << " " << row.length;
        EXPECT_EQ(StringView("abc").equalsCaselessASCII(row.text, end), row.expected) << row.text << " " << row.length;
    }
    EXPECT_TRUE(StringView("").equalsCaseless("", ""));
    EXPECT_FALSE(StringView("").equalsCaseless("x", "x"));
    // A NUL inside the text never matches, even against a NUL in the view.
    const char withNul[] = {'a', 0, 'b', 0};
    // The size is right and the byte at the end is NUL, so only the NUL at index 1 can cause the
    // mismatch.
    EXPECT_FALSE(StringView(withNul, 3).equalsCaseless(withNul, withNul + 3));
}

TEST(StringViewTest, StoreCutsAtACharacter) {
    struct Row {
        std::string view;
        uint64_t size;
        std::string expected;
    };
    // The size is that of the buffer, terminator included, so 4 leaves room for three bytes. For
    // "a\xC3\xA9" into 3, two bytes would fit but split the character, so the cut moves back
    // behind the a.
    const Row rows[] = {
        {"abcdef", 4, "abc"},
        {"abcdef", 7, "abcdef"},
        {"abcdef", 6, "abcde"},
        {"a\xC3\xA9", 3, "a"}, // the character would take the last byte
        {"a\xC3\xA9", 4, "a\xC3\xA9"},
        {"\x80\x80\x80\x80", 3, ""}, // only continuation bytes: never before the buffer
        {"\xA9", 1, ""},
        {"", 1, ""},
    };
    for (const Row& row : rows) {
        char buffer[16];
        // The filler exposes a missing terminator, because the text read back would run on into
        // it. Sizes in the table must stay within these 16 bytes.
        memset(buffer, '#', sizeof(buffer));
        StringView(row.view.data(), row.view.size()).store(buffer, row.size);
        EXPECT_EQ(std::string(buffer), row.expected) << row.view << " into " << row.size;
    }
    char untouched[2] = {'#', '#'};
    // With size 0 there is no room even for the terminator, so nothing is written.
    StringView("abc").store(untouched, 0);
    EXPECT_EQ(untouched[0], '#');
}

TEST(StringViewTest, CaseMapsTable) {
    struct Row {
        std::string view;
        std::string lower;
        std::string upper;
    };
    // The first literals are split because "\x84BC" would be read as one long hex escape.
    const Row rows[] = {
        {"\xC3\x84"
         "BC",
         "\xC3\x84"
         "bc",
         "\xC3\x84"
         "BC"},                     // only A-Z / a-z change
        {"\x41\xFF\x42", "a", "A"}, // ends at the first invalid byte
        {"ab\xC3", "ab", "AB"},     // an unfinished sequence adds nothing
        {"x\xE2\x82\xACy", "x\xE2\x82\xACy", "X\xE2\x82\xACY"},
        {"", "", ""},
    };
    for (const Row& row : rows) {
        StringView v(row.view.data(), row.view.size());
        EXPECT_EQ(str(v.toLower()), row.lower) << row.view;
        EXPECT_EQ(str(v.toUpper()), row.upper) << row.view;
    }
    const std::string mixed = "Mixed \xC3\x84 Case \xFF end";
    StringView v(mixed.data(), mixed.size());
    // The ASCII forms go on past the \xFF that ends toLower and toUpper, and keep it.
    EXPECT_EQ(str(v.toLowerASCII()), "mixed \xC3\x84 case \xFF end");
    EXPECT_EQ(str(v.toUpperASCII()), "MIXED \xC3\x84 CASE \xFF END");
    EXPECT_EQ(str(StringView("abc").toString()), "abc");
    EXPECT_EQ(StringView("abc").toString().allocator, nullptr);
}

TEST(StringViewZTest, Operations) {
    const char* text = "terminated";
    StringViewZ z = StringViewZ::from(text);
    EXPECT_EQ(z.size, 10u);
    EXPECT_EQ(z.data, text);
    EXPECT_EQ(StringViewZ::fromNull(nullptr).data, emptyText());
    EXPECT_EQ(StringViewZ::fromNull(nullptr).size, 0u);
    EXPECT_EQ(StringViewZ::fromNull(text).size, 10u);
    EXPECT_EQ(StringViewZ::from(text, 4).size, 4u);

    // This form takes a start but no count, since the rest of a terminated text is terminated too.
    // From 4, ten characters leave six.
    StringViewZ tail = z.substring(4);
    EXPECT_STREQ(tail.data, "inated");
    EXPECT_EQ(tail.size, 6u);
    StringViewZ past = z.substring(99);
    EXPECT_EQ(past.size, 0u);
    EXPECT_EQ(past.data[0], 0) << "still NUL-terminated";

    DynString dyn("dyn text");
    StringViewZ fromDyn = StringViewZ::from(dyn);
    // The view shares the string's memory, so it is valid only as long as dyn keeps that buffer.
    EXPECT_EQ(fromDyn.data, dyn.data);
    EXPECT_EQ(fromDyn.size, dyn.length);

    EXPECT_TRUE(z == "terminated");
    EXPECT_FALSE(z == "terminate");
    EXPECT_TRUE(StringViewZ::from("q") == 'q');
    EXPECT_EQ(z[0], 't');
    EXPECT_EQ(StringViewZ::from("ab").compare(StringViewZ::from("abc")), -1);
    EXPECT_EQ(StringViewZ::from("abc").compare(StringViewZ::from("ab")), 1);
    StringView plain = z;
    EXPECT_EQ(plain.size, 10u);
}

} // namespace
