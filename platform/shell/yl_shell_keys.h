// Key codes: the SDL key symbol of a key to the engine's key numbering.
#pragma once

#include <cstdint>

// Highest code of the engine's key numbering.
constexpr uint32_t k_shellKeyCodeMax = 322;

// Returns the engine key code of an SDL key symbol, 0 for keys the numbering lacks.
uint32_t ylShellKeys_fromSdlKeycode(int32_t sdlKeycode);
