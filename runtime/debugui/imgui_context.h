// Dear ImGui started over the engine: its allocation hooks, its context with
// the renderer and the input handler over a display and a dispatcher, and one
// ImGui frame at a time. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yl_runtime/yl_allocator.h"

namespace yorla {

class Display;
class DisplayWindow;
class InputDispatcher;

// What ImGui allocates from: the "ImGui" heap under debugUI_init, the given
// allocator (or the default one) under imgui_init.
extern YlAllocator* ylImGui_allocator;
extern Display* ylImGui_display;
// Ticks of the previous imgui_frame, 0 before the first.
extern int64_t ylImGui_time;

// ImGui's hooks: blocks rounded up to 16 bytes at alignment 16, released with
// size 0. `user` is not used.
void* ylImGui_alloc(size_t size, void* user);
void ylImGui_free(void* block, void* user);

// Hooks, context, renderer on the display's device and input on its window
// and the dispatcher; ImGui allocates from `allocator` (null: the default one).
// The context keeps no settings file: it writes nothing.
void imgui_init(Display* display, InputDispatcher* dispatcher, YlAllocator* allocator);
// Input, renderer, context.
void imgui_shut();

// Begins an ImGui frame: the time since the previous one (1/60 s for the
// first, never below 1 µs), the input step, NewFrame.
void imgui_frame(DisplayWindow* window);
// Ends the frame and draws it.
void imgui_render(DisplayWindow* window);

} // namespace yorla
