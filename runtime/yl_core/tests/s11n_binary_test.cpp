/*
 * Pins the binary stream format byte by byte and checks that reading restores what was written.
 * The tests save through a BinaryS11nToken into a RecordingSink, compare its bytes or the sizes of
 * its single writes, then load from a BytesSource with the same token. The stream holds neither
 * value names nor end marks, so a load has to repeat the calls of the save in the same order, with
 * the same counts and widths. Further cases cover zero counts, clipped strings and buffers that
 * are too short.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fatal_capture.h"
#include "s11n_test_support.h"
#include "yl_core/s11n_binary.h"

using namespace yorla;

namespace {

const PODElement k_podVector3Elements[] = {{3, PODElement::Float, 32}};
const PODDescription k_podVector3{1, k_podVector3Elements};

// u8, 3 padding bytes, i32: 8 bytes.
struct Padded {
    uint8_t small;
    uint8_t gap[3];
    int32_t value;
};
// Widths are in bits and multiply with the count: 8 + 24 + 32 = 64 bits, the 8 bytes of Padded.
// The gap needs an element of its own, as elements are laid end to end and the value would
// otherwise be looked for at offset 1.
const PODElement k_podPaddedElements[] = {
    {1, PODElement::Unsigned, 8}, {1, PODElement::Padding, 24}, {1, PODElement::Signed, 32}};
const PODDescription k_podPadded{3, k_podPaddedElements};

// The 22 bytes are an 8-byte chunk identifier, the count in four bytes, a four-byte string length,
// two characters without a terminator, and the four bytes of 1.5f. Ending the chunk adds nothing.
TEST(BinaryS11nToken, ExampleChunkByteForByteBothWays) {
    const std::string expected = bytesOf({0x3D, 0x71, 0x72, 0x65, 0x22, 0x17, 0x78, 0x02, 0x05, 0x00, 0x00,
                                          0x00, 0x02, 0x00, 0x00, 0x00, 0x61, 0x62, 0x00, 0x00, 0xC0, 0x3F});
    BinaryS11nToken token;
    RecordingSink sink;
    StringInterner interner;
    {
        S11n s11n{&sink, nullptr, &token, nullptr, nullptr, nullptr};
        uint32_t count = 5;
        const char* name = "ab";
        float f = 1.5f;
        uint32_t marker = s11n.chunk(k_chunkA);
        EXPECT_EQ(marker, 0u);
        s11n.intArray(&count, 1, 4, false, "count");
        s11n.string(&name, 16, "name", 0);
        s11nFloatArray(sink, token, &f, 1, 4, "f");
        s11n.chunkEnd(marker);
    }
    EXPECT_EQ(sink.bytes, expected);

    BytesSource source(expected);
    S11n s11n{nullptr, &source, &token, &interner, nullptr, nullptr};
    uint32_t count = 0;
    const char* name = nullptr;
    float f = 0;
    uint32_t marker = s11n.chunk(k_chunkA);
    s11n.intArray(&count, 1, 4, false, "count");
    s11n.string(&name, 16, "name", 0);
    s11nFloatArray(source, token, &f, 1, 4);
    s11n.chunkEnd(marker);
    EXPECT_EQ(count, 5u);
    EXPECT_STREQ(name, "ab");
    // Compares pointers, not texts: a loaded string is the interner's copy, so the caller does not
    // free it.
    EXPECT_EQ(name, interner.intern("ab"));
    EXPECT_EQ(f, 1.5f);
    EXPECT_TRUE(source.eof());
}

TEST(BinaryS11nToken, MarkersAreTheLow32BitsOfThePosition) {
    BinaryS11nToken token;
    RecordingSink sink;
    // 0x100000007 is 2^32 + 7, so the marker keeps 7.
    sink.resetPosition(0x100000007ll);
    EXPECT_EQ(token.writeChunkStart(sink, 0), 7u);
    BytesSource source(std::string(16, '\0'));
    source.seek(8);
    uint64_t identifier = 1;
    EXPECT_EQ(token.readChunkStart(source, identifier), 8u);
    EXPECT_EQ(identifier, 0u);
}

TEST(BinaryS11nToken, PaddingIsWrittenAsZerosAndReadBack) {
    Padded records[2];
    // The fill makes stale gap bytes visible: records copied as they lie in memory would put 0xAA
    // where zeros are expected.
    memset(records, 0xAA, sizeof(records));
    records[0].small = 1;
    records[0].value = -2;
    records[1].small = 3;
    records[1].value = 0x01020304;
    BinaryS11nToken token;
    RecordingSink sink;
    token.writePOD(sink, records, 2, k_podPadded, "records");
    EXPECT_EQ(sink.bytes, bytesOf({1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 4, 3, 2, 1}));

    Padded loaded[2];
    // The comparison below covers whole records, so this fill must be gone from the gaps too:
    // reading stores the stream's zeros there.
    memset(loaded, 0x55, sizeof(loaded));
    BytesSource source(sink.bytes);
    token.readPOD(source, loaded, 2, k_podPadded);
    EXPECT_EQ(memcmp(loaded, sink.bytes.data(), sizeof(loaded)), 0);
    EXPECT_EQ(source.position, 16);
}

TEST(BinaryS11nToken, PaddingFreeRecordsMoveInOneWrite) {
    const float vectors[6] = {1, 2, 3, -4, 5.5f, 6};
    BinaryS11nToken token;
    RecordingSink sink;
    token.writePOD(sink, vectors, 2, k_podVector3, nullptr);
    // A single entry of 24 bytes, 2 records of 12, shows that records without padding are not
    // written value by value.
    EXPECT_EQ(sink.writes, std::vector<uint64_t>{24});
    EXPECT_EQ(sink.bytes, std::string(reinterpret_cast<const char*>(vectors), 24));
}

TEST(BinaryS11nToken, StructsWithGapsAreWrittenWithZeroedGaps) {
    // {u8 at 0, u32 at 4, u16 at 8} of size 12: gaps at 1-3 and 10-11.
    YlFieldInfo fields[] = {
        {{"uint8_t"}, "a", 0, 0, 1}, {{"uint32_t"}, "b", 0, 4, 4}, {{"uint16_t"}, "c", 0, 8, 2}};
    YlTypeInfo gapped{12, 4, 3, fields, "Gapped", nullptr};
    uint8_t memory[24];
    memset(memory, 0xAA, sizeof(memory));
    memory[0] = 7;
    memory[4] = 1, memory[5] = 2, memory[6] = 3, memory[7] = 4;
    memory[8] = 9, memory[9] = 8;
    // The other fields of the second record keep 0xAA and must be written as they are, while its
    // gaps at offsets 13-15 and 22-23 become zero.
    memory[12] = 6;
    BinaryS11nToken token;
    RecordingSink sink;
    token.writeStructs(sink, memory, 2, gapped, nullptr);
    EXPECT_EQ(sink.bytes, bytesOf({7, 0, 0, 0, 1,    2,    3,    4,    9,    8,    0, 0,
                                   6, 0, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0, 0}));

    // Fields that tile the record: one write.
    YlFieldInfo tiled[] = {
        {{"uint32_t"}, "a", 0, 0, 4}, {{"uint16_t"}, "b", 0, 4, 2}, {{"uint16_t"}, "c", 0, 6, 2}};
    YlTypeInfo whole{8, 4, 3, tiled, "Tiled", nullptr};
    RecordingSink one;
    token.writeStructs(one, memory, 3, whole, nullptr);
    EXPECT_EQ(one.writes, std::vector<uint64_t>{24});

    uint8_t loaded[24] = {};
    BytesSource source(sink.bytes);
    token.readStructs(source, loaded, 2, gapped);
    EXPECT_EQ(memcmp(loaded, sink.bytes.data(), 24), 0);
}

TEST(BinaryS11nToken, CountZeroMovesNothing) {
    // Two 2-bit values make 4 bits, which round down to zero bytes, so even four such records move
    // nothing.
    const PODElement empty[] = {{2, PODElement::Unsigned, 2}};
    BinaryS11nToken token;
    RecordingSink sink;
    float value = 1;
    token.writePOD(sink, &value, 0, k_podVector3, "none");
    token.writePOD(sink, &value, 4, PODDescription{1, empty}, "none");
    token.writePOD(sink, &value, 0, k_podPadded, "none");
    YlTypeInfo type{4, 4, 0, nullptr, "float", nullptr};
    token.writeStructs(sink, &value, 0, type, "none");
    EXPECT_EQ(sink.position, 0);
    EXPECT_TRUE(sink.writes.empty());

    BytesSource source("xyz");
    token.readPOD(source, &value, 0, k_podVector3);
    token.readStructs(source, &value, 0, type);
    EXPECT_EQ(source.position, 0);
    EXPECT_EQ(value, 1);
}

TEST(BinaryS11nToken, StringsAreALengthAndTheirBytes) {
    BinaryS11nToken token;
    RecordingSink sink;
    token.writeString(sink, "", 100, "empty");
    EXPECT_EQ(sink.bytes, std::string(4, '\0'));
    // The third argument does not shorten the text: with 0, all six characters are still written.
    token.writeString(sink, "abcdef", 0, nullptr);
    EXPECT_EQ(sink.bytes.substr(4), u32Bytes(6) + "abcdef");
}

TEST(BinaryS11nToken, ReadStringKeepsWhatFitsAndSkipsTheRest) {
    const std::string stored = u32Bytes(6) + "abcdef" + u32Bytes(0x11223344);
    const ReadStringCase cases[] = {
        {true, 3, "ab"}, {true, 7, "abcdef"},  {true, 100, "abcdef"},
        {true, 1, ""},   {false, 10, nullptr}, {true, 0, nullptr},
    };
    BinaryS11nToken token;
    for (const ReadStringCase& c : cases) {
        SCOPED_TRACE(c.capacity);
        BytesSource source(stored);
        expectReadString(token, source, c);
        // Whatever the capacity kept, the source must now stand behind all six characters, or this
        // number would be read from leftover text.
        uint32_t next = 0;
        s11nIntArray(source, token, &next, 1, 4, false);
        EXPECT_EQ(next, 0x11223344u);
    }
}

// Identifier and value take 8 + 2 bytes. With no stored length to jump by, ending the chunk early
// leaves the source at 8, in front of the unread value, so callers must read a binary chunk
// completely.
TEST(BinaryS11nToken, ChunkEndCannotSkip) {
    BinaryS11nToken token;
    RecordingSink sink;
    uint32_t marker = token.writeChunkStart(sink, k_chunkA);
    uint16_t value = 0x0102;
    s11nIntArray(sink, token, &value, 1, 2, false, "value");
    token.writeChunkEnd(sink, marker);
    EXPECT_EQ(sink.bytes.size(), 10u);

    BytesSource source(sink.bytes);
    marker = s11nChunkBegin(k_chunkA, source, token);
    s11nChunkEnd(marker, source, token);
    EXPECT_EQ(source.position, 8);
}

TEST(BinaryS11nToken, ShortStreamsStop) {
    BinaryS11nToken token;
    float vector[3];
    EXPECT_DATA_ERROR(
        {
            BytesSource source(std::string(11, '\0'));
            token.readPOD(source, vector, 1, k_podVector3);
        },
        "Read error");
    // The length takes 4 of the 6 bytes, so the three characters no longer fit.
    EXPECT_FATAL(
        {
            char small[6];
            BufferedSink sink(small, sizeof(small));
            token.writeString(sink, "abc", 3, nullptr);
        },
        "Write error");
}

} // namespace
