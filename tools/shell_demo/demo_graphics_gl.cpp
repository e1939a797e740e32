// Drawing with plain OpenGL, for builds without the Metal-shaped layer: a GL
// context on the window; no headless drawing.
#include "demo_graphics.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Lets the shell draw into its SDL window through an OpenGL context. The shell reaches the
// callbacks through k_provider: createForWindow stores the window and context here, present swaps
// that window, and destroy clears both. demoGraphics_draw uses the same context and does nothing
// while there is none.
SDL_Window* s_window = nullptr;
SDL_GLContext s_context = nullptr;

// SDL makes a GL context only for a window created with this flag.
uint32_t windowFlags(void*, const YlShellGraphicsConfig*) {
    return SDL_WINDOW_OPENGL;
}

bool createForWindow(void*, void* window, const YlShellGraphicsConfig* config,
                     YlShellGraphicsResult* result) {
    s_window = static_cast<SDL_Window*>(window);
    s_context = SDL_GL_CreateContext(s_window);
    if (s_context == nullptr) {
        // The text is copied into the result's own array and cut to fit.
        std::snprintf(result->error, sizeof(result->error), "%s", SDL_GetError());
        return false;
    }
    // Applies to the current context, which SDL_GL_CreateContext has just set.
    SDL_GL_SetSwapInterval(config->swapInterval);
    return true;
}

// The window is only forgotten here, not destroyed.
void destroy(void*) {
    if (s_context) {
        SDL_GL_DeleteContext(s_context);
    }
    s_context = nullptr;
    s_window = nullptr;
}

void* device(void*) {
    return s_context;
}

void present(void*) {
    SDL_GL_SwapWindow(s_window);
}

// Filled by position, so the order has to follow the declaration of YlShellGraphicsProvider.
const YlShellGraphicsProvider k_provider = {
    nullptr, windowFlags, createForWindow, nullptr, destroy, nullptr, device, nullptr, nullptr, present,
};

} // namespace

const char* demoGraphics_name() {
    return "plain OpenGL";
}

const YlShellGraphicsProvider* demoGraphics_provider(bool headless) {
    return headless ? nullptr : &k_provider;
}

void demoGraphics_draw(double seconds, const DemoPointer* pointers, int count) {
    if (s_context == nullptr) {
        return;
    }
    const int width = ylShell_width();
    const int height = ylShell_height();
    glViewport(0, 0, width, height);
    // glClear obeys the scissor, so it has to be off for the background to fill the window.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(static_cast<float>(0.5 + 0.4 * std::sin(seconds)),
                 static_cast<float>(0.5 + 0.4 * std::sin(seconds * 0.7 + 2.0)),
                 static_cast<float>(0.5 + 0.4 * std::sin(seconds * 1.3 + 4.0)), 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    // 24 units at a scale of 2 make 48 pixels on each side of the pointer.
    const int half = static_cast<int>(24 * ylShell_dpiScale());
    for (int i = 0; i < count; ++i) {
        // GL counts rows from the bottom.
        const int x0 = std::clamp(static_cast<int>(pointers[i].x) - half, 0, width);
        // With height 540, pointer y 100 and half 24 the square starts at row 540 - 100 - 24 = 416
        // from the bottom.
        const int y0 = std::clamp(height - static_cast<int>(pointers[i].y) - half, 0, height);
        glScissor(x0, y0, 2 * half, 2 * half);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
}

bool demoGraphics_readPixel(int, int, uint8_t*) {
    return false;
}
