// The key table the settings files share.
#pragma once

#include <cstdint>

#include "pimoandgrak/program/settings_types.h"

namespace pimoandgrak::impl_settings {

enum class KeyKind : uint8_t { Text, Bool, Float, Int, Unsigned, Vector3 };

struct SettingKey {
    const char* name;   // as in the record
    const char* option; // on the command line: the shared names prefixed
    uint8_t category;
    KeyKind kind;
    uint16_t offset;  // in the category's record
    const char* note; // after the option in the help, or null
};

extern const SettingKey k_keys[k_settingsKeyCount];
extern void* const k_liveRecords[k_settingsCategoryCount];
extern const void* const k_defaultRecords[k_settingsCategoryCount];

inline void* liveField(const SettingKey& key) {
    return static_cast<uint8_t*>(k_liveRecords[key.category]) + key.offset;
}

inline const void* defaultField(const SettingKey& key) {
    return static_cast<const uint8_t*>(k_defaultRecords[key.category]) + key.offset;
}

// One value as a key of each kind reads it.
struct KeyValue {
    bool flag;
    float number;
    int32_t integer;
    yorla::Vector3 vector;
};

// Null when `value` can be taken for the key (then it is in `out`; a text is
// left where it is), else why not. A number is read from the text's start and
// must be finite; the soak test's seconds per level and level count refuse
// negative values; a text must be UTF-8.
const char* keyValueProblem(const SettingKey& key, const char* value, KeyValue* out);

// Parses and stores one value; false leaves the setting as it was. A text the
// settings store cannot hold is logged, once for the same key and text (the
// game reads its command line twice) until the settings are restored or shut.
bool setKey(int index, const char* value);

} // namespace pimoandgrak::impl_settings
