// Runs a body inside one frame of a headless shell whose root view controller
// the engine keeps, as the engine's init callback does, so that alerts appear.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "services/yl_services_log.h"
#include "shell/yl_shell.h"
#include "yl_shell/view_controller.h"

inline void inShellFrame(const YlShellHeadlessDesc& headless, std::function<void()> body) {
    static std::function<void()>* s_body;
    s_body = &body;
    YlShellDesc desc{};
    desc.init = [](void*) { yorla::ylIOS_setRootViewController(ylShell_rootViewController()); };
    desc.frame = [](void*) {
        (*s_body)();
        return false;
    };
    desc.headless = headless;
    desc.headless.enabled = true;
    desc.headless.frameCount = 1;
    ylServices_setLogCallback([](YlPlatformLogLevel, const char*, void*) {}, nullptr);
    EXPECT_TRUE(ylShell_run(&desc));
    ylServices_setLogCallback(nullptr, nullptr);
}

inline void inShellFrame(std::function<void()> body) {
    inShellFrame(YlShellHeadlessDesc{}, std::move(body));
}
