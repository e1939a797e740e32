// The entry tests' record, and headless runs of the real shell over it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/yl_shell.h"
#include "yl_shell/entry.h"
#include "yl_shell/program_entry.h"
#include "yl_shell/view_controller.h"

// Replaces entry_instance, and puts back what an earlier test completed or set.
inline void resetEntry(const yorla::YorlaEntry& entry) {
    yorla::entry_instance = entry;
    yorla::entry_defaultConfig = YlRuntimeConfig{
        "Yorla Engine", 0, nullptr, nullptr, &yorla::entry_defaultCrashHandlerConfig, nullptr};
    yorla::entry_sokolEventCallback = nullptr;
    yorla::ylIOS_setRootViewController(nullptr);
}

inline YlShellScriptStep keyBefore(int64_t frame, uint32_t keyCode) {
    YlShellScriptStep step{};
    step.beforeFrame = frame;
    step.type = YlShellScriptStepType::event;
    step.event.type = YlShellEventType::keyDown;
    step.event.keyCode = keyCode;
    step.event.mouseButton = YlShellMouseButton::none;
    return step;
}

// Runs the description headless without a graphics layer: `frameCount` frames
// (0: until a quit request) with the script.
inline bool runHeadless(YlShellDesc desc, int64_t frameCount,
                        const std::vector<YlShellScriptStep>& script = {}) {
    desc.graphics = nullptr;
    desc.headless.enabled = true;
    desc.headless.frameCount = frameCount;
    desc.headless.script = script.data();
    desc.headless.scriptCount = script.size();
    return ylShell_run(&desc);
}
