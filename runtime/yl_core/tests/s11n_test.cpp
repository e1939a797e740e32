/*
 * Checks the S11n front end and the free helper functions, using the binary token because its
 * output is easy to state by hand. An S11n object with a sink saves and one with a source loads,
 * so the same calls serve both directions. Loaded C strings come from the interner and blobs from
 * the object's allocator, while a DynString holds its own text. Several streams carry a further
 * value behind the tested one, which shows that a load consumed exactly what was stored. Failure
 * checks tell misuse by the program from bad data.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fatal_capture.h"
#include "recording_allocator.h"
#include "s11n_test_support.h"
#include "yl_core/s11n_binary.h"
#include "yl_core/s11n_types.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;

namespace {

TEST(PODDescription, SizesTruncatePerElement) {
    // Four floats, two signed bytes, one signed 16-bit value: 20 bytes.
    const PODElement keyframe[] = {
        {4, PODElement::Float, 32}, {2, PODElement::Signed, 8}, {1, PODElement::Signed, 16}};
    EXPECT_EQ(podRecordSize({3, keyframe}), 20u);
    // 3 x 4 bits = 12 bits: one byte; 1 x 4 bits: none.
    const PODElement nibbles[] = {{3, PODElement::Unsigned, 4}, {1, PODElement::Unsigned, 4}};
    EXPECT_EQ(podElementSize(nibbles[0]), 1u);
    // Each element rounds down by itself: these two give 1 + 0 bytes, although their 16 bits
    // together would fill 2.
    EXPECT_EQ(podElementSize(nibbles[1]), 0u);
    EXPECT_EQ(podRecordSize({0, nullptr}), 0u);
}

TEST(PODDescription, PaddingElementAndEndianRows) {
    PODElement padding{};
    initPODPaddingElement(padding, 31);
    EXPECT_EQ(padding.count, 1);
    EXPECT_EQ(padding.type, PODElement::Padding);
    // The byte count goes into the width while the element count stays 1: 31 x 8 = 248 bits.
    EXPECT_EQ(padding.bits, 248);
    initPODPaddingElement(padding, 3);
    EXPECT_EQ(podElementSize(padding), 3u);

    const PODElement whole[] = {{1, PODElement::Unsigned, 8},
                                {2, PODElement::Signed, 16},
                                {1, PODElement::Float, 32},
                                {1, PODElement::Unsigned, 64}};
    // A 4-bit value has no whole bytes to swap, and one such element is enough to rule out the
    // description. A description without elements passes.
    const PODElement withNibble[] = {{1, PODElement::Unsigned, 8}, {1, PODElement::Unsigned, 4}};
    struct Row {
        PODDescription description;
        bool swappable;
    } rows[] = {{{4, whole}, true}, {{2, withNibble}, false}, {{0, nullptr}, true}};
    for (const Row& row : rows) {
        EXPECT_EQ(arePODElementsEndianSwappable(row.description), row.swappable);
    }
}

// Name codes by hand: digits a=1 .. z=26, most significant first, base 37.
uint64_t code(const char* name) {
    uint64_t value = 0;
    // There are twelve digits whatever the length: shorter names are filled with zeros at the low
    // end, so "abc" is (1 x 37^2 + 2 x 37 + 3) x 37^9 = 1446 x 37^9. Twelve base-37 digits still
    // fit in 64 bits.
    for (int i = 0; i < 12; ++i) {
        uint64_t digit = 0;
        if (i < int(strlen(name))) {
            char c = name[i];
            // Meant for lower-case letters and decimal digits; '0' becomes 27 and '9' becomes 36.
            digit = c >= 'a' ? uint64_t(c - 'a' + 1) : uint64_t(c - '0' + 27);
        }
        value = value * 37 + digit;
    }
    return value;
}

// A stream holding one chunk start with the given identifier.
std::string chunkStart(uint64_t identifier) {
    // Copies the eight bytes as they lie in memory, the order in which the binary token reads an
    // identifier.
    return std::string(reinterpret_cast<const char*>(&identifier), 8);
}

TEST(S11nChunks, WrongIdentifierStopsWithBothNames) {
    // The message turns both identifiers back into names: 0 gives an empty name and ~0ull gives
    // <invalid>.
    struct Case {
        uint64_t expected;
        uint64_t actual;
        const char* message;
    } cases[] = {
        {code("abc"), code("abd"), "Unexpected chunk type, expected=abc, actual=abd"},
        {code("abc"), ~0ull, "Unexpected chunk type, expected=abc, actual=<invalid>"},
        {code("abc"), 0, "Unexpected chunk type, expected=abc, actual="},
        {0, code("a0"), "Unexpected chunk type, expected=, actual=a0"},
    };
    BinaryS11nToken token;
    // The closing bracket in the pattern matters for the actual identifier 0, where it proves that
    // nothing follows "actual=".
    for (const Case& c : cases) {
        // The messages hold no regular-expression characters.
        EXPECT_DEATH(
            {
                quietFatalReports();
                BytesSource source(chunkStart(c.actual));
                s11nChunkBegin(c.expected, source, token);
            },
            "FATAL\\[" + std::string(c.message) + "\\]");
    }
}

TEST(S11nChunks, IdentifierZeroIsFound) {
    BinaryS11nToken token;
    BytesSource source(chunkStart(0) + chunkStart(code("next")));
    // 0 is an ordinary identifier here, not a sign that no chunk was found. The next marker is 8
    // because the first chunk consists of its 8-byte identifier alone.
    EXPECT_EQ(s11nChunkBegin(source, token, 0), 0u);
    EXPECT_EQ(s11nChunkBegin(code("next"), source, token), 8u);
}

struct StringCase {
    const char* label;
    bool saving;
    const char* text; // saved, or stored in the stream
    uint32_t flags;
    bool dies;
};

TEST(S11nStrings, EmptyTextsAndTheNotEmptyFlag) {
    StringCase cases[] = {
        {"save null with flag", true, nullptr, S11n::NotEmpty, true},
        {"save empty with flag", true, "", S11n::NotEmpty, true},
        {"load empty with flag", false, "", S11n::NotEmpty, true},
        {"save null without flag", true, nullptr, 0, false},
        {"load empty without flag", false, "", 0, false},
        {"load text with flag", false, "x", S11n::NotEmpty, false},
    };
    BinaryS11nToken token;
    for (const StringCase& c : cases) {
        SCOPED_TRACE(c.label);
        StringInterner interner;
        RecordingSink sink;
        // Builds the stream for the loading cases, a four-byte length and the characters, with
        // null treated as empty.
        std::string stored = u32Bytes(uint32_t(strlen(c.text ? c.text : ""))) + (c.text ? c.text : "");
        BytesSource source(stored);
        S11n s11n{
            c.saving ? &sink : nullptr, c.saving ? nullptr : &source, &token, &interner, nullptr, nullptr};
        // Starts as null when loading, so the pointer compared below can only have been set by the
        // load.
        const char* text = c.saving ? c.text : nullptr;
        // A program that writes what it must not; a file that holds it.
        if (c.dies && c.saving) {
            EXPECT_FATAL(s11n.string(&text, 64, "name", c.flags), "Empty string 'name'");
            continue;
        }
        if (c.dies) {
            EXPECT_DATA_ERROR(s11n.string(&text, 64, "name", c.flags), "Empty string 'name'");
            continue;
        }
        s11n.string(&text, 64, "name", c.flags);
        if (c.saving) {
            // A null text is stored as a length of zero, just like an empty one, so a later load
            // cannot tell the two apart.
            EXPECT_EQ(sink.bytes, std::string(4, '\0'));
        } else {
            EXPECT_EQ(text, interner.intern(c.text));
        }
    }
    // A null name reads as the empty text in the message.
    RecordingSink sink;
    S11n s11n{&sink, nullptr, &token, nullptr, nullptr, nullptr};
    const char* empty = "";
    EXPECT_FATAL(s11n.string(&empty, 0, nullptr, S11n::NotEmpty), "Empty string ''");
}

TEST(S11nStrings, LoadedTextsKeepAtMost1023Characters) {
    BinaryS11nToken token;
    // The lengths lie at the limit, one above it and far above it. A capacity of 1 << 20 does not
    // raise the limit, and saving does not cut: of 2000 stored characters, 977 are dropped on
    // loading.
    for (size_t length : {1023u, 1024u, 2000u}) {
        std::string text(length, 'k');
        RecordingSink sink;
        S11n save{&sink, nullptr, &token, nullptr, nullptr, nullptr};
        const char* saved = text.c_str();
        save.string(&saved, 1 << 20, "long", 0);
        uint8_t after = 42;
        save.intArray(&after, 1, 1, false, "after");

        StringInterner interner;
        BytesSource source(sink.bytes);
        S11n load{nullptr, &source, &token, &interner, nullptr, nullptr};
        const char* loaded = nullptr;
        load.string(&loaded, 1 << 20, "long", 0);
        // If the dropped characters were not skipped, this byte would be a 'k' (107) instead of
        // 42.
        load.intArray(&after, 1, 1, false, "after");
        EXPECT_EQ(std::string(loaded), text.substr(0, 1023));
        EXPECT_EQ(after, 42);
    }
}

TEST(S11nStrings, DynStringFormReadsCapacityMinusOne) {
    BinaryS11nToken token;
    RecordingSink sink;
    S11n save{&sink, nullptr, &token, nullptr, nullptr, nullptr};
    DynString text("abcdefghijklmnopqrstuvwxyz");
    for (int i = 0; i < 4; ++i) {
        // A capacity of 0 does not limit saving: each call stores all 26 characters, 30 bytes with
        // the length. The four copies serve the four capacities tried below, one each.
        save.string(text, 0, "text", 0);
    }
    const char* const fixed = "tail";
    save.string(&fixed, 8, "fixed");
    EXPECT_EQ(sink.bytes.size(), 4 * 30u + 8u);

    BytesSource source(sink.bytes);
    S11n load{nullptr, &source, &token, nullptr, nullptr, nullptr};
    struct Case {
        uint64_t capacity;
        const char* kept;
    } cases[] = {{100, "abcdefghijklmnopqrstuvwxyz"}, {4, "abc"}, {1, ""}, {0, ""}};
    for (const Case& c : cases) {
        // The old contents must go even when nothing is kept: capacities 1 and 0 both leave an
        // empty, terminated text, while 4 keeps three characters.
        DynString loaded("previous");
        load.string(loaded, c.capacity, "text", 0);
        EXPECT_EQ(std::string(loaded.data, loaded.length), c.kept);
        EXPECT_EQ(loaded.data[loaded.length], 0);
    }
    DynString tail;
    load.string(tail, 16, "fixed", S11n::NotEmpty);
    EXPECT_STREQ(tail.data, "tail");

    DynString empty;
    EXPECT_FATAL(save.string(empty, 16, "label", S11n::NotEmpty), "Empty string 'label'");
}

TEST(S11nBlobs, RoundTripAndEmptyBlobs) {
    BinaryS11nToken token;
    RecordingSink sink;
    S11n save{&sink, nullptr, &token, nullptr, nullptr, nullptr};
    const uint8_t payload[5] = {1, 2, 3, 0xFE, 0xFF};
    const void* data = payload;
    uint64_t size = 5;
    save.rawBinaryBlob(&data, &size, 64, "bytes");
    // The pointer is valid, but the size decides: a zero size writes its four bytes and nothing
    // more.
    const void* none = payload;
    uint64_t zero = 0;
    save.rawBinaryBlob(&none, &zero, 64, "none");
    const char* text = "h\xE9llo";
    uint64_t length = 5;
    save.textBlob(&text, &length, "text");
    EXPECT_EQ(sink.bytes, u32Bytes(5) + std::string(reinterpret_cast<const char*>(payload), 5) + u32Bytes(0) +
                              u32Bytes(5) + "h\xE9llo");

    RecordingAllocator recorder;
    BytesSource source(sink.bytes);
    S11n load{nullptr, &source, &token, nullptr, nullptr, &recorder.allocator};
    const void* loaded = nullptr;
    uint64_t loadedSize = 0;
    load.rawBinaryBlob(&loaded, &loadedSize, 64, "bytes");
    EXPECT_EQ(loadedSize, 5u);
    EXPECT_EQ(memcmp(loaded, payload, 5), 0);
    // A raw blob gets a block of exactly its 5 bytes, at the alignment passed to the call. The
    // text further down gets 6, one more for the terminator, at alignment 16.
    EXPECT_EQ(recorder.calls.back(), (RecordingAllocator::Call{'a', 5, 0}));
    EXPECT_EQ(recorder.lastAlignment, 64u);

    int sentinel = 0;
    // An empty blob sets the size to 0 but leaves the pointer as it was and requests no block, so
    // callers must look at the size before they use the pointer.
    const void* kept = &sentinel;
    uint64_t keptSize = 99;
    load.rawBinaryBlob(&kept, &keptSize, 64, "none");
    EXPECT_EQ(kept, &sentinel);
    EXPECT_EQ(keptSize, 0u);
    EXPECT_EQ(recorder.calls.size(), 1u);

    const char* loadedText = nullptr;
    uint64_t loadedLength = 0;
    load.textBlob(&loadedText, &loadedLength, "text");
    EXPECT_EQ(loadedLength, 5u);
    EXPECT_EQ(recorder.calls.back(), (RecordingAllocator::Call{'a', 6, 0}));
    EXPECT_EQ(recorder.lastAlignment, 16u);
    EXPECT_STREQ(loadedText, "h\xE9llo");
    // Loaded blocks belong to the caller and go back to the allocator they came from. The pointer
    // kept is not freed, as it still refers to the local sentinel.
    ylAllocator_free(&recorder.allocator, const_cast<void*>(loaded));
    ylAllocator_free(&recorder.allocator, const_cast<char*>(loadedText));
}

// A stored size the bytes left cannot hold stops as the short read would,
// before a block of that size is asked for; the allocator here stops the
// program on any request over 64 bytes. A size of exactly the bytes left loads.
TEST(S11nBlobs, ASizeBeyondTheBytesLeftStopsBeforeAllocating) {
    static YlAllocator s_small = {
        [](void*, uint64_t size, uint64_t alignment) -> void* {
            // This message differs from the "Read error" the test expects, so an oversized request
            // made before the size check shows up as a failure.
            if (size > 64) {
                ylErr_callFatalHandler("", 0, "Asked for %llu bytes", static_cast<unsigned long long>(size));
            }
            return ylMemory_alignedAlloc(size, alignment);
        },
        [](void*, void* block, uint64_t size) { ylMemory_alignedFree(block, size); }, nullptr, 0};
    BinaryS11nToken token;
    // With three bytes left, 4 is the smallest size that cannot be met, and 65 is the smallest raw
    // blob the allocator refuses. 0xFFFFFFFF plus a terminator would wrap to 0 in 32-bit
    // arithmetic.
    for (uint32_t stored : {4u, 65u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(stored);
        std::string bytes = u32Bytes(stored) + "abc";
        BytesSource source(bytes);
        S11n load{nullptr, &source, &token, nullptr, nullptr, &s_small};
        const void* data = nullptr;
        uint64_t size = 0;
        EXPECT_DATA_ERROR(load.rawBinaryBlob(&data, &size, 1, "bytes"), "Read error");
        BytesSource again(bytes);
        S11n text{nullptr, &again, &token, nullptr, nullptr, &s_small};
        const char* chars = nullptr;
        EXPECT_DATA_ERROR(text.textBlob(&chars, &size, "text"), "Read error");
    }
    std::string exact = u32Bytes(3) + "abc";
    BytesSource source(exact);
    S11n load{nullptr, &source, &token, nullptr, nullptr, &s_small};
    const char* chars = nullptr;
    uint64_t length = 0;
    load.textBlob(&chars, &length, "text");
    EXPECT_STREQ(chars, "abc");
    ylAllocator_freeSize(&s_small, const_cast<char*>(chars), 4);
}

TEST(S11nBlobs, BlobsOf4GiBOrMoreStopBeforeWriting) {
    BinaryS11nToken token;
    RecordingSink sink;
    S11n save{&sink, nullptr, &token, nullptr, nullptr, nullptr};
    char byte = 0;
    const void* data = &byte;
    // 2^32 is the first size the four-byte length cannot hold; cut to 32 bits it would be stored
    // as 0. A single byte lies behind the pointer, so the check has to come before the data is
    // touched.
    uint64_t size = 1ull << 32;
    EXPECT_FATAL(save.rawBinaryBlob(&data, &size, 1, "big"), "Blob too large \\(4294967296 bytes\\)");
    const char* text = &byte;
    EXPECT_FATAL(save.textBlob(&text, &size, "big"), "Blob too large \\(4294967296 bytes\\)");
    EXPECT_TRUE(sink.bytes.empty());
}

TEST(S11nArrays, HelpersDescribeOneValuePerRecord) {
    BinaryS11nToken token;
    RecordingSink sink;
    const int16_t shorts[3] = {-1, 2, -3};
    const double doubles[2] = {0.5, -8};
    // The helpers exist in two argument orders, both used here. The stream receives 3 x 2 + 2 x 8
    // = 22 bytes with no count in front, so the reader must already know counts and widths.
    s11nIntArray(shorts, 3, 2, true, sink, token, "shorts");
    s11nFloatArray(sink, token, doubles, 2, 8, "doubles");
    EXPECT_EQ(sink.bytes, std::string(reinterpret_cast<const char*>(shorts), 6) +
                              std::string(reinterpret_cast<const char*>(doubles), 16));
    int16_t shortsBack[3];
    double doublesBack[2];
    BytesSource source(sink.bytes);
    s11nIntArray(shortsBack, 3, 2, true, source, token, "ignored");
    s11nFloatArray(source, token, doublesBack, 2, 8);
    EXPECT_EQ(memcmp(shortsBack, shorts, 6), 0);
    EXPECT_EQ(memcmp(doublesBack, doubles, 16), 0);
}

TEST(S11nArrays, PodArrayIgnoresItsThirdArgumentAndReadOnlyFormsRefuseLoading) {
    const PODElement elements[] = {{1, PODElement::Unsigned, 16}, {1, PODElement::Padding, 16}};
    const PODDescription description{2, elements};
    uint16_t records[4] = {1, 0xAAAA, 2, 0xAAAA};
    BinaryS11nToken token;
    RecordingSink sink;
    S11n save{&sink, nullptr, &token, nullptr, nullptr, nullptr};
    save.podArray(records, 2, 0, description, "pairs");
    // Both calls give the same 8 bytes whatever the third argument: each record's value in two
    // bytes, then two zero bytes in place of the 0xAAAA padding.
    save.podArray(records, 2, 12345, description, "pairs");
    EXPECT_EQ(sink.bytes, bytesOf({1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}));

    BytesSource source(sink.bytes);
    S11n load{nullptr, &source, &token, nullptr, nullptr, nullptr};
    uint16_t loaded[4] = {};
    load.podArray(loaded, 2, 999, description, "pairs");
    EXPECT_EQ(loaded[2], 2);
    const uint16_t fixed[1] = {7};
    // The pointer to const selects the form for values that can be saved but not overwritten. When
    // loading, it stops with a message that names the value.
    EXPECT_FATAL(load.intArray(static_cast<const void*>(fixed), 1, 2, false, "fixed"),
                 "Read-only value 'fixed' cannot be loaded");
    const char* const text = "t";
    EXPECT_FATAL(load.string(&text, 4, "label"), "Read-only value 'label' cannot be loaded");
}

} // namespace
