// The game's settings: ten categories, each one plain record whose fields are
// its keys in record order. For each category a live record (s_...), a
// program-wide constant reference to it (g_...) through which the game reads
// it, and the compiled-in defaults (k_default...). Texts point into s_interner
// or at literals and are never null.
#pragma once

#include <cstdint>

#include "yl_core/yl_math_types.h"

namespace pimoandgrak {

// Holds the settings as plain records that other code reaches in two ways: by field name, or by
// category number and byte offset through the key table. The enumerators are therefore array
// indices, and also bit positions in the mask of settings_toString, so they must stay dense and in
// table order. Writes go to the s_ records and are seen through the constant g_ references. The
// product record stands apart, with no category number, and its identifier is checked while
// compiling.
enum SettingsCategoryIndex : int32_t {
    SettingsCategory_Assets = 0,
    SettingsCategory_Audio = 1,
    SettingsCategory_Development = 2,
    SettingsCategory_Game = 3,
    SettingsCategory_Graphics = 4,
    SettingsCategory_Input = 5,
    SettingsCategory_Profiler = 6,
    SettingsCategory_Renderer = 7,
    SettingsCategory_Steam = 8,
    SettingsCategory_Test = 9,
};

constexpr int k_settingsCategoryCount = 10;
// The sum of the record fields in category order: 2 + 6 + 21 + 5 + 22 + 1 + 2 + 12 + 2 + 5. A
// field added as a key changes this count and the offsets of the categories after it.
constexpr int k_settingsKeyCount = 78;

struct AssetsSettings {
    const char* spec;
    bool blobOnly;
};

struct AudioSettings {
    const char* backEnd;
    float effectsVolume;
    float globalVolume;
    float musicVolume;
    float volumePower;
    bool enabled;

    // Static, so it is called without a record; g_audioSettings is a constant reference and cannot
    // be assigned through.
    static void setEffectsVolume(float value);
    static void setGlobalVolume(float value);
    static void setMusicVolume(float value);
    static void setVolumePower(float value);
};

struct DevelopmentSettings {
    const char* startLevel;
    const char* userFilePath;
    // Unsigned keys are compared, printed and visited as int32_t, so values up to 2147483647 print
    // as themselves.
    uint32_t debugHeapSize;
    uint32_t levelHeapSize;
    int32_t unlockLevels;
    bool attach;
    bool debugHeap;
    bool enabled;
    bool floatExceptions;
    bool headless;
    bool log;
    bool mouseTouch;
    bool resetProgress;
    bool retail;
    bool showInfo;
    bool simulateAssert;
    bool simulateBufferOverflow;
    bool simulateCrash;
    bool simulateError;
    bool simulateInvalidParameter;
    bool valgrind;

    static void setShowInfo(bool value);
};

struct GameSettings {
    const char* language;
    float zoomFactor;
    bool checkRequirements;
    bool console;
    bool mobile;

    static void setCheckRequirements(bool value);
};

struct GraphicsSettings {
    // AudioSettings has a backEnd too. In a file the section tells them apart, on the command line
    // the prefix does, as in --graphics-backEnd.
    const char* backEnd;
    const char* openGLVersion;
    int32_t width;
    int32_t height;
    int32_t windowWidth;
    int32_t windowHeight;
    int32_t windowX;
    int32_t windowY;
    int32_t adapterIndex;
    float brightness;
    int32_t depthBits;
    int32_t displayFrequency;
    int32_t multisamples;
    int32_t stencilBits;
    bool debug;
    bool fullscreen;
    bool highDPI;
    bool inject;
    bool profile;
    bool validate;
    bool vsync;
    bool windowMaximized;
};

struct InputSettings {
    bool hardwareCursor;
};

struct ProfilerSettings {
    const char* outputFile;
    bool enabled;
};

struct RendererSettings {
    float bloomResolution;
    float bloomSize;
    float bloomSmoothness;
    float bloomThreshold;
    // The only vector among the keys. A change to one component writes all three: with z set to
    // 0.5 the line reads fontOutlineColor = 0.235294, 0.372549, 0.5.
    yorla::Vector3 fontOutlineColor;
    float fontOutlineWidth;
    float gamma;
    int32_t maxFrameRate;
    float postEffectAlpha;
    bool bloomEnabled;
    bool mipmapsEnabled;
    bool postEffectEnabled;

    static void setBloomResolution(float value);
    static void setBloomSmoothness(float value);
    static void setBloomThreshold(float value);
    static void setGamma(float value);
    static void setPostEffectAlpha(float value);
    static void setBloomEnabled(bool value);
    static void setPostEffectEnabled(bool value);
};

struct SteamSettings {
    bool enabled;
    bool useCloud;
};

struct TestSettings {
    int32_t testLevels;
    float testSecondsPerLevel;
    int32_t testStart;
    bool test;
    bool testRandomLevels;
};

// Compiled-in facts of the product, read-only: not among the keys (no option,
// no help line). The application identifier names the save file.
struct ProductSettings {
    const char* applicationIdentifier;
    const char* storePageUrl;
    const char* socialPage1Url;
    const char* socialPage2Url;
    uint8_t savegameMask; // of the 36-byte save record
};

// The initialisers below go by position, so moving a field means moving its value here too. Texts
// with no default are empty rather than null, because they are compared and printed without a null
// check.
constexpr AssetsSettings k_defaultAssetsSettings{"", false};
constexpr AudioSettings k_defaultAudioSettings{"OpenAL", 100.0f, 100.0f, 100.0f, 1.6f, true};
// After two texts and three numbers come eight false flags, attach to resetProgress; the two true
// ones are retail and showInfo.
constexpr DevelopmentSettings k_defaultDevelopmentSettings{
    "cutscenes/logo.xml", ".", 16384, 128, 0,
    false, false, false, false, false, false, false, false, true, true,
    false, false, false, false, false, false};
constexpr GameSettings k_defaultGameSettings{"", 1.0f, true, false, false};
// Seven zeros run from width to adapterIndex, then brightness is 100 and multisamples 1. The true
// flags are fullscreen, inject and vsync.
constexpr GraphicsSettings k_defaultGraphicsSettings{
    "", "", 0, 0, 0, 0, 0, 0, 0, 100.0f, 0, 0, 1, 0,
    false, true, false, true, false, false, true, false};
constexpr InputSettings k_defaultInputSettings{true};
constexpr ProfilerSettings k_defaultProfilerSettings{"profile.txt", false};
constexpr RendererSettings k_defaultRendererSettings{
    0.5f, 0.005f, 0.8f, 0.4f, {0.235294f, 0.372549f, 0.254902f}, 3.5f, 1.3f, 300, 0.6f, true, true, true};
constexpr SteamSettings k_defaultSteamSettings{true, true};
constexpr TestSettings k_defaultTestSettings{0, 20.0f, 0, false, false};
constexpr ProductSettings k_defaultProductSettings{
    "org.tumbleroot.game", "https://tumbleroot.example/store", "https://tumbleroot.example/social/1",
    "https://tumbleroot.example/social/2", 0x5A};

// The identifier becomes a file name: one plain path component.
constexpr bool settings_isPlainFileName(const char* text) {
    // Refusing a leading dot also rules out the directory names "." and "..".
    if (!text || text[0] == 0 || text[0] == '.') {
        return false;
    }
    for (const char* p = text; *p; ++p) {
        // Reading p[1] stays inside the text, since p[0] is not the terminator here. Single dots
        // pass, as in org.tumbleroot.game, while a..b is refused.
        if (*p == '/' || (p[0] == '.' && p[1] == '.')) {
            return false;
        }
    }
    return true;
}
// Stops the build on a bad identifier; this needs both the function and the default record to be
// constexpr.
static_assert(settings_isPlainFileName(k_defaultProductSettings.applicationIdentifier),
              "the application identifier must be one plain file-name component");

extern AssetsSettings s_assetsSettings;
extern AudioSettings s_audioSettings;
extern DevelopmentSettings s_developmentSettings;
extern GameSettings s_gameSettings;
extern GraphicsSettings s_graphicsSettings;
extern InputSettings s_inputSettings;
extern ProfilerSettings s_profilerSettings;
extern RendererSettings s_rendererSettings;
extern SteamSettings s_steamSettings;
extern TestSettings s_testSettings;
extern const ProductSettings s_productSettings;

// Constant only for those who read through it: the record behind it can change between two reads,
// so a value that must stay the same has to be copied.
extern const AssetsSettings& g_assetsSettings;
extern const AudioSettings& g_audioSettings;
extern const DevelopmentSettings& g_developmentSettings;
extern const GameSettings& g_gameSettings;
extern const GraphicsSettings& g_graphicsSettings;
extern const InputSettings& g_inputSettings;
extern const ProfilerSettings& g_profilerSettings;
extern const RendererSettings& g_rendererSettings;
extern const SteamSettings& g_steamSettings;
extern const TestSettings& g_testSettings;
extern const ProductSettings& g_productSettings;

} // namespace pimoandgrak
