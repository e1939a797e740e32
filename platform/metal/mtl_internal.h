// Private to the layer: the objects behind the public classes, the device
// thread that owns the GL context, and the replay of recorded commands.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include "metal/mtl_device.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace mtl::detail {

// printf-style text to the message handler.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));

uint64_t nextSerial();

// ---------------------------------------------------------------- formats

struct FormatInfo {
    PixelFormat format;
    const char* name;
    GLenum internalFormat; // 0: no GL texture (PVRTC)
    GLenum transferFormat; // upload and read-back
    GLenum transferType;
    uint32_t bytesPerBlock; // bytes per texel for uncompressed formats
    uint32_t blockWidth;
    uint32_t blockHeight;
    bool colorRenderable;
    bool hasDepth;
    bool hasStencil;
    bool pvrtc;
    bool astc;
};

const FormatInfo* formatInfo(PixelFormat format); // null for values the layer does not know

inline uint64_t mipSize(uint64_t size, uint64_t level) {
    uint64_t s = level < 64 ? size >> level : 0;
    return s ? s : 1;
}

// ---------------------------------------------------------------- GL context

class GlContext {
public:
    virtual ~GlContext() = default;
    // On the device thread: make the context current there.
    virtual bool makeCurrent(std::string* error) = 0;
    // On the device thread at the end: release (and destroy what it owns).
    virtual void release() = 0;
    // After the device thread ended, on the thread that destroyed the device.
    virtual void afterThread() {}
    virtual void* procAddress(const char* name) = 0;
    virtual bool windowed() const { return false; }
    virtual void swap() {}
    virtual void setSwapInterval(int) {}
};

std::unique_ptr<GlContext> makeHeadlessContext();
std::unique_ptr<GlContext> makeSDLContext(SDL_Window* window, bool takeOverCurrent, std::string* error);

// ---------------------------------------------------------------- device thread

class Replayer;
class CommandBufferImpl;
class DeviceImpl;

class Core {
public:
    using Job = std::function<void()>;

    static std::shared_ptr<Core> start(std::unique_ptr<GlContext> context, const DeviceOptions& options,
                                       std::string* error);
    ~Core();

    void post(Job job);
    // Runs `job` on the device thread and waits for it (inline when called there).
    void run(const Job& job);
    bool onThread() const { return std::this_thread::get_id() == m_threadId; }
    // From the device's destructor: finish the queued work, then end the thread.
    void stop();

    // Device thread only.
    Replayer& replayer() { return *m_replayer; }
    GlContext& context() { return *m_context; }
    void execute(const Ref<CommandBufferImpl>& commandBuffer);

    // Fixed once started.
    DeviceOptions options;
    std::string renderer;
    GLint uniformAlignment = 256;
    GLint maxSamples = 1;
    GLint maxTextureSize = 2048;
    GLint max3DTextureSize = 256;
    GLint maxArrayLayers = 256;
    bool hardwareASTC = false;
    bool anisotropic = false;
    float maxAnisotropy = 1.0f;
    PFNGLPOLYGONOFFSETCLAMPPROC polygonOffsetClamp = nullptr;

private:
    Core() = default;
    bool initOnThread(std::string* error);
    void loop();
    // Completes the command buffers whose fences have signalled; true when any did.
    bool pollCompletions(bool block);
    void finishThread();

    struct Pending {
        GLsync fence;
        Ref<CommandBufferImpl> commandBuffer;
    };

    std::unique_ptr<GlContext> m_context;
    std::unique_ptr<Replayer> m_replayer;
    std::thread m_thread;
    std::thread::id m_threadId;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stop = false;
    std::deque<Pending> m_pending; // device thread only
};

// Deletes `object` on the device thread, after the work already queued (a
// committed command buffer may still name it). Its device reference goes here,
// on the releasing thread: the device's last reference is then normally
// dropped by the caller, whose thread can wait for the device thread to end.
template <class T> void destroyOnDeviceThread(T* object) {
    Core* core = object->core;
    Ref<DeviceImpl> device = std::move(object->device);
    if (core->onThread()) {
        delete object;
    } else {
        core->post([object] { delete object; });
    }
}

// ---------------------------------------------------------------- objects

// The private class behind each public one, named by a specialisation next to
// it; `impl` casts down to it, keeping const.
template <class Public> struct ImplOf;

template <class Public> auto* impl(Public* object) {
    using Impl = typename ImplOf<std::remove_const_t<Public>>::type;
    if constexpr (std::is_const_v<Public>) {
        return static_cast<const Impl*>(object);
    } else {
        return static_cast<Impl*>(object);
    }
}

class DeviceImpl final : public Device {
public:
    DeviceImpl(std::shared_ptr<Core> core) : m_core(std::move(core)) {}
    ~DeviceImpl() override;
    Core* core() const { return m_core.get(); }

private:
    std::shared_ptr<Core> m_core;
};

template <> struct ImplOf<Device> { using type = DeviceImpl; };

// A public object holding GL state of a device: its GL names are deleted on
// the device thread once the last reference goes.
template <class Public> class DeviceObject : public Public {
public:
    explicit DeviceObject(DeviceImpl* device) : device(device), core(device->core()) {}
    void lastReleased() override { destroyOnDeviceThread(this); }

    Ref<DeviceImpl> device;
    Core* core;
    uint64_t serial = nextSerial();
};

class BufferImpl final : public DeviceObject<Buffer> {
public:
    using DeviceObject::DeviceObject;
    ~BufferImpl() override;

    GLuint name = 0;
    uint64_t length = 0;
    void* mapped = nullptr;
    StorageMode storage = StorageMode::Shared;
    CPUCacheMode cacheMode = CPUCacheMode::DefaultCache;
};

template <> struct ImplOf<Buffer> { using type = BufferImpl; };

class TextureImpl final : public DeviceObject<Texture> {
public:
    using DeviceObject::DeviceObject;
    ~TextureImpl() override;

    uint64_t levelWidth(uint64_t level) const { return mipSize(desc.width, level); }
    uint64_t levelHeight(uint64_t level) const { return mipSize(desc.height, level); }
    uint64_t levelDepth(uint64_t level) const {
        return desc.textureType == TextureType::Type3D ? mipSize(desc.depth, level) : 1;
    }
    // Array layers or cube faces; 1 for the other types.
    uint64_t sliceCount() const;
    bool layered() const; // attached to framebuffers one layer at a time
    bool decodesASTC() const { return info->astc && softwareASTC; }

    TextureDescriptor desc;
    const FormatInfo* info = nullptr;
    bool softwareASTC = false;
    GLenum target = 0;
    GLuint name = 0; // written on the device thread before any later job reads it
};

template <> struct ImplOf<Texture> { using type = TextureImpl; };

class SamplerImpl final : public DeviceObject<SamplerState> {
public:
    using DeviceObject::DeviceObject;
    ~SamplerImpl() override;

    SamplerDescriptor desc;
    GLuint name = 0;
};

template <> struct ImplOf<SamplerState> { using type = SamplerImpl; };

// A compiled GL shader object shared by a library and its functions.
class CompiledShader {
public:
    CompiledShader(Core* core, GLuint name) : core(core), name(name) {}
    ~CompiledShader();
    Core* core;
    GLuint name;
};

class LibraryImpl;

class FunctionImpl final : public Function {
public:
    FunctionImpl(LibraryImpl* library) : library(library) {}
    Ref<LibraryImpl> library;
    std::string name;
    FunctionType type = FunctionType::Vertex;
    std::shared_ptr<CompiledShader> shader;
};

template <> struct ImplOf<Function> { using type = FunctionImpl; };

class LibraryImpl final : public DeviceObject<Library> {
public:
    using DeviceObject::DeviceObject;
    ~LibraryImpl() override;

    struct Entry {
        std::string name;
        FunctionType type;
        std::shared_ptr<CompiledShader> shader;
    };
    std::vector<Entry> entries;
};

template <> struct ImplOf<Library> { using type = LibraryImpl; };

struct UniformBlockUse {
    uint32_t binding; // < 8: vertex buffer index; else fragment index binding - 8
    uint32_t size;
};

struct TextureUnitUse {
    uint32_t unit; // < 12: fragment index; else vertex index unit - 12
};

struct BlendState {
    bool enabled = false;
    GLenum rgbEquation = GL_FUNC_ADD;
    GLenum alphaEquation = GL_FUNC_ADD;
    GLenum srcRGB = GL_ONE;
    GLenum dstRGB = GL_ZERO;
    GLenum srcAlpha = GL_ONE;
    GLenum dstAlpha = GL_ZERO;
    uint8_t mask = 0xF; // GL order: bit 0 red ... bit 3 alpha
    bool operator==(const BlendState&) const = default;
};

class PipelineImpl final : public DeviceObject<RenderPipelineState> {
public:
    using DeviceObject::DeviceObject;
    ~PipelineImpl() override;

    struct Layout {
        uint32_t bufferIndex;
        uint64_t stride;
        bool perInstance;
        uint64_t stepRate;
        uint64_t bytesNeeded; // end of the furthest attribute in one element
    };

    GLuint program = 0;
    GLuint vao = 0;
    std::vector<Layout> layouts;
    std::vector<UniformBlockUse> blocks;
    std::vector<TextureUnitUse> units;
    BlendState blend[k_colorAttachmentCount];
    PixelFormat colorFormats[k_colorAttachmentCount] = {};
    PixelFormat depthFormat = PixelFormat::Invalid;
    PixelFormat stencilFormat = PixelFormat::Invalid;
    uint32_t sampleCount = 1;
    bool alphaToCoverage = false;
    bool alphaToOne = false;
    bool rasterizationEnabled = true;

    // Device thread: what the vertex array currently holds.
    struct VaoBinding {
        uint64_t serial = 0;
        uint64_t offset = 0;
    };
    VaoBinding vaoBindings[k_bufferIndexCount];
    uint64_t vaoIndexSerial = 0;
};

template <> struct ImplOf<RenderPipelineState> { using type = PipelineImpl; };

struct StencilFaceState {
    GLenum func = GL_ALWAYS;
    GLenum stencilFail = GL_KEEP;
    GLenum depthFail = GL_KEEP;
    GLenum pass = GL_KEEP;
    GLuint readMask = 0xFFFFFFFF;
    GLuint writeMask = 0xFFFFFFFF;
    bool operator==(const StencilFaceState&) const = default;
};

struct DepthStencilFields {
    bool depthTest = false;
    GLenum depthFunc = GL_ALWAYS;
    bool depthWrite = false;
    bool stencilTest = false;
    StencilFaceState front;
    StencilFaceState back;
};

// Holds no GL name, but a committed command buffer may still name it: deleted
// after the queued work like the others.
class DepthStencilImpl final : public DeviceObject<DepthStencilState>, public DepthStencilFields {
public:
    using DeviceObject::DeviceObject;
};

template <> struct ImplOf<DepthStencilState> { using type = DepthStencilImpl; };

// ---------------------------------------------------------------- recorded commands

enum class Op : uint8_t {
    beginPass,
    endPass,
    pipeline,
    depthStencil,
    buffer,       // stage, index, object, offset
    bufferOffset, // stage, index, offset
    texture,      // stage, index, object
    sampler,      // stage, index, object
    viewport,
    scissor,
    blendColor,
    cullMode,
    winding,
    stencilRef,
    depthBias,
    draw,
    drawIndexed,
    pushGroup,
    popGroup,
};

struct Cmd {
    Op op = Op::popGroup;
    uint8_t stage = 0; // 0 vertex, 1 fragment
    uint8_t index = 0;
    uint8_t kind = 0; // primitive type, cull mode, winding
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;
    const void* object = nullptr;
    uint64_t offset = 0;
    float f[6] = {};
};

class QueueImpl final : public CommandQueue {
public:
    QueueImpl(DeviceImpl* device) : device(device) {}
    // Command lists of completed buffers keep their storage for the next ones,
    // so that a frame's recording does not allocate.
    std::vector<Cmd> takeCommandList();
    void recycle(std::vector<Cmd> list);

    Ref<DeviceImpl> device;

private:
    std::mutex m_mutex;
    std::vector<std::vector<Cmd>> m_lists;
};

template <> struct ImplOf<CommandQueue> { using type = QueueImpl; };

struct PassInfo {
    RenderPassDescriptor desc;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t sampleCount = 1;
};

class DrawableImpl;
class EncoderImpl;

class CommandBufferImpl final : public CommandBuffer {
public:
    CommandBufferImpl(QueueImpl* queue, bool retained) : queue(queue), retained(retained) {}
    ~CommandBufferImpl() override;

    Ref<QueueImpl> queue;
    bool retained;
    std::vector<Cmd> cmds;
    std::vector<std::unique_ptr<PassInfo>> passes;
    std::vector<std::string> groupNames;
    std::vector<Ref<Object>> keptAlive;
    std::vector<Ref<DrawableImpl>> presents;
    std::vector<Handler> handlers;
    EncoderImpl* openEncoder = nullptr;
    bool committed = false;
    std::atomic<CommandBufferStatus> state{CommandBufferStatus::NotEnqueued};
    // Shared with waiters, so that the device thread can drop its reference
    // to the buffer before it wakes them.
    struct WaitState {
        std::mutex mutex;
        std::condition_variable cv;
        bool finished = false; // handlers have run
    };
    std::shared_ptr<WaitState> wait = std::make_shared<WaitState>();
    // Device thread: uniform copy chunks in use until completion.
    std::vector<uint32_t> uniformChunks;
};

template <> struct ImplOf<CommandBuffer> { using type = CommandBufferImpl; };

class EncoderImpl final : public RenderCommandEncoder {
public:
    EncoderImpl(CommandBufferImpl* commandBuffer, PassInfo* pass)
        : commandBuffer(commandBuffer), pass(pass) {}
    ~EncoderImpl() override;

    bool usable(const char* call);
    void finish(); // ends the pass: open debug groups are closed first
    void record(const Cmd& cmd) { commandBuffer->cmds.push_back(cmd); }
    void keep(Object* object) {
        if (object && commandBuffer->retained) {
            commandBuffer->keptAlive.emplace_back(object);
        }
    }
    // Checks shared by the calls that set an object at an index; false after
    // reporting.
    template <class T>
    bool canSet(const T* object, uint32_t index, uint32_t count, const char* what, const char* call);
    // Records a texture or sampler state at an index when it changes.
    template <class T> void setSlot(T*& slot, T* object, Op op, int stage, uint32_t index);
    void setBuffer(int stage, Buffer* buffer, uint64_t offset, uint32_t index, const char* call);
    void setBufferOffset(int stage, uint64_t offset, uint32_t index, const char* call);
    void setTexture(int stage, Texture* texture, uint32_t index, const char* call);
    void setSampler(int stage, SamplerState* sampler, uint32_t index, const char* call);
    bool drawReady(const char* call, bool indexed, uint64_t vertexStart, uint64_t vertexCount,
                   uint64_t instanceCount);

    struct BufferSlot {
        BufferImpl* buffer = nullptr;
        uint64_t offset = 0;
    };

    Ref<CommandBufferImpl> commandBuffer;
    PassInfo* pass;
    bool open = true;
    int groupDepth = 0;
    int ignoredGroups = 0;
    PipelineImpl* pipeline = nullptr;
    std::vector<PipelineImpl*> checkedPipelines;
    DepthStencilImpl* depthStencil = nullptr;
    BufferSlot buffers[2][k_bufferIndexCount];
    TextureImpl* textures[2][k_textureIndexCount] = {};
    SamplerImpl* samplers[2][k_textureIndexCount] = {};
    float blendColor[4] = {0, 0, 0, 0};
    CullMode cullMode = CullMode::None;
    Winding winding = Winding::Clockwise;
    uint32_t stencilRef = 0;
    float depthBias[3] = {0, 0, 0};
};

template <> struct ImplOf<RenderCommandEncoder> { using type = EncoderImpl; };

class DrawableImpl final : public Drawable {
public:
    explicit DrawableImpl(Ref<TextureImpl> texture) : texture(std::move(texture)) {}
    Ref<TextureImpl> texture;
    bool presentScheduled = false; // caller's thread
    std::atomic<bool> presented{false};
};

class ViewImpl final : public View {
public:
    ViewImpl(DeviceImpl* device) : device(device) {}
    void prepareTextures();

    Ref<DeviceImpl> device;
    PixelFormat colorFormat = PixelFormat::BGRA8Unorm;
    PixelFormat depthStencilFormat = PixelFormat::Invalid;
    uint32_t sampleCount = 1;
    uint64_t width = 1;
    uint64_t height = 1;
    uint64_t texturesWidth = 0;
    uint64_t texturesHeight = 0;
    Ref<TextureImpl> colorTextures[3];
    uint32_t nextTexture = 0;
    Ref<TextureImpl> depthTexture;
    Ref<TextureImpl> multisampleTexture;
    Ref<DrawableImpl> current;
    RenderPassDescriptor passDescriptor;
};

// ---------------------------------------------------------------- replay

// Lives on the device thread: turns recorded commands into GL calls, with a
// cache of the GL state so that repeated state costs nothing.
class Replayer {
public:
    explicit Replayer(Core& core);
    ~Replayer();

    void execute(CommandBufferImpl& commandBuffer);
    void present(TextureImpl& texture);
    void releaseChunks(std::vector<uint32_t>& chunks);

    void forgetTexture(uint64_t serial);
    void forgetBuffer(uint64_t serial);
    void forgetSampler(uint64_t serial);
    void forgetPipeline(uint64_t serial);

private:
    struct FboKey {
        std::array<uint64_t, 10> serial{};
        std::array<uint64_t, 10> where{}; // level << 32 | layer + 1 (0: whole level)
        bool operator==(const FboKey&) const = default;
    };
    struct FboKeyHash {
        size_t operator()(const FboKey& k) const;
    };
    struct Attachment {
        TextureImpl* texture = nullptr;
        uint64_t level = 0;
        uint64_t layer = 0;
    };

    struct State; // the encoder state being replayed

    void resetGl();
    GLuint framebufferFor(const Attachment* colors, uint32_t colorCount, const Attachment& depth,
                          const Attachment& stencil);
    void bindDrawFramebuffer(GLuint fbo);
    void beginPass(State& s, PassInfo& pass);
    void endPass(State& s);
    bool prepareDraw(State& s, CommandBufferImpl& cb);
    void applyPipeline(PipelineImpl& p);
    void applyDepthStencil(State& s);
    void applyRaster(State& s);
    void setRasterDiscard(bool on);
    void setScissorTest(bool on);
    void setColorMask(uint32_t attachment, uint8_t mask);
    void setDepthMask(bool on);
    void setStencilWriteMasks(GLuint front, GLuint back);
    bool bindUniforms(State& s, PipelineImpl& p, CommandBufferImpl& cb);
    void copyUniform(CommandBufferImpl& cb, const BufferImpl& source, uint64_t offset, uint32_t size,
                     uint32_t binding);

    Core& m_core;

    // GL state as last set.
    uint64_t m_pipeline = 0; // serial of the pipeline whose program and vertex array are bound
    GLuint m_drawFbo = 0;
    uint64_t m_unitTexture[2 * k_textureIndexCount] = {};
    uint64_t m_unitSampler[2 * k_textureIndexCount] = {};
    struct UboBinding {
        uint64_t serial = 0;
        uint64_t offset = 0;
        uint64_t size = 0;
    } m_ubo[k_bufferIndexCount];
    BlendState m_blend[k_colorAttachmentCount];
    float m_blendColor[4] = {0, 0, 0, 0};
    bool m_cull = false;
    GLenum m_cullFace = GL_BACK;
    GLenum m_frontFace = GL_CCW;
    bool m_depthTest = false;
    GLenum m_depthFunc = GL_LESS;
    bool m_depthMask = true;
    bool m_stencilTest = false;
    StencilFaceState m_stencilFront;
    StencilFaceState m_stencilBack;
    GLint m_stencilRef = 0;
    bool m_polygonOffset = false;
    float m_bias[3] = {0, 0, 0};
    float m_viewport[4] = {-1, -1, -1, -1};
    double m_depthRange[2] = {0, 1};
    bool m_scissorTest = false;
    int m_scissor[4] = {-1, -1, -1, -1};
    bool m_alphaToCoverage = false;
    bool m_alphaToOne = false;
    bool m_rasterDiscard = false;

    std::unordered_map<FboKey, GLuint, FboKeyHash> m_fbos;

    // Uniform data whose offset GL cannot bind is copied into these chunks.
    struct Chunk {
        GLuint name = 0;
        uint64_t serial = 0;
    };
    std::vector<Chunk> m_chunks;
    std::vector<uint32_t> m_freeChunks;
    uint32_t m_currentChunk = UINT32_MAX;
    uint64_t m_chunkUsed = 0;
};

} // namespace mtl::detail
