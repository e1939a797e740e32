// The renderer's built-in shader: the description the device creates it from.
#include "yl_graphics/builtin_shader.h"
#include "yl_graphics/shader_desc.h"
#include "yl_render/builtin_shader_imgfx.h"
#include "yl_render/imgfx_internal.h"

namespace yorla {

// Names here are a contract with the shader code: three vertex inputs, two entry points and the
// sampler "tex" must match it.
ShaderDesc imgfx_builtinShaderDesc(GraphicsPlumbingType type) {
    ShaderDesc desc{};
    desc.position("vertex_position").uv("vertex_texcoord0", 0).color("vertex_color", 0);
    ShaderStageDesc& vertex = desc.stages[int(ShaderStageIndex::Vertex)];
    vertex.entryPoint = "vertexMain";
    // Eight Float4 of 16 bytes make 128 bytes, the size of IMVertexUniforms: rows 0-3 hold its
    // mvpMatrix and 4-7 its textureMatrix. Changing that struct means changing this count too.
    UniformBlock block = UniformBlock::fromUniform("IMGfx", UniformType::Float4, 8);
    block.bindingSlot = 0;
    desc.vertexUniformBlock(block);
    ShaderStageDesc& fragment = desc.stages[int(ShaderStageIndex::Fragment)];
    fragment.entryPoint = "fragmentMain";
    desc.fragmentSampler("tex", TextureType::Texture2D);
    builtinShader_setCode(
        desc, type,
        builtinShader_code(k_shader_applea9_imgfx_vs_bytecode, k_shader_applea9_imgfx_vs_source_code,
                           k_shader_applea9_imgfx_fs_bytecode, k_shader_applea9_imgfx_fs_source_code));
    return desc;
}

} // namespace yorla
