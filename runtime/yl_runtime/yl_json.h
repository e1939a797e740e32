// Reader of JSON text into a compact document. Besides standard JSON it reads
// a relaxed form: optional commas, line and block comments, bare-word keys,
// '=' for ':', and a capital first letter in true, false and null.
#pragma once

#include <cstdint>

#include "yl_runtime/yl_document.h"

struct YlParser;

// Receives every error message; null sends them to the log.
typedef int (*YlParserErrorCallback)(YlParser* parser, const char* message);

struct YlParser {
    const char* cur;    // the text must end with a NUL
    uint32_t line;      // 0 is taken as 1
    uint32_t errorLine; // 0 while no error happened
    YlParserErrorCallback errorCallback;
};

// Nesting deeper than this is a parse error; the reader recurses per level.
// The error is reported once: the open levels then end without reports of
// their own.
constexpr uint32_t k_jsonMaxDepth = 512;

// Reads one value at the parser's position and makes it the document's root
// when it is not Undefined. Text after the value is not looked at. Once the
// error line is set, arrays and objects stop before their first element, so
// the caller clears it to read on after an error.
YlValue ylParse_jsonValue(YlParser* parser, YlDocument* document);

// `end`, when given, is where the text's NUL lies.
YlValue parse_jsonValue(YlParser* parser, YlDocument* document, const char* end = nullptr);
YlValue parse_jsonString(YlParser* parser, YlDocument* document);
YlValue parse_jsonObjectMembers(YlParser* parser, YlDocument* document);
void parse_skipWhitespace(YlParser* parser);
void parse_error(YlParser* parser, const char* format, ...) __attribute__((format(printf, 2, 3)));
