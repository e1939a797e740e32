// One ImGui frame at 1280 x 720, from NewFrame through Render to the draw of
// its lists by the debug UI's renderer on the headless GPU back end, then the
// commit; the time counted is the CPU's part, from NewFrame to Render:
//   debugUIWindowsFrame: the engine menu in a main menu bar, the info and
//                        budget overlays, the Input window (one mapper), the
//                        World window (200 entities under 20 roots) and the
//                        Memory window over an arena of 600 call stacks
//                        (512 origins shown);
//   imguiDemoFrame:      ImGui's demo window in its default state.
// Compare the time per frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <imgui.h>

#include "../bench_main.h"
#include "../metal/headless_view.h"
#include "debugui/alloc_summary.h"
#include "debugui/debug_menus.h"
#include "debugui/debug_ui.h"
#include "debugui/imgui_context.h"
#include "debugui/imgui_render.h"
#include "debugui/inspectors.h"
#include "input/input_debugger.h"
#include "metal/mtl.h"
#include "world/game_project.h"
#include "world/world.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_graphics/window_flags.h"
#include "yl_metal/metalbackend.h"
#include "yl_runtime/yl_arena.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_tracker.h"

using namespace yorla;

namespace {

// The display size handed to both the headless view and ImGui in Renderer::start. The two must
// agree, or the windows would be laid out for a different area than the one drawn into.
constexpr int k_width = 1280;
constexpr int k_height = 720;
constexpr int k_roots = 20;
// The first k_roots entities have no parent and the other 180 are dealt out among them in turn, so
// each root ends up with 9 children.
constexpr int k_entities = 200;
constexpr uint32_t k_stacks = 600;

// The headless GPU back end with an ImGui context and the debug UI's renderer.
struct Renderer {
    benchgpu::HeadlessView gpu;
    // Refers into the gpu member above. A copied Renderer would still refer to the back end of the
    // one it was copied from, so pass it by reference.
    MetalBackEnd& backEnd = gpu.backEnd;
    ImGuiContext* context = nullptr;

    // Starts the GPU first, because the ImGui renderer is initialised on its back end. On failure
    // it returns before touching ImGui: error holds the reason, context stays null, and stop()
    // must not be called.
    bool start(std::string* error) {
        if (!gpu.start(k_width, k_height, error)) {
            return false;
        }
        // The allocator and its two functions go in before CreateContext, which already allocates
        // through them. Changed later, blocks would be freed by a different function than the one
        // that made them.
        ylImGui_allocator = ylMemory_defaultAllocator();
        ImGui::SetAllocatorFunctions(ylImGui_alloc, ylImGui_free, nullptr);
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // With no ini file ImGui neither loads nor saves window positions, so an earlier run
        // cannot change the layout being measured.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(k_width, k_height);
        imgui_initRender(&backEnd);
        return true;
    }
    // Returns the seconds from NewFrame to Render; the draw and commit follow.
    double frame(const std::function<void()>& body) {
        // A fixed step, whatever the frame really took, keeps ImGui's own timing the same from run
        // to run.
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        auto start = std::chrono::steady_clock::now();
        ImGui::NewFrame();
        body();
        ImGui::Render();
        // The clock is read before the draw data goes to the GPU back end, so submission and
        // commit cost stay out of the result. The draw data remains valid until the next NewFrame.
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        imgui_renderDrawData(ImGui::GetDrawData());
        backEnd.commitFrame();
        return seconds;
    }
    // Undoes start() in reverse: the renderer and the context go while the back end is still
    // running.
    void stop() {
        imgui_shutRender();
        ImGui::DestroyContext(context);
        gpu.stop();
    }
};

// What the debug windows read: the debug UI's globals, a world, a mapper and
// a tracked arena.
struct DebugState {
    InputDebugger debugger{nullptr};
    InputMapper mapper{nullptr};
    InputState state;
    InputContext context{&state, nullptr};
    AllocTrackerSummary summary;
    YlAllocTracker tracker;
    // Holds the tracked allocations so that stop() can return them one by one.
    std::vector<void*> blocks;
    ComponentClass transform;
    GameProject project;
    entity::World world;
    bool worldOpen = true;

    // Points the debug UI's globals at members of this object. It must therefore stay at its
    // address until stop() has cleared them.
    void start(GraphicsPlumbing* graphics) {
        debugUI_engineParts = EngineParts{};
        debugUI_engineParts.title = "Benchmark";
        debugUI_engineParts.buildDate = "today";
        debugUI_engineParts.graphics = graphics;
        debugUI_inputDebugger = &debugger;
        allocTrackerSummary_init(summary);
        debugUI_allocTrackerSummary = &summary;

        context.setName("Play");
        // Actions 0 to 7 get key codes 10 to 17.
        for (int a = 0; a < 8; ++a) {
            context.mapKeyPressToAction(a, KeyCode(10 + a));
        }
        mapper.addContext(&context);
        InputDebugTable table{};
        table.stateCount = 4;
        debugUI_inputRegister("Game", &mapper, table);

        ylAllocator_debugTrackerInit(&tracker, nullptr, 0);
        for (uint32_t key = 0; key < k_stacks; ++key) {
            void* block =
                ylAllocator_debugTrackerAlloc(&tracker, ylMemory_defaultAllocator(), nullptr, 40, 8);
            // Overwrites the four bytes that begin 8 bytes before the block with the loop counter,
            // so the last block carries key 599. All 600 allocations come from this one call site;
            // the differing keys make them count as separate call stacks. The offset depends on
            // what the tracker keeps in front of a block and must follow any change there.
            memcpy(static_cast<uint8_t*>(block) - 8, &key, sizeof(key));
            blocks.push_back(block);
        }
        // The tracker's own address serves as the arena's base. The summary selects the arena by
        // that value and stop() unregisters it by the same one, so the three must match. The
        // blocks themselves come from the default allocator.
        ylAllocator_registerArenaWith("Benchmark", reinterpret_cast<uintptr_t>(&tracker), 1 << 20, nullptr,
                                      &tracker);
        summary.arenaBase = reinterpret_cast<uintptr_t>(&tracker);
        isMemoryShown = inputOpen = true;

        transform.name = StringView("Transform");
        // Added first, so the parent is attribute 0, the index whose offset is used when the
        // records are filled below.
        transform.addAttributeWithValues("parent", ComponentAttributeType::Entity, 1, nullptr, nullptr);
        transform.addAttributeWithValues("position", ComponentAttributeType::Float, 2, nullptr, nullptr);
        project.addComponentClass(&transform);
        // One entry, for the single class added to the project. Another class needs a larger array
        // and a higher count in initialize.
        uint16_t sizes[1];
        project.getComponentSizes(sizes);
        world.initialize(sizes, 1, 256, nullptr);
        std::vector<Entity> entities;
        for (int i = 0; i < k_entities; ++i) {
            Entity e = world.createEntity("entity");
            auto* record = static_cast<uint8_t*>(world.addComponentToEntity(e, 0, true));
            // Roots get the null entity. Later ones take an earlier entity: number 45 gets
            // entities[5]. Since i % k_roots is below k_roots, that entry has been stored by then.
            Entity parent = i < k_roots ? Entity{0} : entities[size_t(i % k_roots)];
            memcpy(record + transform.getAttributeOffset(0), &parent, sizeof(parent));
            entities.push_back(e);
        }
        world.activateEntities(entities.data(), entities.size());
    }
    // EndMainMenuBar may be called only when BeginMainMenuBar returned true, while End must follow
    // Begin whatever it returned. The Input and Memory windows have no call of their own here;
    // start() raises their flags.
    void draw() {
        if (ImGui::BeginMainMenuBar()) {
            debugUI_yorlaMenu(debugUI_engineParts);
            ImGui::EndMainMenuBar();
        }
        debugUI_infoOverlay(nullptr);
        ImGui::Begin("Budget");
        debugUI_budgetOverlay(*debugUI_engineParts.graphics);
        ImGui::End();
        debugUI_worldWindow(world, project, &worldOpen);
    }
    // Takes things down before what they rest on: the world before its component class, the blocks
    // before their tracker. Blocks go back through the allocator they came from. The globals are
    // reset so that none points into this object once run() deletes it.
    void stop() {
        isMemoryShown = inputOpen = false;
        world.dispose();
        project.removeComponentClass(&transform);
        ylAllocator_unregisterArena(reinterpret_cast<uintptr_t>(&tracker));
        for (void* block : blocks) {
            ylAllocator_debugTrackerDealloc(&tracker, ylMemory_defaultAllocator(), block);
        }
        ylAllocator_trackerShut(&tracker);
        debugger.dispose();
        mapper.dispose();
        context.dispose();
        debugUI_inputDebugger = nullptr;
        debugUI_allocTrackerSummary = nullptr;
        debugUI_engineParts = EngineParts{};
    }
};

void run(benchmark::State& state, bool debugWindows) {
    Renderer renderer;
    std::string error;
    if (!renderer.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto* debug = new DebugState();
    std::function<void()> body = [] { ImGui::ShowDemoWindow(); };
    if (debugWindows) {
        debug->start(&renderer.backEnd);
        body = [debug] { debug->draw(); };
    }
    // Four untimed frames let ImGui settle window sizes, which it works out from the previous
    // frame's contents, and let buffers grow.
    for (int i = 0; i < 4; ++i) {
        renderer.frame(body);
    }
    for (auto _ : state) {
        // The benchmark is registered with manual time, so only the seconds returned by frame()
        // count, although the draw and commit also run inside the loop.
        state.SetIterationTime(renderer.frame(body));
    }
    // Read before the teardown below: the draw data belongs to the ImGui context, which
    // renderer.stop() destroys, and the summary belongs to debug.
    state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
    state.counters["origins"] = double(debug->summary.origins.count);
    if (debugWindows) {
        debug->stop();
    }
    delete debug;
    renderer.stop();
}

void debugUIWindowsFrame(benchmark::State& state) {
    run(state, true);
}

void imguiDemoFrame(benchmark::State& state) {
    run(state, false);
}

} // namespace

int main(int argc, char** argv) {
    for (auto [name, function] : {std::pair{"debugUIWindowsFrame", &debugUIWindowsFrame},
                                  std::pair{"imguiDemoFrame", &imguiDemoFrame}}) {
        // The iteration count is fixed so that both sides run the same 400 frames.
        benchmark::RegisterBenchmark(name, function)
            ->UseManualTime()
            ->Iterations(400)
            ->Unit(benchmark::kMillisecond);
    }
    return ylBench_main(argc, argv);
}
