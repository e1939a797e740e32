/*
 * Loads a stored material in two steps that hand it over through the context: readAsset constructs
 * and fills a DefaultMaterial in cache memory, and resolveDependencies later resolves its textures
 * against the cache. The interner and the allocator are mutable members, so loads through one
 * loader share them although the methods are const.
 */
#include "yl_render/material_loader.h"

#include <new>

#include "yl_assets/loader_context.h"
#include "yl_render/default_material.h"
#include "yl_render/material_asset.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

MaterialLoader::MaterialLoader(YlAllocator* allocator_) : interner(allocator_), allocator(allocator_) {}

void MaterialLoader::readAsset(ByteSource& source, AssetLoaderContext& context) const {
    YlAllocator* used = allocator.load(std::memory_order_relaxed);
    // Two first loads may both see null here; each then fetches the default allocator and stores
    // it, so no lock is taken.
    if (!used) {
        used = ylMemory_defaultAllocator();
        allocator.store(used, std::memory_order_relaxed);
    }
    AssetLoaderContext::ResourceDescription out;
    context.allocateResourceData(k_materialChunk, sizeof(DefaultMaterial), 8, out);
    auto* material = new (out.data) DefaultMaterial();
    material->referenceCount = 1;
    DefaultMaterial_load(*material, source, context.getToken(source), interner, used);
}

void MaterialLoader::resolveDependencies(AssetLoaderContext& context) const {
    auto* material = static_cast<DefaultMaterial*>(context.resource.data);
    // Cleared before the null test, so the context lets go of the material on both paths.
    context.resource.data = nullptr;
    if (material) {
        material->resolveTextureAssets(*context.cache);
    }
}

void MaterialLoader::getDescription(AssetLoaderDescription& description) const {
    description.format = AssetLoaderDescription::NATIVE;
    description.assetType = k_materialChunk;
    description.stateSize = 0;
    description.gpuStep = false;
}

} // namespace yorla
