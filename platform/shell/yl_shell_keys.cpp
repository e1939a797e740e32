#include "shell/yl_shell_keys.h"

#include <SDL.h>

namespace {

struct KeyPair {
    SDL_Keycode sdl;
    uint32_t code;
};

// Keys outside the printable range, by their SDL symbol.
constexpr KeyPair k_keyPairs[] = {
    {SDLK_CLEAR, 12},
    {SDLK_PAUSE, 19},
    {SDLK_KP_0, 256},
    {SDLK_KP_1, 257},
    {SDLK_KP_2, 258},
    {SDLK_KP_3, 259},
    {SDLK_KP_4, 260},
    {SDLK_KP_5, 261},
    {SDLK_KP_6, 262},
    {SDLK_KP_7, 263},
    {SDLK_KP_8, 264},
    {SDLK_KP_9, 265},
    {SDLK_KP_PERIOD, 266},
    {SDLK_KP_DIVIDE, 267},
    {SDLK_KP_MULTIPLY, 268},
    {SDLK_KP_MINUS, 269},
    {SDLK_KP_PLUS, 270},
    {SDLK_KP_ENTER, 271},
    {SDLK_KP_EQUALS, 272},
    {SDLK_UP, 273},
    {SDLK_DOWN, 274},
    {SDLK_RIGHT, 275},
    {SDLK_LEFT, 276},
    {SDLK_INSERT, 277},
    {SDLK_HOME, 278},
    {SDLK_END, 279},
    {SDLK_PAGEUP, 280},
    {SDLK_PAGEDOWN, 281},
    {SDLK_F1, 282},
    {SDLK_F2, 283},
    {SDLK_F3, 284},
    {SDLK_F4, 285},
    {SDLK_F5, 286},
    {SDLK_F6, 287},
    {SDLK_F7, 288},
    {SDLK_F8, 289},
    {SDLK_F9, 290},
    {SDLK_F10, 291},
    {SDLK_F11, 292},
    {SDLK_F12, 293},
    {SDLK_F13, 294},
    {SDLK_F14, 295},
    {SDLK_F15, 296},
    {SDLK_NUMLOCKCLEAR, 300},
    {SDLK_CAPSLOCK, 301},
    {SDLK_SCROLLLOCK, 302},
    {SDLK_RSHIFT, 303},
    {SDLK_LSHIFT, 304},
    {SDLK_RCTRL, 305},
    {SDLK_LCTRL, 306},
    {SDLK_RALT, 307},
    {SDLK_LALT, 308},
    // A PC keyboard's logo keys are the super keys; it has no separate meta keys.
    {SDLK_LGUI, 311},
    {SDLK_RGUI, 312},
    {SDLK_MODE, 313},
    // A PC keyboard's context-menu key.
    {SDLK_APPLICATION, 319},
    {SDLK_HELP, 315},
    {SDLK_PRINTSCREEN, 316},
    {SDLK_SYSREQ, 317},
    {SDLK_MENU, 319},
    {SDLK_POWER, 320},
    {0x20AC, 321}, // a key that types the euro sign
    {SDLK_UNDO, 322},
};

} // namespace

uint32_t ylShellKeys_fromSdlKeycode(int32_t sdlKeycode) {
    // Control keys and the printable ASCII range share their codes with the numbering.
    if (sdlKeycode == SDLK_BACKSPACE || sdlKeycode == SDLK_TAB || sdlKeycode == SDLK_RETURN ||
        sdlKeycode == SDLK_ESCAPE) {
        return static_cast<uint32_t>(sdlKeycode);
    }
    if (sdlKeycode >= 32 && sdlKeycode <= 127) {
        // SDL reports letters in lower case; upper-case codes never come from a key.
        if (sdlKeycode >= 'A' && sdlKeycode <= 'Z') {
            return static_cast<uint32_t>(sdlKeycode - 'A' + 'a');
        }
        return static_cast<uint32_t>(sdlKeycode);
    }
    for (const KeyPair& pair : k_keyPairs) {
        if (pair.sdl == sdlKeycode) {
            return pair.code;
        }
    }
    return 0;
}

uint32_t ylShellKeys_fromSdlKey(int32_t sdlKeycode, int32_t sdlScancode) {
    if (sdlScancode >= SDL_SCANCODE_A && sdlScancode <= SDL_SCANCODE_Z) {
        return static_cast<uint32_t>('a' + (sdlScancode - SDL_SCANCODE_A));
    }
    if (sdlScancode >= SDL_SCANCODE_1 && sdlScancode <= SDL_SCANCODE_9) {
        return static_cast<uint32_t>('1' + (sdlScancode - SDL_SCANCODE_1));
    }
    if (sdlScancode == SDL_SCANCODE_0) {
        return '0';
    }
    return ylShellKeys_fromSdlKeycode(sdlKeycode);
}
