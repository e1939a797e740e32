// Where the application shell hands control to the engine: the description
// that routes the shell's callbacks into entry_instance, and those callbacks.
// Linking this needs the program's entry_instance. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/yl_shell.h"

namespace yorla {
struct CloudSave;
}

namespace yorla {

// Receives every shell event while set (the display sets it); null drops them.
extern void (*entry_sokolEventCallback)(const YlShellEvent* event);

// The window the shell opens: its size in points and whether it starts full
// screen. ylSokol_applicationDesc resets it to 640 x 480 full screen before it
// calls the program's entry, which may change it from its settings.
struct EntryWindowRequest {
    int32_t width;
    int32_t height;
    bool fullscreen;
    // The window's outer corner (its frame's) on the desktop in points, on
    // the axes placed; an axis not placed is centred.
    int32_t x = 0;
    int32_t y = 0;
    bool placeX = false;
    bool placeY = false;
};
extern EntryWindowRequest entry_windowRequest;

// Where the shell put its window (set before init is called): a window that
// does not fit its screen's free area with its frame is made smaller, a
// placed one reaching past it moved onto it; full screen, the screen. Not
// known (known false) headless or where the shell could not tell.
struct EntryWindowMade {
    bool known;
    bool fullscreen;
    int32_t x, y, width, height;   // the outer corner, the picture's size
    int32_t areaWidth, areaHeight; // the screen's free area
    bool framed;                   // a window manager's frame around it
};
extern EntryWindowMade entry_windowMade;

} // namespace yorla

// Completes entry_instance, stores the arguments in its config and calls its
// entry (whatever that returns), then describes the application to the shell:
// the callbacks below, the title (appName, or "Yorla Engine"), the size and
// full-screen switch and the place of entry_windowRequest as the entry left it, high-DPI
// on, the shell's default sample count and swap
// interval, the memory hooks and the Metal view. A runtime switched headless
// by entry makes the run headless, until a quit request. With
// entry_nullGraphics set there is no Metal view.
YlShellDesc ylSokol_applicationDesc(int argc, char** argv);

// Registers the thread as "Sokol" (a registered one keeps its name), stores the
// shell's root view controller and entry_windowMade, then calls init.
void ylSokol_initCallback();
// Calls frame; false sets the shell's quit request.
void ylSokol_frameCallback();
// Calls shut (its result is dropped), unregisters the thread, shuts the runtime down.
void ylSokol_cleanupCallback();
// The shell could not start (no window, no graphics): one line on standard
// error with the shell's message (without a headless runtime, that no window
// could be made and that --headless runs without one), then exit status 1.
[[noreturn]] void ylSokol_failCallback(const char* message);
// The clean-up's end where the last save may hold it, for the program's
// shut: its bounded wait, which a second SIGTERM or SIGINT cuts short
// (ylShell_setEndWait, ylShell_endHurried); and the run ended without the
// rest of the clean-up, its window gone first (ylShell_closeScreen,
// ylShell_endNow). Main thread, inside the shut.
void ylSokol_setEndWait(bool waiting);
bool ylSokol_endHurried();
// When a signal asked the run to end, on the stores' clock (services/yl_clock.h),
// which the shell reads in its handler (ylShell_endAskedAt); 0 when none has.
int64_t ylSokol_endAskedAt();
void ylSokol_closeScreen();
[[noreturn]] void ylSokol_endNow();
// The process ends once the clean-up has returned (ylShell_endsAfterCleanup).
bool ylSokol_endsAfterCleanup();
// The save's line were the run cut off now (CloudSave::linesIfCut), for the
// shell's watchdog to log where it ends the run (ylShell_setForcedEndLines).
// Main thread; the save outlives the run, or gives its line again once no
// write of it is in flight.
void ylSokol_setForcedEndLines(const yorla::CloudSave& save);
// Hands the event to entry_sokolEventCallback when set.
void ylSokol_forwardEvent(const YlShellEvent* event, void* userData);

// The shell's memory hooks: size 0 gets the runtime's shared zero-size block,
// which the release ignores; the rest comes from the default allocator,
// 16-byte aligned. Releases after the runtime has shut down do nothing.
void* ylSokol_alloc(size_t size, void* userData);
void ylSokol_free(void* pointer, void* userData);
