/*
 * Shows the timings and counts of a recent frame as text lines. The draw function holds a copy of
 * the profile and replaces it at most about once a second, so the figures stay readable; the
 * formatting helpers depend only on their arguments.
 */
#include <imgui.h>

#include "debugui/debug_menus.h"
#include "yl_graphics/frame_profiler.h"
#include "yl_runtime/yl_str.h"
#include "yl_runtime/yl_time.h"

namespace yorla {

namespace {

int64_t s_lastUpdateClock = 0;
FrameProfile s_frameProfile{};

// Subtracts unsigned, then converts, so an end before its start gives a small negative span: 100
// to 90 is -10.
int64_t span(uint64_t from, uint64_t to) {
    return int64_t(to - from);
}

} // namespace

// The comparison is strict: at 1000 ticks a second, 1000 elapsed ticks do not refresh and 1001 do.
bool profiler_shouldRefresh(int64_t now, int64_t last, int64_t frequency) {
    return double(now - last) / double(frequency) > 1.0;
}

double profiler_ms(int64_t ticks, int64_t frequency) {
    return double(ticks) * 1000.0 / double(frequency);
}

// Rounds down, so 2047 bytes show as 1.
int profiler_kb(uint32_t bytes) {
    return int(bytes / 1024);
}

int profiler_averageNs(const FrameProfile& profile, int64_t frequency) {
    if (profile.numDraws == 0) {
        return 0;
    }
    // Whole ticks only: 1000 ticks over 3 draws give 333, which at 24,000,000 ticks a second is
    // 13875 ns.
    uint64_t perDraw = profile.drawTime / profile.numDraws;
    return int(double(perDraw) * 1e9 / double(frequency));
}

void profiler_lines(const FrameProfile& p, int64_t f, char (&lines)[k_profilerLines][k_profilerLineSize]) {
    int n = 0;
    // Moves to the next line on each call without a bounds check. k_profilerLines must match the
    // 18 calls below, since the caller draws the whole array and does not initialise it.
    auto line = [&](const char* format, auto... values) {
        ylStr_formatSTB(lines[n++], k_profilerLineSize, format, values...);
    };
    line("Frame duration: %5.2fms", profiler_ms(span(p.frameStart, p.frameEnd), f));
    line("Draw call time: %5.2fms / avg %dns", profiler_ms(int64_t(p.drawTime), f), profiler_averageNs(p, f));
    line("First draw: %5.2fms", profiler_ms(span(p.frameStart, p.firstDrawStart), f));
    line("Last draw: %5.2fms", profiler_ms(span(p.frameStart, p.lastDrawEnd), f));
    line("Drawing time: %5.2fms", profiler_ms(span(p.firstDrawStart, p.lastDrawEnd), f));
    line("Draw calls: %d", int(p.numDraws));
    line("Smallest draw: %d elements", p.minDrawCount);
    line("Largest draw: %d elements", p.maxDrawCount);
    line("Pipelines: %d / %d changes", int(p.numNewPipelines), int(p.numPipelineChanges));
    line("Pipeline change time: %5.2fms", profiler_ms(int64_t(p.applyPipelineTicks), f));
    line("Resource bindings: %d", int(p.numBinds));
    line("Resource binding time: %5.2fms", profiler_ms(int64_t(p.bindResourcesTicks), f));
    line("Uniform updates: %d / %dkb", int(p.numUniformUpdates), profiler_kb(p.uniformBytes));
    line("Uniform update time: %5.2fms", profiler_ms(int64_t(p.uniformUpdateTicks), f));
    line("Buffer updates: %d / %dkb", int(p.numBufferUpdates), profiler_kb(p.bufferBytes));
    line("Buffer update time: %5.2fms", profiler_ms(int64_t(p.bufferUpdateTicks), f));
    line("Texture updates: %d / %dkb", int(p.numTextureUpdates), profiler_kb(p.textureBytes));
    line("Texture update time: %5.2fms", profiler_ms(int64_t(p.textureUpdateTicks), f));
}

void debugUI_graphicsProfiler(const GraphicsProfiler& profiler) {
    int64_t now = ylTime_clocks();
    int64_t frequency = ylTime_clockFrequency();
    // The stored clock starts at 0, so the zeroed profile is shown until the clock itself reads
    // more than a second.
    if (profiler_shouldRefresh(now, s_lastUpdateClock, frequency)) {
        s_lastUpdateClock = now;
        s_frameProfile = profiler.lastProfile();
    }
    char lines[k_profilerLines][k_profilerLineSize];
    profiler_lines(s_frameProfile, frequency, lines);
    for (const char* text : lines) {
        ImGui::TextUnformatted(text);
    }
}

} // namespace yorla
