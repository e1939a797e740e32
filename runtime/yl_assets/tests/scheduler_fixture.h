// A loading scheduler on 4 threads (unless told) over a packed depot, a callback that
// records each call with its thread into the loaders' step log, and a main
// loop that calls update until a condition holds.
#pragma once

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "loader_fixture.h"
#include "yl_assets/loading_scheduler.h"

// Records its calls as steps ("shouldLoad", "shouldLoadChildren", "onLoaded",
// "onProgress", "onComplete") with the asset and the handle reported.
class CallbackRecorder : public yorla::LoadingCallback {
public:
    explicit CallbackRecorder(StepLog* log) : m_log(log) {}

    bool shouldLoad(yorla::AssetID id, uint64_t type) override {
        m_log->add("shouldLoad", id.value, nullptr, 0);
        return !refused.count(id.value);
    }
    bool shouldLoadChildren(yorla::AssetID id, uint64_t type) override {
        m_log->add("shouldLoadChildren", id.value, nullptr, 0);
        if (onShouldLoadChildren) {
            onShouldLoadChildren();
        }
        return children && !childless.count(id.value);
    }
    void onLoaded(yorla::ResourceHandle handle, yorla::AssetID id, uint64_t type) override {
        m_log->add("onLoaded", id.value, nullptr, 0);
        std::lock_guard<std::mutex> lock(m_mutex);
        loaded.push_back({id.value, type, handle});
    }
    void onProgress(const LoadingProgress&) override { m_log->add("onProgress", 0, nullptr, 0); }
    void onComplete() override {
        m_log->add("onComplete", 0, nullptr, 0);
        ++completions;
    }

    struct Loaded {
        uint64_t id;
        uint64_t type;
        yorla::ResourceHandle handle;
    };
    std::vector<Loaded> loadedList() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return loaded;
    }

    bool children = true;
    std::set<uint64_t> childless; // shouldLoadChildren says no for these
    std::set<uint64_t> refused;
    std::function<void()> onShouldLoadChildren;
    std::atomic<int> completions{0};

private:
    StepLog* m_log;
    std::mutex m_mutex;
    std::vector<Loaded> loaded;
};

// Calls update on this (the main) thread until done() holds; false after 30
// seconds, which only a lost request or wake-up takes.
template <class Done> bool pumpUntil(yorla::LoadingScheduler& scheduler, Done done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        g_inUpdate = true;
        scheduler.update();
        g_inUpdate = false;
        std::this_thread::yield();
    }
    return true;
}

// A world whose scheduler is started by the test, after the assets are packed.
class SchedulerWorld : public LoaderWorld {
public:
    void start(yorla::Depot* over = nullptr, int threads = 4) {
        open();
        scheduler.depot = over ? over : depot;
        scheduler.plumbing = dummyPlumbing();
        scheduler.start(threads, 1 << 20);
    }
    // Requests the paths.
    void request(std::vector<std::string> paths, yorla::LoadingCallback* callback) {
        std::vector<yorla::AssetID> ids;
        for (const std::string& path : paths) {
            ids.push_back(idOf(path));
        }
        scheduler.loadAssets(ids.data(), uint32_t(ids.size()), cache.get(), callback);
    }
    ~SchedulerWorld() { scheduler.stop(); }

    StepLog steps;
    yorla::LoadingScheduler scheduler;
};
