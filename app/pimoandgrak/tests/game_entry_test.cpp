// The start-up helpers: the frame limiter, the command-line log, the fatal
// report's frames and which stops end the run as damaged data, the settings'
// order, the back-end names, the audio fallback and the engine parts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "log_test_support.h"
#include "pimoandgrak/program/game_app.h"
#include "pimoandgrak/program/game_entry.h"
#include "settings_fixture.h"
#include "yl_audio/audiodevice.h"
#include "yl_graphics/display.h"
#include "yl_graphics/null_display.h"
#include "yl_shell/display_factory.h"
#include "yl_runtime/yl_crash.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"
#include "yl_shell/program_entry.h"

using namespace pimoandgrak;

// The shell's callbacks reach the game through this record.
yorla::YorlaEntry yorla::entry_instance = {"Tumbleroot", nullptr, pimoAndGrak_entry, pimoAndGrak_init,
                                           pimoAndGrak_shut, pimoAndGrak_frame};

namespace {

// Fixture for the start-up tests. Settings, the window request and the record of the made window
// are globals here, so one test's values would reach the next. Tests that load options therefore
// start from reset settings, and those that change the shell's records put them back at their end
// or overwrite them before use.
class GameEntryTest : public SettingsTest {
protected:
    // The entry's settings from the default window request and these arguments.
    static void loadArguments(const std::vector<const char*>& arguments) {
        // Options from an earlier case would otherwise stay in the global settings, and a case
        // that leaves an option out would see the old value instead of the default.
        resetAllSettings();
        // loadSettings reads this request and writes its answer back into it. A fresh record also
        // drops the position and placement flags of the case before.
        yorla::entry_windowRequest = yorla::EntryWindowRequest{640, 480, true};
        std::vector<const char*> argv{"tumbleroot"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // The entry goes at the end of the call. What callers check afterwards is the global
        // settings, the window request and the log, not the entry.
        PimoAndGrakEntry entry(ylMemory_defaultAllocator());
        entry.loadSettings(int(argv.size()), argv.data());
    }
};

} // namespace

// What is left until a budget after the last frame's end, in whole
// milliseconds and at least one; that end is the next frame's start, or now
// when the frame ran late.
TEST_F(GameEntryTest, FrameLimiterSleepsWhatIsLeftInWholeMilliseconds) {
    // One call of the limiter. The frame's budget is perSecond / rate in clock ticks, rounded
    // down: 1,000,000,000 / 300 gives 3,333,333.
    struct Case {
        int64_t perSecond;
        int32_t rate;
        int64_t now; // the last frame should have ended at 1,000,000,000
        // Turns ticks into nanoseconds as ticks * numerator / denominator. With 125 / 3 a tick
        // lasts 41.67 ns, which suits a clock of 24,000,000 ticks a second.
        uint32_t numerator, denominator;
        int64_t millis;
        int64_t deadline; // after the call
    };
    const int64_t t = 1000000000;
    // The sleep is t + budget - now, cut down to whole milliseconds. At a rate of 60 the budget is
    // 16,666,666: with 5,000,000 used, 11,666,666 ns are left and give 11 ms. When now is
    // 1,000,000 before t, 17,666,666 ns are left and give 17 ms. On the slower clock 400,000 ticks
    // * 125 / 3 is 16,666,666 ns, so 16 ms; a single tick left is 41 ns and is raised to 1 ms.
    const Case cases[] = {
        {1000000000, 0, t + 5, 1, 1, 0, t + 5},                 // no limit
        {1000000000, -5, t + 5, 1, 1, 0, t + 5},                // nor for a rate below 0
        {1000000000, 300, t, 1, 1, 3, t + 3333333},             // 3,333,333 ns left
        {1000000000, 300, t + 3333332, 1, 1, 1, t + 3333333},   // one tick left still sleeps 1 ms
        {1000000000, 300, t + 3333333, 1, 1, 0, t + 3333333},   // the whole budget used
        {1000000000, 300, t + 16666667, 1, 1, 0, t + 16666667}, // a 60 Hz refresh never sleeps
        {1000000000, 60, t + 5000000, 1, 1, 11, t + 16666666},  // 11,666,666 ns
        {1000000000, 60, t - 1000000, 1, 1, 17, t + 16666666},  // a sleep that ended early
        {24000000, 60, t, 125, 3, 16, t + 400000},              // 400,000 ticks of 41.67 ns
        {24000000, 60, t + 399999, 125, 3, 1, t + 400000},
    };
    for (const Case& c : cases) {
        // Goes in as the planned end of the last frame and comes out as the start of the next, so
        // it has to be set again for each case.
        int64_t deadline = t;
        EXPECT_EQ(frameLimiter_sleepMillis(c.perSecond, c.rate, c.now, &deadline, c.numerator, c.denominator),
                  c.millis)
            << c.rate << " " << c.now - t;
        // After a sleep the deadline is t + budget, not now plus the milliseconds slept. The
        // fraction lost by rounding down is thus not added to the frame time: the next call counts
        // its budget from the exact deadline.
        EXPECT_EQ(deadline, c.deadline) << c.rate << " " << c.now - t;
    }
}

// Arguments are joined with one space until the next would take the entry past 1020 bytes; that
// argument then starts a new entry. One longer than 1020 bytes is cut and ends in a mark that
// tells how many bytes were dropped.
TEST_F(GameEntryTest, CommandLineLogInEntriesOfAtMost1020Bytes) {
    // Too long for any entry: 997 bytes are kept and the mark reports the other 103. The mark with
    // a four-digit count takes 23 bytes, and 1020 - 23 = 997.
    const std::string longArgument(1100, 'x');
    const std::string fits(1006, 'a');  // 13 + 1 + 1006 = 1020
    const std::string spills(1007, 'b'); // 1021: a new entry
    // An argument of over 1000 bytes keeps 1020 less its mark's room with 4
    // digits: 997 bytes, 996 where the 998th is inside an 'é'.
    std::string accents = "ab";
    // Gives 2 + 600 * 2 = 1202 bytes. After "ab" each two-byte character starts at an even offset,
    // so a cut at 997 would leave the first byte of one alone. The cut moves back to 996, and 1202
    // - 996 = 206 bytes are reported.
    for (int i = 0; i < 600; ++i) {
        accents += "\xC3\xA9";
    }
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> entries;
    };
    // The edges of the rule: no arguments log nothing, and an empty argument still adds its space.
    // 1020 bytes stay whole in an entry of their own, while 1021 are cut. After the cut argument
    // "c" needs a new entry, because 997 + 22 for the mark is 1019 and " c" would make it 1021.
    // After 1007 bytes " c" still fits, at 1009.
    const Case cases[] = {
        {{}, {}},
        {{"tumbleroot"}, {"Command line: tumbleroot"}},
        {{"tumbleroot", "--headless", ""}, {"Command line: tumbleroot --headless "}},
        {{longArgument}, {"Command line:", longArgument.substr(0, 997) + " [cut: 103 more bytes]"}},
        {{longArgument, "c"}, {"Command line:", longArgument.substr(0, 997) + " [cut: 103 more bytes]", "c"}},
        {{std::string(1021, 'y')}, {"Command line:", std::string(997, 'y') + " [cut: 24 more bytes]"}},
        {{std::string(1020, 'z')}, {"Command line:", std::string(1020, 'z')}},
        {{accents}, {"Command line:", accents.substr(0, 996) + " [cut: 206 more bytes]"}},
        {{fits}, {"Command line: " + fits}},
        {{spills}, {"Command line:", spills}},
        {{spills, "c"}, {"Command line:", spills + " c"}},
        {{fits, "c"}, {"Command line: " + fits, "c"}},
    };
    for (const Case& c : cases) {
        // Borrows the characters of the strings in the case, which outlive the call.
        std::vector<const char*> argv;
        for (const std::string& argument : c.arguments) {
            argv.push_back(argument.c_str());
        }
        // A recorder for each case, in place before the call, so that the comparison below sees
        // the lines of this case alone.
        RecordingSlot log(0);
        logCommandLine(int(argv.size()), argv.data());
        EXPECT_EQ(log.recorder.messages(), c.entries) << c.arguments.size();
    }
}

// The first three frames belong to the reporting itself and are left out. The list ends before the
// marker or, where there is none, before the last captured frame.
TEST_F(GameEntryTest, FatalReportFramesSkipTheReporterAndStopAtTheMarker) {
    void* const marker = reinterpret_cast<void*>(uintptr_t(0xdeaddeaddeaddeadull));
    void* frames[8];
    // Distinct addresses, none of them equal to the marker, so a result depends on positions
    // alone.
    for (int i = 0; i < 8; ++i) {
        frames[i] = reinterpret_cast<void*>(uintptr_t(0x1000 + i));
    }
    struct Case {
        uint32_t captured;
        int markerAt; // -1: none
        uint32_t count;
    };
    // Without a marker the count is captured - 4: 5 gives 1 and 8 gives 4. With 4 or fewer it is 0
    // and must not wrap around, as the numbers are unsigned. With a marker the count is its index
    // - 3: at 5 it is 2, at 7 it is 4, and at 3 nothing is left.
    const Case cases[] = {{0, -1, 0}, {1, -1, 0}, {4, -1, 0}, {5, -1, 1}, {8, -1, 4},
                          {8, 5, 2},  {8, 3, 0},  {8, 7, 4}};
    for (const Case& c : cases) {
        // The marker is written into a copy, so that it does not remain for the next case.
        void* copy[8];
        std::copy(frames, frames + 8, copy);
        if (c.markerAt >= 0) {
            copy[c.markerAt] = marker;
        }
        // A value no case expects, so a call that reports frames without setting the first index
        // fails the check below.
        uint32_t first = 99;
        EXPECT_EQ(fatalError_selectFrames(copy, c.captured, &first), c.count) << c.captured << " " << c.markerAt;
        // With no frames selected the first index has no meaning, so it is left unchecked.
        if (c.count > 0) {
            EXPECT_EQ(first, 3u);
        }
    }
}

// Only a report of damaged input ends the run as damaged game data (one line,
// status 1, no stack); one of the program's surroundings ends it the same way
// with its message as it is. Any other stop is a fault of the program, also
// while a file is being read: its report names the file and the process aborts.
TEST_F(GameEntryTest, OnlyDataErrorsEndTheRunAsDamagedGameData) {
    using ::testing::AllOf;
    using ::testing::HasSubstr;
    using ::testing::Not;
    // Chooses which of the three handlers the child process calls.
    enum Cause { data, environment, program };
    // Runs inside the child process of each EXPECT_EXIT. The handler and the file scope it sets up
    // end with that process, which is why the scope is pushed without a matching pop.
    auto stop = [](const char* scope, Cause cause) {
        ylErr_setHeadless(true);
        ylErr_setFatalHandler(fatalErrorHandler);
        if (scope) {
            ylDbg_fileScopePush(scope);
        }
        // The data and environment handlers must not return. If one did, control would fall
        // through to the fatal call at the end, and the test would see an abort in place of status
        // 1.
        if (cause == data) {
            ylErr_callDataErrorHandler("Invalid world file: %s", "more entities (9) than the file holds");
        }
        if (cause == environment) {
            ylErr_callEnvironmentErrorHandler("Assets not found (%s): the system cannot give the program's path (%s)",
                                              "applea9", "Permission denied");
        }
        ylErr_callFatalHandler(__FILE__, __LINE__, "Out of coroutine objects in pool");
    };
    // The file name comes from the pushed scope. The newline in the expected text shows that the
    // line ends straight after the message, with nothing appended.
    EXPECT_EXIT(stop("levels/level01.xml", data), ::testing::ExitedWithCode(1),
                HasSubstr("Damaged game data in levels/level01.xml: Invalid world file: more entities (9) than the "
                          "file holds\n"));
    EXPECT_EXIT(stop(nullptr, data), ::testing::ExitedWithCode(1),
                HasSubstr("Damaged game data: Invalid world file: more entities (9)"));
    // The cast gives both elements the type const char*; with a bare nullptr the type of the
    // braced list could not be deduced. An open file must make no difference here: the message
    // gets neither a file name nor the damaged-data prefix.
    for (const char* scope : {"levels/level01.xml", static_cast<const char*>(nullptr)}) {
        EXPECT_EXIT(stop(scope, environment), ::testing::ExitedWithCode(1),
                    AllOf(HasSubstr("Assets not found (applea9): the system cannot give the program's path "
                                    "(Permission denied)\n"),
                          Not(HasSubstr("Damaged game data")), Not(HasSubstr("Out of coroutine"))));
    }
    // An assertion or a pool running out while a level is read.
    EXPECT_EXIT(stop("levels/level01.xml", program), ::testing::KilledBySignal(SIGABRT),
                AllOf(HasSubstr("Out of coroutine objects in pool (file: levels/level01.xml)"),
                      Not(HasSubstr("Damaged game data"))));
    // With no file being read the process aborts just the same, so the signal does not depend on
    // the scope.
    EXPECT_EXIT(stop(nullptr, program), ::testing::KilledBySignal(SIGABRT),
                AllOf(HasSubstr("Out of coroutine objects in pool"), Not(HasSubstr("Damaged game data"))));
}

// Platform values are laid over the defaults and the command line over those, so an option given
// by the user wins, and one not given keeps the platform's value.
TEST_F(GameEntryTest, CommandLineBeatsThePlatformOverrides) {
    RecordingSlot log(0);
    PimoAndGrakEntry entry(ylMemory_defaultAllocator());
    const char* argv[] = {"tumbleroot", "--mobile=0", "--spec=x"};
    entry.loadSettings(3, argv);
    // The second entry below shows that the platform sets this to true; the false can come only
    // from --mobile=0.
    EXPECT_FALSE(g_gameSettings.mobile);
    EXPECT_STREQ(g_assetsSettings.spec, "x");
    // The other overrides stay.
    EXPECT_FLOAT_EQ(g_gameSettings.zoomFactor, 1.5f);
    EXPECT_TRUE(g_developmentSettings.mouseTouch);
    EXPECT_FALSE(g_developmentSettings.enabled);
    EXPECT_TRUE(g_graphicsSettings.fullscreen);
    // No back end was named in the arguments, so the entry carries the default name.
    EXPECT_STREQ(entry.graphicsBackEnd, "metal");

    // Nothing is reset between the two entries. That mobile and spec return to the platform's
    // values shows that each loadSettings writes them again, over what the first command line
    // left.
    PimoAndGrakEntry plain(ylMemory_defaultAllocator());
    const char* none[] = {"tumbleroot"};
    plain.loadSettings(1, none);
    EXPECT_TRUE(g_gameSettings.mobile);
    EXPECT_STREQ(g_assetsSettings.spec, "applea9");
}

// Full screen takes --width and --height, or else the size already in the request, and ignores the
// window sizes. A window takes --windowWidth with --windowHeight, then --width with --height, then
// 1280x720.
TEST_F(GameEntryTest, TheShellsWindowFollowsTheGraphicsSettings) {
    struct Case {
        std::vector<const char*> arguments;
        int32_t width, height;
        bool fullscreen;
    };
    // A size counts as a pair: --windowWidth=800 alone leaves the window at 1280x720 and is not
    // mixed with a default height. Where both pairs are given, 800x450 wins over 960x540.
    const Case cases[] = {
        {{}, 640, 480, true},
        {{"--width=1024", "--height=576"}, 1024, 576, true},
        {{"--windowWidth=800", "--windowHeight=600"}, 640, 480, true},
        {{"--fullscreen=0"}, 1280, 720, false},
        {{"--fullscreen=0", "--windowWidth=800", "--windowHeight=600"}, 800, 600, false},
        {{"--fullscreen=0", "--windowWidth=800"}, 1280, 720, false},
        {{"--fullscreen=0", "--width=960", "--height=540"}, 960, 540, false},
        {{"--fullscreen=0", "--width=960", "--height=540", "--windowWidth=800", "--windowHeight=450"}, 800, 450,
         false},
    };
    for (const Case& c : cases) {
        resetAllSettings();
        RecordingSlot log(0);
        // The shell's default request goes in, and the same record is read back below. Its 640x480
        // is what full screen keeps when no --width and --height are given.
        yorla::entry_windowRequest = yorla::EntryWindowRequest{640, 480, true};
        std::vector<const char*> argv{"tumbleroot"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(testing::PrintToString(argv));
        PimoAndGrakEntry entry(ylMemory_defaultAllocator());
        entry.loadSettings(int(argv.size()), argv.data());
        EXPECT_EQ(yorla::entry_windowRequest.width, c.width);
        EXPECT_EQ(yorla::entry_windowRequest.height, c.height);
        EXPECT_EQ(yorla::entry_windowRequest.fullscreen, c.fullscreen);
    }
}

// A window is placed on the axes the command line gives; window options that
// go unused get one warning line each, and nothing else does.
TEST_F(GameEntryTest, TheWindowOptionsArePlacedOrWarnedAbout) {
    struct Case {
        std::vector<const char*> arguments;
        int32_t x, y;
        // Separate flags are needed because each coordinate can be given alone, and 0 and -20 are
        // valid positions: no value of x or y could stand for "not given".
        bool placeX, placeY;
        // Compared in order. The warnings do not follow the command line: --windowWidth is
        // reported before --windowX although it is given after it.
        std::vector<std::string> warnings;
    };
    // In full screen the position and window sizes go unused, and so does a --width or --height
    // that lacks its partner. As a pair these two normally set the full-screen size, yet they are
    // also reported when a window option is given beside them. In a window a lone half of a size
    // pair is reported with the name of the missing half.
    const Case cases[] = {
        {{"--fullscreen=0"}, 0, 0, false, false, {}},
        {{"--fullscreen=0", "--windowX=100", "--windowY=50"}, 100, 50, true, true, {}},
        {{"--fullscreen=0", "--windowX=0", "--windowY=0"}, 0, 0, true, true, {}},
        {{"--fullscreen=0", "--windowY=-20"}, 0, -20, false, true, {}},
        {{"--fullscreen=0", "--windowX=abc"}, 0, 0, false, false, {}}, // the command line's own warning
        {{"--windowX=100", "--windowWidth=800"},
         100,
         0,
         false,
         false,
         {"Command line: '--windowWidth=800' not taken: the game is full screen (--fullscreen=0 gives a window)",
          "Command line: '--windowX=100' not taken: the game is full screen (--fullscreen=0 gives a window)"}},
        {{"--width=1024", "--height=576", "--windowY=10"},
         0,
         10,
         false,
         false,
         {"Command line: '--windowY=10' not taken: the game is full screen (--fullscreen=0 gives a window)",
          "Command line: '--width=1024' not taken: the game is full screen (--fullscreen=0 gives a window)",
          "Command line: '--height=576' not taken: the game is full screen (--fullscreen=0 gives a window)"}},
        {{"--fullscreen=1", "--height=576"},
         0,
         0,
         false,
         false,
         {"Command line: '--height=576' not taken: the game is full screen (--fullscreen=0 gives a window)"}},
        {{"--fullscreen=0", "--width=1024", "--height=576"}, 0, 0, false, false, {}}, // the window's size
        {{"--fullscreen=0", "--windowWidth=800"},
         0,
         0,
         false,
         false,
         {"Command line: '--windowWidth=800' not taken: --windowHeight is not given"}},
        {{"--fullscreen=0", "--windowHeight=600"},
         0,
         0,
         false,
         false,
         {"Command line: '--windowHeight=600' not taken: --windowWidth is not given"}},
        {{"--fullscreen=0", "--width=800"},
         0,
         0,
         false,
         false,
         {"Command line: '--width=800' not taken: --height is not given"}},
        {{"--fullscreen=0", "--height=600"},
         0,
         0,
         false,
         false,
         {"Command line: '--height=600' not taken: --width is not given"}},
        {{"--fullscreen=0", "--windowWidth=800", "--windowHeight=600", "--height=600"},
         0,
         0,
         false,
         false,
         {"Command line: '--height=600' not taken: --width is not given"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        RecordingSlot log(0);
        loadArguments(c.arguments);
        const yorla::EntryWindowRequest& request = yorla::entry_windowRequest;
        EXPECT_EQ(request.placeX, c.placeX);
        EXPECT_EQ(request.placeY, c.placeY);
        // The coordinate counts only when its flag is set, so in the full-screen cases the number
        // in the table is not checked.
        if (c.placeX) {
            EXPECT_EQ(request.x, c.x);
        }
        if (c.placeY) {
            EXPECT_EQ(request.y, c.y);
        }
        std::vector<std::string> warnings;
        for (const RecordedEntry& entry : log.recorder.entries()) {
            // The parser's own complaint about the unreadable number is dropped here, which leaves
            // the warnings about unused options.
            if (entry.level == YL_LOG_WARNING && entry.message.find("--windowX=abc") == std::string::npos) {
                warnings.push_back(entry.message);
            }
        }
        EXPECT_EQ(warnings, c.warnings);
    }
}

// The display opens in the size of the window the shell made, and names it:
// full screen is the screen, a window too large for it was made smaller. A
// window made otherwise than asked gets a warning line.
TEST_F(GameEntryTest, TheDisplayOpensInTheWindowTheShellMade) {
    struct Case {
        std::vector<const char*> arguments;
        // Stands for the shell's answer: whether it is known, whether it is full screen, then
        // position, size, the screen's free size, and whether a frame was allowed for. An empty
        // record means that nothing is known.
        yorla::EntryWindowMade made;
        const char* mode;
        std::vector<std::string> warnings;
    };
    // The made windows are written by hand and initDisplay compares them with the options. With
    // --windowX=1800 a window 1280 wide would end at 3080, past 1920, so it sits at 640 = 1920 -
    // 1280 and a warning says so. The last flag changes the wording to the one about the frame. A
    // lone --windowWidth=800 gets no line here, as its warning already came while the settings
    // were loaded.
    const Case cases[] = {
        // The null display lists 1024x768, yet the screen is what full screen takes.
        {{"--width=1024", "--height=768"},
         {true, true, 0, 0, 1920, 1080, 1920, 1080, false},
         "1920x1080, 32bpp",
         {}},
        {{"--fullscreen=0", "--windowWidth=800", "--windowHeight=600"},
         {true, false, 560, 240, 800, 600, 1920, 1080, false},
         "800x600, 32bpp",
         {}},
        {{"--fullscreen=0", "--windowWidth=4000", "--windowHeight=3000"},
         {true, false, 240, 0, 1440, 1080, 1920, 1080, false},
         "1440x1080, 32bpp",
         {"Command line: '--windowWidth=4000 --windowHeight=3000' not taken: larger than the screen's free "
          "1920x1080; the window is 1440x1080"}},
        // The screen's size fits it only without the frame a window manager puts around it.
        {{"--fullscreen=0", "--windowWidth=1920", "--windowHeight=1080"},
         {true, false, 21, 0, 1875, 1055, 1920, 1080, true},
         "1875x1055, 32bpp",
         {"Command line: '--windowWidth=1920 --windowHeight=1080' not taken: with its frame it does not fit the "
          "screen's free 1920x1080; the window is 1875x1055"}},
        {{"--fullscreen=0", "--windowX=1800", "--windowY=50"},
         {true, false, 640, 50, 1280, 720, 1920, 1080, false},
         "1280x720, 32bpp",
         {"Command line: '--windowX=1800' not taken: the window would reach past the screen's free "
          "1920x1080; it "
          "is at 640,50"}},
        // Nothing asked: the default size fitted to the screen is no command line's fault.
        {{"--fullscreen=0"}, {true, false, 0, 0, 1235, 695, 1280, 720, true}, "1235x695, 32bpp", {}},
        {{"--fullscreen=0", "--windowWidth=800"},
         {true, false, 0, 0, 1235, 695, 1280, 720, true},
         "1235x695, 32bpp",
         {}},
        // Not known (headless): the default resolution, as asked.
        {{"--fullscreen=0", "--windowWidth=800", "--windowHeight=600"}, {}, "800x600, 32bpp", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        {
            // Takes the lines logged while loading, which the test above covers, and ends with
            // this block, so the second recorder holds what initDisplay logs.
            RecordingSlot quiet(0);
            loadArguments(c.arguments);
        }
        // Has to be set before initDisplay, which takes the display's size from it.
        yorla::entry_windowMade = c.made;
        yorla::NullDisplay* display = yorla::NullDisplay::createNullDisplay();
        RecordingSlot log(0);
        initDisplay(*display);
        // The 800 belongs to the one case with an unknown window, which asks for 800x600. A new
        // case with an unknown window and another width would need its own value here.
        EXPECT_EQ(display->width(), c.made.known ? c.made.width : 800);
        std::vector<std::string> warnings;
        bool named = false;
        for (const RecordedEntry& entry : log.recorder.entries()) {
            if (entry.level == YL_LOG_WARNING) {
                warnings.push_back(entry.message);
            }
            // The whole line must match, so a right size in a differently worded line does not
            // count.
            named = named || entry.message == std::string("Requested video mode: ") + c.mode;
        }
        EXPECT_TRUE(named) << testing::PrintToString(log.recorder.messages());
        EXPECT_EQ(warnings, c.warnings);
        yorla::display_destroyDisplay(display);
    }
    // Back to "not known", so that displays opened by later tests do not take the size of the last
    // case.
    yorla::entry_windowMade = yorla::EntryWindowMade{};
}

// A missing or empty name becomes "metal". An unknown name is kept as given in the entry, but its
// type is the same as that of "metal".
TEST_F(GameEntryTest, GraphicsBackEndNames) {
    struct Case {
        const char* argument; // null: none given
        const char* name;
        yorla::GraphicsPlumbingType type;
    };
    const Case cases[] = {
        {nullptr, "metal", yorla::GraphicsPlumbingType(9)},
        {"--graphics-backEnd=", "metal", yorla::GraphicsPlumbingType(9)},
        {"--graphics-backEnd=nonsense", "nonsense", yorla::GraphicsPlumbingType(9)},
        {"--graphics-backEnd=null", "null", yorla::GraphicsPlumbingType(0)},
        {"--graphics-backEnd=metal", "metal", yorla::GraphicsPlumbingType(9)},
    };
    for (const Case& c : cases) {
        resetAllSettings();
        RecordingSlot log(0);
        PimoAndGrakEntry entry(ylMemory_defaultAllocator());
        // With no argument the second element is null. The count of 1 passed below keeps
        // loadSettings from reading it as an option.
        const char* argv[] = {"tumbleroot", c.argument};
        entry.loadSettings(c.argument ? 2 : 1, argv);
        EXPECT_STREQ(entry.graphicsBackEnd, c.name);
        EXPECT_EQ(graphicsBackEndType(entry.graphicsBackEnd), c.type) << c.name;
        // Only the null device spares the shell its graphics layer.
        EXPECT_EQ(yorla::entry_nullGraphics, c.type == yorla::GraphicsPlumbingType::Null) << c.name;
    }
    // The loop leaves this global as the last case set it; it is cleared for the tests that
    // follow.
    yorla::entry_nullGraphics = false;
    EXPECT_STREQ(graphicsBackEndName(nullptr), "metal");
}

// A back end that cannot be opened must not stop the game: one warning is logged and the "Null"
// back end is opened in its place, so the caller still gets a working device.
TEST_F(GameEntryTest, UnusableAudioBackEndWarnsAndOpensNull) {
    s_audioSettings.backEnd = "no such device";
    RecordingSlot log(0);
    yorla::AudioDevice* device = openAudioDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_NE(device->plumbing, nullptr);
    std::vector<std::string> messages = log.recorder.messages();
    auto warning = std::find(messages.begin(), messages.end(), "Failed to open audio device, audio will be disabled.");
    ASSERT_NE(warning, messages.end());
    // The search starts at the warning, not at the beginning, so it also proves the order: first
    // the failure, then the fallback.
    EXPECT_NE(std::find(warning, messages.end(), "Using back end 'Null'"), messages.end());
    closeAudioDevice(*device);
    // Closing detaches the back end but leaves the device object itself readable.
    EXPECT_EQ(device->plumbing, nullptr);
}

// OpenAL's library is loaded and started only for a back end other than
// "Null", also when one is asked for after a "Null" run. Each case in a process of its own: the
// back-end registry is the program's.
TEST_F(GameEntryTest, OpenALIsRegisteredOnlyWhenAnotherBackEndIsAsked) {
    // In this style the child starts the test program anew instead of continuing from a fork. A
    // plain fork would inherit a registry and a loaded library from tests that ran earlier in the
    // process, and the "Null" cases could then fail.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        std::vector<const char*> opened; // the Audio backEnd setting of each open, in order
        bool openAL;                     // then: OpenAL registered and its devices listed
    };
    // The comparison with "Null" ignores case, as "null" shows. An unknown name counts as another
    // back end, so OpenAL is registered before the fallback is taken.
    const Case cases[] = {
        {{"Null"}, false},
        {{"null"}, false},
        {{"Null", "Null"}, false},
        {{"OpenAL"}, true},
        {{"no such device"}, true}, // falls back to "Null", registered beside OpenAL
        {{"Null", "OpenAL"}, true},
    };
    for (const Case& c : cases) {
        // The child reports through its exit status: 0 when the list, the log and the loaded
        // library all agree with the case and "Null" is listed too. RTLD_NOLOAD yields a handle
        // only for a library already in the process, so the probe does not load it. The line on
        // stderr tells which of the checks differed.
        EXPECT_EXIT(
            {
                RecordingSlot log(0);
                for (const char* backEnd : c.opened) {
                    s_audioSettings.backEnd = backEnd;
                    // Closed before the next open, so that a later entry in the list is a true
                    // second open with its own back-end name.
                    closeAudioDevice(*openAudioDevice());
                }
                const char* names[yorla::AudioDevice::k_maxBackEnds];
                int count = yorla::AudioDevice::queryBackEnds(names);
                auto isListed = [&](const char* wanted) {
                    return std::any_of(names, names + count, [&](const char* name) { return strcmp(name, wanted) == 0; });
                };
                bool listed = isListed("OpenAL");
                bool nullListed = isListed("Null");
                std::vector<std::string> messages = log.recorder.messages();
                bool enumerated =
                    std::find(messages.begin(), messages.end(), "Enumerating OpenAL devices") != messages.end();
                // Nor is the library loaded: it comes at the first OpenAL call.
                bool loaded = dlopen("libopenal.so.1", RTLD_NOW | RTLD_NOLOAD) != nullptr;
                fprintf(stderr, "OpenAL listed %d, enumerated %d, loaded %d, Null listed %d\n", listed, enumerated,
                        loaded, nullListed);
                _exit(listed == c.openAL && enumerated == c.openAL && loaded == c.openAL && nullListed ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.opened.back();
    }
}

TEST_F(GameEntryTest, EngineParts) {
    using yorla::EngineParts;
    // Listed in the order the record must have. On a 64-bit target each field starts a slot of 8
    // bytes, so the sixteenth lies at 120; a field added, removed or moved among them breaks the
    // check.
    const size_t offsets[] = {offsetof(EngineParts, title),           offsetof(EngineParts, buildNumber),
                              offsetof(EngineParts, buildDate),       offsetof(EngineParts, manifest),
                              offsetof(EngineParts, resourceCache),   offsetof(EngineParts, display),
                              offsetof(EngineParts, graphics),        offsetof(EngineParts, inputDispatcher),
                              offsetof(EngineParts, appResourceCache), offsetof(EngineParts, worldSwapper),
                              offsetof(EngineParts, allocator),       offsetof(EngineParts, reserved),
                              offsetof(EngineParts, audioDevice),     offsetof(EngineParts, assetCache),
                              offsetof(EngineParts, entryData),       offsetof(EngineParts, gameProject)};
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(offsets[i], i * 8) << i;
    }

    RecordingSlot log(0);
    PimoAndGrakEntry entry(ylMemory_defaultAllocator());
    // Set by hand because loadSettings is not called in this test. With both back ends null,
    // createApp needs neither a graphics device nor a sound device, and both must be chosen before
    // it runs.
    entry.graphicsBackEnd = "null";
    s_audioSettings.backEnd = "Null";
    PimoandgrakApp* app = entry.createApp();
    ASSERT_NE(app, nullptr);
    // A reference into the app, valid until the destructor runs below.
    const EngineParts& parts = app->parts;
    EXPECT_STREQ(parts.title, "Tumbleroot");
    EXPECT_EQ(parts.buildNumber, 1u);
    EXPECT_STREQ(parts.buildDate, "Apr 19 2023");
    EXPECT_EQ(parts.display, yorla::Display::instance());
    EXPECT_EQ(parts.graphics, parts.display->device);
    // This and the next two pointers lead into the app itself, so the app must stay at its
    // address: a copy made byte by byte would still point at the old one.
    EXPECT_EQ(parts.inputDispatcher, &app->input.dispatcher);
    EXPECT_EQ(parts.appResourceCache, &app->cache);
    EXPECT_EQ(parts.worldSwapper, &app->swapper);
    EXPECT_EQ(parts.allocator, ylMemory_defaultAllocator());
    EXPECT_EQ(parts.reserved, nullptr);
    EXPECT_EQ(parts.audioDevice, entry.audioDevice);
    EXPECT_NE(parts.audioDevice, nullptr);
    // The asset cache and the entry data live inside the entry, so the entry has to outlive the
    // app that points to them.
    EXPECT_EQ(parts.assetCache, &entry.assetCache);
    EXPECT_EQ(parts.entryData, &entry.block);
    EXPECT_EQ(parts.gameProject, nullptr);
    // The app is built in memory from the allocator, so its 16-byte alignment depends on what
    // createApp asks for.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(app) % 16, 0u);
    EXPECT_STREQ(app->cloudSave.fileName, "org.tumbleroot.game.levelprogress");
    EXPECT_EQ(app->cloudSave.savegameSize, 20u);
    EXPECT_EQ(app->events.capacity(), 64u);

    // The app was built in the allocator's memory, so it is taken down in two steps: the
    // destructor first, then the block is returned with its size. The display and the audio device
    // go after it, because the app's parts still point to them.
    app->~PimoandgrakApp();
    ylAllocator_freeSize(entry.allocator, app, sizeof(PimoandgrakApp));
    yorla::Display::destroyDisplay();
    closeAudioDevice(*entry.audioDevice);
}
