// Every file of the generated depot damaged in each way a user's copy can be
// (removed; cut to 0, 1, half and all but one byte; a byte flipped at the
// start, the middle, the end and at seeded random points; 1 MB appended;
// replaced by a directory; unreadable; two blobs swapped), each case on a copy
// of its own, played by the end-to-end driver to the main menu and, when that
// run did not meet the damage, through a 3-level soak test, the game 400
// characters below the temporary folder. Every run either plays on (the damage still reads as valid
// data) or ends with status 1 and one "Damaged game data" line naming the
// damaged file (and the asset, when a flip in a blob is met while one is
// read), without a stack trace. One CTest test per case, so they run in
// parallel.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "file_bytes.h"

namespace fs = std::filesystem;

namespace {

enum class Kind { removed, cut, flip, append, directory, unreadable, swap };

struct Damage {
    std::string file;  // in the depot
    Kind kind;
    int64_t at;        // cut: the bytes kept; flip: the byte flipped
    std::string other; // swap: the other blob
    std::string name;  // the test's name
};

// A case shows as its name in gtest's reports.
void PrintTo(const Damage& damage, std::ostream* out) {
    *out << damage.name;
}

std::string testName(const std::string& file, const std::string& what) {
    std::string name = file + "_" + what;
    std::replace_if(name.begin(), name.end(), [](char c) { return !isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

// The table: every kind over every file of the generated depot, in name order;
// each blob also swapped with the next one. The sanitizer build keeps the
// damage whose bytes the game may read and use (flips, swaps); a missing, cut
// or unreadable file is refused as it opens and bytes appended are never
// read: the release build covers those.
std::vector<Damage> damages(const fs::path& depot) {
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(depot)) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> blobs;
    std::copy_if(files.begin(), files.end(), std::back_inserter(blobs),
                 [](const std::string& file) { return file.size() > 5 && file.ends_with(".blob"); });
    std::vector<Damage> table;
    std::mt19937_64 random(79);
    for (const std::string& file : files) {
        auto add = [&](Kind kind, int64_t at, const std::string& what) {
            std::string name = testName(file, what);
            if (std::none_of(table.begin(), table.end(), [&](const Damage& d) { return d.name == name; })) {
                table.push_back({file, kind, at, "", name});
            }
        };
        const int64_t size = int64_t(fs::file_size(depot / file));
        add(Kind::removed, 0, "removed");
        // A cut keeps less than the file and a flip falls inside it: an empty
        // file has neither.
        for (int64_t kept : {int64_t(0), int64_t(1), size / 2, size - 1}) {
            if (kept >= 0 && kept < size) {
                add(Kind::cut, kept, "cut_to_" + std::to_string(kept));
            }
        }
        if (size > 0) {
            for (int64_t at : {int64_t(0), size / 2, size - 1}) {
                add(Kind::flip, at, "flip_at_" + std::to_string(at));
            }
            for (int i = 0; i < 3; ++i) {
                int64_t at = int64_t(random() % uint64_t(size));
                add(Kind::flip, at, "flip_at_" + std::to_string(at) + "_random");
            }
        }
        add(Kind::append, 1 << 20, "1MB_appended");
        add(Kind::directory, 0, "replaced_by_a_directory");
        add(Kind::unreadable, 0, "unreadable");
    }
    for (size_t i = 0; i < blobs.size(); ++i) {
        const std::string& other = blobs[(i + 1) % blobs.size()];
        table.push_back({blobs[i], Kind::swap, 0, other, testName(blobs[i], "swapped_with_" + other)});
    }
#ifdef TUMBLEROOT_SANITIZED
    std::erase_if(table, [](const Damage& d) {
        return d.kind != Kind::flip && d.kind != Kind::swap;
    });
#endif
    return table;
}

// The table over a depot of an empty file, a one-byte one and a longer one:
// every cut shortens its file and every flip is inside it, so an empty file
// gets neither.
TEST(DamageTable, EveryCutAndFlipFitsItsFile) {
    const fs::path depot = fs::path(::testing::TempDir()) / "damage_table";
    fs::remove_all(depot);
    fs::create_directories(depot);
    const std::vector<std::pair<std::string, int64_t>> sizes = {
        {"empty.blob", 0}, {"one.blob", 1}, {"ten.blob", 10}};
    for (const auto& [file, size] : sizes) {
        writeBytes(depot / file, std::vector<char>(size_t(size), 'x'));
    }
    const std::vector<Damage> table = damages(depot);
    for (const auto& entry : sizes) {
        const std::string& file = entry.first;
        const int64_t size = entry.second;
        SCOPED_TRACE(file);
        std::vector<std::string> cutsAndFlips;
        for (const Damage& d : table) {
            if (d.file != file || (d.kind != Kind::cut && d.kind != Kind::flip)) {
                continue;
            }
            cutsAndFlips.push_back(d.name);
            EXPECT_GE(d.at, 0) << d.name;
            EXPECT_LT(d.at, size) << d.name;
        }
        EXPECT_EQ(cutsAndFlips.empty(), size == 0);
        EXPECT_EQ(std::count_if(table.begin(), table.end(),
                                [&](const Damage& d) { return d.file == file && d.kind == Kind::swap; }),
                  1);
    }
    fs::remove_all(depot);
}

// Takes the capabilities that read any file from a root process and what it
// starts; false when the system does not let it.
bool dropReadAnyFile() {
    for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) {
            return false;
        }
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        uint32_t bit = 1u << (capability % 32);
        data[capability / 32].effective &= ~bit;
        data[capability / 32].permitted &= ~bit;
        data[capability / 32].inheritable &= ~bit;
    }
    return syscall(SYS_capset, &header, data) == 0;
}

constexpr int k_cannotHide = 125;

class DamagedDepot : public ::testing::TestWithParam<Damage> {
protected:
    void SetUp() override {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/tumbleroot_depot_XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        ASSERT_NE(mkdtemp(name.data()), nullptr) << strerror(errno);
        m_root = name.data();
        // The game sits 400 characters below the temporary folder, so each
        // message names paths longer than a fixed buffer of old held.
        m_depot = m_root / std::string(200, 'd') / std::string(199, 'e') / "binapplea9";
        fs::create_directories(m_depot.parent_path());
        fs::copy(fs::path(TUMBLEROOT_BIN_DIR) / "binapplea9", m_depot, fs::copy_options::recursive);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    void damage(const Damage& d) {
        const fs::path target = m_depot / d.file;
        std::vector<char> bytes = readBytes(target);
        switch (d.kind) {
            case Kind::removed:
                fs::remove(target);
                break;
            case Kind::cut:
                fs::resize_file(target, uintmax_t(d.at));
                break;
            case Kind::flip:
                bytes[size_t(d.at)] = char(~bytes[size_t(d.at)]);
                writeBytes(target, bytes);
                break;
            case Kind::append:
                bytes.resize(bytes.size() + size_t(d.at), 0);
                writeBytes(target, bytes);
                break;
            case Kind::directory:
                fs::remove(target);
                fs::create_directory(target);
                break;
            case Kind::unreadable:
                fs::permissions(target, fs::perms::none);
                break;
            case Kind::swap:
                writeBytes(target, readBytes(m_depot / d.other));
                writeBytes(m_depot / d.other, bytes);
                break;
        }
    }

    // One run of the driver on the copy, with the script's steps and the
    // game's options; the exit status (-1 when it did not exit), the output in
    // *output. A root run of an unreadable case runs without the capabilities
    // that read any file.
    int run(const char* name, const std::string& steps, const std::vector<std::string>& arguments,
            bool unreadable, std::string* output) {
        const fs::path script = m_root / (std::string(name) + ".txt");
        const fs::path log = m_root / (std::string(name) + ".log");
        const fs::path data = m_root / (std::string(name) + "_data");
        fs::create_directories(data);
        writeBytes(script, std::vector<char>(steps.begin(), steps.end()));
        std::vector<std::string> argv = {TUMBLEROOT_E2E, "--script", script.string(), "--wait-limit=1200",
                                         "--headless", "--graphics-backEnd=null", "--audio-backEnd=Null"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        pid_t child = fork();
        if (child == 0) {
            int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            close(out);
            setenv("ALSOFT_DRIVERS", "null", 1);
            setenv("XDG_DATA_HOME", data.c_str(), 1);
            setenv("HOME", data.c_str(), 1);
            setenv("TUMBLEROOT_EXE_PATH", (m_depot.parent_path() / "tumbleroot").c_str(), 1);
            if (unreadable && geteuid() == 0) {
                const fs::path target = m_depot / GetParam().file;
                int probe = dropReadAnyFile() ? open(target.c_str(), O_RDONLY) : 0;
                if (probe >= 0) {
                    _exit(k_cannotHide);
                }
            }
            std::vector<char*> pointers;
            for (std::string& argument : argv) {
                pointers.push_back(argument.data());
            }
            pointers.push_back(nullptr);
            execv(pointers[0], pointers.data());
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        std::vector<char> bytes = readBytes(log);
        output->assign(bytes.begin(), bytes.end());
        fs::remove_all(data);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The run either played on or stopped with one message naming the file.
    void expectCleanOrOneMessage(const char* what, int status, const std::string& output) {
        SCOPED_TRACE(what);
        const Damage& d = GetParam();
        static const std::regex stackFrame("[0-9a-f]+: [^ ]+\\([^)]*:[0-9]+\\)");
        EXPECT_FALSE(std::regex_search(output, stackFrame)) << "no stack trace\n" << output;
        EXPECT_EQ(output.find("crashed"), std::string::npos) << output;
        size_t first = output.find("Damaged game data");
        if (status == 0) {
            EXPECT_EQ(first, std::string::npos) << output;
            // Nothing to play on without the file.
            bool gone = d.kind == Kind::removed || d.kind == Kind::directory || d.kind == Kind::unreadable ||
                        (d.kind == Kind::cut && d.at == 0);
            bool optional = d.file == "assets.l10n" && d.kind == Kind::removed; // a depot may have no texts
            EXPECT_FALSE(gone && !optional) << "the run went on without the file\n" << output;
            return;
        }
        ASSERT_EQ(status, 1) << output;
        ASSERT_NE(first, std::string::npos) << output;
        EXPECT_EQ(output.find("Damaged game data", first + 1), std::string::npos) << "one message\n" << output;
        const std::string line = output.substr(first, output.find('\n', first) - first);
        const std::string path = (m_depot / d.file).string();
        const std::string otherPath = d.other.empty() ? path : (m_depot / d.other).string();
        EXPECT_TRUE(line.find(path) != std::string::npos || line.find(otherPath) != std::string::npos)
            << "the message names the file\n" << output;
        EXPECT_EQ(line.find(" [cut: "), std::string::npos) << "the message is whole\n" << output;
        // A blob that does not unpack is named with the index that placed it.
        if (line.find("Decompression failed") != std::string::npos) {
            EXPECT_NE(line.find((m_depot / "assets.index").string() + " is damaged)"), std::string::npos)
                << "the message names the index whole\n" << output;
        }
        // A changed byte of a blob is met while one of its assets is read.
        if (d.kind == Kind::flip && d.file.ends_with(".blob")) {
            EXPECT_NE(line.find(", asset "), std::string::npos) << "the message names the asset\n" << output;
        }
    }

    fs::path m_root;
    fs::path m_depot;
};

TEST_P(DamagedDepot, PlaysOnOrEndsWithOneMessageNamingTheFile) {
    const Damage& d = GetParam();
    damage(d);
    const bool unreadable = d.kind == Kind::unreadable;
    std::string output;
    int status = run("menu", "wait flow MainMenu\nquit\n", {}, unreadable, &output);
    if (status == k_cannotHide) {
        GTEST_SKIP() << "running as root, and the system does not let a run give up reading any file";
    }
    expectCleanOrOneMessage("to the menu", status, output);
    // A damage met on the way to the menu ends the soak test where it ended
    // that run (the same start-up reads it): the soak is for what the menu
    // never read, the levels' data.
    if (status != 0) {
        return;
    }
    status = run("soak", "wait log \"Soak test complete\"\n",
                 {"--test", "--testLevels=3", "--testSecondsPerLevel=1"}, unreadable, &output);
    expectCleanOrOneMessage("soak test", status, output);
}

INSTANTIATE_TEST_SUITE_P(Depot, DamagedDepot,
                         ::testing::ValuesIn(damages(fs::path(TUMBLEROOT_BIN_DIR) / "binapplea9")),
                         [](const ::testing::TestParamInfo<Damage>& info) { return info.param.name; });

} // namespace
