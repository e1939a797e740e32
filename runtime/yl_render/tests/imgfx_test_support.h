// The renderer over the recording device, and the recorded frame as text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_support/recording_device.h"
#include "yl_render/imgfx.h"

namespace imgfxtest {

using namespace yorla;
using rendertest::handleText;
using rendertest::RecordingDevice;

// What the recording device hands out to a fresh renderer, in creation
// order: the vertex buffer, the default texture, the shader, and the default
// pipeline's five device pipelines (points, lines, line strip, triangles,
// triangle strip).
constexpr uint32_t k_vertexBuffer = 0x10001;
constexpr uint32_t k_defaultTexture = 0x60001;
constexpr uint32_t k_shader = 0x50001;
constexpr uint32_t k_points = 0x30001;
constexpr uint32_t k_lines = 0x30002;
constexpr uint32_t k_lineStrip = 0x30003;
constexpr uint32_t k_triangles = 0x30004;
constexpr uint32_t k_triangleStrip = 0x30005;

// A texture handle the device never made; the renderer only passes it on.
constexpr TextureHandle k_texA{0x6000A};
constexpr TextureHandle k_texB{0x6000B};

inline IMGfxDesc smallDesc(int maxVertices = 64, int maxCommands = 16) {
    IMGfxDesc desc;
    desc.maxVertices = maxVertices;
    desc.maxCommands = maxCommands;
    desc.maxPipelines = 4;
    desc.depthFormat = TexelFormat::None;
    return desc;
}

// "Draw p30004 t60001 v0+6 u0 f0+0", "Viewport 0 20 40 16364 1",
// "Scissor ...", "Marker text", "Callback".
inline std::string commandText(const IMCommand& c) {
    auto hex = [](uint32_t v) { return handleText(v).substr(2); };
    auto rect = [](const char* name, const IMRectCommand& r) {
        return std::string(name) + " " + std::to_string(r.x) + " " + std::to_string(r.y) + " " +
               std::to_string(r.width) + " " + std::to_string(r.height) + " " + std::to_string(int(r.flag));
    };
    switch (c.kind) {
        case IMCommandKind::Draw:
            return "Draw p" + hex(c.draw.pipeline) + " t" + hex(c.draw.texture) + " v" +
                   std::to_string(c.draw.firstVertex) + "+" + std::to_string(c.draw.vertexCount) + " u" +
                   std::to_string(c.draw.vertexUniform) + " f" + std::to_string(c.draw.firstFragmentUniform) +
                   "+" + std::to_string(c.draw.numFragmentUniforms);
        case IMCommandKind::Viewport:
            return rect("Viewport", c.rect);
        case IMCommandKind::Scissor:
            return rect("Scissor", c.rect);
        case IMCommandKind::Marker:
            return std::string("Marker ") + c.marker;
        case IMCommandKind::Callback:
            return "Callback";
    }
    return "kind " + std::to_string(int(c.kind));
}

inline std::vector<std::string> commandList(const IMGfx& gfx) {
    std::vector<std::string> out;
    for (int i = 0; i < gfx.numCommands; ++i) {
        out.push_back(commandText(gfx.commands[i]));
    }
    return out;
}

// The x of every stored vertex: the tests give each vertex its own x.
inline std::vector<float> storedX(const IMGfx& gfx) {
    std::vector<float> out;
    for (int i = 0; i < gfx.numVertices; ++i) {
        out.push_back(gfx.vertexArray[i].x);
    }
    return out;
}

// Vertices with x = first, first + 1, ...
inline void emit(IMGfx& gfx, int count, float first = 0.0f) {
    for (int i = 0; i < count; ++i) {
        gfx.vertex(first + float(i), 0.0f, 0.0f, 0.0f, 0.0f, 0xFFFFFFFF);
    }
}

inline void block(IMGfx& gfx, IMPrimitiveType type, int count, float first = 0.0f) {
    gfx.begin(type);
    emit(gfx, count, first);
    gfx.end();
}

class IMGfxTest : public ::testing::Test {
protected:
    void start(const IMGfxDesc& desc = smallDesc()) {
        gfx.init(desc, &device);
        mark = device.calls.size();
    }
    void TearDown() override {
        if (gfx.device) {
            gfx.shutdown();
        }
    }
    std::vector<std::string> callsSinceStart() const { return device.callsSince(mark); }

    RecordingDevice device;
    IMGfx gfx;
    size_t mark = 0;
};

} // namespace imgfxtest
