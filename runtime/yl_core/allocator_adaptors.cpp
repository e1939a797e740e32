/*
 * Implements the callbacks through which linear, backed, temporary and heap allocators serve a
 * YlAllocator record. A callback receives the address of the record's state word, not its value,
 * and casts or steps from there to the allocator's own fields; the static_asserts below hold that
 * layout in place. A forwarding record adds one step: its state word holds another record's
 * address, which its callbacks load before passing the call on.
 */
#include "yl_core/allocator_adaptors.h"

#include "yl_runtime/yl_memory.h"

namespace yorla {

// Each record is read as a YlAllocator: its state must stand where the record's state word does.
static_assert(offsetof(LinearAllocator, impl) == offsetof(YlAllocator, state));
static_assert(offsetof(BackedAllocator<LinearAllocatorImpl>, backing) == offsetof(YlAllocator, state));
static_assert(offsetof(TempAllocator, temp) == offsetof(YlAllocator, state));
static_assert(offsetof(HeapAllocator, heap) == offsetof(YlAllocator, state));

// ---------------------------------------------------------------- linear

void* LinearAllocatorImpl::allocate(uint64_t size, uint64_t alignment, uint64_t offset) {
    // Aligns the address offset bytes into the block, then steps back to the block's start. With
    // top 0x1004, offset 8 and alignment 16, 0x100C rounds up to 0x1010 and the block starts at
    // 0x1008.
    uint64_t start = ylMemory_addressAlign(top + offset, alignment) - offset;
    // Testing start first keeps heapEnd - start from wrapping, and comparing size with the room
    // left avoids a start + size that could overflow for a huge request.
    if (start > heapEnd || size > heapEnd - start) {
        return nullptr;
    }
    top = start + size;
    newestBlock = start;
    return reinterpret_cast<void*>(start);
}

void* LinearAllocatorImpl::resize(void* block, uint64_t, uint64_t newSize) {
    uintptr_t address = reinterpret_cast<uintptr_t>(block);
    // Only the newest block has nothing after it, so moving top cannot run into another block. A
    // shrink gives its tail back to the next allocation.
    if (address != newestBlock || address > heapEnd || newSize > heapEnd - address) {
        return nullptr;
    }
    top = address + newSize;
    return block;
}

bool LinearAllocatorImpl::isFromHeap(const void* pointer) const {
    uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    return address >= heapStart && address < heapEnd;
}

static LinearAllocatorImpl* linearState(void* state) {
    return static_cast<LinearAllocatorImpl*>(state);
}

void* LinearAllocator::allocate(void* state, uint64_t size, uint64_t alignment) {
    return linearState(state)->allocate(size, alignment, 0);
}

void LinearAllocator::deallocate(void*, void*, uint64_t) {}

void* LinearAllocator::resize(void* state, void* block, uint64_t oldSize, uint64_t newSize) {
    return linearState(state)->resize(block, oldSize, newSize);
}

// ---------------------------------------------------------------- backed

using LinearBacked = BackedAllocator<LinearAllocatorImpl>;

static LinearBacked* backedState(void* state) {
    // The state word of this record is backing, not impl, so the callbacks step back to the
    // record's start to reach both.
    return reinterpret_cast<LinearBacked*>(static_cast<uint8_t*>(state) - offsetof(LinearBacked, backing));
}

void* LinearBacked::allocate(void* state, uint64_t size, uint64_t alignment) {
    LinearBacked* self = backedState(state);
    // A top of zero means a record built over null memory, which goes straight to the backing
    // allocator. A request too big for the room left spills, yet the range keeps serving later
    // ones that fit.
    if (self->impl.top) {
        if (void* block = self->impl.allocate(size, alignment, 0)) {
            return block;
        }
    }
    if (!self->backing) {
        if (!ylMemory_isInitialized) {
            return nullptr;
        }
        // Kept in the record, so that later releases and resizes of spilled blocks reach the
        // allocator they came from.
        self->backing = ylMemory_defaultAllocator();
    }
    return ylAllocator_alloc(self->backing, size, alignment);
}

void LinearBacked::deallocate(void* state, void* block, uint64_t size) {
    LinearBacked* self = backedState(state);
    if (block && !self->impl.isFromHeap(block)) {
        ylAllocator_freeSize(self->backing, block, size);
    }
}

void* LinearBacked::resize(void* state, void* block, uint64_t oldSize, uint64_t newSize) {
    LinearBacked* self = backedState(state);
    if (self->impl.isFromHeap(block)) {
        // A block in the range never moves to the backing allocator: on null, the caller has to
        // allocate anew and copy.
        return self->impl.resize(block, oldSize, newSize);
    }
    return ylAllocator_resizeAlloc(self->backing, block, oldSize, newSize);
}

// ---------------------------------------------------------------- temporary

TempAllocator::TempAllocator(void* memory, uint64_t size, YlAllocator* backing)
    : callbacks{allocate, deallocate, resize} {
    ylAllocator_initTemp(&temp, memory, size, backing);
}

TempAllocator::~TempAllocator() {
    ylAllocator_destroyTemp(&temp);
}

void* TempAllocator::allocate(void* state, uint64_t size, uint64_t alignment) {
    return ylAllocator_tempAlloc(static_cast<YlTempAllocator*>(state), size, alignment);
}

void TempAllocator::deallocate(void*, void*, uint64_t) {}

void* TempAllocator::resize(void* state, void* block, uint64_t oldSize, uint64_t newSize) {
    return ylAllocator_tempResizeAlloc(static_cast<YlTempAllocator*>(state), block, oldSize, newSize);
}

// ---------------------------------------------------------------- heap

HeapAllocator::HeapAllocator(void* memory, uint64_t size)
    : callbacks{allocate, deallocate, resize}, heap(ylAllocator_createHeap(memory, size)) {}

HeapAllocator::~HeapAllocator() {
    ylAllocator_destroyHeap(&heap);
}

void* HeapAllocator::allocate(void* state, uint64_t size, uint64_t alignment) {
    return ylAllocator_heapAlloc(static_cast<YlHeap*>(state), size, alignment);
}

void HeapAllocator::deallocate(void* state, void* block, uint64_t) {
    ylAllocator_heapDealloc(static_cast<YlHeap*>(state), block);
}

void* HeapAllocator::resize(void* state, void* block, uint64_t oldSize, uint64_t newSize) {
    return ylAllocator_heapResizeAlloc(static_cast<YlHeap*>(state), block, oldSize, newSize);
}

// ---------------------------------------------------------------- forwarding

static YlAllocator* innerOf(void* state) {
    return *static_cast<YlAllocator**>(state);
}

static void* forwardAlloc(void* state, uint64_t size, uint64_t alignment) {
    return ylAllocator_alloc(innerOf(state), size, alignment);
}

static void forwardDealloc(void* state, void* block, uint64_t size) {
    ylAllocator_freeSize(innerOf(state), block, size);
}

static void* forwardResize(void* state, void* block, uint64_t oldSize, uint64_t newSize) {
    return ylAllocator_resizeAlloc(innerOf(state), block, oldSize, newSize);
}

YlAllocator allocator_forwardTo(YlAllocator* inner) {
    // The state word is the inner record's address itself, so inner must stay alive and in place
    // as long as this record is used.
    return YlAllocator{forwardAlloc, forwardDealloc, forwardResize, reinterpret_cast<uintptr_t>(inner)};
}

// The engine's instances.
template class BufferedAllocator<128, TempAllocator>;
template class BufferedAllocator<1024, TempAllocator>;
template class BufferedAllocator<1024, BackedAllocator<LinearAllocatorImpl>>;
// With no backing allocator here, a request that does not fit in what is left of the 4096 bytes
// returns null.
template class BufferedAllocator<4096, LinearAllocator>;
template class BufferedAllocator<8192, TempAllocator>;
template class BufferedAllocator<10240, TempAllocator>;
template class BufferedAllocator<16384, TempAllocator>;
template class HeapWrapper<LinearAllocator>;

} // namespace yorla
