/*
 * Runs the command-line, option, word, number, enum, colour, newline and INI parsers on fixed
 * texts and checks results, outputs and end positions. The two callback-driven parsers get a
 * recorder through their void* user argument; the handler copies what it receives, and the test
 * compares the recorded calls after the parser returns. The word and number tests preset the
 * output to a value that no row expects, so a store on failure shows up. The option helpers also
 * report through the log, so their fixture reads the warnings back from a recording slot.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "log_test_support.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_parse.h"

namespace {

// ---- Command line ------------------------------------------------------------

struct Call {
    std::string name;
    // Keeps a null value apart from an empty one, since value is "" in both cases: "--b" gives
    // false and "--empty=" gives true.
    bool hasValue;
    std::string value;
};

struct ArgumentRecorder {
    std::vector<Call> calls;
    std::vector<int> results; // returned in turn, then 0
};

// Stores the call, then answers with the result at the same index, so the second call gets
// results[1]. Calls beyond the list get 0. The name must not be null, because it is turned into a
// std::string.
int recordArgument(void* user, const char* name, const char* value) {
    ArgumentRecorder* recorder = static_cast<ArgumentRecorder*>(user);
    recorder->calls.push_back({name, value != nullptr, value ? value : ""});
    size_t index = recorder->calls.size() - 1;
    return index < recorder->results.size() ? recorder->results[index] : 0;
}

TEST(ParseCommandLine, HandsOptionsToHandlerAndKeepsLastNonZeroResult) {
    const char* argv[] = {"program", "--a=1", "--b", "c", "--=x", "--"};
    ArgumentRecorder recorder;
    recorder.results = {0, 7, 0};
    // The handler returns 7 for "--b", yet 1 is expected: the lone "--" at the end yields 1
    // without a handler call and replaces the 7. "program" and "c" lack the dashes and are passed
    // over, so "c" does not become the value of "--b".
    EXPECT_EQ(1, ylParse_commandLine(recordArgument, &recorder, 6, argv));
    ASSERT_EQ(3u, recorder.calls.size());
    EXPECT_EQ("a", recorder.calls[0].name);
    EXPECT_TRUE(recorder.calls[0].hasValue);
    EXPECT_EQ("1", recorder.calls[0].value);
    EXPECT_EQ("b", recorder.calls[1].name);
    EXPECT_FALSE(recorder.calls[1].hasValue);
    EXPECT_EQ("", recorder.calls[2].name);
    EXPECT_EQ("x", recorder.calls[2].value);

    // With "--" first, its 1 is replaced by the 7 from "--b". The 0 returned afterwards for "--=x"
    // does not reset it.
    const char* loneDashesFirst[] = {"program", "--", "--a=1", "--b", "c", "--=x"};
    ArgumentRecorder second;
    second.results = {0, 7, 0};
    EXPECT_EQ(7, ylParse_commandLine(recordArgument, &second, 6, loneDashesFirst));
}

TEST(ParseCommandLine, LongNamesWithValueAreSkipped) {
    // 64 characters is one more than a name followed by '=' may have. The same name without a
    // value is still handed over.
    std::string name(64, 'n');
    std::string withValue = "--" + name + "=1";
    std::string withoutValue = "--" + name;
    std::string longestAccepted = "--" + std::string(63, 'm') + "=v";
    const char* argv[] = {withValue.c_str(), withoutValue.c_str(), longestAccepted.c_str()};
    ArgumentRecorder recorder;
    // Both recorded calls return 0, so the 1 comes from the skipped name. That name sits at index
    // 0, which shows that the first element is parsed like the others and not taken as a program
    // name.
    EXPECT_EQ(1, ylParse_commandLine(recordArgument, &recorder, 3, argv));
    ASSERT_EQ(2u, recorder.calls.size());
    EXPECT_EQ(name, recorder.calls[0].name);
    EXPECT_FALSE(recorder.calls[0].hasValue);
    EXPECT_EQ(std::string(63, 'm'), recorder.calls[1].name);
    EXPECT_EQ("v", recorder.calls[1].value);
}

TEST(ParseCommandLine, NoArgumentsGiveZero) {
    ArgumentRecorder recorder;
    // With a count of 0, a null argv is accepted.
    EXPECT_EQ(0, ylParse_commandLine(recordArgument, &recorder, 0, nullptr));
    const char* argv[] = {"-x", "plain", "--empty="};
    // The single dash and the plain word are passed over without affecting the result; an unknown
    // form is not an error.
    EXPECT_EQ(0, ylParse_commandLine(recordArgument, &recorder, 3, argv));
    ASSERT_EQ(1u, recorder.calls.size());
    EXPECT_TRUE(recorder.calls[0].hasValue);
    EXPECT_EQ("", recorder.calls[0].value);
}

// ---- Option helpers ------------------------------------------------------------

class ParseOption : public testing::Test {
protected:
    // Rereads the slot from its first entry on each call, so warnings add up over a test and a
    // later check sees the earlier ones too.
    std::vector<std::string> warnings() {
        std::vector<std::string> texts;
        for (const RecordedEntry& entry : slot.recorder.entries()) {
            if (entry.level == YL_LOG_WARNING) {
                texts.push_back(entry.message);
            }
        }
        return texts;
    }
    // gtest builds a new fixture object for each TEST_F, so each test has its own slot.
    RecordingSlot slot{0, YL_LOG_DEBUG};
};

TEST_F(ParseOption, BoolOption) {
    bool value = false;
    // A different name returns 0 with no store and no warning, which lets a caller try the next
    // option.
    EXPECT_EQ(0, ylParse_boolOption(&value, "verbose", "other", "1"));
    EXPECT_FALSE(value);
    // Names match without regard to case, and an option given without a value means true.
    EXPECT_EQ(1, ylParse_boolOption(&value, "verbose", "VERBOSE", nullptr));
    EXPECT_TRUE(value);
    EXPECT_EQ(1, ylParse_boolOption(&value, "verbose", "Verbose", "off"));
    EXPECT_FALSE(value);
    EXPECT_TRUE(warnings().empty());
    EXPECT_EQ(0, ylParse_boolOption(&value, "verbose", "Verbose", "maybe"));
    EXPECT_FALSE(value);
    // Comparing the whole list also proves that the mismatched name above logged nothing. The
    // message quotes the name as given, 'Verbose', not the option's own spelling.
    EXPECT_EQ(std::vector<std::string>{"Failed to parse 'maybe' for bool option 'Verbose'"}, warnings());
}

TEST_F(ParseOption, IntOption) {
    int32_t value = 5;
    EXPECT_EQ(0, ylParse_intOption(&value, "count", "counts", "1"));
    EXPECT_EQ(5, value);
    // A missing value stores 0 here, whereas the bool helper stores true.
    EXPECT_EQ(1, ylParse_intOption(&value, "count", "COUNT", nullptr));
    EXPECT_EQ(0, value);
    EXPECT_EQ(1, ylParse_intOption(&value, "count", "count", "-12"));
    EXPECT_EQ(-12, value);
    EXPECT_EQ(0, ylParse_intOption(&value, "count", "count", "twelve"));
    // A failed parse keeps the -12 from the call before.
    EXPECT_EQ(-12, value);
    EXPECT_EQ(std::vector<std::string>{"Failed to parse 'twelve' for int option 'count'"}, warnings());
}

// ---- Words and numbers -----------------------------------------------------------

TEST(ParseBool, Words) {
    struct Case {
        const char* text;
        bool ok;
        bool value;
        size_t end; // offset of the returned position
    };
    // Whitespace is allowed on both sides, but the end stops right after the word: two blanks plus
    // the seven letters of "Enabled" give 9. Anything else after the word fails the parse, as in
    // "yes please".
    const Case cases[] = {
        {" \tEnabled \n", true, true, 9},
        {"NO", true, false, 2},
        {"1", true, true, 1},
        {"y", true, true, 1},
        {"off", true, false, 3},
        {"Disabled", true, false, 8},
        {"yes please", false, false, 0},
        {"2", false, false, 0},
        {"", false, false, 0},
        {"   ", false, false, 0},
        {"truex", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from the opposite of the expected value makes a missing store visible on
        // success and a stray store visible on failure.
        bool value = !c.value;
        const char* end = ylParse_bool(c.text, &value);
        if (!c.ok) {
            EXPECT_EQ(nullptr, end);
            EXPECT_EQ(!c.value, value) << "stored on failure";
            continue;
        }
        ASSERT_NE(nullptr, end);
        EXPECT_EQ(c.value, value);
        EXPECT_EQ(c.end, static_cast<size_t>(end - c.text));
    }
    bool value = false;
    EXPECT_EQ(nullptr, ylParse_bool(nullptr, &value));
}

TEST(ParseInteger, Int32WrapsAndStopsAtFirstNonDigit) {
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
        size_t end;
    };
    // Too many digits wrap modulo 2^32 instead of failing: 4294967296 is 2^32 and gives 0,
    // 2147483648 is 2^31 and gives INT32_MIN. A minus sign is accepted, a plus sign is not.
    const Case cases[] = {
        {"-0012 ", true, -12, 5},    {"+5", false, 0, 0},
        {"4294967296", true, 0, 10}, {"2147483648", true, INT32_MIN, 10},
        {"12abc", true, 12, 2},      {"  7", true, 7, 3},
        {"-", false, 0, 0},          {"", false, 0, 0},
        {" ", false, 0, 0},          {"x1", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t value = 99;
        const char* end = ylParse_int32(c.text, &value);
        if (!c.ok) {
            EXPECT_EQ(nullptr, end);
            EXPECT_EQ(99, value);
            continue;
        }
        ASSERT_NE(nullptr, end);
        EXPECT_EQ(c.value, value);
        EXPECT_EQ(c.end, static_cast<size_t>(end - c.text));
    }
}

TEST(ParseInteger, SixtyFourBitForms) {
    int64_t signedValue = 0;
    ASSERT_NE(nullptr, ylParse_int64("-9223372036854775808", &signedValue));
    EXPECT_EQ(INT64_MIN, signedValue);
    // 2^64 + 1 wraps to 1.
    ASSERT_NE(nullptr, ylParse_int64("18446744073709551617", &signedValue));
    EXPECT_EQ(1, signedValue);

    uint64_t value = 42;
    // The unsigned form takes values up to 2^63 - 1 only, although uint64_t could hold more.
    // Refused input leaves the 42 in place.
    EXPECT_EQ(nullptr, ylParse_uint64("9223372036854775808", &value));
    EXPECT_EQ(nullptr, ylParse_uint64("-5", &value));
    EXPECT_EQ(42u, value);
    ASSERT_NE(nullptr, ylParse_uint64("9223372036854775807", &value));
    EXPECT_EQ(9223372036854775807ull, value);
    // The minus sign itself is not refused, only a negative result.
    ASSERT_NE(nullptr, ylParse_uint64("-0", &value));
    EXPECT_EQ(0u, value);
}

TEST(ParseDouble, StrictForms) {
    struct Case {
        const char* text;
        bool ok;
        double value;
        size_t end;
    };
    // A number may end at ';' or ']' but not at a letter or a second dot. A digit may be missing
    // on one side of the dot, not on both. Exponent 59 passes while 60 and -60 fail, and extra
    // leading zeros are refused.
    const Case cases[] = {
        {"3.25", true, 3.25, 4},
        {"-0.5e1", true, -5.0, 6},
        {".5", true, 0.5, 2},
        {"  42", true, 42.0, 4},
        {"5.", true, 5.0, 2},
        {"100.00", true, 100.0, 6},
        {"1.0e3", true, 1000.0, 5},
        {"2E+2", true, 200.0, 4},
        {"0;", true, 0.0, 1},
        {"0", true, 0.0, 1},
        {"0.125]", true, 0.125, 5},
        {"-.25", true, -0.25, 4},
        {"1e59", true, 1e59, 4},
        {"1.5e-3", true, 0.0015, 6},
        {"01", false, 0, 0},
        {"0x1", false, 0, 0},
        {"1e60", false, 0, 0},
        {"1e-60", false, 0, 0},
        {"1.5f", false, 0, 0},
        {"+1", false, 0, 0},
        {"-0", false, 0, 0},
        {"1.2.3", false, 0, 0},
        {"1e", false, 0, 0},
        {"1e+", false, 0, 0},
        {".", false, 0, 0},
        {"-", false, 0, 0},
        {"", false, 0, 0},
        {"   ", false, 0, 0},
        {"abc", false, 0, 0},
        {"9007199254740993", false, 0, 0}, // above 2^53: not exact
        {"12345678901234567890.5", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double value = -1234.0;
        const char* end = ylParse_double(c.text, &value);
        if (!c.ok) {
            EXPECT_EQ(nullptr, end);
            EXPECT_EQ(-1234.0, value);
            continue;
        }
        ASSERT_NE(nullptr, end);
        // Allows a few units in the last place, since scaling by a power of ten may round.
        EXPECT_DOUBLE_EQ(c.value, value);
        EXPECT_EQ(c.end, static_cast<size_t>(end - c.text));
    }
}

TEST(ParseVersion, PatternAndSingleDigits) {
    int32_t major = -1;
    int32_t minor = -1;
    const char* text = "OpenGL ES 3.1 Mesa";
    const char* end = ylParse_versionString(text, "ES ", &major, &minor);
    ASSERT_NE(nullptr, end);
    EXPECT_EQ(3, major);
    EXPECT_EQ(1, minor);
    // "ES " starts at offset 7, so the digits are at 10 and 12 and the end is 13, just behind the
    // minor digit.
    EXPECT_EQ(text + 13, end);

    // Without a pattern the version must stand at the start of the text.
    EXPECT_NE(nullptr, ylParse_versionString("4.6 core", nullptr, &major, &minor));
    EXPECT_EQ(4, major);
    EXPECT_EQ(6, minor);

    major = minor = -1;
    // Major is a single digit followed by a dot, so "10.2" fails. The next two fail for a missing
    // pattern and a missing minor digit.
    EXPECT_EQ(nullptr, ylParse_versionString("10.2", nullptr, &major, &minor));
    EXPECT_EQ(nullptr, ylParse_versionString("OpenGL 3.1", "ES ", &major, &minor));
    EXPECT_EQ(nullptr, ylParse_versionString("3.", nullptr, &major, &minor));
    EXPECT_EQ(-1, major);
}

TEST(ParseEnum, CaselessWholeNames) {
    const char names[] = "low\0medium\0high";
    // One offset more than there are names: the last is the end of the table. A name's length is
    // the distance to the next offset less its NUL, so "medium" has 11 - 4 - 1 = 6 characters.
    const uint32_t offsets[] = {0, 4, 11, 16};
    const int32_t values[] = {10, 20, 30};
    int32_t out = 0;
    EXPECT_TRUE(ylParse_enumValue(3, values, names, offsets, "MEDIUM", nullptr, &out));
    EXPECT_EQ(20, out);
    const char* text = "highway";
    // The end pointer cuts "highway" to "high", which matches. The same word read to its NUL fails
    // below.
    EXPECT_TRUE(ylParse_enumValue(3, values, names, offsets, text, text + 4, &out));
    EXPECT_EQ(30, out);
    out = -1;
    EXPECT_FALSE(ylParse_enumValue(3, values, names, offsets, "highway", nullptr, &out));
    EXPECT_FALSE(ylParse_enumValue(3, values, names, offsets, "lo", nullptr, &out));
    EXPECT_FALSE(ylParse_enumValue(3, values, names, offsets, "", nullptr, &out));
    EXPECT_EQ(-1, out);
}

TEST(ParseColour, LowerCaseHexOnly) {
    struct Case {
        char c;
        int value;
    };
    for (Case c : {Case{'0', 0}, Case{'9', 9}, Case{'a', 10}, Case{'f', 15}, Case{'A', -1}, Case{'g', -1},
                   Case{'#', -1}}) {
        EXPECT_EQ(c.value, ylParse_hexToHalfByte(c.c)) << c.c;
    }
    uint8_t r = 0, g = 0, b = 0;
    // Text behind the six digits is ignored.
    EXPECT_TRUE(ylParse_rgbFromHex("#ff8000 trailing", &r, &g, &b));
    EXPECT_EQ(255, r);
    EXPECT_EQ(128, g);
    EXPECT_EQ(0, b);
    EXPECT_FALSE(ylParse_rgbFromHex("#FF8000", &r, &g, &b));
    EXPECT_FALSE(ylParse_rgbFromHex("ff8000", &r, &g, &b));
    EXPECT_FALSE(ylParse_rgbFromHex("#ff80", &r, &g, &b));
}

TEST(ParseNewline, CarriageReturnLineFeedCountsOnce) {
    const char text[] = "a\r\nb\rc\n";
    // sizeof counts the closing NUL, which is not part of the text.
    const char* end = text + sizeof(text) - 1;
    const char* cursor = text + 1;
    EXPECT_TRUE(ylParse_checkForNewline(*cursor, &cursor, end));
    // The cursor is left on the last byte of the line break, not behind it, so the caller still
    // has to step once. CR LF moves it from 1 to 2; a lone CR or LF leaves it where it was.
    EXPECT_EQ(text + 2, cursor);
    cursor = text + 4;
    EXPECT_TRUE(ylParse_checkForNewline(*cursor, &cursor, end));
    EXPECT_EQ(text + 4, cursor);
    cursor = text + 6;
    EXPECT_TRUE(ylParse_checkForNewline(*cursor, &cursor, end));
    EXPECT_EQ(text + 6, cursor);
    cursor = text;
    EXPECT_FALSE(ylParse_checkForNewline(*cursor, &cursor, end));
    // A CR as the last byte before the end does not look past it.
    const char* last = text + 1;
    // text[2] is a line feed, so a read beyond the end would have moved the cursor there.
    EXPECT_TRUE(ylParse_checkForNewline(*last, &last, text + 2));
    EXPECT_EQ(text + 1, last);
}

// ---- INI -----------------------------------------------------------------------------

struct IniEntry {
    std::string section, key, value;
    // Needed for comparing whole vectors of entries with EXPECT_EQ.
    bool operator==(const IniEntry& other) const {
        return section == other.section && key == other.key && value == other.value;
    }
};

// Lets gtest print entries readably when such a comparison fails.
std::ostream& operator<<(std::ostream& out, const IniEntry& e) {
    return out << "[" << e.section << "] '" << e.key << "' = '" << e.value << "'";
}

struct IniRecorder {
    std::vector<IniEntry> entries;
    // -1 matches no index, so by default the handler returns 0 throughout.
    int failOn = -1;
    int failWith = 0;
};

int recordIni(void* user, const char* section, const char* key, const char* value) {
    IniRecorder* recorder = static_cast<IniRecorder*>(user);
    recorder->entries.push_back({section, key, value});
    // The entry is already stored, so size minus one is its own index, and the failing entry is
    // recorded too.
    return static_cast<int>(recorder->entries.size()) - 1 == recorder->failOn ? recorder->failWith : 0;
}

TEST(ParseIni, Table) {
    struct Case {
        const char* name;
        std::string text;
        int result;
        std::vector<IniEntry> entries;
    };
    // A blank before a line break stays in the value ("1 "), but one before a comment is dropped
    // ("2"). A run of separators counts as one, so "c==3" gives "3". Result 2 stands for a text
    // that ends inside a header or straight after a separator; a line with no separator is skipped
    // without an error.
    const Case cases[] = {
        {"crlf and comments",
         "a = 1 \r\n[s]\r\nb:2 ; note\r\n# c\r\nc==3\r\n",
         0,
         {{"", "a", "1 "}, {"s", "b", "2"}, {"s", "c", "3"}}},
        {"unclosed header", "[open", 2, {}},
        {"header blanks kept and rest ignored", "[ s ] tail\nk=v", 0, {{" s ", "k", "v"}}},
        {"empty header", "[]\nk=v\n", 0, {{"", "k", "v"}}},
        {"header spans lines", "[a\nb]\nk=v", 0, {{"a\nb", "k", "v"}}},
        {"semicolon comment line", "  ; k=v\nx=y", 0, {{"", "x", "y"}}},
        {"value runs to end", "k=v w", 0, {{"", "k", "v w"}}},
        {"separator run at end", "k = ", 2, {}},
        {"hash comment after value", "k=v#c\n", 0, {{"", "k", "v"}}},
        {"empty value before comment", "k= ;c\n", 0, {{"", "k", ""}}},
        {"colon and equals mixed", "k :=: v\n", 0, {{"", "k", "v"}}},
        {"empty text", "", 0, {}},
        {"line without separator", "lonely\nk=v\n", 0, {{"", "k", "v"}}},
        {"bare cr line ends", "a=1\rb=2\r", 0, {{"", "a", "1"}, {"", "b", "2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IniRecorder recorder;
        EXPECT_EQ(c.result, ylParse_ini(recordIni, &recorder, c.text.c_str(), nullptr));
        EXPECT_EQ(c.entries, recorder.entries);
    }
}

TEST(ParseIni, FirstNonZeroHandlerResultAndEveryEntryHandedOver) {
    IniRecorder recorder;
    recorder.failOn = 1;
    recorder.failWith = 5;
    // The second entry fails with 5, yet the third is still handed over; a handler cannot stop the
    // parse this way.
    EXPECT_EQ(5, ylParse_ini(recordIni, &recorder, "a=1\nb=2\nc=3\n", nullptr));
    EXPECT_EQ(3u, recorder.entries.size());
}

TEST(ParseIni, CopyLeavesTextAndHonoursEnd) {
    const std::string text = "[s]\nk=v\nz=ignored";
    IniRecorder recorder;
    // "[s]", the line feed and "k=v" make 7 bytes, so the end falls right behind the value and the
    // last line is not seen.
    EXPECT_EQ(0, ylParse_ini(recordIni, &recorder, text.c_str(), text.c_str() + 7));
    EXPECT_EQ((std::vector<IniEntry>{{"s", "k", "v"}}), recorder.entries);
    EXPECT_EQ("[s]\nk=v\nz=ignored", text);
}

TEST(ParseIni, LongTextUsesScratchCopy) {
    std::string text;
    for (int i = 0; i < 600; ++i) {
        text += "key" + std::to_string(i) + "=value\n";
    }
    // The loop makes 7690 bytes: 10 lines of 11, 90 of 12 and 500 of 13. The check stops the test
    // if the text is ever made too short for its purpose.
    ASSERT_GT(text.size(), 4023u);
    IniRecorder recorder;
    EXPECT_EQ(0, ylParse_ini(recordIni, &recorder, text.c_str(), nullptr));
    ASSERT_EQ(600u, recorder.entries.size());
    EXPECT_EQ((IniEntry{"", "key599", "value"}), recorder.entries.back());
}

TEST(ParseIni, InPlaceTerminatesNamesAndValues) {
    // Must be a writable array, because the parser puts its terminators into this text.
    char text[] = "[sec]\nkey = value ; c\n";
    IniRecorder recorder;
    EXPECT_EQ(0, ylParse_iniInPlace(recordIni, &recorder, text, nullptr));
    // The closing bracket has been overwritten with a NUL, so the section name can be read
    // directly from the buffer.
    EXPECT_STREQ("sec", text + 1);
    EXPECT_EQ((std::vector<IniEntry>{{"sec", "key", "value"}}), recorder.entries);
}

} // namespace
