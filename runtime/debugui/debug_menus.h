// The debug UI's menus and small windows: the engine menu for a main menu
// bar, the "Debug" menu (time, frame capture, simulated faults), the
// localisation window, the info and budget overlays, the graphics profiler
// and the memory windows with the per-call-stack allocation summary. Inside
// an ImGui frame, main thread only; the open states live for the whole run.
#pragma once

#include <cstddef>
#include <cstdint>

#include <imgui.h>

#include "yl_runtime/yl_system.h"

struct YlAllocArena;
struct YlAllocTracker;
struct YlStacktraceCache;

namespace yorla {

class GraphicsPlumbing;
class GraphicsProfiler;
struct AllocTrackerSummary;
struct DisplayCaps;
struct EngineParts;
struct FrameProfile;

extern bool isMemoryShown;
extern bool isResourcesShown;
extern bool isProfilerShown; // only the disabled "CPU Profiler" item would set it
extern bool isGraphicsProfilerShown;
extern bool inputOpen;
extern bool showWorld;
extern bool debugUI_showTouchPoints;
extern int32_t numFrames; // frames per capture, from 1
extern YlUserLanguage languageToBrowse;
extern bool autoRefresh;

// Warning text: (1, 0.5, 0.5, 1).
inline const ImVec4 DebugUI_ColorWarning(1.0f, 0.5f, 0.5f, 1.0f);

void debugUI_yorlaMenu(const EngineParts& parts);
void debugUI_debugMenu();
void l10n_debugMenu();
// Nothing when open is given and false; "Close" is offered only with open.
void debugUI_infoOverlay(bool* open);
void debugUI_budgetOverlay(GraphicsPlumbing& graphics);
void debugUI_graphicsProfiler(const GraphicsProfiler& profiler);
void debugUI_memory(bool* open);
void debugUI_memoryArena(const YlAllocArena& arena);

// "GPU: %s" text: the device name, else the vendor's, else "<Invalid GPUVendor>".
const char* debugUI_gpuName(const DisplayCaps& caps);

// The graphics profiler's figures: a refresh only after more than one second
// (a clock running backwards refreshes nothing); milliseconds of ticks; whole
// kilobytes; the average draw in nanoseconds, 0 without draws.
bool profiler_shouldRefresh(int64_t now, int64_t last, int64_t frequency);
double profiler_ms(int64_t ticks, int64_t frequency);
int profiler_kb(uint32_t bytes);
int profiler_averageNs(const FrameProfile& profile, int64_t frequency);
inline constexpr int k_profilerLines = 18;
inline constexpr int k_profilerLineSize = 64;
void profiler_lines(const FrameProfile& profile, int64_t frequency,
                    char (&lines)[k_profilerLines][k_profilerLineSize]);

// The arena walk: refills the summary from the tracker's live blocks, newest
// first, stopping at 512 origins or at the first block without its guard.
void allocSummary_refresh(AllocTrackerSummary& summary, const YlAllocArena& arena);
enum class AllocSortColumn : uint8_t { Size = 1, Count = 2, Order = 3 };
// A bubble sort of the rows (keys and entry indices together) by the entry's field.
void allocSummary_sort(AllocTrackerSummary& summary, AllocSortColumn column, bool ascending);
// The return addresses of a row's key, none for a key outside the cache.
void* const* allocSummary_stack(const YlStacktraceCache* cache, uint32_t key, uint32_t* count);

} // namespace yorla
