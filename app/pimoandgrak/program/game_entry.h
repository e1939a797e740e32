// The game's side of the engine's entry record: the four callbacks the shell
// calls, the entry object owning what is opened before the application, and
// the start-up helpers (frame limiter, command-line log, fatal report, display
// and audio bring-up). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yl_assets/assetcache/asset_cache.h"
#include "yl_graphics/display_caps.h"
#include "yl_shell/entry.h"
#include "yl_shell/program_entry.h"

namespace yorla {
class AudioDevice;
struct CloudSaveClosing;
class Display;
class EventQueue;
struct CloudSave;
struct WindowFlags;
} // namespace yorla

namespace pimoandgrak {

class PimoandgrakApp;
struct AppFlowStateMachine;
struct SavegamePOD;

class PimoAndGrakEntry {
public:
    explicit PimoAndGrakEntry(YlAllocator* allocator) : allocator(allocator) {}

    // Logs the command line, applies the platform's overrides of the
    // defaults, parses the command line again over them and hands the
    // platform its settings; picks the graphics back-end name and tells the
    // shell whether it is the null one (entry_nullGraphics).
    void loadSettings(int argc, const char* const* argv);
    // Opens the audio device and the display, fills the engine parts and
    // makes the application from them; null when its allocation fails.
    PimoandgrakApp* createApp();
    // Shuts and destroys the application, shuts the asset cache and closes
    // the audio device; the save's closing lines go to `closing` (see
    // PimoandgrakApp::shutdown).
    void shutdownApp(PimoandgrakApp* app, yorla::CloudSaveClosing* closing = nullptr);
    // Opens the asset cache as init does; a manifest that lists no assets is
    // a data error naming it.
    void initDepot();

    YlAllocator* allocator;
    yorla::AudioDevice* audioDevice = nullptr;
    void* block = nullptr; // a spare owned block; none in the game
    YlAllocator* blockAllocator = nullptr;
    const char* graphicsBackEnd = nullptr;
    yorla::AssetCache assetCache;
};

extern PimoAndGrakEntry* s_entry;
extern PimoandgrakApp* s_app;
extern yorla::EngineParts s_engineParts;

int pimoAndGrak_entry(YlRuntimeConfig* config);
void pimoAndGrak_init();
bool pimoAndGrak_frame();
int pimoAndGrak_shut();

// A data error (ylErr_callDataErrorHandler) is logged as one message naming
// the file, the asset when one is read (the thread's file scope), and what is
// wrong, shown in an alert when not headless, and ends the process with
// status 1 and no stack trace; an environment error
// (ylErr_callEnvironmentErrorHandler) likewise, its message as it is. Any
// other stop, in a file scope or not, is a fault of the program: it writes
// the fatal report and aborts.
[[noreturn]] int fatalErrorHandler(const char* message, const char* file, int32_t line);
// The data error's message: "Damaged game data" with, for a scope that is a
// listed asset, the blob file holding it (when the message does not name it
// already) and the asset's path; for any other scope, that file.
void dataError_compose(const char* message, const char* scope, char* out, size_t size);
// The assertion text and the stack below the reporting functions.
void logFatalError(const char* message, const char* file, int line);
// Of `captured` return addresses (outermost last), those worth logging: from
// the fourth on, stopping before the marker 0xdeaddeaddeaddead, with the
// outermost dropped; none when fewer than four remain. Returns the count and
// sets *first.
uint32_t fatalError_selectFrames(void* const* frames, uint32_t captured, uint32_t* first);

// "Command line:" and each argument after a blank, in entries of at most
// 1020 bytes (continuations without the prefix); an argument longer than
// that has an entry of its own, cut at a character's start to end with
// " [cut: N more bytes]". Nothing for no arguments.
void logCommandLine(int argc, const char* const* argv);

// The frame limiter's sleep for a frame that reaches it at `now`: whole
// milliseconds of what is left until *deadline + the budget (ticks per
// second / maxFrameRate), at least 1, and that end becomes *deadline; 0 when
// the rate is not above 0, or when nothing is left, and then *deadline = now.
// Each frame ends a budget after the one before should have: what a sleep
// leaves over or runs late is made up by the next, so N frames a second is N.
// Ticks become nanoseconds through numerator / denominator.
int64_t frameLimiter_sleepMillis(int64_t ticksPerSecond, int32_t maxFrameRate, int64_t now, int64_t* deadline,
                                 uint32_t numerator = 1, uint32_t denominator = 1);
// How the frame callback sleeps that long: nanosleep, or a test's own (null
// restores nanosleep). The first frame after init never sleeps: nothing ran
// before it.
using FrameSleep = void (*)(int64_t millis);
void frameLimiter_setSleep(FrameSleep sleep);

// The Graphics backEnd setting when set, else "metal".
const char* graphicsBackEndName(const char* setting);
// The back end's type; a name the factory does not know is metal.
yorla::GraphicsPlumbingType graphicsBackEndType(const char* name);

void initDebugUI(const yorla::EngineParts& parts);
void shutDebugUI();
// Does nothing in this game.
void showDebugUI(AppFlowStateMachine& flow, SavegamePOD& progress, yorla::CloudSave& cloudSave,
                 yorla::EventQueue& events);

// The shell's window from the Graphics settings: full screen as `fullscreen`
// says; its size windowWidth x windowHeight when windowed and both are set,
// else width x height when both are set, else 1280 x 720 windowed and the
// shell's default full screen; placed on the axes windowX and windowY set
// on the command line, when windowed. The window options that go unused get
// a warning line each: all of them in full screen, --width and --height
// too, and a window size without the other.
void requestShellWindow(int argc, const char* const* argv);
// Creates the window with the game's flags, then the graphics device: in
// the size the shell made its window where that is known (with the warning
// lines of logWindowFit), else in the default resolution.
void initDisplay(yorla::Display& display);
// A warning line when the shell's window is not what the game asked for: a
// window made smaller to fit its screen, one moved onto it.
void logWindowFit(const yorla::EntryWindowRequest& asked, const yorla::EntryWindowMade& made);
void setupWindowFlags(yorla::WindowFlags& flags, const yorla::Display& display);
// The Audio backEnd setting's back end; when it does not open, a warning and
// the "Null" back end; fatal when that fails too. The OpenAL back ends are
// registered (once) only when the setting names another back end than "Null".
yorla::AudioDevice* openAudioDevice();
void closeAudioDevice(yorla::AudioDevice& device);
// The "%s GPU detected, disabling bloom effect" note for GPUs other than
// AMD and Nvidia; no setting changes.
void logGPURequirements(const yorla::Display& display);

// A 1 MiB linear allocator nothing uses.
YlAllocator* frameAllocator();
void resetFrameAllocator();

} // namespace pimoandgrak
