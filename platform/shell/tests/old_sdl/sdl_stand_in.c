/* Stands in for an SDL library that lacks functions the shell calls: only
 * SDL_WasInit (which answers 42) and SDL's error functions are here. */
#include <stdarg.h>
#include <stdio.h>

static char s_error[1024];

int SDL_SetError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(s_error, sizeof(s_error), format, args);
    va_end(args);
    return -1;
}

const char* SDL_GetError(void) {
    return s_error;
}

unsigned SDL_WasInit(unsigned flags) {
    (void)flags;
    return 42;
}
