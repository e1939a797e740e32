// The frame-capture tool's hook: the entry points of its in-application API
// that a capture request uses. The tool cannot be injected on this platform,
// so the entry points stay null here; the request logic works on any record.
#pragma once

#include <cstdint>

#include "yl_graphics/graphics_plumbing_types.h"

namespace yorla {

struct WindowFlags;

struct YlRenderDocAPI {
    void (*captureFrame)();                                            // the next frame
    void (*captureFrames)(uint32_t count);                             // the next `count` frames
    uint32_t (*launchViewer)(uint32_t connect, const char* arguments); // non-zero: launched
    uint32_t (*isViewerConnected)();
};

// The process's copy of the hook.
extern YlRenderDocAPI graphics_renderDocAPI;

// Clears graphics_renderDocAPI and returns four null entries: there is no tool
// to inject here.
YlRenderDocAPI ylRenderDoc_inject(const WindowFlags& flags);
// Always false here.
bool ylRenderDoc_isInjected();
// One frame triggers captureFrame, two or more captureFrames(count), 0 nothing;
// a missing entry for that gives false. Without a viewer request: true. Else
// false without launchViewer, true when the viewer is already connected, else
// whether launchViewer(1, null) reports success.
bool ylRenderDoc_debugCapture(const YlRenderDocAPI& api, const FrameCaptureDesc& desc);

} // namespace yorla
