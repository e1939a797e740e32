/*
 * Checks a C-style string library (copying, formatting, comparing, searching, UTF-8 and UCS-2
 * conversion) against expected bytes and return values. Many tests loop over a table of cases, put
 * each input or output into a heap block of exactly the stated size, call the function and compare
 * the result. The block size matters as much as the assertions, because an access one byte outside
 * it is what a sanitizer build reports. Blocks start filled with '#', so a check can also tell an
 * untouched byte from a written zero. The UTF-8 decoder is tested both on chosen boundary
 * sequences and by sweeping large ranges through the encoder and back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "yl_runtime/yl_str.h"

namespace {

// A heap block of exactly the given size, so that the sanitizer catches any
// byte written or read outside it. A size of 0 still gets one guard byte.
struct ExactBuffer {
    // The allocation is sized from the parameter n, so it does not depend on the order in which
    // the members are initialized. With n of 0 the one guard byte still holds the fill, which lets
    // a test see a stray write.
    explicit ExactBuffer(uint64_t n, char fill = '#') : size(n), data(new char[n ? n : 1]) {
        memset(data.get(), fill, n ? n : 1);
    }
    // The bytes must fit the block: bytes.size() may not exceed n, or 1 when n is 0. Whatever lies
    // behind the copied bytes keeps the '#' fill, so there is no terminator unless the caller put
    // one in the bytes.
    ExactBuffer(const std::string& bytes, uint64_t n) : ExactBuffer(n) {
        memcpy(data.get(), bytes.data(), bytes.size());
    }
    char* get() { return data.get(); }
    // Reads up to the first NUL, so it may only be called once the tested function has terminated
    // the buffer.
    std::string text() const { return std::string(data.get()); }
    uint64_t size;
    std::unique_ptr<char[]> data;
};

// A copy of the bytes with no terminator behind them.
std::unique_ptr<char[]> exactBytes(const std::string& bytes) {
    // Empty input still gets one byte, so the pointer is valid to pass along with a length of 0.
    std::unique_ptr<char[]> p(new char[bytes.size() ? bytes.size() : 1]);
    memcpy(p.get(), bytes.data(), bytes.size());
    return p;
}

// ---- Copying and appending ------------------------------------------------------

enum class CopyOp {
    Copy,
    CopyRange,
    CopyRangeToNul,
    CopyTruncate,
    CopyTruncateRange,
    Concat,
    ConcatTruncate,
    ConcatRange
};

// The size is the whole destination in bytes, terminator included. The old text and its NUL have
// to fit in it too, because they are placed there before the call.
struct CopyCase {
    const char* name;
    CopyOp op;
    std::string old;    // the destination's text before (appending)
    std::string source; // bytes of the source (a NUL is added behind for the text forms)
    uint64_t size;
    std::string expected; // destination bytes up to and including the NUL
    uint64_t result;
};

// Maps one table row to the matching call. The text forms rely on the NUL that c_str() supplies,
// while the range forms get the end pointer and so can carry NULs inside the source, as in the
// case of "a\0b" with three bytes.
uint64_t runCopy(const CopyCase& c, char* dst) {
    std::string src = c.source;
    const char* b = src.c_str();
    const char* e = b + src.size();
    switch (c.op) {
        case CopyOp::Copy:
            return ylStr_copy(dst, c.size, b);
        case CopyOp::CopyRange:
            return ylStr_copyRange(dst, c.size, b, e);
        case CopyOp::CopyRangeToNul:
            // A null end asks for reading up to the NUL, so the result has to match that of a text
            // source.
            return ylStr_copyRange(dst, c.size, b, nullptr);
        case CopyOp::CopyTruncate:
            return ylStr_copyTruncate(dst, c.size, b);
        case CopyOp::CopyTruncateRange:
            return ylStr_copyTruncateRange(dst, c.size, b, e);
        case CopyOp::Concat:
            return ylStr_concat(dst, c.size, b);
        case CopyOp::ConcatTruncate:
            return ylStr_concatTruncate(dst, c.size, b);
        case CopyOp::ConcatRange:
            return ylStr_concatRange(dst, c.size, b, e);
    }
    // Reached only if no case matches. The value equals no expected result in the tables, so an
    // operation added without a case makes its test fail.
    return ~0ull;
}

// Held as strings so that cases can join them with +. This also ends the hex escape: in a single
// literal, a following letter such as 'a' or 'b' would be read as another hex digit.
const std::string k_e = "\xC3\xA9";        // U+00E9, two bytes
const std::string k_euro = "\xE2\x82\xAC"; // U+20AC, three bytes

// Pins three policies for text that does not fit: plain copies leave an empty string, plain
// appends leave the old text, and the truncating forms keep what fits. Cutting "ab" plus U+00E9 to
// size 4 leaves room for three bytes, a, b and C3; the lone C3 is dropped, so "ab" remains and the
// result is 2.
TEST(StrCopy, FitsRefusesAndCutsBack) {
    // Expected strings with an embedded NUL are built with an explicit length, since a plain
    // literal would end at it. Results count the bytes added, except for ConcatRange, which
    // returns the total: "ab" plus "cd" gives 4, where Concat would give 2. ConcatRange also cuts
    // at a byte, so half a character (C3) can remain.
    const CopyCase cases[] = {
        {"copy 9 into 10", CopyOp::Copy, "", "123456789", 10, std::string("123456789\0", 10), 9},
        {"copy 9 into 9 leaves empty", CopyOp::Copy, "", "123456789", 9, std::string("\0", 1), 0},
        {"copy empty", CopyOp::Copy, "", "", 1, std::string("\0", 1), 0},
        {"range fits", CopyOp::CopyRange, "", "hello", 6, std::string("hello\0", 6), 5},
        {"range as long as size", CopyOp::CopyRange, "", "hello", 5, std::string("\0", 1), 0},
        {"range to NUL fits", CopyOp::CopyRangeToNul, "", "abc", 4, std::string("abc\0", 4), 3},
        {"range to NUL too long", CopyOp::CopyRangeToNul, "", "abcd", 4, std::string("\0", 1), 0},
        {"truncate fits", CopyOp::CopyTruncate, "", "abc", 4, std::string("abc\0", 4), 3},
        {"truncate ascii", CopyOp::CopyTruncate, "", "abcdef", 4, std::string("abc\0", 4), 3},
        // The two-byte character would end in the last byte: it goes whole.
        {"truncate drops split char", CopyOp::CopyTruncate, "", "ab" + k_e, 4, std::string("ab\0", 3), 2},
        {"truncate drops char at last byte", CopyOp::CopyTruncate, "", "abc" + k_e, 5,
         std::string("abc\0", 4), 3},
        // A complete character ending one byte before the last stays.
        {"truncate keeps complete char", CopyOp::CopyTruncate, "", "ab" + k_e + "!", 5, "ab" + k_e + '\0', 4},
        {"truncate three-byte char", CopyOp::CopyTruncate, "", "a" + k_euro, 3, std::string("a\0", 2), 1},
        {"truncate never below start", CopyOp::CopyTruncate, "", "\x80\x80\x80", 2, std::string("\0", 1), 0},
        {"truncate range keeps NULs", CopyOp::CopyTruncateRange, "", std::string("a\0b", 3), 4,
         std::string("a\0b\0", 4), 3},
        {"truncate range cut", CopyOp::CopyTruncateRange, "", "x" + k_e + "yz", 4, "x" + k_e + '\0', 3},
        {"concat fits", CopyOp::Concat, "abc", "de", 6, std::string("abcde\0", 6), 2},
        // Needs one byte more than remains: the old text stays.
        {"concat one short", CopyOp::Concat, "abc", "def", 6, std::string("abc\0", 4), 0},
        {"concat into full", CopyOp::Concat, "abcde", "x", 6, std::string("abcde\0", 6), 0},
        {"concat truncate fits", CopyOp::ConcatTruncate, "ab", "cd", 5, std::string("abcd\0", 5), 2},
        {"concat truncate cuts", CopyOp::ConcatTruncate, "ab", "cde", 5, std::string("abcd\0", 5), 2},
        {"concat truncate drops char", CopyOp::ConcatTruncate, "ab", k_e, 4, std::string("ab\0", 3), 0},
        // Stray continuation bytes may not walk back into the old text.
        {"concat truncate keeps old text", CopyOp::ConcatTruncate, k_e, "\x80\x80", 4, k_e + '\0', 0},
        {"concat range returns total", CopyOp::ConcatRange, "ab", "cd", 10, std::string("abcd\0", 5), 4},
        {"concat range cut at byte", CopyOp::ConcatRange, "ab", "c" + k_e, 5,
         "abc\xC3" + std::string(1, '\0'), 4},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The old text goes in with its NUL, because the appending forms find their starting point
        // by it. For the copying forms the old text is empty, so the buffer just starts with a
        // NUL.
        ExactBuffer dst(c.old + '\0', c.size);
        EXPECT_EQ(runCopy(c, dst.get()), c.result);
        // The comparison covers the terminator as well, so its position is checked. Bytes behind
        // it are not compared and may hold anything.
        EXPECT_EQ(std::string(dst.get(), c.expected.size()), c.expected);
    }
}

TEST(StrCopy, SizeZeroWritesNothing) {
    const CopyOp ops[] = {CopyOp::Copy,           CopyOp::CopyRange,         CopyOp::CopyRangeToNul,
                          CopyOp::CopyTruncate,   CopyOp::CopyTruncateRange, CopyOp::Concat,
                          CopyOp::ConcatTruncate, CopyOp::ConcatRange};
    for (CopyOp op : ops) {
        SCOPED_TRACE(int(op));
        // The block holds no NUL, so an append that looked for the end of the old text despite
        // size 0 would run out of the block.
        ExactBuffer dst(0);
        CopyCase c{"", op, "", "abc", 0, "", 0};
        EXPECT_EQ(runCopy(c, dst.get()), 0u);
        // This check is needed besides the sanitizer: the guard byte belongs to the allocation, so
        // writing a terminator there would not be reported.
        EXPECT_EQ(dst.get()[0], '#');
    }
}

// ---- Formatting -----------------------------------------------------------------

int callFormat(int which, char* buffer, int size, const char* format, ...) {
    // The list is consumed by whichever formatter is picked, so one call runs just one of them.
    // Comparing all three means calling this function again with the arguments passed afresh.
    va_list args;
    va_start(args, format);
    int r = 0;
    switch (which) {
        case 0:
            r = ylStr_formatVarArgs(buffer, size, format, args);
            break;
        case 1:
            r = ylStr_formatTruncateVarArgs(buffer, size, format, args);
            break;
        default:
            r = ylStr_formatSTBVarArgs(buffer, size, format, args);
            break;
    }
    va_end(args);
    return r;
}

// Only the first formatter returns the kept length. The other two return the full length of the
// text, which the test takes from text.size().
struct FormatCase {
    const char* name;
    std::string text; // formatted through "%s"
    int size;
    std::string kept;
    int formatResult; // ylStr_format: the length kept
};

// When the text does not fit, the last character that did is removed too. Twenty letters into size
// 10 leave room for nine, "abcdefghi", and dropping the i gives "abcdefgh" with 8. For "ab",
// U+00E9 and "x" in size 5, the four kept bytes end in the complete C3 A9, which goes as a whole
// and leaves "ab".
TEST(StrFormat, CutsBackAndDropsTheLastKeptCharacter) {
    const std::string twenty = "abcdefghijklmnopqrst";
    const FormatCase cases[] = {
        {"fits", "123456789", 10, "123456789", 9},
        {"full length 20 into 10", twenty, 10, "abcdefgh", 8},
        {"full length equals size", twenty.substr(0, 10), 10, "abcdefgh", 8},
        {"size 1", "abc", 1, "", 0},
        {"size 2", "abc", 2, "", 0},
        // The complete two-byte character is removed with the cut.
        {"complete char removed", "ab" + k_e + "x", 5, "ab", 2},
        {"split char removed", "abcd" + k_e, 6, "abcd", 4},
        {"three-byte char", "a" + k_euro + "b", 5, "a", 1},
        {"only a char", k_euro, 3, "", 0},
        {"stray continuation at start", "\x80\x80\x80", 3, "", 0},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All three formatters must leave the same text; they differ only in what they return.
        for (int which = 0; which < 3; ++which) {
            ExactBuffer buf(uint64_t(c.size));
            int r = callFormat(which, buf.get(), c.size, "%s", c.text.c_str());
            EXPECT_EQ(buf.text(), c.kept) << which;
            // For the twenty letters into size 10 this expects 8 from the first formatter and 20
            // from the other two, so a caller of those can detect a cut by comparing the result
            // with the size.
            EXPECT_EQ(r, which == 0 ? c.formatResult : int(c.text.size())) << which;
        }
    }
}

// With a real buffer, size 0 returns 0 from all three functions and leaves the buffer alone, and a
// negative size is treated the same way by ylStr_format.
TEST(StrFormat, SizeZeroAndMeasuring) {
    ExactBuffer buf(0);
    EXPECT_EQ(ylStr_format(buf.get(), 0, "%s", "abc"), 0);
    EXPECT_EQ(ylStr_formatTruncate(buf.get(), 0, "%s", "abc"), 0);
    EXPECT_EQ(ylStr_formatSTB(buf.get(), 0, "%s", "abc"), 0);
    EXPECT_EQ(ylStr_format(buf.get(), -5, "%s", "abc"), 0);
    EXPECT_EQ(buf.get()[0], '#');
    // Only the null buffer with size 0 measures.
    EXPECT_EQ(ylStr_formatSTB(nullptr, 0, "%d-%s", 1234, "abc"), 8);
}

// Fixes the exact text of the formatting extensions, so a change in rounding, spacing or suffixes
// shows up here.
TEST(StrFormat, EngineOutputIsPinned) {
    // The value is a size_t because the formats use the z length modifier, and variadic arguments
    // are not converted to what the format asks for. A b after d or u is literal text, not part of
    // the conversion.
    struct SizeCase {
        const char* format;
        size_t value;
        const char* expected;
    };
    // The engine's extensions: '$' scales with an SI suffix ("$$" binary,
    // "$$$" JEDEC), '_' drops the space before the suffix.
    const SizeCase sizeCases[] = {
        {"%$_zdb", 2536000, "2.5Mb"},
        {"%$_zdb", 1536, "1.5kb"},
        {"%$_zdb", 1000, "1kb"},
        {"%$_zdb", 999, "999b"},
        {"%$_zdb", 0, "0b"},
        {"%$_zub", 512, "512b"},
        {"%$_zub", 1048576, "1.0Mb"},
        {"%$$_zub", 1048576, "1.0Mib"},
        {"%$$zu", 2536000, "2.4 Mi"},
        {"%$$zu", 1536, "1.5 Ki"},
        {"%$_zdb", 1000000000, "1.0Gb"},
    };
    // The scaling can be followed by hand: 2536000 / 1000000 is 2.536 and prints as 2.5, while
    // 2536000 / 1048576 is about 2.42 and prints as 2.4. An exact 1000 gives "1kb" without a
    // decimal, and 999 stays unscaled.
    for (const SizeCase& c : sizeCases) {
        char buf[64];
        EXPECT_EQ(ylStr_formatSTB(buf, sizeof(buf), c.format, c.value), int(strlen(c.expected))) << c.format;
        EXPECT_STREQ(buf, c.expected) << c.format;
    }
    struct IntCase {
        const char* format;
        int value;
        const char* expected;
    };
    // Without '_' the space stays even when there is no suffix, hence "999 " with a trailing
    // blank. A precision changes the decimals of the scaled value: 2536000 with .2 rounds 2.536 to
    // 2.54, and 1536 in binary gives 1.50.
    const IntCase intCases[] = {
        {"%$d", 1000, "1 k"},         {"%$d", 1500, "1.5 k"},      {"%$d", 999, "999 "},
        {"%$.2d", 2536000, "2.54 M"}, {"%$$d", 2536000, "2.4 Mi"}, {"%$$$d", 2536000, "2.4 M"},
        {"%_$d", 2536000, "2.5M"},    {"%'d", 12345, "12,345"},    {"%b", 256, "100000000"},
        {"%$$.2d", 1536, "1.50 Ki"},
    };
    for (const IntCase& c : intCases) {
        char buf[64];
        ylStr_formatSTB(buf, sizeof(buf), c.format, c.value);
        EXPECT_STREQ(buf, c.expected) << c.format;
    }

    char buf[128];
    // The casts give the arguments the widths that z and u read. A plain int in place of the
    // size_t would be undefined behaviour in a variadic call.
    ylStr_formatSTB(buf, sizeof(buf), "%$_zdb leaked in %u allocations", size_t(1536), 3u);
    EXPECT_STREQ(buf, "1.5kb leaked in 3 allocations");
    ylStr_format(buf, sizeof(buf), "0x%p", reinterpret_cast<void*>(0x1234));
    // The 0x comes from the format text; the pointer itself prints as sixteen digits padded with
    // zeros, which presumes 64-bit pointers.
    EXPECT_STREQ(buf, "0x0000000000001234");
    // The last value does not fit in 32 bits, so it also shows that the ll modifier is honoured.
    ylStr_format(buf, sizeof(buf), "%.3f|%e|%g|%x|%lld", 3.14159, 1e10, 0.5, 255, -9000000000LL);
    EXPECT_STREQ(buf, "3.142|1.000000e+10|0.5|ff|-9000000000");
    ylStr_formatSTB(buf, sizeof(buf), "%'lld", 1234567890123LL);
    EXPECT_STREQ(buf, "1,234,567,890,123");
}

// ---- Tests and comparisons ------------------------------------------------------

TEST(StrTests, EmptinessAndWhitespace) {
    const char* t = "abc";
    EXPECT_TRUE(ylStr_isEmpty(nullptr));
    EXPECT_TRUE(ylStr_isEmpty(""));
    EXPECT_FALSE(ylStr_isEmpty(" "));
    // A null start makes the range empty whatever the end is.
    EXPECT_TRUE(ylStr_isEmptyRange(nullptr, t + 3));
    EXPECT_TRUE(ylStr_isEmptyRange(t + 1, t + 1));
    // With a null end the text decides: t + 3 is the terminator, so nothing is left, while t
    // itself still has "abc" ahead.
    EXPECT_TRUE(ylStr_isEmptyRange(t + 3, nullptr));
    EXPECT_FALSE(ylStr_isEmptyRange(t, nullptr));
    EXPECT_FALSE(ylStr_isEmptyRange(t, t + 1));

    const char* ws = "\t\n\v\f\r x y";
    // Six bytes are skipped: tab, newline, vertical tab, form feed, carriage return and the first
    // space. The scan stops at x, so the later space is not touched.
    EXPECT_EQ(ylStr_skipWhitespace(ws), ws + 6);
    const char* nbsp = "\xC2\xA0";
    EXPECT_EQ(ylStr_skipWhitespace(nbsp), nbsp); // bytes only, not UTF-8 spaces
    EXPECT_EQ(ylStr_skipWhitespace(nullptr), nullptr);
    const char* allSpace = "  ";
    // The NUL is not whitespace, so an all-blank text ends the scan at its terminator.
    EXPECT_EQ(ylStr_skipWhitespace(allSpace), allSpace + 2);
}

TEST(StrCompare, SpansAndCaselessAscii) {
    // When the shared bytes agree, the longer span is greater, and the result is exactly 1 or -1.
    // It is not the length difference, which would be 2 here.
    EXPECT_EQ(ylStr_cmpSpan(5, "hello", 3, "hel"), 1);
    EXPECT_EQ(ylStr_cmpSpan(3, "hel", 5, "hello"), -1);
    EXPECT_EQ(ylStr_cmpSpan(3, "abc", 3, "abc"), 0);
    EXPECT_EQ(ylStr_cmpSpan(0, nullptr, 0, nullptr), 0);
    // A differing byte decides before the lengths do: 'a' is below 'b' although the first span is
    // longer.
    EXPECT_LT(ylStr_cmpSpan(3, "abc", 2, "b"), 0);
    EXPECT_GT(ylStr_cmpSpan(1, "\xFF", 1, "a"), 0); // bytes are unsigned

    auto span = exactBytes("abcd");
    // The span is three bytes of a four-byte block without a NUL, so the match must come from the
    // length alone. The text has to end exactly there: "ab" is too short and "abcd" too long.
    EXPECT_TRUE(ylStr_equalsSpan("abc", span.get(), 3));
    EXPECT_FALSE(ylStr_equalsSpan("ab", span.get(), 3));
    EXPECT_FALSE(ylStr_equalsSpan("abcd", span.get(), 3));
    EXPECT_FALSE(ylStr_equalsSpan("abx", span.get(), 3));
    EXPECT_TRUE(ylStr_equalsSpan("", span.get(), 0));
    // The span really holds a NUL as its second byte, yet the text ends after one character, and
    // its terminator does not count as matching content.
    EXPECT_FALSE(ylStr_equalsSpan("a", std::string("a\0", 2).c_str(), 2));

    EXPECT_EQ(ylStr_asciiCmpCaseless("Hello WORLD", "hello world"), 0);
    EXPECT_LT(ylStr_asciiCmpCaseless("\xC3", "A"), 0); // signed bytes
    EXPECT_LT(ylStr_asciiCmpCaseless("abc", "ABD"), 0);
    // The result is the difference of the first differing bytes, here 'c' against the terminator's
    // 0.
    EXPECT_EQ(ylStr_asciiCmpCaseless("abc", "ab"), 'c');
    EXPECT_EQ(ylStr_asciiCmpCaseless("ab", "abc"), -'c');
    // '[' and '{' are 0x20 apart, just like 'A' and 'a', so folding by flipping that bit without a
    // range check would wrongly make them equal.
    EXPECT_NE(ylStr_asciiCmpCaseless("[", "{"), 0); // only A-Z fold
    EXPECT_NE(ylStr_asciiCmpCaseless("\xC9", "\xE9"), 0);
}

TEST(StrCompare, AsciiRangeEqualsCaseless) {
    const char* r = "HeLLo world";
    // The range ends in front of a space, not a NUL, so the function has to stop at the end
    // pointer.
    const char* re = r + 5;
    EXPECT_TRUE(ylStr_asciiRangeEqualsCaseless(r, re, "hello", nullptr));
    // Both lengths must agree: a text that goes on after the range, or ends before it, is unequal
    // even though the shared part matches.
    EXPECT_FALSE(ylStr_asciiRangeEqualsCaseless(r, re, "hello!", nullptr));
    EXPECT_FALSE(ylStr_asciiRangeEqualsCaseless(r, re, "hell", nullptr));
    EXPECT_FALSE(ylStr_asciiRangeEqualsCaseless(r, re, "jello", nullptr));
    // A text given by its range: exact bytes with nothing behind them, so a
    // read past the end would be caught.
    auto t = exactBytes("HELLO");
    EXPECT_TRUE(ylStr_asciiRangeEqualsCaseless(r, re, t.get(), t.get() + 5));
    EXPECT_FALSE(ylStr_asciiRangeEqualsCaseless(r, re, t.get(), t.get() + 4));
    EXPECT_TRUE(ylStr_asciiRangeEqualsCaseless(r, r, "", nullptr));
}

TEST(StrCompare, CaselessByCodePoint) {
    // An expected value of -1 stands for any negative result; other values must match exactly.
    // They are differences of code points, not bytes: U+20AC against 'a' gives 0x20AC - 0x61, and
    // U+00C9 against U+00E9 gives -32 because neither is folded.
    struct Case {
        std::string a, b;
        int expected;
    };
    const Case cases[] = {
        {"HeLLo", "hello", 0},
        {"", "", 0},
        {"a", "b", -1},
        {"abc", "ab", 'c'},
        {"ab", "abc", -'c'},
        {"\xC3\x89", "\xC3\xA9", 0xC9 - 0xE9}, // only A-Z fold
        {k_euro, "a", 0x20AC - 'a'},
        {"x" + k_euro + "Y", "X" + k_euro + "y", 0},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", -1},
        // Invalid bytes: equal texts stay equal, and a broken sequence
        // compares apart from any valid character.
        {"a\xFF"
         "b",
         "A\xFF"
         "B",
         0},
        {"\xC3(", "\xC3(", 0},
        {"\xC3", "\xC3", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        // Each text sits in a block that ends with its NUL, so a decoder that trusts a lead byte's
        // length and reads on is caught.
        ExactBuffer a(c.a + '\0', c.a.size() + 1);
        ExactBuffer b(c.b + '\0', c.b.size() + 1);
        if (c.expected == -1) {
            EXPECT_LT(ylStr_cmpCaseless(a.get(), b.get()), 0);
        } else {
            EXPECT_EQ(ylStr_cmpCaseless(a.get(), b.get()), c.expected);
        }
    }
    // An unfinished sequence at the end is not read past its text's NUL.
    ExactBuffer cut(std::string("ab\xE2\x82") + '\0', 5);
    ExactBuffer whole("ab" + k_euro + '\0', 6);
    EXPECT_NE(ylStr_cmpCaseless(cut.get(), whole.get()), 0);
    EXPECT_NE(ylStr_cmpCaseless("\xFF", "\xC3\xBF"), 0); // 0xFF is not U+00FF
}

// A null text or affix behaves like an empty one, and an empty affix matches any text in the
// table, the null one included.
TEST(StrCompare, BeginsAndEndsWith) {
    struct Case {
        const char* text;
        const char* affix;
        bool begins;
        bool ends;
    };
    const Case cases[] = {
        {"abcdef", "abc", true, false}, {"abcdef", "def", false, true}, {"abc", "abc", true, true},
        {"abc", "abcd", false, false},  {"abc", "", true, true},        {"abc", nullptr, true, true},
        {nullptr, "", true, true},      {"", "a", false, false},        {nullptr, "a", false, false},
    };
    for (const Case& c : cases) {
        // Null pointers are replaced here because building a std::string from one is undefined.
        SCOPED_TRACE(std::string(c.text ? c.text : "(null)") + " / " + (c.affix ? c.affix : "(null)"));
        EXPECT_EQ(ylStr_beginsWith(c.text, c.affix), c.begins);
        EXPECT_EQ(ylStr_endsWith(c.text, c.affix), c.ends);
    }
}

TEST(StrCompare, AsciiClasses) {
    // Printable is the narrower class: tab and newline still belong to it, but 0x08, 0x1F and 0x7F
    // are ASCII without being printable.
    struct Case {
        std::string text;
        bool ascii;
        bool printable;
    };
    const Case cases[] = {
        {"", true, true},
        {"Hello, world!~", true, true},
        {"tab\tline\n", true, true},
        {"\x7F", true, false},
        {"\x1F", true, false},
        {"\x08", true, false},
        {"caf" + k_e, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ylStr_isASCII(c.text.c_str()), c.ascii);
        EXPECT_EQ(ylStr_isPrintableASCII(c.text.c_str()), c.printable);
        auto bytes = exactBytes(c.text);
        // The explicit range reads a block without a terminator, so looking for a NUL behind the
        // last byte would be caught.
        EXPECT_EQ(ylStr_rangeIsASCII(bytes.get(), bytes.get() + c.text.size()), c.ascii);
        EXPECT_EQ(ylStr_rangeIsPrintableASCII(bytes.get(), bytes.get() + c.text.size()), c.printable);
        // A null end means reading up to the NUL, so this call needs the terminated string and not
        // the exact block.
        EXPECT_EQ(ylStr_rangeIsASCII(c.text.c_str(), nullptr), c.ascii);
        EXPECT_EQ(ylStr_rangeIsPrintableASCII(c.text.c_str(), nullptr), c.printable);
    }
    // The range stops at its end, not at the NUL.
    const char* t = "ab\xFF";
    EXPECT_TRUE(ylStr_rangeIsASCII(t, t + 2));
    EXPECT_TRUE(ylStr_rangeIsPrintableASCII(t, t + 2));
}

// ---- Searching ------------------------------------------------------------------

TEST(StrSearch, FindForms) {
    const char* t = "hello world";
    // Of several possible places the first is returned: 'o' also occurs at index 7, but the search
    // for it below gives 4 as well.
    EXPECT_EQ(ylStr_find(t, "o w"), t + 4);
    EXPECT_EQ(ylStr_find(t, "xyz"), nullptr);
    EXPECT_EQ(ylStr_findChar(t, 'o'), t + 4);
    EXPECT_EQ(ylStr_findChar(t, 'z'), nullptr);

    auto bytes = exactBytes("abcabc");
    EXPECT_EQ(ylStr_rangeFindChar(bytes.get(), 'c', 6), bytes.get() + 2);
    // The first 'c' is at index 2, just outside a length of 2.
    EXPECT_EQ(ylStr_rangeFindChar(bytes.get(), 'c', 2), nullptr);
    EXPECT_EQ(ylStr_rangeFindChar(bytes.get(), 'c', 0), nullptr);

    // findWithLength: within the data only.
    EXPECT_EQ(ylStr_findWithLength(bytes.get(), 6, "ca", 2), bytes.get() + 2);
    EXPECT_EQ(ylStr_findWithLength(bytes.get(), 6, "", 0), bytes.get());
    EXPECT_EQ(ylStr_findWithLength(bytes.get(), 6, "abcabca", 7), nullptr);
    EXPECT_EQ(ylStr_findWithLength(bytes.get(), 5, "bc", 2), bytes.get() + 1);
    // The data is the last three bytes, "abc", so only its start leaves room for a three-byte
    // needle. Trying "bcx" from the b would read past the block.
    EXPECT_EQ(ylStr_findWithLength(bytes.get() + 3, 3, "bcx", 3), nullptr);
    // A NUL in both ends the comparison early: the bytes after it are not
    // compared.
    auto withNul = exactBytes(std::string("xab\0cd", 6));
    // The match begins at index 1, the last place where five bytes still fit in six. There a and b
    // agree, then both sides have a NUL and the comparison ends before "cd" meets "yz".
    EXPECT_EQ(ylStr_findWithLength(withNul.get(), 6, std::string("ab\0yz", 5).c_str(), 5), withNul.get() + 1);

    // rangeFind: only the first n bytes count.
    const char* r = "abcdef";
    EXPECT_EQ(ylStr_rangeFind(r, "abcd", 3), nullptr); // the first 3 bytes match its start
    // The match may end exactly at the limit, bytes 2 and 3 of the first 4; with a limit of 3 its
    // last byte falls outside.
    EXPECT_EQ(ylStr_rangeFind(r, "cd", 4), r + 2);
    EXPECT_EQ(ylStr_rangeFind(r, "cd", 3), nullptr);
    // With no bytes to search the start is returned, not null, even though the needle is not
    // empty. Callers cannot take a non-null result as a match when n is 0.
    EXPECT_EQ(ylStr_rangeFind(r, "xyz", 0), r);
    EXPECT_EQ(ylStr_rangeFind(r, "", 6), r);
    EXPECT_EQ(ylStr_rangeFind(r, "f", 6), r + 5);

    EXPECT_EQ(ylStr_lenRangeASCII("abc", 10), 3u);
    EXPECT_EQ(ylStr_lenRangeASCII("abcdef", 4), 4u);
    EXPECT_EQ(ylStr_lenRangeASCII(bytes.get(), 6), 6u); // stops at the maximum, unterminated
}

// ---- UTF-8 ----------------------------------------------------------------------

// Runs the decoder over the bytes. Returns the final state, with the code
// point when it ends in the accepting state.
uint32_t decodeAll(const std::string& bytes, uint32_t* codePoint) {
    // The accepting state is also the starting state, so empty input returns it with a code point
    // of 0.
    uint32_t state = YL_UTF8_ACCEPT;
    *codePoint = 0;
    for (char c : bytes) {
        ylUTF8_decode(&state, codePoint, uint8_t(c));
        // Stops at the first rejection, since no later byte changes that state. Input that ends
        // inside a character returns neither constant, so callers can tell unfinished from
        // invalid.
        if (state == YL_UTF8_REJECT) {
            break;
        }
    }
    return state;
}

TEST(Utf8Decode, AcceptsExactlyTheStandardForms) {
    // The valid rows sit at the edges of each encoded length and on both sides of the surrogates;
    // the invalid rows lie just past those edges. The code point of an invalid row is a filler
    // that is not compared.
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
        uint32_t codePoint;
    };
    const Case cases[] = {
        {"ascii", "A", true, 0x41},
        {"nul", std::string("\0", 1), true, 0},
        {"two-byte low", "\xC2\x80", true, 0x80},
        {"two-byte high", "\xDF\xBF", true, 0x7FF},
        {"three-byte low", "\xE0\xA0\x80", true, 0x800},
        {"before surrogates", "\xED\x9F\xBF", true, 0xD7FF},
        {"after surrogates", "\xEE\x80\x80", true, 0xE000},
        {"three-byte high", "\xEF\xBF\xBF", true, 0xFFFF},
        {"four-byte low", "\xF0\x90\x80\x80", true, 0x10000},
        {"four-byte mid", "\xF3\xBF\xBF\xBF", true, 0xFFFFF},
        {"four-byte high", "\xF4\x8F\xBF\xBF", true, 0x10FFFF},
        {"overlong C0", "\xC0\x80", false, 0},
        {"overlong C1", "\xC1\xBF", false, 0},
        {"overlong E0", "\xE0\x9F\xBF", false, 0},
        {"surrogate", "\xED\xA0\x80", false, 0},
        {"last surrogate", "\xED\xBF\xBF", false, 0},
        {"overlong F0", "\xF0\x8F\xBF\xBF", false, 0},
        {"above 10FFFF", "\xF4\x90\x80\x80", false, 0},
        {"F5 lead", "\xF5\x80\x80\x80", false, 0},
        {"FF", "\xFF", false, 0},
        {"lone continuation", "\x80", false, 0},
        {"missing continuation",
         "\xC2"
         "A",
         false, 0},
        {"short three-byte",
         "\xE1\x80"
         "A",
         false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needs no initial value because decodeAll sets it to 0 first.
        uint32_t cp;
        uint32_t state = decodeAll(c.bytes, &cp);
        if (c.valid) {
            EXPECT_EQ(state, YL_UTF8_ACCEPT);
            EXPECT_EQ(cp, c.codePoint);
        } else {
            EXPECT_EQ(state, YL_UTF8_REJECT);
        }
    }
}

// Encodes each value from 0 to 0x10FFFF and decodes it again. The assertions are fatal, so the
// first mismatch ends the test instead of repeating for up to a million values.
TEST(Utf8Decode, RoundTripsEveryScalarValue) {
    char buf[4];
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        int n = ylUTF8_encode(buf, sizeof(buf), cp);
        // Four bytes hold the longest form, so a result below 1 is an encoder failure, and the
        // loop below would then decode nothing.
        ASSERT_GE(n, 1);
        uint32_t state = YL_UTF8_ACCEPT;
        uint32_t got = 0;
        for (int i = 0; i < n && state != YL_UTF8_REJECT; ++i) {
            // Mid-character the state is neither accept nor reject.
            if (i > 0) {
                ASSERT_NE(state, YL_UTF8_ACCEPT) << std::hex << cp;
            }
            ylUTF8_decode(&state, &got, uint8_t(buf[i]));
        }
        // The encoder writes surrogates as three ordinary bytes while the decoder refuses them, so
        // the round trip is expected to break for exactly this range.
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            ASSERT_EQ(state, YL_UTF8_REJECT) << std::hex << cp; // encoded, but not valid
        } else {
            ASSERT_EQ(state, YL_UTF8_ACCEPT) << std::hex << cp;
            ASSERT_EQ(got, cp);
        }
    }
}

// Every three-byte form and a spread of four-byte forms: accepted exactly when
// re-encoding the value gives the same bytes and the value is no surrogate.
TEST(Utf8Decode, RejectsEveryNonShortestOrInvalidForm) {
    // Compares the decoder's verdict with an independent one: bytes are canonical when encoding
    // the decoded value gives them back. E0 9F BF would spell 0x7FF, whose encoding takes two
    // bytes, so it must be refused. Returns true when both verdicts agree, whether that is yes or
    // no.
    auto check = [](const uint8_t* bytes, int n) {
        uint32_t state = YL_UTF8_ACCEPT;
        uint32_t cp = 0;
        int used = 0;
        while (used < n) {
            ylUTF8_decode(&state, &cp, bytes[used++]);
            if (state == YL_UTF8_ACCEPT || state == YL_UTF8_REJECT) {
                break;
            }
        }
        char again[4];
        // The order of the conditions matters. The range test comes before the encoder call, which
        // would otherwise write a replacement mark, and the length test comes before memcmp, so
        // only bytes that were really written are compared.
        bool canonical = cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) &&
                         ylUTF8_encode(again, 4, cp) == n && memcmp(again, bytes, size_t(n)) == 0;
        // Accepting early is not enough: all n bytes must belong to the one character.
        bool accepted = state == YL_UTF8_ACCEPT && used == n;
        return accepted == canonical;
    };
    uint8_t b[4];
    // Covers 16 leads times 65536 pairs, about a million sequences, so only a failure is reported,
    // and FAIL leaves the test at the first one.
    for (int lead = 0xE0; lead <= 0xEF; ++lead) {
        for (int b1 = 0; b1 < 256; ++b1) {
            for (int b2 = 0; b2 < 256; ++b2) {
                b[0] = uint8_t(lead), b[1] = uint8_t(b1), b[2] = uint8_t(b2);
                if (!check(b, 3)) {
                    FAIL() << std::hex << lead << " " << b1 << " " << b2;
                }
            }
        }
    }
    // The full range for the last two bytes would multiply the work by 65536, so only values
    // around the borders are used: 7F and 80, BF and C0 enclose the continuation bytes. With all
    // second bytes that makes 409600 sequences.
    const uint8_t edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    for (int lead = 0xF0; lead <= 0xFF; ++lead) {
        for (int b1 = 0; b1 < 256; ++b1) {
            for (uint8_t b2 : edges) {
                for (uint8_t b3 : edges) {
                    b[0] = uint8_t(lead), b[1] = uint8_t(b1), b[2] = b2, b[3] = b3;
                    if (!check(b, 4)) {
                        // b2 and b3 are converted to int because a stream prints a uint8_t as a
                        // character.
                        FAIL() << std::hex << lead << " " << b1 << " " << int(b2) << " " << int(b3);
                    }
                }
            }
        }
    }
}

TEST(Utf8Decode, RejectIsFinal) {
    for (int byte = 0; byte < 256; ++byte) {
        // The state is set again for each byte, so every one of the 256 is tried directly from
        // rejection. Both the returned and the stored state must stay there.
        uint32_t state = YL_UTF8_REJECT;
        uint32_t cp = 0;
        EXPECT_EQ(ylUTF8_decode(&state, &cp, uint8_t(byte)), YL_UTF8_REJECT);
        EXPECT_EQ(state, YL_UTF8_REJECT);
    }
}

// The result is the number of bytes written, or 0 with the buffer untouched when they do not fit.
// Above 0x10FFFF the two bytes FD FF are written and -2 is returned; the sign tells that apart
// from a two-byte character, and size 1 still gives 0.
TEST(Utf8Encode, SizesAndReplacementMark) {
    struct Case {
        uint32_t codePoint;
        uint64_t size;
        int result;
        std::string bytes;
    };
    const Case cases[] = {
        {0x41, 1, 1, "A"},
        {0x7FF, 2, 2, "\xDF\xBF"},
        {0x800, 3, 3, "\xE0\xA0\x80"},
        {0xD800, 3, 3, "\xED\xA0\x80"}, // surrogates are encoded like any value
        {0x20AC, 3, 3, k_euro},
        {0x10FFFF, 4, 4, "\xF4\x8F\xBF\xBF"},
        {0x110000, 2, -2, "\xFD\xFF"},
        {0xFFFFFFFF, 4, -2, "\xFD\xFF"},
        {0x110000, 1, 0, ""},
        {0x20AC, 2, 0, ""},
        {0x80, 1, 0, ""},
        {0x10000, 3, 0, ""},
        {0x41, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePoint);
        ExactBuffer buf(c.size);
        EXPECT_EQ(ylUTF8_encode(buf.get(), c.size, c.codePoint), c.result);
        EXPECT_EQ(std::string(buf.get(), c.bytes.size()), c.bytes);
        if (c.result == 0) {
            EXPECT_EQ(buf.get()[0], '#'); // nothing written
        }
    }
}

TEST(Utf8, ValidStringAndSequences) {
    // The verdict follows the first character only: "a\xFF" passes with a bad byte behind the
    // letter, while "\xFF" alone or an unfinished "\xE2\x82" fails. Empty input counts as valid.
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},      {"\xC3", false},
        {k_e, true},     {k_e + "\xFF", true},
        {"\xFF", false}, {"\xE2\x82", false},
        {k_euro, true},  {"\xED\xA0\x80", false},
        {"a\xFF", true}, {"\xF0\x9F\x98\x80", true},
    };
    for (const Case& c : cases) {
        auto bytes = exactBytes(c.bytes);
        EXPECT_EQ(ylUTF8_isValidString(bytes.get(), bytes.get() + c.bytes.size()), c.valid) << c.bytes;
    }

    // Comparison stops at the first difference: the lone byte is all there is.
    auto one = exactBytes("x");
    EXPECT_FALSE(ylUTF8_isSequence2(one.get(), 'y', 'z'));
    EXPECT_FALSE(ylUTF8_isSequence3(one.get(), 'y', 'z', 'w'));
    EXPECT_FALSE(ylUTF8_isSequence4(one.get(), 'y', 'z', 'w', 'v'));
    // The expected bytes are given as values above 0x7F, so the comparison must treat the text's
    // chars as unsigned to match.
    EXPECT_TRUE(ylUTF8_isSequence2(k_e.c_str(), 0xC3, 0xA9));
    EXPECT_TRUE(ylUTF8_isSequence3(k_euro.c_str(), 0xE2, 0x82, 0xAC));
    EXPECT_FALSE(ylUTF8_isSequence3(k_euro.c_str(), 0xE2, 0x82, 0xAD));
    EXPECT_TRUE(ylUTF8_isSequence4("\xF0\x9F\x98\x80", 0xF0, 0x9F, 0x98, 0x80));
}

TEST(Utf8, WhitespaceTable) {
    // The count is the length of the whitespace character, 1 for an ASCII byte that is no space,
    // and 0 for other multi-byte text. A caller that advances by the count must handle the 0 or it
    // would stay in place.
    struct Case {
        std::string bytes;
        bool space;
        int count;
    };
    const Case cases[] = {
        {"\t", true, 1},
        {"\n", true, 1},
        {"\v", true, 1},
        {"\f", true, 1},
        {"\r", true, 1},
        {" ", true, 1},
        {"\xC2\xA0", true, 2},
        {"\xE1\x9A\x80", true, 3},
        {"\xE2\x80\x80", true, 3},
        {"\xE2\x80\x85", true, 3},
        {"\xE2\x80\x8B", true, 3},
        {"\xE2\x80\xAF", true, 3},
        {"\xE2\x81\x9F", true, 3},
        {"\xE3\x80\x80", true, 3},
        // Not spaces.
        {"a", false, 1},
        {"\x08", false, 1},
        {"\x0E", false, 1},
        {std::string("\0", 1), false, 1},
        {"\xE2\x80\xA8", false, 0}, // U+2028
        {"\xE2\x80\x8C", false, 0}, // U+200C
        {"\xC2\xA1", false, 0},
        {"\xE2\x81\xA0", false, 0},
        {"\xC3\xA9", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        // Only the NUL follows the character, so looking ahead for a three-byte space after a
        // single byte would leave the block.
        ExactBuffer buf(c.bytes + '\0', c.bytes.size() + 1);
        // Starts at a value that no case expects, so a function that never sets the count is
        // noticed.
        int count = -1;
        EXPECT_EQ(ylUTF8_isWhitespace(buf.get(), &count), c.space);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(ylUTF8_isWhitespace(buf.get(), nullptr), c.space);
    }
}

// Checks both ends of the letter ranges and the characters right beside them, '@' and '[', '`' and
// '{'. Values above ASCII come back unchanged even where an uppercase or lowercase partner exists,
// such as 0xC9 and 0xE9.
TEST(Utf8, CaseMapping) {
    EXPECT_EQ(ylUTF8_toLower('A'), uint32_t('a'));
    EXPECT_EQ(ylUTF8_toLower('Z'), uint32_t('z'));
    EXPECT_EQ(ylUTF8_toLower('@'), uint32_t('@'));
    EXPECT_EQ(ylUTF8_toLower('['), uint32_t('['));
    EXPECT_EQ(ylUTF8_toLower(0xC9), 0xC9u);
    EXPECT_EQ(ylUTF8_toUpper('a'), uint32_t('A'));
    EXPECT_EQ(ylUTF8_toUpper('z'), uint32_t('Z'));
    EXPECT_EQ(ylUTF8_toUpper('`'), uint32_t('`'));
    EXPECT_EQ(ylUTF8_toUpper('{'), uint32_t('{'));
    EXPECT_EQ(ylUTF8_toUpper(0xE9), 0xE9u);
}

// ---- UCS-2 ----------------------------------------------------------------------

TEST(Ucs2, FromUcs2) {
    // The size includes the terminator: 0x41 and 0x20AC need 1 + 3 + 1 = 5 bytes. With 4 the
    // conversion stops at the unit that does not fit and does not go on to 0x42, although that one
    // would have fitted. Surrogates and 0xFFFF turn into the bytes FD FF, but 0xFFFE is encoded
    // normally.
    struct Case {
        const char* name;
        std::vector<uint16_t> units; // a 0 unit is added
        uint64_t size;
        std::string bytes;
    };
    const Case cases[] = {
        {"mixed", {0x41, 0xE9, 0x20AC}, 16, "A" + k_e + k_euro},
        {"surrogate", {0xD800}, 8, "\xFD\xFF"},
        {"low surrogate",
         {0xDFFF, 0x41},
         8,
         "\xFD\xFF"
         "A"},
        {"FFFF", {0xFFFF}, 8, "\xFD\xFF"},
        {"FFFE stays", {0xFFFE}, 8, "\xEF\xBF\xBE"},
        {"exact fit", {0x41, 0x20AC}, 5, "A" + k_euro},
        {"unit does not fit", {0x41, 0x20AC, 0x42}, 4, "A"},
        {"size 1", {0x41}, 1, ""},
        {"empty", {}, 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> units = c.units;
        units.push_back(0);
        ExactBuffer buf(c.size);
        EXPECT_EQ(ylStr_utf8FromUCS2LE(buf.get(), c.size, units.data()), c.bytes.size());
        // Reads one byte more than the text to check the terminator, which the returned length
        // leaves out.
        EXPECT_EQ(std::string(buf.get(), c.bytes.size() + 1), c.bytes + '\0');
    }
    ExactBuffer none(0);
    const uint16_t a[] = {0x41, 0};
    EXPECT_EQ(ylStr_utf8FromUCS2LE(none.get(), 0, a), 0u);
    EXPECT_EQ(none.get()[0], '#');
}

TEST(Ucs2, ToUcs2) {
    // The output size is in bytes and includes a terminating unit: 6 bytes are three units, so two
    // characters are kept, and an odd 7 rounds down to the same. A bad sequence gives a single
    // 0xFFFD even when it is five bytes long. If the length ends inside a sequence nothing is
    // written for it, whereas a NUL inside one does give 0xFFFD.
    struct Case {
        const char* name;
        std::string bytes;
        uint64_t length; // source length given
        uint64_t outputBytes;
        std::vector<uint16_t> units;
    };
    // As a source length this is far beyond the text, so only the NUL can end the conversion.
    const uint64_t all = ~0ull;
    const Case cases[] = {
        {"ascii", "abc", 3, 16, {'a', 'b', 'c'}},
        {"U+0800", "\xE0\xA0\x80", 3, 16, {0x0800}},
        {"two-byte", k_e, 2, 16, {0xE9}},
        {"overlong three", "\xE0\x80\x80", 3, 16, {0xFFFD}},
        {"overlong two", "\xC1\xBF", 2, 16, {0xFFFD}},
        {"broken then letter",
         "\xE2\x82"
         "a",
         3,
         16,
         {0xFFFD, 'a'}},
        {"four-byte", "\xF0\x9F\x98\x80", 4, 16, {0xFFFD}},
        {"surrogate", "\xED\xA0\x80", 3, 16, {0xFFFD}},
        {"FFFE", "\xEF\xBF\xBE", 3, 16, {0xFFFD}},
        {"FFFF", "\xEF\xBF\xBF", 3, 16, {0xFFFD}},
        {"FFFD", "\xEF\xBF\xBD", 3, 16, {0xFFFD}},
        {"stray continuation",
         "\x80"
         "a",
         2,
         16,
         {0xFFFD, 'a'}},
        {"FE and FF",
         "\xFE\xFF"
         "a",
         3,
         16,
         {0xFFFD, 0xFFFD, 'a'}},
        {"five-byte",
         "\xF8\x88\x80\x80\x80"
         "a",
         6,
         16,
         {0xFFFD, 'a'}},
        {"six-byte overlong", "\xFC\x80\x80\x80\x80\x80", 6, 16, {0xFFFD}},
        // A lead whose sequence needs more than the length left ends it.
        {"length ends inside", "a" + k_euro, 3, 16, {'a'}},
        {"NUL ends", std::string("ab\0cd", 5), 5, 16, {'a', 'b'}},
        {"NUL inside a sequence", std::string("\xC3\0x", 3), 3, 16, {0xFFFD}},
        {"output full", "abcdef", 6, 6, {'a', 'b'}},
        {"output 4", "abc", 3, 4, {'a'}},
        {"output odd", "abc", 3, 7, {'a', 'b'}},
        {"length 0", "abc", 0, 8, {}},
        {"length beyond", "ab", all, 8, {'a', 'b'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExactBuffer src(c.bytes + '\0', c.bytes.size() + 1);
        ExactBuffer out(c.outputBytes);
        uint64_t n =
            ylStr_utf8ToUCS2LE(reinterpret_cast<uint16_t*>(out.get()), c.outputBytes, src.get(), c.length);
        // Fatal on purpose: a wrong count makes the unit-by-unit comparison below pointless.
        ASSERT_EQ(n, c.units.size());
        std::vector<uint16_t> expected = c.units;
        expected.push_back(0);
        for (size_t i = 0; i < expected.size(); ++i) {
            // Units are put together from single bytes, low byte first, so the little-endian
            // layout is checked whatever the byte order of the machine.
            const auto* p = reinterpret_cast<const uint8_t*>(out.get()) + 2 * i;
            EXPECT_EQ(uint16_t(p[0] | (p[1] << 8)), expected[i]) << i;
        }
    }
    // Fewer than 4 bytes of output: all zeroed, nothing converted.
    for (uint64_t size = 0; size < 4; ++size) {
        ExactBuffer out(size);
        EXPECT_EQ(ylStr_utf8ToUCS2LE(reinterpret_cast<uint16_t*>(out.get()), size, "abc", 3), 0u);
        for (uint64_t i = 0; i < size; ++i) {
            EXPECT_EQ(out.get()[i], 0);
        }
    }
}

TEST(Ucs2, FromAscii) {
    uint16_t out[4];
    // The size is passed in bytes, 8 for four units, while the result counts units without the
    // terminator. That is why "abcdef" below stops after 3.
    EXPECT_EQ(ylStr_asciiToUCS2LE(out, sizeof(out), "A\xE9"), 2u);
    EXPECT_EQ(out[0], 0x41);
    EXPECT_EQ(out[1], 0xE9); // widened unsigned
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(ylStr_asciiToUCS2LE(out, sizeof(out), "abcdef"), 3u);
    EXPECT_EQ(out[3], 0);
    // Two bytes have room for the terminator alone.
    EXPECT_EQ(ylStr_asciiToUCS2LE(out, 2, "abc"), 0u);
    EXPECT_EQ(out[0], 0);
    ExactBuffer one(1);
    // One byte cannot hold a whole unit, so the function has to clear that byte without writing a
    // 16-bit zero past the block.
    EXPECT_EQ(ylStr_asciiToUCS2LE(reinterpret_cast<uint16_t*>(one.get()), 1, "abc"), 0u);
    EXPECT_EQ(one.get()[0], 0);
}

} // namespace
