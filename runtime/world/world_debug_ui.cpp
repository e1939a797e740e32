/*
 * Draws the memory totals recorded for each own system, skipping systems that have none.
 */
#include <imgui.h>

#include "world/world.h"

namespace yorla::entity {

void World::debugUI() const {
    for (uint32_t i = 0; i < systemStates.count(); ++i) {
        const SystemState& state = systemStates[i];
        if (state.initializeBytes == 0 && state.awakeBytes == 0) {
            continue;
        }
        if (ImGui::TreeNode(state.description.name)) {
            // Whole kilobytes, rounded down: 1535 bytes show as 1kb.
            ImGui::Text("Initialize: %zdkb", ptrdiff_t(state.initializeBytes / 1024));
            ImGui::Text("Awake: %zdkb", ptrdiff_t(state.awakeBytes / 1024));
            ImGui::TreePop();
        }
    }
}

} // namespace yorla::entity
