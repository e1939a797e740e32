// Test loaders and a loading callback that record what they are asked and on
// which thread, an allocator that can be told to fail, and a packed depot
// opened with a registry and a resource cache over its manifest.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "depot_fixture.h"
#include "log_test_support.h"
#include "yl_assets/asset_loader.h"
#include "yl_assets/blobdepot.h"
#include "yl_assets/loader_context.h"
#include "yl_assets/resource_cache.h"
#include "yl_core/byte_stream.h"
#include "yl_core/ref_counted.h"
#include "yl_runtime/yl_crash.h"
#include "yl_runtime/yl_hash.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_thread.h"

inline uint64_t typeCode(const char* name) {
    return ylHash_cc12Encode(name, nullptr);
}

inline const uint64_t k_typeA = typeCode("testa");
inline const uint64_t k_typeB = typeCode("testb");
inline const uint64_t k_typeGpu = typeCode("testgpu");
inline const uint64_t k_typeRef = typeCode("testref");
inline const uint64_t k_typeTwo = typeCode("testtwo");
inline const uint64_t k_typeLate = typeCode("testlate");
inline const uint64_t k_typeX = typeCode("testx"); // no loader

// Stands in for the graphics device: loaders only pass its address along.
struct DummyPlumbing {
    uint64_t unused[4] = {};
};

inline yorla::GraphicsPlumbing* dummyPlumbing() {
    static DummyPlumbing s_dummy;
    return reinterpret_cast<yorla::GraphicsPlumbing*>(&s_dummy);
}

// Set by a test around its calls of LoadingScheduler::update.
inline std::atomic<bool> g_inUpdate{false};

// One loader step as a recording loader saw it.
struct StepRecord {
    std::string step;
    uint64_t id;
    bool mainThread;
    std::string thread; // the runtime's name of the thread
    std::string scope;  // the thread's file scope, "" for none
    bool inUpdate;
    bool stateZeroed; // the state block was zero when the step began (true without one)
    bool hasState;    // the context had a state block
};

class StepLog {
public:
    void add(const std::string& step, uint64_t id, const void* state, uint64_t stateSize) {
        const char* scope = ylDbg_fileScope();
        const char* name = ylThread_name();
        bool zeroed = true;
        for (uint64_t i = 0; state && i < stateSize; ++i) {
            zeroed = zeroed && static_cast<const uint8_t*>(state)[i] == 0;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.push_back({step, id, ylThread_isMain(), name ? name : "", scope ? scope : "",
                             g_inUpdate.load(), zeroed, state != nullptr});
    }
    std::vector<StepRecord> records() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }
    // The steps of one asset, in order.
    std::vector<std::string> stepsOf(uint64_t id) const {
        std::vector<std::string> steps;
        for (const StepRecord& record : records()) {
            if (record.id == id) {
                steps.push_back(record.step);
            }
        }
        return steps;
    }
    // Where the step of the asset sits in the whole log; -1 when absent.
    int indexOf(const std::string& step, uint64_t id) const {
        std::vector<StepRecord> all = records();
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i].step == step && all[i].id == id) {
                return int(i);
            }
        }
        return -1;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<StepRecord> m_records;
};

// The resource data of a recording loader: the asset's bytes after a header.
struct CopiedAsset {
    uint64_t id;
    uint64_t size;
    uint8_t bytes[1];
};

// Records every step with its thread and file scope; readAsset (or, with
// createIn = "releaseGPUResources", that step) copies the asset into a record
// of the loader's type. destroyResource records the asset and says it is done.
class RecordingLoader : public yorla::AssetLoader {
public:
    RecordingLoader(StepLog* log, uint64_t type, bool gpuStep = false, uint64_t stateSize = 0)
        : m_log(log), m_type(type), m_gpuStep(gpuStep), m_stateSize(stateSize) {}

    void readHeader(yorla::ByteSource& source, yorla::AssetLoaderContext& context) const override {
        record("readHeader", context);
    }
    void acquireGPUResources(yorla::GraphicsPlumbing& plumbing, yorla::AssetLoaderContext& context) const override {
        EXPECT_EQ(&plumbing, dummyPlumbing());
        record("acquireGPUResources", context);
    }
    void readAsset(yorla::ByteSource& source, yorla::AssetLoaderContext& context) const override {
        record("readAsset", context);
        std::vector<uint8_t> bytes(uint64_t(source.size()));
        source.read(bytes.data(), bytes.size());
        if (createIn == "readAsset") {
            store(context, bytes);
        } else {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pending[context.assetID.value] = bytes;
        }
    }
    void releaseGPUResources(yorla::GraphicsPlumbing& plumbing, yorla::AssetLoaderContext& context) const override {
        EXPECT_EQ(&plumbing, dummyPlumbing());
        record("releaseGPUResources", context);
        if (createIn == "releaseGPUResources") {
            std::vector<uint8_t> bytes;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                bytes = m_pending[context.assetID.value];
            }
            store(context, bytes);
        }
    }
    void resolveDependencies(yorla::AssetLoaderContext& context) const override {
        record("resolveDependencies", context);
        if (onResolve) {
            onResolve(context);
        }
    }
    bool destroyResource(void* data) const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        destroyed.push_back(static_cast<CopiedAsset*>(data)->id);
        return true;
    }
    void getDescription(yorla::AssetLoaderDescription& description) const override {
        description.format = yorla::AssetLoaderDescription::NATIVE;
        description.assetType = m_type;
        description.stateSize = m_stateSize;
        description.gpuStep = m_gpuStep;
    }

    // The step in which the record is made.
    std::string createIn = "readAsset";
    // Called in resolveDependencies.
    std::function<void(yorla::AssetLoaderContext&)> onResolve;
    // What allocateResourceData answered, by asset.
    mutable std::vector<std::pair<uint64_t, bool>> created;
    mutable std::vector<uint64_t> destroyed;

private:
    void record(const char* step, yorla::AssetLoaderContext& context) const {
        m_log->add(step, context.assetID.value, context.state, context.stateSize);
        if (context.state) {
            // Dirty the block so that a later step sees it was not zeroed again.
            memset(context.state, 0xA5, context.stateSize);
        }
    }
    void store(yorla::AssetLoaderContext& context, const std::vector<uint8_t>& bytes) const {
        yorla::AssetLoaderContext::ResourceDescription out;
        bool isNew = context.allocateResourceData(m_type, sizeof(CopiedAsset) + bytes.size(), 8, out);
        CopiedAsset* asset = static_cast<CopiedAsset*>(out.data);
        asset->id = context.assetID.value;
        asset->size = bytes.size();
        memcpy(asset->bytes, bytes.data(), bytes.size());
        std::lock_guard<std::mutex> lock(m_mutex);
        created.emplace_back(context.assetID.value, isNew);
    }

    StepLog* m_log;
    uint64_t m_type;
    bool m_gpuStep;
    uint64_t m_stateSize;
    mutable std::mutex m_mutex;
    mutable std::map<uint64_t, std::vector<uint8_t>> m_pending;
};

// A resource the cache destroys as a RefCounted object.
struct CountedResource : yorla::RefCounted {
    static inline std::atomic<int> destructions{0};
    static inline std::atomic<uint32_t> countAtDestruction{0};
    uint64_t id = 0;
    ~CountedResource() override {
        ++destructions;
        countAtDestruction = referenceCount;
    }
};

// Makes a CountedResource with a count of `count` and leaves its destruction
// to the cache.
class RefCountedLoader : public yorla::AssetLoader {
public:
    explicit RefCountedLoader(uint32_t count = 1) : m_count(count) {}
    void readAsset(yorla::ByteSource&, yorla::AssetLoaderContext& context) const override {
        yorla::AssetLoaderContext::ResourceDescription out;
        if (context.allocateResourceData(k_typeRef, sizeof(CountedResource), alignof(CountedResource), out)) {
            CountedResource* object = new (out.data) CountedResource;
            object->referenceCount = m_count;
            object->id = context.assetID.value;
        }
    }
    void getDescription(yorla::AssetLoaderDescription& description) const override {
        description.format = yorla::AssetLoaderDescription::NATIVE;
        description.assetType = k_typeRef;
    }

private:
    uint32_t m_count;
};

// Makes two records of two types for one asset, first type, then second,
// each holding the asset's id.
class TwoTypeLoader : public yorla::AssetLoader {
public:
    TwoTypeLoader(uint64_t first, uint64_t second) : m_first(first), m_second(second) {}
    void readAsset(yorla::ByteSource&, yorla::AssetLoaderContext& context) const override {
        for (uint64_t type : {m_first, m_second}) {
            yorla::AssetLoaderContext::ResourceDescription out;
            context.allocateResourceData(type, 16, 8, out);
            memcpy(out.data, &context.assetID.value, 8);
        }
    }
    bool destroyResource(void*) const override { return true; }
    void getDescription(yorla::AssetLoaderDescription& description) const override {
        description.format = yorla::AssetLoaderDescription::NATIVE;
        description.assetType = k_typeTwo;
    }

private:
    uint64_t m_first;
    uint64_t m_second;
};

// Destroys nothing itself and keeps records of asset ids: a loader for cache
// tests that create records directly.
class IdLoader : public yorla::AssetLoader {
public:
    IdLoader(uint64_t type, std::vector<uint64_t>* destroyed, const char* format = yorla::AssetLoaderDescription::NATIVE)
        : m_type(type), m_destroyed(destroyed), m_format(format) {}
    void readAsset(yorla::ByteSource&, yorla::AssetLoaderContext&) const override {}
    bool destroyResource(void* data) const override {
        m_destroyed->push_back(*static_cast<uint64_t*>(data));
        return true;
    }
    void getDescription(yorla::AssetLoaderDescription& description) const override {
        description.format = m_format;
        description.assetType = m_type;
    }

private:
    uint64_t m_type;
    std::vector<uint64_t>* m_destroyed;
    const char* m_format;
};

// A cache whose records of types A and B are destroyed by IdLoaders that
// list the ids; what a test leaves in it is disposed of quietly.
struct IdCache {
    explicit IdCache(YlAllocator* allocator = nullptr) : cache(nullptr, &registry, allocator) {
        registry.registerAssetLoader(&loaderA);
        registry.registerAssetLoader(&loaderB);
    }
    ~IdCache() {
        RecordingSlot quiet(0);
        cache.dispose();
        registry.loaders.dispose();
    }

    std::vector<uint64_t> destroyed;
    IdLoader loaderA{k_typeA, &destroyed};
    IdLoader loaderB{k_typeB, &destroyed};
    yorla::AssetLoaderRegistry registry;
    yorla::ResourceCache cache;
};

// A record of (id, type) whose data holds the id, as IdLoader reads it back.
inline yorla::ResourceHandle makeRecord(yorla::ResourceCache& cache, uint64_t id, uint64_t type) {
    yorla::ResourceHandle handle = cache.createResource(id, type, sizeof(uint64_t), 8);
    EXPECT_FALSE(handle.isNull());
    memcpy(cache.implGetResourceInstance(handle, nullptr), &id, sizeof(id));
    return handle;
}

// Over the default allocator; fails the next `failures` requests of at least
// `failFrom` bytes, and counts blocks and releases.
struct CountingAllocator {
    YlAllocator allocator;
    uint64_t failFrom = UINT64_MAX;
    int failures = 0;
    std::atomic<int> live{0};
    std::vector<std::pair<void*, uint64_t>> released; // block, size passed

    CountingAllocator() {
        allocator.alloc = alloc;
        allocator.dealloc = dealloc;
        allocator.resize = nullptr;
        allocator.state = reinterpret_cast<uintptr_t>(this);
    }
    CountingAllocator(const CountingAllocator&) = delete;
    CountingAllocator& operator=(const CountingAllocator&) = delete;

    static CountingAllocator* of(void* state) { return *static_cast<CountingAllocator**>(state); }
    static void* alloc(void* state, uint64_t size, uint64_t alignment) {
        CountingAllocator* c = of(state);
        if (size >= c->failFrom && c->failures > 0) {
            --c->failures;
            return nullptr;
        }
        ++c->live;
        return ylAllocator_alloc(ylMemory_defaultAllocator(), size, alignment ? alignment : 8);
    }
    static void dealloc(void* state, void* block, uint64_t size) {
        if (!block) {
            return;
        }
        CountingAllocator* c = of(state);
        --c->live;
        c->released.emplace_back(block, size);
        ylAllocator_free(ylMemory_defaultAllocator(), block);
    }
    YlAllocator* get() { return &allocator; }
};

// A packed depot of the assets added, opened, with a registry and a cache
// over the depot's manifest.
class LoaderWorld : public PackedDepot {
public:
    yorla::PackAsset& asset(const std::string& path, uint64_t type, size_t size = 64,
                            std::vector<std::string> dependencies = {}) {
        yorla::PackAsset& added = add(path, textBytes(size, uint32_t(builder.assets.size() + 1)));
        added.type = type;
        added.dependencies = std::move(dependencies);
        return added;
    }

    void open() {
        pack();
        blobDepot = std::make_unique<yorla::BlobDepot>();
        blobDepot->openDepot(yorla::StringView(directory.c_str()), nullptr);
        depot = blobDepot.get();
        manifest = &blobDepot->manifest;
        cache = std::make_unique<yorla::ResourceCache>(manifest, &registry, nullptr);
    }

    // The copied bytes of the asset's record of the type; empty when none.
    std::vector<uint8_t> loadedBytes(const std::string& path, uint64_t type) {
        auto* data = static_cast<CopiedAsset*>(cache->lookupDataTypeChecked(idOf(path), type));
        return data ? std::vector<uint8_t>(data->bytes, data->bytes + data->size) : std::vector<uint8_t>();
    }

    ~LoaderWorld() {
        if (cache) {
            cache->dispose();
        }
        cache.reset();
        if (blobDepot) {
            blobDepot->shutDepot();
        }
    }

    yorla::AssetLoaderRegistry registry;
    std::unique_ptr<yorla::BlobDepot> blobDepot;
    yorla::Depot* depot = nullptr;
    const yorla::Manifest* manifest = nullptr;
    std::unique_ptr<yorla::ResourceCache> cache;
};
