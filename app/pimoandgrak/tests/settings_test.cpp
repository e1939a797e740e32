/*
 * Drives the settings module from both ends: text goes in as command-line options or as section
 * and key pairs, lands in the live per-category structs, and comes back out as help text, file
 * text or visitor calls. The tests share process-wide state, the g_ settings and
 * yorla::s_interner, so the fixture resets both around each of its tests and the tables reset or
 * restore again between rows. A row usually checks the returned code first and then reads the live
 * value, because a refused value has to leave the setting alone. The round-trip tests parse, write
 * with settings_toString, restore the defaults and read the text again through ylParse_ini. Texts
 * are held as plain pointers that may point into the interner's store, so they are put back to
 * literals before a store is taken away.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "log_test_support.h"
#include "settings_fixture.h"
#include "yl_core/allocator_adaptors.h"
#include "yl_core/text_writer.h"
#include "yl_runtime/yl_parse.h"

using namespace pimoandgrak;

namespace {

// Written out by hand from the option list: 1824 bytes.
const char k_expectedHelp[] =
    "--help  This overview\n"
    "\n"
    "Assets settings:\n"
    "  --spec=\"string\"\n"
    "  --blobOnly\n"
    "\n"
    "Audio settings:\n"
    "  --audio-backEnd=\"OpenAL\"\n"
    "  --effectsVolume=<float>\n"
    "  --globalVolume=<float>\n"
    "  --musicVolume=<float>\n"
    "  --volumePower=<float>\n"
    "  --audio-enabled\n"
    "\n"
    "Development settings:\n"
    "  --startLevel=\"cutscenes/logo.xml\"\n"
    "  --userFilePath=\".\"\n"
    "  --debugHeapSize=<int>\n"
    "  --levelHeapSize=<int>\n"
    "  --unlockLevels=<int>\n"
    "  --attach\n"
    "  --debugHeap\n"
    "  --development-enabled\n"
    "  --floatExceptions\n"
    "  --headless\n"
    "  --log\n"
    "  --mouseTouch\n"
    "  --resetProgress\n"
    "  --retail\n"
    "  --showInfo\n"
    "  --simulateAssert\n"
    "  --simulateBufferOverflow\n"
    "  --simulateCrash\n"
    "  --simulateError\n"
    "  --simulateInvalidParameter\n"
    "  --valgrind\n"
    "\n"
    "Game settings:\n"
    "  --language=\"string\"\n"
    "  --zoomFactor=<float>\n"
    "  --checkRequirements\n"
    "  --console\n"
    "  --mobile\n"
    "\n"
    "Graphics settings:\n"
    "  --graphics-backEnd=\"string\"\n"
    "  --openGLVersion=\"string\"\n"
    "  --width=<int>\n"
    "  --height=<int>\n"
    "  --windowWidth=<int>\n"
    "  --windowHeight=<int>\n"
    "  --windowX=<int>\n"
    "  --windowY=<int>\n"
    "  --adapterIndex=<int>\n"
    "  --brightness=<float>\n"
    "  --depthBits=<int>\n"
    "  --displayFrequency=<int>\n"
    "  --multisamples=<int>\n"
    "  --stencilBits=<int>\n"
    "  --debug\n"
    "  --fullscreen\n"
    "  --highDPI\n"
    "  --inject\n"
    "  --profile\n"
    "  --validate\n"
    "  --vsync\n"
    "  --windowMaximized\n"
    "\n"
    "Input settings:\n"
    "  --hardwareCursor\n"
    "\n"
    "Profiler settings:\n"
    "  --outputFile=\"profile.txt\"\n"
    "  --profiler-enabled\n"
    "\n"
    "Renderer settings:\n"
    "  --bloomResolution=<float>\n"
    "  --bloomSize=<float>\n"
    "  --bloomSmoothness=<float>\n"
    "  --bloomThreshold=<float>\n"
    "  --fontOutlineColor=<Vector3>\n"
    "  --fontOutlineWidth=<float>\n"
    "  --gamma=<float>\n"
    "  --maxFrameRate=<int>\n"
    "  --postEffectAlpha=<float>\n"
    "  --bloomEnabled\n"
    "  --mipmapsEnabled\n"
    "  --postEffectEnabled\n"
    "\n"
    "Steam settings:\n"
    "  --steam-enabled\n"
    "  --useCloud  no effect: cloud saves follow --steam-enabled\n"
    "\n"
    "Test settings:\n"
    "  --testLevels=<int>\n"
    "  --testSecondsPerLevel=<float>\n"
    "  --testStart=<int>\n"
    "  --test\n"
    "  --testRandomLevels\n";

// Runs body in a forked child whose standard output is a pipe, and returns what the child wrote.
// This lets a test call code that ends the process. The status is the raw word from waitpid and
// has to be taken apart with WIFEXITED and WEXITSTATUS.
std::string childStdout(const std::function<void()>& body, int* status) {
    int fds[2];
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so does not
    // compile in a function that returns a string.
    EXPECT_EQ(pipe(fds), 0);
    // Fork copies unflushed stdio data, and the child would write that copy into the pipe when it
    // exits normally. Flushing first keeps earlier test output out of the captured text.
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        body();
        // Reached when body returns instead of ending the process. The code 99 tells that apart
        // from the expected 0, and _exit stops the child from running on into the rest of the test
        // program.
        _exit(99);
    }
    // The parent has to drop its write end before reading. While any write end is open, read waits
    // for more data instead of returning 0 at the end.
    close(fds[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    // One read may deliver only part of the text; the help text of 1824 bytes needs at least four
    // rounds of 512. Both the end (0) and an error (-1) leave the loop.
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
        // The buffer carries no terminating null, so the length has to go along.
        text.append(buffer, size_t(n));
    }
    close(fds[0]);
    // Waiting comes after the pipe is drained. A child that fills the pipe blocks until somebody
    // reads, and waiting for it first would hang both processes. The wait also collects the ended
    // child.
    waitpid(pid, status, 0);
    return text;
}

} // namespace

// Compares the text twice, once as returned by settings_helpText and once as printed by the "help"
// argument, against a list kept by hand and not derived from the option table. An option added,
// renamed or moved has to be changed in that list too.
TEST_F(SettingsTest, HelpTextIsTheFullListInOneWrite) {
    // The size of the array includes the terminating null, hence the minus 1. The check guards the
    // expected text itself against a slip in editing, before anything is compared with it.
    ASSERT_EQ(sizeof(k_expectedHelp) - 1, 1824u);
    EXPECT_EQ(std::string(settings_helpText()), std::string(k_expectedHelp));

    int status = 0;
    // "help" prints and then ends the process with status 0, so it has to run in a child. Had
    // parseArgument returned, the status would be 99.
    std::string printed = childStdout([] { parseArgument(nullptr, "help", nullptr); }, &status);
    // Fatal, since WEXITSTATUS means something only for a child that exited normally and was not
    // killed by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(printed, std::string(k_expectedHelp));
}

// One call of parseArgument and what has to be true afterwards. The result is 0 when the value is
// taken, 1 when the option is known but the value is refused or absent where one is needed, and 2
// when there is no such option.
struct ArgumentCase {
    const char* name;
    // Null stands for a bare option without "=value": "mobile" then becomes true, while
    // "maxFrameRate" is refused with 1.
    const char* value;
    int result;
    // A function and not a bool, because the table is built before any row is parsed and the
    // settings must be read after the call.
    std::function<bool()> holds;
};

// Refused rows expect the compiled-in default, such as 300 for maxFrameRate or 20 for
// testSecondsPerLevel, so these numbers have to follow when a default changes.
TEST_F(SettingsTest, ParseArgumentCases) {
    const ArgumentCase cases[] = {
        // Caseless, whole names; shared names only prefixed.
        {"AUDIO-BACKEND", "Null", 0, [] { return strcmp(g_audioSettings.backEnd, "Null") == 0; }},
        {"audio-backEnd", nullptr, 1, [] { return strcmp(g_audioSettings.backEnd, "OpenAL") == 0; }},
        {"backEnd", "Null", 2, [] { return strcmp(g_audioSettings.backEnd, "OpenAL") == 0; }},
        {"enabled", nullptr, 2, [] { return g_audioSettings.enabled && !g_developmentSettings.enabled; }},
        {"audio-backEn", "Null", 2, [] { return strcmp(g_audioSettings.backEnd, "OpenAL") == 0; }},
        {"audio-enabled", "off", 0, [] { return !g_audioSettings.enabled; }},
        {"development-enabled", nullptr, 0, [] { return g_developmentSettings.enabled; }},
        {"graphics-backEnd", "vulkan", 0, [] { return strcmp(g_graphicsSettings.backEnd, "vulkan") == 0; }},
        {"profiler-enabled", "yes", 0, [] { return g_profilerSettings.enabled; }},
        {"steam-enabled", "0", 0, [] { return !g_steamSettings.enabled; }},
        {"useCloud", "0", 0, [] { return !g_steamSettings.useCloud; }}, // taken, though nothing reads it
        // Bool: bare key is true; unparsable leaves it.
        {"mobile", nullptr, 0, [] { return g_gameSettings.mobile; }},
        {"mobile", "off", 0, [] { return !g_gameSettings.mobile; }},
        {"mobile", "maybe", 1, [] { return !g_gameSettings.mobile; }},
        // i32, u32, f32.
        {"maxFrameRate", nullptr, 1, [] { return g_rendererSettings.maxFrameRate == 300; }},
        {"maxFrameRate", "60", 0, [] { return g_rendererSettings.maxFrameRate == 60; }},
        {"maxFrameRate", "sixty", 1, [] { return g_rendererSettings.maxFrameRate == 300; }},
        // No rate below 0 (0 is no limit); no window of no size.
        {"maxFrameRate", "-5", 1, [] { return g_rendererSettings.maxFrameRate == 300; }},
        {"maxFrameRate", "0", 0, [] { return g_rendererSettings.maxFrameRate == 0; }},
        {"windowWidth", "-100", 1, [] { return g_graphicsSettings.windowWidth == 0; }},
        {"windowWidth", "0", 1, [] { return g_graphicsSettings.windowWidth == 0; }},
        {"windowHeight", "0", 1, [] { return g_graphicsSettings.windowHeight == 0; }},
        {"windowWidth", "1", 0, [] { return g_graphicsSettings.windowWidth == 1; }},
        {"windowX", "-100", 0, [] { return g_graphicsSettings.windowX == -100; }}, // a screen left of the first
        {"debugHeapSize", "4096", 0, [] { return g_developmentSettings.debugHeapSize == 4096u; }},
        {"unlockLevels", "-3", 0, [] { return g_developmentSettings.unlockLevels == -3; }},
        {"zoomFactor", "1.5", 0, [] { return g_gameSettings.zoomFactor == 1.5f; }},
        {"zoomFactor", "wide", 1, [] { return g_gameSettings.zoomFactor == 1.0f; }},
        {"zoomFactor", nullptr, 1, [] { return g_gameSettings.zoomFactor == 1.0f; }},
        // Numbers are finite; a refused one leaves the setting.
        {"zoomFactor", "nan", 1, [] { return g_gameSettings.zoomFactor == 1.0f; }},
        {"zoomFactor", "-inf", 1, [] { return g_gameSettings.zoomFactor == 1.0f; }},
        // The soak test's seconds per level: finite and not negative.
        {"testSecondsPerLevel", "nan", 1, [] { return g_testSettings.testSecondsPerLevel == 20.0f; }},
        {"testSecondsPerLevel", "inf", 1, [] { return g_testSettings.testSecondsPerLevel == 20.0f; }},
        {"testSecondsPerLevel", "-0.5", 1, [] { return g_testSettings.testSecondsPerLevel == 20.0f; }},
        {"testSecondsPerLevel", "0", 0, [] { return g_testSettings.testSecondsPerLevel == 0.0f; }},
        {"testSecondsPerLevel", "2.5", 0, [] { return g_testSettings.testSecondsPerLevel == 2.5f; }},
        // The soak test's level count: 0 plays every level from the start on,
        // a negative count would never end the test.
        {"testLevels", "-1", 1, [] { return g_testSettings.testLevels == 0; }},
        {"testLevels", "-2147483648", 1, [] { return g_testSettings.testLevels == 0; }},
        {"testLevels", "0", 0, [] { return g_testSettings.testLevels == 0; }},
        {"testLevels", "3", 0, [] { return g_testSettings.testLevels == 3; }},
        // Texts are UTF-8: a stray byte, a cut sequence, an encoded surrogate
        // or an overlong form is refused.
        {"language", "fr\xff", 1, [] { return strcmp(g_gameSettings.language, k_defaultGameSettings.language) == 0; }},
        {"language", "fr\xc3", 1, [] { return strcmp(g_gameSettings.language, k_defaultGameSettings.language) == 0; }},
        {"language", "\xed\xa0\x80", 1,
         [] { return strcmp(g_gameSettings.language, k_defaultGameSettings.language) == 0; }},
        {"language", "\xc0\xaf", 1, [] { return strcmp(g_gameSettings.language, k_defaultGameSettings.language) == 0; }},
        {"language", "fr-\xc3\xa9\xf0\x9f\x98\x80", 0,
         [] { return strcmp(g_gameSettings.language, "fr-\xc3\xa9\xf0\x9f\x98\x80") == 0; }},
        // Vector3: all three or nothing.
        {"fontOutlineColor", "0.5 0.25 1", 0,
         [] {
             // Comparing floats exactly is fine here, since 0.5, 0.25 and 1 have exact binary
             // forms.
             const yorla::Vector3& c = g_rendererSettings.fontOutlineColor;
             return c.x == 0.5f && c.y == 0.25f && c.z == 1.0f;
         }},
        // As the settings file holds it: separated by ", ".
        {"fontOutlineColor", "0.5, 0.25,1", 0,
         [] {
             // One comma is followed by a blank and the other is not; both forms read to the same
             // three numbers. Two commas in a row, as in the next case, are refused.
             const yorla::Vector3& c = g_rendererSettings.fontOutlineColor;
             return c.x == 0.5f && c.y == 0.25f && c.z == 1.0f;
         }},
        {"fontOutlineColor", "0.5,, 0.25, 1", 1,
         [] { return g_rendererSettings.fontOutlineColor.x == k_defaultRendererSettings.fontOutlineColor.x; }},
        {"fontOutlineColor", "0.5 0.25", 1,
         [] {
             // Two of three numbers parse here. Looking at all three components shows whether the
             // first two were stored before the third was found to be absent.
             const yorla::Vector3& c = g_rendererSettings.fontOutlineColor;
             const yorla::Vector3& d = k_defaultRendererSettings.fontOutlineColor;
             return c.x == d.x && c.y == d.y && c.z == d.z;
         }},
        {"fontOutlineColor", "0.5 nan 1", 1,
         [] { return g_rendererSettings.fontOutlineColor.x == k_defaultRendererSettings.fontOutlineColor.x; }},
        // Finite as a double but past a float's range: infinite once stored.
        {"testSecondsPerLevel", "1e39", 1, [] { return g_testSettings.testSecondsPerLevel == 20.0f; }},
        {"zoomFactor", "-1e39", 1, [] { return g_gameSettings.zoomFactor == 1.0f; }},
        {"fontOutlineColor", "0.5 1e39 1", 1,
         [] { return g_rendererSettings.fontOutlineColor.x == k_defaultRendererSettings.fontOutlineColor.x; }},
        // Text.
        {"startLevel", "levels/level01.xml", 0,
         [] { return strcmp(g_developmentSettings.startLevel, "levels/level01.xml") == 0; }},
        {"nonsense", "1", 2, [] { return true; }},
    };
    for (const ArgumentCase& c : cases) {
        // Rows must not see each other's values: "maxFrameRate" is set to 60 in one row, and the
        // following row "sixty" expects 300 again.
        resetAllSettings();
        // Names the failing row. A std::string must not be built from a null pointer, so a bare
        // option is shown as "(none)".
        SCOPED_TRACE(std::string(c.name) + "=" + (c.value ? c.value : "(none)"));
        EXPECT_EQ(parseArgument(nullptr, c.name, c.value), c.result);
        EXPECT_TRUE(c.holds());
    }
}

// The warning pass looks at the command line without applying it. Four of the sixteen arguments
// after the program name are acceptable (--mobile, --zoomFactor=2, --help and --fullscreen=0),
// which leaves twelve warnings. That the test runs on past --help shows that this pass does not
// print the help and exit.
TEST_F(SettingsTest, EachArgumentNotTakenGetsOneWarningAndChangesNothing) {
    const char* const argv[] = {"game",          "--bogus",      "--fullscreen=banana", "--maxFrameRate=abc",
                                "stray",         "--",           "--mobile",            "--zoomFactor=2",
                                "--startLevel",  "--help",       "--testSecondsPerLevel=nan",
                                "--fullscreen=0", "--testLevels=-1", "--language=fr\xff",
                                "--windowWidth=-100", "--windowHeight=0", "--maxFrameRate=-5"};
    // Has to be in place before the call, because the warnings are read back from its recorder.
    RecordingSlot log(0);
    EXPECT_EQ(settings_warnCommandLine(int(std::size(argv)), argv), 12);
    // The messages come in the order of the arguments, and each gives its own reason. Comparing
    // the whole list also catches an extra, repeated or misplaced message.
    const std::vector<std::string> expected = {
        "Command line: '--bogus' not taken: there is no such option (--help lists them)",
        "Command line: '--fullscreen=banana' not taken: the value is not true/false, yes/no, on/off or 1/0",
        "Command line: '--maxFrameRate=abc' not taken: the value is not a whole number",
        "Command line: 'stray' not taken: options start with --",
        "Command line: '--' not taken: no option name after --",
        "Command line: '--startLevel' not taken: it needs a value (--name=value)",
        "Command line: '--testSecondsPerLevel=nan' not taken: the value is not a finite number",
        "Command line: '--testLevels=-1' not taken: the value is negative",
        "Command line: '--language=fr\xff' not taken: the value is not valid UTF-8",
        "Command line: '--windowWidth=-100' not taken: the value is not above 0",
        "Command line: '--windowHeight=0' not taken: the value is not above 0",
        "Command line: '--maxFrameRate=-5' not taken: the value is negative",
    };
    EXPECT_EQ(log.recorder.messages(), expected);
    for (const RecordedEntry& entry : log.recorder.entries()) {
        EXPECT_EQ(entry.level, YL_LOG_WARNING);
    }
    // Only warned about: every setting keeps its value.
    EXPECT_TRUE(g_graphicsSettings.fullscreen);
    // These arguments were valid, so a real parse would have set mobile to true and zoomFactor to
    // 2. The defaults show that this pass stored nothing.
    EXPECT_FALSE(g_gameSettings.mobile);
    EXPECT_EQ(g_gameSettings.zoomFactor, 1.0f);

    // A name of 64 characters, far longer than any real option, still counts as one argument not
    // taken. The string has to outlive the array, which holds only a pointer to its text.
    const std::string tooLong = "--" + std::string(64, 'x') + "=1";
    const char* const longName[] = {"game", tooLong.c_str()};
    EXPECT_EQ(settings_warnCommandLine(2, longName), 1);
}

// A text value is taken only when the settings file written from it reads it
// back exactly: a line break would cut the file, the reader ends a value at a
// comment mark and skips blanks, '=' and ':' before it.
TEST_F(SettingsTest, ATextIsTakenOnlyWhenTheFileReadsItBackExactly) {
    // One text for --language; taken is the verdict that the warning pass and the real parse must
    // both reach.
    struct Case {
        const char* value;
        bool taken;
    };
    // Position matters. '=' and ':' are refused in front but taken inside "x=y:z", and blanks are
    // refused in front but taken at the end, as in "fr ". A line break is refused anywhere: the
    // first text would otherwise open a [Graphics] section of its own in the file.
    const Case cases[] = {
        {"fr\n[Graphics]", false}, {"a\rb", false},   {"a\vb", false}, {"a\f", false},  {"a#1", false},
        {"p;q", false},            {" fr", false},     {"\tfr", false}, {"=fr", false},   {":fr", false},
        {"fr ", true},             {"fr\t", true},     {"a b", true},   {"x=y:z", true}, {"", true},
    };
    for (const Case& c : cases) {
        // PrintToString writes control characters as escapes, so a failing row with a tab or line
        // break can be read in the output.
        SCOPED_TRACE(testing::PrintToString(std::string(c.value)));
        // Brings the language back to its default, so that a refused row is compared with a value
        // other than its own text.
        restoreDefaultSettings();
        const std::string option = std::string("--language=") + c.value;
        const char* const argv[] = {"game", option.c_str()};
        {
            // Limited to the warning pass. That pass stores nothing, so it can run ahead of the
            // parse, and it must warn about exactly the rows that the parse refuses.
            RecordingSlot log(0);
            EXPECT_EQ(settings_warnCommandLine(2, argv), c.taken ? 0 : 1);
        }
        settings_parseCommandLine(2, argv);
        // Copied, because the setting is only a pointer and restoreDefaultSettings below points it
        // elsewhere.
        const std::string taken = g_gameSettings.language;
        EXPECT_EQ(taken == c.value, c.taken);

        yorla::StringWriter writer;
        // The mask has one bit for each of the ten categories, 0 to 9, so 0x3FF writes them all.
        settings_toString(writer, 0x3FF);
        const std::string file = writer.cString();
        // Without this the value would still be live from the parse, and the comparison would pass
        // even if the reader had taken nothing from the file.
        restoreDefaultSettings();
        ylParse_ini(settings_parse, nullptr, file.data(), file.data() + file.size());
        // Holds for refused rows as well: the language then stayed at its default, the file has no
        // line for it, and restoring gives the same text.
        EXPECT_EQ(std::string(g_gameSettings.language), taken);
    }
}

// A number taken from the command line is written so that the file reads
// back to the same settings: a negative zero is written as 0 ("-0" is not a
// number the file's reader takes), a value that "%g" would round to another
// float gets the digits it needs, and the colour's three components,
// written separated by ", ", are read so.
TEST_F(SettingsTest, NumbersTakenReadBackFromTheWrittenFile) {
    // Each value strains the written form in its own way. For example, "%g" keeps six significant
    // digits and would write 20.00001 as 20, which is the default of testSecondsPerLevel and
    // another float. 3.4e38 lies just below the largest float, and 1e-30 needs a negative
    // exponent.
    const char* const arguments[] = {"--testSecondsPerLevel=-0.",       "--zoomFactor=-0.0",
                                     "--fontOutlineColor=-0. 0.5 -.0",   "--fontOutlineColor=0.5 0.25 1",
                                     "--brightness=1e-30",               "--gamma=3.4e38",
                                     "--testSecondsPerLevel=20.00001",   "--fontOutlineColor=0.1 1.0000001 3e-7"};
    for (const char* argument : arguments) {
        SCOPED_TRACE(argument);
        restoreDefaultSettings();
        const char* const argv[] = {"game", argument};
        {
            RecordingSlot log(0);
            // The parse below must really take the value. A refused one would leave two equal
            // texts of bare headers, and the comparison at the end would prove nothing.
            EXPECT_EQ(settings_warnCommandLine(2, argv), 0);
        }
        settings_parseCommandLine(2, argv);
        yorla::StringWriter first;
        settings_toString(first, 0x3FF);
        // The text is kept apart from the writer and serves twice, as input for the reader and as
        // the expected result.
        const std::string file = first.cString();
        restoreDefaultSettings();
        ylParse_ini(settings_parse, nullptr, file.data(), file.data() + file.size());
        yorla::StringWriter second;
        settings_toString(second, 0x3FF);
        // Comparing the texts covers all settings at once. Since only values that differ from the
        // defaults are written, a number the reader refuses or turns into the default loses its
        // line in the second text.
        EXPECT_EQ(std::string(second.cString()), file);
    }
}

// Finds out what an option changed by writing the settings and looking at which lines appear. This
// rests on settings_toString leaving out values equal to their defaults, so after a reset the list
// of changes is empty.
TEST_F(SettingsTest, EveryKeyIsReachableByItsOption) {
    // Each of the 78 options changes exactly its own live value.
    const char* const options[] = {
        "spec", "blobOnly", "audio-backEnd", "effectsVolume", "globalVolume", "musicVolume", "volumePower",
        "audio-enabled", "startLevel", "userFilePath", "debugHeapSize", "levelHeapSize", "unlockLevels", "attach",
        "debugHeap", "development-enabled", "floatExceptions", "headless", "log", "mouseTouch", "resetProgress",
        "retail", "showInfo", "simulateAssert", "simulateBufferOverflow", "simulateCrash", "simulateError",
        "simulateInvalidParameter", "valgrind", "language", "zoomFactor", "checkRequirements", "console",
        "mobile", "graphics-backEnd", "openGLVersion", "width", "height", "windowWidth", "windowHeight",
        "windowX", "windowY", "adapterIndex", "brightness", "depthBits", "displayFrequency", "multisamples",
        "stencilBits", "debug", "fullscreen", "highDPI", "inject", "profile", "validate", "vsync",
        "windowMaximized", "hardwareCursor", "outputFile", "profiler-enabled", "bloomResolution", "bloomSize",
        "bloomSmoothness", "bloomThreshold", "fontOutlineColor", "fontOutlineWidth", "gamma", "maxFrameRate",
        "postEffectAlpha", "bloomEnabled", "mipmapsEnabled", "postEffectEnabled", "steam-enabled", "useCloud",
        "testLevels", "testSecondsPerLevel", "testStart", "test", "testRandomLevels",
    };
    // An entry dropped from or added to this list alone stops the build.
    static_assert(sizeof(options) / sizeof(options[0]) == 78);
    // Returns the written key lines joined by ';', without section headers and blank lines. With
    // only mobile switched on the result is "mobile = 1;".
    auto changedLines = [] {
        yorla::StringWriter writer;
        settings_toString(writer, 0x3FF);
        std::string text = writer.cString();
        std::string changed;
        size_t at = 0;
        // Each round takes the line between two line breaks. In "\n[Game]\nmobile = 1\n" the first
        // round sees the header at 1 to 6 and drops it, the second keeps "mobile = 1", and the
        // third finds an empty rest.
        while ((at = text.find('\n', at)) != std::string::npos) {
            size_t end = text.find('\n', at + 1);
            // When the last line break ends the text, at + 1 equals its size. substr allows that
            // start and gives an empty string.
            std::string line = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            if (!line.empty() && line[0] != '[') {
                changed += line + ";";
            }
            // Continues at the closing line break and not behind it, because it also opens the
            // next line. Past the last one, the size of the text makes the next find fail and ends
            // the loop.
            at = end == std::string::npos ? text.size() : end;
        }
        return changed;
    };
    for (const char* option : options) {
        resetAllSettings();
        SCOPED_TRACE(option);
        // Text, numbers and the Vector3 all read "7 7 7"; a bool is flipped by word.
        int result = parseArgument(nullptr, option, "7 7 7");
        // Only a refused value (1) leads to a second try with a word. An unknown option (2) goes
        // straight to the failing check below.
        if (result == 1) {
            result = parseArgument(nullptr, option, "on");
            // A bool that is true by default does not change with "on". For audio-enabled the list
            // is still empty at this point, and "off" then produces "enabled = 0".
            if (changedLines().empty()) {
                result = parseArgument(nullptr, option, "off");
            }
        }
        EXPECT_EQ(result, 0);
        const char* dash = strchr(option, '-');
        // The prefix exists only on the command line; the file tells equal names apart by section.
        // So "audio-enabled" is looked for as "enabled", and a name without a dash is used whole.
        std::string name = dash ? dash + 1 : option;
        std::string changed = changedLines();
        // Position 0 means that the first changed line belongs to this option, and the count below
        // means that there is no second one. The values used hold no ';' of their own, so counting
        // it counts lines.
        EXPECT_EQ(changed.find(name + " = "), 0u) << changed;
        EXPECT_EQ(std::count(changed.begin(), changed.end(), ';'), 1) << changed;
    }
}

TEST_F(SettingsTest, EqualTextIsNotInternedAgain) {
    // Compared with the pointer held before the call: literals of the same
    // text in different files need not share an address.
    const char* before = g_audioSettings.backEnd;
    // The text equals the current value, so the call succeeds but keeps the old pointer. The
    // interner was emptied by the fixture, and a count of 0 shows that nothing was added.
    EXPECT_EQ(parseArgument(nullptr, "audio-backEnd", "OpenAL"), 0);
    EXPECT_EQ(yorla::s_interner.count(), 0u);
    EXPECT_EQ(g_audioSettings.backEnd, before);

    EXPECT_EQ(parseArgument(nullptr, "startLevel", "levels/a.xml"), 0);
    const char* stored = g_developmentSettings.startLevel;
    // The second call gets the same text and must find it in place: the count stays at 1 and the
    // pointer does not move.
    EXPECT_EQ(parseArgument(nullptr, "startLevel", "levels/a.xml"), 0);
    EXPECT_EQ(yorla::s_interner.count(), 1u);
    EXPECT_EQ(g_developmentSettings.startLevel, stored);
}

TEST_F(SettingsTest, TextBeyondTheSettingsStoreIsRefusedAndLogged) {
    // The store of the game's first pass: 4096 bytes, a bump allocator.
    static yorla::BufferedAllocator<4096, yorla::LinearAllocator> store;
    // The store is static, so it is still there when the interner is emptied. The test takes it
    // out of the interner again at its end, so later tests do not draw on it.
    yorla::s_interner.setAllocator(store.allocator());

    RecordingSlot log(0);
    // 5000 characters cannot fit into 4096 bytes even while the store is empty, so the refusal
    // does not depend on what went in before.
    std::string huge(5000, 'x');
    // Running out of room is reported to the caller like a bad value, with 1, and the setting
    // keeps its earlier text instead of becoming null.
    EXPECT_EQ(parseArgument(nullptr, "startLevel", huge.c_str()), 1);
    ASSERT_NE(g_developmentSettings.startLevel, nullptr);
    EXPECT_STREQ(g_developmentSettings.startLevel, "cutscenes/logo.xml");
    std::vector<RecordedEntry> entries = log.recorder.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "Setting 'startLevel' does not fit the settings store");
    EXPECT_EQ(entries[0].level, YL_LOG_ERROR);
    // The same text again (the game reads its command line twice) is refused
    // without a second report; after a restore it is reported again.
    EXPECT_EQ(parseArgument(nullptr, "startLevel", huge.c_str()), 1);
    EXPECT_EQ(log.recorder.entries().size(), 1u);
    // Restoring also forgets which texts were refused, so the same text brings the number of
    // entries from 1 to 2.
    restoreDefaultSettings();
    EXPECT_EQ(parseArgument(nullptr, "startLevel", huge.c_str()), 1);
    EXPECT_EQ(log.recorder.entries().size(), 2u);

    // What fits still goes in, before and after a refusal.
    std::string fits(600, 'y');
    EXPECT_EQ(parseArgument(nullptr, "language", fits.c_str()), 0);
    EXPECT_EQ(std::string(g_gameSettings.language), fits);
    EXPECT_EQ(parseArgument(nullptr, "spec", huge.c_str()), 1);
    EXPECT_STREQ(g_assetsSettings.spec, "");
    EXPECT_EQ(parseArgument(nullptr, "spec", "applea7"), 0);
    EXPECT_STREQ(g_assetsSettings.spec, "applea7");
    // The two entries are the 600 characters of language and "applea7". Refused texts leave no
    // entry behind.
    EXPECT_EQ(yorla::s_interner.count(), 2u);

    // The store runs dry: every later text is refused, never stored as null.
    int refused = 0;
    // Each text is new and 107 or 108 characters long. All 64 together make 6902 characters, more
    // than the whole store, so it must run out before the loop ends.
    for (int i = 0; i < 64; ++i) {
        std::string text = "level-" + std::to_string(i) + std::string(100, 'z');
        if (parseArgument(nullptr, "userFilePath", text.c_str()) == 1) {
            ++refused;
            // A refusal leaves the last text that fitted, or the default, in place.
            EXPECT_NE(g_developmentSettings.userFilePath, nullptr);
        } else {
            EXPECT_EQ(std::string(g_developmentSettings.userFilePath), text);
        }
    }
    // Makes sure that the loop did reach the end of the store; without a refusal the null check
    // above would not have run at all.
    EXPECT_GT(refused, 0);
    // The order matters. The reset first points the live texts back to literals and empties the
    // interner, and only then is the store taken from it. The other way round, settings would
    // still point into memory the interner no longer manages.
    resetAllSettings();
    yorla::s_interner.setAllocator(nullptr);
    yorla::s_interner.dispose();
}

namespace {

// Plain FNV-1a, one folded byte at a time.
uint32_t referenceHash(const char* text) {
    // The hash starts from the 32-bit FNV offset basis. Its arithmetic is unsigned, so overflow in
    // the multiplication wraps modulo 2^32, as the algorithm requires.
    uint32_t hash = 2166136261u;
    // Read as unsigned char, because a plain char may be signed and a byte from 0x80 up would then
    // spread its sign into the upper bits of the hash.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        unsigned char c = *p;
        // Folds ASCII capitals only and does not depend on the locale: 'A' is 65 and becomes 97,
        // 'a'. Other bytes go in as they are.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<unsigned char>(c + 32);
        }
        // The exclusive or comes before the multiplication; that order is what makes this FNV-1a
        // and not FNV-1.
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

} // namespace

// Checks the module's hash tables against a separate, simple implementation. The names are spelled
// in mixed case on purpose, since the result must not depend on it.
TEST_F(SettingsTest, CategoryHashesAreFoldedFnv1a) {
    const char* const names[] = {"assets", "AUDIO", "Development", "game", "graphics",
                                 "Input", "profiler", "RENDERER", "steam", "test"};
    // The names have to stand in the order of the category indices, because the position in this
    // list is the index into the table.
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(k_categoryHashes[c], referenceHash(names[c])) << names[c];
    }
    // The key hashes lie in one flat table, and the offset gives the first key of a category.
    // Category 7 is the renderer, and its fifth key, at offset + 4, is fontOutlineColor.
    EXPECT_EQ(k_settingsHashes[k_categoryOffsets[7] + 4], referenceHash("FONTOUTLINECOLOR"));
    // Known value of the unfolded algorithm: FNV-1a("a").
    EXPECT_EQ(referenceHash("a"), 0xe40c292cu);
}

// One call of settings_parse and what has to hold afterwards. The codes differ from those of
// parseArgument: here 1 means that no key was found and 2 that the value was refused, so the two
// results must not be handled alike.
struct SectionCase {
    const char* section;
    const char* key;
    const char* value;
    int result;
    std::function<bool()> holds;
};

// A key is looked for from its section onwards. "gamma" under Game is found because Renderer comes
// later, while "zoomFactor" under Renderer is not, as Game lies before it. Prefixed names such as
// "audio-enabled" are unknown here, since the section already tells equal keys apart.
TEST_F(SettingsTest, SettingsParseCases) {
    const SectionCase cases[] = {
        {"audio", "ENABLED", "0", 0, [] { return !g_audioSettings.enabled && g_steamSettings.enabled; }},
        {"Steam", "enabled", "no", 0, [] { return !g_steamSettings.enabled && g_audioSettings.enabled; }},
        {"Profiler", "enabled", nullptr, 0, [] { return g_profilerSettings.enabled; }},
        {"Renderer", "gamma", "2.2", 0, [] { return g_rendererSettings.gamma == 2.2f; }},
        // The search runs on past the section's own keys.
        {"Game", "gamma", "2.0", 0, [] { return g_rendererSettings.gamma == 2.0f; }},
        {"Renderer", "zoomFactor", "2", 1, [] { return g_gameSettings.zoomFactor == 1.0f; }},
        {"Sound", "enabled", "1", 1, [] { return true; }},
        {"", "enabled", "1", 1, [] { return true; }},
        {"Audio", "audio-enabled", "1", 1, [] { return true; }},
        {"Audio", "effectsVolume", "loud", 2, [] { return g_audioSettings.effectsVolume == 100.0f; }},
        {"Audio", "effectsVolume", nullptr, 2, [] { return g_audioSettings.effectsVolume == 100.0f; }},
        {"Audio", "backEnd", nullptr, 2, [] { return strcmp(g_audioSettings.backEnd, "OpenAL") == 0; }},
        {"graphics", "BACKEND", "null", 0, [] { return strcmp(g_graphicsSettings.backEnd, "null") == 0; }},
    };
    for (const SectionCase& c : cases) {
        // Several rows expect values that an earlier row changed, such as the audio and steam
        // switches, so each one starts from the defaults.
        resetAllSettings();
        SCOPED_TRACE(std::string(c.section) + "." + c.key);
        EXPECT_EQ(settings_parse(nullptr, c.section, c.key, c.value), c.result);
        EXPECT_TRUE(c.holds());
    }
}

TEST_F(SettingsTest, ToStringWritesOnlyChangedValues) {
    // A header is written for each selected category even if nothing in it changed, so the
    // defaults give ten headers and no keys.
    const char* const headersOnly =
        "\n[Assets]\n\n[Audio]\n\n[Development]\n\n[Game]\n\n[Graphics]\n"
        "\n[Input]\n\n[Profiler]\n\n[Renderer]\n\n[Steam]\n\n[Test]\n";
    yorla::StringWriter defaults;
    settings_toString(defaults, 0x3FF);
    EXPECT_STREQ(defaults.cString(), headersOnly);

    // mobile is set before zoomFactor, yet the expected text has zoomFactor first: the order of
    // writing is that of the records, not that of the changes.
    parseArgument(nullptr, "mobile", nullptr);
    parseArgument(nullptr, "zoomFactor", "1.5");
    parseArgument(nullptr, "fontOutlineColor", "0.5 0.25 1");
    yorla::StringWriter three;
    settings_toString(three, 0x3FF);
    EXPECT_STREQ(three.cString(),
                 "\n[Assets]\n\n[Audio]\n\n[Development]\n"
                 "\n[Game]\nzoomFactor = 1.5\nmobile = 1\n"
                 "\n[Graphics]\n\n[Input]\n\n[Profiler]\n"
                 "\n[Renderer]\nfontOutlineColor = 0.5, 0.25, 1\n"
                 "\n[Steam]\n\n[Test]\n");

    parseArgument(nullptr, "graphics-backEnd", "null");
    parseArgument(nullptr, "maxFrameRate", "144");
    yorla::StringWriter changed;
    // Bit n selects category n, so this mask takes 3, 4 and 7: Game, Graphics and Renderer.
    // Categories outside the mask lose their header too, and backEnd stands without its prefix
    // because the header names its section.
    settings_toString(changed, (1u << 3) | (1u << 4) | (1u << 7));
    EXPECT_STREQ(changed.cString(),
                 "\n[Game]\nzoomFactor = 1.5\nmobile = 1\n"
                 "\n[Graphics]\nbackEnd = null\n"
                 "\n[Renderer]\nfontOutlineColor = 0.5, 0.25, 1\nmaxFrameRate = 144\n");

    // The switch is on by default, so turning it off is the change that gets written, as 0.
    parseArgument(nullptr, "steam-enabled", "off");
    yorla::StringWriter steam;
    settings_toString(steam, 1u << 8);
    EXPECT_STREQ(steam.cString(), "\n[Steam]\nenabled = 0\n");
}

namespace {

// Serves as visitor for both categories and values, and turns the calls into strings, so that one
// comparison checks names, kinds and order together. It keeps adding to what it holds, so each
// query needs a fresh object.
class RecordingVisitor : public ISettingValueCallback, public ISettingsCallback {
public:
    // The visit methods record the address and do not read or change the value behind it.
    void intValue(const char* name, int32_t* value) override { add('i', name, value); }
    void floatValue(const char* name, float* value) override { add('f', name, value); }
    void boolValue(const char* name, bool* value) override { add('b', name, value); }
    void textValue(const char* name, const char** value) override { add('t', name, value); }
    void vector3Value(const char* name, yorla::Vector3* value) override { add('v', name, value); }
    // Adds to calls only, as index and name, for example "1Audio;". The kinds and pointers stay
    // reserved for values.
    void category(SettingsCategoryIndex index, const char* name) override {
        calls += std::to_string(int(index)) + name + ";";
    }

    std::string calls;
    std::string kinds;
    // Runs in step with kinds: entry i is the address passed with the i-th letter.
    std::vector<const void*> pointers;

private:
    // A bool named enabled adds 'b' to kinds and "b:enabled;" to calls. The letter is made into a
    // string first, because a char plus a literal would move the literal's pointer instead of
    // joining text.
    void add(char kind, const char* name, const void* value) {
        kinds += kind;
        calls += std::string(1, kind) + ":" + name + ";";
        pointers.push_back(value);
    }
};

} // namespace

// The visiting order is part of what is checked, since the expected strings list categories and
// values by position. A record that is inserted or moved changes them.
TEST_F(SettingsTest, VisitorsSeeEveryValueInRecordOrder) {
    RecordingVisitor categories;
    querySettings(categories);
    EXPECT_EQ(categories.calls,
              "0Assets;1Audio;2Development;3Game;4Graphics;5Input;6Profiler;7Renderer;8Steam;9Test;");

    // Value kinds per category in record order (u32 keys visit as i32).
    const char* const kinds[] = {
        "tb",
        "tffffb",
        "ttiii" "bbbbbbbbbbbbbbbb",
        "tfbbb",
        "tt" "iiiiiii" "f" "iiii" "bbbbbbbb",
        "b",
        "tb",
        "ffffvffif" "bbb",
        "bb",
        "ifibb",
    };
    // The ten strings have 2, 6, 21, 5, 22, 1, 2, 12, 2 and 5 letters, 78 together, which matches
    // the number of options checked above.
    for (int c = 0; c < 10; ++c) {
        RecordingVisitor visitor;
        querySettingValues(SettingsCategoryIndex(c), visitor);
        EXPECT_EQ(visitor.kinds, kinds[c]) << c;
    }

    RecordingVisitor audio;
    querySettingValues(SettingsCategory_Audio, audio);
    EXPECT_EQ(audio.calls,
              "t:backEnd;f:effectsVolume;f:globalVolume;f:musicVolume;f:volumePower;b:enabled;");
    // Fatal, because the lines below index up to 5 and would read past the end of a shorter list.
    ASSERT_EQ(audio.pointers.size(), 6u);
    // The visitor gets the address of the stored field, not of a copy, so writing through the
    // pointer changes the setting.
    EXPECT_EQ(audio.pointers[0], &s_audioSettings.backEnd);
    EXPECT_EQ(audio.pointers[5], &s_audioSettings.enabled);

    RecordingVisitor development;
    querySettingValues(SettingsCategory_Development, development);
    // The third value, after the two texts. It is unsigned but arrives as a pointer to int32_t,
    // and this shows that it is still the field itself and not a converted copy.
    EXPECT_EQ(development.pointers[2], &s_developmentSettings.debugHeapSize);
}

// Valid indices run from 0 to 9, so 10 and -1 are the nearest wrong ones on either side.
// EXPECT_DEATH runs the call in a child process and looks for the message in its error output, so
// the test itself goes on.
TEST_F(SettingsTest, VisitingACategoryOutsideTheTableIsFatal) {
    RecordingVisitor visitor;
    EXPECT_DEATH(querySettingValues(SettingsCategoryIndex(10), visitor), "Invalid settings category");
    EXPECT_DEATH(querySettingValues(SettingsCategoryIndex(-1), visitor), "Invalid settings category");
}

TEST_F(SettingsTest, CommandLineFormsAndSetters) {
    const char* const argv[] = {"game", "--mobile", "--zoomFactor=2", "plain", "--nosuch=1", "--gamma=x"};
    // Both --nosuch=1 and --gamma=x fail and the result is 1, so it is not a count of all failing
    // options. The valid options are applied all the same.
    EXPECT_EQ(settings_parseCommandLine(6, argv), 1);
    EXPECT_TRUE(g_gameSettings.mobile);
    EXPECT_EQ(g_gameSettings.zoomFactor, 2.0f);

    // Empties the interner before the next call hands it another allocator.
    resetAllSettings();
    static yorla::BufferedAllocator<4096, yorla::LinearAllocator> store;
    const char* const withText[] = {"game", "--language=fr"};
    EXPECT_EQ(settings_parseCommandLine(2, withText, store.allocator()), 0);
    EXPECT_EQ(yorla::s_interner.allocator(), store.allocator());
    const auto* at = reinterpret_cast<const uint8_t*>(g_gameSettings.language);
    // The address lies inside the store, from its start up to but not including its end. So the
    // text was copied there, and the setting does not lean on the argument array.
    EXPECT_TRUE(at >= store.buffer() && at < store.buffer() + 4096);
    EXPECT_STREQ(g_gameSettings.language, "fr");
    EXPECT_STREQ(internSettingsString("fr"), g_gameSettings.language);
    // Done before the shutdown, so that the language no longer points into the store when the
    // interner gives it up.
    resetAllSettings();
    shutdownSettings();
    EXPECT_FALSE(yorla::s_interner.isSetUp());

    // The four volumes get four different values, so a setter that wrote to a neighbouring field
    // would show in the checks below.
    AudioSettings::setEffectsVolume(0.0f);
    AudioSettings::setGlobalVolume(1.0f);
    AudioSettings::setMusicVolume(2.0f);
    AudioSettings::setVolumePower(3.0f);
    DevelopmentSettings::setShowInfo(false);
    GameSettings::setCheckRequirements(false);
    RendererSettings::setBloomResolution(0.25f);
    RendererSettings::setBloomSmoothness(0.5f);
    RendererSettings::setBloomThreshold(0.75f);
    RendererSettings::setGamma(2.2f);
    RendererSettings::setPostEffectAlpha(0.1f);
    RendererSettings::setBloomEnabled(false);
    RendererSettings::setPostEffectEnabled(false);
    // The float checks compare exactly because the setters are expected to store the given value
    // unchanged, without limiting or scaling it.
    EXPECT_EQ(g_audioSettings.effectsVolume, 0.0f);
    EXPECT_EQ(g_audioSettings.globalVolume, 1.0f);
    EXPECT_EQ(g_audioSettings.musicVolume, 2.0f);
    EXPECT_EQ(g_audioSettings.volumePower, 3.0f);
    EXPECT_FALSE(g_developmentSettings.showInfo);
    EXPECT_FALSE(g_gameSettings.checkRequirements);
    EXPECT_EQ(g_rendererSettings.bloomResolution, 0.25f);
    EXPECT_EQ(g_rendererSettings.bloomSmoothness, 0.5f);
    EXPECT_EQ(g_rendererSettings.bloomThreshold, 0.75f);
    EXPECT_EQ(g_rendererSettings.gamma, 2.2f);
    EXPECT_EQ(g_rendererSettings.postEffectAlpha, 0.1f);
    EXPECT_FALSE(g_rendererSettings.bloomEnabled);
    EXPECT_FALSE(g_rendererSettings.postEffectEnabled);
}

// A plain TEST without the fixture, because it changes no setting.
TEST(ProductSettings, IdentifierMustBeOnePlainComponent) {
    // The static assertions need the function to work at compile time, so a wrong answer stops the
    // build. Single dots inside a name are accepted; an empty or null name, a leading dot, a slash
    // and two dots in a row are not.
    static_assert(settings_isPlainFileName("org.tumbleroot.game"));
    static_assert(!settings_isPlainFileName(""));
    static_assert(!settings_isPlainFileName(".hidden"));
    static_assert(!settings_isPlainFileName("a/b"));
    static_assert(!settings_isPlainFileName("a..b"));
    static_assert(!settings_isPlainFileName(nullptr));
    EXPECT_STREQ(g_productSettings.applicationIdentifier, "org.tumbleroot.game");
    EXPECT_EQ(g_productSettings.savegameMask, 0x5A);
}
