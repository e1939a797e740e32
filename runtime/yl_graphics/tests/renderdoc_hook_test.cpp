/*
 * Checks the RenderDoc hook without the tool itself: a table of fake entry points writes each call
 * to a string, and tests compare that string and the returned result. Answers and log are shared
 * static state, so each test that captures sets them before it calls. The last test covers
 * injection, which here must yield an empty table.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "yl_graphics/renderdoc_hook.h"
#include "yl_graphics/window_flags.h"

using namespace yorla;

namespace {

// What the fake entry points saw, in call order, and what they answer.
std::string s_calls;
// The answers given by the fake connection query and the fake launch.
uint32_t s_connected;
uint32_t s_launchResult;

void fakeCaptureFrame() {
    s_calls += "capture;";
}
void fakeCaptureFrames(uint32_t count) {
    s_calls += "captureFrames " + std::to_string(count) + ";";
}
uint32_t fakeLaunchViewer(uint32_t connect, const char* arguments) {
    // Records whether arguments were passed, so the expected text also proves that the hook passes
    // null.
    s_calls += "launch " + std::to_string(connect) + (arguments ? " args;" : " null;");
    return s_launchResult;
}
uint32_t fakeIsViewerConnected() {
    s_calls += "connected?;";
    return s_connected;
}

// Filled by position, so the order must follow the fields of the struct.
const YlRenderDocAPI k_fakeAPI = {fakeCaptureFrame, fakeCaptureFrames, fakeLaunchViewer,
                                  fakeIsViewerConnected};

// No means a viewer is not requested; Yes and Connected both request one and differ in whether the
// query finds it already there.
enum class Viewer { No, Yes, Connected };

TEST(RenderDocHook, DebugCaptureTriggersWhatTheRequestAsksAndNeedsItsEntries) {
    struct Case {
        bool entries;
        uint32_t count;
        Viewer viewer;
        uint32_t launchResult;
        bool result;
        const char* calls;
    };
    // A count of 0 captures nothing, 1 uses the single-frame entry, and more uses the counted one.
    // The viewer comes after the capture and is launched only if the query says none is connected;
    // a launch that returns 0 makes the result false. Without entries, only a request that asks
    // for nothing succeeds.
    const Case cases[] = {
        {true, 0, Viewer::No, 1, true, ""},
        {true, 0, Viewer::Yes, 1, true, "connected?;launch 1 null;"},
        {true, 0, Viewer::Yes, 0, false, "connected?;launch 1 null;"},
        {true, 0, Viewer::Connected, 1, true, "connected?;"},
        {true, 1, Viewer::No, 1, true, "capture;"},
        {true, 1, Viewer::Yes, 1, true, "capture;connected?;launch 1 null;"},
        {true, 1, Viewer::Connected, 1, true, "capture;connected?;"},
        {true, 3, Viewer::No, 1, true, "captureFrames 3;"},
        {true, 3, Viewer::Yes, 1, true, "captureFrames 3;connected?;launch 1 null;"},
        {true, 3, Viewer::Connected, 0, true, "captureFrames 3;connected?;"},
        {false, 0, Viewer::No, 1, true, ""},
        {false, 0, Viewer::Yes, 1, false, ""},
        {false, 0, Viewer::Connected, 1, false, ""},
        {false, 1, Viewer::No, 1, false, ""},
        {false, 1, Viewer::Yes, 1, false, ""},
        {false, 1, Viewer::Connected, 1, false, ""},
        {false, 3, Viewer::No, 1, false, ""},
        {false, 3, Viewer::Yes, 1, false, ""},
        {false, 3, Viewer::Connected, 1, false, ""},
    };
    for (const Case& c : cases) {
        // Cleared for every case, because the fakes only append.
        s_calls.clear();
        s_connected = c.viewer == Viewer::Connected;
        s_launchResult = c.launchResult;
        const YlRenderDocAPI api = c.entries ? k_fakeAPI : YlRenderDocAPI{};
        // Both Yes and Connected ask for the viewer; the difference reaches the hook only through
        // s_connected.
        const FrameCaptureDesc desc = {-1, c.count, c.viewer != Viewer::No};
        EXPECT_EQ(ylRenderDoc_debugCapture(api, desc), c.result)
            << c.entries << " " << c.count << " " << int(c.viewer);
        EXPECT_EQ(s_calls, c.calls) << c.entries << " " << c.count << " " << int(c.viewer);
    }
}

TEST(RenderDocHook, ViewerWithoutTheConnectionQueryIsLaunched) {
    YlRenderDocAPI api = k_fakeAPI;
    // With no way to ask, the hook must treat the viewer as not connected, so the log goes
    // straight from capture to launch.
    api.isViewerConnected = nullptr;
    s_calls.clear();
    s_launchResult = 1;
    EXPECT_TRUE(ylRenderDoc_debugCapture(api, FrameCaptureDesc{-1, 1, true}));
    EXPECT_EQ(s_calls, "capture;launch 1 null;");
}

TEST(RenderDocHook, InjectionClearsTheProcessCopyAndYieldsNoEntries) {
    // Filled first, so the null checks on the global table below prove that injection cleared it
    // and not that it was empty all along.
    graphics_renderDocAPI = k_fakeAPI;
    YlRenderDocAPI api = ylRenderDoc_inject(WindowFlags{});
    EXPECT_EQ(api.captureFrame, nullptr);
    EXPECT_EQ(api.captureFrames, nullptr);
    EXPECT_EQ(api.launchViewer, nullptr);
    EXPECT_EQ(api.isViewerConnected, nullptr);
    EXPECT_EQ(graphics_renderDocAPI.captureFrame, nullptr);
    EXPECT_EQ(graphics_renderDocAPI.captureFrames, nullptr);
    EXPECT_EQ(graphics_renderDocAPI.launchViewer, nullptr);
    EXPECT_EQ(graphics_renderDocAPI.isViewerConnected, nullptr);
    EXPECT_FALSE(ylRenderDoc_isInjected());
}

} // namespace
