// The debug UI drawn on the GPU back end, headless: a window's colour as the
// shader linearises it, a tapped button, a hovered one, and the touch overlay.
#include <cmath>
#include <functional>

#include <imgui.h>

#include "debugui/imgui_context.h"
#include "debugui/imgui_input.h"
#include "debugui_test_support.h"
#include "input/input_dispatcher.h"
#include "debugui_gpu_support.h"
#include "yl_graphics/graphics_plumbing.h"

namespace {

using namespace yorla;
using debuguigpu::linearised;
using debuguigpu::panel;
using debuguigpu::Rgba;

// Square, and one pixel to a point, so event positions, ImGui positions and pixel indices are the
// same numbers. It is also the size of the window that panel() draws.
constexpr int k_view = 64;
constexpr ImU32 k_panelColour = IM_COL32(30, 30, 30, 255);

// Starts ImGui alone through imgui_init, without the engine parts, menus or windows of the full
// debug UI. Each test raises events on the dispatcher and reads back what the following frames
// draw.
class ImGuiGpuTest : public metaltest::MetalTest {
protected:
    void SetUp() override {
        MetalTest::SetUp();
        // With the base set-up failed there is no device to build on. `display` stays null and
        // TearDown skips imgui_shut.
        if (HasFatalFailure()) {
            return;
        }
        // A larger view than the fixture's; the back end asks for the current one each frame.
        s_view = mtl::View::make(m_device.get(), mtl::PixelFormat::BGRA8Unorm,
                                 mtl::PixelFormat::Depth32Float_Stencil8, k_view, k_view);
        display = std::make_unique<debuguitest::TestDisplay>(&m_backEnd, &window);
        imgui_init(display.get(), &dispatcher, nullptr);
        // Needs the context made by imgui_init, and has to come before the first frame would load
        // the settings file.
        debuguitest::noSettingsFile();
        dispatcher.raiseInputEvent(InputEvent::fromWindowResize(k_view, k_view, k_view, k_view));
    }
    void TearDown() override {
        if (display) {
            // ImGui stops while the display it was started on still exists; the display in turn
            // goes before the back end it was built over.
            imgui_shut();
            display.reset();
        }
        MetalTest::TearDown();
    }

    // One frame: clear, ImGui with `body`, commit; returns the drawable's pixels.
    std::vector<Rgba> frame(const std::function<void()>& body, Color4 clear = Color4{0, 0, 0, 1}) {
        Graphics_clearBackBuffer(m_backEnd, k_view, k_view, clear);
        imgui_frame(&window);
        body();
        imgui_render(&window);
        // Held across commitFrame, so the texture can still be read once the frame is committed.
        mtl::Ref<mtl::Texture> texture = m_backEnd.drawable->texture();
        m_backEnd.commitFrame();
        return readRgba(texture.get());
    }
    static Rgba at(const std::vector<Rgba>& pixels, int x, int y) {
        return pixels[size_t(y) * k_view + size_t(x)];
    }

    // A single touch: bit 0 of the mask marks point 0 as the changed one. The began and ended
    // events carry the same last value and the same device, so they pair up as one finger.
    static InputEvent finger(InputEventType type, float x, float y) {
        InputEvent event{};
        event.type = type;
        event.touch.count = 1;
        event.touch.changedMask = 1;
        event.touch.points[0] = {x, y, 1};
        event.device = InputDeviceHandle{0x22};
        return event;
    }

    debuguitest::FakeWindow window;
    InputDispatcher dispatcher;
    std::unique_ptr<debuguitest::TestDisplay> display;
};

TEST_F(ImGuiGpuTest, AWindowShowsItsColourLinearised) {
    EXPECT_FALSE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_IsSRGB) << "the view is linear";
    // Hides the fixture's `window` inside this test; frame() still uses the member.
    auto window = [] {
        ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(128, 64, 200, 255));
        ImGui::SetNextWindowPos(ImVec2(8, 8));
        ImGui::SetNextWindowSize(ImVec2(48, 48));
        ImGui::Begin("Colour", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
        ImGui::End();
        ImGui::PopStyleColor();
    };
    std::vector<Rgba> pixels;
    for (int i = 0; i < 3; ++i) {
        pixels = frame(window);
    }
    // Pins the oracle itself to a number: 128 / 255 is 0.502, the curve takes it to 0.216, and
    // 0.216 * 255 rounds to 55.
    EXPECT_EQ(linearised(128), 55);
    // The window covers 8 to 56 in both directions, so this is its centre and (2, 2) below lies
    // outside it.
    Rgba centre = at(pixels, 32, 32);
    EXPECT_NEAR(centre[0], linearised(128), 2);
    EXPECT_NEAR(centre[1], linearised(64), 2);
    EXPECT_NEAR(centre[2], linearised(200), 2);
    EXPECT_EQ(at(pixels, 2, 2), (Rgba{0, 0, 0, 255})) << "outside the window the clear colour stays";
}

TEST_F(ImGuiGpuTest, AFingerTapClicksAButtonOnceAndHoverChangesIt) {
    int clicks = 0;
    // Clicks are counted from the first frame, so a press reported without any input would also
    // break the total of 1.
    for (int i = 0; i < 3; ++i) {
        frame([&] { clicks += panel(k_panelColour); });
    }
    std::vector<Rgba> idle = frame([&] { clicks += panel(k_panelColour); });

    // Both events are raised before the next frame, so the tap begins and ends between two frames
    // and still has to count as one click over the four that follow.
    dispatcher.raiseInputEvent(finger(InputEventType::TouchBegan, 32, 32));
    dispatcher.raiseInputEvent(finger(InputEventType::TouchEnded, 32, 32));
    for (int i = 0; i < 4; ++i) {
        frame([&] { clicks += panel(k_panelColour); });
    }
    EXPECT_EQ(clicks, 1);

    // (5, 5) is inside the panel but off the button, which covers 16 to 48. It gives a frame with
    // the mouse present and nothing hovered to compare with the idle one.
    dispatcher.raiseInputEvent(InputEvent::fromMouseMove(5, 5));
    frame([&] { panel(k_panelColour); });
    std::vector<Rgba> away = frame([&] { panel(k_panelColour); });
    EXPECT_EQ(at(away, 32, 32), at(idle, 32, 32)) << "not hovered: as before";
    dispatcher.raiseInputEvent(InputEvent::fromMouseMove(30, 30));
    // One frame for the move to take effect; the next is the one compared.
    frame([&] { panel(k_panelColour); });
    std::vector<Rgba> hovered = frame([&] { panel(k_panelColour); });
    EXPECT_NE(at(hovered, 32, 32), at(idle, 32, 32)) << "the hovered colour";
    EXPECT_EQ(at(hovered, 4, 4), at(idle, 4, 4)) << "outside the button nothing changed";
}

TEST_F(ImGuiGpuTest, TheTouchOverlayDrawsAtTheFinger) {
    // A frame with no touch comes first, so the finger goes down in a context that is already
    // running.
    frame([] {});
    dispatcher.raiseInputEvent(finger(InputEventType::TouchBegan, 40, 24));
    Color4 white{1, 1, 1, 1};
    std::vector<Rgba> pixels = frame([] { imgui_showTouchPoints(); }, white);
    // Grey 64 at alpha 64 over white, after the shader's linearising.
    int expected = debuguigpu::overlayOverWhite();
    // Linearised, grey 64 is 13. At alpha 64 over white that gives 13 * 64 / 255 + 191, which
    // rounds to 194.
    EXPECT_NEAR(at(pixels, 40, 24)[0], expected, 3);
    EXPECT_NEAR(at(pixels, 40 + 8, 24)[0], expected, 3) << "inside the radius";
    EXPECT_EQ(at(pixels, 10, 60), (Rgba{255, 255, 255, 255})) << "far from the finger";
}

} // namespace
