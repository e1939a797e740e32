// tumbleroot_e2e: the game over the headless shell, played by a script.
//
//   tumbleroot_e2e --script FILE [--checksums FILE] [--record FILE]
//                  [--replay FILE] [--glyph-layout FILE] [--hold-lock FILE] [--wait-limit N]
//                  [--size WxH] [game options]
//
// Every frame it moves the runtime's tick clock on by one 60 Hz frame and
// pins the game's calendar clock, so a run does not depend on the machine's
// speed; runs the game's frame; then works the script and writes the records
// (see e2e_records.h). Input goes in as the shell's finger and key events
// through the shell's event forwarder, so the input back end, the dispatcher,
// the gestures and the mapper all take part. A world load finishes between
// two frames. A wait that lasts longer than the wait limit (3600 frames
// unless told), a load longer than two minutes, an expectation that fails or a
// bad script ends the run with a message and exit status 1; bad options give
// status 2. The exit status is 0 when the script ran to its end, and the same
// where the run ends without the rest of its clean-up (a store's call held by
// the system at the end), whose blocks are then not counted.
// TUMBLEROOT_EXE_PATH, when set, stands for the program's path, so the game
// takes the depot beside it.
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_driver.h"
#include "pimoandgrak/program/calendar_clock.h"
#include "pimoandgrak/program/game_entry.h"
#include "pimoandgrak/program/tests/shut_down_leaks.h"
#include "shell/yl_shell.h"
#include "yl_runtime/yl_filesystem.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_time.h"
#include "yl_shell/program_entry.h"

yorla::YorlaEntry yorla::entry_instance = {"Tumbleroot", nullptr, pimoandgrak::pimoAndGrak_entry,
                                           pimoandgrak::pimoAndGrak_init, pimoandgrak::pimoAndGrak_shut,
                                           pimoandgrak::pimoAndGrak_frame};

namespace {

using e2e::Options;

constexpr int64_t k_frameNanos = 16666667;
// Any fixed calendar second: the seeds and the saved times follow it.
constexpr int64_t k_calendarSeconds = 1700000000;

std::atomic<int64_t> s_ticks{0};
e2e::Driver* s_driver = nullptr;

int64_t fakeTicks() {
    return s_ticks.load(std::memory_order_relaxed);
}

int captureLog(void*, const YlLogEntry* entry) {
    e2e::keepLogLine(entry->message->text, entry->message->length);
    return log_defaultCallback(nullptr, entry);
}

void frameAdapter(void*) {
    s_driver->finishLoad();
    s_driver->noteDrawable();
    s_ticks.fetch_add(k_frameNanos, std::memory_order_relaxed);
    pimoandgrak::calendarClock_pin(k_calendarSeconds);
    ylSokol_frameCallback();
    s_driver->afterFrame();
}

bool readFile(const std::string& path, std::string* text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        fprintf(stderr, "e2e: cannot read %s\n", path.c_str());
        return false;
    }
    std::ostringstream buffer;
    buffer << file.rdbuf();
    *text = buffer.str();
    return true;
}

constexpr const char* k_usage =
    "Usage: tumbleroot_e2e --script FILE [options] [game options]\n"
    "Plays the game over the headless shell from a script, one 60 Hz frame at a time.\n"
    "\n"
    "Options (FILE and N also as the next argument):\n"
    "  --script=FILE      the steps to play (required)\n"
    "  --checksums=FILE   writes each world's checksum as it ends\n"
    "  --record=FILE      writes the input events of the run\n"
    "  --replay=FILE      plays the input events of a record instead of the script's\n"
    "  --glyph-layout=FILE writes the layout \"expect glyphs\" scored, for another picture\n"
    "  --hold-lock=FILE   holds FILE locked (flock) from before the game starts until \"release lock\"\n"
    "  --lock-file=FILE   the file \"hold lock\" and \"release lock\" take, not held at the start\n"
    "  --wait-limit=N     frames a wait may last (default 3600); a log line's, a minute at least\n"
    "  --size=WxH         the drawable in pixels\n"
    "  --help             this text\n"
    "Every other argument goes to the game (its --help lists them).\n"
    "TUMBLEROOT_EXE_PATH=FILE in the environment: the game takes the depot beside FILE.\n"
    "\n"
    "Script steps, one a line ('#' starts a comment, texts are quoted):\n"
    "  wait flow <State>          the app flow is in the state (\"MainMenu\", \"Game\", ...)\n"
    "  wait state <n>             the game state of the world the flow loaded last\n"
    "  wait rest                  that state is 1 and Pimo and Grak stand idle\n"
    "  wait frames <n>            n frames pass\n"
    "  wait log \"<text>\"          a log line holding the text\n"
    "  tap <x> <y>                a finger at window pixels\n"
    "  tap tile <x> <y>           a finger at the centre of the board tile\n"
    "  tap entity <name>          a finger at the centre of the named entity\n"
    "  tap level <n>              a finger at the level map's button of level n\n"
    "  key <code>                 a key pressed and released (engine key numbering)\n"
    "  expect log \"<text>\"        as wait log, but the line is there already\n"
    "  expect text <name> \"<text>\" the entity's text reads so\n"
    "  expect saved <version> <level> <highest>\n"
    "                             the stored progress holds these\n"
    "  expect pixel <x> <y> <r> <g> <b>\n"
    "  expect pixel entity <name> <r> <g> <b>\n"
    "                             the last frame has that colour (within 8)\n"
    "  expect level <n> open|locked\n"
    "                             the level map's button of level n shows so\n"
    "  hold lock                  holds the --lock-file (or --hold-lock) file locked, as another process would\n"
    "  release lock               lets go of it\n"
    "  hold signalled <ms>        holds the frame until a signal asks the run to end, then ms more\n"
    "  quit                       ends the run\n"
    "\n"
    "Exit status: 0 the script ran to its end, 1 a step failed, 2 bad options.\n";

// Takes the driver's options out of the command line; the rest is the game's.
bool parseOptions(int argc, char** argv, Options* options) {
    options->gameArguments.push_back(argv[0]);
    // The tick clock stands still within a frame: a wait for the vertical
    // blank would never end.
    static char noVsync[] = "--vsync=false";
    options->gameArguments.push_back(noVsync);
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        std::string name = argument;
        std::string value;
        bool hasValue = false;
        size_t equals = argument.find('=');
        if (equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            hasValue = true;
        }
        std::string* target = name == "--script"         ? &options->script
                              : name == "--checksums"    ? &options->checksums
                              : name == "--record"       ? &options->record
                              : name == "--replay"       ? &options->replay
                              : name == "--glyph-layout" ? &options->glyphLayout
                              : name == "--hold-lock"    ? &options->holdLock
                              : name == "--lock-file"    ? &options->lockFile
                                                         : nullptr;
        bool number = name == "--wait-limit" || name == "--size";
        if (!target && !number) {
            options->gameArguments.push_back(argv[i]);
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= argc) {
                fprintf(stderr, "e2e: %s needs a value\n", name.c_str());
                return false;
            }
            value = argv[++i];
        }
        if (target) {
            *target = value;
        } else if (name == "--wait-limit") {
            char* end = nullptr;
            options->waitLimit = strtoll(value.c_str(), &end, 10);
            if (value.empty() || *end != 0 || options->waitLimit < 1) {
                fprintf(stderr, "e2e: --wait-limit takes a number of frames above 0, not '%s'\n", value.c_str());
                return false;
            }
        } else {
            int consumed = 0;
            if (sscanf(value.c_str(), "%" SCNd32 "x%" SCNd32 "%n", &options->width, &options->height, &consumed) != 2 ||
                value[size_t(consumed)] != 0 || options->width < 1 || options->height < 1) {
                fprintf(stderr, "e2e: --size takes WIDTHxHEIGHT in pixels, not '%s'\n", value.c_str());
                return false;
            }
        }
    }
    if (options->script.empty()) {
        fprintf(stderr, "e2e: --script FILE is required\n");
        return false;
    }
    options->gameArguments.push_back(nullptr);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help") {
            fputs(k_usage, stdout);
            return 0;
        }
    }
    Options options;
    if (!parseOptions(argc, argv, &options)) {
        return 2;
    }
    std::string text;
    std::vector<e2e::Step> steps;
    std::string error;
    if (!readFile(options.script, &text)) {
        return 2;
    }
    if (!e2e::parseScript(text, &steps, &error)) {
        fprintf(stderr, "e2e: %s: %s\n", options.script.c_str(), error.c_str());
        return 2;
    }
    std::vector<e2e::EventRecord> replay;
    if (!options.replay.empty()) {
        if (!readFile(options.replay, &text)) {
            return 2;
        }
        if (!e2e::parseEvents(text, &replay, &error)) {
            fprintf(stderr, "e2e: %s: %s\n", options.replay.c_str(), error.c_str());
            return 2;
        }
    }
    e2e::Driver driver(options, std::move(steps), std::move(replay));
    if (!driver.openFiles()) {
        return 2;
    }
    s_driver = &driver;
    if (const char* exePath = getenv("TUMBLEROOT_EXE_PATH")) {
        ylFile_exePath = exePath;
    }

    // The clocks are set before the game starts: its systems take their seeds
    // at start-up.
    time_setTickClock(fakeTicks);
    pimoandgrak::calendarClock_pin(k_calendarSeconds);
    yorla::entry_defaultConfig.logCallback = captureLog;

    YlShellDesc desc = ylSokol_applicationDesc(int(options.gameArguments.size() - 1), options.gameArguments.data());
    desc.frame = [](void* userData) {
        frameAdapter(userData);
        return true;
    };
    static void (*shellCleanup)(void*) = desc.cleanup;
    desc.cleanup = [](void* userData) {
        s_driver->dropPicture();
        shellCleanup(userData);
    };
    // Nothing is shut down there, so no blocks can be counted.
    desc.exitStatus = [](void*) { return int32_t(s_driver ? s_driver->finish() : 1); };
    desc.headless.enabled = true;
    desc.headless.frameCount = 0;
    desc.headless.framebufferWidth = options.width;
    desc.headless.framebufferHeight = options.height;
    pimoandgrak::countShellBlocks(desc);
    ylShell_run(&desc);
    s_driver = nullptr;
    const int status = driver.finish();
    // The game's loggers are gone by now: a leak shows only in the count.
    if (const int32_t leaked = pimoandgrak::leakedBlocks()) {
        fprintf(stderr, "e2e: blocks leaked at shut-down: %d\n", int(leaked));
        return 1;
    }
    return status;
}
