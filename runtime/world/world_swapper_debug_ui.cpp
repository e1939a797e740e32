// The world swapper's debug views.
#include <imgui.h>

#include <cinttypes>

#include "world/world_swapper.h"
#include "yl_assets/manifest.h"
#include "yl_assets/resource_cache.h"

namespace yorla {

static const char* pathOf(const ResourceCache& cache, ResourceHandle handle) {
    // A slot keeps its world in one of two handles, so the placeholder is normal: a Running slot
    // shows it for heldWorld.
    return handle.isNull() ? "<null>" : cache.getAssetPath(handle);
}

void WorldSwapper::Slot::debugUI(const ResourceCache& cache) const {
    // The slot's address serves as the node id, so equal names do not clash. A closed node returns
    // before TreePop, which must be called only for an open one.
    if (!ImGui::TreeNodeEx(this, ImGuiTreeNodeFlags_DefaultOpen, "Slot %s", name)) {
        return;
    }
    ImGui::Text("State: %s", enumToString(state));
    ImGui::TextUnformatted(pathOf(cache, heldWorld));
    ImGui::TextUnformatted(pathOf(cache, runningWorld));
    // Null unless a world is running, so a Paused slot shows no system totals.
    if (entity::World* world = getWorld(cache)) {
        world->debugUI();
    }
    ImGui::TreePop();
}

void WorldSwapper::showInfoOverlay() const {
    ImGui::TextUnformatted("Level: ");
    ImGui::SameLine();
    // The world shown: the last running slot's, drawn over the others (the
    // menu's, not the logo's that slot 0 still names); slot 0's when none runs.
    int shown = 0;
    for (uint32_t i = 0; i < slotCount; ++i) {
        const WorldSlotState state = slots[i].state;
        if ((state == WorldSlotState::Running || state == WorldSlotState::Inbetween) && scriptIndices[i] >= 0) {
            shown = int(i);
        }
    }
    int scriptIndex = slotCount > 0 ? scriptIndices[shown] : -1;
    if (scriptIndex < 0) {
        ImGui::TextUnformatted("<empty>");
        return;
    }
    AssetID id = script[uint32_t(scriptIndex)];
    if (!manifest) {
        ImGui::Text("%16llx", static_cast<unsigned long long>(id.value));
        return;
    }
    const char* path = currentAssetPath(shown);
    const char* name = path ? path : "";
    // Keeps what follows the last slash: "levels/town/inn" gives "inn".
    for (const char* c = name; *c; ++c) {
        if (*c == '/') {
            name = c + 1;
        }
    }
    ImGui::TextUnformatted(name);
}

void WorldSwapper::debugMenu() const {
    if (!ImGui::BeginMenu("Level Info")) {
        return;
    }
    for (uint32_t i = 0; i < slotCount; ++i) {
        // The cache is null until initialize, but slotCount is then 0 and the loop does not reach
        // it.
        slots[i].debugUI(*cache);
    }
    ImGui::EndMenu();
}

} // namespace yorla
