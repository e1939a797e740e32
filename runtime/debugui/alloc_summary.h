// The allocation summary the memory windows fill: per call stack the bytes
// and blocks of one arena, and a small cache of symbolised frames. Fixed
// capacity, no allocation of its own.
#pragma once

#include <cstdint>

#include "yl_runtime/yl_stacktrace.h"

namespace yorla {

struct AllocTrackerSummaryEntry {
    uint32_t bytes;
    uint16_t order;
    uint16_t count;
};

struct AllocTrackerSummary {
    static constexpr uint16_t k_origins = 512;
    static constexpr uint8_t k_symbols = 32;

    uint64_t arenaBase; // of the arena summarised last
    uint64_t arenaSize;
    struct {
        uint16_t count;
        uint16_t capacity;
        uint32_t keys[k_origins];       // call-stack identifiers, one per row
        uint16_t entryIndex[k_origins]; // per row, its entry
        AllocTrackerSummaryEntry entries[k_origins];
    } origins;
    uint64_t walked; // allocations visited by the last refresh
    uint64_t total;  // the arena's live allocations at the last refresh
    struct {
        uint8_t count;
        uint8_t capacity;
        struct {
            uint64_t key; // the stack's first return address
            uint8_t slot;
            YlStackFrame frame;
        } entries[k_symbols];
    } symbols;
    bool sorted;
};

// Zeroes the summary and sets its capacities.
void allocTrackerSummary_init(AllocTrackerSummary& summary);

} // namespace yorla
