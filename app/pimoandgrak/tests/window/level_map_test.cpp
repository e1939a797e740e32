// The level map and the gameplay buttons as a player meets them: after
// winning level 1 the map opens level 2, where Pimo and Grak stand, and a
// click on it starts it, also when the window was closed on level 2's title
// card, where CONTINUE then starts level 2; after level 3 is won and then
// level 1, level 4 stays open on the map; the map's green path runs to
// the last open level and no further; in a level whose window is resized the
// pause and undo buttons move to the window's new bottom corners; Escape
// opens and closes the pause menu after a click on the undo button, and
// Resume and the pause button take a click whose press and release come
// together; a level picked on the map takes its marker's number along as
// the map slides out. The release program on an X server of the test's own without a
// window manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "window_fixture.h"
#include "x_session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace windowtest;

namespace {

constexpr double k_start = 60.0; // seconds for a world to load, or the HUD to slide in, on a loaded machine

constexpr Point k_levelSelectButton{1280, 560};
constexpr Point k_pauseExitButton{1280, 840};

// The level map's button of level n: ten a row from the top left.
Point levelButton(int n) {
    return {1280 - 160 * 4.5f + 160 * float((n - 1) % 10), 300 + 104 * float((n - 1) / 10)};
}

// An open level's disc is orange below its number, a locked one grey.
bool levelOpen(const Image& image, int n) {
    const Rgb& p = pixelAt(image, {levelButton(n).x, levelButton(n).y + 26});
    return p.r > 100 && p.r > p.b + 50;
}

// The levels the map's green path reaches, as " 1 2 3": each looked at 60
// units left of its button, on the piece of the path that leads to it.
std::string pathTo(const Image& map) {
    std::string levels;
    for (int n = 1; n <= 80; ++n) {
        const Rgb& p = pixelAt(map, {levelButton(n).x - 60, levelButton(n).y});
        levels += p.g >= p.r + 20 && p.g >= p.b + 20 ? " " + std::to_string(n) : "";
    }
    return levels;
}

std::string levelsUpTo(int last) {
    std::string levels;
    for (int n = 1; n <= last; ++n) {
        levels += " " + std::to_string(n);
    }
    return levels;
}

// The gameplay buttons' light grey pictures at the centres a start at the
// window's size gives them: the pause and undo buttons (zoom 1.5, 144 board
// units wide) 148.5 units above the window's bottom edge, 148.5 and 385.5
// units right of its left edge, wherever the board shows.
std::string hudMissing(const Image& image) {
    const float k = std::min(float(image.width) / 2560, float(image.height) / 1440); // pixels per unit
    const struct {
        const char* name;
        float x;
    } buttons[] = {{"pause", 148.5f}, {"undo", 385.5f}};
    std::string missing;
    for (const auto& b : buttons) {
        const Rgb& p = image.at(int(b.x * k), int(float(image.height) - 148.5f * k));
        if (!(p.r > 170 && p.g > 170 && p.b > 170)) {
            missing += std::string(" ") + b.name + " (" + std::to_string(p.r) + ", " + std::to_string(p.g) +
                       ", " + std::to_string(p.b) + ")";
        }
    }
    return missing;
}

constexpr Point k_pauseResumeButton{1280, 520};

// A run in the play window, its info overlay hidden.
const std::vector<std::string> k_played = inPlayWindow({"--showInfo=0"});
// The same, started at the main menu.
const std::vector<std::string> k_atTheMainMenu = inPlayWindow({"--showInfo=0", "--startLevel=menus/main.xml"});

class LevelMapTest : public XServerTest {
protected:
    // A screen wide enough for every window asked for.
    LevelMapTest() : XServerTest(1920, 1080) {}

    // From the main menu to the level map, at rest in *map.
    static void openTheMap(GameRun& game, Image* map) {
        clickDesign(game, k_levelSelectButton);
        ASSERT_TRUE(game.waitForOutput("Finished loading menus/levelselect.xml", k_start)) << game.output();
        // The map slides in as a menu does; a grab before its end can catch a
        // disc of another level where the one looked at belongs.
        ASSERT_NO_FATAL_FAILURE(waitForSlide(game, "main menu in"));
        ASSERT_TRUE(settledPicture(game, map)) << "the level map never came to rest\n" << game.output();
    }

    // Starts `game`, a run with --startLevel=menus/main.xml, over the data
    // of `earlier` and waits until its main menu has slid in and the record
    // is read (a map opened before shows the levels of no progress).
    static void startAtTheMainMenu(GameRun& game, const GameRun& earlier) {
        game.useDataOf(earlier);
        startGame(game);
        ASSERT_TRUE(game.waitForOutput("Finished loading menus/main.xml", k_start)) << game.output();
        ASSERT_NO_FATAL_FAILURE(waitForSlide(game, "main menu in"));
        ASSERT_TRUE(game.waitForLogged("Event: SavegameLoaded", k_start)) << game.output();
    }

    // From the main menu to the level map: levels 1 and 2 open, 3 locked,
    // the green path to level 2 and no further, and a click on level 2 (the
    // selected level) loads it.
    static void expectLevelTwoOpenOnTheMap(GameRun& game) {
        Image map;
        ASSERT_NO_FATAL_FAILURE(openTheMap(game, &map));
        EXPECT_TRUE(levelOpen(map, 1));
        EXPECT_TRUE(levelOpen(map, 2)) << "level 2, the level to continue, is locked";
        EXPECT_FALSE(levelOpen(map, 3));
        EXPECT_EQ(pathTo(map), levelsUpTo(2)) << "the levels the green path reaches";
        clickDesign(game, levelButton(2));
        EXPECT_TRUE(game.waitForOutput("levels/level02.xml", k_start)) << "a click on level 2 started nothing\n"
                                                                        << game.output();
    }

    // A development run started at the level ("level01").
    GameRun runAt(const char* level) {
        std::vector<std::string> arguments = k_played;
        arguments.insert(arguments.end(), {"--development-enabled", std::string("--startLevel=levels/") + level + ".xml"});
        return GameRun(server, arguments);
    }

    // A run of runAt("level01"): level 1 won with the debug key N, and the
    // window closed on level 2's title card once the win is saved.
    static void winAndCloseOnTheNextTitleCard(GameRun& won) {
        startGame(won);
        ASSERT_TRUE(won.waitForOutput("-> Game", k_start)) << won.output();
        ASSERT_NO_FATAL_FAILURE(waitForSlide(won, "gameplay buttons in"));
        won.key("n");
        ASSERT_TRUE(won.waitForOutput("Event: LevelFinished", k_start)) << won.output();
        ASSERT_TRUE(won.waitForOutput("App flow: Loading -> LoadingScreen", k_movie)) << won.output();
        // The win's save, whose end may come before or after the card shows.
        const std::string saved = "Savegame state changed from Saving to Saved";
        for (const double end = nowSeconds() + k_start; countOf(won.output(), saved) == 0 && nowSeconds() < end;) {
            sleepSeconds(0.05);
        }
        ASSERT_GT(countOf(won.output(), saved), 0u) << "the win was never saved\n" << won.output();
        closeAndExpectStatusZero(won);
    }

    // Level 1 in the play window.
    GameRun levelOne() { return GameRun(server, inPlayWindow({"--startLevel=levels/level01.xml", "--showInfo=0"})); }

    // Starts the run and waits until its level takes the player's input: the
    // gameplay buttons have slid in.
    static void playLevelOne(GameRun& game) {
        startGame(game);
        ASSERT_TRUE(game.waitForOutput("-> Game", k_start)) << game.output();
        ASSERT_NO_FATAL_FAILURE(waitForSlide(game, "gameplay buttons in"));
    }

    // A run from the main menu over the data of `earlier`: the map shows
    // levels 1 to `open` open, the next one locked and the green path up to
    // level `open`; with `click`, a click on level `open` loads it.
    void expectMapOpenTo(const GameRun& earlier, int open, bool click) {
        GameRun mapped(server, k_atTheMainMenu);
        ASSERT_NO_FATAL_FAILURE(startAtTheMainMenu(mapped, earlier));
        Image map;
        ASSERT_NO_FATAL_FAILURE(openTheMap(mapped, &map));
        for (int n = 1; n <= open; ++n) {
            EXPECT_TRUE(levelOpen(map, n)) << "level " << n << " is locked";
        }
        EXPECT_FALSE(levelOpen(map, open + 1));
        EXPECT_EQ(pathTo(map), levelsUpTo(open)) << "the levels the green path reaches";
        if (click) {
            char world[32];
            snprintf(world, sizeof(world), "levels/level%02d.xml", open);
            clickDesign(mapped, levelButton(open));
            EXPECT_TRUE(mapped.waitForOutput(world, k_start)) << "a click on level " << open << " started nothing\n"
                                                              << mapped.output();
        }
        closeAndExpectStatusZero(mapped);
    }

    // Over the data of `first`: a run of level 1 that starts while another
    // process of the player's holds the store's lock past its wait; told so,
    // it wins level 1 (the debug key N) once the lock is let go, and the win
    // is saved.
    void winLevelOneWhileLockedAtTheStart(const GameRun& first) {
        const std::string lock = first.dataDirectory() + "/tumbleroot/cloudkv.store.lock";
        const int held = holdLock(first.dataDirectory());
        GameRun locked = runAt("level01");
        locked.useDataOf(first);
        startGame(locked);
        const std::string told = "Your progress could not be read (iCloud sync error: Couldn't lock " + lock +
                                 ": another process holds it; waited 2000 ms); it will not be saved until it can be.";
        ASSERT_NO_FATAL_FAILURE(letGoOnceTheBoxShows(locked, held, told));
        EXPECT_EQ(countOf(locked.output(), told), 1u) << locked.output();
        ASSERT_TRUE(locked.switchToWindow("Tumbleroot", k_window)) << locked.output();
        ASSERT_TRUE(locked.waitForOutput("-> Game", k_start)) << locked.output();
        ASSERT_NO_FATAL_FAILURE(waitForSlide(locked, "gameplay buttons in"));
        locked.key("n");
        ASSERT_TRUE(locked.waitForOutput("Event: LevelFinished", k_start)) << locked.output();
        ASSERT_TRUE(locked.waitForOutput("Savegame state changed from Saving to Saved", k_start)) << locked.output();
        // Read once, after the look-ups the lock failed: one or more, as the
        // lock is held until the box is seen, and a slow box lets a look-up
        // tried again fail too.
        const std::string out = locked.output();
        const std::regex readAfterFailures("Savegame read after [1-9][0-9]* failed look-ups");
        EXPECT_EQ(std::distance(std::sregex_iterator(out.begin(), out.end(), readAfterFailures),
                                std::sregex_iterator()),
                  1)
            << out;
        closeAndExpectStatusZero(locked);
    }

    // Starts a run of runAt, wins its level with the debug key N once its
    // intro is over and the stored progress has been read, and ends the run
    // once the win is stored.
    static void winAndClose(GameRun& game) {
        startGame(game);
        // The look-up's end may come after the level's start: the whole log is read.
        ASSERT_TRUE(game.waitForLogged("Event: SavegameLoaded", k_start)) << game.output();
        ASSERT_TRUE(game.waitForOutput("-> Game", k_start)) << game.output();
        ASSERT_NO_FATAL_FAILURE(waitForSlide(game, "gameplay buttons in"));
        game.key("n");
        ASSERT_TRUE(game.waitForOutput("Event: LevelFinished", k_start)) << "N did not finish the level\n"
                                                                          << game.output();
        ASSERT_TRUE(game.waitForOutput("Savegame state changed from Saving to Saved", k_start)) << game.output();
        closeAndExpectStatusZero(game);
    }
};

// Level 1 won (the debug key N), back to the menu through the pause menu:
// the map opens level 2, the level to continue, and a click on it (the
// selected level) loads it.
TEST_F(LevelMapTest, AfterWinningLevelOneTheMapOpensLevelTwoAndAClickStartsIt) {
    GameRun game(server, inPlayWindow({"--startLevel=levels/level01.xml", "--development-enabled", "--showInfo=0"}));
    startGame(game);
    ASSERT_TRUE(game.waitForOutput("-> Game", k_start)) << game.output();
    // The level's intro takes no key: it ends as the gameplay buttons have slid in.
    ASSERT_NO_FATAL_FAILURE(waitForSlide(game, "gameplay buttons in"));
    game.key("n");
    ASSERT_TRUE(game.waitForOutput("Event: LevelFinished", k_start)) << "N did not finish level 1\n" << game.output();
    // The chapter's loading screen, then level 2.
    ASSERT_TRUE(game.waitForOutput("App flow: Loading -> LoadingScreen", k_movie)) << game.output();
    ASSERT_NO_FATAL_FAILURE(tapThroughLoadingScreen(game, "-> Game"));

    // Escape once level 2's intro is over, then the pause menu's Exit once it has slid in.
    ASSERT_NO_FATAL_FAILURE(waitForSlide(game, "gameplay buttons in"));
    game.key("Escape");
    ASSERT_NO_FATAL_FAILURE(waitForSlide(game, "pause menu in"));
    clickDesign(game, k_pauseExitButton);
    ASSERT_TRUE(game.waitForOutput("Finished loading menus/main.xml", k_start)) << game.output();
    waitForMenu(game);
    ASSERT_NO_FATAL_FAILURE(expectLevelTwoOpenOnTheMap(game));
    closeAndExpectStatusZero(game);
}

// Level 1 won (the debug key N) and the window closed on level 2's title card
// before it is tapped: the next run's CONTINUE goes through that card into
// level 2, not the intro and level 1.
TEST_F(LevelMapTest, AWinIsKeptWhenTheWindowIsClosedOnTheNextTitleCard) {
    GameRun won = runAt("level01");
    ASSERT_NO_FATAL_FAILURE(winAndCloseOnTheNextTitleCard(won));
    GameRun continued(server, k_played);
    continued.useDataOf(won);
    startGame(continued);
    ASSERT_NO_FATAL_FAILURE(continueToLevelTwo(continued));
    ASSERT_NO_FATAL_FAILURE(tapThroughLoadingScreen(continued, "-> Game"));
    closeAndExpectStatusZero(continued);
}

// The same, and the next run finds level 2 open on the map and starts it from there.
TEST_F(LevelMapTest, AWinKeptWhenTheWindowIsClosedOnTheNextTitleCardOpensTheNextLevelOnTheMap) {
    GameRun won = runAt("level01");
    ASSERT_NO_FATAL_FAILURE(winAndCloseOnTheNextTitleCard(won));
    GameRun mapped(server, k_atTheMainMenu);
    ASSERT_NO_FATAL_FAILURE(startAtTheMainMenu(mapped, won));
    ASSERT_NO_FATAL_FAILURE(expectLevelTwoOpenOnTheMap(mapped));
    closeAndExpectStatusZero(mapped);
}

// Level 3 won (the debug key N), which opens levels 1 to 4, then level 1 in
// a run of its own: the next run's map keeps level 4, the one after the
// highest won, open (and level 5 locked), and a click on it starts it.
TEST_F(LevelMapTest, WinningAnEarlierLevelAgainKeepsTheLevelsAfterItOpen) {
    GameRun first = runAt("level03");
    ASSERT_NO_FATAL_FAILURE(winAndClose(first));
    GameRun again = runAt("level01");
    again.useDataOf(first);
    ASSERT_NO_FATAL_FAILURE(winAndClose(again));
    ASSERT_NO_FATAL_FAILURE(expectMapOpenTo(first, 4, true));
}

// Level 2 won, which opens levels 1 to 3; then a run that starts while
// another process of the player's holds the store's lock past its wait: the
// player is told that the progress could not be read, level 1 won again once
// the lock is let go is merged with what was stored, and the next run finds
// level 3 still open on the map (4 locked).
TEST_F(LevelMapTest, AWinWhileTheStoreWasLockedAtTheStartKeepsTheProgressBeforeIt) {
    GameRun first = runAt("level02");
    ASSERT_NO_FATAL_FAILURE(winAndClose(first));
    ASSERT_NO_FATAL_FAILURE(winLevelOneWhileLockedAtTheStart(first));
    ASSERT_NO_FATAL_FAILURE(expectMapOpenTo(first, 3, false));
}

// The same, and the next run's CONTINUE goes on to level 2, after the level last won.
TEST_F(LevelMapTest, AWinWhileTheStoreWasLockedAtTheStartIsTheLevelToContinue) {
    GameRun first = runAt("level02");
    ASSERT_NO_FATAL_FAILURE(winAndClose(first));
    ASSERT_NO_FATAL_FAILURE(winLevelOneWhileLockedAtTheStart(first));
    GameRun continued(server, k_played);
    continued.useDataOf(first);
    startGame(continued);
    ASSERT_NO_FATAL_FAILURE(continueToLevelTwo(continued));
    closeAndExpectStatusZero(continued);
}

// Level 1: a click on the undo button, the pointer left on it, then Escape
// five times: the pause menu slides in and out at every press. Then a press
// and release in one frame on Resume and on the pause button.
TEST_F(LevelMapTest, EscapeTogglesThePauseMenuAfterTheUndoButtonAndTheButtonsTakeOneFrameClicks) {
    GameRun game = levelOne();
    ASSERT_NO_FATAL_FAILURE(playLevelOne(game));
    const Point undo = hudButton("undo");
    game.click(int(undo.x), int(undo.y));
    for (int press = 1; press <= 5; ++press) {
        SCOPED_TRACE(press);
        game.key("Escape");
        ASSERT_NO_FATAL_FAILURE(waitForSlide(game, press % 2 == 1 ? "pause menu in" : "pause menu out"));
    }
    // The menu is open: close it with a one-frame click on Resume, open it
    // again with one on the pause button.
    const Point resume = toWindow(k_pauseResumeButton, k_playWidth, k_playHeight);
    game.tap(int(resume.x), int(resume.y));
    // The pause menu and the gameplay buttons slide together: the buttons' end says both.
    ASSERT_NO_FATAL_FAILURE(waitForSlide(game, "gameplay buttons in"));
    const Point pause = hudButton("pause");
    game.tap(int(pause.x), int(pause.y));
    ASSERT_NO_FATAL_FAILURE(waitForSlide(game, "pause menu in"));
    closeAndExpectStatusZero(game);
}

// Escape held until the pause menu has slid in, then let go of and pressed
// again within a millisecond (a key tool's or a remote desktop's quick second
// press): that press is a press, not the held key's repeat, and closes the
// menu; let go of and pressed again so once more with a change of the
// window's property between the two (a loaded machine's test held the key
// past the slide's end, and the game's own change for a press it took came
// between), it opens the menu again.
TEST_F(LevelMapTest, EscapePressedAgainRightAfterItsReleaseTogglesThePauseMenu) {
    GameRun game = levelOne();
    ASSERT_NO_FATAL_FAILURE(playLevelOne(game));
    game.keys("Escape", {true});
    ASSERT_NO_FATAL_FAILURE(waitForSlide(game, "pause menu in"));
    game.keys("Escape", {false, true});
    ASSERT_NO_FATAL_FAILURE(waitForSlide(game, "pause menu out"));
    game.keys("Escape", {false, true}, true);
    ASSERT_NO_FATAL_FAILURE(waitForSlide(game, "pause menu in"));
    game.keys("Escape", {false});
    closeAndExpectStatusZero(game);
}

// Level 1 started in a 16:9 window, its gameplay buttons slid into the
// bottom left corner; each resize (wider, square, 4:3) moves them to the
// new window's corner.
TEST_F(LevelMapTest, TheGameplayButtonsFollowTheWindowsCornerWhenItIsResized) {
    GameRun game(server, inPlayWindow({"--startLevel=levels/level01.xml"}));
    startGame(game);
    ASSERT_TRUE(game.waitForOutput("-> Game", k_start)) << game.output();
    std::string missing;
    Image image;
    const auto shown = [&](const Image& i) {
        missing = hudMissing(i);
        return missing.empty();
    };
    ASSERT_TRUE(game.waitForImage(k_start, shown, &image)) << "not in the corner:" << missing;
    const struct {
        int width, height;
    } sizes[] = {{1800, 600}, {900, 900}, {640, 480}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        game.resize(size.width, size.height);
        EXPECT_TRUE(game.waitForImage(
            k_window,
            [&](const Image& i) { return i.width == size.width && i.height == size.height && shown(i); },
            &image))
            << "not in the corner:" << missing;
    }
    closeAndExpectStatusZero(game);
}

// The window's pixels in a rectangle of the board, read from the screen where
// the window's picture lies: a few thousand pixels read in a small part of
// the time the whole window takes, often enough to catch a frame of a slide
// that the screen's fade to black hides within half a second.
class BoardArea {
public:
    BoardArea(const XServer& server, const GameRun& game, Point from, Point to) : m_server(server) {
        Rect whole;
        m_ok = game.placement(&m_picture, &whole);
        const Point a = toWindow(from, m_picture.width, m_picture.height);
        const Point b = toWindow(to, m_picture.width, m_picture.height);
        m_area = {int(a.x), int(a.y), int(b.x - a.x) + 1, int(b.y - a.y) + 1};
    }

    // Reads the area again; false when it could not be read.
    bool read() {
        XImage* x = m_ok ? XGetImage(m_server.display(), DefaultRootWindow(m_server.display()),
                                     m_picture.x + m_area.x, m_picture.y + m_area.y, unsigned(m_area.width),
                                     unsigned(m_area.height), AllPlanes, ZPixmap)
                         : nullptr;
        if (!x) {
            return false;
        }
        m_pixels.resize(size_t(m_area.width) * size_t(m_area.height));
        for (int y = 0; y < m_area.height; ++y) {
            for (int px = 0; px < m_area.width; ++px) {
                const unsigned long value = XGetPixel(x, px, y);
                m_pixels[size_t(y) * size_t(m_area.width) + size_t(px)] =
                    Rgb{uint8_t((value & x->red_mask) >> 16), uint8_t((value & x->green_mask) >> 8),
                        uint8_t(value & x->blue_mask)};
            }
        }
        XDestroyImage(x);
        return true;
    }

    // The pixel last read at a board point inside the area.
    const Rgb& at(Point design) const {
        const Point p = toWindow(design, m_picture.width, m_picture.height);
        const int x = std::clamp(int(p.x) - m_area.x, 0, m_area.width - 1);
        const int y = std::clamp(int(p.y) - m_area.y, 0, m_area.height - 1);
        return m_pixels[size_t(y) * size_t(m_area.width) + size_t(x)];
    }

private:
    const XServer& m_server;
    bool m_ok = false;
    Rect m_picture;
    Rect m_area; // in window pixels
    std::vector<Rgb> m_pixels;
};

// Points of white text in a box of 44 x 26 units around `at`, one every 2
// units, read as white after the fade that the background's blue shows
// (`lit`: its share of the blue at rest): each channel above 60 % of what
// white has become.
int whitePixelsAround(const BoardArea& picture, Point at, float lit) {
    int white = 0;
    for (float y = at.y - 14; y <= at.y + 12; y += 2) {
        for (float x = at.x - 22; x <= at.x + 22; x += 2) {
            const Rgb& p = picture.at({x, y});
            white += float(std::min({p.r, p.g, p.b})) > 0.6f * 255 * lit ? 1 : 0;
        }
    }
    return white;
}

// Level 71 won, which opens 72, the level to continue; the next run's map: a
// click on level 71, the first of the map's last row, picks it (its marker,
// with the number 71 over it, and Pimo's and Grak's icons go there), and as
// the map then slides out and the screen fades to black, the marker's number
// goes with the button: once the map has moved 100 units, its button and all
// on it well clear of where the number stood, none is left there. Before,
// the number stayed, shown as the icons over it left. Nothing lies below the
// last row to slide through that place. The slide and the fade run by the
// clock, under half a second from there until the screen is dark: a run
// whose reads catch no frame in that time picks the level again in a new
// run, three at most.
TEST_F(LevelMapTest, ThePickedLevelsNumberGoesWithTheMapAsItSlidesOut) {
    // The play window: the game draws a frame in a third of the time
    // 1280 x 720 takes, so that a loaded processor shows more frames of the
    // slide (and plays the level's intro sooner).
    std::vector<std::string> arguments = k_played;
    arguments.insert(arguments.end(), {"--development-enabled", "--startLevel=levels/level71.xml"});
    GameRun first(server, arguments);
    ASSERT_NO_FATAL_FAILURE(winAndClose(first));
    constexpr int k_level = 71;
    const Point button = levelButton(k_level);
    const Point number{button.x, button.y - 36}; // the marker's number, 0.6 of its 60 units above the button
    const Point background{button.x - 160, button.y}; // left of the map: the background alone
    // The map's progress, shown by its Back button (1142 to 1238 at rest): it
    // has moved 100 units once neither its place at rest nor 8 units above
    // its top edge shows it.
    const Point backAtRest{1120, 1190};
    const Point aboveBack{1120, 1134};
    std::string seen;
    for (int run = 1; run <= 3 && seen.empty(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        arguments = k_played;
        arguments.push_back("--startLevel=menus/main.xml");
        GameRun mapped(server, arguments);
        ASSERT_NO_FATAL_FAILURE(startAtTheMainMenu(mapped, first));
        Image map;
        ASSERT_NO_FATAL_FAILURE(openTheMap(mapped, &map));
        ASSERT_TRUE(levelOpen(map, k_level) && levelOpen(map, k_level + 1)) << "levels 71 and 72 are not open";
        const float restBlue = pixelAt(map, background).b;
        ASSERT_GT(restBlue, 40);
        BoardArea area(server, mapped, {background.x, number.y - 14}, backAtRest);
        // The Back button's picture, bluer and greener than the background
        // as the fade darkens both alike.
        const auto backAt = [&](Point p) {
            const Rgb& b = area.at(p);
            const Rgb& g = area.at(background);
            return 4 * b.b > 5 * g.b && 4 * b.g > 5 * g.g;
        };
        ASSERT_TRUE(near(pixelAt(map, backAtRest), k_buttonColour, 24) && area.read() && backAt(backAtRest) &&
                    !backAt(aboveBack))
            << "the Back button is not where it belongs";
        clickDesign(mapped, button);
        // Reads until the map has moved 100 units: its leave begins once
        // the icons stand on level 71. A frame shows for 50 ms at least: a
        // read every 10 ms misses none, and leaves a loaded processor to the
        // game in between.
        const double end = nowSeconds() + k_slide;
        bool read = true;
        while ((read = area.read()) && (backAt(backAtRest) || backAt(aboveBack)) && nowSeconds() < end) {
            sleepSeconds(0.01);
        }
        ASSERT_TRUE(read) << "the window's area could not be read";
        ASSERT_FALSE(backAt(backAtRest) || backAt(aboveBack)) << "the map never left\n" << mapped.output();
        const float lit = float(area.at(background).b) / restBlue;
        if (lit < 0.1f) {
            logStep("the map left unseen: the screen was dark at the first frame read");
        } else {
            const int white = whitePixelsAround(area, number, lit);
            seen = "white pixels of a number where level 71's marker stood: " + std::to_string(white) +
                   " (the screen " + std::to_string(int(100 * lit)) + " % lit)";
            logStep("the map slides out; " + seen);
            EXPECT_EQ(white, 0) << seen;
        }
        EXPECT_TRUE(mapped.waitForOutput("levels/level71.xml", k_start)) << "the click on level 71 started nothing\n"
                                                                       << mapped.output();
        closeAndExpectStatusZero(mapped);
    }
    EXPECT_FALSE(seen.empty()) << "no read caught the map sliding out in three runs";
}

} // namespace
