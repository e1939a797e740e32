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
    const std::string self = std::string(directory) + "/" + program_invocation_short_name;
    EXPECT_EQ(access(self.c_str(), X_OK), 0) << self;
    EXPECT_NE(directory[std::strlen(directory) - 1], '/');

    char tiny[4];
    EXPECT_FALSE(ylPaths_executableDirectory(tiny, sizeof(tiny)));
}

TEST(Paths, ExecutableNameIsThisTests) {
    char name[256];
    ASSERT_TRUE(ylPaths_executableName(name, sizeof(name)));
    EXPECT_STREQ(name, program_invocation_short_name);
    const size_t length = std::strlen(program_invocation_short_name);
    EXPECT_FALSE(ylPaths_executableName(name, length)) << "no room for the NUL";
    EXPECT_TRUE(ylPaths_executableName(name, length + 1));
}

class UserDataDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/yl_paths_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        ylServices_setLogCallback([](YlPlatformLogLevel, const char*, void*) {}, nullptr);
    }
    void TearDown() override {
        ylServices_setLogCallback(nullptr, nullptr);
        std::system(("rm -rf '" + root + "'").c_str());
    }
    std::string root;
};

TEST_F(UserDataDirectory, ComesFromXdgDataHomeOrTheHomeDirectoryAndIsCreated) {
    struct Case {
        std::string xdg;
        std::string home;
        std::string expected;
    };
    const Case cases[] = {
        {root + "/xdg", root + "/home", root + "/xdg/Tumbleroot"},
        {root + "/xdg2///", root + "/home", root + "/xdg2/Tumbleroot"},
        {"relative/xdg", root + "/home", root + "/home/.local/share/Tumbleroot"},
        {"", root + "/home2", root + "/home2/.local/share/Tumbleroot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        char path[4096];
        ASSERT_TRUE(
            ylPaths_userDataDirectoryFrom(c.xdg.c_str(), c.home.c_str(), "Tumbleroot", path, sizeof(path)));
        EXPECT_EQ(std::string(path), c.expected);
        struct stat status {};
        ASSERT_EQ(stat(path, &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 0777, 0700u);
        // A second call finds the directory in place.
        EXPECT_TRUE(
            ylPaths_userDataDirectoryFrom(c.xdg.c_str(), c.home.c_str(), "Tumbleroot", path, sizeof(path)));
    }
}

TEST_F(UserDataDirectory, BadNamesAndPlacesAreRefused) {
    char path[4096];
    for (const char* name : {static_cast<const char*>(nullptr), "", ".", "..", "a/b", "/abs"}) {
        EXPECT_FALSE(ylPaths_userDataDirectoryFrom(root.c_str(), nullptr, name, path, sizeof(path)))
            << (name ? name : "(null)");
    }
    // A file where the directory should be.
    const std::string file = root + "/occupied";
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_FALSE(ylPaths_userDataDirectoryFrom(root.c_str(), nullptr, "occupied", path, sizeof(path)));
    char tiny[8];
    EXPECT_FALSE(ylPaths_userDataDirectoryFrom(root.c_str(), nullptr, "Tumbleroot", tiny, sizeof(tiny)));
}

} // namespace
