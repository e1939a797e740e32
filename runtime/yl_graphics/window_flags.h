// The window and device options the display keeps (WindowFlags) and what a
// platform display hands the device for its back buffer (GraphicsDesc).
// Fields marked "carried" are read by no back end of this engine.
#pragma once

#include <cstdint>

#include "yl_graphics/texel_format.h"

namespace yorla {

enum class WindowState : uint8_t {
    Windowed = 0,
    Fullscreen = 1,
    Maximized = 3,
    NoDrawing = 4, // the window cannot be seen: nothing is drawn into it
    Quit = 5,      // the window asks the program to end
};

struct WindowFlags {
    const char* title = "Yorla Engine";
    void* windowHandle = nullptr;            // the created window's handle()
    int32_t setupValues[4] = {-1, -1, 0, 0}; // carried; the platform's setup writes 24, 0, 0, 0
    int32_t setupValue = 2;                  // carried
    WindowState state = WindowState::Windowed;
    uint8_t openFlag = 1;   // the third argument of Display::open; carried
    uint8_t spareFlag0 = 0; // carried
    uint8_t highDPI = 0;
    uint8_t spareFlag1 = 1;   // carried
    uint8_t validate = 0;     // link the validation layer; also GPU debug labels
    uint8_t debug = 0;        // GPU debug labels
    uint8_t debugSetting = 0; // the game's debug setting again; carried
    uint8_t profile = 0;      // link the graphics profiler

    // Set for the OpenGL kinds (1, 2): enabled 1, values 3 and 0, bytes 2 and 1.
    struct {
        uint8_t enabled = 0;
        int32_t values[2] = {0, 0};
        uint8_t bytes[2] = {0, 0};
    } openGL;
    // Set for the Direct3D kinds (3, 4): enabled 1, the adapter setting, 10.
    struct {
        uint8_t enabled = 0;
        int32_t adapter = -1;
        int32_t value = 0;
    } direct3D;
    // Enabled for Metal (9).
    struct {
        uint8_t enabled = 0;
        void* pointers[3] = {nullptr, nullptr, nullptr};
    } metal;
    // Enabled for Vulkan (7).
    struct {
        uint8_t enabled = 0;
    } vulkan;
};

// The native objects stay opaque here: the Metal back end casts them to its
// layer's types, so this module includes no platform header.
struct GraphicsDesc {
    TexelFormat colorFormat; // of the back buffer; Undefined: the back end's default
    TexelFormat depthFormat; // of the back buffer's depth; Undefined: the back end's default
    int32_t samples;
    void* device; // the native device
    void* (*currentRenderPassDescriptor)();
    void* (*currentDrawable)();
};

} // namespace yorla
