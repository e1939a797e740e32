/*
 * Checks built-in shaders in two steps: the byte arrays have the expected container format, and
 * the device kind decides which of them reach a shader description. builtinShader_code gathers the
 * four arrays into one bundle, from which builtinShader_setCode fills the vertex and fragment
 * stages. builtinShader_forDevice is also called directly, to look at what the null device gets.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "yl_graphics/builtin_shader.h"
#include "yl_graphics/builtin_shader_blit.h"
#include "yl_graphics/shader_desc.h"

using namespace yorla;

namespace {

// Keeps all N elements, zero bytes included, where building a view from a bare pointer would stop
// at the first zero or run past an array without one.
template <size_t N> std::string_view bytes(const unsigned char (&array)[N]) {
    return std::string_view(reinterpret_cast<const char*>(array), N);
}

// The container is the header line, the function line and the source as it
// stands, with no terminator; the source is the GLSL file's text.
TEST(BuiltinShaderTest, GeneratedArraysHoldTheContainerAndTheSource) {
    std::string_view vs = bytes(k_shader_applea9_blit_vs_source_code);
    std::string_view fs = bytes(k_shader_applea9_blit_fs_source_code);
    EXPECT_TRUE(vs.starts_with("#version 450\n"));
    EXPECT_TRUE(fs.starts_with("#version 450\n"));
    EXPECT_NE(vs.find("vec4 UnlitVS[4];"), std::string_view::npos);
    EXPECT_NE(fs.find("uniform sampler2D textureMap;"), std::string_view::npos);
    EXPECT_TRUE(vs.ends_with("}\n"));
    EXPECT_EQ(vs.find('\0'), std::string_view::npos);

    // Comparing the whole text means that any extra byte between the header lines and the source,
    // or behind it, fails.
    EXPECT_EQ(bytes(k_shader_applea9_blit_vs_bytecode), "GLSLLIB 1\n@vertex vertexMain\n" + std::string(vs));
    EXPECT_EQ(bytes(k_shader_applea9_blit_fs_bytecode), "GLSLLIB 1\n@fragment fragmentMain\n" + std::string(fs));
}

TEST(BuiltinShaderTest, TheDeviceKindPicksTheCode) {
    BuiltinShaderCode code =
        builtinShader_code(k_shader_applea9_blit_vs_bytecode, k_shader_applea9_blit_vs_source_code,
                           k_shader_applea9_blit_fs_bytecode, k_shader_applea9_blit_fs_source_code);
    struct Case {
        GraphicsPlumbingType type;
        const void* vertexCode;
        uint64_t vertexSize;
        const char* fragmentSource;
        uint64_t fragmentLength;
    };
    const Case cases[] = {
        {GraphicsPlumbingType::Metal, k_shader_applea9_blit_vs_bytecode, sizeof(k_shader_applea9_blit_vs_bytecode),
         reinterpret_cast<const char*>(k_shader_applea9_blit_fs_source_code),
         sizeof(k_shader_applea9_blit_fs_source_code)},
        {GraphicsPlumbingType::OpenGL, nullptr, 0, nullptr, 0},
        {GraphicsPlumbingType::Vulkan, nullptr, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        // Zeroed first, so a pointer that builtinShader_setCode leaves unwritten reads as null.
        ShaderDesc desc{};
        desc.stages[0].entryPoint = "vertexMain";
        builtinShader_setCode(desc, c.type, code);
        // Each case looks at the vertex bytecode and the fragment source, so a mix-up of stages or
        // of code kinds shows.
        EXPECT_EQ(desc.stages[0].bytecode.data, c.vertexCode);
        EXPECT_EQ(desc.stages[0].bytecode.size, c.vertexSize);
        EXPECT_EQ(desc.stages[1].sourceCode.text, c.fragmentSource);
        EXPECT_EQ(desc.stages[1].sourceCode.length, c.fragmentLength);
        EXPECT_STREQ(desc.stages[0].entryPoint, "vertexMain"); // the rest is left alone
        EXPECT_EQ(desc.stages[2].bytecode.data, nullptr);
    }
    // The null device gets the empty text, length 0, for all four.
    BuiltinShaderCode null = builtinShader_forDevice(GraphicsPlumbingType::Null, code);
    for (const char* text : {static_cast<const char*>(null.vertexBytecode.data), null.vertexSource.text,
                             static_cast<const char*>(null.fragmentBytecode.data), null.fragmentSource.text}) {
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "");
    }
    // The lengths are unsigned and cannot cancel as signed values would, so the sum checks all
    // four.
    EXPECT_EQ(null.vertexBytecode.size + null.vertexSource.length + null.fragmentBytecode.size +
                  null.fragmentSource.length,
              0u);
}

} // namespace
