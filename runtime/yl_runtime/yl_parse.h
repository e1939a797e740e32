// Small text parsers: words and numbers, the launch-argument walk, option
// helpers for argument handlers, and INI text.
#pragma once

#include <cstdint>

// Returns 0 for accepted or not recognised, anything else is the caller's error code.
typedef int (*YlArgumentHandler)(void* user, const char* name, const char* value);
// Returns 0 for success.
typedef int (*YlIniHandler)(void* user, const char* section, const char* key, const char* value);

int ylParse_commandLine(YlArgumentHandler handler, void* user, int argc, const char* const* argv);
int ylParse_boolOption(bool* out, const char* name, const char* given, const char* value);
int ylParse_intOption(int32_t* out, const char* name, const char* given, const char* value);

// Number parsers return the position after what they consumed, or null, and
// store through the output only on success.
const char* ylParse_bool(const char* text, bool* out);
const char* ylParse_int32(const char* text, int32_t* out);
const char* ylParse_int64(const char* text, int64_t* out);
const char* ylParse_uint64(const char* text, uint64_t* out);
const char* ylParse_double(const char* text, double* out);
const char* ylParse_versionString(const char* text, const char* pattern, int32_t* major, int32_t* minor);

// names: count NUL-terminated names in one block; offsets: count + 1 starts.
bool ylParse_enumValue(uint32_t count, const int32_t* values, const char* names, const uint32_t* offsets,
                       const char* text, const char* textEnd, int32_t* out);
int ylParse_hexToHalfByte(char c);
bool ylParse_rgbFromHex(const char* text, uint8_t* red, uint8_t* green, uint8_t* blue);
bool ylParse_checkForNewline(char c, const char** cursor, const char* end);

// With an explicit end, the byte at end must be writable: the last value may
// be terminated there.
int ylParse_iniInPlace(YlIniHandler handler, void* user, char* text, char* end);
int ylParse_ini(YlIniHandler handler, void* user, const char* text, const char* end);
