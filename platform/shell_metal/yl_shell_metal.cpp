#include "shell_metal/yl_shell_metal.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "metal/mtl_device.h"

namespace {

struct MetalView {
    mtl::Ref<mtl::Device> device;
    mtl::Ref<mtl::View> view;
};

MetalView* s_view = nullptr;

bool fail(YlShellGraphicsResult* result, const std::string& error) {
    std::snprintf(result->error, sizeof(result->error), "%s", error.c_str());
    return false;
}

bool makeView(mtl::Ref<mtl::Device> device, const YlShellGraphicsConfig* config,
              YlShellGraphicsResult* result, const std::string& error) {
    if (!device) {
        return fail(result, error);
    }
    s_view = new MetalView{device, mtl::View::make(device.get(), mtl::PixelFormat::BGRA8Unorm,
                                                   mtl::PixelFormat::Depth32Float_Stencil8,
                                                   static_cast<uint64_t>(config->width),
                                                   static_cast<uint64_t>(config->height),
                                                   static_cast<uint32_t>(config->sampleCount))};
    return true;
}

void prepareForWindow(void*) {
    // On X11 the window's context comes from EGL, as the headless one does:
    // the driver the preload brings up serves it, where GLX would load its
    // own libraries and start the driver again (about 40 ms). SDL reads the
    // hint as its video starts; SDL_VIDEO_X11_FORCE_EGL in the environment
    // still decides.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    mtl::preloadDriver();
}

uint32_t windowFlags(void*, const YlShellGraphicsConfig*) {
    return mtl::prepareSDLWindow();
}

bool createForWindow(void*, void* window, const YlShellGraphicsConfig* config,
                     YlShellGraphicsResult* result) {
    mtl::DeviceOptions options;
    options.swapInterval = config->swapInterval;
    std::string error;
    mtl::Ref<mtl::Device> device =
        mtl::createDeviceForSDLWindow(static_cast<SDL_Window*>(window), options, &error);
    return makeView(device, config, result, error);
}

bool createHeadless(void*, const YlShellGraphicsConfig* config, YlShellGraphicsResult* result) {
    std::string error;
    mtl::Ref<mtl::Device> device = mtl::createHeadlessDevice({}, &error);
    return makeView(device, config, result, error);
}

void destroy(void*) {
    if (s_view == nullptr) {
        return;
    }
    mtl::Ref<mtl::Device> device = s_view->device;
    delete s_view;
    s_view = nullptr;
    // The layer's thread may hold the last command buffer, and with it the
    // device, a moment longer. Wait (at most two seconds) until this is the
    // last reference, so that the device and its context end here, before the
    // shell closes the window.
    for (int i = 0; i < 2000 && device->retainCount() > 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void resize(void*, int32_t width, int32_t height) {
    s_view->view->setDrawableSize(static_cast<uint64_t>(width), static_cast<uint64_t>(height));
}

void* device(void*) {
    return s_view->device.get();
}

void* currentDrawable(void*) {
    return s_view->view->currentDrawable();
}

void* currentRenderPassDescriptor(void*) {
    return s_view->view->currentRenderPassDescriptor();
}

const YlShellGraphicsProvider k_provider = {
    nullptr,        windowFlags,     createForWindow,
    createHeadless, destroy,         resize,
    device,         currentDrawable, currentRenderPassDescriptor,
    nullptr, // a command buffer presents its drawable itself
    prepareForWindow,
};

} // namespace

const YlShellGraphicsProvider* ylShellMetal_provider() {
    return &k_provider;
}
