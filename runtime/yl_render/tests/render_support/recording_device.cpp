/*
 * Turns device calls into lines of text in `calls`, and for calls that carry data also pushes a
 * copy into a list of that kind. Labels and bytes are pulled out of the caller's memory, so a test
 * can compare them after the caller has freed its own. Create calls take their value from
 * newHandle, while queryResourceStates answers from the states a test has set and does not look at
 * what was created or destroyed. Append offsets build up per buffer until commitFrame drops them.
 * A test typically notes calls.size(), runs the code and compares callsSince with the expected
 * lines.
 */
#include "render_support/recording_device.h"

#include <cstdio>
#include <cstring>

namespace rendertest {

using namespace yorla;

std::string handleText(uint32_t value) {
    // "0x", eight hex digits at most and the terminator make 11 characters, so 16 hold any 32-bit
    // value.
    char text[16];
    snprintf(text, sizeof(text), "0x%x", value);
    return text;
}

namespace {

// A null label becomes an empty string, because building a std::string from a null pointer is
// undefined.
std::string text(const char* value) {
    return value ? value : "";
}

// Null data gives an empty vector even when the size is not 0, as for a vertex buffer that is
// created without contents.
std::vector<uint8_t> bytesOf(const void* data, uint64_t size) {
    if (!data || size == 0) {
        return {};
    }
    const uint8_t* begin = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(begin, begin + size);
}

std::string join(std::initializer_list<std::string> parts) {
    std::string line;
    for (const std::string& part : parts) {
        // The space goes in front of a part once the line has text, so the result has no trailing
        // space to trip an exact comparison.
        line += line.empty() ? part : " " + part;
    }
    return line;
}

// Taking int64_t lets signed coordinates and unsigned 32-bit sizes share one helper: -5 keeps its
// sign and 4000000000 does not turn negative.
std::string n(int64_t value) {
    return std::to_string(value);
}

} // namespace

RecordingDevice::RecordingDevice() {
    // m_states has no initializer in the class, so without this loop queryResourceStates would
    // hand out indeterminate values.
    for (GraphicsResourceState& state : m_states) {
        state = GraphicsResourceState::Ready;
    }
    caps.features = 1;
    caps.defaultTexelFormatFlags();
    caps.backBufferDepthFormat = TexelFormat::Depth24Stencil8;
    caps.sizeLimits[0] = caps.sizeLimits[3] = 4096;
    caps.filled = 1;
    setCaps(GraphicsPlumbingType::Null, TexelFormat::RGBA32_sRGB);
}

// Changes `caps` in place and logs nothing. A pointer that getCaps returned earlier points at the
// same object, so its holder sees the new values too.
void RecordingDevice::setCaps(GraphicsPlumbingType type, TexelFormat backBufferColor) {
    caps.plumbingType = type;
    caps.backBufferColorFormat = backBufferColor;
}

void RecordingDevice::setState(GraphicsResourceType type, GraphicsResourceState state) {
    m_states[int(type)] = state;
}

void RecordingDevice::setState(GraphicsResourceType type, uint32_t handle, GraphicsResourceState state) {
    // An entry here wins over the state of the kind, also when the kind's state is set later. An
    // entry for handle 0 has no effect, since queryResourceStates answers 0 before it looks in the
    // map.
    m_handleStates[{int(type), handle}] = state;
}

std::vector<std::string> RecordingDevice::callsStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& call : calls) {
        // A call shorter than the prefix compares unequal, and an empty prefix returns the whole
        // log. The match is on plain text: "implDestroy" finds the destroy calls of buffers,
        // shaders and textures alike.
        if (call.compare(0, prefix.size(), prefix) == 0) {
            out.push_back(call);
        }
    }
    return out;
}

std::vector<std::string> RecordingDevice::callsSince(size_t mark) const {
    // A mark at or past the end gives an empty list, which also covers a mark taken before
    // clearRecords emptied the log.
    return mark < calls.size() ? std::vector<std::string>(calls.begin() + long(mark), calls.end())
                               : std::vector<std::string>{};
}

// m_appendEnds stays as well, so an append after this goes on from the old offset until
// commitFrame. With `textures` gone, updateTexture no longer finds the size of textures created
// earlier and records no bytes for them.
void RecordingDevice::clearRecords() {
    calls.clear();
    buffers.clear();
    textures.clear();
    shaders.clear();
    pipelines.clear();
    renderBuffers.clear();
    bindings.clear();
    uniforms.clear();
    updates.clear();
    appends.clear();
    textureUpdates.clear();
    passes.clear();
}

uint32_t RecordingDevice::newHandle(GraphicsResourceType type) {
    uint32_t& counter = m_counters[int(type)];
    // Counts 1 to 0xFFFF and then starts at 1 again, so the low half is never 0: 0 gives 1, and
    // 0xFFFF % 0xFFFF + 1 gives 1. The kind goes in the upper half, so the third handle of kind 3
    // is 0x30003. Kinds count separately, and creating a texture does not shift the buffer
    // handles.
    counter = counter % 0xFFFF + 1;
    return uint32_t(type) << 16 | counter;
}

void RecordingDevice::init(const GraphicsConfig& config) {
    // The one override here that also runs the base class; the others replace it entirely.
    NullGraphicsPlumbing::init(config);
    calls.push_back("init");
}

void RecordingDevice::shutdown() {
    calls.push_back("shutdown");
}

void RecordingDevice::updateTexture(TextureHandle texture, const TextureContent& content) {
    calls.push_back("updateTexture " + handleText(texture.value));
    uint64_t size = 0;
    // The content carries a pointer but its size is not read here, so the size comes from the
    // format the texture was created with. The loop runs to the end, so the newest entry wins if
    // the handle counter has wrapped and a value appears twice.
    for (const TextureCopy& copy : textures) {
        if (copy.handle == texture) {
            size = textureFormat_storageSize(copy.desc.format);
        }
    }
    textureUpdates.push_back({texture, bytesOf(content.data, size)});
}

RenderContextHandle RecordingDevice::createContext() {
    calls.push_back("createContext");
    return RenderContextHandle{newHandle(GraphicsResourceType::RenderContext)};
}

void RecordingDevice::destroyContext(RenderContextHandle context) {
    calls.push_back("destroyContext " + handleText(context.value));
}

void RecordingDevice::activateContext(RenderContextHandle context) {
    calls.push_back("activateContext " + handleText(context.value));
}

void RecordingDevice::applyPipelineState(PipelineHandle pipeline) {
    calls.push_back("applyPipelineState " + handleText(pipeline.value));
}

// Writes the bound slots into one line, such as "bindResources v0=0x30002@288 i=0x30001@0
// fs0=0x60007", where @ gives the byte offset. The loops stop at the array sizes as well as at the
// set's counts, so a count that is too large does not read past the arrays; `bindings` still keeps
// the set as it came.
void RecordingDevice::bindResources(const BindingSet& set) {
    std::string line = "bindResources";
    for (uint32_t i = 0; i < set.numVertexBuffers && i < k_maxVertexBuffers; ++i) {
        line +=
            " v" + n(i) + "=" + handleText(set.vertexBuffers[i].value) + "@" + n(set.vertexBufferOffsets[i]);
    }
    // A set without an index buffer leaves out the "i=" part instead of writing handle 0.
    if (set.indexBuffer.value) {
        line += " i=" + handleText(set.indexBuffer.value) + "@" + n(set.indexBufferOffset);
    }
    // Indexed by shader stage, so it needs a name for each of the k_shaderStageCount stages, in
    // their order.
    static const char* const k_stageNames[] = {"vs", "fs", "cs"};
    for (int stage = 0; stage < k_shaderStageCount; ++stage) {
        for (uint32_t i = 0; i < set.textures[stage].count && i < k_maxStageTextures; ++i) {
            line += std::string(" ") + k_stageNames[stage] + n(i) + "=" +
                    handleText(set.textures[stage].handles[i].value);
        }
    }
    calls.push_back(line);
    bindings.push_back(set);
}

void RecordingDevice::beginPass(RenderBufferHandle renderBuffer, const RenderTargetCommand& command,
                                int32_t width, int32_t height) {
    calls.push_back(join({"beginPass", handleText(renderBuffer.value), n(width), n(height)}));
    // The command is not part of the logged line. Until clearRecords, the entry at index i here
    // belongs to beginPass number i of the log.
    passes.push_back(command);
}

void RecordingDevice::endPass() {
    calls.push_back("endPass");
}

void RecordingDevice::commitFrame() {
    calls.push_back("commitFrame");
    // The next frame's appends start at offset 0 again, for each buffer.
    m_appendEnds.clear();
}

void RecordingDevice::queryResourceStates(GraphicsResourceType type, const void* handles, uint64_t byteSize,
                                          GraphicsResourceState* states) const {
    // This method is const, and the log can still grow because `calls` is mutable. The count is in
    // handles: a byteSize of 8 logs 2.
    calls.push_back(join({"queryResourceStates", n(int(type)), n(int64_t(byteSize / 4))}));
    for (uint64_t i = 0; i < byteSize / 4; ++i) {
        uint32_t handle;
        // The handles arrive as untyped memory, so each is copied out rather than read through a
        // cast pointer.
        memcpy(&handle, static_cast<const uint8_t*>(handles) + i * 4, 4);
        auto found = m_handleStates.find({int(type), handle});
        // Handle 0 comes first, then a state set for this one handle, then the state of the kind.
        // A made-up handle that was never created therefore reports Ready by default. `states`
        // needs room for byteSize / 4 entries.
        states[i] = handle == 0                     ? GraphicsResourceState::NotCreated
                    : found != m_handleStates.end() ? found->second
                                                    : m_states[int(type)];
    }
}

void RecordingDevice::resetPipelineState(RenderPipelineResetMode mode) {
    calls.push_back("resetPipelineState " + n(int(mode)));
}

void RecordingDevice::setViewport(const Viewport& viewport) {
    calls.push_back(
        join({"setViewport", n(viewport.x), n(viewport.y), n(viewport.width), n(viewport.height)}));
}

void RecordingDevice::setScissor(int32_t x, int32_t y, int32_t width, int32_t height) {
    calls.push_back(join({"setScissor", n(x), n(y), n(width), n(height)}));
}

void RecordingDevice::present(VSync vsync) {
    calls.push_back("present " + n(int(vsync)));
}

const DisplayCaps* RecordingDevice::getCaps() {
    // Asking for the caps is logged too, so it shows up in an exact comparison of calls.
    calls.push_back("getCaps");
    return &caps;
}

void RecordingDevice::frameBufferResized(int32_t width, int32_t height) {
    calls.push_back(join({"frameBufferResized", n(width), n(height)}));
}

void RecordingDevice::onSuspend() {
    calls.push_back("onSuspend");
}

void RecordingDevice::onResume() {
    calls.push_back("onResume");
}

void RecordingDevice::setDebugMarker(const char* marker) {
    // Null is written as "(null)" to tell it apart from an empty marker.
    calls.push_back(std::string("setDebugMarker ") + (marker ? marker : "(null)"));
}

void RecordingDevice::implCreateBuffers(const BufferDesc* descs, uint32_t count, BufferHandle* handles) {
    std::string line = "implCreateBuffers " + n(count);
    for (uint32_t i = 0; i < count; ++i) {
        handles[i] = BufferHandle{newHandle(GraphicsResourceType::Buffer)};
        // The copied description still points at the caller's label and data, so both are stored
        // beside it.
        buffers.push_back(
            {descs[i], text(descs[i].label), bytesOf(descs[i].data, descs[i].size), handles[i]});
        line += " " + handleText(handles[i].value);
    }
    calls.push_back(line);
}

// The entries in `buffers` stay, so a test can still compare handles with them after the owner has
// shut down.
void RecordingDevice::implDestroyBuffers(const BufferHandle* handles, uint32_t count) {
    std::string line = "implDestroyBuffers " + n(count);
    for (uint32_t i = 0; i < count; ++i) {
        line += " " + handleText(handles[i].value);
    }
    calls.push_back(line);
}

void RecordingDevice::implUpdateBuffer(BufferHandle buffer, const void* data, uint32_t size) {
    calls.push_back(join({"implUpdateBuffer", handleText(buffer.value), n(size)}));
    updates.push_back({buffer, bytesOf(data, size)});
}

uint64_t RecordingDevice::implAppendBuffer(BufferHandle buffer, const void* data, uint32_t size) {
    calls.push_back(join({"implAppendBuffer", handleText(buffer.value), n(size)}));
    appends.push_back({buffer, bytesOf(data, size)});
    // The first append to a buffer creates its entry with 0. Four appends of 96 bytes return 0,
    // 96, 192 and 288.
    uint64_t& end = m_appendEnds[buffer.value];
    uint64_t offset = end;
    end += size;
    return offset;
}

PipelineHandle RecordingDevice::implCreatePipeline(const PipelineDesc& desc) {
    PipelineHandle handle{newHandle(GraphicsResourceType::Pipeline)};
    calls.push_back(join({"implCreatePipeline", n(int(desc.primitiveType)), handleText(handle.value)}));
    pipelines.push_back({desc, text(desc.label), handle});
    return handle;
}

void RecordingDevice::implDestroyPipeline(PipelineHandle pipeline) {
    calls.push_back("implDestroyPipeline " + handleText(pipeline.value));
}

RenderBufferHandle RecordingDevice::implCreateRenderBuffer(const RenderBufferDesc& desc) {
    RenderBufferHandle handle{newHandle(GraphicsResourceType::RenderBuffer)};
    calls.push_back("implCreateRenderBuffer " + handleText(handle.value));
    renderBuffers.push_back({desc, text(desc.label), handle});
    return handle;
}

void RecordingDevice::implDestroyRenderBuffer(RenderBufferHandle renderBuffer) {
    calls.push_back("implDestroyRenderBuffer " + handleText(renderBuffer.value));
}

ShaderHandle RecordingDevice::implCreateShader(const ShaderDesc& desc) {
    ShaderHandle handle{newHandle(GraphicsResourceType::Shader)};
    calls.push_back("implCreateShader " + handleText(handle.value));
    ShaderCopy copy{desc, text(desc.debugLabel), {}, {}, handle};
    for (int i = 0; i < desc.numAttributes && i < k_maxShaderAttributes; ++i) {
        copy.attributeNames.push_back(text(desc.attributes[i].name));
    }
    // Visits unused stages as well; a stage without code gets empty copies and both flags false.
    for (int stage = 0; stage < k_shaderStageCount; ++stage) {
        // The source is copied by its length, so it needs no terminator. The flags look at the
        // pointers, which keeps an empty source distinct from none.
        const ShaderStageDesc& s = desc.stages[stage];
        copy.stages[stage] = {text(s.entryPoint), bytesOf(s.bytecode.data, s.bytecode.size),
                              s.sourceCode.text ? std::string(s.sourceCode.text, s.sourceCode.length) : "",
                              s.bytecode.data != nullptr, s.sourceCode.text != nullptr};
    }
    shaders.push_back(std::move(copy));
    return handle;
}

void RecordingDevice::implDestroyShader(ShaderHandle shader) {
    calls.push_back("implDestroyShader " + handleText(shader.value));
}

TextureHandle RecordingDevice::implCreateTexture(const TextureDesc& desc) {
    TextureHandle handle{newHandle(GraphicsResourceType::Texture)};
    calls.push_back("implCreateTexture " + handleText(handle.value));
    // The size of the content is asked for only when there is content. The description stored
    // below is what updateTexture later takes its size from.
    const void* content = desc.contentPtr();
    textures.push_back(
        {desc, text(desc.label), bytesOf(content, content ? desc.contentSizeInBytes() : 0), handle});
    return handle;
}

void RecordingDevice::implDestroyTexture(TextureHandle texture) {
    calls.push_back("implDestroyTexture " + handleText(texture.value));
}

void RecordingDevice::implApplyUniforms(ShaderStageIndex stage, int32_t slot, const void* data,
                                        uint32_t size) {
    // Stage, slot and size in bytes: "implApplyUniforms 0 0 128". The bytes themselves go to
    // `uniforms`.
    calls.push_back(join({"implApplyUniforms", n(int(stage)), n(slot), n(size)}));
    uniforms.push_back({stage, slot, bytesOf(data, size)});
}

void RecordingDevice::implDraw(int32_t first, int32_t count, int32_t instances) {
    calls.push_back(join({"implDraw", n(first), n(count), n(instances)}));
}

void RecordingDevice::implDebugCapture(const FrameCaptureDesc& desc) {
    calls.push_back(join({"implDebugCapture", n(desc.frame), n(desc.numFrames), n(desc.openViewer)}));
}

} // namespace rendertest
