// The GPU back end in benchmarks that draw into a view's drawable: a headless
// device, a view of the given size and the back end over both. One at a time
// (the back end asks a process-wide view for its drawable).
#pragma once

#include <string>

#include "metal/mtl.h"
#include "yl_graphics/window_flags.h"
#include "yl_metal/metalbackend.h"

namespace benchgpu {

inline mtl::Ref<mtl::View> s_headlessView;

struct HeadlessView {
    mtl::Ref<mtl::Device> device;
    yorla::MetalBackEnd backEnd;

    // False, with the reason, when no headless device can be made.
    bool start(int width, int height, std::string* error) {
        device = mtl::createHeadlessDevice({}, error);
        if (!device) {
            return false;
        }
        s_headlessView = mtl::View::make(device.get(), mtl::PixelFormat::BGRA8Unorm,
                                         mtl::PixelFormat::Depth32Float_Stencil8, width, height);
        yorla::GraphicsDesc desc{};
        desc.device = device.get();
        desc.currentRenderPassDescriptor = [] {
            return static_cast<void*>(s_headlessView->currentRenderPassDescriptor());
        };
        desc.currentDrawable = [] { return static_cast<void*>(s_headlessView->currentDrawable()); };
        yorla::WindowFlags flags;
        yorla::GraphicsConfig config;
        config.graphicsDesc = &desc;
        config.windowFlags = &flags;
        backEnd.init(config);
        return true;
    }
    void stop() {
        backEnd.shutdown();
        s_headlessView = nullptr;
    }
};

} // namespace benchgpu
