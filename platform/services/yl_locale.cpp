/*
 * Turns the locale environment into one short tag. ylLocale_preferred returns the override when
 * there is one and otherwise passes four variables to ylLocale_fromValues, which picks the locale,
 * lets the LANGUAGE list refine it and falls back to "en". parseRange does the reading for both a
 * whole value and one entry of that list, which is why it takes a range and not a terminated
 * string. The override is the only shared state and has its own mutex.
 */
#include "services/yl_locale.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::mutex s_overrideMutex;
std::string s_override;

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Cuts the text to fit and ends it with a terminator: "fr-CA" into 4 bytes gives "fr-". With a
// size of 0 nothing is written.
void copyOut(const char* text, size_t length, char* out, size_t outSize) {
    if (outSize == 0) {
        return;
    }
    const size_t n = length < outSize - 1 ? length : outSize - 1;
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// Parses the range [begin, end) of a value.
bool parseRange(const char* begin, const char* end, char* out, size_t outSize) {
    // Drop the codeset and the modifier.
    const char* stop = begin;
    while (stop < end && *stop != '.' && *stop != '@') {
        ++stop;
    }
    const char* separator = begin;
    // The search ends at the codeset, so the '-' in "de.UTF-8" is not taken for a separator.
    while (separator < stop && *separator != '_' && *separator != '-') {
        ++separator;
    }
    const size_t languageLength = static_cast<size_t>(separator - begin);
    // Turns away "C" and "POSIX" by length alone, and an empty entry too. It also bounds the tag:
    // at most 3 letters, a '-' and 3 region characters, 7 of its 16 bytes.
    if (languageLength < 2 || languageLength > 3) {
        return false;
    }
    char tag[k_localeTagCapacity];
    size_t length = 0;
    for (const char* p = begin; p < separator; ++p) {
        if (!isLetter(*p)) {
            return false;
        }
        tag[length++] = lower(*p);
    }
    if (separator < stop) {
        const char* region = separator + 1;
        const size_t regionLength = static_cast<size_t>(stop - region);
        const bool letters = regionLength == 2 && isLetter(region[0]) && isLetter(region[1]);
        const bool digits =
            regionLength == 3 && isDigit(region[0]) && isDigit(region[1]) && isDigit(region[2]);
        // A region of another shape is left out and the language kept: "zh_Hans" gives "zh", while
        // "en_us" gives "en-US".
        if (letters || digits) {
            tag[length++] = '-';
            for (size_t i = 0; i < regionLength; ++i) {
                tag[length++] = upper(region[i]);
            }
        }
    }
    copyOut(tag, length, out, outSize);
    return true;
}

const char* firstNonEmpty(const char* a, const char* b, const char* c) {
    for (const char* value : {a, b, c}) {
        if (value && value[0] != '\0') {
            return value;
        }
    }
    return nullptr;
}

} // namespace

bool ylLocale_parse(const char* value, char* out, size_t outSize) {
    if (value == nullptr) {
        return false;
    }
    return parseRange(value, value + std::strlen(value), out, outSize);
}

void ylLocale_fromValues(const char* language, const char* lcAll, const char* lcMessages, const char* lang,
                         char* out, size_t outSize) {
    char localeTag[k_localeTagCapacity];
    const char* locale = firstNonEmpty(lcAll, lcMessages, lang);
    // Only the first non-empty value counts. With LC_ALL "C" and LANG "de_DE" the parse fails on
    // "C", and the result is "en" whatever LANGUAGE holds.
    if (locale && ylLocale_parse(locale, localeTag, sizeof(localeTag))) {
        if (language) {
            const char* entry = language;
            while (true) {
                const char* entryEnd = std::strchr(entry, ':');
                if (entryEnd == nullptr) {
                    entryEnd = entry + std::strlen(entry);
                }
                // Unusable entries are passed over: "C::de_AT:fr" fails on "C" and on the empty
                // entry, then gives "de-AT".
                if (parseRange(entry, entryEnd, out, outSize)) {
                    return;
                }
                // The last entry ends at the terminator; stepping over it would read past the
                // string.
                if (*entryEnd == '\0') {
                    break;
                }
                entry = entryEnd + 1;
            }
        }
        copyOut(localeTag, std::strlen(localeTag), out, outSize);
        return;
    }
    copyOut("en", 2, out, outSize);
}

void ylLocale_preferred(char* out, size_t outSize) {
    {
        std::lock_guard<std::mutex> lock(s_overrideMutex);
        // Copied out under the lock, since another thread may replace the string meanwhile.
        if (!s_override.empty()) {
            copyOut(s_override.data(), s_override.size(), out, outSize);
            return;
        }
    }
    ylLocale_fromValues(std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                        std::getenv("LANG"), out, outSize);
}

void ylLocale_setOverride(const char* tag) {
    std::lock_guard<std::mutex> lock(s_overrideMutex);
    s_override = tag ? tag : "";
}
