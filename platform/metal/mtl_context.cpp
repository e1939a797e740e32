// GL contexts for the device thread: Mesa's surfaceless EGL platform without
// any window, or an SDL2 window's context.
#include "metal/mtl_context_internal.h"
#include "metal/mtl_device.h"
#include "metal/mtl_gl_internal.h"
#include "metal/mtl_present_count.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace mtl {
namespace {
std::atomic<uint64_t> s_windowImagesPresented{0};
} // namespace

uint64_t windowImagesPresented() {
    return s_windowImagesPresented.load(std::memory_order_relaxed);
}
} // namespace mtl

namespace mtl::detail {
namespace {

std::string eglErrorText(const char* what) {
    char text[128];
    snprintf(text, sizeof text, "%s failed (EGL error 0x%04X)", what, unsigned(eglGetError()));
    return text;
}

bool hasExtension(const char* list, const char* name) {
    if (!list) {
        return false;
    }
    size_t n = strlen(name);
    for (const char* p = list; (p = strstr(p, name)) != nullptr; p += n) {
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) {
            return true;
        }
    }
    return false;
}

// One initialised EGL display serves every headless device of the process.
// It is never terminated: terminating unloads the driver, which leaves its
// allocations behind, and a later device would pay for loading it again.
std::mutex s_eglMutex;
EGLDisplay s_eglDisplay = EGL_NO_DISPLAY;

EGLDisplay acquireDisplay(std::string* error) {
    std::lock_guard lock(s_eglMutex);
    if (s_eglDisplay != EGL_NO_DISPLAY) {
        return s_eglDisplay;
    }
    if (!eglLibrary_load(error)) {
        return EGL_NO_DISPLAY;
    }
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        *error = "EGL offers no surfaceless platform (EGL_MESA_platform_surfaceless is missing)";
        return EGL_NO_DISPLAY;
    }
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        *error = eglErrorText("eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA)");
        return EGL_NO_DISPLAY;
    }
    if (!eglInitialize(display, nullptr, nullptr)) {
        *error = eglErrorText("eglInitialize");
        return EGL_NO_DISPLAY;
    }
    s_eglDisplay = display;
    return display;
}

class EglContext final : public GlContext {
public:
    bool makeCurrent(std::string* error) override {
        m_display = acquireDisplay(error);
        if (m_display == EGL_NO_DISPLAY || !glLibrary_load(error)) {
            return false;
        }
        const char* extensions = eglQueryString(m_display, EGL_EXTENSIONS);
        if (!hasExtension(extensions, "EGL_KHR_surfaceless_context") ||
            !hasExtension(extensions, "EGL_KHR_no_config_context")) {
            *error = "EGL cannot make a context without a surface (EGL_KHR_surfaceless_context and "
                     "EGL_KHR_no_config_context are needed)";
            return false;
        }
        if (!eglBindAPI(EGL_OPENGL_API)) {
            *error = eglErrorText("eglBindAPI(EGL_OPENGL_API)");
            return false;
        }
        // Robust buffer access keeps an out-of-range vertex fetch from reading
        // outside its buffer; a driver without it still gets a context.
        for (EGLint robust : {EGL_TRUE, EGL_FALSE}) {
            const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                         4,
                                         EGL_CONTEXT_MINOR_VERSION,
                                         5,
                                         EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                         EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                         EGL_CONTEXT_OPENGL_ROBUST_ACCESS,
                                         robust,
                                         EGL_NONE};
            m_context = eglCreateContext(m_display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
            if (m_context != EGL_NO_CONTEXT) {
                break;
            }
        }
        if (m_context == EGL_NO_CONTEXT) {
            *error = eglErrorText("eglCreateContext (OpenGL 4.5 core)");
            return false;
        }
        if (!eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context)) {
            *error = eglErrorText("eglMakeCurrent");
            return false;
        }
        return true;
    }

    void release() override {
        if (m_display == EGL_NO_DISPLAY) {
            return;
        }
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_context != EGL_NO_CONTEXT) {
            eglDestroyContext(m_display, m_context);
        }
        eglReleaseThread();
        m_display = EGL_NO_DISPLAY;
        m_context = EGL_NO_CONTEXT;
    }

    void* procAddress(const char* name) override { return reinterpret_cast<void*>(eglGetProcAddress(name)); }

private:
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
};

// Whether a window's connection to its X server has broken, as the
// connection's library sees it; never on other window systems.
struct ConnectionCheck {
    void* connection = nullptr;
    int (*hasError)(void*) = nullptr;

    bool broken() const { return connection && hasError(connection) != 0; }
};

// On the thread that made the window (SDL's window queries belong there).
ConnectionCheck connectionCheck(SDL_Window* window) {
    ConnectionCheck check;
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return check;
    }
    // From the X libraries SDL's X11 driver has loaded; the layer links none of them.
    auto connectionOf = reinterpret_cast<void* (*)(Display*)>(dlsym(RTLD_DEFAULT, "XGetXCBConnection"));
    auto hasError = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_DEFAULT, "xcb_connection_has_error"));
    if (connectionOf && hasError) {
        check.connection = connectionOf(info.info.x11.display);
        check.hasError = hasError;
    }
#else
    (void)window;
#endif
    return check;
}

class SdlContext final : public GlContext {
public:
    SdlContext(SDL_Window* window, SDL_GLContext context, bool owned)
        : m_window(window), m_context(context), m_owned(owned), m_creator(std::this_thread::get_id()),
          m_connection(connectionCheck(window)) {}

    bool makeCurrent(std::string* error) override {
        if (!glLibrary_load(error)) {
            return false;
        }
        if (SDL_GL_MakeCurrent(m_window, m_context) != 0) {
            *error = std::string("SDL_GL_MakeCurrent failed: ") + SDL_GetError();
            return false;
        }
        return true;
    }

    void release() override {
        SDL_GL_MakeCurrent(m_window, nullptr);
        if (m_owned) {
            SDL_GL_DeleteContext(m_context);
            m_context = nullptr;
        }
        // SDL keeps per-thread state that only its own threads free.
        SDL_TLSCleanup();
    }

    void afterThread() override {
        if (!m_owned && std::this_thread::get_id() == m_creator) {
            SDL_GL_MakeCurrent(m_window, m_context);
        }
    }

    void* procAddress(const char* name) override { return SDL_GL_GetProcAddress(name); }
    bool windowed() const override { return true; }
    void swap() override {
        // Over a broken X connection the driver's presenting of the image
        // never returns (seen with Mesa's software driver): the frame is
        // dropped, and the shell ends the run.
        if (!m_connection.broken()) {
            SDL_GL_SwapWindow(m_window);
            s_windowImagesPresented.fetch_add(1, std::memory_order_relaxed);
        }
    }
    void setSwapInterval(int interval) override { SDL_GL_SetSwapInterval(interval); }

private:
    SDL_Window* m_window;
    SDL_GLContext m_context;
    bool m_owned;
    std::thread::id m_creator;
    ConnectionCheck m_connection;
};

// The driver's preload. Two threads must not bring the driver up at the same
// time (its first start is not thread-safe): whoever needs it waits here
// first, and so does the end of the process.
struct Preload {
    std::mutex mutex;
    std::thread thread;
    void wait() {
        std::lock_guard lock(mutex);
        if (thread.joinable()) {
            thread.join();
        }
    }
    ~Preload() { wait(); }
};

Preload& preload() {
    static Preload s_preload;
    return s_preload;
}

} // namespace

void waitForPreload() {
    preload().wait();
}

std::unique_ptr<GlContext> makeHeadlessContext() {
    return std::make_unique<EglContext>();
}

std::unique_ptr<GlContext> makeSDLContext(SDL_Window* window, bool takeOverCurrent, std::string* error) {
    if (!window) {
        *error = "no SDL window was given";
        return nullptr;
    }
    SDL_GLContext context = nullptr;
    if (takeOverCurrent) {
        context = SDL_GL_GetCurrentContext();
        if (!context) {
            *error = "no GL context is current on this thread";
            return nullptr;
        }
    } else {
        prepareSDLWindow();
        context = SDL_GL_CreateContext(window);
        if (!context) {
            *error = std::string("SDL_GL_CreateContext (OpenGL 4.5 core) failed: ") + SDL_GetError();
            return nullptr;
        }
    }
    // The device thread makes it current; a context is current on one thread at a time.
    SDL_GL_MakeCurrent(window, nullptr);
    return std::make_unique<SdlContext>(window, context, !takeOverCurrent);
}

} // namespace mtl::detail

namespace mtl {

// Mesa's surfaceless EGL display loads the same driver (and the compiler
// under it) that a window's context loads; the display is kept for the
// headless devices, so the work is done once either way.
void preloadDriver() {
    detail::Preload& p = detail::preload();
    std::lock_guard lock(p.mutex);
    if (p.thread.joinable()) {
        return;
    }
    p.thread = std::thread([] {
        std::string ignored;
        if (detail::acquireDisplay(&ignored) != EGL_NO_DISPLAY) {
            eglReleaseThread();
        }
        detail::glLibrary_load(&ignored);
    });
}

uint32_t prepareSDLWindow() {
    detail::waitForPreload();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Rendering happens in textures; the window only receives the final blit.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    return SDL_WINDOW_OPENGL;
}

} // namespace mtl
