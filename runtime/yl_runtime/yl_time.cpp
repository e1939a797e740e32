/*
 * Serves monotonic ticks, converts them to microseconds and milliseconds, and formats local
 * calendar time. Tick readings count from the origin that ylTime_init captures; before that call
 * the origin is zero, so they carry the monotonic clock's own value. The conversions share one
 * timebase and the frequency derived from it, so both must change together. Replaceable clock
 * pointers feed the tick and calendar readers.
 */
#include "yl_runtime/yl_time.h"

#include <cerrno>
#include <cstring>

#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"

static const char k_sourceFile[] = "runtime/yl_runtime/yl_time";

struct YlTimebase {
    uint32_t numerator;
    uint32_t denominator;
};

// The monotonic clock counts nanoseconds, so the platform's timebase is 1/1.
// It is set here as well so conversions are sound before the runtime starts.
static YlTimebase s_machBaseInfo = {1, 1};
static uint64_t s_startMach;
static int64_t s_machFrequency = 1000000000;
static YlCalendarClock s_calendarClock = time;
static YlTickClock s_tickClock = nullptr;

static uint64_t readMonotonic() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

// Inverts the timebase: ticks per second are 1e9 * d / n. With 125/3 that is 3 * 1e9 / 125 =
// 24000000. Taking quotient and remainder separately keeps the intermediate products small.
static void computeFrequency() {
    uint64_t n = s_machBaseInfo.numerator;
    uint64_t d = s_machBaseInfo.denominator;
    s_machFrequency = static_cast<int64_t>((d / n) * 1000000000ull + ((d % n) * 1000000000ull) / n);
}

void ylTime_init() {
    timespec resolution;
    if (clock_getres(CLOCK_MONOTONIC, &resolution) != 0) {
        ylErr_callFatalHandler("", 0, "Could not read timebase info");
    }
    s_machBaseInfo = {1, 1};
    // A repeated call keeps the first origin, so ticks already handed out stay comparable. The
    // timebase, by contrast, goes back to 1/1 each time.
    if (s_startMach == 0) {
        s_startMach = readMonotonic();
    }
    computeFrequency();
}

void ylTime_shut() {}

int64_t ylTime_clocks() {
    if (s_tickClock) {
        return s_tickClock();
    }
    return static_cast<int64_t>(readMonotonic() - s_startMach);
}

int64_t ylTime_clockFrequency() {
    return s_machFrequency;
}

int64_t ylTime_microsFromClocks(int64_t ticks) {
    int64_t n = s_machBaseInfo.numerator;
    int64_t d = s_machBaseInfo.denominator;
    // Whole multiples of d are scaled first, so the full ticks * n product is never formed. At
    // 125/3, 24 ticks give 8 * 125 = 1000 ns, or 1 microsecond.
    int64_t nanos = (ticks / d) * n + ((ticks % d) * n) / d;
    return nanos / 1000;
}

int64_t ylTime_deltaMillis(int64_t later, int64_t earlier) {
    int64_t delta = later - earlier;
    if (delta < 0) {
        return 0;
    }
    int64_t f = s_machFrequency;
    // At 24000000 ticks per second, a delta of 36000000 gives 1000 + 500 = 1500.
    return (delta / f) * 1000 + ((delta % f) * 1000) / f;
}

int ylTime_local(time_t time, struct tm* out) {
    errno = 0;
    if (localtime_r(&time, out)) {
        return 0;
    }
    // A failure must never read as success, even where errno was not set.
    return errno ? errno : EOVERFLOW;
}

// Copies text into a buffer of size bytes, cut before a character that would not fit.
static int copyCut(char* buffer, int size, const char* text) {
    int length = static_cast<int>(strlen(text));
    if (length >= size) {
        length = size - 1;
        // text[length] is the first byte dropped. While it is a UTF-8 continuation byte the cut
        // would split a character, so it moves back to that character's lead byte. The size must
        // be at least 1.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    memcpy(buffer, text, static_cast<size_t>(length));
    buffer[length] = 0;
    return length;
}

// On failure the buffer holds an empty string and the result is 0, so callers can always print it.
static int formatLocal(char* buffer, int size, time_t time, const char* format) {
    struct tm local;
    int error = ylTime_local(time, &local);
    if (error != 0) {
        char text[128];
        ylErr_str(error, text, sizeof(text));
        ylLog_formatTrace(0, YL_LOG_ERROR, k_sourceFile, __LINE__, "time: %s", text);
        buffer[0] = 0;
        return 0;
    }
    size_t written = strftime(buffer, static_cast<size_t>(size), format, &local);
    if (written == 0) {
        // strftime leaves the buffer undefined when the text does not fit.
        buffer[0] = 0;
    }
    return static_cast<int>(written);
}

int ylTime_toString(char* buffer, int size) {
    time_t now = s_calendarClock(nullptr);
    if (now == static_cast<time_t>(-1)) {
        return copyCut(buffer, size, "<time failed>");
    }
    return formatLocal(buffer, size, now, "%c");
}

int ylTime_toStringFormat(char* buffer, int size, time_t time, const char* format) {
    return formatLocal(buffer, size, time, format);
}

void time_setTimebase(uint32_t numerator, uint32_t denominator) {
    // A zero on either side would become a divisor in the conversions, so the old timebase stays.
    if (numerator == 0 || denominator == 0) {
        return;
    }
    s_machBaseInfo = {numerator, denominator};
    computeFrequency();
}

void time_setCalendarClock(YlCalendarClock clock) {
    // The pointer is never null, which lets ylTime_toString call it unchecked.
    s_calendarClock = clock ? clock : time;
}

void time_setTickClock(YlTickClock clock) {
    s_tickClock = clock;
}
