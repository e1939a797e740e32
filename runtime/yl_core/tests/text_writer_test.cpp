/*
 * Checks what text writers put into a sink: fixed forms from a table, formatting with and without
 * a length limit, and writes that a full sink refuses. Most cases write through a TextWriter into
 * a fresh StringSink and compare the collected bytes. StringWriter brings its own sink and can
 * hand the text out as a C string between writes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "stream_test_support.h"
#include "yl_core/text_writer.h"

using namespace yorla;

namespace {

std::string written(StringSink& sink) {
    StringView text = sink.string();
    return std::string(text.data, text.size);
}

// True when the text ends on a whole UTF-8 character.
bool endsOnCharacter(const std::string& text) {
    uint64_t i = text.size();
    uint64_t continuation = 0;
    // Walks back over continuation bytes (10xxxxxx); the byte before them is the lead, which tells
    // how many there should be. "\xC3\xA9" has one and its lead 0xC3 wants one; a text cut after
    // 0xC3 has none and fails.
    while (i > 0 && (uint8_t(text[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++continuation;
    }
    if (i == 0) {
        return continuation == 0;
    }
    const uint8_t lead = uint8_t(text[i - 1]);
    const uint64_t expected = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    return expected == continuation;
}

TEST(TextWriterTest, FixedForms) {
    struct Case {
        void (*write)(TextWriter&);
        const char* expected;
    };
    // A 32-bit integer gives 8 hex digits and a pointer 16, padded with zeros. A FourCC is written
    // from its lowest byte up, so the 'D' in bits 0 to 7 comes first.
    const Case cases[] = {
        {[](TextWriter& w) { w.writeHex(0xBEEFu); }, "0000beef"},
        {[](TextWriter& w) { w.writeHex(0xFFFFFFFFu); }, "ffffffff"},
        {[](TextWriter& w) { w.writeHex(0u); }, "00000000"},
        {[](TextWriter& w) { w.writeHex(reinterpret_cast<const void*>(uintptr_t(0x12345abcdef0ull))); },
         "000012345abcdef0"},
        {[](TextWriter& w) { w.writeFourCC('D' | 'D' << 8 | 'S' << 16 | uint32_t(' ') << 24); }, "DDS "},
        {[](TextWriter& w) { w.writeLine(static_cast<const char*>(nullptr)); }, "\n"},
        {[](TextWriter& w) { w.writeLine(""); }, "\n"},
        {[](TextWriter& w) { w.writeLine("ab"); }, "ab\n"},
        {[](TextWriter& w) { w.writeLine(DynString("cd")); }, "cd\n"},
        {[](TextWriter& w) { w.write(static_cast<const char*>(nullptr)); }, ""},
        {[](TextWriter& w) { w.write(""); }, ""},
        {[](TextWriter& w) { w.write("text"); }, "text"},
        {[](TextWriter& w) { w.write(int64_t(-5)); }, "-5"},
        {[](TextWriter& w) { w.write(INT64_MIN); }, "-9223372036854775808"},
        {[](TextWriter& w) { w.write(UINT64_MAX); }, "18446744073709551615"},
        {[](TextWriter& w) { w << StringView("view") << DynString("string") << StringView(); }, "viewstring"},
        {[](TextWriter& w) { w.format("%s", ""); }, ""},
        {[](TextWriter& w) { w.format("%d-%s", 7, "x"); }, "7-x"},
        {[](TextWriter& w) { w.formatSTB("%05.2f", 2.5); }, "02.50"},
    };
    for (const Case& c : cases) {
        StringSink sink;
        TextWriter writer(sink);
        c.write(writer);
        EXPECT_EQ(c.expected, written(sink));
        EXPECT_EQ(int64_t(strlen(c.expected)), sink.position);
    }
}

TEST(TextWriterTest, FormatWritesAnyLength) {
    // The fixed parts of the format add 9 bytes, so 1023 gives 1032 in all, and 70000 still fits
    // the 80000-byte reference.
    for (size_t length : {1023u, 1024u, 4095u, 4096u, 5000u, 70000u}) {
        const std::string text(length, 'q');
        char expected[80000];
        const int n = snprintf(expected, sizeof(expected), "<%s|%d|%s>", text.c_str(), 42, "end");
        StringSink sink;
        TextWriter(sink).format("<%s|%d|%s>", text.c_str(), 42, "end");
        EXPECT_EQ(std::string(expected, size_t(n)), written(sink)) << length;
    }
}

TEST(TextWriterTest, FormatSTBKeepsAtMost1023BytesOnACharacter) {
    struct Case {
        std::string text;
    };
    const Case cases[] = {{std::string(5000, 'q')}, {std::string(1023, 'r')}};
    for (const Case& c : cases) {
        StringSink sink;
        TextWriter(sink).formatSTB("%s", c.text.c_str());
        const std::string out = written(sink);
        EXPECT_LE(out.size(), 1023u);
        EXPECT_EQ(c.text.substr(0, out.size()), out);
        // Dropping a split character costs at most 3 bytes, as UTF-8 uses up to 4, hence 1023 - 3
        // = 1020 as the lower bound.
        EXPECT_GE(out.size(), 1020u);
    }
    std::string accents;
    for (int i = 0; i < 600; ++i) {
        accents += "\xC3\xA9";
    }
    // The accents take two bytes each, so without a prefix a cut at 1023 would fall inside one,
    // and 1022 is the longest whole text. The 'x' shifts them by one: 1 + 2 * 511 = 1023 fits
    // exactly.
    for (const char* prefix : {"", "x"}) {
        StringSink sink;
        TextWriter(sink).formatSTB("%s%s", prefix, accents.c_str());
        const std::string out = written(sink);
        const std::string whole = prefix + accents;
        EXPECT_LE(out.size(), 1023u);
        EXPECT_GE(out.size(), 1020u);
        EXPECT_EQ(whole.substr(0, out.size()), out);
        EXPECT_TRUE(endsOnCharacter(out)) << prefix;
    }
}

TEST(TextWriterTest, ASinkThatTakesLessStops) {
    char buffer[4];
    BufferedSink small(buffer, sizeof(buffer));
    EXPECT_FATAL_EXACT(TextWriter(small).write("hello"), "Write error");
    EXPECT_FATAL_EXACT(TextWriter(small).format("%s", std::string(3000, 'a').c_str()), "Write error");
}

TEST(StringWriterTest, CStringEndsTheTextWithoutCountingTheNul) {
    StringWriter writer;
    writer.write("abc");
    writer.writeHex(1u);
    char* text = writer.cString();
    EXPECT_STREQ("abc00000001", text);
    EXPECT_EQ(11u, writer.stringSink.length());
    // The length is 3 + 8 = 11 without the terminator, so this write starts where the terminator
    // stands and no NUL is left inside the text.
    writer.writeLine("d");
    EXPECT_STREQ("abc00000001d\n", writer.cString());
}

} // namespace
