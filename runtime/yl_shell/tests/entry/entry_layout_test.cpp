// The entry record's defaults, the shell description, the generic loop and
// the layout of the two records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "entry_test_support.h"
#include "shell_metal/yl_shell_metal.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_runtime.h"

using namespace yorla;

namespace {

// Checks how the program entry fills in missing parts, what shell description it builds and how
// the generic loop runs its callbacks, and pins the byte layout of two records. The own callbacks
// here serve as addresses to compare and are not run by these tests. The entry record, the
// headless switch and the null graphics switch are global, so each case sets the record anew and
// undoes what it switched.
int ownEntry(YlRuntimeConfig*) {
    return 1;
}
void ownInit() {}
int ownShut() {
    return 2;
}
bool ownFrame() {
    return false;
}

TEST(EntryDefaults, SetDefaultsFillsOnlyWhatIsMissing) {
    YlCrashHandlerConfig ownCrash{};
    // Has neither a name nor a crash handler. The defaults are written into this very object, so
    // the entry still points to it afterwards.
    YlRuntimeConfig bare{};
    YlRuntimeConfig named{"Own", 0, nullptr, nullptr, &ownCrash, nullptr};
    struct Case {
        const char* label;
        YorlaEntry entry;
        YlRuntimeConfig* expectedConfig;
        const char* expectedName;
        YlCrashHandlerConfig* expectedCrash;
        bool ownCallbacks;
    };
    // The window title never reaches the configuration: with the title set and no configuration
    // name, the name is still the engine's.
    const Case cases[] = {
        {"all null", YorlaEntry{}, &entry_defaultConfig, "Yorla Engine", &entry_defaultCrashHandlerConfig,
         false},
        {"app name only", YorlaEntry{"Title", nullptr, nullptr, nullptr, nullptr, nullptr},
         &entry_defaultConfig, "Yorla Engine", &entry_defaultCrashHandlerConfig, false},
        {"bare config", YorlaEntry{"Title", &bare, nullptr, nullptr, nullptr, nullptr}, &bare, "Yorla Engine",
         &entry_defaultCrashHandlerConfig, false},
        {"complete", YorlaEntry{"Title", &named, ownEntry, ownInit, ownShut, ownFrame}, &named, "Own",
         &ownCrash, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        resetEntry(c.entry);
        // Works on a copy, so the case keeps its original name to compare with. In the first case
        // both names are null, which EXPECT_STREQ takes as equal.
        YorlaEntry entry = c.entry;
        entry_setDefaults(entry);
        EXPECT_STREQ(entry.appName, c.entry.appName) << "the record's name stays";
        EXPECT_EQ(entry.config, c.expectedConfig);
        EXPECT_STREQ(entry.config->appName, c.expectedName);
        EXPECT_EQ(entry.config->crashHandlerConfig, c.expectedCrash);
        if (c.ownCallbacks) {
            EXPECT_EQ(entry.entry, ownEntry);
            EXPECT_EQ(entry.init, ownInit);
            EXPECT_EQ(entry.shut, ownShut);
            EXPECT_EQ(entry.frame, ownFrame);
        } else {
            EXPECT_EQ(entry.entry, entry_defaultEntry);
            EXPECT_EQ(entry.init, entry_defaultInit);
            EXPECT_EQ(entry.shut, entry_defaultShut);
            EXPECT_EQ(entry.frame, entry_defaultFrame);
        }
    }
    // The default configuration itself.
    resetEntry(YorlaEntry{});
    EXPECT_STREQ(entry_defaultAppName, "Yorla Engine");
    EXPECT_EQ(entry_defaultConfig.argc, 0);
    EXPECT_EQ(entry_defaultConfig.argv, nullptr);
    EXPECT_EQ(entry_defaultConfig.memoryConfig, nullptr);
    EXPECT_EQ(entry_defaultConfig.logCallback, nullptr);
    const YlCrashHandlerConfig runtimeDefaults{};
    // Compared as raw bytes, so a field added to the record later is covered without a change
    // here.
    EXPECT_EQ(std::memcmp(&entry_defaultCrashHandlerConfig, &runtimeDefaults, sizeof(runtimeDefaults)), 0);
}

TEST(EntryDescription, FieldByField) {
    struct Case {
        const char* label;
        bool headlessEntry;
        bool nullGraphics; // the entry chose the null device: no Metal view
    };
    // The two switches are crossed in all four ways, because the graphics provider must depend on
    // the null device alone and the headless part on the entry callback alone.
    for (const Case& c : {Case{"window", false, false}, Case{"headless", true, false},
                          Case{"window, null device", false, true}, Case{"headless, null device", true, true}}) {
        SCOPED_TRACE(c.label);
        // The plus turns the lambda into a plain function pointer, which the conditional needs to
        // find a common type with nullptr.
        resetEntry(YorlaEntry{"Layout", nullptr,
                              c.headlessEntry ? +[](YlRuntimeConfig* config) {
                                  ylRuntime_init(config);
                                  ylErr_setHeadless(true);
                                  return 0;
                              }
                                              : nullptr,
                              nullptr, nullptr, nullptr});
        entry_nullGraphics = c.nullGraphics;
        // Building the description already runs the entry callback; that is how the headless
        // switch set there gets into the result.
        const YlShellDesc desc = ylSokol_applicationDesc(0, nullptr);
        // The description is held by value, so the runtime and both switches can be put back
        // before the checks, ready for the next case.
        ylRuntime_shut();
        ylErr_setHeadless(false);
        entry_nullGraphics = false;
        EXPECT_NE(desc.init, nullptr);
        EXPECT_NE(desc.frame, nullptr);
        EXPECT_NE(desc.cleanup, nullptr);
        EXPECT_EQ(desc.event, ylSokol_forwardEvent);
        EXPECT_NE(desc.fail, nullptr);
        EXPECT_EQ(desc.userData, nullptr);
        EXPECT_STREQ(desc.windowTitle, "Layout");
        EXPECT_EQ(desc.width, 640);
        EXPECT_EQ(desc.height, 480);
        EXPECT_TRUE(desc.highDpi);
        EXPECT_TRUE(desc.fullscreen);
        EXPECT_EQ(desc.sampleCount, 0);
        EXPECT_EQ(desc.swapInterval, 0);
        EXPECT_EQ(desc.allocator.alloc, ylSokol_alloc);
        EXPECT_EQ(desc.allocator.free, ylSokol_free);
        EXPECT_EQ(desc.allocator.userData, nullptr);
        EXPECT_EQ(desc.graphics, c.nullGraphics ? nullptr : ylShellMetal_provider());
        EXPECT_EQ(desc.headless.enabled, c.headlessEntry);
        EXPECT_EQ(desc.headless.frameCount, 0) << "until a quit request";
        EXPECT_EQ(desc.headless.script, nullptr);
    }
    // Without a name of its own the window takes the engine's.
    resetEntry(YorlaEntry{});
    EXPECT_STREQ(ylSokol_applicationDesc(0, nullptr).windowTitle, "Yorla Engine");
    // Asking for the description has started the runtime, so it has to be shut even though no
    // shell was run.
    ylRuntime_shut();
}

// Kept outside the test because the entry takes plain function pointers, and a lambda that
// captures cannot become one.
std::vector<std::string> s_loop;
YlRuntimeConfig* s_loopConfig = nullptr;

TEST(EntryDefaultMain, RunsTheCallbacksInALoopAndReturnsShutsResult) {
    // Emptied first, so that repeating the test in one process starts the frame count from
    // nothing.
    s_loop.clear();
    resetEntry(YorlaEntry{nullptr, nullptr,
                          [](YlRuntimeConfig* config) {
                              s_loopConfig = config;
                              s_loop.push_back("entry");
                              // Passes on to the default, so the runtime is really started and the
                              // last check of the test has something to prove.
                              return entry_defaultEntry(config);
                          },
                          [] { s_loop.push_back("init"); },
                          [] {
                              s_loop.push_back("shut");
                              return 5;
                          },
                          [] {
                              s_loop.push_back("frame");
                              // The frame is noted before it is counted: the first two calls see 1
                              // and 2 and go on, the third sees 3 and returns false, which ends
                              // the loop after three frames.
                              return std::count(s_loop.begin(), s_loop.end(), "frame") < 3;
                          }});
    // The closing null is not part of the count, so argc is 2.
    const char* argv[] = {"loop", "--flag", nullptr};
    EXPECT_EQ(entry_defaultMain(2, argv), 5);
    EXPECT_EQ(s_loop, (std::vector<std::string>{"entry", "init", "frame", "frame", "frame", "shut"}));
    ASSERT_EQ(s_loopConfig, &entry_defaultConfig);
    EXPECT_EQ(s_loopConfig->argc, 2);
    // The configuration holds the caller's own array, not a copy of it.
    EXPECT_EQ(s_loopConfig->argv, const_cast<char**>(argv));
    EXPECT_FALSE(ylRuntime_initialized()) << "the loop shuts the runtime down";
}

TEST(EntryLayout, RecordsArePointerSizedFieldsInOrder) {
    struct Field {
        const char* name;
        size_t offset;
    };
    const Field engineParts[] = {
        {"title", offsetof(EngineParts, title)},
        {"buildNumber", offsetof(EngineParts, buildNumber)},
        {"buildDate", offsetof(EngineParts, buildDate)},
        {"manifest", offsetof(EngineParts, manifest)},
        {"resourceCache", offsetof(EngineParts, resourceCache)},
        {"display", offsetof(EngineParts, display)},
        {"graphics", offsetof(EngineParts, graphics)},
        {"inputDispatcher", offsetof(EngineParts, inputDispatcher)},
        {"appResourceCache", offsetof(EngineParts, appResourceCache)},
        {"worldSwapper", offsetof(EngineParts, worldSwapper)},
        {"allocator", offsetof(EngineParts, allocator)},
        {"reserved", offsetof(EngineParts, reserved)},
        {"audioDevice", offsetof(EngineParts, audioDevice)},
        {"assetCache", offsetof(EngineParts, assetCache)},
        {"entryData", offsetof(EngineParts, entryData)},
        {"gameProject", offsetof(EngineParts, gameProject)},
    };
    // Sixteen fields of 8 bytes make 128, so there is no room for padding or for a field missing
    // from the table. This holds where pointers are 8 bytes wide.
    EXPECT_EQ(sizeof(EngineParts), 128u);
    for (size_t i = 0; i < std::size(engineParts); ++i) {
        // The position in the table gives the offset: display is at index 5 and so at byte 40,
        // gameProject at index 15 and byte 120. Moving a field breaks the check under its own
        // name.
        EXPECT_EQ(engineParts[i].offset, 8 * i) << engineParts[i].name;
    }
    const Field entry[] = {
        {"appName", offsetof(YorlaEntry, appName)}, {"config", offsetof(YorlaEntry, config)},
        {"entry", offsetof(YorlaEntry, entry)},     {"init", offsetof(YorlaEntry, init)},
        {"shut", offsetof(YorlaEntry, shut)},       {"frame", offsetof(YorlaEntry, frame)},
    };
    // Six pointers of 8 bytes, with frame as the last one at byte 40.
    EXPECT_EQ(sizeof(YorlaEntry), 48u);
    for (size_t i = 0; i < std::size(entry); ++i) {
        EXPECT_EQ(entry[i].offset, 8 * i) << entry[i].name;
    }
}

TEST(EntryViewController, AnswersOfTheRootControllerClass) {
    EXPECT_TRUE(ylIOS_prefersStatusBarHidden());
    // The four bits are UIKit's top, left, bottom and right edges, together 15.
    EXPECT_EQ(ylIOS_preferredScreenEdgesDeferringSystemGestures(), 1u | 2u | 4u | 8u);
}

} // namespace
