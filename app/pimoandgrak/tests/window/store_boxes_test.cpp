// The boxes the store's news gives, as a player meets them in a real window:
// the box saying the progress could not be read goes once it is read (the
// lock another process held let go), the boxes saying it could not be (will
// not be) saved go once a save succeeds, and the box of a failed save shows
// where the game has run out of file descriptors, whatever failed.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "window_fixture.h"
#include "x_session.h"

using namespace windowtest;

namespace {

constexpr double k_start = 60.0; // seconds for a world to load, or the HUD to slide in, on a loaded machine

// The lowest descriptor number the process has free; -1 when its
// descriptors cannot be read.
int lowestFreeDescriptor(pid_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* listing = opendir(folder.c_str());
    if (!listing) {
        return -1;
    }
    std::set<int> open;
    while (const dirent* entry = readdir(listing)) {
        if (entry->d_name[0] != '.') {
            open.insert(std::atoi(entry->d_name));
        }
    }
    closedir(listing);
    int free = 0;
    while (open.count(free)) {
        ++free;
    }
    return free;
}

class StoreBoxesTest : public XServerTest {
protected:
    // A development run at level 1 in the play window. Where file modes
    // are to bind, root (whom they do not stop) runs it without the
    // capabilities that override them.
    GameRun levelOne(bool modesBind = false) {
        std::vector<std::string> arguments =
            inPlayWindow({"--showInfo=0", "--development-enabled", "--startLevel=levels/level01.xml"});
        if (!modesBind || getuid() != 0) {
            return GameRun(server, arguments);
        }
        arguments.insert(arguments.begin(),
                         {"--bounding-set=-dac_override,-dac_read_search", "--", TUMBLEROOT_PROGRAM});
        return GameRun(server, arguments, "/usr/bin/setpriv");
    }

    // What it said no longer holds: the box goes by itself, its process
    // reaped, while the game goes on; closed, the game ends with status 0.
    static void expectTheBoxGoneAndTheGameOn(GameRun& game) {
        const double end = nowSeconds() + k_window;
        while (game.windowsTitled(k_alertTitle) != 0 && nowSeconds() < end) {
            sleepSeconds(0.05);
        }
        EXPECT_EQ(game.windowsTitled(k_alertTitle), 0u) << "the box stays, saying what is no longer so\n"
                                                        << game.output();
        ASSERT_TRUE(game.running()) << game.output();
        ASSERT_TRUE(game.switchToWindow("Tumbleroot", k_window)) << game.output();
        closeAndExpectStatusZero(game);
        EXPECT_EQ(countOf(game.output(), "The message box program ended by signal"), 0u) << game.output();
    }
};

// A lock on the store held by another process, and what it keeps from the
// store: the look-up at the start (the last run's process still holds it,
// its window closed while its thread finished a slow save), or a win's write
// (taken once the progress was read).
struct HeldLockCase {
    const char* name;
    bool acrossAWin;      // taken after the look-up, and held across a win
    const char* told;     // the box's news, up to the lock's path
    const char* madeGood; // the line that says the store was read or written since
};

class StoreLockBoxesTest : public StoreBoxesTest, public ::testing::WithParamInterface<HeldLockCase> {};

// The box says what the lock kept from the store. The lock let go, the
// look-up (the write) tried again reads (saves) the progress, and the box
// goes by itself, its process reaped, while the game goes on.
TEST_P(StoreLockBoxesTest, TheBoxGoesOnceTheLockIsLetGo) {
    const HeldLockCase& c = GetParam();
    GameRun game = levelOne();
    const std::string data = freshDirectory("data");
    ASSERT_FALSE(data.empty());
    game.useDataDirectory(data);
    const std::string lock = data + "/tumbleroot/cloudkv.store.lock";
    int held = c.acrossAWin ? -1 : holdLock(data);
    startGame(game);
    if (c.acrossAWin) {
        // The look-up's end may come after the level's start: the whole log is read.
        ASSERT_TRUE(game.waitForLogged("Event: SavegameLoaded", k_start)) << game.output();
        held = holdLock(data);
        ASSERT_NO_FATAL_FAILURE(winTheLevel(game));
    }
    ASSERT_NO_FATAL_FAILURE(
        letGoOnceTheBoxShows(game, held, std::string(c.told) + " (iCloud sync error: Couldn't lock " + lock));
    ASSERT_TRUE(game.waitForOutput(c.madeGood, k_start)) << game.output();
    expectTheBoxGoneAndTheGameOn(game);
}

INSTANTIATE_TEST_SUITE_P(
    Locks, StoreLockBoxesTest,
    ::testing::Values(
        HeldLockCase{"AtTheStart", false, "Your progress could not be read", "Savegame read after "},
        HeldLockCase{"AcrossAWin", true, "Your progress could not be saved", "Savegame written after "}),
    [](const ::testing::TestParamInfo<HeldLockCase>& info) { return info.param.name; });

// The store's folder refused when the game starts (another user's): the box
// says the progress will not be saved. The folder allowed, a win is saved,
// and the box goes by itself.
TEST_F(StoreBoxesTest, TheBoxOnProgressNotSavedGoesOnceASaveSucceeds) {
    GameRun game = levelOne(true);
    const std::string data = freshDirectory("data");
    ASSERT_FALSE(data.empty());
    game.useDataDirectory(data);
    const std::string folder = data + "/tumbleroot";
    ASSERT_EQ(mkdir(folder.c_str(), 0555), 0) << folder << ": " << std::strerror(errno);
    struct Allow {
        std::string folder;
        ~Allow() { chmod(folder.c_str(), 0755); }
    } allow{folder};
    startGame(game);
    ASSERT_TRUE(game.switchToWindow(k_alertTitle, k_window)) << "no message box\n" << game.output();
    EXPECT_NE(game.output().find("Your progress will not be saved (Couldn't open " + folder +
                                 "/cloudkv.store.lock: " + std::strerror(EACCES) + ")."),
              std::string::npos)
        << game.output();
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0) << std::strerror(errno);
    ASSERT_TRUE(game.switchToWindow("Tumbleroot", k_window)) << game.output();
    ASSERT_NO_FATAL_FAILURE(winTheLevel(game));
    ASSERT_TRUE(game.waitForOutput("Savegame state changed from Saving to Saved", k_start)) << game.output();
    expectTheBoxGoneAndTheGameOn(game);
}

// The game's descriptors all taken (its limit lowered to the first free
// one), a win: the save fails for want of them, and its box still shows,
// where no box could start ("the program's folder could not be read").
TEST_F(StoreBoxesTest, AFailedSavesBoxShowsWhenDescriptorsHaveRunOut) {
    GameRun game = levelOne();
    startGame(game);
    // The look-up's end may come after the level's start: the whole log is read.
    ASSERT_TRUE(game.waitForLogged("Event: SavegameLoaded", k_start)) << game.output();
    ASSERT_TRUE(game.waitForOutput("-> Game", k_start)) << game.output();
    ASSERT_NO_FATAL_FAILURE(waitForSlide(game, "gameplay buttons in"));
    struct rlimit before {};
    ASSERT_EQ(prlimit(game.pid(), RLIMIT_NOFILE, nullptr, &before), 0) << std::strerror(errno);
    // A descriptor closed meanwhile below the limit leaves a gap: until the
    // first free one stays put.
    int limit = -1;
    for (int tries = 0; tries < 100; ++tries) {
        const int free = lowestFreeDescriptor(game.pid());
        ASSERT_GT(free, 0);
        if (free == limit) {
            break;
        }
        limit = free;
        struct rlimit lowered = before;
        lowered.rlim_cur = rlim_t(limit);
        ASSERT_EQ(prlimit(game.pid(), RLIMIT_NOFILE, &lowered, nullptr), 0) << std::strerror(errno);
    }
    game.key("n");
    ASSERT_TRUE(game.waitForOutput("Your progress could not be saved (", k_start)) << game.output();
    EXPECT_NE(game.output().find(std::strerror(EMFILE)), std::string::npos) << game.output();
    EXPECT_TRUE(game.switchToWindow(k_alertTitle, k_window)) << "no message box\n" << game.output();
    EXPECT_EQ(countOf(game.output(), "No message box shown"), 0u) << game.output();
    ASSERT_EQ(prlimit(game.pid(), RLIMIT_NOFILE, &before, nullptr), 0) << std::strerror(errno);
    ASSERT_TRUE(game.switchToWindow("Tumbleroot", k_window)) << game.output();
    closeAndExpectStatusZero(game);
}

} // namespace
