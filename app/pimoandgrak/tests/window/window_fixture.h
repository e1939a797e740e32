// What every window test starts from: an X server of its own (1280 x 720
// unless told), the game started on it with its window shown, the window's
// size checked, and the run ended by closing the window.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "x_session.h"

namespace windowtest {

// A point of the game's design: the board's 2560 x 1440 units, y down.
struct Point {
    float x, y;
};

// Where the window shows a design point. The whole board shows, centred: a
// window wider than 16:9 has bars beside it, a narrower one above and below it.
inline Point toWindow(Point p, int width, int height) {
    const float scale = std::min(float(width) / 2560, float(height) / 1440); // pixels per unit
    return {float(width) / 2 + (p.x - 1280) * scale, float(height) / 2 + (p.y - 720) * scale};
}

// The window a test plays in where its checks hold at any size: 640 x 360,
// a quarter of the pixels of 1280 x 720, which the software renderer draws
// and the X server takes over the socket at every frame (most of these
// tests' processor time). A test about a size, a layout or legible text asks
// for its own.
constexpr int k_playWidth = 640;
constexpr int k_playHeight = 360;

// A run's arguments for that window, then `more`.
inline std::vector<std::string> inPlayWindow(std::vector<std::string> more = {}) {
    std::vector<std::string> arguments = {"--fullscreen=0", "--windowWidth=" + std::to_string(k_playWidth),
                                          "--windowHeight=" + std::to_string(k_playHeight)};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// A gameplay button's ("pause", "undo") centre in the play window: 148.5
// board units above its bottom edge, 148.5 and 385.5 right of its left edge.
inline Point hudButton(const char* name) {
    const float k = std::min(float(k_playWidth) / 2560, float(k_playHeight) / 1440); // pixels per unit
    return {(std::string(name) == "pause" ? 148.5f : 385.5f) * k, float(k_playHeight) - 148.5f * k};
}

inline bool inside(Point p, int width, int height) {
    return p.x >= 0 && p.y >= 0 && p.x < float(width) && p.y < float(height);
}

// The window's pixel at a design point (the nearest inside the window).
inline const Rgb& pixelAt(const Image& image, Point design) {
    const Point p = toWindow(design, image.width, image.height);
    return image.at(std::clamp(int(p.x), 0, image.width - 1), std::clamp(int(p.y), 0, image.height - 1));
}

inline void clickDesign(GameRun& game, Point p) {
    int width = 0, height = 0;
    ASSERT_TRUE(game.size(&width, &height));
    const Point at = toWindow(p, width, height);
    game.click(int(at.x), int(at.y));
}

inline bool near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// How often `part` appears in `text`.
inline size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// Seconds for a movie to play out. A drawn frame shows at most four movie
// frames, so on a loaded machine that draws a frame or two a second the
// intro's 3 s take much longer.
constexpr double k_movie = 120.0;

// The title of the game's message boxes.
constexpr char k_alertTitle[] = "This might be a problem...";

// The generator's button picture, left of the buttons' labels.
constexpr Rgb k_buttonColour{42, 74, 106};

// The main menu's first (Start) and last (Quit) button pictures.
constexpr Point k_menuFirstButton{1120, 400};
constexpr Point k_menuLastButton{1120, 1200};

// The share of pixels of two pictures of one size that differ by more than
// the tolerance in a channel.
inline double differingShare(const Image& a, const Image& b, int tolerance) {
    size_t differing = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        if (!near(a.pixels[i], b.pixels[i], tolerance)) {
            ++differing;
        }
    }
    return a.pixels.empty() ? 1.0 : double(differing) / double(a.pixels.size());
}

// Reads a value from a grab until three reads in a row agree (`same`), the
// reads half a second and two presented frames apart, 60 reads at most; the
// last value read goes to *value. A loaded machine slides menus and eases the
// camera late, and one software-rendered frame can outlast any interval: two
// equal grabs of one frame may still be the middle of a move.
template <class T, class Read, class Same>
bool settled(const GameRun& game, Read read, Same same, T* value) {
    int agreeing = 0;
    bool have = false;
    for (int i = 0; i < 60; ++i) {
        T current{};
        const bool ok = read(game.grab(), &current);
        agreeing = ok && have && same(*value, current) ? agreeing + 1 : 0;
        have = ok;
        if (ok) {
            *value = std::move(current);
        }
        if (agreeing == 2) {
            return true;
        }
        sleepSeconds(0.5);
        game.waitForFrames(2, k_frames);
    }
    return false;
}

// The window's picture once it has come to rest; false (the last grab in
// *image) when it never did.
[[nodiscard]] inline bool settledPicture(const GameRun& game, Image* image) {
    return settled(
        game,
        [](const Image& grab, Image* out) {
            *out = grab;
            return grab.width > 0;
        },
        [](const Image& a, const Image& b) {
            return a.width == b.width && a.height == b.height && differingShare(a, b, 24) < 0.002;
        },
        image);
}

class XServerTest : public ::testing::Test {
protected:
    // Seconds for a window to show, or a closed one's run to end, on a loaded machine.
    static constexpr double k_window = 60.0;
    // Seconds for a menu's slide: a second of the game's time, many more
    // where a loaded machine draws a frame or two a second.
    static constexpr double k_slide = 60.0;
    // Seconds for a level's world to load, or a win to be told, on a loaded machine.
    static constexpr double k_world = 60.0;

    explicit XServerTest(int screenWidth = 1280, int screenHeight = 720)
        : m_screenWidth(screenWidth), m_screenHeight(screenHeight) {}

    void SetUp() override {
        beginSteps();
        std::string error;
        ASSERT_TRUE(server.start(m_screenWidth, m_screenHeight, &error)) << error;
    }

    // Starts the game and waits for its window.
    static void startGame(GameRun& game) {
        std::string error;
        ASSERT_TRUE(game.startAndWaitForWindow(k_window, &error)) << error;
    }

    // Waits for the main menu (after the logo's movie, where the run starts
    // with it) to have slid in and come to rest. Its buttons look alike and
    // sit one step apart, so while it slides another button can pass where
    // Start belongs and take a click meant for Start.
    // The picture at rest goes to *image when asked for.
    static void waitForMenu(GameRun& game, Image* rest = nullptr) {
        ASSERT_TRUE(game.waitForOutput("App flow: Loading -> MainMenu", k_movie)) << game.output();
        ASSERT_NO_FATAL_FAILURE(waitForSlide(game, "main menu in"));
        const auto whole = [](const Image& i) {
            return near(pixelAt(i, k_menuFirstButton), k_buttonColour, 24) &&
                   near(pixelAt(i, k_menuLastButton), k_buttonColour, 24);
        };
        Image image;
        ASSERT_TRUE(game.waitForImage(k_window, whole, &image))
            << "the menu is not whole in the " << image.width << " x " << image.height << " window\n"
            << game.output();
        ASSERT_TRUE(settledPicture(game, &image)) << "the menu never came to rest\n" << game.output();
        ASSERT_TRUE(whole(image)) << "the menu came to rest elsewhere\n" << game.output();
        if (rest) {
            *rest = std::move(image);
        }
    }

    // The menu at rest, and the record read, so that its first button says
    // CONTINUE where there is progress: a slow look-up can end after the
    // menu has come, which says START until then.
    static void waitForMenuAndRecord(GameRun& game) {
        ASSERT_NO_FATAL_FAILURE(waitForMenu(game));
        ASSERT_TRUE(game.waitForLogged("Event: SavegameLoaded", k_window)) << game.output();
    }

    // Waits for the game to log the end of a menu's slide ("main menu in",
    // "pause menu out", "gameplay buttons in"): from then on its buttons take
    // clicks and the level's intro is over. A slide a key starts that never
    // ends says where the keys went and what the window does.
    static void waitForSlide(GameRun& game, const char* slide) {
        ASSERT_TRUE(game.waitForOutput(std::string("Slid ") + slide, k_slide))
            << "no end of the slide " << slide << "\nkeys sent:\n"
            << game.keyReport() << "the window: " << game.windowReport() << "\n"
            << game.output();
    }

    // Waits for the level's gameplay buttons and wins it with the debug key N.
    static void winTheLevel(GameRun& game) {
        ASSERT_TRUE(game.waitForOutput("-> Game", k_world)) << game.output();
        ASSERT_NO_FATAL_FAILURE(waitForSlide(game, "gameplay buttons in"));
        game.key("n");
        ASSERT_TRUE(game.waitForOutput("Event: LevelFinished", k_world)) << "N did not finish the level\n"
                                                                         << game.output();
    }

    // The cloud store's lock in the data folder `data`, held as another
    // process of the player's holds it: the descriptor to close.
    static int holdLock(const std::string& data) {
        const std::string folder = data + "/tumbleroot";
        mkdir(folder.c_str(), 0700);
        const std::string lock = folder + "/cloudkv.store.lock";
        const int held = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        EXPECT_GE(held, 0) << lock << ": " << std::strerror(errno);
        EXPECT_EQ(flock(held, LOCK_EX), 0) << lock;
        return held;
    }

    // Waits for the message box a held lock gives, its news `told` in the
    // output, and only then lets the lock go (closes `held`, seen or not):
    // the look-up or write tried again can have the store at once and take
    // the box down before it is looked for.
    static void letGoOnceTheBoxShows(GameRun& game, int held, const std::string& told) {
        const bool shown = game.switchToWindow(k_alertTitle, k_window);
        close(held);
        ASSERT_TRUE(shown) << "no message box\n" << game.output();
        EXPECT_NE(game.output().find(told), std::string::npos) << game.output();
    }

    // Taps the loading screen, a tap a second, until the flow leaves it for
    // `arrival`: it takes a tap only once the level behind it has loaded.
    static void tapThroughLoadingScreen(GameRun& game, const char* arrival) {
        bool arrived = false;
        const double end = nowSeconds() + k_window;
        while (!arrived && nowSeconds() < end) {
            clickDesign(game, {1280, 720});
            arrived = game.waitForOutput(arrival, 1.0);
        }
        ASSERT_TRUE(arrived) << "taps on the loading screen never started the level\n" << game.output();
    }

    // CONTINUE in the main menu of a run whose record holds level 1 won: it
    // loads level 2 (through its title card), not the intro.
    static void continueToLevelTwo(GameRun& game) {
        ASSERT_NO_FATAL_FAILURE(waitForMenuAndRecord(game));
        clickDesign(game, k_menuFirstButton);
        ASSERT_TRUE(game.waitForOutput("Loading world levels/", k_movie)) << game.output();
        EXPECT_EQ(game.output().find("cutscenes/intro"), std::string::npos) << "CONTINUE played the intro\n"
                                                                           << game.output();
        ASSERT_NE(game.output().find("Loading world levels/level02.xml"), std::string::npos)
            << "CONTINUE did not start level 2\n"
            << game.output();
    }

    // The window's size once it has taken it: a size the game asks for
    // reaches the X server after the game has logged it.
    static void expectSize(const GameRun& game, int width, int height) {
        int w = 0;
        int h = 0;
        const double end = nowSeconds() + k_window;
        for (;;) {
            ASSERT_TRUE(game.size(&w, &h));
            if ((w == width && h == height) || nowSeconds() > end) {
                break;
            }
            sleepSeconds(0.05);
        }
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
    }

    static void closeAndExpectStatusZero(GameRun& game) {
        game.close();
        int status = -1;
        ASSERT_TRUE(game.waitForExit(k_window, &status)) << "still running after the close\n" << game.output();
        EXPECT_EQ(status, 0) << game.output();
        expectNotForced(game);
    }

    // The run ends within `seconds` with that status, by itself: neither
    // crashed nor ended by the watchdog (a forced end is a failure, status 1,
    // with its line). A hung end shows as the watchdog's line, a prompt one
    // has the minute a loaded machine may need.
    static void expectEnd(GameRun& game, int status, double seconds = k_window) {
        int got = -100;
        ASSERT_TRUE(game.waitForExit(seconds, &got)) << "still running " << seconds << " s later\n" << game.output();
        EXPECT_EQ(got, status) << game.output();
        EXPECT_EQ(game.output().find("crashed"), std::string::npos) << game.output();
        expectNotForced(game);
    }

    static void expectNotForced(const GameRun& game) {
        EXPECT_EQ(game.output().find(k_forcedEndLine), std::string::npos) << game.output();
    }

    static constexpr const char* k_forcedEndLine = "the run did not end within";
    // The game's own end, its save's done: what it no longer takes down is
    // left to the process's end.
    static constexpr const char* k_orderlyEndLine =
        "The run ends: its worlds, window, graphics and sound are left to the process's end";
    static_assert(2 * k_watchdogSeconds <= k_window,
                  "a hung end shows as the watchdog's line within the wait");

    XServer server;

private:
    int m_screenWidth;
    int m_screenHeight;
};

} // namespace windowtest
