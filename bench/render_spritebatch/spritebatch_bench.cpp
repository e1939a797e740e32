// 10,000 sprites per frame over 8 textures, in runs of 50 sprites of one
// texture, each turned a little, into a 512 x 512 target.
//   spriteBatchFrame: SpriteBatch::add per sprite and draw(), one indexed draw
//                     per texture, through the Metal back end on the headless
//                     device;
//   rawGlFrame:       the same corners and colour bytes computed on the CPU,
//                     grouped by texture, one upload into a persistently
//                     mapped buffer and one indexed draw per texture over a
//                     shared quad index buffer, with the sprite batch's own
//                     shader, on a surfaceless EGL context of its own (two
//                     frames in flight, paced by fences);
//   imgfxFrame:       the same frame through the immediate-mode renderer (a
//                     draw per run of one texture), for comparison.
// Compare wall time per frame.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../bench_main.h"
#include "../metal/raw_gl.h"
#include "metal/mtl.h"
#include "yl_core/yl_math.h"
#include "yl_graphics/color.h"
#include "yl_graphics/render_buffer_desc.h"
#include "yl_graphics/window_flags.h"
#include "yl_metal/metalbackend.h"
#include "yl_render/builtin_shader_spritebatch.h"
#include "yl_render/imgfx.h"
#include "yl_render/spritebatch.h"

using namespace yorla;

namespace {

// Four corners per sprite give 40,000 vertices, so the 16-bit indices of rawGlFrame reach 39,999;
// more than 16,384 sprites would overflow them. The count also fills the 100 x 100 grid of
// sprite() exactly.
constexpr int k_sprites = 10000;
// 10,000 / 50 makes 200 runs, 25 per texture, so a texture gets 1,250 sprites.
constexpr int k_runLength = 50;
constexpr int k_textures = 8;
constexpr uint32_t k_target = 512;
constexpr uint32_t k_textureSize = 16;

// Pixels of the target, origin top left, y down; column-major.
const Matrix4x4 k_view{{2.0f / k_target, 0, 0, 0, 0, -2.0f / k_target, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1}};

// Sprite i of a 100 x 100 grid over the target.
SpriteInstance sprite(int i) {
    const float cell = float(k_target) / 100;
    // The product wraps modulo 2^32 and its top three bytes become red, green and blue. For i = 1
    // it is 0x9E3779B1, giving 158, 55 and 121 out of 255.
    const uint32_t hash = uint32_t(i) * 2654435761u;
    const Color4 color{float(hash >> 24) / 255, float((hash >> 16) & 0xFF) / 255,
                       float((hash >> 8) & 0xFF) / 255, 1.0f};
    // The anchor is the bottom left corner and the height extends upwards, hence the row + 1.
    // Sprite 0 sits at (0, 5.12) and is 4.096 wide and high. v runs from 1 at the bottom to 0 at
    // the top, and the angle stays at or below 0.63 radians.
    return {float(i % 100) * cell, float(i / 100 + 1) * cell, cell * 0.8f, cell * 0.8f, 0, 1, 1, 0, color,
            float(i % 64) * 0.01f};
}

int textureOf(int i) {
    // Sprites 0 to 49 use texture 0, 50 to 99 texture 1, and sprite 400 starts again at texture 0.
    return (i / k_runLength) % k_textures;
}

std::vector<uint8_t> texels(int t) {
    // All four channels of all texels share one value, from 3 for texture 0 to 213 for texture 7,
    // which still fits a byte.
    return std::vector<uint8_t>(size_t(k_textureSize) * k_textureSize * 4, uint8_t(t * 30 + 3));
}

void setFrameCounters(benchmark::State& state) {
    // One iteration is one frame, so the rate is iterations divided by the measured time, which is
    // wall time because main() asks for UseRealTime.
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The headless Metal back end with the target and the textures.
struct MetalFrame {
    // Call once, before any other use. On false, device is null, error is passed on to the caller
    // and no handle has been created, which is what the destructor relies on.
    bool make(std::string* error) {
        device = mtl::createHeadlessDevice({}, error);
        if (!device) {
            return false;
        }
        desc.device = device.get();
        config.graphicsDesc = &desc;
        config.windowFlags = &flags;
        backEnd.init(config);
        target = backEnd.implCreateTexture(
            TextureDesc::fromRenderTarget(k_target, k_target, TexelFormat::RGBA32, 1));
        renderBuffer = backEnd.implCreateRenderBuffer(RenderBufferDesc().attachColor(target));
        for (int t = 0; t < k_textures; ++t) {
            // Named rather than a temporary of the loop body's calls, so the pixels stay alive
            // until implCreateTexture has returned.
            std::vector<uint8_t> data = texels(t);
            textures[t] = backEnd.implCreateTexture(TextureDesc::fromPixels(
                data.data(), data.size(), k_textureSize, k_textureSize, TexelFormat::RGBA32));
        }
        command.color[0] = {RenderTargetAction::Clear, {0, 0, 0, 0}};
        // The render buffer has a colour attachment alone, so there is no depth or stencil content
        // to clear or keep.
        command.depthAction = command.stencilAction = RenderTargetAction::DontCare;
        return true;
    }
    ~MetalFrame() {
        // A failed make() leaves nothing to destroy, and the back end was never initialised.
        if (!device) {
            return;
        }
        for (TextureHandle t : textures) {
            backEnd.implDestroyTexture(t);
        }
        // The render buffer goes before the target attached to it, and the back end shuts down
        // after its last handle is gone.
        backEnd.implDestroyRenderBuffer(renderBuffer);
        backEnd.implDestroyTexture(target);
        backEnd.shutdown();
    }

    // Declared first so that it is destroyed last, after backEnd. desc and flags are members
    // because config holds pointers to them.
    mtl::Ref<mtl::Device> device;
    GraphicsDesc desc{};
    WindowFlags flags;
    GraphicsConfig config;
    MetalBackEnd backEnd;
    TextureHandle target{};
    RenderBufferHandle renderBuffer{};
    TextureHandle textures[k_textures] = {};
    RenderTargetCommand command{};
};

// ---------------------------------------------------------------- the sprite batch

void spriteBatchFrame(benchmark::State& state) {
    std::string error;
    MetalFrame frame;
    if (!frame.make(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    {
        // The inner scope ends the batch's life while the back end is still running; ~MetalFrame
        // shuts that down at the end of the function.
        SpriteBatchDesc desc;
        desc.colorFormat = TexelFormat::RGBA32;
        desc.depthFormat = TexelFormat::None;
        SpriteBatch batch;
        batch.init(desc, &frame.backEnd);
        for (auto _ : state) {
            frame.backEnd.beginPass(frame.renderBuffer, frame.command, 0, 0);
            batch.rewind();
            for (int i = 0; i < k_sprites; ++i) {
                batch.add(sprite(i), frame.textures[textureOf(i)]);
            }
            batch.draw(k_view);
            frame.backEnd.endPass();
            frame.backEnd.commitFrame();
        }
        // Checks the state left by the last frame. The sprites arrive in 200 runs, so a batch per
        // run would give 200 here, not 8, and the comparison with the grouped draws of rawGlFrame
        // would not hold.
        if (batch.batches.count() != k_textures) {
            state.SkipWithError("the frame did not batch by texture");
        }
        batch.shutdown();
    }
    setFrameCounters(state);
}

// ---------------------------------------------------------------- the immediate-mode renderer

void imgfxFrame(benchmark::State& state) {
    std::string error;
    MetalFrame frame;
    if (!frame.make(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    {
        IMGfx gfx;
        IMGfxDesc desc;
        desc.colorFormat = TexelFormat::RGBA32;
        desc.depthFormat = TexelFormat::None;
        gfx.init(desc, &frame.backEnd);
        for (auto _ : state) {
            frame.backEnd.beginPass(frame.renderBuffer, frame.command, 0, 0);
            gfx.rewind();
            gfx.defaults();
            gfx.matrixModeProjection();
            gfx.matrix(k_view.m);
            gfx.matrixModeModelView();
            gfx.textureEnable(true);
            for (int i = 0; i < k_sprites; ++i) {
                // The texture changes at the start of a run and outside begin() and end(), which
                // gives 200 changes per frame.
                if (i % k_runLength == 0) {
                    gfx.texture(frame.textures[textureOf(i)]);
                }
                const SpriteInstance s = sprite(i);
                // Keeps the four colour bytes in their memory order, whatever the byte order of
                // the machine.
                const uint32_t color = std::bit_cast<uint32_t>(RGBAPixel::from(s.color));
                float sine, cosine;
                math_sinCos(Radian{s.rotation}, &sine, &cosine);
                // (x1, y1) is the top left corner and (x3, y3) the bottom right, both turned about
                // (x, y). The fourth corner is their sum minus the anchor. Without rotation sprite
                // 0 gives (0, 5.12), (0, 1.024), (4.096, 1.024) and (4.096, 5.12).
                const float x1 = s.x + sine * s.height, y1 = s.y - cosine * s.height;
                const float x3 = s.x + cosine * s.width, y3 = s.y + sine * s.width;
                gfx.begin(IMPrimitiveType::Quads);
                gfx.vertex(s.x, s.y, 0, 0, 1, color);
                gfx.vertex(x1, y1, 0, 0, 0, color);
                gfx.vertex(x1 + x3 - s.x, y1 + y3 - s.y, 0, 1, 0, color);
                gfx.vertex(x3, y3, 0, 1, 1, color);
                gfx.end();
            }
            gfx.draw();
            frame.backEnd.endPass();
            frame.backEnd.commitFrame();
        }
        gfx.shutdown();
    }
    setFrameCounters(state);
}

// ---------------------------------------------------------------- raw OpenGL

std::string sourceOf(const unsigned char* text, size_t size) {
    // Copies by length and does not stop at a zero byte, so the caller must pass the size of the
    // whole array.
    return std::string(reinterpret_cast<const char*>(text), size);
}

// The corners of the sprite, as the batch lays them out.
void corners(const SpriteInstance& s, SpriteVertex* out) {
    const uint32_t color = std::bit_cast<uint32_t>(RGBAPixel::from(s.color));
    const float sine = std::sin(s.rotation), cosine = std::cos(s.rotation);
    const float x1 = s.x + sine * s.height, y1 = s.y - cosine * s.height;
    const float x3 = s.x + cosine * s.width, y3 = s.y + sine * s.width;
    out[0] = {s.x, s.y, 0, color, s.uStart, s.vStart};
    out[1] = {x1, y1, 0, color, s.uStart, s.vEnd};
    out[2] = {x1 + x3 - s.x, y1 + y3 - s.y, 0, color, s.uEnd, s.vEnd};
    out[3] = {x3, y3, 0, color, s.uEnd, s.vStart};
}

void rawGlFrame(benchmark::State& state) {
    std::string error;
    // Declared before all GL objects, so the context is still there when they are deleted at the
    // end.
    rawgl::RawContext gl;
    // Compiling needs the context, so it happens after make() succeeds. A program of 0 covers both
    // failures, with the reason in error.
    const GLuint program =
        gl.make(&error) ? rawgl::compileProgram(sourceOf(k_shader_applea9_spritebatch_vs_source_code,
                                                         sizeof(k_shader_applea9_spritebatch_vs_source_code)),
                                                sourceOf(k_shader_applea9_spritebatch_fs_source_code,
                                                         sizeof(k_shader_applea9_spritebatch_fs_source_code)),
                                                &error)
                        : 0;
    if (!program) {
        state.SkipWithError(error.c_str());
        return;
    }
    GLuint color = 0, framebuffer = 0, textures[k_textures] = {}, vao = 0, buffers[3] = {};
    glCreateTextures(GL_TEXTURE_2D, 1, &color);
    glTextureStorage2D(color, 1, GL_RGBA8, k_target, k_target);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, color, 0);
    glCreateTextures(GL_TEXTURE_2D, k_textures, textures);
    for (int t = 0; t < k_textures; ++t) {
        glTextureStorage2D(textures[t], 1, GL_RGBA8, k_textureSize, k_textureSize);
        // The temporary vector lives to the end of this statement, and GL has read the pixels by
        // the time the call returns.
        glTextureSubImage2D(textures[t], 0, 0, 0, k_textureSize, k_textureSize, GL_RGBA, GL_UNSIGNED_BYTE,
                            texels(t).data());
    }

    std::vector<uint16_t> indices(size_t(k_sprites) * 6);
    for (size_t k = 0; k < size_t(k_sprites); ++k) {
        // Two triangles share the diagonal from corner 0 to corner 2: quad 1 becomes 4, 5, 6 and
        // 4, 6, 7.
        const uint16_t b = uint16_t(4 * k);
        const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)};
        memcpy(&indices[6 * k], quad, sizeof quad);
    }
    const GLsizeiptr vertexFrame = GLsizeiptr(k_sprites) * sizeof(SpriteQuad);
    // The same flags serve for storage and mapping. Persistent lets the GPU read while the buffer
    // stays mapped; coherent makes the writes visible to later draws without an explicit flush or
    // barrier.
    const GLbitfield mapping = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    float uniforms[32] = {};
    memcpy(uniforms, k_view.m, 64);
    // The block holds two column-major 4 x 4 matrices: the view in floats 0 to 15 and an identity
    // in 16 to 31, whose diagonal these four entries are.
    uniforms[16] = uniforms[21] = uniforms[26] = uniforms[31] = 1.0f;
    glCreateBuffers(3, buffers);
    // Two halves, one per frame in flight, so the CPU fills one while the GPU may still read the
    // other.
    glNamedBufferStorage(buffers[0], 2 * vertexFrame, nullptr, mapping);
    glNamedBufferStorage(buffers[1], sizeof uniforms, uniforms, 0);
    glNamedBufferStorage(buffers[2], GLsizeiptr(indices.size() * 2), indices.data(), 0);
    auto* vertexMap = static_cast<uint8_t*>(glMapNamedBufferRange(buffers[0], 0, 2 * vertexFrame, mapping));
    glCreateVertexArrays(1, &vao);
    const GLint sizes[3] = {3, 2, 4};
    const GLenum types[3] = {GL_FLOAT, GL_FLOAT, GL_UNSIGNED_BYTE};
    // Attribute order differs from memory order: the colour, attribute 2, lies at byte 12 between
    // the position at 0 and the texture coordinates at 16. Its bytes are normalised to 0..1.
    const GLuint offsets[3] = {0, 16, 12};
    for (GLuint a = 0; a < 3; ++a) {
        glEnableVertexArrayAttrib(vao, a);
        glVertexArrayAttribFormat(vao, a, sizes[a], types[a], a == 2 ? GL_TRUE : GL_FALSE, offsets[a]);
        glVertexArrayAttribBinding(vao, a, 0);
    }
    glVertexArrayElementBuffer(vao, buffers[2]);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, k_target, k_target);
    glEnable(GL_BLEND);
    // Colour is source + destination x (1 - source alpha), as for premultiplied colours, while the
    // alpha of the target is replaced by that of the source.
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
    glUseProgram(program);
    glBindVertexArray(vao);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, buffers[1]);

    std::vector<SpriteQuad> groups[k_textures];
    for (std::vector<SpriteQuad>& group : groups) {
        // Room for the worst case of all sprites in one group; clear() keeps the capacity, so the
        // timed loop does not reallocate.
        group.reserve(k_sprites);
    }
    GLsync fences[2] = {};
    const GLfloat clear[4] = {0, 0, 0, 0};
    uint64_t frame = 0;
    for (auto _ : state) {
        const int slot = int(frame % 2);
        for (std::vector<SpriteQuad>& group : groups) {
            group.clear();
        }
        for (int i = 0; i < k_sprites; ++i) {
            std::vector<SpriteQuad>& group = groups[textureOf(i)];
            group.emplace_back();
            corners(sprite(i), group.back().vertices);
        }
        // Frame 2 reuses the half written by frame 0 and must wait until the GPU has finished with
        // it, before the memcpy below. The fences are null in the first two frames.
        if (fences[slot]) {
            glClientWaitSync(fences[slot], GL_SYNC_FLUSH_COMMANDS_BIT, UINT64_MAX);
            glDeleteSync(fences[slot]);
        }
        glClearBufferfv(GL_COLOR, 0, clear);
        uint8_t* out = vertexMap + slot * vertexFrame;
        GLint first = 0;
        // Moves all three attributes to this frame's half, so first counts from 0 in both halves.
        glVertexArrayVertexBuffer(vao, 0, buffers[0], slot * vertexFrame, sizeof(SpriteVertex));
        for (int t = 0; t < k_textures; ++t) {
            const size_t bytes = groups[t].size() * sizeof(SpriteQuad);
            memcpy(out, groups[t].data(), bytes);
            out += bytes;
            glBindTextureUnit(0, textures[t]);
            // The base vertex lets all groups reuse the indices from the start of the buffer. With
            // 1,250 sprites each, texture 1 draws 7,500 indices from vertex 5,000.
            glDrawElementsBaseVertex(GL_TRIANGLES, GLsizei(groups[t].size() * 6), GL_UNSIGNED_SHORT, nullptr,
                                     first);
            first += GLint(groups[t].size() * 4);
        }
        // Placed after the last draw, so its signal means that this half is no longer being read.
        // The flush submits the frame, as no buffer swap does so here.
        fences[slot] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        ++frame;
    }
    // Waits for the frames still in flight, outside the timed loop. A fence is null if fewer than
    // two frames ran.
    for (GLsync fence : fences) {
        if (fence) {
            glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, UINT64_MAX);
            glDeleteSync(fence);
        }
    }
    setFrameCounters(state);
    glUnmapNamedBuffer(buffers[0]);
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(3, buffers);
    glDeleteTextures(k_textures, textures);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &color);
    glDeleteProgram(program);
}

} // namespace

int main(int argc, char** argv) {
    // Pair deduction turns the names into const char*, so the three entries share one type despite
    // names of different length.
    for (auto [name, run] : {std::pair{"spriteBatchFrame", &spriteBatchFrame},
                             std::pair{"rawGlFrame", &rawGlFrame}, std::pair{"imgfxFrame", &imgfxFrame}}) {
        benchmark::RegisterBenchmark(name, run)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    return ylBench_main(argc, argv);
}
