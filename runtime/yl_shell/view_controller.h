// The root view controller of the shell's window, on which alerts appear, and
// the answers its class gives the platform.
#pragma once

#include <cstdint>

namespace yorla {

// Null until the shell's init callback stores the shell's controller.
extern void* ylIOS_rootViewController;
void ylIOS_setRootViewController(void* controller);

} // namespace yorla

// The root controller class's answers. This platform has no such class, so
// nothing asks: the status bar is hidden, and system gestures wait on all
// four screen edges (top 1, left 2, bottom 4, right 8).
bool ylIOS_prefersStatusBarHidden();
uint32_t ylIOS_preferredScreenEdgesDeferringSystemGestures();
