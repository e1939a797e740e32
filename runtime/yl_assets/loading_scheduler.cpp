#include "yl_assets/loading_scheduler.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "yl_assets/asset_id_set_internal.h"
#include "yl_assets/depotsource.h"
#include "yl_assets/loading_internal.h"
#include "yl_assets/manifest.h"
#include "yl_assets/resource_cache.h"
#include "yl_runtime/yl_crash.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

static constexpr uint32_t k_taskCount = 2;
// A request is cut into this many pieces at most.
static constexpr uint32_t k_requestPieces = 100;
// Thread 0's pipe holds the pieces of both requests in flight and their
// completions; what is left takes the reads that the GPU steps hand back.
static constexpr uint32_t k_readRoom = TaskScheduler2::k_pipePieces - k_taskCount * (k_requestPieces + 1);

void loading_orderLongestFirst(const Depot* depot, const AssetID* assets, uint32_t count, uint32_t* order,
                               YlAllocator* allocator) {
    uint64_t bytes = sizeof(uint64_t) * uint64_t(count);
    auto* sizes = static_cast<uint64_t*>(ylAllocator_alloc(allocator, bytes ? bytes : 8, 8));
    for (uint32_t i = 0; i < count; ++i) {
        order[i] = i;
        sizes[i] = depot ? depot->storedSizeHint(assets[i]) : 0;
    }
    std::stable_sort(order, order + count, [sizes](uint32_t a, uint32_t b) { return sizes[a] > sizes[b]; });
    ylAllocator_freeSize(allocator, sizes, bytes ? bytes : 8);
}

// The read of an asset between its two GPU steps, on any loader thread.
class GPUAssetRead final : public Task {
public:
    GPUAssetRead() : Task(1) {}
    void execute(Range range) override;
    GPUAssetSteps* steps = nullptr;
};

// An asset with GPU steps: its source stays open from the header's read on
// the loader thread through the GPU step on thread 0 to the read after it,
// which may run on another loader thread.
struct GPUAssetSteps {
    GPULoadAssetTask acquire; // stage 0
    GPULoadAssetTask release; // stage 1
    GPUAssetRead read;
    LoadingScheduler::LoadingTask* request = nullptr;
    // Set on thread 0 when the step has run.
    bool acquired = false;
    bool released = false;
    DepotSource* source = nullptr; // in `sourceRoom` while open
    GPUAssetSteps* nextWaitingRead = nullptr; // in the scheduler's list of reads waiting for room
    alignas(DepotSource) unsigned char sourceRoom[sizeof(DepotSource)];

    bool isIdle() const { return acquire.isComplete() && release.isComplete() && read.isComplete(); }
    void closeSource() {
        if (source) {
            source->~DepotSource();
            source = nullptr;
        }
    }
};

void GPUAssetRead::execute(Range) {
    LoadingScheduler& owner = *steps->request->owner;
    owner.readTaken();
    if (owner.stopping.load(std::memory_order_acquire)) {
        return; // the request never completes
    }
    GPULoadAssetTask& release = steps->release;
    const char* path = resourceCache_pathText(release.context->cache->manifest, release.context->assetID);
    ylDbg_fileScopePush(path);
    release.loader->readAsset(*steps->source, *release.context);
    steps->closeSource();
    ylDbg_fileScopePop();
    steps->request->scheduler->addPinnedTask(&release);
}

LoadingScheduler::LoadingTask::LoadingTask(YlAllocator* allocator, LoadingScheduler* owner_)
    : Task(1), owner(owner_), assets(allocator), contexts(nullptr), contextCount(0), contextAllocator(allocator),
      cache(nullptr), depot(nullptr), plumbing(nullptr), scheduler(nullptr), callback(nullptr),
      allocator(allocator), remaining(0), gpuSteps(nullptr), order(nullptr), inFlight(false) {
    completion.request = this;
}

LoadingScheduler::LoadingTask::~LoadingTask() {
    releaseContexts();
}

void LoadingScheduler::LoadingTask::releaseContexts() {
    if (gpuSteps) {
        // An abandoned request may leave sources open between their steps.
        for (uint32_t i = 0; i < contextCount; ++i) {
            gpuSteps[i].closeSource();
            gpuSteps[i].~GPUAssetSteps();
        }
        ylAllocator_freeSize(contextAllocator, gpuSteps, sizeof(GPUAssetSteps) * uint64_t(contextCount));
        ylAllocator_freeSize(contextAllocator, order, sizeof(uint32_t) * uint64_t(contextCount));
    }
    if (contexts) {
        for (uint32_t i = 0; i < contextCount; ++i) {
            contexts[i].~AssetLoaderContext();
        }
        ylAllocator_freeSize(contextAllocator, contexts, sizeof(AssetLoaderContext) * uint64_t(contextCount));
    }
    gpuSteps = nullptr;
    order = nullptr;
    contexts = nullptr;
    contextCount = 0;
}

void LoadingScheduler::LoadingTask::finishAbandoned() {
    for (uint32_t i = 0; i < contextCount; ++i) {
        GPUAssetSteps& steps = gpuSteps[i];
        if (!steps.acquired || steps.released) {
            continue;
        }
        if (steps.source) {
            GPULoadAssetTask& release = steps.release;
            ylDbg_fileScopePush(resourceCache_pathText(cache->manifest, release.context->assetID));
            release.loader->readAsset(*steps.source, *release.context);
            steps.closeSource();
            ylDbg_fileScopePop();
        }
        steps.release.execute(Range());
    }
}

bool LoadingScheduler::LoadingTask::isFree() const {
    if (inFlight.load(std::memory_order_acquire) || !isComplete() || !completion.isComplete()) {
        return false;
    }
    for (uint32_t i = 0; i < contextCount; ++i) {
        if (!gpuSteps[i].isIdle()) {
            return false;
        }
    }
    return true;
}

void LoadingScheduler::LoadingTask::execute(Range range) {
    const Manifest* manifest = cache->manifest;
    uint32_t done = 0;
    const uint32_t first = range.start() * assetsPerItem;
    const uint32_t end = std::min(assets.count(), (range.start() + range.count()) * assetsPerItem);
    for (uint32_t k = first; k < end; ++k) {
        if (owner->stopping.load(std::memory_order_acquire)) {
            return; // the request never completes
        }
        uint32_t i = order[k];
        AssetID id = assets[i];
        if (!cache->lookupResource(id).isNull()) {
            assets[i] = AssetID();
            ++done;
            continue;
        }
        uint64_t type = manifest->getAssetType(id);
        const char* path = resourceCache_pathText(manifest, id);
        if (callback && !callback->shouldLoad(id, type)) {
            assets[i] = AssetID();
            ++done;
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
        context.abandon = &owner->stopping;
        context.loadingStarted(loader);
        if (assetLoader_describe(loader).gpuStep) {
            // The asset goes on when thread 0 has run its first GPU step;
            // this thread takes other work meanwhile.
            GPUAssetSteps& steps = gpuSteps[i];
            for (GPULoadAssetTask* step : {&steps.acquire, &steps.release}) {
                step->plumbing = plumbing;
                step->loader = &loader;
                step->context = &context;
                step->steps = &steps;
            }
            steps.source = new (steps.sourceRoom) DepotSource(depot, handle, true);
            loader.readHeader(*steps.source, context);
            ylDbg_fileScopePop();
            scheduler->addPinnedTask(&steps.acquire);
            continue;
        }
        {
            DepotSource source(depot, handle, false);
            loader.readHeader(source, context);
            loader.readAsset(source, context);
        }
        depot->closeAsset(handle);
        ylDbg_fileScopePop();
        ++done;
    }
    if (done != 0) {
        assetsDone(done, false);
    }
}

void LoadingScheduler::LoadingTask::assetsDone(uint32_t count, bool onThread0) {
    if (remaining.fetch_sub(count, std::memory_order_acq_rel) != count) {
        return;
    }
    if (onThread0) {
        // Dependencies and callbacks stay off thread 0, which runs frames.
        scheduler->addTask(&completion);
    } else {
        onComplete();
    }
}

void LoadingScheduler::LoadingTask::Completion::execute(Range) {
    request->onComplete();
}

void LoadingScheduler::LoadingTask::onComplete() {
    if (!owner->stopping.load(std::memory_order_acquire)) {
        const Manifest* manifest = cache->manifest;
        for (uint32_t i = 0; i < assets.count(); ++i) {
            AssetID id = assets[i];
            if (!id.isValid()) {
                continue;
            }
            uint64_t type = manifest->getAssetType(id);
            const AssetLoader& loader = loading_requireLoader(*cache, type, manifest, id);
            AssetLoaderContext& context = contexts[i];
            // What the asset names (a sprite's texture, say) is its data: a
            // stop while resolving it names the asset.
            ylDbg_fileScopePush(resourceCache_pathText(manifest, id));
            loader.resolveDependencies(context);
            ylDbg_fileScopePop();
            context.loadingDone(loader);
            if (callback) {
                callback->onLoaded(context.resource.handle, id, type);
            }
        }
    }
    if (callback) {
        callback->onComplete();
    }
    inFlight.store(false, std::memory_order_release);
}

LoadingScheduler::LoadingScheduler(YlAllocator* allocator)
    : depot(nullptr), plumbing(nullptr), tasks(nullptr), scheduler(allocator), allocator(allocator), started(0),
      stopping(false), m_readsQueued(0), m_firstWaitingRead(nullptr), m_lastWaitingRead(nullptr) {}

LoadingScheduler::~LoadingScheduler() {
    stop();
}

void LoadingScheduler::start(int threadCount, uint64_t stackSize) {
    // As the task scheduler does: a started one is stopped first.
    stop();
    if (!allocator) {
        allocator = ylMemory_defaultAllocator();
    }
    stopping.store(false, std::memory_order_release);
    scheduler.start(threadCount, stackSize);
    started = 1;
    tasks = static_cast<LoadingTask*>(
        ylAllocator_alloc(allocator, sizeof(LoadingTask) * k_taskCount, alignof(LoadingTask)));
    for (uint32_t i = 0; i < k_taskCount; ++i) {
        new (&tasks[i]) LoadingTask(allocator, this);
    }
}

void LoadingScheduler::stop() {
    if (!started) {
        return;
    }
    stopping.store(true, std::memory_order_release);
    scheduler.stop();
    started = 0;
    // The reads still waiting for room are finished with the others.
    m_firstWaitingRead = m_lastWaitingRead = nullptr;
    m_readsQueued.store(0, std::memory_order_relaxed);
    for (uint32_t i = 0; i < k_taskCount; ++i) {
        tasks[i].finishAbandoned();
        tasks[i].~LoadingTask();
    }
    ylAllocator_freeSize(allocator, tasks, sizeof(LoadingTask) * k_taskCount);
    tasks = nullptr;
}

LoadingScheduler::LoadingTask* LoadingScheduler::allocateTask() {
    for (;;) {
        for (uint32_t i = 0; i < k_taskCount; ++i) {
            if (tasks[i].isFree()) {
                return &tasks[i];
            }
        }
        wait();
    }
}

void LoadingScheduler::wait() {
    // Once the threads are idle the pipe is empty: the reads that waited for
    // room go out, and the threads take them.
    do {
        queueWaitingReads();
        scheduler.wait();
    } while (m_firstWaitingRead);
}

uint32_t LoadingScheduler::update() {
    scheduler.runPinnedTasks();
    queueWaitingReads();
    return started;
}

void LoadingScheduler::queueRead(GPUAssetSteps& steps) {
    steps.nextWaitingRead = nullptr;
    if (m_lastWaitingRead) {
        m_lastWaitingRead->nextWaitingRead = &steps;
    } else {
        m_firstWaitingRead = &steps;
    }
    m_lastWaitingRead = &steps;
    queueWaitingReads();
}

void LoadingScheduler::readTaken() {
    m_readsQueued.fetch_sub(1, std::memory_order_acq_rel);
}

void LoadingScheduler::queueWaitingReads() {
    while (m_firstWaitingRead && m_readsQueued.load(std::memory_order_acquire) < k_readRoom) {
        GPUAssetSteps* steps = m_firstWaitingRead;
        m_firstWaitingRead = steps->nextWaitingRead;
        if (!m_firstWaitingRead) {
            m_lastWaitingRead = nullptr;
        }
        m_readsQueued.fetch_add(1, std::memory_order_acq_rel);
        scheduler.addTask(&steps->read);
    }
}

void LoadingScheduler::loadAssets(const AssetID* ids, uint32_t count, ResourceCache* cache,
                                  LoadingCallback* callback) {
    if (!started) {
        // There are no tasks to take the request: the task scheduler's own words.
        ylErr_callFatalHandler("", 0, "Task scheduler not started");
    }
    const Manifest* manifest = cache->manifest;
    DynArray<AssetID> list(allocator);
    AssetIdSet listed(count);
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
        task->gpuSteps = static_cast<GPUAssetSteps*>(
            ylAllocator_alloc(allocator, sizeof(GPUAssetSteps) * uint64_t(n), alignof(GPUAssetSteps)));
        task->order = static_cast<uint32_t*>(ylAllocator_alloc(allocator, sizeof(uint32_t) * uint64_t(n), 4));
        loading_orderLongestFirst(depot, task->assets.data(), n, task->order, allocator);
        for (uint32_t i = 0; i < n; ++i) {
            new (&task->contexts[i]) AssetLoaderContext();
            new (&task->gpuSteps[i]) GPUAssetSteps();
            task->gpuSteps[i].request = task;
            task->gpuSteps[i].read.steps = &task->gpuSteps[i];
            task->gpuSteps[i].acquire.stage = 0;
            task->gpuSteps[i].release.stage = 1;
        }
        task->contextCount = n;
    }
    task->depot = depot;
    task->plumbing = plumbing;
    task->scheduler = &scheduler;
    task->allocator = allocator;
    // One asset per piece: the assets of a piece are read one after the other
    // on one thread, and one read (a sound decoded whole) is long against the
    // cost of a piece. Past 100 assets an item takes several, so that two
    // requests in flight leave room in this thread's pipe for their
    // completions and reads however many threads the task is cut for.
    const uint32_t perItem = n > k_requestPieces ? (n + k_requestPieces - 1) / k_requestPieces : 1;
    task->assetsPerItem = perItem;
    task->setSize = (n + perItem - 1) / perItem;
    task->remaining.store(n, std::memory_order_release);
    // An empty request runs no piece and never completes.
    task->inFlight.store(n != 0, std::memory_order_release);
    scheduler.addTask(task, 1);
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
    if (!steps) {
        return;
    }
    (stage == 0 ? steps->acquired : steps->released) = true;
    yorla::LoadingScheduler& owner = *steps->request->owner;
    if (owner.stopping.load(std::memory_order_acquire)) {
        return;
    }
    if (stage == 0) {
        owner.queueRead(*steps);
    } else if (stage == 1) {
        steps->request->assetsDone(1, true);
    }
}
