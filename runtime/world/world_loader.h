// The asset loader of worlds: reads a world file into a WorldResource record
// of the resource cache on a loading thread. The cache releases the resource
// through its reference count; its destructor shuts the world down.
#pragma once

#include <cstddef>
#include <cstdint>

#include "world/world.h"
#include "yl_assets/asset_id.h"
#include "yl_assets/asset_loader.h"
#include "yl_core/ref_counted.h"

namespace yorla {

class Depot;
class ResourceCache;

constexpr uint64_t k_worldAssetType = 0x39d2cb178ec57eecull;

// A reference count followed by the world.
struct WorldResource : RefCounted {
    entity::World world;

    ~WorldResource() override { world.dispose(); }
};

class WorldLoader : public AssetLoader {
public:
    // extraCapacity: free slots a loaded world gets beyond the file's slots.
    // Null allocator: the default one, for the loaded worlds.
    explicit WorldLoader(size_t extraCapacity = 0, YlAllocator* allocator = nullptr)
        : extraCapacity(extraCapacity), allocator(allocator) {}

    // Creates the asset's record, a WorldResource with count 1, and loads the
    // world into it with the context's token. A record that is already there
    // is left as it is. Bad files are fatal.
    void readAsset(ByteSource& source, AssetLoaderContext& context) const override;
    // False: the cache releases the resource through its count.
    bool destroyResource(void* data) const override;
    // "native", the world asset type, no state, no GPU step.
    void getDescription(AssetLoaderDescription& description) const override;
    // Does nothing.
    virtual void reserved() const {}
    // Always 100.
    virtual uint32_t getProgress() const { return 100; }

    // Does nothing.
    static void loadWorld(entity::World& world, AssetID id, ResourceCache& cache, Depot& depot,
                          YlAllocator* allocator);

    size_t extraCapacity;
    YlAllocator* allocator;
};

} // namespace yorla
