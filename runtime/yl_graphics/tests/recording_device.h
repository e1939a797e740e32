// A device for tests of code over the device interface: handles count up per
// kind from slot 1 (generation 1), every call is logged as text, creation
// descriptions are kept, and the state queryResourceStates reports can be
// set per kind or per handle (Ready otherwise; NotCreated for a null handle).
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "yl_graphics/graphics_plumbing.h"
#include "yl_graphics/pipeline_desc.h"
#include "yl_graphics/shader_desc.h"
#include "yl_graphics/window_flags.h"

namespace gfxtest {

using namespace yorla;

// Accepts every call without checking it: a handle destroyed twice, for example, just drives its
// live count below zero. Tests read and set the public fields directly, before or after handing
// the device to the code they test.
class RecordingDevice : public GraphicsPlumbing {
public:
    // The bytes are copied because desc.data still points at the caller's memory, which may be
    // gone when a test looks.
    struct CreatedBuffer {
        BufferDesc desc;
        std::vector<uint8_t> data;
    };

    std::vector<std::string> calls;
    std::vector<CreatedBuffer> buffers;
    std::vector<PipelineDesc> pipelines;
    std::vector<ShaderDesc> shaders;
    std::vector<TextureDesc> textures;
    std::vector<RenderBufferDesc> renderBuffers;
    // Text copies of the labels, at the same index as renderBuffers, since the stored descriptions
    // keep only the caller's label pointer.
    std::vector<std::string> renderBufferLabels;
    std::vector<BindingSet> bindings;
    std::vector<std::vector<uint8_t>> uniforms;
    // States by kind, and by handle value within a kind.
    std::map<GraphicsResourceType, GraphicsResourceState> kindStates;
    // An entry here takes precedence over the one for its whole kind, so a test can fail one
    // handle while the others follow kindStates.
    std::map<std::pair<GraphicsResourceType, uint32_t>, GraphicsResourceState> handleStates;
    DisplayCaps caps{};
    GraphicsConfig initConfig; // as the last init received it
    // A copy of its own, because initConfig.graphicsDesc may point at something that no longer
    // exists after init.
    GraphicsDesc initDesc{};
    // Indexed by the enum's integer value, as m_next is, so both arrays must be larger than the
    // highest kind used.
    int live[8] = {}; // created minus destroyed, by GraphicsResourceType

    RecordingDevice() {
        caps.plumbingType = GraphicsPlumbingType::Null;
        caps.backBufferColorFormat = TexelFormat::BGRA32;
        caps.backBufferDepthFormat = TexelFormat::Depth24Stencil8;
        caps.filled = 1;
    }

    void log(const std::string& call) { calls.push_back(call); }
    // The calls whose text starts with `prefix`.
    int count(const std::string& prefix) const {
        int n = 0;
        for (const std::string& call : calls) {
            // Matches text, not whole words: "implCreatePipeline" counts every pipeline creation,
            // but "implCreatePipeline 1" would also match slots 10 to 19.
            n += call.compare(0, prefix.size(), prefix) == 0;
        }
        return n;
    }

    // Incrementing first makes slot 1 the first one and leaves index 0 to null handles.
    // Destruction never lowers the counter, so a handle value is not given out again.
    template <class H> H next(GraphicsResourceType type) {
        ++live[int(type)];
        return H::make(1, ++m_next[int(type)]);
    }
    // Keeps the description, logs "<what> <slot>" and returns the new handle.
    template <class H, class D>
    H created(std::vector<D>& list, const D& desc, GraphicsResourceType type, const char* what) {
        // Each kind with its own list gets one entry per slot, so the description for slot n is at
        // index n - 1.
        list.push_back(desc);
        H handle = next<H>(type);
        log(std::string(what) + " " + std::to_string(handle.index()));
        return handle;
    }
    template <class H> void gone(GraphicsResourceType type, const char* what, H handle) {
        --live[int(type)];
        log(std::string(what) + " " + std::to_string(handle.index()));
    }

    void init(const GraphicsConfig& config) override {
        log("init");
        initConfig = config;
        // A config without a graphics description leaves initDesc as it was.
        if (config.graphicsDesc) {
            initDesc = *config.graphicsDesc;
        }
    }
    void shutdown() override { log("shutdown"); }
    void applyPipelineState(PipelineHandle p) override { log("applyPipelineState " + std::to_string(p.index())); }
    void bindResources(const BindingSet& set) override {
        log("bindResources");
        bindings.push_back(set);
    }
    // Reads the handles as packed 32-bit values, so 8 bytes give two states, and writes one state
    // for each. It logs nothing, being const, so tests cannot count these queries.
    void queryResourceStates(GraphicsResourceType type, const void* handles, uint64_t byteSize,
                             GraphicsResourceState* states) const override {
        const uint32_t* values = static_cast<const uint32_t*>(handles);
        for (uint64_t i = 0; i < byteSize / 4; ++i) {
            auto byHandle = handleStates.find({type, values[i]});
            auto byKind = kindStates.find(type);
            // The first match wins: null handle, then the single handle's state, then its kind's
            // state, then Ready. Testing for null first means that no setting can make a null
            // handle look created.
            states[i] = values[i] == 0                ? GraphicsResourceState::NotCreated
                        : byHandle != handleStates.end() ? byHandle->second
                        : byKind != kindStates.end()     ? byKind->second
                                                         : GraphicsResourceState::Ready;
        }
    }
    void setViewport(const Viewport&) override { log("setViewport"); }
    void present(VSync) override { log("present"); }
    const DisplayCaps* getCaps() override {
        log("getCaps");
        // Points at the member itself, so later changes to caps are seen through the same pointer,
        // which stays valid as long as the device.
        return &caps;
    }
    void frameBufferResized(int32_t width, int32_t height) override {
        log("frameBufferResized " + std::to_string(width) + "x" + std::to_string(height));
    }
    void setDebugMarker(const char* text) override {
        // Null is replaced by text because appending a null pointer to a string is undefined.
        log(std::string("setDebugMarker ") + (text ? text : "(null)"));
    }
    // Logs one line per buffer, not per batch: a batch of three counts as three creations, and an
    // empty one leaves no trace.
    void implCreateBuffers(const BufferDesc* descs, uint32_t n, BufferHandle* handles) override {
        for (uint32_t i = 0; i < n; ++i) {
            handles[i] = next<BufferHandle>(GraphicsResourceType::Buffer);
            // Without initial data the copy stays empty, whatever size the description gives.
            // Otherwise exactly desc.size bytes are read from the pointer.
            const uint8_t* bytes = static_cast<const uint8_t*>(descs[i].data);
            buffers.push_back({descs[i], bytes ? std::vector<uint8_t>(bytes, bytes + descs[i].size)
                                               : std::vector<uint8_t>()});
            log("implCreateBuffers " + std::to_string(handles[i].index()));
        }
    }
    void implDestroyBuffers(const BufferHandle* handles, uint32_t n) override {
        for (uint32_t i = 0; i < n; ++i) {
            gone(GraphicsResourceType::Buffer, "implDestroyBuffers", handles[i]);
        }
    }
    PipelineHandle implCreatePipeline(const PipelineDesc& desc) override {
        return created<PipelineHandle>(pipelines, desc, GraphicsResourceType::Pipeline, "implCreatePipeline");
    }
    void implDestroyPipeline(PipelineHandle p) override {
        gone(GraphicsResourceType::Pipeline, "implDestroyPipeline", p);
    }
    RenderBufferHandle implCreateRenderBuffer(const RenderBufferDesc& desc) override {
        // Pushed together with the description below so that both lists stay aligned. A missing
        // label becomes "(null)" to keep its place.
        renderBufferLabels.push_back(desc.label ? desc.label : "(null)");
        return created<RenderBufferHandle>(renderBuffers, desc, GraphicsResourceType::RenderBuffer,
                                           "implCreateRenderBuffer");
    }
    void implDestroyRenderBuffer(RenderBufferHandle r) override {
        gone(GraphicsResourceType::RenderBuffer, "implDestroyRenderBuffer", r);
    }
    ShaderHandle implCreateShader(const ShaderDesc& desc) override {
        return created<ShaderHandle>(shaders, desc, GraphicsResourceType::Shader, "implCreateShader");
    }
    void implDestroyShader(ShaderHandle s) override { gone(GraphicsResourceType::Shader, "implDestroyShader", s); }
    TextureHandle implCreateTexture(const TextureDesc& desc) override {
        return created<TextureHandle>(textures, desc, GraphicsResourceType::Texture, "implCreateTexture");
    }
    void implDestroyTexture(TextureHandle t) override {
        gone(GraphicsResourceType::Texture, "implDestroyTexture", t);
    }
    void implApplyUniforms(ShaderStageIndex stage, int32_t slot, const void* data, uint32_t size) override {
        log("implApplyUniforms " + std::to_string(int(stage)) + " " + std::to_string(slot) + " " +
            std::to_string(size));
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        // One copy per call, in call order, so uniforms[i] belongs to the i-th implApplyUniforms
        // line in the log. The source must hold at least `size` readable bytes.
        uniforms.emplace_back(bytes, bytes + size);
    }
    void implDraw(int32_t first, int32_t n, int32_t instances) override {
        log("implDraw " + std::to_string(first) + " " + std::to_string(n) + " " + std::to_string(instances));
    }

private:
    // The last slot given out for each kind. It is separate from live, which falls again when
    // resources are destroyed.
    uint32_t m_next[8] = {};
};

} // namespace gfxtest
