// Test support for the rendering tests: a device over the null back end that
// logs every call with its arguments as one line of text ("implDraw 0 6 1"),
// keeps its own copies of what it is handed (descriptions with their texts,
// uniform bytes, buffer updates and appends, binding sets), hands out handles
// that look live (generation = the resource kind, index counting from 1), and
// reports per kind the states a test sets.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "yl_graphics/null_plumbing.h"
#include "yl_graphics/pipeline_desc.h"
#include "yl_graphics/shader_desc.h"

namespace rendertest {

using yorla::GraphicsResourceState;
using yorla::GraphicsResourceType;

class RecordingDevice : public yorla::NullGraphicsPlumbing {
public:
    struct BufferCopy {
        yorla::BufferDesc desc;
        std::string label;
        std::vector<uint8_t> data; // the initial contents, when given
        yorla::BufferHandle handle;
    };
    struct TextureCopy {
        yorla::TextureDesc desc;
        std::string label;
        std::vector<uint8_t> content; // contentSizeInBytes() bytes, when there is content
        yorla::TextureHandle handle;
    };
    struct StageCopy {
        std::string entryPoint;
        std::vector<uint8_t> bytecode;
        std::string sourceCode;
        bool hasBytecode; // pointer not null, whatever the size
        bool hasSourceCode;
    };
    struct RenderBufferCopy {
        yorla::RenderBufferDesc desc;
        std::string label;
        yorla::RenderBufferHandle handle;
    };
    struct ShaderCopy {
        yorla::ShaderDesc desc; // its pointers are the caller's: read the copies beside it
        std::string label;
        std::vector<std::string> attributeNames;
        StageCopy stages[yorla::k_shaderStageCount];
        yorla::ShaderHandle handle;
    };
    struct PipelineCopy {
        yorla::PipelineDesc desc;
        std::string label;
        yorla::PipelineHandle handle;
    };
    struct UniformCall {
        yorla::ShaderStageIndex stage;
        int32_t slot;
        std::vector<uint8_t> bytes;
    };
    struct BufferWrite {
        yorla::BufferHandle buffer;
        std::vector<uint8_t> bytes;
    };
    // The texels of an updateTexture, as many as the texture's shape holds
    // (none for a texture this device did not create).
    struct TextureWrite {
        yorla::TextureHandle texture;
        std::vector<uint8_t> bytes;
    };

    // Null caps: plumbing type 0, back-buffer formats 3 and 12, like the null device.
    RecordingDevice();

    // What getCaps reports: plumbing type 0, 9 or 3 (any value is taken) and
    // the back buffer's colour format (3 to 6).
    void setCaps(yorla::GraphicsPlumbingType type, yorla::TexelFormat backBufferColor);
    // The state every handle of the kind reports (Ready until set), or one handle's.
    void setState(GraphicsResourceType type, GraphicsResourceState state);
    void setState(GraphicsResourceType type, uint32_t handle, GraphicsResourceState state);

    // The calls whose text starts with `prefix`, in order.
    std::vector<std::string> callsStartingWith(const std::string& prefix) const;
    // The calls logged since `mark` (an earlier calls.size()).
    std::vector<std::string> callsSince(size_t mark) const;
    // Forgets the log and the copies; handle counters and states stay.
    void clearRecords();

    mutable std::vector<std::string> calls;
    std::vector<BufferCopy> buffers;
    std::vector<TextureCopy> textures;
    std::vector<ShaderCopy> shaders;
    std::vector<PipelineCopy> pipelines;
    std::vector<RenderBufferCopy> renderBuffers;
    std::vector<yorla::BindingSet> bindings;
    std::vector<UniformCall> uniforms;
    std::vector<BufferWrite> updates;
    std::vector<BufferWrite> appends;
    std::vector<TextureWrite> textureUpdates;
    std::vector<yorla::RenderTargetCommand> passes;
    yorla::DisplayCaps caps{};

    void init(const yorla::GraphicsConfig& config) override;
    void shutdown() override;
    void updateTexture(yorla::TextureHandle texture, const yorla::TextureContent& content) override;
    yorla::RenderContextHandle createContext() override;
    void destroyContext(yorla::RenderContextHandle context) override;
    void activateContext(yorla::RenderContextHandle context) override;
    void applyPipelineState(yorla::PipelineHandle pipeline) override;
    void bindResources(const yorla::BindingSet& set) override;
    void beginPass(yorla::RenderBufferHandle renderBuffer, const yorla::RenderTargetCommand& command,
                   int32_t width, int32_t height) override;
    void endPass() override;
    void commitFrame() override;
    void queryResourceStates(GraphicsResourceType type, const void* handles, uint64_t byteSize,
                             GraphicsResourceState* states) const override;
    void resetPipelineState(yorla::RenderPipelineResetMode mode) override;
    void setViewport(const yorla::Viewport& viewport) override;
    void setScissor(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void present(yorla::VSync vsync) override;
    const yorla::DisplayCaps* getCaps() override;
    void frameBufferResized(int32_t width, int32_t height) override;
    void onSuspend() override;
    void onResume() override;
    void setDebugMarker(const char* text) override;

    void implCreateBuffers(const yorla::BufferDesc* descs, uint32_t count,
                           yorla::BufferHandle* handles) override;
    void implDestroyBuffers(const yorla::BufferHandle* handles, uint32_t count) override;
    void implUpdateBuffer(yorla::BufferHandle buffer, const void* data, uint32_t size) override;
    // Places each append after the buffer's earlier appends of the frame.
    uint64_t implAppendBuffer(yorla::BufferHandle buffer, const void* data, uint32_t size) override;
    yorla::PipelineHandle implCreatePipeline(const yorla::PipelineDesc& desc) override;
    void implDestroyPipeline(yorla::PipelineHandle pipeline) override;
    yorla::RenderBufferHandle implCreateRenderBuffer(const yorla::RenderBufferDesc& desc) override;
    void implDestroyRenderBuffer(yorla::RenderBufferHandle renderBuffer) override;
    yorla::ShaderHandle implCreateShader(const yorla::ShaderDesc& desc) override;
    void implDestroyShader(yorla::ShaderHandle shader) override;
    yorla::TextureHandle implCreateTexture(const yorla::TextureDesc& desc) override;
    void implDestroyTexture(yorla::TextureHandle texture) override;
    void implApplyUniforms(yorla::ShaderStageIndex stage, int32_t slot, const void* data,
                           uint32_t size) override;
    void implDraw(int32_t first, int32_t count, int32_t instances) override;
    void implDebugCapture(const yorla::FrameCaptureDesc& desc) override;

private:
    uint32_t newHandle(GraphicsResourceType type);

    uint32_t m_counters[7] = {};
    GraphicsResourceState m_states[7];
    std::map<std::pair<int, uint32_t>, GraphicsResourceState> m_handleStates;
    std::map<uint32_t, uint64_t> m_appendEnds; // per buffer, since the last commitFrame
};

// "0x30001": how the log writes a handle value.
std::string handleText(uint32_t value);

} // namespace rendertest
