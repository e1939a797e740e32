/*
 * Implements several allocation strategies over plain address arithmetic, each driven by a small
 * record that the caller holds. The temporary allocator bumps a pointer through linked blocks, the
 * stack rewinds to a freed block, the pool hands out equal slots from a free list, and the heap
 * delegates to TLSF while counting bytes. The wrap functions expose the temporary allocator, pool
 * and heap as a YlAllocator whose state word is the record's address, so the record must stay in
 * place while the wrapper is used. Initialise a record before allocating from it, and stop using
 * its memory once it is destroyed.
 */
#include "yl_runtime/yl_allocators.h"

#include <cstring>

#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_thread.h"
#include "yl_runtime/yl_vmem.h"

static inline uintptr_t alignUp(uintptr_t address, uint64_t alignment) {
    return ylMemory_addressAlign(address, alignment);
}

// Going through memcpy lets links be read from addresses that are not aligned for a word.
static inline uintptr_t readWord(uintptr_t address) {
    uintptr_t value;
    memcpy(&value, reinterpret_cast<const void*>(address), sizeof(value));
    return value;
}

static inline void writeWord(uintptr_t address, uintptr_t value) {
    memcpy(reinterpret_cast<void*>(address), &value, sizeof(value));
}

// ---------------------------------------------------------------------------
// Temporary allocator

static const uint64_t k_tempLinkSize = 8;
// Chained blocks start at this size and the next size doubles each time: 4096, 8192, 16384.
static const uint64_t k_tempFirstNextBlockSize = 4096;

void ylAllocator_initTemp(YlTempAllocator* temp, void* memory, uint64_t size, YlAllocator* backing) {
    memset(temp, 0, sizeof(*temp));
    temp->backing = backing;
    temp->nextBlockSize = k_tempFirstNextBlockSize;
    uintptr_t block = reinterpret_cast<uintptr_t>(memory);
    // Null memory, or memory too small for the link, leaves currentBlock at 0, and the first
    // allocation then chains a block from the backing allocator.
    if (block && size >= k_tempLinkSize) {
        writeWord(block, 0);
        temp->firstBlock = block;
        // A nonzero firstSize marks the first block as the caller's, which destroyTemp must not
        // free.
        temp->firstSize = size;
        temp->currentBlock = block;
        temp->currentEnd = block + size;
        temp->top = block + k_tempLinkSize;
    }
}

// Puts the record at the start of the caller's memory and uses the rest as the first block. With a
// 56-byte record, 256 bytes at 0x1000 give a block at 0x1038 of 200 bytes, 8 of them for the link.
// The memory must be able to hold the record and be aligned for it.
YlTempAllocator* ylAllocator_createTemp(void* memory, uint64_t size, YlAllocator* backing) {
    uintptr_t start = reinterpret_cast<uintptr_t>(memory);
    uintptr_t first = alignUp(start + sizeof(YlTempAllocator), 8);
    auto* temp = reinterpret_cast<YlTempAllocator*>(start);
    uint64_t used = first - start;
    ylAllocator_initTemp(temp, reinterpret_cast<void*>(first), size > used ? size - used : 0, backing);
    return temp;
}

// Chains a new block of at least `size` + alignment + link bytes and makes it current.
static void tempAddBlock(YlTempAllocator* temp, uint64_t size, uint64_t alignment) {
    uint64_t blockSize = temp->nextBlockSize;
    // Counting the full alignment covers the worst padding, so the request fits wherever the block
    // starts. A request for 10000 bytes aligned to 16 gets a block of 10024 bytes.
    if (size + alignment + k_tempLinkSize > blockSize) {
        blockSize = size + alignment + k_tempLinkSize;
    }
    // The choice is stored in the record so that destroyTemp returns the blocks to the same
    // allocator.
    if (!temp->backing) {
        temp->backing = ylMemory_scratchAllocator();
    }
    void* memory = ylAllocator_alloc(temp->backing, blockSize, 16);
    if (!memory) {
        ylMemory_outOfMemory(blockSize);
    }
    uintptr_t block = reinterpret_cast<uintptr_t>(memory);
    writeWord(block, 0);
    if (temp->currentBlock) {
        // The old block stays on the chain for destroyTemp, but its unused tail is not handed out
        // again because top moves to the new block.
        writeWord(temp->currentBlock, block);
    } else {
        // No first block of the caller's: the chain starts here and belongs to the allocator.
        temp->firstBlock = block;
        temp->firstSize = 0;
    }
    temp->currentBlock = block;
    temp->currentEnd = block + blockSize;
    temp->top = block + k_tempLinkSize;
    temp->nextBlockSize *= 2;
}

void* ylAllocator_tempAlloc(YlTempAllocator* temp, uint64_t size, uint64_t alignment) {
    if (alignment == 0) {
        alignment = 1;
    }
    uintptr_t start = alignUp(temp->top, alignment);
    // The currentBlock test matters for a zero-size request on an empty record, which would pass
    // the other two. The last test catches an alignment step that wrapped past the end of the
    // address space.
    if (!temp->currentBlock || start + size > temp->currentEnd || start < temp->top) {
        tempAddBlock(temp, size, alignment);
        // The padding depends on the new block's address, so it has to be worked out again.
        start = alignUp(temp->top, alignment);
    }
    temp->top = start + size;
    return reinterpret_cast<void*>(start);
}

// Resizes without moving. Shrinking succeeds but gives no bytes back; growing works only for the
// newest allocation, the one ending exactly at top. A 32-byte block at 0x2000 with top at 0x2020
// can grow to 64 bytes by moving top to 0x2040, if currentEnd allows it.
void* ylAllocator_tempResizeAlloc(YlTempAllocator* temp, void* block, uint64_t oldSize, uint64_t newSize) {
    uintptr_t address = reinterpret_cast<uintptr_t>(block);
    if (newSize <= oldSize) {
        return block;
    }
    if (address + oldSize == temp->top && address + newSize <= temp->currentEnd) {
        temp->top = address + newSize;
        return block;
    }
    return nullptr;
}

// Unlike tempResizeAlloc, this lowers top when the newest allocation shrinks, and it moves a block
// that cannot grow where it is.
void* ylAllocator_tempRealloc(YlTempAllocator* temp, void* block, uint64_t oldSize, uint64_t newSize,
                              uint64_t alignment) {
    if (!block) {
        return ylAllocator_tempAlloc(temp, newSize, alignment);
    }
    uintptr_t address = reinterpret_cast<uintptr_t>(block);
    if (address + oldSize == temp->top && address + newSize <= temp->currentEnd) {
        temp->top = address + newSize;
        return block;
    }
    if (newSize > oldSize) {
        void* moved = ylAllocator_tempAlloc(temp, newSize, alignment);
        // The old copy is not reclaimed here; its space returns when the allocator is destroyed.
        memcpy(moved, block, oldSize);
        return moved;
    }
    return block;
}

// Counts only the current block and ignores alignment padding, so a request of exactly this size
// may still chain a new block. Without a block the result is 0.
uint64_t ylAllocator_tempCapacityRemaining(const YlTempAllocator* temp) {
    return temp->currentEnd - temp->top;
}

void ylAllocator_destroyTemp(YlTempAllocator* temp) {
    if (temp->firstBlock) {
        // The walk starts at the second block, because ownership of the first is decided
        // separately below.
        uintptr_t link = readWord(temp->firstBlock);
        while (link) {
            // The link lies inside the block about to be freed, so it must be read first.
            uintptr_t next = readWord(link);
            ylAllocator_freeSize(temp->backing, reinterpret_cast<void*>(link), 0);
            link = next;
        }
        // Zero means tempAddBlock made the first block, so it goes back to the backing allocator
        // as well.
        if (temp->firstSize == 0) {
            ylAllocator_freeSize(temp->backing, reinterpret_cast<void*>(temp->firstBlock), 0);
        }
    }
    // Clearing firstBlock makes a second destroy do nothing. The backing allocator and block size
    // are cleared too, so call initTemp before using the record again.
    memset(temp, 0, sizeof(*temp));
}

// state is the address of the word that holds the record's address, hence the double pointer here
// and in the pool and heap wrappers.
static void* tempWrapAlloc(void* state, uint64_t size, uint64_t alignment) {
    return ylAllocator_tempAlloc(*static_cast<YlTempAllocator**>(state), size, alignment);
}

// Single blocks are not released; their memory is reclaimed by destroyTemp.
static void tempWrapDealloc(void*, void*, uint64_t) {}

// Null reports that resizing in place is not possible, which sends ylAllocator_realloc on to
// allocate and copy.
static void* tempWrapResize(void*, void*, uint64_t, uint64_t) {
    return nullptr;
}

YlAllocator ylAllocator_tempWrap(YlTempAllocator* temp) {
    return {tempWrapAlloc, tempWrapDealloc, tempWrapResize, reinterpret_cast<uintptr_t>(temp)};
}

// ---------------------------------------------------------------------------
// Stack allocator

YlStackAllocator ylAllocator_stackCreate(void* memory, uint64_t capacity) {
    return {reinterpret_cast<uintptr_t>(memory), capacity, 0};
}

// Places the block after a gap that both aligns it and records its own length, so stackDealloc
// needs nothing but the pointer. With base 0x1000, nothing used, size 100 and alignment 16, the
// gap grows from 0 to 16, the block lands at 0x1010 and used becomes 116.
void* ylAllocator_stackAlloc(YlStackAllocator* stack, uint64_t size, uint64_t alignment) {
    if (alignment == 0) {
        alignment = 16;
    }
    if (alignment > 32768) {
        return nullptr; // the gap's length must fit its 16 bits
    }
    uintptr_t top = stack->base + stack->used;
    uint64_t gap = alignUp(top, alignment) - top;
    // The gap holds its own length in its last two bytes.
    while (gap < 2) {
        gap += alignment;
    }
    // The separate test on size rejects huge values for which the sum would wrap round to a small
    // number.
    if (stack->used + gap + size > stack->capacity || size > stack->capacity) {
        return nullptr;
    }
    uintptr_t aligned = top + gap;
    uint16_t length = static_cast<uint16_t>(gap);
    memcpy(reinterpret_cast<void*>(aligned - 2), &length, sizeof(length));
    stack->used += gap + size;
    return reinterpret_cast<void*>(aligned);
}

// Rewinds the stack to where it stood before this block was allocated, which also releases every
// block allocated after it. Free in reverse order if the others are still needed.
void ylAllocator_stackDealloc(YlStackAllocator* stack, void* block) {
    if (!block) {
        return;
    }
    uintptr_t address = reinterpret_cast<uintptr_t>(block);
    uint16_t gap;
    memcpy(&gap, reinterpret_cast<const void*>(address - 2), sizeof(gap));
    // For a block at 0x1010 with gap 16 and base 0x1000, used returns to 0.
    stack->used = address - gap - stack->base;
}

// ---------------------------------------------------------------------------
// Free list

void ylAllocator_createFreeList(YlFreeList* list, void* memory, uint64_t count, uint64_t stride) {
    stride &= ~uint64_t(7);
    uintptr_t item = reinterpret_cast<uintptr_t>(memory);
    // Each free item stores the address of the next in its first word. Three items of stride 16 at
    // 0x1000 link 0x1000 to 0x1010 to 0x1020, and the last holds 0.
    for (uint64_t i = 0; i < count; ++i, item += stride) {
        writeWord(item, i + 1 < count ? item + stride : 0);
    }
    list->head = count ? memory : nullptr;
}

// Pops the head, or returns null when the list is empty. The item is not cleared, so its first
// word still holds the old link.
void* ylAllocator_freeListAlloc(YlFreeList* list) {
    void* item = list->head;
    if (item) {
        list->head = reinterpret_cast<void*>(readWord(reinterpret_cast<uintptr_t>(item)));
    }
    return item;
}

// Pushes the item on the front, so the last one freed is the first reused. Its first word is
// overwritten, and an item already on the list must not be pushed again or it could be handed out
// twice.
void ylAllocator_freeListDealloc(YlFreeList* list, void* item) {
    writeWord(reinterpret_cast<uintptr_t>(item), reinterpret_cast<uintptr_t>(list->head));
    list->head = item;
}

// ---------------------------------------------------------------------------
// Pool

static uint64_t poolBytes(const YlPoolAllocator* pool) {
    return pool->itemCount * pool->itemSize;
}

void ylAllocator_poolInit(YlPoolAllocator* pool, uint64_t itemSize, uint64_t alignment, uint64_t itemCount,
                          YlAllocator* backing) {
    memset(pool, 0, sizeof(*pool));
    // A slot is never smaller than its alignment: 4 bytes aligned to 16 take 16, while 24 aligned
    // to 8 stay 24.
    pool->itemSize = itemSize > alignment ? itemSize : alignment;
    pool->itemCount = itemCount;
    pool->backing = backing ? backing : ylMemory_defaultAllocator();
    // The 8 extra bytes lie outside the slots; poolShut must add them too so that the freed size
    // matches.
    void* memory = ylAllocator_alloc(pool->backing, poolBytes(pool) + 8, alignment);
    if (!memory) {
        ylMemory_outOfMemory(poolBytes(pool));
    }
    pool->memory = reinterpret_cast<uintptr_t>(memory);
    YlFreeList list;
    ylAllocator_createFreeList(&list, memory, itemCount, pool->itemSize);
    // A YlFreeList is only a head pointer, so the pool keeps just that and rebuilds the list
    // around it for each operation.
    pool->freeList = list.head;
}

// Releases the slots in one piece, whether or not items are still in use. Blocks that
// poolWrapAlloc took from the backing allocator are separate and must be freed on their own.
void ylAllocator_poolShut(YlPoolAllocator* pool) {
    if (pool->memory) {
        ylAllocator_freeSize(pool->backing, reinterpret_cast<void*>(pool->memory), poolBytes(pool) + 8);
    }
    pool->memory = 0;
    pool->freeList = nullptr;
}

// Returns null once the slots run out; only the wrapped form falls back to the backing allocator.
void* ylAllocator_poolAlloc(YlPoolAllocator* pool) {
    YlFreeList list = {pool->freeList};
    void* item = ylAllocator_freeListAlloc(&list);
    pool->freeList = list.head;
    return item;
}

// The size is ignored, so the caller must know that it fits a slot.
void* ylAllocator_poolAllocSize(YlPoolAllocator* pool, uint64_t) {
    return ylAllocator_poolAlloc(pool);
}

void ylAllocator_poolDealloc(YlPoolAllocator* pool, void* item) {
    if (!item) {
        return;
    }
    YlFreeList list = {pool->freeList};
    ylAllocator_freeListDealloc(&list, item);
    pool->freeList = list.head;
}

// Accepts only addresses where a slot begins. With four 32-byte slots at 0x1000, 0x1020 passes,
// while 0x1028 (inside a slot) and 0x1080 (the end) fail. An itemSize of 0 makes the range empty,
// so the modulo is not reached.
bool ylAllocator_poolContains(const YlPoolAllocator* pool, const void* pointer) {
    uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    if (!pool->memory || address < pool->memory || address >= pool->memory + poolBytes(pool)) {
        return false;
    }
    return (address - pool->memory) % pool->itemSize == 0;
}

bool ylAllocator_poolExhausted(const YlPoolAllocator* pool) {
    return pool->freeList == nullptr;
}

static YlPoolAllocator* poolOf(void* state) {
    return *static_cast<YlPoolAllocator**>(state);
}

static void* poolWrapAlloc(void* state, uint64_t size, uint64_t alignment) {
    YlPoolAllocator* pool = poolOf(state);
    uint64_t a = alignment ? alignment : 1;
    // Every item is aligned to `a` only when `a` divides the pool's start and the item stride.
    bool fits =
        size <= pool->itemSize && a <= pool->itemSize && pool->memory % a == 0 && pool->itemSize % a == 0;
    // A slot size of 48 fails for alignment 32, since the second slot would be 16 bytes off; such
    // requests go to the backing allocator, as do oversized ones and those made when no slot is
    // free.
    if (fits && pool->freeList) {
        return ylAllocator_poolAlloc(pool);
    }
    return ylAllocator_alloc(pool->backing, size, alignment);
}

static void poolWrapDealloc(void* state, void* block, uint64_t size) {
    YlPoolAllocator* pool = poolOf(state);
    if (!block) {
        return;
    }
    // The address decides who owns the block, because a small block may have been spilled when the
    // pool was full.
    if (ylAllocator_poolContains(pool, block)) {
        ylAllocator_poolDealloc(pool, block);
    } else {
        ylAllocator_freeSize(pool->backing, block, size);
    }
}

static void* poolWrapResize(void* state, void* block, uint64_t oldSize, uint64_t newSize) {
    YlPoolAllocator* pool = poolOf(state);
    if (ylAllocator_poolContains(pool, block)) {
        // A slot has itemSize bytes whatever was asked for, so growth within that needs no work.
        // Beyond it, null tells the caller to move the block.
        return newSize <= pool->itemSize ? block : nullptr;
    }
    if (newSize == 0) {
        ylAllocator_freeSize(pool->backing, block, oldSize);
        return nullptr;
    }
    YlAllocator* backing = pool->backing;
    return backing->resize ? backing->resize(&backing->state, block, oldSize, newSize) : nullptr;
}

YlAllocator ylAllocator_poolWrap(YlPoolAllocator* pool) {
    return {poolWrapAlloc, poolWrapDealloc, poolWrapResize, reinterpret_cast<uintptr_t>(pool)};
}

// ---------------------------------------------------------------------------
// Heap

YlHeap ylAllocator_createHeap(void* memory, uint64_t size) {
    YlHeap heap;
    memset(&heap, 0, sizeof(heap));
    heap.size = size;
    if (!memory) {
        // No memory and no size gives an empty heap: tlsf stays null and heapAlloc returns null.
        if (size == 0) {
            return heap;
        }
        memory = ylMemory_mapPages(size);
        if (!memory) {
            ylMemory_outOfMemory(size);
        }
        // Records that the pages were mapped here, so destroyHeap must unmap them.
        heap.ownsMemory = true;
    }
    heap.base = reinterpret_cast<uintptr_t>(memory);
    // Too little memory for the control structure leaves the heap without one: it serves nothing.
    heap.tlsf = ylTlsf_createWithPool(memory, size);
    return heap;
}

// Drops the control structure without visiting live blocks, so every pointer into the heap is dead
// afterwards. Memory supplied by the caller is left for the caller to release.
void ylAllocator_destroyHeap(YlHeap* heap) {
    heap->tlsf = nullptr;
    if (heap->ownsMemory) {
        ylMemory_unmapPages(reinterpret_cast<void*>(heap->base), heap->size);
        heap->base = 0;
        heap->ownsMemory = false;
    }
}

void* ylAllocator_heapAlloc(YlHeap* heap, uint64_t size, uint64_t alignment) {
    if (!heap->tlsf) {
        return nullptr;
    }
    void* block = ylTlsf_memalign(heap->tlsf, alignment, size);
    if (block) {
        // Counts the size TLSF reports rather than the size requested, so that heapDealloc can
        // subtract the same measure.
        heap->allocated += ylTlsf_blockSize(block);
    }
    return block;
}

void ylAllocator_heapDealloc(YlHeap* heap, void* block) {
    if (!block || !heap->tlsf) {
        return;
    }
    // The size has to be read while the block is still allocated.
    heap->allocated -= ylTlsf_blockSize(block);
    ylTlsf_free(heap->tlsf, block);
}

void* ylAllocator_heapResizeAlloc(YlHeap* heap, void* block, uint64_t, uint64_t newSize) {
    if (!heap->tlsf || !block) {
        return nullptr;
    }
    // Taken before the resize, which may change it. With 1000 bytes allocated, a block going from
    // 64 to 128 gives 1064; a failed resize leaves the count alone.
    uint64_t before = ylTlsf_blockSize(block);
    void* resized = ylTlsf_resizeInPlace(heap->tlsf, block, newSize);
    if (resized) {
        heap->allocated = heap->allocated - before + ylTlsf_blockSize(resized);
    }
    return resized;
}

// Tests the address range only, not whether the pointer is a live block. A heap with size 0
// contains nothing.
bool ylAllocator_heapContainsPointer(const YlHeap* heap, const void* pointer) {
    uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    return address >= heap->base && address < heap->base + heap->size;
}

static void* heapWrapAlloc(void* state, uint64_t size, uint64_t alignment) {
    return ylAllocator_heapAlloc(*static_cast<YlHeap**>(state), size, alignment);
}

static void heapWrapDealloc(void* state, void* block, uint64_t) {
    ylAllocator_heapDealloc(*static_cast<YlHeap**>(state), block);
}

static void* heapWrapResize(void* state, void* block, uint64_t oldSize, uint64_t newSize) {
    return ylAllocator_heapResizeAlloc(*static_cast<YlHeap**>(state), block, oldSize, newSize);
}

YlAllocator ylAllocator_heapWrap(YlHeap* heap) {
    return {heapWrapAlloc, heapWrapDealloc, heapWrapResize, reinterpret_cast<uintptr_t>(heap)};
}

// ---------------------------------------------------------------------------
// Debug heap

static YlMutex s_debugHeapMutex;
// Counts createDebugHeap calls not yet matched by a destroy. The shared mutex is opened on the
// first and shut on the last.
static int32_t s_debugHeapMutexInitCounter = 0;

// Logs a warning yet still returns working callbacks over the raw allocator. resize is null, so
// reallocation goes through allocate and copy.
YlAllocatorCallbacks ylAllocator_createDebugHeap(uintptr_t* state) {
    ylLog_formatTrace(0, YL_LOG_WARNING, nullptr, 0, "DebugHeap is not available");
    *state = 0;
    if (s_debugHeapMutexInitCounter == 0) {
        ylMutex_open(&s_debugHeapMutex);
    }
    ++s_debugHeapMutexInitCounter;
    return {ylAllocator_debugHeapAlloc, ylAllocator_debugHeapDealloc, nullptr};
}

// Locks the shared mutex, so createDebugHeap must have been called first.
void* ylAllocator_debugHeapAlloc(void*, uint64_t size, uint64_t alignment) {
    ylMutex_lock(&s_debugHeapMutex);
    void* block = ylMemory_rawAlloc(size, alignment);
    ylMutex_unlock(&s_debugHeapMutex);
    return block;
}

void ylAllocator_debugHeapDealloc(void*, void* block, uint64_t) {
    if (block) {
        ylMemory_rawFree(block);
    }
}

void ylAllocator_destroyDebugHeap(uintptr_t* state) {
    *state = 0;
    // Testing for a positive count first keeps a surplus destroy from driving it below zero.
    if (s_debugHeapMutexInitCounter > 0 && --s_debugHeapMutexInitCounter == 0) {
        ylMutex_shut(&s_debugHeapMutex);
    }
}
