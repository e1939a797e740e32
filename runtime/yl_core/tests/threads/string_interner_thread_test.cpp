/*
 * Runs a mutex-guarded string interner under contention, then inspects the bare interner beneath
 * it from the main thread. Each worker thread notes the index it was given for each name while
 * others are still inserting. Once all threads are joined, those notes are compared with the final
 * table, so a name stored twice or an index that moved shows up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../recording_allocator.h"
#include "yl_core/string_interner.h"

using namespace yorla;

namespace {

// Eight threads intern one shared set of names in different orders, plus
// names of their own: every name ends up once, and every thread saw the index
// the interner finally holds for it.
TEST(MutexedStringInternerThreads, EightThreadsAgreeOnEveryIndex) {
    const int kThreads = 8;
    const int kShared = 300;
    const int kOwn = 100;
    RecordingAllocator recorder; // reached only under the wrapper's mutex
    StringInterner interner(&recorder.allocator);
    MutexedStringInterner wrapper(&interner);

    std::vector<std::string> shared;
    for (int i = 0; i < kShared; ++i) {
        shared.push_back("shared_name_" + std::to_string(i));
    }
    // Sized up front: each thread appends only to its own inner vector, so no lock is needed as
    // long as the outer one never grows.
    std::vector<std::vector<std::pair<std::string, int>>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<std::string> names = shared;
            for (int i = 0; i < kOwn; ++i) {
                names.push_back("thread" + std::to_string(t) + "_" + std::to_string(i));
            }
            // Seeding with the thread number gives each thread its own order, and the same one on
            // each run.
            std::shuffle(names.begin(), names.end(), std::mt19937(unsigned(t)));
            for (const std::string& name : names) {
                int index = wrapper.internIndex(name.c_str());
                const char* copy = wrapper.intern(StringView(name.c_str()));
                EXPECT_STREQ(copy, name.c_str());
                EXPECT_EQ(wrapper.findIndex(stringInterner_hash(name.c_str())), index);
                seen[size_t(t)].push_back({name, index});
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // 300 + 8 * 100 = 1100 names. Reading past the wrapper's mutex is possible only because every
    // thread has been joined.
    ASSERT_EQ(interner.count(), uint32_t(kShared + kThreads * kOwn));
    std::set<std::string> distinct;
    for (uint32_t i = 0; i < interner.count(); ++i) {
        distinct.insert(interner.at(i));
    }
    EXPECT_EQ(distinct.size(), size_t(interner.count()));
    for (const auto& perThread : seen) {
        for (const auto& [name, index] : perThread) {
            EXPECT_STREQ(interner.at(uint32_t(index)), name.c_str());
        }
    }
    wrapper.shut();
}

} // namespace
