// Starts the runtime from the command line (try --trackmemory or --debugheap),
// allocates through the default allocator, the scratch allocator and a named
// heap, leaks one block on purpose and shuts down again. With --trackmemory the
// shut-down lists the leak.
#include <cstring>

#include "yl_runtime/yl_arena.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_runtime.h"
#include "yl_runtime/yl_system.h"

static void useDefaultAllocator() {
    auto* block = static_cast<char*>(ylMemory_alloc(1000));
    memset(block, 1, 1000);
    block = static_cast<char*>(ylMemory_realloc(block, 1000, 100000));
    ylMemory_free(block, 100000);
}

static void useScratchAllocator() {
    YlAllocator* scratch = ylMemory_scratchAllocator();
    void* blocks[8];
    for (int i = 0; i < 8; ++i) {
        blocks[i] = ylAllocator_alloc(scratch, 256u << i, 16);
        memset(blocks[i], i, 256u << i);
    }
    for (int i = 0; i < 8; ++i) {
        ylAllocator_free(scratch, blocks[i]);
    }
}

static void useNamedHeap() {
    YlAllocator* heap = ylMemory_createNamedHeap("Demo", 1 << 20, nullptr);
    void* small = ylAllocator_alloc(heap, 4096, 64);
    void* spilled = ylAllocator_alloc(heap, 2 << 20, 16); // more than the heap holds
    YlAllocArena arena = ylAllocator_findArena(small);
    ylLog_format(0, YL_LOG_INFO, "Named heap '%s': %llu bytes at %p", arena.name ? arena.name : "?",
                 static_cast<unsigned long long>(arena.size), reinterpret_cast<void*>(arena.base));
    ylAllocator_free(heap, spilled);
    ylAllocator_free(heap, small);
    ylMemory_destroyNamedHeap(heap);
}

int main(int argc, char** argv) {
    YlRuntimeConfig config = {};
    config.appName = "runtime_demo";
    config.argc = argc;
    config.argv = argv;
    ylRuntime_init(&config);

    YlOSInfo os;
    ylMachine_detectOS(&os);
    ylMachine_logSystemInfo(ylMachine_cpu.modelName, &os);
    ylLog_writeCommandLineArgs(argc, argv);

    useDefaultAllocator();
    useScratchAllocator();
    useNamedHeap();

    void* leak = ylMemory_alloc(48);
    memset(leak, 0x2A, 48);
    ylLog_format(0, YL_LOG_INFO, "Leaking one block of 48 bytes on purpose; %d blocks live",
                 ylMemory_numRuntimeAllocations());
    ylMemory_logSystemMemoryStats();

    ylRuntime_shut();
    return 0;
}
