// Vector2 to Dear ImGui's ImVec2, kept apart so that the math headers never
// pull in ImGui.
#pragma once

#include <imgui.h>

#include "yl_core/yl_math_types.h"

namespace yorla {

inline ImVec2 toImVec2(const Vector2& v) {
    return ImVec2(v.x, v.y);
}

} // namespace yorla
