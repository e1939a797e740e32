// The ImGui renderer on the recording device: its objects, the call sequence
// of a frame from hand-built draw data, clipping, callbacks, the projection,
// the buffer limits and the fatal shader check.
#include <cstring>
#include <vector>

#include "debugui_test_support.h"
#include "fatal_capture.h"
#include "log_test_support.h"
#include "yl_graphics/pipeline_desc.h"

namespace {

using namespace yorla;
using debuguitest::RendererTest;
using rendertest::handleText;

// One draw list with its own commands; the vertex and index contents do not matter here.
struct ListSpec {
    int vertices;
    int indices;
    // The element counts are not checked against `indices`. A test whose commands need more
    // indices resizes IdxBuffer itself.
    std::vector<ImDrawCmd> commands;
};

// The texture id is just a number that comes back in the recorded bind call as fs0=0x60001; no
// texture is created for it. UserCallback stays null, which marks an ordinary drawing command.
ImDrawCmd command(ImVec4 clip, uint32_t elements, uint32_t texture = 0x60001) {
    ImDrawCmd cmd;
    cmd.ClipRect = clip;
    cmd.ElemCount = elements;
    cmd.TextureId = reinterpret_cast<ImTextureID>(uintptr_t(texture));
    return cmd;
}

// ElemCount stays 0, so a callback does not move the index offset of the commands after it.
ImDrawCmd callback(ImDrawCallback function) {
    ImDrawCmd cmd;
    cmd.UserCallback = function;
    return cmd;
}

// Owns the lists of one ImDrawData.
struct Frame {
    explicit Frame(const std::vector<ListSpec>& specs, ImVec2 pos = ImVec2(0, 0),
                   ImVec2 size = ImVec2(320, 240), ImVec2 scale = ImVec2(1, 1)) {
        for (const ListSpec& spec : specs) {
            // The lists use the shared data of the current ImGui context, so a Frame has to be
            // built while the context exists. As a local of the test body it is gone before
            // TearDown.
            auto* list = new ImDrawList(ImGui::GetDrawListSharedData());
            list->VtxBuffer.resize(spec.vertices);
            for (ImDrawVert& v : list->VtxBuffer) {
                v = ImDrawVert{ImVec2(1, 2), ImVec2(3, 4), 0x11223344};
            }
            list->IdxBuffer.resize(spec.indices);
            for (ImDrawIdx& i : list->IdxBuffer) {
                i = 0;
            }
            for (const ImDrawCmd& cmd : spec.commands) {
                list->CmdBuffer.push_back(cmd);
            }
            lists.push_back(list);
        }
        // TotalVtxCount and TotalIdxCount stay 0 although draws are expected, so the renderer has
        // to go by the sizes of the lists themselves.
        data.Valid = true;
        // Points into `lists`, so that vector must not grow once the constructor is done.
        data.CmdLists = lists.data();
        data.CmdListsCount = int(lists.size());
        data.DisplayPos = pos;
        data.DisplaySize = size;
        data.FramebufferScale = scale;
    }
    ~Frame() {
        for (ImDrawList* list : lists) {
            delete list;
        }
    }

    std::vector<ImDrawList*> lists;
    ImDrawData data;
};

// Starts the renderer as a Metal device with a BGRA32 back buffer and drops the calls made by the
// start, so a test's records begin with its own. The capabilities are set first because the start
// reads them for the pipeline and shader.
class ImGuiRendererTest : public RendererTest {
protected:
    void SetUp() override {
        device.setCaps(GraphicsPlumbingType::Metal, TexelFormat::BGRA32);
        startRenderer();
        device.clearRecords();
    }

    // These three read the handles at the time of the call, so a test that shuts the renderer has
    // to build its expected texts beforehand.
    std::string vb() const { return handleText(ylImGui_renderer.vertexBuffer.value); }
    std::string ib() const { return handleText(ylImGui_renderer.indexBuffer.value); }
    std::string pipeline() const { return handleText(ylImGui_renderer.pipeline.value); }
};

TEST_F(ImGuiRendererTest, CreatesItsObjectsAsDescribed) {
    device.clearRecords();
    // The renderer is shut before its ImGui context goes, and the new format is set before the
    // start. The other tests that restart the renderer keep the same order.
    imgui_shutRender();
    ImGui::DestroyContext();
    device.setCaps(GraphicsPlumbingType::Metal, TexelFormat::BGRA32_sRGB);
    startRenderer();

    ASSERT_EQ(device.buffers.size(), 2u);
    EXPECT_EQ(device.callsStartingWith("implCreateBuffers").size(), 1u) << "both buffers in one call";
    const BufferDesc& vertex = device.buffers[0].desc;
    const BufferDesc& index = device.buffers[1].desc;
    EXPECT_EQ(vertex.data, nullptr);
    // Room for 65,536 vertices of 20 bytes; the index buffer below holds 196,608 indices of 2
    // bytes, which is 393,216.
    EXPECT_EQ(vertex.size, 1310720u);
    EXPECT_EQ(vertex.stride, 20u);
    EXPECT_EQ(vertex.type, DisplayBufferType::Vertex);
    EXPECT_EQ(vertex.usage, DisplayBufferUsage(3));
    EXPECT_EQ(index.size, 393216u);
    EXPECT_EQ(index.stride, 2u);
    EXPECT_EQ(index.type, DisplayBufferType::Index);
    EXPECT_EQ(index.usage, DisplayBufferUsage(3));

    ASSERT_EQ(device.pipelines.size(), 1u);
    const PipelineDesc& p = device.pipelines[0].desc;
    EXPECT_EQ(p.vertexLayout.buffers[0].stride, 20);
    ASSERT_EQ(p.vertexLayout.attributeCount, 3u);
    // The layout of ImDrawVert: a position of 8 bytes, a texture coordinate of 8 and a packed
    // colour of 4, which add up to the stride of 20.
    const struct {
        VertexAttributeFormat format;
        uint16_t offset;
    } attributes[3] = {{VertexAttributeFormat::Float2, 0},
                       {VertexAttributeFormat::Float2, 8},
                       {VertexAttributeFormat::UNorm8x4, 16}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p.vertexLayout.attributes[i].format, attributes[i].format) << i;
        EXPECT_EQ(p.vertexLayout.attributes[i].offset, attributes[i].offset) << i;
        EXPECT_EQ(p.vertexLayout.attributes[i].bufferIndex, 0) << i;
    }
    EXPECT_EQ(p.shaderHandle, ylImGui_renderer.shader);
    EXPECT_EQ(p.primitiveType, PrimitiveType::TriangleList);
    EXPECT_EQ(p.indexType, IndexType::UInt16);
    EXPECT_EQ(p.rasterizerState.cullMode, CullMode::None);
    EXPECT_EQ(p.depthStencilState.depthCompare, CompareFunc::Always);
    EXPECT_EQ(p.depthStencilState.depthWriteEnabled, 0);
    const ColorState& color = p.blendState.attachments[0];
    // The pipeline's colour format is that of the back buffer, here the sRGB one set above and not
    // the fixture's default.
    EXPECT_EQ(color.format, TexelFormat::BGRA32_sRGB);
    EXPECT_EQ(uint8_t(color.writeMask), 1 | 2 | 4) << "alpha is not written";
    EXPECT_EQ(color.blend.enabled, 1);
    EXPECT_EQ(color.blend.sourceRGB, BlendFactor::SourceAlpha);
    EXPECT_EQ(color.blend.destinationRGB, BlendFactor::OneMinusSourceAlpha);
    EXPECT_EQ(color.blend.sourceAlpha, BlendFactor::One);
    EXPECT_EQ(color.blend.destinationAlpha, BlendFactor::Zero);

    ASSERT_EQ(device.textures.size(), 1u);
    const TextureDesc& font = device.textures[0].desc;
    unsigned char* pixels;
    int width, height;
    // Asks the same atlas for its pixels again, to compare size and content with what was
    // uploaded. The row pitch is four bytes per pixel.
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    EXPECT_EQ(font.format.width, uint32_t(width));
    EXPECT_EQ(font.format.height, uint32_t(height));
    EXPECT_EQ(font.format.rowPitch, uint32_t(width) * 4);
    EXPECT_EQ(font.format.mipCount, 1);
    EXPECT_EQ(font.format.texelFormat, TexelFormat::RGBA32_sRGB);
    EXPECT_EQ(font.format.type, TextureType::Texture2D);
    EXPECT_EQ(font.usage, DisplayBufferUsage::Immutable);
    EXPECT_EQ(font.minFilter, SamplerFilter::Nearest);
    EXPECT_EQ(font.magFilter, SamplerFilter::Nearest);
    EXPECT_EQ(font.wrapU, SamplerWrap(2));
    EXPECT_EQ(font.wrapV, SamplerWrap(2));
    EXPECT_EQ(font.wrapW, SamplerWrap(2));
    EXPECT_EQ(device.textures[0].content,
              std::vector<uint8_t>(pixels, pixels + size_t(width) * size_t(height) * 4));
    // ImGui puts TexID into the draw commands that use the font, so it has to lead back to the
    // uploaded texture.
    EXPECT_EQ(imgui_textureHandleFromID(ImGui::GetIO().Fonts->TexID), device.textures[0].handle);
}

TEST_F(ImGuiRendererTest, TextureIdsCarryTheHandleInTheirLow32Bits) {
    TextureHandle handle{0x12345678};
    EXPECT_EQ(uintptr_t(imgui_textureIDFromHandle(handle)), uintptr_t(0x12345678));
    // Bits above the low 32 are set on purpose; the handle read back must not contain them.
    auto wide = reinterpret_cast<ImTextureID>(uintptr_t(0xABCD00000000ull) | 0x00020003u);
    EXPECT_EQ(imgui_textureHandleFromID(wide).value, 0x00020003u);
}

TEST_F(ImGuiRendererTest, SRGBFlagFollowsTheBackBufferFormat) {
    const struct {
        TexelFormat format;
        bool srgb;
    } cases[] = {{TexelFormat::RGBA32_sRGB, true},
                 {TexelFormat::RGBA32, false},
                 {TexelFormat::BGRA32_sRGB, true},
                 {TexelFormat::BGRA32, false}};
    // The flag is set when the renderer starts, so each format needs a full restart with a new
    // context.
    for (const auto& c : cases) {
        imgui_shutRender();
        ImGui::DestroyContext();
        device.setCaps(GraphicsPlumbingType::Metal, c.format);
        startRenderer();
        EXPECT_EQ((ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_IsSRGB) != 0, c.srgb) << int(c.format);
    }
}

TEST_F(ImGuiRendererTest, ShaderDescriptionPerDeviceKind) {
    // The value 3 is a kind that is neither Metal nor Null, which leads to a description without
    // shader code.
    for (GraphicsPlumbingType type :
         {GraphicsPlumbingType::Metal, GraphicsPlumbingType::Null, GraphicsPlumbingType(3)}) {
        imgui_shutRender();
        ImGui::DestroyContext();
        device.clearRecords();
        device.setCaps(type, TexelFormat::BGRA32);
        startRenderer();
        ASSERT_EQ(device.shaders.size(), 1u);
        const auto& shader = device.shaders[0];
        ASSERT_EQ(shader.attributeNames,
                  (std::vector<std::string>{"vertex_position", "vertex_texcoord0", "vertex_color"}));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(shader.desc.attributes[i].semantic, VertexAttributeSemantic::TextureCoord);
            // The three attributes share one semantic and differ only in the index, so the index
            // has to match the position in the vertex layout.
            EXPECT_EQ(shader.desc.attributes[i].semanticIndex, i);
        }
        const ShaderStageDesc& vs = shader.desc.stages[int(ShaderStageIndex::Vertex)];
        const ShaderStageDesc& fs = shader.desc.stages[int(ShaderStageIndex::Fragment)];
        EXPECT_EQ(shader.stages[0].entryPoint, "vertexMain");
        EXPECT_EQ(shader.stages[1].entryPoint, "fragmentMain");
        ASSERT_EQ(vs.numUniformBlocks, 1);
        // One 4 x 4 matrix of floats, 16 times 4 bytes, the same size as in the implApplyUniforms
        // calls below.
        EXPECT_EQ(vs.uniformBlocks[0].size, 64);
        EXPECT_EQ(vs.uniformBlocks[0].bindingSlot, 0);
        EXPECT_STREQ(vs.uniformBlocks[0].elementNames[0], "c_projectionMatrix");
        ASSERT_EQ(fs.numSamplers, 1);
        EXPECT_STREQ(fs.samplers[0].name, "textureMap");
        EXPECT_EQ(fs.samplers[0].type, TextureType::Texture2D);
        for (int stage = 0; stage < 2; ++stage) {
            const auto& copy = shader.stages[stage];
            if (type == GraphicsPlumbingType::Metal) {
                std::string container(copy.bytecode.begin(), copy.bytecode.end());
                // rfind with position 0 can match only at the start, so this checks the prefix
                // without comparing the rest of the container.
                EXPECT_EQ(container.rfind(stage == 0 ? "GLSLLIB 1\n@vertex vertexMain\n"
                                                     : "GLSLLIB 1\n@fragment fragmentMain\n",
                                          0),
                          0u);
                EXPECT_EQ(copy.sourceCode.rfind("#version 450", 0), 0u);
            } else if (type == GraphicsPlumbingType::Null) {
                // Null still gets its code pointers, only with empty contents, while the last kind
                // gets no pointers at all. The two have to stay distinct.
                EXPECT_TRUE(copy.hasBytecode && copy.hasSourceCode) << "empty texts";
                EXPECT_TRUE(copy.bytecode.empty() && copy.sourceCode.empty());
            } else {
                EXPECT_FALSE(copy.hasBytecode || copy.hasSourceCode) << "no code";
            }
        }
    }
}

TEST_F(ImGuiRendererTest, ShutDestroysFontTextureBuffersPipelineShaderInOrder) {
    std::string texture = handleText(ylImGui_renderer.fontTexture.value);
    std::string shader = handleText(ylImGui_renderer.shader.value);
    // Built before the shutdown, while the renderer still holds its handles.
    std::vector<std::string> expected = {"implDestroyTexture " + texture,
                                         "implDestroyBuffers 2 " + vb() + " " + ib(),
                                         "implDestroyPipeline " + pipeline(), "implDestroyShader " + shader};
    imgui_shutRender();
    // Compares the whole call list, so a resource destroyed twice or an extra call fails as well
    // as a wrong order.
    EXPECT_EQ(device.calls, expected);
    EXPECT_EQ(ylImGui_renderer.graphics, nullptr);
}

TEST_F(ImGuiRendererTest, AFrameAppendsRoundedListsAndBindsOncePerTexture) {
    Frame frame(
        {{30,
          3,
          {command({0, 0, 320, 240}, 3), command({0, 0, 100, 100}, 0), command({10, 20, 30, 40}, 0)}}});
    // Elements on both drawing commands; the empty one in the middle draws nothing.
    frame.lists[0]->CmdBuffer[1].ElemCount = 0;
    // The third command now draws from index 3, because the first used three and the empty one
    // none. The index buffer grows to six to match.
    frame.lists[0]->CmdBuffer[2].ElemCount = 3;
    frame.lists[0]->IdxBuffer.resize(6);
    EXPECT_EQ(imgui_renderDrawData(&frame.data), 1);
    // Sizes are rounded up to a multiple of 16: 30 vertices take 600 bytes and become 608, 6
    // indices take 12 and become 16. The empty command sets no scissor, and the last one keeps the
    // texture, so there is a single bind. Its clip from (10, 20) to (30, 40) becomes an origin and
    // a size of 20 by 20.
    std::vector<std::string> expected = {
        "beginPass 0xffffffff 320 240",
        "setDebugMarker IMGUI",
        "implAppendBuffer " + vb() + " 608",
        "implAppendBuffer " + ib() + " 16",
        "setViewport 0 0 320 240",
        "setScissor 0 0 320 240",
        "applyPipelineState " + pipeline(),
        "implApplyUniforms 0 0 64",
        "setScissor 0 0 320 240",
        "bindResources v0=" + vb() + "@0 i=" + ib() + "@0 fs0=0x60001",
        "implDraw 0 3 1",
        "setScissor 10 20 20 20",
        "implDraw 3 3 1",
        "setDebugMarker (null)",
        "endPass",
    };
    EXPECT_EQ(device.calls, expected);
    ASSERT_EQ(device.passes.size(), 1u);
    // Loading each target keeps what was drawn before, so the UI goes on top of the picture
    // instead of clearing it.
    for (const auto& entry : device.passes[0].color) {
        EXPECT_EQ(entry.action, RenderTargetAction::Load);
    }
    EXPECT_EQ(device.passes[0].depthAction, RenderTargetAction::Load);
    EXPECT_EQ(device.passes[0].stencilAction, RenderTargetAction::Load);
    ASSERT_EQ(device.appends.size(), 2u);
    // Compares the 600 bytes of real vertices and leaves out the 8 of padding.
    EXPECT_EQ(0, memcmp(device.appends[0].bytes.data(), frame.lists[0]->VtxBuffer.Data, 600));
}

TEST_F(ImGuiRendererTest, EachListBindsItsOwnBlockAndATextureChangeRebinds) {
    Frame frame({{4, 6, {command({0, 0, 320, 240}, 6, 0x60001)}},
                 {8, 3, {command({0, 0, 320, 240}, 3, 0x60001), command({0, 0, 320, 240}, 3, 0x60002)}}});
    // The second list's two commands draw six indices together, more than the three it was built
    // with.
    frame.lists[1]->IdxBuffer.resize(6);
    imgui_renderDrawData(&frame.data);
    std::vector<std::string> binds = device.callsStartingWith("bindResources");
    std::vector<std::string> expected = {
        "bindResources v0=" + vb() + "@0 i=" + ib() + "@0 fs0=0x60001",
        // 4 vertices take 80 bytes, 6 indices 12 rounded to 16.
        "bindResources v0=" + vb() + "@80 i=" + ib() + "@16 fs0=0x60001",
        "bindResources v0=" + vb() + "@80 i=" + ib() + "@16 fs0=0x60002",
    };
    EXPECT_EQ(binds, expected);
    // Index offsets start again at 0 for the second list, since its place in the shared buffer is
    // already in the bind offset of 16.
    EXPECT_EQ(device.callsStartingWith("implDraw"),
              (std::vector<std::string>{"implDraw 0 6 1", "implDraw 0 3 1", "implDraw 3 3 1"}));
    EXPECT_EQ(device.callsStartingWith("applyPipelineState").size(), 1u) << "state set once per frame";
}

TEST_F(ImGuiRendererTest, ClipRectanglesBecomeClampedScissors) {
    // Clips are moved by the display position, scaled, cut to whole pixels and limited to 0 to
    // 16384, and the size is taken after that. So 20000 from x = 100 gives a width of 16384 - 100
    // = 16284, and 10.7 to 30.9 gives 10 with width 30 - 10 = 20. At scale 2, 10 to 25 becomes 20
    // to 50, a height of 30. With the display at (100, 50), the corner (110, 70) becomes (10, 20).
    // The last three have no width, no height and a negative width.
    const struct {
        ImVec2 pos;
        ImVec2 scale;
        ImVec4 clip;
        const char* scissor; // null: skipped
    } cases[] = {
        {{0, 0}, {1, 1}, {-10, -5, 50, 60}, "setScissor 0 0 50 60"},
        {{0, 0}, {1, 1}, {100, 200, 20000, 30000}, "setScissor 100 200 16284 16184"},
        {{0, 0}, {1, 1}, {10.7f, 20.2f, 30.9f, 40.5f}, "setScissor 10 20 20 20"},
        {{0, 0}, {2, 2}, {10, 10, 20, 25}, "setScissor 20 20 20 30"},
        {{100, 50}, {1, 1}, {110, 70, 130, 90}, "setScissor 10 20 20 20"},
        {{0, 0}, {1, 1}, {5, 5, 5, 50}, nullptr},
        {{0, 0}, {1, 1}, {5, 50, 60, 50}, nullptr},
        {{0, 0}, {1, 1}, {60, 5, 50, 50}, nullptr},
    };
    for (const auto& c : cases) {
        device.clearRecords();
        Frame frame({{3, 3, {command(c.clip, 3)}}}, c.pos, ImVec2(320, 240), c.scale);
        imgui_renderDrawData(&frame.data);
        std::vector<std::string> scissors = device.callsStartingWith("setScissor");
        ASSERT_GE(scissors.size(), 1u);
        if (c.scissor) {
            // The first scissor belongs to the state set-up and covers the whole frame; the second
            // is the command's own.
            ASSERT_EQ(scissors.size(), 2u) << c.scissor;
            EXPECT_EQ(scissors[1], c.scissor);
            EXPECT_EQ(device.callsStartingWith("implDraw").size(), 1u);
        } else {
            EXPECT_EQ(scissors.size(), 1u) << "only the full-frame scissor";
            EXPECT_TRUE(device.callsStartingWith("implDraw").empty());
        }
    }
}

TEST_F(ImGuiRendererTest, ASkippedCommandStillAdvancesTheIndexCounter) {
    Frame frame({{6, 9, {command({5, 5, 5, 50}, 6), command({0, 0, 64, 64}, 3)}}});
    imgui_renderDrawData(&frame.data);
    // The clip of the first command has no width, but its six indices are still counted, so the
    // second command starts at index 6.
    EXPECT_EQ(device.callsStartingWith("implDraw"), (std::vector<std::string>{"implDraw 6 3 1"}));
}

// A global, because ImDrawCallback is a plain function pointer and cannot carry a captured
// counter. The test sets it to 0 first, so repeated runs in one process agree.
int s_callbackCount = 0;
void countingCallback(const ImDrawList*, const ImDrawCmd*) {
    ++s_callbackCount;
}

TEST_F(ImGuiRendererTest, CallbacksBindAndSetTheStateAgainBeforeTheNextCommand) {
    s_callbackCount = 0;
    Frame frame({{3,
                  6,
                  {command({0, 0, 320, 240}, 3), callback(countingCallback), command({0, 0, 320, 240}, 3),
                   callback(ImDrawCallback_ResetRenderState), command({1, 2, 3, 4}, 0)}}});
    imgui_renderDrawData(&frame.data);
    EXPECT_EQ(s_callbackCount, 1);
    std::string bind = "bindResources v0=" + vb() + "@0 i=" + ib() + "@0 fs0=0x60001";
    // The state set-up, expected three times: at the start of the frame, after the user callback
    // and after the reset.
    std::vector<std::string> setup = {"setViewport 0 0 320 240", "setScissor 0 0 320 240",
                                      "applyPipelineState " + pipeline(), "implApplyUniforms 0 0 64"};
    std::vector<std::string> expected = {"beginPass 0xffffffff 320 240", "setDebugMarker IMGUI",
                                         "implAppendBuffer " + vb() + " 64",
                                         "implAppendBuffer " + ib() + " 16"};
    expected.insert(expected.end(), setup.begin(), setup.end());
    // The bind is repeated straight after a callback, while the four state calls wait for the next
    // command. The index offset goes on from 0 to 3, as the callback uses no indices.
    expected.insert(expected.end(), {"setScissor 0 0 320 240", bind, "implDraw 0 3 1", bind});
    expected.insert(expected.end(), setup.begin(), setup.end());
    expected.insert(expected.end(),
                    {"setScissor 0 0 320 240", "implDraw 3 3 1", "resetPipelineState 0", bind});
    // The empty command after the reset still finds the state to set again.
    expected.insert(expected.end(), setup.begin(), setup.end());
    expected.insert(expected.end(), {"setDebugMarker (null)", "endPass"});
    EXPECT_EQ(device.calls, expected);
}

TEST_F(ImGuiRendererTest, ProjectionMapsTheDisplayRectangleOntoClipSpace) {
    // The display starts at (10, 20), so its far corner is (650, 500).
    Frame frame({{3, 3, {command({0, 0, 1000, 1000}, 3)}}}, ImVec2(10, 20), ImVec2(640, 480));
    imgui_renderDrawData(&frame.data);
    ASSERT_EQ(device.uniforms.size(), 1u);
    ASSERT_EQ(device.uniforms[0].bytes.size(), 64u);
    float m[16];
    memcpy(m, device.uniforms[0].bytes.data(), 64);
    // The last column holds the offsets: -(10 + 650) / 640 = -1.03125 and (20 + 500) / 480 =
    // 1.0833334. The y scale is negative because ImGui's y runs downwards. A depth of 0 comes out
    // as 0.5.
    const float expected[16] = {2.0f / 640, 0, 0,    0, 0,         -2.0f / 480, 0,    0,
                                0,          0, 0.5f, 0, -1.03125f, 1.0833334f,  0.5f, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(m[i], expected[i]) << i;
    }
    // Column-major: the display's corners land on clip space's, top left at y = +1.
    auto clip = [&](float x, float y, int row) { return m[row] * x + m[4 + row] * y + m[12 + row]; };
    EXPECT_FLOAT_EQ(clip(10, 20, 0), -1.0f);
    EXPECT_FLOAT_EQ(clip(10, 20, 1), 1.0f);
    EXPECT_FLOAT_EQ(clip(650, 500, 0), 1.0f);
    EXPECT_FLOAT_EQ(clip(650, 500, 1), -1.0f);
}

TEST_F(ImGuiRendererTest, NothingToDrawTouchesNoDevice) {
    // Apart from the case without lists, each has a frame that comes to zero whole pixels on one
    // side: a height of 0.9 is cut to 0, and so is 320 * 0.001 = 0.32.
    const struct {
        ImVec2 size;
        ImVec2 scale;
        bool withList;
    } cases[] = {
        {{320, 240}, {1, 1}, false}, {{0, 240}, {1, 1}, true},        {{320, 0.9f}, {1, 1}, true},
        {{320, 240}, {0, 1}, true},  {{320, 240}, {0.001f, 1}, true},
    };
    for (const auto& c : cases) {
        device.clearRecords();
        std::vector<ListSpec> lists;
        if (c.withList) {
            lists.push_back({3, 3, {command({0, 0, 10, 10}, 3)}});
        }
        Frame frame(lists, ImVec2(0, 0), c.size, c.scale);
        EXPECT_EQ(imgui_renderDrawData(&frame.data), 0);
        // front() is evaluated only when the check fails, and then the list has an element.
        EXPECT_TRUE(device.calls.empty()) << device.calls.front();
    }
}

TEST_F(ImGuiRendererTest, ListsBeyondTheBuffersAreSkippedWithOneWarning) {
    RecordingSlot log(0, YL_LOG_WARNING);
    // 60,000 vertices fill most of the 65,536; the next 10,000 do not fit, nor
    // does a list of 196,608 indices after the first's; the last small one does.
    Frame frame({{60000, 3, {command({0, 0, 320, 240}, 3)}},
                 {10000, 3, {command({0, 0, 320, 240}, 3)}},
                 {3, 196608, {command({0, 0, 320, 240}, 3)}},
                 {100, 6, {command({0, 0, 320, 240}, 6)}}});
    // The frame still counts as drawn although two of its lists were left out.
    EXPECT_EQ(imgui_renderDrawData(&frame.data), 1);
    // 60,000 vertices of 20 bytes are 1,200,000. A list goes in whole or not at all: the third
    // would fit with its 3 vertices, but its indices do not, so neither part is appended. The last
    // needs 2000 bytes of vertices and 12 of indices, rounded to 16.
    std::vector<std::string> expectedAppends = {
        "implAppendBuffer " + vb() + " 1200000", "implAppendBuffer " + ib() + " 16",
        "implAppendBuffer " + vb() + " 2000", "implAppendBuffer " + ib() + " 16"};
    EXPECT_EQ(device.callsStartingWith("implAppendBuffer"), expectedAppends);
    EXPECT_EQ(device.callsStartingWith("implDraw"),
              (std::vector<std::string>{"implDraw 0 3 1", "implDraw 0 6 1"}));
    std::vector<std::string> messages = log.recorder.messages();
    // Two lists were skipped, yet there is a single message.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("ImGui"), std::string::npos);

    // Exactly full still draws.
    device.clearRecords();
    // Both sizes equal the capacity, so the limit check has to accept equality. The warning count
    // below staying at 1 shows that nothing was skipped.
    Frame full({{65536, 196608, {command({0, 0, 320, 240}, 3)}}});
    imgui_renderDrawData(&full.data);
    EXPECT_EQ(device.callsStartingWith("implDraw").size(), 1u);
    EXPECT_EQ(log.recorder.messages().size(), 1u);
}

using ImGuiRendererDeathTest = RendererTest;

// Uses RendererTest itself, whose set-up leaves the start to the test; ImGuiRendererTest would
// already have started the renderer.
TEST_F(ImGuiRendererDeathTest, AShaderThatIsNotReadyIsFatal) {
    // Set before the start, so the shader is in the failed state when the renderer checks it.
    device.setState(GraphicsResourceType::Shader, GraphicsResourceState::Failed);
    EXPECT_FATAL(startRenderer(), "Failed to load ImGui shader");
}

} // namespace
