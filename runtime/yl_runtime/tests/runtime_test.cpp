/*
 * Checks how the runtime settles its configuration and process-wide state: memory options from a
 * command line, the CPU record, the records a caller hands to the start, the program's path and
 * the initialized flag. The option and CPU tables call one function over local records and leave
 * the running runtime as it is. Tests that restart or shut the runtime put their body in
 * EXPECT_IN_CHILD and check with CHILD_CHECK, since they replace loggers, allocators and the
 * scratch ring. In those, records and globals are prepared first, the restart reads them, and the
 * checks follow.
 */
#include <gtest/gtest.h>

#include <limits.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "memory_test_support.h"
#include "yl_runtime/yl_crash.h"
#include "yl_runtime/yl_filesystem.h"
#include "yl_runtime/yl_runtime.h"
#include "yl_runtime/yl_thread.h"

namespace {

// Runs the memory options over a record that starts as `start`.
struct OptionRun {
    YlMemoryConfig config;
    // The parser's return value. A value it cannot read still gives 0, so such a case shows in
    // `warned` and in the unchanged record instead.
    int result;
    bool warned;
};

// The parser takes plain char pointers, so `args` is taken by value and its strings are lent out
// through argv. The vector must not change once the pointers are taken: a short string may hold
// its text inside itself, and the text would move with it.
OptionRun runOptions(const YlMemoryConfig& start, std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    OptionRun run;
    run.config = start;
    // Has to exist before the parser runs, or the warning would not be captured.
    LogCapture log;
    run.result = ylMemory_configFromCommandLine(&run.config, static_cast<int>(argv.size()), argv.data());
    run.warned = log.contains("Failed to parse");
    return run;
}

// An absent option keeps the start value, and so does one whose value cannot be read, which also
// warns. Bare --debugheap and --trackmemory switch on; bare --breakalloc writes 0. For
// --debugheap, on is kind 2 and off is kind 0, so `--debugheap=no` over kind 1 gives 0, not 1.
// Index 0 of the arguments is read like the others: several rows have their option there.
TEST(RuntimeOptions, Table) {
    YlMemoryConfig zero = {};
    // Kind 1 is neither the on value (2) nor the off value (0), so "yes", "no" and an unreadable
    // value each end in a different kind.
    YlMemoryConfig kindOne = {};
    kindOne.allocatorKind = 1;
    YlMemoryConfig tracking = {};
    tracking.trackMemory = true;
    // Starts nonzero to tell a written 0 (bare option) from an untouched record ("many" leaves 5).
    YlMemoryConfig breakFive = {};
    breakFive.breakAlloc = 5;

    struct Case {
        const char* name;
        YlMemoryConfig start;
        std::vector<std::string> args;
        int32_t kind;
        bool track;
        int32_t breakAlloc;
        bool warned;
    };
    const Case cases[] = {
        {"nothing", zero, {"game"}, 0, false, 0, false},
        {"debugheap alone", zero, {"game", "--debugheap"}, 2, false, 0, false},
        {"debugheap=no over kind 1", kindOne, {"--debugheap=no"}, 0, false, 0, false},
        {"debugheap=yes", kindOne, {"--debugheap=yes"}, 2, false, 0, false},
        {"debugheap=maybe", kindOne, {"--debugheap=maybe"}, 1, false, 0, true},
        {"trackmemory alone", zero, {"--trackmemory"}, 0, true, 0, false},
        {"trackmemory=off over tracking", tracking, {"--trackmemory=off"}, 0, false, 0, false},
        {"trackmemory=maybe", tracking, {"--trackmemory=maybe"}, 0, true, 0, true},
        {"breakalloc alone", breakFive, {"--breakalloc"}, 0, false, 0, false},
        {"breakalloc=-12", zero, {"--breakalloc=-12"}, 0, false, -12, false},
        {"breakalloc=many", breakFive, {"--breakalloc=many"}, 0, false, 5, true},
        {"any letter case", zero, {"--TrackMemory", "--DEBUGHEAP", "--BreakAlloc=7"}, 2, true, 7, false},
        {"single dash is no option", zero, {"-trackmemory", "trackmemory", "debugheap"}, 0, false, 0, false},
        {"unknown options pass", zero, {"--fullscreen=1", "--level=3"}, 0, false, 0, false},
        {"last one wins",
         zero,
         {"--trackmemory", "--trackmemory=0", "--debugheap", "--debugheap=off"},
         0,
         false,
         0,
         false},
    };
    for (const Case& c : cases) {
        OptionRun run = runOptions(c.start, c.args);
        EXPECT_EQ(run.result, 0) << c.name;
        EXPECT_EQ(run.config.allocatorKind, c.kind) << c.name;
        EXPECT_EQ(run.config.trackMemory, c.track) << c.name;
        EXPECT_EQ(run.config.breakAlloc, c.breakAlloc) << c.name;
        EXPECT_EQ(run.warned, c.warned) << c.name;
    }
}

// The warning quotes the rejected value and names the option without its dashes; it must be logged
// at warning level.
TEST(RuntimeOptions, BadValuesAreNamedInTheWarning) {
    YlMemoryConfig config = {};
    std::string arg = "--DebugHeap=maybe";
    char* argv[] = {arg.data()};
    LogCapture log;
    ylMemory_configFromCommandLine(&config, 1, argv);
    EXPECT_TRUE(log.contains("Failed to parse 'maybe' for bool option 'DebugHeap'"));
    // An assertion, not an expectation: with no line captured, the read of lines[0] below would be
    // out of bounds.
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines[0].level, YL_LOG_WARNING);
}

// 77 is a marker put in beforehand, so a call that reset the record to defaults would show as
// well.
TEST(RuntimeOptions, EnvironmentChangesNothing) {
    YlMemoryConfig config = {};
    config.scratchSize = 77;
    ylMemory_configFromEnvironment(&config);
    EXPECT_EQ(config.scratchSize, 77u);
    EXPECT_FALSE(config.trackMemory);
}

TEST(Runtime, StartedByTheTestProgram) {
    EXPECT_TRUE(ylRuntime_initialized());
    EXPECT_TRUE(ylThread_isMain());
    EXPECT_EQ(ylThread_index(), 0);
    EXPECT_GE(ylMachine_cpu.numLogicalProcessors, 1);
    EXPECT_EQ(ylMachine_cpu.count, 1);
    // A length below the array size means the terminator lies inside the array.
    EXPECT_LT(strlen(ylMachine_cpu.modelName), sizeof(ylMachine_cpu.modelName));
}

// At most 47 bytes of the name are kept, and a UTF-8 character that would be split is dropped
// whole. With 46 letters before a two-byte character, byte 47 would be half of it, so 46 stay;
// with 45 letters the character ends at byte 47 and is kept.
TEST(MachineCPU, LongModelNamesAreCutBeforeTheCharacterThatDoesNotFit) {
    const std::string a44(44, 'a'), a45(45, 'a'), a46(46, 'a');
    struct Case {
        const char* name;
        std::string model;
        size_t kept;
    };
    const Case cases[] = {
        {"short", "x86_64", 6},
        {"47 bytes fit", std::string(47, 'm'), 47},
        {"48 bytes", std::string(48, 'm'), 47},
        {"60 bytes", std::string(60, 'm'), 47},
        {"two-byte character on bytes 46-47", a46 + "\xC3\xA9" + "tail", 46},
        {"three-byte character on bytes 45-47", a45 + "\xE2\x82\xAC" + "tail", 45},
        {"three-byte character on bytes 46-48", a46 + "\xE2\x82\xAC" + "tail", 46},
        {"four-byte character on bytes 44-47", a44 + "\xF0\x9F\x98\x80" + "tail", 44},
        {"two-byte character on bytes 45-46", a45 + "\xC3\xA9" + "tail", 47},
    };
    for (const Case& c : cases) {
        YlMachineCPU cpu;
        // Nonzero garbage in every byte, so that the terminator, `count` and the zero in
        // `reserved` can only come from the call.
        memset(&cpu, 0x7F, sizeof(cpu));
        ylMachine_fillCPU(&cpu, c.model.c_str());
        EXPECT_EQ(strlen(cpu.modelName), c.kept) << c.name;
        EXPECT_EQ(std::string(cpu.modelName), c.model.substr(0, c.kept)) << c.name;
        EXPECT_EQ(cpu.count, 1) << c.name;
        EXPECT_GE(cpu.numLogicalProcessors, 1) << c.name;
        EXPECT_EQ(cpu.reserved, 0) << c.name;
    }
    YlMachineCPU cpu;
    ylMachine_fillCPU(&cpu, nullptr);
    EXPECT_STREQ(cpu.modelName, "");
}

// A null record gives a 4 MiB scratch ring, the raw allocator behind the default one and a stack
// trace depth of 64. Logger slot 0 gets the built-in callback with the slot itself as its user
// pointer, and the collapse flag, which a caller's own callback does not get.
TEST(Runtime, NullRecordGivesEveryDefault) {
    EXPECT_IN_CHILD({
        restartRuntime(nullptr);
        CHILD_CHECK(ylRuntime_initialized());
        YlScratchAllocator* scratch = ylMemory_scratch();
        CHILD_CHECK(scratch->end - scratch->begin == 4194304u);
        CHILD_CHECK(ylMemory_defaultAllocator()->state ==
                    reinterpret_cast<uintptr_t>(&ylMemory_rawAllocator));
        CHILD_CHECK(!ylMemory_config()->trackMemory);
        CHILD_CHECK(ylMemory_config()->stackTraceDepth == 64);
        CHILD_CHECK(log_loggers[0].target == reinterpret_cast<uintptr_t>(log_defaultCallback));
        CHILD_CHECK(log_loggers[0].user == &log_loggers[0]);
        CHILD_CHECK(log_loggers[0].level == YL_LOG_INFO);
        CHILD_CHECK(log_loggers[0].flags == (YL_LOGGER_CALLBACK | YL_LOGGER_LOCKED | YL_LOGGER_COLLAPSE));
        CHILD_CHECK(ylThread_isMain());
        CHILD_CHECK(strcmp(ylThread_name(), "Main") == 0);
        CHILD_CHECK(ylDbg_getCrashHandlerConfig()->appName != nullptr);
        CHILD_CHECK(ylDbg_getCrashHandlerConfig()->appName[0] != 0);
    });
}

// Drops the entry. Its address also identifies the caller's callback in slot 0.
int quietLogger(void*, const YlLogEntry*) {
    return 0;
}

// A scratch size of 1 << 20 is taken as given, while a stack trace depth of 0 stands for the
// default, 64. The caller's callback is installed with a null user pointer and without the
// collapse flag.
TEST(Runtime, CallersRecordsAreAdopted) {
    EXPECT_IN_CHILD({
        YlMemoryConfig memory = {};
        memory.scratchSize = 1 << 20;
        memory.stackTraceDepth = 0;
        YlRuntimeConfig config = {};
        config.appName = "Tumbler";
        config.memoryConfig = &memory;
        config.logCallback = quietLogger;
        restartRuntime(&config);
        YlScratchAllocator* scratch = ylMemory_scratch();
        CHILD_CHECK(scratch->end - scratch->begin == 1u << 20);
        CHILD_CHECK(ylMemory_config()->stackTraceDepth == 64);
        // The caller's record is copied, not kept.
        CHILD_CHECK(memory.stackTraceDepth == 0);
        // The record handed to the crash handler carries the name; the handler itself names
        // crashes after the executable and falls back to this name only when that is unknown.
        CHILD_CHECK(runtime_crashHandlerConfig.appName != nullptr);
        CHILD_CHECK(strcmp(runtime_crashHandlerConfig.appName, "Tumbler") == 0);
        CHILD_CHECK(log_loggers[0].target == reinterpret_cast<uintptr_t>(quietLogger));
        CHILD_CHECK(log_loggers[0].user == nullptr);
        CHILD_CHECK(log_loggers[0].flags == (YL_LOGGER_CALLBACK | YL_LOGGER_LOCKED));
    });
}

// The command line is applied after the caller's record: kind 1 becomes 0, tracking goes from on
// to off, and so no allocation tracker exists after the start.
TEST(Runtime, CommandLineOverridesTheCallersRecord) {
    EXPECT_IN_CHILD({
        YlMemoryConfig memory = {};
        memory.allocatorKind = 1;
        memory.trackMemory = true;
        std::string a0 = "game", a1 = "--debugheap=no", a2 = "--TrackMemory=off", a3 = "--breakalloc=-12";
        char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data()};
        YlRuntimeConfig config = {};
        config.argc = 4;
        config.argv = argv;
        config.memoryConfig = &memory;
        config.logCallback = quietLogger;
        restartRuntime(&config);
        CHILD_CHECK(ylMemory_config()->allocatorKind == 0);
        CHILD_CHECK(!ylMemory_config()->trackMemory);
        CHILD_CHECK(ylMemory_allocTracker() == nullptr);
        CHILD_CHECK(ylMemory_config()->breakAlloc == -12);
    });
}

// Every program has its path from the runtime's start, whether or not a
// host (the program's entry) sets one: a benchmark, a tool, a test program
// finds what lies beside it. A path or a cause the host gave stands.
TEST(Runtime, TheStartGivesTheProgramsPathWhereTheHostGaveNone) {
    // Row one has neither path nor cause, so the start finds the path itself and the crash name is
    // what follows the last slash. Row three has a cause but no path: reading fails with that
    // cause in errno, and the crash name falls back to the configured one. readlink writes no
    // terminator; the zeroed buffer and the size less one provide it.
    EXPECT_IN_CHILD({
        char own[PATH_MAX] = {};
        CHILD_CHECK(readlink("/proc/self/exe", own, sizeof(own) - 1) > 0);
        const std::string ownName = strrchr(own, '/') + 1;
        const struct {
            const char* set;
            int cause;
            const char* path;      // after the start; null: none
            const char* crashName; // the crash handler's name for the program
        } cases[] = {
            {nullptr, 0, own, ownName.c_str()},
            {"/games/tumbleroot/yl_game", 0, "/games/tumbleroot/yl_game", "yl_game"},
            {nullptr, ENAMETOOLONG, nullptr, "Tumbler"},
        };
        for (const auto& c : cases) {
            // Both globals are written for each row and before the restart; otherwise a row would
            // inherit the path left by the row before it.
            ylFile_exePath = c.set;
            ylFile_exePathError = c.cause;
            YlRuntimeConfig config = {};
            config.appName = "Tumbler";
            config.logCallback = quietLogger;
            restartRuntime(&config);
            uint64_t length = 0;
            // Cleared so that an error left by the restart cannot pass for the expected cause.
            errno = 0;
            char* path = ylFile_readExePath(&length);
            CHILD_CHECK(c.path ? path && strcmp(path, c.path) == 0 : !path && errno == c.cause);
            // The caller owns the returned text. The row without a path passes null, which free
            // accepts.
            free(path);
            CHILD_CHECK(strcmp(ylDbg_getCrashHandlerConfig()->appName, c.crashName) == 0);
        }
    });
}

// Starts with a shutdown because the test program has already started the runtime. The allocation
// after the second start shows that memory works again, not just that the flag is set.
TEST(Runtime, InitializedOnlyBetweenInitAndShut) {
    EXPECT_IN_CHILD({
        ylRuntime_shut();
        CHILD_CHECK(!ylRuntime_initialized());
        CHILD_CHECK(!ylMemory_isInitialized);
        // The calling thread still reads as the main thread.
        CHILD_CHECK(ylThread_index() == 0);
        CHILD_CHECK(ylThread_isMain());
        ylRuntime_init(nullptr);
        CHILD_CHECK(ylRuntime_initialized());
        void* p = ylMemory_alloc(16);
        CHILD_CHECK(p != nullptr);
        ylMemory_free(p, 16);
        ylRuntime_shut();
        CHILD_CHECK(!ylRuntime_initialized());
    });
}

} // namespace
