#include "yl_shell/program_entry.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "services/yl_clock.h"
#include "shell_metal/yl_shell_metal.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_leak_check.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_runtime.h"
#include "yl_runtime/yl_thread.h"
#include "yl_shell/cloud_save.h"
#include "yl_shell/entry.h"
#include "yl_shell/view_controller.h"

namespace yorla {

void (*entry_sokolEventCallback)(const YlShellEvent* event) = nullptr;

EntryWindowRequest entry_windowRequest{640, 480, true};
EntryWindowMade entry_windowMade{};

int entry_defaultMain(int argc, const char* const* argv) {
    entry_setDefaults(entry_instance);
    entry_setProgramPath();
    entry_instance.config->argc = argc;
    entry_instance.config->argv = const_cast<char**>(argv);
    entry_instance.entry(entry_instance.config);
    entry_instance.init();
    while (entry_instance.frame()) {
    }
    const int result = entry_instance.shut();
    ylRuntime_shut();
    return result;
}

} // namespace yorla

using namespace yorla;

namespace {

// The shell passes its user data (null) to every callback; the engine's take none.
void initAdapter(void*) {
    ylSokol_initCallback();
}

bool frameAdapter(void*) {
    ylSokol_frameCallback();
    // The callback has set the quit request itself when the frame said so.
    return true;
}

void cleanupAdapter(void*) {
    ylSokol_cleanupCallback();
}

void failAdapter(const char* message, void*) {
    ylSokol_failCallback(message);
}

} // namespace

YlShellDesc ylSokol_applicationDesc(int argc, char** argv) {
    entry_setDefaults(entry_instance);
    entry_setProgramPath();
    entry_instance.config->argc = argc;
    entry_instance.config->argv = argv;
    entry_windowRequest = EntryWindowRequest{640, 480, true};
    entry_instance.entry(entry_instance.config);

    YlShellDesc desc{};
    desc.init = initAdapter;
    desc.frame = frameAdapter;
    desc.cleanup = cleanupAdapter;
    desc.event = ylSokol_forwardEvent;
    desc.fail = failAdapter;
    desc.windowTitle = entry_instance.appName ? entry_instance.appName : entry_defaultAppName;
    desc.width = entry_windowRequest.width;
    desc.height = entry_windowRequest.height;
    desc.highDpi = true;
    desc.fullscreen = entry_windowRequest.fullscreen;
    desc.x = entry_windowRequest.x;
    desc.y = entry_windowRequest.y;
    desc.placeX = entry_windowRequest.placeX;
    desc.placeY = entry_windowRequest.placeY;
    desc.allocator = YlShellAllocator{ylSokol_alloc, ylSokol_free, nullptr};
    // Bringing up the GPU layer would be most of the start-up of a program
    // that draws nothing.
    desc.graphics = entry_nullGraphics ? nullptr : ylShellMetal_provider();
    desc.headless.enabled = ylErr_isHeadless();
    // The end's time counts on the stores' clock, from a signal's arrival.
    ylShell_setEndClock(ylClock_steadyMillis);
    return desc;
}

void ylSokol_initCallback() {
    ylThread_registerForeign("Sokol");
    ylIOS_rootViewController = ylShell_rootViewController();
    YlShellWindowPlacement placement{};
    entry_windowMade = EntryWindowMade{};
    if (ylShell_windowPlacement(&placement)) {
        const YlShellWindowFrame& frame = placement.frame;
        const bool framed = frame.left != 0 || frame.right != 0 || frame.top != 0 || frame.bottom != 0;
        entry_windowMade = EntryWindowMade{true,
                                           placement.fullscreen,
                                           placement.x,
                                           placement.y,
                                           placement.width,
                                           placement.height,
                                           placement.areaWidth,
                                           placement.areaHeight,
                                           framed};
    }
    entry_instance.init();
}

void ylSokol_frameCallback() {
    if (!entry_instance.frame()) {
        ylShell_requestQuit();
    }
}

void ylSokol_cleanupCallback() {
    entry_instance.shut();
    ylThread_unregisterForeign();
    ylRuntime_shut();
}

void ylSokol_failCallback(const char* message) {
    if (ylErr_isHeadless()) {
        ylLog_writeErrorLine(&message, 1);
    } else {
        const char* const parts[] = {"No window could be made (", message, "); --headless runs without one."};
        ylLog_writeErrorLine(parts, 3);
    }
    std::fflush(stdout);
    // Nothing was started past the entry, and the exit handlers would only
    // report what the entry set up as leaks: the run ends here as a failure.
    std::_Exit(1);
}

void ylSokol_setEndWait(bool waiting) {
    ylShell_setEndWait(waiting);
}

bool ylSokol_endHurried() {
    return ylShell_endHurried();
}

int64_t ylSokol_endAskedAt() {
    return ylShell_endAskedAt();
}

void ylSokol_closeScreen() {
    ylShell_closeScreen();
}

void ylSokol_endNow() {
    ylShell_endNow();
}

bool ylSokol_endsAfterCleanup() {
    return ylShell_endsAfterCleanup();
}

void ylSokol_setForcedEndLines(const CloudSave& save) {
    // Given every time: the shell clears its copy at each run's end.
    const std::array<CloudSaveClosing::Line, 3> lines = save.linesIfCut();
    const char* texts[] = {lines[0].text.c_str(), lines[1].text.c_str(), lines[2].text.c_str()};
    // The stages number the texts: pending, renamed, flushed.
    ylShell_setForcedEndLines(
        texts, 3,
        [](const void* arg) {
            const auto* stage = static_cast<const YlStoreStageCell*>(arg);
            return stage ? int(stage->load(std::memory_order_acquire)) : 0;
        },
        save.writeStage());
}

void ylSokol_forwardEvent(const YlShellEvent* event, void*) {
    if (entry_sokolEventCallback) {
        entry_sokolEventCallback(event);
    }
}

void* ylSokol_alloc(size_t size, void*) {
    if (size == 0) {
        return ylMemory_alloc(0);
    }
    return ylAllocator_alloc(ylMemory_defaultAllocator(), size, 16);
}

void ylSokol_free(void* pointer, void*) {
    // The shell releases its own state after the clean-up callback has shut
    // the runtime down, and the runtime's heap went with it.
    if (pointer == ylMemory_alloc(0)) {
        return;
    }
    if (!ylRuntime_initialized()) {
        ylLeakCheck_ignore(pointer);
        return;
    }
    ylAllocator_freeSize(ylMemory_defaultAllocator(), pointer, 0);
}
