/*
 * Draws two views of particle data: an editable position for an emission and a read-only table of
 * a pool's live particles. Both work on the caller's data by reference and keep nothing between
 * frames.
 */
#include <initializer_list>

#include <imgui.h>

#include "debugui/debug_text.h"
#include "debugui/inspectors.h"
#include "yl_render/particle_pool.h"
#include "yl_runtime/yl_str.h"

namespace yorla {

void debugUI_particleEmission(Emission& emission) {
    // ImGui writes three floats from the address of x, so y and z must follow it directly. Equal
    // limits of 0 mean no clamping.
    ImGui::DragFloat3("World Position", &emission.position.x, 1.0f, 0.0f, 0.0f, "%.3f");
}

void debugUI_particlePool(ParticlePool& pool) {
    char overlay[64];
    ylStr_formatSTB(overlay, sizeof(overlay), "Alive %zu/%zu", size_t(pool.count), size_t(pool.capacity));
    // A pool without capacity shows an empty bar instead of dividing by zero; 50 of 200 gives
    // 0.25.
    float fraction = pool.capacity ? float(double(pool.count) / double(pool.capacity)) : 0.0f;
    ImGui::ProgressBar(fraction, ImVec2(-1, 0), overlay);
    imgui_textf("Memory: %$$zuB", ParticlePool::sizeInBytes(pool.capacity, pool.uvScaleOffset != nullptr));
    ImGui::Separator();
    ImGui::Columns(6);
    // Six headers match the six NextColumn calls per particle below; a mismatch would shift the
    // rows.
    for (const char* header : {"Position", "Velocity", "Scale", "Rotation", "Color", "Energy"}) {
        ImGui::TextUnformatted(header);
        ImGui::NextColumn();
    }
    // Live particles fill indices 0 to count - 1 of the parallel arrays.
    for (size_t i = 0; i < pool.count; ++i) {
        ImGui::PushID(int(i));
        imgui_textf("%3.2f/%3.2f/%3.2f", double(pool.posX[i]), double(pool.posY[i]), double(pool.posZ[i]));
        ImGui::NextColumn();
        imgui_textf("%3.2f/%3.2f/%3.2f", double(pool.velX[i]), double(pool.velY[i]), double(pool.velZ[i]));
        ImGui::NextColumn();
        imgui_textf("%3.2f", double(pool.size[i]));
        ImGui::NextColumn();
        imgui_textf("%3.2f", double(pool.rotation[i]));
        ImGui::NextColumn();
        ImGui::ColorButton("##ParticleColor",
                           ImVec4(pool.colorR[i], pool.colorG[i], pool.colorB[i], pool.colorA[i]));
        ImGui::NextColumn();
        imgui_textf("%3.2f/%3.2f", double(pool.remaining[i]), double(pool.lifetime[i]));
        ImGui::NextColumn();
        ImGui::PopID();
    }
    // Returns to one column so that later widgets are not laid out in six.
    ImGui::Columns(1);
}

} // namespace yorla
