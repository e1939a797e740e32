// Text lines of the debug windows, formatted by the runtime's formatter
// ("%$$zuB" sizes, "%'d" separators), which ImGui's own does not know.
#pragma once

#include <imgui.h>

namespace yorla {

// Lines are cut at this many bytes.
inline constexpr int k_debugTextMax = 512;

void imgui_textf(const char* format, ...);
void imgui_textColouredf(const ImVec4& colour, const char* format, ...);
// SeparatorText's stand-in: a separator, then the text.
void imgui_separatorText(const char* text);

} // namespace yorla
