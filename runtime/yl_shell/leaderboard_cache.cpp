/*
 * Keeps an array of entries for each leaderboard request and fills it rank by rank as results
 * arrive. A request is added, filled by storeEntries, announced by sendEntriesReceivedEvent,
 * copied out by readEntries and at last freed by collectGarbage or releaseRequest. Its mask tells
 * when it is complete, and its state tells which of these steps may still act on it. Entry arrays
 * and data copies share one scratch ring, so freeing a request returns both.
 */
#include "yl_shell/leaderboard_cache.h"

#include <bit>
#include <cstring>

#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

LeaderboardCache::LeaderboardCache(YlAllocator* allocator, uint64_t scratchSize) : requests(allocator) {
    ylAllocator_scratchInit(&scratch, scratchSize, allocator);
    ylMutex_open(&mutex);
}

LeaderboardCache::~LeaderboardCache() {
    dispose();
    ylMutex_shut(&mutex);
}

LeaderboardRequest LeaderboardCache::addRequest(LeaderboardID id, int firstRank, int lastRank) {
    // 64-bit: last - first may not fit an int.
    const int64_t span = static_cast<int64_t>(lastRank) - firstRank;
    // Ranks 1 to 11 give 10 entries, 1 to 101 are cut from 100 to 32, and 5 to 3 gives 0, for
    // which no array is allocated.
    const int32_t count = span < 0 ? 0 : span > k_maxEntries ? k_maxEntries : static_cast<int32_t>(span);
    LeaderboardEntry* entries = nullptr;
    if (count > 0) {
        const uint64_t bytes = uint64_t(count) * sizeof(LeaderboardEntry);
        entries = static_cast<LeaderboardEntry*>(ylAllocator_scratchAlloc(&scratch, bytes, 8));
        if (!entries) {
            ylMemory_outOfMemory(bytes);
        }
        // Ranks not yet received must read as zero, and freeRequest relies on null data pointers
        // to skip them.
        memset(entries, 0, bytes);
    }
    ylMutex_lock(&mutex);
    const LeaderboardRequest handle = requests.acquire();
    *requests.get(handle) = Request{id, entries, count, firstRank, 0, RequestState::Waiting};
    ylMutex_unlock(&mutex);
    return handle;
}

void LeaderboardCache::storeEntries(LeaderboardRequest handle, Span<const LeaderboardEntry> entries) {
    ylMutex_lock(&mutex);
    Request& request = *requests.get(handle);
    for (const LeaderboardEntry& entry : entries) {
        const int64_t slot = static_cast<int64_t>(entry.rank) - request.first;
        if (slot < 0 || slot >= request.count) {
            continue;
        }
        // With first 10 and count 5, rank 12 falls in slot 2 and gives the mask value 4. The count
        // is at most 32, so the shift stays within the mask.
        const uint32_t bit = 1u << slot;
        if (request.mask & bit) {
            continue;
        }
        // Set before the data is copied: an entry whose data finds no room still counts as
        // received, and the request can complete.
        request.mask |= bit;
        LeaderboardEntry& copy = request.entries[slot];
        copy = entry;
        // The caller's pointer must not stay in the copy, since freeRequest hands each non-null
        // one to the scratch ring.
        copy.data = nullptr;
        if (entry.dataSize == 0) {
            copy.dataSize = 0;
            continue;
        }
        void* data = ylAllocator_scratchAlloc(&scratch, entry.dataSize, 1);
        if (!data) {
            ylLog_formatTrace(0, YL_LOG_ERROR, __FILE__, __LINE__,
                              "Out of memory when storing leaderboards data");
            copy.dataSize = 0;
            continue;
        }
        memcpy(data, entry.data, entry.dataSize);
        copy.data = data;
    }
    ylMutex_unlock(&mutex);
}

void LeaderboardCache::sendEntriesReceivedEvent(EventQueue& queue) {
    // Under the mutex: a back end may be storing into the same requests.
    ylMutex_lock(&mutex);
    for (uint32_t slot = 0; slot < requests.slotCount(); ++slot) {
        const LeaderboardRequest handle = requests.handleAt(slot);
        if (handle.isNull()) {
            continue;
        }
        Request& request = *requests.itemAt(slot);
        // A count of 5 with four bits set keeps waiting; a count of 0 passes with an empty mask.
        if (request.state != RequestState::Waiting || std::popcount(request.mask) < request.count) {
            continue;
        }
        const auto event = LeaderboardEntriesReceivedEvent::from(request.id, handle, uint32_t(request.count));
        queue.enqueueEvent(&event, sizeof(event), int16_t(OnlineEventType::LeaderboardEntriesReceived));
        request.state = RequestState::Reported;
    }
    ylMutex_unlock(&mutex);
}

uint64_t LeaderboardCache::readEntries(LeaderboardRequest handle, LeaderboardEntry* out, uint64_t max) {
    ylMutex_lock(&mutex);
    uint64_t copied = 0;
    if (requests.isValid(handle)) {
        Request& request = *requests.get(handle);
        copied = max < uint64_t(request.count) ? max : uint64_t(request.count);
        if (copied > 0) {
            memcpy(out, request.entries, copied * sizeof(LeaderboardEntry));
        }
        // Set from whatever state the request was in: one read before it was reported is no longer
        // announced. From here collectGarbage may free it, and the data pointers copied out end
        // with it.
        request.state = RequestState::Read;
    }
    ylMutex_unlock(&mutex);
    return copied;
}

// Takes no lock itself; its callers hold the mutex. The data copies go first, because their
// pointers lie in the array freed next, and the handle goes last, because the request is reached
// through it.
void LeaderboardCache::freeRequest(LeaderboardRequest handle) {
    Request& request = *requests.get(handle);
    for (int32_t i = 0; i < request.count; ++i) {
        if (request.entries[i].data) {
            ylAllocator_scratchDealloc(&scratch, const_cast<void*>(request.entries[i].data));
        }
    }
    if (request.entries) {
        ylAllocator_scratchDealloc(&scratch, request.entries);
    }
    requests.release(handle);
}

void LeaderboardCache::releaseRequest(LeaderboardRequest handle) {
    ylMutex_lock(&mutex);
    freeRequest(handle);
    ylMutex_unlock(&mutex);
}

void LeaderboardCache::collectGarbage() {
    ylMutex_lock(&mutex);
    uint32_t freed = 0;
    // Each call scans from slot 0 again: of 20 read requests, the first call frees 16 and the next
    // the other 4.
    for (uint32_t slot = 0; slot < requests.slotCount() && freed < k_collectBatch; ++slot) {
        const LeaderboardRequest handle = requests.handleAt(slot);
        if (!handle.isNull() && requests.itemAt(slot)->state == RequestState::Read) {
            freeRequest(handle);
            ++freed;
        }
    }
    ylMutex_unlock(&mutex);
}

void LeaderboardCache::dispose() {
    ylMutex_lock(&mutex);
    // The destructor comes here too, even after an explicit dispose; with a null begin the
    // teardown is skipped. Requests are freed before the ring is shut, since they return their
    // blocks to it.
    if (scratch.begin) {
        for (uint32_t slot = 0; slot < requests.slotCount(); ++slot) {
            const LeaderboardRequest handle = requests.handleAt(slot);
            if (!handle.isNull()) {
                freeRequest(handle);
            }
        }
        requests.dispose();
        ylAllocator_scratchShut(&scratch);
    }
    ylMutex_unlock(&mutex);
}

} // namespace yorla
