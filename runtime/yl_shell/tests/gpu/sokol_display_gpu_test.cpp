// The default display over the GPU back end, in a headless shell with its
// Metal view: the back buffer's formats, a cleared pass read back from the
// drawable, the back buffer following a resize of the drawable, and a mode
// change that keeps the device and what was made on it.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "../display_test_support.h"
#include "log_test_support.h"
#include "metal/mtl.h"
#include "shell_metal/yl_shell_metal.h"
#include "shell_test_support.h"
#include "yl_core/yl_math_types.h"
#include "yl_assets/resource_cache.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_graphics/rendertarget.h"
#include "yl_metal/metalbackend.h"
#include "yl_shell/display_factory.h"
#include "yl_shell/entry.h"
#include "yl_shell/sokol_display.h"

yorla::YorlaEntry yorla::entry_instance{};

using namespace yorla;
using namespace displaytest;

namespace {

using Rgba = std::array<uint8_t, 4>;

struct Frame {
    int32_t displayWidth, displayHeight;
    uint32_t textureWidth, textureHeight;
    std::vector<Rgba> pixels;
};

// The shell's view is BGRA8Unorm.
std::vector<Rgba> readPixels(mtl::Texture* texture) {
    const uint32_t w = uint32_t(texture->width()), h = uint32_t(texture->height());
    std::vector<uint8_t> bytes(size_t(w) * h * 4);
    texture->getBytes(bytes.data(), w * 4, w * h * 4, mtl::Region::make2D(0, 0, w, h), 0, 0);
    std::vector<Rgba> pixels(size_t(w) * h);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = Rgba{bytes[i * 4 + 2], bytes[i * 4 + 1], bytes[i * 4], bytes[i * 4 + 3]};
    }
    return pixels;
}

// One cleared frame on the back buffer at the display's size.
Frame clearFrame(Display& display, const Color4& color) {
    GraphicsPlumbing& graphics = *display.device;
    Graphics_clearBackBuffer(graphics, display.width(), display.height(), color);
    mtl::Ref<mtl::Drawable> drawable = static_cast<MetalBackEnd&>(graphics).drawable;
    EXPECT_TRUE(drawable);
    if (!drawable) {
        return {};
    }
    mtl::Ref<mtl::Texture> texture = drawable->texture();
    graphics.commitFrame();
    graphics.present(VSync::Off);
    return Frame{display.width(), display.height(), uint32_t(texture->width()), uint32_t(texture->height()),
                 readPixels(texture.get())};
}

// The default display opened at its best mode with the engine's Metal flags.
Display* openDefaultDisplay() {
    Display* display = display_createDefault();
    WindowFlags flags;
    display_setupWindowFlags(&flags, GraphicsPlumbingType::Metal);
    GraphicsPlumbing* graphics = display_open(*display, display_getBestDisplayMode(*display), flags);
    EXPECT_EQ(graphics, display->device);
    return display;
}

TEST(SokolDisplayGpu, ClearsTheShellsDrawableAndFollowsItsSize) {
    RecordingSlot log{0};
    HeadlessRun run;
    run.width = 64;
    run.height = 32;
    run.scale = 2.0f;
    run.graphics = ylShellMetal_provider();
    run.forwardEvents = false; // only the window's processEvents tells the display
    run.script = {resizeStep(1, 96, 40)};
    DisplayCaps caps{};
    std::vector<Frame> frames;
    run.onFrame = [&](int64_t frame) {
        if (frame == 0) {
            caps = openDefaultDisplay()->caps();
        }
        Display& display = *Display::instanceMutable();
        EventQueue unused(64);
        display.window->processEvents(unused);
        frames.push_back(clearFrame(display, Color4{0, 1, 0, 1}));
    };
    run.onCleanup = [] { display_destroyDisplay(nullptr); }; // before the shell drops its device
    ASSERT_TRUE(run.run(2));

    EXPECT_EQ(caps.plumbingType, GraphicsPlumbingType::Metal);
    EXPECT_EQ(uint8_t(caps.backBufferColorFormat), 6);
    EXPECT_EQ(uint8_t(caps.backBufferDepthFormat), 12);
    ASSERT_EQ(frames.size(), 2u);
    const uint32_t sizes[2][2] = {{64, 32}, {96, 40}};
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const Frame& f = frames[i];
        EXPECT_EQ(f.displayWidth, int32_t(sizes[i][0]));
        EXPECT_EQ(f.displayHeight, int32_t(sizes[i][1]));
        EXPECT_EQ(f.textureWidth, sizes[i][0]);
        EXPECT_EQ(f.textureHeight, sizes[i][1]);
        ASSERT_EQ(f.pixels.size(), size_t(sizes[i][0]) * sizes[i][1]);
        for (const Rgba& pixel : f.pixels) {
            ASSERT_EQ(pixel, (Rgba{0, 255, 0, 255}));
        }
    }
}

// A mode change on the open display, as the Options screen's Apply asks for:
// listeners resize their targets at once, so the targets made before must
// still be the device's, and the display keeps drawing at the drawable's size.
TEST(SokolDisplayGpu, ChangingTheModeKeepsTheDeviceAndWhatWasMadeOnIt) {
    RecordingSlot log{0};
    HeadlessRun run;
    run.width = 48;
    run.height = 24;
    run.scale = 1.0f;
    run.graphics = ylShellMetal_provider();
    run.forwardEvents = false;
    ResourceCache resources(nullptr, nullptr, nullptr);
    struct Resizer : DisplayListener {
        GraphicsPlumbing* device = nullptr;
        RenderTarget target{};
        std::vector<std::array<int32_t, 2>> sizes;
        void handleDisplayEvent(const DisplayEvent& event) override {
            if (event.type == DisplayEvent_Resized && device) {
                target.resize(*device, event.width, event.height);
                sizes.push_back({target.width, target.height});
            }
        }
    } resizer;
    bool changed = false;
    std::vector<Frame> frames;
    run.onFrame = [&](int64_t frame) {
        if (frame == 0) {
            Display* display = openDefaultDisplay();
            resizer.device = display->device;
            resizer.target = RenderTarget::from(
                *display->device, RenderTargetDesc::fromColor(48, 24, TexelFormat::RGBA32_sRGB, 1));
            display->addDisplayListener(&resizer);
            const DisplayMode other(80, 40, DisplayPixelFormat::RGBA32, false, -1, -1, 8);
            changed = display_changeDisplayMode(*display, other, WindowFlags{}, resources);
        }
        Display& display = *Display::instanceMutable();
        EventQueue unused(64);
        display.window->processEvents(unused);
        frames.push_back(clearFrame(display, Color4{0, 0, 1, 1}));
    };
    run.onCleanup = [&] {
        Display* display = Display::instanceMutable();
        display->removeDisplayListener(&resizer);
        resizer.target.destroy(*display->device);
        display_destroyDisplay(nullptr);
    };
    ASSERT_TRUE(run.run(2));

    EXPECT_TRUE(changed);
    // Registered at 48 x 24, told of the mode, then of the drawable again.
    EXPECT_EQ(resizer.sizes, (std::vector<std::array<int32_t, 2>>{{48, 24}, {80, 40}, {48, 24}}));
    ASSERT_EQ(frames.size(), 2u);
    for (const Frame& f : frames) {
        EXPECT_EQ(f.displayWidth, 48);
        EXPECT_EQ(f.displayHeight, 24);
        ASSERT_EQ(f.pixels.size(), 48u * 24u);
        EXPECT_EQ(f.pixels[0], (Rgba{0, 0, 255, 255}));
    }
}

} // namespace
