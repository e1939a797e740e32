// Shared by the renderer's own files only.
#pragma once

#include <cstdint>

#include "yl_core/yl_math_types.h"
#include "yl_graphics/display_caps.h"
#include "yl_graphics/shader_desc.h"

namespace yorla {

// Four channels x 255, rounded to nearest even, clamped; red in the low byte.
uint32_t imgfx_packColor(float r, float g, float b, float a);
// a x b, column-major.
Matrix4x4 imgfx_multiply(const Matrix4x4& a, const Matrix4x4& b);
// The built-in shader's description with the code the back end takes: the
// compiled items for Metal, empty texts for the null device, none otherwise.
ShaderDesc imgfx_builtinShaderDesc(GraphicsPlumbingType type);

} // namespace yorla
