#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "../scheduler_fixture.h"

using namespace yorla;

// 200 requests of 1 to 3 small assets, two in flight at a time, with idle
// gaps long enough for the workers to fall asleep: every request completes
// and reports every asset it read. The 30-second limit of pumpUntil only
// catches a lost request or wake-up.
TEST(LoadingSchedulerStress, TwoHundredRequestsWithIdleGapsAllComplete) {
    // The loaders outlive the world, which stops and empties its cache first.
    StepLog steps;
    RecordingLoader plain(&steps, k_typeA, false, 32);
    RecordingLoader gpu(&steps, k_typeGpu, true);
    SchedulerWorld world;
    world.registry.registerAssetLoader(&plain);
    world.registry.registerAssetLoader(&gpu);
    std::vector<std::string> paths;
    for (int i = 0; i < 60; ++i) {
        paths.push_back("stress/" + std::to_string(i));
        world.asset(paths.back(), i % 5 == 0 ? k_typeGpu : k_typeA, 16 + 37 * i);
    }
    RecordingSlot quiet(0);
    world.start();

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
