// ImGui started over the engine: the allocation hooks, start and stop over a
// display and a dispatcher, and the frame clock.
#include <cstdint>
#include <string>
#include <vector>

#include "debugui/imgui_input.h"
#include "debugui_test_support.h"
#include "input/input_dispatcher.h"
#include "yl_runtime/yl_arena.h"
#include "yl_runtime/yl_time.h"

namespace {

using namespace yorla;
using debuguitest::FakeWindow;
using debuguitest::TestDisplay;

// Passes every call on to the default allocator and writes it down.
struct RecordingAllocator {
    // One entry for either kind of call. A release is written down with alignment 0 and with the
    // size the caller passed.
    struct Call {
        bool alloc;
        void* block;
        uint64_t size;
        uint64_t alignment;
    };

    RecordingAllocator() {
        // `state` points at the field that holds this object's address, hence the double pointer.
        // The lambdas capture nothing, so they can serve as plain function pointers.
        allocator.alloc = [](void* state, uint64_t size, uint64_t alignment) {
            RecordingAllocator* self = *static_cast<RecordingAllocator**>(state);
            void* block = ylAllocator_alloc(ylMemory_defaultAllocator(), size, alignment);
            self->calls.push_back({true, block, size, alignment});
            return block;
        };
        allocator.dealloc = [](void* state, void* block, uint64_t size) {
            RecordingAllocator* self = *static_cast<RecordingAllocator**>(state);
            self->calls.push_back({false, block, size, 0});
            ylAllocator_freeSize(ylMemory_defaultAllocator(), block, size);
        };
        allocator.resize = nullptr;
        // The object's own address is stored, so a recorder must stay where it was built while its
        // allocator is in use.
        allocator.state = reinterpret_cast<uintptr_t>(this);
    }

    YlAllocator allocator;
    std::vector<Call> calls;
};

// A global, because the clock hook is a plain function with no state argument.
int64_t s_ticks = 0;
int64_t fakeTicks() {
    return s_ticks;
}

TEST(ImGuiHooks, BlocksAreRoundedTo16AndReleasedWithoutASize) {
    RecordingAllocator recording;
    // The hooks read a global allocator, so the test puts the former one back at the end.
    YlAllocator* saved = ylImGui_allocator;
    ylImGui_allocator = &recording.allocator;
    const struct {
        // Sizes go up to the next multiple of 16: 16 stays 16, 17 becomes 32 and 100 becomes 112.
        size_t asked;
        uint64_t given;
    } cases[] = {{1, 16}, {15, 16}, {16, 16}, {17, 32}, {100, 112}};
    for (const auto& c : cases) {
        // Emptied for each case, so that entry 0 is the allocation and entry 1 its release.
        recording.calls.clear();
        void* block = ylImGui_alloc(c.asked, nullptr);
        ASSERT_EQ(recording.calls.size(), 1u);
        EXPECT_EQ(recording.calls[0].size, c.given) << c.asked;
        EXPECT_EQ(recording.calls[0].alignment, 16u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        ylImGui_free(block, nullptr);
        ASSERT_EQ(recording.calls.size(), 2u);
        EXPECT_EQ(recording.calls[1].block, block);
        // ImGui's free hook is given no size, so the allocator sees 0.
        EXPECT_EQ(recording.calls[1].size, 0u);
    }
    ylImGui_allocator = saved;
}

TEST(ImGuiHooks, ABlockTheHeapCannotHoldSpillsToItsBackingAndReturnsThere) {
    RecordingAllocator backing;
    YlAllocator* saved = ylImGui_allocator;
    ylImGui_allocator = ylMemory_createNamedHeap("ImGui hooks", 1048576, &backing.allocator);
    // Counted after the heap exists, so whatever the heap took from its backing at creation is
    // left out.
    size_t before = backing.calls.size();
    // 2 MiB from a heap of 1 MiB, so it cannot be served from inside.
    void* big = ylImGui_alloc(2 * 1048576, nullptr);
    ASSERT_EQ(backing.calls.size(), before + 1);
    EXPECT_EQ(backing.calls.back().block, big);
    // At least the size asked for; the test leaves room for the heap to add to it.
    EXPECT_GE(backing.calls.back().size, 2u * 1048576);
    ylImGui_free(big, nullptr);
    ASSERT_EQ(backing.calls.size(), before + 2);
    EXPECT_FALSE(backing.calls.back().alloc);
    EXPECT_EQ(backing.calls.back().block, big);
    // Destroyed through the global before that is overwritten, and while `backing` is still alive.
    ylMemory_destroyNamedHeap(ylImGui_allocator);
    ylImGui_allocator = saved;
}

// Runs ImGui on a recording device with the tick clock replaced, so each test decides how much
// time passes between frames.
class ImGuiContextTest : public testing::Test {
protected:
    void SetUp() override { time_setTickClock(fakeTicks); }
    // Takes the fake clock out again, so later tests in the process don't run on s_ticks.
    void TearDown() override { time_setTickClock(nullptr); }

    // One frame at the given tick; returns ImGui's step.
    float frameAt(int64_t ticks) {
        s_ticks = ticks;
        imgui_frame(&window);
        float delta = ImGui::GetIO().DeltaTime;
        // Closes the ImGui frame, so that the next call can open another.
        imgui_render(&window);
        return delta;
    }

    rendertest::RecordingDevice device;
    FakeWindow window;
    // Built from the addresses of the two members above, which therefore have to come first.
    TestDisplay display{&device, &window};
    InputDispatcher dispatcher;
};

TEST_F(ImGuiContextTest, StartsAndStopsTwiceOverADisplayAndADispatcher) {
    for (int round = 0; round < 2; ++round) {
        // A new recorder for each round, living until after imgui_shut, so that it sees the last
        // releases.
        RecordingAllocator recording;
        // The device is shared by both rounds; without this the second would find the first
        // round's calls in its counts.
        device.clearRecords();
        imgui_init(&display, &dispatcher, &recording.allocator);
        debuguitest::noSettingsFile();
        EXPECT_EQ(ylImGui_allocator, &recording.allocator);
        EXPECT_EQ(ylImGui_display, &display);
        ASSERT_NE(ImGui::GetCurrentContext(), nullptr);
        EXPECT_EQ(ylImGui_renderer.graphics, &device);
        ASSERT_NE(ylImGui_input, nullptr);
        EXPECT_EQ(ylImGui_input->dispatcher, &dispatcher);
        EXPECT_EQ(ylImGui_window, &window);
        EXPECT_FALSE(recording.calls.empty()) << "ImGui allocates through the hooks";

        // A frame draws on the device through the display's size.
        InputEvent resize = InputEvent::fromWindowResize(64, 48, 64, 48);
        dispatcher.raiseInputEvent(resize);
        for (int i = 1; i <= 3; ++i) {
            // The tick moves on with each frame, giving ImGui a time step to work with.
            s_ticks = 1000 * i;
            imgui_frame(&window);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(32, 32));
            ImGui::Begin("Probe");
            ImGui::End();
            imgui_render(&window);
        }
        // The 64 and 48 come from the resize event raised above.
        EXPECT_EQ(device.callsStartingWith("beginPass").at(0), "beginPass 0xffffffff 64 48");

        imgui_shut();
        EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
        EXPECT_EQ(ylImGui_input, nullptr);
        EXPECT_EQ(ylImGui_renderer.graphics, nullptr);
        EXPECT_EQ(ylImGui_display, nullptr);
        EXPECT_EQ(device.callsStartingWith("implDestroy").size(), 4u);
        // Everything ImGui took went back.
        int64_t live = 0;
        // Adds one for each allocation and takes one away for each release, so 0 means they
        // balance; sizes play no part.
        for (const auto& call : recording.calls) {
            live += call.alloc ? 1 : -1;
        }
        EXPECT_EQ(live, 0);
    }
}

TEST_F(ImGuiContextTest, WithoutAnAllocatorImGuiUsesTheDefaultOne) {
    imgui_init(&display, &dispatcher, nullptr);
    debuguitest::noSettingsFile();
    EXPECT_EQ(ylImGui_allocator, ylMemory_defaultAllocator());
    imgui_shut();
}

TEST_F(ImGuiContextTest, FrameStepsAreTheTickDifferenceAndNeverZero) {
    imgui_init(&display, &dispatcher, nullptr);
    debuguitest::noSettingsFile();
    int64_t frequency = ylTime_clockFrequency();
    // No resize is raised in this test, so the size is set by hand.
    ImGui::GetIO().DisplaySize = ImVec2(64, 48);
    // There is no earlier tick to subtract, so the first step is a fixed sixtieth of a second.
    EXPECT_EQ(frameAt(5000), 0.016666668f) << "the first frame";
    // A quarter of the clock's frequency later is a quarter of a second. The next frame adds a
    // hundredth, and the last repeats its tick.
    EXPECT_FLOAT_EQ(frameAt(5000 + frequency / 4), 0.25f);
    EXPECT_FLOAT_EQ(frameAt(5000 + frequency / 4 + frequency / 100), 0.01f);
    // ImGui asserts on a step of zero after its first frame, so equal ticks must still give a
    // positive one.
    EXPECT_EQ(frameAt(5000 + frequency / 4 + frequency / 100), 1e-6f) << "same tick: one microsecond";
    imgui_shut();

    // A new start begins with the first-frame step again.
    imgui_init(&display, &dispatcher, nullptr);
    debuguitest::noSettingsFile();
    ImGui::GetIO().DisplaySize = ImVec2(64, 48);
    // Had the old tick survived the restart, this step would be the distance from it instead.
    EXPECT_EQ(frameAt(9000000), 0.016666668f);
    imgui_shut();
}

// A frame before any resize takes the display's size (ImGui refuses its unset
// one); a resize to no size keeps the framebuffer scale finite.
TEST_F(ImGuiContextTest, FramesBeforeAnyResizeAndAtNoSize) {
    imgui_init(&display, &dispatcher, nullptr);
    debuguitest::noSettingsFile();
    ImGuiIO& io = ImGui::GetIO();
    frameAt(1000);
    // ImGui's unset display size is negative, so zero or more shows that a size was filled in.
    EXPECT_GE(io.DisplaySize.x, 0.0f);
    EXPECT_GE(io.DisplaySize.y, 0.0f);

    dispatcher.raiseInputEvent(InputEvent::fromWindowResize(64, 48, 128, 96));
    frameAt(2000);
    // 128 pixels over 64 points.
    EXPECT_EQ(io.DisplayFramebufferScale.x, 2.0f);
    // Three of the sizes have no points in at least one direction, where pixels over points would
    // divide by zero. The last has points but no pixels, which would give a scale of 0.
    struct Size {
        int32_t width, height, pixelWidth, pixelHeight;
    } sizes[] = {{0, 0, 0, 0}, {0, 48, 0, 96}, {64, 0, 128, 0}, {64, 48, 0, 0}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        dispatcher.raiseInputEvent(
            InputEvent::fromWindowResize(size.width, size.height, size.pixelWidth, size.pixelHeight));
        // The same tick for each size, so after the first one these frames also run on the
        // one-microsecond step.
        frameAt(3000);
        // The scale stays at 2, the value from the last resize that had a real size.
        EXPECT_EQ(io.DisplayFramebufferScale.x, 2.0f);
        EXPECT_EQ(io.DisplayFramebufferScale.y, 2.0f);
        EXPECT_GE(io.DisplaySize.x, 0.0f);
    }
    imgui_shut();
}

} // namespace
