/*
 * Runs FullscreenTriangle against a recording device that logs calls, keeps the descriptions it is
 * given and counts live objects. Creating a triangle takes a reference to a vertex buffer and a
 * built-in shader shared by all triangles, and makes a pipeline of its own; draw binds these with
 * the caller's textures, and destroy gives them back. The shared pair outlives a single device
 * object, so a reference left over from one test would hand stale handles to the next. The tests
 * cover the descriptions, the call order, the reference counting and the fatal errors.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fatal_capture.h"
#include "recording_device.h"
#include "yl_graphics/builtin_shader.h"
#include "yl_graphics/builtin_shader_blit.h"
#include "yl_graphics/fullscreen_triangle.h"

using namespace yorla;
using gfxtest::RecordingDevice;

namespace {

using Kind = GraphicsResourceType;

// The sample count of 2 differs from the 1 that create uses when given only a device, so a test
// can tell that the value was passed on. A null shader handle selects the built-in shader.
FullscreenTriangleDesc descWith(const char* label, ShaderHandle shader = {}) {
    return {BlendState::from(TexelFormat::RGBA32, 1, TexelFormat::None), 2, shader, label};
}

// The shared vertex buffer and built-in shader outlive a test only when one
// leaks a reference; every test here ends with none held.
struct TriangleTest : ::testing::Test {
    RecordingDevice device;
    // Triangles local to a test body are already destroyed when this runs. Tests that never call
    // destroy therefore rely on the destructor to bring the counts to zero.
    void TearDown() override {
        EXPECT_EQ(device.live[int(Kind::Buffer)], 0);
        EXPECT_EQ(device.live[int(Kind::Shader)], 0);
        EXPECT_EQ(device.live[int(Kind::Pipeline)], 0);
    }
};

TEST_F(TriangleTest, SharedVertexBufferHoldsTheThreeVertices) {
    FullscreenTriangle triangle;
    triangle.create(device, descWith(nullptr));
    ASSERT_EQ(device.buffers.size(), 1u);
    const BufferDesc& desc = device.buffers[0].desc;
    // Each vertex has four position floats and two texture coordinates, 6 * 4 = 24 bytes, and
    // three vertices make 72.
    EXPECT_EQ(desc.size, 72u);
    EXPECT_EQ(desc.stride, 24u);
    EXPECT_EQ(desc.type, DisplayBufferType::Vertex);
    EXPECT_EQ(desc.usage, DisplayBufferUsage::Immutable);
    EXPECT_STREQ(desc.label, "");
    // The corners (-1, 1), (-1, -3) and (3, 1) cover the whole square from -1 to 1. The long edge
    // passes exactly through (1, -1), where the interpolated texture coordinates are (1, 0), so
    // inside the square they run from 0 to 1.
    const float expected[18] = {-1, 1, 0, 1, 0, 1, -1, -3, 0, 1, 0, -1, 3, 1, 0, 1, 2, 1};
    ASSERT_EQ(device.buffers[0].data.size(), sizeof(expected));
    std::array<float, 18> floats;
    memcpy(floats.data(), device.buffers[0].data.data(), sizeof(expected));
    EXPECT_TRUE(std::equal(floats.begin(), floats.end(), expected));
    EXPECT_EQ(triangle.vertexBuffer, BufferHandle::make(1, 1));
}

// One element of `count` four-component vectors, at offset 0 of the block.
void expectSingleBlock(const ShaderStageDesc& stage, const char* name, uint16_t count) {
    // A failed ASSERT here leaves only this helper; the calling test goes on.
    ASSERT_EQ(stage.numUniformBlocks, 1);
    const UniformBlock& block = stage.uniformBlocks[0];
    EXPECT_EQ(block.numElements, 1);
    EXPECT_STREQ(block.elementNames[0], name);
    EXPECT_EQ(int(block.elements[0].type), 4);
    EXPECT_EQ(block.elements[0].count, count);
    EXPECT_EQ(block.elements[0].offset, 0);
    // Four floats take 16 bytes, so the vertex block with count 4 is 64 bytes and the fragment
    // block with count 1 is 16. The draw test expects uploads of these same sizes.
    EXPECT_EQ(block.size, 16 * count);
    EXPECT_EQ(block.bindingSlot, 0);
}

// Which code each kind gets is the helper's (its own tests); here the
// description around it, and that the helper was given the blit arrays.
TEST_F(TriangleTest, BuiltInShaderDescriptionForEachDeviceKind) {
    const BuiltinShaderCode blit =
        builtinShader_code(k_shader_applea9_blit_vs_bytecode, k_shader_applea9_blit_vs_source_code,
                           k_shader_applea9_blit_fs_bytecode, k_shader_applea9_blit_fs_source_code);
    for (GraphicsPlumbingType type :
         {GraphicsPlumbingType::Metal, GraphicsPlumbingType::Null, GraphicsPlumbingType::OpenGL}) {
        SCOPED_TRACE(int(type));
        // Each kind gets a device of its own, with the kind set before create reads it. The
        // triangle is declared after the device, so it is destroyed first and can still reach it.
        RecordingDevice local;
        local.caps.plumbingType = type;
        FullscreenTriangle triangle;
        triangle.create(local, descWith(nullptr));
        ASSERT_EQ(local.shaders.size(), 1u);
        const ShaderDesc& d = local.shaders[0];
        ASSERT_EQ(d.numAttributes, 2);
        const char* names[] = {"vertex_position", "vertex_texcoord0"};
        for (int i = 0; i < 2; ++i) {
            EXPECT_STREQ(d.attributes[i].name, names[i]);
            EXPECT_EQ(int(d.attributes[i].semantic), 4);
            // Both attributes have the same semantic, so the index is what tells them apart.
            EXPECT_EQ(d.attributes[i].semanticIndex, i);
            // The prefix is "vertex_", seven characters.
            EXPECT_EQ(d.attributes[i].namePrefixLength, 7);
        }
        const ShaderStageDesc& vs = d.stages[0];
        const ShaderStageDesc& fs = d.stages[1];
        EXPECT_STREQ(vs.entryPoint, "vertexMain");
        expectSingleBlock(vs, "UnlitVS", 4);
        EXPECT_EQ(vs.numSamplers, 0);
        EXPECT_STREQ(fs.entryPoint, "fragmentMain");
        expectSingleBlock(fs, "_FragmentParams", 1);
        ASSERT_EQ(fs.numSamplers, 1);
        EXPECT_STREQ(fs.samplers[0].name, "textureMap");
        EXPECT_EQ(int(fs.samplers[0].type), 2);
        EXPECT_EQ(fs.samplers[0].bindingSlot, 0);
        EXPECT_STREQ(d.debugLabel, "");
        EXPECT_EQ(d.stages[2].entryPoint, nullptr);

        BuiltinShaderCode expected = builtinShader_forDevice(type, blit);
        // The data pointers are compared, not the bytes: the description must refer to the very
        // arrays that the helper picked.
        EXPECT_EQ(vs.bytecode.data, expected.vertexBytecode.data);
        EXPECT_EQ(vs.bytecode.size, expected.vertexBytecode.size);
        EXPECT_EQ(vs.sourceCode.text, expected.vertexSource.text);
        EXPECT_EQ(fs.bytecode.data, expected.fragmentBytecode.data);
        EXPECT_EQ(fs.sourceCode.length, expected.fragmentSource.length);
        if (type == GraphicsPlumbingType::Metal) {
            // The expected values come from the same helper, so this check names one array
            // directly.
            EXPECT_EQ(vs.bytecode.data, k_shader_applea9_blit_vs_bytecode);
        }
        // Drops the last reference to the shared shader. Otherwise the next kind would reuse this
        // one, and its device would record no shader at all.
        triangle.destroy();
    }
}

TEST_F(TriangleTest, PipelineDescription) {
    FullscreenTriangle triangle;
    FullscreenTriangleDesc desc = descWith("ignored by the pipeline");
    // A value set by hand shows that the caller's whole blend state reaches the pipeline, beyond
    // what the formats alone would give.
    desc.blend.blendColor[2] = 0.25f;
    PipelineHandle own = triangle.create(device, desc);
    EXPECT_EQ(triangle.pipeline, own);
    ASSERT_EQ(device.pipelines.size(), 1u);
    const PipelineDesc& p = device.pipelines[0];
    EXPECT_EQ(p.vertexLayout.bufferCount, 1u);
    EXPECT_EQ(p.vertexLayout.buffers[0].stride, 24);
    EXPECT_EQ(p.vertexLayout.buffers[0].stepFunction, VertexBufferLayout::PerVertex);
    EXPECT_EQ(p.vertexLayout.buffers[0].stepRate, 1u);
    ASSERT_EQ(p.vertexLayout.attributeCount, 2u);
    EXPECT_EQ(int(p.vertexLayout.attributes[0].format), 0x2F);
    EXPECT_EQ(p.vertexLayout.attributes[0].offset, 0);
    EXPECT_EQ(int(p.vertexLayout.attributes[1].format), 0x2D);
    // The texture coordinates follow the four position floats, 4 * 4 = 16 bytes in, and fill the
    // remaining 8 bytes of the stride.
    EXPECT_EQ(p.vertexLayout.attributes[1].offset, 16);
    EXPECT_EQ(p.vertexLayout.attributes[1].bufferIndex, 0);
    EXPECT_EQ(p.shaderHandle, ShaderHandle::make(1, 1));
    EXPECT_EQ(p.depthStencilState.depthCompare, CompareFunc::Always);
    EXPECT_EQ(p.depthStencilState.depthWriteEnabled, 0);
    EXPECT_EQ(p.depthStencilState.stencilEnabled, 0);
    EXPECT_EQ(memcmp(&p.blendState, &desc.blend, sizeof(BlendState)), 0);
    EXPECT_EQ(p.rasterizerState.cullMode, CullMode::None);
    EXPECT_EQ(p.rasterizerState.sampleCount, 2);
    EXPECT_EQ(p.rasterizerState.faceWinding, RasterizerState::Defaults.faceWinding);
    EXPECT_EQ(int(p.primitiveType), 9);
    EXPECT_EQ(int(p.indexType), 0xFF);
    // The label stays with the triangle, which uses it as a debug marker when drawing; the
    // pipeline gets none.
    EXPECT_STREQ(p.label, "");
    triangle.destroy();
}

TEST_F(TriangleTest, CreateFromTheDeviceTakesTheBackBufferFormats) {
    device.caps.backBufferColorFormat = TexelFormat::BGRA32_sRGB;
    device.caps.backBufferDepthFormat = TexelFormat::Depth32;
    FullscreenTriangle triangle;
    // This form builds its own description from the device's caps: default blending with the two
    // back buffer formats put in, one sample and no label.
    triangle.create(device);
    const BlendState& blend = device.pipelines[0].blendState;
    BlendState expected = BlendState::Defaults;
    expected.attachments[0].format = TexelFormat::BGRA32_sRGB;
    expected.depthFormat = TexelFormat::Depth32;
    EXPECT_EQ(memcmp(&blend, &expected, sizeof(BlendState)), 0);
    EXPECT_EQ(blend.attachmentCount, 1);
    EXPECT_EQ(device.pipelines[0].rasterizerState.sampleCount, 1);
    EXPECT_STREQ(triangle.label, "");
}

TEST_F(TriangleTest, LabelIsCutToThirtyOneBytesWithoutSplittingACharacter) {
    struct Case {
        std::string label;
        std::string kept;
    };
    const std::string a40(40, 'a');
    const std::string a30(30, 'a');
    // The limit of 31 leaves the kept text with its terminator at 32 bytes. Where the cut would
    // fall inside a multi-byte character, the whole character goes: 30 letters and a two-byte é
    // make 32 bytes, so 30 are kept, while 29 letters and é fit exactly.
    const Case cases[] = {
        {a40, a40.substr(0, 31)},
        {std::string(31, 'b'), std::string(31, 'b')},
        {a30 + "\xC3\xA9" + "tail", a30},                         // é at bytes 31-32
        {std::string(29, 'c') + "\xC3\xA9", std::string(29, 'c') + "\xC3\xA9"}, // ends at byte 31
        {std::string(29, 'd') + "\xE2\x82\xAC", std::string(29, 'd')}, // € at bytes 30-32
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FullscreenTriangle triangle;
        triangle.create(device, descWith(c.label.c_str()));
        EXPECT_EQ(std::string(triangle.label), c.kept);
        triangle.destroy();
    }
    FullscreenTriangle unnamed;
    // The old text shows that a null label clears the field and does not just leave it as it was.
    strcpy(unnamed.label, "stale");
    unnamed.create(device, descWith(nullptr));
    EXPECT_STREQ(unnamed.label, "");
}

TEST_F(TriangleTest, DrawBindsTheTexturesAndPassesTheMatrix) {
    FullscreenTriangle triangle;
    triangle.create(device, descWith("Copy"));
    // A single entry off the identity fixes the element order: it must arrive at index 3 of the
    // upload, with no transpose on the way.
    triangle.matrix.m[3] = 7.0f;
    const TextureHandle planes[3] = {TextureHandle::make(1, 7), TextureHandle::make(1, 8), TextureHandle::make(1, 9)};
    // Drops the calls made by create, so that the list below holds the draw alone.
    device.calls.clear();
    triangle.draw(planes, 3);
    // The marker goes around the whole draw and is ended by a null one. The numbers after
    // implApplyUniforms are stage, slot and size in bytes.
    EXPECT_EQ(device.calls,
              (std::vector<std::string>{"setDebugMarker Copy", "applyPipelineState 1", "bindResources",
                                        "implApplyUniforms 0 0 64", "implApplyUniforms 1 0 16", "implDraw 0 3 1",
                                        "setDebugMarker (null)"}));
    const BindingSet& set = device.bindings.back();
    EXPECT_EQ(set.numVertexBuffers, 1u);
    EXPECT_EQ(set.vertexBuffers[0], triangle.vertexBuffer);
    EXPECT_EQ(set.vertexBufferOffsets[0], 0u);
    EXPECT_TRUE(set.indexBuffer.isNull());
    // The textures go to the fragment stage, index 1, alone.
    EXPECT_EQ(set.textures[0].count, 0u);
    ASSERT_EQ(set.textures[1].count, 3u);
    EXPECT_EQ(set.textures[1].handles[2], planes[2]);
    EXPECT_EQ(set.textures[2].count, 0u);
    float expected[16] = {1, 0, 0, 7, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_GE(device.uniforms.size(), 2u);
    // The matrix is uploaded before the fragment block, so it is the second to last entry.
    const std::vector<uint8_t>& matrixBytes = device.uniforms[device.uniforms.size() - 2];
    ASSERT_EQ(matrixBytes.size(), 64u);
    EXPECT_EQ(memcmp(matrixBytes.data(), expected, 64), 0);
    // The built-in shader's fragment block: zeros, a copy without the sRGB encoding.
    EXPECT_EQ(device.uniforms.back(), std::vector<uint8_t>(16, 0));

    // Without a label no marker; the third form draws with the given pipeline.
    FullscreenTriangle plain;
    // createPipeline takes the shared references but hands the pipeline to the caller and does not
    // store it as the triangle's own. It is the second one on this device, hence the 2 in the
    // calls below.
    PipelineHandle extra = plain.createPipeline(device, descWith(nullptr));
    device.calls.clear();
    plain.draw(planes, 1, extra);
    EXPECT_EQ(device.calls,
              (std::vector<std::string>{"applyPipelineState 2", "bindResources", "implApplyUniforms 0 0 64",
                                        "implApplyUniforms 1 0 16", "implDraw 0 3 1"}));
    device.calls.clear();
    triangle.draw(planes[0]);
    // Index 0 is the marker, since this triangle has a label. The form for one texture uses the
    // triangle's own pipeline.
    EXPECT_EQ(device.calls[1], "applyPipelineState 1");
    EXPECT_EQ(device.bindings.back().textures[1].count, 1u);

    // The caller destroys the pipeline it was given. The explicit destroy that follows is needed
    // as well, because the destructor of a triangle without its own pipeline would keep the shared
    // references.
    device.implDestroyPipeline(extra);
    plain.destroy();
    triangle.destroy();
}

TEST_F(TriangleTest, SharedResourcesGoWithTheLastTriangleInAnyOrder) {
    // All six orders of destroying three triangles, so that the release cannot depend on which one
    // came first.
    int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& order : orders) {
        SCOPED_TRACE(std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]));
        RecordingDevice local;
        FullscreenTriangle triangles[3];
        for (FullscreenTriangle& t : triangles) {
            t.create(local, descWith(nullptr));
        }
        EXPECT_EQ(local.count("implCreateBuffers"), 1);
        EXPECT_EQ(local.count("implCreateShader"), 1);
        FullscreenTriangle unused;
        // Destroying a triangle that was never created must not lower the count. If it did, three
        // references would become two and the shared buffer would go at the second step, not the
        // third.
        unused.destroy();
        for (int step = 0; step < 3; ++step) {
            triangles[order[step]].destroy();
            bool last = step == 2;
            EXPECT_EQ(local.count("implDestroyBuffers"), last ? 1 : 0);
            EXPECT_EQ(local.count("implDestroyShader"), last ? 1 : 0);
            // Pipelines are not shared, so one goes with each step.
            EXPECT_EQ(local.count("implDestroyPipeline"), step + 1);
        }
        EXPECT_EQ(local.live[int(Kind::Buffer)] + local.live[int(Kind::Shader)] + local.live[int(Kind::Pipeline)], 0);
        // A new triangle creates them again.
        FullscreenTriangle again;
        // Once the count has reached zero, the next create must make new objects and not return
        // the old handles; the total of buffer creations rises to 2.
        again.create(local, descWith(nullptr));
        EXPECT_EQ(local.count("implCreateBuffers"), 2);
        again.destroy();
    }
}

TEST_F(TriangleTest, OwnShaderIsNeitherSharedNorDestroyed) {
    // The device never made this handle. It stands for a shader that the caller owns, and it only
    // has to be passed through unchanged.
    ShaderHandle mine = ShaderHandle::make(3, 40);
    FullscreenTriangle triangle;
    triangle.create(device, descWith(nullptr, mine));
    EXPECT_EQ(device.count("implCreateShader"), 0);
    EXPECT_EQ(triangle.shader, mine);
    EXPECT_EQ(device.pipelines[0].shaderHandle, mine);
    // Its fragment block is the owner's to fill: the draw leaves it alone.
    device.calls.clear();
    triangle.draw(TextureHandle::make(1, 7));
    EXPECT_EQ(device.calls, (std::vector<std::string>{"applyPipelineState 1", "bindResources",
                                                      "implApplyUniforms 0 0 64", "implDraw 0 3 1"}));
    triangle.destroy();
    EXPECT_EQ(device.count("implDestroyShader"), 0);
}

// The destructor gives references back only with an own pipeline.
TEST_F(TriangleTest, DestructorReleasesOnlyATriangleWithItsOwnPipeline) {
    {
        FullscreenTriangle owner;
        owner.create(device, descWith(nullptr));
    }
    // The destructor of a triangle with its own pipeline does the full release, and as this was
    // the last one, the shared buffer goes too.
    EXPECT_EQ(device.count("implDestroyPipeline"), 1);
    EXPECT_EQ(device.count("implDestroyBuffers"), 1);

    BufferHandle buffer;
    ShaderHandle shader;
    PipelineHandle extra;
    {
        FullscreenTriangle borrower;
        extra = borrower.createPipeline(device, descWith(nullptr));
        // The handles are copied out while the triangle still exists, since its destructor will
        // not return the references and they are needed for the cleanup below.
        buffer = borrower.vertexBuffer;
        shader = borrower.shader;
    }
    EXPECT_EQ(device.live[int(Kind::Buffer)], 1); // kept by the destroyed triangle
    EXPECT_EQ(device.live[int(Kind::Shader)], 1);
    device.implDestroyPipeline(extra);

    // Give the kept references back through a triangle that adopts them.
    FullscreenTriangle adopter;
    // destroy works from the device and the handles stored in the object. One reference is still
    // held for the borrower, so filling in these fields and calling destroy takes the count from 1
    // to 0, and the teardown check finds nothing left.
    adopter.device = &device;
    adopter.vertexBuffer = buffer;
    adopter.shader = shader;
    adopter.destroy();
}

using TriangleDeathTest = TriangleTest;

// googletest runs suites whose names end in DeathTest before the others, which is why the fixture
// has a second name.
TEST_F(TriangleDeathTest, ShaderOrPipelineNotReadyIsFatal) {
    struct Case {
        Kind kind;
        const char* message;
    };
    const Case cases[] = {
        {Kind::Shader, "Failed to load fullscreen triangle shader"},
        {Kind::Pipeline, "Failed to create fullscreen triangle pipeline"},
    };
    for (const Case& c : cases) {
        // The block runs in a child process, so the references it takes never reach this one and
        // the teardown counts stay at zero. The brackets in the pattern are escaped to match the
        // literal text of the report.
        EXPECT_DEATH(
            {
                quietFatalReports();
                RecordingDevice failing;
                failing.kindStates[c.kind] = GraphicsResourceState::Failed;
                FullscreenTriangle triangle;
                triangle.create(failing, descWith(nullptr));
            },
            std::string("FATAL\\[") + c.message + "\\]");
    }
}

} // namespace
