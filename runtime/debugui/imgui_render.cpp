/*
 * Draws ImGui's output into the back buffer through the engine's graphics device. imgui_initRender
 * creates two stream buffers, the shader, the pipeline and the font texture once and keeps them in
 * ylImGui_renderer. For each frame imgui_renderDrawData appends the geometry of each draw list
 * that fits to those buffers and issues one draw per visible command, inside a pass that keeps
 * what is already on screen. Textures travel through ImGui as handle values stored in ImTextureID.
 * imgui_initRender needs a current ImGui context, and imgui_shutRender releases what it made.
 */
#include "debugui/imgui_render.h"

#include <cmath>
#include <cstring>

#include "debugui/builtin_shader_imgui.h"
#include "yl_graphics/binding_set.h"
#include "yl_graphics/builtin_shader.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_graphics/pipeline_desc.h"
#include "yl_graphics/shader_desc.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"

namespace yorla {

// Appended vertices are copied raw, so ImDrawVert must keep the layout of two floats, two floats
// and a packed colour that the pipeline describes.
static_assert(sizeof(ImDrawVert) == 20 && offsetof(ImDrawVert, uv) == 8 && offsetof(ImDrawVert, col) == 16);
// The pipeline reads UInt16 indices; an ImGui built with 32-bit ones must not compile here.
static_assert(sizeof(ImDrawIdx) == 2);

// A null `graphics` means the renderer is not started; imgui_shutRender tests for it.
ImGuiRenderer ylImGui_renderer;

namespace {

// Upper limit in framebuffer pixels for the right and bottom edges of a command's scissor
// rectangle.
constexpr float k_maxScissor = 16384.0f;

// Example: 3 vertices of 20 bytes make 60 and become 64; 3 indices of 2 bytes make 6 and become
// 16. A multiple of 16 stays as it is.
uint32_t roundUp16(uint64_t bytes) {
    return uint32_t((bytes + 15) & ~uint64_t(15));
}

// Viewport and scissor over the framebuffer, the pipeline and the projection
// of ImGui's display rectangle onto clip space.
void setupRenderState(GraphicsPlumbing* device, const ImDrawData& data, int width, int height) {
    device->setViewport(Viewport{0, 0, width, height});
    device->setScissor(0, 0, width, height);
    device->applyPipelineState(ylImGui_renderer.pipeline);
    float l = data.DisplayPos.x;
    float t = data.DisplayPos.y;
    float w = data.DisplaySize.x;
    float h = data.DisplaySize.y;
    // Four values per column, with the translation in the last one. With l = 0 and w = 800, x = 0
    // goes to -1 and x = 800 to 1; y is flipped, so the top edge t goes to 1 and t + h to -1. A z
    // of 0 lands at 0.5. The caller has already turned away empty sizes, so w and h are not zero.
    const float projection[16] = {
        2.0f / w,
        0,
        0,
        0, //
        0,
        -2.0f / h,
        0,
        0, //
        0,
        0,
        0.5f,
        0, //
        -(2 * l + w) / w,
        (2 * t + h) / h,
        0.5f,
        1,
    };
    // Slot 0 and the 64 bytes must match the one-matrix uniform block declared in
    // imgui_shaderDesc.
    device->implApplyUniforms(ShaderStageIndex::Vertex, 0, projection, sizeof(projection));
}

} // namespace

ShaderDesc imgui_shaderDesc(GraphicsPlumbingType type) {
    ShaderDesc desc{};
    // The order here, position, texture coordinate, colour, is the order in which imgui_initRender
    // adds the pipeline's attributes; change both together.
    desc.attribute("vertex_position", VertexAttributeSemantic::TextureCoord, 0)
        .attribute("vertex_texcoord0", VertexAttributeSemantic::TextureCoord, 1)
        .attribute("vertex_color", VertexAttributeSemantic::TextureCoord, 2);
    UniformBlock block{};
    block.addUniform(UniformType::Matrix4x4, 1, 0, "c_projectionMatrix");
    block.bindingSlot = 0;
    desc.vertexUniformBlock(block);
    desc.fragmentSampler("textureMap", TextureType::Texture2D);
    desc.stages[int(ShaderStageIndex::Vertex)].entryPoint = "vertexMain";
    desc.stages[int(ShaderStageIndex::Fragment)].entryPoint = "fragmentMain";
    builtinShader_setCode(
        desc, type,
        builtinShader_code(k_shader_applea9_imgui_vs_bytecode, k_shader_applea9_imgui_vs_source_code,
                           k_shader_applea9_imgui_fs_bytecode, k_shader_applea9_imgui_fs_source_code));
    return desc;
}

// The ID is the handle's number widened to pointer size, not an address, so it must not be
// dereferenced.
ImTextureID imgui_textureIDFromHandle(TextureHandle handle) {
    return reinterpret_cast<ImTextureID>(uintptr_t(handle.value));
}

// Undoes imgui_textureIDFromHandle. Textures a program passes to ImGui must be made with that
// function, because each command's ID is read back this way.
TextureHandle imgui_textureHandleFromID(ImTextureID id) {
    return TextureHandle{uint32_t(reinterpret_cast<uintptr_t>(id))};
}

int imgui_initRender(GraphicsPlumbing* graphics) {
    ImGuiRenderer& r = ylImGui_renderer;
    r.graphics = graphics;

    // Both start without contents; imgui_renderDrawData appends to them. Their sizes are the
    // limits it checks each draw list against.
    const BufferDesc buffers[2] = {
        BufferDesc(DisplayBufferType::Vertex, DisplayBufferUsage::Stream, k_imguiVertexBufferSize, nullptr,
                   sizeof(ImDrawVert)),
        BufferDesc(DisplayBufferType::Index, DisplayBufferUsage::Stream, k_imguiIndexBufferSize, nullptr,
                   sizeof(ImDrawIdx)),
    };
    BufferHandle handles[2];
    graphics->implCreateBuffers(buffers, 2, handles);
    r.vertexBuffer = handles[0];
    r.indexBuffer = handles[1];

    const DisplayCaps* caps = graphics->getCaps();
    r.shader = graphics->implCreateShader(imgui_shaderDesc(caps->plumbingType));
    GraphicsResourceState state;
    // Creating the shader yields just a handle, so its state is asked for to learn whether it
    // loaded, before the pipeline is built on it.
    graphics->queryResourceStates(GraphicsResourceType::Shader, &r.shader, sizeof(r.shader), &state);
    if (state != GraphicsResourceState::Ready) {
        ylErr_callFatalHandler("", 0, "Failed to load ImGui shader");
    }

    // Culling is off and depth neither rejects nor records anything, so draw order alone decides
    // what is on top. Colours blend by source alpha, and the mask leaves out alpha, so the back
    // buffer keeps the alpha it had.
    PipelineDesc pipeline;
    pipeline.attribute(VertexAttributeFormat::Float2, offsetof(ImDrawVert, pos), 0)
        .attribute(VertexAttributeFormat::Float2, offsetof(ImDrawVert, uv), 0)
        .attribute(VertexAttributeFormat::UNorm8x4, offsetof(ImDrawVert, col), 0)
        .shader(r.shader)
        .primitive(PrimitiveType::TriangleList)
        .index(IndexType::UInt16)
        .cullMode(CullMode::None)
        .depthCompare(CompareFunc::Always)
        .depthWriteEnabled(false)
        .blendRGB(BlendFactor::SourceAlpha, BlendFactor::OneMinusSourceAlpha)
        .colorWriteMask(
            ColorMask(uint8_t(ColorMask::Red) | uint8_t(ColorMask::Green) | uint8_t(ColorMask::Blue)));
    pipeline.vertexLayout.buffers[0].stride = sizeof(ImDrawVert);
    // Taken from the device, since the pipeline draws into the back buffer.
    pipeline.blendState.attachments[0].format = caps->backBufferColorFormat;
    r.pipeline = graphics->implCreatePipeline(pipeline);

    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // Builds the font atlas if needed. The pixels belong to ImGui and are not freed here.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    TextureFormat shape =
        TextureFormat::from2D(uint32_t(width), uint32_t(height), TexelFormat::RGBA32_sRGB, 1);
    // Four bytes per texel, so an atlas 512 wide has rows of 2048 bytes.
    shape.rowPitch = uint32_t(width) * 4;
    TextureDesc texture(pixels, size_t(width) * size_t(height) * 4, shape, DisplayBufferUsage::Immutable);
    texture.filter(SamplerFilter::Nearest, SamplerFilter::Nearest).wrap(SamplerWrap::Clamp);
    texture.label = "";
    r.fontTexture = graphics->implCreateTexture(texture);
    // ImGui puts this ID in the commands that use the font atlas, and imgui_renderDrawData turns
    // it back into the handle to bind.
    io.Fonts->SetTexID(imgui_textureIDFromHandle(r.fontTexture));

    TexelFormat backBuffer = caps->backBufferColorFormat;
    // Formats other than these two are reported to programs as sRGB through ImGui's configuration
    // flags.
    if (backBuffer != TexelFormat::RGBA32 && backBuffer != TexelFormat::BGRA32) {
        io.ConfigFlags |= ImGuiConfigFlags_IsSRGB;
    }
    return 1;
}

// Returns 0 when there is nothing to draw and no pass was opened, otherwise 1, even if some lists
// were left out for lack of space.
int imgui_renderDrawData(ImDrawData* data) {
    GraphicsPlumbing* device = ylImGui_renderer.graphics;
    float fbWidth = std::floor(data->DisplaySize.x * data->FramebufferScale.x);
    float fbHeight = std::floor(data->DisplaySize.y * data->FramebufferScale.y);
    // Written so that a NaN size also counts as empty.
    if (!(fbWidth >= 1.0f && fbHeight >= 1.0f) || data->CmdListsCount <= 0) {
        return 0;
    }
    // Converting a float beyond int's range is undefined, so the size is capped first.
    int width = int(std::fmin(fbWidth, float(INT32_MAX / 2)));
    int height = int(std::fmin(fbHeight, float(INT32_MAX / 2)));

    RenderTargetCommand load{};
    // Load keeps the existing colour, depth and stencil, so the UI is laid over the picture drawn
    // before it.
    for (auto& entry : load.color) {
        entry.action = RenderTargetAction::Load;
    }
    load.depthAction = RenderTargetAction::Load;
    load.stencilAction = RenderTargetAction::Load;
    device->beginPass(k_backBufferHandle, load, width, height);
    device->setDebugMarker("IMGUI");

    BindingSet bindings;
    bindings.addVertexBuffer(ylImGui_renderer.vertexBuffer, 0);
    bindings.indexBuffer = ylImGui_renderer.indexBuffer;
    // Reserves fragment texture slot 0 with an empty handle; the real texture is put there before
    // a draw.
    bindings.addFragmentTexture(TextureHandle{});

    ImVec2 origin = data->DisplayPos;
    ImVec2 scale = data->FramebufferScale;
    // The state is set by the first command that finds this true, and again after each callback,
    // which may have changed it.
    bool setupNeeded = true;
    uint64_t vertexBytesUsed = 0;
    uint64_t indexBytesUsed = 0;
    bool warned = false;
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        uint32_t vertexBytes = roundUp16(uint64_t(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        uint32_t indexBytes = roundUp16(uint64_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        // Tested before anything is appended, so a list is drawn whole or not at all. The loop
        // goes on, as a smaller list later may still fit.
        if (vertexBytesUsed + vertexBytes > k_imguiVertexBufferSize ||
            indexBytesUsed + indexBytes > k_imguiIndexBufferSize) {
            if (!warned) {
                ylLog_formatTrace(0, YL_LOG_WARNING, nullptr, 0,
                                  "ImGui geometry beyond its buffers: %d of %d draw lists not drawn",
                                  data->CmdListsCount - n, data->CmdListsCount);
                warned = true;
            }
            continue;
        }
        vertexBytesUsed += vertexBytes;
        indexBytesUsed += indexBytes;
        // ImGui's blocks are padded to 16 bytes, so the rounded sizes stay inside them.
        bindings.vertexBufferOffsets[0] = uint32_t(
            device->implAppendBuffer(ylImGui_renderer.vertexBuffer, list->VtxBuffer.Data, vertexBytes));
        bindings.indexBufferOffset = uint32_t(
            device->implAppendBuffer(ylImGui_renderer.indexBuffer, list->IdxBuffer.Data, indexBytes));

        // Starts over for each list: its buffer offsets are new, so its first draw must bind even
        // if the texture is the one used last.
        TextureHandle bound{};
        bool anyBound = false;
        // Counts from the start of this list's own indices; the list's place in the shared buffer
        // is already in indexBufferOffset.
        uint32_t firstIndex = 0;
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (setupNeeded) {
                setupRenderState(device, *data, width, height);
                setupNeeded = false;
            }
            if (cmd.UserCallback) {
                // ImDrawCallback_ResetRenderState is a marker value and not a function, so it must
                // be compared and never called.
                if (cmd.UserCallback == ImDrawCallback_ResetRenderState) {
                    device->resetPipelineState(RenderPipelineResetMode::Default);
                } else {
                    cmd.UserCallback(list, &cmd);
                }
                // The callback may have bound other resources. Binding the list's set again also
                // keeps `bound` true to what the device has.
                device->bindResources(bindings);
                setupNeeded = true;
            } else if (cmd.ElemCount > 0) {
                // Moves the clip rectangle from ImGui's coordinates to framebuffer pixels. With
                // origin 0 and scale 2, a clip of (10, 20) to (110, 70) becomes (20, 40) to (220,
                // 140), a scissor of 200 by 100 at (20, 40).
                float left = (cmd.ClipRect.x - origin.x) * scale.x;
                float top = (cmd.ClipRect.y - origin.y) * scale.y;
                float right = (cmd.ClipRect.z - origin.x) * scale.x;
                float bottom = (cmd.ClipRect.w - origin.y) * scale.y;
                if (right > left && bottom > top) {
                    left = std::fmax(left, 0.0f);
                    top = std::fmax(top, 0.0f);
                    right = std::fmin(right, k_maxScissor);
                    bottom = std::fmin(bottom, k_maxScissor);
                    device->setScissor(int32_t(left), int32_t(top), int32_t(right - left),
                                       int32_t(bottom - top));
                    TextureHandle texture = imgui_textureHandleFromID(cmd.TextureId);
                    // Consecutive commands with one texture share a single bind.
                    if (!anyBound || texture != bound) {
                        bindings.textures[int(ShaderStageIndex::Fragment)].handles[0] = texture;
                        device->bindResources(bindings);
                        bound = texture;
                        anyBound = true;
                    }
                    device->implDraw(int32_t(firstIndex), int32_t(cmd.ElemCount), 1);
                }
            }
            // Advances for skipped commands too: their indices still occupy the buffer, and
            // leaving them out would shift each later draw onto the wrong triangles.
            firstIndex += cmd.ElemCount;
        }
    }

    device->setDebugMarker(nullptr);
    device->endPass();
    return 1;
}

void imgui_shutRender() {
    ImGuiRenderer& r = ylImGui_renderer;
    // Covers a renderer that was not started or is already shut down.
    if (!r.graphics) {
        return;
    }
    r.graphics->implDestroyTexture(r.fontTexture);
    const BufferHandle buffers[2] = {r.vertexBuffer, r.indexBuffer};
    r.graphics->implDestroyBuffers(buffers, 2);
    // The pipeline goes before the shader it was built from.
    r.graphics->implDestroyPipeline(r.pipeline);
    r.graphics->implDestroyShader(r.shader);
    // Clears the handles and the device pointer, so a second call returns early and a new
    // imgui_initRender starts from an empty record.
    r = ImGuiRenderer{};
}

} // namespace yorla
