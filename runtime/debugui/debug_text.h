// Text lines of the debug windows, formatted by the runtime's formatter
// ("%$$zuB" sizes, "%'d" separators), which ImGui's own does not know.
#pragma once

#include <imgui.h>

namespace yorla {

// Lines are cut at this many bytes.
inline constexpr int k_debugTextMax = 512;

void imgui_textf(const char* format, ...);
void imgui_textColouredf(const ImVec4& colour, const char* format, ...);
// The text after the last "/" or "\\", or after a single ":"; else the path.
const char* imgui_fileNameOf(const char* path);
// SeparatorText's stand-in: a separator, then the text.
void imgui_separatorText(const char* text);

} // namespace yorla
