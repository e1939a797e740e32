/*
 * Checks what reaches a log handler, or standard error when none is set, for messages of various
 * lengths. Most writes go through one shared sink, whose handler appends to a vector local to the
 * test. Each test that sets the handler clears it before that vector goes away, which also leaves
 * the sink as the standard error test needs it.
 */
#include "log/yl_platform_log.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<YlPlatformLogLevel, std::string>>;

// Copies the text: the pointer is good only during the call, as the writer frees its message
// afterwards.
void record(YlPlatformLogLevel level, const char* text, void* userData) {
    static_cast<Entries*>(userData)->emplace_back(level, text);
}

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments against the format.
void deliver(YlPlatformLogFn fn, void* userData, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

void deliver(YlPlatformLogFn fn, void* userData, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ylPlatformLog_deliverV(fn, userData, "caller", YlPlatformLogLevel::info, format, args);
    va_end(args);
}

YlPlatformLogSink s_sink("unit");

TEST(PlatformLog, TheHandlerGetsTheLevelAndTheFormattedText) {
    Entries entries;
    ylPlatformLog_setHandler(&s_sink, record, &entries);
    ylPlatformLog_write(&s_sink, YlPlatformLogLevel::info, "%d files in %s", 3, "/tmp");
    ylPlatformLog_write(&s_sink, YlPlatformLogLevel::warning, "plain");
    ylPlatformLog_write(&s_sink, YlPlatformLogLevel::error, "%s", "");
    ylPlatformLog_setHandler(&s_sink, nullptr, nullptr);
    const Entries expected = {{YlPlatformLogLevel::info, "3 files in /tmp"},
                              {YlPlatformLogLevel::warning, "plain"},
                              {YlPlatformLogLevel::error, ""}};
    EXPECT_EQ(entries, expected);
}

// A message naming long paths is whole, past the stack's room too; only one
// past the most (12287 bytes) is cut, before the word it would split, and
// says how much it cut.
TEST(PlatformLog, LongTextIsWholeUpToTheMostThenCutBeforeAWord) {
    const std::string path = "/" + std::string(4094, 'p');
    const std::string longest(12287, 'x');
    const std::string words = path + " " + path + " " + path + " " + path;
    // The lengths sit at the edges: 1023 bytes are the most that fit the stack's 1024 with the
    // terminator, 1024 the first to need the heap, 12287 the most kept whole.
    const std::vector<std::string> whole = {std::string(1023, 'x'), std::string(1024, 'x'),
                                            "cannot open " + path + " or " + path, longest};
    Entries entries;
    ylPlatformLog_setHandler(&s_sink, record, &entries);
    for (const std::string& text : whole) {
        ylPlatformLog_write(&s_sink, YlPlatformLogLevel::info, "%s", text.c_str());
    }
    // 12288 bytes, one too many. Room is set aside for a 24-byte marker naming the full length, so
    // the cut falls at 12287 - 24 = 12263 and leaves 25 bytes out.
    ylPlatformLog_write(&s_sink, YlPlatformLogLevel::info, "%s", (longest + "y").c_str());
    ylPlatformLog_write(&s_sink, YlPlatformLogLevel::info, "%s", words.c_str());
    ylPlatformLog_setHandler(&s_sink, nullptr, nullptr);
    // Stops the test here on a wrong count, as the checks below index the entries.
    ASSERT_EQ(entries.size(), whole.size() + 2);
    for (size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(entries[i].second, whole[i]) << i;
    }
    // No blank: cut where the marker fits.
    EXPECT_EQ(entries[whole.size()].second, std::string(12263, 'x') + " [cut: 25 more bytes]");
    // With the marker, two whole paths fit: the third is left out at the
    // blank before it, not cut inside.
    const size_t kept = 2 * path.size() + 1;
    // Of 16383 bytes the first 8191 stay (4095 + 1 + 4095), so the marker says 8192.
    EXPECT_EQ(entries[whole.size() + 1].second,
              words.substr(0, kept) + " [cut: " + std::to_string(words.size() - kept) + " more bytes]");
}

TEST(PlatformLog, WithoutAHandlerTextGoesToStandardErrorUnderItsSource) {
    testing::internal::CaptureStderr();
    ylPlatformLog_write(&s_sink, YlPlatformLogLevel::warning, "disk %s", "full");
    ylPlatformLog_write(&s_sink, YlPlatformLogLevel::error, "gone");
    deliver(nullptr, nullptr, "%d", 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[warning] unit: disk full\n[error] unit: gone\n[info] caller: 7\n");

    // Reading the capture above ended it, so a new one is started to show that a given handler
    // keeps standard error silent.
    Entries entries;
    testing::internal::CaptureStderr();
    deliver(record, &entries, "to %s", "the caller's handler");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(entries, (Entries{{YlPlatformLogLevel::info, "to the caller's handler"}}));
}

} // namespace
