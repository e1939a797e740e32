// The built-in materials against a default description: render states,
// programs and their descriptions per device kind, uniform records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render_support/recording_device.h"
#include "yl_graphics/builtin_shader_blit.h"
#include "yl_render/builtin_materials.h"
#include "yl_render/builtin_shader_blit_downsample.h"
#include "yl_render/builtin_shader_blit_multisample.h"
#include "yl_render/builtin_shader_brightness.h"
#include "yl_render/builtin_shader_outline.h"
#include "yl_render/builtin_shader_text.h"
#include "yl_render/builtin_shader_unlit.h"

using namespace yorla;
using rendertest::RecordingDevice;

namespace {

using Calls = std::vector<std::string>;

// Ties a program's name to the addresses of its two embedded arrays. programOf compares these
// pointers, not the bytes, so a match needs the material to store the very array that this table
// names.
struct ProgramData {
    const char* name;
    const void* vertexBytecode;
    const void* fragmentBytecode;
};

// Stringizes n for the name and pastes it into both array identifiers, so a row's name cannot
// drift from its arrays. A program without a row in the table below is reported as "?".
#define YL_PROGRAM(n) {#n, k_shader_applea9_##n##_vs_bytecode, k_shader_applea9_##n##_fs_bytecode}
const ProgramData k_programData[] = {YL_PROGRAM(unlit),           YL_PROGRAM(text),
                                     YL_PROGRAM(outline),         YL_PROGRAM(blit),
                                     YL_PROGRAM(blit_multisample), YL_PROGRAM(blit_downsample),
                                     YL_PROGRAM(brightness)};
#undef YL_PROGRAM

// The program whose embedded code the description holds, by address.
std::string programOf(const ShaderDesc& desc) {
    // A row matches only when both stages point at its arrays, so a vertex stage of one program
    // paired with the fragment stage of another finds no row.
    for (const ProgramData& data : k_programData) {
        if (desc.stages[0].bytecode.data == data.vertexBytecode &&
            desc.stages[1].bytecode.data == data.fragmentBytecode) {
            return data.name;
        }
    }
    // A description that was never filled also ends here, because its null pointers equal no array
    // address.
    return "?";
}

// Only the device kind is set and the rest stays value-initialized, so a build that depended on
// another capability would see its zero or default value.
DisplayCaps capsOf(GraphicsPlumbingType type) {
    DisplayCaps caps{};
    caps.plumbingType = type;
    return caps;
}

// The two descriptions that one build fills. The braces value-initialize the shader part, so
// fields that a material leaves alone read as zero or null, or as their declared default.
struct Built {
    PipelineDesc pipeline;
    ShaderDesc shader{};
};

// Builds into fresh descriptions, so what the material does not write keeps its starting value.
// The material itself comes by reference: what build records inside it, such as the uniform list,
// is still there for the caller to inspect.
Built buildWith(Material& material, GraphicsPlumbingType type = GraphicsPlumbingType::Metal) {
    Built built;
    material.build(built.pipeline, built.shader, capsOf(type));
    return built;
}

// Per class against a default description: blending of attachment 0, cull,
// depth compare and writes, and the program.
TEST(BuiltinMaterialsTest, StatesAndProgramPerClass) {
    // The texture lives on the stack with one reference owned by the test. The materials add and
    // drop their own on top of it, so the count does not reach zero while the cases run.
    Texture premultiplied;
    premultiplied.referenceCount = 1;
    premultiplied.metadata.premultipliedAlpha = 1;
    // Each case carries a factory instead of a material, so a texture reference is taken only when
    // the loop calls make, and is given back when that pass ends.
    struct Case {
        const char* what;
        std::function<std::unique_ptr<Material>()> make;
        uint8_t blending;
        BlendFactor source, destination;
        CullMode cull;
        CompareFunc depth;
        uint8_t depthWrites;
        const char* program;
    } const cases[] = {
        {"unlit", [] { return std::make_unique<UnlitMaterial>(); }, 0, BlendFactor::One, BlendFactor::Zero,
         CullMode::Back, CompareFunc::LessEqual, 1, "unlit"},
        {"unlit premultiplied", [&] { return std::make_unique<UnlitMaterial>(&premultiplied); }, 1,
         BlendFactor::One, BlendFactor::OneMinusSourceAlpha, CullMode::Back, CompareFunc::LessEqual, 1, "unlit"},
        {"unlit factors win over the texture",
         [&] {
             // The texture alone would give One and OneMinusSourceAlpha. The destination set here
             // is the same factor, so the source, SourceAlpha against One, is what shows which
             // rule won.
             auto m = std::make_unique<UnlitMaterial>(&premultiplied);
             m->setSourceBlendFactor(BlendFactor::SourceAlpha);
             m->setDestinationBlendFactor(BlendFactor::OneMinusSourceAlpha);
             return m;
         },
         1, BlendFactor::SourceAlpha, BlendFactor::OneMinusSourceAlpha, CullMode::Back, CompareFunc::LessEqual, 1,
         "unlit"},
        {"sprite", [] { return std::make_unique<SpriteMaterial>(); }, 0, BlendFactor::One, BlendFactor::Zero,
         CullMode::None, CompareFunc::Always, 1, "unlit"},
        {"sprite premultiplied", [&] { return std::make_unique<SpriteMaterial>(&premultiplied); }, 1,
         BlendFactor::One, BlendFactor::OneMinusSourceAlpha, CullMode::None, CompareFunc::Always, 1, "unlit"},
        {"text", [] { return std::make_unique<TextMaterial>(); }, 1, BlendFactor::One,
         BlendFactor::OneMinusSourceAlpha, CullMode::None, CompareFunc::Always, 1, "text"},
        // Follows the unlit rule, unlike outlineMaterial_setup.
        {"outline", [] { return std::make_unique<OutlineMaterial>(); }, 0, BlendFactor::One, BlendFactor::Zero,
         CullMode::None, CompareFunc::Always, 1, "outline"},
        {"blit", [] { return std::make_unique<BlitMaterial>(); }, 0, BlendFactor::One, BlendFactor::Zero,
         CullMode::Back, CompareFunc::Always, 0, "blit"},
        {"blit 4 samples",
         [] {
             // The sample count alone switches a blit from the plain program to the multisample
             // one; the render states stay those of the plain blit.
             auto m = std::make_unique<BlitMaterial>();
             m->sampleCount = 4;
             return m;
         },
         0, BlendFactor::One, BlendFactor::Zero, CullMode::Back, CompareFunc::Always, 0, "blit_multisample"},
        {"blit downsampling 4 samples",
         [] {
             // With both properties set, downsampling takes precedence: 4 samples still give
             // blit_downsample, not blit_multisample.
             auto m = std::make_unique<BlitMaterial>();
             m->sampleCount = 4;
             m->setDownsamplingEnabled(true);
             return m;
         },
         0, BlendFactor::One, BlendFactor::Zero, CullMode::Back, CompareFunc::Always, 0, "blit_downsample"},
        {"brightness", [] { return std::make_unique<BrightnessMaterial>(); }, 0, BlendFactor::One,
         BlendFactor::Zero, CullMode::Back, CompareFunc::Always, 0, "brightness"},
    };
    for (const Case& c : cases) {
        // The owner is local to the pass, so the material and its texture reference are gone
        // before the count is checked after the loop.
        std::unique_ptr<Material> material = c.make();
        Built built = buildWith(*material);
        const ColorBlendState& blend = built.pipeline.blendState.attachments[0].blend;
        EXPECT_EQ(blend.enabled, c.blending) << c.what;
        EXPECT_EQ(blend.sourceRGB, c.source) << c.what;
        EXPECT_EQ(blend.destinationRGB, c.destination) << c.what;
        // The alpha factors stay One and Zero in the blended cases too: a premultiplied texture or
        // a set factor changes only the RGB pair.
        EXPECT_EQ(blend.sourceAlpha, BlendFactor::One) << c.what;
        EXPECT_EQ(blend.destinationAlpha, BlendFactor::Zero) << c.what;
        EXPECT_EQ(built.pipeline.rasterizerState.cullMode, c.cull) << c.what;
        EXPECT_EQ(built.pipeline.depthStencilState.depthCompare, c.depth) << c.what;
        EXPECT_EQ(built.pipeline.depthStencilState.depthWriteEnabled, c.depthWrites) << c.what;
        EXPECT_EQ(programOf(built.shader), c.program) << c.what;
    }
    // Three cases take this texture, so one reference that was not returned would leave the count
    // at 2.
    EXPECT_EQ(premultiplied.referenceCount, 1u) << "every material released its reference";

    // The particle material states nothing.
    ParticleMaterial particle;
    // With nothing written, these are the values a fresh description starts with: no program, no
    // inputs and back-face culling.
    Built none = buildWith(particle);
    EXPECT_EQ(programOf(none.shader), "?");
    EXPECT_EQ(none.shader.numAttributes, 0);
    EXPECT_EQ(none.pipeline.rasterizerState.cullMode, CullMode::Back);
}

// The description each program writes: inputs, blocks, sampler.
TEST(BuiltinMaterialsTest, ProgramDescriptions) {
    // What one program should declare. vertexCount and the numbers in fragmentBlocks count Float4
    // elements: 4 is a 64-byte matrix and 5 is that matrix plus one more vector, 80 bytes. An
    // empty fragmentBlocks means that the fragment stage takes no uniforms.
    struct Case {
        const char* what;
        std::function<std::unique_ptr<Material>()> make;
        std::vector<std::string> inputs;
        std::string vertexBlock;
        uint16_t vertexCount;
        std::vector<std::pair<std::string, uint16_t>> fragmentBlocks;
        const char* sampler;
    } const cases[] = {
        {"unlit", [] { return std::make_unique<UnlitMaterial>(); }, {"vertex_position", "vertex_texcoord0"},
         "UnlitVS", 4, {{"UnlitFS", 1}}, "textureMap"},
        {"text", [] { return std::make_unique<TextMaterial>(); },
         {"vertex_position", "vertex_color", "vertex_texcoord0"}, "_VertexParams", 5, {}, "textureMap"},
        {"outline", [] { return std::make_unique<OutlineMaterial>(); }, {"vertex_position", "vertex_texcoord0"},
         "UnlitVS", 4, {{"_FragmentParams", 2}, {"UnlitFS", 1}}, "textureMap"},
        {"blit", [] { return std::make_unique<BlitMaterial>(); }, {"vertex_position", "vertex_texcoord0"},
         "UnlitVS", 4, {{"_FragmentParams", 1}}, "textureMap"},
        {"blit_multisample",
         [] {
             // Uses 2 samples where the states test uses 4, so two different counts above one are
             // seen to choose the same program.
             auto m = std::make_unique<BlitMaterial>();
             m->sampleCount = 2;
             return m;
         },
         {"vertex_position", "vertex_texcoord0"}, "UnlitVS", 4, {{"FS", 1}}, "textureMapMS"},
        {"blit_downsample",
         [] {
             // The sample count keeps its default here, which shows that the downsampling flag is
             // enough to choose the program.
             auto m = std::make_unique<BlitMaterial>();
             m->setDownsamplingEnabled(true);
             return m;
         },
         {"vertex_position", "vertex_texcoord0"}, "_VertexParams", 5, {}, "textureMap"},
        {"brightness", [] { return std::make_unique<BrightnessMaterial>(); },
         {"vertex_position", "vertex_texcoord0"}, "UnlitVS", 4, {{"_FragmentParams", 1}}, "textureMap"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Material> material = c.make();
        Built built;
        // Left from an earlier program: more inputs, blocks and samplers, and a compute stage.
        built.shader.uv("stale0", 0).uv("stale1", 1).uv("stale2", 2).uv("stale3", 3);
        built.shader.vertexSampler("staleSampler", TextureType::Cube);
        built.shader.fragmentSampler("a", TextureType::Cube).fragmentSampler("b", TextureType::Cube);
        // Three blocks are one more than the outline program's two, so each case leaves at least
        // one stale slot that the build has to clear.
        for (int i = 0; i < 3; ++i) {
            built.shader.fragmentUniformBlock(UniformBlock::fromUniform("stale", UniformType::Float, 1));
        }
        // Marks the compute stage with a size and an entry point that can be recognised after the
        // build.
        built.shader.computeShader("compute", 7);
        built.shader.stages[2].entryPoint = "computeMain";
        // Calls build directly because buildWith would start from fresh descriptions and lose the
        // stale content prepared above.
        material->build(built.pipeline, built.shader, capsOf(GraphicsPlumbingType::Metal));
        const ShaderDesc& shader = built.shader;

        // Asserted, not expected, because the loop below indexes the attributes by the number of
        // inputs.
        ASSERT_EQ(shader.numAttributes, c.inputs.size()) << c.what;
        for (size_t i = 0; i < c.inputs.size(); ++i) {
            EXPECT_STREQ(shader.attributes[i].name, c.inputs[i].c_str()) << c.what;
            // Positions and colours carry the TextureCoord semantic as well; what tells the inputs
            // apart is the semantic index, which equals the place in the list.
            EXPECT_EQ(shader.attributes[i].semantic, VertexAttributeSemantic::TextureCoord) << c.what;
            EXPECT_EQ(shader.attributes[i].semanticIndex, i) << c.what;
            // The prefix is "vertex_", 7 characters long, and each input name in the table starts
            // with it.
            EXPECT_EQ(shader.attributes[i].namePrefixLength, 7) << c.what;
        }
        const ShaderStageDesc& vertex = shader.stages[0];
        EXPECT_STREQ(vertex.entryPoint, "vertexMain") << c.what;
        ASSERT_EQ(vertex.numUniformBlocks, 1) << c.what;
        EXPECT_EQ(vertex.numSamplers, 0) << c.what;
        // Checks one block with a single Float4 array in it. An ASSERT in a lambda returns from
        // the lambda only, so a block without elements skips its own remaining checks while the
        // case goes on.
        auto expectBlock = [&](const UniformBlock& block, const std::string& name, uint16_t count) {
            ASSERT_EQ(block.numElements, 1) << c.what << " " << name;
            EXPECT_STREQ(block.elementNames[0], name.c_str()) << c.what;
            EXPECT_EQ(block.elements[0].type, UniformType::Float4) << c.what << " " << name;
            EXPECT_EQ(block.elements[0].count, count) << c.what << " " << name;
            EXPECT_EQ(block.elements[0].offset, 0) << c.what << " " << name;
            // A Float4 takes 16 bytes, so counts of 1, 2, 4 and 5 give 16, 32, 64 and 80.
            EXPECT_EQ(block.size, 16 * count) << c.what << " " << name;
            // Slot 0 is expected for both fragment blocks of the outline program too, not a
            // running number.
            EXPECT_EQ(block.bindingSlot, 0) << c.what << " " << name;
        };
        expectBlock(vertex.uniformBlocks[0], c.vertexBlock, c.vertexCount);
        const ShaderStageDesc& fragment = shader.stages[1];
        EXPECT_STREQ(fragment.entryPoint, "fragmentMain") << c.what;
        ASSERT_EQ(fragment.numUniformBlocks, c.fragmentBlocks.size()) << c.what;
        for (size_t i = 0; i < c.fragmentBlocks.size(); ++i) {
            expectBlock(fragment.uniformBlocks[i], c.fragmentBlocks[i].first, c.fragmentBlocks[i].second);
        }
        // Runs up to 3 because that many stale blocks were put in. Blit, for example, uses slot 0,
        // so slots 1 and 2 must come back empty.
        for (size_t i = c.fragmentBlocks.size(); i < 3; ++i) {
            EXPECT_EQ(fragment.uniformBlocks[i].numElements, 0) << c.what << " cleared";
        }
        ASSERT_EQ(fragment.numSamplers, 1) << c.what;
        EXPECT_STREQ(fragment.samplers[0].name, c.sampler) << c.what;
        EXPECT_EQ(fragment.samplers[0].type, TextureType::Texture2D) << c.what;
        EXPECT_EQ(fragment.samplers[0].bindingSlot, 0) << c.what;
        // Before the build this slot held "b" and the vertex sampler checked next held
        // "staleSampler". Null names show that the old entries were wiped and not merely left out
        // of the count.
        EXPECT_EQ(fragment.samplers[1].name, nullptr) << c.what << " cleared";
        EXPECT_EQ(vertex.samplers[0].name, nullptr) << c.what << " cleared";
        // Build rewrites only the vertex and fragment stages, so the 7 bytes and the entry point
        // set above must survive.
        EXPECT_EQ(shader.stages[2].bytecode.size, 7u) << c.what << ": compute untouched";
        EXPECT_STREQ(shader.stages[2].entryPoint, "computeMain") << c.what;
    }
}

// The code per device kind: the embedded items on Metal, the empty text on
// the null back end, nothing on any other.
TEST(BuiltinMaterialsTest, CodeFollowsTheDeviceKind) {
    // Presence and emptiness are separate flags because the Null kind has valid pointers with
    // length zero, while D3D11 has null pointers and length zero.
    struct Case {
        GraphicsPlumbingType type;
        bool present;
        bool empty;
    } const cases[] = {
        {GraphicsPlumbingType::Metal, true, false},
        {GraphicsPlumbingType::Null, true, true},
        {GraphicsPlumbingType::D3D11, false, true},
    };
    for (const Case& c : cases) {
        UnlitMaterial material;
        Built built = buildWith(material, c.type);
        // Checks both stages, and bytecode as well as source text, so one field filled by a
        // different rule would show.
        for (int stage = 0; stage < 2; ++stage) {
            const ShaderStageDesc& s = built.shader.stages[stage];
            EXPECT_EQ(s.bytecode.data != nullptr, c.present) << int(c.type) << " " << stage;
            EXPECT_EQ(s.sourceCode.text != nullptr, c.present) << int(c.type) << " " << stage;
            EXPECT_EQ(s.bytecode.size == 0, c.empty) << int(c.type) << " " << stage;
            EXPECT_EQ(s.sourceCode.length == 0, c.empty) << int(c.type) << " " << stage;
        }
    }
    UnlitMaterial metal;
    Built built = buildWith(metal);
    // The sizes are those of the whole arrays, so a terminating zero in the source array, if there
    // is one, is counted as well.
    EXPECT_EQ(built.shader.stages[0].bytecode.size, sizeof(k_shader_applea9_unlit_vs_bytecode));
    EXPECT_EQ(built.shader.stages[1].sourceCode.length, sizeof(k_shader_applea9_unlit_fs_source_code));
}

// The list holds pointers into the material and not copies, so values changed after a build are
// what a later reader of the list finds. The material must stay where it is while the list is in
// use.
TEST(BuiltinMaterialsTest, BlitRecordsItsUniformsPerMode) {
    BlitMaterial blit;
    buildWith(blit);
    // Plain mode records the 64-byte matrix for the vertex stage and 16 bytes for the fragment
    // stage. Both use slot 0 because slots are numbered per stage.
    ASSERT_EQ(blit.uniforms.count, 2u);
    EXPECT_EQ(blit.uniforms.entries[0].data, &blit.vertexParams.matrix);
    EXPECT_EQ(blit.uniforms.entries[0].size, 64u);
    EXPECT_EQ(blit.uniforms.entries[0].stage, ShaderStageIndex::Vertex);
    EXPECT_EQ(blit.uniforms.entries[0].slot, 0);
    EXPECT_EQ(blit.uniforms.entries[1].data, blit.fragmentParams);
    EXPECT_EQ(blit.uniforms.entries[1].size, 16u);
    EXPECT_EQ(blit.uniforms.entries[1].stage, ShaderStageIndex::Fragment);
    EXPECT_EQ(blit.uniforms.entries[1].slot, 0);

    // A rebuild starts the list again.
    blit.setDownsamplingEnabled(true);
    buildWith(blit);
    // One entry, not three: the two plain records are dropped. The vertex record now spans the
    // matrix and the texel size, 64 + 16 = 80 bytes, and the fragment stage has none.
    ASSERT_EQ(blit.uniforms.count, 1u);
    EXPECT_EQ(blit.uniforms.entries[0].data, &blit.vertexParams);
    EXPECT_EQ(blit.uniforms.entries[0].size, 80u);
    EXPECT_EQ(blit.uniforms.entries[0].stage, ShaderStageIndex::Vertex);

    // build2 gives no list (it dereferenced null before): the descriptions
    // are filled and the records stay.
    blit.setDownsamplingEnabled(false);
    Built filled;
    blit.build2(filled.pipeline, filled.shader, capsOf(GraphicsPlumbingType::Metal));
    EXPECT_EQ(programOf(filled.shader), "blit");
    EXPECT_EQ(filled.pipeline.depthStencilState.depthCompare, CompareFunc::Always);
    // The count is still that of the downsampling build. Had build2 recorded anything for the
    // plain mode, two entries would be here.
    EXPECT_EQ(blit.uniforms.count, 1u);
}

// The texel size is one over the source size, computed at the moment downsampling is switched on,
// so width and height must be set before that call.
TEST(BuiltinMaterialsTest, DownsamplingSetsTheTexelSize) {
    // The two axes are handled apart: a zero width gives 0 for x, without a division, while y is
    // still computed from the height, and the other way round.
    struct Case {
        int32_t width, height;
        float x, y;
    } const cases[] = {
        {4, 8, 0.25f, 0.125f},
        {0, 2, 0.0f, 0.5f},
        {3, 0, 1.0f / 3.0f, 0.0f},
    };
    for (const Case& c : cases) {
        BlitMaterial blit;
        for (float v : blit.vertexParams.texelSize) {
            EXPECT_EQ(v, 0.0f) << "starts at 0";
        }
        // Marks in the last two components, which show that the setter writes only the first two.
        blit.vertexParams.texelSize[2] = 7.0f;
        blit.vertexParams.texelSize[3] = 9.0f;
        blit.sourceWidth = c.width;
        blit.sourceHeight = c.height;
        blit.setDownsamplingEnabled(true);
        EXPECT_TRUE(blit.downsamplingEnabled);
        EXPECT_EQ(blit.vertexParams.texelSize[0], c.x) << c.width;
        EXPECT_EQ(blit.vertexParams.texelSize[1], c.y) << c.height;
        EXPECT_EQ(blit.vertexParams.texelSize[2], 7.0f);
        EXPECT_EQ(blit.vertexParams.texelSize[3], 9.0f);
        // Turning it off keeps the size.
        blit.sourceWidth = 100;
        blit.setDownsamplingEnabled(false);
        EXPECT_FALSE(blit.downsamplingEnabled);
        EXPECT_EQ(blit.vertexParams.texelSize[0], c.x);
    }
}

// This material leaves the shared uniform list empty and hands its two blocks to the device from
// its own bind.
TEST(BuiltinMaterialsTest, BrightnessBindsItsOwnBlocks) {
    RecordingDevice device;
    BrightnessMaterial brightness;
    EXPECT_EQ(brightness.fragmentParams.gamma, 1.0f);
    EXPECT_EQ(brightness.fragmentParams.brightness, 0.0f);
    EXPECT_EQ(brightness.fragmentParams.spare[0], 0.0f);
    EXPECT_EQ(brightness.fragmentParams.spare[1], 0.0f);
    buildWith(brightness);
    EXPECT_EQ(brightness.uniforms.count, 0u);
    brightness.createResources(&device);
    // Drops what createResources recorded, so the list compared below holds the calls of bind
    // alone.
    device.clearRecords();
    // Set after build and createResources, so finding 0.25 among the sent bytes shows that the
    // block is read at bind time.
    brightness.fragmentParams.brightness = 0.25f;
    brightness.bind(BindingSet::fromVertexBuffer(BufferHandle{0x10002}));
    // The pipeline comes first, then the vertex buffer, then the matrix for stage 0 and 16 bytes
    // for stage 1.
    EXPECT_EQ(device.calls, (Calls{"applyPipelineState 0x30001", "bindResources v0=0x10002@0",
                                   "implApplyUniforms 0 0 64", "implApplyUniforms 1 0 16"}));
    ASSERT_EQ(device.uniforms.size(), 2u);
    EXPECT_EQ(memcmp(device.uniforms[0].bytes.data(), &brightness.matrix, 64), 0);
    // The order of the block in memory: gamma with its default 1, brightness, then the two spare
    // floats.
    const float fragment[4] = {1.0f, 0.25f, 0.0f, 0.0f};
    EXPECT_EQ(memcmp(device.uniforms[1].bytes.data(), fragment, 16), 0);
}

// The free function fills the descriptions without a material or a texture and turns blending on
// regardless, where a default OutlineMaterial leaves it off.
TEST(BuiltinMaterialsTest, OutlineSetupBlendsPremultiplied) {
    ShaderDesc shader{};
    PipelineDesc pipeline;
    outlineMaterial_setup(shader, pipeline, GraphicsPlumbingType::Metal);
    EXPECT_EQ(programOf(shader), "outline");
    EXPECT_EQ(shader.stages[1].numUniformBlocks, 2);
    EXPECT_EQ(pipeline.rasterizerState.cullMode, CullMode::None);
    EXPECT_EQ(pipeline.depthStencilState.depthCompare, CompareFunc::Always);
    const ColorBlendState& blend = pipeline.blendState.attachments[0].blend;
    EXPECT_EQ(blend.enabled, 1);
    EXPECT_EQ(blend.sourceRGB, BlendFactor::One);
    EXPECT_EQ(blend.destinationRGB, BlendFactor::OneMinusSourceAlpha);

    OutlineMaterial outline;
    // Alpha starts at 1, and setOutlineColor replaces it along with the three colour channels.
    EXPECT_EQ(outline.outlineColor[3], 1.0f);
    outline.setOutlineColor(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(outline.outlineColor[0], 0.1f);
    EXPECT_EQ(outline.outlineColor[3], 0.4f);
}

// Writes are seen through bit patterns: 0 and -0 are equal numbers.
TEST(BuiltinMaterialsTest, ParticleSettersWriteOnlyOnAChange) {
    ParticleMaterial particle;
    EXPECT_EQ(particle.blendingMode, ParticleMaterial::BlendingMode(2));
    EXPECT_EQ(particle.renderingMode, ParticleMaterial::RenderingMode(0));
    EXPECT_EQ(particle.lengthScale, 1.0f);
    particle.setLengthScale(0.0f);
    // The setter compares by value: -0 equals the stored 0, so it returns without storing. A plain
    // assignment would have set the sign bit that the next line looks for.
    particle.setLengthScale(-0.0f);
    EXPECT_FALSE(std::signbit(particle.lengthScale)) << "the same value writes nothing";
    particle.setLengthScale(2.0f);
    EXPECT_EQ(particle.lengthScale, 2.0f);
    // The modes are cast from plain numbers that differ from the starting 2 and 0, so both setters
    // have a change to write.
    particle.setBlendingMode(ParticleMaterial::BlendingMode(5));
    particle.setRenderingMode(ParticleMaterial::RenderingMode(1));
    EXPECT_EQ(particle.blendingMode, ParticleMaterial::BlendingMode(5));
    EXPECT_EQ(particle.renderingMode, ParticleMaterial::RenderingMode(1));
}

TEST(BuiltinMaterialsTest, TexturesAreHeldByReference) {
    // Declared outside the inner block so that both textures outlive the materials, with one
    // reference each held by the test.
    Texture first, second;
    first.referenceCount = second.referenceCount = 1;
    {
        UnlitMaterial unlit(&first);
        BlitMaterial blit;
        ParticleMaterial particle;
        // Only the unlit material holds a texture so far; the other two start without one and add
        // nothing.
        EXPECT_EQ(first.referenceCount, 2u);
        blit.setTexture(&first);
        particle.setTexture(&second);
        EXPECT_EQ(first.referenceCount, 3u);
        // The first call moves a reference: first drops from 3 to 2 and second, already at 2
        // through the particle material, rises to 3. Setting the same texture again must leave
        // both counts alone.
        unlit.setTexture(&second);
        unlit.setTexture(&second);
        EXPECT_EQ(first.referenceCount, 2u);
        EXPECT_EQ(second.referenceCount, 3u);
        EXPECT_EQ(unlit.texture.get(), &second);
    }
    // The destructors returned the rest: one reference on first, held by the blit, and two on
    // second.
    EXPECT_EQ(first.referenceCount, 1u);
    EXPECT_EQ(second.referenceCount, 1u);
}

} // namespace
