/*
 * Checks the store's file format by encoding maps of values, decoding them back, and making sure
 * that damaged files are refused. The first tests work on the encoder's own output: a round trip,
 * an empty store, then the sample file cut short or with one bit flipped. RawFile covers what such
 * damage can't reach, since it writes the bytes by hand and seals them with a matching checksum. A
 * refused decode has to return false and, where the tests look, leave the output map empty and
 * give a reason.
 */
#include "cloudkv/yl_cloudkv_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

YlCloudKvObject dataObject(std::vector<uint8_t> bytes) {
    YlCloudKvObject object;
    object.type = YlCloudKvType::data;
    object.bytes = std::move(bytes);
    return object;
}

YlCloudKvObject numberObject(double value) {
    YlCloudKvObject object;
    object.type = YlCloudKvType::number;
    object.number = value;
    return object;
}

// Shared by the round trip, truncation and bit-flip tests, so a value added here is covered by all
// three. It holds edge cases on purpose: zero bytes inside data, data of no length, and the
// longest key allowed.
YlCloudKvMap sampleValues() {
    YlCloudKvMap values;
    values["com.example.levelprogress"] = dataObject({1, 0, 2, 0, 0xFF});
    values["empty"] = dataObject({});
    values["count"] = numberObject(37.0);
    values["negative zero"] = numberObject(-0.0);
    YlCloudKvObject text;
    text.type = YlCloudKvType::other;
    text.bytes = {'h', 'i'};
    values["text"] = text;
    // Exactly at the limit, so it must be accepted; the "key too long" case below uses one byte
    // more and must be refused.
    values[std::string(k_cloudKvMaxKeyBytes, 'k')] = dataObject({9});
    return values;
}

TEST(CloudKvFormat, EncodedValuesDecodeToTheSameValues) {
    const YlCloudKvMap values = sampleValues();
    const std::vector<uint8_t> file = ylCloudKvFormat_encode(values);
    YlCloudKvMap decoded;
    std::string error;
    ASSERT_TRUE(ylCloudKvFormat_decode(file.data(), file.size(), &decoded, &error)) << error;
    ASSERT_EQ(decoded.size(), values.size());
    for (const auto& [key, object] : values) {
        SCOPED_TRACE(key);
        const YlCloudKvObject& got = decoded.at(key);
        EXPECT_EQ(got.type, object.type);
        EXPECT_EQ(got.bytes, object.bytes);
        // -0.0 == 0.0 is true, so comparing the numbers alone would not notice a lost sign.
        EXPECT_EQ(std::signbit(got.number), std::signbit(object.number));
        EXPECT_EQ(got.number, object.number);
    }
    // A NaN keeps its bits.
    YlCloudKvMap nan;
    // Kept out of sampleValues() because a NaN is unequal to itself and would fail the equality
    // check in the loop above.
    nan["nan"] = numberObject(std::numeric_limits<double>::quiet_NaN());
    const std::vector<uint8_t> nanFile = ylCloudKvFormat_encode(nan);
    ASSERT_TRUE(ylCloudKvFormat_decode(nanFile.data(), nanFile.size(), &decoded, &error));
    EXPECT_TRUE(std::isnan(decoded.at("nan").number));
}

TEST(CloudKvFormat, AnEmptyStoreIsAValidFile) {
    const std::vector<uint8_t> file = ylCloudKvFormat_encode({});
    YlCloudKvMap decoded;
    // The error text is optional: a null pointer is passed for it here.
    EXPECT_TRUE(ylCloudKvFormat_decode(file.data(), file.size(), &decoded, nullptr));
    EXPECT_TRUE(decoded.empty());
}

TEST(CloudKvFormat, EveryTruncationIsRejected) {
    const std::vector<uint8_t> file = ylCloudKvFormat_encode(sampleValues());
    // Runs from 0 to one byte short of the whole file. At size 0 the vector's data() may be null,
    // so the decoder has to cope with that too.
    for (size_t size = 0; size < file.size(); ++size) {
        // A copy of exactly `size` bytes, so that reading past it is caught.
        const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
        YlCloudKvMap decoded;
        // Put in beforehand to show that a failed decode clears what the caller's map held.
        decoded["stale"] = numberObject(1.0);
        std::string error;
        EXPECT_FALSE(ylCloudKvFormat_decode(cut.data(), cut.size(), &decoded, &error)) << size;
        EXPECT_TRUE(decoded.empty()) << size;
        EXPECT_FALSE(error.empty()) << size;
    }
}

TEST(CloudKvFormat, EveryFlippedBitIsRejected) {
    std::vector<uint8_t> file = ylCloudKvFormat_encode(sampleValues());
    for (size_t i = 0; i < file.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            file[i] ^= static_cast<uint8_t>(1u << bit);
            YlCloudKvMap decoded;
            EXPECT_FALSE(ylCloudKvFormat_decode(file.data(), file.size(), &decoded, nullptr))
                << "byte " << i << " bit " << bit;
            // The same XOR again restores the byte, so each decode sees exactly one wrong bit.
            file[i] ^= static_cast<uint8_t>(1u << bit);
        }
    }
}

// Builds a file around hand-made records, with a correct checksum, so that
// the structure checks behind the checksum are reached.
struct RawFile {
    std::vector<uint8_t> payload;
    // Raised by record(). A case that wants a false count must set it after its last record()
    // call.
    uint32_t count = 0;
    uint32_t version = k_cloudKvFormatVersion;
    // seal() copies exactly four characters from here, so a replacement needs at least four.
    const char* magic = "YLKV";
    // Added to the real payload size in the header, to announce a size that isn't true.
    int64_t payloadSizeDelta = 0;
    // Goes after the payload: the checksum covers it, but the announced payload size does not.
    std::vector<uint8_t> trailing;

    // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            payload.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
    // Appends key length, key, type byte, value length and value, checking none of them.
    // record("a", 1, {1}) adds 4 + 1 + 1 + 4 + 1 = 11 bytes.
    void record(const std::string& key, uint8_t type, const std::vector<uint8_t>& value) {
        u32(static_cast<uint32_t>(key.size()));
        payload.insert(payload.end(), key.begin(), key.end());
        payload.push_back(type);
        u32(static_cast<uint32_t>(value.size()));
        payload.insert(payload.end(), value.begin(), value.end());
        ++count;
    }
    // Lays out magic, version, count and a 64-bit payload size (20 bytes), then the payload, any
    // trailing bytes and the checksum.
    std::vector<uint8_t> seal() const {
        std::vector<uint8_t> file(magic, magic + 4);
        auto put = [&file](uint64_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) {
                file.push_back(static_cast<uint8_t>(v >> (8 * i)));
            }
        };
        put(version, 4);
        put(count, 4);
        put(static_cast<uint64_t>(static_cast<int64_t>(payload.size()) + payloadSizeDelta), 8);
        file.insert(file.end(), payload.begin(), payload.end());
        file.insert(file.end(), trailing.begin(), trailing.end());
        // The checksum is computed before put() appends it, so it covers everything ahead of
        // itself.
        put(ylCloudKvFormat_crc32(file.data(), file.size()), 4);
        return file;
    }
};

TEST(CloudKvFormat, StructuralDamageBehindAValidChecksumIsRejected) {
    struct Case {
        const char* name;
        void (*build)(RawFile*);
        // A part of the error text, which shows that the intended check refused the file and not
        // some other one.
        const char* expected;
    };
    const Case cases[] = {
        {"bad magic", [](RawFile* f) { f->magic = "KVYL"; }, "not a key-value store"},
        {"newer version", [](RawFile* f) { f->version = 2; }, "unsupported version 2"},
        {"key length past the end",
         [](RawFile* f) {
             // Written with u32() instead of record(), so that the length has no key behind it;
             // the count must then be set by hand.
             f->u32(0x7FFFFFFF);
             f->count = 1;
         },
         "runs past the end"},
        {"value length past the end",
         [](RawFile* f) {
             f->u32(1);
             f->payload.push_back('k');
             f->payload.push_back(1);
             // The value would start at payload offset 10, and 10 + 0xFFFFFFFF wraps to 9 in 32
             // bits, so a bounds check that adds in 32 bits would let it through.
             f->u32(0xFFFFFFFF);
             f->count = 1;
         },
         "runs past the end"},
        {"more records announced than present",
         [](RawFile* f) {
             f->record("a", 1, {1});
             f->count = 3;
         },
         "runs past the end"},
        {"fewer records announced than present",
         [](RawFile* f) {
             f->record("a", 1, {1});
             f->record("b", 1, {2});
             f->count = 1;
         },
         "unexpected bytes"},
        {"payload size larger than the file", [](RawFile* f) { f->payloadSizeDelta = 1000; }, "truncated"},
        {"payload size beyond any file", [](RawFile* f) { f->payloadSizeDelta = INT64_MAX / 2; },
         "truncated"},
        {"bytes between records and checksum",
         [](RawFile* f) {
             f->trailing = {0, 0};
         },
         "unexpected bytes"},
        {"empty key", [](RawFile* f) { f->record("", 1, {1}); }, "invalid key"},
        {"key too long", [](RawFile* f) { f->record(std::string(k_cloudKvMaxKeyBytes + 1, 'k'), 1, {1}); },
         "invalid key"},
        {"key with a NUL", [](RawFile* f) { f->record(std::string("a\0b", 3), 1, {1}); }, "invalid key"},
        {"unknown type", [](RawFile* f) { f->record("a", 7, {1}); }, "unknown type 7"},
        {"type none", [](RawFile* f) { f->record("a", 0, {}); }, "unknown type 0"},
        {"short number",
         [](RawFile* f) {
             // Type 2 is a number, and four bytes are too few for a double.
             f->record("a", 2, {0, 0, 0, 0});
         },
         "number of 4 bytes"},
        {"repeated key",
         [](RawFile* f) {
             // The values differ, so this also shows that neither record quietly wins.
             f->record("a", 1, {1});
             f->record("a", 1, {2});
         },
         "repeats a key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawFile raw;
        c.build(&raw);
        const std::vector<uint8_t> file = raw.seal();
        YlCloudKvMap decoded;
        std::string error;
        EXPECT_FALSE(ylCloudKvFormat_decode(file.data(), file.size(), &decoded, &error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_TRUE(decoded.empty());
    }
}

} // namespace
