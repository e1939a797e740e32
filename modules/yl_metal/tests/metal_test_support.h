// A headless back end for the tests: a device over EGL, a view standing for
// the window, the back end initialised over them, log entries recorded, and
// small shaders, pipelines and read-back helpers.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "log_test_support.h"
#include "metal/mtl.h"
#include "yl_graphics/pipeline_desc.h"
#include "yl_graphics/shader_desc.h"
#include "yl_graphics/window_flags.h"
#include "yl_metal/metalbackend.h"
#include "yl_metal/metalbackend_internal.h"

namespace metaltest {

using Rgba = std::array<uint8_t, 4>;

// Position (x, y) at attribute 0; colour from fragment uniform slot 0.
inline const char* const k_solidShader = R"(GLSLLIB 1
@vertex vmain
#version 450
layout(location = 0) in vec2 position;
void main() { gl_Position = vec4(position, 0.5, 1.0); }
@fragment fmain
#version 450
layout(std140, binding = 8) uniform Params { vec4 color; };
layout(location = 0) out vec4 outColor;
void main() { outColor = color; }
)";

// Position (x, y) and texture coordinate (u, v); fragment texture 0.
inline const char* const k_texturedShader = R"(GLSLLIB 1
@vertex vmain
#version 450
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 0) out vec2 vuv;
void main() { vuv = uv; gl_Position = vec4(position, 0.5, 1.0); }
@fragment fmain
#version 450
layout(binding = 0) uniform sampler2D tex;
layout(location = 0) in vec2 vuv;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(tex, vuv); }
)";

// Uploaded as raw bytes, so the two floats must stay packed in this order: 8 bytes a vertex,
// matching the single Float2 attribute of solidPipelineDesc.
struct Vertex2 {
    float x, y;
};
// Position first, then texture coordinate, 16 bytes a vertex, in the order of the textured
// shader's locations 0 and 1.
struct TexVertex {
    float x, y, u, v;
};

// Gives each test its own device, view and initialised back end, so no resource carries over from
// one test to the next. Tests call the back end directly and look at results through state(),
// textureObject() and readRgba().
class MetalTest : public ::testing::Test {
protected:
    static constexpr int k_size = 16;

    void SetUp() override {
        std::string error;
        m_device = mtl::createHeadlessDevice({}, &error);
        // A fatal failure here leaves SetUp and keeps the test body from running; the message
        // carries the reason the device gave.
        ASSERT_TRUE(m_device) << "no headless OpenGL 4.5 core context: " << error;
        s_view = mtl::View::make(m_device.get(), mtl::PixelFormat::BGRA8Unorm,
                                 mtl::PixelFormat::Depth32Float_Stencil8, k_size, k_size);
        m_desc.colorFormat = yorla::TexelFormat::Undefined;
        m_desc.depthFormat = yorla::TexelFormat::Undefined;
        m_desc.samples = 1;
        m_desc.device = m_device.get();
        // Both callbacks capture nothing and reach the view through the static member, so the view
        // must be set before either of them runs.
        m_desc.currentRenderPassDescriptor = [] {
            return static_cast<void*>(s_view->currentRenderPassDescriptor());
        };
        m_desc.currentDrawable = [] { return static_cast<void*>(s_view->currentDrawable()); };
        m_config = smallConfig();
        // The configuration holds pointers to fixture members, which therefore have to stay in
        // place while the back end uses them. A test may pass the same m_config to init again
        // after a shutdown.
        m_config.graphicsDesc = &m_desc;
        m_config.windowFlags = &m_flags;
        m_backEnd.init(m_config);
    }

    void TearDown() override {
        // The order matters: the back end goes while its device and view still exist, then the
        // view, then the device it was made from.
        m_backEnd.shutdown();
        s_view = nullptr;
        m_device = nullptr;
    }

    // Small capacities that the tests must fit into. The frames test, for instance, uses three
    // textures and three render buffers at once out of four each.
    static yorla::GraphicsConfig smallConfig() {
        yorla::GraphicsConfig config;
        config.numBuffers = 4;
        config.numContexts = 1;
        config.numPipelines = 4;
        config.numRenderBuffers = 4;
        config.numShaders = 4;
        config.numTextures = 4;
        config.numSamplerStates = 4;
        config.uniformBufferSize = 65536;
        return config;
    }

    yorla::ShaderHandle shader(const char* library, const char* vertexEntry = "vmain",
                               const char* fragmentEntry = "fmain") {
        yorla::ShaderDesc desc{};
        // Both stages receive the same library text; the entry point names pick the vertex and the
        // fragment part out of it. Stage 0 is the vertex stage and stage 1 the fragment stage.
        desc.vertexShader(library, strlen(library));
        desc.fragmentShader(library, strlen(library));
        desc.stages[0].entryPoint = vertexEntry;
        desc.stages[1].entryPoint = fragmentEntry;
        return m_backEnd.implCreateShader(desc);
    }

    yorla::PipelineDesc solidPipelineDesc(yorla::ShaderHandle shaderHandle, yorla::TexelFormat color) {
        yorla::PipelineDesc desc;
        // Culling and depth writes are off and the depth test lets everything through, so neither
        // winding nor depth can hide a triangle. The colour format has to match the target being
        // drawn to.
        desc.attribute(yorla::VertexAttributeFormat::Float2)
            .shader(shaderHandle)
            .primitive(yorla::PrimitiveType::TriangleList)
            .cullMode(yorla::CullMode::None)
            .depthCompare(yorla::CompareFunc::Always)
            .depthWriteEnabled(false)
            .blendFormat(color, yorla::TexelFormat::None);
        return desc;
    }

    yorla::GraphicsResourceState state(yorla::GraphicsResourceType type, uint32_t handle) {
        yorla::GraphicsResourceState s;
        m_backEnd.queryResourceStates(type, &handle, 4, &s);
        return s;
    }

    // The texture copy a shader samples now.
    mtl::Texture* textureObject(yorla::TextureHandle handle) {
        yorla::YlMetalTexture& record = m_backEnd.pools.at<yorla::GraphicsResourceType::Texture>(handle);
        // Two steps: the pool record names one object per slot, and activeSlot chooses the one
        // that the object table then turns into a layer texture.
        return static_cast<mtl::Texture*>(m_backEnd.objects.get(record.objects[record.common.activeSlot]));
    }

    // Reads level 0 of one slice and returns it as RGBA whatever the byte order. It assumes four
    // bytes a pixel: a 16 by 16 texture takes 1024 bytes in rows of 64.
    static std::vector<Rgba> readRgba(mtl::Texture* texture, uint32_t slice = 0) {
        uint32_t w = uint32_t(texture->width()), h = uint32_t(texture->height());
        std::vector<uint8_t> bytes(size_t(w) * h * 4);
        texture->getBytes(bytes.data(), w * 4, w * h * 4, mtl::Region::make2D(0, 0, w, h), 0, slice);
        std::vector<Rgba> out(size_t(w) * h);
        bool bgra = texture->pixelFormat() == mtl::PixelFormat::BGRA8Unorm;
        for (size_t i = 0; i < out.size(); ++i) {
            const uint8_t* p = &bytes[i * 4];
            // BGRA stores blue first, so red is taken from byte 2 and blue from byte 0.
            out[i] = bgra ? Rgba{p[2], p[1], p[0], p[3]} : Rgba{p[0], p[1], p[2], p[3]};
        }
        return out;
    }

    inline static mtl::Ref<mtl::View> s_view;
    mtl::Ref<mtl::Device> m_device;
    yorla::GraphicsDesc m_desc{};
    yorla::WindowFlags m_flags;
    yorla::GraphicsConfig m_config;
    yorla::MetalBackEnd m_backEnd;
};

} // namespace metaltest
