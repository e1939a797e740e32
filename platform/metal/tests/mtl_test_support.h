// Shared fixture and helpers of the layer's GPU tests: a headless device, a
// record of the layer's messages, small shaders and pixel read-back.
#pragma once

#include "metal/mtl.h"
#include "metal/mtl_textured.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace mtltest {

using Rgba = std::array<uint8_t, 4>;

inline constexpr Rgba k_black{0, 0, 0, 255};
inline constexpr Rgba k_red{255, 0, 0, 255};
inline constexpr Rgba k_green{0, 255, 0, 255};
inline constexpr Rgba k_blue{0, 0, 255, 255};
inline constexpr Rgba k_white{255, 255, 255, 255};

// Parameters print as their case name in test listings. A test file whose
// cases live in an unnamed namespace brings this in with `using`, so that
// argument-dependent lookup finds it there.
template <class T>
requires requires(const T& c) {
    c.name;
}
void PrintTo(const T& c, std::ostream* os) {
    *os << c.name;
}

// Names the instances of a parameterised test after their case's `name`.
struct CaseName {
    template <class P> std::string operator()(const ::testing::TestParamInfo<P>& info) const {
        return info.param.name;
    }
};

// Collects what the layer reports; a test names the messages it expects, and
// any other message fails it.
class MessageLog {
public:
    MessageLog();
    ~MessageLog();
    std::vector<std::string> take();
    // Removes the messages containing `text`; false when there is none.
    bool consume(const std::string& text);
    std::vector<std::string> remaining();

private:
    static void handle(YlPlatformLogLevel level, const char* text, void* user);
    std::mutex m_mutex;
    std::vector<std::string> m_messages;
};

// 8-bit RGBA pixels of a whole level; row 0 first.
struct Pixels {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bytes;
    Rgba at(uint32_t x, uint32_t y) const {
        const uint8_t* p = &bytes[(size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

Pixels readRgba8(mtl::Texture* texture, uint64_t level = 0, uint64_t slice = 0);

// Per-channel distance within `tolerance`.
::testing::AssertionResult near(const Rgba& actual, const Rgba& expected, int tolerance = 2);

// Sub-allocates uniform data for one command buffer, 16-byte aligned.
class UniformArena {
public:
    UniformArena(mtl::Device* device, uint64_t size = 64 * 1024);
    uint64_t push(const void* data, uint64_t size);
    template <class T> uint64_t push(const T& value) { return push(&value, sizeof value); }
    mtl::Buffer* buffer() const { return m_buffer.get(); }

private:
    mtl::Ref<mtl::Buffer> m_buffer;
    uint64_t m_used = 0;
};

struct Color {
    float r, g, b, a;
};

// Vertex layout of the solid shader: position (x, y, z) at buffer index 8.
struct SolidVertex {
    float x, y, z;
};

// A rectangle in clip space as a 4-vertex triangle strip: top-left,
// top-right, bottom-left, bottom-right.
std::array<SolidVertex, 4> rect(float left, float top, float right, float bottom, float z = 0.5f);

extern const char* const k_solidLibrary; // "solidVertex", "solidFragment"

class GpuTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    virtual mtl::DeviceOptions deviceOptions() const { return {}; }

    mtl::Ref<mtl::Library> library(const char* source);
    mtl::Ref<mtl::Texture> target(mtl::PixelFormat format, uint32_t width = 64, uint32_t height = 64,
                                  uint32_t samples = 1);
    mtl::Ref<mtl::Texture> texture(mtl::PixelFormat format, uint32_t width, uint32_t height,
                                   const void* bytes, uint64_t bytesPerRow);
    mtl::Ref<mtl::SamplerState> nearestSampler();

    // The solid pipeline: colour from fragment uniform index 0, position from
    // vertex buffer index 8.
    mtl::RenderPipelineDescriptor solidDescriptor(mtl::PixelFormat color,
                                                  mtl::PixelFormat depth = mtl::PixelFormat::Invalid,
                                                  uint32_t samples = 1);
    mtl::Ref<mtl::RenderPipelineState> pipeline(const mtl::RenderPipelineDescriptor& descriptor);
    mtl::Ref<mtl::RenderPipelineState> solidPipeline(mtl::PixelFormat color,
                                                     mtl::PixelFormat depth = mtl::PixelFormat::Invalid,
                                                     uint32_t samples = 1);
    mtl::RenderPipelineDescriptor texturedDescriptor(mtl::PixelFormat color);
    // Draws `tex` over the whole of `color` with the textured pipeline
    // (identity matrix, nearest sampling, `tint`) and waits. `draw` records the
    // draw call; by default the quad as a 4-vertex triangle strip.
    void drawTexturedQuad(mtl::Texture* color, mtl::Texture* tex, Color tint,
                          const std::function<void(mtl::RenderCommandEncoder*)>& draw = nullptr);

    // One pass over `color` (and `depth`), cleared as given.
    static mtl::RenderPassDescriptor pass(mtl::Texture* color, Color clear = {0, 0, 0, 1},
                                          mtl::Texture* depth = nullptr);

    // Draws a solid rectangle: position buffer from `vertices`, colour from `uniforms`.
    void drawRect(mtl::RenderCommandEncoder* encoder, UniformArena& uniforms, mtl::Buffer* vertices,
                  uint64_t vertexOffset, Color color);
    mtl::Ref<mtl::Buffer> rects(std::initializer_list<std::array<SolidVertex, 4>> list);

    void runAndWait(const mtl::Ref<mtl::CommandBuffer>& commandBuffer);
    // Records `body` into one pass of a new command buffer, with a fresh
    // uniform arena, then commits it and waits.
    void renderAndWait(const mtl::RenderPassDescriptor& pass,
                       const std::function<void(mtl::RenderCommandEncoder*, UniformArena&)>& body);

    MessageLog m_log;
    mtl::Ref<mtl::Device> m_device;
    mtl::Ref<mtl::CommandQueue> m_queue;
    mtl::Ref<mtl::Library> m_solid;
};

} // namespace mtltest
