#include "cloudkv/yl_cloudkv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A temporary directory that the default store is configured to, removed
// together with the configuration at the end of the test.
class CloudKvThreads : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/yl_cloudkv_threads_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        config.directory = dir.c_str();
        ylCloudKv_configure(&config);
    }
    void TearDown() override {
        ylCloudKv_configure(nullptr);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string dir;
    YlCloudKvConfig config;
};

// Synchronizes until it succeeds: a lock that stayed held past the wait
// (the others keep writing under it) fails that call alone, its changes
// pending for the next one. Any other failure ends the wait.
bool synchronizeThroughBusyLock(YlCloudKvStore* store) {
    while (!ylCloudKv_synchronize(store)) {
        if (ylCloudKv_lastFault(store).kind != YlCloudKvFailure::lockBusy) {
            ADD_FAILURE() << ylCloudKv_lastError(store);
            return false;
        }
    }
    return true;
}

// Workers write and synchronize through the default store and through
// instances of their own over the same file, all at once; every final value
// must reach the file, whether or not a wait for the lock ran out on the way.
TEST_F(CloudKvThreads, ConcurrentWritersAndInstancesLoseNothing) {
    constexpr int k_workers = 4;
    constexpr int k_rounds = 20;
    std::vector<std::thread> workers;
    for (int w = 0; w < k_workers; ++w) {
        workers.emplace_back([w, this] {
            YlCloudKvStore* shared = ylCloudKv_defaultStore();
            YlCloudKvStore* own = ylCloudKv_open((dir + "/" + k_cloudKvFileName).c_str());
            for (int round = 0; round < k_rounds; ++round) {
                const std::string sharedKey = "shared." + std::to_string(w);
                const std::string ownKey = "own." + std::to_string(w);
                EXPECT_TRUE(ylCloudKv_setNumber(shared, sharedKey.c_str(), round));
                EXPECT_TRUE(ylCloudKv_setNumber(own, ownKey.c_str(), round));
                YlCloudKvObject object;
                ylCloudKv_objectForKey(shared, sharedKey.c_str(), &object);
                if (round % 3 == 0) {
                    synchronizeThroughBusyLock(shared);
                }
                synchronizeThroughBusyLock(own);
            }
            ylCloudKv_close(own);
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    ASSERT_TRUE(synchronizeThroughBusyLock(ylCloudKv_defaultStore()));

    YlCloudKvStore* check = ylCloudKv_open((dir + "/" + k_cloudKvFileName).c_str());
    for (int w = 0; w < k_workers; ++w) {
        for (const std::string prefix : {"shared.", "own."}) {
            YlCloudKvObject object;
            ASSERT_EQ(ylCloudKv_objectForKey(check, (prefix + std::to_string(w)).c_str(), &object),
                      YlCloudKvType::number)
                << prefix << w;
            EXPECT_EQ(object.number, k_rounds - 1) << prefix << w;
        }
    }
    ylCloudKv_close(check);
}

// The remote-storage worker keeps the default store it got while the program
// reconfigures; the store it holds must stay valid.
TEST_F(CloudKvThreads, ReconfiguringWhileAWorkerHoldsTheDefaultStore) {
    std::atomic<bool> stop{false};
    YlCloudKvStore* first = ylCloudKv_defaultStore();
    ASSERT_NE(first, nullptr);
    std::thread worker([&stop, first] {
        YlCloudKvStore* held = first;
        for (int round = 0; !stop || round < 20; ++round) {
            EXPECT_TRUE(ylCloudKv_setNumber(held, "round", round));
            EXPECT_TRUE(ylCloudKv_synchronize(held)) << ylCloudKv_lastError(held);
            if (round % 5 == 0) {
                YlCloudKvStore* now = ylCloudKv_defaultStore();
                held = now ? now : held;
            }
        }
    });
    for (int i = 0; i < 20; ++i) {
        ylCloudKv_configure(i % 2 ? nullptr : &config);
    }
    stop = true;
    worker.join();
}

} // namespace
