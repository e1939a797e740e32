// Alerts the game raises, in its window, with and without a window manager:
// each shows as a message box over the window with the alert's buttons, the
// game goes on behind it, the news is one line in the log, and a press of a
// button closes the box. The player's data folder is made so before the game
// starts: one it cannot write (its progress will not be saved: a warning,
// "OK"), or one where a save fails (an error, "OK" and "Cancel"); or a link
// is asked for that no program can open (a warning, "OK"). Each box is
// a process of its own, the program beside the game's, that is reaped once
// closed and ends with the run, however the run ends, and that fits its text
// to the screen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "window_fixture.h"
#include "x_session.h"

using namespace windowtest;

namespace {

// SDL's message boxes draw their buttons in this colour, their borders lighter.
constexpr Rgb k_boxButton{105, 102, 99};

struct Button {
    int x, y; // its centre in the box
};

// The buttons' centres left to right: the runs of the button colour, at
// least 20 pixels long, along the row where they are longest together (a
// row clear of the buttons' texts, which would split a button in two); each
// one's middle row from the column a quarter into it, away from its text.
std::vector<Button> buttonsOf(const Image& box) {
    const auto isButton = [&](int x, int y) { return near(box.at(x, y), k_boxButton, 2); };
    std::vector<std::pair<int, int>> best; // runs as [start, end)
    int bestLength = 0;
    for (int y = 0; y < box.height; ++y) {
        std::vector<std::pair<int, int>> row;
        int length = 0;
        int start = -1;
        for (int x = 0; x <= box.width; ++x) {
            const bool in = x < box.width && isButton(x, y);
            if (in && start < 0) {
                start = x;
            } else if (!in && start >= 0) {
                if (x - start >= 20) {
                    row.emplace_back(start, x);
                    length += x - start;
                }
                start = -1;
            }
        }
        if (length > bestLength) {
            best = row;
            bestLength = length;
        }
    }
    std::vector<Button> buttons;
    for (const auto& [start, end] : best) {
        const int column = start + (end - start) / 4;
        int top = box.height;
        int bottom = -1;
        for (int y = 0; y < box.height; ++y) {
            if (isButton(column, y)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        buttons.push_back({(start + end) / 2, (top + bottom) / 2});
    }
    return buttons;
}

// A program that makes the player's data folder as `prepare` says (a shell
// command over "$store", the game's folder in it) and then becomes the game
// (the build's unless told). Root, whom file modes do not stop, runs the
// game without the capabilities that override them.
std::string gameAfter(const std::string& name, const std::string& prepare,
                      const std::string& game = TUMBLEROOT_PROGRAM) {
    const std::string path = std::string(WINDOW_TEST_DATA) + "/" + name + ".sh";
    std::ofstream script(path, std::ios::trunc);
    script << "#!/bin/sh\n"
              "set -e\n"
              "store=\"$XDG_DATA_HOME/tumbleroot\"\n"
              "mkdir -p \"$store\"\n"
           << prepare << "\n"
           << "if [ \"$(id -u)\" = 0 ]; then\n"
              "  exec setpriv --bounding-set=-dac_override,-dac_read_search -- \""
           << game << "\" \"$@\"\n"
           << "fi\n"
              "exec \""
           << game << "\" \"$@\"\n";
    script.close();
    chmod(path.c_str(), 0755);
    return path;
}

// The message the game gives when it cannot make its lock file in `store`.
std::string unwritableMessage(const std::string& store) {
    return "Your progress will not be saved (Couldn't open " + store + "/cloudkv.store.lock: Permission denied).";
}

// A process's parent and start time from /proc (its number may be taken
// again once it is reaped); false once it is gone.
bool processStat(pid_t pid, pid_t* parent, unsigned long long* start) {
    const std::string stat = readWhatThereIs("/proc/" + std::to_string(pid) + "/stat");
    // The fields after the name, which is in parentheses and may hold spaces:
    // the state first, the parent second, the start time the 20th.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return false;
    }
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int i = 1; i <= 20 && fields >> field; ++i) {
        if (i == 2) {
            *parent = pid_t(std::stol(field));
        } else if (i == 20) {
            *start = std::stoull(field);
            return true;
        }
    }
    return false;
}

// A process as it was when looked at, to tell whether it is still there
// (alive, or ended and not yet reaped).
struct Process {
    pid_t pid = -1;
    unsigned long long start = 0;

    bool there() const {
        pid_t parent = 0;
        unsigned long long now = 0;
        return pid > 0 && processStat(pid, &parent, &now) && now == start;
    }
};

// The box the game started (SDL's copy of it, which draws it, is the box's
// own child); pid -1 when there is none.
Process boxProcess(const GameRun& game) {
    for (pid_t pid : game.processesOfRun()) {
        const std::vector<std::string> arguments = commandLine(pid);
        pid_t parent = 0;
        unsigned long long start = 0;
        if (std::find(arguments.begin(), arguments.end(), "--message") != arguments.end() &&
            processStat(pid, &parent, &start) && parent == game.pid()) {
            return {pid, start};
        }
    }
    return {};
}

// The run's processes all end within the minute after its own end.
void expectNoProcessOfRunLeft(const GameRun& game) {
    const double end = nowSeconds() + 60.0;
    std::vector<pid_t> left = game.processesOfRun();
    while (!left.empty() && nowSeconds() < end) {
        sleepSeconds(0.1);
        left = game.processesOfRun();
    }
    std::string named;
    for (pid_t pid : left) {
        const std::vector<std::string> arguments = commandLine(pid);
        named += "\n" + std::to_string(pid) + ": " + (arguments.empty() ? "?" : arguments[0]);
    }
    EXPECT_TRUE(left.empty()) << "left of the run:" << named << "\n" << game.output();
}

class AlertBoxTest : public XServerTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(XServerTest::SetUp());
        if (GetParam()) {
            std::string error;
            ASSERT_TRUE(server.startWindowManager(&error)) << error;
        }
    }

    // The box over the window: its buttons, once drawn, are those expected.
    static std::vector<Button> expectBox(GameRun& game, size_t buttons) {
        EXPECT_TRUE(game.switchToWindow(k_alertTitle, k_window))
            << "no message box (" << game.windowReport() << ")\n"
            << game.output();
        Image box;
        const bool drawn = game.waitForImage(
            k_window, [&](const Image& image) { return buttonsOf(image).size() == buttons; }, &box);
        EXPECT_TRUE(drawn) << buttonsOf(box).size() << " buttons in the " << box.width << " x " << box.height
                           << " box, not " << buttons << "\n"
                           << game.output();
        return buttonsOf(box);
    }

    // The box lies wholly on the screen (a window reaching past it cannot be
    // read back), its frame with it; its picture in *picture.
    static void expectOnScreen(const GameRun& game, Rect* picture) {
        Rect whole;
        ASSERT_TRUE(game.placement(picture, &whole));
        EXPECT_TRUE((Rect{0, 0, 1280, 720}.contains(whole)))
            << "the box at " << whole.x << ", " << whole.y << ", " << whole.width << " x " << whole.height;
    }

    // A press of the button closes the box, and the game reaps its process
    // at its next frame: nothing of it is left, not even an ended process
    // waiting to be reaped, while the game goes on, its window there still.
    static void pressAndExpectClosed(GameRun& game, const Button& button) {
        const Process box = boxProcess(game);
        ASSERT_GT(box.pid, 0) << "no box process\n" << game.output();
        game.clickStill(button.x, button.y);
        const double end = nowSeconds() + k_window;
        while ((game.windowExists() || box.there()) && nowSeconds() < end) {
            sleepSeconds(0.05);
        }
        EXPECT_FALSE(game.windowExists()) << "the box stays\n" << game.output();
        EXPECT_FALSE(box.there()) << "the closed box's process " << box.pid << " is left\n" << game.output();
        EXPECT_TRUE(game.running()) << game.output();
        ASSERT_TRUE(game.switchToWindow("Tumbleroot", k_window)) << game.output();
    }
};

TEST_P(AlertBoxTest, AFolderThatCannotBeWrittenIsToldInABoxWithOKWhileTheGameGoesOn) {
    const std::string program = gameAfter(GetParam() ? "unwritable_wm" : "unwritable", "chmod 0555 \"$store\"");
    GameRun game(server, {}, program.c_str()); // full screen, as a player starts it
    startGame(game);
    const std::vector<Button> buttons = expectBox(game, 1);
    ASSERT_EQ(buttons.size(), 1u);
    // Behind the box the logo's movie plays out and the menu comes.
    ASSERT_TRUE(game.waitForOutput("App flow: Loading -> MainMenu", k_movie)) << game.output();
    EXPECT_TRUE(game.windowExists()) << "the box went by itself\n" << game.output();
    // One line, naming the file that refused: the lock file the game could not make.
    const std::string output = game.output();
    EXPECT_EQ(countOf(output, "will not be saved"), 1u) << output;
    EXPECT_NE(output.find("Your progress will not be saved (Couldn't open "), std::string::npos) << output;
    EXPECT_NE(output.find("/tumbleroot/cloudkv.store.lock: Permission denied)."), std::string::npos) << output;
    EXPECT_EQ(countOf(output, "cloudkv.store"), 1u) << output;
    ASSERT_NO_FATAL_FAILURE(pressAndExpectClosed(game, buttons[0]));
    closeAndExpectStatusZero(game);
}

TEST_P(AlertBoxTest, AFailedSaveIsToldInABoxWithOKAndCancel) {
    // The store is full: another program's value takes its quota (1 MiB)
    // but for a few bytes, too few for the savegame. The file is written as
    // platform/cloudkv/yl_cloudkv_format.cpp does.
    const std::string fill = R"(python3 - "$store/cloudkv.store" <<'END'
import struct, sys, zlib
key = b"another.program.key"
value = b"\0" * ((1 << 20) - len(key) - 10)
payload = struct.pack("<I", len(key)) + key + struct.pack("<BI", 1, len(value)) + value
head = b"YLKV" + struct.pack("<IIQ", 1, 1, len(payload))
with open(sys.argv[1], "wb") as f:
    f.write(head + payload + struct.pack("<I", zlib.crc32(head + payload)))
END)";
    const std::string program = gameAfter(GetParam() ? "failing_save_wm" : "failing_save", fill);
    GameRun game(server,
                 {"--development-enabled", "--showInfo=0", "--startLevel=levels/level01.xml"},
                 program.c_str());
    startGame(game);
    ASSERT_TRUE(game.waitForOutput("App flow: Loading -> Game", k_window)) << game.output();
    ASSERT_NO_FATAL_FAILURE(waitForSlide(game, "gameplay buttons in"));
    game.key("n"); // the level won
    ASSERT_TRUE(game.waitForOutput("Your progress could not be saved", k_window)) << game.output();
    // The cause a player can act on follows the status text: the store's own reason.
    EXPECT_NE(game.output().find("Your progress could not be saved (iCloud sync error: 1 set was refused "),
              std::string::npos)
        << game.output();
    EXPECT_NE(game.output().find("' exceeds the store's quota); it is tried again."), std::string::npos)
        << game.output();
    const std::vector<Button> buttons = expectBox(game, 2);
    ASSERT_EQ(buttons.size(), 2u);
    ASSERT_NO_FATAL_FAILURE(pressAndExpectClosed(game, buttons[1]));
    closeAndExpectStatusZero(game);
}

// About, then Store, where no program that opens links is installed (none
// on the game's PATH): a box tells the player that the link could not be
// opened and why, with OK, and the log has it once; before, only the log had
// it and nothing happened on the screen.
TEST_P(AlertBoxTest, AStoreLinkThatNoProgramCanOpenIsToldInABox) {
    const std::string nowhere = freshDirectory("no_link_opener");
    ASSERT_FALSE(nowhere.empty());
    GameRun game(server, inPlayWindow({"--showInfo=0", "--startLevel=menus/about.xml"}));
    game.setEnvironment("PATH", nowhere);
    startGame(game);
    ASSERT_TRUE(game.waitForOutput("Finished loading menus/about.xml", k_window)) << game.output();
    ASSERT_NO_FATAL_FAILURE(waitForSlide(game, "main menu in"));
    clickDesign(game, {1280, 500}); // Store
    const std::string message = "The link could not be opened: the program that opens links, xdg-open, could not "
                                "be started (No such file or directory).";
    const std::vector<Button> buttons = expectBox(game, 1);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_TRUE(boxGiven(game, message)) << message << "\n" << game.output();
    EXPECT_EQ(countOf(game.output(), "The link could not be opened"), 1u) << game.output();
    ASSERT_NO_FATAL_FAILURE(pressAndExpectClosed(game, buttons[0]));
    closeAndExpectStatusZero(game);
}

// A data folder of 200 characters: the box's text is wrapped, the box lies
// wholly on the screen (a window reaching past it cannot be read back), and
// the box is given the message whole, as the log has it.
TEST_P(AlertBoxTest, ALongDataFolderIsToldWholeInABoxThatLiesOnTheScreen) {
    constexpr size_t k_folderLength = 200;
    // The run's data directory is WINDOW_TEST_DATA/run.XXXXXX; the folder in it
    // is made of names of 20 characters up to the length.
    const size_t dataLength = std::strlen(WINDOW_TEST_DATA) + std::strlen("/run.XXXXXX");
    std::string deeper;
    for (int i = 0; dataLength + deeper.size() + std::strlen("/tumbleroot") < k_folderLength; ++i) {
        deeper += "/folder_of_a_tree_" + std::to_string(10 + i % 90);
    }
    // Cut to the length where the last name allows; a run that is deep
    // already (a checkout in a long folder) goes past it.
    const size_t total = dataLength + deeper.size() + std::strlen("/tumbleroot");
    const size_t over = total > k_folderLength ? total - k_folderLength : 0;
    if (!deeper.empty() && over > 0 && deeper.size() - over > deeper.rfind('/') + 1) {
        deeper.resize(deeper.size() - over);
    }
    const std::string program = gameAfter(GetParam() ? "deep_wm" : "deep",
                                           "XDG_DATA_HOME=\"$XDG_DATA_HOME" + deeper +
                                               "\"\n"
                                               "export XDG_DATA_HOME\n"
                                               "store=\"$XDG_DATA_HOME/tumbleroot\"\n"
                                               "mkdir -p \"$store\"\n"
                                               "chmod 0555 \"$store\"");
    GameRun game(server, {}, program.c_str());
    startGame(game);
    const std::string store = game.dataDirectory() + deeper + "/tumbleroot";
    ASSERT_GE(store.size(), k_folderLength);
    const std::vector<Button> buttons = expectBox(game, 1);
    ASSERT_EQ(buttons.size(), 1u);
    Rect picture;
    ASSERT_NO_FATAL_FAILURE(expectOnScreen(game, &picture));
    const std::string message = unwritableMessage(store);
    EXPECT_NE(game.output().find(message), std::string::npos) << game.output();
    EXPECT_TRUE(boxGiven(game, message)) << message << "\n" << game.output();
    ASSERT_NO_FATAL_FAILURE(pressAndExpectClosed(game, buttons[0]));
    closeAndExpectStatusZero(game);
}

// A message of 12,000 bytes of words, more lines than the screen holds:
// the box keeps the lines that fit (the last ending with the mark of what is
// left out, which the box program's own tests read) and lies on the screen,
// its title (a window manager's frame) and OK with it.
TEST_P(AlertBoxTest, AMessageTallerThanTheScreenGivesABoxThatLiesOnIt) {
    std::string message;
    for (int i = 0; message.size() < 12000; ++i) {
        message += "word" + std::to_string(i % 100) + " ";
    }
    message.resize(12000);
    const std::string program = std::filesystem::path(TUMBLEROOT_PROGRAM).parent_path() / "yl_message_box";
    GameRun box(server, {"--title", k_alertTitle, "--message", message, "--button", "OK"}, program.c_str(),
                k_alertTitle);
    startGame(box);
    const std::vector<Button> buttons = expectBox(box, 1);
    ASSERT_EQ(buttons.size(), 1u);
    Rect picture;
    ASSERT_NO_FATAL_FAILURE(expectOnScreen(box, &picture));
    // Filled with lines down the screen, not a few.
    EXPECT_GT(picture.height, 720 / 2);
    box.clickStill(buttons[0].x, buttons[0].y);
    int status = -1;
    ASSERT_TRUE(box.waitForExit(k_window, &status)) << box.output();
    EXPECT_EQ(status, 0) << "OK is the button pressed\n" << box.output();
}

// The store locked by another process, the data folder 3,960 characters
// deep: the box fills the screen's height with lines, and reads from the
// message's start through the folder, its middle left out where the
// ellipsis is, to the cause at the message's end and the mark of the bytes
// left out, the last thing in it; the player reads why.
TEST_P(AlertBoxTest, ALockedStoreInADeepFolderIsToldWithItsCauseInABoxThatFillsTheScreen) {
    const std::string base = std::string(WINDOW_TEST_DATA) + (GetParam() ? "/locked_deep_wm" : "/locked_deep");
    const std::string data = deepFolder(base, 3960);
    const std::string lockFile = data + "/tumbleroot/cloudkv.store.lock";
    ASSERT_EQ(mkdir((data + "/tumbleroot").c_str(), 0700), 0);
    const int lock = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0) << std::strerror(errno);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    const std::string program = gameAfter(GetParam() ? "locked_deep_wm" : "locked_deep",
                                          "XDG_DATA_HOME=\"" + data + "\"\nexport XDG_DATA_HOME");
    GameRun game(server, {}, program.c_str());
    startGame(game);
    const std::vector<Button> buttons = expectBox(game, 1);
    ASSERT_EQ(buttons.size(), 1u);
    const std::string message = "Your progress could not be read (iCloud sync error: Couldn't lock " + lockFile +
                                ": another process holds it; waited 2000 ms); it will not be saved until it can be.";
    EXPECT_NE(game.output().find(message), std::string::npos) << game.output();
    Rect picture;
    ASSERT_NO_FATAL_FAILURE(expectOnScreen(game, &picture));
    EXPECT_GE(picture.height, 720 * 3 / 4) << "a box of a few lines";

    const BoxText text(server.display());
    ASSERT_TRUE(text.ready()) << "no font set for the box's font";
    const Image box = game.grab();
    // Each once, one after the other as a reader meets them.
    const char* const inOrder[] = {"Your progress could not be read", "\xE2\x80\xA6", "another", "process", "holds",
                                   "2000", "saved", "until", "[cut:", "bytes]"};
    // Later on the line, or on a line below: lines lie a line's height apart,
    // and the ellipsis, of a taller font of its own, starts a little higher.
    const int halfLine = text.size("x").second / 2;
    const auto after = [&](std::pair<int, int> a, std::pair<int, int> b) {
        return a.second > b.second + halfLine || (std::abs(a.second - b.second) <= halfLine && a.first > b.first);
    };
    std::pair<int, int> before{-1, -1};
    for (const char* piece : inOrder) {
        const std::vector<std::pair<int, int>> at = text.find(box, piece);
        ASSERT_EQ(at.size(), 1u) << "\"" << piece << "\" shown " << at.size() << " times";
        EXPECT_TRUE(after(at[0], before)) << "\"" << piece << "\" at " << at[0].first << ", " << at[0].second
                                          << " before " << before.first << ", " << before.second;
        before = at[0];
    }
    // Nothing drawn after the mark: right of it, and below its line down to the button.
    const auto [markWidth, lineHeight] = text.size("bytes]");
    for (int y = before.second; y < buttons[0].y - 16; ++y) {
        for (int x = y < before.second + lineHeight ? before.first + markWidth : 0; x < box.width; ++x) {
            ASSERT_FALSE(near(box.at(x, y), BoxText::k_ink, 8)) << "text at " << x << ", " << y << " after the mark";
        }
    }
    // Pressed while the lock is held: let go first, the progress is read and the box goes by itself.
    ASSERT_NO_FATAL_FAILURE(pressAndExpectClosed(game, buttons[0]));
    close(lock);
    closeAndExpectStatusZero(game);
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
}

INSTANTIATE_TEST_SUITE_P(WindowManager, AlertBoxTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Openbox" : "NoWindowManager";
                         });

} // namespace

namespace {

class AlertBoxEndTest : public XServerTest {};

// The X server gone with a box up: the run ends with status 1 and the one
// line naming the loss, and nothing of it is left: the box ends quietly.
TEST_F(AlertBoxEndTest, AnXServerLostWithABoxUpEndsTheRunWithOneLineAndLeavesNothingOfIt) {
    const std::string program = gameAfter("unwritable_lost", "chmod 0555 \"$store\"");
    GameRun game(server, {}, program.c_str());
    startGame(game);
    ASSERT_TRUE(game.switchToWindow(k_alertTitle, k_window)) << "no message box\n" << game.output();
    server.kill();
    expectEnd(game, 1);
    expectNoProcessOfRunLeft(game);
    const std::string output = game.output();
    EXPECT_EQ(countOf(output, "Lost the connection to the X server"), 1u) << output;
    EXPECT_EQ(countOf(output, "Xlib"), 0u) << output;
    EXPECT_EQ(countOf(output, "XIO"), 0u) << output;
}

// SIGTERM while the damaged-data box is up ends the box and the run at once,
// as with any other box, where the run waited for the watchdog: status 1,
// the run's own end (no watchdog's line), and nothing of it left.
TEST_F(AlertBoxEndTest, SigtermWithTheDamagedDataBoxUpEndsTheRunAtOnceWithStatusOne) {
    const std::string program = copyOfGame(std::string(WINDOW_TEST_DATA) + "/damaged_sigterm", true);
    GameRun game(server, {"--startLevel=levels/level01.xml"}, program.c_str(), k_alertTitle);
    startGame(game);
    ASSERT_TRUE(game.waitForOutput("Damaged game data", k_window)) << game.output();
    ASSERT_GT(boxProcess(game).pid, 0) << "no box process\n" << game.output();
    game.signal(SIGTERM);
    expectEnd(game, 1);
    expectNoProcessOfRunLeft(game);
}

// A game copied without the box program beside it shows no box, and says
// so; it never runs a box program from elsewhere (the build's), and plays on.
TEST_F(AlertBoxEndTest, AGameWithoutTheBoxProgramBesideItShowsNoBoxAndSaysSo) {
    const std::string program =
        gameAfter("without_box", "chmod 0555 \"$store\"", copyOfGame(std::string(WINDOW_TEST_DATA) + "/without_box_game", false, false));
    GameRun game(server, {}, program.c_str());
    startGame(game);
    // Told as the look-up ends, which the logo's end need not wait for: the whole log is read.
    ASSERT_TRUE(game.waitForLogged("No message box shown: the program yl_message_box is not beside this one",
                                   k_window))
        << game.output();
    ASSERT_TRUE(game.waitForOutput("App flow: Loading -> MainMenu", k_movie)) << game.output();
    EXPECT_EQ(game.windowsTitled(k_alertTitle), 0u) << game.output();
    EXPECT_EQ(boxProcess(game).pid, -1) << game.output();
    closeAndExpectStatusZero(game);
}

// Two alerts at once (errors about to be simulated, and a folder that cannot
// be written) give two boxes; closing the game's window ends the run and
// both boxes.
TEST_F(AlertBoxEndTest, TwoAlertsAtOnceGiveTwoBoxesThatEndWithTheRun) {
    const std::string program = gameAfter("two_alerts", "chmod 0555 \"$store\"");
    GameRun game(server, {"--simulateInvalidParameter=1"}, program.c_str());
    startGame(game);
    const double end = nowSeconds() + k_window;
    while (game.windowsTitled(k_alertTitle) < 2 && nowSeconds() < end) {
        sleepSeconds(0.1);
    }
    EXPECT_EQ(game.windowsTitled(k_alertTitle), 2u) << game.output();
    const std::string output = game.output();
    EXPECT_EQ(countOf(output, "will not be saved"), 1u) << output;
    EXPECT_EQ(countOf(output, "About to simulate errors"), 1u) << output;
    closeAndExpectStatusZero(game);
    expectNoProcessOfRunLeft(game);
}

} // namespace
