/*
 * Keeps an empty capture hook and carries out capture requests on whichever record the caller
 * passes. A request first triggers the frames, then opens the viewer if asked.
 */
#include "yl_graphics/renderdoc_hook.h"

namespace yorla {

YlRenderDocAPI graphics_renderDocAPI = {};

YlRenderDocAPI ylRenderDoc_inject(const WindowFlags&) {
    graphics_renderDocAPI = {};
    return {};
}

bool ylRenderDoc_isInjected() {
    return false;
}

bool ylRenderDoc_debugCapture(const YlRenderDocAPI& api, const FrameCaptureDesc& desc) {
    if (desc.numFrames == 1) {
        if (!api.captureFrame) {
            return false;
        }
        api.captureFrame();
    } else if (desc.numFrames >= 2) {
        if (!api.captureFrames) {
            return false;
        }
        api.captureFrames(desc.numFrames);
    }
    if (!desc.openViewer) {
        return true;
    }
    if (!api.launchViewer) {
        return false;
    }
    // The connection query is optional: without it the viewer counts as not connected and is
    // launched.
    if (api.isViewerConnected && api.isViewerConnected()) {
        return true;
    }
    return api.launchViewer(1, nullptr) != 0;
}

} // namespace yorla
