// Command queues, command buffers and render command encoders: recording and
// the checks the platform's validation would make.
#include "metal/mtl_command_internal.h"
#include "metal/mtl_core_internal.h"
#include "metal/mtl_pipeline_internal.h"
#include "metal/mtl_resource_internal.h"
#include "metal/mtl_view_internal.h"

#include <algorithm>

namespace mtl {

using namespace detail;

namespace {

using ull = unsigned long long;

// GL keeps at least 64 levels, its default group among them.
constexpr int k_maxDebugGroupDepth = 48;

// Records rendering work into a list of small commands, checking each call first and reporting
// what it refuses. A queue hands a command buffer an empty list, an encoder appends state changes
// and draws between a begin-pass and an end-pass command, and commit posts the whole buffer to the
// core for execution. Encoders remember what is currently set, so many repeated settings record
// nothing and draws can be checked against the bound buffers. Only one encoder may be open per
// command buffer, and nothing more can be encoded after commit.
const char* stageName(int stage) {
    return stage == 0 ? "vertex" : "fragment";
}

// Picks the number that counts as the layer: the depth plane for a 3D texture, the slice for the
// others. With slice 2 and plane 5, a 3D texture gives 5 and an array texture gives 2.
uint64_t layerOf(const TextureImpl& t, uint64_t slice, uint64_t depthPlane) {
    return t.desc.textureType == TextureType::Type3D ? depthPlane : slice;
}

// Checks one attachment and that it matches the size and sample count of the
// others; false with `why` filled.
bool checkAttachment(DeviceImpl* device, PassInfo& pass, bool& sized, const std::string& what, TextureImpl& t,
                     uint64_t level, uint64_t slice, uint64_t depthPlane, std::string* why) {
    if (t.device.get() != device) {
        *why = what + ": the texture belongs to another device";
        return false;
    }
    if (level >= t.desc.mipmapLevelCount) {
        *why = what + ": level " + std::to_string(level) + " is outside the texture's levels";
        return false;
    }
    bool is3D = t.desc.textureType == TextureType::Type3D;
    // The depth of a 3D texture is asked for at the chosen level, so a plane valid at level 0 can
    // be refused at a smaller level.
    if (is3D ? depthPlane >= t.levelDepth(level) : slice >= t.sliceCount()) {
        *why = what + ": slice or depth plane " + std::to_string(layerOf(t, slice, depthPlane)) +
               " is outside the texture";
        return false;
    }
    uint32_t w = uint32_t(t.levelWidth(level));
    uint32_t h = uint32_t(t.levelHeight(level));
    // The first attachment that gets here sets the size and sample count of the pass; later ones
    // must equal it. Level 1 of a 1024x512 texture makes a 512x256 pass, so a 1024x512 depth
    // texture must also be attached at level 1.
    if (!sized) {
        pass.width = w;
        pass.height = h;
        pass.sampleCount = t.desc.sampleCount;
        sized = true;
    } else if (pass.width != w || pass.height != h || pass.sampleCount != t.desc.sampleCount) {
        *why = what + ": its size or sample count differs from the other attachments";
        return false;
    }
    return true;
}

// Walks colour, depth and stencil in that order, stopping at the first problem with its text in
// why. It also fills the size and sample count of the pass, which may be half set on failure, so
// the caller drops a refused pass.
bool validatePass(DeviceImpl* device, PassInfo& pass, std::string* why) {
    const RenderPassDescriptor& d = pass.desc;
    bool sized = false;
    for (uint32_t i = 0; i < k_colorAttachmentCount; ++i) {
        const RenderPassColorAttachmentDescriptor& c = d.colorAttachments[i];
        std::string what = "colour attachment " + std::to_string(i);
        // Actions are checked before the texture test, so a bad value fails the pass even in a
        // slot with no texture.
        if (uint32_t(c.loadAction) > 2 || uint32_t(c.storeAction) > 2) {
            *why = what + ": the load or store action is not valid";
            return false;
        }
        if (!c.texture) {
            continue;
        }
        TextureImpl& t = *impl(c.texture.get());
        if (!t.info->colorRenderable) {
            *why = what + ": a " + t.info->name + " texture cannot be rendered to";
            return false;
        }
        if (!checkAttachment(device, pass, sized, what, t, c.level, c.slice, c.depthPlane, why)) {
            return false;
        }
        if (c.storeAction == StoreAction::MultisampleResolve) {
            if (t.desc.sampleCount < 2) {
                *why = what + ": a multisample resolve needs a multisample texture";
                return false;
            }
            if (!c.resolveTexture) {
                *why = what + ": a multisample resolve needs a resolve texture";
                return false;
            }
            // The resolve size is compared with the pass size, which checkAttachment has just set
            // or confirmed for this attachment. The resolve texture may use another level than the
            // source, provided that level has the same width and height.
            TextureImpl& r = *impl(c.resolveTexture.get());
            bool is3D = r.desc.textureType == TextureType::Type3D;
            if (r.device.get() != device || r.desc.sampleCount != 1 ||
                r.desc.pixelFormat != t.desc.pixelFormat || c.resolveLevel >= r.desc.mipmapLevelCount ||
                (is3D ? c.resolveDepthPlane >= r.levelDepth(c.resolveLevel)
                      : c.resolveSlice >= r.sliceCount()) ||
                r.levelWidth(c.resolveLevel) != pass.width || r.levelHeight(c.resolveLevel) != pass.height) {
                *why = what +
                       ": the resolve texture does not match (one sample, the same pixel format and size, "
                       "level and slice inside it)";
                return false;
            }
        }
    }
    const RenderPassDepthAttachmentDescriptor& depth = d.depthAttachment;
    const RenderPassStencilAttachmentDescriptor& stencil = d.stencilAttachment;
    // Store actions stop at 1 here but at 2 for colour, which rules out a resolve of depth or
    // stencil. As with colour, the values are checked even when no texture is attached.
    if (uint32_t(depth.loadAction) > 2 || uint32_t(stencil.loadAction) > 2 ||
        uint32_t(depth.storeAction) > 1 || uint32_t(stencil.storeAction) > 1) {
        *why = "depth or stencil attachment: the load or store action is not valid (no resolve there)";
        return false;
    }
    if (depth.texture) {
        TextureImpl& t = *impl(depth.texture.get());
        if (!t.info->hasDepth) {
            *why = std::string("depth attachment: a ") + t.info->name + " texture has no depth";
            return false;
        }
        if (!checkAttachment(device, pass, sized, "depth attachment", t, depth.level, depth.slice, 0, why)) {
            return false;
        }
    }
    if (stencil.texture) {
        TextureImpl& t = *impl(stencil.texture.get());
        if (!t.info->hasStencil) {
            *why = std::string("stencil attachment: a ") + t.info->name + " texture has no stencil";
            return false;
        }
        // Depth or stencil may be attached alone; only when both are present must they name the
        // same image.
        if (depth.texture && (depth.texture != stencil.texture || depth.level != stencil.level ||
                              depth.slice != stencil.slice)) {
            *why = "depth and stencil attachments must be the same texture, level and slice";
            return false;
        }
        if (!checkAttachment(device, pass, sized, "stencil attachment", t, stencil.level, stencil.slice, 0,
                             why)) {
            return false;
        }
    }
    if (!sized) {
        *why = "the pass has no attachment";
        return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------- queue

Device* CommandQueue::device() const {
    return static_cast<const QueueImpl*>(this)->device.get();
}

// The flag passed as true is what retainedReferences reports later; the unretained variant below
// passes false. Both take a spare command list from the queue so that its memory is used again.
Ref<CommandBuffer> CommandQueue::commandBuffer() {
    CommandBufferImpl* cb = new CommandBufferImpl(impl(this), true);
    cb->cmds = impl(this)->takeCommandList();
    return Ref<CommandBuffer>::adopt(cb);
}

Ref<CommandBuffer> CommandQueue::commandBufferWithUnretainedReferences() {
    CommandBufferImpl* cb = new CommandBufferImpl(impl(this), false);
    cb->cmds = impl(this)->takeCommandList();
    return Ref<CommandBuffer>::adopt(cb);
}

namespace detail {

// Takes the list returned last, or a new empty one if there is none. The lock is needed because
// lists can be handed back while another thread makes a command buffer.
std::vector<Cmd> QueueImpl::takeCommandList() {
    std::lock_guard lock(m_mutex);
    if (m_lists.empty()) {
        return {};
    }
    std::vector<Cmd> list = std::move(m_lists.back());
    m_lists.pop_back();
    return list;
}

// Clearing removes the commands but keeps the vector's capacity, so the next recording can avoid
// growing it. It happens before the lock to keep the locked part short. When three spares are
// already held, the list is simply freed.
void QueueImpl::recycle(std::vector<Cmd> list) {
    list.clear();
    std::lock_guard lock(m_mutex);
    // Two frames in flight and one being recorded need three.
    if (m_lists.size() < 3) {
        m_lists.push_back(std::move(list));
    }
}

} // namespace detail

// ---------------------------------------------------------------- command buffer

namespace detail {

CommandBufferImpl::~CommandBufferImpl() = default;

} // namespace detail

Device* CommandBuffer::device() const {
    return static_cast<const CommandBufferImpl*>(this)->queue->device.get();
}
CommandQueue* CommandBuffer::commandQueue() const {
    return static_cast<const CommandBufferImpl*>(this)->queue.get();
}
bool CommandBuffer::retainedReferences() const {
    return static_cast<const CommandBufferImpl*>(this)->retained;
}
// The state is an atomic, so it can be polled while another thread moves it on.
CommandBufferStatus CommandBuffer::status() const {
    return static_cast<const CommandBufferImpl*>(this)->state.load();
}

// Handlers must be added before commit, since the posted work may already be running afterwards.
// An empty handler is ignored without a report.
void CommandBuffer::addCompletedHandler(Handler handler) {
    CommandBufferImpl* cb = impl(this);
    if (cb->committed) {
        report("addCompletedHandler: the command buffer was committed; the handler is dropped");
        return;
    }
    if (handler) {
        cb->handlers.push_back(std::move(handler));
    }
}

// Checks the descriptor completely before touching the command buffer, so a refused pass leaves no
// command and no open encoder behind. On success the begin-pass command is recorded at once, even
// if the encoder never draws.
Ref<RenderCommandEncoder>
CommandBuffer::renderCommandEncoderWithDescriptor(const RenderPassDescriptor& descriptor) {
    CommandBufferImpl* cb = impl(this);
    const char* call = "renderCommandEncoderWithDescriptor";
    if (cb->committed) {
        report("%s: the command buffer was committed; no encoder is made", call);
        return nullptr;
    }
    if (cb->openEncoder) {
        report("%s: another encoder of this command buffer is still open; no encoder is made", call);
        return nullptr;
    }
    auto pass = std::make_unique<PassInfo>();
    pass->desc = descriptor;
    std::string why;
    if (!validatePass(cb->queue->device.get(), *pass, &why)) {
        report("%s: %s; no encoder is made", call, why.c_str());
        return nullptr;
    }
    // The command and the encoder both hold this plain pointer. The command buffer owns the
    // PassInfo on the heap, so the address stays valid when the passes vector grows.
    PassInfo* raw = pass.get();
    cb->passes.push_back(std::move(pass));
    cb->cmds.push_back(Cmd{.op = Op::beginPass, .object = raw});
    EncoderImpl* encoder = new EncoderImpl(cb, raw);
    // This marks the encoder as open until finish clears it, which blocks a second encoder and
    // lets commit end a forgotten one.
    cb->openEncoder = encoder;
    return Ref<RenderCommandEncoder>::adopt(encoder);
}

void CommandBuffer::presentDrawable(Drawable* drawable) {
    CommandBufferImpl* cb = impl(this);
    if (cb->committed) {
        report("presentDrawable: the command buffer was committed; nothing is presented");
        return;
    }
    if (!drawable) {
        report("presentDrawable: no drawable was given");
        return;
    }
    DrawableImpl* d = static_cast<DrawableImpl*>(drawable);
    if (d->presentScheduled) {
        report("presentDrawable: the drawable is already being presented");
        return;
    }
    // The mark sits on the drawable and not on the command buffer, so a second request is refused
    // even when it comes through another command buffer.
    d->presentScheduled = true;
    cb->presents.emplace_back(d);
}

// Closes recording and posts the command buffer to the core. A second commit is reported and
// ignored, so one command buffer is posted once at most.
void CommandBuffer::commit() {
    CommandBufferImpl* cb = impl(this);
    if (cb->committed) {
        report("commit: the command buffer was committed before");
        return;
    }
    if (cb->openEncoder) {
        report("commit: an encoder was not ended; it ends now");
        // This has to come before the post, because finish still appends the closing commands to
        // the list that is about to be executed.
        cb->openEncoder->finish();
    }
    cb->committed = true;
    cb->state = CommandBufferStatus::Committed;
    Core* core = cb->queue->device->core();
    // The posted work holds its own reference, so the caller may release the command buffer
    // straight after commit.
    core->post([core, cb = Ref<CommandBufferImpl>(cb)] { core->execute(cb); });
}

// Blocks until the wait state says finished. An uncommitted buffer is refused because nothing
// would ever finish it, and a call on the core's own thread is refused because it would block the
// thread that has to do the work.
void CommandBuffer::waitUntilCompleted() {
    CommandBufferImpl* cb = impl(this);
    if (!cb->committed) {
        report("waitUntilCompleted: the command buffer was not committed");
        return;
    }
    if (cb->queue->device->core()->onThread()) {
        report("waitUntilCompleted: called from a completion handler, where it would never return");
        return;
    }
    // The local shared pointer keeps the mutex and condition variable alive during the wait, even
    // if the command buffer itself goes away.
    std::shared_ptr<CommandBufferImpl::WaitState> wait = cb->wait;
    std::unique_lock lock(wait->mutex);
    // The predicate covers work that finished before the wait began as well as spurious wake-ups.
    wait->cv.wait(lock, [&] { return wait->finished; });
}

// ---------------------------------------------------------------- encoder

namespace detail {

// Ending the pass here keeps the begin-pass and end-pass commands paired when the caller forgets
// endEncoding.
EncoderImpl::~EncoderImpl() {
    if (open) {
        report("a render command encoder was released without endEncoding; it ends now");
        finish();
    }
}

// The gate for calls on an ended encoder. Callers must test it before recording, since a command
// added after the end-pass command would fall outside the pass.
bool EncoderImpl::usable(const char* call) {
    if (!open) {
        report("%s: the encoder has ended; the call is ignored", call);
        return false;
    }
    return true;
}

// Closes open groups before the pass, so two open groups give popGroup, popGroup, endPass. It does
// not test open itself: callers must make sure the encoder is still open, or a second end-pass
// command would be recorded.
void EncoderImpl::finish() {
    if (groupDepth > 0) {
        report("endEncoding: %d debug group(s) were still open and are closed", groupDepth);
    }
    for (; groupDepth > 0; --groupDepth) {
        record(Cmd{.op = Op::popGroup});
    }
    record(Cmd{.op = Op::endPass});
    open = false;
    commandBuffer->openEncoder = nullptr;
}

// Shared checks for binding calls: encoder still open, index below count, object from the same
// device. A null object passes, because setting null is how a slot is emptied.
template <class T>
bool EncoderImpl::canSet(const T* object, uint32_t index, uint32_t count, const char* what,
                         const char* call) {
    if (!usable(call)) {
        return false;
    }
    if (index >= count) {
        report("%s: index %u is outside 0 to %u; the call is ignored", call, index, count - 1);
        return false;
    }
    if (object && object->device.get() != commandBuffer->queue->device.get()) {
        report("%s: the %s belongs to another device; the call is ignored", call, what);
        return false;
    }
    return true;
}

// Binds an object whose index canSet has already accepted. Setting the same object again records
// nothing; null is recorded like any other change so that the slot is emptied on replay too.
template <class T> void EncoderImpl::setSlot(T*& slot, T* object, Op op, int stage, uint32_t index) {
    if (slot == object) {
        return;
    }
    slot = object;
    keep(object);
    record(Cmd{.op = op, .stage = uint8_t(stage), .index = uint8_t(index), .object = object});
}

void EncoderImpl::setBuffer(int stage, Buffer* buffer, uint64_t offset, uint32_t index, const char* call) {
    BufferImpl* b = buffer ? impl(buffer) : nullptr;
    if (!canSet(b, index, k_bufferIndexCount, "buffer", call)) {
        return;
    }
    // An offset equal to the length is accepted and leaves zero bytes to read; drawReady then
    // decides whether the draw can live with that.
    if (b && offset > b->length) {
        report("%s: offset %llu is past the buffer's %llu bytes; the call is ignored", call, ull(offset),
               ull(b->length));
        return;
    }
    BufferSlot& slot = buffers[stage][index];
    if (slot.buffer == b && slot.offset == offset) {
        return;
    }
    // An empty slot stores offset 0 whatever the caller passed, so the command and the remembered
    // state agree.
    slot = {b, b ? offset : 0};
    keep(b);
    record(Cmd{.op = Op::buffer,
               .stage = uint8_t(stage),
               .index = uint8_t(index),
               .object = b,
               .offset = slot.offset});
}

// Moves the offset of a buffer that is already bound. The recorded command carries no buffer, so
// it only makes sense after a buffer command for the same stage and index, which the empty-slot
// check ensures.
void EncoderImpl::setBufferOffset(int stage, uint64_t offset, uint32_t index, const char* call) {
    // There is no object to check here, and a bare null pointer would not tell the compiler the
    // template type, so it is spelled out.
    if (!canSet<BufferImpl>(nullptr, index, k_bufferIndexCount, "buffer", call)) {
        return;
    }
    BufferSlot& slot = buffers[stage][index];
    if (!slot.buffer) {
        report("%s: no %s buffer is set at index %u; the call is ignored", call, stageName(stage), index);
        return;
    }
    if (offset > slot.buffer->length) {
        report("%s: offset %llu is past the buffer's %llu bytes; the call is ignored", call, ull(offset),
               ull(slot.buffer->length));
        return;
    }
    if (slot.offset == offset) {
        return;
    }
    slot.offset = offset;
    record(Cmd{.op = Op::bufferOffset, .stage = uint8_t(stage), .index = uint8_t(index), .offset = offset});
}

void EncoderImpl::setTexture(int stage, Texture* texture, uint32_t index, const char* call) {
    TextureImpl* t = texture ? impl(texture) : nullptr;
    if (canSet(t, index, k_textureIndexCount, "texture", call)) {
        setSlot(textures[stage][index], t, Op::texture, stage, index);
    }
}

void EncoderImpl::setSampler(int stage, SamplerState* sampler, uint32_t index, const char* call) {
    SamplerImpl* s = sampler ? impl(sampler) : nullptr;
    // Samplers share the index limit of textures.
    if (canSet(s, index, k_textureIndexCount, "sampler state", call)) {
        setSlot(samplers[stage][index], s, Op::sampler, stage, index);
    }
}

// Checks that the bound buffers cover what the pipeline will read, before a draw is recorded.
// Callers must pass an instance count above 0, and for unindexed draws a vertex count above 0,
// because both have 1 subtracted below.
bool EncoderImpl::drawReady(const char* call, bool indexed, uint64_t vertexStart, uint64_t vertexCount,
                            uint64_t instanceCount) {
    if (!pipeline) {
        report("%s: no render pipeline state is set; the draw is skipped", call);
        return false;
    }
    for (const PipelineImpl::Layout& layout : pipeline->layouts) {
        const BufferSlot& slot = buffers[0][layout.bufferIndex];
        if (!slot.buffer) {
            report(
                "%s: the pipeline reads vertex buffer index %u, where no buffer is set; the draw is skipped",
                call, layout.bufferIndex);
            return false;
        }
        uint64_t elements;
        if (layout.perInstance) {
            // Gives the index of the last element read. Ten instances with a step rate of 4 read
            // elements 0, 1 and 2, and (10 - 1) / 4 is 2.
            elements = (instanceCount - 1) / layout.stepRate;
        } else if (indexed) {
            continue; // the indices decide; robust buffer access keeps stray ones inside the buffer
        } else {
            elements = vertexStart + vertexCount - 1;
        }
        // This cannot wrap, because both ways of setting an offset refuse one beyond the buffer's
        // length.
        uint64_t available = slot.buffer->length - slot.offset;
        // The last element needs only its used bytes, not a full stride. Three vertices from 0
        // with stride 32 and 28 bytes needed take 2 * 32 + 28 = 92 bytes, so a 92-byte buffer is
        // enough.
        if (elements * layout.stride + layout.bytesNeeded > available) {
            report("%s: vertex buffer index %u holds %llu bytes after its offset, fewer than the draw reads; "
                   "the "
                   "draw is skipped",
                   call, layout.bufferIndex, ull(available));
            return false;
        }
    }
    for (const UniformBlockUse& block : pipeline->blocks) {
        // Bindings 0 to 7 are vertex buffer indices and those from 8 up are fragment ones shifted
        // by 8, so binding 10 means fragment buffer index 2.
        int stage = block.binding < 8 ? 0 : 1;
        uint32_t index = block.binding < 8 ? block.binding : block.binding - 8;
        const BufferSlot& slot = buffers[stage][index];
        if (!slot.buffer) {
            report(
                "%s: uniform block binding %u reads %s buffer index %u, where no buffer is set; the draw is "
                "skipped",
                call, block.binding, stageName(stage), index);
            return false;
        }
        if (block.size > slot.buffer->length - slot.offset) {
            report("%s: uniform block binding %u needs %u bytes from offset %llu, past the end of the %s "
                   "buffer at "
                   "index %u; the draw is skipped",
                   call, block.binding, block.size, ull(slot.offset), stageName(stage), index);
            return false;
        }
    }
    return true;
}

} // namespace detail

Device* RenderCommandEncoder::device() const {
    return static_cast<const EncoderImpl*>(this)->commandBuffer->queue->device.get();
}

// Records the pipeline and then compares its formats with the pass. A mismatch is only reported:
// the pipeline stays set and draws are still recorded.
void RenderCommandEncoder::setRenderPipelineState(RenderPipelineState* state) {
    EncoderImpl* e = impl(this);
    const char* call = "setRenderPipelineState";
    if (!e->usable(call)) {
        return;
    }
    PipelineImpl* p = state ? impl(state) : nullptr;
    if (p && p->device.get() != e->commandBuffer->queue->device.get()) {
        report("%s: the pipeline state belongs to another device; the call is ignored", call);
        return;
    }
    if (p == e->pipeline) {
        return;
    }
    e->pipeline = p;
    e->keep(p);
    e->record(Cmd{.op = Op::pipeline, .object = p});
    // The comparison runs once per pipeline in each encoder, so switching back and forth between
    // two mismatched pipelines does not repeat the report.
    if (!p ||
        std::find(e->checkedPipelines.begin(), e->checkedPipelines.end(), p) != e->checkedPipelines.end()) {
        return;
    }
    e->checkedPipelines.push_back(p);
    const RenderPassDescriptor& d = e->pass->desc;
    std::string mismatch;
    for (uint32_t i = 0; i < k_colorAttachmentCount; ++i) {
        // A slot without a texture counts as Invalid, so the pipeline must also have Invalid there
        // to match.
        PixelFormat passFormat = d.colorAttachments[i].texture ? d.colorAttachments[i].texture->pixelFormat()
                                                               : PixelFormat::Invalid;
        if (passFormat != p->colorFormats[i]) {
            mismatch += " colour attachment " + std::to_string(i) + " (" +
                        std::to_string(uint32_t(p->colorFormats[i])) + " in the pipeline, " +
                        std::to_string(uint32_t(passFormat)) + " in the pass);";
        }
    }
    PixelFormat passDepth =
        d.depthAttachment.texture ? d.depthAttachment.texture->pixelFormat() : PixelFormat::Invalid;
    PixelFormat passStencil =
        d.stencilAttachment.texture ? d.stencilAttachment.texture->pixelFormat() : PixelFormat::Invalid;
    if (passDepth != p->depthFormat) {
        mismatch += " depth format;";
    }
    if (passStencil != p->stencilFormat) {
        mismatch += " stencil format;";
    }
    if (e->pass->sampleCount != p->sampleCount) {
        mismatch += " sample count;";
    }
    if (!mismatch.empty()) {
        // Each entry ends in a semicolon; this drops the last one.
        mismatch.pop_back();
        report("%s: pipeline \"%s\" does not match the pass:%s", call, p->label().c_str(), mismatch.c_str());
    }
}

void RenderCommandEncoder::setDepthStencilState(DepthStencilState* state) {
    EncoderImpl* e = impl(this);
    if (!e->usable("setDepthStencilState")) {
        return;
    }
    DepthStencilImpl* s = state ? impl(state) : nullptr;
    if (s == e->depthStencil) {
        return;
    }
    e->depthStencil = s;
    e->keep(s);
    e->record(Cmd{.op = Op::depthStencil, .object = s});
}

// In this group of setters the first argument is the stage, 0 for vertex and 1 for fragment. It
// selects the row of remembered slots and is stored in the command.
void RenderCommandEncoder::setVertexBuffer(Buffer* buffer, uint64_t offset, uint32_t index) {
    impl(this)->setBuffer(0, buffer, offset, index, "setVertexBuffer");
}
void RenderCommandEncoder::setVertexBufferOffset(uint64_t offset, uint32_t index) {
    impl(this)->setBufferOffset(0, offset, index, "setVertexBufferOffset");
}
void RenderCommandEncoder::setFragmentBuffer(Buffer* buffer, uint64_t offset, uint32_t index) {
    impl(this)->setBuffer(1, buffer, offset, index, "setFragmentBuffer");
}
void RenderCommandEncoder::setFragmentBufferOffset(uint64_t offset, uint32_t index) {
    impl(this)->setBufferOffset(1, offset, index, "setFragmentBufferOffset");
}
void RenderCommandEncoder::setVertexTexture(Texture* texture, uint32_t index) {
    impl(this)->setTexture(0, texture, index, "setVertexTexture");
}
void RenderCommandEncoder::setFragmentTexture(Texture* texture, uint32_t index) {
    impl(this)->setTexture(1, texture, index, "setFragmentTexture");
}
void RenderCommandEncoder::setVertexSamplerState(SamplerState* sampler, uint32_t index) {
    impl(this)->setSampler(0, sampler, index, "setVertexSamplerState");
}
void RenderCommandEncoder::setFragmentSamplerState(SamplerState* sampler, uint32_t index) {
    impl(this)->setSampler(1, sampler, index, "setFragmentSamplerState");
}

void RenderCommandEncoder::setViewport(const Viewport& v) {
    EncoderImpl* e = impl(this);
    if (!e->usable("setViewport")) {
        return;
    }
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    if (!(v.width > 0) || !(v.height > 0)) {
        report("setViewport: width and height must be above 0; the call is ignored");
        return;
    }
    e->record(Cmd{.op = Op::viewport,
                  .f = {float(v.originX), float(v.originY), float(v.width), float(v.height), float(v.znear),
                        float(v.zfar)}});
}

void RenderCommandEncoder::setScissorRect(const ScissorRect& rect) {
    EncoderImpl* e = impl(this);
    if (!e->usable("setScissorRect")) {
        return;
    }
    uint64_t w = e->pass->width;
    uint64_t h = e->pass->height;
    ScissorRect r = rect;
    // The order matters: x and y are tested first, so the unsigned subtractions cannot wrap, and
    // no sum is formed that could overflow. On an 800x600 target, x 700 with width 200 is clipped
    // to width 100, and x 900 becomes x 800 with width 0.
    if (r.x > w || r.y > h || r.width > w - r.x || r.height > h - r.y) {
        report("setScissorRect: (%llu, %llu) %llux%llu reaches outside the %llux%llu target and is clipped",
               ull(r.x), ull(r.y), ull(r.width), ull(r.height), ull(w), ull(h));
        r.x = std::min(r.x, w);
        r.y = std::min(r.y, h);
        r.width = std::min(r.width, w - r.x);
        r.height = std::min(r.height, h - r.y);
    }
    // The height travels in the offset field, so whatever reads this command must take it from
    // there.
    e->record(Cmd{.op = Op::scissor,
                  .a = uint32_t(r.x),
                  .b = uint32_t(r.y),
                  .c = uint32_t(r.width),
                  .offset = r.height});
}

void RenderCommandEncoder::setBlendColor(float red, float green, float blue, float alpha) {
    EncoderImpl* e = impl(this);
    if (!e->usable("setBlendColor")) {
        return;
    }
    float c[4] = {red, green, blue, alpha};
    // Exact comparison with the last colour set. A NaN component never compares equal, so such a
    // colour is recorded each time.
    if (std::equal(c, c + 4, e->blendColor)) {
        return;
    }
    std::copy(c, c + 4, e->blendColor);
    e->record(Cmd{.op = Op::blendColor, .f = {red, green, blue, alpha}});
}

void RenderCommandEncoder::setCullMode(CullMode mode) {
    EncoderImpl* e = impl(this);
    if (!e->usable("setCullMode")) {
        return;
    }
    // The range test comes before the value is narrowed to 8 bits, where a large bad value could
    // turn into a valid one.
    if (uint32_t(mode) > 2) {
        report("setCullMode: %u is not a cull mode; the call is ignored", uint32_t(mode));
        return;
    }
    if (mode == e->cullMode) {
        return;
    }
    e->cullMode = mode;
    e->record(Cmd{.op = Op::cullMode, .kind = uint8_t(mode)});
}

void RenderCommandEncoder::setFrontFacingWinding(Winding winding) {
    EncoderImpl* e = impl(this);
    if (!e->usable("setFrontFacingWinding")) {
        return;
    }
    if (uint32_t(winding) > 1) {
        report("setFrontFacingWinding: %u is not a winding; the call is ignored", uint32_t(winding));
        return;
    }
    if (winding == e->winding) {
        return;
    }
    e->winding = winding;
    e->record(Cmd{.op = Op::winding, .kind = uint8_t(winding)});
}

void RenderCommandEncoder::setStencilReferenceValue(uint32_t value) {
    EncoderImpl* e = impl(this);
    if (!e->usable("setStencilReferenceValue") || value == e->stencilRef) {
        return;
    }
    // The remembered value must change together with the recorded command; otherwise a later call
    // could be dropped as a repeat although the replay holds another value.
    e->stencilRef = value;
    e->record(Cmd{.op = Op::stencilRef, .a = value});
}

void RenderCommandEncoder::setDepthBias(float depthBias, float slopeScale, float clamp) {
    EncoderImpl* e = impl(this);
    if (!e->usable("setDepthBias")) {
        return;
    }
    float b[3] = {depthBias, slopeScale, clamp};
    if (std::equal(b, b + 3, e->depthBias)) {
        return;
    }
    std::copy(b, b + 3, e->depthBias);
    e->record(Cmd{.op = Op::depthBias, .f = {depthBias, slopeScale, clamp}});
}

void RenderCommandEncoder::drawPrimitives(PrimitiveType type, uint64_t vertexStart, uint64_t vertexCount,
                                          uint64_t instanceCount) {
    EncoderImpl* e = impl(this);
    const char* call = "drawPrimitives";
    if (!e->usable(call)) {
        return;
    }
    if (uint32_t(type) > 4) {
        report("%s: %u is not a primitive type; the draw is skipped", call, uint32_t(type));
        return;
    }
    // An empty draw is not an error and returns silently. It also has to leave before drawReady,
    // which subtracts 1 from both counts.
    if (vertexCount == 0 || instanceCount == 0) {
        return;
    }
    // Keeps start plus count within 32 bits, so the casts below lose nothing. The start is tested
    // first, so the subtraction cannot wrap.
    if (vertexStart > UINT32_MAX || vertexCount > UINT32_MAX - vertexStart || instanceCount > UINT32_MAX) {
        report("%s: the vertex or instance range is too large; the draw is skipped", call);
        return;
    }
    if (!e->drawReady(call, false, vertexStart, vertexCount, instanceCount)) {
        return;
    }
    e->record(Cmd{.op = Op::draw,
                  .kind = uint8_t(type),
                  .a = uint32_t(vertexStart),
                  .b = uint32_t(vertexCount),
                  .c = uint32_t(instanceCount)});
}

void RenderCommandEncoder::drawIndexedPrimitives(PrimitiveType type, uint64_t indexCount, IndexType indexType,
                                                 Buffer* indexBuffer, uint64_t indexBufferOffset,
                                                 uint64_t instanceCount) {
    EncoderImpl* e = impl(this);
    const char* call = "drawIndexedPrimitives";
    if (!e->usable(call)) {
        return;
    }
    if (uint32_t(type) > 4 || uint32_t(indexType) > 1) {
        report("%s: the primitive or index type is not valid; the draw is skipped", call);
        return;
    }
    if (indexCount == 0 || instanceCount == 0) {
        return;
    }
    if (!indexBuffer) {
        report("%s: no index buffer was given; the draw is skipped", call);
        return;
    }
    BufferImpl* b = impl(indexBuffer);
    uint64_t size = indexType == IndexType::UInt16 ? 2 : 4;
    if (b->device.get() != e->commandBuffer->queue->device.get()) {
        report("%s: the index buffer belongs to another device; the draw is skipped", call);
        return;
    }
    // The offset must be a multiple of the index size: 6 is accepted for 16-bit indices but
    // refused for 32-bit ones.
    if (indexBufferOffset % size != 0) {
        report("%s: index buffer offset %llu is not a multiple of the index size %llu; the draw is skipped",
               call, ull(indexBufferOffset), ull(size));
        return;
    }
    // Dividing the remaining bytes avoids an overflow that multiplying the index count could
    // cause. A 100-byte buffer at offset 4 has room for (100 - 4) / 2 = 48 16-bit indices.
    if (indexBufferOffset > b->length || indexCount > (b->length - indexBufferOffset) / size ||
        instanceCount > UINT32_MAX) {
        report(
            "%s: %llu indices from offset %llu run past the index buffer's %llu bytes; the draw is skipped",
            call, ull(indexCount), ull(indexBufferOffset), ull(b->length));
        return;
    }
    // The vertex range is passed as zeros because drawReady does not use it for indexed draws;
    // per-instance layouts and uniform blocks are still checked.
    if (!e->drawReady(call, true, 0, 0, instanceCount)) {
        return;
    }
    e->keep(b);
    // The index type travels in the index field, which is a slot number in the binding commands.
    e->record(Cmd{.op = Op::drawIndexed,
                  .index = uint8_t(indexType),
                  .kind = uint8_t(type),
                  .a = uint32_t(indexCount),
                  .c = uint32_t(instanceCount),
                  .object = b,
                  .offset = indexBufferOffset});
}

void RenderCommandEncoder::pushDebugGroup(std::string_view name) {
    EncoderImpl* e = impl(this);
    if (!e->usable("pushDebugGroup")) {
        return;
    }
    if (e->groupDepth >= k_maxDebugGroupDepth) {
        report("pushDebugGroup: more than %d groups are open; \"%.*s\" is ignored", k_maxDebugGroupDepth,
               int(name.size()), name.data());
        // Counting refused pushes lets popDebugGroup match them. With 48 groups open, a 49th push
        // is refused; the next pop only uses up that count, and the one after it closes group 48.
        ++e->ignoredGroups;
        return;
    }
    ++e->groupDepth;
    // The name is copied because the caller's view may not outlive the call. The command stores
    // its position in the list, which stays right when the vector grows and moves its strings.
    e->commandBuffer->groupNames.emplace_back(name);
    e->record(Cmd{.op = Op::pushGroup, .a = uint32_t(e->commandBuffer->groupNames.size() - 1)});
}

void RenderCommandEncoder::popDebugGroup() {
    EncoderImpl* e = impl(this);
    if (!e->usable("popDebugGroup")) {
        return;
    }
    // Refused groups are the innermost ones, since no push is accepted until they have been
    // popped, so they are used up before a real group closes.
    if (e->ignoredGroups > 0) {
        --e->ignoredGroups;
        return;
    }
    if (e->groupDepth == 0) {
        report("popDebugGroup: no debug group is open; the call is ignored");
        return;
    }
    --e->groupDepth;
    e->record(Cmd{.op = Op::popGroup});
}

// A second call is reported and ignored, so the end-pass command is not recorded twice.
void RenderCommandEncoder::endEncoding() {
    EncoderImpl* e = impl(this);
    if (!e->usable("endEncoding")) {
        return;
    }
    e->finish();
}

} // namespace mtl
