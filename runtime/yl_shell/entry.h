// The engine's entry record with the defaults that complete it, the bundle of
// opened engine services an application hands around, and the generic loop
// for platforms without an application shell.
#pragma once

#include <cstdint>

#include "yl_runtime/yl_allocator.h"
#include "yl_runtime/yl_runtime.h"

namespace yorla {

class AssetCache;
class AudioDevice;
class Display;
class GameProject;
class GraphicsPlumbing;
class InputDispatcher;
class Manifest;
class ResourceCache;
class WorldSwapper;

// The four application callbacks, all called on the main thread: entry once
// before any user interface (it must start the runtime), init at the first
// display refresh, frame at every refresh (false asks to quit), shut once at
// termination (its result is the exit status of the generic loop).
struct YorlaEntry {
    const char* appName;
    YlRuntimeConfig* config; // null: entry_defaultConfig
    int (*entry)(YlRuntimeConfig* config);
    void (*init)();
    int (*shut)();
    bool (*frame)();
};

// Opened engine services; what the creator does not fill stays null.
struct EngineParts {
    const char* title;
    uint64_t buildNumber;
    const char* buildDate;
    Manifest* manifest;
    ResourceCache* resourceCache;
    Display* display;
    GraphicsPlumbing* graphics;
    InputDispatcher* inputDispatcher;
    ResourceCache* appResourceCache;
    WorldSwapper* worldSwapper;
    YlAllocator* allocator;
    void* reserved; // always null
    AudioDevice* audioDevice;
    AssetCache* assetCache;
    void* entryData; // opaque to the engine
    GameProject* gameProject;
};

static_assert(sizeof(EngineParts) == 16 * sizeof(void*));

// The program's one entry record; every program defines it.
extern YorlaEntry entry_instance;

// Set by the entry callback when the program draws through the null device
// only; the shell then brings up no graphics layer. False at start.
extern bool entry_nullGraphics;

extern const char* const entry_defaultAppName; // "Yorla Engine"
// The runtime's own crash-handler defaults.
extern YlCrashHandlerConfig entry_defaultCrashHandlerConfig;
// Named "Yorla Engine", no arguments, entry_defaultCrashHandlerConfig, the rest null.
extern YlRuntimeConfig entry_defaultConfig;

// Null callbacks get the defaults below, a null config entry_defaultConfig; a
// config without crash-handler options or application name gets the default
// ones. The record's own appName is not copied into the config.
void entry_setDefaults(YorlaEntry& entry);
// Gives the runtime's readers of the program's path (the depot beside it,
// the crash report's name) the path the system gives (ylFile_exePath), or why
// it gives none (ylFile_exePathError); a path the program set itself stands.
// Before the entry callback, by entry_defaultMain and the shell's description.
void entry_setProgramPath();

// Starts the runtime; returns 0.
int entry_defaultEntry(YlRuntimeConfig* config);
// Does nothing.
void entry_defaultInit();
// Returns 0.
int entry_defaultShut();
// Returns true: runs until something else ends the program.
bool entry_defaultFrame();

// Completes entry_instance, stores the arguments in its config, runs entry and
// init, frame until it returns false, then shut, and shuts the runtime down.
// Returns shut's result.
int entry_defaultMain(int argc, const char* const* argv);

} // namespace yorla
