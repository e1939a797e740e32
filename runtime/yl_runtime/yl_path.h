// Text as a file path, a command line or a wildcard pattern. Both '/' and '\\'
// are separators on input; a drive prefix is one character and ':'. Nothing
// here allocates or keeps state.
#pragma once

#include <cstdint>

// Where the leaf starts, or -1 (null or empty text, a leading ':', two ':').
int64_t ylStr_pathLeafPos(const char* text, uint64_t length);
// The leaf inside the path; the path itself when empty; null when there is none.
const char* ylStr_pathLeaf(const char* path);
// The text after the last '.' anywhere in the path (directories included), or
// the empty text at the path's end when there is no '.'; null for null.
const char* ylStr_pathExtension(const char* path);
// Every '\\' becomes '/', in place; returns text.
char* ylStr_pathToPosix(char* text, uint64_t length);
// Every '/' and '\\' becomes the separator, in place.
void ylStr_pathToNative(char* text, uint64_t length, char separator);
// False for leading or trailing whitespace and for any NUL, LF or CR byte.
bool ylStr_pathIsValid(const char* text, uint64_t length);
// A null end runs to the NUL.
bool ylStr_pathIsAbsolute(const char* begin, const char* end);

// Normalises into output (separators to '/', runs folded, "." and ".."
// resolved, trailing separators dropped) and returns the length. A result that
// does not fit, or a path holding NUL, LF or CR, gives the empty text and 0.
// The output may be the text itself (the output never runs ahead of the input).
uint64_t ylStr_pathNormalize(const char* text, uint64_t length, char* output, uint64_t outputSize);
// As above for a non-null text of at least one byte.
uint64_t ylStr_pathNormalizeUnsafe(const char* text, uint64_t length, char* output, uint64_t outputSize);

// Splits at whitespace in place (no quoting): stores up to capacity token
// starts, terminating each stored token. Returns the total number of tokens,
// which may exceed the capacity.
int ylStr_splitCommandLine(char* text, char** tokens, int capacity);

// Whole-text match, byte by byte: '*' any run (empty too), '?' any one byte.
// Null ends run to the NUL.
bool ylStr_globMatch(const char* text, const char* textEnd, const char* pattern, const char* patternEnd);
bool ylStr_globContainsWildcards(const char* begin, const char* end);
