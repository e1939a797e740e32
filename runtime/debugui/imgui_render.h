// Dear ImGui's draw lists through the engine's graphics device: one vertex
// and one index buffer filled by appends, one shader and pipeline, the font
// atlas texture, and a pass of its own over the back buffer per frame.
// Main thread only.
#pragma once

#include <cstdint>

#include <imgui.h>

#include "yl_graphics/display_caps.h"
#include "yl_graphics/gpu_handle.h"

namespace yorla {

class GraphicsPlumbing;
struct ShaderDesc;

struct ImGuiRenderer {
    PipelineHandle pipeline;
    ShaderHandle shader;
    GraphicsPlumbing* graphics; // null while not initialised
    TextureHandle fontTexture;
    BufferHandle vertexBuffer;
    BufferHandle indexBuffer;
};

extern ImGuiRenderer ylImGui_renderer;

inline constexpr uint32_t k_imguiVertexBufferSize = 1310720; // 65,536 vertices of 20 bytes
inline constexpr uint32_t k_imguiIndexBufferSize = 393216;   // 196,608 16-bit indices

// Creates the buffers, shader, pipeline and the current context's font
// texture on `graphics`; returns 1. A shader that is not ready is fatal
// ("Failed to load ImGui shader").
int imgui_initRender(GraphicsPlumbing* graphics);
// Draws the lists in a pass over the back buffer; 1 when something was
// submitted, 0 (and no device call) for no lists or a framebuffer under one
// pixel. A list whose geometry no longer fits the frame's buffers is not
// drawn (one warning per call).
int imgui_renderDrawData(ImDrawData* drawData);
// Font texture, both buffers, pipeline, shader; forgets the device.
void imgui_shutRender();

// The shader description for a device kind: the built-in code on Metal (9),
// empty texts on the null device (0), no code otherwise.
ShaderDesc imgui_shaderDesc(GraphicsPlumbingType type);

// An ImGui texture id is a texture handle's 32-bit value.
ImTextureID imgui_textureIDFromHandle(TextureHandle handle);
TextureHandle imgui_textureHandleFromID(ImTextureID id);

} // namespace yorla
