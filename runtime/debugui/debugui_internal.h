// Shared by the debug UI's own files only.
#pragma once

namespace yorla {

class Display;
class InputDispatcher;

// The hooks, a new current context, the renderer and the input handler over
// ylImGui_allocator; keeps the display.
void imgui_startContext(Display* display, InputDispatcher* dispatcher);

} // namespace yorla
