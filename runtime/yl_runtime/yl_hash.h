// Hashes (MurmurHash2, MurmurHash64A, pointer check words, CRC-32), the chained
// hash index over caller-owned items, and the base-37 name codes.
#pragma once

#include <cstdint>

#include "yl_runtime/yl_allocator.h"

// Maps 64-bit hashes to u32 item indexes of an array the user owns; the user
// compares keys while walking a chain. 0xFFFFFFFF ends a chain or marks an empty
// bucket, so it is never an item index.
struct YlHashIndex {
    uint32_t* buckets;      // bucketCount heads
    uint32_t* chain;        // chainCount links, one per item index
    YlAllocator* allocator; // null: the default allocator, stored at the first insertion
    uint32_t bucketCount;   // a power of two, fixed for the life of the index
    uint32_t chainCount;
    // Never saved: the link words allocated under `chain`. The count grows in
    // steps of 1024 and is what the image holds; the block grows geometrically,
    // so that a chain indexed by byte offsets is not copied once per step.
    // Without storage, a capacity to allocate at the first insertion.
    uint32_t chainCapacity;
};

uint32_t ylHash_murmur32(const void* data, uint64_t length, uint32_t seed);
uint32_t ylHash_murmurString32(const char* text, uint32_t seed);
uint64_t ylHash_murmur64(const void* data, uint64_t length, uint64_t seed);
uint64_t ylHash_murmurString64(const char* text, uint64_t seed);
uint16_t ylHash_pointer(uint64_t pointer);
// Pass 0 to start, or a previous result to continue over the next piece.
uint32_t ylHash_crc32(uint32_t crc, const void* data, uint64_t length);

void ylHash_initIndex(YlHashIndex* index, uint32_t bucketCount, uint32_t initialChainCount,
                      YlAllocator* allocator);
void ylHash_destroyIndex(YlHashIndex* index);
void ylHash_indexInsert(YlHashIndex* index, uint64_t hash, uint32_t item);
void ylHash_indexRemove(YlHashIndex* index, uint64_t hash, uint32_t item);
void ylHash_indexRemoveAll(YlHashIndex* index);
// -1 when the chain is empty or ends.
int64_t ylHash_indexFirst(const YlHashIndex* index, uint64_t hash);
int64_t ylHash_indexNext(const YlHashIndex* index, uint32_t item);
uint64_t ylHash_indexBytes(const YlHashIndex* index);
uint64_t ylHash_indexSaveBytes(const YlHashIndex* index);
// Writes ylHash_indexSaveBytes() bytes; returns that count.
uint64_t ylHash_indexSave(const YlHashIndex* index, void* destination);
// Rebuilds the index from the image's first imageSize bytes; returns the bytes
// consumed, or 0 for an image that is cut short or malformed, leaving an index
// without storage and with bucket count 0.
uint64_t ylHash_indexLoad(YlHashIndex* index, const void* image, uint64_t imageSize, YlAllocator* allocator);

// A null end means the text runs to its NUL. Returns 0 for empty text and
// 0xFFFFFFFFFFFFFFFF for text that is not a name.
uint64_t ylHash_cc12Encode(const char* begin, const char* end);
uint64_t ylHash_cc12Decode(uint64_t code, char* buffer, uint64_t bufferSize);
bool ylHash_cc12IsValid(const char* begin, const char* end);
bool ylHash_cc12IsValidHash(uint64_t code);
uint64_t ylHash_cc12Length(uint64_t code);
