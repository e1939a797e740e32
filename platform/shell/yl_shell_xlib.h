// The Xlib calls the shell's files make, for SDL's X11 driver.
#pragma once

#include "shell/yl_shell_internal.h"

#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#endif

namespace shell_internal {

#if defined(SDL_VIDEO_DRIVER_X11)
// The few Xlib calls the shell makes, taken from the libX11 that SDL's X11
// driver has loaded: the program does not link it, so a run without a window
// loads neither. Null when no X11 library is there.
struct XlibCalls {
    decltype(&XGetWindowAttributes) getWindowAttributes;
    decltype(&XInternAtom) internAtom;
    decltype(&XGetWindowProperty) getWindowProperty;
    decltype(&XFree) free;
    decltype(&XSetErrorHandler) setErrorHandler;
    decltype(&XSetIOErrorHandler) setIOErrorHandler;
    decltype(&XSync) sync;
    decltype(&XGetErrorText) getErrorText;
    decltype(&XPutBackEvent) putBackEvent;
    decltype(&XSendEvent) sendEvent;
    decltype(&XTranslateCoordinates) translateCoordinates;
    decltype(&XCheckIfEvent) checkIfEvent;
    decltype(&XSetClassHint) setClassHint;
    decltype(&XQueryExtension) queryExtension;
    // Null in a libX11 older than 1.7: a lost server then ends the process
    // from the handler, as nothing else can be done there.
    decltype(&XSetIOErrorExitHandler) setIOErrorExitHandler;
    // Null when the library lacks it: the shell then takes SDL's key repeats as they are.
    decltype(&XkbGetDetectableAutoRepeat) getDetectableAutoRepeat;
    // Null when the library lacks them: the window is then hidden through SDL.
    decltype(&XWithdrawWindow) withdrawWindow;
    decltype(&XOpenDisplay) openDisplay;
    decltype(&XCloseDisplay) closeDisplay;
};

const XlibCalls* xlib();
#endif

} // namespace shell_internal
