// The demo's drawing through the Metal-shaped layer under the shell's Metal view.
#pragma once

#include "shell/yl_shell.h"

#include <cstdint>

struct DemoPointer {
    float x; // pixels
    float y;
};

// The layer's name, for the start-up line.
const char* demoGraphics_name();
const YlShellGraphicsProvider* demoGraphics_provider();
// From the init callback: the queue and pipeline over the shell's device.
// False (with the reason printed) when they cannot be made.
bool demoGraphics_start();
// From the clean-up callback, before the shell destroys the device.
void demoGraphics_stop();
// One frame: a background that cycles with `seconds` and a square under each pointer.
void demoGraphics_draw(double seconds, const DemoPointer* pointers, int count);
// Reads one pixel of the last frame once it is finished (RGBA order); false
// when nothing was drawn.
bool demoGraphics_readPixel(int x, int y, uint8_t rgba[4]);
