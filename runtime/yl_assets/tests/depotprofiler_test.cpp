#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "recording_depot.h"
#include "yl_assets/depotprofiler.h"
#include "yl_assets/memorydepot.h"
#include "yl_core/tests/fatal_capture.h"
#include "yl_runtime/yl_time.h"

using namespace yorla;

namespace {

// Every call waits until the clock has moved on, so a timed call always
// takes at least one tick.
class TickingDepot : public RecordingDepot {
public:
    using RecordingDepot::RecordingDepot;

    AssetHandle openAsset(AssetID id) override { return tick(), RecordingDepot::openAsset(id); }
    void closeAsset(AssetHandle handle) override { tick(), RecordingDepot::closeAsset(handle); }
    uint64_t readFromAsset(AssetHandle handle, uint64_t n, void* destination) override {
        return tick(), RecordingDepot::readFromAsset(handle, n, destination);
    }
    uint64_t getAssetSize(AssetHandle handle) const override {
        return tick(), RecordingDepot::getAssetSize(handle);
    }
    void seekInAsset(AssetHandle handle, int64_t position) override {
        tick(), RecordingDepot::seekInAsset(handle, position);
    }
    const void* getBlockPtr(AssetHandle handle, int64_t position, uint64_t* n) override {
        return tick(), RecordingDepot::getBlockPtr(handle, position, n);
    }

private:
    static void tick() {
        int64_t start = ylTime_clocks();
        while (ylTime_clocks() == start) {
        }
    }
};

struct Times {
    int64_t open, read, close, sizeSeek;
};

Times timesOf(const DepotProfiler& profiler) {
    return {profiler.openTime, profiler.readTime, profiler.closeTime, profiler.sizeSeekTime};
}

std::string stats(DepotProfiler& profiler) {
    char line[256];
    profiler.getStats(line, sizeof(line));
    return line;
}

// Sets the clock's timebase for a scope; the platform's own is 1/1.
struct Timebase {
    Timebase(uint32_t numerator, uint32_t denominator) { time_setTimebase(numerator, denominator); }
    ~Timebase() { time_setTimebase(1, 1); }
};

class DepotProfilerTest : public ::testing::Test {
protected:
    DepotProfilerTest() : ticking(memory), profiler(&ticking) {
        memory.addAsset("kilobyte", bytes.data(), bytes.size());
    }

    std::vector<uint8_t> bytes = std::vector<uint8_t>(1024, 7);
    MemoryDepot memory;
    TickingDepot ticking;
    DepotProfiler profiler;
};

} // namespace

TEST_F(DepotProfilerTest, CountsAndTimesEachCallIntoItsOwnField) {
    AssetID id = AssetID::fromPath("kilobyte");
    EXPECT_EQ(profiler.openCount, 0u);

    // Each step: the call, then which time grew (one of open, read, close,
    // size-and-seek, or none).
    AssetHandle handle;
    uint8_t buffer[1024];
    uint64_t n = 1;
    struct Step {
        const char* name;
        std::function<void()> call;
        int64_t Times::*grows;
    };
    const Step steps[] = {
        {"open", [&] { handle = profiler.openAsset(id); }, &Times::open},
        {"missing open", [&] { EXPECT_TRUE(profiler.openAsset(AssetID(5)).isNull()); }, &Times::open},
        {"read 1000", [&] { EXPECT_EQ(profiler.readFromAsset(handle, 1000, buffer), 1000u); }, &Times::read},
        {"read 100", [&] { EXPECT_EQ(profiler.readFromAsset(handle, 100, buffer), 24u); }, &Times::read},
        {"size", [&] { EXPECT_EQ(profiler.getAssetSize(handle), 1024u); }, &Times::sizeSeek},
        {"seek", [&] { profiler.seekInAsset(handle, 3); }, &Times::sizeSeek},
        {"block", [&] { EXPECT_EQ(profiler.getBlockPtr(handle, 0, &n), nullptr); }, nullptr},
        {"close", [&] { profiler.closeAsset(handle); }, &Times::close},
    };
    for (const Step& step : steps) {
        Times before = timesOf(profiler);
        step.call();
        Times after = timesOf(profiler);
        for (int64_t Times::*field : {&Times::open, &Times::read, &Times::close, &Times::sizeSeek}) {
            if (field == step.grows) {
                EXPECT_GT(after.*field, before.*field) << step.name;
            } else {
                EXPECT_EQ(after.*field, before.*field) << step.name;
            }
        }
    }
    // Every call reached the depot, with its arguments.
    EXPECT_EQ(ticking.calls, (std::vector<DepotCall>{{"open", 0},
                                                     {"open", 0},
                                                     {"read", 1000},
                                                     {"read", 100},
                                                     {"size", 0},
                                                     {"seek", 3},
                                                     {"block", 1},
                                                     {"close", 0}}));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(profiler.openCount, 1u); // only the open that gave a handle
    EXPECT_EQ(profiler.readCount, 2u);
    EXPECT_EQ(profiler.bytesRead, 1024u);
    EXPECT_EQ(profiler.seekCount, 1u);

    profiler.reset();
    EXPECT_EQ(profiler.readCount, 0u);
    EXPECT_EQ(profiler.bytesRead, 0u);
    EXPECT_EQ(profiler.openTime + profiler.readTime + profiler.closeTime + profiler.sizeSeekTime, 0);
    EXPECT_EQ(profiler.getReadBandwidthBytesPerSec(), 0u);
    EXPECT_EQ(
        stats(profiler),
        "Depot stats: 0 files opened, 0 reads, 0 seeks, 0B read at 0B/s --- 0.00s loading time overall");
}

// The line for counters and times set by hand, as worked out from the
// formatter's rules: thousands grouped by ',', sizes scaled by 1024 with one
// decimal from 1024 on, no space before the suffix. Timebase 1/1: a tick is a
// nanosecond.
TEST_F(DepotProfilerTest, StatisticsLine) {
    profiler.openCount = 1234;
    profiler.readCount = 5678901;
    profiler.seekCount = 0;
    profiler.bytesRead = 3 << 20;   // 3.0M
    profiler.readTime = 2000000000; // 2 s: 1.5M per second
    profiler.openTime = 1234567000; // 1.234567 s
    profiler.closeTime = 5000;      // 5 us
    profiler.sizeSeekTime = 999;    // under a microsecond: 0
    EXPECT_EQ(profiler.getReadBandwidthBytesPerSec(), 1572864u);
    EXPECT_EQ(stats(profiler), "Depot stats: 1,234 files opened, 5,678,901 reads, 0 seeks, 3.0MB read at "
                               "1.5MB/s --- 3.23s loading time overall");

    profiler.bytesRead = 999;
    profiler.readTime = 1000; // 1 us: 999,000,000 bytes per second
    EXPECT_EQ(stats(profiler), "Depot stats: 1,234 files opened, 5,678,901 reads, 0 seeks, 999B read at "
                               "952.7MB/s --- 1.23s loading time overall"); // 999e6 / 2^20

    // The whole buffer is cleared, and a NUL always ends the line.
    std::string line = stats(profiler);
    std::vector<char> buffer(line.size() + 10, 'x');
    profiler.getStats(buffer.data(), line.size() + 1);
    EXPECT_EQ(std::string(buffer.data()), line);
    EXPECT_EQ(buffer[line.size() + 1], 'x');
    profiler.getStats(buffer.data(), buffer.size());
    EXPECT_EQ(std::string(buffer.data()), line);
    EXPECT_EQ(buffer.back(), 0);
    EXPECT_FATAL(profiler.getStats(buffer.data(), line.size()), "Write error");
}

// Ticks become nanoseconds through the timebase without overflowing, then
// whole microseconds; the bandwidth divides by those.
TEST_F(DepotProfilerTest, BandwidthUnderATimebase) {
    struct Case {
        uint32_t numerator, denominator;
        int64_t ticks;
        uint64_t bytes;
        uint64_t bandwidth;
    };
    const Case cases[] = {
        {1, 1, 999, 1000, 0},                        // 999 ns counts as no time
        {1, 1, 1000, 1000, 1000000000},              // 1 us
        {1, 1, -999, 1000, 0},                       // under 1000 ns in magnitude
        {125, 3, 24000000, 5000000, 5000000},        // 1 s
        {125, 3, 100, 1000, 250000000},              // 4166 ns: 4 us
        {125, 3, 23, 1000, 0},                       // 958 ns
        {125, 3, 24, 1000, 1000000000},              // 1000 ns
        {125, 3, 150000000000000000, 6250000000, 1}, // 6.25e18 ns; ticks x 125 would overflow
    };
    for (const Case& c : cases) {
        Timebase timebase(c.numerator, c.denominator);
        profiler.readTime = c.ticks;
        profiler.bytesRead = c.bytes;
        EXPECT_EQ(profiler.getReadBandwidthBytesPerSec(), c.bandwidth)
            << c.numerator << "/" << c.denominator << " " << c.ticks;
    }
}
