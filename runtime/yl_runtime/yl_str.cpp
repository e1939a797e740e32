// BOOTSTRAP: minimal formatting until the full text module lands.
#include "yl_runtime/yl_str.h"

#include <stb_sprintf.h>

int ylStr_formatVarArgs(char* buffer, int size, const char* format, va_list args) {
    if (size <= 0) {
        return 0;
    }
    int n = stbsp_vsnprintf(buffer, size, format, args);
    if (n < 0) {
        buffer[0] = 0;
        return 0;
    }
    return n < size ? n : size - 1;
}

int ylStr_format(char* buffer, int size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = ylStr_formatVarArgs(buffer, size, format, args);
    va_end(args);
    return n;
}

int ylStr_formatTruncateVarArgs(char* buffer, int size, const char* format, va_list args) {
    return stbsp_vsnprintf(buffer, size, format, args);
}

int ylStr_formatTruncate(char* buffer, int size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = ylStr_formatTruncateVarArgs(buffer, size, format, args);
    va_end(args);
    return n;
}

int ylStr_formatSTBVarArgs(char* buffer, int size, const char* format, va_list args) {
    return stbsp_vsnprintf(buffer, size, format, args);
}

int ylStr_formatSTB(char* buffer, int size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = ylStr_formatSTBVarArgs(buffer, size, format, args);
    va_end(args);
    return n;
}
