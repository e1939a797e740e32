// The game's start-up in a real window: each run starts the release program
// on a fresh X server (no window manager), then polls about every
// millisecond for its window, for its first frame (the first app flow line,
// written from the first frame) and for the first frame of the logo with
// more than a hundredth of the window lit. Prints each run and the medians.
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

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    std::vector<std::string> arguments(argv + std::min(argc, 2), argv + argc);
    std::vector<double> windows, firstFrames, logos;
    for (int run = 0; run < runs; ++run) {
        XServer server;
        std::string error;
        if (!server.start(1280, 720, &error)) {
            fprintf(stderr, "window_startup: %s\n", error.c_str());
            return 1;
        }
        GameRun game(server, arguments);
        const double start = nowSeconds();
        if (!game.start(&error)) {
            fprintf(stderr, "window_startup: %s\n", error.c_str());
            return 1;
        }
        double window = -1.0, firstFrame = -1.0, logo = -1.0;
        while (nowSeconds() - start < 30.0 && (window < 0.0 || firstFrame < 0.0 || logo < 0.0) && game.running()) {
            const double now = nowSeconds() - start;
            if (window < 0.0 && game.waitForWindow(0.0)) {
                window = now;
            }
            if (firstFrame < 0.0 && game.output().find("App flow: Launched -> Loading") != std::string::npos) {
                firstFrame = now;
            }
            if (window >= 0.0 && logo < 0.0) {
                const Image image = game.grab();
                if (image.width > 0 && image.litCount() > image.pixels.size() / 100) {
                    logo = nowSeconds() - start;
                }
            }
            sleepSeconds(0.001);
        }
        if (window < 0.0 || firstFrame < 0.0 || logo < 0.0) {
            fprintf(stderr, "window_startup: run %d did not reach a lit logo frame\n%s", run, game.output().c_str());
            return 1;
        }
        printf("run %d: window %.0f ms, first frame %.0f ms, lit logo frame %.0f ms\n", run, window * 1e3,
               firstFrame * 1e3, logo * 1e3);
        windows.push_back(window);
        firstFrames.push_back(firstFrame);
        logos.push_back(logo);
        game.close();
        int status = 0;
        game.waitForExit(10.0, &status);
    }
    printf("median of %d: window %.0f ms, first frame %.0f ms, lit logo frame %.0f ms\n", runs,
           median(windows) * 1e3, median(firstFrames) * 1e3, median(logos) * 1e3);
    return 0;
}
