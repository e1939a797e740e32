// Shared by the debug UI's GPU tests: the colour oracles, the read-back of a
// drawable and the window they draw.
#pragma once

#include <cmath>
#include <vector>

#include <imgui.h>

#include "metal_test_support.h"

namespace debuguigpu {

using metaltest::Rgba;

// The shader's sRGB-to-linear step, computed here in double precision.
inline int linearised(int byte) {
    double c = byte / 255.0;
    double linear = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    return int(std::lround(linear * 255));
}

// The touch overlay's fill, grey 64 at alpha 64, over white.
inline int overlayOverWhite() {
    return int(std::lround(linearised(64) * 64.0 / 255 + 255 * (1 - 64.0 / 255)));
}

// A texture's pixels as RGBA, row 0 at the top.
struct Readback : metaltest::MetalTest {
    using MetalTest::readRgba;
};

// A 64 x 64 point window at the origin in `colour`, without title bar,
// holding a 32 x 32 point button at (16, 16); true when it was pressed.
inline bool panel(ImU32 colour) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(64, 64));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colour);
    ImGui::Begin("Panel", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
    ImGui::SetCursorScreenPos(ImVec2(16, 16));
    bool pressed = ImGui::Button("##b", ImVec2(32, 32));
    ImGui::End();
    ImGui::PopStyleColor();
    return pressed;
}

} // namespace debuguigpu
