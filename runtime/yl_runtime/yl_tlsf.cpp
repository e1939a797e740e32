#include "yl_runtime/yl_tlsf.h"

#include <cstddef>
#include <cstring>

namespace {

// Geometry: 32 second-level lists per power of two, 8-byte granularity, blocks below 4 GiB.
constexpr uint32_t k_alignLog2 = 3;
constexpr uint64_t k_align = 1ull << k_alignLog2;
constexpr uint32_t k_slCountLog2 = 5;
constexpr uint32_t k_slCount = 1u << k_slCountLog2;
constexpr uint32_t k_flIndexMax = 32;
constexpr uint32_t k_flShift = k_slCountLog2 + k_alignLog2;
constexpr uint32_t k_flCount = k_flIndexMax - k_flShift + 1;
constexpr uint64_t k_smallBlockSize = 1ull << k_flShift;

constexpr uint64_t k_freeBit = 1;
constexpr uint64_t k_prevFreeBit = 2;
constexpr uint64_t k_flagBits = k_freeBit | k_prevFreeBit;

// A block's header. `prevPhys` lives in the last word of the previous block and is valid only
// while that block is free; `nextFree`/`prevFree` live in the payload and are valid only while
// this block is free. The payload starts right after `size`.
struct Block {
    Block* prevPhys;
    uint64_t size;
    Block* nextFree;
    Block* prevFree;
};

constexpr uint64_t k_overhead = sizeof(uint64_t);
constexpr uint64_t k_payloadOffset = offsetof(Block, size) + sizeof(uint64_t);
constexpr uint64_t k_minBlock = sizeof(Block) - sizeof(Block*);
constexpr uint64_t k_maxBlock = (1ull << k_flIndexMax) - k_align;

static_assert(k_overhead == YL_TLSF_BLOCK_OVERHEAD);
static_assert(k_minBlock == YL_TLSF_MIN_BLOCK);
static_assert(k_align == YL_TLSF_ALIGN);

struct Control {
    Block nullBlock; // end of every free list
    uint32_t flBitmap;
    uint32_t slBitmap[k_flCount];
    Block* blocks[k_flCount][k_slCount];
};

inline uint64_t blockSize(const Block* b) {
    return b->size & ~k_flagBits;
}
inline bool isFree(const Block* b) {
    return (b->size & k_freeBit) != 0;
}
inline bool isPrevFree(const Block* b) {
    return (b->size & k_prevFreeBit) != 0;
}
inline bool isLast(const Block* b) {
    return blockSize(b) == 0;
}
inline void setSize(Block* b, uint64_t size) {
    b->size = size | (b->size & k_flagBits);
}
inline void setFlag(Block* b, uint64_t flag, bool on) {
    b->size = on ? (b->size | flag) : (b->size & ~flag);
}

inline void* toPayload(const Block* b) {
    return reinterpret_cast<char*>(const_cast<Block*>(b)) + k_payloadOffset;
}
inline Block* fromPayload(const void* p) {
    return reinterpret_cast<Block*>(const_cast<char*>(static_cast<const char*>(p)) - k_payloadOffset);
}
inline Block* atOffset(const void* p, int64_t offset) {
    return reinterpret_cast<Block*>(reinterpret_cast<uintptr_t>(p) + offset);
}

// The header of the physically following block; its prevPhys word is our last payload word.
inline Block* nextPhys(const Block* b) {
    return atOffset(toPayload(b), static_cast<int64_t>(blockSize(b) - k_overhead));
}
inline Block* linkNext(Block* b) {
    Block* next = nextPhys(b);
    next->prevPhys = b;
    return next;
}
inline void markFree(Block* b) {
    Block* next = linkNext(b);
    setFlag(next, k_prevFreeBit, true);
    setFlag(b, k_freeBit, true);
}
inline void markUsed(Block* b) {
    Block* next = nextPhys(b);
    setFlag(next, k_prevFreeBit, false);
    setFlag(b, k_freeBit, false);
}

inline int fls64(uint64_t x) {
    return x ? 63 - __builtin_clzll(x) : -1;
}
inline int ffs32(uint32_t x) {
    return x ? __builtin_ctz(x) : -1;
}

inline uint64_t alignUp(uint64_t x, uint64_t a) {
    return (x + a - 1) & ~(a - 1);
}
inline uint64_t alignDown(uint64_t x, uint64_t a) {
    return x & ~(a - 1);
}

// The payload size that serves a request; 0 when it cannot be served.
inline uint64_t adjustRequest(uint64_t size, uint64_t align) {
    if (size > k_maxBlock) {
        return 0;
    }
    uint64_t aligned = alignUp(size, align);
    if (aligned > k_maxBlock) {
        return 0;
    }
    return aligned < k_minBlock ? k_minBlock : aligned;
}

inline void mappingInsert(uint64_t size, uint32_t* fl, uint32_t* sl) {
    if (size < k_smallBlockSize) {
        *fl = 0;
        *sl = static_cast<uint32_t>(size / (k_smallBlockSize / k_slCount));
    } else {
        int f = fls64(size);
        *sl = static_cast<uint32_t>(size >> (f - k_slCountLog2)) ^ k_slCount;
        *fl = static_cast<uint32_t>(f - (k_flShift - 1));
    }
}

// Rounds the size up to the next list boundary so that any block of the list found fits.
inline void mappingSearch(uint64_t size, uint32_t* fl, uint32_t* sl) {
    if (size >= k_smallBlockSize) {
        size += (1ull << (fls64(size) - k_slCountLog2)) - 1;
    }
    mappingInsert(size, fl, sl);
}

Block* searchSuitable(Control* c, uint32_t* fl, uint32_t* sl) {
    uint32_t slMap = c->slBitmap[*fl] & (~0u << *sl);
    if (!slMap) {
        uint32_t flMap = *fl + 1 < 32 ? (c->flBitmap & (~0u << (*fl + 1))) : 0;
        if (!flMap) {
            return nullptr;
        }
        *fl = static_cast<uint32_t>(ffs32(flMap));
        slMap = c->slBitmap[*fl];
    }
    *sl = static_cast<uint32_t>(ffs32(slMap));
    return c->blocks[*fl][*sl];
}

void removeFree(Control* c, Block* b, uint32_t fl, uint32_t sl) {
    Block* prev = b->prevFree;
    Block* next = b->nextFree;
    next->prevFree = prev;
    prev->nextFree = next;
    if (c->blocks[fl][sl] == b) {
        c->blocks[fl][sl] = next;
        if (next == &c->nullBlock) {
            c->slBitmap[fl] &= ~(1u << sl);
            if (!c->slBitmap[fl]) {
                c->flBitmap &= ~(1u << fl);
            }
        }
    }
}

void insertFree(Control* c, Block* b, uint32_t fl, uint32_t sl) {
    Block* current = c->blocks[fl][sl];
    b->nextFree = current;
    b->prevFree = &c->nullBlock;
    current->prevFree = b;
    c->blocks[fl][sl] = b;
    c->flBitmap |= 1u << fl;
    c->slBitmap[fl] |= 1u << sl;
}

void blockRemove(Control* c, Block* b) {
    uint32_t fl, sl;
    mappingInsert(blockSize(b), &fl, &sl);
    removeFree(c, b, fl, sl);
}

void blockInsert(Control* c, Block* b) {
    uint32_t fl, sl;
    mappingInsert(blockSize(b), &fl, &sl);
    insertFree(c, b, fl, sl);
}

inline bool canSplit(const Block* b, uint64_t size) {
    return blockSize(b) >= sizeof(Block) + size;
}

// Cuts `b` to `size` and returns the rest as a free block (not in any list). The rest's
// prev-free flag tells whether `b` stays free.
Block* split(Block* b, uint64_t size, bool firstStaysFree) {
    Block* rest = atOffset(toPayload(b), static_cast<int64_t>(size - k_overhead));
    uint64_t restSize = blockSize(b) - (size + k_overhead);
    rest->size = restSize | k_freeBit | (firstStaysFree ? k_prevFreeBit : 0);
    setSize(b, size);
    if (firstStaysFree) {
        // Only a free block may write its successor's back link: it overlays its last payload word.
        rest->prevPhys = b;
    }
    Block* after = linkNext(rest);
    setFlag(after, k_prevFreeBit, true);
    return rest;
}

// `b` swallows its physical successor `next`; a free `b` links its new successor back.
Block* absorb(Block* b, Block* next) {
    b->size += blockSize(next) + k_overhead;
    if (isFree(b)) {
        linkNext(b);
    }
    return b;
}

Block* mergePrev(Control* c, Block* b) {
    if (isPrevFree(b)) {
        Block* prev = b->prevPhys;
        blockRemove(c, prev);
        b = absorb(prev, b);
    }
    return b;
}

Block* mergeNext(Control* c, Block* b) {
    Block* next = nextPhys(b);
    if (isFree(next)) {
        blockRemove(c, next);
        b = absorb(b, next);
    }
    return b;
}

// A free block (out of the lists) becomes a used block of `size`; the rest goes back.
void trimFree(Control* c, Block* b, uint64_t size) {
    if (canSplit(b, size)) {
        Block* rest = split(b, size, false);
        blockInsert(c, rest);
    }
}

// A used block keeps `size`; the rest is freed and merged with a free successor.
void trimUsed(Control* c, Block* b, uint64_t size) {
    if (canSplit(b, size)) {
        Block* rest = split(b, size, false);
        rest = mergeNext(c, rest);
        blockInsert(c, rest);
    }
}

// Gives the first `gap` bytes of a free block back as a free block; returns the remainder.
Block* trimFreeLeading(Control* c, Block* b, uint64_t gap) {
    if (!canSplit(b, gap)) {
        return b;
    }
    Block* rest = split(b, gap - k_overhead, true);
    blockInsert(c, b);
    return rest;
}

Block* locateFree(Control* c, uint64_t size) {
    if (!size) {
        return nullptr;
    }
    uint32_t fl = 0, sl = 0;
    mappingSearch(size, &fl, &sl);
    if (fl >= k_flCount) {
        return nullptr;
    }
    Block* b = searchSuitable(c, &fl, &sl);
    if (!b || b == &c->nullBlock) {
        return nullptr;
    }
    removeFree(c, b, fl, sl);
    return b;
}

void* prepareUsed(Control* c, Block* b, uint64_t size) {
    if (!b) {
        return nullptr;
    }
    trimFree(c, b, size);
    markUsed(b);
    return toPayload(b);
}

} // namespace

uint64_t ylTlsf_controlSize() {
    return sizeof(Control);
}

uint64_t ylTlsf_poolOverhead() {
    return 2 * k_overhead;
}

uint64_t ylTlsf_blockSizeMax() {
    return k_maxBlock;
}

YlTlsf ylTlsf_create(void* memory) {
    if (!memory || reinterpret_cast<uintptr_t>(memory) % k_align) {
        return nullptr;
    }
    auto* c = static_cast<Control*>(memory);
    c->nullBlock.prevPhys = nullptr;
    c->nullBlock.size = 0;
    c->nullBlock.nextFree = &c->nullBlock;
    c->nullBlock.prevFree = &c->nullBlock;
    c->flBitmap = 0;
    for (uint32_t i = 0; i < k_flCount; ++i) {
        c->slBitmap[i] = 0;
        for (uint32_t j = 0; j < k_slCount; ++j) {
            c->blocks[i][j] = &c->nullBlock;
        }
    }
    return c;
}

YlTlsf ylTlsf_createWithPool(void* memory, uint64_t bytes) {
    if (bytes < sizeof(Control)) {
        return nullptr;
    }
    YlTlsf tlsf = ylTlsf_create(memory);
    if (!tlsf) {
        return nullptr;
    }
    if (!ylTlsf_addPool(tlsf, static_cast<char*>(memory) + sizeof(Control), bytes - sizeof(Control))) {
        return nullptr;
    }
    return tlsf;
}

YlTlsfPool ylTlsf_addPool(YlTlsf tlsf, void* memory, uint64_t bytes) {
    if (!tlsf || !memory || reinterpret_cast<uintptr_t>(memory) % k_align) {
        return nullptr;
    }
    if (bytes < ylTlsf_poolOverhead() + k_minBlock) {
        return nullptr;
    }
    uint64_t poolBytes = alignDown(bytes - ylTlsf_poolOverhead(), k_align);
    if (poolBytes > k_maxBlock) {
        poolBytes = k_maxBlock;
    }
    auto* c = static_cast<Control*>(tlsf);
    // The first block's header starts one word before the pool: its prevPhys word is never read
    // because the prev-free flag stays clear.
    Block* b = atOffset(memory, -static_cast<int64_t>(k_overhead));
    b->size = poolBytes | k_freeBit;
    blockInsert(c, b);
    // A zero-size used sentinel closes the pool.
    Block* sentinel = linkNext(b);
    sentinel->size = 0 | k_prevFreeBit;
    return memory;
}

void* ylTlsf_malloc(YlTlsf tlsf, uint64_t size) {
    auto* c = static_cast<Control*>(tlsf);
    uint64_t adjusted = adjustRequest(size, k_align);
    return prepareUsed(c, locateFree(c, adjusted), adjusted);
}

void* ylTlsf_memalign(YlTlsf tlsf, uint64_t alignment, uint64_t size) {
    auto* c = static_cast<Control*>(tlsf);
    if (alignment <= k_align) {
        return ylTlsf_malloc(tlsf, size);
    }
    if (alignment & (alignment - 1)) {
        return nullptr;
    }
    uint64_t adjusted = adjustRequest(size, k_align);
    if (!adjusted) {
        return nullptr;
    }
    // Room for the request, the alignment and a free block cut off in front.
    constexpr uint64_t gapMinimum = sizeof(Block);
    if (adjusted > k_maxBlock - alignment - gapMinimum) {
        return nullptr;
    }
    uint64_t withGap = adjustRequest(adjusted + alignment + gapMinimum, alignment);
    if (!withGap) {
        return nullptr;
    }
    Block* b = locateFree(c, withGap);
    if (!b) {
        return nullptr;
    }
    uintptr_t payload = reinterpret_cast<uintptr_t>(toPayload(b));
    uintptr_t aligned = alignUp(payload, alignment);
    uint64_t gap = aligned - payload;
    // A gap too small to be a block of its own moves to the next aligned address.
    if (gap && gap < gapMinimum) {
        uint64_t remain = gapMinimum - gap;
        uint64_t offset = remain > alignment ? remain : alignment;
        aligned = alignUp(aligned + offset, alignment);
        gap = aligned - payload;
    }
    if (gap) {
        b = trimFreeLeading(c, b, gap);
    }
    return prepareUsed(c, b, adjusted);
}

void ylTlsf_free(YlTlsf tlsf, void* block) {
    if (!block) {
        return;
    }
    auto* c = static_cast<Control*>(tlsf);
    Block* b = fromPayload(block);
    markFree(b);
    b = mergePrev(c, b);
    b = mergeNext(c, b);
    blockInsert(c, b);
}

uint64_t ylTlsf_blockSize(const void* block) {
    return block ? blockSize(fromPayload(block)) : 0;
}

void* ylTlsf_resizeInPlace(YlTlsf tlsf, void* block, uint64_t size) {
    if (!block) {
        return nullptr;
    }
    auto* c = static_cast<Control*>(tlsf);
    Block* b = fromPayload(block);
    uint64_t needed = adjustRequest(size, k_align);
    if (!needed) {
        return nullptr;
    }
    uint64_t current = blockSize(b);
    if (current < needed) {
        Block* next = nextPhys(b);
        if (!isFree(next) || current + blockSize(next) + k_overhead < needed) {
            return nullptr;
        }
        blockRemove(c, next);
        absorb(b, next);
        markUsed(b);
    }
    trimUsed(c, b, needed);
    return block;
}

void ylTlsf_walkPool(YlTlsfPool pool, YlTlsfWalker walker, void* user) {
    if (!pool || !walker) {
        return;
    }
    Block* b = atOffset(pool, -static_cast<int64_t>(k_overhead));
    while (b && !isLast(b)) {
        if (!walker(toPayload(b), blockSize(b), !isFree(b), user)) {
            return;
        }
        b = nextPhys(b);
    }
}

bool ylTlsf_check(YlTlsf tlsf) {
    auto* c = static_cast<Control*>(tlsf);
    for (uint32_t i = 0; i < k_flCount; ++i) {
        bool flSet = (c->flBitmap >> i) & 1;
        if (flSet != (c->slBitmap[i] != 0)) {
            return false;
        }
        for (uint32_t j = 0; j < k_slCount; ++j) {
            bool slSet = (c->slBitmap[i] >> j) & 1;
            Block* b = c->blocks[i][j];
            if (slSet != (b != &c->nullBlock)) {
                return false;
            }
            Block* prev = &c->nullBlock;
            for (; b != &c->nullBlock; b = b->nextFree) {
                uint32_t fl, sl;
                mappingInsert(blockSize(b), &fl, &sl);
                if (!isFree(b) || isPrevFree(b) || fl != i || sl != j || b->prevFree != prev) {
                    return false;
                }
                Block* next = nextPhys(b);
                // Free blocks are always coalesced: neighbours are used.
                if (isFree(next) || !isPrevFree(next) || next->prevPhys != b || blockSize(b) < k_minBlock) {
                    return false;
                }
                prev = b;
            }
        }
    }
    return true;
}
