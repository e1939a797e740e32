// The debug menus, overlays and windows on the GPU back end, headless, with
// the debug UI started over a test display: every window open in one frame
// without an ImGui error, and scripted mouse input through the dispatcher
// opening the Memory window from the menu bar, dragging the time scale and
// moving the info overlay to another corner.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "debugui/alloc_summary.h"
#include "debugui/debug_menus.h"
#include "debugui/debug_ui.h"
#include "debugui/imgui_context.h"
#include "debugui/inspectors.h"
#include "debugui_gpu_support.h"
#include "debugui_test_support.h"
#include "imgui_frame_support.h"
#include "input/input_dispatcher.h"
#include "world/game_project.h"
#include "world/system.h"
#include "world/world.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_render/particle_pool.h"
#include "yl_runtime/yl_str.h"

namespace {

using namespace yorla;
using debuguigpu::Rgba;

// One point is one pixel in these tests: SetUp reports the same size for both, so an ImGui
// position can index the pixels read back without scaling.
constexpr int k_width = 480;
constexpr int k_height = 320;

// Runs the full debug UI on the Metal fixture's back end with a FakeWindow. Tests alternate
// between raising input on the dispatcher and running whole frames; an event shows its effect only
// in the frames run after it.
class DebugWindowsGpuTest : public metaltest::MetalTest {
protected:
    void SetUp() override {
        MetalTest::SetUp();
        // Returning here leaves `display` null, and TearDown takes that as the sign that the debug
        // UI was not started.
        if (HasFatalFailure()) {
            return;
        }
        // Replaced before the first frame, so that the drawables have the row width that at()
        // multiplies by.
        s_view = mtl::View::make(m_device.get(), mtl::PixelFormat::BGRA8Unorm,
                                 mtl::PixelFormat::Depth32Float_Stencil8, k_width, k_height);
        display = std::make_unique<debuguitest::TestDisplay>(&m_backEnd, &window);
        parts.title = "Debug windows";
        parts.buildNumber = 7;
        parts.buildDate = "Dec 14 2026";
        parts.display = display.get();
        parts.graphics = &m_backEnd;
        parts.inputDispatcher = &dispatcher;
        parts.allocator = ylMemory_defaultAllocator();
        debugUI_init(parts);
        // Has to follow debugUI_init, since GetIO needs a context, and precede the first frame,
        // when ImGui would load its settings file.
        debuguitest::noSettingsFile();
        // Equal window and pixel sizes give a framebuffer scale of 1.
        dispatcher.raiseInputEvent(InputEvent::fromWindowResize(k_width, k_height, k_width, k_height));
    }
    void TearDown() override {
        // The debug UI was given raw pointers to the display and the back end, so it stops first,
        // then the display goes, and the base fixture is torn down last.
        if (display) {
            debugUI_shut();
            display.reset();
        }
        // These are globals that outlive the fixture. Left set, they would open windows or change
        // the time scale in the next test of the same process.
        isMemoryShown = isGraphicsProfilerShown = inputOpen = debugUI_showTouchPoints = false;
        SystemDescription::setGlobalTimeScale(1.0f);
        MetalTest::TearDown();
    }

    // The application's part of a frame: the menu bar around the engine menu and the overlays.
    void shell() {
        // ImGui wants EndMainMenuBar only when BeginMainMenuBar returned true.
        if (ImGui::BeginMainMenuBar()) {
            debugUI_yorlaMenu(parts);
            ImGui::EndMainMenuBar();
        }
        debugUI_infoOverlay(nullptr);
    }

    // One frame of `body`, checked for ImGui errors; returns the drawable's pixels.
    std::vector<Rgba> frame(const std::function<void()>& body) {
        Graphics_clearBackBuffer(m_backEnd, k_width, k_height, Color4{0, 0, 0, 1});
        imgui_frame(&window);
        body();
        // Checked while the ImGui frame is still open, right after the body, so a failure belongs
        // to what the body submitted.
        debuguitest::expectNoImGuiErrors();
        imgui_render(&window);
        // The reference is taken while the frame is open and keeps the texture alive across
        // commitFrame, so its pixels can be read afterwards.
        mtl::Ref<mtl::Texture> texture = m_backEnd.drawable->texture();
        m_backEnd.commitFrame();
        return readRgba(texture.get());
    }
    // Returns the pixels of the last frame only. With n at 0 the result is empty and must not be
    // passed to at().
    std::vector<Rgba> frames(int n, const std::function<void()>& body) {
        std::vector<Rgba> pixels;
        for (int i = 0; i < n; ++i) {
            pixels = frame(body);
        }
        return pixels;
    }
    void moveTo(ImVec2 at) { dispatcher.raiseInputEvent(InputEvent::fromMouseMove(at.x, at.y)); }
    void button(MouseButton which, bool down) {
        dispatcher.raiseInputEvent(InputEvent::fromMouseButton(which, down ? InputEventType::MouseButtonDown
                                                                           : InputEventType::MouseButtonUp));
    }
    // Moving, pressing and releasing each get two frames of their own. ImGui works out hovering
    // against windows laid out earlier, and a button counts as clicked on release over the item
    // that took the press, so the pointer has to settle before the button goes down.
    void click(ImVec2 at, const std::function<void()>& body, MouseButton which = MouseButton::Left) {
        moveTo(at);
        frames(2, body);
        button(which, true);
        frames(2, body);
        button(which, false);
        frames(2, body);
    }
    // Moves along the line from `from` to `to` and returns the places where
    // the hovered item changes to a new one, in order.
    std::vector<ImVec2> itemsAlong(ImVec2 from, ImVec2 to, float step, const std::function<void()>& body,
                                   size_t wanted) {
        // Samples the line every `step` points. From x 2 to 300 in steps of 4 it tries 2, 6, 10
        // and so on up to 298, at most 75 places. An item narrower than the step can be passed
        // over, and the two ends must differ because the length is a divisor. The result may be
        // shorter than `wanted`, so callers check its size before indexing.
        std::vector<ImVec2> places;
        std::vector<ImGuiID> seen;
        float length = std::max(std::abs(to.x - from.x), std::abs(to.y - from.y));
        for (float t = 0; t <= length && places.size() < wanted; t += step) {
            ImVec2 at(from.x + (to.x - from.x) * t / length, from.y + (to.y - from.y) * t / length);
            moveTo(at);
            frames(2, body);
            // ImGui copies the hovered id here when a frame starts, so after two frames this is
            // what the first frame after the move hovered. Zero means no item.
            ImGuiID hovered = GImGui->HoveredIdPreviousFrame;
            // An item wider than the step is met several times but added once, so its place lies
            // near the edge where the walk entered it.
            if (hovered && std::find(seen.begin(), seen.end(), hovered) == seen.end()) {
                seen.push_back(hovered);
                places.push_back(at);
            }
        }
        return places;
    }
    static Rgba at(const std::vector<Rgba>& pixels, int x, int y) {
        return pixels[size_t(y) * k_width + size_t(x)];
    }
    // Whether anything but the black clear colour lies in the rectangle.
    static bool anyLit(const std::vector<Rgba>& pixels, ImRect rect) {
        // Minimum edges are included and maximum edges are not, after truncation to whole pixels.
        // The rectangle must lie within the view, since at() checks no bounds.
        for (int y = int(rect.Min.y); y < int(rect.Max.y); ++y) {
            for (int x = int(rect.Min.x); x < int(rect.Max.x); ++x) {
                if (at(pixels, x, y) != Rgba{0, 0, 0, 255}) {
                    return true;
                }
            }
        }
        return false;
    }

    // Declared before `display`, which holds its address, so it is destroyed after it.
    debuguitest::FakeWindow window;
    InputDispatcher dispatcher;
    std::unique_ptr<debuguitest::TestDisplay> display;
    // Kept as a member because shell() hands it to the engine menu in every frame, long after
    // debugUI_init.
    EngineParts parts{};
};

// Builds a small world with one component class and one entity, plus a particle pool, so that the
// inspectors have contents to draw, then looks each window up by name.
TEST_F(DebugWindowsGpuTest, EveryWindowOpenDrawsWithoutAnImGuiError) {
    GameProject project;
    ComponentClass transform;
    transform.name = StringView("Transform");
    transform.addAttributeWithValues("parent", ComponentAttributeType::Entity, 1, nullptr, nullptr);
    transform.addAttributeWithValues("position", ComponentAttributeType::Float, 2, nullptr, nullptr);
    project.addComponentClass(&transform);
    uint16_t sizes[1];
    project.getComponentSizes(sizes);
    entity::World world;
    world.initialize(sizes, 1, 8, nullptr);
    Entity e = world.createEntity("root");
    world.addComponentToEntity(e, 0, true);
    world.activateEntity(e);
    ParticlePool pool;
    pool.create(8, nullptr, false);
    Emission emission;
    bool worldOpen = true;
    debugUI_showInactiveEntities = true;

    // The body makes no call of its own for the memory, profiler and input windows; these flags
    // ask for them.
    isMemoryShown = isGraphicsProfilerShown = inputOpen = debugUI_showTouchPoints = true;
    auto body = [&] {
        shell();
        debugUI_worldWindow(world, project, &worldOpen);
        ImGui::Begin("Particles");
        debugUI_budgetOverlay(m_backEnd);
        debugUI_particleEmission(emission);
        debugUI_particlePool(pool);
        ImGui::End();
    };
    std::vector<Rgba> pixels = frames(3, body);
    for (const char* name : {"Memory", "Graphics Profiler", "Input", "World", "Info overlay", "Particles"}) {
        // ImGui copies Active into WasActive when a frame starts, so after three frames this says
        // that the second one submitted the window.
        ImGuiWindow* shown = ImGui::FindWindowByName(name);
        EXPECT_TRUE(shown && shown->WasActive) << name;
    }
    EXPECT_NE(at(pixels, k_width / 2, 4), (Rgba{0, 0, 0, 255})) << "the menu bar is drawn";

    // TearDown does not reset this flag, so the test does. The checks above are not fatal, so a
    // failing one still reaches this clean-up.
    debugUI_showInactiveEntities = false;
    pool.destroy();
    world.dispose();
    // `transform` was declared after `project` and is destroyed before it, so it is taken out of
    // the project while both exist.
    project.removeComponentClass(&transform);
}

TEST_F(DebugWindowsGpuTest, YorlaThenMemoryOpensTheMemoryWindow) {
    auto body = [&] { shell(); };
    // Kept for the comparison at the end, where the same pixel is read with and without the Memory
    // window.
    std::vector<Rgba> before = frames(2, body);
    std::vector<ImVec2> menus = itemsAlong(ImVec2(2, 8), ImVec2(300, 8), 4, body, 1);
    ASSERT_EQ(menus.size(), 1u);
    click(menus[0], body);
    // ImGui names menu popups by nesting depth, not by label, so any menu opened from the bar has
    // this name.
    ImGuiWindow* popup = ImGui::FindWindowByName("##Menu_00");
    ASSERT_TRUE(popup && popup->Active) << "the Yorla menu is open";
    // Ten points into the first row and half a text line down, which is the middle of the first
    // item.
    ImVec2 memory(popup->DC.CursorStartPos.x + 10,
                  popup->DC.CursorStartPos.y + ImGui::GetTextLineHeight() / 2);
    click(memory, body);
    EXPECT_TRUE(isMemoryShown);
    std::vector<Rgba> after = frames(2, body);
    // From here on this local hides the fixture's FakeWindow of the same name.
    ImGuiWindow* window = ImGui::FindWindowByName("Memory");
    ASSERT_TRUE(window && window->Active);
    ImVec2 inside(window->Pos.x + 40, window->Pos.y + 40);
    // Fatal checks, because the point is about to index the pixel arrays.
    ASSERT_LT(inside.x, k_width);
    ASSERT_LT(inside.y, k_height);
    EXPECT_NE(at(after, int(inside.x), int(inside.y)), at(before, int(inside.x), int(inside.y)))
        << "the window's pixels over the cleared frame";
}

TEST_F(DebugWindowsGpuTest, DraggingTimeScaleChangesTheGlobalTimeScale) {
    auto body = [&] { shell(); };
    frames(2, body);
    // The menu bar's menus in order: Yorla, Debug, Profiler.
    std::vector<ImVec2> menus = itemsAlong(ImVec2(2, 8), ImVec2(300, 8), 4, body, 2);
    ASSERT_EQ(menus.size(), 2u);
    click(menus[1], body);
    ImGuiWindow* debug = ImGui::FindWindowByName("##Menu_00");
    ASSERT_TRUE(debug && debug->Active) << "the Debug menu is open";
    // Its items: Localization, Time, ...
    float x = debug->DC.CursorStartPos.x + 10;
    // Walks down the popup from its first row to its bottom edge in steps of 3 and stops at the
    // second item found.
    std::vector<ImVec2> items = itemsAlong(ImVec2(x, debug->DC.CursorStartPos.y + 2),
                                           ImVec2(x, debug->Pos.y + debug->Size.y), 3, body, 2);
    ASSERT_EQ(items.size(), 2u);
    // Hovering is enough to open a submenu, so there is no click here.
    moveTo(items[1]);
    frames(3, body);
    // One level deeper than the Debug popup, hence 01.
    ImGuiWindow* time = ImGui::FindWindowByName("##Menu_01");
    ASSERT_TRUE(time && time->Active) << "the Time menu is open";
    // The slider is the first widget in the submenu: just inside its left edge, at half the height
    // of a framed widget.
    ImVec2 slider(time->DC.CursorStartPos.x + 2, time->DC.CursorStartPos.y + ImGui::GetFrameHeight() / 2);
    moveTo(ImVec2(slider.x + 4, slider.y));
    frames(2, body);
    // An ImGui slider takes the value under the pointer as soon as it is pressed, so a press near
    // the left end already gives a small value.
    button(MouseButton::Left, true);
    frames(2, body);
    float pressed = SystemDescription::globalTimeScale();
    EXPECT_LT(pressed, 0.2f) << "pressed at the slider's left end";
    // The button is still down, so the slider keeps following the pointer. The release comes only
    // after the move has had its frames.
    moveTo(ImVec2(slider.x + 80, slider.y));
    frames(2, body);
    button(MouseButton::Left, false);
    frames(2, body);
    EXPECT_GT(SystemDescription::globalTimeScale(), pressed + 0.5f) << "dragged to the right";
}

TEST_F(DebugWindowsGpuTest, TheOverlayMovesToTheCornerPickedFromItsMenu) {
    auto body = [&] { shell(); };
    std::vector<Rgba> first = frames(3, body);
    ImGuiWindow* overlay = ImGui::FindWindowByName("Info overlay");
    ASSERT_TRUE(overlay && overlay->Active);
    // The right edge is expected at 480 - 10 = 470.
    EXPECT_FLOAT_EQ(overlay->Pos.x + overlay->Size.x, k_width - 10) << "top-right at first";
    EXPECT_FLOAT_EQ(overlay->Pos.y, 10);
    ImVec2 inside(overlay->Pos.x + overlay->Size.x / 2, overlay->Pos.y + overlay->Size.y / 2);
    // A copy, because the overlay's own rectangle changes once it moves.
    ImRect oldRect = overlay->Rect();
    EXPECT_TRUE(anyLit(first, oldRect)) << "its text";
    click(inside, body, MouseButton::Right);
    ASSERT_FALSE(GImGui->OpenPopupStack.empty()) << "the context menu is open";
    // The popup is taken from the stack of open ones, so the test needs no window name for it.
    ImGuiWindow* menu = GImGui->OpenPopupStack.back().Window;
    ASSERT_NE(menu, nullptr);
    // Custom, Top-left, Top-right, Bottom-left: the fourth item.
    ImVec2 bottomLeft(menu->DC.CursorStartPos.x + 10, menu->DC.CursorStartPos.y +
                                                          3 * ImGui::GetTextLineHeightWithSpacing() +
                                                          ImGui::GetTextLineHeight() / 2);
    click(bottomLeft, body);
    // Takes the pointer off the picked item and gives the closed menu frames to disappear before
    // the pixels are read.
    moveTo(ImVec2(k_width / 2, k_height / 2));
    std::vector<Rgba> moved = frames(3, body);
    EXPECT_FLOAT_EQ(overlay->Pos.x, 10);
    // The bottom edge is expected at 320 - 10 = 310. The window pointer is still good, since ImGui
    // keeps its windows as long as the context lives.
    EXPECT_FLOAT_EQ(overlay->Pos.y + overlay->Size.y, k_height - 10);
    EXPECT_TRUE(anyLit(moved, overlay->Rect())) << "the text at its new corner";
    // The old rectangle starts at y 10, within the bar's rows. Untrimmed, the bar's own pixels
    // would count as lit and the next check would fail.
    oldRect.Min.y = std::max(oldRect.Min.y, ImGui::GetFrameHeight() + 1); // below the menu bar
    EXPECT_FALSE(anyLit(moved, oldRect)) << "gone from the old one";
}

} // namespace
