#include "yl_assets/loading_scheduler.h"

#include <new>

#include "yl_assets/depotsource.h"
#include "yl_assets/loading_internal.h"
#include "yl_assets/manifest.h"
#include "yl_assets/resource_cache.h"
#include "yl_runtime/yl_crash.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

// Written by stop on thread 0 while loader threads read it.
std::atomic<bool> LoadingScheduler::LoadingTask::s_stopped{false};

static constexpr uint32_t k_taskCount = 2;

namespace {

bool holds(const DynArray<AssetID>& list, AssetID id) {
    for (AssetID listed : list) {
        if (listed == id) {
            return true;
        }
    }
    return false;
}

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
    const Manifest* manifest = cache->manifest;
    DynArray<AssetID> list(allocator);
    for (uint32_t i = 0; i < count; ++i) {
        AssetID id = ids[i];
        uint64_t type = manifest->getAssetType(id);
        if (callback && callback->shouldLoadChildren(id, type)) {
            list.reserve(manifest->entries.count());
            // Dependencies of dependencies first, each once, then the asset.
            manifest->getDependenciesRecursive(id, list);
        } else if (!holds(list, id)) {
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
    scheduler.addTask(task);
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
