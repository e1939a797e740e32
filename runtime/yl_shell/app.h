// The engine's application skeleton: overridable create, graphics, input,
// tick, frame and quit steps driven by a fixed-rate tick and a rate-limited
// frame, the ticks optionally on a "Game" thread; run blocks, buildEntry
// hands the same steps to the application shell.
#pragma once

#include <atomic>
#include <cstdint>

#include "yl_runtime/yl_thread.h"
#include "yl_shell/entry.h"

namespace yorla {

// What a step returns; any other value is neither running nor quitting.
enum class AppState : uint32_t {
    Created = 1, // start-up may continue
    Running = 2,
    Quit = 5,
};

class App {
public:
    static constexpr int32_t k_gameThreadStackSize = 65536;
    static constexpr const char* k_gameThreadName = "Game";
    static constexpr int32_t k_gameThreadPriority = YorlaThreadPriority_Normal;

    // The ticks' thread body.
    class GameLoop {
    public:
        explicit GameLoop(App* app_) : app(app_) {}
        // Returns at once for a tick rate of 0; otherwise ticks while the state
        // is Running and returns once it is Quit.
        void run();

        App* app;
    };

    App() = default;
    // Waits for a started game thread.
    virtual ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    virtual AppState create() { return AppState::Created; }
    virtual AppState initGraphics() { return AppState::Created; }
    // Does nothing.
    virtual void shutGraphics() {}
    virtual AppState frame() { return AppState::Running; }
    virtual AppState handleInput() { return AppState::Running; }
    virtual AppState tick(float seconds) {
        (void)seconds;
        return AppState::Running;
    }
    virtual AppState quit() { return AppState{0}; }

    // The blocking loop for platforms without a shell: 0, or 1 when create
    // did not return Created (nothing else runs then). A failed thread start
    // or join stops the program.
    int run(int argc, const char* const* argv);
    // Frames and (not threaded) ticks until the state is Quit; returns it.
    AppState mainLoop();

    // Remembers the app program-wide: the record's callbacks drive it.
    static YorlaEntry buildEntry(App* app);
    // The shell-driven steps; onFrame is false once the state is Quit.
    void onInit();
    int onShut();
    bool onFrame();

    // A loop step's result; Quit is final, so a tick on the game thread
    // cannot undo a quit the frame just asked for.
    AppState setState(AppState next);

    const char* name = "Yorla Engine";
    int32_t frameRate = 120; // 0: no frame limit
    int32_t tickRate = 60;   // 0: no ticks
    bool threaded = true;
    std::atomic<AppState> state{AppState{0}};
    std::atomic<int32_t> tickCount{0}; // ticks since the last frame
    uint64_t lastFrameTime = 0;        // clock ticks
    uint64_t lastTickTime = 0;
    uint64_t framePeriod = 0; // clock ticks per frame; 0 for rate 0
    uint64_t tickPeriod = 0;
    YlThread gameThread{};

private:
    void startClock();
    void startGameThread();
    void joinGameThread();
    // One tick when the app is not threaded and one is due at `time`; true when it ran.
    bool tickIfDue(uint64_t time);
    // One frame once the frame period has passed at `time`; a 1 ms sleep before that.
    void frameIfDue(uint64_t time);
};

} // namespace yorla
