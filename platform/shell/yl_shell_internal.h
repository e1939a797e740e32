// What the shell's own files share: the run's state and the helpers that report and deliver.
#pragma once

#include "shell/yl_shell.h"
#include "shell/yl_shell_touch.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace shell_internal {

constexpr int k_defaultRefreshRate = 60;

struct RootController {
    void* window;
};

// A growable byte block allocated through the shell's hooks.
struct ByteBlock {
    char* data;
    size_t size;
    size_t capacity;
};

struct ShellState {
    YlShellDesc desc;
    bool headless;
    bool initDone;
    bool cleanupDone;
    bool graphicsActive;
    bool quitEventSent;
    bool iconified;
    bool derivedWindowBounds;
    int64_t frameIndex;
    int64_t refreshCount;
    int32_t fbWidth;
    int32_t fbHeight;
    int32_t pendingWidth; // headless drawable size the next refresh takes
    int32_t pendingHeight;
    int32_t sampleCount;
    int32_t swapInterval;
    float dpiScale;
    float pixelsPerPoint; // window coordinates to pixels
    YlShellScreenInfo screen;
    float mouseX;
    float mouseY;
    YlShellTouchTracker touches;
    SDL_Window* window;
    bool sdlVideo;
    std::chrono::steady_clock::duration refreshPeriod;
    std::chrono::steady_clock::time_point deadline;
    ByteBlock drops; // NUL-separated paths
    int32_t dropCount;
    bool dropOpen;
    ByteBlock clipboard;
};

// One object for every run (defined in yl_shell.cpp).
extern RootController s_root;
// A quit asked for from any thread, apart from the run's state.
extern std::atomic<bool> s_quitRequested;

void failWith(const YlShellDesc& desc, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool blockAppend(ShellState* st, ByteBlock* block, const char* bytes, size_t size);
YlShellEvent makeEvent(const ShellState* st, YlShellEventType type);
void deliver(ShellState* st, YlShellEvent* event);
void deliverType(ShellState* st, YlShellEventType type);
void platformQuit(ShellState* st);
void cancelTouches(ShellState* st);
void applyFinger(ShellState* st, YlShellFingerAction action, int64_t touchId, int64_t fingerId, float x,
                 float y);
int32_t atLeastOne(int32_t value);
YlShellGraphicsConfig graphicsConfig(const ShellState* st);

// yl_shell_headless.cpp
bool validateScript(const YlShellDesc& desc);
void deriveHeadlessBounds(ShellState* st);
bool startHeadless(ShellState* st);
void runScript(ShellState* st, bool resizeSteps);

// yl_shell_window.cpp
void readWindowMetrics(ShellState* st, int32_t* pixelWidth, int32_t* pixelHeight);
bool fullscreenPossible(SDL_Window* window);
bool startWindow(ShellState* st);
void stopWindow(ShellState* st);

// yl_shell_events.cpp
void translate(ShellState* st, const SDL_Event& e);

} // namespace shell_internal
