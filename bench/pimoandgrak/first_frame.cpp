// The game's program over the headless shell for exactly one frame, then its
// shut-down and exit: what startup_process.py runs as a whole process. The
// arguments are the game's (e.g. --graphics-backEnd=null --audio-backEnd=Null).
#include "pimoandgrak/program/game_entry.h"
#include "shell/yl_shell.h"
#include "yl_shell/program_entry.h"

yorla::YorlaEntry yorla::entry_instance = {"Tumbleroot", nullptr, pimoandgrak::pimoAndGrak_entry,
                                           pimoandgrak::pimoAndGrak_init, pimoandgrak::pimoAndGrak_shut,
                                           pimoandgrak::pimoAndGrak_frame};

int main(int argc, char** argv) {
    YlShellDesc desc = ylSokol_applicationDesc(argc, argv);
    desc.headless.enabled = true;
    desc.headless.frameCount = 1;
    return ylShell_run(&desc) ? 0 : 1;
}
