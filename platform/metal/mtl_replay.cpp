// Replays recorded commands as GL calls on the device thread. GL state is
// cached so that state a draw already has costs nothing.
#include "metal/mtl_replay_internal.h"
#include "metal/mtl_command_internal.h"
#include "metal/mtl_core_internal.h"
#include "metal/mtl_gl_internal.h"
#include "metal/mtl_object_internal.h"
#include "metal/mtl_pipeline_internal.h"
#include "metal/mtl_resource_internal.h"

#include <algorithm>
#include <cstring>

namespace mtl::detail {
namespace {

// Walks a command buffer's list, gathering settings in a State and sending most of them to GL only
// when a draw needs them. A pass start picks a cached framebuffer and does the clears, draws go
// through prepareDraw, which compares State with the m_* record of what GL holds, and a pass end
// resolves multisampled images. State is emptied at pass boundaries but the m_* record lives on,
// so a GL call that changes recorded state must update the record too. Uniform data with an offset
// GL cannot bind is copied into chunks, which stay with the command buffer until releaseChunks
// gets them back.
constexpr uint64_t k_chunkSize = 256 * 1024;

// The draw commands index this table directly with their kind value and no range check, so the
// order of the entries must match the numbering used when commands are recorded.
const GLenum k_primitive[] = {GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP};

void enable(GLenum cap, bool on) {
    if (on) {
        glEnable(cap);
    } else {
        glDisable(cap);
    }
}

} // namespace

// The settings in effect inside one pass, with the values a fresh pass starts from. The object
// pointers are borrowed, so those objects must outlive the replay of the command buffer. The first
// array index is the shader stage: 0 for vertex, 1 for fragment.
struct Replayer::State {
    PassInfo* pass = nullptr;
    bool skipping = false;
    GLuint fbo = 0;
    PipelineImpl* pipeline = nullptr;
    DepthStencilImpl* depthStencil = nullptr;
    struct Slot {
        BufferImpl* buffer = nullptr;
        uint64_t offset = 0;
    } buffers[2][k_bufferIndexCount];
    TextureImpl* textures[2][k_textureIndexCount] = {};
    SamplerImpl* samplers[2][k_textureIndexCount] = {};
    float viewport[6] = {0, 0, 0, 0, 0, 1};
    bool scissorOn = false;
    int scissor[4] = {0, 0, 0, 0};
    float blendColor[4] = {0, 0, 0, 0};
    CullMode cull = CullMode::None;
    Winding winding = Winding::Clockwise;
    uint32_t stencilRef = 0;
    float bias[3] = {0, 0, 0};
    int groupDepth = 0;
};

// Mixes the words by xor and multiply, in slot order, so the same texture in another slot normally
// gives another hash. Collisions do no harm, because the map still compares whole keys.
size_t Replayer::FboKeyHash::operator()(const FboKey& k) const {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < k.serial.size(); ++i) {
        h = (h ^ k.serial[i]) * 1099511628211ull;
        h = (h ^ k.where[i]) * 1099511628211ull;
    }
    return size_t(h);
}

Replayer::Replayer(Core& core) : m_core(core) {
    resetGl();
}

Replayer::~Replayer() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (auto& [key, fbo] : m_fbos) {
        glDeleteFramebuffers(1, &fbo);
    }
    for (Chunk& chunk : m_chunks) {
        glDeleteBuffers(1, &chunk.name);
    }
    glUseProgram(0);
    glBindVertexArray(0);
}

// Puts GL into the state that the members' initial values describe. The setters skip a call when
// the record already matches, so a default changed in the class without its counterpart here would
// leave GL wrong until some draw asked for a different value. Viewport and scissor rectangles are
// not set here; their records start at -1 so that the first use sends them.
void Replayer::resetGl() {
    // The platform's conventions: row 0 at the top, clip-space z from 0 to 1.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    glEnable(GL_PROGRAM_POINT_SIZE);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    glEnable(GL_MULTISAMPLE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);

    glDisable(GL_CULL_FACE);
    glCullFace(m_cullFace);
    glFrontFace(m_frontFace);
    glDisable(GL_DEPTH_TEST);
    glDepthFunc(m_depthFunc);
    glDepthMask(GL_TRUE);
    glDisable(GL_STENCIL_TEST);
    glStencilFuncSeparate(GL_FRONT_AND_BACK, GL_ALWAYS, 0, 0xFFFFFFFF);
    glStencilOpSeparate(GL_FRONT_AND_BACK, GL_KEEP, GL_KEEP, GL_KEEP);
    glStencilMaskSeparate(GL_FRONT_AND_BACK, 0xFFFFFFFF);
    for (GLuint i = 0; i < k_colorAttachmentCount; ++i) {
        glDisablei(GL_BLEND, i);
        glBlendEquationSeparatei(i, GL_FUNC_ADD, GL_FUNC_ADD);
        glBlendFuncSeparatei(i, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
        glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    glBlendColor(0, 0, 0, 0);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(0, 0);
    glDisable(GL_SCISSOR_TEST);
    glDepthRangeIndexed(0, 0.0, 1.0);
    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    glDisable(GL_SAMPLE_ALPHA_TO_ONE);
    glDisable(GL_RASTERIZER_DISCARD);
    glUseProgram(0);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// ---------------------------------------------------------------- caches

void Replayer::forgetTexture(uint64_t serial) {
    // A cached framebuffer that uses the texture in one or more of its ten slots has to go as
    // well: GL detaches a deleted texture only from the bound framebuffers, and the others would
    // keep its storage alive.
    for (auto it = m_fbos.begin(); it != m_fbos.end();) {
        if (std::find(it->first.serial.begin(), it->first.serial.end(), serial) != it->first.serial.end()) {
            if (m_drawFbo == it->second) {
                m_drawFbo = 0; // deleting the bound framebuffer binds the default one
            }
            glDeleteFramebuffers(1, &it->second);
            it = m_fbos.erase(it);
        } else {
            ++it;
        }
    }
    for (uint64_t& unit : m_unitTexture) {
        if (unit == serial) {
            unit = 0; // GL unbinds a deleted texture from the current context's units
        }
    }
}

// Only the uniform bindings are cleared here. Vertex and index buffer bindings belong to each
// pipeline's vertex array and are recorded in the pipeline.
void Replayer::forgetBuffer(uint64_t serial) {
    for (UboBinding& b : m_ubo) {
        if (b.serial == serial) {
            b = {};
        }
    }
}

// GL puts a unit back to sampler 0 when the sampler bound there is deleted, and the record
// follows.
void Replayer::forgetSampler(uint64_t serial) {
    for (uint64_t& unit : m_unitSampler) {
        if (unit == serial) {
            unit = 0;
        }
    }
}

// A program still in use is not freed by GL until it stops being current, so it is released here.
// With the record at 0, the next applyPipeline binds both program and vertex array again.
void Replayer::forgetPipeline(uint64_t serial) {
    if (m_pipeline == serial) {
        glUseProgram(0);
        m_pipeline = 0;
    }
}

// Takes back the chunks a command buffer filled and empties its list, so a second call with the
// same list adds nothing. The GPU must be done with that command buffer first, since the next
// copyUniform may overwrite them.
void Replayer::releaseChunks(std::vector<uint32_t>& chunks) {
    m_freeChunks.insert(m_freeChunks.end(), chunks.begin(), chunks.end());
    chunks.clear();
}

// Finds or builds the framebuffer for a set of attachments. Slots 0 to 7 of the key are colours, 8
// is depth and 9 is stencil; an empty slot stays zero. The cache owns the result, so callers must
// not delete it. Returns 0 on failure, and since failures are not cached, the next request tries
// and reports again.
GLuint Replayer::framebufferFor(const Attachment* colors, uint32_t colorCount, const Attachment& depth,
                                const Attachment& stencil) {
    FboKey key;
    auto fill = [&](size_t i, const Attachment& a) {
        if (a.texture) {
            key.serial[i] = a.texture->serial;
            // For example, level 2 and layer 3 of a layered texture give 2 << 32 | 4, while a
            // plain texture at level 2 gives 2 << 32.
            key.where[i] = a.level << 32 | (a.texture->layered() ? a.layer + 1 : 0);
        }
    };
    for (uint32_t i = 0; i < colorCount; ++i) {
        fill(i, colors[i]);
    }
    fill(8, depth);
    fill(9, stencil);
    auto found = m_fbos.find(key);
    if (found != m_fbos.end()) {
        return found->second;
    }
    GLuint fbo = 0;
    glCreateFramebuffers(1, &fbo);
    auto attach = [&](GLenum point, const Attachment& a) {
        if (a.texture->layered()) {
            glNamedFramebufferTextureLayer(fbo, point, a.texture->name, GLint(a.level), GLint(a.layer));
        } else {
            glNamedFramebufferTexture(fbo, point, a.texture->name, GLint(a.level));
        }
    };
    GLenum drawBuffers[k_colorAttachmentCount];
    // Each draw buffer keeps the index of its attachment, even across gaps. With textures at 0 and
    // 2 only, the list is attachment 0, none, attachment 2, then none, so fragment output 2 still
    // reaches attachment 2.
    for (uint32_t i = 0; i < k_colorAttachmentCount; ++i) {
        drawBuffers[i] = GL_NONE;
        if (i < colorCount && colors[i].texture) {
            attach(GL_COLOR_ATTACHMENT0 + i, colors[i]);
            drawBuffers[i] = GL_COLOR_ATTACHMENT0 + i;
        }
    }
    if (depth.texture && stencil.texture) {
        attach(GL_DEPTH_STENCIL_ATTACHMENT, depth);
    } else if (depth.texture) {
        attach(GL_DEPTH_ATTACHMENT, depth);
    } else if (stencil.texture) {
        attach(GL_STENCIL_ATTACHMENT, stencil);
    }
    glNamedFramebufferDrawBuffers(fbo, GLsizei(k_colorAttachmentCount), drawBuffers);
    glNamedFramebufferReadBuffer(fbo, colorCount > 0 && colors[0].texture ? GL_COLOR_ATTACHMENT0 : GL_NONE);
    GLenum status = glCheckNamedFramebufferStatus(fbo, GL_DRAW_FRAMEBUFFER);
    // A pass without a single attachment ends up here too, because GL counts such a framebuffer as
    // incomplete when no default size is set.
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        report("the driver cannot render to these attachments (framebuffer status 0x%04X)", unsigned(status));
        glDeleteFramebuffers(1, &fbo);
        return 0;
    }
    m_fbos.emplace(key, fbo);
    return fbo;
}

void Replayer::bindDrawFramebuffer(GLuint fbo) {
    if (m_drawFbo != fbo) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        m_drawFbo = fbo;
    }
}

void Replayer::setScissorTest(bool on) {
    if (m_scissorTest != on) {
        enable(GL_SCISSOR_TEST, on);
        m_scissorTest = on;
    }
}

// Unpacks one bit per channel: a mask of 0x7 writes red, green and blue and leaves alpha alone.
// The current mask is kept in m_blend, which applyPipeline must respect when it replaces that
// entry.
void Replayer::setColorMask(uint32_t attachment, uint8_t mask) {
    if (m_blend[attachment].mask != mask) {
        glColorMaski(attachment, mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
        m_blend[attachment].mask = mask;
    }
}

void Replayer::setDepthMask(bool on) {
    if (m_depthMask != on) {
        glDepthMask(on ? GL_TRUE : GL_FALSE);
        m_depthMask = on;
    }
}

void Replayer::setStencilWriteMasks(GLuint front, GLuint back) {
    if (m_stencilFront.writeMask != front) {
        glStencilMaskSeparate(GL_FRONT, front);
        m_stencilFront.writeMask = front;
    }
    if (m_stencilBack.writeMask != back) {
        glStencilMaskSeparate(GL_BACK, back);
        m_stencilBack.writeMask = back;
    }
}

// ---------------------------------------------------------------- passes

void Replayer::beginPass(State& s, PassInfo& pass) {
    // Nothing carries over from an earlier pass: pipeline, buffers, textures and dynamic settings
    // must be recorded again. The pass is stored before anything can fail, so that endPass can end
    // a skipped pass like any other.
    s = State{};
    s.pass = &pass;
    const RenderPassDescriptor& d = pass.desc;
    Attachment colors[k_colorAttachmentCount];
    uint32_t colorCount = 0;
    for (uint32_t i = 0; i < k_colorAttachmentCount; ++i) {
        const RenderPassColorAttachmentDescriptor& c = d.colorAttachments[i];
        if (c.texture) {
            TextureImpl* t = impl(c.texture.get());
            colors[i] = {t, c.level, t->desc.textureType == TextureType::Type3D ? c.depthPlane : c.slice};
            // Ends up as the highest used index plus one, not the number of textures: attachments
            // at 0 and 2 give 3, with entry 1 left empty.
            colorCount = i + 1;
        }
    }
    Attachment depth;
    Attachment stencil;
    if (d.depthAttachment.texture) {
        depth = {impl(d.depthAttachment.texture.get()), d.depthAttachment.level, d.depthAttachment.slice};
    }
    if (d.stencilAttachment.texture) {
        stencil = {impl(d.stencilAttachment.texture.get()), d.stencilAttachment.level,
                   d.stencilAttachment.slice};
    }
    GLuint fbo = framebufferFor(colors, colorCount, depth, stencil);
    if (!fbo) {
        report("a render pass could not be set up; its commands are skipped");
        // Makes execute ignore everything up to the end of this pass, so no draw lands in whatever
        // framebuffer was bound before.
        s.skipping = true;
        return;
    }
    s.fbo = fbo;
    bindDrawFramebuffer(fbo);

    // Clears and blits are discarded too while a pipeline without
    // rasterization is in effect.
    setRasterDiscard(false);
    setScissorTest(false);
    for (uint32_t i = 0; i < colorCount; ++i) {
        const RenderPassColorAttachmentDescriptor& c = d.colorAttachments[i];
        if (c.texture && c.loadAction == LoadAction::Clear) {
            // GL clears obey the colour, depth and stencil write masks, and the last draw may have
            // left them closed. They are opened through the setters so that the next draw sees the
            // change and restores its own masks.
            setColorMask(i, 0xF);
            const GLfloat value[4] = {GLfloat(c.clearColor.red), GLfloat(c.clearColor.green),
                                      GLfloat(c.clearColor.blue), GLfloat(c.clearColor.alpha)};
            glClearNamedFramebufferfv(fbo, GL_COLOR, GLint(i), value);
        }
    }
    bool clearDepth = depth.texture && d.depthAttachment.loadAction == LoadAction::Clear;
    bool clearStencil = stencil.texture && d.stencilAttachment.loadAction == LoadAction::Clear;
    // The double is clamped before the conversion because GL does not clamp clear values for
    // floating-point depth formats.
    GLfloat depthValue = GLfloat(std::clamp(d.depthAttachment.clearDepth, 0.0, 1.0));
    GLint stencilValue = GLint(d.stencilAttachment.clearStencil);
    if (clearDepth) {
        setDepthMask(true);
    }
    if (clearStencil) {
        setStencilWriteMasks(0xFFFFFFFF, 0xFFFFFFFF);
    }
    if (clearDepth && clearStencil) {
        glClearNamedFramebufferfi(fbo, GL_DEPTH_STENCIL, 0, depthValue, stencilValue);
    } else if (clearDepth) {
        glClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &depthValue);
    } else if (clearStencil) {
        glClearNamedFramebufferiv(fbo, GL_STENCIL, 0, &stencilValue);
    }
    // Until a viewport command arrives, draws cover the whole pass area with the depth range 0 to
    // 1 from State.
    s.viewport[2] = float(pass.width);
    s.viewport[3] = float(pass.height);
}

void Replayer::endPass(State& s) {
    // A skipped pass has no framebuffer to resolve and no debug groups to close, since its
    // commands were never run.
    if (!s.pass || s.skipping) {
        s = State{};
        return;
    }
    // Closes groups the pass left open. Otherwise they would stay on GL's stack and enclose the
    // work of later passes.
    for (; s.groupDepth > 0; --s.groupDepth) {
        glPopDebugGroup();
    }
    const RenderPassDescriptor& d = s.pass->desc;
    for (uint32_t i = 0; i < k_colorAttachmentCount; ++i) {
        const RenderPassColorAttachmentDescriptor& c = d.colorAttachments[i];
        if (!c.texture || c.storeAction != StoreAction::MultisampleResolve) {
            continue;
        }
        TextureImpl* r = impl(c.resolveTexture.get());
        Attachment target{r, c.resolveLevel,
                          r->desc.textureType == TextureType::Type3D ? c.resolveDepthPlane : c.resolveSlice};
        // The resolve target is the only colour attachment of its own framebuffer, so it sits at
        // index 0 whichever attachment i it resolves. If that framebuffer cannot be made, only
        // this resolve is dropped and the loop goes on.
        GLuint resolveFbo = framebufferFor(&target, 1, Attachment{}, Attachment{});
        if (!resolveFbo) {
            continue;
        }
        setRasterDiscard(false);
        setScissorTest(false);
        setColorMask(0, 0xF);
        // The read buffer belongs to the framebuffer object, and that object is cached and reused,
        // so it is chosen anew before each blit.
        glNamedFramebufferReadBuffer(s.fbo, GL_COLOR_ATTACHMENT0 + i);
        GLint w = GLint(s.pass->width);
        GLint h = GLint(s.pass->height);
        glBlitNamedFramebuffer(s.fbo, resolveFbo, 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    s = State{};
}

void Replayer::present(TextureImpl& texture) {
    // Level 0 of the texture is shown. If no framebuffer can be made for it, the function returns
    // without a swap and the window keeps its picture.
    Attachment source{&texture, 0, 0};
    GLuint fbo = framebufferFor(&source, 1, Attachment{}, Attachment{});
    if (!fbo) {
        return;
    }
    bindDrawFramebuffer(0);
    setRasterDiscard(false);
    setScissorTest(false);
    glNamedFramebufferReadBuffer(fbo, GL_COLOR_ATTACHMENT0);
    // The window shows GL's bottom row first; the drawable keeps row 0 at the top.
    GLint w = GLint(texture.desc.width);
    GLint h = GLint(texture.desc.height);
    // With sRGB conversion off, the blit moves the stored values as they are. It goes back on at
    // once because the rest of the replay relies on it, and no member records this switch.
    glDisable(GL_FRAMEBUFFER_SRGB);
    glBlitNamedFramebuffer(fbo, 0, 0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glEnable(GL_FRAMEBUFFER_SRGB);
    m_core.context().swap();
}

// ---------------------------------------------------------------- draws

void Replayer::applyPipeline(PipelineImpl& p) {
    // Program and vertex array belong together under one serial, so one comparison covers both.
    // Whatever binds either of them elsewhere must also reset m_pipeline.
    if (m_pipeline != p.serial) {
        glUseProgram(p.program);
        glBindVertexArray(p.vao);
        m_pipeline = p.serial;
    }
    for (uint32_t i = 0; i < k_colorAttachmentCount; ++i) {
        const BlendState& want = p.blend[i];
        BlendState& have = m_blend[i];
        if (want == have) {
            continue;
        }
        if (want.enabled != have.enabled) {
            if (want.enabled) {
                glEnablei(GL_BLEND, i);
            } else {
                glDisablei(GL_BLEND, i);
            }
        }
        if (want.rgbEquation != have.rgbEquation || want.alphaEquation != have.alphaEquation) {
            glBlendEquationSeparatei(i, want.rgbEquation, want.alphaEquation);
        }
        if (want.srcRGB != have.srcRGB || want.dstRGB != have.dstRGB || want.srcAlpha != have.srcAlpha ||
            want.dstAlpha != have.dstAlpha) {
            glBlendFuncSeparatei(i, want.srcRGB, want.dstRGB, want.srcAlpha, want.dstAlpha);
        }
        // The mask in the record must stay what GL really has until setColorMask compares it. If
        // GL has 0xF and the pipeline wants 0x7, copying the whole of want would make the two look
        // equal and the glColorMaski call would be skipped.
        uint8_t haveMask = have.mask;
        have = want;
        have.mask = haveMask;
        setColorMask(i, want.mask);
    }
    if (m_alphaToCoverage != p.alphaToCoverage) {
        enable(GL_SAMPLE_ALPHA_TO_COVERAGE, p.alphaToCoverage);
        m_alphaToCoverage = p.alphaToCoverage;
    }
    if (m_alphaToOne != p.alphaToOne) {
        enable(GL_SAMPLE_ALPHA_TO_ONE, p.alphaToOne);
        m_alphaToOne = p.alphaToOne;
    }
    setRasterDiscard(!p.rasterizationEnabled);
}

void Replayer::setRasterDiscard(bool on) {
    if (m_rasterDiscard != on) {
        enable(GL_RASTERIZER_DISCARD, on);
        m_rasterDiscard = on;
    }
}

void Replayer::applyDepthStencil(State& s) {
    // Stands in when the pass has set no depth-stencil state: both tests off and no depth writes.
    static const DepthStencilFields k_defaults;
    const DepthStencilFields& ds = s.depthStencil ? *s.depthStencil : k_defaults;
    if (m_depthTest != ds.depthTest) {
        enable(GL_DEPTH_TEST, ds.depthTest);
        m_depthTest = ds.depthTest;
    }
    // The function is sent only while the test is on. When it is off, GL and the record both keep
    // the older value, so they still agree when the test comes back.
    if (ds.depthTest && m_depthFunc != ds.depthFunc) {
        glDepthFunc(ds.depthFunc);
        m_depthFunc = ds.depthFunc;
    }
    // GL writes no depth while the depth test is off, whatever this mask says, so a state that is
    // meant to write needs depthTest set as well.
    setDepthMask(ds.depthWrite);
    if (m_stencilTest != ds.stencilTest) {
        enable(GL_STENCIL_TEST, ds.stencilTest);
        m_stencilTest = ds.stencilTest;
    }
    // Function, operations and reference have no effect with the test off. GL and the record are
    // both left alone and are compared again at the next draw that uses stencil.
    if (!ds.stencilTest) {
        return;
    }
    GLint ref = GLint(s.stencilRef);
    auto face = [&](GLenum which, const StencilFaceState& want, StencilFaceState& have) {
        if (want.func != have.func || want.readMask != have.readMask || ref != m_stencilRef) {
            glStencilFuncSeparate(which, want.func, ref, want.readMask);
        }
        if (want.stencilFail != have.stencilFail || want.depthFail != have.depthFail ||
            want.pass != have.pass) {
            glStencilOpSeparate(which, want.stencilFail, want.depthFail, want.pass);
        }
        if (want.writeMask != have.writeMask) {
            glStencilMaskSeparate(which, want.writeMask);
        }
        have = want;
    };
    face(GL_FRONT, ds.front, m_stencilFront);
    face(GL_BACK, ds.back, m_stencilBack);
    // Stored only after both faces are done. If the reference goes from 1 to 2 and the front face
    // stored it, the back face would see no change and keep testing against 1.
    m_stencilRef = ref;
}

void Replayer::applyRaster(State& s) {
    bool cull = s.cull != CullMode::None;
    if (m_cull != cull) {
        enable(GL_CULL_FACE, cull);
        m_cull = cull;
    }
    GLenum face = s.cull == CullMode::Front ? GL_FRONT : GL_BACK;
    if (cull && m_cullFace != face) {
        glCullFace(face);
        m_cullFace = face;
    }
    // Facing is judged in the picture, which glClipControl keeps for GL too.
    GLenum front = s.winding == Winding::CounterClockwise ? GL_CCW : GL_CW;
    if (m_frontFace != front) {
        glFrontFace(front);
        m_frontFace = front;
    }
    // A clamp alone moves nothing, so only the first two values decide whether the offset is on.
    bool offset = s.bias[0] != 0.0f || s.bias[1] != 0.0f;
    if (m_polygonOffset != offset) {
        enable(GL_POLYGON_OFFSET_FILL, offset);
        m_polygonOffset = offset;
    }
    // The recorded order is units, factor, clamp, while GL takes the factor first. The record is
    // left alone while the offset is off, so going from a bias to none and back to the same one
    // costs only the enable switch. Without the clamp entry point the third value is dropped.
    if (offset && !std::equal(s.bias, s.bias + 3, m_bias)) {
        if (m_core.polygonOffsetClamp) {
            m_core.polygonOffsetClamp(s.bias[1], s.bias[0], s.bias[2]);
        } else {
            glPolygonOffset(s.bias[1], s.bias[0]);
        }
        std::copy(s.bias, s.bias + 3, m_bias);
    }
    // The indexed float call keeps fractional positions and sizes, which glViewport would not
    // accept. The depth range sits in elements 4 and 5 and is compared on its own below, so a
    // change to one does not resend the other.
    if (!std::equal(s.viewport, s.viewport + 4, m_viewport)) {
        glViewportIndexedf(0, s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
        std::copy(s.viewport, s.viewport + 4, m_viewport);
    }
    if (m_depthRange[0] != s.viewport[4] || m_depthRange[1] != s.viewport[5]) {
        glDepthRangeIndexed(0, s.viewport[4], s.viewport[5]);
        m_depthRange[0] = s.viewport[4];
        m_depthRange[1] = s.viewport[5];
    }
    setScissorTest(s.scissorOn);
    if (s.scissorOn && !std::equal(s.scissor, s.scissor + 4, m_scissor)) {
        glScissorIndexed(0, s.scissor[0], s.scissor[1], s.scissor[2], s.scissor[3]);
        std::copy(s.scissor, s.scissor + 4, m_scissor);
    }
    if (!std::equal(s.blendColor, s.blendColor + 4, m_blendColor)) {
        glBlendColor(s.blendColor[0], s.blendColor[1], s.blendColor[2], s.blendColor[3]);
        std::copy(s.blendColor, s.blendColor + 4, m_blendColor);
    }
}

// Copies a block to an aligned place in the current chunk and binds that place. The copy is
// repeated for each draw that needs it, even with the same source and offset, because the buffer's
// contents may have changed since. The block must be no larger than a chunk: size is not checked
// again after a new chunk is taken.
void Replayer::copyUniform(CommandBufferImpl& cb, const BufferImpl& source, uint64_t offset, uint32_t size,
                           uint32_t binding) {
    uint64_t align = uint64_t(m_core.uniformAlignment);
    // Rounds up to the next multiple of the alignment. With 300 bytes used and an alignment of
    // 256, 555 / 256 * 256 gives 512.
    uint64_t at = (m_chunkUsed + align - 1) / align * align;
    // With 262000 bytes used and an alignment of 256, the next place is 262144, which is the end
    // of the chunk, so a 200-byte block starts a new one.
    if (m_currentChunk == UINT32_MAX || at + size > k_chunkSize) {
        if (m_freeChunks.empty()) {
            Chunk chunk;
            chunk.serial = nextSerial();
            glCreateBuffers(1, &chunk.name);
            // No flags are given, so the storage can be neither mapped nor written by the CPU; GPU
            // copies are all it needs to accept.
            glNamedBufferStorage(chunk.name, GLsizeiptr(k_chunkSize), nullptr, 0);
            m_freeChunks.push_back(uint32_t(m_chunks.size()));
            m_chunks.push_back(chunk);
        }
        m_currentChunk = m_freeChunks.back();
        m_freeChunks.pop_back();
        // The command buffer notes the index, not a pointer. Indices stay valid because m_chunks
        // only grows, whereas growth may move the Chunk objects; that is also why the reference
        // below is taken after any push_back.
        cb.uniformChunks.push_back(m_currentChunk);
        at = 0;
    }
    m_chunkUsed = at + size;
    const Chunk& chunk = m_chunks[m_currentChunk];
    // Copied on the GPU timeline, so it reads what the buffer holds when the
    // draw runs, as a direct binding would.
    glCopyNamedBufferSubData(source.name, chunk.name, GLintptr(offset), GLintptr(at), GLsizeiptr(size));
    glBindBufferRange(GL_UNIFORM_BUFFER, binding, chunk.name, GLintptr(at), GLsizeiptr(size));
    m_ubo[binding] = {chunk.serial, at, size};
}

bool Replayer::bindUniforms(State& s, PipelineImpl& p, CommandBufferImpl& cb) {
    uint64_t align = uint64_t(m_core.uniformAlignment);
    for (const UniformBlockUse& block : p.blocks) {
        int stage = block.binding < 8 ? 0 : 1;
        // Vertex blocks come first: binding 2 is vertex buffer 2 and binding 10 is fragment buffer
        // 2. Texture units in prepareDraw are ordered the other way round.
        uint32_t index = block.binding < 8 ? block.binding : block.binding - 8;
        const State::Slot& slot = s.buffers[stage][index];
        if (!slot.buffer) {
            return false;
        }
        // GL rejects a uniform range whose offset is not a multiple of the alignment. With 256,
        // offset 512 is bound directly and offset 520 goes through a copy.
        if (slot.offset % align == 0) {
            UboBinding want{slot.buffer->serial, slot.offset, block.size};
            UboBinding& have = m_ubo[block.binding];
            if (have.serial != want.serial || have.offset != want.offset || have.size != want.size) {
                glBindBufferRange(GL_UNIFORM_BUFFER, block.binding, slot.buffer->name, GLintptr(slot.offset),
                                  GLsizeiptr(block.size));
                have = want;
            }
        } else {
            copyUniform(cb, *slot.buffer, slot.offset, block.size, block.binding);
        }
    }
    return true;
}

// Brings GL in line with State for one draw. False means the draw must be dropped: no pipeline, or
// a vertex or uniform buffer that the pipeline uses is not set. State sent before that point needs
// no undoing, since the records were updated along with it.
bool Replayer::prepareDraw(State& s, CommandBufferImpl& cb) {
    if (!s.pipeline) {
        return false;
    }
    PipelineImpl& p = *s.pipeline;
    applyPipeline(p);
    applyDepthStencil(s);
    applyRaster(s);
    for (const PipelineImpl::Layout& layout : p.layouts) {
        const State::Slot& slot = s.buffers[0][layout.bufferIndex];
        if (!slot.buffer) {
            return false;
        }
        // Vertex buffer bindings are part of the vertex array, so each pipeline remembers its own
        // and switching pipelines does not lose them. The stride is fixed per pipeline and needs
        // no comparison.
        PipelineImpl::VaoBinding& have = p.vaoBindings[layout.bufferIndex];
        if (have.serial != slot.buffer->serial || have.offset != slot.offset) {
            glVertexArrayVertexBuffer(p.vao, layout.bufferIndex, slot.buffer->name, GLintptr(slot.offset),
                                      GLsizei(layout.stride));
            have = {slot.buffer->serial, slot.offset};
        }
    }
    if (!bindUniforms(s, p, cb)) {
        return false;
    }
    for (const TextureUnitUse& use : p.units) {
        // Fragment textures come first here: with 12 indices per stage, unit 3 is fragment texture
        // 3 and unit 14 is vertex texture 2.
        int stage = use.unit < k_textureIndexCount ? 1 : 0;
        uint32_t index = use.unit < k_textureIndexCount ? use.unit : use.unit - k_textureIndexCount;
        TextureImpl* t = s.textures[stage][index];
        SamplerImpl* sampler = s.samplers[stage][index];
        // A missing texture or sampler does not stop the draw. Serial 0 stands for nothing bound,
        // and the unit is emptied so that an earlier draw's object is not sampled by mistake.
        uint64_t textureSerial = t ? t->serial : 0;
        if (m_unitTexture[use.unit] != textureSerial) {
            glBindTextureUnit(use.unit, t ? t->name : 0);
            m_unitTexture[use.unit] = textureSerial;
        }
        uint64_t samplerSerial = sampler ? sampler->serial : 0;
        if (m_unitSampler[use.unit] != samplerSerial) {
            glBindSampler(use.unit, sampler ? sampler->name : 0);
            m_unitSampler[use.unit] = samplerSerial;
        }
    }
    return true;
}

void Replayer::execute(CommandBufferImpl& cb) {
    // Chunks are handed back per command buffer, so two of them must never share one. This makes
    // the first copy take a fresh chunk, even if the last one has room left.
    m_currentChunk = UINT32_MAX;
    State s;
    for (const Cmd& c : cb.cmds) {
        if (c.op == Op::beginPass) {
            beginPass(s, *static_cast<PassInfo*>(const_cast<void*>(c.object)));
            continue;
        }
        if (c.op == Op::endPass) {
            endPass(s);
            continue;
        }
        // Drops commands recorded outside a pass as well as those of a pass that could not be set
        // up.
        if (s.skipping || !s.pass) {
            continue;
        }
        switch (c.op) {
            case Op::pipeline:
                s.pipeline = static_cast<PipelineImpl*>(const_cast<void*>(c.object));
                break;
            case Op::depthStencil:
                s.depthStencil = static_cast<DepthStencilImpl*>(const_cast<void*>(c.object));
                break;
            case Op::buffer:
                s.buffers[c.stage][c.index] = {static_cast<BufferImpl*>(const_cast<void*>(c.object)),
                                               c.offset};
                break;
            case Op::bufferOffset:
                // Keeps the buffer already set in the slot. If there is none, the slot stays empty
                // and a draw that needs it is dropped.
                s.buffers[c.stage][c.index].offset = c.offset;
                break;
            case Op::texture:
                s.textures[c.stage][c.index] = static_cast<TextureImpl*>(const_cast<void*>(c.object));
                break;
            case Op::sampler:
                s.samplers[c.stage][c.index] = static_cast<SamplerImpl*>(const_cast<void*>(c.object));
                break;
            case Op::viewport:
                std::copy(c.f, c.f + 6, s.viewport);
                break;
            case Op::scissor:
                // Scissoring stays on for the rest of the pass once a rectangle is set. The fourth
                // value, the height, travels in the command's offset field.
                s.scissorOn = true;
                s.scissor[0] = int(c.a);
                s.scissor[1] = int(c.b);
                s.scissor[2] = int(c.c);
                s.scissor[3] = int(c.offset);
                break;
            case Op::blendColor:
                std::copy(c.f, c.f + 4, s.blendColor);
                break;
            case Op::cullMode:
                s.cull = CullMode(c.kind);
                break;
            case Op::winding:
                s.winding = Winding(c.kind);
                break;
            case Op::stencilRef:
                s.stencilRef = c.a;
                break;
            case Op::depthBias:
                std::copy(c.f, c.f + 3, s.bias);
                break;
            case Op::draw:
                if (prepareDraw(s, cb)) {
                    glDrawArraysInstanced(k_primitive[c.kind], GLint(c.a), GLsizei(c.b), GLsizei(c.c));
                }
                break;
            case Op::drawIndexed: {
                if (!prepareDraw(s, cb)) {
                    break;
                }
                const BufferImpl* indices = static_cast<const BufferImpl*>(c.object);
                PipelineImpl& p = *s.pipeline;
                // The element buffer is vertex array state too, so it is recorded per pipeline.
                // Its offset is not, because each draw call passes it in bytes through the pointer
                // argument.
                if (p.vaoIndexSerial != indices->serial) {
                    glVertexArrayElementBuffer(p.vao, indices->name);
                    p.vaoIndexSerial = indices->serial;
                }
                GLenum type = c.index == uint8_t(IndexType::UInt16) ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
                glDrawElementsInstanced(k_primitive[c.kind], GLsizei(c.a), type,
                                        reinterpret_cast<const void*>(uintptr_t(c.offset)), GLsizei(c.c));
                break;
            }
            case Op::pushGroup:
                glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, -1, cb.groupNames[c.a].c_str());
                ++s.groupDepth;
                break;
            case Op::popGroup:
                // A pop without a matching push in this pass is ignored; GL would report a stack
                // underflow or close a group opened elsewhere.
                if (s.groupDepth > 0) {
                    glPopDebugGroup();
                    --s.groupDepth;
                }
                break;
            case Op::beginPass:
            case Op::endPass:
                break;
        }
    }
    // A list that stops inside a pass still gets its resolves done and its debug groups closed.
    if (s.pass) {
        endPass(s);
    }
}

} // namespace mtl::detail
