/*
 * Builds a WorldResource in memory obtained from the loader context and fills it from a world
 * file; when the context reports the record as already there, the source is not read.
 */
#include "world/world_loader.h"

#include <cstring>
#include <new>

#include "world/world_file.h"
#include "yl_assets/loader_context.h"

namespace yorla {

void WorldLoader::readAsset(ByteSource& source, AssetLoaderContext& context) const {
    AssetLoaderContext::ResourceDescription out;
    if (!context.allocateResourceData(k_worldAssetType, sizeof(WorldResource), alignof(WorldResource), out)) {
        // Constructing again would lose the live world's store.
        return;
    }
    memset(out.data, 0, sizeof(WorldResource));
    WorldResource* resource = new (out.data) WorldResource;
    resource->referenceCount = 1;
    // The world was just constructed and has no store, so this call lays one out from the file's
    // classes, with extraCapacity free slots added.
    entity::loadWorld(source, context.getToken(source), resource->world, extraCapacity, allocator);
}

bool WorldLoader::destroyResource(void*) const {
    return false;
}

void WorldLoader::getDescription(AssetLoaderDescription& description) const {
    description.format = AssetLoaderDescription::NATIVE;
    description.assetType = k_worldAssetType;
}

void WorldLoader::loadWorld(entity::World&, AssetID, ResourceCache&, Depot&, YlAllocator*) {}

} // namespace yorla
