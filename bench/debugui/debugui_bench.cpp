// One frame of ImGui's demo window (its section headers open) at 1280 x 720,
// drawn from the same draw data by
//   debugUIFrame: imgui_renderDrawData through the GPU back end on the
//                 headless device, into the view's drawable, then commit;
//   imguiGl3Frame: ImGui's OpenGL 3 renderer on a surfaceless EGL context of
//                 the benchmark's own, into a framebuffer of the same size,
//                 two frames in flight paced by fences.
// Each side draws with its own font texture (the commands' texture ids are
// pointed at it). Compare wall time per frame.
#include <benchmark/benchmark.h>

#include <string>

#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl3.h>

#include "../bench_main.h"
#include "../metal/headless_view.h"
#include "../metal/raw_gl.h"
#include "debugui/imgui_context.h"
#include "debugui/imgui_render.h"
#include "metal/mtl.h"
#include "yl_graphics/window_flags.h"
#include "yl_metal/metalbackend.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;

namespace {

constexpr int k_width = 1280;
constexpr int k_height = 720;

// The demo window's section headers, opened so that the frame is full.
const char* const k_sections[] = {"Help",
                                  "Configuration",
                                  "Window options",
                                  "Widgets",
                                  "Layout & Scrolling",
                                  "Popups & Modal windows",
                                  "Tables & Columns",
                                  "Filtering",
                                  "Inputs, Navigation & Focus"};

// A context whose last frame holds the demo window; the draw data stays
// valid until the next frame, which never comes.
ImGuiContext* demoFrame() {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(k_width, k_height);
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    for (int frame = 0; frame < 4; ++frame) {
        io.DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(k_width, k_height));
        ImGui::ShowDemoWindow();
        ImGui::Render();
        if (ImGuiWindow* demo = ImGui::FindWindowByName("Dear ImGui Demo")) {
            for (const char* section : k_sections) {
                demo->StateStorage.SetInt(demo->GetID(section), 1);
            }
        }
    }
    return context;
}

void pointCommandsAt(ImDrawData* data, ImTextureID texture) {
    for (int n = 0; n < data->CmdListsCount; ++n) {
        for (ImDrawCmd& cmd : data->CmdLists[n]->CmdBuffer) {
            cmd.TextureId = texture;
        }
    }
}

void setCounters(benchmark::State& state, const ImDrawData* data) {
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["vertices"] = double(data->TotalVtxCount);
    state.counters["lists"] = double(data->CmdListsCount);
}

void debugUIFrame(benchmark::State& state) {
    std::string error;
    benchgpu::HeadlessView gpu;
    if (!gpu.start(k_width, k_height, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    MetalBackEnd& backEnd = gpu.backEnd;

    ylImGui_allocator = ylMemory_defaultAllocator();
    ImGui::SetAllocatorFunctions(ylImGui_alloc, ylImGui_free, nullptr);
    ImGuiContext* context = demoFrame();
    imgui_initRender(&backEnd);
    ImDrawData* data = ImGui::GetDrawData();
    pointCommandsAt(data, ImGui::GetIO().Fonts->TexID);
    for (auto _ : state) {
        imgui_renderDrawData(data);
        backEnd.commitFrame();
    }
    setCounters(state, data);
    imgui_shutRender();
    ImGui::DestroyContext(context);
    gpu.stop();
}

void imguiGl3Frame(benchmark::State& state) {
    std::string error;
    rawgl::RawContext gl;
    if (!gl.make(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    ImGui::SetAllocatorFunctions([](size_t size, void*) { return malloc(size); },
                                 [](void* block, void*) { free(block); }, nullptr);
    ImGuiContext* context = demoFrame();
    if (!ImGui_ImplOpenGL3_Init("#version 450")) {
        state.SkipWithError("ImGui's OpenGL 3 renderer did not start");
        ImGui::DestroyContext(context);
        return;
    }
    ImGui_ImplOpenGL3_NewFrame(); // makes its font texture and program
    ImDrawData* data = ImGui::GetDrawData();
    pointCommandsAt(data, ImGui::GetIO().Fonts->TexID);
    GLuint color = 0, framebuffer = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &color);
    glTextureStorage2D(color, 1, GL_RGBA8, k_width, k_height);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, color, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, k_width, k_height);
    {
        rawgl::FramePacer pacer;
        for (auto _ : state) {
            pacer.begin();
            ImGui_ImplOpenGL3_RenderDrawData(data);
            pacer.end();
        }
    }
    setCounters(state, data);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &color);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(context);
}

} // namespace

int main(int argc, char** argv) {
    for (auto [name, run] :
         {std::pair{"debugUIFrame", &debugUIFrame}, std::pair{"imguiGl3Frame", &imguiGl3Frame}}) {
        benchmark::RegisterBenchmark(name, run)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    return ylBench_main(argc, argv);
}
