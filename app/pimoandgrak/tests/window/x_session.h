// What the window tests do through an X server of their own: start Xvfb on a
// display number it picks itself, start the game on it, find the game's
// window, read its pixels, click and press keys (XTest), and close it the way
// a window manager asks. Everything started here is stopped by its process id.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

typedef struct _XDisplay Display;
struct _XOC;

namespace windowtest {

struct Rgb {
    uint8_t r, g, b;
};

// A rectangle on the screen, in pixels.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;

    bool contains(const Rect& other) const {
        return other.x >= x && other.y >= y && other.x + other.width <= x + width &&
               other.y + other.height <= y + height;
    }
};

// A window's pixels as the X server holds them, rows from the top.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;

    const Rgb& at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    // Pixels with any channel above 16.
    size_t litCount() const;
};

class XServer {
public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer();

    // Xvfb with one screen of width x height at 24 bits, no window manager
    // until one is started.
    bool start(int width, int height, std::string* error);
    const std::string& name() const { return m_name; } // ":N"
    Display* display() const { return m_display; }
    // Ends the server at once (SIGKILL), as a crashed server ends.
    void kill();
    // Starts openbox on the server and waits until it manages the screen:
    // it names its check window on the root window, and then frames a window
    // mapped (a window of the test's own, gone again). It stops with the server.
    bool startWindowManager(std::string* error);
    // The screen's free area as the window manager gives it (less its panels),
    // else the whole screen.
    Rect freeArea() const;
    // The window manager's process, for a failure's message: "openbox runs",
    // "openbox has ended" or "no window manager started".
    std::string windowManagerState() const;
    // Names a check window of a window manager on the root window, with the
    // hints it takes (_NET_SUPPORTED), without managing anything: one still
    // running (its check window names itself) or one that died (its check
    // window is gone).
    bool pretendWindowManager(bool running, const std::vector<std::string>& hints);

private:
    pid_t m_pid = -1;
    pid_t m_windowManager = -1;
    std::string m_name;
    Display* m_display = nullptr;
};

// A program on the server (the game unless told), its output (standard
// output and error) in a file under a fresh data directory. Where the build
// gives WINDOW_TEST_FRAME_RATE, the game is started with that --maxFrameRate
// ahead of the run's own arguments, which may name another.
class GameRun {
public:
    GameRun(const XServer& server, std::vector<std::string> arguments, const char* program = TUMBLEROOT_PROGRAM,
            const char* title = "Tumbleroot");
    GameRun(const GameRun&) = delete;
    GameRun& operator=(const GameRun&) = delete;
    // Kills the game if it still runs, and what it started that is left.
    ~GameRun();

    bool start(std::string* error);
    // The next start keeps its progress and settings where `earlier` kept
    // them, as a player's second run does; its output stays its own.
    void useDataOf(const GameRun& earlier) { m_dataDirectory = earlier.dataDirectory(); }
    // The run keeps its progress and settings in `directory`, which the test made.
    void useDataDirectory(std::string directory) { m_dataDirectory = std::move(directory); }
    const std::string& dataDirectory() const { return m_dataDirectory.empty() ? m_directory : m_dataDirectory; }
    // The run starts in `directory`, which the test made, not in the test's
    // own working folder.
    void workIn(std::string directory) { m_workingDirectory = std::move(directory); }
    // The run's environment has `name` set to `value` (PATH, say).
    void setEnvironment(std::string name, std::string value) {
        m_environment.emplace_back(std::move(name), std::move(value));
    }
    // Starts the program and waits for its window; the error names what
    // failed, with the program's output.
    bool startAndWaitForWindow(double seconds, std::string* error);
    // The program's top-level window, viewable and with the title.
    bool waitForWindow(double seconds);
    // Turns to the program's window titled `title` (a message box it shows,
    // say), waiting for it as waitForWindow does; what follows (grabs,
    // clicks, keys, closing) goes to that window.
    bool switchToWindow(const char* title, double seconds);
    bool windowExists() const;
    // The window's size in pixels.
    bool size(int* width, int* height) const;
    // The window's class as its WM_CLASS property holds it: the name and the
    // class with a blank between; empty without one.
    std::string windowClass() const;
    // Where the window lies on the screen: its picture, and the whole of it
    // with the frame a window manager put around it (the picture without one).
    bool placement(Rect* picture, Rect* whole) const;
    Image grab() const;
    // Grabs until `accept` holds for an image; the last image in `image`.
    template <typename Accept> bool waitForImage(double seconds, Accept accept, Image* image);

    // Resizes the window from outside, as a window manager or a user would,
    // and moves it to the screen's top left corner.
    void resize(int width, int height);
    // Says the window has a frame of those edges, as a window manager does.
    void setFrameExtents(int left, int right, int top, int bottom);
    // Asks for window sizes in steps of width x height (from 0), as a
    // terminal asks for whole characters: a window manager keeps to them.
    void setSizeSteps(int width, int height);
    // A click at a window pixel (of the left button unless told; 3 is the
    // right): the pointer moved there (and seen), the press, then the
    // release once the program has presented enough frames for one of them
    // to have begun after the press, or after k_frames without them.
    void click(int x, int y, unsigned button = 1);
    // A tap, on the board or a button: the pointer moved there (and seen),
    // then the press and the release at once, so that one frame holds both
    // (as a touchpad's tap-to-click sends them). The game takes a touch held
    // longer than 300 ms for no tap, and a click, held for frames, is held
    // longer than that where a loaded machine's frames are slow.
    void tap(int x, int y, unsigned button = 1);
    // A tap the program's frame holds up: the pointer moved there (and seen),
    // the press, and once the program has presented the frames that surely
    // read it (within 0.8 `gap`), the program stopped (SIGSTOP), the release
    // `gap` after the press (the X server's delay), made after the stop,
    // and the program let go (SIGCONT) `hold` after it was stopped: the
    // player's button was down for `gap`, and the program reads the release
    // `hold` later than the press. A press not surely read in time, or a stop
    // that came too late, is let go a second after it was read (no tap by
    // any clock) and the tap tried again, 20 times at most. False, the
    // program let go, with why in *error, when no try held, or when its
    // threads did not all show as stopped within k_frames.
    bool heldTap(int x, int y, double gap, double hold, std::string* error);
    // A left click on a window that draws only when something changes (a
    // message box), so has no frames to wait for: the pointer, the press and
    // the release go together.
    void clickStill(int x, int y);
    // A click at a point given as fractions of the window's size.
    void clickAt(float fx, float fy);
    // A key pressed and released as a click is (an X key symbol's name,
    // e.g. "Escape"), the window given the keyboard's focus first.
    void key(const char* name);
    // Key presses (true) and releases (false) of one key in one request batch,
    // the window given the keyboard's focus first: {false, true} is a release
    // and a press again within a millisecond, as a key tool or a remote
    // desktop sends a quick second press. With `propertyBetween`, a property
    // of the window changes between each two, as the program's own change
    // for a press it took lands there on a loaded machine.
    void keys(const char* name, std::initializer_list<bool> presses, bool propertyBetween = false);
    // Asks the window to close, as a window manager's close button does.
    void close();
    // Destroys the window from this client, as another program may.
    void destroyWindow();
    // Asks the window manager to iconify the window (as its minimise button does).
    void iconify();
    // Unmaps the window from this client, as another program may, and maps it
    // again (a window manager takes the map as a request to restore it).
    void hide();
    void show();
    // Whether the server shows the window now (mapped, its parents too).
    bool viewable() const;
    // Viewable windows titled `title` (the program's, or any other's).
    size_t windowsTitled(const char* title) const;
    // The processes of this run still alive: the program and whatever it
    // started, known by the run's mark in their environment.
    std::vector<pid_t> processesOfRun() const;
    // Processor time the program has used so far, in seconds.
    double cpuSeconds() const;
    // Frames the program presented into its window over about `seconds`
    // (the first updates of the window's top row of pixels).
    int countFrames(double seconds);
    // Whether the program presented `count` frames into its window within
    // `seconds`.
    bool waitForFrames(int count, double seconds) const;
    void signal(int number);

    std::string output() const;
    // What the X server shows of the program, for a failure's message: the
    // program running or its end, each window titled as the program's
    // (mapped or not, where) with the frames it presented in a second, which
    // window has the keyboard's focus, and the window manager's process and
    // check window.
    std::string windowReport();
    // Each key press and release sent: where the keyboard's focus was and
    // whether the event reached the program's window, as the X server
    // delivered it to the test's own copy of the window's key events.
    const std::string& keyReport() const { return m_keyReport; }
    // Output holding `text` after where the last wait's match ended; a match
    // moves that point past it.
    bool waitForOutput(const std::string& text, double seconds);
    // Output holding `text` anywhere, before that point too: a line whose
    // place among the others is not fixed (the store's thread logs beside
    // the game's flow). That point stays where it is.
    bool waitForLogged(const std::string& text, double seconds);
    bool running();
    // The exit status, or -1 (killed by a signal: -1 - signal number).
    bool waitForExit(double seconds, int* status);
    pid_t pid() const { return m_pid; }

private:
    // Moves the pointer to a window pixel.
    void movePointer(int x, int y);
    // Moves the pointer to a window pixel and waits until the program has read it.
    void pointAt(int x, int y);
    // Frames presented within `seconds`, or as soon as `enough` (0: none) have
    // been; -1 without the DAMAGE extension.
    int frames(double seconds, int enough) const;

    const XServer& m_server;
    std::vector<std::string> m_arguments;
    const char* m_program;
    const char* m_title;
    int m_number; // the test's runs counted from 1, for its steps
    std::string m_directory;
    std::string m_dataDirectory; // empty: m_directory
    std::string m_workingDirectory; // empty: the test's
    std::vector<std::pair<std::string, std::string>> m_environment;
    pid_t m_pid = -1;
    unsigned long m_window = 0;
    int m_status = 0;
    bool m_exited = false;
    size_t m_seen = 0;
    std::string m_keyReport;
};

// Text as the message box draws it, light on dark in the X font set SDL's
// box takes in the environment's locale, glyph for glyph: where a text is
// drawn in a picture of the box.
class BoxText {
public:
    static constexpr Rgb k_ink{209, 207, 205};

    explicit BoxText(Display* display);
    ~BoxText();
    BoxText(const BoxText&) = delete;
    BoxText& operator=(const BoxText&) = delete;

    // Whether the font set could be made.
    bool ready() const { return m_fonts != nullptr; }
    // The width and height of the text's cells.
    std::pair<int, int> size(const std::string& text) const;
    // The top left corners of the text's whole cells (the blank between
    // glyphs included) wherever the picture shows it, from the top row down.
    std::vector<std::pair<int, int>> find(const Image& picture, const std::string& text) const;

private:
    struct Cells;
    Cells draw(const std::string& text) const;

    Display* m_display;
    _XOC* m_fonts = nullptr;
};

// A process's arguments, the program's name first; empty once it has ended.
std::vector<std::string> commandLine(pid_t pid);
// Whether a process of the run was given `message` whole for its box.
bool boxGiven(const GameRun& game, const std::string& message);

// A copy of the game in `folder` (made anew) with its depot and, as an
// install has it, its box program beside it (unless told); the depot's font
// blob damaged when asked (the first byte of level 1's first font asset
// flipped). The copy's path.
std::string copyOfGame(const std::string& folder, bool damaged, bool withBox = true);

// A folder of `length` characters in `base` (removed first; `base` itself
// made), made of names of at most 200 characters. `base` is shorter than
// `length` by two at least.
std::string deepFolder(const std::string& base, size_t length);

// The file's bytes, as many as could be read: a process's file in /proc
// fails its read once the process has gone, which a stream would throw for.
std::string readWhatThereIs(const std::string& path);
// A fresh directory under the tests' data folder; empty when none was made.
std::string freshDirectory(const char* stem);
void sleepSeconds(double seconds);
double nowSeconds();

// A test's steps (a program started, a line it logged, a click, its end),
// each printed as it comes with the seconds since beginSteps, which the
// fixture calls as each test begins: a test its time limit cuts short shows
// where it stood. Nothing is printed before beginSteps (the benchmarks'
// runs say nothing).
void beginSteps();
void logStep(const std::string& what);

// Seconds for two frames to be presented on a loaded machine, where a
// software-rendered frame can take seconds.
constexpr double k_frames = 60.0;

// Seconds a program started here has for an orderly end before its watchdog
// ends it as hung (4 s unless told). A loaded machine can take longer than
// the usual 4 s, and a forced end fails the test; a hang still shows as the
// forced end's line well within the minute a test waits for an end.
constexpr int k_watchdogSeconds = 30;

template <typename Accept> bool GameRun::waitForImage(double seconds, Accept accept, Image* image) {
    const double end = nowSeconds() + seconds;
    do {
        *image = grab();
        if (image->width > 0 && accept(*image)) {
            return true;
        }
        sleepSeconds(0.1);
    } while (nowSeconds() < end);
    return false;
}

} // namespace windowtest
