/*
 * Stores the controller pointer without retaining it, and answers the platform's questions with
 * constants.
 */
#include "yl_shell/view_controller.h"

namespace yorla {

void* ylIOS_rootViewController = nullptr;

void ylIOS_setRootViewController(void* controller) {
    ylIOS_rootViewController = controller;
}

} // namespace yorla

bool ylIOS_prefersStatusBarHidden() {
    return true;
}

uint32_t ylIOS_preferredScreenEdgesDeferringSystemGestures() {
    // Top 1 + left 2 + bottom 4 + right 8.
    return 15;
}
