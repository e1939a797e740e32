// Display, graphics and input brought up and torn down in one call each,
// filling the program-wide engine parts. Main thread only.
#pragma once

#include "input/input_plumbing.h"
#include "yl_runtime/yl_allocator.h"
#include "yl_shell/entry.h"

namespace yorla {

struct EngineDesc {
    const char* title;
    YlAllocator* allocator; // null: the default allocator
    bool createGraphics;
    bool debug;    // both debug switches of the window flags
    bool validate; // the validation layer on, the second debug switch off
    bool createInput;
    InputPlumbingConfig inputConfig;
};

// What engine_open filled; the rest stays null.
extern EngineParts engine_parts;

// The title, no allocator, graphics and input on, debug and validation off,
// a zero input configuration.
bool engine_open(const char* title);
// Creates the Metal display in its best mode with its window, the graphics
// device when asked, and an input dispatcher over input_createPlumbing opened
// on the shared shell event queue when asked. True when the input back end
// opened; without input, when there is a graphics device (without one, a
// window).
bool engine_open(const EngineDesc& desc);
// Destroys the display, then shuts and destroys the input when there is any.
void engine_shut();

} // namespace yorla
