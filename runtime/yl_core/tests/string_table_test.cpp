#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recording_allocator.h"
#include "string_test_support.h"
#include "yl_core/string_interner.h"
#include "yl_core/string_table.h"

using namespace yorla;

namespace {

void putU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(value >> (8 * i)));
    }
}

void putU64(std::vector<uint8_t>& out, uint64_t value) {
    putU32(out, uint32_t(value));
    putU32(out, uint32_t(value >> 32));
}

// An "SSTT" file laid out by hand from its field table.
std::vector<uint8_t> tableFile(const std::vector<std::string>& texts) {
    std::vector<uint8_t> out;
    uint32_t n = uint32_t(texts.size());
    uint32_t total = 16 + 16 * n;
    for (const std::string& text : texts) {
        total += uint32_t(text.size()) + 1;
    }
    for (char c : {'S', 'S', 'T', 'T'}) {
        out.push_back(uint8_t(c));
    }
    putU32(out, 2);
    putU32(out, n);
    putU32(out, total);
    uint32_t offset = 16 + 16 * n;
    for (const std::string& text : texts) {
        putU64(out, stringInterner_hash(text.c_str(), text.size()));
        putU32(out, offset);
        putU32(out, uint32_t(text.size()));
        offset += uint32_t(text.size()) + 1;
    }
    for (const std::string& text : texts) {
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
    }
    return out;
}

TEST(StringTable, LooksUpTextsInPlace) {
    std::vector<uint8_t> file = tableFile({"ab", "c", "", "ab"});
    StringTable table;
    table.setData(file.data(), nullptr);
    EXPECT_EQ(table.count(), 4u);
    EXPECT_EQ(table.find(stringInterner_hash("c")), 1);
    // Duplicates: the first entry wins.
    EXPECT_EQ(table.find(stringInterner_hash("ab")), 0);
    EXPECT_EQ(table.find(0), 2);
    EXPECT_EQ(table.find(stringInterner_hash("zz")), -1);
    EXPECT_EQ(str(table.at(0)), "ab");
    EXPECT_EQ(table.at(0).data, reinterpret_cast<const char*>(file.data()) + 80);
    EXPECT_STREQ(table.cStringAt(1), "c");
    EXPECT_EQ(table.at(2).size, 0u);
    EXPECT_STREQ(table.lookupCString(stringInterner_hash("c")), "c");
    EXPECT_EQ(table.lookupCString(stringInterner_hash("zz")), nullptr);

    StringTable empty;
    EXPECT_EQ(empty.find(0), -1);
    EXPECT_EQ(empty.lookupCString(0), nullptr);
}

TEST(StringTable, ReleasesOnlyWhatItOwns) {
    RecordingAllocator recorder;
    std::vector<uint8_t> file = tableFile({"x"});
    void* first = ylAllocator_alloc(&recorder.allocator, file.size(), 4);
    memcpy(first, file.data(), file.size());
    void* second = ylAllocator_alloc(&recorder.allocator, file.size(), 4);
    memcpy(second, file.data(), file.size());
    {
        StringTable table;
        table.setData(first, &recorder.allocator);
        table.setData(first, &recorder.allocator); // the same blob is kept
        EXPECT_EQ(recorder.live.count(first), 1u);
        EXPECT_STREQ(table.cStringAt(0), "x");
        table.setData(second, &recorder.allocator);
        EXPECT_EQ(recorder.live.count(first), 0u);
        EXPECT_EQ(recorder.calls.back(), (RecordingAllocator::Call{'d', 0, 0}));
        table.dispose();
        EXPECT_TRUE(recorder.live.empty());
        EXPECT_EQ(table.blob, nullptr);

        // Without an allocator nothing is ever released.
        table.setData(file.data(), nullptr);
        table.setData(nullptr, nullptr);
    }
    EXPECT_EQ(recorder.calls.size(), 4u);
}

} // namespace
