/*
 * Keeps resource records in a slot array and, beside it, a hash table from asset id to slot.
 * Creation allocates the data block, takes a slot and files the id; a lookup turns an id into a
 * handle through the hash table, and the accessors go from handle to data by slot and generation.
 * Destruction runs the loader or the object's destructor, frees the block, then gives up the slot
 * and its id entry. The private helpers take no lock and rely on their callers holding the mutex.
 * The unload functions at the end pick their victims from the manifest's dependency walk.
 */
#include "yl_assets/resource_cache.h"

#include <bit>

#include "yl_assets/asset_id_set_internal.h"
#include "yl_assets/loading_internal.h"
#include "yl_assets/manifest.h"
#include "yl_core/ref_counted.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_str.h"

namespace yorla {

static constexpr const char* k_sourceFile = "runtime/yl_assets/resource_cache";
static constexpr uint32_t k_minimumRoom = 64;
// Marks an empty entry of the id table; with at most 65536 records, no real slot reaches this
// value.
static constexpr uint32_t k_noSlot = 0xFFFFFFFFu;

namespace {

struct TypeName {
    uint64_t type;
    const char* name;
};

// Serves the leak report only; a type missing here is still cached and destroyed normally, but
// reported under the fallback name.
constexpr TypeName k_typeNames[] = {
    {0x390fb45e7a8eae6, "AppModel"},           {0x3e0cf078f23150b, "AudioLibrary"},
    {0x3e0cf0becdae3b6, "AudioStream"},        {0xfd782389c07b29f, "Font"},
    {0x1717732b2cf81ef7, "Image"},             {0x1b8a0919c2dc674d, "KeyframeAnimation"},
    {0x1f8c106b6b99d56d, "L10n"},              {0x20338faac60a9e37, "Material"},
    {0x207777010fd8f91d, "Mesh"},              {0x2f72e60fbf21825f, "ShaderProgram"},
    {0x30037bbefc915d98, "SpriteAnimation"},   {0x31c28e46f7bb98ed, "Text"},
    {0x31c29021f71f2f49, "Texture"},           {0x31c29021f74a1244, "TextureArray"},
    {0x31c29021f74b7de2, "TextureAtlas"},      {0x36eda775c7d9f67b, "Video"},
    {0x39d2cb178ec57eec, "World"},
};

const char* typeName(uint64_t type) {
    for (const TypeName& entry : k_typeNames) {
        if (entry.type == type) {
            return entry.name;
        }
    }
    return "<Unknown AssetType>";
}

// Holds the mutex for a scope, so early returns release it too. Locks may nest within one thread
// because the mutex is recursive.
class CacheLock {
public:
    explicit CacheLock(YlMutex* mutex) : m_mutex(mutex) { ylMutex_lock(mutex); }
    ~CacheLock() { ylMutex_unlock(m_mutex); }
    CacheLock(const CacheLock&) = delete;
    CacheLock& operator=(const CacheLock&) = delete;

private:
    YlMutex* m_mutex;
};

} // namespace

ResourceCache::ResourceCache(const Manifest* manifest, const AssetLoaderRegistry* registry,
                             YlAllocator* allocator)
    : manifest(manifest), registry(registry), allocator(allocator), mutexOpened(false) {
    records.init(sizeof(ResourceRecord), 8);
    if (!ylMutex_open(&mutex)) {
        ylErr_callFatalHandler("", 0, "Mutex init failed");
    }
    mutexOpened = true;
}

ResourceCache::~ResourceCache() {
    // Must come before the mutex is shut, since dispose locks it.
    dispose();
    if (mutexOpened) {
        ylMutex_shut(&mutex);
        mutexOpened = false;
    }
}

// Moves nothing: blocks and tables are later freed through whichever allocator is set then, so the
// change has to precede the first allocation.
void ResourceCache::setAllocator(YlAllocator* replacement) {
    allocator = replacement;
}

void ResourceCache::reserve(uint32_t, uint32_t second) {
    CacheLock lock(&mutex);
    records.reserve(second, &allocator);
}

// Stops the program on a handle that is not live, so callers use the result unchecked. The
// reference points into the slot array, so it is for use under the current lock only.
ResourceRecord& ResourceCache::record(ResourceHandle handle) const {
    return *static_cast<ResourceRecord*>(records.dereference(handle.index(), handle.generation()));
}

// Takes the top log2(capacity) bits of the product. With 64 entries the shift is 58, and ids 1, 2
// and 3 land at 39, 15 and 54. Needs an existing table: without one the shift is 64, which is
// undefined for a 64-bit value.
uint32_t ResourceCache::idHome(uint64_t id) const {
    // Fibonacci hashing: ids that differ in their low bits only spread too.
    return static_cast<uint32_t>((id * 0x9E3779B97F4A7C15ull) >> m_idShift);
}

// A null type matches records of any type. The slot count serves both as the "none" result and as
// the starting bound that any real slot lies below.
uint32_t ResourceCache::find(AssetID id, const uint64_t* type) const {
    // Records of one id may be several, filed in any order: the whole run is
    // read and the lowest matching slot wins, as a walk in slot order finds.
    uint32_t found = records.slotCount();
    if (!m_idTable) {
        return found;
    }
    const ResourceRecord* items = static_cast<const ResourceRecord*>(records.items.data);
    const uint32_t* generations = static_cast<const uint32_t*>(records.generations.data);
    const uint32_t mask = m_idCapacity - 1;
    // Ends because the table is at most half full, so an empty entry follows every run; the mask
    // wraps the probe from the last entry to the first.
    for (uint32_t i = idHome(id.value); m_idTable[i].slot != k_noSlot; i = (i + 1) & mask) {
        const IdEntry& entry = m_idTable[i];
        // Generation 0 means a free slot, which may still be filed; skipping it keeps a freed
        // record from being found.
        if (entry.id == id.value && entry.slot < found && generations[entry.slot] != 0 &&
            (!type || items[entry.slot].assetType == *type)) {
            found = entry.slot;
        }
    }
    return found;
}

// Doubles from 64 until the table has two entries per slot: 32 slots fit in 64 entries, while 33
// need 66 and so get 128, with a shift of 57.
void ResourceCache::makeIdRoom(uint32_t slots) {
    if (2 * uint64_t(slots) <= m_idCapacity) {
        return;
    }
    uint32_t capacity = m_idCapacity ? m_idCapacity : 64;
    while (capacity < 2 * uint64_t(slots)) {
        capacity *= 2;
    }
    // The old table can go before the new one exists, as nothing is copied from it: the entries
    // are rebuilt below from the live records, which also drops those of freed slots.
    if (m_idTable) {
        ylAllocator_freeSize(allocator, m_idTable, uint64_t(m_idCapacity) * sizeof(IdEntry));
    }
    // The whole table now: filing never allocates, so a new record's block
    // stays the last thing a creation allocates. Four entries to a cache line.
    const uint64_t bytes = uint64_t(capacity) * sizeof(IdEntry);
    m_idTable = static_cast<IdEntry*>(ylAllocator_alloc(allocator, bytes, 64));
    if (!m_idTable) {
        ylMemory_outOfMemory(bytes);
    }
    m_idCapacity = capacity;
    m_idShift = 64 - static_cast<uint32_t>(std::countr_zero(capacity));
    for (uint32_t i = 0; i < capacity; ++i) {
        m_idTable[i] = IdEntry{0, k_noSlot, 0};
    }
    const ResourceRecord* items = static_cast<const ResourceRecord*>(records.items.data);
    for (uint32_t i = 0; i < records.slotCount(); ++i) {
        if (records.generationAt(i) != 0) {
            fileId(items[i].assetID.value, i);
        }
    }
}

// Linear probing to the first empty entry. Equal ids are not merged: two records of one asset get
// an entry each, and find chooses between them.
void ResourceCache::fileId(uint64_t id, uint32_t slot) {
    const uint32_t mask = m_idCapacity - 1;
    uint32_t i = idHome(id);
    while (m_idTable[i].slot != k_noSlot) {
        i = (i + 1) & mask;
    }
    m_idTable[i] = IdEntry{id, slot, 0};
}

void ResourceCache::unfileId(uint64_t id, uint32_t slot) {
    if (!m_idTable) {
        return;
    }
    const uint32_t mask = m_idCapacity - 1;
    uint32_t hole = idHome(id);
    // Slot and id must both match, since other records may share the id, and the entry stays where
    // it is if the slot was filed under another one.
    while (m_idTable[hole].slot != slot || m_idTable[hole].id != id) {
        if (m_idTable[hole].slot == k_noSlot) {
            return;
        }
        hole = (hole + 1) & mask;
    }
    // No tombstones: each later entry of the run that may sit in the hole
    // (its home not between the hole and itself) moves back into it, so every
    // run stays unbroken from each entry's home.
    for (uint32_t i = (hole + 1) & mask; m_idTable[i].slot != k_noSlot; i = (i + 1) & mask) {
        // Compares the entry's distance from its home with its distance from the hole, both masked
        // so that wrapping works. Say 10 is emptied, 11 holds an entry with home 11 and 12 one
        // with home 10. The first has distance 0 against 1 and stays; the second has 2 against 2
        // and moves to 10, making 12 the new hole. Left at 12, it would be lost to lookups, which
        // stop at the empty 10.
        if (((i - idHome(m_idTable[i].id)) & mask) >= ((i - hole) & mask)) {
            m_idTable[hole] = m_idTable[i];
            hole = i;
        }
    }
    m_idTable[hole].slot = k_noSlot;
}

ResourceHandle ResourceCache::createResource(AssetID id, uint64_t type, uint64_t size, uint64_t alignment) {
    CacheLock lock(&mutex);
    records.reserve(k_minimumRoom, &allocator);
    makeIdRoom(records.slotCount() + 1);
    void* data = ylAllocator_alloc(allocator, size, alignment);
    if (!data) {
        // Returning before acquire means a failed allocation uses up no slot and files no id; only
        // the room made above remains.
        return ResourceHandle{};
    }
    const uint32_t slotsBefore = records.slotCount();
    uint32_t index = records.acquire(&allocator, ResourceHandle::k_slotLimit);
    // An index at or past the earlier count is a new slot, with no former record whose id could be
    // read.
    if (index < slotsBefore) {
        // A reused slot may still be filed under the id it held before.
        unfileId(static_cast<const ResourceRecord*>(records.items.get(index))->assetID.value, index);
    }
    ResourceHandle handle;
    handle_setIndex(handle, static_cast<int>(index));
    // Stores the handle's own generation in the slot, because later accesses accept the handle
    // only if the two agree.
    static_cast<uint32_t*>(records.generations.data)[index] = handle.generation();
    *static_cast<ResourceRecord*>(records.items.get(index)) = ResourceRecord{id, type, data};
    fileId(id.value, index);
    return handle;
}

ResourceHandle ResourceCache::lookupResource(AssetID id) const {
    CacheLock lock(&mutex);
    uint32_t slot = find(id, nullptr);
    // The handle is built from the slot's present generation, so it equals the one createResource
    // returned for this record.
    return slot < records.slotCount() ? ResourceHandle::make(records.generationAt(slot), slot) : ResourceHandle{};
}

ResourceHandle ResourceCache::lookupResourceTypeChecked(AssetID id, uint64_t type) const {
    CacheLock lock(&mutex);
    uint32_t slot = find(id, &type);
    return slot < records.slotCount() ? ResourceHandle::make(records.generationAt(slot), slot) : ResourceHandle{};
}

void* ResourceCache::lookupDataTypeChecked(AssetID id, uint64_t type) const {
    ResourceHandle handle = lookupResourceTypeChecked(id, type);
    return handle.isNull() ? nullptr : implGetResourceInstance(handle, nullptr);
}

void* ResourceCache::getResourceDataTypeChecked(ResourceHandle handle, uint64_t type) const {
    CacheLock lock(&mutex);
    const ResourceRecord& item = record(handle);
    return item.assetType == type ? item.data : nullptr;
}

void* ResourceCache::implGetResourceInstance(ResourceHandle handle, uint64_t* type) const {
    CacheLock lock(&mutex);
    const ResourceRecord& item = record(handle);
    if (type) {
        *type = item.assetType;
    }
    return item.data;
}

AssetID ResourceCache::getAssetID(ResourceHandle handle) const {
    CacheLock lock(&mutex);
    return record(handle).assetID;
}

uint64_t ResourceCache::getAssetType(ResourceHandle handle) const {
    CacheLock lock(&mutex);
    return record(handle).assetType;
}

// Tries the manifest, then the runtime's callback, then a fixed text, so the result is never null
// and can go straight into a "%s".
const char* resourceCache_pathText(const Manifest* manifest, AssetID id) {
    if (manifest) {
        if (const char* path = manifest->getCanonicalPath(id)) {
            return path;
        }
    }
    // "<null>" for id 0, otherwise the runtime's lookup callback.
    const char* path = ylErr_lookupAssetPath(id.value);
    return path ? path : "path unknown";
}

const char* ResourceCache::getAssetPath(ResourceHandle handle) const {
    CacheLock lock(&mutex);
    uint32_t index = handle.index();
    AssetID id;
    if (index < records.slotCount()) {
        id = static_cast<const ResourceRecord*>(records.items.data)[index].assetID;
    }
    return resourceCache_pathText(manifest, id);
}

bool ResourceCache::hasResource(ResourceHandle handle) const {
    CacheLock lock(&mutex);
    return records.isValid(handle.index(), handle.generation());
}

uint32_t ResourceCache::getNumberOfResources() const {
    // Under the mutex: loader threads create records while others count them.
    CacheLock lock(&mutex);
    return records.liveCount();
}

void ResourceCache::implDestroyRecord(const ResourceRecord& item) {
    const AssetLoader* loader = registry ? registry->getNativeAssetLoader(item.assetType) : nullptr;
    if (!loader || !loader->destroyResource(item.data)) {
        // The loader leaves it to the cache: the block starts with a RefCounted
        // object, destroyed whatever count its other holders still keep.
        RefCounted* object = static_cast<RefCounted*>(item.data);
        --object->referenceCount;
        // Runs the destructor without freeing memory; the block is freed below, on the cache's
        // allocator, whichever way the object was destroyed.
        object->~RefCounted();
    }
    // Size 0 is passed because the record does not keep the block's size.
    ylAllocator_freeSize(allocator, item.data, 0);
}

void ResourceCache::destroyResources(const ResourceHandle* handles, uint32_t count) {
    if (count == 0) {
        return;
    }
    CacheLock lock(&mutex);
    for (uint32_t i = 0; i < count; ++i) {
        // A copy, because the id is still needed after the slot is released. The loader runs
        // first, while the record is live, so it can still reach it when calling back into the
        // cache. A handle listed twice is stale the second time and stops the program.
        ResourceRecord item = record(handles[i]);
        implDestroyRecord(item);
        records.release(handles[i].index(), handles[i].generation(), &allocator);
        unfileId(item.assetID.value, handles[i].index());
    }
}

// Walks the slots in index order, not dependency order. Slots are not released one by one, since
// the arrays holding them are dropped whole after the loop.
void ResourceCache::dispose() {
    CacheLock lock(&mutex);
    uint32_t slots = records.slotCount();
    for (uint32_t i = 0; i < slots; ++i) {
        if (records.generationAt(i) == 0) {
            continue;
        }
        ResourceRecord item = *static_cast<const ResourceRecord*>(records.items.get(i));
        char text[256];
        ylStr_format(text, sizeof(text), "%s %llx (%s)", typeName(item.assetType),
                     static_cast<unsigned long long>(item.assetID.value), resourceCache_pathText(manifest, item.assetID));
        ylLog_format(0, YL_LOG_WARNING, "Leaked resource: %s", text);
        implDestroyRecord(item);
    }
    records.items.dispose(allocator);
    records.generations.dispose(allocator);
    records.freeIndices.dispose(allocator);
    if (m_idTable) {
        ylAllocator_freeSize(allocator, m_idTable, uint64_t(m_idCapacity) * sizeof(IdEntry));
    }
    // Back to the state of a new cache: capacity 0 makes the next createResource build a table of
    // 64 entries or more, and until then find reports nothing.
    m_idTable = nullptr;
    m_idCapacity = 0;
    m_idShift = 64;
}

void resourceCache_unloadDependencies(ResourceCache& cache, AssetID asset, std::span<const AssetID> keep) {
    resourceCache_unloadDependencies(cache, std::span<const AssetID>(&asset, 1), keep);
}

// Unloads the closure of `assets` minus the closure of `keep`. If A needs X and Y, and the kept B
// needs Y, the lists are X, Y, A and Y, B: X and then A are destroyed, while Y stays because B
// uses it.
void resourceCache_unloadDependencies(ResourceCache& cache, std::span<const AssetID> assets,
                                      std::span<const AssetID> keep) {
    YlAllocator* scratch = ylMemory_scratchAllocator();
    DynArray<AssetID> kept(scratch);
    DynArray<AssetID> unload(scratch);
    DynArray<ResourceHandle> handles(scratch);
    DynArray<AssetID> valid(scratch);
    // The manifest's walk gives dependencies before the assets that use them,
    // each once; without a manifest an asset stands alone.
    auto closure = [&cache, &valid](std::span<const AssetID> ids, DynArray<AssetID>& out) {
        // The buffer is shared by both calls, so the ids of the first must be cleared. Id 0 is
        // filtered out here and never reaches the walk.
        valid.clear();
        for (AssetID id : ids) {
            if (id.isValid()) {
                valid.push_back(id);
            }
        }
        if (cache.manifest) {
            cache.manifest->getDependenciesRecursive(std::span<const AssetID>(valid.data(), valid.count()), out);
            return;
        }
        for (AssetID id : valid) {
            // Repeats are dropped by hand here, as the manifest's walk would do, so that no handle
            // is collected twice.
            bool listed = false;
            for (AssetID other : out) {
                listed = listed || other == id;
            }
            if (!listed) {
                out.push_back(id);
            }
        }
    };
    // An empty cache has nothing to destroy: the walks are skipped (a
    // shut-down unloads every world of the script, mostly not loaded).
    if (cache.getNumberOfResources() != 0) {
        closure(keep, kept);
        closure(assets, unload);
    }
    // Membership is tested once per asset to unload, so the kept ids go into a set instead of
    // being scanned each time.
    AssetIdSet needed(kept.count());
    for (AssetID id : kept) {
        needed.insert(id);
    }
    for (AssetID id : unload) {
        if (!needed.contains(id)) {
            // An asset that was never loaded gives the null handle and is skipped, because
            // destroyResources would stop the program on it. Each id is listed once, so the
            // handles collected are distinct.
            ResourceHandle handle = cache.lookupResource(id);
            if (!handle.isNull()) {
                handles.push_back(handle);
            }
        }
    }
    ylLog_formatTrace(0, YL_LOG_INFO, k_sourceFile, __LINE__, "Unloading %zu resources",
                      static_cast<size_t>(handles.count()));
    // Keeps the collected order, so dependencies are destroyed before the assets that use them.
    // With an empty list this returns without locking.
    cache.destroyResources(handles.data(), handles.count());
}

} // namespace yorla
