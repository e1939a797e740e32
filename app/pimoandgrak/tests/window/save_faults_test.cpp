// Saves as a player meets them when the store fails, the release program in a
// real window: a run ended (SIGTERM, or the window closed) while another
// process holds the store's lock and a look-up tried again waits for it ends
// in time, with its line on what it could not save; a window closed while
// the system holds the win's write is gone at that line; a win whose write
// found the store locked is kept once the lock is let go before the window
// closes; a savegame emptied by a crash is told as damaged and the next win
// is kept.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "window_fixture.h"
#include "x_session.h"

using namespace windowtest;

namespace {

constexpr double k_start = 60.0; // seconds for a world to load, or the HUD to slide in, on a loaded machine
// How long strace holds the win's write: the end's wait for it (1.5 s) must
// run out first even ten times slower (the hold's start to the end's line
// takes about 2 s). The process cannot end before the hold does.
constexpr int k_heldWriteMicroseconds = 40000000;

class SaveFaultsTest : public XServerTest {
protected:
    // A development run in the play window, started at the level ("level01"), or at the main menu.
    GameRun runAt(const char* level, std::vector<std::string> more = {}) {
        std::vector<std::string> arguments =
            inPlayWindow({"--showInfo=0", "--development-enabled", std::string("--startLevel=") + level});
        arguments.insert(arguments.end(), more.begin(), more.end());
        return GameRun(server, arguments);
    }

    // CONTINUE in the main menu loads `world`.
    static void continueTo(GameRun& game, const std::string& world) {
        ASSERT_NO_FATAL_FAILURE(waitForMenuAndRecord(game));
        clickDesign(game, k_menuFirstButton);
        ASSERT_TRUE(game.waitForOutput("Loading world levels/", k_movie)) << game.output();
        EXPECT_NE(game.output().find("Loading world " + world), std::string::npos)
            << "CONTINUE did not load " << world << "\n"
            << game.output();
    }
};

// The run told to end by SIGTERM, or by its window closed.
class SaveFaultsEndTest : public SaveFaultsTest, public ::testing::WithParamInterface<bool> {};

// The lock held for the whole run, a win waiting to be saved, and a look-up
// tried again waiting for the lock when the run is told to end: it ends by
// itself with status 0 and says what it could not save and why, its window
// gone by that line.
TEST_P(SaveFaultsEndTest, TheEndKeepsToItsDeadlineWhileALookUpWaitsForTheLock) {
    const bool byWindow = GetParam();
    GameRun game = runAt("levels/level01.xml");
    // Locked before the run starts: its first look-up cannot read the store.
    const std::string data = freshDirectory("data");
    ASSERT_FALSE(data.empty());
    game.useDataDirectory(data);
    const int held = holdLock(data);
    startGame(game);
    ASSERT_NO_FATAL_FAILURE(winTheLevel(game));
    // Logged after the look-up's 2 s wait for the lock: the level may be won before it.
    ASSERT_TRUE(game.waitForLogged("Savegame look-up failed", k_start)) << game.output();
    ASSERT_TRUE(game.waitForOutput("Savegame state changed from Loaded to Looking", k_start))
        << "the look-up was not tried again\n"
        << game.output();
    if (byWindow) {
        game.close();
    } else {
        game.signal(SIGTERM);
    }
    ASSERT_TRUE(game.waitForOutput("): the stored progress could not be read, and nothing is written over it.",
                                   k_window))
        << game.output();
    EXPECT_FALSE(game.windowExists()) << "the window outlived the end's line\n" << game.windowReport();
    EXPECT_EQ(game.windowsTitled("Tumbleroot"), 0u) << game.windowReport();
    // By itself, not by the watchdog: how long the end may take is the
    // save's own test's, on a clock of its own.
    expectEnd(game, 0);
    close(held);
    const std::string lock = game.dataDirectory() + "/tumbleroot/cloudkv.store.lock";
    EXPECT_NE(game.output().find("Your progress could not be saved (iCloud sync error: Couldn't lock " + lock +
                                 ": another process holds it; waited "),
              std::string::npos)
        << game.output();
    EXPECT_NE(game.output().find("): the stored progress could not be read, and nothing is written over it."),
              std::string::npos)
        << game.output();
}

// The run ended by its window closed, or by its X server lost.
class SaveFaultsHeldWriteTest : public SaveFaultsTest, public ::testing::WithParamInterface<bool> {};

// The win's write held by the system in its fsync (strace holds it 40 s) when
// the run is ended: it ends without waiting for the store, with the status
// it would have had once the process goes (the held call keeps it until
// then): the window closed, 0, the window gone by the time the last line
// says the win could not be saved; the X server lost, 1.
TEST_P(SaveFaultsHeldWriteTest, ARunEndedWhileTheWinsWriteIsHeldEndsWithItsOwnStatusItsWindowGoneAtTheLine) {
    const char* const strace = "/usr/bin/strace";
    if (access(strace, X_OK) != 0 ||
        std::system("/usr/bin/strace -f -o /dev/null -e inject=getppid:error=EINTR true 2>/dev/null") != 0) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    static_assert(k_heldWriteMicroseconds / 1e6 + 15 <= k_window, "the waits for the run's end outlast the hold");
    const bool serverLost = GetParam();
    {
        XServer own;
        std::string error;
        ASSERT_TRUE(own.start(1280, 720, &error)) << error;
        const std::string data = freshDirectory("data");
        ASSERT_FALSE(data.empty());
        const std::string trace = data + "/trace.log";
        // The store's temporary file is named after the run's process: the
        // first fsync is the win's, and the trace must show it on that file.
        const std::string temporary = data + "/tumbleroot/cloudkv.store.";
        // Only the calls traced stop the game, which runs at its own pace.
        const std::string hold = "inject=fsync:delay_enter=" + std::to_string(k_heldWriteMicroseconds) + ":when=1";
        std::vector<std::string> traced = {"-f", "--seccomp-bpf", "-y", "-o", trace, "-e", "trace=fsync", "-e", hold,
                                           TUMBLEROOT_PROGRAM};
        const std::vector<std::string> played =
            inPlayWindow({"--showInfo=0", "--development-enabled", "--startLevel=levels/level01.xml"});
        traced.insert(traced.end(), played.begin(), played.end());
        GameRun game(own, traced, strace);
        game.useDataDirectory(data);
        startGame(game);
        ASSERT_NO_FATAL_FAILURE(winTheLevel(game));
        ASSERT_TRUE(game.waitForOutput("Savegame state changed from Loaded to Saving", k_start)) << game.output();
        // The trace starts the held call's line before the hold.
        const auto holding = [&] {
            const std::string text = readWhatThereIs(trace);
            const size_t at = text.find("fsync(");
            return at != std::string::npos && text.find("<" + temporary, at) != std::string::npos &&
                   text.find(".tmp>", at) != std::string::npos;
        };
        for (const double end = nowSeconds() + k_start; !holding() && nowSeconds() < end;) {
            sleepSeconds(0.05);
        }
        ASSERT_TRUE(holding()) << "the write's fsync was never held\n" << readWhatThereIs(trace) << game.output();
        if (serverLost) {
            own.kill();
            // The watchdog may end a run whose display is lost before its
            // line: only the status is sure.
            int status = -100;
            ASSERT_TRUE(game.waitForExit(k_window, &status)) << game.output();
            EXPECT_EQ(status, 1) << game.output();
            return;
        }
        game.close();
        ASSERT_TRUE(game.waitForOutput(
            "Your progress could not be saved (the store did not answer within 1500 ms).", k_window))
            << game.output();
        EXPECT_FALSE(game.windowExists()) << "the window outlived the end's line\n" << game.windowReport();
        EXPECT_EQ(game.windowsTitled("Tumbleroot"), 0u) << game.windowReport();
        expectEnd(game, 0);
    }
}
INSTANTIATE_TEST_SUITE_P(Ends, SaveFaultsEndTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WindowClosed" : "Sigterm";
                         });
INSTANTIATE_TEST_SUITE_P(Ends, SaveFaultsHeldWriteTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ServerLost" : "WindowClosed";
                         });

// The progress read, then the lock taken by another process and held across
// a win: the player is told the progress could not be saved; the lock is let
// go and the window closed on the next title card: the win is kept, and the
// next run's CONTINUE goes on to level 2.
TEST_F(SaveFaultsTest, AWinIsKeptWhenTheLockHeldAcrossItIsLetGoBeforeTheWindowCloses) {
    GameRun won = runAt("levels/level01.xml");
    startGame(won);
    // The look-up's end may come after the level's start: the whole log is read.
    ASSERT_TRUE(won.waitForLogged("Event: SavegameLoaded", k_start)) << won.output();
    const int held = holdLock(won.dataDirectory());
    ASSERT_NO_FATAL_FAILURE(winTheLevel(won));
    ASSERT_TRUE(won.waitForOutput("Savegame write failed", k_start)) << won.output();
    ASSERT_NO_FATAL_FAILURE(letGoOnceTheBoxShows(
        won, held, "Your progress could not be saved (iCloud sync error: Couldn't lock"));
    ASSERT_TRUE(won.switchToWindow("Tumbleroot", k_window)) << won.output();
    // Level 2's title card, which may have come before the write failed.
    const auto onTheCard = [&] {
        const std::string output = won.output();
        const size_t level = output.find("Loading world levels/level02.xml");
        return level != std::string::npos && output.find("App flow: Loading -> LoadingScreen", level) != std::string::npos;
    };
    for (const double end = nowSeconds() + k_movie; !onTheCard() && nowSeconds() < end;) {
        sleepSeconds(0.05);
    }
    ASSERT_TRUE(onTheCard()) << "level 2's title card never showed\n" << won.output();
    closeAndExpectStatusZero(won);

    GameRun continued = runAt("menus/main.xml");
    continued.useDataOf(won);
    startGame(continued);
    ASSERT_NO_FATAL_FAILURE(continueTo(continued, "levels/level02.xml"));
    closeAndExpectStatusZero(continued);
}

// A back end: its options and its savegame under the data folder.
struct BackEndCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* file;
};

class SaveFaultsBackEndTest : public SaveFaultsTest, public ::testing::WithParamInterface<BackEndCase> {};

// Level 1 won, then the savegame emptied as a full disk or a crash leaves it,
// with each back end: the next run tells the player once that it was
// damaged, wins level 2 and keeps it, and the run after it continues at level 3.
TEST_P(SaveFaultsBackEndTest, AnEmptiedSavegameIsToldAndTheNextWinIsKept) {
    const BackEndCase& c = GetParam();
    GameRun first = runAt("levels/level01.xml", c.arguments);
    startGame(first);
    ASSERT_NO_FATAL_FAILURE(winTheLevel(first));
    ASSERT_TRUE(first.waitForOutput("Savegame state changed from Saving to Saved", k_start)) << first.output();
    closeAndExpectStatusZero(first);
    const std::string file = first.dataDirectory() + c.file;
    struct stat status;
    ASSERT_EQ(stat(file.c_str(), &status), 0) << file << " was not written";
    std::ofstream(file, std::ios::trunc).close();

    GameRun emptied = runAt("levels/level02.xml", c.arguments);
    emptied.useDataOf(first);
    startGame(emptied);
    // Told as the look-up ends, before the level's start or after it.
    ASSERT_TRUE(emptied.waitForLogged("Your saved progress was damaged (", k_start)) << emptied.output();
    EXPECT_TRUE(emptied.switchToWindow(k_alertTitle, k_window)) << "no message box\n" << emptied.output();
    ASSERT_TRUE(emptied.switchToWindow("Tumbleroot", k_window)) << emptied.output();
    ASSERT_NO_FATAL_FAILURE(winTheLevel(emptied));
    ASSERT_TRUE(emptied.waitForOutput("Savegame state changed from Saving to Saved", k_start))
        << emptied.output();
    closeAndExpectStatusZero(emptied);
    EXPECT_EQ(countOf(emptied.output(), "Your saved progress was damaged ("), 1u) << emptied.output();
    EXPECT_EQ(countOf(emptied.output(), "Your progress could not"), 0u) << emptied.output();

    GameRun continued = runAt("menus/main.xml", c.arguments);
    continued.useDataOf(first);
    startGame(continued);
    ASSERT_NO_FATAL_FAILURE(continueTo(continued, "levels/level03.xml"));
    closeAndExpectStatusZero(continued);
}

INSTANTIATE_TEST_SUITE_P(BackEnds, SaveFaultsBackEndTest,
                         ::testing::Values(BackEndCase{"CloudStore", {}, "/tumbleroot/cloudkv.store"},
                                           BackEndCase{"LocalStorage",
                                                       {"--steam-enabled=0"},
                                                       "/Tumbleroot/org.tumbleroot.game.levelprogress"}),
                         [](const ::testing::TestParamInfo<BackEndCase>& info) { return info.param.name; });

} // namespace
