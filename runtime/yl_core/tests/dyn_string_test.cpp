/*
 * Pins down how DynString stores, grows, edits, searches and compares text, along with its
 * operators and the fixed-array format functions. Expected contents are often built beside it in a
 * std::string, and capacities are checked exactly, since they reveal when text leaves the 16
 * inline bytes and whether growth followed the doubling rule or an exact reserve. Backing
 * allocators show which allocator supplied a block and what size was given back. Calls that must
 * end the process are run as death tests.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "fatal_capture.h"
#include "memory_test_support.h"
#include "string_test_support.h"
#include "yl_core/dyn_string.h"
#include "yl_core/formatter.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;
using namespace yorla::operators;

namespace {

// Both parts matter: the data pointer has to aim at the string's own buffer, and the capacity has
// to be that buffer's size.
bool isInline(const DynString& s) {
    return s.data == s.inlineBuffer && s.capacity == 16;
}

TEST(DynStringTest, NewStringIsEmptyAndInline) {
    DynString s;
    EXPECT_TRUE(isInline(s));
    EXPECT_EQ(s.length, 0u);
    EXPECT_EQ(s.data[0], 0);
    EXPECT_EQ(s.allocator, nullptr);

    // The cast makes the zero a length; a plain 0 could also be read as a null end pointer.
    DynString fromNull(StringView(nullptr, uint64_t(0)));
    EXPECT_TRUE(isInline(fromNull));
    EXPECT_EQ(fromNull.length, 0u);
    // A null pointer gives an empty string even though the length says 5.
    DynString fromNullPointer(static_cast<const char*>(nullptr), uint64_t(5));
    EXPECT_EQ(fromNullPointer.length, 0u);
}

TEST(DynStringTest, CapacityFollowsTheGrowthRule) {
    // 16 inline bytes, then doubling up to 4096, then half again.
    const std::vector<uint64_t> expected = {16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 6144, 9216};
    DynString s;
    std::string model;
    std::vector<uint64_t> seen = {s.capacity};
    // 6200 bytes are enough to reach the last step: 6143 bytes and the NUL fill a capacity of
    // 6144, and the next byte raises it to 9216.
    for (int i = 0; i < 6200; ++i) {
        char c = char('a' + i % 26);
        s.append(StringView(&c, 1));
        model += c;
        if (s.capacity != seen.back()) {
            seen.push_back(s.capacity);
        }
        if (i == 14) {
            EXPECT_TRUE(isInline(s)) << "15 bytes stay inline";
        }
        if (i == 15) {
            EXPECT_EQ(s.capacity, 32u) << "the 16th byte moves to a 32-byte block";
            EXPECT_NE(s.data, s.inlineBuffer);
        }
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(str(s), model);
    EXPECT_EQ(s.data[s.length], 0);
    EXPECT_EQ(s.allocator, ylMemory_defaultAllocator())
        << "a null allocator becomes the default at the first block";
}

TEST(DynStringTest, RecordIsTheRuntimeString) {
    DynString s(StringView("abc"));
    // The runtime's C function works directly on a DynString, growing it like the class does: 3 +
    // 23 bytes and the NUL need 27, so 16 doubles to 32. The class then carries on appending to
    // the same block.
    ylString_append(&s, "defghijklmnopqrstuvwxyz", nullptr);
    EXPECT_EQ(str(s), "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(s.capacity, 32u);
    s.append(StringView("!"));
    EXPECT_EQ(ylString_compare(&s, "abcdefghijklmnopqrstuvwxyz!"), 0);
}

TEST(DynStringTest, CodePointsAreAppendedAsUtf8) {
    struct Row {
        uint32_t codePoint;
        std::string bytes;
    };
    // The rows sit mostly at the limits of the encoded lengths: 0x7F is the last one-byte value,
    // 0x7FF the last with two bytes, 0x10000 the first with four and 0x10FFFF the last valid one.
    // For 0xE9 the top bits 3 give 0xC3 and the low six bits 0x29 give 0xA9.
    const Row rows[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x20AC, "\xE2\x82\xAC"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, "\xFD\xFF"}, // the encoder's replacement mark, kept
    };
    for (const Row& row : rows) {
        DynString s(StringView("x"));
        s.append(row.codePoint);
        EXPECT_EQ(str(s), "x" + row.bytes) << std::hex << row.codePoint;
        EXPECT_EQ(s.data[s.length], 0);
    }
}

TEST(DynStringTest, CodePointAboveAsciiReservesExactlyFiveMore) {
    // The result would fit inline, as 12 + 2 bytes and the NUL make 15, but the reserve happens
    // before the encoded length counts: 12 + 5 is 17, which exceeds 16.
    DynString s(StringView("0123456789ab")); // 12 bytes, inline
    s.append(uint32_t(0xE9));
    EXPECT_EQ(s.capacity, 17u) << "length + 5, not the growth rule";
    EXPECT_EQ(str(s), "0123456789ab\xC3\xA9");
    s.append(uint32_t('y'));
    s.append(uint32_t('z'));
    EXPECT_EQ(s.capacity, 17u) << "16 bytes and the NUL fill it";
    s.append(uint32_t('!'));
    EXPECT_EQ(s.capacity, 34u) << "an ASCII code point grows by the rule";
    EXPECT_EQ(str(s), "0123456789ab\xC3\xA9yz!");
}

TEST(DynStringTest, FormatGrowsToExactlyTheOutput) {
    DynString s;
    // 18 digits and the NUL make 19, where the growth rule would have given 32.
    s.format("%lld", 123456789012345678LL);
    EXPECT_EQ(str(s), "123456789012345678");
    EXPECT_EQ(s.capacity, 19u);

    // Shorter output reuses the block, so the capacity never shrinks here.
    s.format("%d", 7);
    EXPECT_EQ(str(s), "7") << "the text is replaced, not appended to";
    EXPECT_EQ(s.capacity, 19u);
}

TEST(DynStringTest, FormatSecondPassSeesEveryArgument) {
    // The first pass cannot fit the 16 inline bytes, so every value is read a
    // second time; without a copy of the list that pass reads past the values.
    const std::string longText(40, 'q');
    const std::string expected = longText + "-42-xyz-12345678901234-2.5";
    DynString s;
    s.format("%s-%d-%s-%llu-%g", longText.c_str(), 42, "xyz", 12345678901234ULL, 2.5);
    EXPECT_EQ(str(s), expected);
    EXPECT_EQ(s.capacity, expected.size() + 1);

    DynString stb;
    // The apostrophe flag, which groups digits by thousands, is an extension of the stb formatter.
    stb.formatSTB("%s-%d-%s-%'d", longText.c_str(), 42, "xyz", 1234567);
    EXPECT_EQ(str(stb), longText + "-42-xyz-1,234,567");
}

TEST(DynStringTest, AssignFromOwnText) {
    // The first source stays inline, while the second, with 36 bytes, lives in a heap block, so
    // both kinds of storage are covered.
    const char* sources[] = {"abcdefgh", "abcdefghijklmnopqrstuvwxyz0123456789"};
    for (const char* source : sources) {
        DynString s(source);
        std::string model(source);
        // Source and destination overlap, so the bytes must be moved as by memmove, and the old
        // block must not be released before they are read.
        s = StringView(s.data + 2, s.data + s.length);
        EXPECT_EQ(str(s), model.substr(2));
        EXPECT_EQ(s.data[s.length], 0);
        // This view begins where the string does, so the same bytes stay in place and only the
        // length and the terminator change.
        s.assign(StringView(s.data, 3));
        EXPECT_EQ(str(s), model.substr(2, 3));
    }
}

TEST(DynStringTest, CopyTakesTheOtherAllocatorAssignmentKeepsItsOwn) {
    BumpBacking first;
    BumpBacking second;
    const std::string longText(50, 'k');
    DynString a(longText.c_str(), nullptr, &first.allocator);
    EXPECT_TRUE(first.contains(a.data));

    // Construction from another string adopts its allocator but makes a separate block, so the two
    // texts are independent.
    DynString copy(a);
    EXPECT_EQ(copy.allocator, &first.allocator);
    EXPECT_TRUE(first.contains(copy.data));
    EXPECT_NE(copy.data, a.data);
    EXPECT_EQ(str(copy), longText);

    DynString b(&second.allocator);
    // Here the target already has an allocator, and assignment copies the text without replacing
    // it.
    b = a;
    EXPECT_EQ(b.allocator, &second.allocator);
    EXPECT_TRUE(second.contains(b.data));
    EXPECT_EQ(str(b), longText);

    const DynString& same = b;
    b = same; // self-assignment changes nothing
    EXPECT_EQ(str(b), longText);
    b = DynString();
    EXPECT_EQ(b.length, 0u);
    EXPECT_EQ(b.data[0], 0);
}

TEST(DynStringTest, DestructorReleasesWithCapacity) {
    BumpBacking backing;
    {
        // 19 bytes and the NUL need 20, so the capacity doubles from 16 to 32.
        DynString s(StringView("0123456789abcdefXYZ"), &backing.allocator);
        EXPECT_EQ(backing.live, 1);
        EXPECT_EQ(s.capacity, 32u);
    }
    EXPECT_EQ(backing.live, 0);
    // The allocator is told the capacity of the block, 32, and not the 20 bytes in use.
    EXPECT_EQ(backing.lastFreeSize, 32u);
}

TEST(DynStringTest, ReplaceTable) {
    struct Row {
        const char* text;
        const char* pattern;
        const char* replacement;
        const char* expected;
    };
    // After a replacement the search starts over, so new matches are found: aab becomes ab and
    // then b, and aaaa shrinks through aaa and aa to a. When the replacement contains the pattern,
    // the search must go on behind it instead, or it would never end: aXa gives aaXaa.
    const Row rows[] = {
        {"aab", "ab", "b", "b"},                                  // cascades from the start
        {"banana", "a", "", "bnn"},                               // removes every one
        {"abc", "", "x", "abc"},                                  // an empty pattern changes nothing
        {"aXa", "a", "aa", "aaXaa"},                              // the replacement holds the pattern
        {"x-y-z", "-", "--->", "x--->y--->z"},                    // likewise, growing onto the heap
        {"a.b.c.d.e.f.g.h", ".", "::", "a::b::c::d::e::f::g::h"}, // longer, grows the buffer
        {"abab", "ab", "cd", "cdcd"},                             // same length, in place
        {"xxabyyab", "ab", "Z", "xxZyyZ"},                        // shorter
        {"hello", "xyz", "q", "hello"},                           // absent
        {"aaaa", "aa", "a", "a"},                                 // cascades down to one
    };
    for (const Row& row : rows) {
        DynString s(row.text);
        s.replace(StringView(row.pattern), StringView(row.replacement));
        EXPECT_EQ(str(s), row.expected) << row.text << ": " << row.pattern << " -> " << row.replacement;
        EXPECT_EQ(s.data[s.length], 0);
    }
}

TEST(DynStringTest, ReplaceByteAndCaseMaps) {
    DynString s("a-b-c");
    s.replace('-', '+');
    EXPECT_EQ(str(s), "a+b+c");

    // The characters @, [, ` and { lie directly beside the letter ranges and would expose a limit
    // that is off by one. The two bytes of the non-ASCII letter have to pass through unchanged.
    const char mixed[] = "Hello, W\xC3\x96rld! [az@AZ`{]";
    DynString lower(mixed);
    lower.makeLowerASCII();
    EXPECT_EQ(str(lower), "hello, w\xC3\x96rld! [az@az`{]");
    DynString upper(mixed);
    upper.makeUpperASCII();
    EXPECT_EQ(str(upper), "HELLO, W\xC3\x96RLD! [AZ@AZ`{]");

    BumpBacking backing;
    DynString source(StringView("Some Longer Text For The Heap"), &backing.allocator);
    // The copying forms leave the source untouched and keep its allocator, unlike substr, which
    // returns a string with a null one.
    DynString copy = source.toUpperASCII();
    EXPECT_EQ(str(copy), "SOME LONGER TEXT FOR THE HEAP");
    EXPECT_EQ(copy.allocator, &backing.allocator);
    EXPECT_EQ(str(source), "Some Longer Text For The Heap");
    EXPECT_EQ(str(source.toLowerASCII()), "some longer text for the heap");
}

TEST(DynStringTest, FindRows) {
    const DynString hello("hello");
    struct Row {
        const char* pattern;
        uint64_t pos;
        uint64_t expected;
    };
    // The second column is where the search starts: from 4 only "o" is left, so "lo" is not found,
    // while "l" from 3 matches at 3 itself.
    const Row rows[] = {
        {"lo", 0, 3},         {"lo", 4, k_notFound}, {"", 7, 7}, // the empty pattern: pos, even past the end
        {"h", 0, 0},          {"hello", 0, 0},       {"hello!", 0, k_notFound},
        {"x", 5, k_notFound}, {"l", 3, 3},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(hello.find(row.pattern, row.pos), row.expected) << row.pattern << " from " << row.pos;
        EXPECT_EQ(hello.find(StringView(row.pattern), row.pos), row.expected) << row.pattern;
    }
    DynString empty;
    EXPECT_EQ(empty.find("", 3), 3u);
    EXPECT_EQ(empty.find("a"), k_notFound);

    // Candidates compare as NUL-terminated text: a NUL in the pattern ends it.
    DynString withNul("ab\0cd", uint64_t(5));
    // At position 1 both sides read b and then a NUL, so the comparison ends as equal before c and
    // d would meet the two z bytes.
    EXPECT_EQ(withNul.find(StringView("b\0zz", 4)), 1u);

    EXPECT_EQ(hello.find('l'), 2u);
    EXPECT_EQ(hello.find('l', 3), 3u);
    EXPECT_EQ(hello.find('z'), k_notFound);
    EXPECT_EQ(hello.find('\0'), 5u) << "the NUL finds the terminator";
    EXPECT_EQ(hello.find('x', 5), k_notFound);
    // Position 5 is the terminator and the last place a byte search may look; starting at 6 finds
    // nothing.
    EXPECT_EQ(hello.find('\0', 6), k_notFound);

    // The argument is a set of bytes, not a pattern: l is the first byte of hello that occurs in
    // it, at index 2.
    EXPECT_EQ(hello.find_first_of(DynString("xyl")), 2u);
    EXPECT_EQ(hello.find_first_of(DynString("xyl"), 4), k_notFound);
    EXPECT_EQ(hello.find_first_of(DynString()), k_notFound);
    EXPECT_EQ(hello.find_first_of(DynString("h"), 5), k_notFound);

    EXPECT_EQ(hello.find_last_of('l'), 3u);
    // The second argument is the highest index examined, and the search runs backwards from it,
    // including that index itself.
    EXPECT_EQ(hello.find_last_of('l', 2), 2u);
    EXPECT_EQ(hello.find_last_of('l', 1), k_notFound);
    EXPECT_EQ(hello.find_last_of('h', 0), 0u);
    EXPECT_EQ(empty.find_last_of('a'), k_notFound) << "an empty string has no last byte";
    EXPECT_EQ(empty.find_last_of('\0', 0), k_notFound);
}

TEST(DynStringTest, ContainsRows) {
    const DynString abc("abc");
    const DynString empty;
    EXPECT_TRUE(abc.contains(""));
    EXPECT_TRUE(empty.contains(""));
    EXPECT_TRUE(empty.contains(StringView()));
    EXPECT_TRUE(empty.contains(DynString()));
    EXPECT_FALSE(empty.contains("a"));
    EXPECT_TRUE(abc.contains("bc"));
    EXPECT_TRUE(abc.contains(DynString("ab")));
    EXPECT_FALSE(abc.contains(StringView("abcd")));
    // Searching for the NUL byte reaches the terminator, so this holds for every string here, even
    // an empty one.
    EXPECT_TRUE(abc.contains('\0'));
    EXPECT_TRUE(empty.contains('\0'));
    EXPECT_TRUE(abc.contains('c'));
    EXPECT_FALSE(abc.contains('d'));
}

TEST(DynStringTest, ComparisonsRows) {
    const DynString abc("ABC");
    EXPECT_TRUE(abc.equalsCaseless("abc"));
    EXPECT_TRUE(abc.equalsCaseless("aBc"));
    EXPECT_FALSE(abc.equalsCaseless("abcd"));
    EXPECT_FALSE(abc.equalsCaseless("ab"));
    EXPECT_FALSE(DynString("\xC3\x89").equalsCaseless("\xC3\xA9")) << "only ASCII letters fold";
    // Comparing with a single character needs a length of exactly one, so "Qq" does not match
    // although it starts with the right letter.
    EXPECT_TRUE(DynString("Q").equalsCaseless('q'));
    EXPECT_FALSE(DynString("Qq").equalsCaseless('q'));
    EXPECT_TRUE(abc.equals("ABC"));
    EXPECT_FALSE(abc.equals("ABCD"));
    EXPECT_FALSE(abc.equals("abc"));
    EXPECT_TRUE(DynString("x").equals('x'));
    EXPECT_FALSE(abc.equals('A'));

    const DynString hello("hello");
    EXPECT_TRUE(hello.startsWith(""));
    EXPECT_TRUE(hello.startsWith("he"));
    EXPECT_FALSE(hello.startsWith("hello!"));
    EXPECT_FALSE(hello.startsWith("el"));
    const char range[] = "hexx";
    // The two-pointer form compares just the bytes in the range, "he", and does not need a NUL
    // after them.
    EXPECT_TRUE(hello.startsWith(range, range + 2));
    EXPECT_TRUE(hello.endsWith(""));
    EXPECT_TRUE(hello.endsWith("llo"));
    EXPECT_TRUE(hello.endsWith("hello"));
    EXPECT_FALSE(hello.endsWith("shello"));
    EXPECT_FALSE(hello.endsWith("ll"));
    // Equal pointers form an empty range, which matches at the end like the empty text does.
    EXPECT_TRUE(hello.endsWith(range + 4, range + 4));
    EXPECT_TRUE(DynString().startsWith(""));
    EXPECT_FALSE(DynString().endsWith("a"));
}

TEST(DynStringTest, SubstrHasANullAllocator) {
    BumpBacking backing;
    DynString hello(StringView("hello"), &backing.allocator);
    // The not-found value serves as a length meaning up to the end: from index 2 of hello that
    // leaves "llo".
    DynString tail = hello.substr(2, k_notFound);
    EXPECT_EQ(str(tail), "llo");
    EXPECT_EQ(tail.allocator, nullptr);
    EXPECT_EQ(str(hello.substr(1, 3)), "ell");
    EXPECT_EQ(str(hello.substr(5)), "");

    const std::string longText(40, 'w');
    DynString big(longText.c_str(), nullptr, &backing.allocator);
    // 30 bytes do not fit inline, so the part needs a block. Its null allocator is then replaced
    // by the default one instead of the source's.
    DynString part = big.substr(1, 30);
    EXPECT_EQ(str(part), longText.substr(1, 30));
    EXPECT_FALSE(backing.contains(part.data)) << "the default allocator serves it";
    EXPECT_EQ(part.allocator, ylMemory_defaultAllocator());
}

TEST(DynStringTest, EditingOperations) {
    DynString s("0123456789");
    s.erase(2, 3);
    EXPECT_EQ(str(s), "0156789");
    // The count is cut to what is left: only the two bytes from index 5 go. Erasing at the very
    // end, as in the next call, changes nothing.
    s.erase(5, 100);
    EXPECT_EQ(str(s), "01567");
    s.erase(5, 1);
    EXPECT_EQ(str(s), "01567");
    // The pointer form removes the single byte it points at; given the end pointer, as two lines
    // below, it removes nothing.
    s.erase(s.data + 1);
    EXPECT_EQ(str(s), "0567");
    s.erase(s.data + s.length);
    EXPECT_EQ(str(s), "0567");
    EXPECT_EQ(s.data[s.length], 0);

    s.fill('z');
    EXPECT_EQ(str(s), "zzzz");
    EXPECT_EQ(*s.front(), 'z');
    EXPECT_EQ(s.back(), s.data + 3);
    s.at(1) = 'a';
    s[2] = 'b';
    EXPECT_EQ(str(s), "zabz");

    // bump adds 20 to the length at once and returns the old end, so the caller has to fill those
    // bytes before the text is read. Capacity becomes 4 + 20 + 1.
    char* end = s.bump(20);
    EXPECT_EQ(end, s.data + 4);
    EXPECT_EQ(s.length, 24u);
    EXPECT_EQ(s.capacity, 25u) << "bump reserves exactly";
    memset(end, 'q', 20);
    // This is s.data[24], the terminator's place behind the new text.
    end[20] = 0;
    EXPECT_EQ(str(s), "zabz" + std::string(20, 'q'));

    // A lone integer is a length, not a text; the block is sized exactly, 40 bytes and the NUL.
    DynString sized(uint64_t(40));
    EXPECT_EQ(sized.length, 40u);
    EXPECT_EQ(sized.capacity, 41u);
    EXPECT_EQ(sized.data[40], 0);
    DynString small(uint64_t(3));
    EXPECT_TRUE(isInline(small));
    EXPECT_EQ(small.data[3], 0);
}

TEST(DynStringTest, AppendsAFormatter) {
    DynString s("n=");
    Formatter f("%d/%s", 12, "x");
    s.append(f);
    EXPECT_EQ(str(s), "n=12/x");
    // A formatter without arguments holds no text, so appending it leaves the string as it was.
    s.append(Formatter());
    EXPECT_EQ(str(s), "n=12/x");
}

TEST(DynStringTest, ViewsOfTheText) {
    DynString s("view me");
    // Both views point into the string's own storage without copying, so growing the string may
    // leave them dangling.
    StringView view = s;
    EXPECT_EQ(view.data, s.data);
    EXPECT_EQ(view.size, 7u);
    StringViewZ z = s;
    EXPECT_EQ(z.data, s.data);
    EXPECT_EQ(z.size, 7u);
    EXPECT_EQ(z.data[z.size], 0);
}

TEST(DynStringOperatorsTest, EveryPairConcatenates) {
    const DynString d("dd");
    const StringView v("vv");
    const char* c = "cc";
    const std::vector<std::pair<std::string, std::string>> results = {
        {str(v + v), "vvvv"},  {str(d + c), "ddcc"}, {str(c + d), "ccdd"},  {str(d + 'x'), "ddx"},
        {str('x' + d), "xdd"}, {str(d + v), "ddvv"}, {str(v + d), "vvdd"},  {str(d + d), "dddd"},
        {str(v + c), "vvcc"},  {str(c + v), "ccvv"}, {str(v + 'x'), "vvx"}, {str('x' + v), "xvv"},
    };
    for (const auto& [got, want] : results) {
        EXPECT_EQ(got, want);
    }

    // The first operand has to be a StringView, since "a" + 'b' on plain literals would be pointer
    // arithmetic. The sum runs from left to right and its three bytes never leave the inline
    // buffer.
    DynString abc = StringView("a") + 'b' + "c";
    EXPECT_EQ(str(abc), "abc");
    EXPECT_EQ(abc.allocator, nullptr) << "no block needed yet";
    EXPECT_TRUE(isInline(abc));
}

TEST(DynStringOperatorsTest, ReservesBothTextsAndTheNulOnce) {
    BumpBacking backing;
    DynString left(StringView("0123456789abcdefghij"), &backing.allocator); // 20 bytes
    const StringView right("KLMNOPQRSTUVWXYZ0123456789");                   // 26 bytes
    // Both lengths are known beforehand, so 20 + 26 + 1 bytes are reserved in one step instead of
    // doubling to 64. The left operand's allocator is not passed on to the result.
    DynString joined = left + right;
    EXPECT_EQ(str(joined), "0123456789abcdefghijKLMNOPQRSTUVWXYZ0123456789");
    EXPECT_EQ(joined.capacity, 47u) << "one block of both lengths and the NUL";
    EXPECT_FALSE(backing.contains(joined.data));
    EXPECT_EQ(joined.allocator, ylMemory_defaultAllocator());
}

TEST(DynStringFormatTest, FixedArraysBehaveAsTheRuntimeFormat) {
    char small[16];
    EXPECT_EQ(str_format(small, "%s", "0123456789"), 10);
    EXPECT_STREQ(small, "0123456789");
    // 20 bytes into 16: cut back, dropping the last character that fitted.
    EXPECT_EQ(str_format(small, "%s", "abcdefghijklmnopqrst"), 14);
    EXPECT_STREQ(small, "abcdefghijklmn");
    // A two-byte character across the end goes whole.
    EXPECT_EQ(str_format(small, "%s", "abcdefghijklm\xC3\xA9xyz"), 13);
    EXPECT_STREQ(small, "abcdefghijklm");

    char hundred[100];
    EXPECT_EQ(Str::format(hundred, "%d-%s", 5, "five"), 6);
    EXPECT_STREQ(hundred, "5-five");
    const std::string longText(120, 'h');
    // By the same rule 99 bytes fit into 100, and one is dropped.
    EXPECT_EQ(Str::format(hundred, "%s", longText.c_str()), 98);
    EXPECT_EQ(std::string(hundred), longText.substr(0, 98));
}

// ---- Fatal errors ----------------------------------------------------------------

class StringDeathTest : public testing::Test {
protected:
    // In this style gtest runs the test program anew for each death test, which avoids forking a
    // process that may have other threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StringDeathTest, BadPositionsAreFatal) {
    struct Row {
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*call)();
        const char* message;
    };
    // The messages are regular expressions, so the brackets are escaped. Index 3 of "abc" is the
    // terminator, which at rejects although find can return it; the position 4 given to compare
    // lies past the end.
    const Row rows[] = {
        {[] { DynString("abc").at(3); }, "FATAL\\[Invalid string index\\]"},
        {[] { DynString().at(0); }, "FATAL\\[Invalid string index\\]"},
        {[] { StringView("abc").compare(4, 1, "a"); }, "FATAL\\[Invalid string pos\\]"},
    };
    for (const Row& row : rows) {
        EXPECT_DEATH(
            {
                ylErr_setFatalHandler(fatalToStderr);
                row.call();
            },
            row.message);
    }
}

} // namespace
