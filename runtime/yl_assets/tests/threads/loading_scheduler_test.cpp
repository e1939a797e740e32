#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <map>
#include <string>
#include <vector>

#include "../scheduler_fixture.h"

using namespace yorla;

namespace {

// A loader that waits in readAsset until it is let go or its load is
// abandoned, as a long decode that watches its context does; counts the reads
// that ended on the abandon.
class HeldLoader : public RecordingLoader {
public:
    using RecordingLoader::RecordingLoader;
    void readAsset(ByteSource& source, AssetLoaderContext& context) const override {
        RecordingLoader::readAsset(source, context);
        ++holding;
        while (!released && !context.abandoned()) {
            std::this_thread::yield();
        }
        sawAbandon += !released;
    }
    mutable std::atomic<int> holding{0};
    mutable std::atomic<int> sawAbandon{0};
    std::atomic<bool> released{false};
};

// A GPU loader whose reads on loader threads wait until they are let go or
// their load is abandoned; a read on the main thread goes through.
class HeldGpuLoader : public RecordingLoader {
public:
    HeldGpuLoader(StepLog* log, uint64_t type) : RecordingLoader(log, type, true) {}
    void readAsset(ByteSource& source, AssetLoaderContext& context) const override {
        RecordingLoader::readAsset(source, context);
        if (ylThread_isMain()) {
            return;
        }
        ++holding;
        while (!released && !context.abandoned()) {
            std::this_thread::yield();
        }
    }
    mutable std::atomic<int> holding{0};
    std::atomic<bool> released{false};
};

// The loaders stay alive until the scheduler has stopped and the cache is
// empty; the log of slot 0 is kept from the console.
class LoadingSchedulerTest : public ::testing::Test, public SchedulerWorld {
protected:
    void SetUp() override {
        registry.registerAssetLoader(&loaderA);
        registry.registerAssetLoader(&loaderGpu);
    }
    void TearDown() override {
        scheduler.stop();
        if (cache) {
            cache->dispose();
        }
    }

    std::vector<uint64_t> ids(const std::vector<std::string>& paths) {
        std::vector<uint64_t> out;
        for (const std::string& path : paths) {
            out.push_back(idOf(path));
        }
        return out;
    }
    std::vector<uint64_t> loadedIds(CallbackRecorder& callback) {
        std::vector<uint64_t> out;
        for (const CallbackRecorder::Loaded& loaded : callback.loadedList()) {
            out.push_back(loaded.id);
        }
        return out;
    }
    // Six GPU assets named prefix + i, of `size` + i bytes.
    std::vector<std::string> sixGpuAssets(const std::string& prefix, size_t size) {
        std::vector<std::string> paths;
        for (int i = 0; i < 6; ++i) {
            paths.push_back(prefix + std::to_string(i));
            asset(paths.back(), k_typeGpu, size + size_t(i));
        }
        return paths;
    }
    // `count` assets named prefix + i, of the type and size.
    std::vector<std::string> numberedAssets(const std::string& prefix, int count, uint64_t type, size_t size) {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            paths.push_back(prefix + std::to_string(i));
            asset(paths.back(), type, size);
        }
        return paths;
    }
    // The headers read of the assets.
    int headersRead(const std::vector<std::string>& paths) {
        int n = 0;
        for (const std::string& path : paths) {
            n += count("readHeader", idOf(path));
        }
        return n;
    }
    // Waits (30 s at most, without update) until every asset's header is
    // read; the headers read.
    int waitForHeaders(const std::vector<std::string>& paths) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (headersRead(paths) < int(paths.size()) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        return headersRead(paths);
    }
    // Waits (30 s at most, without update) until a loader thread is inside a read.
    static void waitForARead(const std::atomic<int>& inside) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (inside < 1 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
    }
    int count(const std::string& step, uint64_t id) {
        int n = 0;
        for (const StepRecord& record : steps.records()) {
            n += record.step == step && record.id == id;
        }
        return n;
    }

    RecordingSlot slot{0};
    RecordingLoader loaderA{&steps, k_typeA, false, 48};
    RecordingLoader loaderGpu{&steps, k_typeGpu, true};
    HeldLoader held{&steps, k_typeB}; // registered by the tests that hold loads
};

const std::vector<std::string> k_readSteps = {"readHeader", "readAsset", "resolveDependencies"};
const std::vector<std::string> k_gpuSteps = {"readHeader", "acquireGPUResources", "readAsset",
                                             "releaseGPUResources", "resolveDependencies"};

} // namespace

// W needs A and B; A needs C; B needs C and D.
TEST_F(LoadingSchedulerTest, DependencyGraphLoadsDependenciesFirstAndReportsInRequestOrder) {
    asset("graph/C", k_typeA, 100);
    asset("graph/D", k_typeA, 3000);
    asset("graph/A", k_typeA, 10, {"graph/C"});
    asset("graph/B", k_typeA, 700, {"graph/C", "graph/D"});
    asset("graph/W", k_typeA, 50, {"graph/A", "graph/B"});
    start();
    // Every dependency's data is there when its user resolves.
    loaderA.onResolve = [this](AssetLoaderContext& context) {
        uint64_t n = 0;
        const Dependency* pairs = manifest->getDependencies(context.assetID, n);
        for (uint64_t i = 0; i < n; ++i) {
            EXPECT_NE(context.loadDependency(pairs[i].dependency, k_typeA), nullptr);
        }
    };
    CallbackRecorder callback(&steps);
    request({"graph/W"}, &callback);
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return callback.completions == 1; }));

    // Dependencies of dependencies first, each once, the asset last.
    const std::vector<uint64_t> order = ids({"graph/C", "graph/D", "graph/A", "graph/B", "graph/W"});
    EXPECT_EQ(loadedIds(callback), order);
    for (const CallbackRecorder::Loaded& loaded : callback.loadedList()) {
        EXPECT_EQ(loaded.type, k_typeA);
        EXPECT_EQ(loaded.handle, cache->lookupResource(loaded.id));
    }
    for (const PackAsset& packed : builder.assets) {
        EXPECT_EQ(loadedBytes(packed.path, k_typeA), packed.bytes) << packed.path;
        std::vector<std::string> expected = {"shouldLoad", "readHeader", "readAsset", "resolveDependencies",
                                             "onLoaded"};
        if (packed.path == "graph/W") {
            expected.insert(expected.begin(), "shouldLoadChildren");
        }
        EXPECT_EQ(steps.stepsOf(idOf(packed.path)), expected) << packed.path;
    }
    const std::map<std::string, std::vector<std::string>> users = {
        {"graph/C", {"graph/A", "graph/B"}}, {"graph/D", {"graph/B"}}, {"graph/A", {"graph/W"}},
        {"graph/B", {"graph/W"}}};
    for (const auto& [dependency, needers] : users) {
        for (const std::string& user : needers) {
            EXPECT_LT(steps.indexOf("readAsset", idOf(dependency)), steps.indexOf("onLoaded", idOf(user)));
        }
    }
    std::vector<StepRecord> all = steps.records();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().step, "shouldLoadChildren");
    EXPECT_EQ(all.front().id, idOf("graph/W"));
    EXPECT_TRUE(all.front().mainThread);
    EXPECT_EQ(all.back().step, "onComplete");
    EXPECT_EQ(count("onComplete", 0), 1);
    EXPECT_EQ(count("shouldLoadChildren", idOf("graph/W")), 1);
    // No GPU step: nothing of the load touches the main thread, and each step
    // found its state block freshly zeroed.
    for (const StepRecord& record : all) {
        if (record.step != "shouldLoadChildren") {
            EXPECT_FALSE(record.mainThread) << record.step;
            EXPECT_EQ(record.thread.rfind("TaskScheduler ", 0), 0u) << record.thread;
        }
        if (record.step == "readHeader") {
            EXPECT_TRUE(record.stateZeroed);
        }
    }

    // One info line per asset read, slot 0, without file or line.
    std::vector<std::string> lines;
    for (const RecordedEntry& entry : slot.recorder.entries()) {
        if (entry.message.rfind("Loading ", 0) == 0) {
            lines.push_back(entry.message);
            EXPECT_EQ(entry.level, YL_LOG_INFO);
            EXPECT_EQ(entry.file, "(null)");
            EXPECT_EQ(entry.line, 0);
        }
    }
    std::vector<std::string> expected;
    for (const PackAsset& packed : builder.assets) {
        char line[300];
        snprintf(line, sizeof(line), "Loading %" PRIx64 " (%s)", idOf(packed.path), packed.path.c_str());
        expected.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
}

// Six GPU assets: the main thread holds back update until every asset's
// header is read, which only happens if the loader threads waiting for their
// GPU steps read other assets meanwhile.
TEST_F(LoadingSchedulerTest, GPUStepsRunOnTheMainThreadInsideUpdateInPostingOrder) {
    std::vector<std::string> paths = sixGpuAssets("gpu/", 200);
    start();
    CallbackRecorder callback(&steps);
    request(paths, &callback);
    ASSERT_EQ(waitForHeaders(paths), 6);
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return callback.completions == 1; }));

    std::vector<StepRecord> all = steps.records();
    std::map<std::string, std::vector<uint64_t>> headersByThread;
    std::vector<uint64_t> acquires;
    for (const StepRecord& record : all) {
        bool gpu = record.step == "acquireGPUResources" || record.step == "releaseGPUResources";
        if (gpu) {
            EXPECT_TRUE(record.mainThread);
            EXPECT_TRUE(record.inUpdate);
        } else if (record.step != "shouldLoadChildren") {
            EXPECT_FALSE(record.mainThread) << record.step;
        }
        if (record.step == "readHeader") {
            headersByThread[record.thread].push_back(record.id);
        }
        if (record.step == "acquireGPUResources") {
            acquires.push_back(record.id);
        }
    }
    for (const std::string& path : paths) {
        EXPECT_EQ(steps.stepsOf(idOf(path)), (std::vector<std::string>{"shouldLoadChildren", "shouldLoad",
                                                                        "readHeader",
                                                                        "acquireGPUResources", "readAsset",
                                                                        "releaseGPUResources",
                                                                        "resolveDependencies", "onLoaded"}));
        EXPECT_EQ(loadedBytes(path, k_typeGpu), bytesOf(path));
    }
    // One loader thread posts its steps in the order it reads the headers;
    // the main thread runs them first posted, first run.
    for (const auto& [thread, order] : headersByThread) {
        std::vector<uint64_t> ran;
        for (uint64_t id : acquires) {
            if (std::find(order.begin(), order.end(), id) != order.end()) {
                ran.push_back(id);
            }
        }
        EXPECT_EQ(ran, order) << thread;
    }
    EXPECT_EQ(loadedIds(callback), ids(paths));
}

// A loader thread that hands a GPU step over does not wait for it: while two
// other reads are held on two threads, the GPU asset's steps and its read
// after the first step all run (on the third thread and the main thread).
TEST_F(LoadingSchedulerTest, AThreadHandingOverAGPUStepTakesOtherAssetsMeanwhile) {
    registry.registerAssetLoader(&held);
    asset("handoff/gpu", k_typeGpu, 400); // the largest: its piece goes first
    asset("handoff/held1", k_typeB, 16);
    asset("handoff/held2", k_typeB, 16);
    start();
    CallbackRecorder callback(&steps);
    request({"handoff/gpu", "handoff/held1", "handoff/held2"}, &callback);
    uint64_t gpu = idOf("handoff/gpu");
    EXPECT_TRUE(pumpUntil(scheduler, [&] { return held.holding == 2 && count("releaseGPUResources", gpu) == 1; }));
    EXPECT_EQ(count("readAsset", gpu), 1);
    EXPECT_EQ(callback.completions, 0);
    held.released = true;
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return callback.completions == 1; }));
    EXPECT_EQ(steps.stepsOf(gpu),
              (std::vector<std::string>{"shouldLoadChildren", "shouldLoad", "readHeader", "acquireGPUResources",
                                        "readAsset", "releaseGPUResources", "resolveDependencies", "onLoaded"}));
    EXPECT_EQ(loadedIds(callback), ids({"handoff/gpu", "handoff/held1", "handoff/held2"}));
    EXPECT_EQ(loadedBytes("handoff/gpu", k_typeGpu), bytesOf("handoff/gpu"));
}

TEST_F(LoadingSchedulerTest, FileScopeNamesTheAssetDuringItsStepsOnly) {
    asset("scope/plain", k_typeA);
    asset("scope/gpu", k_typeGpu, 64, {"scope/plain"});
    start();
    CallbackRecorder callback(&steps);
    request({"scope/gpu"}, &callback);
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return callback.completions == 1; }));
    int checked = 0;
    for (const StepRecord& record : steps.records()) {
        // Resolving what an asset names reads its data too.
        if (record.step == "readHeader" || record.step == "readAsset" || record.step == "acquireGPUResources" ||
            record.step == "releaseGPUResources" || record.step == "resolveDependencies") {
            EXPECT_EQ(record.scope, record.id == idOf("scope/gpu") ? "scope/gpu" : "scope/plain") << record.step;
            ++checked;
        } else {
            // Callbacks run outside any asset's scope.
            EXPECT_EQ(record.scope, "") << record.step;
        }
    }
    EXPECT_EQ(checked, 8);
}

TEST_F(LoadingSchedulerTest, AnAssetIsLoadedOnceWhateverTimesTheRequestNamesIt) {
    asset("dup/A", k_typeA);
    asset("dup/W", k_typeA, 64, {"dup/A"});
    asset("dup/B", k_typeA);
    start();
    CallbackRecorder children(&steps);
    request({"dup/A", "dup/W", "dup/A", "dup/W"}, &children);
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return children.completions == 1; }));
    EXPECT_EQ(loadedIds(children), ids({"dup/A", "dup/W"}));
    EXPECT_EQ(count("readAsset", idOf("dup/A")), 1);
    EXPECT_EQ(count("shouldLoadChildren", idOf("dup/A")), 2);

    // Without a callback: no dependencies, each named asset once.
    request({"dup/B", "dup/B"}, nullptr);
    scheduler.wait();
    EXPECT_EQ(count("readAsset", idOf("dup/B")), 1);
    EXPECT_EQ(cache->getNumberOfResources(), 3u);
}

// A hub of 20 dependencies walked first; the assets named after it, without
// their children, are already listed.
TEST_F(LoadingSchedulerTest, AssetsNamedAfterAWalkThatListedThemComeOnce) {
    std::vector<std::string> leaves;
    for (int i = 0; i < 20; ++i) {
        leaves.push_back("hub/leaf" + std::to_string(i));
        asset(leaves.back(), k_typeA, 20 + i);
    }
    asset("hub/W", k_typeA, 64, leaves);
    asset("hub/other", k_typeA);
    start();
    CallbackRecorder callback(&steps);
    for (const std::string& leaf : leaves) {
        callback.childless.insert(idOf(leaf));
    }
    callback.childless.insert(idOf("hub/other"));
    request({"hub/W", "hub/leaf5", "hub/leaf12", "hub/other", "hub/leaf5", "hub/other", "hub/W"}, &callback);
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return callback.completions == 1; }));
    std::vector<std::string> expected = leaves;
    expected.push_back("hub/W");
    expected.push_back("hub/other");
    EXPECT_EQ(loadedIds(callback), ids(expected));
    for (const std::string& path : expected) {
        EXPECT_EQ(count("readAsset", idOf(path)), 1) << path;
    }
}

TEST_F(LoadingSchedulerTest, CachedAndRefusedAssetsAreSkipped) {
    asset("skip/cached", k_typeA);
    asset("skip/refused", k_typeA);
    asset("skip/new", k_typeA);
    start();
    CallbackRecorder first(&steps);
    request({"skip/cached"}, &first);
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return first.completions == 1; }));

    CallbackRecorder second(&steps);
    second.refused = {idOf("skip/refused")};
    request({"skip/cached", "skip/refused", "skip/new"}, &second);
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return second.completions == 1; }));
    EXPECT_EQ(loadedIds(second), ids({"skip/new"}));
    EXPECT_EQ(count("shouldLoad", idOf("skip/cached")), 1); // the first request's
    EXPECT_EQ(count("readHeader", idOf("skip/cached")), 1);
    EXPECT_EQ(steps.stepsOf(idOf("skip/refused")), (std::vector<std::string>{"shouldLoadChildren", "shouldLoad"}));

    // Everything cached: no asset is reported, the request still completes once.
    CallbackRecorder third(&steps);
    request({"skip/cached", "skip/new"}, &third);
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return third.completions == 1; }));
    EXPECT_TRUE(third.loadedList().empty());
    EXPECT_EQ(count("onComplete", 0), 3);
    EXPECT_EQ(count("onProgress", 0), 0);
}

TEST_F(LoadingSchedulerTest, AnEmptyRequestDoesNothingAndNoCallbackLoadsOnlyTheNamedAssets) {
    asset("none/dep", k_typeA);
    asset("none/W", k_typeA, 64, {"none/dep"});
    start();
    CallbackRecorder callback(&steps);
    scheduler.loadAssets(nullptr, 0, cache.get(), &callback);
    scheduler.wait();
    EXPECT_TRUE(steps.records().empty());

    request({"none/W"}, nullptr);
    scheduler.wait();
    EXPECT_EQ(count("readAsset", idOf("none/W")), 1);
    EXPECT_EQ(count("readAsset", idOf("none/dep")), 0);
    EXPECT_TRUE(cache->lookupResource(idOf("none/dep")).isNull());
    EXPECT_EQ(scheduler.update(), 1u);
}

// Lets the held loads go when the main thread runs it.
class Release : public PinnedTask {
public:
    explicit Release(HeldLoader* held) : PinnedTask(1), m_held(held) {}
    void execute(Range) override {
        EXPECT_TRUE(ylThread_isMain());
        m_held->released = true;
    }

private:
    HeldLoader* m_held;
};

TEST_F(LoadingSchedulerTest, AThirdRequestWaitsForTheOutstandingWork) {
    registry.registerAssetLoader(&held);
    asset("busy/one", k_typeB);
    asset("busy/two", k_typeB);
    asset("busy/three", k_typeA);
    start();
    CallbackRecorder one(&steps), two(&steps), three(&steps);
    request({"busy/one"}, &one);
    request({"busy/two"}, &two);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (held.holding < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(held.holding, 2);
    // Only the main thread lets the two go, once it works for the scheduler:
    // the third request must wait for them to find a free task.
    Release release(&held);
    scheduler.scheduler.addPinnedTask(&release);
    request({"busy/three"}, &three);
    EXPECT_TRUE(release.isComplete());
    EXPECT_EQ(one.completions, 1);
    EXPECT_EQ(two.completions, 1);
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return three.completions == 1; }));
    EXPECT_EQ(loadedIds(three), ids({"busy/three"}));
}

// One update runs the first GPU steps of 300 assets while every loader thread
// is held inside a read: the reads the steps hand back wait for a loader
// thread instead of running on the main thread.
TEST_F(LoadingSchedulerTest, ReadsHandedBackByManyGPUStepsStayOffTheMainThread) {
    HeldGpuLoader heldGpu(&steps, k_typeLate);
    registry.registerAssetLoader(&heldGpu);
    std::vector<std::string> paths = numberedAssets("many/", 300, k_typeLate, 16);
    start();
    CallbackRecorder callback(&steps);
    request(paths, &callback);
    ASSERT_EQ(waitForHeaders(paths), 300);
    g_inUpdate = true;
    scheduler.update();
    g_inUpdate = false;
    EXPECT_EQ(count("acquireGPUResources", idOf(paths.back())), 1);
    int onMain = 0;
    for (const StepRecord& record : steps.records()) {
        onMain += record.step == "readAsset" && record.mainThread;
    }
    EXPECT_EQ(onMain, 0);
    heldGpu.released = true;
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return callback.completions == 1; }));
    EXPECT_EQ(loadedIds(callback), ids(paths));
    for (const std::string& path : paths) {
        EXPECT_EQ(count("readAsset", idOf(path)), 1) << path;
    }
    scheduler.stop();
    cache->dispose(); // while the loader is still there
    registry.unregisterAssetLoader(&heldGpu);
}

// Holds each thread that takes a piece of it until it is let go.
class BlockingTask : public Task {
public:
    explicit BlockingTask(uint32_t pieces) : Task(pieces) {}
    void execute(Range) override {
        ++inside;
        while (!released) {
            std::this_thread::yield();
        }
    }
    std::atomic<int> inside{0};
    std::atomic<bool> released{false};
};

// However many threads cut a task, a request is at most 100 pieces, so that
// two in flight leave room in the main thread's pipe. With the ten workers of
// 11 threads held elsewhere, two requests of 150 assets are queued whole: no
// piece runs at once on the main thread, which is the only one free to read.
TEST_F(LoadingSchedulerTest, ARequestIsAtMostAHundredPiecesWhateverTheThreads) {
    std::vector<std::string> first = numberedAssets("wide/a", 150, k_typeA, 16);
    std::vector<std::string> second = numberedAssets("wide/b", 150, k_typeA, 16);
    start(nullptr, 11);
    BlockingTask blocking(10);
    scheduler.scheduler.addTask(&blocking, 1);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (blocking.inside < 10 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(blocking.inside, 10);

    CallbackRecorder one(&steps), two(&steps);
    request(first, &one);
    request(second, &two);
    EXPECT_EQ(headersRead(first) + headersRead(second), 0);

    blocking.released = true;
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return one.completions == 1 && two.completions == 1; }));
    EXPECT_EQ(loadedIds(one), ids(first));
    EXPECT_EQ(loadedIds(two), ids(second));
    scheduler.wait();
}

// Each loading scheduler stops on its own: a request of one still completes
// after another was started and stopped.
TEST_F(LoadingSchedulerTest, StoppingOneSchedulerLeavesAnotherLoading) {
    asset("apart/plain", k_typeA);
    asset("apart/gpu", k_typeGpu);
    start();
    {
        LoadingScheduler other;
        other.start(2, 1 << 16);
        other.stop();
        EXPECT_TRUE(other.stopping);
    }
    EXPECT_FALSE(scheduler.stopping);
    CallbackRecorder callback(&steps);
    request({"apart/plain", "apart/gpu"}, &callback);
    scheduler.wait();
    EXPECT_EQ(callback.completions, 1);
    EXPECT_EQ(loadedIds(callback), ids({"apart/plain", "apart/gpu"}));
}

// Stopping while a range is being read abandons the rest of the range, and
// with it the request: it never completes.
TEST_F(LoadingSchedulerTest, StoppingAbandonsTheRequest) {
    registry.registerAssetLoader(&held);
    // 24 assets on 4 threads: a piece each, each worker's first one held.
    std::vector<std::string> paths = numberedAssets("stop/", 24, k_typeB, 16);
    start();
    CallbackRecorder callback(&steps);
    request(paths, &callback);
    waitForARead(held.holding);
    ASSERT_GE(held.holding, 1);
    scheduler.stop();
    EXPECT_TRUE(scheduler.stopping);
    EXPECT_EQ(callback.completions, 0);
    EXPECT_TRUE(callback.loadedList().empty());
    EXPECT_LT(headersRead(paths), 24);
    EXPECT_EQ(scheduler.update(), 0u);
}

// A shut-down with loads in flight and more queued: the reads under way see
// their load abandoned and end, the queued assets are never read, the request
// never completes, and a request reported complete before keeps its data.
TEST_F(LoadingSchedulerTest, StoppingWithLoadsInFlightAndQueuedKeepsWhatCompleted) {
    registry.registerAssetLoader(&held);
    std::vector<std::string> done = numberedAssets("kept/", 3, k_typeA, 40);
    std::vector<std::string> pending = numberedAssets("pending/", 12, k_typeB, 16);
    start();
    CallbackRecorder first(&steps);
    request(done, &first);
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return first.completions == 1; }));

    CallbackRecorder second(&steps);
    request(pending, &second);
    waitForARead(held.holding);
    ASSERT_GE(held.holding, 1);
    scheduler.stop();
    // Three workers and this thread, which is not inside a read: at most three under way.
    EXPECT_LE(held.holding, 3);
    EXPECT_EQ(held.sawAbandon, held.holding);
    EXPECT_EQ(headersRead(pending), held.holding);
    EXPECT_EQ(second.completions, 0);
    EXPECT_TRUE(second.loadedList().empty());
    for (const PackAsset& packed : builder.assets) {
        if (packed.path.rfind("kept/", 0) == 0) {
            EXPECT_EQ(loadedBytes(packed.path, k_typeA), packed.bytes) << packed.path;
        }
    }
}

// Stopping while GPU assets wait for their first step: the assets under way
// get all their steps in the stop (what their loaders hold in between is
// released), the request still never completes, and every asset opened is
// closed again.
TEST_F(LoadingSchedulerTest, StoppingBetweenTheGPUStepsFinishesTheAssetsUnderWay) {
    std::vector<std::string> paths = sixGpuAssets("between/", 64);
    start();
    CallbackRecorder callback(&steps);
    request(paths, &callback);
    ASSERT_EQ(waitForHeaders(paths), 6);
    scheduler.stop();
    uint32_t open = 0;
    for (uint64_t b = 0; b < blobDepot->blobCount; ++b) {
        open += blobDepot->blobs[b].openCount;
    }
    EXPECT_EQ(open, 0u);
    for (const std::string& path : paths) {
        EXPECT_EQ(steps.stepsOf(idOf(path)),
                  (std::vector<std::string>{"shouldLoadChildren", "shouldLoad", "readHeader", "acquireGPUResources",
                                            "readAsset", "releaseGPUResources"}))
            << path;
    }
    EXPECT_EQ(callback.completions, 0);
}

// A loader whose reads wait (2 s at most) until three of them are under way
// at once, as three long decodes on the three workers are.
class MeetingLoader : public RecordingLoader {
public:
    using RecordingLoader::RecordingLoader;
    void readAsset(ByteSource& source, AssetLoaderContext& context) const override {
        RecordingLoader::readAsset(source, context);
        int now = ++inside;
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        if (now >= 3) {
            met = true;
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!met && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        --inside;
    }
    mutable std::atomic<int> inside{0};
    mutable std::atomic<int> most{0};
    mutable std::atomic<bool> met{false};
};

// Long assets next to each other in a large request still load side by side:
// a request is not cut into runs of assets that one thread reads in turn.
TEST_F(LoadingSchedulerTest, LongAssetsNextToEachOtherLoadOnSeparateWorkers) {
    MeetingLoader slow{&steps, k_typeB};
    registry.registerAssetLoader(&slow);
    std::vector<std::string> paths;
    for (int i = 0; i < 36; ++i) {
        paths.push_back("side/" + std::to_string(i));
        asset(paths.back(), i < 3 ? k_typeB : k_typeA);
    }
    start();
    CallbackRecorder callback(&steps);
    request(paths, &callback);
    EXPECT_TRUE(pumpUntil(scheduler, [&] { return callback.completions == 1; }));
    EXPECT_EQ(slow.most, 3);
    EXPECT_EQ(loadedIds(callback), ids(paths));
    scheduler.stop();
    cache->dispose(); // while the loader of the slow assets is still there
    registry.unregisterAssetLoader(&slow);
}

TEST(LoadingSchedulerLifecycle, StartMakesTwoFreeTasksAndThreeNamedWorkers) {
    CountingAllocator counting;
    {
        LoadingScheduler scheduler(counting.get());
        EXPECT_EQ(scheduler.depot, nullptr);
        EXPECT_EQ(scheduler.plumbing, nullptr);
        EXPECT_EQ(scheduler.tasks, nullptr);
        EXPECT_EQ(scheduler.started, 0u);
        EXPECT_EQ(scheduler.update(), 0u);
        scheduler.stop();

        scheduler.start(4, 1 << 20);
        EXPECT_EQ(scheduler.started, 1u);
        EXPECT_EQ(scheduler.update(), 1u);
        ASSERT_NE(scheduler.tasks, nullptr);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(scheduler.tasks[i].setSize, 1u);
            EXPECT_TRUE(scheduler.tasks[i].isComplete());
            EXPECT_EQ(scheduler.tasks[i].assets.count(), 0u);
            EXPECT_EQ(scheduler.tasks[i].allocator, counting.get());
        }
        EXPECT_EQ(scheduler.allocateTask(), &scheduler.tasks[0]);
        EXPECT_EQ(scheduler.scheduler.threadCount(), 4u);
        for (uint32_t i = 1; i < 4; ++i) {
            EXPECT_EQ(std::string(scheduler.scheduler.thread(i).name()), "TaskScheduler " + std::to_string(i));
        }
        EXPECT_GT(counting.live, 0);
        scheduler.stop();
        EXPECT_EQ(scheduler.started, 0u);
        EXPECT_EQ(scheduler.tasks, nullptr);
        EXPECT_EQ(scheduler.update(), 0u);
        scheduler.start(2, 1 << 16);
    }
    // The destructor stops a started scheduler: everything went back.
    EXPECT_EQ(counting.live, 0);
}
