// The engine shell. For now it counts its own launches in the remote storage:
// once the stored count is loaded it prints "launch N" and saves N, then ends.
//
//   engine_shell [--cloud=0|1] [--headless]
//
// --cloud=1 keeps the count in the cloud key-value store (when the device has a
// cloud identity), otherwise in the user data directory; --headless runs
// without a window and reports storage errors without alerts.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "shell/yl_shell.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_parse.h"
#include "yl_runtime/yl_runtime.h"
#include "yl_shell/cloud_save.h"
#include "yl_shell/remote_storage.h"

namespace {

using namespace yorla;

constexpr char k_applicationName[] = "engine_shell";
constexpr char k_launchesKey[] = "yorla.engineshell.launches";
// A run that never gets its count saved gives up after this long.
constexpr auto k_timeLimit = std::chrono::seconds(60);

struct Options {
    bool cloud = false;
    bool headless = false;
};

int handleArgument(void* user, const char* name, const char* value) {
    Options* options = static_cast<Options*>(user);
    ylParse_boolOption(&options->cloud, "cloud", name, value);
    ylParse_boolOption(&options->headless, "headless", name, value);
    return 0;
}

// The count travels as 8 little-endian bytes.
class LaunchCounter : public CloudSaveCallback {
public:
    void resetProgress() override { launches = 0; }
    void saveToStorage(void* buffer, uint64_t size) override { memcpy(buffer, &launches, size); }
    void loadFromStorage(const RemoteFile& file) override {
        // A first start finds nothing: "Invalid savegame", and the count starts at 0.
        if (file.error == 0) {
            memcpy(&launches, file.data, sizeof(launches));
        }
        ++launches;
    }

    uint64_t launches = 0;
};

struct App {
    CloudSave save;
    LaunchCounter counter;
    bool printed = false;
    bool saved = false;
    bool failed = false;
    bool headless = false;
    std::chrono::steady_clock::time_point deadline;
};

bool frame(void* userData) {
    App* app = static_cast<App*>(userData);
    remoteStorage_pumpEvents();
    app->save.update(*remoteStorage_instance(), app->counter);
    if (app->save.state == SavegameState::Loaded && !app->printed) {
        printf("launch %llu\n", static_cast<unsigned long long>(app->counter.launches));
        fflush(stdout);
        app->printed = true;
        app->save.saveRequested = true;
    }
    if (app->save.state == SavegameState::Saved) {
        app->saved = true;
    }
    if (app->saved && app->save.state == SavegameState::Loaded) {
        return false;
    }
    if (app->headless) {
        // Headless frames come back to back: no need to spin while the storage works.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (std::chrono::steady_clock::now() > app->deadline) {
        fprintf(stderr, "engine_shell: the launch count was not saved\n");
        app->failed = true;
        return false;
    }
    return true;
}

void fail(const char* message, void* userData) {
    fprintf(stderr, "engine_shell: %s\n", message);
    static_cast<App*>(userData)->failed = true;
}

} // namespace

int main(int argc, char** argv) {
    YlRuntimeConfig runtimeConfig{};
    runtimeConfig.appName = k_applicationName;
    runtimeConfig.argc = argc;
    runtimeConfig.argv = argv;
    ylRuntime_init(&runtimeConfig);
    Options options;
    ylParse_commandLine(handleArgument, &options, argc, argv);
    ylErr_setHeadless(options.headless);

    StorageConfig storageConfig;
    storageConfig.applicationName = k_applicationName;
    storageConfig.useCloud = options.cloud;
    remoteStorage_init(storageConfig);

    static App app;
    app.save.fileName = k_launchesKey;
    app.save.savegameSize = sizeof(app.counter.launches);
    app.headless = options.headless;
    app.deadline = std::chrono::steady_clock::now() + k_timeLimit;

    YlShellDesc desc{};
    desc.frame = frame;
    desc.fail = fail;
    desc.userData = &app;
    desc.windowTitle = "engine_shell";
    desc.headless.enabled = options.headless;
    bool ran = ylShell_run(&desc);

    remoteStorage_shut();
    ylRuntime_shut();
    return ran && !app.failed ? 0 : 1;
}
