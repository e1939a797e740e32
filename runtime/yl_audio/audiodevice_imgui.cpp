/*
 * Draws a debug menu entry and a window that lists the device's open channels, with controls that
 * act on them through their setters. It must be called inside an ImGui frame. Visibility is one
 * program-wide flag, shared by the menu item, the window's close button and whoever holds the
 * reference.
 */
#include <imgui.h>

#include "yl_assets/resource_cache.h"
#include "yl_audio/audiodevice.h"
#include "yl_audio/audiodevice_internal.h"

namespace yorla {

bool& audioDevice_debugWindowVisible() {
    static bool visible = false;
    return visible;
}

void AudioDevice::debugMenu() {
    bool& visible = audioDevice_debugWindowVisible();
    if (ImGui::BeginMenu("Debug")) {
        if (ImGui::MenuItem("Audio", nullptr, visible)) {
            visible = !visible;
        }
        ImGui::EndMenu();
    }
    if (!visible) {
        return;
    }
    ImGui::SetNextWindowSize(ImVec2(300.0f, 300.0f), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Audio", &visible)) {
        // Held while drawing, so closeChannel cannot unlist and destroy a channel in the middle of
        // the loop.
        ylMutex_lock(&mutex);
        for (int64_t i = 0; i < channelCount; ++i) {
            OutputChannel* channel = channels[i];
            // The widgets have the same labels for each channel; the address keeps their ImGui ids
            // apart.
            ImGui::PushID(channel);
            ImGui::Separator();
            ImGui::Text("%s", resourceCache ? resourceCache->getAssetPath(channel->resource) : "");
            bool playing = channel->playing;
            ImGui::Checkbox("Playing", &playing); // shows only
            bool looped = channel->looping;
            // For a channel driven by AudioMixer, the next update overwrites loop, volume and
            // panning with the instance's values.
            if (ImGui::Checkbox("Looped", &looped)) {
                channel->setLoop(looped);
            }
            float volume = channel->volume;
            if (ImGui::SliderFloat("Volume", &volume, 0.0f, 1.0f, "%.3f")) {
                channel->setVolume(volume);
            }
            float panning = channel->panning;
            if (ImGui::SliderFloat("Panning", &panning, -1.0f, 1.0f, "%.3f")) {
                channel->setPanning(panning);
            }
            ImGui::PopID();
        }
        ylMutex_unlock(&mutex);
    }
    // ImGui wants End even when Begin returned false, unlike EndMenu above.
    ImGui::End();
}

} // namespace yorla
