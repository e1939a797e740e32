/*
 * Draws the manifest's dependency tree, starting at the root asset and recursing through opened
 * nodes. An asset that is not shown also hides what lies below it on that path.
 */
#include <imgui.h>

#include "debugui/debug_text.h"
#include "debugui/inspectors.h"
#include "world/world_loader.h"
#include "yl_assets/manifest.h"
#include "yl_assets/resource_cache.h"
#include "yl_core/string_functions.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_scratch.h"

namespace yorla {

bool debugUI_isAssetShown(const ResourceCache& cache, AssetID id, uint64_t type) {
    // Answered without the cache's mutex, which is needed only for the lookup below.
    if (id == AssetID(cache.manifest->rootAsset) || type == k_worldAssetType) {
        return true;
    }
    ylMutex_lock(&cache.mutex);
    bool live = cache.lookupResource(id).value != 0;
    ylMutex_unlock(&cache.mutex);
    return live;
}

void debugUI_resources(ResourceCache& cache, Span<AssetID>) {
    imgui_textf("Live resources: %d", int(cache.getNumberOfResources()));
    debugUI_displayAssetHierarchy(cache, AssetID(cache.manifest->rootAsset));
}

void debugUI_displayAssetHierarchy(const ResourceCache& cache, AssetID id) {
    const Manifest& manifest = *cache.manifest;
    const ManifestEntry* record = manifest.findRecord(id);
    if (!record) {
        imgui_textf("Asset not in manifest: %llx", static_cast<unsigned long long>(id.value));
        return;
    }
    if (!debugUI_isAssetShown(cache, id, record->type)) {
        return;
    }
    char typeName[16] = "";
    // An invalid type code leaves the name empty.
    if (cc12_isValid(record->type)) {
        cc12_decode(record->type, typeName, sizeof(typeName));
    }
    const char* path = record->path[0] ? record->path : "Unknown path";
    uint64_t count = manifest.countDependencies(id);
    ImGuiTreeNodeFlags flags = count == 0 ? ImGuiTreeNodeFlags_Leaf : 0;
    // A closed node returns here, so dependencies are fetched only for open ones.
    if (!ImGui::TreeNodeEx("Resource", flags, "%s: %s", typeName, path)) {
        return;
    }
    // At least 8, so a leaf never asks for zero bytes.
    uint64_t capacity = count > 8 ? count : 8;
    YlScratchAllocator* scratch = ylMemory_scratch();
    auto* children = static_cast<AssetID*>(
        ylAllocator_scratchAlloc(scratch, capacity * sizeof(AssetID), alignof(AssetID)));
    // If the allocation fails no children are drawn, but TreePop must still run.
    if (children) {
        uint64_t n = manifest.getDependencies(id, children, capacity);
        for (uint64_t i = 0; i < n; ++i) {
            // Nodes share the label "Resource"; parent and child IDs mixed together keep siblings
            // apart.
            ImGui::PushID(int(uint32_t(id.value) ^ uint32_t(children[i].value)));
            debugUI_displayAssetHierarchy(cache, children[i]);
            ImGui::PopID();
        }
        // Freed after the recursion, so nested arrays are released last in, first out.
        ylAllocator_scratchDealloc(scratch, children);
    }
    ImGui::TreePop();
}

} // namespace yorla
