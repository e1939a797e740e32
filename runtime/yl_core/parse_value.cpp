/*
 * Turns the start of a text into one typed value and returns where reading stopped, so that calls
 * can be chained. Every integer overload goes through parseInRange, which lets parseInt64 read a
 * signed 64-bit number and then applies the limits of the target type. The floating-point, vector,
 * boolean and colour forms rely on the runtime's ylParse functions and add only conversion or
 * component order.
 */
#include "yl_core/parse_value.h"

#include <cstdint>

#include "yl_runtime/yl_parse.h"

namespace yorla {

namespace {

inline bool isWhitespace(char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

// Reads a decimal integer into a signed 64-bit value. Fails as soon as the
// magnitude leaves the signed 64-bit range (2^63 is allowed after a '-'), so
// no wrapped value can slip through a narrower range check.
const char* parseInt64(const char* text, int64_t* value) {
    if (!text || text[0] == 0) {
        return nullptr;
    }
    if (text[0] == '0' && text[1] == 0) {
        *value = 0;
        return text + 1;
    }
    const char* p = text;
    while (isWhitespace(*p)) {
        ++p;
    }
    bool negative = *p == '-';
    if (negative) {
        ++p;
    }
    const char* digits = p;
    constexpr uint64_t k_tenth = uint64_t(INT64_MAX) / 10; // 922337203685477580
    const unsigned lastDigit = negative ? 8 : 7;           // of 2^63 and of 2^63 - 1
    uint64_t magnitude = 0;
    // The subtraction is unsigned, so bytes below '0', the closing NUL included, wrap to huge
    // numbers and one test ends the loop on every non-digit.
    for (unsigned d; (d = unsigned(uint8_t(*p)) - '0') < 10; ++p) {
        // Tested before multiplying, so magnitude never wraps. With 922337203685477580 read so
        // far, a next digit 7 gives 2^63 - 1 and passes, 8 passes only after '-', and a larger
        // magnitude can take no further digit.
        if (magnitude >= k_tenth && (magnitude > k_tenth || d > lastDigit)) {
            return nullptr;
        }
        magnitude = magnitude * 10 + d;
    }
    // A '-' or whitespace with no digit behind it is a failure, not zero.
    if (p == digits) {
        return nullptr;
    }
    *value = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
    return p;
}

// The limits are compared in 64 bits before the cast, so 300 for an unsigned char fails instead of
// becoming 44.
template <typename T> const char* parseInRange(const char* text, T* out, int64_t min, int64_t max) {
    int64_t value;
    const char* end = parseInt64(text, &value);
    if (!end || value < min || value > max) {
        return nullptr;
    }
    *out = T(value);
    return end;
}

} // namespace

const char* parseValue(const char* text, signed char* out) {
    return parseInRange(text, out, -128, 127);
}

const char* parseValue(const char* text, unsigned char* out) {
    return parseInRange(text, out, 0, 255);
}

const char* parseValue(const char* text, short* out) {
    return parseInRange(text, out, -32768, 32767);
}

const char* parseValue(const char* text, unsigned short* out) {
    return parseInRange(text, out, 0, 65535);
}

const char* parseValue(const char* text, int* out) {
    return parseInRange(text, out, INT32_MIN, INT32_MAX);
}

const char* parseValue(const char* text, unsigned int* out) {
    return parseInRange(text, out, 0, UINT32_MAX);
}

const char* parseValue(const char* text, long* out) {
    return parseInRange(text, out, INT64_MIN, INT64_MAX);
}

const char* parseValue(const char* text, unsigned long* out) {
    return parseInRange(text, out, 0, INT64_MAX);
}

const char* parseValue(const char* text, long long* out) {
    return parseInRange(text, out, INT64_MIN, INT64_MAX);
}

const char* parseValue(const char* text, unsigned long long* out) {
    // The limit is INT64_MAX because the value travels through a signed 64-bit integer.
    return parseInRange(text, out, 0, INT64_MAX);
}

const char* parseValue(const char* text, float* out) {
    double value;
    const char* end = ylParse_double(text, &value);
    if (end) {
        *out = float(value);
    }
    return end;
}

const char* parseValue(const char* text, double* out) {
    return ylParse_double(text, out);
}

const char* parseValue(const char* text, bool* out) {
    return ylParse_bool(text, out);
}

const char* parseValue(const char* text, Vector3* out) {
    float* components[3] = {&out->x, &out->y, &out->z};
    const char* p = text;
    for (float* component : components) {
        double value;
        p = ylParse_double(p, &value);
        if (!p) {
            return nullptr;
        }
        *component = float(value);
    }
    return p;
}

const char* parseValue(const char* text, RGBAPixel* out) {
    uint8_t first, second, third;
    if (!ylParse_rgbFromHex(text, &first, &second, &third)) {
        return nullptr;
    }
    int high = ylParse_hexToHalfByte(text[7]);
    if (high < 0) {
        *out = RGBAPixel{first, second, third, 255};
        return text + 7;
    }
    // For '#80ff0000' first is 0x80 and high and low are both 0, giving {255, 0, 0, 128}. A
    // seventh digit without an eighth fails.
    int low = ylParse_hexToHalfByte(text[8]);
    if (low < 0) {
        return nullptr;
    }
    // Eight digits: alpha comes first.
    *out = RGBAPixel{second, third, uint8_t(high * 16 + low), first};
    return text + 9;
}

} // namespace yorla
