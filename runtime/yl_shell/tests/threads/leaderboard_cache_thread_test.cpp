// A back-end thread stores leaderboard entries while the main thread reports
// complete requests: every request is reported exactly once, with its count.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "yl_shell/leaderboard_cache.h"

using namespace yorla;

namespace {

TEST(LeaderboardCacheThreads, StoresRaceReportsWithoutLosingOne) {
    constexpr int k_requests = 200;
    constexpr int k_ranks = 8;
    LeaderboardCache cache(nullptr, 1 << 16);
    std::vector<LeaderboardRequest> requests;
    for (int i = 0; i < k_requests; ++i) {
        requests.push_back(cache.addRequest(LeaderboardID{uint64_t(i)}, 0, k_ranks));
    }
    std::atomic<bool> done{false};
    std::thread backEnd([&] {
        // The ranks are the outer loop, so every request stays incomplete until the last round:
        // after seven rounds each has 7 of 8 entries, and then all 200 complete in quick
        // succession while the main thread reports.
        for (int rank = 0; rank < k_ranks; ++rank) {
            for (const LeaderboardRequest request : requests) {
                const LeaderboardEntry entry{uint64_t(rank), "d", 2, rank, rank};
                cache.storeEntries(request, Span<const LeaderboardEntry>(&entry, 1));
            }
        }
        done = true;
    });
    // A multiset keeps repeats, so a request reported twice shows up as a count of 2.
    std::multiset<uint32_t> reported;
    EventQueue queue(1024);
    auto drain = [&] {
        cache.sendEntriesReceivedEvent(queue);
        LeaderboardEntriesReceivedEvent event;
        while (!queue.isEmpty()) {
            ASSERT_EQ(queue.consumeEvent(&event, sizeof(event)), 3);
            EXPECT_EQ(event.count, uint32_t(k_ranks));
            reported.insert(event.request);
        }
    };
    while (!done) {
        drain();
    }
    backEnd.join();
    // Entries stored after the loop's last drain but before it saw the flag are reported here; the
    // join guarantees that no store is still to come.
    drain();
    ASSERT_EQ(reported.size(), size_t(k_requests));
    for (const LeaderboardRequest request : requests) {
        EXPECT_EQ(reported.count(request.value), 1u);
    }
}

} // namespace
