// Color4 to Dear ImGui's ImVec4, kept apart so that only the debug UI sees ImGui.
#pragma once

#include <imgui.h>

#include "yl_core/yl_math_types.h"

namespace yorla {

inline ImVec4 toImVec4(const Color4& c) {
    return ImVec4(c.r, c.g, c.b, c.a);
}

} // namespace yorla
