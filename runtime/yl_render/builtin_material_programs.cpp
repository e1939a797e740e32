// The program table of the built-in materials. Every input is a texture
// coordinate (semantic 4) whose index is its location, named with the
// 7-character prefix "vertex_"; every block is one array of four-component
// elements at binding slot 0 (the outline's second block too); every sampler
// is two-dimensional at slot 0.
#include <cstring>

#include "yl_graphics/builtin_shader.h"
#include "yl_graphics/builtin_shader_blit.h"
#include "yl_render/builtin_material_internal.h"
#include "yl_render/builtin_shader_blit_downsample.h"
#include "yl_render/builtin_shader_blit_multisample.h"
#include "yl_render/builtin_shader_brightness.h"
#include "yl_render/builtin_shader_outline.h"
#include "yl_render/builtin_shader_text.h"
#include "yl_render/builtin_shader_unlit.h"

namespace yorla {

namespace {

// An element is 16 bytes, so a count of 4 describes a 64-byte matrix and 5 the 80 bytes of matrix
// plus texel size that the downsampling blit supplies.
struct Block {
    const char* name;
    uint16_t count; // four-component elements
};

// One row of the table. The num fields say how many leading entries of inputs and fragmentBlocks
// are valid; the rest stay null.
struct Program {
    const char* inputs[3];
    uint8_t numInputs;
    Block vertexBlock;
    Block fragmentBlocks[2];
    uint8_t numFragmentBlocks;
    const char* sampler;
    BuiltinShaderCode (*code)();
};

// Pastes the program's name into the four embedded symbols. The lambda captures nothing, so it
// converts to the plain function pointer in Program, and the code record is built only when a
// program is written.
#define YL_PROGRAM_CODE(name)                                                                                \
    [] {                                                                                                     \
        return builtinShader_code(k_shader_applea9_##name##_vs_bytecode, k_shader_applea9_##name##_vs_source_code, \
                                  k_shader_applea9_##name##_fs_bytecode, k_shader_applea9_##name##_fs_source_code); \
    }

// Indexed directly by the enum value, so a new program needs its row at the same position as its
// enumerator.
const Program k_programs[] = {
    // BuiltinProgram order.
    {{"vertex_position", "vertex_texcoord0"}, 2, {"UnlitVS", 4}, {{"UnlitFS", 1}}, 1, "textureMap",
     YL_PROGRAM_CODE(unlit)},
    {{"vertex_position", "vertex_color", "vertex_texcoord0"}, 3, {"_VertexParams", 5}, {}, 0, "textureMap",
     YL_PROGRAM_CODE(text)},
    {{"vertex_position", "vertex_texcoord0"}, 2, {"UnlitVS", 4}, {{"_FragmentParams", 2}, {"UnlitFS", 1}}, 2,
     "textureMap", YL_PROGRAM_CODE(outline)},
    {{"vertex_position", "vertex_texcoord0"}, 2, {"UnlitVS", 4}, {{"_FragmentParams", 1}}, 1, "textureMap",
     YL_PROGRAM_CODE(blit)},
    {{"vertex_position", "vertex_texcoord0"}, 2, {"UnlitVS", 4}, {{"FS", 1}}, 1, "textureMapMS",
     YL_PROGRAM_CODE(blit_multisample)},
    {{"vertex_position", "vertex_texcoord0"}, 2, {"_VertexParams", 5}, {}, 0, "textureMap",
     YL_PROGRAM_CODE(blit_downsample)},
    {{"vertex_position", "vertex_texcoord0"}, 2, {"UnlitVS", 4}, {{"_FragmentParams", 1}}, 1, "textureMap",
     YL_PROGRAM_CODE(brightness)},
};

#undef YL_PROGRAM_CODE

// Turns a table entry into a single uniform array of Float4.
UniformBlock blockOf(const Block& block) {
    UniformBlock out = UniformBlock::fromUniform(block.name, UniformType::Float4, block.count);
    out.bindingSlot = 0;
    return out;
}

} // namespace

// The enum value is not range-checked. Calling this twice on one description is fine, since the
// second program fully replaces the first; derived materials rely on that.
void builtinMaterial_writeProgram(ShaderDesc& desc, BuiltinProgram which, GraphicsPlumbingType type) {
    const Program& program = k_programs[int(which)];
    desc.numAttributes = program.numInputs;
    for (uint8_t i = 0; i < program.numInputs; ++i) {
        // The loop index serves as the semantic index, so the order of a row's inputs fixes the
        // attribute locations. Older attributes past numAttributes are not cleared.
        desc.attributes[i] = {program.inputs[i], VertexAttributeSemantic::TextureCoord, i, 7};
    }

    ShaderStageDesc& vertex = desc.stages[int(ShaderStageIndex::Vertex)];
    // Zeroing drops blocks and samplers left from an earlier program, so everything the stage
    // needs must be set after this.
    memset(static_cast<void*>(&vertex), 0, sizeof(vertex));
    vertex.entryPoint = "vertexMain";
    vertex.uniformBlocks[0] = blockOf(program.vertexBlock);
    vertex.numUniformBlocks = 1;

    ShaderStageDesc& fragment = desc.stages[int(ShaderStageIndex::Fragment)];
    memset(static_cast<void*>(&fragment), 0, sizeof(fragment));
    fragment.entryPoint = "fragmentMain";
    for (uint8_t i = 0; i < program.numFragmentBlocks; ++i) {
        // The position in this array tells the outline's two blocks apart, as both carry binding
        // slot 0.
        fragment.uniformBlocks[i] = blockOf(program.fragmentBlocks[i]);
    }
    fragment.numUniformBlocks = program.numFragmentBlocks;
    fragment.samplers[0] = {program.sampler, 0, TextureType::Texture2D};
    fragment.numSamplers = 1;

    // Comes last, because the zeroing above would wipe code already written to the stages.
    builtinShader_setCode(desc, type, program.code());
}

} // namespace yorla
