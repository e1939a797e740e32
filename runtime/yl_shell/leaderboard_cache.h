// Leaderboard entries an online back end receives, kept per request until the
// application has read them. Every operation but sendEntriesReceivedEvent's
// posting takes the cache's mutex, so a back-end thread may store while the
// main thread reports and reads.
#pragma once

#include <cstdint>

#include "yl_core/event_queue.h"
#include "yl_core/handle.h"
#include "yl_core/span.h"
#include "yl_runtime/yl_scratch.h"
#include "yl_shell/onlineservice.h"

namespace yorla {

class LeaderboardCache {
public:
    static constexpr int32_t k_maxEntries = 32;    // ranks per request: the bits of the mask
    static constexpr uint32_t k_collectBatch = 16; // requests freed per collectGarbage

    enum class RequestState : uint32_t { Waiting = 0, Reported = 1, Read = 2 };

    struct Request {
        LeaderboardID id;
        LeaderboardEntry* entries; // count entries, zeroed until received
        int32_t count;             // 0 to 32
        int32_t first;             // the rank of entries[0]
        uint32_t mask;             // bit i: the entry of rank first + i was stored
        RequestState state;
    };

    // Entry arrays and data copies come from a scratch ring of `scratchSize`
    // bytes over the allocator (null: the default one).
    LeaderboardCache(YlAllocator* allocator, uint64_t scratchSize);
    ~LeaderboardCache();
    LeaderboardCache(const LeaderboardCache&) = delete;
    LeaderboardCache& operator=(const LeaderboardCache&) = delete;

    // Ranks first to last - 1; a range beyond 32 ranks keeps the first 32, an
    // empty or reversed one asks for none and is complete at once.
    LeaderboardRequest addRequest(LeaderboardID id, int firstRank, int lastRank);
    // Entries of ranks outside the request, or already stored, are ignored.
    // Data that cannot be copied is logged and kept as size 0. A stale or
    // unknown handle stops the program ("Invalid handle").
    void storeEntries(LeaderboardRequest handle, Span<const LeaderboardEntry> entries);
    // Posts type 3 once for each waiting request whose ranks are all stored.
    void sendEntriesReceivedEvent(EventQueue& queue);
    // Copies at most `max` entries (data pointers into the cache) and marks the
    // request read; 0 for a stale or unknown handle. Ranks not received read as zero.
    uint64_t readEntries(LeaderboardRequest handle, LeaderboardEntry* out, uint64_t max);
    // A stale or unknown handle stops the program ("Invalid handle").
    void releaseRequest(LeaderboardRequest handle);
    // Frees up to 16 read requests.
    void collectGarbage();
    // Frees every request and the scratch ring; the cache is unusable after.
    void dispose();

    uint32_t liveRequests() const { return requests.liveCount(); }

    HandleArray<Request, LeaderboardRequest> requests;
    YlScratchAllocator scratch;
    YlMutex mutex;

private:
    void freeRequest(LeaderboardRequest handle);
};

} // namespace yorla
