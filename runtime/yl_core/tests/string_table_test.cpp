/*
 * Checks the string table file in both directions: StringTable looks texts up by hash inside one
 * block, and StringTableS11n writes and reads that block. Expected files come from tableFile,
 * which builds the bytes from the field layout without calling the saver, so saver and loader
 * can't share a mistake unnoticed. The rejection tests start from such a file and overwrite or cut
 * parts of it. RecordingAllocator shows which blocks were taken and released, and the fixture at
 * the end repeats loads over files on disk.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <cstdio>
#include <cstdlib>

#include "fatal_capture.h"
#include "recording_allocator.h"
#include "s11n_test_support.h"
#include "string_test_support.h"
#include "yl_core/file_stream.h"
#include "yl_core/s11n_binary.h"
#include "yl_core/string_interner.h"
#include "yl_core/string_interner_s11n.h"
#include "yl_core/string_table.h"

using namespace yorla;

namespace {

// Appends the lowest byte first whatever the host's byte order, so 0x01020304 becomes 04 03 02 01.
void putU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(value >> (8 * i)));
    }
}

// The low half goes first, which keeps the eight bytes little-endian as a whole.
void putU64(std::vector<uint8_t>& out, uint64_t value) {
    putU32(out, uint32_t(value));
    putU32(out, uint32_t(value >> 32));
}

// An "SSTT" file laid out by hand from its field table.
std::vector<uint8_t> tableFile(const std::vector<std::string>& texts) {
    std::vector<uint8_t> out;
    uint32_t n = uint32_t(texts.size());
    // The header takes 16 bytes and an entry 16 more: an 8-byte hash, a 4-byte offset and a 4-byte
    // length. Each text adds its bytes and a NUL, so {"ab", "c"} gives 16 + 32 + 3 + 2 = 53.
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
    // Offsets count from the start of the file. With the two entries of {"ab", "c"} the first text
    // is at 48 and the second, behind "ab" and its NUL, at 51.
    uint32_t offset = 16 + 16 * n;
    for (const std::string& text : texts) {
        putU64(out, stringInterner_hash(text.c_str(), text.size()));
        putU32(out, offset);
        // The stored length leaves the NUL out, while the running offset has to step over it.
        putU32(out, uint32_t(text.size()));
        offset += uint32_t(text.size()) + 1;
    }
    // The texts must follow in the order of the entries, because the offsets were summed in that
    // order.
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
    // Four entries end at 16 + 4 * 16 = 80. The pointer is that place in the file's own memory, so
    // the table hands out views, and the block must outlive them.
    EXPECT_EQ(table.at(0).data, reinterpret_cast<const char*>(file.data()) + 80);
    EXPECT_STREQ(table.cStringAt(1), "c");
    EXPECT_EQ(table.at(2).size, 0u);
    EXPECT_STREQ(table.lookupCString(stringInterner_hash("c")), "c");
    EXPECT_EQ(table.lookupCString(stringInterner_hash("zz")), nullptr);

    // A table without data treats any hash as a miss, 0 included.
    StringTable empty;
    EXPECT_EQ(empty.find(0), -1);
    EXPECT_EQ(empty.lookupCString(0), nullptr);
}

// Ownership follows the allocator passed with the blob: given one, the table releases the blob
// when it is replaced or disposed; given null, it only borrows it.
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
        // Setting the blob the table already holds must not release it, or the table would point
        // at freed memory.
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
    // Two allocations and two releases make four calls; borrowing the file and leaving the scope
    // added none.
    EXPECT_EQ(recorder.calls.size(), 4u);
}

std::string asString(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string savedTable(const StringInterner& interner) {
    RecordingSink sink;
    StringTableS11n::save(sink, interner);
    return sink.bytes;
}

TEST(StringTableS11n, SavesTheFileByteForByte) {
    StringInterner empty;
    EXPECT_EQ(savedTable(empty), asString(tableFile({})));
    EXPECT_EQ(savedTable(empty).size(), 16u);

    StringInterner two;
    two.intern("ab");
    two.intern("c");
    std::string file = savedTable(two);
    EXPECT_EQ(file, asString(tableFile({"ab", "c"})));
    ASSERT_EQ(file.size(), 53u);
    // The explicit count of 5 is needed because the constructor would otherwise stop at the NUL
    // after "ab".
    EXPECT_EQ(file.substr(48), std::string("ab\0c\0", 5));

    // A released entry holds the empty text.
    StringInterner holed;
    for (const char* text : {"ab", "gone", "c"}) {
        holed.intern(text);
    }
    // Entry 1 keeps its slot in the file, so "c" stays at index 2. The slot gets the hash of the
    // empty text, length 0 and a lone NUL.
    holed.unintern(1);
    EXPECT_EQ(savedTable(holed), asString(tableFile({"ab", "", "c"})));
}

TEST(StringTableS11n, LoadsIntoOneBlock) {
    RecordingAllocator recorder;
    StringTable table;
    {
        // Bytes after the file stay unread.
        BytesSource source(asString(tableFile({"ab", "c"})) + "after");
        StringTableS11n::load(source, table, &recorder.allocator);
        // The loader takes the 53 bytes that the header gives as total and leaves the rest for the
        // next reader.
        EXPECT_EQ(source.position, 53);
    }
    // Header, entries and texts share a single allocation of exactly the file's size.
    EXPECT_EQ(recorder.calls, (std::vector<RecordingAllocator::Call>{{'a', 53, 0}}));
    EXPECT_EQ(recorder.lastAlignment, 4u);
    EXPECT_EQ(table.count(), 2u);
    EXPECT_EQ(str(table.at(table.find(stringInterner_hash("ab")))), "ab");
    EXPECT_STREQ(table.lookupCString(stringInterner_hash("c")), "c");
    EXPECT_EQ(table.find(stringInterner_hash("abc")), -1);

    // Loading again releases the first block.
    BytesSource empty(asString(tableFile({})));
    StringTableS11n::load(empty, table, &recorder.allocator);
    // The live block is now the 16-byte file without entries.
    EXPECT_EQ(recorder.live.size(), 1u);
    EXPECT_EQ(table.find(0), -1);
    EXPECT_EQ(table.lookupCString(stringInterner_hash("c")), nullptr);
}

// Overwrites four bytes in the host's byte order, which on a little-endian host matches putU32.
// The vector doesn't grow, so offset + 4 must stay within the file.
void putAt(std::vector<uint8_t>& file, size_t offset, uint32_t value) {
    memcpy(file.data() + offset, &value, 4);
}

TEST(StringTableS11n, RejectsFilesThatLeaveTheirBlock) {
    // tableFile({"ab", "c"}): entries at 16 and 32 (offset +8, length +12), texts at 48.
    struct Case {
        const char* label;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"magic TTSS", 0, 0x53535454},
        {"version 1", 4, 1},
        {"version 3", 4, 3},
        {"total 8", 12, 8},
        {"total 47", 12, 47},
        {"offset past total", 40, 200},
        {"offset into the entries", 24, 20},
        {"length past total", 44, 100},
        {"length up to the end", 44, 2},
        {"missing NUL", 48, 0x00786261}, // "abx"
    };
    // Each row rewrites four bytes of a valid 53-byte file. A total of 8 cannot hold the header,
    // and 47 ends one byte short of the entries. Length 2 for the text at 51 reaches 53, so its
    // NUL would lie outside the file. Writing "abx" puts an x where the NUL of "ab" belongs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> file = tableFile({"ab", "c"});
        putAt(file, c.at, c.value);
        EXPECT_DATA_ERROR(
            {
                BytesSource source(asString(file));
                StringTable table;
                StringTableS11n::load(source, table, nullptr);
            },
            "Invalid string table file");
    }
    // 1000 entries claimed in a 16-byte file: refused before anything is allocated.
    std::vector<uint8_t> header = tableFile({});
    // The count is at offset 8. 1000 entries would need 16 + 16000 bytes, while the total still
    // says 16.
    putAt(header, 8, 1000);
    RecordingAllocator recorder;
    EXPECT_DATA_ERROR(
        {
            BytesSource source(asString(header));
            StringTable table;
            StringTableS11n::load(source, table, &recorder.allocator);
        },
        "Invalid string table file");
    EXPECT_TRUE(recorder.calls.empty());
}

// A scratch directory for files written by the tests.
class StringTableFiles : public testing::Test {
protected:
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array and not a pointer to a literal.
    void SetUp() override {
        char pattern[] = "/tmp/yl_string_table_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        std::string command = "rm -rf '" + m_dir + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }
    std::string path(const char* name) const { return m_dir + "/" + name; }

    std::string m_dir;
};

TEST_F(StringTableFiles, TruncatedFileIsAReadError) {
    // 40 bytes keep the header whole but cut the second entry in half. The total still says 53, so
    // this is a read error and not an invalid file.
    std::string file = asString(tableFile({"ab", "c"})).substr(0, 40);
    std::string truncated = path("truncated.l10n");
    FILE* out = fopen(truncated.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fwrite(file.data(), 1, file.size(), out);
    // Closing flushes the buffered bytes, so they are in the file before the source opens it.
    fclose(out);
    EXPECT_DATA_ERROR(
        {
            BytesSource source(file);
            StringTable table;
            StringTableS11n::load(source, table, nullptr);
        },
        "Read error");
    EXPECT_DATA_ERROR(
        {
            FileSource source(truncated.c_str());
            StringTable table;
            StringTableS11n::load(source, table, nullptr);
        },
        "Read error");
    // A total of 2 GB over a 40-byte file is refused before the block is
    // reserved (the allocator here fails every request).
    std::vector<uint8_t> huge = tableFile({"ab", "c"});
    putAt(huge, 12, 0x7ffffff0);
    huge.resize(40);
    EXPECT_DATA_ERROR(
        {
            RecordingAllocator failing;
            failing.failing = true;
            BytesSource source(asString(huge));
            StringTable table;
            StringTableS11n::load(source, table, &failing.allocator);
        },
        "Read error");
}

TEST_F(StringTableFiles, SavedFilesReadBackFromDisk) {
    StringInterner interner;
    for (const char* text : {"start", "options", "quit"}) {
        interner.intern(text);
    }
    std::string tablePath = path("assets.l10n");
    std::string chunkPath = path("names.bin");
    BinaryS11nToken token;
    {
        // The sinks have their own block so that both are destroyed before a source opens the
        // files.
        FileSink sink(tablePath.c_str(), FileSink::Write);
        StringTableS11n::save(sink, interner);
        FileSink chunk(chunkPath.c_str(), FileSink::Write);
        StringInternerS11n::save(chunk, token, interner);
    }
    for (int mapped = 0; mapped < 2; ++mapped) {
        SCOPED_TRACE(mapped ? "mapped" : "file");
        StringTable table;
        StringInterner loaded;
        if (mapped) {
            MemoryMappedSource source(tablePath.c_str(), 0);
            StringTableS11n::load(source, table, nullptr);
            MemoryMappedSource chunk(chunkPath.c_str(), 0);
            StringInternerS11n::load(chunk, token, loaded);
        } else {
            FileSource source(tablePath.c_str());
            StringTableS11n::load(source, table, nullptr);
            FileSource chunk(chunkPath.c_str());
            StringInternerS11n::load(chunk, token, loaded);
        }
        // The sources are out of scope by now, the mapping included, so the loaded texts must not
        // depend on them.
        ASSERT_EQ(table.count(), 3u);
        ASSERT_EQ(loaded.count(), 3u);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_STREQ(table.lookupCString(stringInterner_hash(interner.at(i))), interner.at(i));
            EXPECT_STREQ(loaded.at(i), interner.at(i));
        }
    }
}

} // namespace
