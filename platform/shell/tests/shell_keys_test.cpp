/*
 * Checks two translations from SDL keys to engine key codes: one from the symbol alone, the other
 * from the symbol together with the scancode. Each test walks a table of expected codes with
 * non-fatal expectations, so one wrong row does not hide the rows after it. In both tables the
 * code 0 means that the key has no engine number.
 */
#include "shell/yl_shell_keys.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

namespace {

TEST(ShellKeys, SdlSymbolsMapToTheEngineNumbering) {
    struct Case {
        SDL_Keycode sdl;
        // 0 where the numbering has no such key, as for F16 or the symbol 0xE9.
        uint32_t code;
    };
    // Control keys, punctuation, and the single keypad and editing keys.
    std::vector<Case> cases = {
        {SDLK_BACKSPACE, 8},  {SDLK_TAB, 9},         {SDLK_CLEAR, 12},       {SDLK_RETURN, 13},
        {SDLK_PAUSE, 19},     {SDLK_ESCAPE, 27},     {SDLK_SPACE, 32},       {SDLK_QUOTEDBL, 34},
        {SDLK_PERCENT, 37},   {SDLK_AT, 64},         {SDLK_LEFTBRACKET, 91}, {SDLK_BACKQUOTE, 96},
        {SDLK_DELETE, 127},   {SDLK_KP_0, 256},      {SDLK_KP_PERIOD, 266},  {SDLK_KP_DIVIDE, 267},
        {SDLK_KP_ENTER, 271}, {SDLK_KP_EQUALS, 272}, {SDLK_UP, 273},         {SDLK_DOWN, 274},
        {SDLK_RIGHT, 275},    {SDLK_LEFT, 276},      {SDLK_INSERT, 277},     {SDLK_PAGEDOWN, 281}};
    // Locks and modifiers: the numbering puts each right-hand key first.
    const Case modifiers[] = {{SDLK_NUMLOCKCLEAR, 300}, {SDLK_CAPSLOCK, 301}, {SDLK_RSHIFT, 303},
                              {SDLK_LSHIFT, 304},       {SDLK_RCTRL, 305},    {SDLK_LCTRL, 306},
                              {SDLK_RALT, 307},         {SDLK_LALT, 308},     {SDLK_LGUI, 311},
                              {SDLK_RGUI, 312},         {SDLK_MODE, 313}};
    // System keys, then keys the numbering lacks.
    const Case others[] = {{SDLK_HELP, 315},        {SDLK_PRINTSCREEN, 316},
                           {SDLK_SYSREQ, 317},      {SDLK_MENU, 319},
                           {SDLK_APPLICATION, 319}, {SDLK_POWER, 320},
                           {0x20AC, 321},           {SDLK_KP_MULTIPLY, 268},
                           {SDLK_KP_MINUS, 269},    {SDLK_KP_PLUS, 270},
                           {SDLK_UNDO, 322},        {SDLK_F16, 0},
                           {SDLK_AUDIOPLAY, 0},     {0xE9, 0},
                           {SDLK_UNKNOWN, 0}};
    cases.insert(cases.end(), std::begin(modifiers), std::end(modifiers));
    cases.insert(cases.end(), std::begin(others), std::end(others));
    // Runs SDL numbers consecutively, and so does the engine.
    for (SDL_Keycode c = SDLK_a; c <= SDLK_z; ++c) {
        // Letters keep their character value: SDLK_a is 97 and expects 97.
        cases.push_back({c, static_cast<uint32_t>(c)});
    }
    for (SDL_Keycode c = SDLK_0; c <= SDLK_9; ++c) {
        cases.push_back({c, static_cast<uint32_t>(c)});
    }
    // Keypad 0 is listed by hand above because SDL places it after keypad 9, while the engine
    // places it before keypad 1, at 256. This run gives 257 to 265.
    for (int i = 0; i < 9; ++i) {
        cases.push_back({SDLK_KP_1 + i, 257u + i});
    }
    for (int i = 0; i < 12; ++i) {
        cases.push_back({SDLK_F1 + i, 282u + i});
    }
    // F1 to F12 end at 293 and F13 goes on at 294, but SDL's values jump between F12 and F13, so
    // one loop over all fifteen would hit other keys. F16 is past the end and expects 0.
    for (int i = 0; i < 3; ++i) {
        cases.push_back({SDLK_F13 + i, 294u + i});
    }
    for (const Case& c : cases) {
        EXPECT_EQ(ylShellKeys_fromSdlKeycode(c.sdl), c.code) << SDL_GetKeyName(c.sdl);
        // Keeps the limit in step with the table: the highest code expected here is 322, for Undo.
        EXPECT_LE(ylShellKeys_fromSdlKeycode(c.sdl), k_shellKeyCodeMax);
    }
}

// Letters and digits come from where the key sits, whatever the layout puts
// on it; other keys keep their symbol.
TEST(ShellKeys, LettersAndDigitsFollowTheKeysPlace) {
    struct Case {
        const char* layout;
        SDL_Keycode sdl;
        SDL_Scancode place;
        // The place wins for letters and digits: 0xE9 on the 2 key gives '2', though that symbol
        // alone gives 0. On the semicolon key the symbol decides, so M gives 'm' and 0x436 gives
        // 0.
        uint32_t code;
    };
    const Case cases[] = {
        {"US", SDLK_a, SDL_SCANCODE_A, 'a'},
        {"French, A on the Q key", SDLK_a, SDL_SCANCODE_Q, 'q'},
        {"French, digit row", 0xE9, SDL_SCANCODE_2, '2'},
        {"French, digit row", '&', SDL_SCANCODE_1, '1'},
        {"French, digit row", 0xE0, SDL_SCANCODE_0, '0'},
        {"Russian", 0x444, SDL_SCANCODE_A, 'a'},
        {"Greek", 0x3C9, SDL_SCANCODE_V, 'v'},
        {"Russian, letter on a punctuation key", 0x436, SDL_SCANCODE_SEMICOLON, 0},
        {"French, punctuation key", SDLK_m, SDL_SCANCODE_SEMICOLON, 'm'},
        {"any, keypad digit", SDLK_KP_1, SDL_SCANCODE_KP_1, 257},
        {"any, Escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 27},
        {"any, Menu", SDLK_APPLICATION, SDL_SCANCODE_APPLICATION, 319},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ylShellKeys_fromSdlKey(c.sdl, c.place), c.code)
            << c.layout << " " << SDL_GetScancodeName(c.place);
    }
}

} // namespace
