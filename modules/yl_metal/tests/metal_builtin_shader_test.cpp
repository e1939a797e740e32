// The built-in shaders as generated from GLSL: well-formed containers that
// the back end compiles.
#include "metal_test_support.h"

#include "metal/mtl_library.h"
#include "yl_graphics/builtin_shader.h"
#include "yl_graphics/builtin_shader_blit.h"

namespace {

using namespace metaltest;
using namespace yorla;

// One row of the table below: the name labels a failure, and the code holds the bytecode and
// source of both stages.
struct Generated {
    const char* name;
    BuiltinShaderCode code;
};

// A shader added as a further row goes through the same checks.
const Generated k_generated[] = {
    {"blit", builtinShader_code(k_shader_applea9_blit_vs_bytecode, k_shader_applea9_blit_vs_source_code,
                                k_shader_applea9_blit_fs_bytecode, k_shader_applea9_blit_fs_source_code)},
};

using MetalBuiltinShaderTest = MetalTest;

TEST_F(MetalBuiltinShaderTest, GeneratedContainersParseAndCompile) {
    for (const Generated& shader : k_generated) {
        SCOPED_TRACE(shader.name);
        struct Stage {
            ShaderBytecode bytecode;
            ShaderSourceCode source;
            mtl::FunctionType type;
            const char* entry;
        };
        const Stage stages[] = {
            {shader.code.vertexBytecode, shader.code.vertexSource, mtl::FunctionType::Vertex, "vertexMain"},
            {shader.code.fragmentBytecode, shader.code.fragmentSource, mtl::FunctionType::Fragment,
             "fragmentMain"},
        };
        for (const Stage& stage : stages) {
            std::vector<mtl::LibraryFunctionEntry> functions;
            std::string error;
            // A fatal check, because the lines below read the parsed list.
            ASSERT_TRUE(mtl::parseLibraryData(stage.bytecode.data, stage.bytecode.size, &functions, &error))
                << error;
            // Each container must hold exactly one function; index 0 is read next.
            ASSERT_EQ(functions.size(), 1u);
            EXPECT_EQ(functions[0].type, stage.type);
            EXPECT_EQ(functions[0].name, stage.entry);
            // The source shipped beside the bytecode must equal the container's copy byte for
            // byte. It is built from pointer and length, so no terminating zero is needed.
            EXPECT_EQ(functions[0].source, std::string(stage.source.text, stage.source.length));
        }

        ShaderDesc desc{};
        builtinShader_setCode(desc, GraphicsPlumbingType::Metal, shader.code);
        // The names must match the functions in the containers, or the shader cannot be made.
        desc.stages[0].entryPoint = "vertexMain";
        desc.stages[1].entryPoint = "fragmentMain";
        ShaderHandle handle = m_backEnd.implCreateShader(desc);
        EXPECT_EQ(state(GraphicsResourceType::Shader, handle.value), GraphicsResourceState::Ready);
        // Destroyed within the loop, so the table can grow without filling the shader pool.
        m_backEnd.implDestroyShader(handle);
    }
}

} // namespace
