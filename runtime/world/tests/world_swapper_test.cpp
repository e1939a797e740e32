// The world swapper without loading threads: the level script, slot names and
// scheduler indices, asset look-ups, slot states and the debug views.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdio>
#include <string>

#include "fatal_capture.h"
#include "swapper_fixture.h"
#include "world/world_swapper.h"
#include "yl_runtime/yl_crash.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_str.h"

using namespace yorla;

namespace {

// Views the AssetID array as raw 64-bit ids, which relies on an AssetID being exactly one uint64_t
// in size and layout. The result is a copy, so it stays valid when a later load grows the script.
std::vector<uint64_t> scriptOf(const WorldSwapper& swapper) {
    return std::vector<uint64_t>(reinterpret_cast<const uint64_t*>(swapper.script.begin()),
                                 reinterpret_cast<const uint64_t*>(swapper.script.end()));
}

// The script is loaded first by path and then by asset id. The second load appends to the first,
// so the expected list is the world ids twice over.
TEST(LevelScriptTest, ReadsAndAppendsTheWorldIds) {
    SwapperDepot depot;
    WorldSwapper swapper(depot.manifest, depot.depot);
    swapper.loadScript(k_scriptPath);
    EXPECT_EQ(scriptOf(swapper), worldIds());
    swapper.loadScript(AssetID(idOf(k_scriptPath)));
    std::vector<uint64_t> twice = worldIds();
    twice.insert(twice.end(), twice.begin(), twice.end());
    EXPECT_EQ(scriptOf(swapper), twice);
}

// Damaged scripts are data errors, met in the script's file scope; a world
// the manifest does not list as one would only be met when its level loads.
TEST(LevelScriptTest, BadScriptsAreDataErrors) {
    // `bytes` is the raw script asset and `message` the fatal text that loading it must give.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // The second argument of scriptBytes is the count written to the script, whatever number of
    // ids follows. A count of 2 with one id therefore makes a list that ends early, and the two
    // bytes of the last case are too short to hold a count.
    const Case cases[] = {
        {"count 0", scriptBytes({}, 0), "No worlds in script"},
        {"id 0", scriptBytes({idOf(k_worldPaths[0]), 0}, 2), "Invalid world in script"},
        {"an id not listed", scriptBytes({idOf(k_worldPaths[0]), idOf("levels/none.world")}, 2),
         "Invalid world in script"},
        {"an asset not a world", scriptBytes({idOf(k_worldPaths[0]), idOf(k_scriptPath)}, 2),
         "Invalid world in script"},
        {"truncated list", scriptBytes({idOf(k_worldPaths[0])}, 2), "Read error"},
        // Refused before room is reserved for it (32 GiB).
        {"count past the bytes", scriptBytes({idOf(k_worldPaths[0])}, 0xFFFFFFFFu), "Read error"},
        {"no count", {1, 0}, "Read error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script's bytes are fixed when the depot is built, so each case needs a depot and a
        // swapper of its own.
        SwapperDepot depot(c.bytes);
        WorldSwapper swapper(depot.manifest, depot.depot);
        // The statement runs in a child process, so the handler installed in it does not outlast
        // the case.
        EXPECT_DEATH(
            {
                quietFatalReports();
                ylErr_setFatalHandler([](const char* message, const char*, int32_t) {
                    // Message, error kind and file scope go out on one line, so a single pattern
                    // checks all three. A missing scope is printed as text because a null must not
                    // reach %s.
                    const char* scope = ylDbg_fileScope();
                    fprintf(stderr, "FATAL[%s]%s in %s\n", message, ylErr_isDataError() ? " data error" : "",
                            scope ? scope : "no file");
                    return 0;
                });
                swapper.loadScript(k_scriptPath);
            },
            "FATAL\\[" + std::string(c.message) + "\\] data error in " + k_scriptPath + "\n");
    }
}

// The root asset is only a hint in the message. It is changed through the depot after the swapper
// was built, and the same swapper reports the new value, with the id turned back into its path.
TEST(LevelScriptTest, AMissingPathNamesTheRootAsset) {
    SwapperDepot depot;
    WorldSwapper swapper(depot.manifest, depot.depot);
    EXPECT_DATA_ERROR(swapper.loadScript("levels/none.script"),
                      "Couldn't open script levels/none.script. Root asset is not set");
    depot.blobDepot->manifest.rootAsset = idOf(k_worldPaths[1]);
    EXPECT_DATA_ERROR(swapper.loadScript("levels/none.script"),
                      "Couldn't open script levels/none.script. Root asset is levels/cave.world");
}

TEST(WorldSlotStateTest, NamesAndTheFatalAssertion) {
    const char* names[] = {"Empty", "Paused", "Stopped", "Running", "Inbetween"};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_STREQ(enumToString(WorldSlotState(i)), names[i]);
    }
    // The five names cover values 0 to 4, so 5 is the first value without one.
    EXPECT_FATAL(enumToString(WorldSlotState(5)), "<empty message>");
    WorldSwapper::Slot slot;
    // A slot in this state refuses to unload, whatever it holds; the assertion carries no text of
    // its own.
    slot.state = WorldSlotState::Inbetween;
    SwapperDepot depot;
    EXPECT_FATAL(slot.unload(*depot.cache), "<empty message>");
}

// A swapper with slots but no loading threads: worlds are installed by hand.
class SwapperSlotsTest : public testing::Test {
protected:
    // Does by hand what the tests need of initialize: the script, three named slots without
    // allocators, and the cache. No thread is started, so states and indices change only when a
    // test sets them.
    void SetUp() override {
        swapper.loadScript(k_scriptPath);
        for (int i = 0; i < 3; ++i) {
            swapper.slots[i].allocators[0] = swapper.slots[i].allocators[1] = nullptr;
            ylStr_format(swapper.slots[i].name, 32, "#%d", i);
        }
        swapper.slotCount = 3;
        swapper.cache = depot.cache.get();
    }

    // Declared before the swapper, whose initializer reads it. It is also destroyed after it, so
    // the manifest and the borrowed cache outlive their user.
    SwapperDepot depot;
    WorldSwapper swapper{depot.manifest, depot.depot};
};

// A scheduler index is scheduler * slotCount + slot. With three slots, index 4 is scheduler 1 of
// slot 1 (1 * 3 + 1) and index 2 is scheduler 0 of slot 2. A slot without an active scheduler
// gives -1.
TEST_F(SwapperSlotsTest, SchedulerIndices) {
    EXPECT_EQ(swapper.numSchedulers(), 6);
    EXPECT_EQ(swapper.numWorlds(), 6);
    EXPECT_EQ(swapper.getScheduler(1), &swapper.slots[1].schedulers[0]);
    EXPECT_EQ(swapper.getScheduler(4), &swapper.slots[1].schedulers[1]);
    EXPECT_EQ(swapper.getActiveSchedulerIndex(1), -1);
    swapper.slots[1].activeScheduler = 1;
    EXPECT_EQ(swapper.getActiveSchedulerIndex(1), 4);
    swapper.slots[2].activeScheduler = 0;
    EXPECT_EQ(swapper.getActiveSchedulerIndex(2), 2);
    // Activity goes by the slot's state alone: slot 1 has an active scheduler by now but is still
    // Empty, so it does not count.
    swapper.slots[0].state = WorldSlotState::Inbetween;
    EXPECT_TRUE(swapper.isSlotActive(0));
    EXPECT_FALSE(swapper.isSlotActive(1));
}

TEST_F(SwapperSlotsTest, OutOfRangeArgumentsAreFatal) {
    // Three slots with two schedulers each give indices 0 to 5, so 6 is the first one out of
    // range.
    EXPECT_FATAL(swapper.getScheduler(6), "Invalid scheduler index 6");
    EXPECT_FATAL(swapper.getScheduler(-1), "Invalid scheduler index -1");
    EXPECT_FATAL(swapper.setAllocator(8, nullptr), "Invalid scheduler index 8");
    EXPECT_FATAL(swapper.pauseSlot(3), "Invalid world slot 3");
    EXPECT_FATAL(swapper.getActiveSchedulerIndex(-1), "Invalid world slot -1");
    // The script lists three worlds, so 3 is one past its last index.
    EXPECT_FATAL(swapper.startLoadStage(3, 0), "Invalid script index 3");
    // The slot limit is checked on a swapper that has not been set up, since the fixture's was
    // filled in by hand.
    WorldSwapper fresh(depot.manifest, depot.depot);
    EXPECT_FATAL(fresh.initialize(5, depot.cache.get(), nullptr, nullptr), "Too many world slots \\(5\\)");
}

// An exact path wins; otherwise the pattern must occur in exactly one of the script's world paths.
// No match and several matches both give -1, so a caller can't tell them apart.
TEST_F(SwapperSlotsTest, AssetIndexByPathOrUniqueSubstring) {
    struct Case {
        const char* pattern;
        int index;
    };
    const Case cases[] = {
        {"levels/cave.world", 1},   // exact
        {"night", 2},               // in one world path only
        {"forest", -1},             // in two
        {"levels/", -1},            // in all three
        {"desert", -1},             // in none
        {"palette", -1},            // not a world
    };
    for (const Case& c : cases) {
        EXPECT_EQ(swapper.getAssetIndex(c.pattern), c.index) << c.pattern;
    }
}

TEST_F(SwapperSlotsTest, CurrentAssetPathFollowsTheScriptIndex) {
    EXPECT_EQ(swapper.currentAssetPath(0), nullptr);
    swapper.scriptIndices[0] = 2;
    EXPECT_STREQ(swapper.currentAssetPath(0), k_worldPaths[2]);
}

TEST_F(SwapperSlotsTest, OverlayAndMenuShowTheLevel) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(800, 600);
    // Without a file name ImGui neither reads nor writes its settings, so no run affects the next.
    io.IniFilename = nullptr;
    std::string text;
    io.ClipboardUserData = &text;
    // ImGui passes ClipboardUserData back as `user`, so the logged text lands in the local string.
    io.SetClipboardTextFn = [](void* user, const char* t) { *static_cast<std::string*>(user) = t; };
    unsigned char* pixels;
    int width, height;
    // The call is made for its side effect: it builds the font atlas, which NewFrame needs and no
    // back end provides here.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    // Draws one frame with `body` inside a window and returns the text it showed.
    auto draw = [&](auto body) {
        text.clear();
        ImGui::NewFrame();
        ImGui::Begin("Overlay");
        ImGui::LogToClipboard();
        body();
        // Hands the collected text to the clipboard callback, so it must come before `text` is
        // returned.
        ImGui::LogFinish();
        ImGui::End();
        ImGui::Render();
        return text;
    };
    // The log puts one space between the two items of a line.
    EXPECT_NE(draw([&] { swapper.showInfoOverlay(); }).find("Level:  <empty>"), std::string::npos);
    // The overlay shows the file name without its directory.
    swapper.scriptIndices[0] = 1;
    EXPECT_NE(draw([&] { swapper.showInfoOverlay(); }).find("Level:  cave.world"), std::string::npos);
    // The world shown is the last slot's that runs (the menu over the logo
    // slot 0 still names), not slot 0's.
    swapper.scriptIndices[1] = 2;
    swapper.slots[1].state = WorldSlotState::Running;
    EXPECT_NE(draw([&] { swapper.showInfoOverlay(); }).find("Level:  forest_night.world"), std::string::npos);
    swapper.slots[1].state = WorldSlotState::Paused;
    EXPECT_NE(draw([&] { swapper.showInfoOverlay(); }).find("Level:  cave.world"), std::string::npos);
    // Slot 1 goes back to its unused state before the menu is drawn.
    swapper.slots[1].state = WorldSlotState::Empty;
    swapper.scriptIndices[1] = -1;
    // Without a manifest an id has no path, so the overlay falls back to the id in hexadecimal,
    // right-aligned in 16 columns: ten spaces and the six digits of abcdef.
    WorldSwapper bare(nullptr, depot.depot);
    bare.script.push_back(AssetID(0xabcdef));
    bare.slotCount = 1;
    bare.scriptIndices[0] = 0;
    EXPECT_NE(draw([&] { bare.showInfoOverlay(); }).find("Level:  " + std::string(10, ' ') + "abcdef"), std::string::npos);
    // The menu's text is not compared; this only has to draw without a failure.
    draw([&] {
        if (ImGui::BeginMainMenuBar()) {
            swapper.debugMenu();
            ImGui::EndMainMenuBar();
        }
    });
    std::string slot = draw([&] { swapper.slots[0].debugUI(*depot.cache); });
    EXPECT_NE(slot.find("Slot #0"), std::string::npos) << slot;
    EXPECT_NE(slot.find("State: Empty"), std::string::npos) << slot;
    ImGui::DestroyContext(context);
}

} // namespace
