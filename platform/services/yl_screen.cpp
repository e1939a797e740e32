/*
 * Answers from a fresh reading of the shell on each call, with nothing cached, so values from two
 * calls may belong to different moments, for instance around a resize.
 */
#include "services/yl_screen.h"

namespace {

YlShellScreenInfo screenInfo() {
    YlShellScreenInfo info{};
    ylShell_screenInfo(&info);
    return info;
}

} // namespace

float ylScreen_scale() {
    return screenInfo().scale;
}

void ylScreen_nativeSize(int32_t* width, int32_t* height) {
    const YlShellScreenInfo info = screenInfo();
    *width = info.nativeWidth;
    *height = info.nativeHeight;
}

YlShellRect ylScreen_windowBounds() {
    return screenInfo().windowBounds;
}

YlShellInsets ylScreen_safeAreaInsets() {
    return screenInfo().safeAreaInsets;
}
