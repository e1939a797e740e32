// Private to the input module: what building a context's mappings and
// matching events against them share.
#pragma once

#include <cstdint>

#include "input/input_context.h"

namespace yorla {

// A mapping's code that matches every code of its origin.
inline constexpr int16_t k_inputAnyCode = -1;

// The bit of an index (a flag, a modifier or a device type) in a 32-bit word.
inline uint32_t inputContext_bit(int index) {
    return 1u << (static_cast<uint32_t>(index) & 31u);
}

// The device type a range kind belongs to (the origins' are in
// binding_text.h); kinds past Unused stop the program.
InputDeviceType inputContext_deviceTypeOfRangeKind(InputRangeKind kind);

} // namespace yorla
