/*
 * Exercises tick conversion, the running clock and the text formatting of times. Deterministic
 * results come from replacing process-wide inputs: the timebase, the tick clock and the calendar
 * clock. Each replacement must be undone before the next test, which the two fixtures do in
 * TearDown and the tick clock test does in its own body. Parameter tables drive the conversion and
 * failure-text cases, while the remaining tests call the clock and formatting functions directly.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "log_test_support.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_time.h"

namespace {

// Conversions under a chosen timebase; the platform's 1/1 comes back afterwards.
class TimeTimebase : public testing::Test {
protected:
    void TearDown() override { time_setTimebase(1, 1); }
};

// One row of expectations: the timebase ratio gives nanoseconds per tick, so frequency is 1e9 *
// denominator / numerator. For 125/3 that is 24000000 ticks a second.
struct TimebaseCase {
    uint32_t numerator;
    uint32_t denominator;
    int64_t frequency;
    int64_t ticks;
    int64_t micros;
    int64_t millis;
};

// Adds the parameter interface to the existing fixture instead of deriving from TestWithParam, so
// the timebase reset still runs after each row.
class TimeConversion : public TimeTimebase, public testing::WithParamInterface<TimebaseCase> {};

TEST_P(TimeConversion, SplitsDivisionsWithoutFloatingPoint) {
    const TimebaseCase& c = GetParam();
    time_setTimebase(c.numerator, c.denominator);
    EXPECT_EQ(ylTime_clockFrequency(), c.frequency);
    EXPECT_EQ(ylTime_microsFromClocks(c.ticks), c.micros);
    // The later reading comes first. Shifting both readings by 1000 shows that only their
    // difference counts.
    EXPECT_EQ(ylTime_deltaMillis(c.ticks + 1000, 1000), c.millis);
}

// Results truncate: 1999 ticks of 1 ns are 1 microsecond and 0 milliseconds. In the last row, a
// century of ticks is about 7.57e16, and multiplying that by 125 first would pass INT64_MAX.
INSTANTIATE_TEST_SUITE_P(Table, TimeConversion,
                         testing::Values(TimebaseCase{125, 3, 24000000, 24000000, 1000000, 1000},
                                         TimebaseCase{1, 1, 1000000000, 1999, 1, 0},
                                         TimebaseCase{1, 1, 1000000000, 1999999999, 1999999, 1999},
                                         // Products that would overflow 64 bits if not split.
                                         TimebaseCase{1, 1, 1000000000, INT64_MAX / 2, INT64_MAX / 2 / 1000,
                                                      INT64_MAX / 2 / 1000000},
                                         TimebaseCase{125, 3, 24000000, 24000000LL * 86400 * 365 * 100,
                                                      1000000LL * 86400 * 365 * 100,
                                                      1000LL * 86400 * 365 * 100}));

// Relies on the 1/1 timebase, where a millisecond is 1000000 ticks. A start later than the end is
// clamped to 0.
TEST_F(TimeTimebase, DeltaIsNeverNegative) {
    EXPECT_EQ(ylTime_deltaMillis(100, 5000000), 0);
    EXPECT_EQ(ylTime_deltaMillis(-1, 0), 0);
    EXPECT_EQ(ylTime_deltaMillis(5000000, 5000000), 0);
    EXPECT_EQ(ylTime_deltaMillis(5000000, 4000000), 1);
}

TEST(TimeClock, CountsFromStartAndASecondInitKeepsTheStart) {
    ylTime_init();
    int64_t before = ylTime_clocks();
    EXPECT_GE(before, 0);
    ylTime_init(); // a restart would bring the count back near 0
    int64_t after = ylTime_clocks();
    EXPECT_GE(after, before);
    ylTime_shut();
    EXPECT_EQ(ylTime_clockFrequency(), 1000000000);
}

int64_t fixedTicks() {
    return 12345;
}

TEST(TimeClock, ATickClockReplacesTheMonotonicOneUntilCleared) {
    time_setTickClock(fixedTicks);
    EXPECT_EQ(ylTime_clocks(), 12345);
    EXPECT_EQ(ylTime_clocks(), 12345);
    time_setTickClock(nullptr);
    // With the stub gone, the reading must move by itself. The loop ends only once two readings
    // differ, so a clock that stayed frozen would hang here.
    int64_t first = ylTime_clocks();
    while (ylTime_clocks() == first) {
    }
    EXPECT_NE(ylTime_clocks(), 12345);
}

// Returns the value with which the standard time() reports failure.
time_t failingClock(time_t*) {
    return static_cast<time_t>(-1);
}

struct FailedTimeCase {
    int size;
    const char* expected;
};

class TimeToStringFailure : public testing::TestWithParam<FailedTimeCase> {
protected:
    void TearDown() override { time_setCalendarClock(nullptr); }
};

TEST_P(TimeToStringFailure, WritesWhatFitsOfTheFailureText) {
    time_setCalendarClock(failingClock);
    char buffer[64];
    // Filling with a nonzero byte makes a missing terminator show up in the string comparison.
    memset(buffer, '#', sizeof(buffer));
    int written = ylTime_toString(buffer, GetParam().size);
    EXPECT_STREQ(buffer, GetParam().expected);
    EXPECT_EQ(written, static_cast<int>(strlen(GetParam().expected)));
}

// The full text has 13 characters, so 14 bytes is the smallest size that holds it with its
// terminator. Size 8 leaves room for 7 characters, and size 1 for the terminator alone.
INSTANTIATE_TEST_SUITE_P(Table, TimeToStringFailure,
                         testing::Values(FailedTimeCase{64, "<time failed>"},
                                         FailedTimeCase{14, "<time failed>"},
                                         FailedTimeCase{13, "<time failed"}, FailedTimeCase{8, "<time f"},
                                         FailedTimeCase{1, ""}));

TEST(TimeToString, FormatsTheCurrentLocalTime) {
    char buffer[128];
    int written = ylTime_toString(buffer, sizeof(buffer));
    EXPECT_GT(written, 0);
    EXPECT_EQ(written, static_cast<int>(strlen(buffer)));
}

TEST(TimeToString, FormatsAGivenTime) {
    // 1e9 seconds is 9 September 2001 in every time zone.
    char buffer[32];
    EXPECT_EQ(ylTime_toStringFormat(buffer, sizeof(buffer), 1000000000, "%Y-%m"), 7);
    EXPECT_STREQ(buffer, "2001-09");
    // A text that does not fit gives 0 and an empty buffer, never stale bytes.
    EXPECT_EQ(ylTime_toStringFormat(buffer, 4, 1000000000, "%Y-%m"), 0);
    EXPECT_STREQ(buffer, "");
}

TEST(TimeToString, UnconvertibleTimeLogsAndGivesEmptyText) {
    RecordingSlot slot(0);
    struct tm local;
    EXPECT_EQ(ylTime_local(1000000000, &local), 0);
    // tm_year counts from 1900, so 101 means 2001.
    EXPECT_EQ(local.tm_year, 101);
    // The year for this many seconds is far beyond what the int tm_year can hold.
    EXPECT_EQ(ylTime_local(LLONG_MAX, &local), EOVERFLOW);

    char buffer[32] = "stale";
    EXPECT_EQ(ylTime_toStringFormat(buffer, sizeof(buffer), LLONG_MAX, "%Y"), 0);
    EXPECT_STREQ(buffer, "");
    std::vector<RecordedEntry> got = slot.recorder.entries();
    // Two conversions have failed since the recorder was set up, yet just one entry is expected.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].level, YL_LOG_ERROR);
    EXPECT_EQ(got[0].file, "runtime/yl_runtime/yl_time");
    char text[128];
    ylErr_str(EOVERFLOW, text, sizeof(text));
    EXPECT_EQ(got[0].message, std::string("time: ") + text);
}

} // namespace
