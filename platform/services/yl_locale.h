// The user's preferred localisation, "ll" or "ll-RR" (a two- or three-letter
// language, then a two-letter or three-digit region), from the environment.
#pragma once

#include <cstddef>

// Room for any tag this module writes, with its terminator.
constexpr size_t k_localeTagCapacity = 16;

// One locale value ("fr_CA.UTF-8@euro", "de", "es_419") as a tag. False for
// C, POSIX and values that name no language. A malformed region is dropped.
bool ylLocale_parse(const char* value, char* out, size_t outSize);

// The preferred tag from these environment values (each may be null): the
// locale is the first non-empty of LC_ALL, LC_MESSAGES and LANG; when it names
// a language, the first usable entry of the LANGUAGE priority list comes
// before it (as gettext does, LANGUAGE is ignored under the C locale). "en"
// when nothing names a language.
void ylLocale_fromValues(const char* language, const char* lcAll, const char* lcMessages, const char* lang,
                         char* out, size_t outSize);

// The override when one is set, else ylLocale_fromValues over the environment.
void ylLocale_preferred(char* out, size_t outSize);

// For tests: a tag returned as it is by ylLocale_preferred; null or empty clears it.
void ylLocale_setOverride(const char* tag);
