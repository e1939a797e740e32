// The leaderboard cache: handles, the ranks a request waits for, the one
// report per complete request, reads, collection, and the clamped ranges.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "log_test_support.h"
#include "yl_runtime/yl_memory.h"
#include "yl_shell/leaderboard_cache.h"

using namespace yorla;

namespace {

// Takes a cache through its cycle: addRequest gives a handle for a range of ranks, storeEntries
// fills the range, sendEntriesReceivedEvent reports it when full, and readEntries copies the
// entries out. A slot is given back by releaseRequest, or by collectGarbage once the request has
// been read. The last tests take away memory and valid handles, to show which failures are logged,
// which answer 0 and which stop the program.
constexpr LeaderboardID k_board{77};

// Derives user and value from the rank, so a read can be checked by rank alone: rank 10 gives user
// 1010. The size counts the closing zero, so "ten" takes 4 bytes and reads back as a string.
LeaderboardEntry entry(int32_t rank, const char* data = nullptr) {
    return LeaderboardEntry{uint64_t(1000 + rank), data, data ? strlen(data) + 1 : 0, rank, rank ^ 0x5A5A};
}

// Drains what one send puts in a new queue. The call changes the cache: a request reported here is
// not reported by the next call.
std::vector<LeaderboardEntriesReceivedEvent> reports(LeaderboardCache& cache) {
    EventQueue queue(256);
    cache.sendEntriesReceivedEvent(queue);
    std::vector<LeaderboardEntriesReceivedEvent> events;
    while (!queue.isEmpty()) {
        LeaderboardEntriesReceivedEvent event;
        EXPECT_EQ(queue.consumeEvent(&event, sizeof(event)), 3);
        events.push_back(event);
    }
    return events;
}

TEST(LeaderboardCache, HandlesCarryAGenerationAboveTheIndex) {
    LeaderboardCache cache(nullptr, 4096);
    const LeaderboardRequest a = cache.addRequest(k_board, 0, 1);
    const LeaderboardRequest b = cache.addRequest(k_board, 0, 1);
    EXPECT_EQ(a.value & 0xFFFF, 0u);
    EXPECT_EQ(b.value & 0xFFFF, 1u);
    // The generation lies above the 16 index bits and skips 0 when it wraps: after 5 comes 6,
    // after 0xFFFF comes 0xFFFF % 0xFFFF + 1 = 1.
    EXPECT_EQ(b.value >> 16, (a.value >> 16) % 0xFFFF + 1) << "one counter, 0xFFFF then 1";
    EXPECT_NE(a.value >> 16, 0u);
}

TEST(LeaderboardCache, ARequestIsReportedOnceEveryRankIsStored) {
    LeaderboardCache cache(nullptr, 4096);
    // Ranks 10 to 13: the last rank is not part of the range.
    const LeaderboardRequest request = cache.addRequest(k_board, 10, 14);
    // Ranks 10 and 12 count; the second 12 is a duplicate, and 20, 9 and 14 lie outside the range.
    // The next batch adds 11 for three of four, and 13 completes it. The first data stored for a
    // rank stays: the read finds "twelve", not "again" or "late".
    const LeaderboardEntry firstBatch[] = {
        entry(10, "ten"), entry(12, "twelve"), entry(12, "again"), entry(20), entry(9), entry(14)};
    cache.storeEntries(request, Span<const LeaderboardEntry>(firstBatch, 6));
    EXPECT_TRUE(reports(cache).empty()) << "two distinct ranks of four";
    const LeaderboardEntry secondBatch[] = {entry(11), entry(12, "late")};
    cache.storeEntries(request, Span<const LeaderboardEntry>(secondBatch, 2));
    EXPECT_TRUE(reports(cache).empty()) << "rank 12 counts once";
    const LeaderboardEntry last = entry(13, "thirteen");
    cache.storeEntries(request, Span<const LeaderboardEntry>(&last, 1));
    const auto events = reports(cache);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].leaderboard, k_board.value);
    EXPECT_EQ(events[0].request, request.value);
    EXPECT_EQ(events[0].count, 4u);
    EXPECT_TRUE(reports(cache).empty()) << "reported once";

    LeaderboardEntry out[6];
    memset(out, 0xA5, sizeof(out));
    ASSERT_EQ(cache.readEntries(request, out, 6), 4u);
    const char* expected[] = {"ten", nullptr, "twelve", "thirteen"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].rank, 10 + i);
        EXPECT_EQ(out[i].user, uint64_t(1010 + i));
        EXPECT_EQ(out[i].value, (10 + i) ^ 0x5A5A);
        if (expected[i]) {
            ASSERT_NE(out[i].data, nullptr);
            EXPECT_STREQ(static_cast<const char*>(out[i].data), expected[i]);
            EXPECT_NE(out[i].data, static_cast<const void*>(expected[i])) << "the cache's own copy";
        } else {
            EXPECT_EQ(out[i].data, nullptr);
            EXPECT_EQ(out[i].dataSize, 0u);
        }
    }
    EXPECT_EQ(cache.readEntries(request, out, 2), 2u) << "at most max";
    cache.releaseRequest(request);
    EXPECT_EQ(cache.readEntries(request, out, 6), 0u) << "a stale handle reads nothing";
    EXPECT_EQ(cache.liveRequests(), 0u);
}

TEST(LeaderboardCache, CollectionFreesSixteenReadRequestsAtATime) {
    LeaderboardCache cache(nullptr, 4096);
    std::vector<LeaderboardRequest> requests;
    for (int i = 0; i < 22; ++i) {
        requests.push_back(cache.addRequest(k_board, 0, 2));
    }
    LeaderboardEntry out[2];
    for (int i = 0; i < 20; ++i) {
        // Reading makes a request collectable even though no rank was stored. The first pass frees
        // 16 of the 20 read, the second the other 4, and the third finds nothing.
        cache.readEntries(requests[size_t(i)], out, 2);
    }
    cache.collectGarbage();
    EXPECT_EQ(cache.liveRequests(), 22u - 16u);
    cache.collectGarbage();
    EXPECT_EQ(cache.liveRequests(), 2u) << "the two unread ones stay";
    cache.collectGarbage();
    EXPECT_EQ(cache.liveRequests(), 2u);
}

// A range from first up to, but not including, last, and the ranks it keeps: last - first, held
// between 0 and 32. The widest case differs by 4294967294, more than a 32-bit int holds, so a
// plain int subtraction would overflow.
struct RangeCase {
    int first;
    int last;
    uint32_t count;
};

TEST(LeaderboardCache, RangesAreClampedToThirtyTwoRanks) {
    const RangeCase cases[] = {
        {0, 100, 32},
        {0, 32, 32},
        {0, 33, 32},
        {0, 31, 31},
        {5, 2, 0},
        {5, 5, 0},
        {-2147483647, 2147483647, 32},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " to " << c.last);
        LeaderboardCache cache(nullptr, 8192);
        const LeaderboardRequest request = cache.addRequest(k_board, c.first, c.last);
        std::vector<LeaderboardEntry> all;
        // Three entries more than the range holds: 0 to 100 is offered ranks 0 to 34, and 32 to 34
        // must be ignored.
        for (uint32_t i = 0; i < c.count + 3; ++i) {
            all.push_back(entry(c.first + int32_t(i)));
        }
        // An empty range is complete from the start, so its report comes before anything is stored
        // and none follows.
        if (c.count == 0) {
            const auto events = reports(cache);
            ASSERT_EQ(events.size(), 1u) << "nothing to wait for";
            EXPECT_EQ(events[0].count, 0u);
        }
        cache.storeEntries(request, Span<const LeaderboardEntry>(all.data(), all.size()));
        EXPECT_EQ(reports(cache).size(), c.count == 0 ? 0u : 1u);
        std::vector<LeaderboardEntry> out(40);
        EXPECT_EQ(cache.readEntries(request, out.data(), out.size()), c.count);
    }
}

TEST(LeaderboardCache, RanksNotReceivedReadAsZero) {
    LeaderboardCache cache(nullptr, 4096);
    const LeaderboardRequest request = cache.addRequest(k_board, 0, 3);
    const LeaderboardEntry middle = entry(1, "one");
    cache.storeEntries(request, Span<const LeaderboardEntry>(&middle, 1));
    LeaderboardEntry out[3];
    memset(out, 0xA5, sizeof(out));
    // A request can be read before it is complete. The 3 is the size of the range, not the number
    // of entries received.
    ASSERT_EQ(cache.readEntries(request, out, 3), 3u);
    const LeaderboardEntry zero{};
    EXPECT_EQ(memcmp(&out[0], &zero, sizeof(zero)), 0);
    EXPECT_EQ(out[1].rank, 1);
    EXPECT_EQ(memcmp(&out[2], &zero, sizeof(zero)), 0);
}

// Serves blocks up to the ring's size (the ring, the request slots), nothing larger.
struct SmallBlockAllocator {
    static constexpr uint64_t k_limit = 256;
    static void* alloc(void*, uint64_t size, uint64_t alignment) {
        return size <= k_limit ? ylMemory_alignedAlloc(size, alignment) : nullptr;
    }
    static void dealloc(void*, void* block, uint64_t size) { ylMemory_free(block, size); }

    YlAllocator allocator{alloc, dealloc, nullptr, 0};
};

TEST(LeaderboardCache, DataThatCannotBeCopiedIsLoggedAndDropped) {
    // Declared before the cache and so destroyed after it, because the cache holds a pointer to
    // its allocator.
    SmallBlockAllocator backing;
    RecordingSlot log(0);
    LeaderboardCache cache(&backing.allocator, SmallBlockAllocator::k_limit);
    const LeaderboardRequest request = cache.addRequest(k_board, 0, 2);
    // With its closing zero this is 301 bytes, past the 256 of both the ring and the allocator.
    // The failure costs that entry its data but does not stop the batch: rank 1 is still stored
    // with its 5 bytes.
    const std::string big(300, 'b');
    const LeaderboardEntry entries[] = {{1, big.c_str(), big.size() + 1, 0, 5}, entry(1, "fits")};
    cache.storeEntries(request, Span<const LeaderboardEntry>(entries, 2));
    EXPECT_EQ(log.recorder.messages(),
              std::vector<std::string>{"Out of memory when storing leaderboards data"});
    LeaderboardEntry out[2];
    ASSERT_EQ(cache.readEntries(request, out, 2), 2u);
    EXPECT_EQ(out[0].dataSize, 0u);
    EXPECT_EQ(out[0].value, 5) << "the rest of the entry is kept";
    EXPECT_STREQ(static_cast<const char*>(out[1].data), "fits");
}

// Store and release stop the program on a released handle, and release does so on an empty one; a
// read of the empty one answers 0 instead. The death checks run in children, so they leave this
// cache unchanged.
TEST(LeaderboardCacheDeathTest, AnInvalidHandleStopsStoreAndRelease) {
    LeaderboardCache cache(nullptr, 1024);
    const LeaderboardRequest request = cache.addRequest(k_board, 0, 1);
    cache.releaseRequest(request);
    const LeaderboardEntry one = entry(0);
    EXPECT_DEATH(cache.storeEntries(request, Span<const LeaderboardEntry>(&one, 1)), "Invalid handle");
    EXPECT_DEATH(cache.releaseRequest(request), "Invalid handle");
    EXPECT_DEATH(cache.releaseRequest(LeaderboardRequest{}), "Invalid handle");
    LeaderboardEntry out;
    EXPECT_EQ(cache.readEntries(LeaderboardRequest{}, &out, 1), 0u);
}

} // namespace
