// Plain byte text and UTF-8: copying, appending and formatting into fixed
// buffers, comparisons, searches, and code-point work.
#pragma once

#include <cstdarg>
#include <cstdint>

int ylStr_format(char* buffer, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int ylStr_formatVarArgs(char* buffer, int size, const char* format, va_list args);
int ylStr_formatTruncate(char* buffer, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int ylStr_formatTruncateVarArgs(char* buffer, int size, const char* format, va_list args);
int ylStr_formatSTB(char* buffer, int size, const char* format, ...);
int ylStr_formatSTBVarArgs(char* buffer, int size, const char* format, va_list args);
