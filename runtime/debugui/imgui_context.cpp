#include "debugui/imgui_context.h"

#include <imgui.h>

#include "debugui/debugui_internal.h"
#include "debugui/imgui_input.h"
#include "debugui/imgui_render.h"
#include "yl_graphics/display.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_time.h"

namespace yorla {

YlAllocator* ylImGui_allocator = nullptr;
Display* ylImGui_display = nullptr;
int64_t ylImGui_time = 0;

namespace {

int64_t s_frequency = 0;

constexpr float k_firstFrameDelta = 1.0f / 60.0f;
// ImGui refuses a zero step, which a coarse or fake clock gives.
constexpr double k_minimumDelta = 1e-6;

} // namespace

void* ylImGui_alloc(size_t size, void*) {
    return ylAllocator_alloc(ylImGui_allocator, (uint64_t(size) + 15) & ~uint64_t(15), 16);
}

void ylImGui_free(void* block, void*) {
    ylAllocator_freeSize(ylImGui_allocator, block, 0);
}

void imgui_startContext(Display* display, InputDispatcher* dispatcher) {
    ImGui::SetAllocatorFunctions(ylImGui_alloc, ylImGui_free, nullptr);
    ImGui::CreateContext(nullptr);
    // ImGui would keep its windows' places in a file in the working folder;
    // a program writes nothing outside its data folder, so none is kept.
    ImGui::GetIO().IniFilename = nullptr;
    imgui_initRender(display->device);
    imgui_initInput(display->window, dispatcher, ylImGui_allocator);
    ylImGui_display = display;
}

void imgui_init(Display* display, InputDispatcher* dispatcher, YlAllocator* allocator) {
    ylImGui_allocator = allocator ? allocator : ylMemory_defaultAllocator();
    imgui_startContext(display, dispatcher);
}

void imgui_shut() {
    imgui_shutInput();
    imgui_shutRender();
    ImGui::DestroyContext(ImGui::GetCurrentContext());
    ylImGui_display = nullptr;
    ylImGui_time = 0;
}

void imgui_frame(DisplayWindow* window) {
    if (s_frequency == 0) {
        s_frequency = ylTime_clockFrequency();
    }
    int64_t now = ylTime_clocks();
    ImGuiIO& io = ImGui::GetIO();
    if (ylImGui_time != 0) {
        double seconds = double(now - ylImGui_time) / double(s_frequency);
        io.DeltaTime = float(seconds < k_minimumDelta ? k_minimumDelta : seconds);
    } else {
        io.DeltaTime = k_firstFrameDelta;
    }
    ylImGui_time = now;
    // Before the first resize the size is ImGui's "unset" (negative), which
    // it refuses: take the display's until one arrives.
    if (io.DisplaySize.x < 0.0f || io.DisplaySize.y < 0.0f) {
        int32_t width = ylImGui_display ? ylImGui_display->width() : 0;
        int32_t height = ylImGui_display ? ylImGui_display->height() : 0;
        io.DisplaySize = ImVec2(float(width > 0 ? width : 0), float(height > 0 ? height : 0));
    }
    imgui_inputFrame(window);
    ImGui::NewFrame();
}

void imgui_render(DisplayWindow*) {
    ImGui::EndFrame();
    ImGui::Render();
    imgui_renderDrawData(ImGui::GetDrawData());
}

} // namespace yorla
