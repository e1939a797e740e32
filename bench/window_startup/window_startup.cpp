// The game's start-up in a real window: each run starts the release program
// on a fresh X server (no window manager), then polls about every
// millisecond for its window, for its first frame (the first app flow line,
// written from the first frame) and for the first frame of the logo with
// more than a hundredth of the window lit. Each run then does the same for
// the floor under it, a program that only opens an SDL window with a GL
// context and clears it. Prints each run and the medians.
//
//   window_startup [runs] [program options...]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "x_session.h"

using namespace windowtest;

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

struct Times {
    std::vector<double> windows, firstFrames, lit;
};

// One run of a program on a fresh server: false when it never got that far.
bool measure(const char* program, const char* title, const char* firstFrameLine,
             const std::vector<std::string>& arguments, Times* times, int run) {
    XServer server;
    std::string error;
    if (!server.start(1280, 720, &error)) {
        fprintf(stderr, "window_startup: %s\n", error.c_str());
        return false;
    }
    GameRun game(server, arguments, program, title);
    const double start = nowSeconds();
    if (!game.start(&error)) {
        fprintf(stderr, "window_startup: %s\n", error.c_str());
        return false;
    }
    double window = -1.0, firstFrame = -1.0, lit = -1.0;
    while (nowSeconds() - start < 30.0 && (window < 0.0 || firstFrame < 0.0 || lit < 0.0) && game.running()) {
        const double now = nowSeconds() - start;
        if (window < 0.0 && game.waitForWindow(0.0)) {
            window = now;
        }
        if (firstFrame < 0.0 && game.output().find(firstFrameLine) != std::string::npos) {
            firstFrame = now;
        }
        if (window >= 0.0 && lit < 0.0) {
            const Image image = game.grab();
            if (image.width > 0 && image.litCount() > image.pixels.size() / 100) {
                lit = nowSeconds() - start;
            }
        }
        sleepSeconds(0.001);
    }
    if (window < 0.0 || firstFrame < 0.0 || lit < 0.0) {
        fprintf(stderr, "window_startup: run %d of %s did not reach a lit frame\n%s", run, program,
                game.output().c_str());
        return false;
    }
    printf("run %d, %s: window %.0f ms, first frame %.0f ms, first lit frame %.0f ms\n", run, title,
           window * 1e3, firstFrame * 1e3, lit * 1e3);
    times->windows.push_back(window);
    times->firstFrames.push_back(firstFrame);
    times->lit.push_back(lit);
    game.close();
    int status = 0;
    game.waitForExit(10.0, &status);
    return true;
}

void report(const char* what, int runs, const Times& times) {
    printf("%s, median of %d: window %.0f ms, first frame %.0f ms, first lit frame %.0f ms\n", what, runs,
           median(times.windows) * 1e3, median(times.firstFrames) * 1e3, median(times.lit) * 1e3);
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    std::vector<std::string> arguments(argv + std::min(argc, 2), argv + argc);
    Times game, floor;
    for (int run = 0; run < runs; ++run) {
        if (!measure(TUMBLEROOT_PROGRAM, "Tumbleroot", "App flow: Launched -> Loading", arguments, &game, run) ||
            !measure(FLOOR_PROGRAM, "Window start-up floor", "First frame", {}, &floor, run)) {
            return 1;
        }
    }
    report("game (first lit frame: the logo)", runs, game);
    report("floor (SDL, a GL context, one clear)", runs, floor);
    return 0;
}
