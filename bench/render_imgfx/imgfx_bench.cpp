// 10,000 sprite quads per frame from 64 textures, in runs of 50 quads of one
// texture (200 runs), into a 512 x 512 target. Each sprite is its own block
// (begin, four vertices, end), so the renderer merges the runs itself.
//   imgfxFrame: recorded into IMGfx and replayed with draw() through the
//               Metal back end on the headless device;
//   rawGlFrame: the same vertices expanded on the CPU, one upload into a
//               persistently mapped buffer, one glDrawArrays per run, with the
//               renderer's own shader, on a surfaceless EGL context of its own
//               (two frames in flight, paced by fences).
//   imgfxRecord: the recording alone (IMGfx over the null device, rewound);
//   vectorFill:  the same expanded vertices pushed into a std::vector<IMVertex>.
// Compare wall time per frame of the first two and CPU time of the last two.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "../bench_main.h"
#include "../metal/raw_gl.h"
#include "metal/mtl.h"
#include "yl_graphics/null_plumbing.h"
#include "yl_graphics/render_buffer_desc.h"
#include "yl_graphics/window_flags.h"
#include "yl_metal/metalbackend.h"
#include "yl_render/builtin_shader_imgfx.h"
#include "yl_render/imgfx.h"

using namespace yorla;

namespace {

// Must stay a multiple of k_runLength, or the division for k_runs would drop the last sprites from
// the runs while fillSprites still wrote them. The grid in sprite() holds exactly this many.
constexpr int k_quads = 10000;
constexpr int k_runLength = 50;
constexpr int k_runs = k_quads / k_runLength;
constexpr int k_textures = 64;
constexpr uint32_t k_target = 512;
constexpr uint32_t k_textureSize = 16;

// Sprite i of a 100 x 100 grid: its top-left corner, size and colour.
struct Sprite {
    float x, y, size;
    uint32_t color;
};

// Positions are in clip space, from -1 to 1 with y upwards. A cell is 0.02 wide and the sprite
// fills 0.016 of it, so neighbours do not touch. Sprite 250 is column 50, row 2: x = 0, y = 0.96.
// The colour's product wraps at 32 bits; the shift clears the top byte, which is then set to FF,
// so sprite 1 gets 0xFF9E3779.
Sprite sprite(int i) {
    const float cell = 2.0f / 100;
    return {-1 + float(i % 100) * cell, 1 - float(i / 100) * cell, cell * 0.8f,
            0xFF000000u | uint32_t(i * 2654435761u) >> 8};
}

// Neighbouring runs get different textures, also at the wrap from 63 to 0, so two runs cannot
// merge into one draw. Over 200 runs, textures 0 to 7 are used four times and the others three
// times.
int textureOfRun(int run) {
    return run % k_textures;
}

// One byte value fills all four channels, different for each texture: 3 for texture 0, up to 63 *
// 4 + 3 = 255 for the last, which still fits a byte.
std::vector<uint8_t> texels(int t) {
    return std::vector<uint8_t>(size_t(k_textureSize) * k_textureSize * 4, uint8_t(t * 4 + 3));
}

// The whole frame recorded into the renderer: one block per sprite, its
// corners clockwise from the top left.
void recordSprites(IMGfx& gfx, const TextureHandle* textures) {
    // Starts the recording over; without this each frame would add its vertices to those of the
    // frames before.
    gfx.rewind();
    gfx.defaults();
    gfx.textureEnable(true);
    for (int run = 0; run < k_runs; ++run) {
        gfx.texture(textures[textureOfRun(run)]);
        for (int q = 0; q < k_runLength; ++q) {
            const Sprite s = sprite(run * k_runLength + q);
            // Four vertices go in per sprite but six come out: imgfxRecord checks for k_quads * 6,
            // the count fillSprites writes.
            gfx.begin(IMPrimitiveType::Quads);
            gfx.vertex(s.x, s.y, 0, 0, 1, s.color);
            gfx.vertex(s.x + s.size, s.y, 0, 1, 1, s.color);
            gfx.vertex(s.x + s.size, s.y - s.size, 0, 1, 0, s.color);
            gfx.vertex(s.x, s.y - s.size, 0, 0, 0, s.color);
            gfx.end();
        }
    }
}

// The same vertices, expanded to two triangles per sprite.
void fillSprites(std::vector<IMVertex>& out) {
    // Keeps the capacity, and both callers reserve 60,000 vertices beforehand, so the pushes do
    // not reallocate.
    out.clear();
    for (int i = 0; i < k_quads; ++i) {
        const Sprite s = sprite(i);
        // Each built in place: copies of stored vertices would wait for the stores.
        out.push_back(IMVertex{s.x, s.y, 0, 0, 1, s.color});
        out.push_back(IMVertex{s.x + s.size, s.y, 0, 1, 1, s.color});
        out.push_back(IMVertex{s.x + s.size, s.y - s.size, 0, 1, 0, s.color});
        // The second triangle repeats the top left and bottom right corners and adds the bottom
        // left, with the same winding as the first.
        out.push_back(IMVertex{s.x, s.y, 0, 0, 1, s.color});
        out.push_back(IMVertex{s.x + s.size, s.y - s.size, 0, 1, 0, s.color});
        out.push_back(IMVertex{s.x, s.y - s.size, 0, 0, 0, s.color});
    }
}

void setFrameCounters(benchmark::State& state) {
    // An iteration is one frame, so the iterations divided by the elapsed time give frames per
    // second.
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// ---------------------------------------------------------------- the renderer on the back end

void imgfxFrame(benchmark::State& state) {
    std::string error;
    mtl::Ref<mtl::Device> device = mtl::createHeadlessDevice({}, &error);
    if (!device) {
        state.SkipWithError(error.c_str());
        return;
    }
    GraphicsDesc desc{};
    // The description takes the bare pointer; device keeps the reference and is declared before
    // the back end, so it outlives it.
    desc.device = device.get();
    WindowFlags flags;
    GraphicsConfig config;
    config.graphicsDesc = &desc;
    config.windowFlags = &flags;
    MetalBackEnd backEnd;
    backEnd.init(config);
    TextureHandle target =
        backEnd.implCreateTexture(TextureDesc::fromRenderTarget(k_target, k_target, TexelFormat::RGBA32, 1));
    RenderBufferHandle renderBuffer = backEnd.implCreateRenderBuffer(RenderBufferDesc().attachColor(target));
    TextureHandle textures[k_textures];
    for (int t = 0; t < k_textures; ++t) {
        std::vector<uint8_t> data = texels(t);
        textures[t] =
            backEnd.implCreateTexture(TextureDesc::fromPixels(data.data(), data.size(), k_textureSize,
                                                              k_textureSize, TexelFormat::RGBA32)
                                          .filter(SamplerFilter::Nearest, SamplerFilter::Nearest));
    }
    {
        // The inner scope ends the renderer's life before the textures and the back end it was
        // initialised with are destroyed.
        IMGfx gfx;
        IMGfxDesc gfxDesc;
        gfxDesc.colorFormat = TexelFormat::RGBA32;
        gfxDesc.depthFormat = TexelFormat::None;
        gfx.init(gfxDesc, &backEnd);
        RenderTargetCommand command{};
        // Each frame clears the colour target. The render buffer has only a colour attachment, so
        // depth and stencil have nothing to load or keep.
        command.color[0] = {RenderTargetAction::Clear, {0, 0, 0, 0}};
        command.depthAction = command.stencilAction = RenderTargetAction::DontCare;
        for (auto _ : state) {
            // The pass has to be open when draw() replays the commands. Recording needs none, as
            // imgfxRecord shows, but it is part of the frame's time here.
            backEnd.beginPass(renderBuffer, command, 0, 0);
            recordSprites(gfx, textures);
            gfx.draw();
            backEnd.endPass();
            backEnd.commitFrame();
        }
        gfx.shutdown();
    }
    // Resources go before the back end that made them, and the render buffer before the target
    // attached to it.
    for (TextureHandle t : textures) {
        backEnd.implDestroyTexture(t);
    }
    backEnd.implDestroyRenderBuffer(renderBuffer);
    backEnd.implDestroyTexture(target);
    backEnd.shutdown();
    setFrameCounters(state);
}

// ---------------------------------------------------------------- raw OpenGL

GLuint compileImgfxProgram(std::string* error) {
    // The length comes from sizeof, so both sources must be visible here as arrays; a pointer
    // would give its own size instead.
    return rawgl::compileProgram(
        std::string(reinterpret_cast<const char*>(k_shader_applea9_imgfx_vs_source_code),
                    sizeof(k_shader_applea9_imgfx_vs_source_code)),
        std::string(reinterpret_cast<const char*>(k_shader_applea9_imgfx_fs_source_code),
                    sizeof(k_shader_applea9_imgfx_fs_source_code)),
        error);
}

void rawGlFrame(benchmark::State& state) {
    std::string error;
    rawgl::RawContext gl;
    // The program is compiled only once the context exists. Either failure leaves 0 here, and the
    // one test below reports its text.
    const GLuint program = gl.make(&error) ? compileImgfxProgram(&error) : 0;
    if (!program) {
        state.SkipWithError(error.c_str());
        return;
    }
    GLuint color = 0, framebuffer = 0, textures[k_textures] = {}, sampler = 0, vao = 0, buffers[2] = {};
    glCreateTextures(GL_TEXTURE_2D, 1, &color);
    glTextureStorage2D(color, 1, GL_RGBA8, k_target, k_target);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, color, 0);
    glCreateTextures(GL_TEXTURE_2D, k_textures, textures);
    for (int t = 0; t < k_textures; ++t) {
        glTextureStorage2D(textures[t], 1, GL_RGBA8, k_textureSize, k_textureSize);
        glTextureSubImage2D(textures[t], 0, 0, 0, k_textureSize, k_textureSize, GL_RGBA, GL_UNSIGNED_BYTE,
                            texels(t).data());
    }
    glCreateSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    // Bytes of one frame: 60,000 vertices, which at the 24 bytes the attributes below add up to is
    // 1,440,000. The buffer holds two such halves, one for each frame in flight.
    const GLsizeiptr vertexFrame = GLsizeiptr(k_quads) * 6 * sizeof(IMVertex);
    // Used for both the storage and the mapping, as OpenGL demands that a persistent, coherent
    // mapping be asked for in both. Coherent means the writes need no explicit flush.
    const GLbitfield mapping = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    IMVertexUniforms uniforms;
    // The sprites are already in clip space, so both matrices leave them as they are.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    memcpy(uniforms.mvpMatrix.m, identity, sizeof identity);
    memcpy(uniforms.textureMatrix.m, identity, sizeof identity);
    glCreateBuffers(2, buffers);
    glNamedBufferStorage(buffers[0], 2 * vertexFrame, nullptr, mapping);
    glNamedBufferStorage(buffers[1], sizeof uniforms, &uniforms, 0);
    auto* vertexMap = static_cast<uint8_t*>(glMapNamedBufferRange(buffers[0], 0, 2 * vertexFrame, mapping));
    glCreateVertexArrays(1, &vao);
    const GLint sizes[3] = {3, 2, 4};
    const GLenum types[3] = {GL_FLOAT, GL_FLOAT, GL_UNSIGNED_BYTE};
    // Byte offsets of position, texture coordinate and colour, which must match the layout of
    // IMVertex: three floats end at 12, two more at 20. The colour alone is normalised, turning
    // bytes 0 to 255 into 0 to 1.
    const GLuint offsets[3] = {0, 12, 20};
    for (GLuint a = 0; a < 3; ++a) {
        glEnableVertexArrayAttrib(vao, a);
        glVertexArrayAttribFormat(vao, a, sizes[a], types[a], a == 2 ? GL_TRUE : GL_FALSE, offsets[a]);
        glVertexArrayAttribBinding(vao, a, 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, k_target, k_target);
    glUseProgram(program);
    glBindVertexArray(vao);
    glBindSampler(0, sampler);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, buffers[1]);
    GLsync fences[2] = {};
    const GLfloat clear[4] = {0, 0, 0, 0};
    std::vector<IMVertex> vertices;
    vertices.reserve(size_t(k_quads) * 6);
    uint64_t frame = 0;
    for (auto _ : state) {
        const int slot = int(frame % 2);
        if (fences[slot]) {
            // The GPU may still be reading this half, so it must finish before the memcpy
            // overwrites it. Frames 0 and 1 find no fence and go straight on; frame 2 waits for
            // frame 0.
            glClientWaitSync(fences[slot], GL_SYNC_FLUSH_COMMANDS_BIT, UINT64_MAX);
            glDeleteSync(fences[slot]);
        }
        glClearBufferfv(GL_COLOR, 0, clear);
        fillSprites(vertices);
        memcpy(vertexMap + slot * vertexFrame, vertices.data(), vertices.size() * sizeof(IMVertex));
        // Moves binding 0 to this frame's half, so the draws count their vertices from zero in
        // either slot.
        glVertexArrayVertexBuffer(vao, 0, buffers[0], slot * vertexFrame, sizeof(IMVertex));
        for (int run = 0; run < k_runs; ++run) {
            glBindTextureUnit(0, textures[textureOfRun(run)]);
            // Run 3 starts at vertex 3 * 50 * 6 = 900 and draws 300.
            glDrawArrays(GL_TRIANGLES, run * k_runLength * 6, k_runLength * 6);
        }
        // Placed after the last draw, so its signal means this half is no longer read.
        fences[slot] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        // No buffer swap ends the frame here, so the flush is what sends the commands and the
        // fence to the GPU.
        glFlush();
        ++frame;
    }
    // Up to two frames are still in flight after the loop; they are waited for before the buffer
    // is unmapped and the objects are deleted.
    for (GLsync fence : fences) {
        if (fence) {
            glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, UINT64_MAX);
            glDeleteSync(fence);
        }
    }
    setFrameCounters(state);
    glUnmapNamedBuffer(buffers[0]);
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(2, buffers);
    glDeleteSamplers(1, &sampler);
    glDeleteTextures(k_textures, textures);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &color);
    glDeleteProgram(program);
}

// ---------------------------------------------------------------- recording alone

void imgfxRecord(benchmark::State& state) {
    NullGraphicsPlumbing device;
    device.init(GraphicsConfig{});
    IMGfx gfx;
    IMGfxDesc desc;
    desc.depthFormat = TexelFormat::None;
    gfx.init(desc, &device);
    TextureHandle textures[k_textures];
    for (int t = 0; t < k_textures; ++t) {
        // Made-up handles, enough because nothing is drawn. They must differ from one another, or
        // neighbouring runs would merge.
        textures[t] = TextureHandle{0x10000u + uint32_t(t)};
    }
    for (auto _ : state) {
        recordSprites(gfx, textures);
        // Together with the clobber, this makes the compiler carry out the vertex writes, though
        // nothing reads them.
        benchmark::DoNotOptimize(gfx.vertexArray);
        benchmark::ClobberMemory();
    }
    // Looks at the last frame only, as each recording rewinds the one before. 200 commands and
    // 60,000 vertices show that the sprites of a run merged and that the work matches
    // vectorFill's.
    if (gfx.numCommands != k_runs || gfx.numVertices != k_quads * 6) {
        state.SkipWithError("the frame did not record as one draw per run");
    }
    gfx.shutdown();
}

// The lower bound for imgfxRecord: the same vertices written with no commands, state or merging.
void vectorFill(benchmark::State& state) {
    std::vector<IMVertex> vertices;
    vertices.reserve(size_t(k_quads) * 6);
    for (auto _ : state) {
        fillSprites(vertices);
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

int main(int argc, char** argv) {
    // Registered by hand before ylBench_main runs them. These two wait on the GPU, which CPU time
    // would leave out, so they are measured in real time; the pair below does only CPU work and
    // keeps the default.
    for (auto [name, run] : {std::pair{"imgfxFrame", &imgfxFrame}, std::pair{"rawGlFrame", &rawGlFrame}}) {
        benchmark::RegisterBenchmark(name, run)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (auto [name, run] : {std::pair{"imgfxRecord", &imgfxRecord}, std::pair{"vectorFill", &vectorFill}}) {
        benchmark::RegisterBenchmark(name, run)
            ->Unit(benchmark::kMicrosecond);
    }
    return ylBench_main(argc, argv);
}
