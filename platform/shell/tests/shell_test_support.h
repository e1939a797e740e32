// A recording application for headless shell runs.
#pragma once

#include "shell/yl_shell.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

// Records what a headless run does to its application, so a test can check it afterwards.
// headlessDesc registers the static callbacks with the recorder's own address as the user data;
// self turns that back into the recorder, and each of init, frame and cleanup notes its call
// before running the test's optional hook. The recorder must therefore stay in place and alive
// until the run is over. The step builders below fill in scripted input, placed by frame number.
struct ShellRecorder {
    std::vector<std::string> calls;
    std::vector<YlShellEvent> events;
    // Grows in step with events: the entry at an index belongs to the event at the same index.
    std::vector<int64_t> eventFrames; // frames run before each event arrived
    std::vector<std::string> failures;
    int64_t frames = 0;
    // With 2, frames 0 and 1 return true and frame 2 returns false, after three calls; -1 matches
    // no index, since they count up from 0.
    int64_t quitAfterFrames = -1; // the frame with this index returns false
    void (*onInit)(ShellRecorder*) = nullptr;
    void (*onFrame)(ShellRecorder*) = nullptr;
    void (*onCleanup)(ShellRecorder*) = nullptr;
    void* rootAtInit = nullptr;
    void* rootAtCleanup = nullptr;

    static ShellRecorder* self(void* userData) { return static_cast<ShellRecorder*>(userData); }

    static void init(void* userData) {
        ShellRecorder* r = self(userData);
        r->calls.push_back("init");
        r->rootAtInit = ylShell_rootViewController();
        if (r->onInit) {
            r->onInit(r);
        }
    }
    static bool frame(void* userData) {
        ShellRecorder* r = self(userData);
        r->calls.push_back("frame");
        // Counted before the hook runs, so a hook in the first frame already sees frames at 1,
        // while index is still 0.
        const int64_t index = r->frames++;
        if (r->onFrame) {
            r->onFrame(r);
        }
        // Compared after the hook, which can thus end the run in its own frame by setting
        // quitAfterFrames to frames - 1.
        return index != r->quitAfterFrames;
    }
    static void cleanup(void* userData) {
        ShellRecorder* r = self(userData);
        r->calls.push_back("cleanup");
        r->rootAtCleanup = ylShell_rootViewController();
        if (r->onCleanup) {
            r->onCleanup(r);
        }
    }
    static void event(const YlShellEvent* event, void* userData) {
        ShellRecorder* r = self(userData);
        r->events.push_back(*event);
        r->eventFrames.push_back(r->frames);
    }
    static void fail(const char* message, void* userData) { self(userData)->failures.push_back(message); }

    YlShellDesc headlessDesc(int64_t frameCount) {
        YlShellDesc desc{};
        desc.init = &ShellRecorder::init;
        desc.frame = &ShellRecorder::frame;
        desc.cleanup = &ShellRecorder::cleanup;
        desc.event = &ShellRecorder::event;
        desc.fail = &ShellRecorder::fail;
        desc.userData = this;
        desc.width = 640;
        desc.height = 480;
        desc.headless.enabled = true;
        desc.headless.frameCount = frameCount;
        return desc;
    }
};

inline YlShellScriptStep fingerStep(int64_t beforeFrame, YlShellFingerAction action, int64_t fingerId,
                                    float x, float y) {
    YlShellScriptStep step{};
    step.beforeFrame = beforeFrame;
    step.type = YlShellScriptStepType::finger;
    step.finger = action;
    step.fingerId = fingerId;
    step.x = x;
    step.y = y;
    return step;
}

inline YlShellScriptStep resizeStep(int64_t beforeFrame, int32_t width, int32_t height) {
    YlShellScriptStep step{};
    step.beforeFrame = beforeFrame;
    step.type = YlShellScriptStepType::resize;
    step.width = width;
    step.height = height;
    return step;
}

inline YlShellScriptStep eventStep(int64_t beforeFrame, YlShellEventType type) {
    YlShellScriptStep step{};
    step.beforeFrame = beforeFrame;
    step.type = YlShellScriptStepType::event;
    step.event.type = type;
    step.event.mouseButton = YlShellMouseButton::none;
    return step;
}

// A headless run whose first frame raises `signal` and whose clean-up never
// returns: only the watchdog ends it. For a death test's child.
[[noreturn]] inline void runHangingAfterSignal(int signal) {
    static int s_signal = 0;
    // Assigned apart from the definition, as a static's initializer takes effect only once; the
    // hook has to be a plain function pointer, so its lambda cannot capture the parameter.
    s_signal = signal;
    ShellRecorder r;
    r.onFrame = [](ShellRecorder*) { raise(s_signal); };
    r.onCleanup = [](ShellRecorder*) {
        // pause returns once a signal handler has run, hence the loop.
        while (true) {
            pause();
        }
    };
    YlShellDesc desc = r.headlessDesc(0);
    ylShell_run(&desc);
    std::exit(0);
}
