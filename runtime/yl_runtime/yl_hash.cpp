/*
 * Computes Murmur and CRC-32 hashes, keeps a chained index from hashes to 32-bit item numbers, and
 * packs short names into 64-bit codes. The index holds neither keys nor hashes: a bucket word
 * gives the newest item, the chain word at that item's number gives the next, and the caller
 * compares the real keys. Setting an index up allocates nothing; its first insertion creates both
 * arrays, so a non-null bucket pointer is the test for storage throughout. Saving writes the two
 * arrays with their counts, and loading checks such an image completely before it allocates.
 */
#include "yl_runtime/yl_hash.h"

#include <bit>
#include <cstring>

#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_hash_internal.h"
#include "yl_runtime/yl_memory.h"

static_assert(std::endian::native == std::endian::little,
              "hashes and save images read words as little-endian");

namespace {

// All bits set, so that memset with 0xFF turns a whole array of buckets or links into empty
// chains.
constexpr uint32_t k_chainEnd = 0xFFFFFFFFu;
constexpr uint32_t k_chainStep = 1024;

constexpr uint64_t k_cc12Base = 37;
constexpr uint64_t k_cc12FirstDigit = 0x27817226572713Dull; // 37^11
// Cannot collide with a real code: twelve base-37 digits reach at most 37^12 - 1, about 6.6e18,
// well below 2^64 - 1.
constexpr uint64_t k_cc12Invalid = 0xFFFFFFFFFFFFFFFFull;

// Slicing-by-8 tables of the reflected polynomial: row 0 is the register after
// shifting byte i through eight times, row k that after k more zero bytes.
struct CrcTables {
    uint32_t rows[8][256];
};

constexpr CrcTables makeCrcTables() {
    CrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) {
            c = (c >> 1) ^ ((c & 1) ? 0xEDB88320u : 0u);
        }
        t.rows[0][i] = c;
    }
    // Needs row 0 complete first, since the low byte of an entry may select any column of it. One
    // step pushes one more zero byte through the register.
    for (uint32_t i = 0; i < 256; ++i) {
        for (int k = 1; k < 8; ++k) {
            t.rows[k][i] = (t.rows[k - 1][i] >> 8) ^ t.rows[0][t.rows[k - 1][i] & 0xFF];
        }
    }
    return t;
}

constexpr CrcTables k_crc = makeCrcTables();

// Copies through memcpy because callers pass byte positions that need not be aligned for a word.
uint32_t load32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, sizeof(v));
    return v;
}

uint64_t load64(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, sizeof(v));
    return v;
}

constexpr uint32_t k_murmurM32 = 0x5BD1E995u;
constexpr uint64_t k_murmurM64 = 0xC6A4A7935BD1E995ull;
constexpr int k_murmurR64 = 47;

// The 32-bit hashes' mixing of one word.
uint32_t mixWord32(uint32_t k) {
    k *= k_murmurM32;
    k ^= k >> 24;
    k *= k_murmurM32;
    return k;
}

// Folds the last `count` (< word size) bytes into the hash, the first byte lowest.
template <typename Word> Word mixTail(Word h, const uint8_t* bytes, uint64_t count, Word m) {
    // With no bytes left over the hash stays untouched, without even the multiplication that
    // follows a real tail.
    if (count == 0) {
        return h;
    }
    for (uint64_t i = 0; i < count; ++i) {
        h ^= static_cast<Word>(bytes[i]) << (8 * i);
    }
    return h * m;
}

// Subtracting one flips the lowest set bit and those below it: 8 & 7 is 0, but 12 & 11 is 8. Zero
// would pass that test, so it is excluded by itself.
bool isPowerOfTwo(uint32_t n) {
    return n != 0 && (n & (n - 1)) == 0;
}

// Callers use the result unchecked, as a failed allocation is reported here through
// ylMemory_outOfMemory. They also fill the words themselves.
uint32_t* allocLinks(YlAllocator* allocator, uint64_t count) {
    uint64_t bytes = count * 4;
    auto* words = static_cast<uint32_t*>(ylAllocator_alloc(allocator, bytes, 16));
    if (!words && bytes != 0) {
        ylMemory_outOfMemory(bytes);
    }
    return words;
}

// Maps letters of either case to 1..26 and the digits '0'..'9' to 27..36. The value 0 is left for
// "past the end of the name", which is why other characters give -1 instead.
int cc12Digit(unsigned char c) {
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 1;
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 1;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 27;
    }
    return -1;
}

} // namespace

// Takes four bytes at a time, then the remaining zero to three through mixTail. The length enters
// the starting value, so inputs that differ just in trailing zero bytes start from different
// states. The closing shifts carry high bits down into the low ones, which matter most where a
// hash is masked to a bucket.
uint32_t ylHash_murmur32(const void* data, uint64_t length, uint32_t seed) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t h = seed ^ static_cast<uint32_t>(length);
    while (length >= 4) {
        h *= k_murmurM32;
        h ^= mixWord32(load32(bytes));
        bytes += 4;
        length -= 4;
    }
    h = mixTail(h, bytes, length, k_murmurM32);
    h ^= h >> 13;
    h *= k_murmurM32;
    h ^= h >> 15;
    return h;
}

uint32_t ylHash_murmurString32(const char* text, uint32_t seed) {
    return ylHash_murmur32(text, strlen(text), seed);
}

// Unlike the 32-bit version, this multiplies after folding a word in, not before. The two orders
// are part of the hash values, so changing either makes stored hashes useless.
uint64_t ylHash_murmur64(const void* data, uint64_t length, uint64_t seed) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint64_t h = seed ^ (length * k_murmurM64);
    // Rounds the length down to whole words: for 21 bytes the loop covers 16 and mixTail gets the
    // other 5.
    const uint8_t* wordsEnd = bytes + (length & ~7ull);
    while (bytes != wordsEnd) {
        uint64_t k = load64(bytes);
        k *= k_murmurM64;
        k ^= k >> k_murmurR64;
        k *= k_murmurM64;
        h ^= k;
        h *= k_murmurM64;
        bytes += 8;
    }
    h = mixTail(h, bytes, length & 7, k_murmurM64);
    h ^= h >> k_murmurR64;
    h *= k_murmurM64;
    h ^= h >> k_murmurR64;
    return h;
}

uint64_t ylHash_murmurString64(const char* text, uint64_t seed) {
    return ylHash_murmur64(text, strlen(text), seed);
}

// Mixes both halves of the address separately, then keeps the low 16 bits of the combination, so
// different pointers can share a result.
uint16_t ylHash_pointer(uint64_t pointer) {
    uint32_t k1 = mixWord32(static_cast<uint32_t>(pointer));
    uint32_t k2 = mixWord32(static_cast<uint32_t>(pointer >> 32));
    uint32_t h = ((k1 ^ 0xE875u) * k_murmurM32) ^ k2;
    return static_cast<uint16_t>(h);
}

// Start with a crc of 0. The inversions on entry and exit cancel between calls, so passing one
// call's result to the next gives the same value as hashing the joined data at once; a length of 0
// returns crc unchanged.
uint32_t ylHash_crc32(uint32_t crc, const void* data, uint64_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t c = ~crc;
    for (; length >= 8; length -= 8, bytes += 8) {
        uint32_t low = c ^ load32(bytes);
        uint32_t high = load32(bytes + 4);
        // The first byte of the eight still has seven bytes to be shifted behind it, hence row 7,
        // and the last has none, hence row 0. The register overlaps just the first four bytes, so
        // it was folded into the low word alone.
        c = k_crc.rows[7][low & 0xFF] ^ k_crc.rows[6][(low >> 8) & 0xFF] ^ k_crc.rows[5][(low >> 16) & 0xFF] ^
            k_crc.rows[4][low >> 24] ^ k_crc.rows[3][high & 0xFF] ^ k_crc.rows[2][(high >> 8) & 0xFF] ^
            k_crc.rows[1][(high >> 16) & 0xFF] ^ k_crc.rows[0][high >> 24];
    }
    for (; length > 0; --length, ++bytes) {
        c = k_crc.rows[0][(c ^ *bytes) & 0xFF] ^ (c >> 8);
    }
    return ~c;
}

// Moves the chain's links into a block of `capacity` words (through the
// allocator's resize when it can), keeping chainCount.
static void growChain(YlHashIndex* index, uint32_t capacity) {
    uint64_t oldBytes = uint64_t(index->chainCapacity) * 4;
    uint64_t newBytes = uint64_t(capacity) * 4;
    YlAllocator* allocator = index->allocator;
    void* grown = nullptr;
    if (allocator->resize) {
        grown = allocator->resize(&allocator->state, index->chain, oldBytes, newBytes);
    }
    // A null from resize counts as "not done": the old block must then still be intact, because it
    // is copied and freed here. Words past chainCount are left unset; insertion fills them before
    // it raises the count.
    if (!grown) {
        grown = ylAllocator_alloc(allocator, newBytes, 16);
        if (!grown) {
            ylMemory_outOfMemory(newBytes);
        }
        memcpy(grown, index->chain, uint64_t(index->chainCount) * 4);
        ylAllocator_freeSize(allocator, index->chain, oldBytes);
    }
    index->chain = static_cast<uint32_t*>(grown);
    index->chainCapacity = capacity;
}

// Never shrinks. Before the first insertion it just records the capacity, which that insertion
// then allocates; afterwards it moves the links at once. The chain count stays as it was in both
// cases.
void hash_indexReserve(YlHashIndex* index, uint32_t chainWords) {
    if (chainWords <= index->chainCapacity) {
        return;
    }
    if (index->buckets) {
        growChain(index, chainWords);
    } else {
        index->chainCapacity = chainWords;
    }
}

// Overwrites the record without freeing anything, so an index that has storage must be destroyed
// first. The initial chain count is the least number of links the first insertion will set up.
void ylHash_initIndex(YlHashIndex* index, uint32_t bucketCount, uint32_t initialChainCount,
                      YlAllocator* allocator) {
    // The bucket of a hash is a mask of it: any other count would index past the buckets.
    if (!isPowerOfTwo(bucketCount)) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Hash index bucket count %u is not a power of two",
                               bucketCount);
    }
    index->buckets = nullptr;
    index->chain = nullptr;
    index->allocator = allocator;
    index->bucketCount = bucketCount;
    index->chainCount = initialChainCount;
    index->chainCapacity = 0;
}

// Frees with the chain's capacity, not its count, since that is the size allocated. Clearing the
// record makes a second call harmless, but also drops the bucket count, so the index needs
// ylHash_initIndex before new insertions.
void ylHash_destroyIndex(YlHashIndex* index) {
    if (index->buckets) {
        ylAllocator_freeSize(index->allocator, index->buckets, uint64_t(index->bucketCount) * 4);
        ylAllocator_freeSize(index->allocator, index->chain, uint64_t(index->chainCapacity) * 4);
    }
    memset(index, 0, sizeof(*index));
}

// Links the item at the head of its bucket, creating or growing the storage as needed. The item
// must not be linked already: inserting a bucket's head again would make it its own successor, and
// walks would not end.
void ylHash_indexInsert(YlHashIndex* index, uint64_t hash, uint32_t item) {
    if (item == k_chainEnd) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Hash index item 0xFFFFFFFF is reserved as the chain end");
    }
    if (!index->buckets) {
        // A loaded empty image or a zeroed record may carry no usable count.
        if (!isPowerOfTwo(index->bucketCount)) {
            ylErr_callFatalHandler(__FILE__, __LINE__, "Hash index bucket count %u is not a power of two",
                                   index->bucketCount);
        }
        if (!index->allocator) {
            index->allocator = ylMemory_defaultAllocator();
        }
        index->buckets = allocLinks(index->allocator, index->bucketCount);
        memset(index->buckets, 0xFF, uint64_t(index->bucketCount) * 4);
        // The addition cannot wrap, as 0xFFFFFFFF was turned away above.
        if (index->chainCount < item + 1) {
            index->chainCount = item + 1;
        }
        if (index->chainCapacity < index->chainCount) {
            index->chainCapacity = index->chainCount;
        }
        index->chain = allocLinks(index->allocator, index->chainCapacity);
        memset(index->chain, 0xFF, uint64_t(index->chainCount) * 4);
    } else if (item >= index->chainCount) {
        // Rounds up to a multiple of 1024 links: item 1500 needs 1501, which gives 2048.
        uint64_t newCount = (uint64_t(item) + 1 + k_chainStep - 1) / k_chainStep * k_chainStep;
        if (newCount > k_chainEnd) {
            newCount = k_chainEnd; // item < 0xFFFFFFFF, so this still covers it
        }
        if (newCount > index->chainCapacity) {
            uint64_t capacity = uint64_t(index->chainCapacity) * 2;
            // Doubles the capacity so that rising item numbers do not move the chain at every
            // step. With 4096 links in use and as many allocated, item 4096 raises the count to
            // 5120 and the capacity to 8192. The cap keeps the capacity within 32 bits.
            capacity = capacity < newCount ? newCount : capacity > k_chainEnd ? k_chainEnd : capacity;
            growChain(index, uint32_t(capacity));
        }
        // The new links must read as chain ends before the count covers them, because lookups
        // trust any word below chainCount.
        memset(index->chain + index->chainCount, 0xFF, (newCount - index->chainCount) * 4);
        index->chainCount = static_cast<uint32_t>(newCount);
    }
    uint64_t b = hash & (index->bucketCount - 1);
    index->chain[item] = index->buckets[b];
    index->buckets[b] = item;
}

// The hash must select the bucket the item was inserted under. In another bucket the item is not
// found, yet its own link is still reset, which would cut off the items behind it.
void ylHash_indexRemove(YlHashIndex* index, uint64_t hash, uint32_t item) {
    // An item past the chain was never linked.
    if (!index->buckets || item >= index->chainCount) {
        return;
    }
    // Points at the word that leads to the item, be it a bucket or a link, so the head needs no
    // special case. In the chain 7, 3, 1, removing 3 stops at the link of 7 and stores 1 there.
    uint32_t* link = &index->buckets[hash & (index->bucketCount - 1)];
    while (*link != k_chainEnd && *link != item) {
        link = &index->chain[*link];
    }
    if (*link == item) {
        *link = index->chain[item];
    }
    index->chain[item] = k_chainEnd;
}

// Keeps both arrays and their sizes, so refilling the index allocates nothing until an item
// exceeds the chain.
void ylHash_indexRemoveAll(YlHashIndex* index) {
    if (!index->buckets) {
        return;
    }
    memset(index->buckets, 0xFF, uint64_t(index->bucketCount) * 4);
    memset(index->chain, 0xFF, uint64_t(index->chainCount) * 4);
}

// Returns the newest item in the bucket, or -1. Items whose hashes agree just in the masked low
// bits share the bucket, so the caller must compare keys. The 64-bit result leaves room for -1
// beside all 32-bit items.
int64_t ylHash_indexFirst(const YlHashIndex* index, uint64_t hash) {
    if (!index->buckets) {
        return -1;
    }
    uint32_t head = index->buckets[hash & (index->bucketCount - 1)];
    return head == k_chainEnd ? -1 : int64_t(head);
}

// Removing an item resets its link, so a walk that removes as it goes must fetch the next item
// first.
int64_t ylHash_indexNext(const YlHashIndex* index, uint32_t item) {
    if (!index->buckets || item >= index->chainCount) {
        return -1;
    }
    uint32_t next = index->chain[item];
    return next == k_chainEnd ? -1 : int64_t(next);
}

// Counts the links in use, not the spare capacity, so the memory held can be larger.
uint64_t ylHash_indexBytes(const YlHashIndex* index) {
    if (!index->buckets) {
        return 0;
    }
    return (uint64_t(index->bucketCount) + index->chainCount) * 4;
}

// The 8 bytes are the two count words, which an index without storage writes too. Four buckets and
// eight links take 8 + 16 + 32 = 56 bytes.
uint64_t ylHash_indexSaveBytes(const YlHashIndex* index) {
    return ylHash_indexBytes(index) + 8;
}

// An index without storage saves as a zero bucket count followed by the bucket
// count it will use, so that a loaded copy can take insertions again.
uint64_t ylHash_indexSave(const YlHashIndex* index, void* destination) {
    auto* out = static_cast<uint8_t*>(destination);
    if (!index->buckets) {
        const uint32_t words[2] = {0, index->bucketCount};
        memcpy(out, words, sizeof(words));
        return 8;
    }
    // The layout is bucket count, buckets, chain count, links. The destination must have room for
    // ylHash_indexSaveBytes.
    uint64_t bucketBytes = uint64_t(index->bucketCount) * 4;
    uint64_t chainBytes = uint64_t(index->chainCount) * 4;
    memcpy(out, &index->bucketCount, 4);
    memcpy(out + 4, index->buckets, bucketBytes);
    memcpy(out + 4 + bucketBytes, &index->chainCount, 4);
    memcpy(out + 8 + bucketBytes, index->chain, chainBytes);
    return 8 + bucketBytes + chainBytes;
}

// Returns the bytes consumed, or 0 for an image it refuses, which leaves the index without storage
// and with a bucket count of 0. Storage the index held before is not freed. A null allocator means
// the default one, chosen when storage is first needed.
uint64_t ylHash_indexLoad(YlHashIndex* index, const void* image, uint64_t imageSize, YlAllocator* allocator) {
    memset(index, 0, sizeof(*index));
    index->allocator = allocator;
    const auto* in = static_cast<const uint8_t*>(image);
    if (imageSize < 8) {
        return 0;
    }
    uint32_t nb = load32(in);
    if (nb == 0) {
        uint32_t futureBuckets = load32(in + 4);
        if (futureBuckets != 0 && !isPowerOfTwo(futureBuckets)) {
            return 0;
        }
        index->bucketCount = futureBuckets;
        return 8;
    }
    // Refuse counts that run past the image before reading or allocating anything.
    uint64_t bucketBytes = uint64_t(nb) * 4;
    // The 8 subtracted stands for both count words, so passing this test also puts the chain
    // count, read next, inside the image.
    if (!isPowerOfTwo(nb) || imageSize - 8 < bucketBytes) {
        return 0;
    }
    uint32_t nl = load32(in + 4 + bucketBytes);
    uint64_t chainBytes = uint64_t(nl) * 4;
    // An index with storage always has at least one link word.
    if (nl == 0 || imageSize - 8 - bucketBytes < chainBytes) {
        return 0;
    }
    const uint8_t* bucketWords = in + 4;
    const uint8_t* linkWords = in + 8 + bucketBytes;

    // Every link must stay inside the chain, and the chains together may visit
    // each item at most once: anything else (a cycle, shared tails) would make
    // walks run off the arrays or forever.
    for (uint64_t i = 0; i < nl; ++i) {
        uint32_t next = load32(linkWords + i * 4);
        if (next != k_chainEnd && next >= nl) {
            return 0;
        }
    }
    uint64_t visited = 0;
    for (uint64_t b = 0; b < nb; ++b) {
        uint32_t item = load32(bucketWords + b * 4);
        while (item != k_chainEnd) {
            // Counts visits over all buckets together: with 4 links, a fifth visit proves that
            // some item was reached twice.
            if (item >= nl || ++visited > nl) {
                return 0;
            }
            item = load32(linkWords + uint64_t(item) * 4);
        }
    }

    if (!index->allocator) {
        index->allocator = ylMemory_defaultAllocator();
    }
    index->buckets = allocLinks(index->allocator, nb);
    memcpy(index->buckets, bucketWords, bucketBytes);
    index->chain = allocLinks(index->allocator, nl);
    memcpy(index->chain, linkWords, chainBytes);
    index->bucketCount = nb;
    index->chainCount = nl;
    // Spare capacity is not saved, so the capacity is exactly what was allocated here; freeing and
    // growing pass it on as the block's size.
    index->chainCapacity = nl;
    return 8 + bucketBytes + chainBytes;
}

// Reads the name as a base-37 number, first character highest, padded with zeros to twelve digits:
// "ab" becomes 1 * 37^11 + 2 * 37^10. Numeric order is therefore the order of the names, with
// letters before digits. A null end means the text is NUL-terminated; null or empty text gives 0.
uint64_t ylHash_cc12Encode(const char* begin, const char* end) {
    if (!begin) {
        return 0;
    }
    if (!end) {
        end = begin + strlen(begin);
    }
    if (begin == end) {
        return 0;
    }
    if (end - begin > 12) {
        return k_cc12Invalid;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(begin);
    const auto* e = reinterpret_cast<const unsigned char*>(end);
    int first = cc12Digit(*p);
    // A name must begin with a letter. A NUL in first place counts as an empty name, while one
    // further on makes the name invalid.
    if (first < 1 || first > 26) {
        return *p == 0 ? 0 : k_cc12Invalid;
    }
    uint64_t code = 0;
    for (int position = 0; position < 12; ++position, ++p) {
        int digit = 0;
        if (p < e) {
            digit = cc12Digit(*p);
            if (digit < 0) {
                return k_cc12Invalid;
            }
        }
        code = code * k_cc12Base + uint64_t(digit);
    }
    return code;
}

// Writes lower case whatever the case encoded, and returns the length without the NUL. A short
// buffer keeps the start of the name: with 3 bytes, "abc" comes out as "ab".
uint64_t ylHash_cc12Decode(uint64_t code, char* buffer, uint64_t bufferSize) {
    if (code == 0 || bufferSize < 2) {
        if (bufferSize >= 1) {
            buffer[0] = '\0';
        }
        return 0;
    }
    uint64_t kept = bufferSize - 1 < 12 ? bufferSize - 1 : 12;
    // Drops the last digits that do not fit, so that the loop below finds the last kept digit
    // lowest.
    for (uint64_t i = kept; i < 12; ++i) {
        code /= k_cc12Base;
    }
    char digits[12];
    for (uint64_t i = kept; i-- > 0;) {
        digits[i] = static_cast<char>(code % k_cc12Base);
        code /= k_cc12Base;
    }
    uint64_t length = 0;
    while (length < kept && digits[length] != 0) {
        int d = digits[length];
        buffer[length] = static_cast<char>(d <= 26 ? 'a' + d - 1 : '0' + d - 27);
        ++length;
    }
    buffer[length] = '\0';
    return length;
}

// Applies the encoder's rules without computing a code, except that an empty name is not valid
// here although it encodes to 0.
bool ylHash_cc12IsValid(const char* begin, const char* end) {
    if (!begin) {
        return false;
    }
    if (!end) {
        end = begin + strlen(begin);
    }
    if (begin == end || end - begin > 12) {
        return false;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(begin);
    const auto* e = reinterpret_cast<const unsigned char*>(end);
    // Clearing bit 0x20 folds lower-case ASCII letters onto upper case, so one range test serves
    // both.
    unsigned upper = *p & ~0x20u;
    if (upper < 'A' || upper > 'Z') {
        return false;
    }
    for (++p; p < e; ++p) {
        if (cc12Digit(*p) < 0) {
            return false;
        }
    }
    return true;
}

// A range test on the leading digit, which must be 1..26 for a letter; later digits are not
// examined. The code 0, the empty name, passes, and k_cc12Invalid lies above the range.
bool ylHash_cc12IsValidHash(uint64_t code) {
    return code == 0 || (code >= k_cc12FirstDigit && code < 27 * k_cc12FirstDigit);
}

uint64_t ylHash_cc12Length(uint64_t code) {
    if (code == 0) {
        return 0;
    }
    // Trailing zero digits are the positions after the name's end.
    uint64_t length = 12;
    while (length > 0 && code % k_cc12Base == 0) {
        code /= k_cc12Base;
        --length;
    }
    return length;
}
