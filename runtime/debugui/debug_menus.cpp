/*
 * Draws the debug menus and their windows anew each frame. The menu items flip file-level flags,
 * and the window code reads those flags, so a window stays up after its menu closes.
 * debugUI_yorlaMenu calls debugUI_debugMenu, which calls l10n_debugMenu; each opens a menu
 * labelled "Debug", and ImGui appends the items of such repeated calls to one menu. The engine
 * objects come mostly from debugUI_engineParts, so debugUI_init has to run first, and absent parts
 * drop their items.
 */
#include "debugui/debug_menus.h"

#include <imgui.h>

#include "debugui/debug_text.h"
#include "debugui/debug_ui.h"
#include "debugui/imgui_input.h"
#include "debugui/inspectors.h"
#include "debugui/widgets.h"
#include "world/system.h"
#include "world/world_loader.h"
#include "world/world_swapper.h"
#include "yl_assets/l10n.h"
#include "yl_assets/resource_cache.h"
#include "yl_audio/audiodevice.h"
#include "yl_core/document_imgui.h"
#include "yl_graphics/display.h"
#include "yl_graphics/display_caps.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_runtime/yl_crash.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_time.h"
#include "yl_shell/entry.h"

namespace yorla {

bool isMemoryShown = false;
bool isResourcesShown = false;
bool isProfilerShown = false;
bool isGraphicsProfilerShown = false;
bool inputOpen = false;
bool showWorld = false;
bool debugUI_showTouchPoints = false;
int32_t numFrames = 1;
YlUserLanguage languageToBrowse = YlUserLanguage_English;

namespace {

bool isOpen = false; // the Localization window
bool s_startTimeTaken = false;
int64_t startTime = 0; // microseconds
// Bit 0 means right and bit 1 means bottom: 0 top-left, 1 top-right, 2 bottom-left, 3
// bottom-right. The value -1 leaves the overlay where the user drags it.
int32_t corner = 1;

// Offers a world window for each slot with a running world. All slots share the showWorld flag, so
// there is no separate open state per world.
void worldWindows(WorldSwapper& swapper, const GameProject& project) {
    ResourceCache& cache = *swapper.cache;
    for (uint32_t i = 0; i < swapper.slotCount; ++i) {
        ResourceHandle handle = swapper.slots[i].runningWorld;
        if (handle.isNull()) {
            continue;
        }
        // The cache's mutex covers only the lookup; it is released before the window is drawn, so
        // the world is used without the lock.
        ylMutex_lock(&cache.mutex);
        uint64_t type = 0;
        void* data = cache.implGetResourceInstance(handle, &type);
        ylMutex_unlock(&cache.mutex);
        // The handle does not tell what it refers to, so the type reported by the cache must match
        // before the cast.
        if (type == k_worldAssetType) {
            debugUI_worldWindow(static_cast<WorldResource*>(data)->world, project, &showWorld);
        }
    }
}

// Works on a copy of the global scale and writes it back only when the slider moves. Dragging
// covers 0.01 to 4, so it slows time down but does not stop it.
void timeMenu() {
    if (!ImGui::BeginMenu("Time")) {
        return;
    }
    float scale = SystemDescription::globalTimeScale();
    if (ImGui::SliderFloat("Time scale", &scale, 0.01f, 4.0f, "%.2fx")) {
        SystemDescription::setGlobalTimeScale(scale);
    }
    if (ImGui::MenuItem("Reset")) {
        SystemDescription::setGlobalTimeScale(1.0f);
    }
    ImGui::EndMenu();
}

void captureItems(GraphicsPlumbing& graphics) {
    ImGui::Separator();
    if (ImGui::MenuItem("Capture frame(s)")) {
        graphics.debugCapture(FrameCaptureDesc{-1, uint32_t(numFrames), true});
    }
    if (ImGui::BeginMenu("Capture settings")) {
        // The buttons step by 1, or by 100 with Ctrl held. The value is kept in a global, so it
        // lasts between captures.
        ImGui::InputInt("Frames", &numFrames, 1, 100);
        if (ImGui::MenuItem("Open external debugger")) {
            // Same request as a capture, but with a frame count of 0.
            graphics.debugCapture(FrameCaptureDesc{-1, 0, true});
        }
        ImGui::EndMenu();
    }
    ImGui::Separator();
}

void testingMenu() {
    if (!ImGui::BeginMenu("Testing")) {
        return;
    }
    ImGui::MenuItem("Fake assert"); // does nothing
    if (ImGui::MenuItem("Fake crash")) {
        ylDbg_crashWithNullDeref();
    }
    if (ImGui::MenuItem("Fake error")) {
        ylDbg_crashWithFatalError();
    }
    // This item and the next only write a log line; the two above them really end in a crash or a
    // fatal error.
    if (ImGui::MenuItem("Fake invalid parameter")) {
        ylLog_formatTrace(0, YL_LOG_INFO, nullptr, 0, "Simulating invalid parameter");
    }
    if (ImGui::MenuItem("Fake buffer overflow")) {
        ylLog_formatTrace(0, YL_LOG_INFO, nullptr, 0, "Simulating buffer overflow");
    }
    ImGui::EndMenu();
}

} // namespace

const char* debugUI_gpuName(const DisplayCaps& caps) {
    return caps.getDeviceName();
}

// The processor is detected on the first call and kept in a static for the rest of the run, while
// the device name is asked for on each call. Emits plain text lines, so the caller must have a
// window or menu open.
void debugUI_budgetOverlay(GraphicsPlumbing& graphics) {
    static YlMachineCPU cpu;
    static bool detected = false;
    if (!detected) {
        ylMachine_detectCPU(&cpu);
        detected = true;
    }
    imgui_textf("CPU: %s", cpu.modelName);
    imgui_textf("GPU: %s", debugUI_gpuName(*graphics.getCaps()));
}

void debugUI_yorlaMenu(const EngineParts& parts) {
    if (ImGui::BeginMenu("Yorla")) {
        ImGui::MenuItem("Memory", nullptr, &isMemoryShown);
        ImGui::MenuItem("Resources", nullptr, &isResourcesShown);
        ImGui::EndMenu();
    }
    debugUI_debugMenu();
    // Stays null without a display or without its profiler; the menu item is then greyed out and
    // the window below draws no figures.
    GraphicsProfiler* profiler = parts.display ? parts.display->profiler : nullptr;
    if (ImGui::BeginMenu("Profiler")) {
        if (parts.graphics) {
            debugUI_budgetOverlay(*parts.graphics);
        }
        ImGui::MenuItem("CPU Profiler", nullptr, &isProfilerShown, false);
        ImGui::MenuItem("Graphics Profiler", nullptr, &isGraphicsProfilerShown, profiler != nullptr);
        ImGui::EndMenu();
    }
    if (isMemoryShown) {
        debugUI_memory(&isMemoryShown);
    }
    // The resources window reads the parts stored by debugUI_init, not the argument, and appears
    // only when both the cache and the world swapper are set.
    const EngineParts& own = debugUI_engineParts;
    if (isResourcesShown && own.resourceCache && own.worldSwapper) {
        ImGui::SetNextWindowSize(ImVec2(500, 600), ImGuiCond_FirstUseEver);
        if (ImGui::Begin("Resources", &isResourcesShown)) {
            debugUI_resources(*own.resourceCache, Span<AssetID>());
        }
        ImGui::End();
    }
    if (isGraphicsProfilerShown) {
        // Begin comes first in the condition because ImGui wants an End for each Begin, whatever
        // it returned. BeginMenu differs: EndMenu may follow only when it returned true.
        if (ImGui::Begin("Graphics Profiler", &isGraphicsProfilerShown) && profiler) {
            debugUI_graphicsProfiler(*profiler);
        }
        ImGui::End();
    }
}

// The order of the calls sets the order of the entries in the "Debug" menu. The input window is
// drawn before its menu item is handled, so a click on "Input" shows in the next frame, whereas
// "World" is handled before the world windows and acts at once.
void debugUI_debugMenu() {
    const EngineParts& parts = debugUI_engineParts;
    debugUI_input(&inputOpen);
    l10n_debugMenu();
    if (parts.audioDevice) {
        parts.audioDevice->debugMenu();
    }
    if (parts.worldSwapper) {
        WorldSwapper& swapper = *parts.worldSwapper;
        if (ImGui::BeginMenu("Debug")) {
            if (ImGui::BeginMenu("Level Info")) {
                for (uint32_t i = 0; i < swapper.slotCount; ++i) {
                    swapper.slots[i].debugUI(*swapper.cache);
                }
                ImGui::EndMenu();
            }
            if (parts.gameProject) {
                ImGui::MenuItem("World", "Alt+W", &showWorld);
            }
            ImGui::EndMenu();
        }
        // Outside the menu block, so that the world windows are also handled while the menu is
        // closed.
        if (parts.gameProject) {
            worldWindows(swapper, *parts.gameProject);
        }
    }
    if (debugUI_showTouchPoints) {
        imgui_showTouchPoints();
    }
    if (ImGui::BeginMenu("Debug")) {
        timeMenu();
        if (parts.graphics) {
            captureItems(*parts.graphics);
        }
        testingMenu();
        ImGui::MenuItem("Input", nullptr, &inputOpen);
        ImGui::EndMenu();
    }
}

void l10n_debugMenu() {
    if (ImGui::BeginMenu("Debug")) {
        ImGui::MenuItem("Localization", nullptr, &isOpen);
        ImGui::EndMenu();
    }
    if (!isOpen) {
        return;
    }
    ImGui::SetNextWindowSize(ImVec2(300, 300), ImGuiCond_FirstUseEver);
    bool visible = ImGui::Begin("Localization", &isOpen);
    if (visible) {
        YlUserLanguage language = l10n_defaultLanguage;
        if (ImGui::LanguageSelectCombo("Default language", &language)) {
            l10n_defaultLanguage = language;
        }
        imgui_separatorText("Browse loaded strings");
        ImGui::LanguageSelectCombo("##Lang", &languageToBrowse);
    }
    // The language indexes the loader's mutexes and languages, so its range is checked before
    // either is touched. A collapsed window or an absent loader leaves by the same path, which
    // still has to call End.
    L10nAssetLoader* loader = l10n_assetLoader;
    if (!visible || !loader || languageToBrowse < 0 || languageToBrowse >= YlUserLanguage_Count) {
        ImGui::End();
        return;
    }
    // Held while the document is tested and walked, so that code taking the same mutex cannot
    // change it meanwhile. Only the browsed language is locked.
    ylMutex_lock(&loader->mutexes[languageToBrowse]);
    L10nAssetLoader::Language& browsed = loader->languages[languageToBrowse];
    if (browsed.document) {
        imgui_implDocumentValue(*browsed.document, "Root", browsed.root, k_documentRootSlot, false);
    }
    ImGui::End();
    ylMutex_unlock(&loader->mutexes[languageToBrowse]);
}

void debugUI_infoOverlay(bool* open) {
    if (open && !*open) {
        return;
    }
    // The clock starts at the first call that gets past the open test, so "Total Time" counts from
    // the overlay's first showing, not from the program's start.
    if (!s_startTimeTaken) {
        startTime = ylTime_microsFromClocks(ylTime_clocks());
        s_startTimeTaken = true;
    }
    ImGuiIO& io = ImGui::GetIO();
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                             ImGuiWindowFlags_NoNav;
    // Tested on its own because -1 has both bits set and would read as bottom-right. The pivot
    // matches the corner: 3 on a 1920 x 1080 display puts the window's bottom-right corner at
    // (1910, 1070), whatever its size.
    if (corner != -1) {
        bool right = corner & 1;
        bool bottom = corner & 2;
        ImVec2 position(right ? io.DisplaySize.x - 10.0f : 10.0f, bottom ? io.DisplaySize.y - 10.0f : 10.0f);
        ImGui::SetNextWindowPos(position, ImGuiCond_Always,
                                ImVec2(right ? 1.0f : 0.0f, bottom ? 1.0f : 0.0f));
        flags |= ImGuiWindowFlags_NoMove;
    }
    ImGui::SetNextWindowBgAlpha(0.35f);
    if (ImGui::Begin("Info overlay", open, flags)) {
        const EngineParts& parts = debugUI_engineParts;
        ImGui::TextUnformatted(parts.title ? parts.title : "");
        imgui_textf("Build #%i %s", int(parts.buildNumber), parts.buildDate ? parts.buildDate : "");
        if (parts.worldSwapper) {
            parts.worldSwapper->showInfoOverlay();
        }
        int64_t seconds = (ylTime_microsFromClocks(ylTime_clocks()) - startTime) / 1000000;
        // Hours are not wrapped into days: 3725 seconds gives 3725 / 3600 = 1, 62 % 60 = 2 and
        // 3725 % 60 = 5, shown as 01:02:05.
        imgui_textf("%s: %02i:%02i:%02i", "Total Time", int(seconds / 3600), int(seconds / 60 % 60),
                    int(seconds % 60));
        imgui_textf("%.1f ms/frame (%.0f FPS)", 1000.0 / double(io.Framerate), double(io.Framerate));
        if (ImGui::BeginPopupContextWindow()) {
            if (ImGui::MenuItem("Custom", nullptr, corner == -1)) {
                corner = -1;
            }
            const char* names[] = {"Top-left", "Top-right", "Bottom-left", "Bottom-right"};
            for (int c = 0; c < 4; ++c) {
                if (ImGui::MenuItem(names[c], nullptr, corner == c)) {
                    corner = c;
                }
            }
            if (open && ImGui::MenuItem("Close")) {
                *open = false;
            }
            ImGui::EndPopup();
        }
    }
    ImGui::End();
}

} // namespace yorla
