/*
 * Turns text into values: command-line options, ini entries, booleans, integers, doubles, version
 * numbers, enum names and hex colours. The scalar parsers return the position just past what they
 * consumed, or null on failure, so a caller that wants the whole string used must look at the rest
 * itself. The option helpers sit between a command-line handler and those parsers, matching a name
 * first and then converting its value. The ini reader works destructively inside a buffer, and the
 * entry point for constant text makes a copy and hands it to that reader. Letter case is folded
 * for ASCII alone, without the C locale, and no state is kept between calls.
 */
#include "yl_runtime/yl_parse.h"

#include <cstring>

#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"

// Codes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return, so skipping
// blanks also crosses line ends.
static bool isBlank(char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

static bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

static bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

static char foldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// If b ends first, its NUL differs from the character in a and stops the loop, so neither string
// is read past its end.
static bool equalsCaseless(const char* a, const char* b) {
    while (*a && foldAscii(*a) == foldAscii(*b)) {
        ++a;
        ++b;
    }
    return foldAscii(*a) == foldAscii(*b);
}

// Compares a range that need not be NUL-terminated with a terminated word. The final test rejects
// a mere prefix: "tru" runs out while "true" still has a letter left.
static bool rangeEqualsCaseless(const char* begin, const char* end, const char* word) {
    for (; begin < end; ++begin, ++word) {
        if (*word == 0 || foldAscii(*begin) != foldAscii(*word)) {
            return false;
        }
    }
    return *word == 0;
}

// Hands each "--name=value" or "--name" to the handler and skips other arguments, including
// argv[0] unless it starts with dashes too. A bad argument does not stop the scan, and a later
// nonzero result replaces an earlier one.
int ylParse_commandLine(YlArgumentHandler handler, void* user, int argc, const char* const* argv) {
    if (argc < 1) {
        return 0;
    }
    int result = 0;
    for (int i = 0; i < argc; ++i) {
        const char* argument = argv[i];
        if (!argument || argument[0] != '-' || argument[1] != '-') {
            continue;
        }
        const char* text = argument + 2;
        if (*text == 0) {
            result = 1;
            continue;
        }
        // '=' never occurs inside a multi-byte UTF-8 sequence, so a byte search
        // finds the first '=' code point.
        const char* equals = strchr(text, '=');
        int handlerResult;
        // "--size=10" arrives as "size" and "10", and "--size=" as "size" with an empty string.
        // Without '=' the value is null, which the option helpers treat as a bare switch.
        if (equals) {
            size_t nameLength = static_cast<size_t>(equals - text);
            // 63 characters plus the NUL fill the name buffer exactly.
            if (nameLength > 63) {
                result = 1;
                continue;
            }
            char name[64];
            memcpy(name, text, nameLength);
            name[nameLength] = 0;
            handlerResult = handler(user, name, equals + 1);
        } else {
            handlerResult = handler(user, text, nullptr);
        }
        if (handlerResult != 0) {
            result = handlerResult;
        }
    }
    return result;
}

// Returns 1 when the option was recognised and stored. Both another option's name and an
// unreadable value give 0 and leave the output as it was; the warning marks the second case.
int ylParse_boolOption(bool* out, const char* name, const char* given, const char* value) {
    if (!given || !equalsCaseless(name, given)) {
        return 0;
    }
    if (!value) {
        *out = true;
        return 1;
    }
    if (!ylParse_bool(value, out)) {
        ylLog_format(0, YL_LOG_WARNING, "Failed to parse '%s' for bool option '%s'", value, given);
        return 0;
    }
    return 1;
}

int ylParse_intOption(int32_t* out, const char* name, const char* given, const char* value) {
    if (!given || !equalsCaseless(name, given)) {
        return 0;
    }
    // A bare int option stores 0, whereas a bare bool option stores true.
    if (!value) {
        *out = 0;
        return 1;
    }
    if (!ylParse_int32(value, out)) {
        ylLog_format(0, YL_LOG_WARNING, "Failed to parse '%s' for int option '%s'", value, given);
        return 0;
    }
    return 1;
}

// Accepts exactly one word with blanks allowed on both sides, so " Yes " is true but "yes please"
// fails. The returned position is the end of the word, before any trailing blanks.
const char* ylParse_bool(const char* text, bool* out) {
    static const char* const k_trueWords[] = {"1", "true", "y", "yes", "on", "enable", "enabled"};
    static const char* const k_falseWords[] = {"0", "false", "n", "no", "off", "disable", "disabled"};
    if (!text || !*text) {
        return nullptr;
    }
    while (isBlank(*text)) {
        ++text;
    }
    const char* wordEnd = text;
    while (*wordEnd && !isBlank(*wordEnd)) {
        ++wordEnd;
    }
    const char* rest = wordEnd;
    while (isBlank(*rest)) {
        ++rest;
    }
    if (*rest != 0 || wordEnd == text) {
        return nullptr;
    }
    for (const char* word : k_trueWords) {
        if (rangeEqualsCaseless(text, wordEnd, word)) {
            *out = true;
            return wordEnd;
        }
    }
    for (const char* word : k_falseWords) {
        if (rangeEqualsCaseless(text, wordEnd, word)) {
            *out = false;
            return wordEnd;
        }
    }
    return nullptr;
}

// Digits accumulate with wrap-around in the unsigned form of the target width.
template <typename Unsigned> static const char* parseInteger(const char* text, Unsigned* out) {
    if (!text || !*text) {
        return nullptr;
    }
    // Leading blanks and one '-' are accepted, a '+' is not.
    while (isBlank(*text)) {
        ++text;
    }
    bool negative = false;
    if (*text == '-') {
        negative = true;
        ++text;
    }
    if (!isDigit(*text)) {
        return nullptr;
    }
    Unsigned value = 0;
    while (isDigit(*text)) {
        value = static_cast<Unsigned>(value * 10u + static_cast<Unsigned>(*text - '0'));
        ++text;
    }
    *out = negative ? static_cast<Unsigned>(Unsigned(0) - value) : value;
    return text;
}

// Values wrap at 32 bits: "4294967295" stores -1. Parsing stops at the first non-digit, so "12px"
// stores 12 and returns the position of 'p'.
const char* ylParse_int32(const char* text, int32_t* out) {
    uint32_t value;
    const char* end = parseInteger(text, &value);
    if (end) {
        *out = static_cast<int32_t>(value);
    }
    return end;
}

const char* ylParse_int64(const char* text, int64_t* out) {
    uint64_t value;
    const char* end = parseInteger(text, &value);
    if (end) {
        *out = static_cast<int64_t>(value);
    }
    return end;
}

const char* ylParse_uint64(const char* text, uint64_t* out) {
    uint64_t value;
    const char* end = parseInteger(text, &value);
    // A result with the top bit set is refused. That covers "-1", which wraps to the largest
    // 64-bit value, and 9223372036854775808 and above.
    if (!end || static_cast<int64_t>(value) < 0) {
        return nullptr;
    }
    *out = value;
    return end;
}

// Entry n is ten to the power n. The last index, 59, is the source of the -59 to 59 limits in
// ylParse_double.
static const double k_powersOfTen[60] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14,
    1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29,
    1e30, 1e31, 1e32, 1e33, 1e34, 1e35, 1e36, 1e37, 1e38, 1e39, 1e40, 1e41, 1e42, 1e43, 1e44,
    1e45, 1e46, 1e47, 1e48, 1e49, 1e50, 1e51, 1e52, 1e53, 1e54, 1e55, 1e56, 1e57, 1e58, 1e59,
};

// The exponent must lie in -59 to 59, as the table is indexed unchecked. Negative exponents divide
// because 0.1 and its powers have no exact binary form: 1250 with -2 gives 1250 / 100 = 12.5.
static double scaleByPowerOfTen(double value, int64_t exponent) {
    return exponent >= 0 ? value * k_powersOfTen[exponent] : value / k_powersOfTen[-exponent];
}

// Gathers all digits into one integer and tracks the decimal position separately, then scales
// once. For "12.50e1" the mantissa is 1250 and the scale is -2 + 1 = -1, giving 125. The output is
// written only on success.
const char* ylParse_double(const char* text, double* out) {
    if (!text) {
        return nullptr;
    }
    const char* p = text;
    while (isBlank(*p)) {
        ++p;
    }
    if (*p == 0) {
        return nullptr;
    }
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    if (!isDigit(*p) && *p != '.') {
        return nullptr;
    }
    // A leading zero must stand alone or precede a point: "012", "0x1" and "0e5" fail, "0.5" goes
    // on to the main loop. A plain "0" is finished here, and "-0" is refused.
    if (*p == '0') {
        char next = p[1];
        if (isDigit(next) || isLetter(next)) {
            return nullptr;
        }
        if (next != '.') {
            if (negative) {
                return nullptr;
            }
            *out = 0.0;
            return p + 1;
        }
    }

    const char* numberStart = p;
    uint64_t mantissa = 0;
    bool overflow = false;
    uint64_t integerPart = 0;
    bool integerOverflow = false;
    bool point = false;
    bool fractionAllZero = true;
    bool anyDigit = false;
    int64_t scale = 0;
    for (;; ++p) {
        char c = *p;
        if (isDigit(c)) {
            anyDigit = true;
            uint64_t digit = static_cast<uint64_t>(c - '0');
            // The division tests whether mantissa * 10 + digit still fits before computing it. The
            // flag stays set, since once a digit is dropped the later ones would land in the wrong
            // place.
            if (overflow || mantissa > (UINT64_MAX - digit) / 10) {
                overflow = true;
            } else {
                mantissa = mantissa * 10 + digit;
            }
            if (point) {
                --scale;
                if (digit != 0) {
                    fractionAllZero = false;
                }
            }
        } else if (c == '.') {
            if (point) {
                return nullptr;
            }
            point = true;
            // Keeps the value from before the point, so that a fraction of zeros can be ignored
            // later even if it overflows the mantissa.
            integerPart = mantissa;
            integerOverflow = overflow;
        } else {
            break;
        }
    }
    // A lone '.' holds no number.
    if (!anyDigit) {
        return nullptr;
    }
    const char* numberEnd = p;

    int64_t exponent = 0;
    if (*p == 'e' || *p == 'E') {
        ++p;
        bool negativeExponent = false;
        if (*p == '+' || *p == '-') {
            negativeExponent = *p == '-';
            ++p;
        }
        if (!isDigit(*p)) {
            return nullptr;
        }
        while (isDigit(*p)) {
            // The cap stops growth long before 64 bits overflow, while the loop still consumes the
            // remaining digits. A capped exponent is far too large and is rejected by the scale
            // test.
            if (exponent < (int64_t(1) << 32)) {
                exponent = exponent * 10 + (*p - '0');
            }
            ++p;
        }
        if (negativeExponent) {
            exponent = -exponent;
        }
        scale += exponent;
    }
    // A letter directly after the number makes it invalid, so "1.5f" fails, while "1.5," succeeds
    // and returns the position of the comma.
    if (isLetter(*p)) {
        return nullptr;
    }
    if (scale < -59 || scale > 59) {
        return nullptr;
    }

    double value;
    // "3.000" is taken as the integer 3, as is "3." with no fraction digits. The exponent needs
    // its own range test here because the scale also counts the zeros: "1.00e60" has scale 58 but
    // would index entry 60.
    if (point && fractionAllZero) {
        if (integerOverflow || exponent < -59 || exponent > 59) {
            return nullptr;
        }
        value = scaleByPowerOfTen(static_cast<double>(integerPart), exponent);
    } else {
        // Integers below 2^53 convert to double exactly, so no rounding happens before the
        // scaling.
        if (overflow || mantissa >= (uint64_t(1) << 53)) {
            return nullptr;
        }
        const char* significant = numberStart;
        while (significant < numberEnd && (*significant == '0' || *significant == '.')) {
            ++significant;
        }
        if (numberEnd - significant > 19) {
            return nullptr;
        }
        value = scaleByPowerOfTen(static_cast<double>(mantissa), scale);
    }
    *out = negative ? -value : value;
    return p;
}

// Reads one digit, a point and one digit, right after the first occurrence of the pattern or at
// the start when the pattern is null. "3.10" yields 3 and 1, and "10.2" fails. The left-to-right
// tests keep the reads from passing the terminator.
const char* ylParse_versionString(const char* text, const char* pattern, int32_t* major, int32_t* minor) {
    if (!text) {
        return nullptr;
    }
    const char* p = text;
    if (pattern) {
        p = strstr(text, pattern);
        if (!p) {
            return nullptr;
        }
        p += strlen(pattern);
    }
    if (!isDigit(p[0]) || p[1] != '.' || !isDigit(p[2])) {
        return nullptr;
    }
    *major = p[0] - '0';
    *minor = p[2] - '0';
    return p + 3;
}

// The names lie back to back in one block, each followed by a NUL, and offsets needs count + 1
// entries. With offsets 0 and 4 the first name is 4 - 1 - 0 = 3 characters long. The first match
// wins; a null textEnd means the text is NUL-terminated.
bool ylParse_enumValue(uint32_t count, const int32_t* values, const char* names, const uint32_t* offsets,
                       const char* text, const char* textEnd, int32_t* out) {
    if (!text) {
        return false;
    }
    size_t length = textEnd ? static_cast<size_t>(textEnd - text) : strlen(text);
    for (uint32_t i = 0; i < count; ++i) {
        size_t nameLength = offsets[i + 1] - 1 - offsets[i];
        if (nameLength == length && rangeEqualsCaseless(text, text + length, names + offsets[i])) {
            *out = values[i];
            return true;
        }
    }
    return false;
}

int ylParse_hexToHalfByte(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// "#ff8000" gives 255, 128 and 0; each pair is high * 16 + low. Components are stored as they are
// decoded, so a bad later digit leaves the earlier outputs changed. Text after the sixth digit is
// not examined.
bool ylParse_rgbFromHex(const char* text, uint8_t* red, uint8_t* green, uint8_t* blue) {
    if (!text || text[0] != '#') {
        return false;
    }
    uint8_t* components[3] = {red, green, blue};
    for (int i = 0; i < 3; ++i) {
        int high = ylParse_hexToHalfByte(text[1 + 2 * i]);
        if (high < 0) {
            return false;
        }
        int low = ylParse_hexToHalfByte(text[2 + 2 * i]);
        if (low < 0) {
            return false;
        }
        *components[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}

// The cursor must point at c. For "\r\n" it moves onto the '\n', so a caller that then steps one
// character passes the pair as a single line end.
bool ylParse_checkForNewline(char c, const char** cursor, const char* end) {
    if (c == '\n') {
        return true;
    }
    if (c == '\r') {
        if (*cursor + 1 < end && (*cursor)[1] == '\n') {
            ++*cursor;
        }
        return true;
    }
    return false;
}

// These codes are a subset of the blanks, which lets the ini loop stop on a line break and have
// the next round skip it.
static bool isLineBreak(char c) {
    return c >= 10 && c <= 13;
}

// Splits the text by writing NULs into it, so the buffer must be writable, including the byte at
// end: a last value without a line break gets its NUL there. The handler receives pointers into
// this buffer. Returns 2 for an unclosed section or a separator with nothing after it; entries
// before that point have already been delivered.
int ylParse_iniInPlace(YlIniHandler handler, void* user, char* text, char* end) {
    if (!text) {
        return 0;
    }
    if (!end) {
        end = text + strlen(text);
    }
    static char s_emptySection[1] = {0};
    const char* section = s_emptySection;
    int result = 0;
    char* p = text;
    while (p < end) {
        while (p < end && isBlank(*p)) {
            ++p;
        }
        if (p >= end) {
            break;
        }
        if (*p == ';' || *p == '#') {
            while (p < end && !isLineBreak(*p)) {
                ++p;
            }
            continue;
        }
        if (*p == '[') {
            char* name = p + 1;
            char* close = static_cast<char*>(memchr(name, ']', static_cast<size_t>(end - name)));
            if (!close) {
                return 2;
            }
            *close = 0;
            section = name;
            p = close + 1;
            while (p < end && !isLineBreak(*p)) {
                ++p;
            }
            continue;
        }

        char* key = p;
        char* separator = p;
        while (separator < end && *separator != '=' && *separator != ':' && !isLineBreak(*separator)) {
            ++separator;
        }
        if (separator >= end || isLineBreak(*separator)) {
            // A key without a separator forms no entry.
            p = separator;
            continue;
        }
        char* keyEnd = separator;
        while (keyEnd > key && isBlank(keyEnd[-1])) {
            --keyEnd;
        }
        char* value = separator + 1;
        // Line breaks are not skipped here, so "key=" followed by a new line yields an empty value
        // instead of swallowing the next line. Repeated separators are: "a := b" gives "b".
        while (value < end && (*value == ' ' || *value == '\t' || *value == '=' || *value == ':')) {
            ++value;
        }
        if (value >= end) {
            return 2;
        }
        char* lineEnd = value;
        while (lineEnd < end && !isLineBreak(*lineEnd)) {
            ++lineEnd;
        }
        char* valueEnd = lineEnd;
        // The first ';' or '#' ends the value even without a blank before it, and blanks in front
        // of it are trimmed: "10 ; note" becomes "10". A value with no comment keeps its trailing
        // blanks.
        for (char* c = value; c < lineEnd; ++c) {
            if (*c == ';' || *c == '#') {
                valueEnd = c;
                while (valueEnd > value && isBlank(valueEnd[-1])) {
                    --valueEnd;
                }
                break;
            }
        }
        *keyEnd = 0;
        *valueEnd = 0;
        int handlerResult = handler(user, section, key, value);
        // The first nonzero handler result is kept and the remaining entries are still delivered.
        if (handlerResult != 0 && result == 0) {
            result = handlerResult;
        }
        // The line break may now hold the value's NUL: step past it.
        p = lineEnd < end ? lineEnd + 1 : end;
    }
    return result;
}

// Parses a private copy, leaving the caller's text unmodified. The section, key and value pointers
// die with that copy on return, so a handler must duplicate what it wants to keep.
int ylParse_ini(YlIniHandler handler, void* user, const char* text, const char* end) {
    if (!text) {
        return 0;
    }
    size_t length = end ? static_cast<size_t>(end - text) : strlen(text);
    char stackBuffer[4024];
    char* copy = stackBuffer;
    YlAllocator* scratch = nullptr;
    uint64_t blockSize = 0;
    // 4023 characters and the NUL just fill the stack buffer. Longer text takes a scratch block of
    // at least 4096 bytes: 4050 characters get 4096, 5000 get 5025. The size is remembered because
    // the release has to pass it again.
    if (length > 4023) {
        scratch = ylMemory_scratchAllocator();
        blockSize = length + 25 > 4096 ? length + 25 : 4096;
        copy = static_cast<char*>(ylAllocator_alloc(scratch, blockSize, 16));
        if (!copy) {
            ylMemory_outOfMemory(blockSize);
        }
    }
    memcpy(copy, text, length);
    copy[length] = 0;
    int result = ylParse_iniInPlace(handler, user, copy, copy + length);
    if (scratch) {
        ylAllocator_freeSize(scratch, copy, blockSize);
    }
    return result;
}
