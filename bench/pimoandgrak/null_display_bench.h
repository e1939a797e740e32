// A null display open at 1280 x 720 with the board laid out for it, for the
// benchmarks' lifetime.
#pragma once

#include "pimoandgrak/board/board_system.h"
#include "yl_graphics/display.h"
#include "yl_graphics/display_mode.h"
#include "yl_graphics/null_display.h"
#include "yl_graphics/window_flags.h"

namespace pimoandgrak {

struct NullDisplayOpen {
    NullDisplayOpen() {
        yorla::Display* display = yorla::NullDisplay::createNullDisplay();
        display->open(yorla::DisplayMode(1280, 720, yorla::DisplayPixelFormat::RGBA32, false, -1, -1, -1),
                      yorla::WindowFlags());
        BoardSystem::calculateBoardDisplayData();
    }
    ~NullDisplayOpen() { yorla::Display::destroyDisplay(); }
    NullDisplayOpen(const NullDisplayOpen&) = delete;
    NullDisplayOpen& operator=(const NullDisplayOpen&) = delete;
};

} // namespace pimoandgrak
