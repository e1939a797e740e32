// The built-in materials' shader programs: what each one's description holds
// and the writing of a program into a caller's description.
#pragma once

#include "yl_graphics/display_caps.h"
#include "yl_graphics/shader_desc.h"

namespace yorla {

enum class BuiltinProgram {
    Unlit,
    Text,
    Outline,
    Blit,
    BlitMultisample,
    BlitDownsample,
    Brightness,
};

// Replaces the attribute list and the vertex and fragment stages (blocks and
// samplers beyond the program's cleared) with the program; the code is the
// embedded data on Metal (9), the empty text on the null back end (0), absent
// on any other kind. The compute stage is left as it was.
void builtinMaterial_writeProgram(ShaderDesc& desc, BuiltinProgram program, GraphicsPlumbingType type);

} // namespace yorla
