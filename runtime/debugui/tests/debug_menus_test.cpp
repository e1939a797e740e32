// The logic behind the memory and profiler windows: the arena walk over a
// real debug tracker (call-stack keys poked into each block's gap), the
// summary's bubble sort against a stable sort, the profiler's figures and
// refresh rule, and the GPU name of the budget text.
#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <numeric>
#include <vector>

#include "debugui/alloc_summary.h"
#include "debugui/debug_menus.h"
#include "debugui/debug_ui.h"
#include "world/game_project.h"
#include "world/world_loader.h"
#include "world/world_swapper.h"
#include "yl_assets/l10n.h"
#include "yl_assets/resource_cache.h"
#include "imgui_frame_support.h"
#include "input/input_debugger.h"
#include "log_test_support.h"
#include "yl_graphics/display_caps.h"
#include "yl_graphics/frame_profiler.h"
#include "yl_runtime/yl_arena.h"
#include "yl_runtime/yl_time.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_stacktrace.h"
#include "yl_runtime/yl_tracker.h"

#include <gtest/gtest.h>

namespace {

using namespace yorla;

// Each test gets a fresh debug tracker, an empty summary and an arena record that points at the
// tracker. The arena's base and size are plain numbers: the blocks come from the default
// allocator, so a walk can reach them only through the tracker. Every block handed out is also
// kept in `blocks`, oldest first, which lets a test pick one by its age.
class ArenaWalkTest : public testing::Test {
protected:
    void SetUp() override {
        ylAllocator_debugTrackerInit(&tracker, nullptr, 0);
        allocTrackerSummary_init(summary);
        arena = YlAllocArena{"Test", 0x1000, 0x10000, nullptr, &tracker};
    }
    void TearDown() override {
        // Blocks go back through the same tracker and allocator that made them, and before the
        // tracker is shut.
        for (void* block : blocks) {
            ylAllocator_debugTrackerDealloc(&tracker, ylMemory_defaultAllocator(), block);
        }
        ylAllocator_trackerShut(&tracker);
    }
    // A block of `size` bytes whose call-stack key reads `key`.
    void* allocate(uint32_t key, uint64_t size = 40) {
        void* block = ylAllocator_debugTrackerAlloc(&tracker, ylMemory_defaultAllocator(), nullptr, size, 8);
        // The key takes bytes -8 to -5 in front of the block, and the guard word starts at -4.
        // Copying exactly four bytes therefore replaces the key and leaves the guard whole; a
        // wider write would end the walk at this block.
        memcpy(static_cast<uint8_t*>(block) - 8, &key, sizeof(key));
        blocks.push_back(block);
        return block;
    }
    // key -> {bytes, count, order} of the summary's rows.
    std::map<uint32_t, std::vector<uint32_t>> rows() const {
        // A row is found in two steps: row r has its key in keys[r], and entryIndex[r] says which
        // entry holds its figures. The map sorts by key and so loses the row order; a test that
        // cares about order has to read `keys` itself.
        std::map<uint32_t, std::vector<uint32_t>> out;
        for (uint16_t r = 0; r < summary.origins.count; ++r) {
            const AllocTrackerSummaryEntry& e = summary.origins.entries[summary.origins.entryIndex[r]];
            out[summary.origins.keys[r]] = {e.bytes, e.count, e.order};
        }
        return out;
    }

    YlAllocTracker tracker;
    AllocTrackerSummary summary;
    YlAllocArena arena;
    std::vector<void*> blocks;
};

// The walk starts at the newest block, so keys 599 down to 88 take the 512 rows. Key 87 is the
// 513th block visited and finds no row left, which ends the walk: `walked` is 513 while `total`
// still reports all 600 tracked allocations.
TEST_F(ArenaWalkTest, SixHundredDistinctStacksFillFiveHundredTwelveRows) {
    for (uint32_t i = 0; i < 600; ++i) {
        allocate(i);
    }
    allocSummary_refresh(summary, arena);
    EXPECT_EQ(summary.origins.count, 512);
    EXPECT_EQ(summary.total, 600u);
    EXPECT_EQ(summary.walked, 513u) << "the block that found the table full was visited";
    EXPECT_EQ(summary.arenaBase, 0x1000u);
    EXPECT_EQ(summary.arenaSize, 0x10000u);
    std::map<uint32_t, std::vector<uint32_t>> byKey = rows();
    // Newest first: the blocks allocated 88th to 599th (0-based); order is the allocation's number from 1.
    EXPECT_EQ(byKey.count(87), 0u);
    for (uint32_t i = 88; i < 600; ++i) {
        EXPECT_EQ(byKey[i], (std::vector<uint32_t>{40, 1, i + 1})) << "key " << i;
    }
    // A refresh leaves its rows in walk order, so it must not claim that they are sorted.
    EXPECT_FALSE(summary.sorted);
}

TEST_F(ArenaWalkTest, BlocksOfOneStackAddUpAndKeepTheOldestOrder) {
    // Allocations are numbered from 1, so stack 7 owns numbers 2 and 5: 80 bytes, count 2, order
    // 2. Stack 5 owns 1, 3 and 4: 120 bytes, count 3, order 1. The walk meets the newest block
    // first, yet the order kept is that of the oldest block of the stack.
    const uint32_t keys[] = {5, 7, 5, 5, 7};
    for (uint32_t key : keys) {
        allocate(key);
    }
    allocSummary_refresh(summary, arena);
    ASSERT_EQ(summary.origins.count, 2);
    EXPECT_EQ(summary.origins.keys[0], 7u) << "the newest block's stack first";
    EXPECT_EQ(rows()[7], (std::vector<uint32_t>{80, 2, 2}));
    EXPECT_EQ(rows()[5], (std::vector<uint32_t>{120, 3, 1}));
    EXPECT_EQ(summary.walked, 5u);
    EXPECT_EQ(summary.total, 5u);
}

TEST_F(ArenaWalkTest, ABrokenGuardStopsTheWalk) {
    for (uint32_t i = 0; i < 10; ++i) {
        allocate(i);
    }
    // Ten blocks hold keys 0 to 9, so index 6 is the fourth newest after 9, 8 and 7. Its guard is
    // the four bytes directly in front of the block.
    uint8_t* fourthNewest = static_cast<uint8_t*>(blocks[6]) - 4;
    uint32_t guard;
    memcpy(&guard, fourthNewest, 4);
    EXPECT_EQ(guard, 0xDEADFACEu);
    // With the guard zeroed, the walk counts this block as visited but makes no row for it and
    // goes no further. That gives walked 4 against 3 rows, and key 6 is absent.
    memset(fourthNewest, 0, 4);
    allocSummary_refresh(summary, arena);
    // The guard is put back before the checks, so TearDown hands the tracker a block whose header
    // is whole again.
    memcpy(fourthNewest, &guard, 4);
    EXPECT_EQ(summary.walked, 4u);
    EXPECT_EQ(summary.origins.count, 3);
    EXPECT_EQ(rows().count(6), 0u);
}

// The block is made by the plain tracker's own allocation call, without the debug header. The walk
// still counts it as visited, then stops there without a row, so walked is 1 and the row count 0.
TEST(ArenaWalk, APlainTrackerHasNoGuardSoTheWalkStopsAtOnce) {
    YlAllocTracker plain;
    ylAllocator_trackerInit(&plain);
    void* block = ylAllocator_trackerAlloc(&plain, ylMemory_defaultAllocator(), 40, 8);
    AllocTrackerSummary summary;
    allocTrackerSummary_init(summary);
    allocSummary_refresh(summary, YlAllocArena{"Plain", 0, 0, nullptr, &plain});
    EXPECT_EQ(summary.walked, 1u);
    EXPECT_EQ(summary.total, 1u);
    EXPECT_EQ(summary.origins.count, 0);
    ylAllocator_trackerDealloc(&plain, ylMemory_defaultAllocator(), block);
    ylAllocator_trackerShut(&plain);
}

// Kept out of line so that the capture is made from a function of its own and not from the body of
// the test.
__attribute__((noinline)) int32_t captureHere(YlStacktraceCache* cache) {
    return ylStacktrace_captureWithCache(cache, 8, 0);
}

TEST(ArenaWalk, StacksComeFromTheCacheAndAKeyOutsideItGivesNone) {
    std::vector<uint8_t> block(1 << 16);
    YlStacktraceCache cache;
    ylStacktrace_initCache(&cache, block.data(), block.size());
    int32_t key = captureHere(&cache);
    // The first stack stored in an empty cache gets key 0. This is an ASSERT because the lookup
    // below passes a literal 0 and would mean nothing with another key.
    ASSERT_EQ(key, 0);
    // 99 is a marker no lookup here should leave behind. It is set again before each call, so a
    // count of 0 afterwards proves that the failed lookup wrote it.
    uint32_t count = 99;
    void* const* frames = allocSummary_stack(&cache, 0, &count);
    EXPECT_NE(frames, nullptr);
    EXPECT_GT(count, 0u);
    // The cache holds a single stack, so key 1 is already one past the end. 0xFFFFFFFF has the
    // bits of -1 in the signed type that a capture returns.
    for (uint32_t outside : {1u, 512u, 0xFFFFFFFFu}) {
        count = 99;
        EXPECT_EQ(allocSummary_stack(&cache, outside, &count), nullptr) << outside;
        EXPECT_EQ(count, 0u);
    }
    count = 99;
    EXPECT_EQ(allocSummary_stack(nullptr, 0, &count), nullptr) << "no tracking, no cache";
    EXPECT_EQ(count, 0u);
}

// The bubble sort is compared with std::stable_sort over the same rows. By size descending, for
// example, the table gives 120 from row 3, 80 from rows 1 and 4, then 40 from rows 0, 2 and 5, so
// the keys must read 103, 101, 104, 100, 102, 105. Sizes and counts repeat, which makes the ties
// visible; the orders are all different.
TEST(AllocSummarySort, BubbleSortsRowsByTheEntryKeepingTies) {
    struct Row {
        uint32_t bytes;
        uint16_t count, order;
    } const table[] = {{40, 1, 5}, {80, 2, 4}, {40, 3, 3}, {120, 1, 2}, {80, 2, 1}, {40, 2, 6}};
    const uint16_t n = sizeof(table) / sizeof(table[0]);
    struct Case {
        AllocSortColumn column;
        bool ascending;
    } cases[] = {{AllocSortColumn::Size, false}, {AllocSortColumn::Count, false},
                 {AllocSortColumn::Order, true}, {AllocSortColumn::Size, true},
                 {AllocSortColumn::Count, true}, {AllocSortColumn::Order, false}};
    for (const Case& c : cases) {
        AllocTrackerSummary summary;
        allocTrackerSummary_init(summary);
        summary.origins.count = n;
        for (uint16_t i = 0; i < n; ++i) {
            // Keys start at 100 while entry indices start at 0, so a sort that mixed up the two
            // arrays would show in the checks.
            summary.origins.keys[i] = 100 + i;
            summary.origins.entryIndex[i] = i;
            // The braces follow the entry's own field order of bytes, order, count, which differs
            // from Row's bytes, count, order.
            summary.origins.entries[i] = {table[i].bytes, table[i].order, table[i].count};
        }
        auto field = [&](int i) {
            return c.column == AllocSortColumn::Size    ? table[i].bytes
                   : c.column == AllocSortColumn::Count ? table[i].count
                                                        : table[i].order;
        };
        // `expected` holds row numbers, not values: expected[r] is the original row that should
        // end up at position r. Filling it with 0 to n-1 first lets the stable sort keep equal
        // rows in their starting order.
        std::vector<int> expected(n);
        std::iota(expected.begin(), expected.end(), 0);
        std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
            return c.ascending ? field(a) < field(b) : field(a) > field(b);
        });

        allocSummary_sort(summary, c.column, c.ascending);
        for (uint16_t r = 0; r < n; ++r) {
            EXPECT_EQ(summary.origins.keys[r], uint32_t(100 + expected[r])) << int(c.column) << " row " << r;
            EXPECT_EQ(summary.origins.entryIndex[r], expected[r]) << "the key's entry moves with it";
        }
        // Sorting may permute only `keys` and `entryIndex`, in step with each other. The entries
        // keep their slots, because entryIndex refers to them by position.
        for (uint16_t i = 0; i < n; ++i) {
            EXPECT_EQ(summary.origins.entries[i].bytes, table[i].bytes)
                << "entries stay where they were made";
        }
    }
}

// The arguments are the time now, the time of the last refresh and the ticks per second. The
// comparison is strict, so exactly 1,000,000 ticks is not enough, and the difference is signed: a
// clock 3,000,000 ticks behind gives a negative age and no refresh, not a huge one.
TEST(GraphicsProfilerFigures, RefreshOnlyAfterMoreThanASecond) {
    const int64_t f = 1000000;
    EXPECT_FALSE(profiler_shouldRefresh(5000000 + 900000, 5000000, f));
    EXPECT_FALSE(profiler_shouldRefresh(5000000 + 1000000, 5000000, f)) << "exactly one second";
    EXPECT_TRUE(profiler_shouldRefresh(5000000 + 1100000, 5000000, f));
    EXPECT_FALSE(profiler_shouldRefresh(5000000 - 3000000, 5000000, f)) << "the clock ran backwards";
}

TEST(GraphicsProfilerFigures, LinesFromAFrameProfile) {
    FrameProfile p{};
    p.numDraws = 3;
    p.minDrawCount = 6;
    p.maxDrawCount = 600;
    p.numNewPipelines = 2;
    p.numPipelineChanges = 5;
    p.numBinds = 7;
    p.numUniformUpdates = 4;
    // The three byte counts sit next to a kilobyte boundary to show that division by 1024 drops
    // the remainder: 1023 gives 0kb, 2049 gives 2kb and 1048575 gives 1023kb.
    p.uniformBytes = 1023;
    p.numBufferUpdates = 2;
    p.bufferBytes = 2049;
    p.numTextureUpdates = 1;
    p.textureBytes = 1048575;
    // Draw times are measured from the frame's start, not from zero. The frame lasts 17667 - 1000
    // = 16667 ticks, the first draw comes at 2000 - 1000, the last ends at 9000 - 1000, and the
    // drawing time is 9000 - 2000.
    p.frameStart = 1000;
    p.frameEnd = 17667;
    p.firstDrawStart = 2000;
    p.lastDrawEnd = 9000;
    p.drawTime = 5000;
    p.applyPipelineTicks = 250;
    p.bindResourcesTicks = 124;
    p.uniformUpdateTicks = 10;
    p.bufferUpdateTicks = 2500;
    p.textureUpdateTicks = 12346;
    char lines[k_profilerLines][k_profilerLineSize];
    // At 1,000,000 ticks per second one tick is a microsecond. Times are rounded to two decimals,
    // so 124 ticks print as 0.12 and 12346 as 12.35, and padded to five characters, which explains
    // the double space before the one-digit values.
    profiler_lines(p, 1000000, lines);
    const char* expected[k_profilerLines] = {
        "Frame duration: 16.67ms",
        "Draw call time:  5.00ms / avg 1666000ns", // 5000 / 3 = 1666 ticks of 1 us
        "First draw:  1.00ms",
        "Last draw:  8.00ms",
        "Drawing time:  7.00ms",
        "Draw calls: 3",
        "Smallest draw: 6 elements",
        "Largest draw: 600 elements",
        "Pipelines: 2 / 5 changes",
        "Pipeline change time:  0.25ms",
        "Resource bindings: 7",
        "Resource binding time:  0.12ms",
        "Uniform updates: 4 / 0kb",
        "Uniform update time:  0.01ms",
        "Buffer updates: 2 / 2kb",
        "Buffer update time:  2.50ms",
        "Texture updates: 1 / 1023kb",
        "Texture update time: 12.35ms",
    };
    for (int i = 0; i < k_profilerLines; ++i) {
        EXPECT_STREQ(lines[i], expected[i]) << i;
    }

    // Draw time without any draws must give an average of 0 and not a division by zero.
    FrameProfile none{};
    none.drawTime = 77;
    EXPECT_EQ(profiler_averageNs(none, 1000000), 0) << "no draws";
    EXPECT_EQ(profiler_kb(1023), 0);
    EXPECT_EQ(profiler_kb(1024), 1);
    EXPECT_DOUBLE_EQ(profiler_ms(1500, 1000000), 1.5);
}

// A device name that is neither null nor empty wins, whatever the vendor number. Otherwise the
// vendor's number picks the text, and 9, which has no vendor name, gives the invalid text instead
// of reading past the names.
TEST(BudgetText, TheDeviceNameElseTheVendorElseInvalid) {
    struct Case {
        const char* name;
        int vendor;
        const char* expected;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", 4, "llvmpipe (LLVM 15.0.6, 256 bits)"},
        {"", 6, "Nvidia"},
        {nullptr, 0, "Unknown"},
        {nullptr, 8, "WebKit"},
        {"", 9, "<Invalid GPUVendor>"},
    };
    for (const Case& c : cases) {
        DisplayCaps caps{};
        caps.deviceName = c.name;
        caps.gpuVendor = GPUVendor(c.vendor);
        EXPECT_STREQ(debugUI_gpuName(caps), c.expected) << c.vendor;
    }
}

// The Debug menu in a menu bar, without the engine's services.
class DebugMenuTest : public debuguitest::ImGuiFrameTest {
protected:
    // debugUI_inputDebugger is a global that here points at a member of the fixture. TearDown
    // clears it, so no later test can reach a debugger that is gone.
    void SetUp() override {
        ImGuiFrameTest::SetUp();
        debugUI_inputDebugger = &debugger;
    }
    void TearDown() override {
        debugUI_inputDebugger = nullptr;
        ImGuiFrameTest::TearDown();
    }
    static void body() {
        // ImGui wants EndMainMenuBar only after a BeginMainMenuBar that returned true.
        if (ImGui::BeginMainMenuBar()) {
            debugUI_debugMenu();
            ImGui::EndMainMenuBar();
        }
    }
    // The place of the first item hovered on a vertical line through the window.
    ImVec2 nthItem(ImGuiWindow* window, int n) {
        // Moves the mouse down the window in steps of two pixels and collects each new hovered id;
        // n counts from 1. The position returned is the first height at which the nth id appeared,
        // and the mouse is left there.
        std::vector<ImGuiID> seen;
        float x = window->DC.CursorStartPos.x + 10;
        for (float y = window->DC.CursorStartPos.y + 1; y < window->Pos.y + window->Size.y; y += 2) {
            ImGui::GetIO().MousePos = ImVec2(x, y);
            // Two frames per step are needed: the first works out what is hovered at the new
            // position, and the second moves that id into HoveredIdPreviousFrame, where it is
            // read.
            frame(body);
            frame(body);
            ImGuiID id = GImGui->HoveredIdPreviousFrame;
            if (id && std::find(seen.begin(), seen.end(), id) == seen.end()) {
                seen.push_back(id);
                if (int(seen.size()) == n) {
                    return ImVec2(x, y);
                }
            }
        }
        // ADD_FAILURE records the failure but does not return, so the caller still gets a
        // position, one outside the window.
        ADD_FAILURE() << "no item " << n;
        return ImVec2(-1, -1);
    }
    // Opens Debug, then its "Testing" menu (its third item); returns the latter.
    ImGuiWindow* openTesting() {
        frame(body);
        click(ImVec2(20, 8), body);
        ImGuiWindow* debug = ImGui::FindWindowByName("##Menu_00");
        // ImGui still finds a window by name after it has closed, so `Active` has to be checked as
        // well as the pointer. "##Menu_00" is its name for the menu popup at the first level,
        // "##Menu_01" for the one nested in it.
        if (!debug || !debug->Active) {
            ADD_FAILURE() << "the Debug menu did not open";
            return nullptr;
        }
        // A submenu opens on hover, so no click is made; the mouse rests on the item for a few
        // more frames to let it appear.
        ImGui::GetIO().MousePos = nthItem(debug, 3);
        for (int i = 0; i < 3; ++i) {
            frame(body);
        }
        ImGuiWindow* testing = ImGui::FindWindowByName("##Menu_01");
        return testing && testing->Active ? testing : nullptr;
    }

    InputDebugger debugger{nullptr};
};

TEST_F(DebugMenuTest, TheSimulatedFaultsThatOnlyLog) {
    RecordingSlot log{0};
    const char* expected[] = {"Simulating invalid parameter", "Simulating buffer overflow"};
    // Fake assert, crash, error, invalid parameter, buffer overflow.
    for (int item : {4, 5}) {
        // Clicking an item closes the menus, so each round opens them afresh.
        ImGuiWindow* testing = openTesting();
        ASSERT_NE(testing, nullptr);
        // The click lands in the middle of the item's line. Item 4 lies three full lines with
        // spacing, plus half a text line, below the start of the content.
        ImVec2 at(testing->DC.CursorStartPos.x + 10, testing->DC.CursorStartPos.y +
                                                         (item - 1) * ImGui::GetTextLineHeightWithSpacing() +
                                                         ImGui::GetTextLineHeight() / 2);
        click(at, body);
    }
    std::vector<RecordedEntry> entries = log.recorder.entries();
    // An ASSERT, because the loop below indexes both entries.
    ASSERT_EQ(entries.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(entries[i].message, expected[i]);
        EXPECT_EQ(entries[i].level, int(YL_LOG_INFO));
        EXPECT_EQ(entries[i].file, "(null)") << "no source file";
    }
}

class MemoryArenaTest : public debuguitest::ImGuiFrameTest {
protected:
    void SetUp() override {
        ImGuiFrameTest::SetUp();
        allocTrackerSummary_init(summary);
        debugUI_allocTrackerSummary = &summary;
    }
    void TearDown() override {
        debugUI_allocTrackerSummary = nullptr;
        ImGuiFrameTest::TearDown();
    }

    AllocTrackerSummary summary;
};

// The summary belongs to an arena by base and size. Drawing an arena with the same pair leaves the
// three rows alone; drawing one with another pair zeroes the counts and takes over its base and
// size. Neither arena has a tracker, so the emptying does not depend on a walk.
TEST_F(MemoryArenaTest, WithoutATrackerTheWarningShowsAndAnotherArenaEmptiesTheSummary) {
    summary.arenaBase = 0x1000;
    summary.arenaSize = 0x2000;
    summary.origins.count = 3;
    summary.walked = summary.total = 9;
    YlAllocArena same{"Same", 0x1000, 0x2000, nullptr, nullptr};
    std::string text = windowText([&] { debugUI_memoryArena(same); });
    EXPECT_NE(text.find("Same arena:"), std::string::npos) << text;
    EXPECT_NE(text.find("Memory tracking not available, run with --trackmemory to enable"),
              std::string::npos);
    EXPECT_EQ(text.find("Refresh"), std::string::npos) << "no buttons, no table: " << text;
    EXPECT_EQ(summary.origins.count, 3) << "the same arena keeps its summary";

    YlAllocArena other{"Other", 0x5000, 0x100, nullptr, nullptr};
    windowText([&] { debugUI_memoryArena(other); });
    EXPECT_EQ(summary.origins.count, 0);
    EXPECT_EQ(summary.walked, 0u);
    EXPECT_EQ(summary.total, 0u);
    EXPECT_EQ(summary.arenaBase, 0x5000u);
    EXPECT_EQ(summary.arenaSize, 0x100u);
}

TEST_F(MemoryArenaTest, ATrackedArenaShowsItsTotalsAndHowMuchWasWalked) {
    YlAllocTracker tracker;
    ylAllocator_debugTrackerInit(&tracker, nullptr, 0);
    std::vector<void*> blocks;
    for (uint32_t key = 0; key < 600; ++key) {
        void* block = ylAllocator_debugTrackerAlloc(&tracker, ylMemory_defaultAllocator(), nullptr, 40, 8);
        memcpy(static_cast<uint8_t*>(block) - 8, &key, sizeof(key));
        blocks.push_back(block);
    }
    YlAllocArena arena{"Tracked", 0x7000, 0x100000, nullptr, &tracker};
    // No button is pressed: drawing an arena the summary does not yet belong to is enough to walk
    // it.
    std::string text = windowText([&] { debugUI_memoryArena(arena); });
    EXPECT_NE(text.find("Tracked arena:"), std::string::npos) << text;
    // 600 blocks of 40 bytes, each with its 4-byte trailing guard: 26,400 / 1024 = 25.78 KiB.
    EXPECT_NE(text.find("25.8 KiB in 600 allocations"), std::string::npos) << text;
    // 513 is the number of blocks visited, one more than the 512 rows, since the block that found
    // the table full counts too.
    EXPECT_NE(text.find("Displaying most recent 513 out of 600 allocations"), std::string::npos) << text;
    for (void* block : blocks) {
        ylAllocator_debugTrackerDealloc(&tracker, ylMemory_defaultAllocator(), block);
    }
    ylAllocator_trackerShut(&tracker);
}

TEST_F(DebugMenuTest, TheLocalizationWindowSetsTheDefaultLanguage) {
    // The default language is a global shared with other tests, so its value is saved here and
    // written back by the last line.
    YlUserLanguage saved = l10n_defaultLanguage;
    l10n_defaultLanguage = 0;
    // Hides the fixture's body() so that the bar holds only the localization menu, which then sits
    // where the Debug menu would be, under the same click.
    auto body = [] {
        if (ImGui::BeginMainMenuBar()) {
            l10n_debugMenu();
            ImGui::EndMainMenuBar();
        }
    };
    frame(body);
    click(ImVec2(20, 8), body);
    ImGuiWindow* debug = ImGui::FindWindowByName("##Menu_00");
    ASSERT_TRUE(debug && debug->Active);
    click(
        ImVec2(debug->DC.CursorStartPos.x + 10, debug->DC.CursorStartPos.y + ImGui::GetTextLineHeight() / 2),
        body);
    frame(body);
    ImGuiWindow* window = ImGui::FindWindowByName("Localization");
    ASSERT_TRUE(window && window->Active) << "the item opened the window";
    click(ImVec2(window->DC.CursorStartPos.x + 10, window->DC.CursorStartPos.y + ImGui::GetFrameHeight() / 2),
          body);
    frame(body);
    ImGuiWindow* combo = ImGui::FindWindowByName("##Combo_00");
    ASSERT_TRUE(combo && combo->Active) << "the default language's combo";
    const float line = ImGui::GetTextLineHeightWithSpacing();
    // Two full lines plus 4 pixels down falls inside the third row of the list, which is language
    // 2.
    click(ImVec2(combo->DC.CursorStartPos.x + 10, combo->DC.CursorStartPos.y + 2 * line + 4), body);
    EXPECT_EQ(l10n_defaultLanguage, 2) << "de_DE";
    EXPECT_EQ(languageToBrowse, 0) << "the browsed language is another";
    l10n_defaultLanguage = saved;
}

// A world swapper of one slot running a world of two entities, its resource
// made by hand in the cache; no loader threads.
class SwapperMenuTest : public DebugMenuTest {
protected:
    // The steps depend on each other. The component class is registered first, so that the project
    // reports its size; the world is then initialized with that size, and only then can entities
    // take component 0.
    void SetUp() override {
        DebugMenuTest::SetUp();
        marker.name = StringView("Marker");
        marker.addAttributeWithValues("value", ComponentAttributeType::Int, 1, nullptr, nullptr);
        project.addComponentClass(&marker);
        handle = cache.createResource(AssetID(0x77), k_worldAssetType, sizeof(WorldResource),
                                      alignof(WorldResource));
        // createResource is given only a size and an alignment, so the object itself is
        // constructed in place in the instance's memory.
        auto* resource = new (cache.implGetResourceInstance(handle, nullptr)) WorldResource();
        uint16_t sizes[1];
        project.getComponentSizes(sizes);
        resource->world.initialize(sizes, 1, 4, nullptr);
        for (const char* name : {"first", "second"}) {
            Entity e = resource->world.createEntity(name);
            resource->world.addComponentToEntity(e, 0, true);
            resource->world.activateEntity(e);
        }
        swapper.cache = &cache;
        swapper.slotCount = 1;
        swapper.slots[0].state = WorldSlotState::Running;
        swapper.slots[0].runningWorld = handle;
        // Starting from empty parts leaves every service but these three unset.
        debugUI_engineParts = EngineParts{};
        debugUI_engineParts.worldSwapper = &swapper;
        debugUI_engineParts.gameProject = &project;
        debugUI_engineParts.resourceCache = &cache;
    }
    // Undoes SetUp from the outside in: the window flags and the engine parts are globals and are
    // reset first, the slot drops its handle before the resource is destroyed, and the component
    // class leaves the project last.
    void TearDown() override {
        showWorld = false;
        isResourcesShown = false;
        debugUI_engineParts = EngineParts{};
        swapper.slots[0].runningWorld = ResourceHandle{};
        if (cache.hasResource(handle)) {
            cache.destroyResources(&handle, 1);
        }
        project.removeComponentClass(&marker);
        DebugMenuTest::TearDown();
    }

    // Members are destroyed in reverse order, so the swapper goes before the cache it points at,
    // and the component class outlives the project it was added to.
    ComponentClass marker;
    GameProject project;
    ResourceCache cache{nullptr, nullptr, nullptr};
    WorldSwapper swapper{nullptr, nullptr};
    ResourceHandle handle;
};

TEST_F(SwapperMenuTest, TheRunningWorldOfASlotShowsInTheWorldWindow) {
    frame(body);
    EXPECT_EQ(ImGui::FindWindowByName("World"), nullptr) << "closed at first";
    showWorld = true;
    frame(body);
    frame(body);
    ImGuiWindow* world = ImGui::FindWindowByName("World");
    ASSERT_TRUE(world && world->Active);
    // showWorld stays true, so it is the missing project alone that closes the window. ImGui keeps
    // the window object, which is why the pointer can still be read afterwards.
    debugUI_engineParts.gameProject = nullptr;
    frame(body);
    EXPECT_FALSE(world->Active) << "no game project, no World window";
}

TEST_F(SwapperMenuTest, AStaleWorldHandleIsFatal) {
    showWorld = true;
    // The index is right but the generation is one too high, so the handle names a resource that
    // slot does not hold. EXPECT_DEATH draws the frame in a child process; the fixture's own
    // `handle` stays valid for TearDown.
    swapper.slots[0].runningWorld = ResourceHandle::make(handle.generation() + 1, handle.index());
    EXPECT_DEATH(frame(body), "Invalid handle");
}

int64_t s_fakeTicks = 0;

int64_t fakeTicks() {
    return s_fakeTicks;
}

class ProfilerWindowTest : public debuguitest::ImGuiFrameTest {};

TEST_F(ProfilerWindowTest, FiguresChangeAtMostOncePerSecond) {
    time_setTickClock(fakeTicks);
    const int64_t second = ylTime_clockFrequency();
    GraphicsProfiler profiler;
    profiler.current = 0; // the completed frame is profiles[1]
    // Sets the clock and the completed frame's draw count, draws the window, and returns just its
    // "Draw calls: " line, or an empty string when there is none.
    auto shown = [&](int64_t at, uint32_t draws) {
        s_fakeTicks = at;
        profiler.profiles[1].numDraws = draws;
        std::string text = windowText([&] { debugUI_graphicsProfiler(profiler); });
        size_t from = text.find("Draw calls: ");
        return from == std::string::npos ? std::string() : text.substr(from, text.find('\n', from) - from);
    };
    // Far enough above zero that the step five seconds back still gives a positive time.
    const int64_t base = 1000 * second;
    EXPECT_EQ(shown(base, 3), "Draw calls: 3");
    EXPECT_EQ(shown(base + second * 9 / 10, 9), "Draw calls: 3") << "0.9 s later";
    EXPECT_EQ(shown(base + second * 11 / 10, 9), "Draw calls: 9") << "1.1 s later";
    // The last refresh was at 1.1 s, so the age is now -6.1 s and the 12 draws are not taken up.
    EXPECT_EQ(shown(base - 5 * second, 12), "Draw calls: 9") << "the clock ran backwards";
    // Takes the fake clock out again, as the setting would outlast this test.
    time_setTickClock(nullptr);
}

} // namespace
