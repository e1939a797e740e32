/*
 * Checks that loading a text removes its carriage returns, from memory and from files, into an
 * allocated block or a string. The helpers loadBlock and loadString each do one load and check the
 * terminator, so the tests can compare contents, and withoutCarriageReturns builds the expected
 * text byte by byte. The large sample is longer than a read chunk, so the removal has to hold
 * across chunk borders.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <string>
#include <vector>

#include "recording_allocator.h"
#include "stream_test_support.h"
#include "yl_core/file_stream.h"
#include "yl_core/text_file.h"

using namespace yorla;

namespace {

std::string withoutCarriageReturns(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != '\r') {
            out += c;
        }
    }
    return out;
}

// 40000 bytes with carriage returns all over, one at 16383 right before the
// line feed at 16384, where the first read chunk ends.
std::string crowdedText() {
    std::string text;
    for (int i = 0; text.size() < 40000; ++i) {
        // Three rounds add 3 + 7 + 6 = 16 bytes, three of them carriage returns, which makes 7500
        // returns in 40000 bytes.
        text += (i % 3 == 0) ? "\r\r" : (i % 3 == 1) ? "line\r\n" : "words";
        text += char('a' + i % 26);
    }
    text.resize(40000);
    text[16382] = 'x';
    text[16383] = '\r';
    text[16384] = '\n';
    return text;
}

std::string loadBlock(ByteSource& source) {
    RecordingAllocator allocator;
    uint64_t length = 0;
    // The block is reserved for the whole source plus a NUL. It has to be freed with that size,
    // although the text left in it may be shorter.
    const uint64_t size = uint64_t(source.size());
    char* text = TextFile::loadToString(source, &allocator.allocator, length);
    EXPECT_EQ(16u, allocator.lastAlignment);
    EXPECT_EQ(size + 1, allocator.calls.at(0).size);
    EXPECT_EQ(0, text[length]);
    std::string result(text, length);
    ylAllocator_freeSize(&allocator.allocator, text, size + 1);
    return result;
}

std::string loadString(ByteSource& source) {
    DynString text;
    TextFile::loadToString(source, text);
    EXPECT_EQ(0, text.data[text.length]);
    return std::string(text.data, text.length);
}

class TextFileTest : public StreamFiles {};

TEST_F(TextFileTest, CarriageReturnsAreRemovedAcrossChunks) {
    const std::string text = crowdedText();
    const std::string expected = withoutCarriageReturns(text);
    // 40000 - 7500 leaves 32500 bytes; the limit makes sure that the sample really holds many
    // returns.
    ASSERT_LT(expected.size(), 36000u);
    const std::string file = path("crowded");
    writeFile(file, text.data(), text.size());

    BufferedSource memory(text.data(), int64_t(text.size()));
    EXPECT_EQ(expected, loadBlock(memory));
    EXPECT_EQ(int64_t(text.size()), memory.position);
    // The first load read to the end, so the source has to go back to the start.
    memory.seek(0);
    EXPECT_EQ(expected, loadString(memory));

    FileSource fileSource(file.c_str());
    EXPECT_EQ(expected, loadBlock(fileSource));
    FileSource again(file.c_str());
    EXPECT_EQ(expected, loadString(again));
    BufferedFileSource buffered(file.c_str());
    EXPECT_EQ(expected, loadString(buffered));
}

TEST_F(TextFileTest, SmallTexts) {
    // Returns go even when no line feed follows directly, so both vanish here.
    const std::string bytes = "a\r\r\nb";
    BufferedSource source(bytes.data(), int64_t(bytes.size()));
    EXPECT_EQ("a\nb", loadBlock(source));

    BufferedSource empty(bytes.data(), int64_t(0));
    EXPECT_EQ("", loadBlock(empty));

    BufferedSource second(bytes.data(), int64_t(bytes.size()));
    DynString text("before:");
    TextFile::loadToString(second, text);
    EXPECT_EQ(std::string("before:a\nb"), std::string(text.data, text.length)) << "appended behind";
}

TEST_F(TextFileTest, LinesPointIntoTheText) {
    const std::string bytes = "one\r\ntwo\n\nthree\r";
    BufferedSource source(bytes.data(), int64_t(bytes.size()));
    DynString text;
    DynArray<StringView> lines;
    // The lines are views, so text must stay alive and unchanged while they are used.
    TextFile::loadToStringArray(source, text, lines);
    std::vector<std::string> got;
    for (uint32_t i = 0; i < lines.count(); ++i) {
        // The upper bound is included because an empty last line could start right at the end.
        EXPECT_TRUE(lines[i].data >= text.data && lines[i].data <= text.data + text.length);
        got.push_back(std::string(lines[i].data, lines[i].size));
    }
    EXPECT_EQ(std::vector<std::string>({"one", "two", "", "three"}), got);
}

TEST_F(TextFileTest, AFileThatShrankGivesWhatItStillHolds) {
    const std::string file = path("shrinking");
    const std::string text = crowdedText();
    writeFile(file, text.data(), text.size());
    FileSource source(file.c_str());
    // The cut comes after opening, so the file ends earlier than its size at opening, 40000,
    // suggests. The load must return the text up to there and not fail.
    ASSERT_EQ(0, truncate(file.c_str(), 20000));
    EXPECT_EQ(withoutCarriageReturns(text.substr(0, 20000)), loadString(source));
    FileSource block(file.c_str());
    ASSERT_EQ(0, truncate(file.c_str(), 100));
    EXPECT_EQ(withoutCarriageReturns(text.substr(0, 100)), loadBlock(block));
}

TEST(TextFileFailureTest, NegativeSizeStops) {
    NegativeSize source;
    // Both forms of the load refuse a negative size with the same message.
    EXPECT_FATAL_EXACT(
        {
            uint64_t length = 0;
            TextFile::loadToString(source, nullptr, length);
        },
        "File too large for buffer on this platform");
    EXPECT_FATAL_EXACT(
        {
            DynString text;
            TextFile::loadToString(source, text);
        },
        "File too large for buffer on this platform");
}

} // namespace
