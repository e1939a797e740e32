// The boxes the store's news gives, as a player meets them in a real window:
// the box saying the progress could not be read goes once it is read (the
// lock another process held let go), and the box of a failed save shows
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

#include "window_fixture.h"
#include "x_session.h"

using namespace windowtest;

namespace {

constexpr char k_alertTitle[] = "This might be a problem...";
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
    // A development run at level 1 in a 1280 x 720 window.
    GameRun levelOne() {
        return GameRun(server, {"--fullscreen=0", "--windowWidth=1280", "--windowHeight=720", "--showInfo=0",
                                "--development-enabled", "--startLevel=levels/level01.xml"});
    }
};

// Another process holds the store's lock when the game starts (the last
// run's, its window closed while its thread finished a slow save): the box
// says the progress could not be read. The lock let go, a look-up tried
// again reads it, and the box goes by itself, its process reaped, while the
// game goes on.
TEST_F(StoreBoxesTest, TheBoxOnProgressNotReadGoesOnceItIsRead) {
    GameRun game = levelOne();
    const std::string data = freshDirectory("data");
    ASSERT_FALSE(data.empty());
    game.useDataDirectory(data);
    ASSERT_EQ(mkdir((data + "/tumbleroot").c_str(), 0700), 0);
    const std::string lock = data + "/tumbleroot/cloudkv.store.lock";
    const int held = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0) << lock << ": " << std::strerror(errno);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    startGame(game);
    ASSERT_TRUE(game.switchToWindow(k_alertTitle, k_window)) << "no message box\n" << game.output();
    EXPECT_NE(game.output().find("Your progress could not be read (iCloud sync error: Couldn't lock " + lock),
              std::string::npos)
        << game.output();
    close(held);
    ASSERT_TRUE(game.waitForOutput("Savegame read after ", k_start)) << game.output();
    const double end = nowSeconds() + k_window;
    while (game.windowExists() && nowSeconds() < end) {
        sleepSeconds(0.05);
    }
    EXPECT_FALSE(game.windowExists()) << "the box stays, saying what is no longer so\n" << game.output();
    EXPECT_EQ(game.windowsTitled(k_alertTitle), 0u) << game.output();
    ASSERT_TRUE(game.running()) << game.output();
    ASSERT_TRUE(game.switchToWindow("Tumbleroot", k_window)) << game.output();
    closeAndExpectStatusZero(game);
    EXPECT_EQ(countOf(game.output(), "The message box program ended by signal"), 0u) << game.output();
}

// The game's descriptors all taken (its limit lowered to the first free
// one), a win: the save fails for want of them, and its box still shows,
// where no box could start ("the program's folder could not be read").
TEST_F(StoreBoxesTest, AFailedSavesBoxShowsWhenDescriptorsHaveRunOut) {
    GameRun game = levelOne();
    startGame(game);
    ASSERT_TRUE(game.waitForOutput("Event: SavegameLoaded", k_start)) << game.output();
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
