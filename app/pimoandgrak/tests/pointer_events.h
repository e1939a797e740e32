// Shell pointer events as a 1280 x 720 window sends them (window pixels, y
// down), for tests that feed the real input service.
#pragma once

#include "shell/yl_shell.h"

namespace pimoandgrak {

// A left-button mouse event; touch begins and ends carry one finger (id 7).
inline YlShellEvent pointerEvent(YlShellEventType type, float x, float y) {
    YlShellEvent event{};
    event.type = type;
    event.mouseButton = YlShellMouseButton::left;
    event.mouseX = x;
    event.mouseY = y;
    event.framebufferWidth = 1280;
    event.framebufferHeight = 720;
    if (type == YlShellEventType::touchesBegan || type == YlShellEventType::touchesEnded) {
        event.numTouches = 1;
        event.touches[0] = YlShellTouchPoint{7, x, y, true};
    }
    return event;
}

} // namespace pimoandgrak
