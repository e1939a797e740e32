#include "yl_assets/loading_scheduler.h"

#include <cstring>
#include <new>

#include "yl_assets/depotsource.h"
#include "yl_assets/loading_internal.h"
#include "yl_assets/manifest.h"
#include "yl_assets/resource_cache.h"
#include "yl_runtime/yl_crash.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

// Written by stop on thread 0 while loader threads read it.
std::atomic<bool> LoadingScheduler::LoadingTask::s_stopped{false};

static constexpr uint32_t k_taskCount = 2;

namespace {

// The ids of a request's list, so that naming many assets costs no quadratic
// scan: open addressing over a power-of-two table at most half full, in
// scratch memory. Id 0 is kept apart, being the empty mark.
class IdSet {
public:
    explicit IdSet(uint32_t expected) {
        uint32_t size = 16;
        while (size < 2 * expected) {
            size *= 2;
        }
        allocate(size);
    }
    ~IdSet() { ylAllocator_freeSize(ylMemory_scratchAllocator(), m_table, uint64_t(m_mask + 1) * 8); }
    IdSet(const IdSet&) = delete;
    IdSet& operator=(const IdSet&) = delete;

    // True when the id was not in the set yet.
    bool insert(AssetID id) {
        if (id.value == 0) {
            bool was = m_zero;
            m_zero = true;
            return !was;
        }
        if (2 * (m_count + 1) > m_mask + 1) {
            grow();
        }
        uint64_t* slot = find(id.value);
        if (*slot == id.value) {
            return false;
        }
        *slot = id.value;
        ++m_count;
        return true;
    }

private:
    void allocate(uint32_t size) {
        m_table = static_cast<uint64_t*>(ylAllocator_alloc(ylMemory_scratchAllocator(), uint64_t(size) * 8, 16));
        memset(m_table, 0, uint64_t(size) * 8);
        m_mask = size - 1;
    }
    uint64_t* find(uint64_t id) {
        uint32_t i = uint32_t((id * 0x9E3779B97F4A7C15ull) >> 32) & m_mask;
        while (m_table[i] != 0 && m_table[i] != id) {
            i = (i + 1) & m_mask;
        }
        return &m_table[i];
    }
    void grow() {
        uint64_t* old = m_table;
        uint32_t oldSize = m_mask + 1;
        allocate(oldSize * 2);
        for (uint32_t i = 0; i < oldSize; ++i) {
            if (old[i] != 0) {
                *find(old[i]) = old[i];
            }
        }
        ylAllocator_freeSize(ylMemory_scratchAllocator(), old, uint64_t(oldSize) * 8);
    }

    uint64_t* m_table = nullptr;
    uint32_t m_mask = 0;
    uint32_t m_count = 0;
    bool m_zero = false;
};

// Hands one GPU step to thread 0 and works on other pieces until it has run.
// The caller has no file scope pushed, so that those pieces do not inherit it.
void runGPUStep(TaskScheduler2& scheduler, GPULoadAssetTask& step, uint32_t stage, uint32_t threadIndex) {
    step.stage = stage;
    scheduler.addPinnedTask(&step);
    uint32_t hint = threadIndex + 1;
    while (step.pendingCount.load(std::memory_order_acquire) != 0) {
        scheduler.tryRunTask(threadIndex, &hint);
    }
}

} // namespace

LoadingScheduler::LoadingTask::LoadingTask(YlAllocator* allocator)
    : Task(1), assets(allocator), contexts(nullptr), contextCount(0), contextAllocator(allocator),
      cache(nullptr), depot(nullptr), plumbing(nullptr), scheduler(nullptr), callback(nullptr),
      allocator(allocator), remaining(0) {}

LoadingScheduler::LoadingTask::~LoadingTask() {
    releaseContexts();
}

void LoadingScheduler::LoadingTask::releaseContexts() {
    if (contexts) {
        for (uint32_t i = 0; i < contextCount; ++i) {
            contexts[i].~AssetLoaderContext();
        }
        ylAllocator_freeSize(contextAllocator, contexts, sizeof(AssetLoaderContext) * uint64_t(contextCount));
    }
    contexts = nullptr;
    contextCount = 0;
}

void LoadingScheduler::LoadingTask::execute(Range range) {
    const Manifest* manifest = cache->manifest;
    uint32_t threadIndex = range.threadIndex();
    for (uint32_t i = range.start(); i < range.start() + range.count(); ++i) {
        if (s_stopped.load(std::memory_order_acquire)) {
            return; // the request never completes
        }
        AssetID id = assets[i];
        if (!cache->lookupResource(id).isNull()) {
            assets[i] = AssetID();
            continue;
        }
        uint64_t type = manifest->getAssetType(id);
        const char* path = resourceCache_pathText(manifest, id);
        if (callback && !callback->shouldLoad(id, type)) {
            assets[i] = AssetID();
            continue;
        }
        ylLog_format(0, YL_LOG_INFO, "Loading %llx (%s)", static_cast<unsigned long long>(id.value), path);
        ylDbg_fileScopePush(path);
        const AssetLoader& loader = loading_requireLoader(*cache, type, manifest, id);
        AssetHandle handle = loading_openAsset(*depot, manifest, id);

        AssetLoaderContext& context = contexts[i];
        context.assetID = id;
        context.depot = depot;
        context.cache = cache;
        context.loadingStarted(loader);
        bool gpuStep = assetLoader_describe(loader).gpuStep;
        GPULoadAssetTask step;
        step.plumbing = plumbing;
        step.loader = &loader;
        step.context = &context;
        {
            DepotSource source(depot, handle, false);
            loader.readHeader(source, context);
            if (gpuStep) {
                ylDbg_fileScopePop();
                runGPUStep(*scheduler, step, 0, threadIndex);
                ylDbg_fileScopePush(path);
            }
            loader.readAsset(source, context);
        }
        depot->closeAsset(handle);
        ylDbg_fileScopePop();
        if (gpuStep) {
            runGPUStep(*scheduler, step, 1, threadIndex);
        }
    }
    if (remaining.fetch_sub(range.count(), std::memory_order_acq_rel) == range.count()) {
        onComplete();
    }
}

void LoadingScheduler::LoadingTask::onComplete() {
    if (!s_stopped.load(std::memory_order_acquire)) {
        const Manifest* manifest = cache->manifest;
        for (uint32_t i = 0; i < assets.count(); ++i) {
            AssetID id = assets[i];
            if (!id.isValid()) {
                continue;
            }
            uint64_t type = manifest->getAssetType(id);
            const AssetLoader& loader = loading_requireLoader(*cache, type, manifest, id);
            AssetLoaderContext& context = contexts[i];
            loader.resolveDependencies(context);
            context.loadingDone(loader);
            if (callback) {
                callback->onLoaded(context.resource.handle, id, type);
            }
        }
    }
    if (callback) {
        callback->onComplete();
    }
}

LoadingScheduler::LoadingScheduler(YlAllocator* allocator)
    : depot(nullptr), plumbing(nullptr), tasks(nullptr), scheduler(allocator), allocator(allocator), started(0) {}

LoadingScheduler::~LoadingScheduler() {
    stop();
}

void LoadingScheduler::start(int threadCount, uint64_t stackSize) {
    // As the task scheduler does: a started one is stopped first.
    stop();
    if (!allocator) {
        allocator = ylMemory_defaultAllocator();
    }
    LoadingTask::s_stopped.store(false, std::memory_order_release);
    scheduler.start(threadCount, stackSize);
    started = 1;
    tasks = static_cast<LoadingTask*>(
        ylAllocator_alloc(allocator, sizeof(LoadingTask) * k_taskCount, alignof(LoadingTask)));
    for (uint32_t i = 0; i < k_taskCount; ++i) {
        new (&tasks[i]) LoadingTask(allocator);
    }
}

void LoadingScheduler::stop() {
    if (!started) {
        return;
    }
    LoadingTask::s_stopped.store(true, std::memory_order_release);
    scheduler.stop();
    started = 0;
    for (uint32_t i = 0; i < k_taskCount; ++i) {
        tasks[i].~LoadingTask();
    }
    ylAllocator_freeSize(allocator, tasks, sizeof(LoadingTask) * k_taskCount);
    tasks = nullptr;
}

LoadingScheduler::LoadingTask* LoadingScheduler::allocateTask() {
    for (uint32_t i = 0; i < k_taskCount; ++i) {
        if (tasks[i].pendingCount.load(std::memory_order_acquire) == 0) {
            return &tasks[i];
        }
    }
    wait();
    return &tasks[0];
}

void LoadingScheduler::wait() {
    scheduler.wait();
}

uint32_t LoadingScheduler::update() {
    scheduler.runPinnedTasks();
    return started;
}

void LoadingScheduler::loadAssets(const AssetID* ids, uint32_t count, ResourceCache* cache,
                                  LoadingCallback* callback) {
    if (!started) {
        // There are no tasks to take the request: the task scheduler's own words.
        ylErr_callFatalHandler("", 0, "Task scheduler not started");
    }
    const Manifest* manifest = cache->manifest;
    DynArray<AssetID> list(allocator);
    IdSet listed(count);
    for (uint32_t i = 0; i < count; ++i) {
        AssetID id = ids[i];
        uint64_t type = manifest->getAssetType(id);
        if (callback && callback->shouldLoadChildren(id, type)) {
            list.reserve(manifest->entries.count());
            // Dependencies of dependencies first, each once, then the asset.
            uint32_t before = list.count();
            manifest->getDependenciesRecursive(id, list);
            for (uint32_t k = before; k < list.count(); ++k) {
                listed.insert(list[k]);
            }
        } else if (listed.insert(id)) {
            list.push_back(id);
        }
    }

    LoadingTask* task = allocateTask();
    task->cache = cache;
    task->callback = callback;
    // The task's previous list goes with `list` at the end of the call.
    task->assets.swap(list);
    task->releaseContexts();
    uint32_t n = task->assets.count();
    if (n != 0) {
        task->contextAllocator = allocator;
        task->contexts = static_cast<AssetLoaderContext*>(ylAllocator_alloc(
            allocator, sizeof(AssetLoaderContext) * uint64_t(n), alignof(AssetLoaderContext)));
        for (uint32_t i = 0; i < n; ++i) {
            new (&task->contexts[i]) AssetLoaderContext();
        }
        task->contextCount = n;
    }
    task->depot = depot;
    task->plumbing = plumbing;
    task->scheduler = &scheduler;
    task->allocator = allocator;
    task->setSize = n;
    task->remaining.store(n, std::memory_order_release);
    // One asset per piece: the assets of a piece are read one after the other
    // on one thread, and one read (a sound decoded whole) is long against the
    // cost of a piece. Past 100 assets the pieces grow, so that two requests
    // in flight never fill this thread's pipe (256 pieces).
    scheduler.addTask(task, (n + 99) / 100);
}

} // namespace yorla

void GPULoadAssetTask::execute(Range) {
    const char* path = yorla::resourceCache_pathText(context->cache->manifest, context->assetID);
    ylDbg_fileScopePush(path);
    if (stage == 0) {
        loader->acquireGPUResources(*plumbing, *context);
    } else if (stage == 1) {
        loader->releaseGPUResources(*plumbing, *context);
    }
    ylDbg_fileScopePop();
}
