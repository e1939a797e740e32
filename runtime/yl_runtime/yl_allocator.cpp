/*
 * Forwards allocation requests to the callbacks in a YlAllocator and supplies the address
 * arithmetic that allocators are built on. Reallocation tries the optional resize callback first
 * and falls back to moving the contents. The alignment helpers work by bit masks, so alignments
 * must be powers of two, with 0 treated as 1. The probing helpers read memory only to touch it and
 * feed their results into one shared volatile counter.
 */
#include "yl_runtime/yl_allocator.h"

#include <cstring>

#include "yl_runtime/yl_error.h"

volatile uint64_t ylMemory_dummyVolatile = 0;

// newSize comes before oldSize here, while the resize callback takes them the other way round.
void* ylAllocator_realloc(YlAllocator* allocator, void* block, uint64_t newSize, uint64_t oldSize,
                          uint64_t alignment) {
    void* state = &allocator->state;
    if (!block) {
        return allocator->alloc(state, newSize, alignment);
    }
    if (newSize == 0) {
        allocator->dealloc(state, block, oldSize);
        return nullptr;
    }
    if (allocator->resize) {
        if (void* resized = allocator->resize(state, block, oldSize, newSize)) {
            return resized;
        }
    }
    // Passing 0 as the old size of a live block gives up its contents, because the block is
    // released before the new one is requested.
    if (oldSize == 0) {
        // Nothing known to copy.
        allocator->dealloc(state, block, 0);
        return allocator->alloc(state, newSize, alignment);
    }
    void* fresh = allocator->alloc(state, newSize, alignment);
    if (fresh) {
        // The smaller size bounds the copy: growing 32 to 64 copies 32 bytes, shrinking 64 to 16
        // copies 16.
        memcpy(fresh, block, oldSize < newSize ? oldSize : newSize);
    }
    allocator->dealloc(state, block, oldSize);
    return fresh;
}

// resize is left out of the test because it may be null; callers check it before calling.
bool ylAllocator_isValid(const YlAllocator* allocator) {
    return allocator && allocator->alloc && allocator->dealloc;
}

uint64_t ylMemory_addressAlign(uint64_t address, uint64_t alignment) {
    if (alignment == 0) {
        alignment = 1;
    }
    // Adding alignment - 1 and masking rounds up: 0x1003 with 16 gives 0x1012, masked to 0x1010.
    return (address + alignment - 1) & ~(alignment - 1);
}

uint64_t ylMemory_pointerAlignWithHeader(uint64_t address, uint64_t alignment, uint64_t headerSize) {
    uint64_t aligned = ylMemory_addressAlign(address, alignment);
    if (aligned - address >= headerSize) {
        return aligned;
    }
    // The gap was too small for the header, so space is reserved first: 0x1008 with alignment 16
    // and a 16-byte header gives 0x1020, not 0x1010.
    return ylMemory_addressAlign(address + headerSize, alignment);
}

bool ylMemory_addressCheckAlignment(uint64_t address, uint64_t alignment) {
    if (alignment == 0) {
        alignment = 1;
    }
    return (address & (alignment - 1)) == 0;
}

bool ylMemory_pointerCheckAlignment(const void* pointer, uint64_t alignment) {
    return ylMemory_addressCheckAlignment(reinterpret_cast<uint64_t>(pointer), alignment);
}

uint64_t ylMemory_addressGetAlignment(uint64_t address) {
    if (address == 0) {
        return 0xFFFFFFFFu;
    }
    // Two's complement negation keeps only the lowest set bit, so 0x1018 yields 8.
    return address & (~address + 1);
}

uint64_t ylMemory_pointerGetAlignment(const void* pointer) {
    return ylMemory_addressGetAlignment(reinterpret_cast<uint64_t>(pointer));
}

bool ylMemory_pointerRangesAreOverlapping(const void* beginA, const void* endA, const void* beginB,
                                          const void* endB) {
    auto ba = reinterpret_cast<uintptr_t>(beginA), ea = reinterpret_cast<uintptr_t>(endA);
    auto bb = reinterpret_cast<uintptr_t>(beginB), eb = reinterpret_cast<uintptr_t>(endB);
    // Ends are exclusive, so [10, 20) and [20, 30) do not overlap.
    return (ba <= bb && ea > bb) || (ba < eb && ea >= eb) || (bb <= ba && ba < eb) || (ea > bb && eb >= ea);
}

bool ylMemory_addressIsValid(uint64_t address) {
    if (address == 0) {
        return true;
    }
    if (address < 0x10000) {
        return false;
    }
    switch (address) {
        case 0xCCCCCCCCCCCCCCCCull:
        case 0xCDCDCDCDCDCDCDCDull:
        case 0xDDDDDDDDDDDDDDDDull:
        case 0xFFFFFFFFFFFFFFFFull:
            return false;
        default:
            return true;
    }
}

bool ylMemory_pointerIsValid(const void* pointer) {
    return ylMemory_addressIsValid(reinterpret_cast<uint64_t>(pointer));
}

void ylMemory_mark(void* destination, uint64_t destinationSize, const void* pattern, uint64_t patternSize) {
    // An empty pattern would never fill anything and the loop would not end.
    if (patternSize == 0) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "ylMemory_mark: the pattern is empty");
    }
    auto* out = static_cast<uint8_t*>(destination);
    while (destinationSize > 0) {
        // The last copy is cut short: 10 bytes with a 4-byte pattern are written as 4, 4 and 2.
        uint64_t n = destinationSize < patternSize ? destinationSize : patternSize;
        memcpy(out, pattern, n);
        out += n;
        destinationSize -= n;
    }
}

void ylMemory_readVolatile(const void* data, uint64_t size) {
    const volatile uint8_t* bytes = static_cast<const volatile uint8_t*>(data);
    uint64_t sum = 0;
    for (uint64_t i = 0; i < size; ++i) {
        sum += bytes[i];
    }
    // Storing the sum in a volatile gives the reads a visible result.
    ylMemory_dummyVolatile = ylMemory_dummyVolatile + sum;
}

void ylMemory_readVolatileString(const char* text) {
    if (text) {
        ylMemory_dummyVolatile = ylMemory_dummyVolatile + strlen(text);
    }
}
