// The settings as text: the command-line help, INI-style lines in and out,
// and the visitors.
#include <cstdio>
#include <cstring>

#include "pimoandgrak/program/settings.h"
#include "pimoandgrak/program/settings_internal.h"
#include "yl_core/text_writer.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_parse.h"
#include "yl_runtime/yl_str.h"

namespace pimoandgrak {

using namespace impl_settings;

namespace {

// Walks one key table to turn settings into text and back: each key gives its kind and the byte
// offset of its field in the live and default records. The help shows the defaults,
// settings_toString writes live values that differ from them, and settings_parse finds a key by
// section and name, then leaves checking and storing to setKey. Fields are cast by kind, so kind
// and field type must agree. Names, hashes, offsets and k_keys must keep one common order.
constexpr size_t k_helpCapacity = 2048;

// Built once from the tables.
struct HelpText {
    char text[k_helpCapacity];
    size_t length = 0;

    // Adds a part whole or not at all: one that would bring the text past 2047 characters is
    // dropped, though a shorter one after it may still fit. The strict comparison keeps a byte for
    // the terminator.
    void append(const char* part) {
        size_t n = strlen(part);
        if (length + n < k_helpCapacity) {
            memcpy(text + length, part, n);
            length += n;
        }
        text[length] = 0;
    }

    HelpText() {
        text[0] = 0;
        append("--help  This overview\n\n");
        for (int c = 0; c < k_settingsCategoryCount; ++c) {
            append(k_settingsCategoryNames[c]);
            append(" settings:\n");
            // A category's keys end where the next one's begin. Test has no next category, so the
            // key count closes its range, keys 73 to 77.
            int end = c + 1 < k_settingsCategoryCount ? k_categoryOffsets[c + 1] : k_settingsKeyCount;
            for (int i = k_categoryOffsets[c]; i < end; ++i) {
                const SettingKey& key = k_keys[i];
                append("  --");
                append(key.option);
                switch (key.kind) {
                case KeyKind::Text: {
                    const char* fallback = *static_cast<const char* const*>(defaultField(key));
                    append("=\"");
                    // An empty default would show as bare quotes, so the word string is printed
                    // instead, as in --language="string".
                    append(fallback[0] ? fallback : "string");
                    append("\"");
                    break;
                }
                case KeyKind::Int:
                case KeyKind::Unsigned:
                    append("=<int>");
                    break;
                case KeyKind::Float:
                    append("=<float>");
                    break;
                case KeyKind::Vector3:
                    append("=<Vector3>");
                    break;
                case KeyKind::Bool:
                    break;
                }
                if (key.note) {
                    append("  ");
                    append(key.note);
                }
                append("\n");
            }
            if (c + 1 < k_settingsCategoryCount) {
                append("\n");
            }
        }
    }
};

// The caseless comparison settles the case of two names sharing a hash. Returns -1 for an unknown
// name; the name must not be null.
int findCategory(const char* name) {
    uint32_t hash = settings_hashName(name);
    for (int c = 0; c < k_settingsCategoryCount; ++c) {
        if (k_categoryHashes[c] == hash && ylStr_cmpCaseless(name, k_settingsCategoryNames[c]) == 0) {
            return c;
        }
    }
    return -1;
}

// Texts are compared by content, because an equal live text may lie at another address. Floats are
// compared exactly, so the smallest change counts, yet -0 equals a default of 0.
bool differsFromDefault(const SettingKey& key) {
    const void* live = liveField(key);
    const void* fallback = defaultField(key);
    switch (key.kind) {
    case KeyKind::Text:
        return strcmp(*static_cast<const char* const*>(live), *static_cast<const char* const*>(fallback)) != 0;
    case KeyKind::Bool:
        return *static_cast<const bool*>(live) != *static_cast<const bool*>(fallback);
    case KeyKind::Float:
        return *static_cast<const float*>(live) != *static_cast<const float*>(fallback);
    case KeyKind::Int:
    case KeyKind::Unsigned:
        return *static_cast<const int32_t*>(live) != *static_cast<const int32_t*>(fallback);
    case KeyKind::Vector3: {
        const auto* a = static_cast<const yorla::Vector3*>(live);
        const auto* b = static_cast<const yorla::Vector3*>(fallback);
        return a->x != b->x || a->y != b->y || a->z != b->z;
    }
    }
    return false;
}

// "%g" as a rule, with more digits only where its six would read back as
// another float (20.00001 as "20" would be the default again). A negative
// zero is written as 0: the file's reader refuses "-0".
void formatFloat(char (&text)[32], float value) {
    const double exact = double(value) + 0.0;
    // Nine significant digits tell any two floats apart, so more would gain nothing. One third
    // fails as 0.333333 and 0.3333333 and is taken at eight digits as 0.33333334.
    for (int digits = 6; digits <= 9; ++digits) {
        ylStr_format(text, sizeof(text), "%.*g", digits, exact);
        double back = 0;
        if (ylParse_double(text, &back) && float(back) == value) {
            return;
        }
    }
}

void writeValue(yorla::StringWriter& writer, const SettingKey& key) {
    const void* live = liveField(key);
    switch (key.kind) {
    case KeyKind::Text:
        writer.format("%s", *static_cast<const char* const*>(live));
        break;
    case KeyKind::Bool:
        writer.format("%c", *static_cast<const bool*>(live) ? '1' : '0');
        break;
    case KeyKind::Float: {
        char text[32];
        formatFloat(text, *static_cast<const float*>(live));
        writer.format("%s", text);
        break;
    }
    case KeyKind::Int:
    case KeyKind::Unsigned:
        writer.format("%i", *static_cast<const int32_t*>(live));
        break;
    case KeyKind::Vector3: {
        const auto* v = static_cast<const yorla::Vector3*>(live);
        char x[32], y[32], z[32];
        formatFloat(x, v->x);
        formatFloat(y, v->y);
        formatFloat(z, v->z);
        writer.format("%s, %s, %s", x, y, z);
        break;
    }
    }
}

} // namespace

// Built on the first call and kept until the program ends, so the returned pointer stays valid.
const char* settings_helpText() {
    static const HelpText s_help;
    return s_help.text;
}

void settings_printCommandLineHelp() {
    printf("%s", settings_helpText());
}

int settings_parse(void*, const char* category, const char* key, const char* value) {
    if (!category || !key) {
        return 1;
    }
    int c = findCategory(category);
    if (c < 0) {
        return 1;
    }
    uint32_t hash = settings_hashName(key);
    // The first match wins, so the starting key decides between equal names: enabled under
    // [Profiler] skips the ones in Audio and Development. The search runs on past the section, so
    // width under [Game] reaches the Graphics key, but under [Test] it is not found.
    for (int i = k_categoryOffsets[c]; i < k_settingsKeyCount; ++i) {
        if (k_settingsHashes[i] == hash && ylStr_cmpCaseless(key, k_settingsNames[i]) == 0) {
            return setKey(i, value) ? 0 : 2;
        }
    }
    return 1;
}

// A mask of 0x12 has bits 1 and 4 set and writes [Audio] and [Graphics], headings included even
// when no key differs. Omitted keys are not reset on reading, so the text describes the full state
// only over records that hold the defaults.
void settings_toString(yorla::StringWriter& writer, unsigned categoryMask) {
    for (int c = 0; c < k_settingsCategoryCount; ++c) {
        if ((categoryMask & (1u << c)) == 0) {
            continue;
        }
        writer.format("\n[%s]\n", k_settingsCategoryNames[c]);
        for (const SettingKey& key : k_keys) {
            if (key.category != c || !differsFromDefault(key)) {
                continue;
            }
            writer.format("%s = ", key.name);
            writeValue(writer, key);
            writer.format("\n");
        }
    }
}

void querySettings(ISettingsCallback& visitor) {
    for (int c = 0; c < k_settingsCategoryCount; ++c) {
        visitor.category(SettingsCategoryIndex(c), k_settingsCategoryNames[c]);
    }
}

// The visitor gets pointers into the live records, so what it writes takes effect at once and
// without setKey's checks. It must not store a null text, since differsFromDefault and writeValue
// use the pointer unchecked.
void querySettingValues(SettingsCategoryIndex category, ISettingValueCallback& visitor) {
    if (category < 0 || category >= k_settingsCategoryCount) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Invalid settings category");
    }
    for (const SettingKey& key : k_keys) {
        if (key.category != category) {
            continue;
        }
        void* live = liveField(key);
        switch (key.kind) {
        case KeyKind::Text:
            visitor.textValue(key.name, static_cast<const char**>(live));
            break;
        case KeyKind::Bool:
            visitor.boolValue(key.name, static_cast<bool*>(live));
            break;
        case KeyKind::Float:
            visitor.floatValue(key.name, static_cast<float*>(live));
            break;
        case KeyKind::Int:
        case KeyKind::Unsigned:
            visitor.intValue(key.name, static_cast<int32_t*>(live));
            break;
        case KeyKind::Vector3:
            visitor.vector3Value(key.name, static_cast<yorla::Vector3*>(live));
            break;
        }
    }
}

} // namespace pimoandgrak
