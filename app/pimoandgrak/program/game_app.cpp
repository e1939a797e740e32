// The application object: its start-up, its frame and its shut-down.
#include "pimoandgrak/program/game_app.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <imgui.h>

#include "debugui/debug_menus.h"
#include "debugui/debug_ui.h"
#include "debugui/imgui_context.h"
#include "input/input_debugger.h"
#include "input/shell_event_queue.h"
#include "pimoandgrak/drawing/render_system.h"
#include "pimoandgrak/gui/gui_event_handling_system.h"
#include "pimoandgrak/program/game_entry.h"
#include "pimoandgrak/program/game_system_set.h"
#include "pimoandgrak/program/settings_types.h"
#include "yl_assets/manifest.h"
#include "yl_graphics/display_window.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_metal/metalbackend.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_system.h"
#include "yl_runtime/yl_thread.h"
#include "yl_runtime/yl_time.h"
#include "yl_runtime/yl_crash.h"
#include "yl_shell/platform.h"
#include "yl_shell/program_entry.h"
#include "yl_shell/remote_storage.h"
#include "yl_shell/remote_storage_cache.h"
#include "yl_shell/storage_fault.h"
#include "yl_shell/yl_icloud.h"

namespace pimoandgrak {

AppDisplayListener s_displayListener;
DebugInputHandler s_debugInputHandler;
PimoAndGrakSoakTestEventHandler s_soakTestEventHandler;
char windowTitle[55] = "Tumbleroot";

namespace {

// The manifest the runtime's asset-path look-up answers from; read-only once
// loaded, so loader threads may look up while the main thread runs.
const yorla::Manifest* s_manifest = nullptr;

constexpr int k_buildNumber = 1;
constexpr uint32_t k_firstEventCapacity = 64;
constexpr int32_t k_inactiveSleepMillis = 50;
constexpr uint32_t k_keyN = 110;
constexpr uint32_t k_keyF1 = 282;
constexpr uint32_t k_keyF2 = 283;
constexpr uint32_t k_keyF3 = 284;


// A store in a folder the player cannot write (another user's) still gives
// the progress; the player is told once, when it has been read, that it will
// not be kept, and the failed writes that follow are only logged.
void warnWhenProgressIsNotSaved(yorla::CloudSave& cloudSave) {
    // A store that could not be read is told so by the look-up, and is
    // saved to once it can be read and written.
    if (cloudSave.storeUnread()) {
        return;
    }
    yorla::DynString why = yorla::ylICloud_readOnlyReason();
    // Each look-up tried again ends here too, and the writes that fail for
    // the same cause: told once.
    if (why.length == 0 || !cloudSave.tellOnce(yorla::CloudSave::News_Unsaved, yorla::StorageCause_ReadOnly)) {
        return;
    }
    // Whole: the reason names the data folder or its lock file. Taken down
    // should the folder be allowed and a save pass after all.
    const std::string message = std::string("Your progress will not be saved (") + why.data + ").";
    cloudSave.withdrawOnceSaved(yorla::platform_showWarning(message.c_str()));
}

bool isMenuOrChapterWorld(int world) {
    return world >= k_firstMenuWorld && world <= k_lastChapterWorld;
}

// The length of the longest prefix of at most `room` bytes that ends on a
// UTF-8 character boundary.
size_t utf8Prefix(const char* text, size_t length, size_t room) {
    if (length <= room) {
        return length;
    }
    size_t cut = room;
    while (cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return cut;
}

void logInfo(const char* text) {
    ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "%s", text);
}

void simulateErrors() {
    const DevelopmentSettings& d = g_developmentSettings;
    if (d.simulateAssert || d.simulateBufferOverflow || d.simulateCrash || d.simulateError ||
        d.simulateInvalidParameter) {
        yorla::platform_showWarning("About to simulate errors, you can attach a debugger now if you like.");
    }
    if (d.simulateCrash) {
        ylDbg_crashWithNullDeref();
    }
    if (d.simulateError) {
        ylDbg_crashWithFatalError();
    }
    if (d.simulateInvalidParameter) {
        logInfo("Simulating invalid parameter");
    }
    if (d.simulateBufferOverflow) {
        logInfo("Simulating buffer overflow");
    }
}

// The debug UI's info overlay over the frame drawn. ImGui learns the size
// from the window's resize events; until one came, the display's is used.
void drawInfoOverlay(const yorla::Display& display) {
    if (!ImGui::GetCurrentContext() || display.width() <= 0 || display.height() <= 0) {
        return;
    }
    ImGuiIO& io = ImGui::GetIO();
    if (!(io.DisplaySize.x > 0.0f && io.DisplaySize.y > 0.0f)) {
        io.DisplaySize = ImVec2(float(display.width()), float(display.height()));
    }
    yorla::imgui_frame(display.window);
    yorla::debugUI_infoOverlay(nullptr);
    yorla::imgui_render(display.window);
}

void formatWindowTitle() {
    char text[128];
    int length = snprintf(text, sizeof(text), "Tumbleroot %s #%d", "", k_buildNumber);
    size_t kept = utf8Prefix(text, size_t(length), sizeof(windowTitle) - 1);
    memcpy(windowTitle, text, kept);
    windowTitle[kept] = 0;
}

} // namespace

void app_cpuText(const char* machine, char (&out)[48]) {
    size_t kept = utf8Prefix(machine, strlen(machine), sizeof(out) - 1);
    memcpy(out, machine, kept);
    out[kept] = 0;
}

int app_startLevel(const yorla::WorldSwapper& swapper, const char* name) {
    int index = swapper.getAssetIndex(name);
    if (index < 0) {
        // The level script would be read at -1: start with the logo instead.
        ylLog_formatTrace(0, YL_LOG_ERROR, __FILE__, __LINE__, "Unknown start level '%s'", name);
        return k_logoWorld;
    }
    return index;
}

PimoandgrakApp::PimoandgrakApp(const yorla::EngineParts& engineParts)
    : parts(engineParts), events(k_firstEventCapacity, ylMemory_defaultAllocator()),
      input(ylMemory_defaultAllocator()),
      swapper(engineParts.manifest, engineParts.assetCache ? engineParts.assetCache->depot : nullptr),
      cache(engineParts.manifest, engineParts.assetCache ? &engineParts.assetCache->registry : nullptr,
            ylMemory_defaultAllocator()),
      loadingCallback(events) {
    snprintf(m_saveName, sizeof(m_saveName), "%s.levelprogress", g_productSettings.applicationIdentifier);
    cloudSave.fileName = m_saveName;
    cloudSave.savegameSize = sizeof(SavegamePOD);
    clearSavegame(progress);
    parts.inputDispatcher = &input.dispatcher;
    parts.appResourceCache = &cache;
    parts.worldSwapper = &swapper;
}

PimoandgrakApp::~PimoandgrakApp() = default;

bool PimoandgrakApp::initialize(const PimoAndGrakEntry& entry) {
    ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "Build %i", k_buildNumber);

    struct utsname name{};
    char cpu[48] = "";
    if (uname(&name) == 0) {
        app_cpuText(name.machine, cpu);
    }
    YlOSInfo os{};
    ylMachine_detectOS(&os);
    ylMachine_logSystemInfo(cpu, &os);

    testMode = g_testSettings.test;
    s_manifest = entry.assetCache.manifest;
    ylErr_setAssetPathLookupCallback(assetPathLookupCallback);
    yorla::platform_selectGameLanguage(g_gameSettings.language);

    swapper.loadingCallback = &loadingCallback;
    swapper.initialize(k_slotCount, &cache, parts.graphics, ylMemory_defaultAllocator());
    const yorla::Manifest* manifest = entry.assetCache.manifest;
    if (manifest && manifest->entries.count() > 0) {
        swapper.loadScript(yorla::AssetID(manifest->entries[0].id));
    }

    initDisplay(*parts.display);
    simulateErrors();
    if (g_gameSettings.checkRequirements) {
        GameSettings::setCheckRequirements(false);
        logGPURequirements(*parts.display);
    }

    parts.inputDispatcher = &input.dispatcher;
    initDebugUI(parts);
    input.openInputService(testMode);
    if (g_developmentSettings.enabled) {
        s_debugInputHandler.app = this;
        s_debugInputHandler.events = &events;
        input.dispatcher.addInputHandler(&s_debugInputHandler);
    }
    s_displayListener.dispatcher = &input.dispatcher;
    parts.display->addDisplayListener(&s_displayListener);
    formatWindowTitle();

    gameSystemSet_build(*this);

    if (g_developmentSettings.enabled && g_developmentSettings.unlockLevels > progress.highest) {
        progress.highest = g_developmentSettings.unlockLevels;
    }
    input.initDebugUI();

    flow.worldCount = int32_t(swapper.script.count());
    if (testMode && s_soakTestEventHandler.levels == 0) {
        // A soak test with no level to play ends the run at its first frame,
        // with nothing loaded.
        s_soakTestEventHandler.onQuit();
        return true;
    }
    if (testMode) {
        flow.levelToLoad = 0;
        flow.currentLevel = 0;
    } else {
        flow.levelToLoad = app_startLevel(swapper, g_developmentSettings.startLevel);
        if (!isMenuOrChapterWorld(flow.levelToLoad)) {
            flow.currentLevel = flow.levelToLoad;
        }
    }
    flow.goToLoading();
    return true;
}

void PimoandgrakApp::doFrame(long long frameTime) {
    yorla::Display& display = *parts.display;
    yorla::DisplayWindow* window = display.window;
    // A window that cannot be seen is an app in the background: it sleeps, draws nothing and is silent.
    displayActive = display.hasFocus() && !(window && window->state() == yorla::WindowState::NoDrawing);
    if (!displayActive) {
        ylThread_sleep(k_inactiveSleepMillis);
    }
    yorla::EventQueue* shellQueue = shell_eventQueue();
    if (window && shellQueue) {
        window->processEvents(*shellQueue);
        if (window->state() == yorla::WindowState::Quit) {
            quit = true;
        }
    }
    input.updateInput();

    uint32_t loading = swapper.update();
    if (loading == 1 && state == AppState_Loading) {
        state = AppState_Loaded;
    } else if (loading == 2 && state != AppState_Loading) {
        state = AppState_Loading;
    }

    WorldSwapperFlowSlots slots(swapper, loadingCallback);
    int32_t appState = state;
    appFlow_update(flow, slots, appState);
    state = AppState(appState);

    RenderSystem* draw = processWorlds(frameTime);
    const bool inSight = !window || window->state() != yorla::WindowState::NoDrawing;
    if (inSight != windowInSight) {
        windowInSight = inSight;
        // The layer's own count of swapped images tells what any path presented.
        ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__,
                          "%s after %lld frames presented (%llu window images swapped)",
                          inSight ? "Window back in sight" : "Window out of sight, not drawn",
                          static_cast<long long>(framesPresented),
                          static_cast<unsigned long long>(yorla::metal_windowImagesPresented()));
    }
    if (inSight) {
        if (draw) {
            draw->render(display.width(), display.height());
        } else if (display.device) {
            // Nothing recorded to draw with: the frame stays black.
            yorla::Graphics_clearBackBuffer(*display.device, display.width(), display.height(),
                                            yorla::Color4{0.0f, 0.0f, 0.0f, 1.0f});
        }
        if (draw && window && g_developmentSettings.enabled && g_developmentSettings.showInfo) {
            drawInfoOverlay(display);
        }
        if (display.device) {
            display.device->commitFrame();
            display.device->present(g_graphicsSettings.vsync ? yorla::VSync::On : yorla::VSync::Off);
            ++framesPresented;
        }
    }

    if (yorla::remoteStorage_pumpEvents() && yorla::remoteStorage_instance()) {
        SavegameCallback callback(progress, events, levelWon);
        yorla::SavegameState before = cloudSave.state;
        cloudSave.update(*yorla::remoteStorage_instance(), callback);
        if (before == yorla::SavegameState::Loading && cloudSave.state == yorla::SavegameState::Loaded) {
            warnWhenProgressIsNotSaved(cloudSave);
        }
    }
}

RenderSystem* PimoandgrakApp::processWorlds(long long frameTime) {
    int64_t micros = ylTime_microsFromClocks(frameTime);
    RenderSystem* draw = renderSystems[0];
    for (int slot = 0; slot < k_slotCount; ++slot) {
        yorla::entity::World* world = swapper.getWorld(slot);
        if (!world) {
            continue;
        }
        int index = swapper.slots[slot].activeScheduler == 0 ? slot : k_slotCount + slot;
        yorla::SystemScheduler* scheduler = swapper.getScheduler(index);
        if (scheduler->process(*world, micros) && renderSystems[index]) {
            draw = renderSystems[index];
        }
        if (guiSystems[index]) {
            guiSystems[index]->processGUIEvents(*world);
        }
    }
    return draw;
}

void PimoandgrakApp::processAppEvents() {
    const AppEventsOutcome outcome = appFlow_processEvents(events, flow, progress, cloudSave.saveRequested, quit);
    levelWon = levelWon || outcome.levelWon;
    // A run the watchdog ends before its own end still says what became of
    // the progress, a win asked to be saved in this frame too.
    ylSokol_setForcedEndLines(cloudSave);
    if (!outcome.progressRead) {
        return;
    }
    // A menu shown before the store could be read offers to continue now.
    for (int slot = 0; slot < k_slotCount; ++slot) {
        yorla::entity::World* world = swapper.getWorld(slot);
        const int index = swapper.getActiveSchedulerIndex(slot);
        if (world && index >= 0 && guiSystems[index]) {
            guiSystems[index]->showProgress(*world);
        }
    }
}

void PimoandgrakApp::shutdown(yorla::CloudSaveClosing* closing) {
    // First of all, however the run ends: the request in flight is finished
    // (its worker reads the save buffer in this object) and progress not yet
    // written is, so the storage ends with no entry open and nothing won lost.
    bool finished = true;
    if (yorla::remoteStorage_pumpEvents() && yorla::remoteStorage_instance()) {
        SavegameCallback callback(progress, events, levelWon);
        // A second request to end cuts the wait short, the end's line still
        // said; its time counts from a signal's arrival.
        ylSokol_setEndWait(true);
        yorla::CloudSaveEnding ending{ylSokol_endHurried, ylSokol_closeScreen, ylSokol_endAskedAt, closing};
        finished = cloudSave.finish(*yorla::remoteStorage_instance(), callback, ending);
        if (finished) {
            // The end's own line, no write of the save's in flight any more.
            ylSokol_setForcedEndLines(cloudSave);
        }
        ylSokol_setEndWait(false);
    }
    // The store's worker may still run a request that reads this object and
    // the storage: nothing may be taken down under it. Where the process ends
    // after the clean-up anyway, the rest of it (the worlds, the display, the
    // sound) would only wait on the graphics and sound drivers' threads.
    // Either way the run ends here with the status it would have had, its
    // window gone before the line on what became of the progress.
    if (!finished || ylSokol_endsAfterCleanup()) {
        if (finished) {
            yorla::remoteStorage_shut(); // its files closed, its lock let go
            ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__,
                              "The run ends: its worlds, window, graphics and sound are left to the process's end");
        }
        ylSokol_closeScreen();
        if (closing) {
            closing->say();
        }
        ylSokol_endNow();
    }
    swapper.stopAll();
    gameSystemSet_release(*this);
    // Stops the loaders and unloads every script world's dependencies.
    swapper.shutdown();
    input.shutDebugUI();
    shutDebugUI();
    if (g_developmentSettings.enabled) {
        input.dispatcher.removeInputHandler(&s_debugInputHandler);
    }
    if (parts.display) {
        parts.display->removeDisplayListener(&s_displayListener);
    }
    parts.inputDispatcher = nullptr;
    input.shutInputService();
    yorla::icloud_enabled = false;
    yorla::Display::destroyDisplay();
    parts.display = nullptr;
    // The manifest goes with the asset cache, which is shut next.
    ylErr_setAssetPathLookupCallback(nullptr);
    s_manifest = nullptr;
}

const char* assetPathLookupCallback(uint64_t assetId) {
    const char* path = s_manifest ? s_manifest->getCanonicalPath(yorla::AssetID(assetId)) : nullptr;
    return path ? path : "<not in the manifest>";
}

void PimoandgrakApp::warmUp() {
    for (int i = 0; i < 3; ++i) {
        totalTime += 16666;
        doFrame(totalTime);
    }
}

void PimoandgrakApp::loadLevel(int worldIndex, PimoAndGrakWorldSlot slot) {
    loadingCallback.slot = slot;
    swapper.startLoadStage(worldIndex, slot);
    state = AppState_Loading;
}

void AppDisplayListener::handleDisplayEvent(const yorla::DisplayEvent& event) {
    if ((event.type == 2 || event.type == 4) && dispatcher) {
        dispatcher->resetInputStates();
    }
}

// Nothing to let go of.
void AppDisplayListener::listenerUnregistered() {}

bool DebugInputHandler::onInput(const yorla::InputEvent& event, const yorla::InputDispatcher&) {
    if (event.type != yorla::InputEventType::KeyDown) {
        return true;
    }
    switch (uint32_t(event.key.key)) {
    case k_keyN:
        events->enqueueStatelessEvent(AppEvent_LevelFinished);
        break;
    case k_keyF1:
        RendererSettings::setPostEffectEnabled(!g_rendererSettings.postEffectEnabled);
        break;
    case k_keyF2:
        RendererSettings::setPostEffectAlpha(g_rendererSettings.postEffectAlpha - 0.01f);
        break;
    case k_keyF3:
        RendererSettings::setPostEffectAlpha(g_rendererSettings.postEffectAlpha + 0.01f);
        break;
    default:
        break;
    }
    return true;
}

void PimoAndGrakSoakTestEventHandler::onLoadLevel(int level) {
    flow->levelToLoad = level;
    if (!isMenuOrChapterWorld(level)) {
        flow->currentLevel = level;
    }
    flow->goToLoading();
    ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "Level %d out of %d (%d remaining)", level, total,
                      levels - levelsRequested);
}

void PimoAndGrakSoakTestEventHandler::onQuit() {
    events->enqueueStatelessEvent(AppEvent_Quit);
    logInfo("Soak test complete");
}

} // namespace pimoandgrak
