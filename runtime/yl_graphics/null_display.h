// A display without window or GPU, over the process-wide null device
// (s_graphicsPlumbing): its one mode is 1024 x 768, format 33, any rate.
#pragma once

#include "yl_graphics/display.h"

namespace yorla {

class NullDisplay : public Display {
public:
    // Records plumbing type 1 (OpenGL), which decides only which back-end
    // block open(mode, state, flag) marks; the device's caps say 0.
    NullDisplay();
    explicit NullDisplay(GraphicsPlumbingType plumbingType);

    // Nothing to prepare.
    void implOpen(DisplayMode& mode, const WindowFlags& flags) override;
    void queryModes(DynArray<DisplayMode>& modes) const override;

    // Creates a null display and makes it the instance.
    static NullDisplay* createNullDisplay();
};

} // namespace yorla
