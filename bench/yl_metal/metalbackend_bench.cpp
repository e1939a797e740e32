// 10,000 textured quads per frame into a 512 x 512 target, as 100 draws of 100
// quads and as 10,000 draws of 1. Every draw appends its vertices, binds the
// vertex buffer at that offset, the index buffer and a texture, writes 80
// bytes of uniforms (a matrix and a tint) and draws indexed. Three sides in
// one program:
//   backEnd: through MetalBackEnd;
//   layer:   the same calls on the Metal-shaped layer directly (two frames in
//            flight, a semaphore, per-frame uniform and vertex copies);
//   rawGl:   OpenGL 4.5 on a surfaceless EGL context of its own, persistently
//            mapped buffers, one glDrawElements per draw, paced by fences.
// Compare CPU time per frame (the recording thread) of backEnd and layer, and
// wall time per frame of backEnd and rawGl (iterations run by wall time).
// Also: creating a 1024 x 1024 RGBA32 texture with content through
// implCreateTexture, and through newTextureWithDescriptor + replaceRegion.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "../bench_main.h"
#include "../metal/raw_gl.h"
#include "metal/mtl.h"
#include "metal/mtl_textured.h"
#include "yl_graphics/binding_set.h"
#include "yl_graphics/pipeline_desc.h"
#include "yl_graphics/render_buffer_desc.h"
#include "yl_graphics/shader_desc.h"
#include "yl_graphics/window_flags.h"
#include "yl_metal/metalbackend.h"

using namespace yorla;

namespace {

// Must be divisible by the quads per draw, since the frame functions divide it to get the draw
// count. It also matches the 100 x 100 grid in writeQuads.
constexpr int k_quads = 10000;
constexpr uint32_t k_target = 512;
constexpr uint32_t k_textureSize = 16;
constexpr uint32_t k_quadBytes = 4 * sizeof(mtl::TexturedVertex);
const float k_identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The vertices of `count` quads from quad `first` of a 100 x 100 grid.
void writeQuads(mtl::TexturedVertex* out, int first, int count) {
    // Clip space is 2 units wide, so a cell is 0.02 units, or 5.12 pixels of the 512-pixel target.
    const float cell = 2.0f / 100;
    for (int q = 0; q < count; ++q) {
        int i = first + q;
        // Column is i % 100 and row is i / 100, counted down from the top. Quad 250 is column 50,
        // row 2, so its corner is x = 0, y = 0.96. The 0.8 factor leaves a gap between neighbours,
        // so quads do not overlap.
        float x = -1 + float(i % 100) * cell, y = 1 - float(i / 100) * cell, s = cell * 0.8f;
        // Corners go top left, top right, bottom left, bottom right; quadIndices depends on this
        // order.
        out[4 * q + 0] = {x, y, 0, 0};
        out[4 * q + 1] = {x + s, y, 1, 0};
        out[4 * q + 2] = {x, y - s, 0, 1};
        out[4 * q + 3] = {x + s, y - s, 1, 1};
    }
}

// Local indices of up to 100 quads: every draw's vertices start at its append offset.
std::vector<uint16_t> quadIndices() {
    std::vector<uint16_t> indices;
    for (uint16_t q = 0; q < 100; ++q) {
        // Two triangles sharing the edge between corners 1 and 2. Quad 1 becomes 4, 5, 6, 6, 5, 7;
        // the largest index, 99 * 4 + 3 = 399, fits easily in 16 bits.
        for (uint16_t k : {0, 1, 2, 2, 1, 3}) {
            indices.push_back(uint16_t(q * 4 + k));
        }
    }
    return indices;
}

// The matrix goes to the vertex stage and the tint to the fragment stage, so the sides upload the
// two fields separately.
struct Uniforms {
    float matrix[16];
    float tint[4];
};
// 64 bytes of matrix and 16 of tint with no padding. The OpenGL side binds ranges with these two
// sizes written as numbers.
static_assert(sizeof(Uniforms) == 80);

Uniforms uniformsOf(int d) {
    Uniforms u;
    memcpy(u.matrix, k_identity, sizeof u.matrix);
    // Green steps through sevenths, so neighbouring draws have different uniforms: draw 8 gives 1
    // / 7, and draw 7 returns to 0.
    const float tint[4] = {1, float(d % 7) / 7.0f, 1, 1};
    memcpy(u.tint, tint, sizeof tint);
    return u;
}

std::vector<uint8_t> texels(int t, uint32_t size) {
    // One value fills all four channels: 120 for t = 0 and 220 for t = 1. Alpha is therefore
    // partial and blending has real work to do. From t = 2 on the value would wrap in the byte.
    return std::vector<uint8_t>(size_t(size) * size * 4, uint8_t(120 + t * 100));
}

void setFrameCounters(benchmark::State& state, int draws) {
    // A rate counter is divided by elapsed time, which is wall time here because the frame
    // benchmarks are registered with UseRealTime.
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["draws"] = draws;
}

// ---------------------------------------------------------------- back end

struct BackEndScene {
    // Members are destroyed in reverse order, so the device, declared first, outlives the back end
    // and the description that points to it.
    mtl::Ref<mtl::Device> device;
    GraphicsDesc desc{};
    WindowFlags flags;
    MetalBackEnd backEnd;
    TextureHandle target, textures[2];
    RenderBufferHandle renderBuffer;
    ShaderHandle shader;
    PipelineHandle pipeline;
    BufferHandle vertices, indices;

    // Returns false with the reason in error. The caller must then skip the run, since the handles
    // may not be usable; the destructor copes with either point of failure.
    bool make(std::string* error) {
        device = mtl::createHeadlessDevice({}, error);
        if (!device) {
            return false;
        }
        // config is a local, but the description and flags it points to are members, so those
        // pointers stay valid after this function returns.
        desc.device = device.get();
        GraphicsConfig config;
        config.graphicsDesc = &desc;
        config.windowFlags = &flags;
        backEnd.init(config);
        target = backEnd.implCreateTexture(
            TextureDesc::fromRenderTarget(k_target, k_target, TexelFormat::RGBA32, 1));
        renderBuffer = backEnd.implCreateRenderBuffer(RenderBufferDesc().attachColor(target));
        for (int t = 0; t < 2; ++t) {
            std::vector<uint8_t> data = texels(t, k_textureSize);
            textures[t] =
                backEnd.implCreateTexture(TextureDesc::fromPixels(data.data(), data.size(), k_textureSize,
                                                                  k_textureSize, TexelFormat::RGBA32)
                                              .filter(SamplerFilter::Nearest, SamplerFilter::Nearest));
        }
        ShaderDesc sd{};
        // Both stages receive the same library text; the entry point names below tell them apart.
        sd.vertexShader(mtl::k_texturedLibrary, strlen(mtl::k_texturedLibrary));
        sd.fragmentShader(mtl::k_texturedLibrary, strlen(mtl::k_texturedLibrary));
        sd.stages[0].entryPoint = "vertexMain";
        sd.stages[1].entryPoint = "fragmentMain";
        shader = backEnd.implCreateShader(sd);
        PipelineDesc pd;
        pd.attribute(VertexAttributeFormat::Float2)
            .attribute(VertexAttributeFormat::Float2)
            .shader(shader)
            .index(IndexType::UInt16)
            .cullMode(CullMode::None)
            .depthCompare(CompareFunc::Always)
            .depthWriteEnabled(false)
            .blendRGB(BlendFactor::SourceAlpha, BlendFactor::OneMinusSourceAlpha)
            .blendFormat(TexelFormat::RGBA32, TexelFormat::None);
        pipeline = backEnd.implCreatePipeline(pd);
        // Holds exactly one frame of quads: the appends of a frame add up to k_quads * k_quadBytes
        // for either draw size.
        BufferDesc vd(DisplayBufferType::Vertex, DisplayBufferUsage::Stream, k_quads * k_quadBytes, nullptr,
                      sizeof(mtl::TexturedVertex));
        backEnd.implCreateBuffers(&vd, 1, &vertices);
        std::vector<uint16_t> local = quadIndices();
        // 600 indices of 2 bytes, 1,200 bytes in all, shared by the draws. It never changes,
        // because vertices are selected by buffer offset instead.
        BufferDesc id(DisplayBufferType::Index, DisplayBufferUsage::Immutable, uint32_t(local.size() * 2),
                      local.data(), 2);
        backEnd.implCreateBuffers(&id, 1, &indices);
        GraphicsResourceState s;
        // Creating a pipeline yields just a handle, so its state is queried here to turn a failed
        // build into a skipped run.
        backEnd.queryResourceStates(GraphicsResourceType::Pipeline, &pipeline, 4, &s);
        if (s != GraphicsResourceState::Ready) {
            *error = "the pipeline was not created";
            return false;
        }
        return true;
    }

    ~BackEndScene() {
        // No device means make stopped before the back end was initialized, so there is nothing to
        // destroy or shut down.
        if (!device) {
            return;
        }
        // The pipeline goes before its shader and the render buffer before its color texture.
        // Shutdown comes last, as the destroy calls go through the back end.
        BufferHandle buffers[2] = {vertices, indices};
        backEnd.implDestroyBuffers(buffers, 2);
        backEnd.implDestroyPipeline(pipeline);
        backEnd.implDestroyShader(shader);
        backEnd.implDestroyRenderBuffer(renderBuffer);
        for (TextureHandle t : {target, textures[0], textures[1]}) {
            backEnd.implDestroyTexture(t);
        }
        backEnd.shutdown();
    }
};

void backEndFrames(benchmark::State& state) {
    const int quadsPerDraw = int(state.range(0));
    // 100 quads per draw gives 100 draws and 1 gives 10,000, so the quad count per frame stays the
    // same while the call count changes.
    const int draws = k_quads / quadsPerDraw;
    std::string error;
    BackEndScene scene;
    if (!scene.make(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    MetalBackEnd& b = scene.backEnd;
    RenderTargetCommand command{};
    command.color[0] = {RenderTargetAction::Clear, {0, 0, 0, 0}};
    command.depthAction = command.stencilAction = RenderTargetAction::DontCare;
    // Scratch space for one draw, allocated outside the timed loop and refilled for each draw.
    std::vector<mtl::TexturedVertex> quad(size_t(quadsPerDraw) * 4);
    for (auto _ : state) {
        b.beginPass(scene.renderBuffer, command, 0, 0);
        b.applyPipelineState(scene.pipeline);
        for (int d = 0; d < draws; ++d) {
            // Quads are generated inside the loop on all three sides, so this cost is common to
            // them. At 100 quads per draw, draw 3 starts at quad 300.
            writeQuads(quad.data(), d * quadsPerDraw, quadsPerDraw);
            // The append comes before the binding because its returned offset is what the vertex
            // buffer is bound at.
            uint64_t offset =
                b.implAppendBuffer(scene.vertices, quad.data(), uint32_t(quadsPerDraw) * k_quadBytes);
            BindingSet set;
            // Textures alternate between draws, so a draw never repeats the texture of the one
            // before it within a frame.
            set.addVertexBuffer(scene.vertices, uint32_t(offset)).addFragmentTexture(scene.textures[d % 2]);
            set.indexBuffer = scene.indices;
            b.bindResources(set);
            Uniforms u = uniformsOf(d);
            b.implApplyUniforms(ShaderStageIndex::Vertex, 0, u.matrix, sizeof u.matrix);
            b.implApplyUniforms(ShaderStageIndex::Fragment, 0, u.tint, sizeof u.tint);
            b.implDraw(0, quadsPerDraw * 6, 1);
        }
        b.endPass();
        b.commitFrame();
    }
    setFrameCounters(state, draws);
}

// ---------------------------------------------------------------- the layer directly

void layerFrames(benchmark::State& state) {
    const int quadsPerDraw = int(state.range(0));
    const int draws = k_quads / quadsPerDraw;
    std::string error;
    mtl::Ref<mtl::Device> device = mtl::createHeadlessDevice({}, &error);
    if (!device) {
        state.SkipWithError(error.c_str());
        return;
    }
    mtl::Ref<mtl::CommandQueue> queue = device->newCommandQueue();
    mtl::Ref<mtl::Library> library =
        device->newLibraryWithData(mtl::k_texturedLibrary, strlen(mtl::k_texturedLibrary), nullptr);
    mtl::RenderPipelineDescriptor pd =
        mtl::texturedPipelineDescriptor(library.get(), mtl::PixelFormat::RGBA8Unorm);
    // Repeats the color blend factors of the back end's pipeline, so both sides ask for the same
    // blending.
    pd.colorAttachments[0].blendingEnabled = true;
    pd.colorAttachments[0].sourceRGBBlendFactor = mtl::BlendFactor::SourceAlpha;
    pd.colorAttachments[0].destinationRGBBlendFactor = mtl::BlendFactor::OneMinusSourceAlpha;
    mtl::Ref<mtl::RenderPipelineState> pipeline = device->newRenderPipelineStateWithDescriptor(pd, nullptr);
    mtl::Ref<mtl::DepthStencilState> depthStencil =
        device->newDepthStencilStateWithDescriptor(mtl::DepthStencilDescriptor{});
    mtl::TextureDescriptor td;
    td.width = td.height = k_target;
    td.usage = mtl::TextureUsage::RenderTarget | mtl::TextureUsage::ShaderRead;
    td.storageMode = mtl::StorageMode::Private;
    mtl::Ref<mtl::Texture> color = device->newTextureWithDescriptor(td);
    mtl::Ref<mtl::Texture> textures[2];
    for (int t = 0; t < 2; ++t) {
        mtl::TextureDescriptor d;
        d.width = d.height = k_textureSize;
        textures[t] = device->newTextureWithDescriptor(d);
        textures[t]->replaceRegion(mtl::Region::make2D(0, 0, k_textureSize, k_textureSize), 0,
                                   texels(t, k_textureSize).data(), k_textureSize * 4);
    }
    mtl::Ref<mtl::SamplerState> sampler = device->newSamplerStateWithDescriptor(mtl::SamplerDescriptor{});
    std::vector<uint16_t> local = quadIndices();
    mtl::Ref<mtl::Buffer> indexBuffer =
        device->newBufferWithBytes(local.data(), local.size() * 2, mtl::ResourceOptions{});
    mtl::Ref<mtl::Buffer> vertexCopies[2], uniformCopies[2];
    // One vertex and one uniform buffer per frame in flight, so the CPU never fills the buffer
    // that the previous frame may still be reading.
    for (int f = 0; f < 2; ++f) {
        vertexCopies[f] = device->newBufferWithLength(k_quads * k_quadBytes,
                                                      mtl::ResourceOptions::CPUCacheModeWriteCombined);
        // 4 MiB is ample: 10,000 draws of 80 bytes need 800,000 bytes per frame. The loop has no
        // bounds check, so larger uniforms or more draws must still fit.
        uniformCopies[f] =
            device->newBufferWithLength(4 << 20, mtl::ResourceOptions::CPUCacheModeWriteCombined);
    }
    mtl::Ref<mtl::Semaphore> inFlight = mtl::Semaphore::make(2);
    uint64_t frame = 0;
    std::vector<mtl::TexturedVertex> quad(size_t(quadsPerDraw) * 4);
    for (auto _ : state) {
        // Blocks while two frames are unfinished. With frames completing in commit order, the
        // buffers at frame % 2, last used two frames ago, are then free to overwrite.
        inFlight->wait();
        // This command buffer does not keep its resources alive, so they must outlast its
        // execution; the waits after the loop see to that.
        mtl::Ref<mtl::CommandBuffer> cb = queue->commandBufferWithUnretainedReferences();
        // The handler captures its own reference, so the semaphore exists for as long as a
        // completion may still signal it.
        mtl::Ref<mtl::Semaphore> signal = inFlight;
        cb->addCompletedHandler([signal](mtl::CommandBuffer*) { signal->signal(); });
        mtl::Buffer* uniforms = uniformCopies[frame % 2].get();
        mtl::Buffer* vertices = vertexCopies[frame % 2].get();
        auto* uniformBytes = static_cast<uint8_t*>(uniforms->contents());
        auto* vertexBytes = static_cast<uint8_t*>(vertices->contents());
        mtl::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = color.get();
        pass.colorAttachments[0].loadAction = mtl::LoadAction::Clear;
        mtl::Ref<mtl::RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(pass);
        // Binds the uniform buffer at indices 0 to 7 once per frame. The draws then just move the
        // offset at index 0, which requires a buffer to be bound there already. Vertices use index
        // 8, outside this range.
        for (uint32_t i = 0; i < 8; ++i) {
            e->setVertexBuffer(uniforms, 0, i);
            e->setFragmentBuffer(uniforms, 0, i);
        }
        e->setRenderPipelineState(pipeline.get());
        e->setDepthStencilState(depthStencil.get());
        uint64_t uniformOffset = 0, vertexOffset = 0;
        for (int d = 0; d < draws; ++d) {
            writeQuads(quad.data(), d * quadsPerDraw, quadsPerDraw);
            memcpy(vertexBytes + vertexOffset, quad.data(), size_t(quadsPerDraw) * k_quadBytes);
            e->setVertexBuffer(vertices, vertexOffset, 8);
            vertexOffset += uint64_t(quadsPerDraw) * k_quadBytes;
            e->setFragmentTexture(textures[d % 2].get(), 0);
            e->setFragmentSamplerState(sampler.get(), 0);
            Uniforms u = uniformsOf(d);
            // Matrix and tint are packed back to back, 80 bytes per draw: draw 2 has its matrix at
            // 160 and its tint at 224.
            memcpy(uniformBytes + uniformOffset, u.matrix, sizeof u.matrix);
            e->setVertexBufferOffset(uniformOffset, 0);
            uniformOffset += sizeof u.matrix;
            memcpy(uniformBytes + uniformOffset, u.tint, sizeof u.tint);
            e->setFragmentBufferOffset(uniformOffset, 0);
            uniformOffset += sizeof u.tint;
            // Indices start at 0 for each draw, since the vertex offset set above already selects
            // the draw's quads.
            e->drawIndexedPrimitives(mtl::PrimitiveType::Triangle, uint64_t(quadsPerDraw) * 6,
                                     mtl::IndexType::UInt16, indexBuffer.get(), 0);
        }
        e->endEncoding();
        cb->commit();
        ++frame;
    }
    // Taking both permits proves that both frames have completed, so the buffers and textures can
    // be released on return.
    inFlight->wait();
    inFlight->wait();
    // Gives the permits back, so the semaphore is released at the count it was created with.
    inFlight->signal();
    inFlight->signal();
    setFrameCounters(state, draws);
}

// ---------------------------------------------------------------- raw OpenGL

void rawGlFrames(benchmark::State& state) {
    const int quadsPerDraw = int(state.range(0));
    const int draws = k_quads / quadsPerDraw;
    std::string error;
    rawgl::RawContext gl;
    // The program is compiled only once the context exists. Failure of either step leaves 0 here,
    // and error is reported below.
    const GLuint program = gl.make(&error) ? rawgl::compileProgram(&error) : 0;
    if (!program) {
        state.SkipWithError(error.c_str());
        return;
    }

    GLuint color = 0, framebuffer = 0, textures[2] = {}, sampler = 0, vao = 0, buffers[3] = {};
    glCreateTextures(GL_TEXTURE_2D, 1, &color);
    glTextureStorage2D(color, 1, GL_RGBA8, k_target, k_target);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, color, 0);
    glCreateTextures(GL_TEXTURE_2D, 2, textures);
    for (int t = 0; t < 2; ++t) {
        glTextureStorage2D(textures[t], 1, GL_RGBA8, k_textureSize, k_textureSize);
        glTextureSubImage2D(textures[t], 0, 0, 0, k_textureSize, k_textureSize, GL_RGBA, GL_UNSIGNED_BYTE,
                            texels(t, k_textureSize).data());
    }
    glCreateSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    GLint align = 1;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &align);
    // Rounds each block up to the offset alignment that glBindBufferRange demands. With an
    // alignment of 256, both 64 and 16 bytes become 256, so a draw takes 512 bytes.
    const GLsizeiptr matrixSlot = (64 + align - 1) / align * align,
                     tintSlot = (16 + align - 1) / align * align;
    const GLsizeiptr vertexFrame = k_quads * k_quadBytes, uniformFrame = draws * (matrixSlot + tintSlot);
    // Persistent mapping lets the pointers stay valid while the GPU draws, and coherent mapping
    // makes writes visible without explicit flushes. The storage and the map call both need these
    // bits.
    const GLbitfield mapping = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    std::vector<uint16_t> local = quadIndices();
    glCreateBuffers(3, buffers);
    glNamedBufferStorage(buffers[0], GLsizeiptr(local.size() * 2), local.data(), 0);
    // Twice a frame's size: one half for each of the two frames in flight.
    glNamedBufferStorage(buffers[1], 2 * vertexFrame, nullptr, mapping);
    glNamedBufferStorage(buffers[2], 2 * uniformFrame, nullptr, mapping);
    auto* vertexMap = static_cast<uint8_t*>(glMapNamedBufferRange(buffers[1], 0, 2 * vertexFrame, mapping));
    auto* uniformMap = static_cast<uint8_t*>(glMapNamedBufferRange(buffers[2], 0, 2 * uniformFrame, mapping));
    glCreateVertexArrays(1, &vao);
    glVertexArrayElementBuffer(vao, buffers[0]);
    // Two floats at byte 0 and two at byte 8, both fed from binding 0, so one call per draw moves
    // both attributes to new vertices.
    for (GLuint a = 0; a < 2; ++a) {
        glEnableVertexArrayAttrib(vao, a);
        glVertexArrayAttribFormat(vao, a, 2, GL_FLOAT, GL_FALSE, a * 8);
        glVertexArrayAttribBinding(vao, a, 0);
    }
    // This state is set once and holds for the whole run, as the loop changes just the vertex
    // buffer, uniform ranges and texture.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, k_target, k_target);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(program);
    glBindVertexArray(vao);
    glBindSampler(0, sampler);
    // Null until a slot has been used, so the first two frames do not wait.
    GLsync fences[2] = {};
    const GLfloat clear[4] = {0, 0, 0, 0};
    uint64_t frame = 0;
    std::vector<mtl::TexturedVertex> quad(size_t(quadsPerDraw) * 4);
    for (auto _ : state) {
        const int slot = int(frame % 2);
        if (fences[slot]) {
            // Coherent mapping does not stop the CPU from overwriting data still being read, so
            // the slot's previous frame must finish before its half is written again.
            glClientWaitSync(fences[slot], GL_SYNC_FLUSH_COMMANDS_BIT, UINT64_MAX);
            glDeleteSync(fences[slot]);
        }
        glClearBufferfv(GL_COLOR, 0, clear);
        // Slot 0 starts at byte 0 and slot 1 one whole frame further, in both buffers.
        GLintptr vertexOffset = slot * vertexFrame, uniformOffset = slot * uniformFrame;
        for (int d = 0; d < draws; ++d) {
            writeQuads(quad.data(), d * quadsPerDraw, quadsPerDraw);
            memcpy(vertexMap + vertexOffset, quad.data(), size_t(quadsPerDraw) * k_quadBytes);
            glVertexArrayVertexBuffer(vao, 0, buffers[1], vertexOffset, sizeof(mtl::TexturedVertex));
            vertexOffset += quadsPerDraw * k_quadBytes;
            Uniforms u = uniformsOf(d);
            memcpy(uniformMap + uniformOffset, u.matrix, sizeof u.matrix);
            memcpy(uniformMap + uniformOffset + matrixSlot, u.tint, sizeof u.tint);
            // The bound sizes are the real 64 and 16 bytes; just the offsets are rounded. Points 0
            // and 8 carry the matrix and the tint.
            glBindBufferRange(GL_UNIFORM_BUFFER, 0, buffers[2], uniformOffset, 64);
            glBindBufferRange(GL_UNIFORM_BUFFER, 8, buffers[2], uniformOffset + matrixSlot, 16);
            uniformOffset += matrixSlot + tintSlot;
            glBindTextureUnit(0, textures[d % 2]);
            // The null pointer means byte 0 of the index buffer attached to the vertex array.
            glDrawElements(GL_TRIANGLES, GLsizei(quadsPerDraw * 6), GL_UNSIGNED_SHORT, nullptr);
        }
        fences[slot] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        // Nothing here swaps buffers, so the flush submits the frame and its fence, letting the
        // GPU work while the next frame is recorded.
        glFlush();
        ++frame;
    }
    // Drains both slots before the mapped buffers are unmapped and deleted. A null fence means the
    // slot was never used.
    for (GLsync fence : fences) {
        if (fence) {
            glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, UINT64_MAX);
            glDeleteSync(fence);
        }
    }
    setFrameCounters(state, draws);
    glUnmapNamedBuffer(buffers[1]);
    glUnmapNamedBuffer(buffers[2]);
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(3, buffers);
    glDeleteSamplers(1, &sampler);
    glDeleteTextures(2, textures);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &color);
    glDeleteProgram(program);
}

// ---------------------------------------------------------------- texture creation

constexpr uint32_t k_bigTexture = 1024;

void backEndCreateTexture(benchmark::State& state) {
    std::string error;
    // Building the whole scene happens before the loop and is not timed; just its back end is used
    // here.
    BackEndScene scene;
    if (!scene.make(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // About 4 MB of pixels, kept alive through the loop because the description refers to them on
    // each creation.
    std::vector<uint8_t> data = texels(0, k_bigTexture);
    TextureDesc desc =
        TextureDesc::fromPixels(data.data(), data.size(), k_bigTexture, k_bigTexture, TexelFormat::RGBA32);
    for (auto _ : state) {
        TextureHandle t = scene.backEnd.implCreateTexture(desc);
        scene.backEnd.implDestroyTexture(t);
        // Release at once, as the direct side does, instead of three frames later.
        scene.backEnd.objects.collectGarbage(scene.backEnd.frame + 3);
    }
}

void layerCreateTexture(benchmark::State& state) {
    std::string error;
    mtl::Ref<mtl::Device> device = mtl::createHeadlessDevice({}, &error);
    if (!device) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<uint8_t> data = texels(0, k_bigTexture);
    mtl::TextureDescriptor d;
    d.width = d.height = k_bigTexture;
    d.cpuCacheMode = mtl::CPUCacheMode::DefaultCache;
    for (auto _ : state) {
        // The reference ends with the iteration, so releasing the texture is timed too, as on the
        // back end side.
        mtl::Ref<mtl::Texture> t = device->newTextureWithDescriptor(d);
        t->replaceRegion(mtl::Region::make2D(0, 0, k_bigTexture, k_bigTexture), 0, data.data(),
                         k_bigTexture * 4);
        benchmark::DoNotOptimize(t.get());
    }
}

} // namespace

int main(int argc, char** argv) {
    // The outer loop is over the draw size, so the three sides are registered next to each other
    // for 100 quads and then for 1.
    for (int64_t quads : {100, 1}) {
        for (auto [name, run] :
             {std::pair{"backEndFrames", &backEndFrames}, std::pair{"layerFrames", &layerFrames},
              std::pair{"rawGlFrames", &rawGlFrames}}) {
            benchmark::RegisterBenchmark(name, run)
                ->ArgName("quads_per_draw")
                ->Arg(quads)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    // Without UseRealTime the library chooses the iteration count from CPU time, unlike for the
    // frame benchmarks above.
    for (auto [name, run] : {std::pair{"backEndCreateTexture", &backEndCreateTexture},
                             std::pair{"layerCreateTexture", &layerCreateTexture}}) {
        benchmark::RegisterBenchmark(name, run)
            ->Unit(benchmark::kMillisecond);
    }
    // Benchmarks must be registered before this call, which runs them.
    return ylBench_main(argc, argv);
}
