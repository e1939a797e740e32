// Key codes: an SDL key to the engine's key numbering.
#pragma once

#include <cstdint>

// Highest code of the engine's key numbering.
constexpr uint32_t k_shellKeyCodeMax = 322;

// Returns the engine key code of an SDL key symbol, 0 for keys the numbering lacks.
uint32_t ylShellKeys_fromSdlKeycode(int32_t sdlKeycode);

// The code of a pressed key: letters and digits by the key's place on the
// keyboard (the US letter or digit printed there), so that bindings work on
// every layout; any other key by its symbol.
uint32_t ylShellKeys_fromSdlKey(int32_t sdlKeycode, int32_t sdlScancode);
