// Loads lists of assets in the background. A request names assets; the
// scheduler puts their manifest dependencies ahead of them, reads every asset
// not yet cached through its loader on the threads of its own task scheduler,
// hands each loader's GPU steps to thread 0 (the thread that started it), and
// when the whole request is read resolves dependencies and reports to the
// request's callback, in request order, from a loader thread. A thread that
// hands a GPU step over does not wait for it: the asset's next read is queued
// when the step has run, and any free loader thread takes it.
#pragma once

#include <atomic>
#include <cstdint>

#include "yl_assets/asset_id.h"
#include "yl_assets/asset_loader.h"
#include "yl_assets/loader_context.h"
#include "yl_core/dynarray.h"
#include "yl_core/task_scheduler.h"

namespace yorla {

class Depot;
class ResourceCache;
struct GPUAssetSteps;

class LoadingScheduler {
public:
    // One request in flight: runs of its assets (by `order`) are the task's items.
    class LoadingTask : public Task {
    public:
        LoadingTask(YlAllocator* allocator, LoadingScheduler* owner);
        // Releases the contexts and the asset list.
        ~LoadingTask() override;
        // Reads the range's assets, up to the GPU step of those that have
        // one; the thread that finishes the request's last asset completes it.
        void execute(Range range) override;
        // Resolves each loaded asset's dependencies and reports it, in
        // request order, then reports the request complete.
        void onComplete();
        // Counts assets done; the last one completes the request, on a
        // loader thread (thread 0 queues the completion for one).
        void assetsDone(uint32_t count, bool onThread0);
        // Once the threads have ended: every asset whose first GPU step has
        // run is read and gets its second step, on the calling thread (the
        // request still never completes).
        void finishAbandoned();
        // Whether the task can take a new request: the last one has
        // completed and the scheduler is done with every piece and step.
        bool isFree() const;

        LoadingScheduler* owner;
        DynArray<AssetID> assets; // in load order; 0 for an asset skipped
        AssetLoaderContext* contexts; // one per asset
        uint32_t contextCount;
        YlAllocator* contextAllocator;
        ResourceCache* cache;
        Depot* depot;
        GraphicsPlumbing* plumbing;
        TaskScheduler2* scheduler;
        LoadingCallback* callback; // may be null
        YlAllocator* allocator;
        std::atomic<uint32_t> remaining; // assets not yet processed
        // The assets' GPU steps and the reads that follow them, one per asset.
        GPUAssetSteps* gpuSteps;
        // The assets by the order the pieces take them: the longest stored
        // first, so that the long reads do not come last on a few threads.
        uint32_t* order;
        uint32_t assetsPerItem = 1; // 1 up to 100 assets; past them, what keeps the items at 100
        // onComplete, queued when thread 0 finishes the last asset.
        class Completion : public Task {
        public:
            Completion() : Task(1) {}
            void execute(Range range) override;
            LoadingTask* request = nullptr;
        } completion;
        // From the request's start until its completion has been reported.
        std::atomic<bool> inFlight;

    private:
        friend class LoadingScheduler;
        void releaseContexts();
    };

    // Not started. A null allocator becomes the default one at start.
    explicit LoadingScheduler(YlAllocator* allocator = nullptr);
    // As stop.
    ~LoadingScheduler();
    LoadingScheduler(const LoadingScheduler&) = delete;
    LoadingScheduler& operator=(const LoadingScheduler&) = delete;

    // On the thread that will run the GPU steps, which becomes thread 0; the
    // others are named "TaskScheduler 1" and up.
    void start(int threadCount, uint64_t stackSize);
    // Ends the threads; requests still in flight are abandoned: assets not
    // yet begun are never read, a loader that watches its context's
    // `abandoned` may cut its read short, and the assets between their GPU
    // steps are finished on the calling thread. Nothing when not started.
    void stop();
    // Starts a request and returns. The cache's manifest must list the ids.
    // With a callback whose shouldLoadChildren agrees, an asset's manifest
    // dependencies come before it; each asset is listed once. At most two
    // requests are in flight: a third waits until all work is done. Up to 100
    // assets, each is a piece of its own that any worker may take; past them
    // the pieces grow, so that a request is never more than 100. Thread 0
    // only; on a scheduler not started it stops the program.
    void loadAssets(const AssetID* ids, uint32_t count, ResourceCache* cache, LoadingCallback* callback);
    // A task free for a request, doing thread 0's share of the work until
    // one is when both are busy.
    LoadingTask* allocateTask();
    // Runs the scheduler's work on the calling thread (thread 0) until every
    // worker is idle.
    void wait();
    // Thread 0, every frame: runs the GPU steps posted so far, in posting
    // order, and queues the reads that waited for room. Returns `started`.
    uint32_t update();
    // Thread 0, from a first GPU step: queues the asset's read for the loader
    // threads. Thread 0's pipe keeps room for the requests' pieces and
    // completions: a read past the room waits, in order, until reads taken
    // make room (at the next update or wait); none runs on thread 0 at once.
    void queueRead(GPUAssetSteps& steps);
    // Any thread, as a queued read begins.
    void readTaken();

    Depot* depot;               // set by the owner before the first request
    GraphicsPlumbing* plumbing; // handed to the GPU steps
    LoadingTask* tasks;         // two, from start to stop
    TaskScheduler2 scheduler;
    YlAllocator* allocator;
    uint32_t started;
    // Set from the start of stop until the next start: loader threads
    // abandon their work at the next asset, and requests in flight never
    // complete. This scheduler's alone.
    std::atomic<bool> stopping;

private:
    void queueWaitingReads();

    std::atomic<uint32_t> m_readsQueued; // on thread 0's pipe, not yet begun
    GPUAssetSteps* m_firstWaitingRead;   // thread 0 only
    GPUAssetSteps* m_lastWaitingRead;
};

} // namespace yorla

// One GPU step of one asset, carried to thread 0: stage 0 runs the loader's
// acquireGPUResources and queues the asset's read, stage 1 its
// releaseGPUResources and counts the asset done; any other stage nothing.
class GPULoadAssetTask : public yorla::PinnedTask {
public:
    GPULoadAssetTask() : yorla::PinnedTask(1) {}
    void execute(Range range) override;

    yorla::GraphicsPlumbing* plumbing = nullptr;
    const yorla::AssetLoader* loader = nullptr;
    yorla::AssetLoaderContext* context = nullptr;
    uint32_t stage = 0;
    // The asset's steps in its request; null for a step on its own.
    yorla::GPUAssetSteps* steps = nullptr;
};
