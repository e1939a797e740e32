// The engine shell: the engine's program entry over the application shell. It
// opens a full-screen window (or runs headless), clears the drawable every
// frame through the graphics layer, prints the shell's events and quits on
// Escape.
//
//   engine_shell [--headless] [--frames=N] [--language=X] [--cloud=0|1]
//
// --frames=N ends the run after N frames; --language selects the game
// language. --cloud also counts the program's launches in the remote storage
// (the user data directory, or with 1 the cloud key-value store when the
// device has a cloud identity): it prints "launch N" once the stored count is
// loaded, saves N and ends the run once it is saved.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "metal/mtl_device.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_parse.h"
#include "yl_runtime/yl_runtime.h"
#include "yl_shell/cloud_save.h"
#include "yl_shell/entry.h"
#include "yl_shell/platform.h"
#include "yl_shell/program_entry.h"
#include "yl_shell/remote_storage.h"

namespace {

using namespace yorla;

constexpr char k_applicationName[] = "engine_shell";
constexpr char k_launchesKey[] = "yorla.engineshell.launches";
constexpr uint32_t k_keyEscape = 27;
// A launch count that is never saved gives up after this long.
constexpr auto k_saveTimeLimit = std::chrono::seconds(60);

struct Options {
    bool headless = false;
    int32_t frames = 0; // 0: until a quit request
    const char* language = nullptr;
    bool countLaunches = false;
    bool cloud = false;
};

int handleArgument(void* user, const char* name, const char* value) {
    Options* options = static_cast<Options*>(user);
    ylParse_boolOption(&options->headless, "headless", name, value);
    ylParse_intOption(&options->frames, "frames", name, value);
    if (strcmp(name, "language") == 0 && value) {
        options->language = value;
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

struct Program {
    Options options;
    int32_t frames = 0;
    Launches* launches = nullptr;
    mtl::Ref<mtl::CommandQueue> queue;
    mtl::Ref<mtl::CommandBuffer> lastCommands;
};

Program s_program;

void printEvent(const YlShellEvent* e) {
    printf("event: %s, key %u, char U+%04X, mouse %.1f,%.1f, %d touches, framebuffer %dx%d\n",
           ylShell_eventTypeName(e->type), e->keyCode, e->charCode, e->mouseX, e->mouseY, e->numTouches,
           e->framebufferWidth, e->framebufferHeight);
    fflush(stdout);
    if (e->type == YlShellEventType::keyDown && e->keyCode == k_keyEscape) {
        ylShell_requestQuit();
    }
}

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

// Until the engine's display exists: the drawable cleared to a slowly cycling colour.
void clearDrawable() {
    if (!s_program.queue) {
        return;
    }
    // One frame in flight.
    if (s_program.lastCommands) {
        s_program.lastCommands->waitUntilCompleted();
    }
    auto* pass = static_cast<mtl::RenderPassDescriptor*>(ylShell_currentRenderPassDescriptor());
    auto* drawable = static_cast<mtl::Drawable*>(ylShell_currentDrawable());
    if (pass == nullptr || drawable == nullptr) {
        return;
    }
    const double t = s_program.frames / 60.0;
    pass->colorAttachments[0].loadAction = mtl::LoadAction::Clear;
    pass->colorAttachments[0].clearColor =
        mtl::ClearColor{0.3 + 0.2 * std::sin(t), 0.3 + 0.2 * std::sin(t * 0.7 + 2.0), 0.4, 1.0};
    mtl::Ref<mtl::CommandBuffer> commands = s_program.queue->commandBuffer();
    mtl::Ref<mtl::RenderCommandEncoder> encoder = commands->renderCommandEncoderWithDescriptor(*pass);
    if (encoder) {
        encoder->endEncoding();
    }
    commands->presentDrawable(drawable);
    commands->commit();
    s_program.lastCommands = commands;
}

int engineEntry(YlRuntimeConfig* config) {
    ylRuntime_init(config);
    Options& options = s_program.options;
    ylParse_commandLine(handleArgument, &options, config->argc, config->argv);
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
    if (auto* device = static_cast<mtl::Device*>(ylShell_graphicsDevice())) {
        s_program.queue = device->newCommandQueue();
    }
    entry_sokolEventCallback = printEvent;
}

bool engineFrame() {
    clearDrawable();
    ++s_program.frames;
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
    entry_sokolEventCallback = nullptr;
    // The GPU objects go before the shell destroys the device.
    if (s_program.lastCommands) {
        s_program.lastCommands->waitUntilCompleted();
    }
    s_program.lastCommands = mtl::Ref<mtl::CommandBuffer>();
    s_program.queue = mtl::Ref<mtl::CommandQueue>();
    if (s_program.launches) {
        remoteStorage_shut();
        delete s_program.launches;
        s_program.launches = nullptr;
    }
    return 0;
}

} // namespace

yorla::YorlaEntry yorla::entry_instance{"Yorla Engine", nullptr,    engineEntry,
                                        engineInit,     engineShut, engineFrame};
