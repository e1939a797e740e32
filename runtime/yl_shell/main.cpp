// The program entry; programs link it as yl_shell_main and define entry_instance.
#include "yl_shell/program_entry.h"

int main(int argc, char** argv) {
    YlShellDesc desc = ylSokol_applicationDesc(argc, argv);
    // Once the program's own end is done (its last line logged), the
    // process ends with its status, never waiting on the graphics driver's
    // threads that taking the window down would wait for.
    desc.endAfterCleanup = true;
    ylShell_run(&desc);
    return ylShell_exitStatus();
}
