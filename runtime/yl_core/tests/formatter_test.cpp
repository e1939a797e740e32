/*
 * Tests the fixed-size text buffer of Formatter and the pointer formatter beside it, mostly with
 * tables of rows. A row fills a formatter to a chosen length, appends one value and compares the
 * whole text, so damage to the earlier bytes shows as well as a wrong cut. The text holds at most
 * 254 bytes plus a terminator, and the two ways of appending cut differently: format gives up one
 * more character after a cut, while write keeps each whole character that fits.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "yl_core/formatter.h"

using namespace yorla;

namespace {

// Builds the string from length, not from the terminator, which is why the tests check
// text[length] separately.
std::string formatted(const Formatter& f) {
    return std::string(f.text, f.length);
}

// A formatter holding n bytes of 'a'.
Formatter filled(int n) {
    // n can be at most 254: write would cut a longer run, and the length check would report it
    // here rather than in the caller's comparison.
    Formatter f;
    f.write(std::string(size_t(n), 'a').c_str(), uint64_t(n));
    EXPECT_EQ(f.length, n);
    return f;
}

// An empty formatter has room for 255 bytes with the terminator. Of the 300, 254 fit, the cut
// takes one more, and 253 stay with the terminator at index 253.
TEST(FormatterTest, ConstructorCutsAtTheRoom) {
    const std::string long300(300, 'x');
    Formatter f("%s", long300.c_str());
    EXPECT_EQ(f.length, 253) << "the last character that fitted goes as well";
    EXPECT_EQ(formatted(f), long300.substr(0, 253));
    EXPECT_EQ(f.text[253], 0);

    Formatter shortText("%d-%s", 7, "seven");
    EXPECT_EQ(formatted(shortText), "7-seven");
    EXPECT_EQ(Formatter().length, 0);
    EXPECT_EQ(Formatter().text[0], 0);
}

TEST(FormatterTest, FormatAppendsWithinTheRoomLeft) {
    // The room is 255 - held and includes the terminator. For 12345 at 250 the room is 5: "1234"
    // fits, then the cut drops the '4', leaving "123". Text counts as cut once its full length
    // reaches the room.
    struct Row {
        int held;
        const char* fmt;
        int value;
        const char* added;
    };
    const Row rows[] = {
        {250, "%d", 12345, "123"},                     // full length 5 = room: cut, and the '4' goes too
        {250, "%d", 1234, "1234"},                     // full length 4 < room 5: kept whole
        {0, "%d", -17, "-17"},     {254, "%d", 1, ""}, // full
        {253, "%d", 1, "1"},                           // room 2: one byte fits
        {253, "%d", 12, ""},                           // room 2, full length 2: cut to nothing
    };
    for (const Row& row : rows) {
        Formatter f = filled(row.held);
        f.format(row.fmt, row.value);
        EXPECT_EQ(formatted(f), std::string(size_t(row.held), 'a') + row.added) << row.held << " " << row.value;
        EXPECT_EQ(f.text[f.length], 0);
    }
}

TEST(FormatterTest, FormatCutKeepsWholeCharacters) {
    // Room 5 leaves four bytes for text: 'a', the two bytes of 'é' and the first byte of '€'. The
    // cut removes that partial character, so three bytes are added and the text stays valid UTF-8.
    Formatter f = filled(250);
    f.format("%s", "a\xC3\xA9\xE2\x82\xAC"); // 6 bytes into room 5
    EXPECT_EQ(formatted(f), std::string(250, 'a') + "a\xC3\xA9");
    Formatter chained;
    chained.format("%s", "x").format("%d", 2);
    EXPECT_EQ(formatted(chained), "x2");
}

// The limit here is 254 - held bytes, with no extra character lost. At 251 three bytes are free:
// 'x' fits, but only two of the three bytes of '€' would, so it is left out whole.
TEST(FormatterTest, WriteBytesCutsBeforeAPartialCharacter) {
    struct Row {
        int held;
        std::string bytes;
        std::string added;
    };
    const Row rows[] = {
        {250, "abcdefgh", "abcd"}, // ASCII: exactly 254 - length bytes
        {250, "abcd", "abcd"},
        {254, "z", ""},
        {253, "\xC3\xA9", ""},         // 'é' across index 254 goes whole
        {252, "\xC3\xA9", "\xC3\xA9"}, // ends at index 253: kept
        {251, "x\xE2\x82\xAC", "x"},   // '€' would need 254 and 255
        {0, "", ""},
    };
    for (const Row& row : rows) {
        Formatter f = filled(row.held);
        f.write(row.bytes.data(), row.bytes.size());
        EXPECT_EQ(formatted(f), std::string(size_t(row.held), 'a') + row.added) << row.held << " " << row.bytes;
        EXPECT_EQ(f.text[f.length], 0);
    }
}

TEST(FormatterTest, WriteCharAndBool) {
    struct Row {
        int held;
        // A function for each row lets one table reach different overloads of write.
        std::function<void(Formatter&)> write;
        std::string added;
    };
    // Words are cut like other text: at 252 two bytes are free, so true becomes "tr".
    const Row rows[] = {
        {0, [](Formatter& f) { f.write(true); }, "true"}, {0, [](Formatter& f) { f.write(false); }, "false"},
        {252, [](Formatter& f) { f.write(true); }, "tr"}, {251, [](Formatter& f) { f.write(false); }, "fal"},
        {254, [](Formatter& f) { f.write(true); }, ""},   {253, [](Formatter& f) { f.write('c'); }, "c"},
        {254, [](Formatter& f) { f.write('c'); }, ""},
    };
    for (const Row& row : rows) {
        Formatter f = filled(row.held);
        row.write(f);
        EXPECT_EQ(formatted(f), std::string(size_t(row.held), 'a') + row.added) << row.held << " " << row.added;
        EXPECT_EQ(f.text[f.length], 0);
    }
}

// The argument's type picks the overload, hence the casts: signed and unsigned char come out as
// numbers, whereas a plain char is written as a character. The long rows expect a 64-bit long.
// Floating-point values keep six significant digits, so 1234567.0 becomes 1.23457e+06.
TEST(FormatterTest, NumbersAsTheFormatEngineWritesThem) {
    struct Row {
        std::function<void(Formatter&)> write;
        const char* expected;
    };
    const Row rows[] = {
        {[](Formatter& f) { f.write(static_cast<signed char>(-5)); }, "-5"},
        {[](Formatter& f) { f.write(static_cast<unsigned char>(200)); }, "200"},
        {[](Formatter& f) { f.write(static_cast<short>(-32768)); }, "-32768"},
        {[](Formatter& f) { f.write(static_cast<unsigned short>(65535)); }, "65535"},
        {[](Formatter& f) { f.write(INT_MIN); }, "-2147483648"},
        {[](Formatter& f) { f.write(4294967295u); }, "4294967295"},
        {[](Formatter& f) { f.write(LONG_MIN); }, "-9223372036854775808"},
        {[](Formatter& f) { f.write(ULONG_MAX); }, "18446744073709551615"},
        {[](Formatter& f) { f.write(LLONG_MIN); }, "-9223372036854775808"},
        {[](Formatter& f) { f.write(ULLONG_MAX); }, "18446744073709551615"},
        {[](Formatter& f) { f.write(1.5f); }, "1.5"},
        {[](Formatter& f) { f.write(0.1f); }, "0.1"}, // six significant digits
        {[](Formatter& f) { f.write(1e-5); }, "1e-05"},
        {[](Formatter& f) { f.write(1234567.0); }, "1.23457e+06"},
        {[](Formatter& f) { f.write(-2.5); }, "-2.5"},
        {[](Formatter& f) { f.write(reinterpret_cast<const void*>(0x1234)); }, "0000000000001234"},
    };
    for (const Row& row : rows) {
        Formatter f;
        row.write(f);
        EXPECT_EQ(formatted(f), row.expected);
    }
}

// size counts the terminator, the result does not. "nullptr" needs 7 + 1 = 8 bytes and is written
// whole or not at all. An address may be cut: of 18 characters, size 10 has room for 9 and the cut
// drops one more, giving 8.
TEST(FormatterTest, FormatPointer) {
    char buffer[32];
    struct Row {
        const void* pointer;
        int size;
        int result;
        const char* text;
    };
    const Row rows[] = {
        {nullptr, 8, 7, "nullptr"},
        {nullptr, 7, 0, ""},
        {nullptr, 1, 0, ""},
        {reinterpret_cast<const void*>(0xBEEF), 32, 18, "0x000000000000beef"},
        {reinterpret_cast<const void*>(0xBEEF), 10, 8, "0x000000"},
    };
    for (const Row& row : rows) {
        // The filler holds no zero byte, so neither the text nor its terminator can be left over
        // from the previous row.
        memset(buffer, '#', sizeof(buffer));
        EXPECT_EQ(Formatters::formatPointer(row.pointer, buffer, row.size), row.result) << row.size;
        EXPECT_STREQ(buffer, row.text) << row.size;
    }
    memset(buffer, '#', sizeof(buffer));
    EXPECT_EQ(Formatters::formatPointer(nullptr, buffer, 0), 0);
    EXPECT_EQ(buffer[0], '#') << "size 0 writes nothing";
}

} // namespace
