// User names an online back end receives, kept in a reference-counted string
// pool and found by user id. Every operation but implFind takes the cache's
// mutex, so a back-end thread may store while the main thread reads.
#pragma once

#include <cstdint>

#include "yl_core/dynarray.h"
#include "yl_core/event_queue.h"
#include "yl_core/span.h"
#include "yl_core/string_interner.h"
#include "yl_shell/onlineservice.h"

namespace yorla {

// Interned texts with a count of holders each; the last release frees the text.
// Not synchronised.
class StringPool {
public:
    // Null: the default allocator.
    explicit StringPool(YlAllocator* allocator = nullptr);
    ~StringPool();
    StringPool(const StringPool&) = delete;
    StringPool& operator=(const StringPool&) = delete;

    // The pool's copy, with one more holder.
    const char* acquire(const char* text);
    // One holder less; a text that is not pooled does nothing.
    void release(const char* text);
    // Holders of the text; 0 when it is not pooled.
    uint32_t holders(const char* text) const;

    StringInterner interner;
    DynArray<uint32_t> counts; // by interner index
};

struct UserInformation {
    UserID id;
    const char* name; // in the pool once stored; may be null
    uint64_t extra;   // carried
};

class UserCache {
public:
    static constexpr uint32_t k_eventCapacity = 16384;
    static constexpr uint32_t k_firstBucketCount = 16;
    static constexpr uint32_t k_endOfChain = 0xFFFFFFFFu;

    // Arrays and the event queue over the allocator (null: the default one).
    UserCache(StringPool* pool, YlAllocator* allocator);
    ~UserCache();
    UserCache(const UserCache&) = delete;
    UserCache& operator=(const UserCache&) = delete;

    // Appends the records, their names taken into the pool.
    void storeUserInfo(const UserInformation& record);
    void storeUserInfo(Span<const UserInformation> records);
    // True when the user is known and has a name, copied whole into the
    // buffer; a name that does not fit leaves the empty text (still true).
    bool getUserName(UserID id, char* buffer, uint64_t size);
    // The newest record of the id, or -1. Takes no lock.
    int64_t implFind(UserID id) const;
    // Releases every record's name and the arrays.
    void dispose();

    uint32_t bucketCount() const { return buckets.count(); }

    DynArray<UserInformation> records;
    DynArray<uint32_t> buckets; // power of two, at least the record count
    DynArray<uint32_t> links;   // by record: the next record of its bucket
    StringPool* pool;
    EventQueue events;
    YlMutex mutex;

private:
    void appendLocked(const UserInformation& record);
    void rebuildIndex(uint32_t bucketCount);
};

} // namespace yorla
