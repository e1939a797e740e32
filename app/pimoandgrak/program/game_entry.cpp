// The entry callbacks, the entry object and the start-up helpers.
#include "pimoandgrak/program/game_entry.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "debugui/debug_ui.h"
#include "pimoandgrak/components/component_project.h"
#include "pimoandgrak/program/game_app.h"
#include "pimoandgrak/program/settings.h"
#include "world/game_project.h"
#include "world/world_file.h"
#include "yl_audio/audiodevice.h"
#include "yl_audio/nullaudio.h"
#include "yl_core/allocator_adaptors.h"
#include "yl_assets/blobdepot.h"
#include "yl_core/byte_stream.h"
#include "yl_core/thread_wrappers.h"
#include "yl_core/s11n_binary.h"
#include "yl_core/string_interner.h"
#include "yl_graphics/display.h"
#include "yl_graphics/display_caps.h"
#include "yl_graphics/window_flags.h"
#include "yl_runtime/yl_crash.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_filesystem.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_parse.h"
#include "yl_runtime/yl_stacktrace.h"
#include "yl_runtime/yl_time.h"
#include "yl_shell/display_factory.h"
#include "yl_shell/platform.h"
#include "yl_shell/program_entry.h"
#include "yl_shell/remote_storage.h"

// The OpenAL module's registration of its back ends.
void yorla_openal_init();

namespace pimoandgrak {

PimoAndGrakEntry* s_entry = nullptr;
PimoandgrakApp* s_app = nullptr;
yorla::EngineParts s_engineParts{};

namespace {

constexpr const char* k_title = "Tumbleroot";
constexpr int k_buildNumber = 1;
constexpr const char* k_buildDate = "Apr 19 2023";
constexpr int64_t k_firstFrameTicks = 16666;
constexpr uint32_t k_commandLineBuffer = 1024;
constexpr size_t k_commandLineArgument = 1020;
constexpr const char* k_cutMark = " [cut: %zu more bytes]";
constexpr uint32_t k_maxFatalFrames = 64;
constexpr uintptr_t k_stackMarker = uintptr_t(0xdeaddeaddeaddeadull);

yorla::AudioDevice s_audioDevice;
yorla::GameProject* s_gameProject = nullptr;

// The audio device is opened on a thread of its own from the end of the entry
// on, beside the window's and the graphics' bring-up (which need nothing of
// it), and taken by the application's start. OpenAL's own start is a good
// part of the game's.
struct AudioOpening : yorla::Runnable {
    void run() override { device = openAudioDevice(); }
    yorla::AudioDevice* device = nullptr;
};
AudioOpening s_audioOpening;
yorla::Thread* s_audioThread = nullptr;
constexpr uint64_t k_audioThreadStack = 1048576;

void startAudioOpening() {
    if (s_audioThread || strcasecmp(g_audioSettings.backEnd ? g_audioSettings.backEnd : "", "Null") == 0) {
        return;
    }
    s_audioThread = new yorla::Thread();
    s_audioThread->create("Audio opening", k_audioThreadStack);
    s_audioThread->start(s_audioOpening);
}

// The opened device: the thread's, once it has ended, or opened here.
yorla::AudioDevice* finishAudioOpening() {
    if (!s_audioThread) {
        return openAudioDevice();
    }
    s_audioThread->join();
    delete s_audioThread;
    s_audioThread = nullptr;
    return s_audioOpening.device;
}

// Holds the settings' texts from the entry to the shut; rewound at the shut so
// that a later start in the same process has the whole store again.
yorla::BufferedAllocator<4096, yorla::LinearAllocator> s_settingsAllocator;

alignas(16) uint8_t s_frameHeap[1048576];
yorla::LinearAllocator s_frameAllocator(s_frameHeap, sizeof(s_frameHeap));

void writeCommandLine(const char* text, size_t length) {
    ylLog_writeRetail(0, YL_LOG_INFO, __FILE__, __LINE__, text, text + length);
}

void sleepMillis(int64_t millis) {
    timespec duration{time_t(millis / 1000), long((millis % 1000) * 1000000)};
    while (nanosleep(&duration, &duration) != 0) {
    }
}

FrameSleep s_frameSleep = sleepMillis;
// Until the first frame after init has run: its "previous frame" is only the
// time base's made-up interval, so the limiter has nothing to measure.
bool s_firstFrame = true;
// When the last frame should have ended: the next one's budget is spent from there.
int64_t s_frameDeadline = 0;

yorla::AssetCacheDesc assetCacheDesc(YlAllocator* allocator) {
    return yorla::AssetCacheDesc{allocator, g_assetsSettings.spec, g_developmentSettings.enabled,
                                 g_assetsSettings.blobOnly};
}

void releaseBlock(PimoAndGrakEntry& entry) {
    if (entry.block && entry.blockAllocator) {
        ylAllocator_free(entry.blockAllocator, entry.block);
    }
    entry.block = nullptr;
}

const char* gpuVendorName(yorla::GPUVendor vendor) {
    static const char* const names[] = {"Unknown", "ARM", "AMD", "Intel", "Mesa", "Microsoft", "Nvidia", "SIS",
                                        "WebKit"};
    uint32_t index = uint32_t(int(vendor));
    return index < sizeof(names) / sizeof(names[0]) ? names[index] : "<Invalid GPUVendor>";
}

} // namespace

void logCommandLine(int argc, const char* const* argv) {
    if (argc < 1) {
        return;
    }
    char buffer[k_commandLineBuffer];
    size_t length = strlen("Command line:");
    memcpy(buffer, "Command line:", length);
    for (int i = 0; i < argc; ++i) {
        const size_t whole = strlen(argv[i]);
        size_t argument = whole < k_commandLineArgument ? whole : k_commandLineArgument;
        if (length > 0 && length + 1 + argument >= k_commandLineArgument + 1) {
            writeCommandLine(buffer, length);
            length = 0;
        }
        if (length > 0) {
            buffer[length++] = ' ';
        }
        if (argument == whole) {
            memcpy(buffer + length, argv[i], argument);
            length += argument;
            continue;
        }
        // Longer than an entry (which it has to itself): as much as leaves
        // room for the mark, whole characters.
        char mark[48];
        argument = k_commandLineArgument - size_t(snprintf(mark, sizeof(mark), k_cutMark, whole));
        while (argument > 0 && (uint8_t(argv[i][argument]) & 0xC0) == 0x80) {
            --argument;
        }
        memcpy(buffer, argv[i], argument);
        length = argument + size_t(snprintf(buffer + argument, sizeof(buffer) - argument, k_cutMark, whole - argument));
    }
    writeCommandLine(buffer, length);
}

int64_t frameLimiter_sleepMillis(int64_t ticksPerSecond, int32_t maxFrameRate, int64_t now, int64_t* deadline,
                                 uint32_t numerator, uint32_t denominator) {
    if (maxFrameRate <= 0) {
        *deadline = now;
        return 0;
    }
    const int64_t end = *deadline + ticksPerSecond / maxFrameRate;
    const int64_t remaining = end - now;
    if (remaining <= 0) {
        // A late frame starts the next budget now rather than letting a burst
        // of frames catch up.
        *deadline = now;
        return 0;
    }
    *deadline = end;
    int64_t nanos = remaining / denominator * numerator + remaining % denominator * numerator / denominator;
    int64_t millis = nanos / 1000000;
    return millis < 1 ? 1 : millis;
}

uint32_t fatalError_selectFrames(void* const* frames, uint32_t captured, uint32_t* first) {
    *first = 0;
    uint32_t n = captured > 0 ? captured - 1 : 0;
    if (n < 4) {
        return 0;
    }
    // The three innermost frames are the reporting functions.
    *first = 3;
    uint32_t count = 0;
    while (3 + count < n && uintptr_t(frames[3 + count]) != k_stackMarker) {
        ++count;
    }
    return count;
}

void logFatalError(const char* message, const char* file, int line) {
    ylErr_printAssert(nullptr, file, line, "%s", message);
    void* frames[k_maxFatalFrames];
    uint32_t captured = ylStacktrace_capture(frames, k_maxFatalFrames, 0, nullptr);
    uint32_t first = 0;
    uint32_t count = fatalError_selectFrames(frames, captured, &first);
    ylStacktrace_log(YlLogLevel(2), frames + first, count, count);
}

namespace {

// The manifest's entry whose canonical path is `path` (an asset's id need
// not be its path's hash); null when none is.
const yorla::ManifestEntry* listedAt(const yorla::Manifest* manifest, const char* path) {
    if (!manifest) {
        return nullptr;
    }
    for (const yorla::ManifestEntry& entry : manifest->entries) {
        if (strcmp(entry.path, path) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

// A file in the depot's folder: the folder's path at its most on Linux (its
// NUL included) and the file's name in it.
constexpr size_t k_pathRoom = 4096 + 64;

// The packed depot's blob file that holds the asset `id`; "" when the asset
// is not listed there.
void blobFileOf(uint64_t id, char (&out)[k_pathRoom]) {
    out[0] = 0;
    const yorla::AssetCache* cache = s_entry ? &s_entry->assetCache : nullptr;
    if (!cache || !cache->manifest || !cache->compressedBlobDepot || cache->depot != cache->compressedBlobDepot) {
        return;
    }
    const yorla::BlobDepot& depot = cache->compressedBlobDepot->blob;
    for (const yorla::BlobSlice& slice : depot.slices) {
        if (slice.id == id) {
            snprintf(out, sizeof(out), "%s/%s", depot.path, yorla::BlobDepot::generateBlobPath(slice.blobId).text);
            return;
        }
    }
}

} // namespace

void dataError_compose(const char* message, const char* scope, char* out, size_t size) {
    if (!scope) {
        snprintf(out, size, "Damaged game data: %s", message);
        return;
    }
    const yorla::ManifestEntry* entry = listedAt(s_entry ? s_entry->assetCache.manifest : nullptr, scope);
    if (!entry) {
        snprintf(out, size, "Damaged game data in %s: %s", scope, message); // a file of the depot
        return;
    }
    char file[k_pathRoom];
    blobFileOf(entry->id, file);
    if (file[0] && !strstr(message, file)) {
        snprintf(out, size, "Damaged game data in %s, asset %s: %s", file, scope, message);
    } else {
        snprintf(out, size, "Damaged game data, asset %s: %s", scope, message);
    }
}

int fatalErrorHandler(const char* message, const char* file, int32_t line) {
    // Damaged input names the file (and the asset) being read, and what the
    // system would not give is told as it is; any other stop is the
    // program's own fault, in a file scope or not.
    if (ylErr_isDataError() || ylErr_isEnvironmentError()) {
        // Static room: memory may be short, and only the thread holding the
        // fatal lock gets here. It holds the message whole with a blob file
        // and an asset's path before it, and the box is given it whole. The
        // log line holds YL_LOG_MESSAGE_MAX bytes of it; a longer text is cut
        // with the log's mark, in a block of the heap where one can be had.
        // Showing the box takes the heap too (the alert's record, the
        // shell's list of boxes).
        static char text[YL_LOG_MESSAGE_MAX + 1 + k_pathRoom + 512];
        if (ylErr_isDataError()) {
            dataError_compose(message, ylDbg_fileScope(), text, sizeof(text));
        } else {
            snprintf(text, sizeof(text), "%s", message); // the surroundings', told as they are
        }
        ylLog_write(0, YL_LOG_ERROR, text);
        if (!ylErr_isHeadless()) {
            yorla::platform_implShowError(text, true);
        }
        // Nothing more runs: other threads may be using what exit would tear down.
        fflush(nullptr);
        _exit(1);
    }
    logFatalError(message, file, line);
    abort();
}

const char* graphicsBackEndName(const char* setting) {
    return setting && setting[0] ? setting : "metal";
}

yorla::GraphicsPlumbingType graphicsBackEndType(const char* name) {
    yorla::GraphicsPlumbingType type = yorla::GraphicsPlumbingType::Metal;
    if (!yorla::display_parseGraphicsPlumbingName(name, &type)) {
        type = yorla::GraphicsPlumbingType::Metal;
    }
    return type;
}

int pimoAndGrak_entry(YlRuntimeConfig* config) {
    ylRuntime_init(config);
    ylErr_setFatalHandler(fatalErrorHandler);
    yorla::s_interner.setAllocator(s_settingsAllocator.allocator());
    ylParse_commandLine(parseArgument, s_settingsAllocator.allocator(), config->argc, config->argv);

    yorla::StorageConfig storage;
    storage.applicationName = k_title;
    storage.applicationIdentifier = g_productSettings.applicationIdentifier;
    storage.allocator = ylMemory_defaultAllocator();
    storage.useCloud = g_steamSettings.enabled;
    storage.unusedFlag0 = false;
    storage.unusedFlag1 = true;
    yorla::remoteStorage_init(storage);

    s_entry = new PimoAndGrakEntry(ylMemory_defaultAllocator());
    s_entry->loadSettings(config->argc, config->argv);
    startAudioOpening();
    return 0;
}

void PimoAndGrakEntry::loadSettings(int argc, const char* const* argv) {
    logCommandLine(argc, argv);
    settings_warnCommandLine(argc, argv);

    // This platform's overrides of the defaults; the command line beats them.
    s_assetsSettings.spec = "applea9";
    s_gameSettings.zoomFactor = 1.5f;
    s_gameSettings.mobile = true;
    s_developmentSettings.enabled = false;
    s_developmentSettings.mouseTouch = true;
    s_graphicsSettings.debug = false;
    s_graphicsSettings.fullscreen = true;
    s_graphicsSettings.profile = false;
    s_graphicsSettings.validate = false;
    ylParse_commandLine(parseArgument, nullptr, argc, argv);

    yorla::PlatformSettings platform{};
    platform.language = g_gameSettings.language;
    platform.floatingPointTraps = 0;
    platform.debug = g_developmentSettings.enabled;
    platform.headless = g_testSettings.test || g_developmentSettings.headless;
    yorla::platform_applySettings(platform);
    requestShellWindow(argc, argv);

    graphicsBackEnd = graphicsBackEndName(g_graphicsSettings.backEnd);
    yorla::entry_nullGraphics = graphicsBackEndType(graphicsBackEnd) == yorla::GraphicsPlumbingType::Null;
}

void PimoAndGrakEntry::initDepot() {
    assetCache.open(assetCacheDesc(allocator));
    // The depot logs a manifest it cannot read and opens without it; the game
    // cannot start without its level script.
    if (!assetCache.manifest || assetCache.manifest->entries.count() == 0) {
        char path[k_pathRoom] = "assets.manifest";
        if (assetCache.depot == assetCache.compressedBlobDepot) {
            snprintf(path, sizeof(path), "%s/%s", assetCache.compressedBlobDepot->blob.path, yorla::k_manifestFilename);
        }
        YlFileInfo info{};
        bool empty = ylFile_readInfo(path, &info) == YL_FILE_OK && info.size == 0;
        ylErr_callDataErrorHandler("%s %s", path, empty ? "is empty" : "lists no assets that can be read");
    }
}

PimoandgrakApp* PimoAndGrakEntry::createApp() {
    audioDevice = finishAudioOpening();
    yorla::Display* display = yorla::display_createDisplay(graphicsBackEndType(graphicsBackEnd));

    yorla::EngineParts parts{};
    parts.title = k_title;
    parts.buildNumber = k_buildNumber;
    parts.buildDate = k_buildDate;
    parts.manifest = assetCache.manifest;
    parts.resourceCache = assetCache.resourceCache;
    parts.display = display;
    parts.graphics = display->device;
    parts.allocator = ylMemory_defaultAllocator();
    parts.audioDevice = audioDevice;
    parts.assetCache = &assetCache;
    parts.entryData = &block;

    void* memory = ylAllocator_alloc(allocator, sizeof(PimoandgrakApp), 16);
    if (!memory) {
        return nullptr;
    }
    return new (memory) PimoandgrakApp(parts);
}

void PimoAndGrakEntry::shutdownApp(PimoandgrakApp* app, yorla::CloudSaveClosing* closing) {
    if (app) {
        app->shutdown(closing);
        app->~PimoandgrakApp();
        ylAllocator_freeSize(allocator, app, sizeof(PimoandgrakApp));
    }
    assetCache.shut();
    releaseBlock(*this);
    closeAudioDevice(s_audioDevice);
}

void pimoAndGrak_init() {
    s_entry->initDepot();
    s_app = s_entry->createApp();
    if (!s_app) {
        return;
    }
    s_app->initialize(*s_entry);
    s_firstFrame = true;
    int64_t elapsed = ylTime_clocks();
    s_app->previousFrameTime = elapsed > k_firstFrameTicks ? elapsed - k_firstFrameTicks : elapsed;
    s_app->totalTime = 0;
}

bool pimoAndGrak_frame() {
    if (!s_app || s_app->quit) {
        return false;
    }
    int64_t now = ylTime_clocks();
    int64_t delta = now - s_app->previousFrameTime;
    s_app->previousFrameTime = now;
    s_app->totalTime += delta;
    s_app->doFrame(s_app->totalTime);
    s_app->processAppEvents();
    const int64_t end = ylTime_clocks();
    int64_t millis = 0;
    if (s_firstFrame) {
        s_frameDeadline = end;
    } else {
        millis = frameLimiter_sleepMillis(ylTime_clockFrequency(), g_rendererSettings.maxFrameRate, end,
                                          &s_frameDeadline);
    }
    s_firstFrame = false;
    if (millis > 0) {
        s_frameSleep(millis);
    }
    return true;
}

void frameLimiter_setSleep(FrameSleep sleep) {
    s_frameSleep = sleep ? sleep : sleepMillis;
}

int pimoAndGrak_shut() {
    if (s_audioThread) {
        // Started by an entry whose start never came.
        closeAudioDevice(*finishAudioOpening());
    }
    // What became of the progress is the log's last line, after everything
    // the end takes down says its own.
    yorla::CloudSaveClosing closing;
    if (s_entry) {
        if (s_app) {
            s_entry->shutdownApp(s_app, &closing);
            s_app = nullptr;
        }
        if (s_entry->assetCache.resourceCache) {
            s_entry->assetCache.shut();
        }
        releaseBlock(*s_entry);
        delete s_entry;
        s_entry = nullptr;
    }
    yorla::s_interner.dispose();
    // The settings' texts went with the interner.
    restoreDefaultSettings();
    s_settingsAllocator.backing().impl.reset();
    yorla::remoteStorage_shut();
    // The window and the boxes are gone by the line on the progress.
    ylSokol_closeScreen();
    closing.say();
    ylLog_destroyLoggers();
    return 0;
}

void initDebugUI(const yorla::EngineParts& parts) {
    s_engineParts = parts;
    YlAllocator* allocator = parts.allocator ? parts.allocator : ylMemory_defaultAllocator();
    void* memory = ylAllocator_alloc(allocator, sizeof(yorla::GameProject), alignof(yorla::GameProject));
    if (!memory) {
        ylMemory_outOfMemory(sizeof(yorla::GameProject));
    }
    s_gameProject = new (memory) yorla::GameProject();
    yorla::StringSource source(reinterpret_cast<const char*>(k_gameProjectData),
                               reinterpret_cast<const char*>(k_gameProjectData) + k_gameProjectDataSize);
    yorla::BinaryS11nToken token;
    yorla::worldLoader_loadGameProject(source, token, *s_gameProject);
    s_engineParts.gameProject = s_gameProject;
    // ImGui draws only the development runs' info overlay.
    yorla::debugUI_init(s_engineParts, g_developmentSettings.enabled);
}

void shutDebugUI() {
    yorla::debugUI_shut();
    if (s_gameProject) {
        YlAllocator* allocator = s_engineParts.allocator ? s_engineParts.allocator : ylMemory_defaultAllocator();
        s_gameProject->~GameProject();
        ylAllocator_freeSize(allocator, s_gameProject, sizeof(yorla::GameProject));
        s_gameProject = nullptr;
        s_engineParts.gameProject = nullptr;
    }
}

// Nothing of the game is shown in the debug UI.
void showDebugUI(AppFlowStateMachine&, SavegamePOD&, yorla::CloudSave&, yorla::EventQueue&) {}

void setupWindowFlags(yorla::WindowFlags& flags, const yorla::Display& display) {
    const GraphicsSettings& g = g_graphicsSettings;
    yorla::display_setupWindowFlags(&flags, display.plumbingType);
    flags.title = k_title;
    flags.state = g.fullscreen ? yorla::WindowState(1) : g.windowMaximized ? yorla::WindowState(3)
                                                                           : yorla::WindowState(0);
    flags.highDPI = g.highDPI;
    flags.validate = g.validate;
    flags.debug = g.debug;
    flags.debugSetting = g.debug;
    flags.profile = g.profile;
    if (display.plumbingType == yorla::GraphicsPlumbingType(3) || display.plumbingType == yorla::GraphicsPlumbingType(4)) {
        flags.direct3D.adapter = g.adapterIndex;
    }
}

void requestShellWindow(int argc, const char* const* argv) {
    const GraphicsSettings& g = g_graphicsSettings;
    yorla::EntryWindowRequest& request = yorla::entry_windowRequest;
    request.fullscreen = g.fullscreen;
    if (!g.fullscreen && g.windowWidth > 0 && g.windowHeight > 0) {
        request.width = g.windowWidth;
        request.height = g.windowHeight;
    } else if (g.width > 0 && g.height > 0) {
        request.width = g.width;
        request.height = g.height;
    } else if (!g.fullscreen) {
        request.width = 1280;
        request.height = 720;
    }
    // Full screen takes the screen's size: none of these is used there.
    const char* const windowOptions[] = {"windowWidth", "windowHeight", "windowX",
                                         "windowY",     "width",        "height"};
    constexpr int k_windowOptions = int(sizeof(windowOptions) / sizeof(windowOptions[0]));
    const char* given[k_windowOptions];
    for (int i = 0; i < k_windowOptions; ++i) {
        given[i] = settings_takenArgument(argc, argv, windowOptions[i]);
    }
    request.placeX = !g.fullscreen && given[2];
    request.placeY = !g.fullscreen && given[3];
    request.x = g.windowX;
    request.y = g.windowY;
    for (int i = 0; i < k_windowOptions; ++i) {
        if (given[i] && g.fullscreen) {
            settings_warnArgument(given[i], "the game is full screen (--fullscreen=0 gives a window)");
        }
    }
    // A window size takes both, of either pair.
    if (!g.fullscreen) {
        for (int pair = 0; pair < k_windowOptions; pair += 4) {
            const char* width = given[pair];
            const char* height = given[pair + 1];
            if ((width != nullptr) != (height != nullptr)) {
                char why[48];
                snprintf(why, sizeof(why), "--%s is not given", windowOptions[width ? pair + 1 : pair]);
                settings_warnArgument(width ? width : height, why);
            }
        }
    }
}

void initDisplay(yorla::Display& display) {
    const GraphicsSettings& g = g_graphicsSettings;
    // The shell made its window before the display exists, from the entry's
    // request: a window of that size is what the display opens over.
    const yorla::EntryWindowRequest& asked = yorla::entry_windowRequest;
    const yorla::EntryWindowMade& made = yorla::entry_windowMade;
    int width = 0;
    int height = 0;
    if (made.known) {
        // The mode is the window the shell made: full screen takes the
        // screen whatever size was asked for.
        width = made.width;
        height = made.height;
        logWindowFit(asked, made);
    } else {
        yorla::DisplayResolution request{g.width, g.height, asked.width, asked.height, 16, 9, g.fullscreen};
        yorla::display_getDefaultResolution(&width, &height, request, display);
    }
    yorla::DisplayMode mode(width, height, yorla::DisplayPixelFormat(33), g.fullscreen, -1, 0, 0);
    yorla::WindowFlags flags;
    setupWindowFlags(flags, display);
    display.createWindow(mode, flags);
    display.createGraphics();
}

void logWindowFit(const yorla::EntryWindowRequest& asked, const yorla::EntryWindowMade& made) {
    if (!made.known || made.fullscreen) {
        return;
    }
    const GraphicsSettings& g = g_graphicsSettings;
    char options[96];
    bool given = true;
    if (g.windowWidth > 0 && g.windowHeight > 0) {
        snprintf(options, sizeof(options), "--windowWidth=%d --windowHeight=%d", g.windowWidth, g.windowHeight);
    } else if (g.width > 0 && g.height > 0) {
        snprintf(options, sizeof(options), "--width=%d --height=%d", g.width, g.height);
    } else {
        given = false;
    }
    char why[128];
    if (made.width != asked.width || made.height != asked.height) {
        // A size the screen holds may still not fit it with the frame around it.
        const bool larger = asked.width > made.areaWidth || asked.height > made.areaHeight;
        snprintf(why, sizeof(why),
                 larger ? "larger than the screen's free %dx%d; the window is %dx%d"
                        : "with its frame it does not fit the screen's free %dx%d; the window is %dx%d",
                 made.areaWidth, made.areaHeight, made.width, made.height);
        if (given) {
            settings_warnArgument(options, why);
        } else {
            // Nobody asked for the default size: fitting it is no fault of the command line's.
            ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "The window's default %dx%d: %s", asked.width,
                              asked.height, why);
        }
    }
    const bool movedX = asked.placeX && made.x != asked.x;
    const bool movedY = asked.placeY && made.y != asked.y;
    if (movedX || movedY) {
        if (movedX && movedY) {
            snprintf(options, sizeof(options), "--windowX=%d --windowY=%d", asked.x, asked.y);
        } else {
            snprintf(options, sizeof(options), movedX ? "--windowX=%d" : "--windowY=%d", movedX ? asked.x : asked.y);
        }
        snprintf(why, sizeof(why), "the window would reach past the screen's free %dx%d; it is at %d,%d",
                 made.areaWidth, made.areaHeight, made.x, made.y);
        settings_warnArgument(options, why);
    }
}

void logGPURequirements(const yorla::Display& display) {
    yorla::GPUVendor vendor = display.caps().gpuVendor;
    if (vendor != yorla::GPUVendor::AMD && vendor != yorla::GPUVendor::Nvidia) {
        ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "%s GPU detected, disabling bloom effect",
                          gpuVendorName(vendor));
    }
}

yorla::AudioDevice* openAudioDevice() {
    // OpenAL starts its library to list its devices: only when another back
    // end than "Null" is asked for.
    static bool openALRegistered = false;
    static bool nullRegistered = false;
    if (!openALRegistered && strcasecmp(g_audioSettings.backEnd ? g_audioSettings.backEnd : "", "Null") != 0) {
        openALRegistered = true;
        yorla_openal_init();
    }
    if (!nullRegistered) {
        nullRegistered = true;
        const char* names[yorla::AudioDevice::k_maxBackEnds];
        // The registry logs "Registering audio back end 'Null'" itself.
        if (yorla::AudioDevice::queryBackEnds(names) < yorla::AudioDevice::k_maxBackEnds) {
            yorla::AudioDevice::registerAudioPlumbing("Null", yorla::createNullAudioPlumbing);
        }
    }
    if (!s_audioDevice.tryOpen(g_audioSettings.backEnd)) {
        yorla::platform_showWarning("Failed to open audio device, audio will be disabled.");
        // The device has logged the back end's own reason.
        if (!s_audioDevice.tryOpen("Null")) {
            ylErr_callFatalHandler(__FILE__, __LINE__, "Failed to open audio device");
        }
    }
    return &s_audioDevice;
}

void closeAudioDevice(yorla::AudioDevice& device) {
    device.close();
}

YlAllocator* frameAllocator() {
    return s_frameAllocator.allocator();
}

void resetFrameAllocator() {
    s_frameAllocator.impl.top = s_frameAllocator.impl.heapStart;
    s_frameAllocator.impl.newestBlock = s_frameAllocator.impl.heapStart;
}

} // namespace pimoandgrak
