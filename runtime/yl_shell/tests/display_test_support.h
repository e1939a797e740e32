// Shared by the display tests: a listener that records what it is told, a
// headless shell run with a body per frame, and a clean slate afterwards
// (no display, no forwarder, no resize hand-off, an empty input queue).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "input/shell_input.h"
#include "shell/yl_shell.h"
#include "yl_graphics/display.h"
#include "yl_shell/program_entry.h"

namespace yorla {

inline bool operator==(const DisplayEvent& a, const DisplayEvent& b) {
    return a.type == b.type && a.width == b.width && a.height == b.height && a.pixelScale == b.pixelScale;
}

} // namespace yorla

namespace displaytest {

struct RecordingListener : yorla::DisplayListener {
    void handleDisplayEvent(const yorla::DisplayEvent& event) override { events.push_back(event); }
    void listenerUnregistered() override { ++unregistered; }

    std::vector<yorla::DisplayEvent> events;
    int unregistered = 0;
};

inline void resetShellDisplay() {
    yorla::Display::destroyDisplay();
    yorla::entry_sokolEventCallback = nullptr;
    ylSokol_resizeHandler = nullptr;
    yorla::YlSokolInput().shutPlumbing();
}

// A headless run of `frames` frames over `script`; frame i calls onFrame(i).
// The shell's events go through the program entry's forwarder, as in a program.
struct HeadlessRun {
    std::vector<YlShellScriptStep> script;
    std::function<void(int64_t)> onFrame;
    std::function<void()> onCleanup;
    int32_t width = 640;
    int32_t height = 480;
    float scale = 3.0f;
    const YlShellGraphicsProvider* graphics = nullptr;
    bool forwardEvents = true;

    bool run(int64_t frames) {
        static HeadlessRun* s_run;
        static int64_t s_frame;
        s_run = this;
        s_frame = 0;
        YlShellDesc desc{};
        desc.frame = [](void*) {
            if (s_run->onFrame) {
                s_run->onFrame(s_frame);
            }
            ++s_frame;
            return true;
        };
        desc.cleanup = [](void*) {
            if (s_run->onCleanup) {
                s_run->onCleanup();
            }
        };
        desc.event = forwardEvents ? ylSokol_forwardEvent : nullptr;
        desc.fail = [](const char* message, void*) { ADD_FAILURE() << message; };
        desc.width = width;
        desc.height = height;
        desc.highDpi = true;
        desc.graphics = graphics;
        desc.headless.enabled = true;
        desc.headless.frameCount = frames;
        desc.headless.scale = scale;
        desc.headless.script = script.data();
        desc.headless.scriptCount = script.size();
        return ylShell_run(&desc);
    }
};

} // namespace displaytest
