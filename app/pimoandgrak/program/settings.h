// Reading and writing the settings: the command-line handler and its help,
// INI-style text in and out, visitors, setters. Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "pimoandgrak/program/settings_types.h"
#include "yl_runtime/yl_allocator.h"

namespace yorla {
class StringWriter;
}

namespace pimoandgrak {

// The settings file name; nothing opens it.
constexpr const char* Settings_Filename = "pimoandgrak.ini";

// 32-bit FNV-1a of the name's bytes with A-Z folded to lower case.
constexpr uint32_t settings_hashName(const char* name) {
    uint32_t hash = 0x811c9dc5u;
    for (const char* p = name; *p; ++p) {
        char c = *p >= 'A' && *p <= 'Z' ? char(*p - 'A' + 'a') : *p;
        hash = (hash ^ uint8_t(c)) * 0x01000193u;
    }
    return hash;
}

extern const std::array<const char*, k_settingsCategoryCount> k_settingsCategoryNames;
// The 78 key names in category order, shared names unprefixed.
extern const std::array<const char*, k_settingsKeyCount> k_settingsNames;
// Each category's first key in k_settingsNames.
extern const std::array<int, k_settingsCategoryCount> k_categoryOffsets;
// settings_hashName of the names above.
extern const std::array<uint32_t, k_settingsCategoryCount> k_categoryHashes;
extern const std::array<uint32_t, k_settingsKeyCount> k_settingsHashes;

// The handler for ylParse_commandLine: 0 accepted, 1 value missing, not
// parsable or not storable, 2 no such option. "help" prints the help and
// ends the process with status 0. The user data is not used.
int parseArgument(void* user, const char* name, const char* value);

// One warning line for each argument after the program's name that the
// command line does not take (a word that is no option, an unknown option, a
// value its setting cannot take), naming it and why; returns their number.
// Changes no setting.
int settings_warnCommandLine(int argc, const char* const* argv);

// The warning line of an argument the game does not take:
// "Command line: '<argument>' not taken: <why>".
void settings_warnArgument(const char* argument, const char* why);

// The last argument that sets the option (named as on the command line)
// with a value it takes; null when none does.
const char* settings_takenArgument(int argc, const char* const* argv, const char* option);

// With an allocator, it becomes s_interner's backing first (the interner
// must hold no texts then).
int settings_parseCommandLine(int argc, const char* const* argv, YlAllocator* allocator);
int settings_parseCommandLine(int argc, const char* const* argv);

// The whole help text, and its one write to standard output.
const char* settings_helpText();
void settings_printCommandLineHelp();

// One setting from a section, key and value: 0 accepted, 1 no such section
// or key, 2 value missing or not parsable. The key is searched from the
// section's first key to the end of the table.
int settings_parse(void* user, const char* category, const char* key, const char* value);

// "\n[Name]\n" per category whose bit is set, then "key = value\n" for each
// value that differs from its default.
void settings_toString(yorla::StringWriter& writer, unsigned categoryMask);

class ISettingsCallback {
public:
    virtual ~ISettingsCallback() = default;
    virtual void category(SettingsCategoryIndex index, const char* name) = 0;
};

// One operation per value type; the pointer is the live value.
class ISettingValueCallback {
public:
    virtual ~ISettingValueCallback() = default;
    virtual void intValue(const char* name, int32_t* value) = 0; // also the u32 keys
    virtual void floatValue(const char* name, float* value) = 0;
    virtual void boolValue(const char* name, bool* value) = 0;
    virtual void textValue(const char* name, const char** value) = 0;
    virtual void vector3Value(const char* name, yorla::Vector3* value) = 0;
};

void querySettings(ISettingsCallback& visitor);
// Fatal "Invalid settings category" outside 0-9.
void querySettingValues(SettingsCategoryIndex category, ISettingValueCallback& visitor);

// Disposes s_interner: every interned setting text goes with it.
void shutdownSettings();
// Every live record back to its compiled-in defaults, so that no text points
// into the interner any more; texts refused before are reported again.
void restoreDefaultSettings();
// Fatal when the store cannot hold the text.
const char* internSettingsString(const char* text);

void setAssetsSettings(const AssetsSettings& settings);
void setAudioSettings(const AudioSettings& settings);
void setDevelopmentSettings(const DevelopmentSettings& settings);
void setGameSettings(const GameSettings& settings);
void setGraphicsSettings(const GraphicsSettings& settings);
void setInputSettings(const InputSettings& settings);
void setProfilerSettings(const ProfilerSettings& settings);
void setRendererSettings(const RendererSettings& settings);
void setSteamSettings(const SteamSettings& settings);
void setTestSettings(const TestSettings& settings);

} // namespace pimoandgrak
