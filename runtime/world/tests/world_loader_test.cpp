// The world loader's description; its loads run in the thread tests.
#include <gtest/gtest.h>

#include "world/world_loader.h"

using namespace yorla;

namespace {

// Checks, without running a load, what a newly built loader reports: the native format, a state
// size of zero, no GPU step, progress already at 100, and a destroyResource that returns false for
// null.
TEST(WorldLoaderTest, DescribesItselfAsTheNativeWorldLoader) {
    WorldLoader loader;
    AssetLoaderDescription description = assetLoader_describe(loader);
    EXPECT_EQ(description.format, AssetLoaderDescription::NATIVE);
    EXPECT_EQ(description.assetType, 0x39d2cb178ec57eecull);
    EXPECT_EQ(description.stateSize, 0u);
    EXPECT_FALSE(description.gpuStep);
    EXPECT_EQ(loader.getProgress(), 100u);
    EXPECT_FALSE(loader.destroyResource(nullptr));
    EXPECT_EQ(loader.extraCapacity, 0u);
    EXPECT_EQ(loader.allocator, nullptr);
}

} // namespace
