// The game, headless, over damaged copies of its generated depot: every case
// ends the run with one message that names the damaged file (and the asset
// being read, when one is) and says what is wrong, exit status 1, and no
// stack trace.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "file_bytes.h"

namespace fs = std::filesystem;

namespace {

// Puts text in single quotes so that the shell behind system() takes it as one word. A quote
// inside is closed, escaped and reopened: a'b becomes 'a'\''b'.
std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// What is done to a case's file before the run. With a null file, remove moves the whole depot
// aside and none leaves everything as it is.
enum class Damage { none, truncate, flip, empty, remove };

struct Case {
    const char* what;
    const char* file; // in the depot; null: the depot is left whole
    Damage damage;
    uint64_t flipAt;  // the byte flipped (Damage::flip)
    const char* args; // more options for the game
    // What the message's line holds; $D stands for the depot directory, $B
    // for the directory beside it.
    const char* message;
};

// Gives the test a private directory with a copy of the depot in it, so that damage never reaches
// the generated one. The depot, the game's data directory and the output log all lie under m_root
// and go with it in TearDown.
class DamagedDepot : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp. mkdtemp writes the final name over the six
        // X's in place, so it needs the writable, null-terminated copy made below.
        std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/tumbleroot_damage_XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        m_root = name.data();
        m_depot = m_root / "binapplea9";
        fs::copy(fs::path(TUMBLEROOT_BIN_DIR) / "binapplea9", m_depot, fs::copy_options::recursive);
        fs::create_directories(m_root / "data");
    }
    void TearDown() override {
        // The error_code overload does not throw, so a clean-up that fails does not fail the test.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // One headless run of the game with the copy beside it; the status is
    // the exit code, or -1 when the run did not exit.
    int run(const char* args, std::string* output) {
        fs::path log = m_root / "output.log";
        // The executable path names a file in m_root that nothing here creates; it only makes the
        // game look for its depot in m_root. Home and data directories point into m_root too, away
        // from the user's own. Paths are quoted, but args goes in as it is, so one string can
        // carry several options.
        std::string command = "env ALSOFT_DRIVERS=null TUMBLEROOT_FRAMES=300 XDG_DATA_HOME=" +
                              quote(m_root / "data") + " HOME=" + quote(m_root / "data") +
                              " TUMBLEROOT_EXE_PATH=" + quote(m_root / "tumbleroot") + " " +
                              quote(TUMBLEROOT_HEADLESS) +
                              " --headless --graphics-backEnd=null --audio-backEnd=Null " + args + " >" +
                              quote(log) + " 2>&1";
        int status = system(command.c_str());
        std::vector<char> bytes = readBytes(log);
        output->assign(bytes.begin(), bytes.end());
        // system returns a wait status, from which the exit code has to be unpacked before it can
        // be compared with 1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Replaces the marks with this run's paths, so "$B/binnothing" becomes m_root followed by
    // "/binnothing". Each search starts again at the front, so the paths themselves must not
    // contain a mark.
    std::string expand(std::string text) const {
        for (size_t at; (at = text.find("$D")) != std::string::npos;) {
            text.replace(at, 2, m_depot.string());
        }
        for (size_t at; (at = text.find("$B")) != std::string::npos;) {
            text.replace(at, 2, m_root.string());
        }
        return text;
    }

    fs::path m_root;
    fs::path m_depot;
};

TEST_F(DamagedDepot, EachDamageEndsTheRunWithOneMessageNamingTheFile) {
    // Each case starts from a whole depot, because the end of the loop undoes the damage; a new
    // kind of damage needs its undoing there as well.
    const Case cases[] = {
        // Refused while read or read as no assets, either way named.
        {"manifest cut to half", "assets.manifest", Damage::truncate, 0, "", "$D/assets.manifest"},
        {"manifest empty", "assets.manifest", Damage::empty, 0, "", "Damaged game data: $D/assets.manifest is empty"},
        {"manifest missing", "assets.manifest", Damage::remove, 0, "", ": Couldn't open '$D/assets.manifest'"},
        {"index cut to half", "assets.index", Damage::truncate, 0, "",
         ": Invalid asset blob index: $D/assets.index (the file ends inside its list of assets)"},
        {"index magic flipped", "assets.index", Damage::flip, 0, "",
         ": Invalid asset blob index: $D/assets.index (the file is not a blob index of version 3)"},
        {"index empty", "assets.index", Damage::empty, 0, "",
         ": Invalid asset blob index: $D/assets.index (the file is shorter than its header)"},
        {"index missing", "assets.index", Damage::remove, 0, "",
         ": Invalid asset blob index: $D/assets.index (the file is missing)"},
        {"font blob cut to half", "fonts.blob", Damage::truncate, 0, "", ": Blob file $D/fonts.blob is too short"},
        {"font blob empty", "fonts.blob", Damage::empty, 0, "", ": Empty blob file: $D/fonts.blob"},
        {"font blob missing", "fonts.blob", Damage::remove, 0, "", ": Failed to open blob file: $D/fonts.blob"},
        // The first level's first assets of these blobs start at byte 0.
        {"font blob's first byte flipped", "fonts.blob", Damage::flip, 0, "--startLevel=levels/level01.xml",
         ", asset textures/font_dejavu_bold_48.tex: Decompression failed: Error (the blob file $D/fonts.blob or the "
         "index $D/assets.index is damaged)"},
        {"animation blob cut to half", "animations.blob", Damage::truncate, 0, "",
         ": Blob file $D/animations.blob is too short"},
        {"animation blob's first byte flipped", "animations.blob", Damage::flip, 0, "--startLevel=levels/level01.xml",
         ", asset animations/pimo.anim: Decompression failed: Error (the blob file $D/animations.blob or the index "
         "$D/assets.index is damaged)"},
        {"no depot", nullptr, Damage::remove, 0, "",
         ": Assets not found (applea9): no depot directory $B/binapplea9"},
        {"a spec without a depot", nullptr, Damage::none, 0, "--spec=nothing",
         ": Assets not found (nothing): no depot directory $B/binnothing"},
    };
    // Matches a frame printed as a hexadecimal address, a symbol and a source position, such as
    // "7f3a: main(main.cpp:12)".
    const std::regex stackFrame("[0-9a-f]+: [^ ]+\\([^)]*:[0-9]+\\)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path target = c.file ? m_depot / c.file : m_depot;
        // Saved before the damage, both to derive the damaged bytes and to restore the file
        // afterwards.
        std::vector<char> original = c.file ? readBytes(target) : std::vector<char>();
        switch (c.damage) {
            case Damage::none:
                break;
            case Damage::truncate:
                // Rounds down: a file of 101 bytes keeps its first 50.
                fs::resize_file(target, original.size() / 2);
                break;
            case Damage::flip: {
                std::vector<char> bytes = original;
                // Inverts one bit and keeps the length, so 0x41 becomes 0x01 and size checks alone
                // cannot notice it. flipAt must lie inside the file.
                bytes[c.flipAt] = char(bytes[c.flipAt] ^ 0x40);
                writeBytes(target, bytes);
                break;
            }
            case Damage::empty:
                writeBytes(target, {});
                break;
            case Damage::remove:
                if (c.file) {
                    fs::remove(target);
                } else {
                    // Renamed rather than deleted, so that the directory can be moved back after
                    // the run.
                    fs::rename(m_depot, m_root / "moved");
                }
                break;
        }
        std::string output;
        // A wrong status does not end the case, so the message checks below still report.
        EXPECT_EQ(run(c.args, &output), 1) << output;
        size_t first = output.find("Damaged game data");
        // Has to stop the test here: with no match, first is npos and substr would throw.
        ASSERT_NE(first, std::string::npos) << output;
        // Cuts out the message's line. If no newline follows, the length is larger than what is
        // left and substr stops at the end of the output.
        std::string line = output.substr(first, output.find('\n', first) - first);
        std::string expected = expand(c.message);
        EXPECT_NE(line.find(expected), std::string::npos) << "expected: " << expected << "\n" << output;
        // Searching from first + 1 passes over the message already found, so a hit means a second
        // one.
        EXPECT_EQ(output.find("Damaged game data", first + 1), std::string::npos) << "one message\n" << output;
        EXPECT_FALSE(std::regex_search(output, stackFrame)) << "no stack trace\n" << output;
        // Undoes the damage for the next case: the saved bytes replace a changed or removed file,
        // and a moved depot gets its name back. A case without a file or damage has nothing to
        // undo.
        if (c.file) {
            writeBytes(target, original);
        } else if (c.damage == Damage::remove) {
            fs::rename(m_root / "moved", m_depot);
        }
    }
}

} // namespace
