#include "log/yl_platform_log.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<YlPlatformLogLevel, std::string>>;

void record(YlPlatformLogLevel level, const char* text, void* userData) {
    static_cast<Entries*>(userData)->emplace_back(level, text);
}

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

TEST(PlatformLog, LongTextIsCutTo1023Bytes) {
    const struct {
        size_t written;
        size_t kept;
    } cases[] = {{1022, 1022}, {1023, 1023}, {1024, 1023}, {5000, 1023}};
    Entries entries;
    ylPlatformLog_setHandler(&s_sink, record, &entries);
    for (const auto& c : cases) {
        ylPlatformLog_write(&s_sink, YlPlatformLogLevel::info, "%s", std::string(c.written, 'x').c_str());
    }
    ylPlatformLog_setHandler(&s_sink, nullptr, nullptr);
    ASSERT_EQ(entries.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(entries[i].second, std::string(cases[i].kept, 'x')) << cases[i].written;
    }
}

TEST(PlatformLog, WithoutAHandlerTextGoesToStandardErrorUnderItsSource) {
    testing::internal::CaptureStderr();
    ylPlatformLog_write(&s_sink, YlPlatformLogLevel::warning, "disk %s", "full");
    ylPlatformLog_write(&s_sink, YlPlatformLogLevel::error, "gone");
    deliver(nullptr, nullptr, "%d", 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[warning] unit: disk full\n[error] unit: gone\n[info] caller: 7\n");

    Entries entries;
    testing::internal::CaptureStderr();
    deliver(record, &entries, "to %s", "the caller's handler");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(entries, (Entries{{YlPlatformLogLevel::info, "to the caller's handler"}}));
}

} // namespace
