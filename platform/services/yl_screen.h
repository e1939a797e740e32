// The main screen and the application's window as the screen services report
// them: read from the running shell (a desktop reports no safe-area insets; a
// headless run reports what its description set). Without a running shell:
// scale 1 and everything else zero.
#pragma once

#include "shell/yl_shell.h"

#include <cstdint>

float ylScreen_scale();
// Native size of the screen in pixels.
void ylScreen_nativeSize(int32_t* width, int32_t* height);
// The window's bounds in points.
YlShellRect ylScreen_windowBounds();
// The window's safe-area insets in points.
YlShellInsets ylScreen_safeAreaInsets();
