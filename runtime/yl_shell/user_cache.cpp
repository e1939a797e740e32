/*
 * Keeps user records in an array and finds them by id through a hash index, whose chains run
 * through a parallel array of links. Names are shared through a reference-counted string pool,
 * which takes no lock here. Stores, look-ups and disposal lock the cache's mutex, while the
 * helpers for appending and finding expect it to be held. A repeated id is appended, not replaced,
 * and the newest record is found first because it heads its chain.
 */
#include "yl_shell/user_cache.h"

#include "yl_runtime/yl_str.h"

namespace yorla {

StringPool::StringPool(YlAllocator* allocator) : interner(allocator), counts(allocator) {}

StringPool::~StringPool() {
    interner.dispose();
    counts.dispose();
}

const char* StringPool::acquire(const char* text) {
    const int index = interner.internIndex(text);
    // A new index can lie past the counts: index 5 with 3 counts grows them to 6, the added ones
    // at zero.
    if (static_cast<uint32_t>(index) >= counts.count()) {
        counts.resize(static_cast<uint32_t>(index) + 1, 0u);
    }
    ++counts[static_cast<uint32_t>(index)];
    return interner.at(static_cast<uint32_t>(index));
}

void StringPool::release(const char* text) {
    const int index = interner.find(text);
    // Text that is unknown or has no holders is ignored, so the count cannot wrap below zero.
    if (index < 0 || static_cast<uint32_t>(index) >= counts.count() || counts[uint32_t(index)] == 0) {
        return;
    }
    if (--counts[static_cast<uint32_t>(index)] == 0) {
        interner.unintern(index);
    }
}

uint32_t StringPool::holders(const char* text) const {
    const int index = interner.find(text);
    return index < 0 || static_cast<uint32_t>(index) >= counts.count() ? 0 : counts[uint32_t(index)];
}

UserCache::UserCache(StringPool* pool_, YlAllocator* allocator)
    : records(allocator), buckets(allocator), links(allocator), pool(pool_),
      events(k_eventCapacity, allocator) {
    ylMutex_open(&mutex);
}

UserCache::~UserCache() {
    // Must come before the mutex is shut, since dispose locks it.
    dispose();
    ylMutex_shut(&mutex);
}

// The bucket count must be a power of two for the mask to work: with 8 buckets, id 13 goes to
// bucket 5. The links must already have one slot per record.
void UserCache::rebuildIndex(uint32_t bucketCount) {
    buckets.resize(bucketCount);
    for (uint32_t& head : buckets) {
        head = k_endOfChain;
    }
    for (uint32_t i = 0; i < records.count(); ++i) {
        uint32_t& head = buckets[static_cast<uint32_t>(records[i].id.value & (bucketCount - 1))];
        links[i] = head;
        head = i;
    }
}

void UserCache::appendLocked(const UserInformation& record) {
    UserInformation stored = record;
    stored.name = record.name ? pool->acquire(record.name) : nullptr;
    records.push_back(stored);
    links.push_back(k_endOfChain);
    const uint32_t count = records.count();
    // Grows once records outnumber buckets: with 8 buckets, the ninth record rebuilds the index at
    // 16.
    if (count > buckets.count()) {
        uint32_t grown = buckets.count() ? buckets.count() * 2 : k_firstBucketCount;
        while (grown < count) {
            grown *= 2;
        }
        rebuildIndex(grown);
        // The rebuild has already linked the new record; linking it again below would point it at
        // itself and make a search for a missing id endless.
        return;
    }
    uint32_t& head = buckets[static_cast<uint32_t>(stored.id.value & (buckets.count() - 1))];
    links[count - 1] = head;
    head = count - 1;
}

void UserCache::storeUserInfo(const UserInformation& record) {
    ylMutex_lock(&mutex);
    appendLocked(record);
    ylMutex_unlock(&mutex);
}

void UserCache::storeUserInfo(Span<const UserInformation> list) {
    // One lock covers the whole list, so a look-up never sees it half stored.
    ylMutex_lock(&mutex);
    for (const UserInformation& record : list) {
        appendLocked(record);
    }
    ylMutex_unlock(&mutex);
}

int64_t UserCache::implFind(UserID id) const {
    // Without buckets the mask would wrap to all ones and index out of range.
    if (buckets.empty()) {
        return -1;
    }
    uint32_t at = buckets[static_cast<uint32_t>(id.value & (buckets.count() - 1))];
    while (at != k_endOfChain) {
        if (records[at].id.value == id.value) {
            return at;
        }
        at = links[at];
    }
    return -1;
}

// An unknown id leaves the buffer untouched, while a record without a name writes an empty string;
// both return false. The copy is made under the lock, so dispose cannot release the name
// meanwhile.
bool UserCache::getUserName(UserID id, char* buffer, uint64_t size) {
    ylMutex_lock(&mutex);
    const int64_t at = implFind(id);
    bool named = false;
    if (at >= 0) {
        const char* name = records[static_cast<uint32_t>(at)].name;
        named = name != nullptr;
        ylStr_copy(buffer, size, named ? name : "");
    }
    ylMutex_unlock(&mutex);
    return named;
}

void UserCache::dispose() {
    ylMutex_lock(&mutex);
    // Balances the acquire made for each stored name, repeated ids included, while the records
    // still hold the pointers.
    for (const UserInformation& record : records) {
        if (record.name) {
            pool->release(record.name);
        }
    }
    records.dispose();
    buckets.dispose();
    links.dispose();
    events.dispose();
    ylMutex_unlock(&mutex);
}

} // namespace yorla
