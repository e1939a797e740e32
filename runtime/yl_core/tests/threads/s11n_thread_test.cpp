#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "../recording_allocator.h"
#include "../s11n_test_support.h"
#include "yl_core/s11n_binary.h"

using namespace yorla;

namespace {

// Loaders on several threads intern what they read into one interner, each
// through its own S11n that shares one mutex: every thread gets the one copy
// of each name.
TEST(S11nThreads, LoadersInternThroughOneSharedMutex) {
    const int kThreads = 6;
    const int kNames = 200;
    BinaryS11nToken token;
    RecordingSink sink;
    {
        S11n save{&sink, nullptr, &token, nullptr, nullptr, nullptr};
        for (int i = 0; i < kNames; ++i) {
            std::string name = "component_" + std::to_string(i % 150);
            const char* text = name.c_str();
            save.string(&text, 64, "name", 0);
        }
    }
    RecordingAllocator recorder; // reached only under the mutex
    StringInterner interner(&recorder.allocator);
    YlMutex mutex;
    ASSERT_TRUE(ylMutex_open(&mutex));
    std::vector<std::vector<const char*>> loaded(kThreads, std::vector<const char*>(kNames));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            BytesSource source(sink.bytes);
            S11n load{nullptr, &source, &token, &interner, &mutex, nullptr};
            for (int i = 0; i < kNames; ++i) {
                load.string(&loaded[size_t(t)][size_t(i)], 64, "name", 0);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ylMutex_shut(&mutex);
    EXPECT_EQ(interner.count(), 150u);
    for (int i = 0; i < kNames; ++i) {
        std::string name = "component_" + std::to_string(i % 150);
        const char* copy = interner.at(uint32_t(interner.find(name.c_str())));
        for (int t = 0; t < kThreads; ++t) {
            EXPECT_EQ(loaded[size_t(t)][size_t(i)], copy);
        }
    }
}

} // namespace
