// The debug UI as the application starts and stops it: a copy of the engine
// parts, the input debugger and allocation summary the debug windows read,
// the dummy textures, and ImGui in a 1 MiB heap of its own ("ImGui"). Main
// thread only; debugUI_shut must follow a debugUI_init.
#pragma once

#include "yl_shell/entry.h"
#include "yl_runtime/yl_allocator.h"

namespace yorla {

class InputDebugger;
struct AllocTrackerSummary;

extern EngineParts debugUI_engineParts;
extern InputDebugger* debugUI_inputDebugger;
extern AllocTrackerSummary* debugUI_allocTrackerSummary;
extern YlAllocator* debugUI_imguiAllocator;

// The parts must carry a display with its device, a dispatcher and an
// allocator; an application resource cache gets the dummy textures. The
// allocator failing to give the debugger or the summary is fatal. Without
// startImGui, ImGui (its heap, context, draw buffers and font texture) is not
// started, for a program that never draws it; ImGui's current context stays
// null.
void debugUI_init(const EngineParts& parts, bool startImGui = true);
void debugUI_shut();

} // namespace yorla
