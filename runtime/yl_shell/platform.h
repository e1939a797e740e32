// The platform functions: the game language, the process-wide platform
// settings, warnings and error alerts, outside links, the screen's safe area,
// leaving full screen, and platform paths. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yl_core/rectangle.h"
#include "yl_runtime/yl_system.h"

namespace yorla {

class Display;

struct PlatformSettings {
    // Any of the runtime's three name forms ("de_DE", "de", "german"), matched
    // case-sensitively; null or "" keeps the selection, or takes the system's.
    const char* language;
    // Trapping exceptions: bit 0 inexact, 1 underflow, 2 overflow, 3 division
    // by zero, 4 invalid; 0 leaves the floating-point control alone.
    uint32_t floatingPointTraps;
    bool debug;    // not read here
    bool headless; // no alert is ever shown; links are only recorded
};

// The selected game language; -1 until one is selected.
extern YlUserLanguage platform_gameLanguage;

YlUserLanguage platform_getGameLanguage();
// Selects by name: exact matches of the full codes, then the two-letter codes
// (so "zh" is zh_CN), then the English names; no match takes the system
// language, and no system language en_US. Logs "Language set to %s", and the
// choice becomes the localisation's default language.
YlUserLanguage platform_selectGameLanguage(const char* name);
// -1 (or any value that is no language) takes the system language; then as above.
YlUserLanguage platform_selectGameLanguage(YlUserLanguage language);

// In order: the headless switch of the runtime and of the platform services,
// the trapping exceptions, the crash signal handlers, the language.
void platform_applySettings(const PlatformSettings& settings);

// Hands the link to the desktop's opener (headless: records it); refused
// links are logged by the services. An opener that cannot be started is told
// to the player as a warning (platform_showWarning) with the reason. Nothing
// is reported back.
void platform_openURL(const char* url);
// As platform_openURL; returns true.
bool platform_openURLInBrowser(const char* url);

// Headless: the runtime's warning handler, unless it is running already.
// Otherwise a warning entry in the log (the text as it is, never a format) and
// the alert, whose number (ylAlert's, 0 when none was presented) is returned
// for platform_withdrawAlert.
uint64_t platform_showWarning(const char* message);
// Takes a warning's alert down where it is still up (its box goes), once
// what it says no longer holds. Nothing for 0.
void platform_withdrawAlert(uint64_t alert);
// Headless: fatal errors end the program through the fatal handler; others
// are reported as an assertion text. Otherwise an error entry in the log and
// the alert; a fatal error shown to the user does not stop the program.
// Returns false. `alert` (when given) receives a non-fatal error's alert
// number for platform_withdrawAlert, 0 when none was presented.
bool platform_showError(const char* message, bool fatal, uint64_t* alert = nullptr);
// The alerts alone, titled "This might be a problem...", with "OK" (and
// "Cancel" for a non-fatal error), on the root view controller; nothing before
// the shell's init. Text that is not UTF-8 shows an empty message. The
// warning's alert number, 0 when none was presented.
uint64_t platform_implShowWarning(const char* message);
// Returns false; `alert` as for platform_showError (0 for a fatal error,
// whose box is gone when this returns).
bool platform_implShowError(const char* message, bool fatal, uint64_t* alert = nullptr);

// The window's safe area in pixels, and its insets when `insets` is given.
// False, with everything zero, when the window has no insets. The area's
// bottom moves up by twice the bottom inset.
bool ylIOS_getScreenSafeArea(RectangleT<float>* area, RectangleT<float>* insets);
bool shell_getScreenSafeArea(RectangleT<float>* area, RectangleT<float>* insets);

// Closes the display when its window is full screen.
void display_exitFullscreen(Display& display);
// While a crash report is being written, leaves full screen on the open
// display. Returns 0. Nothing installs it.
int crashReport_runtimeMiniDumpCallback(uint32_t code, void* exceptionRecord, bool writing);

// This platform names no such path: false, and the buffer (when it has room) holds "".
bool platform_getApplicationDataPath(char* buffer, size_t size, const char* appName);

} // namespace yorla
