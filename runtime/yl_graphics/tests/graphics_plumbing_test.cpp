/*
 * Checks the graphics interface's shared behaviour with two fake back ends. One writes each call
 * it overrides, with chosen arguments, as a line of text, so a test compares a whole list of
 * strings and thereby fixes both the calls and their order. The other overrides as little as it
 * can, which leaves the interface's default bodies to answer. The tests drive free functions,
 * binding sets and convenience calls against these fakes, then look at the recorded calls, the
 * copied descriptions and the state left in the binding set.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "yl_graphics/graphics_plumbing.h"
#include "yl_graphics/pipeline_desc.h"
#include "yl_graphics/shader_desc.h"

using namespace yorla;

namespace {

using Kind = GraphicsResourceType;
using State = GraphicsResourceState;

// Lower-case digits without a prefix or padding, so 0x10001 becomes "10001" and a null handle "0".
// A 32-bit value needs at most eight digits and the terminator, which fits the 16 characters.
std::string hex(uint32_t value) {
    char text[16];
    snprintf(text, sizeof(text), "%x", value);
    return text;
}

// Works for any handle type with a 32-bit `value`. Commas go before every item but the first, and
// a count of 0 gives an empty string without touching the pointer.
template <class H> std::string handleList(const H* handles, uint64_t count) {
    std::string text;
    for (uint64_t i = 0; i < count; ++i) {
        text += (i ? "," : "") + hex(handles[i].value);
    }
    return text;
}

// Appends every call with its arguments to `calls`.
class RecordingDevice : public GraphicsPlumbing {
public:
    // Mutable because queryResourceStates is a const operation and still has to be logged, through
    // the const log().
    mutable std::vector<std::string> calls;
    // Copies of the pass commands and capture descriptions, kept because the log lines for those
    // calls leave their fields out.
    std::vector<RenderTargetCommand> passCommands;
    std::vector<FrameCaptureDesc> captures;
    // The addresses as received, not the bytes behind them, so a test can tell whether the
    // caller's own pointer came through.
    std::vector<const void*> uniformData;

    void log(std::string call) const { calls.push_back(std::move(call)); }

    void init(const GraphicsConfig&) override { log("init"); }
    void shutdown() override { log("shutdown"); }
    void updateTexture(TextureHandle t, const TextureContent&) override {
        log("updateTexture " + hex(t.value));
    }
    RenderContextHandle createContext() override {
        log("createContext");
        return {};
    }
    void destroyContext(RenderContextHandle c) override { log("destroyContext " + hex(c.value)); }
    void activateContext(RenderContextHandle c) override { log("activateContext " + hex(c.value)); }
    void applyPipelineState(PipelineHandle p) override { log("applyPipelineState " + hex(p.value)); }
    void bindResources(const BindingSet&) override { log("bindResources"); }
    void beginPass(RenderBufferHandle target, const RenderTargetCommand& command, int32_t width,
                   int32_t height) override {
        log("beginPass " + hex(target.value) + " " + std::to_string(width) + "x" + std::to_string(height));
        passCommands.push_back(command);
    }
    void endPass() override { log("endPass"); }
    void commitFrame() override { log("commitFrame"); }
    // The handle type is erased here, so the size in bytes gives the count: 8 bytes are two 4-byte
    // handles. Reading them as BufferHandle also serves textures, as only the 32-bit value is
    // printed. The states are left unwritten, so a test on this device must not read them.
    void queryResourceStates(Kind type, const void* handles, uint64_t byteSize, State*) const override {
        log("queryResourceStates " + std::to_string(uint32_t(type)) + " [" +
            handleList(static_cast<const BufferHandle*>(handles), byteSize / 4) + "] " +
            std::to_string(byteSize));
    }
    void resetPipelineState(RenderPipelineResetMode) override { log("resetPipelineState"); }
    void setViewport(const Viewport&) override { log("setViewport"); }
    void setScissor(int32_t, int32_t, int32_t, int32_t) override { log("setScissor"); }
    void present(VSync) override { log("present"); }
    const DisplayCaps* getCaps() override {
        log("getCaps");
        return nullptr;
    }
    void frameBufferResized(int32_t, int32_t) override { log("frameBufferResized"); }
    void onSuspend() override { log("onSuspend"); }
    void onResume() override { log("onResume"); }
    // A null text is a real input, which the back buffer clear passes after its named marker. It
    // needs its own spelling, since a std::string can't be built from a null pointer.
    void setDebugMarker(const char* text) override {
        log(std::string("setDebugMarker ") + (text ? text : "(null)"));
    }
    // Leaves the output handles as the caller had them; only the count is recorded.
    void implCreateBuffers(const BufferDesc*, uint32_t count, BufferHandle*) override {
        log("implCreateBuffers " + std::to_string(count));
    }
    void implDestroyBuffers(const BufferHandle* handles, uint32_t count) override {
        log("implDestroyBuffers [" + handleList(handles, count) + "] " + std::to_string(count));
    }
    void implUpdateBuffer(BufferHandle b, const void*, uint32_t) override {
        log("implUpdateBuffer " + hex(b.value));
    }
    uint64_t implAppendBuffer(BufferHandle b, const void*, uint32_t) override {
        log("implAppendBuffer " + hex(b.value));
        return 0;
    }
    PipelineHandle implCreatePipeline(const PipelineDesc&) override {
        log("implCreatePipeline");
        return {};
    }
    void implDestroyPipeline(PipelineHandle p) override { log("implDestroyPipeline " + hex(p.value)); }
    RenderBufferHandle implCreateRenderBuffer(const RenderBufferDesc&) override {
        log("implCreateRenderBuffer");
        return {};
    }
    void implDestroyRenderBuffer(RenderBufferHandle r) override {
        log("implDestroyRenderBuffer " + hex(r.value));
    }
    ShaderHandle implCreateShader(const ShaderDesc&) override {
        log("implCreateShader");
        return {};
    }
    void implDestroyShader(ShaderHandle s) override { log("implDestroyShader " + hex(s.value)); }
    TextureHandle implCreateTexture(const TextureDesc&) override {
        log("implCreateTexture");
        return {};
    }
    void implDestroyTexture(TextureHandle t) override { log("implDestroyTexture " + hex(t.value)); }
    // The stage is logged as its number, so Fragment with slot 3 and 64 bytes reads
    // "implApplyUniforms 1 3 64". The pointer goes to uniformData, as its text would differ from
    // run to run.
    void implApplyUniforms(ShaderStageIndex stage, int32_t slot, const void* data, uint32_t size) override {
        log("implApplyUniforms " + std::to_string(int(stage)) + " " + std::to_string(slot) + " " +
            std::to_string(size));
        uniformData.push_back(data);
    }
    void implDraw(int32_t, int32_t, int32_t) override { log("implDraw"); }
    void implDebugCapture(const FrameCaptureDesc& desc) override {
        log("implDebugCapture");
        captures.push_back(desc);
    }
};

// Only what a back end must provide: the rest are the interface's defaults.
class MinimalDevice : public GraphicsPlumbing {
public:
    // These eight overrides are enough to create an object of the class. Adding another one here
    // would hide the default that the first test is meant to reach.
    void init(const GraphicsConfig&) override {}
    void shutdown() override {}
    void setViewport(const Viewport&) override {}
    void present(VSync) override {}
    const DisplayCaps* getCaps() override { return nullptr; }
    void setDebugMarker(const char*) override {}
    TextureHandle implCreateTexture(const TextureDesc&) override { return {}; }
    void implApplyUniforms(ShaderStageIndex, int32_t, const void*, uint32_t) override {}
};

TEST(GraphicsPlumbing, DefaultsReportFailedStatesAndCreateNothing) {
    MinimalDevice device;
    const BufferHandle handles[3] = {BufferHandle{0x10000}, BufferHandle{}, BufferHandle{0x20001}};
    // State 9 is a marker that the defaults are not expected to write, so an untouched entry can
    // be told from a written one. The fourth entry has no handle and catches a write past the end.
    State states[4] = {State(9), State(9), State(9), State(9)};
    // The third argument counts bytes, not handles: 3 bytes are less than one 4-byte handle, so no
    // state may be written.
    device.queryResourceStates(Kind::Buffer, handles, 3, states);
    EXPECT_EQ(states[0], State(9));
    // Now 12 bytes, three whole handles, so three states change and the fourth keeps its marker.
    device.queryResourceStates(Kind::Buffer, handles, sizeof(handles), states);
    EXPECT_EQ(states[0], State::Failed);
    EXPECT_EQ(states[1], State::Failed); // even the null handle
    EXPECT_EQ(states[2], State::Failed);
    EXPECT_EQ(states[3], State(9));

    // Creation defaults hand back the null handle, value 0, and the append default reports offset
    // 0.
    EXPECT_EQ(device.createContext().value, 0u);
    EXPECT_EQ(device.implAppendBuffer(BufferHandle{0x10000}, "abcd", 4), 0u);
    EXPECT_EQ(device.implCreateRenderBuffer(RenderBufferDesc()).value, 0u);
    EXPECT_EQ(device.implCreatePipeline(PipelineDesc()).value, 0u);
    ShaderDesc shader{};
    EXPECT_EQ(device.implCreateShader(shader).value, 0u);
}

// Each handle has a different value so that the logs show which one was passed where. The compute
// stage stays empty, which lets the tests add to it or check that it is skipped.
BindingSet fullSet() {
    BindingSet set;
    // Offsets other than 0, here and for the index buffer, make their later reset visible.
    set.addVertexBuffer(BufferHandle{0x10001}, 16).addVertexBuffer(BufferHandle{0x10002}, 32);
    set.indexBuffer = BufferHandle{0x10003};
    set.indexBufferOffset = 8;
    set.addVertexTexture(TextureHandle{0x20001});
    set.addFragmentTexture(TextureHandle{0x20002}).addFragmentTexture(TextureHandle{0x20003});
    return set;
}

TEST(GraphicsPlumbing, DestroyResourcesDestroysIndexThenVertexBuffersThenTexturesByStage) {
    RecordingDevice device;
    BindingSet set = fullSet();
    // Fills the one stage fullSet leaves empty, so the expected list covers the order vertex,
    // fragment, compute.
    set.addComputeTexture(TextureHandle{0x20004});
    device.destroyResources(set);
    const std::vector<std::string> expected = {
        "implDestroyBuffers [10003] 1", "implDestroyBuffers [10001,10002] 2", "implDestroyTexture 20001",
        "implDestroyTexture 20002",     "implDestroyTexture 20003",           "implDestroyTexture 20004",
    };
    EXPECT_EQ(device.calls, expected);

    // Counts, offsets and the index buffer go back to zero, so a second destroy of the same set
    // would find nothing counted.
    EXPECT_EQ(set.numVertexBuffers, 0u);
    EXPECT_EQ(set.vertexBufferOffsets[0], 0u);
    EXPECT_EQ(set.vertexBufferOffsets[1], 0u);
    EXPECT_EQ(set.indexBuffer.value, 0u);
    EXPECT_EQ(set.indexBufferOffset, 0u);
    for (const BindingSet::StageTextures& stage : set.textures) {
        EXPECT_EQ(stage.count, 0u);
    }
    // The handle arrays keep what they held.
    EXPECT_EQ(set.vertexBuffers[1].value, 0x10002u);
    // Stage 1 is fragment and stage 2 compute. With the counts at 0 these old values are no longer
    // part of the set, so code must go by the count and not by the handles.
    EXPECT_EQ(set.textures[1].handles[1].value, 0x20003u);
    EXPECT_EQ(set.textures[2].handles[0].value, 0x20004u);
}

TEST(GraphicsPlumbing, DestroyResourcesWithoutIndexBufferStillMakesTheVertexCall) {
    RecordingDevice device;
    BindingSet empty;
    // A null index buffer produces no call, while the vertex buffer call is made even with a count
    // of 0. A back end must therefore accept an empty destroy.
    device.destroyResources(empty);
    EXPECT_EQ(device.calls, std::vector<std::string>{"implDestroyBuffers [] 0"});

    device.calls.clear();
    BindingSet texturesOnly;
    texturesOnly.addFragmentTexture(TextureHandle{0x50005});
    device.destroyResources(texturesOnly);
    EXPECT_EQ(device.calls,
              (std::vector<std::string>{"implDestroyBuffers [] 0", "implDestroyTexture 50005"}));
}

TEST(GraphicsPlumbing, ClearBackBufferRunsAPassOfItsOwn) {
    struct Case {
        // Picks the call without a colour; `color` is then just the expected result, opaque black.
        bool black;
        Color4 color;
    };
    const Case cases[] = {
        {true, {0.0f, 0.0f, 0.0f, 1.0f}},
        {false, {0.25f, 0.5f, 0.75f, 0.125f}},
    };
    for (const Case& c : cases) {
        // A new device for each case keeps the log and passCommands down to one pass.
        RecordingDevice device;
        if (c.black) {
            Graphics_clearBackBuffer(device, 640, 480);
        } else {
            Graphics_clearBackBuffer(device, 640, 480, c.color);
        }
        // The target's handle value is ffffffff, and the null marker comes before the pass ends.
        const std::vector<std::string> expected = {
            "beginPass ffffffff 640x480",
            "setDebugMarker Clear back buffer",
            "setDebugMarker (null)",
            "endPass",
        };
        EXPECT_EQ(device.calls, expected);
        ASSERT_EQ(device.passCommands.size(), 1u);
        const RenderTargetCommand& command = device.passCommands[0];
        // Every colour entry must carry the clear, not just the first. The second case uses four
        // different channel values, which would expose swapped channels, and all are exact in
        // binary, so plain equality holds.
        for (const RenderTargetCommand::ColorEntry& entry : command.color) {
            EXPECT_EQ(entry.action, RenderTargetAction::Clear);
            EXPECT_EQ(entry.clearColor[0], c.color.r);
            EXPECT_EQ(entry.clearColor[1], c.color.g);
            EXPECT_EQ(entry.clearColor[2], c.color.b);
            EXPECT_EQ(entry.clearColor[3], c.color.a);
        }
        EXPECT_EQ(command.depthAction, RenderTargetAction::Clear);
        EXPECT_EQ(command.clearDepth, 1.0f);
        EXPECT_EQ(command.stencilAction, RenderTargetAction::Clear);
        EXPECT_EQ(command.clearStencil, 0);
    }
}

TEST(GraphicsPlumbing, UniformsAndCaptureRequestsForwardToTheImplOperations) {
    RecordingDevice device;
    const float matrix[16] = {};
    // 64 is the size in bytes of the 16 floats, and 3 is the slot.
    device.applyUniforms(UniformData{matrix, 64, ShaderStageIndex::Fragment, 3});
    device.debugCaptureNextFrame();
    device.debugCaptureFrame(7);
    device.debugCapture(FrameCaptureDesc{3, 4, true});
    const std::vector<std::string> expected = {
        "implApplyUniforms 1 3 64",
        "implDebugCapture",
        "implDebugCapture",
        "implDebugCapture",
    };
    EXPECT_EQ(device.calls, expected);
    ASSERT_EQ(device.uniformData.size(), 1u);
    // Compares addresses: the data must arrive without an intermediate copy.
    EXPECT_EQ(device.uniformData[0], matrix);
    ASSERT_EQ(device.captures.size(), 3u);
    // In order: the next frame is asked for as frame -1, a numbered frame keeps its number, both
    // with one frame and no viewer, and a full description passes unchanged.
    const FrameCaptureDesc wanted[3] = {{-1, 1, false}, {7, 1, false}, {3, 4, true}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(device.captures[i].frame, wanted[i].frame) << i;
        EXPECT_EQ(device.captures[i].numFrames, wanted[i].numFrames) << i;
        EXPECT_EQ(device.captures[i].openViewer, wanted[i].openViewer) << i;
    }
}

TEST(BindingSet, CheckResourcesAsksForTheVertexBuffersAndEachStageWithTextures) {
    RecordingDevice device;
    // The index buffer 10003 is absent from the expected queries, and so is the empty compute
    // stage. Sizes are in bytes, 4 for each handle.
    fullSet().checkResources(&device);
    const std::vector<std::string> expected = {
        "queryResourceStates 1 [10001,10002] 8",
        "queryResourceStates 6 [20001] 4",
        "queryResourceStates 6 [20002,20003] 8",
    };
    EXPECT_EQ(device.calls, expected);

    // Without vertex buffers the buffer query is still made, with 0 bytes, whereas the empty
    // vertex and fragment texture stages are skipped.
    device.calls.clear();
    BindingSet computeOnly;
    computeOnly.addComputeTexture(TextureHandle{0x70007});
    computeOnly.checkResources(&device);
    EXPECT_EQ(device.calls,
              (std::vector<std::string>{"queryResourceStates 1 [] 0", "queryResourceStates 6 [70007] 4"}));
}

} // namespace
