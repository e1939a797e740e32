/*
 * Checks a proxy that forwards graphics calls to a device and runs tracer hooks around them. The
 * fake device and two fake tracers, A and B, append to one shared log, so comparing that log shows
 * which hooks ran and where they fell relative to the device call. A table takes the operations
 * one by one, each on a fresh fixture. Further tests cover buffers created in a batch, the source
 * of the state reported for a new pipeline, and a proxy without tracers. Fixed results from the
 * fake device make it possible to follow a value through the proxy to tracers and caller.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "yl_graphics/graphics_proxy.h"
#include "yl_graphics/pipeline_desc.h"
#include "yl_graphics/shader_desc.h"

using namespace yorla;

namespace {

using Log = std::vector<std::string>;

// Logs each call as "device.<operation>" into the shared log.
class RecordingDevice : public GraphicsPlumbing {
public:
    // The log belongs to the caller and must outlive the device. Sharing it with the tracers is
    // what makes the order between the objects visible.
    explicit RecordingDevice(Log* log) : log(log) {}
    Log* log;
    // When false, queryResourceStates leaves its output untouched, which shows what the proxy
    // reports if the device gives no answer.
    bool writesState = true;
    // The answer given for a pipeline query; a test changes it to see that the proxy passes it on
    // rather than assuming success.
    GraphicsResourceState pipelineState = GraphicsResourceState::Ready;
    // Lives in the device so that getCaps can return a non-null address that stays valid as long
    // as the device does.
    DisplayCaps caps{};

    void add(const char* operation) const { log->push_back(std::string("device.") + operation); }

    void init(const GraphicsConfig&) override { add("init"); }
    void shutdown() override { add("shutdown"); }
    void updateTexture(TextureHandle, const TextureContent&) override { add("updateTexture"); }
    RenderContextHandle createContext() override {
        add("createContext");
        // The creating operations return different fixed values: context 5, pipeline 7, render
        // buffer 8, shader 9, buffers from 10 and texture 11. A result reported by the wrong
        // operation would therefore show in the log.
        return RenderContextHandle{5};
    }
    void destroyContext(RenderContextHandle) override { add("destroyContext"); }
    void activateContext(RenderContextHandle) override { add("activateContext"); }
    void applyPipelineState(PipelineHandle) override { add("applyPipelineState"); }
    void bindResources(const BindingSet&) override { add("bindResources"); }
    void beginPass(RenderBufferHandle, const RenderTargetCommand&, int32_t, int32_t) override { add("beginPass"); }
    void endPass() override { add("endPass"); }
    void commitFrame() override { add("commitFrame"); }
    // Not logged: the proxy asks it on its own after a pipeline creation.
    void queryResourceStates(GraphicsResourceType type, const void*, uint64_t byteSize,
                             GraphicsResourceState* states) const override {
        // Answers pipeline queries that have room for at least one 4-byte handle, and writes the
        // first state alone. Queries for other types leave the caller's states as they were.
        if (writesState && type == GraphicsResourceType::Pipeline && byteSize >= 4) {
            states[0] = pipelineState;
        }
    }
    void resetPipelineState(RenderPipelineResetMode) override { add("resetPipelineState"); }
    void setViewport(const Viewport&) override { add("setViewport"); }
    void setScissor(int32_t, int32_t, int32_t, int32_t) override { add("setScissor"); }
    void present(VSync) override { add("present"); }
    const DisplayCaps* getCaps() override {
        add("getCaps");
        return &caps;
    }
    void frameBufferResized(int32_t, int32_t) override { add("frameBufferResized"); }
    void onSuspend() override { add("onSuspend"); }
    void onResume() override { add("onResume"); }
    void setDebugMarker(const char*) override { add("setDebugMarker"); }
    void implCreateBuffers(const BufferDesc*, uint32_t count, BufferHandle* handles) override {
        add("implCreateBuffers");
        // Numbers the buffers from 10, so three descriptions get 10, 11 and 12, and a hook paired
        // with the wrong handle can be spotted.
        for (uint32_t i = 0; i < count; ++i) {
            handles[i] = BufferHandle{10 + i};
        }
    }
    void implDestroyBuffers(const BufferHandle*, uint32_t) override { add("implDestroyBuffers"); }
    void implUpdateBuffer(BufferHandle, const void*, uint32_t) override { add("implUpdateBuffer"); }
    uint64_t implAppendBuffer(BufferHandle, const void*, uint32_t) override {
        add("implAppendBuffer");
        // An offset that differs from the sizes the tests append, 12 and 8, so the two can't be
        // confused in a log line.
        return 48;
    }
    PipelineHandle implCreatePipeline(const PipelineDesc&) override {
        add("implCreatePipeline");
        return PipelineHandle{7};
    }
    void implDestroyPipeline(PipelineHandle) override { add("implDestroyPipeline"); }
    RenderBufferHandle implCreateRenderBuffer(const RenderBufferDesc&) override {
        add("implCreateRenderBuffer");
        return RenderBufferHandle{8};
    }
    void implDestroyRenderBuffer(RenderBufferHandle) override { add("implDestroyRenderBuffer"); }
    ShaderHandle implCreateShader(const ShaderDesc&) override {
        add("implCreateShader");
        return ShaderHandle{9};
    }
    void implDestroyShader(ShaderHandle) override { add("implDestroyShader"); }
    TextureHandle implCreateTexture(const TextureDesc&) override {
        add("implCreateTexture");
        return TextureHandle{11};
    }
    void implDestroyTexture(TextureHandle) override { add("implDestroyTexture"); }
    void implApplyUniforms(ShaderStageIndex, int32_t, const void*, uint32_t) override { add("implApplyUniforms"); }
    void implDraw(int32_t, int32_t, int32_t) override { add("implDraw"); }
    void implDebugCapture(const FrameCaptureDesc&) override { add("implDebugCapture"); }
};

// Logs each hook as "<name>.<hook>", with the arguments that tell calls apart.
class RecordingTracer : public GraphicsTracer {
public:
    // The name becomes the prefix of each line and tells the two tracers apart; the log is the
    // same one the device writes to.
    RecordingTracer(const char* name, Log* log) : name(name), log(log) {}
    std::string name;
    Log* log;

    void add(const std::string& hook) { log->push_back(name + "." + hook); }
    // Takes the widest unsigned type so that sizes, counts, handle values and offsets share one
    // formatter.
    static std::string num(uint64_t value) { return std::to_string(value); }

    void preInit(const GraphicsConfig&) override { add("preInit"); }
    void init(const GraphicsConfig&) override { add("init"); }
    void preShutdown() override { add("preShutdown"); }
    void postShutdown() override { add("postShutdown"); }
    void preCreateBuffers(const BufferDesc*, uint32_t count) override { add("preCreateBuffers " + num(count)); }
    // Logs the description's size beside the handle, which proves that the two belong to the same
    // element of the batch.
    void postCreateBuffer(const BufferDesc& desc, BufferHandle buffer) override {
        add("postCreateBuffer " + num(desc.size) + " " + num(buffer.value));
    }
    // The value is logged because one destroy call on the proxy can lead to several of these
    // hooks, one for each buffer.
    void destroyBuffer(BufferHandle buffer) override { add("destroyBuffer " + num(buffer.value)); }
    void preUpdateBuffer(BufferHandle, const void*, uint32_t size) override { add("preUpdateBuffer " + num(size)); }
    void postUpdateBuffer(BufferHandle, const void*, uint32_t size) override {
        add("postUpdateBuffer " + num(size));
    }
    void preAppendBuffer(BufferHandle, const void*, uint32_t size) override { add("preAppendBuffer " + num(size)); }
    // Size first, then the offset the device returned: a 12-byte append reads "postAppendBuffer 12
    // 48".
    void postAppendBuffer(BufferHandle, const void*, uint32_t size, uint64_t offset) override {
        add("postAppendBuffer " + num(size) + " " + num(offset));
    }
    void preCreateContext() override { add("preCreateContext"); }
    // Despite having no "post" in its name, this hook is expected after the device call, since it
    // receives the handle the device made. The hooks for destroying and activating a context are
    // expected before it.
    void createContext(RenderContextHandle context) override { add("createContext " + num(context.value)); }
    void destroyContext(RenderContextHandle) override { add("destroyContext"); }
    void activateContext(RenderContextHandle) override { add("activateContext"); }
    void preCreatePipeline(const PipelineDesc&) override { add("preCreatePipeline"); }
    void postCreatePipeline(const PipelineDesc&, PipelineHandle pipeline, GraphicsResourceState state) override {
        add("postCreatePipeline " + num(pipeline.value) + " " + num(uint32_t(state)));
    }
    void destroyPipeline(PipelineHandle) override { add("destroyPipeline"); }
    void preCreateShader(const ShaderDesc&) override { add("preCreateShader"); }
    void postCreateShader(const ShaderDesc&, ShaderHandle shader) override {
        add("postCreateShader " + num(shader.value));
    }
    void destroyShader(ShaderHandle) override { add("destroyShader"); }
    void preCreateRenderBuffer(const RenderBufferDesc&) override { add("preCreateRenderBuffer"); }
    void postCreateRenderBuffer(const RenderBufferDesc&, RenderBufferHandle renderBuffer) override {
        add("postCreateRenderBuffer " + num(renderBuffer.value));
    }
    void destroyRenderBuffer(RenderBufferHandle) override { add("destroyRenderBuffer"); }
    void preCreateTexture(const TextureDesc&) override { add("preCreateTexture"); }
    void postCreateTexture(const TextureDesc&, TextureHandle texture) override {
        add("postCreateTexture " + num(texture.value));
    }
    void destroyTexture(TextureHandle) override { add("destroyTexture"); }
    void preUpdateTexture(TextureHandle, const TextureContent&) override { add("preUpdateTexture"); }
    // Receives the handle but not the content, so the handle is what there is to log.
    void postUpdateTexture(TextureHandle texture) override { add("postUpdateTexture " + num(texture.value)); }
    void preApplyPipelineState(PipelineHandle) override { add("preApplyPipelineState"); }
    void postApplyPipelineState() override { add("postApplyPipelineState"); }
    void preBindResources(const BindingSet&) override { add("preBindResources"); }
    void postBindResources() override { add("postBindResources"); }
    void preUpdateUniforms(ShaderStageIndex, int32_t, const void*, uint32_t) override { add("preUpdateUniforms"); }
    void postUpdateUniforms() override { add("postUpdateUniforms"); }
    void preDraw(int32_t, int32_t, int32_t) override { add("preDraw"); }
    void postDraw() override { add("postDraw"); }
    void beginPass(RenderBufferHandle, const RenderTargetCommand&, int32_t, int32_t) override { add("beginPass"); }
    void endPass() override { add("endPass"); }
    void preCommitFrame() override { add("preCommitFrame"); }
    void postCommitFrame() override { add("postCommitFrame"); }
    void resetPipelineState() override { add("resetPipelineState"); }
    void setViewport(const Viewport&) override { add("setViewport"); }
    void setScissor(int32_t, int32_t, int32_t, int32_t) override { add("setScissor"); }
    void prePresent(VSync) override { add("prePresent"); }
    void postPresent() override { add("postPresent"); }
    void frameBufferResized(int32_t, int32_t) override { add("frameBufferResized"); }
    // Records whether a caps record came with the call, without reading it, so a null pointer is
    // accepted.
    void getCaps(const DisplayCaps* caps) override { add(caps ? "getCaps record" : "getCaps null"); }
    void setDebugMarker(const char*) override { add("setDebugMarker"); }
    void implDebugCapture(const FrameCaptureDesc&) override { add("implDebugCapture"); }
};

// One proxy over one device with two tracers. The log is declared first because the device and
// tracers are given its address, and members are built in declaration order and destroyed in
// reverse. A copy of the fixture would still log into the original, so tests create their own.
struct ProxyFixture {
    Log log;
    RecordingDevice device{&log};
    RecordingTracer a{"A", &log};
    RecordingTracer b{"B", &log};
    GraphicsProxy proxy{&device};
    ProxyFixture() {
        // A is added before B, yet the expected logs have B's hooks first: the tracer added last
        // runs first. Swapping these two lines would break every expected list that names both.
        proxy.addTracer(&a);
        proxy.addTracer(&b);
    }
};

// "pre" and "post" are hook names run on B then A; "device" the device's operation.
Log around(const std::string& pre, const std::string& operation, const std::string& post) {
    // Builds the log for one operation. An empty name means no hook on that side: around("",
    // "createContext", "createContext 5") gives the device line, then B's and A's "createContext
    // 5". The order is B then A on both sides, so the hooks after the call are not mirrored.
    Log expected;
    if (!pre.empty()) {
        expected = {"B." + pre, "A." + pre};
    }
    expected.push_back("device." + operation);
    if (!post.empty()) {
        expected.push_back("B." + post);
        expected.push_back("A." + post);
    }
    return expected;
}

TEST(GraphicsProxy, EveryOperationRunsItsHooksAroundTheDevice) {
    // The arguments from here to the texture are captured by reference in the table's lambdas, so
    // they have to stay in scope until the loop below has run.
    const BufferHandle buffer{3};
    const uint32_t bytes[4] = {};
    TextureContent content{};
    BindingSet bindings;
    RenderTargetCommand command{};
    PipelineDesc pipeline;
    ShaderDesc shader{};
    RenderBufferDesc renderBuffer;
    TextureDesc texture = TextureDesc::fromRenderTarget(4, 4, TexelFormat(3), 1);
    struct Case {
        const char* name;
        // A std::function lets lambdas with and without captures sit in the same table. Results
        // returned by the proxy are checked inside the lambda, as the log can't show them.
        std::function<void(GraphicsProxy&)> call;
        Log expected;
    };
    // Each row holds a name, a call and the complete expected log, so an extra line fails as
    // surely as a missing one. An empty log for onSuspend and onResume means that neither the
    // device nor a tracer is called. A new operation needs a row here to be covered.
    const Case cases[] = {
        {"init", [](GraphicsProxy& p) { p.init(GraphicsConfig{}); }, around("preInit", "init", "init")},
        {"shutdown", [](GraphicsProxy& p) { p.shutdown(); }, around("preShutdown", "shutdown", "postShutdown")},
        {"updateTexture", [&](GraphicsProxy& p) { p.updateTexture(TextureHandle{4}, content); },
         around("preUpdateTexture", "updateTexture", "postUpdateTexture 4")},
        {"createContext", [](GraphicsProxy& p) { p.createContext(); },
         around("", "createContext", "createContext 5")},
        {"destroyContext", [](GraphicsProxy& p) { p.destroyContext(RenderContextHandle{5}); },
         around("destroyContext", "destroyContext", "")},
        {"activateContext", [](GraphicsProxy& p) { p.activateContext(RenderContextHandle{5}); },
         around("activateContext", "activateContext", "")},
        {"applyPipelineState", [](GraphicsProxy& p) { p.applyPipelineState(PipelineHandle{7}); },
         around("preApplyPipelineState", "applyPipelineState", "postApplyPipelineState")},
        {"bindResources", [&](GraphicsProxy& p) { p.bindResources(bindings); },
         around("preBindResources", "bindResources", "postBindResources")},
        {"beginPass", [&](GraphicsProxy& p) { p.beginPass(k_backBufferHandle, command, 4, 4); },
         around("beginPass", "beginPass", "")},
        {"endPass", [](GraphicsProxy& p) { p.endPass(); }, around("endPass", "endPass", "")},
        {"commitFrame", [](GraphicsProxy& p) { p.commitFrame(); },
         around("preCommitFrame", "commitFrame", "postCommitFrame")},
        {"queryResourceStates",
         [](GraphicsProxy& p) {
             // Starts from a value the device doesn't return, so finding Ready afterwards shows
             // that the proxy passed the output pointer on. The expected log is empty because the
             // tracers have no hook for queries and the fake device doesn't log them.
             GraphicsResourceState state = GraphicsResourceState::NotCreated;
             const PipelineHandle handle{7};
             p.queryResourceStates(GraphicsResourceType::Pipeline, &handle, 4, &state);
             EXPECT_EQ(state, GraphicsResourceState::Ready); // the device's answer
         },
         {}},
        {"resetPipelineState", [](GraphicsProxy& p) { p.resetPipelineState(RenderPipelineResetMode::Default); },
         around("resetPipelineState", "resetPipelineState", "")},
        {"setViewport", [](GraphicsProxy& p) { p.setViewport(Viewport{0, 0, 4, 4}); },
         around("setViewport", "setViewport", "")},
        {"setScissor", [](GraphicsProxy& p) { p.setScissor(0, 0, 4, 4); }, around("setScissor", "setScissor", "")},
        {"present", [](GraphicsProxy& p) { p.present(VSync::Off); }, around("prePresent", "present", "postPresent")},
        {"getCaps", [](GraphicsProxy& p) { EXPECT_NE(p.getCaps(), nullptr); },
         around("", "getCaps", "getCaps record")},
        {"frameBufferResized", [](GraphicsProxy& p) { p.frameBufferResized(4, 4); },
         around("frameBufferResized", "frameBufferResized", "")},
        {"onSuspend", [](GraphicsProxy& p) { p.onSuspend(); }, {}},
        {"onResume", [](GraphicsProxy& p) { p.onResume(); }, {}},
        {"setDebugMarker", [](GraphicsProxy& p) { p.setDebugMarker("x"); },
         around("setDebugMarker", "setDebugMarker", "")},
        {"implDestroyBuffers",
         [&](GraphicsProxy& p) {
             // Two handles show the nesting: both tracers hear of buffer 3, then both of buffer 6,
             // and the device is called once for the whole batch after that.
             const BufferHandle handles[2] = {BufferHandle{3}, BufferHandle{6}};
             p.implDestroyBuffers(handles, 2);
         },
         {"B.destroyBuffer 3", "A.destroyBuffer 3", "B.destroyBuffer 6", "A.destroyBuffer 6",
          "device.implDestroyBuffers"}},
        {"implUpdateBuffer", [&](GraphicsProxy& p) { p.implUpdateBuffer(buffer, bytes, 16); },
         around("preUpdateBuffer 16", "implUpdateBuffer", "postUpdateBuffer 16")},
        {"implAppendBuffer", [&](GraphicsProxy& p) { EXPECT_EQ(p.implAppendBuffer(buffer, bytes, 12), 48u); },
         around("preAppendBuffer 12", "implAppendBuffer", "postAppendBuffer 12 48")},
        {"implCreatePipeline", [&](GraphicsProxy& p) { EXPECT_EQ(p.implCreatePipeline(pipeline).value, 7u); },
         around("preCreatePipeline", "implCreatePipeline", "postCreatePipeline 7 2")},
        {"implDestroyPipeline", [](GraphicsProxy& p) { p.implDestroyPipeline(PipelineHandle{7}); },
         around("destroyPipeline", "implDestroyPipeline", "")},
        {"implCreateRenderBuffer",
         [&](GraphicsProxy& p) { EXPECT_EQ(p.implCreateRenderBuffer(renderBuffer).value, 8u); },
         around("preCreateRenderBuffer", "implCreateRenderBuffer", "postCreateRenderBuffer 8")},
        {"implDestroyRenderBuffer", [](GraphicsProxy& p) { p.implDestroyRenderBuffer(RenderBufferHandle{8}); },
         around("destroyRenderBuffer", "implDestroyRenderBuffer", "")},
        {"implCreateShader", [&](GraphicsProxy& p) { EXPECT_EQ(p.implCreateShader(shader).value, 9u); },
         around("preCreateShader", "implCreateShader", "postCreateShader 9")},
        {"implDestroyShader", [](GraphicsProxy& p) { p.implDestroyShader(ShaderHandle{9}); },
         around("destroyShader", "implDestroyShader", "")},
        {"implCreateTexture", [&](GraphicsProxy& p) { EXPECT_EQ(p.implCreateTexture(texture).value, 11u); },
         around("preCreateTexture", "implCreateTexture", "postCreateTexture 11")},
        {"implDestroyTexture", [](GraphicsProxy& p) { p.implDestroyTexture(TextureHandle{11}); },
         around("destroyTexture", "implDestroyTexture", "")},
        {"implApplyUniforms", [&](GraphicsProxy& p) { p.implApplyUniforms(ShaderStageIndex::Vertex, 0, bytes, 16); },
         around("preUpdateUniforms", "implApplyUniforms", "postUpdateUniforms")},
        {"implDraw", [](GraphicsProxy& p) { p.implDraw(0, 3, 1); }, around("preDraw", "implDraw", "postDraw")},
        {"implDebugCapture", [](GraphicsProxy& p) { p.implDebugCapture(FrameCaptureDesc{-1, 1, false}); },
         around("implDebugCapture", "implDebugCapture", "")},
    };
    for (const Case& c : cases) {
        // A new fixture for each row, so the log holds this operation's lines and nothing from the
        // row before.
        ProxyFixture f;
        c.call(f.proxy);
        // The row's name is printed on failure, since the loop gives all rows the same source
        // position.
        EXPECT_EQ(f.log, c.expected) << c.name;
    }
}

TEST(GraphicsProxy, BufferCreationRunsOnePreCallThenEachDescriptionsPostOnEveryTracer) {
    ProxyFixture f;
    // Three sizes, 16, 32 and 48 bytes (16 times the last argument), let the log show which
    // description each hook received.
    BufferDesc descs[3] = {BufferDesc::fromVertex(16, DisplayBufferUsage::Immutable, 1),
                           BufferDesc::fromVertex(16, DisplayBufferUsage::Immutable, 2),
                           BufferDesc::fromVertex(16, DisplayBufferUsage::Immutable, 3)};
    BufferHandle handles[3];
    // Tracers learn the handles after the device has filled the array, so the hooks that follow
    // creation must wait for the whole batch and can't be mixed in with it.
    f.proxy.implCreateBuffers(descs, 3, handles);
    // The outer order is by description and the inner one by tracer: B and A both see 16 bytes
    // with handle 10 before either sees 32 bytes with handle 11.
    const Log expected = {"B.preCreateBuffers 3",    "A.preCreateBuffers 3",    "device.implCreateBuffers",
                          "B.postCreateBuffer 16 10", "A.postCreateBuffer 16 10", "B.postCreateBuffer 32 11",
                          "A.postCreateBuffer 32 11", "B.postCreateBuffer 48 12", "A.postCreateBuffer 48 12"};
    EXPECT_EQ(f.log, expected);
    // The caller's array holds the device's handles too, not just the hooks.
    EXPECT_EQ(handles[2].value, 12u);
}

TEST(GraphicsProxy, PipelineStateComesFromTheDeviceAndIsFailedWhenItWritesNone) {
    ProxyFixture f;
    // The creation itself still returns handle 7, so the state in the hook can't have been worked
    // out from the handle. It must come from the query made after creation.
    f.device.pipelineState = GraphicsResourceState::Failed;
    f.proxy.implCreatePipeline(PipelineDesc{});
    // A's hook is the last to run, so the final log line is enough to see the reported state, 3
    // for Failed.
    EXPECT_EQ(f.log.back(), "A.postCreatePipeline 7 3");

    // A second fixture, because the first one's log and device settings have already been changed.
    ProxyFixture silent;
    // With nothing written by the device, the hook still reports 3. The proxy's state therefore
    // has to start as Failed before the query; if it started as anything else, or uninitialised,
    // this line would differ.
    silent.device.writesState = false;
    silent.proxy.implCreatePipeline(PipelineDesc{});
    EXPECT_EQ(silent.log.back(), "A.postCreatePipeline 7 3");
}

// Covers a proxy to which no tracer was added: the calls still reach the device, and the append
// offset still returns to the caller.
TEST(GraphicsProxy, WithoutTracersOnlyTheDeviceRuns) {
    Log log;
    RecordingDevice device{&log};
    GraphicsProxy proxy{&device};
    const uint32_t bytes[2] = {};
    // 8 is the size in bytes of the two 32-bit values, and 48 is the fake device's fixed offset.
    EXPECT_EQ(proxy.implAppendBuffer(BufferHandle{3}, bytes, 8), 48u);
    proxy.applyPipelineState(PipelineHandle{7});
    proxy.bindResources(BindingSet{});
    proxy.implApplyUniforms(ShaderStageIndex::Vertex, 0, bytes, 8);
    proxy.implDraw(0, 3, 1);
    // The log must match exactly, with one device line for each call in the order made and no hook
    // lines between them.
    EXPECT_EQ(log, (Log{"device.implAppendBuffer", "device.applyPipelineState", "device.bindResources",
                        "device.implApplyUniforms", "device.implDraw"}));
}

} // namespace
