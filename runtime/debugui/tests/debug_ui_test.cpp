// The debug UI's start and stop over engine parts on the recording device:
// its heap, its copies and records, the dummy textures, and running twice.
#include <cstring>
#include <string>

#include "debugui/alloc_summary.h"
#include "debugui/debug_ui.h"
#include "debugui/imgui_input.h"
#include "debugui_test_support.h"
#include "fatal_capture.h"
#include "input/input_debugger.h"
#include "yl_assets/resource_cache.h"
#include "yl_graphics/builtin_textures.h"
#include "yl_graphics/texture_loader.h"
#include "yl_runtime/yl_arena.h"

namespace {

using namespace yorla;

// Searches the allocator's list of live arenas. An arena may have no name, so the pointer is
// tested before strcmp reads it.
bool arenaNamed(const char* name) {
    int32_t count = 0;
    YlAllocArena* arenas = ylAllocator_arenas(&count);
    for (int32_t i = 0; i < count; ++i) {
        if (arenas[i].name && strcmp(arenas[i].name, name) == 0) {
            return true;
        }
    }
    return false;
}

// Looks at raw bytes, so for a struct the padding has to be zero too, not only the fields.
bool allZero(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i]) {
            return false;
        }
    }
    return true;
}

// Holds what the debug UI needs to start: a recording device, a fake window and display, a
// dispatcher, and a cache with a texture loader. Nothing is started here; each test calls
// debugUI_init with parts() and stops it again.
class DebugUITest : public testing::Test {
protected:
    DebugUITest() : cache(nullptr, &registry, nullptr) { registry.registerAssetLoader(&loader); }
    // The cache is emptied while the texture loader is still registered, because its registry is
    // what the cache was built on.
    ~DebugUITest() override {
        cache.dispose();
        registry.unregisterAssetLoader(&loader);
    }

    EngineParts parts(ResourceCache* appCache) {
        EngineParts p{};
        p.title = "Debug UI test";
        p.buildNumber = 7;
        p.display = &display;
        p.graphics = &device;
        p.inputDispatcher = &dispatcher;
        p.appResourceCache = appCache;
        p.allocator = ylMemory_defaultAllocator();
        return p;
    }

    rendertest::RecordingDevice device;
    debuguitest::FakeWindow window;
    // The display keeps to the device and window declared above it, which are therefore
    // constructed before it and destroyed after it.
    debuguitest::TestDisplay display{&device, &window};
    InputDispatcher dispatcher;
    TextureLoader loader;
    AssetLoaderRegistry registry;
    ResourceCache cache;
};

// Three rounds: without a cache, with one, and with the same one again. The last shows that a stop
// leaves nothing behind that would hinder a new start, and that the four dummy textures are made
// anew after being released.
TEST_F(DebugUITest, StartsInItsOwnHeapAndStopsWithoutATrace) {
    // The cast gives the list a single element type; a bare nullptr next to &cache would not
    // compile.
    for (ResourceCache* appCache : {static_cast<ResourceCache*>(nullptr), &cache, &cache}) {
        EngineParts given = parts(appCache);
        debugUI_init(given);
        // Repeated in each round because every start makes a new ImGui context.
        debuguitest::noSettingsFile();
        EXPECT_EQ(memcmp(&debugUI_engineParts, &given, sizeof(EngineParts)), 0);
        EXPECT_TRUE(arenaNamed("ImGui"));
        ASSERT_NE(debugUI_imguiAllocator, nullptr);
        EXPECT_EQ(ylImGui_allocator, debugUI_imguiAllocator);
        ASSERT_NE(debugUI_inputDebugger, nullptr);
        EXPECT_TRUE(debugUI_inputDebugger->entries().empty());
        ASSERT_NE(debugUI_allocTrackerSummary, nullptr);
        EXPECT_EQ(debugUI_allocTrackerSummary->origins.capacity, 512);
        EXPECT_EQ(debugUI_allocTrackerSummary->origins.count, 0);
        EXPECT_EQ(debugUI_allocTrackerSummary->symbols.capacity, 32);
        EXPECT_EQ(debugUI_allocTrackerSummary->walked, 0u);
        ASSERT_NE(ImGui::GetCurrentContext(), nullptr);
        EXPECT_EQ(ylImGui_renderer.graphics, &device);
        ASSERT_NE(ylImGui_input, nullptr);
        EXPECT_EQ(ylImGui_input->dispatcher, &dispatcher);
        if (appCache) {
            EXPECT_EQ(cache.getNumberOfResources(), 4u) << "the dummy textures";
            EXPECT_FALSE(textureResource_whiteTexture2DHandle.isNull());
        } else {
            EXPECT_EQ(cache.getNumberOfResources(), 0u);
            EXPECT_TRUE(textureResource_whiteTexture2DHandle.isNull());
        }

        debugUI_shut();
        EXPECT_FALSE(arenaNamed("ImGui"));
        EXPECT_EQ(debugUI_imguiAllocator, nullptr);
        EXPECT_EQ(debugUI_inputDebugger, nullptr);
        EXPECT_EQ(debugUI_allocTrackerSummary, nullptr);
        EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
        EXPECT_EQ(ylImGui_input, nullptr);
        // The parts hold pointers to the caller's objects, so the global copy must be cleared
        // entirely and not just marked as stopped.
        EXPECT_TRUE(allZero(&debugUI_engineParts, sizeof(EngineParts)));
        EXPECT_EQ(cache.getNumberOfResources(), 0u) << "the dummy textures released";
        EXPECT_TRUE(textureResource_whiteTexture2DHandle.isNull());
    }
}

// A program that never draws ImGui starts the rest without it: no heap, no
// context, no draw buffers or font texture, no input handler; it stops the
// same, and a later start with ImGui starts it.
TEST_F(DebugUITest, StartedWithoutImGuiMakesNoneOfItAndStopsCleanly) {
    // The counts are taken before the start, so the checks measure only what debugUI_init adds to
    // the device.
    const size_t buffers = device.buffers.size();
    const size_t textures = device.textures.size();
    debugUI_init(parts(&cache), false);
    EXPECT_FALSE(arenaNamed("ImGui"));
    EXPECT_EQ(debugUI_imguiAllocator, nullptr);
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
    EXPECT_EQ(ylImGui_input, nullptr);
    EXPECT_EQ(device.buffers.size(), buffers) << "no draw buffers";
    EXPECT_EQ(device.textures.size() - textures, 4u) << "only the dummy textures";
    ASSERT_NE(debugUI_inputDebugger, nullptr);
    ASSERT_NE(debugUI_allocTrackerSummary, nullptr);
    EXPECT_EQ(cache.getNumberOfResources(), 4u);
    debugUI_shut();
    EXPECT_EQ(debugUI_inputDebugger, nullptr);
    EXPECT_EQ(cache.getNumberOfResources(), 0u);

    debugUI_init(parts(&cache));
    debuguitest::noSettingsFile();
    EXPECT_NE(ImGui::GetCurrentContext(), nullptr);
    EXPECT_TRUE(arenaNamed("ImGui"));
    debugUI_shut();
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
}

TEST_F(DebugUITest, ImGuiFramesRunInsideTheHeap) {
    debugUI_init(parts(nullptr));
    debuguitest::noSettingsFile();
    // Sent before the first frame so that ImGui's input learns the window's size of 64 by 48
    // through the dispatcher.
    dispatcher.raiseInputEvent(InputEvent::fromWindowResize(64, 48, 64, 48));
    for (int i = 0; i < 3; ++i) {
        imgui_frame(&window);
        ImGui::Begin("In the heap");
        ImGui::Text("frame %d", i);
        ImGui::End();
        imgui_render(&window);
    }
    int32_t count = 0;
    YlAllocArena* arenas = ylAllocator_arenas(&count);
    // Stays zeroed when no arena has the name, so the check on `base` below also tells whether the
    // heap was found.
    YlAllocArena heap{};
    for (int32_t i = 0; i < count; ++i) {
        if (arenas[i].name && strcmp(arenas[i].name, "ImGui") == 0) {
            heap = arenas[i];
        }
    }
    ASSERT_NE(heap.base, 0u);
    // The range is half open: the first byte of the heap counts as inside, the address just past
    // its end does not.
    auto inside = [&](const void* p) {
        return uintptr_t(p) >= heap.base && uintptr_t(p) < heap.base + heap.size;
    };
    EXPECT_TRUE(inside(ImGui::GetCurrentContext()));
    EXPECT_TRUE(inside(ylImGui_input));
    // A recorded pass shows that the frames really reached the device.
    EXPECT_FALSE(device.callsStartingWith("beginPass").empty());
    debugUI_shut();
}

// An allocator that has nothing to give.
void* refuse(void*, uint64_t, uint64_t) {
    return nullptr;
}
// Has nothing to do, since refuse() never hands out a block.
void release(void*, void*, uint64_t) {}

using DebugUIDeathTest = DebugUITest;

TEST_F(DebugUIDeathTest, AnAllocatorWithNothingToGiveStopsTheProgram) {
    YlAllocator empty{refuse, release, nullptr, 0};
    EngineParts given = parts(nullptr);
    given.allocator = &empty;
    // The size in the message is matched as any number, so the test does not depend on how large
    // the first failing request is.
    EXPECT_FATAL(debugUI_init(given), "Out of memory \\(failed to allocate [0-9]+ bytes\\)");
}

} // namespace
