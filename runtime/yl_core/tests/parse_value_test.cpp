/*
 * Pins down parseValue, which reads one value from the start of a text and returns the position
 * after it, or null when the text does not fit the type. Integers go through tables: checkRows
 * calls parse for each row and compares success, value and characters consumed. Decimals,
 * booleans, vectors and pixels have tests of their own. A failed parse must leave the output as it
 * was, except that a vector keeps the components already read.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "yl_core/parse_value.h"

using namespace yorla;

namespace {

// Parses the text into T and reports (success, value, bytes consumed); the
// output starts at a sentinel so an untouched output on failure shows.
template <typename T> struct Parsed {
    bool ok;
    long long value;
    long consumed;
    // Compares with the sentinel only, so it would also be true after parsing 99 itself; it is
    // used just for rows that should fail.
    bool untouched;
};

// The sentinel 99 fits even signed char, the narrowest type tested, so it survives the conversion
// to T unchanged.
template <typename T> Parsed<T> parse(const char* text, T sentinel = T(99)) {
    T out = sentinel;
    const char* end = parseValue(text, &out);
    // long long can hold any value accepted here, since the unsigned 64-bit types are expected to
    // stop at its maximum. On failure there is no end to measure from, so consumed is -1.
    return {end != nullptr, static_cast<long long>(out), end ? long(end - text) : -1L, out == sentinel};
}

struct IntRow {
    const char* text;
    bool ok;
    long long value; // when ok
    long consumed;   // when ok
};

// T cannot be deduced from the rows, so callers name it, and it selects the parseValue overload
// under test.
template <typename T> void checkRows(const char* type, std::initializer_list<IntRow> rows) {
    for (const IntRow& row : rows) {
        Parsed<T> p = parse<T>(row.text);
        EXPECT_EQ(p.ok, row.ok) << type << " '" << row.text << "'";
        // Needs both flags: if a parse fails unexpectedly, the check above reports it, and
        // comparing the leftover sentinel would only add noise.
        if (row.ok && p.ok) {
            EXPECT_EQ(p.value, row.value) << type << " '" << row.text << "'";
            EXPECT_EQ(p.consumed, row.consumed) << type << " '" << row.text << "'";
        } else if (!row.ok) {
            EXPECT_TRUE(p.untouched) << type << " '" << row.text << "' wrote its output on failure";
        }
    }
}

TEST(ParseValueTest, IntegerRules) {
    // Consumed counts from the start of the text, skipped white space included: " 42 x" gives 1 +
    // 2 = 3. Parsing stops at the first character that is no digit, so "0x10" is a 0 followed by
    // an unread x, and "007" is plain decimal. A minus must touch its digits, and a plus is
    // refused.
    checkRows<int>("int", {
                              {"0", true, 0, 1},
                              {" 42 x", true, 42, 3}, // points at the space before x
                              {"12 apples", true, 12, 2},
                              {"\t\n-7", true, -7, 4},
                              {"007", true, 7, 3},
                              {"0x10", true, 0, 1},
                              {"+5", false, 0, 0},
                              {"", false, 0, 0},
                              {"   ", false, 0, 0},
                              {"-", false, 0, 0},
                              {"- 5", false, 0, 0},
                              {"abc", false, 0, 0},
                              {"2147483647", true, 2147483647LL, 10},
                              {"2147483648", false, 0, 0},
                              {"-2147483648", true, -2147483648LL, 11},
                              {"-2147483649", false, 0, 0},
                              {"4294967296", false, 0, 0},
                              {"18446744073709551617", false, 0, 0}, // wrapped to 1 before
                              {"99999999999999999999999", false, 0, 0},
                          });
    // Both pointers are null, so the text has to be checked before the output is used.
    EXPECT_EQ(parseValue(nullptr, static_cast<int*>(nullptr)), nullptr);
}

// A number outside the type is a failure, neither clamped nor wrapped: 256 must not become 0 in an
// unsigned char. Unsigned types do accept a minus sign, but only where the value is still 0.
TEST(ParseValueTest, RangeOfEachType) {
    checkRows<signed char>("signed char", {
                                              {"  -128", true, -128, 6},
                                              {"127", true, 127, 3},
                                              {"128", false, 0, 0},
                                              {"-129", false, 0, 0},
                                          });
    checkRows<unsigned char>("unsigned char", {
                                                  {"255", true, 255, 3},
                                                  {"256", false, 0, 0},
                                                  {"-1", false, 0, 0},
                                                  {"-0", true, 0, 2},
                                              });
    checkRows<short>("short", {
                                  {"-32768", true, -32768, 6},
                                  {"32767", true, 32767, 5},
                                  {"32768", false, 0, 0},
                              });
    checkRows<unsigned short>("unsigned short", {
                                                    {"65535", true, 65535, 5},
                                                    {"65536", false, 0, 0},
                                                });
    checkRows<unsigned int>("unsigned int", {
                                                {"-0", true, 0, 2},
                                                {"-1", false, 0, 0},
                                                {"4294967295", true, 4294967295LL, 10},
                                                {"4294967296", false, 0, 0},
                                            });
}

TEST(ParseValueTest, SixtyFourBitEdges) {
    // The lowest value is written as a subtraction because 9223372036854775808 does not fit a long
    // long literal before the minus applies. 18446744073709551616 is 2 to the 64th and would wrap
    // to 0. Overflow depends on the value and not on the number of digits. The same rows serve
    // long, so this needs a platform where long has 64 bits.
    const std::initializer_list<IntRow> signedRows = {
        {"9223372036854775807", true, 9223372036854775807LL, 19},
        {"9223372036854775808", false, 0, 0},
        {"-9223372036854775808", true, -9223372036854775807LL - 1, 20},
        {"-9223372036854775809", false, 0, 0},
        {"18446744073709551616", false, 0, 0},
        {"00000000000000000000000000012", true, 12, 29}, // leading zeros never overflow
    };
    checkRows<long long>("long long", signedRows);
    checkRows<long>("long", signedRows);

    // The unsigned 64-bit types accept only the non-negative half of the signed range: 2 to the
    // 63rd is refused although the type could hold it.
    const std::initializer_list<IntRow> unsignedRows = {
        {"9223372036854775807", true, 9223372036854775807LL, 19},
        {"9223372036854775808", false, 0, 0}, // negative as a signed 64-bit number
        {"18446744073709551615", false, 0, 0},
        {"-0", true, 0, 2},
        {"-1", false, 0, 0},
    };
    checkRows<unsigned long long>("unsigned long long", unsignedRows);
    checkRows<unsigned long>("unsigned long", unsignedRows);
}

TEST(ParseValueTest, DecimalsAndBooleans) {
    struct Row {
        const char* text;
        bool ok;
        long consumed;
    };
    // Stricter than the integers: a leading zero as in "01" fails, and so does a letter right
    // after the number, where "0x10" merely stopped. "1e60" is refused for double too, although a
    // double can hold it.
    const Row rows[] = {
        {"3.25", true, 4},  {"-0.5e1", true, 6}, {".5", true, 2},  {"0.1", true, 3},
        {"1.5f", false, 0}, {"+1", false, 0},    {"01", false, 0}, {"1e60", false, 0},
    };
    for (const Row& row : rows) {
        double d = -99.0;
        const char* end = parseValue(row.text, &d);
        EXPECT_EQ(end != nullptr, row.ok) << row.text;
        float f = -99.0f;
        const char* fend = parseValue(row.text, &f);
        // Float and double must accept the same texts and stop at the same character.
        EXPECT_EQ(fend, end) << row.text;
        if (row.ok && end) {
            EXPECT_EQ(end - row.text, row.consumed) << row.text;
            // Exact equality with the C library, each type against its own function, so a result
            // that is one rounding step off fails.
            EXPECT_EQ(d, strtod(row.text, nullptr)) << row.text;
            EXPECT_EQ(f, strtof(row.text, nullptr)) << row.text;
        } else {
            EXPECT_EQ(d, -99.0) << row.text;
            EXPECT_EQ(f, -99.0f) << row.text;
        }
    }

    bool b = false;
    // Case and surrounding spaces do not matter.
    const char* text = " Enabled ";
    EXPECT_NE(parseValue(text, &b), nullptr);
    EXPECT_TRUE(b);
    EXPECT_NE(parseValue("NO", &b), nullptr);
    EXPECT_FALSE(b);
    // Set to true so that a failed parse which wrote false would show in the last check.
    b = true;
    EXPECT_EQ(parseValue("yes please", &b), nullptr);
    EXPECT_EQ(parseValue("2", &b), nullptr);
    EXPECT_TRUE(b);
}

TEST(ParseValueTest, Vector3) {
    Vector3 v = {-1, -1, -1};
    const char* text = "1.5 -2 0.25 rest";
    const char* end = parseValue(text, &v);
    ASSERT_NE(end, nullptr);
    // "1.5", "-2" and "0.25" with the two spaces between them: 3 + 1 + 2 + 1 + 4 = 11. The text
    // after the third number is left unread.
    EXPECT_EQ(end - text, 11);
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.y, -2.0f);
    EXPECT_EQ(v.z, 0.25f);

    // Each component is written as it is read, so a caller who needs all or nothing has to parse
    // into a temporary.
    Vector3 partial = {-1, -1, -1};
    EXPECT_EQ(parseValue("4 5", &partial), nullptr);
    EXPECT_EQ(partial.x, 4.0f) << "components read before the failure stay";
    EXPECT_EQ(partial.y, 5.0f);
    EXPECT_EQ(partial.z, -1.0f);
}

TEST(ParseValueTest, RGBAPixelTable) {
    struct Row {
        const char* text;
        bool ok;
        RGBAPixel expected;
        long consumed;
    };
    // Exactly six or eight digits count: seven fail, while six followed by a space or a g stop
    // there. Eight digits put alpha first, though the pixel stores it last: in "#80ff8000", 80 is
    // a = 128, ff is r = 255, 80 is g = 128 and 00 is b = 0. Six digits leave alpha at 255.
    const Row rows[] = {
        {"#ff8000", true, {255, 128, 0, 255}, 7},
        {"#80ff8000", true, {255, 128, 0, 128}, 9}, // alpha first
        {"#00000000", true, {0, 0, 0, 0}, 9},
        {"#0a0b0c zz", true, {10, 11, 12, 255}, 7},
        {"#ff8000g", true, {255, 128, 0, 255}, 7},
        {"#FF8000", false, {}, 0}, // capitals are not digits
        {"#ff80001", false, {}, 0},
        {"#ff800", false, {}, 0},
        {"ff8000", false, {}, 0},
        {"#ff80x0", false, {}, 0},
        {"", false, {}, 0},
    };
    for (const Row& row : rows) {
        RGBAPixel p = {1, 2, 3, 4};
        const char* end = parseValue(row.text, &p);
        EXPECT_EQ(end != nullptr, row.ok) << row.text;
        // A refused text must leave the starting pixel 1, 2, 3, 4 in place. The conditional yields
        // a temporary, which the const reference keeps alive to the end of the loop body.
        const RGBAPixel& want = row.ok ? row.expected : RGBAPixel{1, 2, 3, 4};
        EXPECT_EQ(p.r, want.r) << row.text;
        EXPECT_EQ(p.g, want.g) << row.text;
        EXPECT_EQ(p.b, want.b) << row.text;
        EXPECT_EQ(p.a, want.a) << row.text;
        if (row.ok && end) {
            EXPECT_EQ(end - row.text, row.consumed) << row.text;
        }
    }
}

} // namespace
