// The program entry; programs link it as yl_shell_main and define entry_instance.
#include "yl_shell/program_entry.h"

int main(int argc, char** argv) {
    YlShellDesc desc = ylSokol_applicationDesc(argc, argv);
    ylShell_run(&desc);
    return ylShell_exitStatus();
}
