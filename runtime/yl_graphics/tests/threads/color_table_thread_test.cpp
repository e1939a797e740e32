/*
 * Releases four threads from a latch into the first use of the sRGB-to-linear table, lets each
 * copy what it sees into its own slot, and compares the copies with the exact curve after the
 * joins.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <latch>
#include <thread>
#include <vector>

#include "yl_graphics/color.h"

using namespace yorla;

namespace {

// Four threads make the first request at once: each sees the whole table.
TEST(ColorTableThreadTest, FirstUseFromFourThreads) {
    // Needs a process in which nothing has used the table yet; an earlier conversion would leave
    // no first use to contend for.
    ASSERT_FALSE(color_isSRGBToLinearTableGenerated()) << "the table was filled before the test";
    const int threads = 4;
    std::latch start(threads);
    std::vector<std::vector<float>> seen(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            start.arrive_and_wait();
            const unsigned char bytes[4] = {200, 100, 50, 255};
            Color4 c = Color4::fromSRGB(bytes);
            const float(&table)[256] = color_sRGBToLinearTable();
            seen[t].assign(table, table + 256);
            seen[t].push_back(c.r);
        });
    }
    for (std::thread& w : workers) {
        w.join();
    }
    EXPECT_TRUE(color_isSRGBToLinearTableGenerated());
    for (int t = 0; t < threads; ++t) {
        for (int i = 0; i < 256; ++i) {
            double exact =
                i / 255.0 <= 0.04045 ? i / 255.0 / 12.92 : std::pow((i / 255.0 + 0.055) / 1.055, 2.4);
            ASSERT_NEAR(seen[t][i], exact, 1e-6 + exact * 2e-6) << "thread " << t << " level " << i;
        }
        // Entry 256 holds the red that fromSRGB made from byte 200, so it must equal level 200.
        EXPECT_EQ(seen[t][256], seen[t][200]);
    }
}

} // namespace
