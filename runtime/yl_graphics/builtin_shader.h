// The code of a built-in shader: the four arrays that yl_builtin_shaders
// (cmake/YlBuiltinShaders.cmake) generates from a module's
// shaders/<name>.vert.glsl and .frag.glsl, and the pick of what a device
// takes. The arrays hold exactly their bytes, no terminator.
#pragma once

#include <cstddef>

#include "yl_graphics/display_caps.h"
#include "yl_graphics/shader_stage_desc.h"

namespace yorla {

struct ShaderDesc;

struct BuiltinShaderCode {
    ShaderBytecode vertexBytecode;
    ShaderSourceCode vertexSource;
    ShaderBytecode fragmentBytecode;
    ShaderSourceCode fragmentSource;
};

// From the generated arrays, e.g. builtinShader_code(k_shader_applea9_blit_vs_bytecode,
// k_shader_applea9_blit_vs_source_code, k_shader_applea9_blit_fs_bytecode,
// k_shader_applea9_blit_fs_source_code).
template <size_t VB, size_t VS, size_t FB, size_t FS>
BuiltinShaderCode builtinShader_code(const unsigned char (&vertexBytecode)[VB],
                                     const unsigned char (&vertexSource)[VS],
                                     const unsigned char (&fragmentBytecode)[FB],
                                     const unsigned char (&fragmentSource)[FS]) {
    return {{vertexBytecode, VB},
            {reinterpret_cast<const char*>(vertexSource), VS},
            {fragmentBytecode, FB},
            {reinterpret_cast<const char*>(fragmentSource), FS}};
}

// What a device of this kind takes: the code itself on Metal (9); on the null
// back end (0) the empty text, length 0, for all four; on any other kind null
// pointers, length 0.
BuiltinShaderCode builtinShader_forDevice(GraphicsPlumbingType type, const BuiltinShaderCode& code);

// Stores builtinShader_forDevice's pick as the vertex and fragment stages'
// bytecode and source code; the rest of the description is left as it is.
void builtinShader_setCode(ShaderDesc& desc, GraphicsPlumbingType type, const BuiltinShaderCode& code);

} // namespace yorla
