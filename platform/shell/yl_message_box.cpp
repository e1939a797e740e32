// The message box program: shows one of SDL's message boxes and ends with
// the button pressed. The shell starts one for each box it shows, so that no
// box is shown from a copy of the running program nor off its main thread.
//
//   yl_message_box [--error] [--window ID] --title TEXT --message TEXT --button TEXT...
//
// --window names the X window the box belongs to: the box stays over it, and
// is centred on it where it fits on the screen that way (else on the screen).
// The text is wrapped so that the box fits its screen's width, and cut to the
// lines that fit its height (marked " [cut: N more bytes]"; a path the lines
// run out in loses its middle instead, so that the message's end stays).
// While its standard input is a pipe, the box ends when the pipe's other end
// closes: the program that started it has ended. Ended by SIGTERM, SIGINT or
// SIGHUP, or by a lost display server, it says nothing.
//
// Exit status: the index of the button pressed, 3 when the box was closed
// otherwise; k_notShown, k_displayLost, k_usage below.
#include "shell/yl_shell_box_wrap.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int k_closed = 3;
constexpr int k_notShown = 10;    // no display, no font, SDL failed
constexpr int k_displayLost = 11; // the display server went while the box was up
constexpr int k_usage = 64;
constexpr int k_maxButtons = 3;

// SDL's message box draws in this X font set, and its layout is made of
// the text's line height.
constexpr char k_boxFont[] = "-*-*-medium-r-normal--*-120-*-*-*-*-*-*";
// Room kept between the box and its screen's edges, for a window manager's frame.
constexpr int k_screenMargin = 24;
// Without the font, a width no character of it reaches, and a line's height.
constexpr int k_fallbackCharacterWidth = 14;
constexpr int k_fallbackLineHeight = 16;

struct Request {
    bool error = false;
    unsigned long window = 0;
    const char* title = nullptr;
    const char* message = nullptr;
    std::vector<const char*> buttons;
};

bool parse(int argc, char** argv, Request* request) {
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        if (std::strcmp(option, "--error") == 0) {
            request->error = true;
            continue;
        }
        if (i + 1 >= argc) {
            return false;
        }
        const char* value = argv[++i];
        if (std::strcmp(option, "--title") == 0) {
            request->title = value;
        } else if (std::strcmp(option, "--message") == 0) {
            request->message = value;
        } else if (std::strcmp(option, "--button") == 0) {
            request->buttons.push_back(value);
        } else if (std::strcmp(option, "--window") == 0) {
            char* end = nullptr;
            errno = 0;
            request->window = std::strtoul(value, &end, 0);
            if (errno != 0 || end == value || *end != 0) {
                return false;
            }
        } else {
            return false;
        }
    }
    return request->title && request->message && !request->buttons.empty() &&
           request->buttons.size() <= size_t(k_maxButtons);
}

// ---- ending with the program that started the box -------------------------

// SDL shows the box from a copy of this process: the box's end is the
// group's, which this process leads when its starter made it so.
bool s_leadsGroup = false;

[[noreturn]] void endBox(int status) {
    if (s_leadsGroup) {
        kill(0, SIGKILL);
    }
    _exit(status);
}

void onEndSignal(int) {
    endBox(k_closed);
}

void watchStarter() {
    char bytes[64];
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, bytes, sizeof(bytes));
        if (got == 0 || (got < 0 && errno != EINTR)) {
            endBox(k_closed);
        }
    }
}

void endWithStarter() {
    s_leadsGroup = getpgrp() == getpid();
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
    struct stat input {};
    if (fstat(STDIN_FILENO, &input) == 0 && S_ISFIFO(input.st_mode)) {
        std::thread(watchStarter).detach();
    }
}

// ---- the display ----------------------------------------------------------

// A lost server ends the box and its copy quietly, where Xlib would print
// and call exit() (and SDL's error handler would print).
int onDisplayLost(Display*) {
    _exit(k_displayLost);
}

int ignoreError(Display*, XErrorEvent*) {
    return 0;
}

// The box's text as SDL measures it, with the font SDL draws it in.
class Measure {
public:
    // SDL spaces every line by the tallest, which a character of another of
    // the set's fonts makes taller than a plain one (the ellipsis of a path
    // cut in its middle among them): the height of the whole text and that.
    Measure(Display* display, const std::string& text) : m_display(display) {
        char** missing = nullptr;
        int missingCount = 0;
        char* fallback = nullptr;
        m_fonts = XCreateFontSet(display, k_boxFont, &missing, &missingCount, &fallback);
        if (missing) {
            XFreeStringList(missing);
        }
        if (m_fonts) {
            m_lineHeight = extent("Ag\xE2\x80\xA6" + text).height;
        }
    }
    ~Measure() {
        if (m_fonts) {
            XFreeFontSet(m_display, m_fonts);
        }
    }
    Measure(const Measure&) = delete;
    Measure& operator=(const Measure&) = delete;

    int width(std::string_view text) const {
        if (!m_fonts) {
            return k_fallbackCharacterWidth * int(std::count_if(text.begin(), text.end(), [](char c) {
                       return (uint8_t(c) & 0xC0) != 0x80;
                   }));
        }
        return extent(text).width;
    }
    int lineHeight() const { return m_lineHeight; }

private:
    XRectangle extent(std::string_view text) const {
        XRectangle ink{};
        XRectangle logical{};
        Xutf8TextExtents(m_fonts, text.data(), int(text.size()), &ink, &logical);
        return logical;
    }

    Display* m_display;
    XFontSet m_fonts = nullptr;
    int m_lineHeight = k_fallbackLineHeight;
};

// Where SDL puts a box of a given size: centred across and a third of the
// way down, on its window (where SDL adds the window's offset within its
// parent once more) or on the first screen.
struct Placement {
    SDL_Rect screen; // the screen the box is to fit
    int centreX;     // the box's centre across
    int top;         // the box's top is top + (height - the box's height) / 3
    int height;
};

Placement onScreen() {
    SDL_Rect screen{0, 0, 0, 0};
    SDL_GetDisplayBounds(0, &screen);
    return Placement{screen, screen.x + screen.w / 2, screen.y, screen.h};
}

bool onWindow(Display* display, Window window, Placement* placement) {
    XWindowAttributes attributes{};
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    if (!XGetWindowAttributes(display, window, &attributes) ||
        !XTranslateCoordinates(display, window, attributes.root, 0, 0, &rootX, &rootY, &child)) {
        return false;
    }
    // The screen under the window's centre.
    const SDL_Point centre{rootX + attributes.width / 2, rootY + attributes.height / 2};
    placement->screen = onScreen().screen;
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(i, &bounds) == 0 && SDL_PointInRect(&centre, &bounds)) {
            placement->screen = bounds;
            break;
        }
    }
    placement->centreX = attributes.x + rootX + attributes.width / 2;
    placement->top = attributes.y + rootY;
    placement->height = attributes.height;
    return true;
}

// The widest a box may be, centred where the placement puts it.
int widestBox(const Placement& p) {
    const int left = p.centreX - p.screen.x;
    const int right = p.screen.x + p.screen.w - p.centreX;
    return 2 * (std::min(left, right) - k_screenMargin);
}

// SDL's box: a margin of a line's height (the font's and 2) around the
// text, the buttons under it, two button heights more, at least 200 x 100.
struct BoxSize {
    int width;
    int height;
};

BoxSize boxSize(const Measure& measure, const std::string& text) {
    const int lineHeight = measure.lineHeight() + 2;
    int widest = 0;
    int lines = 0;
    for (size_t at = 0; at <= text.size(); ++lines) {
        const size_t end = std::min(text.find('\n', at), text.size());
        widest = std::max(widest, measure.width(std::string_view(text).substr(at, end - at)));
        at = end + 1;
    }
    return BoxSize{std::max(200, widest + 2 * lineHeight),
                   std::max(100, (lines + 2) * lineHeight + 4 * measure.lineHeight())};
}

bool fits(const Placement& p, BoxSize size) {
    const int top = p.top + (p.height - size.height) / 3;
    return size.width <= widestBox(p) && top >= p.screen.y && top + size.height <= p.screen.y + p.screen.h;
}

// The most lines of text in a box of boxSize's layout that leaves a margin
// above and below it on its screen, where a window manager's frame goes.
int mostLines(const Measure& measure, const Placement& p) {
    const int tallest = p.screen.h - 2 * k_screenMargin;
    return (tallest - 4 * measure.lineHeight()) / (measure.lineHeight() + 2) - 2;
}

std::string wrapFor(const Measure& measure, const std::string& message, const Placement& p) {
    const int textWidth = widestBox(p) - 2 * (measure.lineHeight() + 2);
    return ylShellBox_wrapLines(message, std::max(1, textWidth), mostLines(measure, p),
                                [&](std::string_view text) { return measure.width(text); });
}

} // namespace

int main(int argc, char** argv) {
    Request request;
    if (!parse(argc, argv, &request)) {
        std::fprintf(
            stderr, "usage: %s [--error] [--window ID] --title TEXT --message TEXT --button TEXT (1 to %d)\n",
            argv[0], k_maxButtons);
        return k_usage;
    }
    endWithStarter();
    // SDL's box draws in the environment's locale, and its font follows it.
    std::setlocale(LC_ALL, "");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (request.window) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return k_notShown;
    }
    XSetIOErrorHandler(onDisplayLost);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "%s: %s\n", argv[0], SDL_GetError());
        return k_notShown;
    }
    // After SDL's start, which sets an error handler of its own: a window
    // gone (the box's) is no reason to end.
    XSetErrorHandler(ignoreError);
    XSetIOErrorHandler(onDisplayLost);

    const std::string message = request.message;
    const Measure measure(display, message);
    // Over the window where the box fits there, else on the screen.
    Placement placement{};
    SDL_Window* parent = nullptr;
    std::string text;
    if (request.window && onWindow(display, Window(request.window), &placement) &&
        widestBox(placement) >= placement.screen.w / 2) {
        text = wrapFor(measure, message, placement);
        if (fits(placement, boxSize(measure, text))) {
            // SDL takes the foreign window as it is: nothing of it is changed
            // but what every SDL window on X holds (the drop protocol's version).
            parent = SDL_CreateWindowFrom(reinterpret_cast<const void*>(request.window));
        }
    }
    if (!parent) {
        placement = onScreen();
        text = wrapFor(measure, message, placement);
    }

    const int count = int(request.buttons.size());
    std::vector<SDL_MessageBoxButtonData> buttons(request.buttons.size());
    for (int i = 0; i < count; ++i) {
        buttons[i].buttonid = i;
        buttons[i].text = request.buttons[i];
        buttons[i].flags = (i == 0 ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0) |
                           (i == count - 1 ? SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT : 0);
    }
    SDL_MessageBoxData data{};
    data.flags = (request.error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_WARNING) |
                 SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    data.window = parent;
    data.title = request.title;
    data.message = text.c_str();
    data.numbuttons = count;
    data.buttons = buttons.data();
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) {
        // A server gone ends the program here, quietly.
        XSync(display, False);
        std::fprintf(stderr, "%s: %s\n", argv[0], SDL_GetError());
        return k_notShown;
    }
    // The process's end closes the connections. SDL's own ending is left
    // out: the window it took over is the starter's to keep as it is.
    return pressed >= 0 && pressed < count ? pressed : k_closed;
}
