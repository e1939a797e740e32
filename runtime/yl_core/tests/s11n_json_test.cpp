/*
 * Pins the text a JSONS11nToken writes and the variations it accepts when reading. The tests write
 * entries into a RecordingSink, compare the text, and read it back through a BytesSource in the
 * same order. The token's read calls take no value label, so the position in the stream decides
 * which value is read; chunk labels are turned into identifiers that can be checked. Unlike in the
 * binary form, a chunk can be left early, because the end call looks for its closing brace. Other
 * cases cover number ranges, rounding, escapes and zero counts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "fatal_capture.h"
#include "s11n_test_support.h"
#include "yl_core/s11n_text.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;

namespace {

// Entries end with their comma (or brace); the line feed after it stays.
bool onlyLineFeedLeft(const ByteSource& source) {
    return source.position == source.size() - 1;
}

PODDescription one(const PODElement& element) {
    // The description refers to the element by address, so it may be used only while the element
    // lives. A temporary passed here lasts until the end of the full expression.
    return PODDescription{1, &element};
}

TEST(JSONS11nToken, ValueTextSpacing) {
    JSONS11nToken token;
    RecordingSink sink;
    const float three[3] = {1, 0.5f, -2};
    const PODElement f32{1, PODElement::Float, 32};
    token.writePOD(sink, three, 3, one(f32), nullptr);
    EXPECT_EQ(sink.bytes, "\"values\":1 0.5 -2 ,\n");

    // Several elements: floats of both records, then their integers, each
    // number followed by a space.
    struct Record {
        float f;
        int32_t i;
    } records[2] = {{1.5f, 7}, {-2.25f, -8}};
    const PODElement elements[] = {{1, PODElement::Float, 32}, {1, PODElement::Signed, 32}};
    RecordingSink two;
    // Numbers are grouped by element, not by record: 1.5 and -2.25 come from the two f members,
    // then 7 and -8 from the two i members. A description of several elements also ends with a
    // second space before the comma.
    token.writePOD(two, records, 2, PODDescription{2, elements}, "mixed");
    EXPECT_EQ(two.bytes, "\"mixed\":1.5 -2.25 7 -8  ,\n");

    // An element of several values beside padding.
    struct Padded {
        uint8_t bytes[3];
        uint8_t gap;
    } padded[2] = {{{1, 2, 3}, 0xAA}, {{4, 5, 6}, 0xAA}};
    const PODElement paddedElements[] = {{3, PODElement::Unsigned, 8}, {1, PODElement::Padding, 8}};
    RecordingSink three3;
    // Padding yields no number, so 170 (0xAA) must not appear. An empty name is replaced by
    // "values", just as a null one is.
    token.writePOD(three3, padded, 2, PODDescription{2, paddedElements}, "");
    EXPECT_EQ(three3.bytes, "\"values\":1 2 3 4 5 6  ,\n");
}

// Number entries end with a space and a comma, string entries with a comma alone, and the closing
// brace has no comma. Reading the chunk end stops right behind that brace.
TEST(JSONS11nToken, ExampleChunkByteForByteBothWays) {
    const std::string expected = "\"a\":{\n\"count\":5 ,\n\"name\":\"ab\",\n}\n";
    JSONS11nToken token;
    RecordingSink sink;
    uint32_t marker = token.writeChunkStart(sink, k_chunkA);
    uint32_t count = 5;
    s11nIntArray(sink, token, &count, 1, 4, false, "count");
    token.writeString(sink, "ab", 2, "name");
    token.writeChunkEnd(sink, marker);
    EXPECT_EQ(sink.bytes, expected);

    BytesSource source(expected);
    marker = s11nChunkBegin(k_chunkA, source, token);
    EXPECT_EQ(marker, 0u);
    count = 0;
    s11nIntArray(source, token, &count, 1, 4, false);
    char name[8];
    EXPECT_EQ(token.readString(source, name, sizeof(name)), 2u);
    token.readChunkEnd(source, marker);
    EXPECT_EQ(count, 5u);
    EXPECT_STREQ(name, "ab");
    EXPECT_TRUE(onlyLineFeedLeft(source));
}

TEST(JSONS11nToken, UnnamedChunkIsABareBrace) {
    JSONS11nToken token;
    RecordingSink sink;
    token.writeChunkEnd(sink, token.writeChunkStart(sink, 0));
    EXPECT_EQ(sink.bytes, "{\n}\n");
    BytesSource source(sink.bytes);
    // Starting from 99 shows that reading a chunk without a label stores 0 instead of leaving the
    // variable alone.
    uint64_t identifier = 99;
    EXPECT_EQ(token.readChunkStart(source, identifier), 0u);
    EXPECT_EQ(identifier, 0u);
}

// Each kind and width: the text written and the value read back from it.
TEST(JSONS11nToken, NumbersOfEveryWidth) {
    // A value sits in the low bytes of bits[0], which relies on the low byte being stored first.
    // 128-bit values are written as two unsigned 64-bit numbers, low word first, even for a signed
    // element: {~0ull, 2} becomes 18446744073709551615 and 2.
    struct Case {
        PODElement element;
        uint64_t bits[2]; // the value's bytes
        const char* text;
    } cases[] = {
        {{1, PODElement::Signed, 8}, {0x80}, "-128"},
        {{1, PODElement::Signed, 16}, {0x8000}, "-32768"},
        {{1, PODElement::Signed, 32}, {0x80000000}, "-2147483648"},
        {{1, PODElement::Signed, 64}, {0x8000000000000000ull}, "-9223372036854775808"},
        {{1, PODElement::Unsigned, 8}, {255}, "255"},
        {{1, PODElement::Unsigned, 16}, {65535}, "65535"},
        {{1, PODElement::Unsigned, 32}, {4294967295u}, "4294967295"},
        {{1, PODElement::Unsigned, 64}, {~0ull}, "18446744073709551615"},
        {{1, PODElement::Unsigned, 128}, {5, 1}, "5 1"},
        {{1, PODElement::Signed, 128}, {~0ull, 2}, "18446744073709551615 2"},
        {{1, PODElement::Float, 32}, {0x3E800000}, "0.25"},           // 0.25f
        {{1, PODElement::Float, 64}, {0x3FB999999999999Aull}, "0.1"}, // 0.1
        {{1, PODElement::Float, 64}, {0xC0FE240000000000ull}, "-123456"},
    };
    JSONS11nToken token;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RecordingSink sink;
        token.writePOD(sink, c.bits, 1, one(c.element), "v");
        EXPECT_EQ(sink.bytes, "\"v\":" + std::string(c.text) + " ,\n");
        uint64_t back[2] = {0, 0};
        BytesSource source(sink.bytes);
        token.readPOD(source, back, 1, one(c.element));
        EXPECT_EQ(memcmp(back, c.bits, podElementSize(c.element)), 0);
        EXPECT_TRUE(onlyLineFeedLeft(source));
    }
}

// The decimal text of integers against the C library's printf.
TEST(JSONS11nToken, IntegersMatchPrintf) {
    // The fixed seed gives the same numbers in each run, so a failure can be repeated.
    std::mt19937_64 random(3);
    JSONS11nToken token;
    for (int round = 0; round < 2000; ++round) {
        // Shifting by 0 to 63 bits spreads the numbers over all lengths; without it nearly all
        // would have 18 to 20 digits.
        uint64_t bits = random() >> (random() % 64);
        // Each expected text takes the low bytes of the same number, as the token does. For bits =
        // 0x1FF the 8-bit cases give -1 and 255, the 16-bit ones 511.
        struct Case {
            PODElement element;
            std::string text;
        } cases[] = {
            {{1, PODElement::Signed, 8}, std::to_string(int(int8_t(bits)))},
            {{1, PODElement::Signed, 16}, std::to_string(int(int16_t(bits)))},
            {{1, PODElement::Signed, 32}, std::to_string(int32_t(bits))},
            {{1, PODElement::Signed, 64}, std::to_string(int64_t(bits))},
            {{1, PODElement::Unsigned, 8}, std::to_string(unsigned(uint8_t(bits)))},
            {{1, PODElement::Unsigned, 16}, std::to_string(unsigned(uint16_t(bits)))},
            {{1, PODElement::Unsigned, 32}, std::to_string(uint32_t(bits))},
            {{1, PODElement::Unsigned, 64}, std::to_string(bits)},
        };
        for (const Case& c : cases) {
            RecordingSink sink;
            token.writePOD(sink, &bits, 1, one(c.element), "v");
            ASSERT_EQ(sink.bytes, "\"v\":" + c.text + " ,\n") << bits;
        }
    }
}

TEST(JSONS11nToken, FloatTextKeepsSixDigits) {
    JSONS11nToken token;
    RecordingSink sink;
    const float third = 1.0f / 3.0f;
    const PODElement f32{1, PODElement::Float, 32};
    token.writePOD(sink, &third, 1, one(f32), "third");
    EXPECT_EQ(sink.bytes, "\"third\":0.333333 ,\n");
    float back = 0;
    BytesSource source(sink.bytes);
    token.readPOD(source, &back, 1, one(f32));
    // Writing rounds, so a round trip through this text can change a float: 1/3 comes back as
    // 0.333333f. Values that must survive bit for bit should not depend on it.
    EXPECT_EQ(back, 0.333333f);
    EXPECT_NE(back, third);
}

TEST(JSONS11nToken, ReadingAcceptsAnyWhitespaceAndBasePrefixes) {
    JSONS11nToken token;
    int32_t values[5] = {};
    const PODElement i32{1, PODElement::Signed, 32};
    // Space, tab, line feed, carriage return, vertical tab and form feed all count as separators,
    // and a space may stand before the colon. The prefix picks the base: 0x10 is 16 and 010 is
    // octal 8, so a leading zero changes the value of a number.
    BytesSource source("\"v\" :\t1\n\r 2\v\f3 0x10\n010 ,\n");
    token.readPOD(source, values, 5, one(i32));
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 2);
    EXPECT_EQ(values[2], 3);
    EXPECT_EQ(values[3], 16);
    EXPECT_EQ(values[4], 8);
    EXPECT_TRUE(onlyLineFeedLeft(source));
}

TEST(JSONS11nToken, ValuesOutsideTheirTypeStop) {
    JSONS11nToken token;
    // The first five numbers lie one step outside their range. They must be refused, not wrapped:
    // 256 in 8 unsigned bits would become 0, and -32769 in 16 signed bits 32767. The last two
    // entries hold no number at all, one a letter and one nothing before the comma.
    struct Case {
        PODElement element;
        const char* text;
    } cases[] = {
        {{1, PODElement::Unsigned, 16}, "\"v\":65536 ,"}, {{1, PODElement::Unsigned, 8}, "\"v\":-1 ,"},
        {{1, PODElement::Unsigned, 8}, "\"v\":256 ,"},    {{1, PODElement::Signed, 8}, "\"v\":128 ,"},
        {{1, PODElement::Signed, 16}, "\"v\":-32769 ,"},  {{1, PODElement::Float, 32}, "\"v\":x ,"},
        {{1, PODElement::Signed, 32}, "\"v\": ,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DATA_ERROR(
            {
                uint64_t value = 0;
                BytesSource source(c.text);
                token.readPOD(source, &value, 1, one(c.element));
            },
            "Error parsing value");
    }
}

TEST(JSONS11nToken, WidthsOutsideTheTableStop) {
    JSONS11nToken token;
    // 24-bit integers and 16-bit floats are refused in both directions. The width comes from the
    // program's own description and not from the data, so a fatal error is expected here even
    // while reading, not a data error.
    const PODElement i24{1, PODElement::Signed, 24};
    const PODElement f16{1, PODElement::Float, 16};
    uint64_t value = 0;
    EXPECT_FATAL(
        {
            RecordingSink sink;
            token.writePOD(sink, &value, 1, one(i24), "v");
        },
        "Invalid component size");
    EXPECT_FATAL(
        {
            BytesSource source("\"v\":1 ,");
            token.readPOD(source, &value, 1, one(f16));
        },
        "Invalid component size");
}

TEST(JSONS11nToken, CountZeroMovesNothing) {
    JSONS11nToken token;
    RecordingSink sink;
    const PODElement u8{1, PODElement::Unsigned, 8};
    uint8_t value = 3;
    token.writePOD(sink, &value, 0, one(u8), "none");
    YlTypeInfo type{1, 1, 0, nullptr, "Empty", nullptr};
    token.writeStructs(sink, &value, 0, type, "none");
    EXPECT_EQ(sink.bytes, "");
    // A count of zero writes no label, so reading must not consume one either: the source stays in
    // front of "v" and value keeps its 3.
    BytesSource source("\"v\":9 ,");
    token.readPOD(source, &value, 0, one(u8));
    token.readStructs(source, &value, 0, type);
    EXPECT_EQ(source.position, 0);
    EXPECT_EQ(value, 3);
}

TEST(JSONS11nToken, StructsWriteTheirNumericFields) {
    // {int32 at 0, pointer at 8 (no text), float at 16, uint8 at 20} of size 24.
    YlTypeInfo pointer{8, 8, 0, nullptr, "Thing*", nullptr};
    YlFieldInfo fields[] = {{{"int32_t"}, "a", 0, 0, 4},
                            {{nullptr}, "p", YL_FIELD_RESOLVED, 8, 8},
                            {{"float"}, "f", 0, 16, 4},
                            {{"uint8_t"}, "u", 0, 20, 1}};
    // This field refers to its type by pointer where its neighbours give a type name; the
    // YL_FIELD_RESOLVED flag in its initializer goes with that.
    fields[1].typeInfo = &pointer;
    YlTypeInfo type{24, 8, 4, fields, "Thing", nullptr};
    struct Thing {
        int32_t a;
        void* p;
        float f;
        uint8_t u;
    } things[2] = {{-5, nullptr, 2.5f, 200}, {6, nullptr, -0.125f, 0}};
    // The offsets and the size above are written by hand and must match the compiler's layout: 21
    // bytes in use, rounded up to 24 by the pointer's alignment of 8.
    static_assert(sizeof(Thing) == 24);
    JSONS11nToken token;
    RecordingSink sink;
    token.writeStructs(sink, things, 2, type, "things");
    // The pointer field leaves no trace, and the others appear as columns: both a, both f, then
    // both u.
    EXPECT_EQ(sink.bytes, "\"things\":-5 6 2.5 -0.125 200 0  ,\n");
    Thing back[2] = {};
    BytesSource source(sink.bytes);
    token.readStructs(source, back, 2, type);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(back[i].a, things[i].a);
        EXPECT_EQ(back[i].f, things[i].f);
        EXPECT_EQ(back[i].u, things[i].u);
    }
    EXPECT_TRUE(onlyLineFeedLeft(source));
}

TEST(JSONS11nToken, ChunkLabels) {
    JSONS11nToken token;
    // A label is reduced before it becomes an identifier: it is cut to 12 characters and its case
    // is ignored, so "Ab1" equals "ab1". The label starting with a digit gives ~0ull, which the
    // error message below prints as <invalid>.
    struct Case {
        const char* text;
        uint64_t identifier;
    } cases[] = {
        {"\"abcdefghijklm\":{", ylHash_cc12Encode("abcdefghijkl", nullptr)}, // 13 characters: the first 12
        {"\"abcdefghijkl\":{", ylHash_cc12Encode("abcdefghijkl", nullptr)},
        {"  \n\"Ab1\" : {", ylHash_cc12Encode("ab1", nullptr)},
        {"\"1ab\":{", ~0ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        BytesSource source(std::string(c.text) + "\n}\n");
        uint64_t identifier = 0;
        token.readChunkStart(source, identifier);
        EXPECT_EQ(identifier, c.identifier);
        token.readChunkEnd(source, 0);
        EXPECT_TRUE(onlyLineFeedLeft(source));
    }
    EXPECT_DATA_ERROR(
        {
            BytesSource source("\"1ab\":{\n}\n");
            s11nChunkBegin(k_chunkA, source, token);
        },
        "Unexpected chunk type, expected=a, actual=<invalid>");
    // At the end of the data the identifier stays 0, which 0 expects.
    BytesSource empty("  \n");
    EXPECT_EQ(s11nChunkBegin(0, empty, token), 0u);
}

TEST(JSONS11nToken, ChunkEndSkipsWhatWasNotRead) {
    JSONS11nToken token;
    RecordingSink sink;
    const uint32_t values[3] = {1, 2, 3};
    uint32_t outer = token.writeChunkStart(sink, k_chunkA);
    s11nIntArray(sink, token, values, 3, 4, false, "first");
    uint32_t inner = token.writeChunkStart(sink, 0);
    // The braces in this text balance, so it would not upset a plain count of braces;
    // EscapedTextsRoundTrip has the unbalanced case.
    token.writeString(sink, "text with { and } inside", 0, "text");
    s11nIntArray(sink, token, values, 1, 4, false, "deep");
    token.writeChunkEnd(sink, inner);
    s11nIntArray(sink, token, values, 2, 4, false, "last");
    token.writeChunkEnd(sink, outer);
    s11nIntArray(sink, token, values + 2, 1, 4, false, "after");

    BytesSource source(sink.bytes);
    outer = s11nChunkBegin(k_chunkA, source, token);
    uint32_t first[3] = {};
    s11nIntArray(source, token, first, 3, 4, false);
    s11nChunkEnd(outer, source, token);
    uint32_t after = 0;
    // The entry written last holds 3. Had the skip stopped at the inner closing brace, this call
    // would have read "last" and given 1.
    s11nIntArray(source, token, &after, 1, 4, false);
    EXPECT_EQ(first[2], 3u);
    EXPECT_EQ(after, 3u);
}

TEST(JSONS11nToken, StringsKeepWhatFitsAndEndAfterTheirEntry) {
    JSONS11nToken token;
    RecordingSink sink;
    // A string without a name is labelled "value", whereas number arrays get "values".
    token.writeString(sink, "", 0, nullptr);
    token.writeString(sink, "abcdefghij", 0, "long");
    EXPECT_EQ(sink.bytes, "\"value\":\"\",\n\"long\":\"abcdefghij\",\n");
    const ReadStringCase cases[] = {
        {true, 4, "abc"}, {true, 11, "abcdefghij"}, {true, 1, ""}, {false, 8, nullptr}, {true, 0, nullptr}};
    for (const ReadStringCase& c : cases) {
        SCOPED_TRACE(c.capacity);
        RecordingSink stream;
        token.writeString(stream, "abcdefghij", 0, "long");
        // A known number behind the string proves that the whole entry was consumed, even when
        // only part of its text was kept.
        const uint8_t next = 77;
        s11nIntArray(stream, token, &next, 1, 1, false, "next");
        BytesSource source(stream.bytes);
        expectReadString(token, source, c);
        uint8_t read = 0;
        s11nIntArray(source, token, &read, 1, 1, false);
        EXPECT_EQ(read, 77);
    }
    BytesSource empty(sink.bytes);
    // An empty text must still store its terminator, or "xyz" would remain.
    char buffer[4] = "xyz";
    EXPECT_EQ(token.readString(empty, buffer, sizeof(buffer)), 0u);
    EXPECT_STREQ(buffer, "");
}

// Texts that do not survive an unescaped round trip come back whole; braces
// in the text of a skipped chunk do not end it early.
TEST(JSONS11nToken, EscapedTextsRoundTrip) {
    // The capacity counts characters after unescaping, plus the terminator. In the last case a
    // capacity of 2 holds one quotation mark, although its escaped form takes two characters in
    // the stream.
    struct Case {
        const char* text;
        const char* written;
        uint64_t capacity;
        const char* read;
    } cases[] = {
        {"say \"hi\"", "say \\\"hi\\\"", 64, "say \"hi\""},
        {"back\\slash", "back\\\\slash", 64, "back\\slash"},
        {"two\nlines\r\n", "two\\nlines\\r\\n", 64, "two\nlines\r\n"},
        {"tab\there", "tab\\there", 64, "tab\there"},
        {"abc, def", "abc, def", 4, "abc"}, // the comma lies past the buffer
        {"\"\\", "\\\"\\\\", 2, "\""},
    };
    JSONS11nToken token;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RecordingSink sink;
        uint32_t marker = token.writeChunkStart(sink, k_chunkA);
        token.writeString(sink, c.text, 0, "t");
        // This text closes one brace more than it opens. A skip that counted braces inside strings
        // would end the chunk here, and the string read afterwards would not be "after".
        token.writeString(sink, "{ no } }", 0, "braces");
        token.writeChunkEnd(sink, marker);
        token.writeString(sink, "after", 0, "t");
        std::string start = "\"a\":{\n\"t\":\"" + std::string(c.written) + "\",\n";
        EXPECT_EQ(sink.bytes.substr(0, start.size()), start);

        BytesSource source(sink.bytes);
        marker = s11nChunkBegin(k_chunkA, source, token);
        char buffer[64];
        EXPECT_EQ(token.readString(source, buffer, c.capacity), strlen(c.read));
        EXPECT_STREQ(buffer, c.read);
        s11nChunkEnd(marker, source, token); // skips the braces text unread
        EXPECT_EQ(token.readString(source, buffer, sizeof(buffer)), 5u);
        EXPECT_STREQ(buffer, "after");
    }
}

TEST(JSONS11nToken, S11nStringsAndBlobs) {
    JSONS11nToken token;
    RecordingSink sink;
    S11n save{&sink, nullptr, &token, nullptr, nullptr, nullptr};
    const char* name = "ab";
    save.string(&name, 8, "name", 0);
    const char* text = "A\xFF";
    uint64_t length = 2;
    // Characters go out as signed 8-bit numbers, so 'A' is 65 and the byte 0xFF is -1. The length
    // comes first, as an entry of its own, because the reader needs it to size the block.
    save.textBlob(&text, &length, "chars");
    EXPECT_EQ(sink.bytes, "\"name\":\"ab\",\n\"textSize\":2 ,\n\"chars\":65 -1 ,\n");

    StringInterner interner;
    BytesSource source(sink.bytes);
    S11n load{nullptr, &source, &token, &interner, nullptr, nullptr};
    const char* loadedName = nullptr;
    load.string(&loadedName, 8, "name", 0);
    const char* loadedText = nullptr;
    uint64_t loadedLength = 0;
    load.textBlob(&loadedText, &loadedLength, "chars");
    EXPECT_EQ(loadedName, interner.intern("ab"));
    EXPECT_EQ(loadedLength, 2u);
    EXPECT_STREQ(loadedText, "A\xFF");
    // The caller owns the loaded text. As load was given no allocator, the block goes back to the
    // default one, with a size of 3: two characters and the terminator.
    ylAllocator_freeSize(ylMemory_defaultAllocator(), const_cast<char*>(loadedText), 3);
}

} // namespace
