/*
 * Drives an App's overridable steps, either from the blocking run or from the callbacks that
 * buildEntry hands to a shell. Both paths share tickIfDue and frameIfDue, and a frame is drawn
 * only after at least one tick has been counted. When threaded, GameLoop::run does the ticking on
 * its own thread and meets the frame side only through the atomic state and tickCount. That thread
 * ends by seeing Quit, so Quit has to be set before it is joined.
 */
#include "yl_shell/app.h"

#include "input/shell_event_queue.h"
#include "yl_runtime/yl_crash.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_time.h"
#include "yl_shell/entry.h"

namespace yorla {

namespace {

App* s_entryApp = nullptr;

uint64_t now() {
    return static_cast<uint64_t>(ylTime_clocks());
}

uint64_t periodFor(int32_t rate) {
    return rate > 0 ? static_cast<uint64_t>(ylTime_clockFrequency()) / static_cast<uint64_t>(rate) : 0;
}

void gameThreadMain(void* app) {
    App::GameLoop(static_cast<App*>(app)).run();
}

} // namespace

App::~App() {
    joinGameThread();
}

// A failed exchange reloads current, so a Quit stored meanwhile by the other thread ends the loop.
// Callers must use the returned value rather than their own: a step that answers Running after a
// quit gets Quit back.
AppState App::setState(AppState next) {
    AppState current = state.load();
    while (current != AppState::Quit && !state.compare_exchange_weak(current, next)) {
    }
    return state.load();
}

void App::startClock() {
    lastFrameTime = now();
    lastTickTime = lastFrameTime;
    framePeriod = periodFor(frameRate);
    tickPeriod = periodFor(tickRate);
}

void App::startGameThread() {
    gameThread = YlThread{};
    gameThread.stackSize = k_gameThreadStackSize;
    const YlThreadParams params{k_gameThreadName, k_gameThreadPriority};
    if (!ylThread_start(&gameThread, gameThreadMain, this, &params)) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Thread start failed");
    }
}

// Does nothing when no thread was started. With a non-zero tick rate it blocks until the state is
// Quit.
void App::joinGameThread() {
    if (!gameThread.handle) {
        return;
    }
    // The join logs the system's error itself.
    if (!ylThread_join(&gameThread)) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Thread join failed");
    }
    ylThread_destroy(&gameThread);
}

bool App::tickIfDue(uint64_t time) {
    if (tickRate == 0 || threaded || time - lastTickTime < tickPeriod) {
        return false;
    }
    setState(tick(1.0f / static_cast<float>(tickRate)));
    tickCount.fetch_add(1);
    // The time the tick was due at, not after it: ticks keep their rate.
    lastTickTime = time;
    return true;
}

// Time differences are in clock ticks. A framePeriod of 0 is never greater than the elapsed time,
// so an unlimited frame rate skips the sleep. Input is read just before the frame, and if it
// leaves the state other than Running, no frame is drawn.
void App::frameIfDue(uint64_t time) {
    if (time - lastFrameTime < framePeriod) {
        ylThread_sleep(1);
        return;
    }
    if (setState(handleInput()) == AppState::Running) {
        setState(frame());
        tickCount.store(0);
    }
    lastFrameTime = time;
}

int App::run(int argc, const char* const* argv) {
    (void)argc;
    (void)argv;
    state.store(create());
    if (state.load() != AppState::Created) {
        return 1;
    }
    startClock();
    if (!threaded) {
        mainLoop();
        quit();
        return 0;
    }
    state.store(initGraphics());
    startGameThread();
    mainLoop();
    joinGameThread();
    shutGraphics();
    // A plain store, because setState would refuse to leave Quit. It must follow the join: the
    // game thread could otherwise miss Quit and keep waiting.
    state.store(quit());
    return 0;
}

AppState App::mainLoop() {
    // One frame runs before any tick. With the default steps the state is still Created here, and
    // this frame's Running is what releases the waiting game thread.
    if (setState(frame()) == AppState::Quit) {
        return AppState::Quit;
    }
    while (state.load() != AppState::Quit) {
        // One clock read per pass, a second only after a tick.
        uint64_t time = now();
        if (tickIfDue(time)) {
            time = now();
        }
        if (state.load() != AppState::Running || tickCount.load() == 0) {
            continue;
        }
        frameIfDue(time);
    }
    return state.load();
}

void App::GameLoop::run() {
    if (app->tickRate == 0) {
        return;
    }
    const float seconds = 1.0f / static_cast<float>(app->tickRate);
    for (;;) {
        AppState current = app->state.load();
        while (current != AppState::Running && current != AppState::Quit) {
            ylThread_yield();
            current = app->state.load();
        }
        if (current == AppState::Quit) {
            app->tickCount.fetch_add(1);
            return;
        }
        AppState next = app->setState(app->tick(seconds));
        app->tickCount.fetch_add(1);
        if (next == AppState::Running) {
            // The pause comes on top of the time the tick took. At a rate of 60 it is 16 ms, while
            // tick is still told 1/60 of a second.
            ylThread_sleep(static_cast<uint32_t>(1000 / app->tickRate));
        }
    }
}

YorlaEntry App::buildEntry(App* app) {
    s_entryApp = app;
    return YorlaEntry{app->name,
                      nullptr,
                      nullptr,
                      [] { s_entryApp->onInit(); },
                      [] { return s_entryApp->onShut(); },
                      [] { return s_entryApp->onFrame(); }};
}

void App::onInit() {
    YlCrashHandlerConfig crash{};
    crash.appName = name;
    ylDbg_initCrashHandler(&crash);
    shell_open(nullptr);
    state.store(create());
    if (threaded) {
        state.store(initGraphics());
        startGameThread();
    }
    // Started last, so that time spent on start-up does not count towards the first tick or frame.
    startClock();
}

int App::onShut() {
    joinGameThread();
    shell_shut();
    shutGraphics();
    state.store(quit());
    return 0;
}

bool App::onFrame() {
    if (setState(handleInput()) == AppState::Quit) {
        return false;
    }
    uint64_t time = now();
    if (tickIfDue(time)) {
        time = now();
    }
    const AppState current = state.load();
    if (current != AppState::Running) {
        return current != AppState::Quit;
    }
    if (tickCount.load() < 1) {
        return true;
    }
    frameIfDue(time);
    return state.load() != AppState::Quit;
}

} // namespace yorla
