// Units of data-parallel work: a task covers a set of items and is run in
// pieces, each piece a range of items handed to `execute`.
#pragma once

#include <atomic>
#include <cstdint>

namespace yorla {

class Task {
public:
    // One piece of a task, packed in 64 bits: the first item (bits 0-31), the
    // number of items (bits 32-47) and the index of the scheduler thread that
    // runs the piece (bits 48-63). A zero range is start 0, count 0, thread 0.
    struct Range {
        uint64_t bits = 0;

        Range() = default;
        explicit Range(uint64_t packed) : bits(packed) {}
        Range(uint32_t start, uint32_t count, uint32_t threadIndex)
            : bits(uint64_t(start) | (uint64_t(count & 0xFFFFu) << 32) |
                   (uint64_t(threadIndex & 0xFFFFu) << 48)) {}

        uint32_t start() const { return static_cast<uint32_t>(bits); }
        uint32_t count() const { return static_cast<uint32_t>((bits >> 32) & 0xFFFFu); }
        uint32_t threadIndex() const { return static_cast<uint32_t>(bits >> 48); }
    };

    Task() = default;
    explicit Task(uint32_t items) : setSize(items) {}
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    virtual ~Task() = default;

    virtual void execute(Range range) = 0;

    // Whether every queued piece has finished.
    bool isComplete() const { return pendingCount.load(std::memory_order_acquire) == 0; }

    // Number of items the task covers.
    uint32_t setSize = 0;
    // Queued pieces that have not finished; 0 means the task is complete.
    std::atomic<int32_t> pendingCount{0};
};

// A task that only a scheduler's thread 0 runs; any thread may post it.
class PinnedTask : public Task {
public:
    PinnedTask() = default;
    explicit PinnedTask(uint32_t items) : Task(items) {}

    // Link of the scheduler's pinned queue.
    std::atomic<PinnedTask*> next{nullptr};
};

} // namespace yorla
