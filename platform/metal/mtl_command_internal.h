// Private to the layer: command queues, command buffers and render encoders,
// with the commands they record for the device thread.
#pragma once

#include "metal/mtl_device_internal.h"
#include "metal/mtl_view_internal.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mtl::detail {

class BufferImpl;
class TextureImpl;
class SamplerImpl;
class PipelineImpl;
class DepthStencilImpl;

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

} // namespace mtl::detail
