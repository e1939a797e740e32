// Plain byte text and UTF-8: copying, appending and formatting into fixed
// buffers, comparisons, searches, and code-point work. Nothing here allocates,
// locks or keeps state.
//
// Buffers are a pointer and a size in bytes that includes the NUL. Two rules
// decide what happens when text does not fit:
//  - all or nothing (copy, copyRange, concat): the text is written whole or the
//    buffer is left with the empty text (concat: left as it was);
//  - cut back (the Truncate forms and the format family): as much as fits, then
//    the cut steps back to the start of a UTF-8 character so no partial
//    sequence remains.
#pragma once

#include <cstdarg>
#include <cstdint>

// ---- Copying and appending -------------------------------------------------

// Returns the text's length, or 0 (and the empty text) when text and NUL do not
// fit. Size 0 writes nothing.
uint64_t ylStr_copy(char* destination, uint64_t size, const char* source);
// A null end runs to the NUL. Returns the range's length when it is shorter
// than the size; otherwise the empty text and 0.
uint64_t ylStr_copyRange(char* destination, uint64_t size, const char* begin, const char* end);
// Copies what fits; returns the length kept.
uint64_t ylStr_copyTruncate(char* destination, uint64_t size, const char* source);
// Bytes are copied as they are (NULs included); returns the length kept.
uint64_t ylStr_copyTruncateRange(char* destination, uint64_t size, const char* begin, const char* end);
// Appends the whole text or nothing; returns the number of bytes appended.
uint64_t ylStr_concat(char* destination, uint64_t size, const char* source);
// Appends what fits, never cutting into the old text; returns the bytes appended.
uint64_t ylStr_concatTruncate(char* destination, uint64_t size, const char* source);
// Appends as many bytes as fit (cut at a byte); returns the new total length.
uint64_t ylStr_concatRange(char* destination, uint64_t size, const char* begin, const char* end);

// ---- Formatting (stb_sprintf's format language) -----------------------------
// Sizes are 32-bit signed counts. A size of 0 (or less) writes nothing. Text
// whose full length reaches the size is cut back, and the last character the
// buffer could hold is always removed as well.

// Returns the length of the text left in the buffer.
int ylStr_format(char* buffer, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int ylStr_formatVarArgs(char* buffer, int size, const char* format, va_list args);
// Returns the full length the text would have had (0 on a formatting error).
int ylStr_formatTruncate(char* buffer, int size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int ylStr_formatTruncateVarArgs(char* buffer, int size, const char* format, va_list args);
// As the Truncate forms; a null buffer with size 0 only measures. These accept
// the extensions ("%$_zdb", "%'d", "%b") and so carry no printf attribute.
int ylStr_formatSTB(char* buffer, int size, const char* format, ...);
int ylStr_formatSTBVarArgs(char* buffer, int size, const char* format, va_list args);

// ---- Tests and comparisons ----------------------------------------------------

bool ylStr_isEmpty(const char* text);
// True for a null begin, begin == end, or (null end) an empty text at begin.
bool ylStr_isEmptyRange(const char* begin, const char* end);
// Skips the bytes 9-13 and 32; null stays null.
const char* ylStr_skipWhitespace(const char* text);
// memcmp over the shorter length, then the shorter span first.
int ylStr_cmpSpan(uint64_t lengthA, const char* a, uint64_t lengthB, const char* b);
// True when the text is exactly the count bytes of the span.
bool ylStr_equalsSpan(const char* text, const char* span, uint64_t count);
// Folds A-Z only; the stopping bytes are compared as signed 8-bit values.
int ylStr_asciiCmpCaseless(const char* a, const char* b);
// A null textEnd means the text runs to its NUL.
bool ylStr_asciiRangeEqualsCaseless(const char* begin, const char* end, const char* text,
                                    const char* textEnd);
// Code point by code point, folding A-Z only; returns a - b of the stopping
// code points.
int ylStr_cmpCaseless(const char* a, const char* b);
bool ylStr_beginsWith(const char* text, const char* prefix);
bool ylStr_endsWith(const char* text, const char* suffix);
bool ylStr_isASCII(const char* text);
bool ylStr_rangeIsASCII(const char* begin, const char* end);
bool ylStr_isPrintableASCII(const char* text);
bool ylStr_rangeIsPrintableASCII(const char* begin, const char* end);

// ---- Searching ------------------------------------------------------------------

const char* ylStr_find(const char* text, const char* pattern);
const char* ylStr_findChar(const char* text, char byte);
const char* ylStr_rangeFindChar(const char* data, char byte, uint64_t count);
const char* ylStr_findWithLength(const char* data, uint64_t dataLength, const char* pattern,
                                 uint64_t patternLength);
// Searches the first count bytes of the text only.
const char* ylStr_rangeFind(const char* text, const char* pattern, uint64_t count);
uint64_t ylStr_lenRangeASCII(const char* text, uint64_t maximum);

// ---- UTF-8 and UCS-2 ------------------------------------------------------------

enum : uint32_t { YL_UTF8_ACCEPT = 0, YL_UTF8_REJECT = 12 };

// One step of the table-driven decoder. The state is YL_UTF8_ACCEPT between
// characters and stays YL_UTF8_REJECT once an invalid byte was seen. Returns
// the new state.
uint32_t ylUTF8_decode(uint32_t* state, uint32_t* codePoint, uint8_t byte);
// Returns the bytes written (1-4), 0 when they do not fit, or -2 after writing
// the replacement mark 0xFD 0xFF for a value above 0x10FFFF.
int ylUTF8_encode(char* buffer, uint64_t size, uint32_t codePoint);
// True when the range is empty or begins with a complete, valid character.
bool ylUTF8_isValidString(const char* begin, const char* end);
bool ylUTF8_isSequence2(const char* text, uint8_t b0, uint8_t b1);
bool ylUTF8_isSequence3(const char* text, uint8_t b0, uint8_t b1, uint8_t b2);
bool ylUTF8_isSequence4(const char* text, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);
// True when a space character starts at text; byteCount (optional) receives its
// length (1 for any other ASCII byte, 0 for any other sequence).
bool ylUTF8_isWhitespace(const char* text, int* byteCount);
uint32_t ylUTF8_toLower(uint32_t codePoint);
uint32_t ylUTF8_toUpper(uint32_t codePoint);

// UCS-2LE units are little-endian whatever the host; surrogates are not paired.
// Returns the bytes written before the NUL.
uint64_t ylStr_utf8FromUCS2LE(char* buffer, uint64_t size, const uint16_t* text);
// outputBytes is the size of the unit buffer in bytes. Returns the units
// written before the 0 unit.
uint64_t ylStr_utf8ToUCS2LE(uint16_t* output, uint64_t outputBytes, const char* text, uint64_t length);
uint64_t ylStr_asciiToUCS2LE(uint16_t* output, uint64_t outputBytes, const char* text);
