// The game, headless, started with options it cannot take: each one gets a
// single line that names it and says why, although the game reads its
// command line twice, and the run goes on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct GameRun {
    int status = -1; // the exit code, or -1 when the run did not exit
    std::vector<std::string> lines;
};

// One headless run of a frame with the given options, its data kept in a
// fresh directory.
GameRun runGame(const std::vector<std::string>& options) {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/tumbleroot_options_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    GameRun run;
    if (!mkdtemp(name.data())) {
        ADD_FAILURE() << "no temporary directory";
        return run;
    }
    const fs::path root = name.data();
    const std::string log = (root / "output.log").string();
    std::vector<std::string> arguments = {TUMBLEROOT_HEADLESS, "--headless", "--graphics-backEnd=null",
                                          "--audio-backEnd=Null"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const std::string data = (root / "data").string();
    pid_t child = fork();
    if (child == 0) {
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(out, 2);
        setenv("ALSOFT_DRIVERS", "null", 1);
        setenv("TUMBLEROOT_FRAMES", "1", 1);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("HOME", data.c_str(), 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(log, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        run.lines.push_back(line);
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return run;
}

int linesWith(const GameRun& run, const std::string& text) {
    int count = 0;
    for (const std::string& line : run.lines) {
        count += line.find(text) != std::string::npos;
    }
    return count;
}

} // namespace

TEST(CommandLine, EachOptionNotTakenIsReportedOnce) {
    const std::string huge = "--language=" + std::string(100000, 'x');
    const GameRun run = runGame({huge, "--testLevels=-1", "--language=fr\xff", "--bogus"});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(linesWith(run, "Setting 'language' does not fit the settings store"), 1);
    EXPECT_EQ(linesWith(run, "Command line: '--testLevels=-1' not taken: the value is negative"), 1);
    EXPECT_EQ(linesWith(run, "Command line: '--language=fr\xff' not taken: the value is not valid UTF-8"), 1);
    EXPECT_EQ(linesWith(run, "Command line: '--bogus' not taken: there is no such option"), 1);
    EXPECT_EQ(linesWith(run, "not taken"), 3);
}
