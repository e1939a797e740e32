/*
 * Checks what the services report about the screen, the machine and the paths of the program and
 * its data. Screen values come from the running shell, so they are read once without a shell and
 * once inside a frame of a headless run. Paths of the program are compared with the running test
 * itself, while data folder paths are worked out from values passed in, without touching the
 * environment.
 */
#include "services/yl_screen.h"
#include "services/yl_services_log.h"
#include "services/yl_system_info.h"
#include "shell/yl_shell.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(Screen, WithoutAShellTheScreenIsEmptyAtScaleOne) {
    EXPECT_FLOAT_EQ(ylScreen_scale(), 1.0f);
    // Starts at -1, so the zeros below must have been written by the call.
    int32_t width = -1;
    int32_t height = -1;
    ylScreen_nativeSize(&width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_FLOAT_EQ(ylScreen_windowBounds().width, 0.0f);
    EXPECT_FLOAT_EQ(ylScreen_safeAreaInsets().bottom, 0.0f);
}

TEST(Screen, AHeadlessShellReportsItsConfiguredScreen) {
    YlShellDesc desc{};
    desc.headless.enabled = true;
    desc.headless.frameCount = 1;
    // The framebuffer and window lie on their side while the screen stays upright, so mixing them
    // up would show. The window is in points: 2532 / 3 = 844 and 1170 / 3 = 390.
    desc.headless.framebufferWidth = 2532;
    desc.headless.framebufferHeight = 1170;
    desc.headless.scale = 3.0f;
    desc.headless.screenWidth = 1170;
    desc.headless.screenHeight = 2532;
    desc.headless.windowBounds = YlShellRect{0.0f, 0.0f, 844.0f, 390.0f};
    desc.headless.safeAreaInsets = YlShellInsets{47.0f, 0.0f, 47.0f, 21.0f};
    desc.frame = [](void*) {
        EXPECT_FLOAT_EQ(ylScreen_scale(), 3.0f);
        int32_t width = 0;
        int32_t height = 0;
        ylScreen_nativeSize(&width, &height);
        EXPECT_EQ(width, 1170);
        EXPECT_EQ(height, 2532);
        const YlShellRect bounds = ylScreen_windowBounds();
        EXPECT_FLOAT_EQ(bounds.width, 844.0f);
        EXPECT_FLOAT_EQ(bounds.height, 390.0f);
        const YlShellInsets insets = ylScreen_safeAreaInsets();
        EXPECT_FLOAT_EQ(insets.left, 47.0f);
        EXPECT_FLOAT_EQ(insets.top, 0.0f);
        EXPECT_FLOAT_EQ(insets.right, 47.0f);
        EXPECT_FLOAT_EQ(insets.bottom, 21.0f);
        return true;
    };
    ASSERT_TRUE(ylShell_run(&desc));
}

TEST(SystemInfo, ReportsTheMachine) {
    YlSystemInfo info;
    // Filled with nonzero bytes, so the name below matches only if the call writes it together
    // with its ending NUL.
    std::memset(&info, 0x7F, sizeof(info));
    ylSystemInfo_get(&info);
    EXPECT_STREQ(info.osName, "Linux");
    EXPECT_GT(std::strlen(info.osVersion), 0u);
    EXPECT_GT(std::strlen(info.machine), 0u);
    EXPECT_EQ(info.processorCount, static_cast<int32_t>(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_GT(info.physicalMemory, 0u);
}

TEST(Paths, ExecutableDirectoryHoldsThisTest) {
    char directory[4096];
    ASSERT_TRUE(ylPaths_executableDirectory(directory, sizeof(directory)));
    // The short name is the part of argv[0] after its last slash, so this holds when the test is
    // started under its own file name.
    const std::string self = std::string(directory) + "/" + program_invocation_short_name;
    EXPECT_EQ(access(self.c_str(), X_OK), 0) << self;
    EXPECT_NE(directory[std::strlen(directory) - 1], '/');

    char tiny[4];
    // A path that does not fit is refused, not cut short as a locale tag is.
    EXPECT_FALSE(ylPaths_executableDirectory(tiny, sizeof(tiny)));
}

TEST(Paths, ExecutableNameIsThisTests) {
    char name[256];
    ASSERT_TRUE(ylPaths_executableName(name, sizeof(name)));
    EXPECT_STREQ(name, program_invocation_short_name);
    // strlen leaves out the NUL, so a buffer of exactly this length is one byte short.
    const size_t length = std::strlen(program_invocation_short_name);
    EXPECT_FALSE(ylPaths_executableName(name, length)) << "no room for the NUL";
    EXPECT_TRUE(ylPaths_executableName(name, length + 1));
}

// The data folder's path, never made here and never relative.
TEST(UserDataPath, ComesFromXdgDataHomeOrTheHomeFolder) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    // Trailing slashes are trimmed before the name is added, so "/" gives "/Tumbleroot" with a
    // single slash. An XDG value that is relative, empty or null is passed over for the home
    // folder with /.local/share.
    const Case cases[] = {
        {"/data/xdg", "/home/u", "/data/xdg/Tumbleroot"},
        {"/data/xdg2///", "/home/u", "/data/xdg2/Tumbleroot"},
        {"/", "/home/u", "/Tumbleroot"},
        {"relative/xdg", "/home/u", "/home/u/.local/share/Tumbleroot"},
        {"", "/home/v/", "/home/v/.local/share/Tumbleroot"},
        {nullptr, "/home/w", "/home/w/.local/share/Tumbleroot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        std::string path;
        std::string why;
        ASSERT_TRUE(ylPaths_userDataPathFrom(c.xdg, c.home, "Tumbleroot", &path, &why)) << why;
        EXPECT_EQ(path, c.expected);
    }
    // Without an absolute HOME the password database's home is taken.
    std::string path;
    std::string why;
    ASSERT_TRUE(ylPaths_userDataPathFrom(nullptr, "relative", "Tumbleroot", &path, &why)) << why;
    // The home found this way depends on the account running the test, so only the start and the
    // end of the path are checked.
    EXPECT_EQ(path.front(), '/');
    EXPECT_TRUE(path.ends_with("/.local/share/Tumbleroot")) << path;
}

TEST(UserDataPath, NamesThatAreNoPlainComponentAreRefused) {
    // The cast gives the list one element type, as a bare nullptr beside string literals would not
    // compile. Each name is empty, contains a slash, or stands for the folder itself or its
    // parent.
    for (const char* name : {static_cast<const char*>(nullptr), "", ".", "..", "a/b", "/abs"}) {
        std::string path = "unchanged";
        std::string why;
        EXPECT_FALSE(ylPaths_userDataPathFrom("/data", nullptr, name, &path, &why)) << (name ? name : "(null)");
        EXPECT_NE(why.find("no name for a data folder"), std::string::npos) << why;
    }
}

} // namespace
