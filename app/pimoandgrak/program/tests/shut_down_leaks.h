// The leak check of the test programs that run the game over the shell. The
// game removes its loggers in its own shut-down, so a leak report of the
// runtime would reach nobody; instead the program reads the runtime's count
// of live blocks once the shell has shut the runtime down. The shell keeps
// its own state in runtime blocks until after that, and what it gives back
// then is not returned (the heap went with the runtime), so its blocks are
// counted here and taken off.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_runtime.h"
#include "yl_shell/program_entry.h"

namespace pimoandgrak {

// Runtime blocks the shell holds: handed out and not yet returned to the heap.
inline std::atomic<int32_t> s_shellBlocks{0};

// The shell's allocator hooks: the program entry's, counted.
inline void* countedShellAlloc(size_t size, void* userData) {
    void* block = ylSokol_alloc(size, userData);
    if (size != 0) {
        s_shellBlocks.fetch_add(1, std::memory_order_relaxed);
    }
    return block;
}

inline void countedShellFree(void* block, void* userData) {
    // The program entry's hook returns a block only while the runtime runs.
    if (block && block != ylMemory_alloc(0) && ylRuntime_initialized()) {
        s_shellBlocks.fetch_sub(1, std::memory_order_relaxed);
    }
    ylSokol_free(block, userData);
}

inline void countShellBlocks(YlShellDesc& desc) {
    desc.allocator = YlShellAllocator{countedShellAlloc, countedShellFree, nullptr};
}

// Blocks still live beside the shell's; 0 after a clean shut-down.
inline int32_t leakedBlocks() {
    return ylMemory_numRuntimeAllocations() - s_shellBlocks.load(std::memory_order_relaxed);
}

} // namespace pimoandgrak
