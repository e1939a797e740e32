// The game under a window manager (openbox) beside a window of another
// program that has the keyboard's focus: a tap on the game's board gives the
// game the focus and is a tap like any other, so Pimo walks. Before, SDL
// took a press that came with the focus for the click that only brings the
// window forward and dropped it, and the player's first tap was lost.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gtest/gtest.h>

#include <string>

#include "window_fixture.h"
#include "x_session.h"

using namespace windowtest;

namespace {

constexpr double k_start = 60.0; // seconds for a world to load, or the HUD to slide in, on a loaded machine

// Level 2 in the play window at the screen's corner: a tile of open floor
// right of Pimo (past the red button), where he walks and wins the level.
constexpr Point k_floor{1400, 1080};

// A window of another program, right of the game's: openbox frames it and
// gives it the focus when it maps, as a player's other program has it.
class OtherWindow {
public:
    explicit OtherWindow(Display* display) : m_display(display) {
        m_window =
            XCreateSimpleWindow(display, DefaultRootWindow(display), 1400, 100, 300, 200, 0, 0, 0x406080);
        XStoreName(display, m_window, "Another program");
        XSizeHints hints{};
        hints.flags = USPosition;
        hints.x = 1400;
        hints.y = 100;
        XSetWMNormalHints(display, m_window, &hints);
        XWMHints wm{};
        wm.flags = InputHint;
        wm.input = True;
        XSetWMHints(display, m_window, &wm);
        XMapWindow(display, m_window);
        XSync(display, False);
    }
    ~OtherWindow() {
        XDestroyWindow(m_display, m_window);
        XSync(m_display, False);
    }
    OtherWindow(const OtherWindow&) = delete;
    OtherWindow& operator=(const OtherWindow&) = delete;

    // Clicks the window, as a player turning to it does (the window manager
    // gives it the focus), and waits until it has the focus.
    bool clickAndWaitForFocus(double seconds) {
        const double end = nowSeconds() + seconds;
        while (!framed() && nowSeconds() < end) {
            sleepSeconds(0.02);
        }
        logStep("click on the other window");
        int rootX = 0;
        int rootY = 0;
        Window child = 0;
        XTranslateCoordinates(m_display, m_window, DefaultRootWindow(m_display), 150, 100, &rootX, &rootY,
                              &child);
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), rootX, rootY, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XSync(m_display, False);
        while (!focused() && nowSeconds() < end) {
            sleepSeconds(0.02);
        }
        return focused();
    }

    // Framed by the window manager and shown.
    bool framed() const {
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, m_window, &root, &parent, &children, &count)) {
            return false;
        }
        XFree(children);
        XWindowAttributes attributes{};
        return parent != root && XGetWindowAttributes(m_display, m_window, &attributes) &&
               attributes.map_state == IsViewable;
    }

    bool focused() const {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(m_display, &focus, &revert);
        return focus == m_window;
    }

private:
    Display* m_display;
    Window m_window = None;
};

class FocusClickTest : public XServerTest {
protected:
    FocusClickTest() : XServerTest(1920, 1080) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(XServerTest::SetUp());
        std::string error;
        ASSERT_TRUE(server.startWindowManager(&error)) << error;
    }
};

// Level 2 at rest with Pimo selected, the other window given the focus by a
// click; then a tap (press and release in one frame) on the open floor of
// the game's board: it gives the game the focus and walks Pimo over the red
// button, which wins the level. (A click held for frames is no tap where a
// loaded machine's frames are slow: the game takes a touch held longer than
// 300 ms for none.)
TEST_F(FocusClickTest, ATapThatFocusesTheGameWalksPimo) {
    GameRun game(server,
                 inPlayWindow({"--windowX=0", "--windowY=0", "--showInfo=0", "--startLevel=levels/level02.xml"}));
    startGame(game);
    ASSERT_TRUE(game.waitForOutput("-> Game", k_start)) << game.output();
    ASSERT_NO_FATAL_FAILURE(waitForSlide(game, "gameplay buttons in"));
    OtherWindow other(server.display());
    ASSERT_TRUE(other.clickAndWaitForFocus(k_window)) << "the other window never had the focus\n"
                                                      << game.windowReport();
    const Point floor = toWindow(k_floor, k_playWidth, k_playHeight);
    game.tap(int(floor.x), int(floor.y));
    EXPECT_TRUE(game.waitForOutput("Event: LevelFinished", k_start))
        << "Pimo did not walk\nthe window: " << game.windowReport() << "\n"
        << game.output();
    closeAndExpectStatusZero(game);
}

} // namespace
