#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../scheduler_fixture.h"

using namespace yorla;

namespace {

// A started world of `count` assets named prefix + i, of `sizeStep` * i + 16
// bytes, those that `gpu(i)` picks with GPU steps. The loaders outlive the
// world, which stops and empties its cache first.
struct MixedAssets {
    MixedAssets(const std::string& prefix, int count, int sizeStep, bool (*gpu)(int)) {
        world.registry.registerAssetLoader(&plain);
        world.registry.registerAssetLoader(&gpuLoader);
        for (int i = 0; i < count; ++i) {
            paths.push_back(prefix + std::to_string(i));
            world.asset(paths.back(), gpu(i) ? k_typeGpu : k_typeA, 16 + sizeStep * i);
        }
        world.start();
    }

    StepLog steps;
    RecordingLoader plain{&steps, k_typeA, false, 32};
    RecordingLoader gpuLoader{&steps, k_typeGpu, true};
    SchedulerWorld world;
    RecordingSlot quiet{0};
    std::vector<std::string> paths;
};

} // namespace

// 200 requests of 1 to 3 small assets, two in flight at a time, with idle
// gaps long enough for the workers to fall asleep: every request completes
// and reports every asset it read. The 30-second limit of pumpUntil only
// catches a lost request or wake-up.
TEST(LoadingSchedulerStress, TwoHundredRequestsWithIdleGapsAllComplete) {
    MixedAssets mixed("stress/", 60, 37, [](int i) { return i % 5 == 0; });
    StepLog& steps = mixed.steps;
    SchedulerWorld& world = mixed.world;
    const std::vector<std::string>& paths = mixed.paths;

    std::mt19937 random(2024);
    // Two requests at once never share an asset: one from each half.
    auto pick = [&](int half) {
        std::vector<std::string> chosen;
        int n = 1 + int(random() % 3);
        while (int(chosen.size()) < n) {
            const std::string& path = paths[half * 30 + random() % 30];
            if (std::find(chosen.begin(), chosen.end(), path) == chosen.end()) {
                chosen.push_back(path);
            }
        }
        return chosen;
    };
    int requests = 0;
    for (int pair = 0; pair < 100; ++pair) {
        std::vector<std::string> named[2] = {pick(0), pick(1)};
        CallbackRecorder first(&steps), second(&steps);
        CallbackRecorder* callbacks[2] = {&first, &second};
        for (int k = 0; k < 2; ++k) {
            world.request(named[k], callbacks[k]);
            ++requests;
        }
        ASSERT_TRUE(pumpUntil(world.scheduler,
                              [&] { return first.completions == 1 && second.completions == 1; }))
            << "request pair " << pair;
        for (int k = 0; k < 2; ++k) {
            std::vector<CallbackRecorder::Loaded> loaded = callbacks[k]->loadedList();
            ASSERT_EQ(loaded.size(), named[k].size()) << "request pair " << pair;
            std::vector<ResourceHandle> handles;
            for (size_t i = 0; i < loaded.size(); ++i) {
                EXPECT_EQ(loaded[i].id, idOf(named[k][i]));
                EXPECT_EQ(world.loadedBytes(named[k][i], loaded[i].type), world.bytesOf(named[k][i]));
                handles.push_back(loaded[i].handle);
            }
            // Gone again, so that the next request reads them anew.
            world.cache->destroyResources(handles.data(), uint32_t(handles.size()));
        }
        if (pair % 10 == 9) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }
    EXPECT_EQ(requests, 200);
    EXPECT_EQ(world.cache->getNumberOfResources(), 0u);
}

// Requests named back to back, without the main loop between them: from the
// third on, each waits for a task, whose GPU steps and reads after them only
// that waiting (thread 0) lets go on. Every request completes once and reads
// exactly its own assets, whichever task and thread took it.
TEST(LoadingSchedulerStress, RequestsBackToBackWaitForAFreeTask) {
    MixedAssets mixed("queue/", 90, 53, [](int i) { return i % 3 != 0; });
    StepLog& steps = mixed.steps;
    SchedulerWorld& world = mixed.world;
    const std::vector<std::string>& paths = mixed.paths;

    for (int round = 0; round < 5; ++round) {
        std::vector<std::unique_ptr<CallbackRecorder>> callbacks;
        std::vector<std::vector<std::string>> named;
        for (int r = 0; r < 30; ++r) {
            named.push_back({paths[3 * r], paths[3 * r + 1], paths[3 * r + 2]});
            callbacks.push_back(std::make_unique<CallbackRecorder>(&steps));
            world.request(named.back(), callbacks.back().get());
        }
        ASSERT_TRUE(pumpUntil(world.scheduler, [&] {
            return std::all_of(callbacks.begin(), callbacks.end(), [](const auto& c) { return c->completions > 0; });
        })) << "round " << round;
        std::vector<ResourceHandle> handles;
        for (size_t r = 0; r < callbacks.size(); ++r) {
            EXPECT_EQ(callbacks[r]->completions, 1);
            std::vector<CallbackRecorder::Loaded> loaded = callbacks[r]->loadedList();
            ASSERT_EQ(loaded.size(), 3u) << "round " << round << ", request " << r;
            for (size_t i = 0; i < loaded.size(); ++i) {
                EXPECT_EQ(loaded[i].id, idOf(named[r][i]));
                EXPECT_EQ(world.loadedBytes(named[r][i], loaded[i].type), world.bytesOf(named[r][i]));
                handles.push_back(loaded[i].handle);
            }
        }
        world.cache->destroyResources(handles.data(), uint32_t(handles.size()));
    }
    EXPECT_EQ(world.cache->getNumberOfResources(), 0u);
}
