/*
 * Checks the record lines in three ways: the exact text written, a trip through formatEvent and
 * parseEvents and back, and the refusal of malformed lines. The helpers finger and key build the
 * records the first two tests write.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "e2e_records.h"

namespace {

using e2e::EventRecord;

// The key stays at its default of 0. It is not written to a finger's line, yet the round trip can
// still compare it, since the reader starts from the same default.
EventRecord finger(int32_t world, int64_t frame, bool down, float x, float y) {
    EventRecord r;
    r.world = world;
    r.frame = frame;
    r.kind = down ? EventRecord::fingerDown : EventRecord::fingerUp;
    r.x = x;
    r.y = y;
    return r;
}

EventRecord key(int32_t world, int64_t frame, bool down, uint32_t code) {
    EventRecord r;
    r.world = world;
    r.frame = frame;
    r.kind = down ? EventRecord::keyDown : EventRecord::keyUp;
    r.key = code;
    return r;
}

TEST(E2eRecords, LinesAreWrittenAsDocumented) {
    EXPECT_EQ(e2e::formatEvent(finger(0, 12, true, 320.0f, 180.5f)), "0 12 finger down 320 180.5");
    EXPECT_EQ(e2e::formatEvent(finger(-1, 3, false, -2.25f, 0.0f)), "-1 3 finger up -2.25 0");
    EXPECT_EQ(e2e::formatEvent(key(91, 0, true, 110)), "91 0 key down 110");
    EXPECT_EQ(e2e::formatEvent(key(5, 7, false, 4294967295u)), "5 7 key up 4294967295");
    EXPECT_EQ(e2e::formatChecksum(0, 41, 0x0000beefu), "0 41 0000beef");
    EXPECT_EQ(e2e::formatChecksum(93, 0, 0xffffffffu), "93 0 ffffffff");
}

// A replay sends the very point recorded: every bit of the float comes back.
TEST(E2eRecords, EventsComeBackExactly) {
    // These values lose bits when written with too few digits: 0.1f needs 0.100000001 to come
    // back. Each is also sent negated as y, so both signs of zero take part.
    const float awkward[] = {0.1f, 1.0f / 3.0f, 1e-7f, 123456.789f, 16777217.0f, -0.0f, 3.4028235e38f};
    std::vector<EventRecord> written;
    std::string text;
    for (float v : awkward) {
        written.push_back(finger(2, 100, true, v, -v));
        text += e2e::formatEvent(written.back()) + "\n";
    }
    written.push_back(key(3, 9, false, 282));
    // The extra newline makes a blank line, and the last event has no newline after it; the reader
    // must cope with both.
    text += "\n" + e2e::formatEvent(written.back());
    std::vector<EventRecord> read;
    std::string error;
    ASSERT_TRUE(e2e::parseEvents(text, &read, &error)) << error;
    ASSERT_EQ(read.size(), written.size());
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].world, written[i].world);
        EXPECT_EQ(read[i].frame, written[i].frame);
        EXPECT_EQ(read[i].kind, written[i].kind);
        // The bytes are compared because == takes -0.0f and 0.0f as equal and would miss a lost
        // sign.
        EXPECT_EQ(memcmp(&read[i].x, &written[i].x, sizeof(float)), 0) << i;
        EXPECT_EQ(memcmp(&read[i].y, &written[i].y, sizeof(float)), 0) << i;
        EXPECT_EQ(read[i].key, written[i].key);
    }
}

TEST(E2eRecords, BadLinesAreRefusedWithTheirNumber) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"0 1 finger down 1", "line 1: not an event"},
        {"0 1 finger down 1 2 3", "line 1: not an event"},
        {"0 1 finger sideways 1 2", "line 1: not an event"},
        {"0 1 mouse down 1 2", "line 1: not an event"},
        {"0 1 key down -5", "line 1: not an event"},
        {"0 1 key down 5x", "line 1: not an event"},
        {"0 -1 key down 5", "line 1: not an event"},
        {"-2 1 key down 5", "line 1: not an event"},
        {"0 1 finger up inf 2", "line 1: not an event"},
        {"0 1 key up 1\n\n0 x key up 1", "line 3: not an event: '0 x key up 1'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<EventRecord> read;
        std::string error;
        EXPECT_FALSE(e2e::parseEvents(c.text, &read, &error));
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; the message goes on with the refused line.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

} // namespace
