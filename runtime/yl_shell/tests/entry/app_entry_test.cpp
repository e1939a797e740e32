// An App driven by the real headless shell through App::buildEntry: its
// name, init, frames and shut in order, the shell queue opened and closed.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "../app_test_support.h"
#include "entry_test_support.h"
#include "input/shell_event_queue.h"
#include "yl_runtime/yl_runtime.h"

using namespace yorla;
using apptest::RecordingApp;

namespace {

// Records the shell queue's openers at each step.
class ShellApp : public RecordingApp {
public:
    AppState create() override {
        openersAtCreate = shell_initCounter;
        return RecordingApp::create();
    }
    AppState quit() override {
        openersAtQuit = shell_initCounter;
        return RecordingApp::quit();
    }
    int32_t openersAtCreate = -1;
    int32_t openersAtQuit = -1;
};

// The letters without the input and tick steps, which come by the thousand.
std::string outline(const std::string& calls) {
    std::string out;
    for (char c : calls) {
        if (c != 'I' && c != 'T') {
            out += c;
        }
    }
    return out;
}

struct ShellCase {
    const char* label;
    bool threaded;
    int64_t shellFrames; // 0: until the app quits
    const char* pattern; // of the outline
};

TEST(AppEntry, TheShellDrivesInitFramesAndShut) {
    const ShellCase cases[] = {
        // Not threaded, no graphics set-up: the third frame quits. (A fixed
        // count of shell frames can pass before the first tick falls due.)
        {"inline ticks", false, 0, "CFFFSQ"},
        // The third frame quits, and the shell stops with it.
        {"game thread", true, 0, "CGFFFSQ"},
    };
    const int32_t openers = shell_initCounter;
    for (const ShellCase& c : cases) {
        SCOPED_TRACE(c.label);
        ShellApp app;
        app.name = "Shell app";
        app.threaded = c.threaded;
        app.tickRate = 100000;
        app.frameRate = 0;
        app.quitAtFrame = 3;
        resetEntry(App::buildEntry(&app));
        EXPECT_STREQ(entry_instance.appName, "Shell app");
        EXPECT_EQ(entry_instance.config, nullptr);
        EXPECT_EQ(entry_instance.entry, nullptr);
        const YlShellDesc desc = ylSokol_applicationDesc(0, nullptr);
        EXPECT_STREQ(desc.windowTitle, "Shell app");
        ASSERT_TRUE(runHeadless(desc, c.shellFrames));
        EXPECT_FALSE(ylRuntime_initialized());
        EXPECT_TRUE(std::regex_match(outline(app.calls), std::regex(c.pattern))) << outline(app.calls);
        EXPECT_EQ(app.calls.find("FIF"), std::string::npos) << "never two frames without a tick between";
        EXPECT_EQ(app.calls.find("FF"), std::string::npos);
        EXPECT_EQ(app.openersAtCreate, openers + 1) << "opened before create";
        EXPECT_EQ(app.openersAtQuit, openers) << "closed before quit";
        if (c.threaded) {
            EXPECT_EQ(app.gameThread.handle, YlThreadHandle{}) << "joined";
        }
    }
}

} // namespace
