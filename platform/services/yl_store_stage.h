// How far a write that replaces a stored file has got, published by the
// thread that makes it, for a thread that may stop waiting for it (the run's
// end): whether the new contents are in place yet, and whether they would
// outlast a crash of the system.
#pragma once

#include <atomic>
#include <cstdint>

enum class YlStoreStage : uint32_t {
    pending = 0, // not in place: the old contents stand
    renamed = 1, // in place, but the folder's flush has not ended: a crash may still bring the old ones back
    flushed = 2, // in place and flushed
};

// Where a write publishes its stage; a write given none publishes nothing.
using YlStoreStageCell = std::atomic<YlStoreStage>;

inline void ylStore_publishStage(YlStoreStageCell* cell, YlStoreStage stage) {
    if (cell) {
        cell->store(stage, std::memory_order_release);
    }
}
