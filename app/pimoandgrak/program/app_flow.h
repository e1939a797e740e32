// The app flow: which world of the level script is loaded, shown, paused or
// dropped, moved by the app events the systems post during a frame. The
// entry actions act on the world slots through AppFlowSlots so that the flow
// does not depend on how the slots are kept. Main thread only.
#pragma once

#include <cstdint>

#include "pimoandgrak/program/app_event_types.h"
#include "world/world_swapper.h"
#include "yl_assets/asset_loader.h"

namespace yorla {
class EventQueue;
}

namespace pimoandgrak {

struct SavegamePOD;

enum AppFlowState : int32_t {
    AppFlow_Launched = 0,
    AppFlow_Loading = 1,
    AppFlow_Logo = 2,
    AppFlow_MainMenu = 3,
    AppFlow_Movie = 4,
    AppFlow_Outro = 5,
    AppFlow_QuitScreen = 6,
    AppFlow_Game = 7,
    AppFlow_LoadingScreen = 8,
};

// Slot 0 holds levels and cut-scenes, slot 1 menus, slot 2 loading screens.
enum PimoAndGrakWorldSlot : int32_t {
    WorldSlot_Level = 0,
    WorldSlot_Menu = 1,
    WorldSlot_LoadingScreen = 2,
};

// Fixed world indices of the level script.
constexpr int k_levelCount = 80;
constexpr int k_logoWorld = 80;
constexpr int k_introWorld = 81;
constexpr int k_finalCutsceneWorld = 82;
constexpr int k_midGameCutsceneWorld = 83;
constexpr int k_endScreenWorld = 84;
constexpr int k_quitScreenWorld = 85;
constexpr int k_firstMenuWorld = 86;
constexpr int k_lastMenuWorld = 90;
constexpr int k_firstChapterWorld = 91;
constexpr int k_lastChapterWorld = 94;

// "Launched" ... "LoadingScreen"; "<Invalid AppFlowState>" otherwise.
const char* enumToString(AppFlowState state);
// "LevelFinished" ... "SavegameLoaded", "Invalid" for -1; "<Invalid AppEventType>" otherwise.
const char* enumToString(AppEventType type);

// The world that follows a finished one; the second argument is not used.
int pimoAndGrak_getNextLevelIndex(int worldIndex, int unused);
// The chapter loading screen of a level index: 94 below 20, 93, 92, 91 below 80, else 94.
int appFlow_chapterLoadingWorld(int levelIndex);
// 1 for menu worlds, 2 for chapter loading screens, else 0.
PimoAndGrakWorldSlot appFlow_loadingSlot(int worldIndex);

struct AppFlowStateMachine {
    AppFlowState state = AppFlow_Launched;
    AppFlowState previous = AppFlow_Launched;
    int32_t changed = 0;
    int32_t levelToLoad = -1;  // world index
    int32_t currentLevel = -1; // world index
    int32_t worldCount = 0;    // worlds of the level script

    // previous := state, state := next, changed := 1; nothing when already there.
    void setState(AppFlowState next);
    void goToLoading() { setState(AppFlow_Loading); }
    // Advances the flow when the running world is done. Fatal in Launched
    // and outside the known states.
    void levelFinished();
};

static_assert(sizeof(AppFlowStateMachine) == 24);

// What the entry actions do to the world slots.
class AppFlowSlots {
public:
    virtual ~AppFlowSlots() = default;
    virtual void startLoadStage(int worldIndex, int slot) = 0;
    virtual void pauseSlot(int slot) = 0;
    virtual void transitionSlot(int slot) = 0; // paused or stopped -> running
    virtual void stopSlot(int slot) = 0;
    virtual void unloadSlot(int slot) = 0;
    virtual yorla::WorldSlotState slotState(int slot) const = 0;
    // Whether the world last loaded into the slot is the script's world
    // (compared by asset id); true when the script is empty.
    virtual bool slotLastLoaded(int slot, int worldIndex) const = 0;
};

// When the flow changed: clears the flag, logs "App flow: %s -> %s" and runs
// the new state's entry action. A Loading action sets appState to 3; it
// refuses a levelToLoad outside the script ("No world %d in the level script").
void appFlow_update(AppFlowStateMachine& flow, AppFlowSlots& slots, int32_t& appState);

// The level played is won, at the moment the board knows it (before the win
// animation): its number becomes the highest won and the next level the one
// to continue from, setting saveRequested when either changed. Nothing
// outside a level of the Game state. True when a level was won.
bool appFlow_levelWon(const AppFlowStateMachine& flow, SavegamePOD& progress, bool& saveRequested);

// What the events of a frame did beyond the flow and the progress.
struct AppEventsOutcome {
    bool levelWon = false;     // a level played was won (LevelFinished in the Game state)
    bool progressRead = false; // the stored progress was taken (SavegameLoaded with success)
};

// Consumes every event of the queue: logs "Event: %s", updates the progress
// (setting saveRequested when it changed) and moves the flow; Quit sets quit.
AppEventsOutcome appFlow_processEvents(yorla::EventQueue& events, AppFlowStateMachine& flow, SavegamePOD& progress,
                                       bool& saveRequested, bool& quit);

// The world swapper's loading callback: answers yes to every question and
// posts LoadingComplete with the slot of the running load. A full queue is
// grown once (by its capacity, at least 16 bytes); a second failure is fatal.
class AppLoadingCallback final : public yorla::LoadingCallback {
public:
    explicit AppLoadingCallback(yorla::EventQueue& events) : events(&events) {}

    bool shouldLoad(yorla::AssetID id, uint64_t type) override;
    bool shouldLoadChildren(yorla::AssetID id, uint64_t type) override;
    void onLoaded(yorla::ResourceHandle handle, yorla::AssetID id, uint64_t type) override;
    void onProgress(const LoadingProgress& progress) override;
    void onComplete() override;

    yorla::EventQueue* events;
    int32_t slot = 0;
};

// The flow's view of a world swapper; a load also names its slot to the
// loading callback.
class WorldSwapperFlowSlots final : public AppFlowSlots {
public:
    WorldSwapperFlowSlots(yorla::WorldSwapper& swapper, AppLoadingCallback& callback)
        : m_swapper(swapper), m_callback(callback) {}

    void startLoadStage(int worldIndex, int slot) override;
    void pauseSlot(int slot) override { m_swapper.pauseSlot(slot); }
    void transitionSlot(int slot) override { m_swapper.transitionSlot(slot); }
    void stopSlot(int slot) override { m_swapper.stopSlot(slot); }
    void unloadSlot(int slot) override { m_swapper.unloadSlot(slot); }
    yorla::WorldSlotState slotState(int slot) const override { return m_swapper.slots[slot].state; }
    bool slotLastLoaded(int slot, int worldIndex) const override;

private:
    yorla::WorldSwapper& m_swapper;
    AppLoadingCallback& m_callback;
};

} // namespace pimoandgrak
