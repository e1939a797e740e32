// BOOTSTRAP: a malloc-backed default allocator until the memory system lands.
#include "yl_runtime/yl_memory.h"

#include <cstdlib>
#include <cstring>

static void* bootstrapAlloc(void*, uint64_t size, uint64_t alignment) {
    if (alignment < sizeof(void*)) {
        alignment = sizeof(void*);
    }
    void* block = nullptr;
    if (posix_memalign(&block, alignment, size ? size : 1) != 0) {
        abort();
    }
    return block;
}

static void bootstrapDealloc(void*, void* block, uint64_t) {
    free(block);
}

static YlAllocator s_defaultAllocator = {bootstrapAlloc, bootstrapDealloc, nullptr, 0};

YlAllocator* ylMemory_defaultAllocator() {
    return &s_defaultAllocator;
}

YlAllocator* ylMemory_scratchAllocator() {
    return &s_defaultAllocator;
}
