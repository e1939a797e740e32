#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "yl_core/strided_buffer.h"
#include "yl_runtime/yl_thread.h"

namespace {

using yorla::Buffer;

// Loader threads make and release buffers at the same time; the total must
// come back to where it was.
TEST(BufferThreads, TotalSurvivesConcurrentBuffers) {
    uint64_t before = yorla::s_sizeOfAllBuffers.load();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            ylThread_registerForeign("buffer-maker");
            for (int i = 0; i < 2000; ++i) {
                Buffer buffer(uint64_t(i % 37 + 1), uint64_t(t + 1));
                buffer.resizeAndKeepContents(uint64_t(i % 53));
                Buffer copy(buffer);
                buffer.setStride(uint64_t(t + 2));
            }
            ylThread_unregisterForeign();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(before, yorla::s_sizeOfAllBuffers.load());
}

} // namespace
