// What draw() makes of a recorded frame: the device calls in order, with the
// state that repeats skipped.
#include <cstring>

#include "imgfx_test_support.h"

using namespace imgfxtest;

namespace {

using Calls = std::vector<std::string>;

// Records "callback" on the device's log, and sets state behind the replay's back.
void markingCallback(GraphicsPlumbing& device, void* user) {
    // The same type went in as the void pointer in the scissor test, so the cast back is exact.
    // The log line goes in first, so the test can see that the pipeline call below came from
    // inside the callback.
    static_cast<RecordingDevice*>(user)->calls.push_back("callback");
    // This goes straight to the device and not through the renderer, so a replay that trusted its
    // own record of the last pipeline would draw with the wrong one afterwards.
    device.applyPipelineState(PipelineHandle{0x3FFFF});
}

// The tests append the byte count to this prefix: 24 bytes a vertex, rounded up to a multiple of
// 16.
const std::string k_update = "implUpdateBuffer " + handleText(k_vertexBuffer) + " ";
const std::string k_bindDefault = "bindResources v0=0x10001@0 fs0=0x60001";
const std::string k_bindA = "bindResources v0=0x10001@0 fs0=0x6000a";
const std::string k_bindB = "bindResources v0=0x10001@0 fs0=0x6000b";
// The numbers are stage, slot and size in bytes. The fragment block further down shows as stage 1
// with 16 bytes.
const std::string k_vertexBlock = "implApplyUniforms 0 0 128";

// The 15 vertices take 15 * 24 = 360 bytes, uploaded as 368. After that a call appears only where
// its state differs from the draw before, or where a new pipeline has made the old bindings and
// uniforms void.
TEST_F(IMGfxTest, ReplaySkipsRepeatedPipelineTextureAndUniformState) {
    start();
    gfx.textureEnable(true);
    gfx.texture(k_texA);
    block(gfx, IMPrimitiveType::Triangles, 3);
    // Same pipeline and same matrices, so only the bindings are sent again before the second draw.
    gfx.texture(k_texB);
    block(gfx, IMPrimitiveType::Triangles, 3, 3);
    block(gfx, IMPrimitiveType::Triangles, 3, 6); // merges into the second
    // Texture B is still current, yet its binding and the vertex block are sent again, because the
    // line strip needs another pipeline.
    block(gfx, IMPrimitiveType::LineStrip, 2, 9);
    gfx.texture(k_texA);
    block(gfx, IMPrimitiveType::LineStrip, 2, 11);
    // Changes the matrices and nothing else: the last draw gets a new vertex block but no pipeline
    // or binding call.
    gfx.translate(1.0f, 0.0f, 0.0f);
    block(gfx, IMPrimitiveType::LineStrip, 2, 13);
    gfx.draw();
    EXPECT_EQ(callsSinceStart(), (Calls{
                                     k_update + "368",
                                     "applyPipelineState 0x30004",
                                     k_bindA,
                                     k_vertexBlock,
                                     "implDraw 0 3 1",
                                     k_bindB,
                                     "implDraw 3 6 1",
                                     "applyPipelineState 0x30003", // a new pipeline binds and applies again
                                     k_bindB,
                                     k_vertexBlock,
                                     "implDraw 9 2 1",
                                     k_bindA,
                                     "implDraw 11 2 1",
                                     k_vertexBlock,
                                     "implDraw 13 2 1",
                                 }));
    // Three uploads for four draws: the first draw, the pipeline change and the translation. The
    // size is asserted first because index 2 is read next.
    ASSERT_EQ(device.uniforms.size(), 3u);
    float translated[16];
    memcpy(translated, device.uniforms[2].bytes.data(), sizeof(translated));
    // Element 12 is the x translation of a matrix stored column by column, and the matrix sits at
    // the start of the block.
    EXPECT_EQ(translated[12], 1.0f) << "the block after the change holds the new matrix";
}

TEST_F(IMGfxTest, EqualScissorsApplyOnceAndAgainAfterACallback) {
    start();
    gfx.scissor(1, 2, 3, 4, false);
    gfx.scissor(1, 2, 3, 4, false);
    // The log text leaves the flag out, so this shows up as a second, identical setScissor line.
    gfx.scissor(1, 2, 3, 4, true); // the flag takes part in the comparison
    block(gfx, IMPrimitiveType::Points, 1);
    // The callback splits the frame in two: the replay forgets what it has applied and sends
    // scissor, pipeline, bindings and uniforms again, although the recorded values are equal.
    gfx.callback(markingCallback, &device);
    gfx.scissor(1, 2, 3, 4, true);
    block(gfx, IMPrimitiveType::Points, 1, 1);
    // No draw follows this viewport, and it still reaches the device, in its recorded place at the
    // end.
    gfx.viewport(0, 0, 64, 32, false);
    gfx.draw();
    EXPECT_EQ(callsSinceStart(), (Calls{
                                     k_update + "48",
                                     "setScissor 1 2 3 4",
                                     "setScissor 1 2 3 4",
                                     "applyPipelineState 0x30001",
                                     k_bindDefault,
                                     k_vertexBlock,
                                     "implDraw 0 1 1",
                                     "callback",
                                     "applyPipelineState 0x3ffff",
                                     "setScissor 1 2 3 4",
                                     "applyPipelineState 0x30001", // everything again after the callback
                                     k_bindDefault,
                                     k_vertexBlock,
                                     "implDraw 1 1 1",
                                     "setViewport 0 0 64 32",
                                 }));
}

// The two records differ in size (16 and 32 bytes) and in content, so the logged size and the
// compared bytes both tell which one was applied.
TEST_F(IMGfxTest, DrawWithTwoFragmentRecordsAppliesOnlyTheFirst) {
    start();
    const float first[4] = {1, 2, 3, 4};
    const float second[8] = {};
    gfx.begin(IMPrimitiveType::Triangles);
    gfx.fragmentUniforms(first, sizeof(first));
    gfx.fragmentUniforms(second, sizeof(second));
    emit(gfx, 3);
    gfx.end();
    gfx.draw();
    EXPECT_EQ(device.callsStartingWith("implApplyUniforms"),
              (Calls{k_vertexBlock, "implApplyUniforms 1 0 16"}));
    // Entry 0 is the vertex block, entry 1 the fragment block.
    ASSERT_EQ(device.uniforms.size(), 2u);
    EXPECT_EQ(memcmp(device.uniforms[1].bytes.data(), first, sizeof(first)), 0);
}

// A draw() without vertices makes no device call and does not reset the frame, so the viewport is
// still there to be replayed ahead of the point drawn later.
TEST_F(IMGfxTest, CommandsWithoutVerticesWaitForTheNextDraw) {
    start();
    gfx.viewport(0, 0, 8, 8, false);
    gfx.draw();
    EXPECT_EQ(callsSinceStart(), Calls{});
    EXPECT_EQ(gfx.numCommands, 1);
    block(gfx, IMPrimitiveType::Points, 1);
    gfx.draw();
    // The log is read from start() on, so this also shows that the viewport was sent once and not
    // by the first draw(). One vertex is 24 bytes, uploaded as 32.
    EXPECT_EQ(callsSinceStart(), (Calls{k_update + "32", "setViewport 0 0 8 8", "applyPipelineState 0x30001",
                                        k_bindDefault, k_vertexBlock, "implDraw 0 1 1"}));
}

// The counterpart of the test above: stored vertices alone are not enough for a replay either, and
// draw() must not throw them away while their block is open.
TEST_F(IMGfxTest, VerticesWithoutCommandsAreKeptToo) {
    start();
    gfx.begin(IMPrimitiveType::Points);
    emit(gfx, 2);
    gfx.draw(); // the block is still open: no command yet
    EXPECT_EQ(callsSinceStart(), Calls{});
    EXPECT_EQ(gfx.numVertices, 2);
}

TEST_F(IMGfxTest, DrawUploadsTheStoredVerticesRoundedUpToSixteenBytesAndEmptiesTheFrame) {
    start();
    gfx.color3(1.0f, 0.0f, 0.0f);
    gfx.textureEnable(true);
    gfx.texture(k_texA);
    block(gfx, IMPrimitiveType::Quads, 4); // six vertices: 144 bytes
    block(gfx, IMPrimitiveType::Points, 1, 9);
    // Copied before draw(), which empties the frame. Four quad corners are stored as six vertices,
    // and the point makes seven: 7 * 24 = 168 bytes.
    std::vector<uint8_t> expected(reinterpret_cast<const uint8_t*>(gfx.vertexArray),
                                  reinterpret_cast<const uint8_t*>(gfx.vertexArray) + 7 * sizeof(IMVertex));
    gfx.draw();
    ASSERT_EQ(device.updates.size(), 1u);
    EXPECT_EQ(device.updates[0].bytes.size(), 176u) << "168 bytes rounded up";
    // Only the 168 stored bytes are compared; the 8 bytes of padding may hold anything.
    EXPECT_EQ(std::vector<uint8_t>(device.updates[0].bytes.begin(), device.updates[0].bytes.begin() + 168),
              expected);
    EXPECT_EQ(gfx.numVertices, 0);
    EXPECT_EQ(gfx.numCommands, 0);
    // The next frame starts with its matrices marked as changed, so its first draw records a
    // vertex block of its own.
    EXPECT_EQ(gfx.matricesChanged, 1);
    EXPECT_EQ(gfx.currentColor, 0xFF0000FFu) << "the current state stays";
    EXPECT_EQ(gfx.currentTexture, k_texA);
}

TEST_F(IMGfxTest, MarkerCommandsReachTheDeviceInPlace) {
    start();
    // The command is filled in by hand, through the slot that nextCommand() hands out.
    IMCommand* marker = gfx.nextCommand();
    marker->kind = IMCommandKind::Marker;
    marker->marker = "sprites";
    block(gfx, IMPrimitiveType::Points, 1);
    gfx.draw();
    // Entry 0 is the vertex upload; the marker comes next, before any state of the draw recorded
    // after it.
    EXPECT_EQ(callsSinceStart()[1], "setDebugMarker sprites");
}

} // namespace
