// The game's application object: the world swapper with its three slots and
// six schedulers, the input service, the app events and flow, the progress
// with its cloud save, and its own resource cache. One instance; main thread
// only.
#pragma once

#include <cstdint>

#include "input/input_dispatcher.h"
#include "pimoandgrak/gui/input_service.h"
#include "pimoandgrak/program/app_flow.h"
#include "pimoandgrak/program/savegame.h"
#include "world/soak_test_system.h"
#include "world/world_swapper.h"
#include "yl_assets/resource_cache.h"
#include "yl_core/event_queue.h"
#include "yl_graphics/display.h"
#include "yl_shell/cloud_save.h"
#include "yl_shell/entry.h"

namespace pimoandgrak {

class GUIEventHandlingSystem;
class PimoAndGrakEntry;
class RenderSystem;

// What the application state means to nobody but itself.
enum AppState : int32_t { AppState_Start = 0, AppState_Loaded = 2, AppState_Loading = 3 };

constexpr int k_schedulerCount = 6;
constexpr int k_slotCount = 3;

class PimoandgrakApp {
public:
    explicit PimoandgrakApp(const yorla::EngineParts& parts);
    ~PimoandgrakApp();
    PimoandgrakApp(const PimoandgrakApp&) = delete;
    PimoandgrakApp& operator=(const PimoandgrakApp&) = delete;

    // Builds everything once: swapper and script, display, debug UI, input,
    // systems, the start level. Returns true.
    bool initialize(const PimoAndGrakEntry& entry);
    // One frame at `totalTime` host ticks.
    void doFrame(long long totalTime);
    // Consumes the frame's app events; the stored progress taken relabels
    // the start buttons of the worlds held.
    void processAppEvents();
    // Takes everything down, the last save first. The save's closing lines
    // go to `closing` (when given) for the program to log as its last; they
    // are logged at once without it, and where the run ends without the
    // rest of its end.
    void shutdown(yorla::CloudSaveClosing* closing = nullptr);

    void requestQuit() { quit = true; }
    // Three frames at 16,666-tick steps.
    void warmUp();
    void changeState(AppState next) { state = next; }
    // Starts loading the world into the slot.
    void loadLevel(int worldIndex, PimoAndGrakWorldSlot slot);

    int64_t previousFrameTime = 0;
    int64_t totalTime = 0;
    yorla::EngineParts parts;
    yorla::EventQueue events;
    InputService input;
    AppFlowStateMachine flow;
    yorla::WorldSwapper swapper;
    RenderSystem* renderSystems[k_schedulerCount] = {};
    GUIEventHandlingSystem* guiSystems[k_schedulerCount] = {};
    yorla::ResourceCache cache;
    AppLoadingCallback loadingCallback;
    bool quit = false;
    yorla::CloudSave cloudSave;
    SavegamePOD progress;
    // This run has won a level: a store read late keeps this run's level to continue.
    bool levelWon = false;
    bool displayActive = false;
    // Frames handed to the device to present; the window's going out of
    // sight and coming back are logged with it.
    int64_t framesPresented = 0;
    bool windowInSight = true;
    AppState state = AppState_Start;
    bool testMode = false;

private:
    // Step 7 of the frame: runs each slot's world; returns the render system to draw with.
    RenderSystem* processWorlds(long long totalTime);

    char m_saveName[96];
};

// Delivers input reset 13 to the dispatcher on resize and focus loss.
class AppDisplayListener final : public yorla::DisplayListener {
public:
    void handleDisplayEvent(const yorla::DisplayEvent& event) override;
    // Does nothing.
    void listenerUnregistered() override;

    yorla::InputDispatcher* dispatcher = nullptr;
};

// With Development enabled: N finishes the level, F1 toggles the post effect,
// F2 and F3 change its strength by 0.01.
class DebugInputHandler final : public yorla::InputHandler {
public:
    bool onInput(const yorla::InputEvent& event, const yorla::InputDispatcher& dispatcher) override;

    PimoandgrakApp* app = nullptr;
    yorla::EventQueue* events = nullptr;
};

// The soak test's requests: a level to load, the end of the test.
class PimoAndGrakSoakTestEventHandler final : public yorla::SoakTestEventHandler {
public:
    void onLoadLevel(int level) override;
    void onQuit() override;

    AppFlowStateMachine* flow = nullptr;
    yorla::EventQueue* events = nullptr;
    int32_t total = k_levelCount;
    int32_t levels = 0; // N of the run
};

extern AppDisplayListener s_displayListener;
extern DebugInputHandler s_debugInputHandler;
extern PimoAndGrakSoakTestEventHandler s_soakTestEventHandler;
extern char windowTitle[55];

// The machine name cut at a character boundary to fit 48 bytes with its NUL.
void app_cpuText(const char* machine, char (&out)[48]);

// The runtime's asset-path look-up while the application runs: the path of
// the id in the manifest of the asset cache, or "<not in the manifest>".
// Installed by initialize, removed by shutdown; any thread.
const char* assetPathLookupCallback(uint64_t assetId);
// The start level's world index and whether it becomes the current level;
// an unknown name is logged ("Unknown start level '%s'") and gives world 80.
int app_startLevel(const yorla::WorldSwapper& swapper, const char* name);

} // namespace pimoandgrak
