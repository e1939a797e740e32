// The game over the headless shell for the program tests: the game's entry
// record and a frame count, with the debug key N pressed before a given
// frame. TUMBLEROOT_FRAMES (default 120) and TUMBLEROOT_KEY_N (the frame; none
// when unset) choose them; TUMBLEROOT_RUNS (default 1) starts the game that
// many times, one after the other, in this process. TUMBLEROOT_EXE_PATH, when
// set, stands for the program's path, so the game takes the depot beside it.
// The arguments are the game's. Blocks left live after a run's shut-down are
// reported and end the program with status 1.
#include <cstdio>
#include <cstdlib>

#include "pimoandgrak/program/game_entry.h"
#include "pimoandgrak/program/tests/shut_down_leaks.h"
#include "shell/yl_shell.h"
#include "yl_runtime/yl_filesystem.h"
#include "yl_shell/program_entry.h"

yorla::YorlaEntry yorla::entry_instance = {"Tumbleroot", nullptr, pimoandgrak::pimoAndGrak_entry,
                                           pimoandgrak::pimoAndGrak_init, pimoandgrak::pimoAndGrak_shut,
                                           pimoandgrak::pimoAndGrak_frame};

namespace {

YlShellScriptStep keyStep(int64_t beforeFrame, YlShellEventType type, uint32_t key) {
    YlShellScriptStep step{};
    step.beforeFrame = beforeFrame;
    step.type = YlShellScriptStepType::event;
    step.event.type = type;
    step.event.keyCode = key;
    step.event.mouseButton = YlShellMouseButton::none;
    return step;
}

} // namespace

int main(int argc, char** argv) {
    const char* frames = getenv("TUMBLEROOT_FRAMES");
    const char* keyN = getenv("TUMBLEROOT_KEY_N");
    const char* runs = getenv("TUMBLEROOT_RUNS");
    if (const char* exePath = getenv("TUMBLEROOT_EXE_PATH")) {
        ylFile_exePath = exePath;
    }
    for (int64_t run = 0, count = runs ? atoll(runs) : 1; run < count; ++run) {
        YlShellDesc desc = ylSokol_applicationDesc(argc, argv);
        static YlShellScriptStep script[2];
        desc.headless.enabled = true;
        desc.headless.frameCount = frames ? atoll(frames) : 120;
        if (keyN) {
            int64_t frame = atoll(keyN);
            script[0] = keyStep(frame, YlShellEventType::keyDown, 110);
            script[1] = keyStep(frame + 1, YlShellEventType::keyUp, 110);
            desc.headless.script = script;
            desc.headless.scriptCount = 2;
        }
        pimoandgrak::countShellBlocks(desc);
        ylShell_run(&desc);
        if (const int32_t leaked = pimoandgrak::leakedBlocks()) {
            fprintf(stderr, "run %lld: blocks leaked at shut-down: %d\n", static_cast<long long>(run + 1),
                    int(leaked));
            return 1;
        }
    }
    return 0;
}
