/*
 * Keeps the program's settings as one live record per category and fills them from text through a
 * single key table. A command-line argument is matched to a key by its option; its text is then
 * checked and parsed, and only a good value is written into the live record. The warning and
 * look-up functions judge arguments by the same check but store nothing. Text values live in a
 * shared interner, so its allocator has to be set before the first text is stored. Readers see the
 * live records through const references, and the setters at the end replace records or single
 * fields without the text checks.
 */
#include "pimoandgrak/program/settings.h"

#include <array>
#include <cstddef>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cmath>

#include "pimoandgrak/program/settings_internal.h"
#include "yl_core/parse_value.h"
#include "yl_core/string_interner.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_hash.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_parse.h"
#include "yl_runtime/yl_str.h"

namespace pimoandgrak {

// The writable records, one for each category of the key table. The product settings are const and
// have neither a key nor a setter, so no command line can change them.
AssetsSettings s_assetsSettings = k_defaultAssetsSettings;
AudioSettings s_audioSettings = k_defaultAudioSettings;
DevelopmentSettings s_developmentSettings = k_defaultDevelopmentSettings;
GameSettings s_gameSettings = k_defaultGameSettings;
GraphicsSettings s_graphicsSettings = k_defaultGraphicsSettings;
InputSettings s_inputSettings = k_defaultInputSettings;
ProfilerSettings s_profilerSettings = k_defaultProfilerSettings;
RendererSettings s_rendererSettings = k_defaultRendererSettings;
SteamSettings s_steamSettings = k_defaultSteamSettings;
TestSettings s_testSettings = k_defaultTestSettings;
const ProductSettings s_productSettings = k_defaultProductSettings;

// Bound to the live objects, not to copies: a change made by setKey or a setter shows at the next
// read through these.
const AssetsSettings& g_assetsSettings = s_assetsSettings;
const AudioSettings& g_audioSettings = s_audioSettings;
const DevelopmentSettings& g_developmentSettings = s_developmentSettings;
const GameSettings& g_gameSettings = s_gameSettings;
const GraphicsSettings& g_graphicsSettings = s_graphicsSettings;
const InputSettings& g_inputSettings = s_inputSettings;
const ProfilerSettings& g_profilerSettings = s_profilerSettings;
const RendererSettings& g_rendererSettings = s_rendererSettings;
const SteamSettings& g_steamSettings = s_steamSettings;
const TestSettings& g_testSettings = s_testSettings;
const ProductSettings& g_productSettings = s_productSettings;

namespace impl_settings {

// The key's name is the spelling of the struct member, so renaming a member renames its key. The
// offset is kept in 16 bits, which limits a record to 64 KiB.
#define PG_NOTED(category, Record, field, kind, option, note) \
    SettingKey{#field, option, category, kind, uint16_t(offsetof(Record, field)), note}
#define PG_KEY(category, Record, field, kind, option) PG_NOTED(category, Record, field, kind, option, nullptr)
// The option equals the field name unless two categories share it: `enabled` and `backEnd` occur
// more than once and therefore get a prefixed option through PG_KEY. Options must differ from each
// other, since a search stops at the first match.
#define PG_PLAIN(category, Record, field, kind) PG_KEY(category, Record, field, kind, #field)

// Table order: categories in index order, keys in record order.
constexpr SettingKey k_keys[k_settingsKeyCount] = {
    PG_PLAIN(0, AssetsSettings, spec, KeyKind::Text),
    PG_PLAIN(0, AssetsSettings, blobOnly, KeyKind::Bool),

    PG_KEY(1, AudioSettings, backEnd, KeyKind::Text, "audio-backEnd"),
    PG_PLAIN(1, AudioSettings, effectsVolume, KeyKind::Float),
    PG_PLAIN(1, AudioSettings, globalVolume, KeyKind::Float),
    PG_PLAIN(1, AudioSettings, musicVolume, KeyKind::Float),
    PG_PLAIN(1, AudioSettings, volumePower, KeyKind::Float),
    PG_KEY(1, AudioSettings, enabled, KeyKind::Bool, "audio-enabled"),

    PG_PLAIN(2, DevelopmentSettings, startLevel, KeyKind::Text),
    PG_PLAIN(2, DevelopmentSettings, userFilePath, KeyKind::Text),
    PG_PLAIN(2, DevelopmentSettings, debugHeapSize, KeyKind::Unsigned),
    PG_PLAIN(2, DevelopmentSettings, levelHeapSize, KeyKind::Unsigned),
    PG_PLAIN(2, DevelopmentSettings, unlockLevels, KeyKind::Int),
    PG_PLAIN(2, DevelopmentSettings, attach, KeyKind::Bool),
    PG_PLAIN(2, DevelopmentSettings, debugHeap, KeyKind::Bool),
    PG_KEY(2, DevelopmentSettings, enabled, KeyKind::Bool, "development-enabled"),
    PG_PLAIN(2, DevelopmentSettings, floatExceptions, KeyKind::Bool),
    PG_PLAIN(2, DevelopmentSettings, headless, KeyKind::Bool),
    PG_PLAIN(2, DevelopmentSettings, log, KeyKind::Bool),
    PG_PLAIN(2, DevelopmentSettings, mouseTouch, KeyKind::Bool),
    PG_PLAIN(2, DevelopmentSettings, resetProgress, KeyKind::Bool),
    PG_PLAIN(2, DevelopmentSettings, retail, KeyKind::Bool),
    PG_PLAIN(2, DevelopmentSettings, showInfo, KeyKind::Bool),
    PG_PLAIN(2, DevelopmentSettings, simulateAssert, KeyKind::Bool),
    PG_PLAIN(2, DevelopmentSettings, simulateBufferOverflow, KeyKind::Bool),
    PG_PLAIN(2, DevelopmentSettings, simulateCrash, KeyKind::Bool),
    PG_PLAIN(2, DevelopmentSettings, simulateError, KeyKind::Bool),
    PG_PLAIN(2, DevelopmentSettings, simulateInvalidParameter, KeyKind::Bool),
    PG_PLAIN(2, DevelopmentSettings, valgrind, KeyKind::Bool),

    PG_PLAIN(3, GameSettings, language, KeyKind::Text),
    PG_PLAIN(3, GameSettings, zoomFactor, KeyKind::Float),
    PG_PLAIN(3, GameSettings, checkRequirements, KeyKind::Bool),
    PG_PLAIN(3, GameSettings, console, KeyKind::Bool),
    PG_PLAIN(3, GameSettings, mobile, KeyKind::Bool),

    PG_KEY(4, GraphicsSettings, backEnd, KeyKind::Text, "graphics-backEnd"),
    PG_PLAIN(4, GraphicsSettings, openGLVersion, KeyKind::Text),
    PG_PLAIN(4, GraphicsSettings, width, KeyKind::Int),
    PG_PLAIN(4, GraphicsSettings, height, KeyKind::Int),
    PG_PLAIN(4, GraphicsSettings, windowWidth, KeyKind::Int),
    PG_PLAIN(4, GraphicsSettings, windowHeight, KeyKind::Int),
    PG_PLAIN(4, GraphicsSettings, windowX, KeyKind::Int),
    PG_PLAIN(4, GraphicsSettings, windowY, KeyKind::Int),
    PG_PLAIN(4, GraphicsSettings, adapterIndex, KeyKind::Int),
    PG_PLAIN(4, GraphicsSettings, brightness, KeyKind::Float),
    PG_PLAIN(4, GraphicsSettings, depthBits, KeyKind::Int),
    PG_PLAIN(4, GraphicsSettings, displayFrequency, KeyKind::Int),
    PG_PLAIN(4, GraphicsSettings, multisamples, KeyKind::Int),
    PG_PLAIN(4, GraphicsSettings, stencilBits, KeyKind::Int),
    PG_PLAIN(4, GraphicsSettings, debug, KeyKind::Bool),
    PG_PLAIN(4, GraphicsSettings, fullscreen, KeyKind::Bool),
    PG_PLAIN(4, GraphicsSettings, highDPI, KeyKind::Bool),
    PG_PLAIN(4, GraphicsSettings, inject, KeyKind::Bool),
    PG_PLAIN(4, GraphicsSettings, profile, KeyKind::Bool),
    PG_PLAIN(4, GraphicsSettings, validate, KeyKind::Bool),
    PG_PLAIN(4, GraphicsSettings, vsync, KeyKind::Bool),
    PG_PLAIN(4, GraphicsSettings, windowMaximized, KeyKind::Bool),

    PG_PLAIN(5, InputSettings, hardwareCursor, KeyKind::Bool),

    PG_PLAIN(6, ProfilerSettings, outputFile, KeyKind::Text),
    PG_KEY(6, ProfilerSettings, enabled, KeyKind::Bool, "profiler-enabled"),

    PG_PLAIN(7, RendererSettings, bloomResolution, KeyKind::Float),
    PG_PLAIN(7, RendererSettings, bloomSize, KeyKind::Float),
    PG_PLAIN(7, RendererSettings, bloomSmoothness, KeyKind::Float),
    PG_PLAIN(7, RendererSettings, bloomThreshold, KeyKind::Float),
    PG_PLAIN(7, RendererSettings, fontOutlineColor, KeyKind::Vector3),
    PG_PLAIN(7, RendererSettings, fontOutlineWidth, KeyKind::Float),
    PG_PLAIN(7, RendererSettings, gamma, KeyKind::Float),
    PG_PLAIN(7, RendererSettings, maxFrameRate, KeyKind::Int),
    PG_PLAIN(7, RendererSettings, postEffectAlpha, KeyKind::Float),
    PG_PLAIN(7, RendererSettings, bloomEnabled, KeyKind::Bool),
    PG_PLAIN(7, RendererSettings, mipmapsEnabled, KeyKind::Bool),
    PG_PLAIN(7, RendererSettings, postEffectEnabled, KeyKind::Bool),

    PG_KEY(8, SteamSettings, enabled, KeyKind::Bool, "steam-enabled"),
    // Taken so that command lines naming it still run; nothing reads it.
    PG_NOTED(8, SteamSettings, useCloud, KeyKind::Bool, "useCloud",
             "no effect: cloud saves follow --steam-enabled"),

    PG_PLAIN(9, TestSettings, testLevels, KeyKind::Int),
    PG_PLAIN(9, TestSettings, testSecondsPerLevel, KeyKind::Float),
    PG_PLAIN(9, TestSettings, testStart, KeyKind::Int),
    PG_PLAIN(9, TestSettings, test, KeyKind::Bool),
    PG_PLAIN(9, TestSettings, testRandomLevels, KeyKind::Bool),
};

#undef PG_PLAIN
#undef PG_KEY
#undef PG_NOTED

namespace {

// Expands to k_keys[0].name, k_keys[1].name and so on at compile time, so the list of names cannot
// drift from the table.
template <size_t... I> constexpr auto namesOf(std::index_sequence<I...>) {
    return std::array<const char*, sizeof...(I)>{k_keys[I].name...};
}

// Hash i belongs to name i. Equal names hash alike, `enabled` of Audio and of Steam for instance,
// so a name's hash identifies a key only together with its category.
template <size_t N, size_t... I>
constexpr auto hashesOf(const std::array<const char*, N>& names, std::index_sequence<I...>) {
    return std::array<uint32_t, N>{settings_hashName(names[I])...};
}

constexpr bool offsetsMatchTable(const std::array<int, k_settingsCategoryCount>& offsets) {
    for (int c = 0; c < k_settingsCategoryCount; ++c) {
        // A category ends where the next begins, and the last one at the key count. Were the count
        // larger than the number of rows, the zero-filled rows at the end would carry category 0
        // and fail here as well.
        int end = c + 1 < k_settingsCategoryCount ? offsets[c + 1] : k_settingsKeyCount;
        for (int i = offsets[c]; i < end; ++i) {
            if (k_keys[i].category != c) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

// Indexed by the category number of the key table. The entries are untyped, so one out of order
// would have a key's offset applied to the wrong struct without any compile error.
void* const k_liveRecords[k_settingsCategoryCount] = {
    &s_assetsSettings,   &s_audioSettings,    &s_developmentSettings, &s_gameSettings,  &s_graphicsSettings,
    &s_inputSettings,    &s_profilerSettings, &s_rendererSettings,    &s_steamSettings, &s_testSettings,
};

// Same order as k_liveRecords, so one category index finds a live record and its defaults.
const void* const k_defaultRecords[k_settingsCategoryCount] = {
    &k_defaultAssetsSettings,   &k_defaultAudioSettings,    &k_defaultDevelopmentSettings,
    &k_defaultGameSettings,     &k_defaultGraphicsSettings, &k_defaultInputSettings,
    &k_defaultProfilerSettings, &k_defaultRendererSettings, &k_defaultSteamSettings,
    &k_defaultTestSettings,
};

namespace {

// The hash of the last text refused per key: the game reads its command line
// twice, and a refusal is reported once.
uint64_t s_refusedTexts[k_settingsKeyCount];

// A text the store cannot hold leaves the setting as it was, never null.
bool storeText(const SettingKey& key, const char** field, const char* value) {
    if (!value) {
        return false;
    }
    // The text already in place takes no room in the store, so repeating it succeeds even when the
    // store is full. The comparison needs a field that is not null.
    if (strcmp(*field, value) == 0) {
        return true;
    }
    const size_t length = strlen(value);
    const char* stored = yorla::s_interner.tryIntern(value, length);
    if (!stored) {
        const uint64_t hash = ylHash_murmur64(value, length, 0) | 1; // 0 stands for none
        // The index comes from the key's address, so `key` must be an element of k_keys itself; a
        // copy would give a meaningless index.
        uint64_t& refused = s_refusedTexts[&key - k_keys];
        // Only the last refused text is remembered per key: the same text twice is logged once,
        // while A, B, A is logged three times.
        if (refused != hash) {
            refused = hash;
            ylLog_formatTrace(0, YL_LOG_ERROR, __FILE__, __LINE__, "Setting '%s' does not fit the settings store",
                              key.option);
        }
        return false;
    }
    *field = stored;
    return true;
}

} // namespace

namespace {

// A finite number at the start of the text (what follows it is not read).
bool readNumber(const char* text, double* number, const char** rest) {
    const char* end = ylParse_double(text, number);
    // `rest` is set on success only; `number` may have been written even when this fails, so
    // callers use it only after true.
    if (!end || !std::isfinite(*number)) {
        return false;
    }
    *rest = end;
    return true;
}

// The soak test waits this long on every level, and plays this many levels:
// a negative or endless wait never moves on, a negative count never ends. A
// frame rate below 0 is no rate (0 is no limit).
bool needsNonNegative(const SettingKey& key) {
    // Matched by field name, so rows of the table can move freely, but renaming one of these
    // fields without changing the string here drops its check silently.
    return strcmp(key.name, "testSecondsPerLevel") == 0 || strcmp(key.name, "testLevels") == 0 ||
           strcmp(key.name, "maxFrameRate") == 0;
}

// A window has a size: 0 in the record only stands for none given.
bool needsPositive(const SettingKey& key) {
    return strcmp(key.name, "windowWidth") == 0 || strcmp(key.name, "windowHeight") == 0;
}

bool isUTF8(const char* text) {
    uint32_t state = YL_UTF8_ACCEPT;
    uint32_t codePoint = 0;
    for (const char* p = text; *p && state != YL_UTF8_REJECT; ++p) {
        // The cast matters where char is signed: a byte such as 0xC3 would otherwise reach the
        // decoder as a negative number.
        ylUTF8_decode(&state, &codePoint, uint8_t(*p));
    }
    // A text that ends inside a multi-byte sequence, such as a lone 0xC3, leaves the decoder in
    // neither the accept nor the reject state and is refused here.
    return state == YL_UTF8_ACCEPT;
}

} // namespace

// Null means the value is good; otherwise the reason comes back as a string literal that nobody
// frees. On success `out` holds the parsed value in the member of the key's kind, except for Text,
// which leaves it alone. After a problem `out` must not be used, since a vector may be half
// filled.
const char* keyValueProblem(const SettingKey& key, const char* value, KeyValue* out) {
    if (!value) {
        if (key.kind == KeyKind::Bool) {
            // A flag named without a value is switched on: --headless means the same as
            // --headless=true.
            out->flag = true;
            return nullptr;
        }
        return "it needs a value (--name=value)";
    }
    switch (key.kind) {
    case KeyKind::Text:
        // Written back into the settings file, a line break would cut the
        // value and make the rest of the file unreadable; the file reads a
        // value only up to a comment mark, and from after the blanks, '='
        // and ':' that follow the key.
        if (strpbrk(value, "\n\v\f\r;#")) {
            return "the value holds a line break or a comment mark (; #)";
        }
        // strchr also finds the terminating zero, so without the test of value[0] an empty text
        // would be refused as starting with a blank.
        if (value[0] && strchr(" \t=:", value[0])) {
            return "the value starts with a blank, '=' or ':'";
        }
        return isUTF8(value) ? nullptr : "the value is not valid UTF-8";
    case KeyKind::Bool:
        return ylParse_bool(value, &out->flag) ? nullptr : "the value is not true/false, yes/no, on/off or 1/0";
    case KeyKind::Float: {
        double number = 0;
        const char* rest = nullptr;
        if (!readNumber(value, &number, &rest)) {
            return "the value is not a finite number";
        }
        if (needsNonNegative(key) && number < 0) {
            return "the value is negative";
        }
        // Stored as a float: past its range the setting would be infinite.
        if (!std::isfinite(float(number))) {
            // 1e39, for example, is finite as a double but not as a float.
            return "the value is out of range";
        }
        out->number = float(number);
        return nullptr;
    }
    case KeyKind::Int:
    // Both kinds are read as an int, so an Unsigned setting given as text reaches 2147483647 at
    // most.
    case KeyKind::Unsigned: {
        int number = 0;
        if (!yorla::parseValue(value, &number)) {
            return "the value is not a whole number";
        }
        if (needsNonNegative(key) && number < 0) {
            return "the value is negative";
        }
        if (needsPositive(key) && number <= 0) {
            return "the value is not above 0";
        }
        out->integer = number;
        return nullptr;
    }
    case KeyKind::Vector3: {
        const char* at = value;
        // Indexes y and z from the address of x, which needs the vector's three floats to lie next
        // to each other in that order.
        float* components = &out->vector.x;
        for (int i = 0; i < 3; ++i) {
            double number = 0;
            // `at` is both start and result, so each round goes on where the last number ended.
            if (!readNumber(at, &number, &at)) {
                return "the value is not three finite numbers";
            }
            if (!std::isfinite(float(number))) {
                return "the value is out of range";
            }
            components[i] = float(number);
            // The settings file holds the three separated by ", ": a comma
            // may follow each of the first two.
            if (i < 2) {
                // Blanks before the comma are skipped and the comma itself is optional: "1,0.5,0"
                // and "1 0.5 0" give the same vector.
                while (*at == ' ' || *at == '\t') {
                    ++at;
                }
                if (*at == ',') {
                    ++at;
                }
            }
        }
        return nullptr;
    }
    }
    // The switch has no default; only a kind outside the cases above gets here.
    return "the setting has no known kind";
}

// Parses into a local first, so a refused value leaves the live setting untouched. The index is
// not checked and must lie within the table.
bool setKey(int index, const char* value) {
    const SettingKey& key = k_keys[index];
    void* field = liveField(key);
    KeyValue parsed{};
    // The reason is dropped here; settings_warnCommandLine is what reports it for the same
    // arguments.
    if (keyValueProblem(key, value, &parsed)) {
        return false;
    }
    switch (key.kind) {
    case KeyKind::Text:
        // Passing the check is not enough for a text: the store may still have no room for it, and
        // then this returns false.
        return storeText(key, static_cast<const char**>(field), value);
    case KeyKind::Bool:
        *static_cast<bool*>(field) = parsed.flag;
        return true;
    case KeyKind::Float:
        *static_cast<float*>(field) = parsed.number;
        return true;
    case KeyKind::Int:
        *static_cast<int32_t*>(field) = parsed.integer;
        return true;
    case KeyKind::Unsigned:
        *static_cast<uint32_t*>(field) = uint32_t(parsed.integer);
        return true;
    case KeyKind::Vector3:
        *static_cast<yorla::Vector3*>(field) = parsed.vector;
        return true;
    }
    return false;
}

} // namespace impl_settings

using namespace impl_settings;

// In the order of the category numbers in the key table, as are the offsets and category hashes
// below.
constexpr std::array<const char*, k_settingsCategoryCount> k_settingsCategoryNames = {
    "Assets", "Audio", "Development", "Game", "Graphics", "Input", "Profiler", "Renderer", "Steam", "Test",
};
// Index of each category's first key: Audio has keys 2 to 7, Steam 71 and 72, and Test runs from
// 73 to the end. A row added to Audio raises every offset after it by one; the static_assert below
// stops the build until that is done.
constexpr std::array<int, k_settingsCategoryCount> k_categoryOffsets = {0, 2, 8, 29, 34, 56, 57, 59, 71, 73};
constexpr std::array<const char*, k_settingsKeyCount> k_settingsNames =
    namesOf(std::make_index_sequence<k_settingsKeyCount>());
constexpr std::array<uint32_t, k_settingsKeyCount> k_settingsHashes =
    hashesOf(k_settingsNames, std::make_index_sequence<k_settingsKeyCount>());
constexpr std::array<uint32_t, k_settingsCategoryCount> k_categoryHashes =
    hashesOf(k_settingsCategoryNames, std::make_index_sequence<k_settingsCategoryCount>());

static_assert(offsetsMatchTable(k_categoryOffsets), "the key table and the category offsets disagree");

// Returns 0 when the setting was taken, 1 when the option is known but its value was refused or
// could not be stored, and 2 when there is no such option or no name.
int parseArgument(void*, const char* name, const char* value) {
    if (!name) {
        return 2;
    }
    // Ends the process at once, so arguments after --help are not looked at and the caller does
    // not get control back.
    if (ylStr_cmpCaseless(name, "help") == 0) {
        settings_printCommandLineHelp();
        exit(0);
    }
    for (int i = 0; i < k_settingsKeyCount; ++i) {
        // Case does not count: --VSYNC sets vsync.
        if (ylStr_cmpCaseless(name, k_keys[i].option) == 0) {
            return setKey(i, value) ? 0 : 1;
        }
    }
    return 2;
}

void settings_warnArgument(const char* argument, const char* why) {
    ylLog_formatTrace(0, YL_LOG_WARNING, __FILE__, __LINE__, "Command line: '%s' not taken: %s", argument, why);
}

namespace {

// The option an argument "--name[=value]" names: its key's index, -1 for
// none; *value is what follows '=', null without one. Null when it is one, else why not.
const char* argumentOption(const char* argument, int* index, const char** value) {
    *index = -1;
    *value = nullptr;
    // The second character is read only when the first is '-', so an empty argument is not read
    // past its end.
    if (argument[0] != '-' || argument[1] != '-') {
        return "options start with --";
    }
    if (argument[2] == 0) {
        return "no option name after --";
    }
    const char* text = argument + 2;
    // The first '=' divides name and value: --spec=a=b gives "spec" and "a=b". With nothing after
    // it the value is an empty text, not null, which for a Bool is different from leaving '=' out.
    const char* equals = strchr(text, '=');
    const size_t length = equals ? size_t(equals - text) : strlen(text);
    *value = equals ? equals + 1 : nullptr;
    char name[64];
    if (length > 63) {
        return "the option name is longer than 63 bytes";
    }
    // Copied because the name inside the argument has no terminating zero of its own; 63 bytes and
    // the zero fill the buffer.
    memcpy(name, text, length);
    name[length] = 0;
    for (int k = 0; k < k_settingsKeyCount && *index < 0; ++k) {
        *index = ylStr_cmpCaseless(name, k_keys[k].option) == 0 ? k : -1;
    }
    // help is accepted although it has no row in the table, so null can come back with *index
    // still -1. Callers test the index before they use it.
    if (*index < 0 && ylStr_cmpCaseless(name, "help") != 0) {
        return "there is no such option (--help lists them)";
    }
    return nullptr;
}

} // namespace

// Finds the last argument that gives `option` an acceptable value, or null. For --width=800
// --width=x it is the first, because x is refused; a later --width=640 would replace it. The
// result points into argv and is not a copy.
const char* settings_takenArgument(int argc, const char* const* argv, const char* option) {
    const char* taken = nullptr;
    for (int i = 1; i < argc; ++i) {
        int index = -1;
        const char* value = nullptr;
        KeyValue unused{};
        // The order of the tests matters: argumentOption fills the index and value that the rest
        // rely on, and its null result means success.
        if (argv[i] && !argumentOption(argv[i], &index, &value) && index >= 0 &&
            ylStr_cmpCaseless(k_keys[index].option, option) == 0 && !keyValueProblem(k_keys[index], value, &unused)) {
            taken = argv[i];
        }
    }
    return taken;
}

// A dry run over the command line: it logs each argument that would not be taken and returns their
// number, but changes no setting, and --help does not end the process here.
int settings_warnCommandLine(int argc, const char* const* argv) {
    int warnings = 0;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!argument) {
            continue;
        }
        int index = -1;
        const char* value = nullptr;
        const char* why = argumentOption(argument, &index, &value);
        // Only a known option has a value to judge; --help leaves the index at -1 and gives no
        // warning.
        if (!why && index >= 0) {
            KeyValue unused{};
            why = keyValueProblem(k_keys[index], value, &unused);
        }
        if (why) {
            settings_warnArgument(argument, why);
            ++warnings;
        }
    }
    return warnings;
}

int settings_parseCommandLine(int argc, const char* const* argv, YlAllocator* allocator) {
    // Has to come before the parsing, which may already store texts in the interner. A null
    // allocator leaves the interner's own as it is.
    if (allocator) {
        yorla::s_interner.setAllocator(allocator);
    }
    return ylParse_commandLine(parseArgument, allocator, argc, argv);
}

// For a parse that leaves the interner's allocator alone.
int settings_parseCommandLine(int argc, const char* const* argv) {
    return ylParse_commandLine(parseArgument, nullptr, argc, argv);
}

// Does not reset the records: text fields keep the pointers the interner gave them until
// restoreDefaultSettings puts the default texts back.
void shutdownSettings() {
    yorla::s_interner.dispose();
    // Refusals belong to the store just disposed of; forgetting them lets the same text be
    // reported again later.
    memset(s_refusedTexts, 0, sizeof(s_refusedTexts));
}

// Leaves the interner as it is and forgets the refusals, so a text that still does not fit is
// logged anew.
void restoreDefaultSettings() {
    memset(s_refusedTexts, 0, sizeof(s_refusedTexts));
    s_assetsSettings = k_defaultAssetsSettings;
    s_audioSettings = k_defaultAudioSettings;
    s_developmentSettings = k_defaultDevelopmentSettings;
    s_gameSettings = k_defaultGameSettings;
    s_graphicsSettings = k_defaultGraphicsSettings;
    s_inputSettings = k_defaultInputSettings;
    s_profilerSettings = k_defaultProfilerSettings;
    s_rendererSettings = k_defaultRendererSettings;
    s_steamSettings = k_defaultSteamSettings;
    s_testSettings = k_defaultTestSettings;
}

// Gives a text pointer for use in the record setters below, which copy the pointer and not the
// characters.
const char* internSettingsString(const char* text) {
    return yorla::s_interner.intern(text);
}

// This and the setters after it replace a whole record and check nothing: ranges are the caller's
// concern, and text fields must be non-null and outlive their use in the record. To change one
// field, copy the record from its g_ reference, alter the copy and pass it in.
void setAssetsSettings(const AssetsSettings& settings) {
    s_assetsSettings = settings;
}

void setAudioSettings(const AudioSettings& settings) {
    s_audioSettings = settings;
}

void setDevelopmentSettings(const DevelopmentSettings& settings) {
    s_developmentSettings = settings;
}

void setGameSettings(const GameSettings& settings) {
    s_gameSettings = settings;
}

void setGraphicsSettings(const GraphicsSettings& settings) {
    s_graphicsSettings = settings;
}

void setInputSettings(const InputSettings& settings) {
    s_inputSettings = settings;
}

void setProfilerSettings(const ProfilerSettings& settings) {
    s_profilerSettings = settings;
}

void setRendererSettings(const RendererSettings& settings) {
    s_rendererSettings = settings;
}

void setSteamSettings(const SteamSettings& settings) {
    s_steamSettings = settings;
}

void setTestSettings(const TestSettings& settings) {
    s_testSettings = settings;
}

// Writes the live record, so a copy of the settings taken earlier keeps its old value. The same
// holds for the single-field setters that follow; none of them applies the checks of
// keyValueProblem.
void AudioSettings::setEffectsVolume(float value) {
    s_audioSettings.effectsVolume = value;
}

void AudioSettings::setGlobalVolume(float value) {
    s_audioSettings.globalVolume = value;
}

void AudioSettings::setMusicVolume(float value) {
    s_audioSettings.musicVolume = value;
}

void AudioSettings::setVolumePower(float value) {
    s_audioSettings.volumePower = value;
}

void DevelopmentSettings::setShowInfo(bool value) {
    s_developmentSettings.showInfo = value;
}

void GameSettings::setCheckRequirements(bool value) {
    s_gameSettings.checkRequirements = value;
}

void RendererSettings::setBloomResolution(float value) {
    s_rendererSettings.bloomResolution = value;
}

void RendererSettings::setBloomSmoothness(float value) {
    s_rendererSettings.bloomSmoothness = value;
}

void RendererSettings::setBloomThreshold(float value) {
    s_rendererSettings.bloomThreshold = value;
}

void RendererSettings::setGamma(float value) {
    s_rendererSettings.gamma = value;
}

void RendererSettings::setPostEffectAlpha(float value) {
    s_rendererSettings.postEffectAlpha = value;
}

// Changes the flag alone: the bloom's resolution, size, smoothness and threshold keep their values
// while it is off.
void RendererSettings::setBloomEnabled(bool value) {
    s_rendererSettings.bloomEnabled = value;
}

// Independent of postEffectAlpha, which keeps its value when the effect is switched off and on.
void RendererSettings::setPostEffectEnabled(bool value) {
    s_rendererSettings.postEffectEnabled = value;
}

} // namespace pimoandgrak
