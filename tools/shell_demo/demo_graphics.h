// The demo's drawing, over whichever graphics layer the build has.
#pragma once

#include "shell/yl_shell.h"

#include <cstdint>

struct DemoPointer {
    float x; // pixels
    float y;
};

// The layer's name, for the start-up line.
const char* demoGraphics_name();
// Null when the layer cannot run headless.
const YlShellGraphicsProvider* demoGraphics_provider(bool headless);
// One frame: a background that cycles with `seconds` and a square under each pointer.
void demoGraphics_draw(double seconds, const DemoPointer* pointers, int count);
// Reads one pixel of the last frame once it is finished (RGBA order); false
// when the layer cannot read back.
bool demoGraphics_readPixel(int x, int y, uint8_t rgba[4]);
