// The engine shell: the engine's program entry over the application shell. It
// opens the engine's display (full screen, or headless) through the display
// factory, prints the input events the engine's dispatcher hands on, clears the
// back buffer every frame in a colour that follows the pointer, shows the debug
// UI's main menu bar (the engine menu and the windows it opens), its info
// overlay and its "Yorla Engine" window over it, and quits on Escape. ImGui's
// errors (unbalanced windows, pushes or popups) are logged as "ImGui error: ...".
// The program is an App: its ticks run on the "Game" thread (--threaded=0 runs
// them between frames), and it brings up the offline online service, printing
// its one authentication event as "auth: ...".
//
//   engine_shell [--headless] [--frames=N] [--backend=NAME] [--language=X] [--cloud=0|1] [--threaded=0|1]
//
// --frames=N ends the run after N frames and prints the last clear colour, the
// centre pixel of the drawable it was cleared into and a pixel inside the debug
// UI's window with the window's colour; --backend picks the
// graphics back end by name ("metal" by default, "null" for none); --language
// selects the game language. --cloud also counts the program's launches in the
// remote storage (the user data directory, or with 1 the cloud key-value store
// when the device has a cloud identity): it prints "launch N" once the stored
// count is loaded, saves N and ends the run once it is saved.
#include <algorithm>
#include <cstdarg>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include <imgui.h>
#include <imgui_internal.h>

#include "debugui/debug_menus.h"
#include "debugui/debug_ui.h"
#include "debugui/imgui_context.h"
#include "input/input_dispatcher.h"
#include "input/shell_event_queue.h"
#include "metal/mtl.h"
#include "yl_core/yl_math_types.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_metal/metalbackend.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_str.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_parse.h"
#include "yl_runtime/yl_runtime.h"
#include "yl_shell/app.h"
#include "yl_shell/cloud_save.h"
#include "yl_shell/display_factory.h"
#include "yl_shell/engine.h"
#include "yl_shell/entry.h"
#include "yl_shell/online.h"
#include "yl_shell/platform.h"
#include "yl_shell/program_entry.h"
#include "yl_shell/remote_storage.h"
#include "yl_shell/sokol_display.h"

namespace {

using namespace yorla;

constexpr char k_applicationName[] = "engine_shell";
constexpr char k_launchesKey[] = "yorla.engineshell.launches";
constexpr uint32_t k_keyEscape = 27;
// A launch count that is never saved gives up after this long.
constexpr auto k_saveTimeLimit = std::chrono::seconds(60);
// The debug UI's window: its place, size and background (opaque, so that a
// pixel inside it shows the colour as the debug UI draws it), clear of the
// centre pixel the display test reads.
// Below the main menu bar.
constexpr float k_windowX = 8;
constexpr float k_windowY = 28;
constexpr float k_windowWidth = 240;
constexpr float k_windowHeight = 140;
constexpr uint8_t k_windowColour[4] = {128, 64, 200, 255};
// Below the title and the four lines of text.
constexpr int k_windowProbeX = 20;
constexpr int k_windowProbeY = 162;

struct Options {
    bool headless = false;
    int32_t frames = 0; // 0: until a quit request
    const char* language = nullptr;
    const char* backEnd = "metal";
    bool countLaunches = false;
    bool cloud = false;
    bool threaded = true;
};

int handleArgument(void* user, const char* name, const char* value) {
    Options* options = static_cast<Options*>(user);
    ylParse_boolOption(&options->headless, "headless", name, value);
    ylParse_intOption(&options->frames, "frames", name, value);
    ylParse_boolOption(&options->threaded, "threaded", name, value);
    if (strcmp(name, "language") == 0 && value) {
        options->language = value;
    }
    if (strcmp(name, "backend") == 0 && value) {
        options->backEnd = value;
    }
    if (strcmp(name, "cloud") == 0) {
        options->countLaunches = true;
        ylParse_boolOption(&options->cloud, "cloud", name, value);
    }
    return 0;
}

// The count travels as 8 little-endian bytes.
class LaunchCounter : public CloudSaveCallback {
public:
    void resetProgress() override { launches = 0; }
    void saveToStorage(void* buffer, uint64_t size) override { memcpy(buffer, &launches, size); }
    void loadFromStorage(const RemoteFile& file) override {
        // A first start finds nothing ("Invalid savegame"), and the count starts at 0.
        if (file.error == 0) {
            memcpy(&launches, file.data, sizeof(launches));
        }
        ++launches;
    }

    uint64_t launches = 0;
};

struct Launches {
    CloudSave save;
    LaunchCounter counter;
    bool printed = false;
    bool saved = false;
    std::chrono::steady_clock::time_point deadline;
};

// Set by Escape; the next input step quits.
bool s_quitRequested = false;

// Prints what the dispatcher hands on, keeps the pointer for the clear colour
// and quits on Escape.
class EventPrinter : public InputHandler {
public:
    bool onInput(const InputEvent& event, const InputDispatcher&) override {
        printf("input: type %d, device 0x%02x", int(event.type), unsigned(event.device.value));
        switch (event.type) {
            case InputEventType::KeyDown:
            case InputEventType::KeyUp:
                printf(", key %u", unsigned(event.key.key));
                break;
            case InputEventType::MouseButtonDown:
            case InputEventType::MouseButtonUp:
            case InputEventType::MouseMove:
            case InputEventType::MouseScroll:
                printf(", at %d,%d", event.mouse.x, event.mouse.y);
                pointTo(float(event.mouse.x), float(event.mouse.y));
                break;
            case InputEventType::TouchBegan:
            case InputEventType::TouchMoved:
            case InputEventType::TouchEnded:
            case InputEventType::TouchCancelled:
                printf(", %u touches", unsigned(event.touch.count));
                if (event.touch.count > 0) {
                    pointTo(event.touch.points[0].x, event.touch.points[0].y);
                }
                break;
            case InputEventType::WindowResize:
                printf(", %dx%d points, %dx%d pixels", event.resize.width, event.resize.height,
                       event.resize.pixelWidth, event.resize.pixelHeight);
                break;
            default:
                break;
        }
        printf("\n");
        fflush(stdout);
        lastEvent = int(event.type);
        if (event.type == InputEventType::KeyDown && uint32_t(event.key.key) == k_keyEscape) {
            s_quitRequested = true;
        }
        return true;
    }

    // The pointer as a fraction of the framebuffer; the centre until it moves.
    float x = 0.5f;
    float y = 0.5f;
    int lastEvent = -1; // its type; -1 before the first

private:
    void pointTo(float px, float py) {
        x = std::clamp(px / float(ylShell_width()), 0.0f, 1.0f);
        y = std::clamp(py / float(ylShell_height()), 0.0f, 1.0f);
    }
};

// The program's steps; the base ticks do nothing.
class EngineShellApp : public App {
public:
    AppState create() override;
    AppState handleInput() override;
    AppState frame() override;
    AppState quit() override;
};

EngineShellApp s_app;

struct Program {
    Options options;
    bool engineOpened = false; // by engine_open, for engine_shut
    int32_t frames = 0;
    Launches* launches = nullptr;
    Display* display = nullptr;
    GraphicsPlumbing* graphics = nullptr;
    InputPlumbing* input = nullptr;
    InputDispatcher* dispatcher = nullptr;
    EventPrinter printer;
};

Program s_program;

// The launch count moves on; false once it is saved (or never will be).
bool countLaunch(Launches& launches) {
    remoteStorage_pumpEvents();
    launches.save.update(*remoteStorage_instance(), launches.counter);
    if (launches.save.state == SavegameState::Loaded && !launches.printed) {
        printf("launch %llu\n", static_cast<unsigned long long>(launches.counter.launches));
        fflush(stdout);
        launches.printed = true;
        launches.save.saveRequested = true;
    }
    if (launches.save.state == SavegameState::Saved) {
        launches.saved = true;
    }
    if (launches.saved && launches.save.state == SavegameState::Loaded) {
        return false;
    }
    if (std::chrono::steady_clock::now() > launches.deadline) {
        fprintf(stderr, "engine_shell: the launch count was not saved\n");
        return false;
    }
    return true;
}

// In whole 8-bit steps, so that the drawable holds exactly this colour.
float unorm8(float value) {
    return std::round(value * 255.0f) / 255.0f;
}

void readPixel(mtl::Texture& texture, int x, int y, uint8_t rgba[4]) {
    uint8_t bgra[4] = {};
    texture.getBytes(bgra, 4, 4, mtl::Region::make2D(x, y, 1, 1), 0, 0);
    const bool swapped = texture.pixelFormat() == mtl::PixelFormat::BGRA8Unorm;
    rgba[0] = swapped ? bgra[2] : bgra[0];
    rgba[1] = bgra[1];
    rgba[2] = swapped ? bgra[0] : bgra[2];
    rgba[3] = bgra[3];
}

// The centre pixel of the drawable the back end presents this frame and one
// inside the debug UI's window, read back once the frame is committed; false
// without a drawable.
bool framePixels(MetalBackEnd& backEnd, uint8_t centre[4], uint8_t window[4],
                 const std::function<void()>& commit) {
    if (!backEnd.drawable) {
        commit();
        return false;
    }
    mtl::Ref<mtl::Texture> texture = backEnd.drawable->texture();
    commit();
    readPixel(*texture, texture->width() / 2, texture->height() / 2, centre);
    readPixel(*texture, k_windowProbeX, k_windowProbeY, window);
    return true;
}

void logImGuiError(void*, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    ylStr_formatVarArgs(text, sizeof(text), format, args);
    va_end(args);
    ylLog_formatTrace(0, YL_LOG_ERROR, __FILE__, __LINE__, "ImGui error: %s", text);
}

// The debug UI: the main menu bar, the info overlay and its window (the frame
// rate, the last event's type, the CPU and the GPU). Only over
// a window: ImGui learns its size from the window's resize events, and a
// display without one (the null display) sends none.
void drawDebugUI() {
    DisplayWindow* window = s_program.display->window;
    if (!window) {
        return;
    }
    imgui_frame(window);
    if (ImGui::BeginMainMenuBar()) {
        debugUI_yorlaMenu(debugUI_engineParts);
        ImGui::EndMainMenuBar();
    }
    debugUI_infoOverlay(nullptr);
    ImGui::SetNextWindowPos(ImVec2(k_windowX, k_windowY));
    ImGui::SetNextWindowSize(ImVec2(k_windowWidth, k_windowHeight));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(k_windowColour[0], k_windowColour[1], k_windowColour[2],
                                                      k_windowColour[3]));
    ImGui::Begin("Yorla Engine", nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse);
    ImGui::Text("%.1f frames a second", double(ImGui::GetIO().Framerate));
    if (s_program.printer.lastEvent < 0) {
        ImGui::TextUnformatted("no event yet");
    } else {
        ImGui::Text("last event: type %d", s_program.printer.lastEvent);
    }
    debugUI_budgetOverlay(*s_program.graphics);
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::ErrorCheckEndFrameRecover(logImGuiError);
    imgui_render(window);
}

// The back buffer cleared in the pointer's colour, committed and presented.
void drawFrame(bool last) {
    Display& display = *s_program.display;
    GraphicsPlumbing& graphics = *s_program.graphics;
    const Color4 colour{unorm8(s_program.printer.x), unorm8(s_program.printer.y), unorm8(0.8f), 1.0f};
    Graphics_clearBackBuffer(graphics, display.width(), display.height(), colour);
    drawDebugUI();
    auto commit = [&] {
        graphics.commitFrame();
        graphics.present(VSync::On);
    };
    auto* metal = dynamic_cast<MetalBackEnd*>(&graphics);
    if (!last || metal == nullptr) {
        commit();
        return;
    }
    uint8_t pixel[4];
    uint8_t inWindow[4];
    if (framePixels(*metal, pixel, inWindow, commit)) {
        printf("clear colour %d %d %d %d\ncentre pixel %d %d %d %d\n", int(std::lround(colour.r * 255)),
               int(std::lround(colour.g * 255)), int(std::lround(colour.b * 255)),
               int(std::lround(colour.a * 255)), pixel[0], pixel[1], pixel[2], pixel[3]);
        printf("window colour %d %d %d %d\nwindow pixel %d %d %d %d\n", k_windowColour[0], k_windowColour[1],
               k_windowColour[2], k_windowColour[3], inWindow[0], inWindow[1], inWindow[2], inWindow[3]);
        fflush(stdout);
    }
}

int engineEntry(YlRuntimeConfig* config) {
    ylRuntime_init(config);
    Options& options = s_program.options;
    ylParse_commandLine(handleArgument, &options, config->argc, config->argv);
    s_app.threaded = options.threaded;
    platform_applySettings(PlatformSettings{options.language, 0, false, options.headless});
    if (options.countLaunches) {
        StorageConfig storage;
        storage.applicationName = k_applicationName;
        storage.useCloud = options.cloud;
        remoteStorage_init(storage);
        s_program.launches = new Launches();
        s_program.launches->save.fileName = k_launchesKey;
        s_program.launches->save.savegameSize = sizeof(s_program.launches->counter.launches);
        s_program.launches->deadline = std::chrono::steady_clock::now() + k_saveTimeLimit;
    }
    return 0;
}

void engineInit() {
    RectangleT<float> area{};
    RectangleT<float> insets{};
    const bool hasSafeArea = shell_getScreenSafeArea(&area, &insets);
    ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "init: framebuffer %dx%d, scale %.2f, graphics %s",
                      ylShell_width(), ylShell_height(), ylShell_dpiScale(),
                      ylShell_graphicsDevice() ? "present" : "none");
    if (hasSafeArea) {
        ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "safe area %.0f,%.0f to %.0f,%.0f", area.minX,
                          area.minY, area.maxX, area.maxY);
    } else {
        ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "safe area: the whole screen");
    }
    ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "language %s",
                      YlUser_LanguageStrings[platform_getGameLanguage()]);

    // The engine's own bring-up makes the Metal display; other back ends are opened here.
    GraphicsPlumbingType type = GraphicsPlumbingType::Metal;
    display_parseGraphicsPlumbingName(s_program.options.backEnd, &type);
    if (type == GraphicsPlumbingType::Metal) {
        engine_open("Yorla Engine");
        s_program.engineOpened = true;
        s_program.display = engine_parts.display;
        s_program.graphics = engine_parts.graphics;
        s_program.dispatcher = engine_parts.inputDispatcher;
    } else {
        Display* opened = display_createFromBackEndName(s_program.options.backEnd);
        WindowFlags flags;
        display_setupWindowFlags(&flags, opened->plumbingType);
        s_program.display = opened;
        s_program.graphics = display_open(*opened, display_getBestDisplayMode(*opened), flags);
        s_program.input = input_createPlumbing();
        s_program.dispatcher = new InputDispatcher();
        s_program.dispatcher->initInput(s_program.input);
    }
    Display* display = s_program.display;
    const DisplayCaps& caps = display->caps();
    ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "display %s %dx%d, graphics type %d, formats %d/%d",
                      dynamic_cast<SokolDisplay*>(display) ? "SokolDisplay" : "NullDisplay", display->width(),
                      display->height(), int(caps.plumbingType), int(caps.backBufferColorFormat),
                      int(caps.backBufferDepthFormat));

    s_program.dispatcher->addInputHandler(&s_program.printer);

    EngineParts parts{};
    parts.title = "Yorla Engine";
    parts.buildNumber = 1;
    parts.buildDate = __DATE__;
    parts.display = display;
    parts.graphics = s_program.graphics;
    parts.inputDispatcher = s_program.dispatcher;
    parts.allocator = ylMemory_defaultAllocator();
    engine_parts.buildNumber = parts.buildNumber;
    engine_parts.buildDate = parts.buildDate;
    debugUI_init(s_program.engineOpened ? engine_parts : parts);
    // The window's place is fixed here: no settings file in the working directory.
    ImGui::GetIO().IniFilename = nullptr;
}

bool engineFrame() {
    ++s_program.frames;
    drawFrame(s_program.options.frames > 0 && s_program.frames >= s_program.options.frames);
    bool keepRunning = true;
    if (s_program.launches) {
        keepRunning = countLaunch(*s_program.launches);
        if (ylShell_isHeadless()) {
            // Headless frames come back to back: no need to spin while the storage works.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (s_program.options.frames > 0 && s_program.frames >= s_program.options.frames) {
        keepRunning = false;
    }
    return keepRunning;
}

int engineShut() {
    ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "clean-up after %d frames", s_program.frames);
    if (s_program.launches) {
        remoteStorage_shut();
        delete s_program.launches;
        s_program.launches = nullptr;
    }
    // In reverse, and the display before the shell destroys its device.
    debugUI_shut();
    s_program.dispatcher->removeInputHandler(&s_program.printer);
    if (s_program.engineOpened) {
        engine_shut();
        s_program.engineOpened = false;
    } else {
        s_program.dispatcher->shutInput();
        delete s_program.dispatcher;
        input_destroyPlumbing(s_program.input);
        s_program.input = nullptr;
        display_destroyDisplay(s_program.display);
    }
    s_program.dispatcher = nullptr;
    s_program.display = nullptr;
    s_program.graphics = nullptr;
    entry_sokolEventCallback = nullptr;
    return 0;
}

// Prints the authentication event; the offline service posts nothing else unasked.
void drainOnlineEvents() {
    MutexedEventQueue* guarded = online_eventQueue();
    guarded->lock();
    EventQueue& queue = *guarded->queue();
    while (!queue.isEmpty()) {
        AuthEvent auth{};
        if (queue.consumeEvent(&auth, sizeof(auth)) == int(OnlineEventType::Auth)) {
            printf("auth: user %llu, state %u\n", static_cast<unsigned long long>(auth.user), auth.state);
            fflush(stdout);
        }
    }
    guarded->unlock();
}

AppState EngineShellApp::create() {
    engineInit();
    online_init(OnlineSettings{});
    return AppState::Created;
}

AppState EngineShellApp::handleInput() {
    if (DisplayWindow* window = s_program.display->window) {
        window->processEvents(*shell_eventQueue());
    }
    s_program.dispatcher->processEvents(*shell_eventQueue());
    return s_quitRequested ? AppState::Quit : AppState::Running;
}

AppState EngineShellApp::frame() {
    online_frame();
    drainOnlineEvents();
    return engineFrame() ? AppState::Running : AppState::Quit;
}

AppState EngineShellApp::quit() {
    online_shut();
    engineShut();
    return AppState{0};
}

YorlaEntry shellEntry() {
    YorlaEntry entry = App::buildEntry(&s_app);
    entry.entry = engineEntry;
    // The shell may end the run on its own (a closed window): the game thread
    // stops at a quit, so the state says so before the app's shut waits for it.
    entry.shut = [] {
        s_app.state = AppState::Quit;
        return s_app.onShut();
    };
    return entry;
}

} // namespace

yorla::YorlaEntry yorla::entry_instance = shellEntry();
