// A depot wrapper that counts the calls into another depot and times them in
// clock ticks, for a line of loading statistics. The counters take no lock:
// they are exact only while one thread at a time uses the profiler.
#pragma once

#include <cstdint>

#include "yl_assets/depot.h"

namespace yorla {

class DepotProfiler : public Depot {
public:
    // All counters and times 0. The depot is not owned and must outlive the profiler.
    explicit DepotProfiler(Depot* depot);

    // All counters and times to 0.
    void reset();
    // Clears the buffer and writes one line into it, always leaving a NUL
    // after it: "Depot stats: <opens> files opened, <reads> reads, <seeks>
    // seeks, <bytes>B read at <bandwidth>B/s --- <seconds>s loading time
    // overall". A buffer without room for the line and its NUL stops the
    // program ("Write error").
    void getStats(char* buffer, uint64_t size);
    // bytesRead per second of read time; 0 while the read time is under a microsecond.
    uint64_t getReadBandwidthBytesPerSec() const;

    // Passed to the depot; all but getBlockPtr are timed.
    AssetHandle openAsset(AssetID id) override;
    void closeAsset(AssetHandle handle) override;
    uint64_t readFromAsset(AssetHandle handle, uint64_t n, void* destination) override;
    uint64_t getAssetSize(AssetHandle handle) const override;
    void seekInAsset(AssetHandle handle, int64_t position) override;
    const void* getBlockPtr(AssetHandle handle, int64_t position, uint64_t* n) override;
    uint64_t storedSizeHint(AssetID id) const override { return depot->storedSizeHint(id); }

    Depot* depot;
    uint32_t openCount; // calls that gave a handle
    uint32_t readCount;
    uint32_t seekCount;
    uint64_t bytesRead; // the counts the reads returned
    // Ticks spent in the depot's calls; size questions and seeks share one.
    int64_t openTime;
    int64_t readTime;
    int64_t closeTime;
    mutable int64_t sizeSeekTime;
};

} // namespace yorla
