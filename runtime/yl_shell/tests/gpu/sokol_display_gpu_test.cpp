// The default display over the GPU back end, in a headless shell with its
// Metal view: the back buffer's formats, a cleared pass read back from the
// drawable, and the back buffer following a resize of the drawable.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "../display_test_support.h"
#include "log_test_support.h"
#include "metal/mtl.h"
#include "shell_metal/yl_shell_metal.h"
#include "shell_test_support.h"
#include "yl_core/yl_math_types.h"
#include "yl_graphics/graphics_plumbing.h"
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
            Display* display = display_createDefault();
            WindowFlags flags;
            display_setupWindowFlags(&flags, GraphicsPlumbingType::Metal);
            GraphicsPlumbing* graphics = display_open(*display, display_getBestDisplayMode(*display), flags);
            ASSERT_EQ(graphics, display->device);
            caps = display->caps();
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

} // namespace
