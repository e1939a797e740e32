// A program of its own, not linked with SDL or Xlib: a headless run loads
// neither library, and the first call into SDL loads it and gets SDL's answer.
#include "shell/yl_shell.h"

#include "../shell_test_support.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

bool mapped(const char* library) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(library) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(ShellSdlLoading, AHeadlessRunLoadsNoSdlAndTheFirstCallLoadsIt) {
    ASSERT_FALSE(mapped("libSDL2")) << "SDL is loaded at start";
    ASSERT_FALSE(mapped("libX11.so")) << "Xlib is loaded at start";
    ShellRecorder r;
    YlShellDesc desc = r.headlessDesc(3);
    EXPECT_TRUE(ylShell_run(&desc));
    EXPECT_EQ(r.calls.size(), 5u);
    EXPECT_FALSE(mapped("libSDL2")) << "the headless run loaded SDL";
    EXPECT_FALSE(mapped("libX11.so")) << "the headless run loaded Xlib";

    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_TRUE(mapped("libSDL2"));
    EXPECT_EQ(SDL_SetHint("YL_SHELL_TEST_HINT", "1"), SDL_TRUE);
}

} // namespace
