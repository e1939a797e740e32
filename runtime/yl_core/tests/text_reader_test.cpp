/*
 * Checks reading lines, skipping, single characters and number parsing over memory and file
 * sources. Besides the text or value, the tests look at the source's own position, because bytes
 * examined beyond a line or a number must not stay consumed. Table cases go through expectLines
 * and expectNumber, which build a fresh source for each case. RecordingSource also logs the size
 * of each read, which pins down the block sizes used inside the reader.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "stream_test_support.h"
#include "yl_core/file_stream.h"
#include "yl_core/text_reader.h"

using namespace yorla;

namespace {

// A memory source that records the size of every read it is asked for.
struct RecordingSource : BufferedSource {
    explicit RecordingSource(const std::string& text) : BufferedSource(text.data(), int64_t(text.size())) {}
    int implRead(void* dst, uint64_t* n) override {
        // Taken before the base call, which gets the same pointer, so sizes holds what was
        // requested and not what was delivered.
        sizes.push_back(*n);
        return BufferedSource::implRead(dst, n);
    }
    std::vector<uint64_t> sizes;
};

struct Line {
    std::string text;
    uint64_t count;
    int64_t position; // after the read
};

// A text read line by line into a buffer of the size.
struct LineCase {
    std::string input;
    uint64_t size;
    std::vector<Line> lines;
};

// Reads the lines one by one into a buffer of the size (delimiter 0: none).
void expectLines(const std::string& input, uint64_t size, char delimiter, const std::vector<Line>& lines) {
    // Built from a range and not a C string, so a NUL inside the input stays part of it.
    StringSource source(input.data(), input.data() + input.size());
    TextReader reader(source);
    for (const Line& line : lines) {
        // One byte more than the reader is told about; if that last '#' changes, a read wrote past
        // its limit.
        std::vector<char> buffer(size + 1, '#');
        // A value no case expects, so a call that leaves the count alone fails the comparison.
        uint64_t count = 99;
        if (delimiter != 0) {
            reader.readLine(buffer.data(), size, delimiter, &count);
        } else {
            reader.readLine(buffer.data(), size, &count);
        }
        const std::string where = input + " size " + std::to_string(size) + " line " + line.text;
        EXPECT_EQ(line.text, std::string(buffer.data())) << where;
        EXPECT_EQ(line.count, count) << where;
        EXPECT_EQ(line.position, source.position) << where;
        EXPECT_EQ('#', buffer[size]) << "nothing beyond the buffer";
    }
}

TEST(TextReaderLineTest, BufferForm) {
    // A count equal to the size means the text was cut, since one byte goes to the terminator. So
    // "abcd" into 4 bytes gives "abc", count 4, position 3, and 'd' comes with the next read,
    // while "abc" into 4 gives count 3 because nothing is left.
    const LineCase cases[] = {
        {"ab\r\ncd", 16, {{"ab", 2, 4}, {"cd", 2, 6}}},
        {"ab\rcd", 16, {{"ab", 2, 3}, {"cd", 2, 5}}},  // a lone CR leaves the 'c'
        {"ab\r\nxy", 4, {{"ab", 2, 4}, {"xy", 2, 6}}}, // CR last in the buffer, its LF in the source
        {"ab\rxy", 4, {{"ab", 2, 3}, {"xy", 2, 5}}},
        {"abcdefghij", 4, {{"abc", 4, 3}, {"def", 4, 6}, {"ghi", 4, 9}, {"j", 1, 10}}},
        {"abc", 4, {{"abc", 3, 3}}}, // the source ends: the count is what was left
        {"abcd", 4, {{"abc", 4, 3}, {"d", 1, 4}}},
        {std::string("ab\0cd", 5), 16, {{"ab", 2, 3}, {"cd", 2, 5}}}, // NUL ends a line
        {"\nx", 16, {{"", 0, 1}, {"x", 1, 2}}},
        {"a\n\rb", 16, {{"a", 1, 2}, {"", 0, 3}, {"b", 1, 4}}}, // LF CR are two line ends
        {"a\r\r\nb", 16, {{"a", 1, 2}, {"", 0, 4}, {"b", 1, 5}}},
        {"xy", 1, {{"", 1, 0}}}, // no room: count 1, nothing moves
        {"", 1, {{"", 0, 0}}},
        {"", 16, {{"", 0, 0}}},
    };
    for (const LineCase& c : cases) {
        expectLines(c.input, c.size, 0, c.lines);
    }

    StringSource source("one\ntwo");
    TextReader reader(source);
    char buffer[8];
    reader.readLine(buffer, sizeof(buffer), nullptr);
    EXPECT_STREQ("one", buffer) << "the count may be null";
}

TEST(TextReaderLineTest, BufferFormWithDelimiter) {
    // The delimiter ends a line in addition to the usual line ends and is consumed but not stored.
    // When the text exactly fills the buffer, the delimiter is left behind: in "abcdef:x" with
    // size 4, "def" ends at 6 with count 4, and the next read meets ':' at once and returns an
    // empty line at 7.
    const LineCase cases[] = {
        {"key:value\nnext", 16, {{"key", 3, 4}, {"value", 5, 10}, {"next", 4, 14}}},
        {"a:b:c", 16, {{"a", 1, 2}, {"b", 1, 4}, {"c", 1, 5}}},
        {"abcdef:x", 4, {{"abc", 4, 3}, {"def", 4, 6}, {"", 0, 7}, {"x", 1, 8}}},
        {"ab:", 16, {{"ab", 2, 3}}},
    };
    for (const LineCase& c : cases) {
        expectLines(c.input, c.size, ':', c.lines);
    }
}

TEST(TextReaderLineTest, StringFormReadsWholeLines) {
    // Lengths around the 255-byte piece: 600 needs three pieces, 255 fills one exactly, 256 goes
    // one over, and 254 puts a following CR in the last byte of a piece.
    const std::string x600(600, 'x');
    const std::string y255(255, 'y');
    const std::string z256(256, 'z');
    const std::string a254(254, 'a');
    struct Case {
        std::string input;
        std::vector<std::string> lines; // read until the end
    };
    const Case cases[] = {
        {x600 + "\nnext", {x600, "next"}},
        {y255 + "\nz", {y255, "z"}},
        {y255, {y255}},
        {z256, {z256}},
        {z256 + "\r\n" + y255 + "\r", {z256, y255}},
        {a254 + "\r\nb", {a254, "b"}}, // the CR ends the first piece, its LF starts the next read
        {"\n\nq", {"", "", "q"}},
    };
    for (const Case& c : cases) {
        StringSource source(c.input.data(), c.input.data() + c.input.size());
        TextReader reader(source);
        // Starts with content, so the first read shows that a line replaces the old text instead
        // of being appended to it.
        DynString line("old text");
        std::vector<std::string> lines;
        while (!reader.eof()) {
            reader.readLine(line);
            lines.push_back(std::string(line.data, line.length));
            ASSERT_EQ(0, line.data[line.length]);
            ASSERT_LT(lines.size(), 10u);
        }
        EXPECT_EQ(c.lines, lines) << c.input.substr(0, 20);
    }

    StringSource source("key:value:more\nrest");
    TextReader reader(source);
    DynString line;
    reader.readLine(line, ':');
    EXPECT_EQ(std::string("key"), line.data);
    EXPECT_EQ(4, source.position) << "on the 'v'";
    reader.readLine(line, ':');
    EXPECT_EQ(std::string("value"), line.data);
    reader.readLine(line);
    EXPECT_EQ(std::string("more"), line.data);
    reader.readLine(line);
    EXPECT_EQ(std::string("rest"), line.data);
    reader.readLine(line);
    EXPECT_EQ(0u, line.length) << "at the end: an empty line";
}

TEST(TextReaderLineTest, StringFormReadsPiecesOf255) {
    const std::string text = std::string(600, 'x') + "\n";
    RecordingSource source(text);
    TextReader reader(source);
    DynString line;
    reader.readLine(line);
    EXPECT_EQ(600u, line.length);
    EXPECT_EQ(601, source.position);
    // Requests are capped at the bytes left: 601 - 255 - 255 = 91, the last piece holding 90
    // characters and the newline.
    EXPECT_EQ(std::vector<uint64_t>({255, 255, 91}), source.sizes);
}

TEST(TextReaderSkipTest, BOMAndMatches) {
    StringSource bom("\xEF\xBB\xBFx");
    TextReader withBom(bom);
    EXPECT_TRUE(withBom.skipBOM());
    EXPECT_EQ(3, bom.position);
    EXPECT_FALSE(withBom.skipBOM()) << "only at position 0";
    EXPECT_EQ(3, bom.position);

    struct Case {
        const char* text;
        int64_t start;
    };
    // In order: a wrong first byte, a mark cut short, a wrong third byte, a whole mark with the
    // source not at its start, and an empty source. Each has to leave the position where it was.
    const Case refused[] = {{"abc", 0}, {"\xEF\xBB", 0}, {"\xEF\xBB\xBE", 0}, {"\xEF\xBB\xBF", 1}, {"", 0}};
    for (const Case& c : refused) {
        StringSource source(c.text);
        source.seek(c.start);
        EXPECT_FALSE(TextReader(source).skipBOM()) << c.text;
        EXPECT_EQ(c.start, source.position) << c.text;
    }

    std::string text(310, 'm');
    RecordingSource matching(text);
    matching.seek(5);
    EXPECT_TRUE(TextReader(matching).skipMatch(StringView(text.data(), 300)));
    EXPECT_EQ(305, matching.position);
    EXPECT_EQ(std::vector<uint64_t>({256, 44}), matching.sizes);

    std::string other = text;
    // The 300 bytes are compared in blocks of at most 256. Index 280 of the match lies in the
    // second block, after the first has compared equal, so the refusal has to undo both reads to
    // get back to 5.
    other[5 + 280] = '!';
    RecordingSource mismatch(other);
    mismatch.seek(5);
    EXPECT_FALSE(TextReader(mismatch).skipMatch(StringView(text.data(), 300)));
    EXPECT_EQ(5, mismatch.position);

    StringSource shortSource("abc");
    EXPECT_FALSE(TextReader(shortSource).skipMatch("abcd")) << "more than the source holds";
    EXPECT_EQ(0, shortSource.position);
    EXPECT_TRUE(TextReader(shortSource).skipMatch(""));
    EXPECT_EQ(0, shortSource.position);
    EXPECT_TRUE(TextReader(shortSource).skipMatch("ab"));
    EXPECT_EQ(2, shortSource.position);
}

TEST(TextReaderSkipTest, WhitespaceAndUntil) {
    StringSource source("\t\n\v\f\r x");
    TextReader reader(source);
    reader.ignoreWhitespaceASCII();
    EXPECT_EQ(6, source.position);

    const std::string spaces = std::string(2000, ' ') + "y";
    StringSource long_(spaces.c_str());
    TextReader(long_).ignoreWhitespaceASCII();
    EXPECT_EQ(2000, long_.position) << "across blocks of 1024";

    StringSource blank("   ");
    TextReader(blank).ignoreWhitespaceASCII();
    EXPECT_TRUE(blank.eof());

    StringSource until("abc:def");
    TextReader(until).ignoreUntil(':');
    EXPECT_EQ(4, until.position) << "past the byte";
    TextReader(until).ignoreUntil(':');
    EXPECT_TRUE(until.eof()) << "without one: to the end";

    const std::string far = std::string(1500, 'a') + ":b";
    StringSource farSource(far.c_str());
    TextReader(farSource).ignoreUntil(':');
    EXPECT_EQ(1501, farSource.position);
}

TEST(TextReaderCharTest, SignedBytesAndTheEnd) {
    StringSource source("A\xE9");
    TextReader reader(source);
    EXPECT_EQ(2, reader.bytesLeft());
    EXPECT_EQ('A', reader.readChar());
    EXPECT_EQ(-23, reader.readChar()) << "0xE9 as a signed byte";
    EXPECT_TRUE(reader.eof());
    // The argument differs from the byte that was read. The position goes back by one, but the
    // source keeps its 0xE9, as the next read shows.
    reader.putback('z');
    EXPECT_EQ(1, source.position);
    char c = 0;
    reader.readChar(c).putback(c);
    EXPECT_EQ('\xE9', c);
    EXPECT_EQ(1, source.position);

    StringSource empty("");
    EXPECT_FATAL_EXACT(TextReader(empty).readChar(), "Read error");
}

class TextReaderFiles : public StreamFiles {};

// The 0 looks the same as a NUL byte in the file, so a caller has to ask eof() first to tell them
// apart. A memory source at its end is fatal instead.
TEST_F(TextReaderFiles, ReadCharAtTheEndOfAFileGivesZero) {
    FileSource ten(path("ten").c_str());
    ten.seek(10);
    TextReader reader(ten);
    EXPECT_TRUE(reader.eof());
    EXPECT_EQ(0, reader.readChar());
    EXPECT_EQ(10, ten.position) << "no byte was read";
}

// Parses one number and checks the result, the value and the position. On success the position is
// just past the number; on failure it stays at the start and the value argument is ignored. The
// format has to suit T, because parseNumber gets it together with a pointer to a T.
template <class T>
void expectNumber(const std::string& text, const char* format, bool parsed, T value, int64_t position) {
    StringSource source(text.c_str());
    T out = T(0);
    EXPECT_EQ(parsed, detail::parseNumber(source, &out, format)) << text;
    EXPECT_EQ(position, source.position) << text;
    if (parsed) {
        EXPECT_EQ(value, out) << text;
    }
}

TEST(ParseNumberTest, Table) {
    const std::string edge = std::string(58, ' ') + "12345"; // ends at byte 63
    const std::string cut = std::string(60, ' ') + "12345";  // cut at 63
    expectNumber<int>("  0x1A,", "%i%n", true, 26, 6);
    expectNumber<int>("abc", "%i%n", false, 0, 0);
    expectNumber<int>("", "%i%n", false, 0, 0);
    expectNumber<int>("-17 x", "%i%n", true, -17, 3);
    expectNumber<int>(edge, "%i%n", true, 12345, 63);
    // Only the first 63 bytes are looked at, leading blanks included. After 60 blanks three digits
    // fit, so the result is 123 and "45" stays unread.
    expectNumber<int>(cut, "%i%n", true, 123, 63);
    expectNumber<unsigned>("4294967295", "%u%n", true, 4294967295u, 10);
    expectNumber<long long>("-9000000000000", "%lli%n", true, -9000000000000LL, 14);
    expectNumber<unsigned long long>("18000000000000000000", "%llu%n", true,
                                     strtoull("18000000000000000000", nullptr, 10), 20);

    for (const char* text : {"3.25e2x", " -0.125", "1e-7,", ".5"}) {
        StringSource source(text);
        double d = 0;
        ASSERT_TRUE(detail::parseNumber(source, &d, "%lf%n")) << text;
        char* end = nullptr;
        // strtod reads the same text, so value and consumed length are compared exactly: "3.25e2x"
        // gives 325 and stops at 6, on the 'x'.
        EXPECT_EQ(strtod(text, &end), d) << text;
        EXPECT_EQ(end - text, source.position) << text;

        StringSource again(text);
        float f = 0;
        ASSERT_TRUE(detail::parseNumber(again, &f, "%f%n")) << text;
        EXPECT_EQ(strtof(text, nullptr), f) << text;
    }
}

} // namespace
