#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "yl_assets/depot.h"
#include "yl_assets/loading_internal.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;

namespace {

// Knows stored sizes only; nothing opens.
class SizedDepot : public Depot {
public:
    AssetHandle openAsset(AssetID) override { return AssetHandle{}; }
    void closeAsset(AssetHandle) override {}
    uint64_t readFromAsset(AssetHandle, uint64_t, void*) override { return 0; }
    uint64_t getAssetSize(AssetHandle) const override { return 0; }
    void seekInAsset(AssetHandle, int64_t) override {}
    const void* getBlockPtr(AssetHandle, int64_t, uint64_t* n) override {
        *n = 0;
        return nullptr;
    }
    uint64_t storedSizeHint(AssetID id) const override {
        auto found = sizes.find(id.value);
        return found == sizes.end() ? 0 : found->second;
    }
    std::map<uint64_t, uint64_t> sizes;
};

// The model: positions by size descending, then by position.
std::vector<uint32_t> modelOrder(const std::vector<uint64_t>& sizes) {
    std::vector<std::pair<uint64_t, uint32_t>> keyed;
    for (uint32_t i = 0; i < sizes.size(); ++i) {
        keyed.push_back({sizes[i], i});
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<uint32_t> order;
    for (const auto& entry : keyed) {
        order.push_back(entry.second);
    }
    return order;
}

std::vector<uint32_t> orderOf(const Depot* depot, const std::vector<AssetID>& assets) {
    std::vector<uint32_t> order(assets.size(), 0xFFFFFFFFu);
    loading_orderLongestFirst(depot, assets.data(), uint32_t(assets.size()), order.data(),
                              ylMemory_defaultAllocator());
    return order;
}

} // namespace

// Longest stored first; equal sizes, and assets the depot knows no size of
// (which go last), keep the request's order.
TEST(LoadingOrder, LongestStoredFirstAndTiesInRequestOrder) {
    const std::vector<std::vector<uint64_t>> cases = {
        {},
        {7},
        {0, 0, 0, 0},               // no sizes known: the request's order
        {10, 20, 30, 40},           // ascending: reversed
        {40, 30, 20, 10},           // already longest first
        {5, 9, 5, 0, 9, 5, 0, 12},  // ties and unknown sizes
    };
    for (const std::vector<uint64_t>& sizes : cases) {
        SizedDepot depot;
        std::vector<AssetID> assets;
        for (uint32_t i = 0; i < sizes.size(); ++i) {
            assets.push_back(AssetID(0x1000 + i));
            if (sizes[i]) {
                depot.sizes[0x1000 + i] = sizes[i];
            }
        }
        EXPECT_EQ(orderOf(&depot, assets), modelOrder(sizes)) << ::testing::PrintToString(sizes);
    }

    // 300 assets of few distinct sizes, as a level's sounds and textures are.
    std::mt19937 random(3);
    SizedDepot depot;
    std::vector<AssetID> assets;
    std::vector<uint64_t> sizes;
    for (uint32_t i = 0; i < 300; ++i) {
        sizes.push_back(random() % 6 * 1000);
        assets.push_back(AssetID(0x2000 + i));
        depot.sizes[0x2000 + i] = sizes.back();
    }
    EXPECT_EQ(orderOf(&depot, assets), modelOrder(sizes));

    // Without a depot nothing is known.
    EXPECT_EQ(orderOf(nullptr, assets), modelOrder(std::vector<uint64_t>(300, 0)));
}
