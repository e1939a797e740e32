// A two-level segregated-fit heap over caller-given memory: constant-time
// allocation and release, immediate coalescing, 8-byte granularity.
//
// The control structure is created in place at the start of a memory range;
// pools are added to it afterwards. Nothing here locks: one thread at a time.
#pragma once

#include <cstdint>

typedef void* YlTlsf;     // address of the control structure
typedef void* YlTlsfPool; // address of a pool's first byte

enum : uint64_t {
    YL_TLSF_ALIGN = 8,
    YL_TLSF_BLOCK_OVERHEAD = 8, // the size word in front of every block
    YL_TLSF_MIN_BLOCK = 24,     // smallest payload a block carries
};

uint64_t ylTlsf_controlSize();
// Overhead of a pool: the first block's size word and the closing sentinel.
uint64_t ylTlsf_poolOverhead();
// Largest block a pool can hold.
uint64_t ylTlsf_blockSizeMax();

// Builds an empty control structure at `memory` (8-byte aligned, ylTlsf_controlSize() bytes).
YlTlsf ylTlsf_create(void* memory);
// The control structure at the start of `memory`, the rest as its pool; null when too small.
YlTlsf ylTlsf_createWithPool(void* memory, uint64_t bytes);
// Adds [memory, memory + bytes) as a pool; null when misaligned or too small. Bytes beyond the
// largest block size are left unused.
YlTlsfPool ylTlsf_addPool(YlTlsf tlsf, void* memory, uint64_t bytes);

void* ylTlsf_malloc(YlTlsf tlsf, uint64_t size);
void* ylTlsf_memalign(YlTlsf tlsf, uint64_t alignment, uint64_t size);
void ylTlsf_free(YlTlsf tlsf, void* block);
// The payload size recorded for a block (at least the request); 0 for null.
uint64_t ylTlsf_blockSize(const void* block);
// Changes a block's size without moving it: trims it, or merges it with a free successor and
// trims; null when neither works (the block is then unchanged).
void* ylTlsf_resizeInPlace(YlTlsf tlsf, void* block, uint64_t size);

// Walks every block of the pool; false stops the walk.
typedef bool (*YlTlsfWalker)(void* block, uint64_t size, bool used, void* user);
void ylTlsf_walkPool(YlTlsfPool pool, YlTlsfWalker walker, void* user);
// Verifies the control structure and every free list; true when consistent.
bool ylTlsf_check(YlTlsf tlsf);
