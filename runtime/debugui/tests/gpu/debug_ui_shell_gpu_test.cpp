// The debug UI over the headless shell: the shell's display on the GPU back
// end, the shell's input back end behind a dispatcher, debugUI_init on those
// parts, and input scripted into the shell at a screen scale of 2.
#include <cmath>
#include <functional>
#include <vector>

#include <imgui.h>

#include "../../../yl_shell/tests/display_test_support.h"
#include "debugui/debug_ui.h"
#include "debugui/imgui_context.h"
#include "debugui/imgui_input.h"
#include "debugui_gpu_support.h"
#include "input/input_dispatcher.h"
#include "input/input_plumbing.h"
#include "input/shell_event_queue.h"
#include "log_test_support.h"
#include "metal/mtl.h"
#include "shell_metal/yl_shell_metal.h"
#include "shell_test_support.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_metal/metalbackend.h"
#include "yl_runtime/yl_memory.h"
#include "yl_shell/display_factory.h"

yorla::YorlaEntry yorla::entry_instance{};

namespace {

using namespace yorla;
using debuguigpu::linearised;
using debuguigpu::panel;
using debuguigpu::Rgba;

// 128 x 128 pixels, 64 x 64 points.
constexpr int k_pixels = 128;
constexpr float k_scale = 2.0f;

Rgba at(const std::vector<Rgba>& pixels, int x, int y) {
    return pixels[size_t(y) * k_pixels + size_t(x)];
}

// Runs `frames` frames of the shell with the debug UI up from the first;
// `draw(frame)` runs inside each ImGui frame, and every frame's drawable is kept.
std::vector<std::vector<Rgba>> runShell(int64_t frames, std::vector<YlShellScriptStep> script,
                                        const std::function<void(int64_t)>& draw,
                                        Color4 clear = {0, 0, 0, 1}) {
    RecordingSlot log{0}; // the display's entries
    displaytest::HeadlessRun run;
    run.width = k_pixels;
    run.height = k_pixels;
    run.scale = k_scale;
    run.graphics = ylShellMetal_provider();
    run.script = std::move(script);
    std::vector<std::vector<Rgba>> drawn;
    InputPlumbing* input = nullptr;
    InputDispatcher* dispatcher = nullptr;
    run.onFrame = [&](int64_t frame) {
        if (frame == 0) {
            Display* display = display_createDefault();
            WindowFlags flags;
            display_setupWindowFlags(&flags, GraphicsPlumbingType::Metal);
            display_open(*display, display_getBestDisplayMode(*display), flags);
            input = input_createPlumbing();
            dispatcher = new InputDispatcher();
            dispatcher->initInput(input);
            EngineParts parts{};
            parts.title = "Debug UI test";
            parts.buildNumber = 1;
            parts.display = display;
            parts.graphics = display->device;
            parts.inputDispatcher = dispatcher;
            parts.allocator = ylMemory_defaultAllocator();
            debugUI_init(parts);
            ImGui::GetIO().IniFilename = nullptr;
        }
        Display& display = *Display::instanceMutable();
        display.window->processEvents(*shell_eventQueue());
        dispatcher->processEvents(*shell_eventQueue());
        GraphicsPlumbing& graphics = *display.device;
        Graphics_clearBackBuffer(graphics, display.width(), display.height(), clear);
        imgui_frame(display.window);
        draw(frame);
        imgui_render(display.window);
        mtl::Ref<mtl::Drawable> drawable = static_cast<MetalBackEnd&>(graphics).drawable;
        mtl::Ref<mtl::Texture> texture = drawable ? drawable->texture() : nullptr;
        graphics.commitFrame();
        graphics.present(VSync::Off);
        drawn.push_back(texture ? debuguigpu::Readback::readRgba(texture.get()) : std::vector<Rgba>{});
    };
    run.onCleanup = [&] {
        debugUI_shut();
        dispatcher->shutInput();
        delete dispatcher;
        input_destroyPlumbing(input);
        display_destroyDisplay(nullptr);
    };
    EXPECT_TRUE(run.run(frames));
    displaytest::resetShellDisplay();
    return drawn;
}

YlShellScriptStep mouseMove(int64_t beforeFrame, float x, float y) {
    YlShellScriptStep step = eventStep(beforeFrame, YlShellEventType::mouseMove);
    step.event.mouseX = x;
    step.event.mouseY = y;
    return step;
}

TEST(DebugUIShellGpu, AWindowShowsItsColourLinearisedAtItsCentre) {
    std::vector<std::vector<Rgba>> frames =
        runShell(4, {}, [](int64_t) { panel(IM_COL32(128, 64, 200, 255)); });
    ASSERT_EQ(frames.size(), 4u);
    ASSERT_EQ(frames.back().size(), size_t(k_pixels) * k_pixels);
    // Inside the window, outside the button (whose frame covers 32..96 pixels).
    Rgba pixel = at(frames.back(), 16, 110);
    EXPECT_NEAR(pixel[0], linearised(128), 2);
    EXPECT_NEAR(pixel[1], linearised(64), 2);
    EXPECT_NEAR(pixel[2], linearised(200), 2);
}

TEST(DebugUIShellGpu, AFingerTapClicksTheButtonOnceAndAMouseOverItChangesIt) {
    int clicks = 0;
    // The tap lands before frame 4, down and up together; the mouse arrives
    // away before frame 7 and over the button before frame 9 (in pixels,
    // twice the points: at points it would miss the button).
    std::vector<std::vector<Rgba>> frames = runShell(
        12,
        {fingerStep(4, YlShellFingerAction::down, 1, 64, 64),
         fingerStep(4, YlShellFingerAction::up, 1, 64, 64), mouseMove(7, 4, 4), mouseMove(9, 60, 60)},
        [&](int64_t) { clicks += panel(IM_COL32(128, 64, 200, 255)); });
    EXPECT_EQ(clicks, 1);
    ASSERT_EQ(frames.size(), 12u);
    Rgba idle = at(frames[8], 64, 64);
    Rgba hovered = at(frames[11], 64, 64);
    EXPECT_NE(hovered, idle) << "the hovered colour";
    EXPECT_EQ(at(frames[11], 16, 110), at(frames[8], 16, 110)) << "outside the button nothing changed";
}

TEST(DebugUIShellGpu, TheTouchOverlayDrawsAtTheFinger) {
    // A finger held down at (80, 48) pixels: (40, 24) points.
    std::vector<std::vector<Rgba>> frames = runShell(
        3, {fingerStep(1, YlShellFingerAction::down, 1, 80, 48)}, [](int64_t) { imgui_showTouchPoints(); },
        Color4{1, 1, 1, 1});
    ASSERT_EQ(frames.size(), 3u);
    int expected = debuguigpu::overlayOverWhite();
    EXPECT_NEAR(at(frames.back(), 80, 48)[0], expected, 3);
    EXPECT_NEAR(at(frames.back(), 80 + 16, 48)[0], expected, 3)
        << "16 pixels are 8 points: inside the radius";
    EXPECT_EQ(at(frames.back(), 20, 120), (Rgba{255, 255, 255, 255})) << "far from the finger";
}

} // namespace
