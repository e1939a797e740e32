// The running program's path, as the platform layers ask for it (the
// window's class, each message box, the cloud store's folder, the runtime's
// readers through the program's entry).
#include "shell/yl_shell_program_path.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr char k_child[] = "YL_SHELL_PROGRAM_PATH_CHILD";
constexpr char k_test[] = "ShellProgramPath.AProgramReplacedOnDiskKeepsThePathItStartedWith";

// Runs the test `test` of a copy of this test program, `program` (started
// from the folder `working`, -1: this one's), with `variable` added to its
// environment, its output in the file `output`; the output, where it passed.
std::string runCopy(const std::string& program, int working, const std::string& variable, const char* test,
                    const std::string& output, bool* passed) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (working >= 0) {
        posix_spawn_file_actions_addfchdir_np(&actions, working);
    }
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        environment.emplace_back(*entry);
    }
    environment.push_back(variable);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string filter = std::string("--gtest_filter=") + test;
    char* argv[] = {const_cast<char*>(program.c_str()), filter.data(), nullptr};
    pid_t child = -1;
    *passed = false;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0) {
        return "not started: " + std::string(strerror(spawned));
    }
    if (waitpid(child, &status, 0) != child) {
        return "not waited for: " + std::string(strerror(errno));
    }
    std::ifstream log(output);
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    *passed = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
              text.find("[  PASSED  ] 1 test") != std::string::npos;
    return text;
}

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
    bool passed = false;
    const std::string text =
        runCopy(copy, -1, std::string(k_child) + "=" + copy, k_test, folder + "/output.log", &passed);
    EXPECT_TRUE(passed) << text;
    std::filesystem::remove_all(folder);
}

constexpr char k_deepChild[] = "YL_SHELL_PROGRAM_PATH_DEEP_CHILD";
constexpr char k_deepTest[] = "ShellProgramPath.APathPastTheLimitIsToldByItsLengthFromTheCommandLinesFolder";

// Makes `name` in the folder `at` and opens it; -1 on failure.
int makeFolder(int at, const std::string& name) {
    if (mkdirat(at, name.c_str(), 0700) != 0) {
        return -1;
    }
    return openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// A copy of this test program at a path of `length` bytes, in folders of
// 200 characters made one in the other (a path past the system's limit
// cannot be made whole), started by a relative path from the deepest folder
// a test program can run in ("./copy" in its own where it can): the system
// gives the path up to its limit of 4,095 bytes, and past it the length is
// found from the command line's folder, walked up a name at a time.
TEST(ShellProgramPath, APathPastTheLimitIsToldByItsLengthFromTheCommandLinesFolder) {
    if (const char* expected = std::getenv(k_deepChild)) {
        std::string path;
        const bool given = ylShell_programPath(&path);
        const int error = errno;
        const size_t length = std::strtoul(expected, nullptr, 10);
        if (length < PATH_MAX) {
            EXPECT_TRUE(given);
            EXPECT_EQ(path.size(), length);
            EXPECT_EQ(ylShell_programPathLength(), 0u);
        } else {
            EXPECT_FALSE(given);
            EXPECT_EQ(error, ENAMETOOLONG);
            EXPECT_EQ(ylShell_programPathLength(), length);
        }
        return;
    }
    const std::string name200(200, 'd');
    for (const size_t length : {size_t(4095), size_t(4096), size_t(4400)}) {
        SCOPED_TRACE(length);
        char baseTemplate[] = "/tmp/yl_program_path_XXXXXX";
        ASSERT_NE(mkdtemp(baseTemplate), nullptr);
        const std::string base = baseTemplate;
        int folder = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        // The working folder: the deepest whose path the system gives (the
        // test framework reads it), and the program's path from there.
        int working = dup(folder);
        std::string relative = ".";
        // The folder's path: the program's, less "/copy".
        const size_t folderLength = length - std::strlen("/copy");
        for (size_t made = base.size(); made < folderLength;) {
            const size_t room = std::min<size_t>(name200.size(), folderLength - made - 1);
            const int inner = makeFolder(folder, name200.substr(0, room));
            ASSERT_GE(inner, 0) << strerror(errno);
            close(folder);
            folder = inner;
            made += 1 + room;
            if (made < PATH_MAX - 100) {
                close(working);
                working = dup(folder);
                relative = ".";
            } else {
                relative += "/" + name200.substr(0, room);
            }
        }
        relative += "/copy";
        {
            std::ifstream own("/proc/self/exe", std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(own)), std::istreambuf_iterator<char>());
            const int copy = openat(folder, "copy", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
            ASSERT_GE(copy, 0);
            ASSERT_EQ(write(copy, bytes.data(), bytes.size()), ssize_t(bytes.size()));
            close(copy);
        }
        bool passed = false;
        const std::string text =
            runCopy(relative, working, std::string(k_deepChild) + "=" + std::to_string(length), k_deepTest,
                    base + "/output.log", &passed);
        close(folder);
        close(working);
        EXPECT_TRUE(passed) << text;
        // A tree past the system's path length cannot be removed by its whole path.
        EXPECT_EQ(std::system(("rm -rf '" + base + "'").c_str()), 0);
    }
}

} // namespace
