// One stored copy of each distinct text, with three stable identities: the
// copy's address, an index (first-interning order, from 0) and the
// MurmurHash64A (seed 0) of its bytes. Texts are compared bytewise and
// case-sensitively; a text with an embedded NUL is never found again. Indexes
// are returned as int; -1 means not found. Copies live in a 1024-byte scratch
// ring over the backing allocator; what the ring cannot place comes from the
// backing allocator. Not synchronised: one thread at a time, or through a
// MutexedStringInterner.
#pragma once

#include <cstdint>

#include "yl_core/dynarray.h"
#include "yl_core/string_view.h"
#include "yl_runtime/yl_hash.h"
#include "yl_runtime/yl_scratch.h"
#include "yl_runtime/yl_thread.h"

namespace yorla {

// The hash under which the interner files a text: MurmurHash64A, seed 0.
uint64_t stringInterner_hash(const char* text);
uint64_t stringInterner_hash(const char* text, uint64_t length);

class StringInterner {
public:
    static constexpr uint64_t k_ringSize = 1024;
    // The index starts with this many buckets and doubles them as texts come.
    static constexpr uint32_t k_bucketCount = 256;
    static constexpr uint32_t k_chainCount = 256;

    // With an allocator: set up over it at once. With null: nothing is set up
    // until the first interning, which uses the default allocator.
    explicit StringInterner(YlAllocator* allocator = nullptr);
    ~StringInterner();
    StringInterner(const StringInterner&) = delete;
    StringInterner& operator=(const StringInterner&) = delete;

    // Sets the storage and the index up anew over the allocator (null: the
    // default one); the strings array keeps its own allocator. For an interner
    // that holds no texts: a ring set up before is released.
    void setAllocator(YlAllocator* allocator);
    // The backing allocator; null while not set up.
    YlAllocator* allocator() const { return storage.backing; }
    bool isSetUp() const { return storage.begin != 0; }

    // The stored copy, NUL-terminated; valid until the text is uninterned or
    // the interner disposed. The hash form trusts the hash to be
    // stringInterner_hash of the same bytes.
    const char* intern(const char* text);
    const char* intern(const char* text, uint64_t length);
    const char* intern(const char* begin, const char* end);
    const char* intern(const char* begin, const char* end, uint64_t hash);
    const char* intern(StringView text);
    // As intern, but a copy the storage cannot place gives null and adds
    // nothing, instead of stopping the program. The index's own first
    // allocation is still fatal when it fails.
    const char* tryIntern(const char* text, uint64_t length);
    uint64_t internHash(const char* text);
    uint64_t internHash(const char* text, uint64_t length);
    uint64_t internHash(const char* begin, const char* end);
    int internIndex(const char* text);
    int internIndex(const char* text, uint64_t length);
    int internIndex(const char* begin, const char* end);
    // Interns each text in array order.
    void internArray(const char* const* texts, uint64_t count);

    // The index of an equal text, or -1; adds nothing and sets nothing up.
    int find(const char* text) const;
    int find(const char* text, uint64_t length) const;
    int find(const char* begin, const char* end) const;
    int find(StringView text) const;
    bool contains(StringView text) const;
    // The newest text of the hash's chain whose hash equals it (texts are not
    // compared), or null / -1.
    const char* findString(uint64_t hash) const;
    int findIndex(uint64_t hash) const;

    // Releases the text at the index; the index is never reused (the entry
    // stays null). An index out of range or already released does nothing.
    void unintern(int index);
    // Releases every text, the array, the ring and the index: not set up.
    void dispose();

    // Entries in index order; null for a released one.
    uint32_t count() const { return strings.count(); }
    const char* at(uint32_t index) const { return strings[index].text; }

    // A stored copy beside the low half of the hash it is filed under (which
    // picks its bucket) and its length, so that a chain walk passes over other
    // texts without reading them.
    struct Entry {
        const char* text; // null once released
        uint32_t hashLow;
        uint32_t length;
    };

    YlScratchAllocator storage;
    DynArray<Entry> strings;
    YlHashIndex index;

private:
    void setUp(YlAllocator* allocator);
    void makeRoom(uint32_t at);
    uint32_t internAt(const char* text, uint64_t length, uint64_t hash);
    int64_t lookup(const char* text, uint64_t length, uint64_t hash) const;
};

// One interner behind a recursive mutex, each operation under the lock.
class MutexedStringInterner {
public:
    // Null attaches nothing (and opens nothing): call init later.
    explicit MutexedStringInterner(StringInterner* interner = nullptr);
    ~MutexedStringInterner();
    MutexedStringInterner(const MutexedStringInterner&) = delete;
    MutexedStringInterner& operator=(const MutexedStringInterner&) = delete;

    // Attaches the interner (not owned) and opens the mutex.
    void init(StringInterner* interner);
    // Closes the mutex and returns the interner it detaches (null if none).
    StringInterner* shut();

    // Holds the lock until unlock; the interner is for direct use meanwhile.
    StringInterner* lock();
    void unlock(StringInterner* interner);

    const char* intern(const char* text);
    const char* intern(StringView text);
    // As intern, but a copy the storage cannot place gives null and adds
    // nothing, instead of stopping the program. The index's own first
    // allocation is still fatal when it fails.
    const char* tryIntern(const char* text, uint64_t length);
    uint64_t internHash(const char* text);
    int internIndex(const char* text);
    const char* findString(uint64_t hash);
    int findIndex(uint64_t hash);

    YlMutex mutex;
    StringInterner* interner;
};

// The program-wide interner (settings texts and names); empty until first used.
extern StringInterner s_interner;

} // namespace yorla
