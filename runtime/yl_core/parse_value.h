// Reading one value of a given type from text (settings and command-line
// values). Each form returns the position just after the value, or null on
// failure; out is written only on success. Nothing here allocates.
#pragma once

#include "yl_core/yl_math_types.h"

namespace yorla {

// Integers: optional leading whitespace, an optional '-' ('+' is refused),
// decimal digits. The value must fit the type; anything beyond the signed
// 64-bit range fails, and so does a negative value for the unsigned types
// (-0 is 0). Text after the digits is not examined ("12 apples" gives 12).
const char* parseValue(const char* text, signed char* out);
const char* parseValue(const char* text, unsigned char* out);
const char* parseValue(const char* text, short* out);
const char* parseValue(const char* text, unsigned short* out);
const char* parseValue(const char* text, int* out);
const char* parseValue(const char* text, unsigned int* out);
const char* parseValue(const char* text, long* out); // the platform's 64-bit types
const char* parseValue(const char* text, unsigned long* out);
const char* parseValue(const char* text, long long* out);
// Fails for values of 2^63 and above.
const char* parseValue(const char* text, unsigned long long* out);
// As ylParse_double (the float form converts its result).
const char* parseValue(const char* text, float* out);
const char* parseValue(const char* text, double* out);
// As ylParse_bool.
const char* parseValue(const char* text, bool* out);
// Three numbers in a row, each read as the double form reads it from where the
// previous one ended. On failure the components already read stay written.
const char* parseValue(const char* text, Vector3* out);
// "#rrggbb" (alpha 255) or "#aarrggbb"; only 0-9 and lowercase a-f are digits.
const char* parseValue(const char* text, RGBAPixel* out);

} // namespace yorla
