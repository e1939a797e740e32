/*
 * Sets up and tears down the state that the GPU tests share, and supplies the textures, pipelines
 * and passes they draw with. SetUp creates the device, then the queue and the solid shader library
 * from it. A test builds a pass and a pipeline, renderAndWait records the draws with a fresh
 * uniform arena, commits and blocks, and readRgba8 copies the finished pixels back for near to
 * compare. Messages reach the log through a callback meanwhile, and TearDown releases the device
 * before it turns the leftovers into failures.
 */
#include "mtl_test_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace mtl;

namespace mtltest {

MessageLog::MessageLog() {
    // The callback gets this object's address, so the log has to stay where it was built until the
    // destructor unregisters it.
    setMessageHandler(&MessageLog::handle, this);
}

MessageLog::~MessageLog() {
    setMessageHandler(nullptr, nullptr);
}

void MessageLog::handle(YlPlatformLogLevel, const char* text, void* user) {
    auto* log = static_cast<MessageLog*>(user);
    // Messages can come from the device thread while the test's thread reads the list, so both
    // sides take the mutex.
    std::lock_guard lock(log->m_mutex);
    log->m_messages.emplace_back(text);
}

std::vector<std::string> MessageLog::take() {
    std::lock_guard lock(m_mutex);
    // Leaves the list empty, so messages taken here no longer fail the test in TearDown.
    return std::exchange(m_messages, {});
}

bool MessageLog::consume(const std::string& text) {
    std::lock_guard lock(m_mutex);
    // Matches by substring and removes every match: with "a1", "b" and "a2" in the list, consuming
    // "a" leaves "b" and returns true.
    auto end = std::remove_if(m_messages.begin(), m_messages.end(),
                              [&](const std::string& m) { return m.find(text) != std::string::npos; });
    bool found = end != m_messages.end();
    m_messages.erase(end, m_messages.end());
    return found;
}

std::vector<std::string> MessageLog::remaining() {
    std::lock_guard lock(m_mutex);
    return m_messages;
}

Pixels readRgba8(Texture* texture, uint64_t level, uint64_t slice) {
    Pixels p;
    // Each level halves the size, but never below one texel: an 8x2 texture at level 2 reads as
    // 2x1, since 2 >> 2 is 0.
    p.width = uint32_t(std::max<uint64_t>(texture->width() >> level, 1));
    p.height = uint32_t(std::max<uint64_t>(texture->height() >> level, 1));
    // The non-zero fill keeps bytes that getBytes leaves unwritten from passing for zeros.
    p.bytes.assign(size_t(p.width) * p.height * 4, 0xCD);
    texture->getBytes(p.bytes.data(), p.width * 4, 0, Region::make2D(0, 0, p.width, p.height), level, slice);
    return p;
}

::testing::AssertionResult near(const Rgba& actual, const Rgba& expected, int tolerance) {
    for (int i = 0; i < 4; ++i) {
        if (std::abs(int(actual[i]) - int(expected[i])) > tolerance) {
            // The casts print the channels as numbers; a uint8_t would stream as a character.
            return ::testing::AssertionFailure()
                   << "pixel (" << int(actual[0]) << ", " << int(actual[1]) << ", " << int(actual[2]) << ", "
                   << int(actual[3]) << ") is not (" << int(expected[0]) << ", " << int(expected[1]) << ", "
                   << int(expected[2]) << ", " << int(expected[3]) << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

UniformArena::UniformArena(Device* device, uint64_t size)
    : m_buffer(device->newBufferWithLength(size, ResourceOptions::CPUCacheModeWriteCombined)) {}

uint64_t UniformArena::push(const void* data, uint64_t size) {
    uint64_t at = m_used;
    memcpy(static_cast<uint8_t*>(m_buffer->contents()) + at, data, size);
    // Rounds up so that the next offset is a multiple of 16: 12 bytes pushed at 0 give 27 / 16 *
    // 16 = 16, and 64 more give 95 / 16 * 16 = 80. Offsets are not reused, so several draws in one
    // pass each keep their own data.
    m_used = (at + size + 15) / 16 * 16;
    return at;
}

std::array<SolidVertex, 4> rect(float left, float top, float right, float bottom, float z) {
    return {{{left, top, z}, {right, top, z}, {left, bottom, z}, {right, bottom, z}}};
}

const char* const k_solidLibrary = R"(GLSLLIB 1
@vertex solidVertex
#version 450
layout(location = 0) in vec3 position;
void main() { gl_Position = vec4(position, 1.0); }
@fragment solidFragment
#version 450
layout(std140, binding = 8) uniform FragmentParams { vec4 color; };
layout(location = 0) out vec4 outColor;
void main() { outColor = color; }
)";

void GpuTest::SetUp() {
    std::string error;
    m_device = createHeadlessDevice(deviceOptions(), &error);
    // A fatal failure here makes gtest skip the test body but still run TearDown, which therefore
    // has to cope with null members.
    ASSERT_TRUE(m_device) << "no headless OpenGL 4.5 core context (EGL surfaceless): " << error;
    m_queue = m_device->newCommandQueue();
    m_solid = library(k_solidLibrary);
}

void GpuTest::TearDown() {
    m_solid = nullptr;
    m_queue = nullptr;
    m_device = nullptr; // the device thread ends: every message has arrived
    std::vector<std::string> left = m_log.remaining();
    for (const std::string& message : left) {
        ADD_FAILURE() << "unexpected message: " << message;
    }
}

Ref<Library> GpuTest::library(const char* source) {
    Ref<Error> error;
    Ref<Library> lib = m_device->newLibraryWithData(source, strlen(source), &error);
    EXPECT_TRUE(lib) << (error ? error->localizedDescription() : "no error text");
    return lib;
}

Ref<Texture> GpuTest::target(PixelFormat format, uint32_t width, uint32_t height, uint32_t samples) {
    TextureDescriptor d;
    d.pixelFormat = format;
    d.width = width;
    d.height = height;
    d.sampleCount = samples;
    // The texture type has to follow the sample count, since one sample means a plain 2D texture.
    d.textureType = samples > 1 ? TextureType::Type2DMultisample : TextureType::Type2D;
    d.usage = TextureUsage::RenderTarget | TextureUsage::ShaderRead;
    d.storageMode = StorageMode::Private;
    Ref<Texture> t = m_device->newTextureWithDescriptor(d);
    EXPECT_TRUE(t);
    return t;
}

Ref<Texture> GpuTest::texture(PixelFormat format, uint32_t width, uint32_t height, const void* bytes,
                              uint64_t bytesPerRow) {
    TextureDescriptor d;
    d.pixelFormat = format;
    d.width = width;
    d.height = height;
    Ref<Texture> t = m_device->newTextureWithDescriptor(d);
    EXPECT_TRUE(t);
    // A failed creation is already recorded above; the check keeps it from becoming a null
    // dereference.
    if (t) {
        t->replaceRegion(Region::make2D(0, 0, width, height), 0, bytes, bytesPerRow);
    }
    return t;
}

Ref<SamplerState> GpuTest::nearestSampler() {
    return m_device->newSamplerStateWithDescriptor(SamplerDescriptor{});
}

RenderPipelineDescriptor GpuTest::solidDescriptor(PixelFormat color, PixelFormat depth, uint32_t samples) {
    RenderPipelineDescriptor d;
    d.label = "solid";
    d.vertexFunction = m_solid->newFunctionWithName("solidVertex");
    d.fragmentFunction = m_solid->newFunctionWithName("solidFragment");
    // Three floats at offset 0 of buffer index 8, feeding location 0 of the vertex shader. The
    // stride below is 12 bytes, one SolidVertex.
    d.vertexDescriptor.attributes[0] = {VertexFormat::Float3, 0, 8};
    d.vertexDescriptor.layouts[8].stride = sizeof(SolidVertex);
    d.colorAttachments[0].pixelFormat = color;
    d.depthAttachmentPixelFormat = depth;
    // The combined format serves both attachments, so the stencil format is set too. pass() makes
    // the same choice, which keeps pipeline and pass in agreement.
    if (depth == PixelFormat::Depth32Float_Stencil8) {
        d.stencilAttachmentPixelFormat = depth;
    }
    d.sampleCount = samples;
    return d;
}

Ref<RenderPipelineState> GpuTest::pipeline(const RenderPipelineDescriptor& descriptor) {
    Ref<Error> error;
    Ref<RenderPipelineState> p = m_device->newRenderPipelineStateWithDescriptor(descriptor, &error);
    EXPECT_TRUE(p) << (error ? error->localizedDescription() : "no error text");
    return p;
}

Ref<RenderPipelineState> GpuTest::solidPipeline(PixelFormat color, PixelFormat depth, uint32_t samples) {
    return pipeline(solidDescriptor(color, depth, samples));
}

RenderPipelineDescriptor GpuTest::texturedDescriptor(PixelFormat color) {
    return texturedPipelineDescriptor(library(k_texturedLibrary).get(), color);
}

void GpuTest::drawTexturedQuad(Texture* color, Texture* tex, Color tint,
                               const std::function<void(RenderCommandEncoder*)>& draw) {
    static const float k_identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Ref<SamplerState> sampler = nearestSampler();
    // The pipeline is fixed to RGBA8Unorm, so `color` has to be a target of that format.
    Ref<RenderPipelineState> p = pipeline(texturedDescriptor(PixelFormat::RGBA8Unorm));
    ASSERT_TRUE(p);
    // Position x, y, then texture u, v. The top-left corner gets (0, 0), so row 0 of the texture
    // lands at the top of the target.
    const TexturedVertex quad[] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}};
    Ref<Buffer> vertices = m_device->newBufferWithBytes(quad, sizeof quad, ResourceOptions{});
    renderAndWait(pass(color), [&](RenderCommandEncoder* e, UniformArena& uniforms) {
        e->setRenderPipelineState(p.get());
        // The matrix takes 64 bytes at offset 0 of the arena, so the tint pushed next lands at
        // offset 64.
        e->setVertexBuffer(uniforms.buffer(), uniforms.push(k_identity), 0);
        e->setFragmentBuffer(uniforms.buffer(), uniforms.push(tint), 0);
        e->setVertexBuffer(vertices.get(), 0, 8);
        e->setFragmentTexture(tex, 0);
        e->setFragmentSamplerState(sampler.get(), 0);
        if (draw) {
            draw(e);
        } else {
            e->drawPrimitives(PrimitiveType::TriangleStrip, 0, 4);
        }
    });
}

RenderPassDescriptor GpuTest::pass(Texture* color, Color clear, Texture* depth) {
    RenderPassDescriptor d;
    d.colorAttachments[0].texture = color;
    d.colorAttachments[0].loadAction = LoadAction::Clear;
    d.colorAttachments[0].storeAction = StoreAction::Store;
    d.colorAttachments[0].clearColor = {clear.r, clear.g, clear.b, clear.a};
    if (depth) {
        d.depthAttachment.texture = depth;
        d.depthAttachment.loadAction = LoadAction::Clear;
        d.depthAttachment.clearDepth = 1.0;
        if (depth->pixelFormat() == PixelFormat::Depth32Float_Stencil8) {
            d.stencilAttachment.texture = depth;
            d.stencilAttachment.loadAction = LoadAction::Clear;
        }
    }
    return d;
}

void GpuTest::drawRect(RenderCommandEncoder* encoder, UniformArena& uniforms, Buffer* vertices,
                       uint64_t vertexOffset, Color color) {
    // Pushes a new copy of the colour for each call, so rectangles drawn in one pass can differ.
    // The solid pipeline must already be set on the encoder.
    encoder->setFragmentBuffer(uniforms.buffer(), uniforms.push(color), 0);
    encoder->setVertexBuffer(vertices, vertexOffset, 8);
    encoder->drawPrimitives(PrimitiveType::TriangleStrip, 0, 4);
}

Ref<Buffer> GpuTest::rects(std::initializer_list<std::array<SolidVertex, 4>> list) {
    std::vector<SolidVertex> all;
    for (const auto& r : list) {
        // Each rectangle adds 4 vertices of 12 bytes, so rectangle n starts at byte 48 * n, the
        // offset to hand to drawRect.
        all.insert(all.end(), r.begin(), r.end());
    }
    return m_device->newBufferWithBytes(all.data(), all.size() * sizeof(SolidVertex), ResourceOptions{});
}

void GpuTest::runAndWait(const Ref<CommandBuffer>& commandBuffer) {
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
}

void GpuTest::renderAndWait(const RenderPassDescriptor& pass,
                            const std::function<void(RenderCommandEncoder*, UniformArena&)>& body) {
    // The arena lives until runAndWait returns, so its buffer outlasts the GPU work that reads it.
    UniformArena uniforms(m_device.get());
    Ref<CommandBuffer> cb = m_queue->commandBuffer();
    Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(pass);
    ASSERT_TRUE(e);
    body(e.get(), uniforms);
    e->endEncoding();
    runAndWait(cb);
}

} // namespace mtltest
