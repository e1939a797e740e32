// The SDL functions the platform layers call, each passing the call on to
// the system's SDL library, which is loaded at the first call. A program that
// never opens a window (headless, or drawing nothing) then never loads SDL
// and the forty-odd libraries it needs, which were most of such a program's
// start. Without the library, calls fail as SDL reports failures (negative
// codes, null, false) and SDL_GetError names the loader's reason; so does a
// call of a function the library lacks (an older SDL), whose name the reason
// then holds.
#include <SDL.h>
#include <SDL_syswm.h>

#include <dlfcn.h>

#include "log/yl_load_reason.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex s_loadErrorMutex; // the reason grows as functions are found missing
// Empty until something fails. It then holds either the loader's reason, when the library did not
// open, or the names of functions the library lacks; symbol() adds names only when there is a
// handle, so the two never mix.
char s_loadError[512];

void* library() {
    // The initializer of a local static runs once, and other threads arriving meanwhile wait for
    // it, so the reason can be written here without the mutex. A failure is kept as well: the null
    // handle is not tried again. The library is never closed, which keeps the function pointers
    // held by the forwarders valid.
    static void* const handle = [] {
        void* opened = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
        if (!opened) {
            // dlerror clears its message when read, so a second call in place of the variable
            // could return null.
            const char* reason = dlerror();
            std::snprintf(s_loadError, sizeof(s_loadError), "SDL could not be loaded: %s",
                          reason ? reason : "unknown reason");
        }
        return opened;
    }();
    return handle;
}

// Each forwarder looks its function up once: one the loaded library lacks is
// named once in the reason.
void* symbol(const char* name) {
    void* handle = library();
    // The reason was already written when the load failed; adding each function's name to it would
    // only bury the cause.
    if (!handle) {
        return nullptr;
    }
    // Looking in this handle matters, because the forwarders below bear the same names as the
    // functions they look for. A search through the whole program could find the forwarder itself,
    // which would then call itself without end.
    void* found = dlsym(handle, name);
    if (!found) {
        ylLoadReason_addMissing(s_loadErrorMutex, s_loadError, sizeof(s_loadError), "libSDL2-2.0.so.0", name);
    }
    return found;
}

// A call that could not be made sets SDL's error to the reason, as a failing
// SDL call sets it (the library's own error when it did load).
void failedCall() {
    using SetError = int (*)(const char* format, ...);
    // The lookup has to come before the lock below: if SDL_SetError is missing, symbol() hands
    // this same mutex on to have the name added, and a std::mutex must not be locked twice by one
    // thread.
    static const SetError setError = reinterpret_cast<SetError>(symbol("SDL_SetError"));
    // Without the library there is no error to set, and SDL_GetError falls back to s_loadError by
    // itself.
    if (setError) {
        // Another thread may be adding a name while SDL formats the text.
        std::lock_guard lock(s_loadErrorMutex);
        // Passed as an argument, not as the format, so that a percent sign in the loader's reason
        // is not taken for a conversion.
        setError("%s", s_loadError);
    }
}

} // namespace

// Defines the SDL function itself. `parameters` and `arguments` come in their own parentheses,
// which makes each a single macro argument despite its commas. The parameters have to match SDL.h:
// a differing list would declare an overload, and decltype(&name) could no longer tell which is
// meant. `real` is looked up at the first call and kept, null included, so a missing function is
// added to the reason once, while failedCall() sets SDL's error again at each call.
#define YL_SDL_FORWARD(Result, name, failure, parameters, arguments)                                     \
    Result SDLCALL name parameters {                                                                   \
        using Function = decltype(&name);                                                              \
        static const Function real = reinterpret_cast<Function>(symbol(#name));                       \
        if (!real) {                                                                                   \
            failedCall();                                                                              \
            return failure;                                                                            \
        }                                                                                              \
        return real arguments;                                                                         \
    }

// With no result to return, a failed call shows only in SDL_GetError, and output parameters keep
// what the caller put there: SDL_GetWindowSizeInPixels leaves a width of -1 at -1.
#define YL_SDL_FORWARD_VOID(name, parameters, arguments)                                               \
    void SDLCALL name parameters {                                                                     \
        using Function = decltype(&name);                                                              \
        static const Function real = reinterpret_cast<Function>(symbol(#name));                       \
        if (real) {                                                                                    \
            real arguments;                                                                            \
        } else {                                                                                       \
            failedCall();                                                                              \
        }                                                                                              \
    }

// Written out because it must not go through failedCall(), which would replace the error being
// asked for. When the library loaded, the reason comes back through SDL's own error, where
// failedCall() put it.
const char* SDLCALL SDL_GetError(void) {
    using Function = decltype(&SDL_GetError);
    static const Function real = reinterpret_cast<Function>(symbol("SDL_GetError"));
    return real ? real() : s_loadError;
}

// The third argument is what a caller gets when the call cannot be made: -1 for the int functions
// except SDL_PollEvent, whose 0 means no event and so ends a polling loop; null for pointers; and
// 0, SDL_FALSE or the like for the rest. With a library lacking SDL_InitSubSystem, symbol() adds
// its name, failedCall() passes on "libSDL2-2.0.so.0 lacks SDL_InitSubSystem", and -1 is returned.
// Any of these loads the library if it comes first, even SDL_WasInit or SDL_Quit, so a run meant
// to stay without SDL must call none of them.
YL_SDL_FORWARD(int, SDL_InitSubSystem, -1, (Uint32 flags), (flags))
YL_SDL_FORWARD_VOID(SDL_QuitSubSystem, (Uint32 flags), (flags))
YL_SDL_FORWARD(Uint32, SDL_WasInit, 0, (Uint32 flags), (flags))
YL_SDL_FORWARD_VOID(SDL_Quit, (void), ())
YL_SDL_FORWARD(SDL_bool, SDL_SetHint, SDL_FALSE, (const char* name, const char* value), (name, value))
YL_SDL_FORWARD_VOID(SDL_Delay, (Uint32 ms), (ms))
YL_SDL_FORWARD_VOID(SDL_free, (void* memory), (memory))
YL_SDL_FORWARD_VOID(SDL_TLSCleanup, (void), ())
YL_SDL_FORWARD(const char*, SDL_GetCurrentVideoDriver, nullptr, (void), ())
YL_SDL_FORWARD(int, SDL_PollEvent, 0, (SDL_Event* event), (event))
YL_SDL_FORWARD(Uint8, SDL_EventState, SDL_DISABLE, (Uint32 type, int state), (type, state))
YL_SDL_FORWARD(int, SDL_PeepEvents, -1,
               (SDL_Event * events, int count, SDL_eventaction action, Uint32 minType, Uint32 maxType),
               (events, count, action, minType, maxType))
YL_SDL_FORWARD_VOID(SDL_AddEventWatch, (SDL_EventFilter filter, void* userData), (filter, userData))
YL_SDL_FORWARD_VOID(SDL_DelEventWatch, (SDL_EventFilter filter, void* userData), (filter, userData))
YL_SDL_FORWARD(SDL_TouchDeviceType, SDL_GetTouchDeviceType, SDL_TOUCH_DEVICE_INVALID, (SDL_TouchID touch),
               (touch))
YL_SDL_FORWARD(SDL_bool, SDL_HasClipboardText, SDL_FALSE, (void), ())
YL_SDL_FORWARD(char*, SDL_GetClipboardText, nullptr, (void), ())
YL_SDL_FORWARD_VOID(SDL_StartTextInput, (void), ())
YL_SDL_FORWARD_VOID(SDL_StopTextInput, (void), ())

YL_SDL_FORWARD(SDL_Window*, SDL_CreateWindow, nullptr, (const char* title, int x, int y, int w, int h, Uint32 flags),
               (title, x, y, w, h, flags))
YL_SDL_FORWARD_VOID(SDL_DestroyWindow, (SDL_Window * window), (window))
YL_SDL_FORWARD_VOID(SDL_ShowWindow, (SDL_Window * window), (window))
YL_SDL_FORWARD_VOID(SDL_HideWindow, (SDL_Window * window), (window))
YL_SDL_FORWARD(Uint32, SDL_GetWindowFlags, 0, (SDL_Window * window), (window))
YL_SDL_FORWARD_VOID(SDL_RaiseWindow, (SDL_Window * window), (window))
YL_SDL_FORWARD(int, SDL_SetWindowFullscreen, -1, (SDL_Window * window, Uint32 flags), (window, flags))
YL_SDL_FORWARD_VOID(SDL_SetWindowSize, (SDL_Window * window, int w, int h), (window, w, h))
YL_SDL_FORWARD_VOID(SDL_GetWindowSize, (SDL_Window * window, int* w, int* h), (window, w, h))
YL_SDL_FORWARD(int, SDL_GetWindowBordersSize, -1,
               (SDL_Window * window, int* top, int* left, int* bottom, int* right),
               (window, top, left, bottom, right))
YL_SDL_FORWARD_VOID(SDL_GetWindowSizeInPixels, (SDL_Window * window, int* w, int* h), (window, w, h))
YL_SDL_FORWARD(int, SDL_GetWindowDisplayIndex, -1, (SDL_Window * window), (window))
YL_SDL_FORWARD(int, SDL_GetCurrentDisplayMode, -1, (int display, SDL_DisplayMode* mode), (display, mode))
YL_SDL_FORWARD(int, SDL_GetNumDisplayModes, -1, (int display), (display))
YL_SDL_FORWARD(int, SDL_GetDisplayMode, -1, (int display, int index, SDL_DisplayMode* mode), (display, index, mode))
YL_SDL_FORWARD(int, SDL_GetDisplayBounds, -1, (int display, SDL_Rect* rect), (display, rect))
YL_SDL_FORWARD(int, SDL_GetDisplayUsableBounds, -1, (int display, SDL_Rect* rect), (display, rect))
YL_SDL_FORWARD(int, SDL_GetNumVideoDisplays, -1, (void), ())
YL_SDL_FORWARD_VOID(SDL_SetWindowPosition, (SDL_Window * window, int x, int y), (window, x, y))
YL_SDL_FORWARD(SDL_bool, SDL_GetWindowWMInfo, SDL_FALSE, (SDL_Window * window, SDL_SysWMinfo* info),
               (window, info))

YL_SDL_FORWARD(int, SDL_GL_SetAttribute, -1, (SDL_GLattr attribute, int value), (attribute, value))
YL_SDL_FORWARD(SDL_GLContext, SDL_GL_CreateContext, nullptr, (SDL_Window * window), (window))
YL_SDL_FORWARD_VOID(SDL_GL_DeleteContext, (SDL_GLContext context), (context))
YL_SDL_FORWARD(int, SDL_GL_MakeCurrent, -1, (SDL_Window * window, SDL_GLContext context), (window, context))
YL_SDL_FORWARD(SDL_GLContext, SDL_GL_GetCurrentContext, nullptr, (void), ())
YL_SDL_FORWARD(void*, SDL_GL_GetProcAddress, nullptr, (const char* name), (name))
YL_SDL_FORWARD_VOID(SDL_GL_SwapWindow, (SDL_Window * window), (window))
YL_SDL_FORWARD(int, SDL_GL_SetSwapInterval, -1, (int interval), (interval))
