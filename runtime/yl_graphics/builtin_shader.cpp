/*
 * Picks the shader code for a kind of device and stores it in a shader description, with entries
 * of length 0 for kinds other than Metal.
 */
#include "yl_graphics/builtin_shader.h"

#include "yl_graphics/shader_desc.h"

namespace yorla {

BuiltinShaderCode builtinShader_forDevice(GraphicsPlumbingType type, const BuiltinShaderCode& code) {
    switch (type) {
    case GraphicsPlumbingType::Metal:
        return code;
    case GraphicsPlumbingType::Null:
        return {{"", 0}, {"", 0}, {"", 0}, {"", 0}};
    default:
        return {{nullptr, 0}, {nullptr, 0}, {nullptr, 0}, {nullptr, 0}};
    }
}

void builtinShader_setCode(ShaderDesc& desc, GraphicsPlumbingType type, const BuiltinShaderCode& code) {
    BuiltinShaderCode picked = builtinShader_forDevice(type, code);
    ShaderStageDesc& vertex = desc.stages[int(ShaderStageIndex::Vertex)];
    ShaderStageDesc& fragment = desc.stages[int(ShaderStageIndex::Fragment)];
    // All four fields are overwritten for every kind, so code set earlier does not survive.
    vertex.bytecode = picked.vertexBytecode;
    vertex.sourceCode = picked.vertexSource;
    fragment.bytecode = picked.fragmentBytecode;
    fragment.sourceCode = picked.fragmentSource;
}

} // namespace yorla
