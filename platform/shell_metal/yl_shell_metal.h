// The shell's Metal view over the Metal-shaped graphics layer: a device for
// the shell's window (or a headless one), and a view with BGRA8Unorm colour
// and a Depth32Float_Stencil8 depth-stencil texture at the drawable size. The
// shell hands out its device, current drawable and render pass descriptor.
// One view at a time; everything on the shell's thread.
#pragma once

#include "shell/yl_shell.h"

// The provider to put in YlShellDesc::graphics.
const YlShellGraphicsProvider* ylShellMetal_provider();
