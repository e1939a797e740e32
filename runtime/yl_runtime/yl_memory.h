// The memory system: the default and scratch allocators and their options.
#pragma once

#include <cstdint>

#include "yl_runtime/yl_allocator.h"

struct YlMemoryConfig {
    uint64_t scratchSize;     // 0: 4 MiB
    int32_t allocatorKind;    // 0 "rpmalloc" (mimalloc here), 1 "malloc", 2 "debugheap"
    int32_t breakAlloc;
    int32_t stackTraceDepth;  // 0: 64
    bool trackMemory;
};

YlAllocator* ylMemory_defaultAllocator();
YlAllocator* ylMemory_scratchAllocator();
