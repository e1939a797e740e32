#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "../loader_fixture.h"
#include "yl_assets/resource_cache.h"
#include "yl_core/thread_wrappers.h"

using namespace yorla;

namespace {

// Creates and destroys records of its own ids, as a loader thread does.
class Churner : public Runnable {
public:
    Churner(ResourceCache* cache, uint64_t base) : m_cache(cache), m_base(base) {}

    void run() override {
        for (int round = 0; round < 200; ++round) {
            std::vector<ResourceHandle> handles;
            for (uint64_t i = 0; i < 20; ++i) {
                uint64_t id = m_base + i;
                ResourceHandle handle = m_cache->createResource(id, k_typeA, sizeof(uint64_t), 8);
                *static_cast<uint64_t*>(m_cache->implGetResourceInstance(handle, nullptr)) = id;
                handles.push_back(handle);
            }
            for (ResourceHandle handle : handles) {
                failures += m_cache->getAssetType(handle) != k_typeA;
            }
            m_cache->destroyResources(handles.data(), uint32_t(handles.size()));
        }
        done = true;
    }

    std::atomic<int> failures{0};
    std::atomic<bool> done{false};

private:
    ResourceCache* m_cache;
    uint64_t m_base;
};

} // namespace

// Counting while other threads create and destroy records: the count is read
// under the cache's lock, so it never sees a torn table.
TEST(ResourceCacheThreads, CountingWhileLoaderThreadsCreateRecords) {
    // The loaders' list grows under the cache's lock, where records are destroyed.
    IdCache ids;
    ResourceCache& cache = ids.cache;

    Churner first(&cache, 1000), second(&cache, 2000);
    Thread a("Churner A"), b("Churner B");
    a.start(first);
    b.start(second);
    while (!first.done || !second.done) {
        EXPECT_LE(cache.getNumberOfResources(), 40u);
    }
    a.join();
    b.join();
    EXPECT_EQ(first.failures, 0);
    EXPECT_EQ(second.failures, 0);
    EXPECT_EQ(cache.getNumberOfResources(), 0u);
    EXPECT_EQ(ids.destroyed.size(), 2u * 200 * 20);
}
