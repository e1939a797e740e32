#include "yl_core/string_interner.h"

#include <cstring>

#include "yl_runtime/yl_memory.h"

namespace yorla {

StringInterner s_interner;

uint64_t stringInterner_hash(const char* text) {
    return ylHash_murmur64(text, strlen(text), 0);
}

uint64_t stringInterner_hash(const char* text, uint64_t length) {
    return ylHash_murmur64(text, length, 0);
}

StringInterner::StringInterner(YlAllocator* allocator) : strings(allocator) {
    memset(&storage, 0, sizeof(storage));
    memset(&index, 0, sizeof(index));
    if (allocator) {
        setUp(allocator);
    }
}

StringInterner::~StringInterner() {
    dispose();
}

void StringInterner::setUp(YlAllocator* allocator) {
    ylAllocator_scratchInit(&storage, k_ringSize, allocator);
    ylHash_initIndex(&index, k_bucketCount, k_chainCount, storage.backing);
}

void StringInterner::setAllocator(YlAllocator* allocator) {
    if (isSetUp()) {
        ylAllocator_scratchShut(&storage);
    }
    ylHash_destroyIndex(&index);
    setUp(allocator ? allocator : ylMemory_defaultAllocator());
}

// Does the entry hold exactly the text? Entries of other hashes or lengths
// are passed over without reading their texts. A text with a NUL among its n
// bytes never matches (its copy would end early as a C text).
static bool sameText(const StringInterner::Entry& entry, const char* text, uint64_t length, uint64_t hash) {
    return entry.hashLow == uint32_t(hash) && entry.length == length &&
           memcmp(entry.text, text, length) == 0 && memchr(text, 0, length) == nullptr;
}

int64_t StringInterner::lookup(const char* text, uint64_t length, uint64_t hash) const {
    if (!isSetUp() || !index.buckets) {
        return -1;
    }
    // The chain walked in place (ylHash_indexFirst and ylHash_indexNext read
    // the same words), so that the loads of several entries can overlap.
    const uint32_t k_end = 0xFFFFFFFFu;
    for (uint32_t i = index.buckets[hash & (index.bucketCount - 1)]; i != k_end; i = index.chain[i]) {
        if (sameText(strings[i], text, length, hash)) {
            return i;
        }
    }
    return -1;
}

uint32_t StringInterner::internAt(const char* text, uint64_t length, uint64_t hash) {
    if (!isSetUp()) {
        setUp(ylMemory_defaultAllocator());
    }
    int64_t found = lookup(text, length, hash);
    if (found != -1) {
        return static_cast<uint32_t>(found);
    }
    char* copy = static_cast<char*>(ylAllocator_scratchAlloc(&storage, length + 1, 1));
    if (!copy) {
        ylMemory_outOfMemory(length + 1);
    }
    memcpy(copy, text, length);
    copy[length] = 0;
    uint32_t at = strings.count();
    strings.push_back(Entry{copy, uint32_t(hash), uint32_t(length)});
    makeRoom(at);
    ylHash_indexInsert(&index, hash, at);
    return at;
}

// Keeps the chains about one entry long: before the index would hold more
// entries than buckets, the buckets double and every text is filed again in
// index order, so each chain still meets the newest first.
void StringInterner::makeRoom(uint32_t at) {
    if (at < index.bucketCount) {
        return;
    }
    uint32_t buckets = index.bucketCount * 2;
    while (buckets <= at) {
        buckets *= 2;
    }
    ylHash_destroyIndex(&index);
    ylHash_initIndex(&index, buckets, buckets, storage.backing);
    for (uint32_t i = 0; i < at; ++i) {
        if (strings[i].text) {
            ylHash_indexInsert(&index, strings[i].hashLow, i);
        }
    }
}

const char* StringInterner::tryIntern(const char* text, uint64_t length) {
    if (!isSetUp()) {
        setUp(ylMemory_defaultAllocator());
    }
    uint64_t hash = stringInterner_hash(text, length);
    int64_t found = lookup(text, length, hash);
    if (found != -1) {
        return strings[static_cast<uint32_t>(found)].text;
    }
    // Filed first, so that the index takes what it needs from the backing
    // before the copy does; unfiled again when the copy cannot be placed.
    uint32_t at = strings.count();
    makeRoom(at);
    ylHash_indexInsert(&index, hash, at);
    char* copy = static_cast<char*>(ylAllocator_scratchAlloc(&storage, length + 1, 1));
    if (!copy) {
        ylHash_indexRemove(&index, hash, at);
        return nullptr;
    }
    memcpy(copy, text, length);
    copy[length] = 0;
    strings.push_back(Entry{copy, uint32_t(hash), uint32_t(length)});
    return copy;
}

const char* StringInterner::intern(const char* text) {
    return intern(text, strlen(text));
}

const char* StringInterner::intern(const char* text, uint64_t length) {
    return strings[internAt(text, length, stringInterner_hash(text, length))].text;
}

const char* StringInterner::intern(const char* begin, const char* end) {
    return intern(begin, uint64_t(end - begin));
}

const char* StringInterner::intern(const char* begin, const char* end, uint64_t hash) {
    return strings[internAt(begin, uint64_t(end - begin), hash)].text;
}

const char* StringInterner::intern(StringView text) {
    return intern(text.data, text.size);
}

uint64_t StringInterner::internHash(const char* text) {
    return internHash(text, strlen(text));
}

uint64_t StringInterner::internHash(const char* text, uint64_t length) {
    uint64_t hash = stringInterner_hash(text, length);
    internAt(text, length, hash);
    return hash;
}

uint64_t StringInterner::internHash(const char* begin, const char* end) {
    return internHash(begin, uint64_t(end - begin));
}

int StringInterner::internIndex(const char* text) {
    return internIndex(text, strlen(text));
}

int StringInterner::internIndex(const char* text, uint64_t length) {
    return static_cast<int>(internAt(text, length, stringInterner_hash(text, length)));
}

int StringInterner::internIndex(const char* begin, const char* end) {
    return internIndex(begin, uint64_t(end - begin));
}

void StringInterner::internArray(const char* const* texts, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        intern(texts[i]);
    }
}

int StringInterner::find(const char* text) const {
    return find(text, strlen(text));
}

int StringInterner::find(const char* text, uint64_t length) const {
    return static_cast<int>(lookup(text, length, stringInterner_hash(text, length)));
}

int StringInterner::find(const char* begin, const char* end) const {
    return find(begin, uint64_t(end - begin));
}

int StringInterner::find(StringView text) const {
    return find(text.data, text.size);
}

bool StringInterner::contains(StringView text) const {
    return find(text) != -1;
}

int StringInterner::findIndex(uint64_t hash) const {
    if (!isSetUp()) {
        return -1;
    }
    for (int64_t i = ylHash_indexFirst(&index, hash); i != -1;
         i = ylHash_indexNext(&index, static_cast<uint32_t>(i))) {
        // The stored copy's hash, as its bytes read now.
        if (stringInterner_hash(strings[static_cast<uint32_t>(i)].text) == hash) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

const char* StringInterner::findString(uint64_t hash) const {
    int i = findIndex(hash);
    return i == -1 ? nullptr : strings[static_cast<uint32_t>(i)].text;
}

void StringInterner::unintern(int at) {
    if (at < 0 || static_cast<uint32_t>(at) >= strings.count() || !strings[static_cast<uint32_t>(at)].text) {
        return;
    }
    Entry& entry = strings[static_cast<uint32_t>(at)];
    // Unlinked under the hash it was filed under (a text with a NUL inside
    // would not give it again); its low half picks the bucket.
    ylHash_indexRemove(&index, entry.hashLow, static_cast<uint32_t>(at));
    ylAllocator_scratchDealloc(&storage, const_cast<char*>(entry.text));
    entry = Entry{nullptr, 0, 0};
}

void StringInterner::dispose() {
    if (!isSetUp()) {
        return;
    }
    for (const Entry& entry : strings) {
        if (entry.text) {
            ylAllocator_scratchDealloc(&storage, const_cast<char*>(entry.text));
        }
    }
    strings.dispose();
    *strings.allocatorField() = nullptr;
    // Shut, not only disposed: setting up again opens both locks afresh.
    ylAllocator_scratchShut(&storage);
    ylHash_destroyIndex(&index);
}

MutexedStringInterner::MutexedStringInterner(StringInterner* attached) : interner(nullptr) {
    if (attached) {
        init(attached);
    }
}

MutexedStringInterner::~MutexedStringInterner() {
    shut();
}

void MutexedStringInterner::init(StringInterner* attached) {
    interner = attached;
    ylMutex_open(&mutex);
}

StringInterner* MutexedStringInterner::shut() {
    StringInterner* detached = interner;
    if (detached) {
        ylMutex_shut(&mutex);
        interner = nullptr;
    }
    return detached;
}

StringInterner* MutexedStringInterner::lock() {
    ylMutex_lock(&mutex);
    return interner;
}

void MutexedStringInterner::unlock(StringInterner*) {
    ylMutex_unlock(&mutex);
}

// Runs one interner operation with the mutex held throughout.
template <class Operation> static auto locked(MutexedStringInterner& wrapper, Operation operation) {
    StringInterner* interner = wrapper.lock();
    auto result = operation(*interner);
    wrapper.unlock(interner);
    return result;
}

const char* MutexedStringInterner::intern(const char* text) {
    return locked(*this, [&](StringInterner& i) { return i.intern(text); });
}

const char* MutexedStringInterner::intern(StringView text) {
    return locked(*this, [&](StringInterner& i) { return i.intern(text); });
}

uint64_t MutexedStringInterner::internHash(const char* text) {
    return locked(*this, [&](StringInterner& i) { return i.internHash(text); });
}

int MutexedStringInterner::internIndex(const char* text) {
    return locked(*this, [&](StringInterner& i) { return i.internIndex(text); });
}

const char* MutexedStringInterner::findString(uint64_t hash) {
    return locked(*this, [&](StringInterner& i) { return i.findString(hash); });
}

int MutexedStringInterner::findIndex(uint64_t hash) {
    return locked(*this, [&](StringInterner& i) { return i.findIndex(hash); });
}

} // namespace yorla
