/*
 * Checks the graphics device that draws nothing: the handles it gives out, its resource states and
 * caps, and the frame pacing of present. Handles come from one counter per kind of resource, which
 * init sets back to 1 and each creation raises before use. Pacing rests on nextPresent, the clock
 * value of the next frame boundary, which the tests read and also overwrite to place a frame early
 * or late. Some pacing tests run on the real clock, one on a fake clock that must be taken out
 * again at the end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "yl_graphics/null_plumbing.h"
#include "yl_graphics/pipeline_desc.h"
#include "yl_graphics/shader_desc.h"
#include "yl_runtime/yl_time.h"

using namespace yorla;

namespace {

class NullDevice : public ::testing::Test {
protected:
    // Runs before each test on a new fixture object, so counters and schedule do not carry over
    // from one test to the next.
    void SetUp() override { device.init(GraphicsConfig{}); }
    NullGraphicsPlumbing device;
};

TEST_F(NullDevice, EachKindCountsItsOwnHandlesFromTwo) {
    BufferDesc descs[3] = {BufferDesc::fromVertex(16, DisplayBufferUsage::Dynamic, 4),
                           BufferDesc::fromVertex(16, DisplayBufferUsage::Dynamic, 4),
                           BufferDesc::fromVertex(16, DisplayBufferUsage::Dynamic, 4)};
    BufferHandle buffers[3];
    device.implCreateBuffers(descs, 3, buffers);
    EXPECT_EQ(buffers[0].value, 2u);
    EXPECT_EQ(buffers[1].value, 3u);
    EXPECT_EQ(buffers[2].value, 4u);

    ShaderDesc shader{};
    EXPECT_EQ(device.implCreateShader(shader).value, 2u);
    EXPECT_EQ(device.implCreateShader(shader).value, 3u);
    EXPECT_EQ(device.implCreatePipeline(PipelineDesc{}).value, 2u);
    EXPECT_EQ(device.implCreateRenderBuffer(RenderBufferDesc{}).value, 2u);
    TextureDesc texture = TextureDesc::fromRenderTarget(4, 4, TexelFormat(3), 1);
    EXPECT_EQ(device.implCreateTexture(texture).value, 2u);
    EXPECT_EQ(device.implCreateTexture(texture).value, 3u);
    // The counter holds the last handle given out, not the next one.
    EXPECT_EQ(device.nextBuffer, 4u);
    EXPECT_EQ(device.implAppendBuffer(buffers[0], "abcd", 4), 0u);
    EXPECT_EQ(device.createContext().value, 0u);
}

TEST_F(NullDevice, CountersWrapInTheirLowHalfAndRestartAtInit) {
    ShaderDesc shader{};
    ShaderHandle last;
    // The counter starts at 1, so 65534 creations bring it to 65535, the largest value of its low
    // 16 bits. The next ones give 0 and 1, which are not skipped.
    for (int i = 0; i < 65534; ++i) {
        last = device.implCreateShader(shader);
    }
    EXPECT_EQ(last.value, 0xFFFFu);
    EXPECT_EQ(device.implCreateShader(shader).value, 0u); // the 65535th creation
    EXPECT_EQ(device.implCreateShader(shader).value, 1u);

    // The high half is left as it is.
    device.nextTexture = 0x0003FFFFu;
    TextureDesc texture = TextureDesc::fromRenderTarget(4, 4, TexelFormat(3), 1);
    EXPECT_EQ(device.implCreateTexture(texture).value, 0x00030000u);

    device.init(GraphicsConfig{});
    EXPECT_EQ(device.implCreateShader(shader).value, 2u);
    EXPECT_EQ(device.implCreateTexture(texture).value, 2u);
}

// The third argument is a size in bytes, not a number of handles: 3 bytes hold no handle, 11 hold
// two and 12 hold three. The handles were never created, and 0 is among them, yet they come back
// as ready. The fourth state has no handle and shows a write past the end.
TEST_F(NullDevice, EveryHandleIsReadyAndNothingBelowFourBytes) {
    const uint32_t handles[3] = {0, 7, 0x12345};
    GraphicsResourceState states[4];
    const auto untouched = GraphicsResourceState(0xAB);
    std::fill(states, states + 4, untouched);
    device.queryResourceStates(GraphicsResourceType::Texture, handles, 3, states);
    EXPECT_EQ(states[0], untouched);
    device.queryResourceStates(GraphicsResourceType::Texture, handles, 11, states);
    EXPECT_EQ(states[0], GraphicsResourceState::Ready);
    EXPECT_EQ(states[1], GraphicsResourceState::Ready);
    EXPECT_EQ(states[2], untouched);
    device.queryResourceStates(GraphicsResourceType::Buffer, handles, 12, states);
    EXPECT_EQ(states[2], GraphicsResourceState::Ready);
    EXPECT_EQ(states[3], untouched);
}

TEST_F(NullDevice, CapsRecord) {
    const DisplayCaps* caps = device.getCaps();
    ASSERT_NE(caps, nullptr);
    EXPECT_EQ(caps, s_graphicsPlumbing.getCaps()); // one record for the process
    EXPECT_EQ(caps->features, 1u);
    EXPECT_EQ(caps->plumbingType, GraphicsPlumbingType::Null);
    EXPECT_EQ(caps->filled, 1);
    EXPECT_EQ(int(caps->backBufferColorFormat), 3);
    EXPECT_EQ(int(caps->backBufferDepthFormat), 12);
    const uint32_t sizes[4] = {4096, 0, 8, 4096};
    EXPECT_EQ(memcmp(caps->sizeLimits, sizes, sizeof(sizes)), 0);
    EXPECT_EQ(caps->furtherLimits[0], 4u);
    EXPECT_EQ(caps->furtherLimits[1], 256u);
    // Formats 2 to 9 share one set of flags, 10 to 12 another, and the rest have none. The back
    // buffer formats 3 and 12 fall in the first and the second group.
    for (int format = 0; format < k_texelFormatCount; ++format) {
        uint8_t expected = format >= 2 && format <= 9 ? 0xEF : format >= 10 && format <= 12 ? 0xFD : 0;
        EXPECT_EQ(caps->texelFormatFlags[format], expected) << format;
    }
    char text[64];
    displayCapsToString(*caps, text, sizeof(text));
    EXPECT_STREQ(text, "0_0_0_0_4096_4096_0");
}

TEST_F(NullDevice, PresentWithoutVsyncOnlyMovesTheSchedule) {
    EXPECT_EQ(device.framePeriod, ylTime_clockFrequency() / 60);
    // A boundary long past: present(0) catches the schedule up without waiting.
    device.nextPresent = ylTime_clocks() - 10 * device.framePeriod;
    device.present(VSync::Off);
    int64_t after = ylTime_clocks();
    // The clock is read after the call, so the bound leaves one period for the time between the
    // two.
    EXPECT_GE(device.nextPresent, after - device.framePeriod);
    // A boundary far ahead: present(0) returns at once and leaves it.
    int64_t far = ylTime_clocks() + 3600 * ylTime_clockFrequency();
    device.nextPresent = far;
    device.present(VSync::Off);
    EXPECT_EQ(device.nextPresent, far);
}

// Runs on the real clock and sets lower bounds alone, so a slow machine cannot make it fail. The
// first present fixes the boundary that the next two are measured against.
TEST_F(NullDevice, PresentWithVsyncWaitsForTheNextBoundary) {
    device.present(VSync::On);
    int64_t boundary = device.nextPresent;
    device.present(VSync::On);
    EXPECT_GE(ylTime_clocks(), boundary);
    device.present(VSync::On);
    EXPECT_GE(ylTime_clocks(), boundary + device.framePeriod);
    EXPECT_GE(device.nextPresent, boundary + device.framePeriod);
}

// A clock that the test sets, moving on a quarter frame at each read (as it
// would while a present sleeps).
int64_t s_fakeNow = 0;
// Must be above 0 while a present waits: a clock that stands still would never reach the boundary.
int64_t s_fakeStep = 0;
int64_t s_lastRead = 0;
int s_fakeReads = 0;
int64_t fakeClock() {
    ++s_fakeReads;
    s_lastRead = s_fakeNow;
    s_fakeNow += s_fakeStep;
    return s_lastRead;
}

// The refresh starts at the first present, however long after init it comes;
// the frames after it are paced one period apart.
TEST_F(NullDevice, TheFirstPresentIsNotHeldBackAndStartsTheCadence) {
    const int64_t period = device.framePeriod;
    s_fakeStep = period / 4;
    time_setTickClock(fakeClock);
    for (VSync vsync : {VSync::On, VSync::Off}) {
        SCOPED_TRACE(int(vsync));
        // Forgets the schedule of the pass before, so that the next present counts as the first
        // one again.
        device.init(GraphicsConfig{});
        const int64_t first = 1000 + period / 3; // start-up work within the first period
        s_fakeNow = first;
        s_fakeReads = 0;
        device.present(vsync);
        EXPECT_EQ(s_fakeReads, 1); // no wait: one look at the clock
        EXPECT_EQ(device.nextPresent, first + period);

        // The next frame comes early: with vsync it waits for the boundary.
        s_fakeNow = first + period / 2;
        s_fakeReads = 0;
        device.present(vsync);
        EXPECT_EQ(device.nextPresent, first + period);
        if (vsync == VSync::On) {
            EXPECT_GE(s_lastRead, first + period);
        } else {
            EXPECT_EQ(s_fakeReads, 1);
        }
        // A frame late by two and a half periods goes to the next boundary.
        s_fakeNow = first + period * 7 / 2;
        device.present(vsync);
        EXPECT_EQ(device.nextPresent, first + 4 * period);
    }
    // Puts the normal clock back for later tests in the same process. The checks above are EXPECT
    // ones, which do not return early and so cannot skip this line.
    time_setTickClock(nullptr);
}

// The shared device outlives single tests, so it is initialized here to make the result
// independent of what ran before.
TEST(NullDeviceInstance, TheSharedDeviceStartsAfterInit) {
    s_graphicsPlumbing.init(GraphicsConfig{});
    EXPECT_EQ(s_graphicsPlumbing.nextPipeline, 1u);
    EXPECT_EQ(s_graphicsPlumbing.implCreatePipeline(PipelineDesc{}).value, 2u);
}

} // namespace
