// The running program's path, as the platform layers ask for it (the
// window's class, each message box, the cloud store's folder, the runtime's
// readers through the program's entry).
#include "shell/yl_shell_program_path.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr char k_child[] = "YL_SHELL_PROGRAM_PATH_CHILD";
constexpr char k_test[] = "ShellProgramPath.AProgramReplacedOnDiskKeepsThePathItStartedWith";

// Read once: the program's file replaced on disk while it runs, as an update
// does, reads as "<path> (deleted)" from then on, and nothing takes that. A
// copy of this test program runs the test for it, and is replaced.
TEST(ShellProgramPath, AProgramReplacedOnDiskKeepsThePathItStartedWith) {
    if (const char* copy = std::getenv(k_child)) {
        std::string first;
        ASSERT_TRUE(ylShell_programPath(&first));
        ASSERT_EQ(first, copy);
        const std::string next = first + ".next";
        std::filesystem::copy_file(first, next);
        ASSERT_EQ(rename(next.c_str(), first.c_str()), 0);
        char now[PATH_MAX] = {};
        ASSERT_GT(readlink("/proc/self/exe", now, sizeof(now) - 1), 0);
        ASSERT_NE(first, now) << "the system still names the replaced program by its path";
        std::string again;
        ASSERT_TRUE(ylShell_programPath(&again));
        EXPECT_EQ(again, first);
        return;
    }
    char folderTemplate[] = "/tmp/yl_program_path_XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate;
    const std::string copy = folder + "/copy";
    std::filesystem::copy_file("/proc/self/exe", copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    const std::string output = folder + "/output.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        environment.emplace_back(*entry);
    }
    environment.push_back(std::string(k_child) + "=" + copy);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string filter = std::string("--gtest_filter=") + k_test;
    char* argv[] = {const_cast<char*>(copy.c_str()), filter.data(), nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, copy.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::ifstream log(output);
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
    std::filesystem::remove_all(folder);
}

} // namespace
