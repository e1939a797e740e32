#include "yl_runtime/yl_json.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "yl_runtime/yl_document_internal.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_parse.h"

namespace {

const char* const k_file = "runtime/yl_runtime/yl_json";
constexpr uint32_t k_gatherWords = 1024; // 4 KiB of value handles on the stack
constexpr uint32_t k_gatherText = 4096;
constexpr int k_messageRoom = 1024;
constexpr uint32_t k_recentStrings = 256;
// Texts up to this size start with the document's usual first buffer.
constexpr size_t k_reserveAbove = 4096;

// Character classes for the hot loops.
enum : uint8_t {
    k_other = 0,
    k_blank = 1,   // tab, vertical tab, form feed, carriage return, space, comma
    k_newline = 2, // line feed
    k_slash = 3,
};

struct CharTables {
    uint8_t skip[256];
    bool stringStop[256]; // quotation mark, backslash, any byte below 32 (the NUL included)
    bool bare[256];       // letters, digits, '_' and '-'
    constexpr CharTables() : skip(), stringStop(), bare() {
        skip[uint8_t('\t')] = k_blank;
        skip[uint8_t('\v')] = k_blank;
        skip[uint8_t('\f')] = k_blank;
        skip[uint8_t('\r')] = k_blank;
        skip[uint8_t(' ')] = k_blank;
        skip[uint8_t(',')] = k_blank;
        skip[uint8_t('\n')] = k_newline;
        skip[uint8_t('/')] = k_slash;
        for (int c = 0; c < 32; ++c) {
            stringStop[c] = true;
        }
        stringStop[uint8_t('"')] = true;
        stringStop[uint8_t('\\')] = true;
        for (int c = 'a'; c <= 'z'; ++c) {
            bare[c] = true;
            bare[c - 'a' + 'A'] = true;
        }
        for (int c = '0'; c <= '9'; ++c) {
            bare[c] = true;
        }
        bare[uint8_t('_')] = true;
        bare[uint8_t('-')] = true;
    }
};

constexpr CharTables k_tables;

struct RecentString {
    uint64_t head;
    uint64_t tail;
    uint32_t length;
    YlValue value; // 0: empty
};

// Gathering areas shared by every level of one read: element and member
// handles on one stack of words, decoded string bytes in one buffer. Both start
// on the machine stack and move to scratch blocks when they outgrow it, so the
// recursion itself stays small.
struct JsonReader {
    YlParser* parser;
    YlDocument* document;
    // The text's end (its NUL) when the caller measured it, else null: only
    // then may string scans read a word at a time.
    const char* end;
    YlValue* words;
    uint32_t wordCount;
    uint32_t wordCapacity;
    char* text;
    uint32_t textCapacity;
    uint32_t depth; // arrays and objects open around the current value
    bool tooDeep;   // the depth limit was hit; the open levels end quietly
    // Recently interned strings: keys and many values repeat, and a hit skips
    // hashing and the index walk. It gives the same value interning would.
    RecentString recent[k_recentStrings];
    YlValue inlineWords[k_gatherWords];
    char inlineText[k_gatherText];

    JsonReader(YlParser* p, YlDocument* d)
        : parser(p), document(d), end(nullptr), words(inlineWords), wordCount(0), wordCapacity(k_gatherWords),
          text(inlineText), textCapacity(k_gatherText), depth(0), tooDeep(false), recent() {}
    ~JsonReader() {
        if (words != inlineWords) {
            ylAllocator_free(ylMemory_scratchAllocator(), words);
        }
        if (text != inlineText) {
            ylAllocator_free(ylMemory_scratchAllocator(), text);
        }
    }
    JsonReader(const JsonReader&) = delete;
    JsonReader& operator=(const JsonReader&) = delete;
};

void* reader_grow(void* inlineArea, void* area, uint64_t usedBytes, uint64_t newBytes) {
    YlAllocator* scratch = ylMemory_scratchAllocator();
    void* block = ylAllocator_alloc(scratch, newBytes, 16);
    if (!block) {
        ylMemory_outOfMemory(newBytes);
    }
    memcpy(block, area, usedBytes);
    if (area != inlineArea) {
        ylAllocator_free(scratch, area);
    }
    return block;
}

inline void reader_push(JsonReader* reader, YlValue value) {
    if (reader->wordCount == reader->wordCapacity) {
        uint32_t capacity = reader->wordCapacity * 2;
        reader->words = static_cast<YlValue*>(reader_grow(
            reader->inlineWords, reader->words, uint64_t(reader->wordCount) * 4, uint64_t(capacity) * 4));
        reader->wordCapacity = capacity;
    }
    reader->words[reader->wordCount++] = value;
}

inline void reader_reserveText(JsonReader* reader, uint64_t needed) {
    if (needed > reader->textCapacity) {
        uint64_t capacity = reader->textCapacity;
        while (capacity < needed) {
            capacity *= 2;
        }
        // The bytes in use are not tracked here; the whole old area is copied.
        reader->text =
            static_cast<char*>(reader_grow(reader->inlineText, reader->text, reader->textCapacity, capacity));
        reader->textCapacity = uint32_t(capacity);
    }
}

// Two words that, with the length, tell texts of up to 16 bytes apart exactly:
// the first and last 8 (or 4) bytes overlap to cover the whole text.
inline void json_textWords(const char* text, uint32_t length, uint64_t* head, uint64_t* tail) {
    if (length >= 8) {
        memcpy(head, text, 8);
        memcpy(tail, text + length - 8, 8);
    } else if (length >= 4) {
        uint32_t a, b;
        memcpy(&a, text, 4);
        memcpy(&b, text + length - 4, 4);
        *head = a;
        *tail = b;
    } else {
        *head = length ? uint64_t(uint8_t(text[0])) | uint64_t(uint8_t(text[length / 2])) << 8 |
                             uint64_t(uint8_t(text[length - 1])) << 16
                       : 0;
        *tail = 0;
    }
}

YlValue json_intern(JsonReader* reader, const char* text, uint32_t length) {
    uint64_t head, tail;
    json_textWords(text, length, &head, &tail);
    uint32_t slot =
        uint32_t(((head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ length) >> 56) &
        (k_recentStrings - 1);
    RecentString& recent = reader->recent[slot];
    if (recent.value && recent.length == length && recent.head == head && recent.tail == tail) {
        if (length <= 16) {
            return recent.value;
        }
        // Longer texts are compared with the node; strings are never moved or removed.
        const char* node =
            reinterpret_cast<const char*>(reader->document->data + ylValue_offset(recent.value));
        if (document_sameBytes(node, text, length)) {
            return recent.value;
        }
    }
    YlValue value = ylDocument_addStringRange(reader->document, text, length);
    recent = {head, tail, length, value};
    return value;
}

// Skipping is needed between most tokens and usually finds nothing to skip.
inline void json_skip(YlParser* parser) {
    if (k_tables.skip[uint8_t(*parser->cur)] != k_other) {
        parse_skipWhitespace(parser);
    }
}

// Plain decimals (up to 15 digits, no exponent) read here give exactly what
// ylParse_double gives them: the digits as an integer, divided once by a power
// of ten. Anything else is left to ylParse_double (null).
const char* json_plainNumber(const char* cur, double* out) {
    static const double k_tens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = cur;
    bool negative = *p == '-';
    p += negative;
    uint64_t mantissa = 0;
    int digits = 0;
    if (*p == '0') {
        if (p[1] != '.') {
            return nullptr;
        }
    } else if (*p < '1' || *p > '9') {
        return nullptr;
    }
    while (*p >= '0' && *p <= '9') {
        mantissa = mantissa * 10 + uint64_t(*p - '0');
        ++digits;
        ++p;
    }
    int fraction = 0;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') {
            mantissa = mantissa * 10 + uint64_t(*p - '0');
            ++digits;
            ++fraction;
            ++p;
        }
        if (fraction == 0) {
            return nullptr;
        }
    }
    const char c = *p;
    if (digits > 15 || c == '.' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        return nullptr;
    }
    double value = fraction ? double(mantissa) / k_tens[fraction] : double(mantissa);
    *out = negative ? -value : value;
    return p;
}

void json_expected(YlParser* parser, char wanted, char read) {
    if (uint8_t(read) < 32) {
        parse_error(parser, "Expected '%c', but read '\\x%02x'", wanted, unsigned(uint8_t(read)));
    } else {
        parse_error(parser, "Expected '%c', but read '%c'", wanted, read);
    }
}

void json_unexpected(YlParser* parser, char read) {
    if (uint8_t(read) < 32) {
        parse_error(parser, "Unexpected character '\\x%02x'", unsigned(uint8_t(read)));
    } else {
        parse_error(parser, "Unexpected character '%c'", read);
    }
}

YlValue json_value(JsonReader* reader);

int json_hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

YlValue json_string(JsonReader* reader) {
    YlParser* parser = reader->parser;
    const char* cur = parser->cur;
    if (*cur != '"') {
        json_expected(parser, '"', *cur);
        return YlValue_Undefined;
    }
    ++cur;
    const char* start = cur;
    // Eight bytes at a time up to the first quotation mark, backslash or
    // control byte: the lowest byte the word tests mark is always one of them
    // (a false mark can only follow a true one), and the table settles it.
    if (const char* end = reader->end) {
        constexpr uint64_t k_ones = 0x0101010101010101ull;
        constexpr uint64_t k_highs = 0x8080808080808080ull;
        while (end - cur >= 8) {
            uint64_t word;
            memcpy(&word, cur, 8);
            uint64_t quote = word ^ (k_ones * '"');
            uint64_t backslash = word ^ (k_ones * '\\');
            uint64_t marks = ((quote - k_ones) & ~quote) | ((backslash - k_ones) & ~backslash) |
                             ((word - k_ones * 0x20) & ~word);
            marks &= k_highs;
            if (marks) {
                cur += __builtin_ctzll(marks) / 8;
                break;
            }
            cur += 8;
        }
    }
    while (!k_tables.stringStop[uint8_t(*cur)]) {
        ++cur;
    }
    if (*cur == '"') {
        // No escapes: intern straight from the text.
        parser->cur = cur + 1;
        return json_intern(reader, start, uint32_t(cur - start));
    }

    uint64_t length = uint64_t(cur - start);
    reader_reserveText(reader, length + 4);
    memcpy(reader->text, start, length);
    // A \u0000 ends the text as a document string can hold it; the rest is still read.
    uint64_t cut = UINT64_MAX;
    for (;;) {
        char c = *cur;
        if (c == '"') {
            ++cur;
            break;
        }
        if (c == 0) {
            parser->cur = cur;
            json_expected(parser, '"', c);
            return YlValue_Undefined;
        }
        if (uint8_t(c) < 32) {
            parser->cur = cur;
            parse_error(parser, "Literal control character in string");
            return YlValue_Undefined;
        }
        reader_reserveText(reader, length + 4);
        if (c != '\\') {
            reader->text[length++] = c;
            ++cur;
            continue;
        }
        char escape = cur[1];
        cur += 2;
        switch (escape) {
            case '"':
            case '/':
            case '\\':
                reader->text[length++] = escape;
                break;
            case 'b':
                reader->text[length++] = '\b';
                break;
            case 'f':
                reader->text[length++] = '\f';
                break;
            case 'n':
                reader->text[length++] = '\n';
                break;
            case 'r':
                reader->text[length++] = '\r';
                break;
            case 't':
                reader->text[length++] = '\t';
                break;
            case 'u': {
                uint32_t codePoint = 0;
                for (int i = 0; i < 4; ++i) {
                    int digit = json_hexDigit(*cur);
                    if (digit < 0) {
                        parser->cur = cur;
                        json_unexpected(parser, *cur);
                        return YlValue_Undefined;
                    }
                    codePoint = codePoint * 16 + uint32_t(digit);
                    ++cur;
                }
                // Surrogates are written as they are, not joined in pairs.
                char* out = reader->text + length;
                if (codePoint == 0) {
                    if (cut == UINT64_MAX) {
                        cut = length;
                    }
                } else if (codePoint < 0x80) {
                    out[0] = char(codePoint);
                    length += 1;
                } else if (codePoint < 0x800) {
                    out[0] = char(0xC0 | (codePoint >> 6));
                    out[1] = char(0x80 | (codePoint & 0x3F));
                    length += 2;
                } else {
                    out[0] = char(0xE0 | (codePoint >> 12));
                    out[1] = char(0x80 | ((codePoint >> 6) & 0x3F));
                    out[2] = char(0x80 | (codePoint & 0x3F));
                    length += 3;
                }
                break;
            }
            default:
                parser->cur = cur - 1;
                json_unexpected(parser, escape);
                return YlValue_Undefined;
        }
    }
    parser->cur = cur;
    if (cut < length) {
        length = cut;
    }
    return json_intern(reader, reader->text, uint32_t(length));
}

YlValue json_literal(YlParser* parser, const char* rest, YlValue value) {
    const char* cur = parser->cur + 1;
    for (; *rest; ++rest, ++cur) {
        if (*cur != *rest) {
            parser->cur = cur;
            json_expected(parser, *rest, *cur);
            return YlValue_Undefined;
        }
    }
    parser->cur = cur;
    return value;
}

bool json_enter(JsonReader* reader) {
    if (reader->depth >= k_jsonMaxDepth) {
        parse_error(reader->parser, "Exceeded maximum nesting depth of %u", k_jsonMaxDepth);
        reader->tooDeep = true;
        return false;
    }
    ++reader->depth;
    ++reader->parser->cur;
    return true;
}

// Ends a container: its closing character must follow, or the result is lost.
// Past the depth limit every open level would find its bracket missing; one
// report is enough.
YlValue json_leave(JsonReader* reader, char close, YlValue result) {
    YlParser* parser = reader->parser;
    --reader->depth;
    if (reader->tooDeep) {
        return YlValue_Undefined;
    }
    if (*parser->cur != close) {
        json_expected(parser, close, *parser->cur);
        return YlValue_Undefined;
    }
    ++parser->cur;
    return result;
}

YlValue json_array(JsonReader* reader) {
    YlParser* parser = reader->parser;
    if (!json_enter(reader)) {
        return YlValue_Undefined;
    }
    json_skip(parser);
    YlValue result = YlValue_Undefined;
    if (*parser->cur == ']') {
        result = ylDocument_addArray(reader->document, nullptr, 0);
    } else {
        const uint32_t base = reader->wordCount;
        bool failed = false;
        for (;;) {
            // An error, also one from skipping or from an earlier value, stops the loop.
            if (parser->errorLine != 0) {
                failed = true;
                break;
            }
            YlValue element = json_value(reader);
            if (!element) {
                failed = true;
                break;
            }
            reader_push(reader, element);
            json_skip(parser);
            if (*parser->cur == ']' && parser->errorLine == 0) {
                break;
            }
        }
        if (!failed) {
            result = ylDocument_addArray(reader->document, reader->words + base, reader->wordCount - base);
        }
        reader->wordCount = base;
    }
    return json_leave(reader, ']', result);
}

YlValue json_members(JsonReader* reader) {
    YlParser* parser = reader->parser;
    YlDocument* document = reader->document;
    const uint32_t base = reader->wordCount;
    for (;;) {
        // An error, also one from skipping or from an earlier value, stops the loop.
        json_skip(parser);
        if (parser->errorLine != 0) {
            break;
        }
        YlValue key;
        if (*parser->cur == '"') {
            key = json_string(reader);
        } else {
            // A bare word; an empty one is the key "" and the separator check
            // reports whatever stands there instead.
            const char* start = parser->cur;
            const char* cur = start;
            while (k_tables.bare[uint8_t(*cur)]) {
                ++cur;
            }
            parser->cur = cur;
            key = json_intern(reader, start, uint32_t(cur - start));
        }
        if (!key) {
            break;
        }
        json_skip(parser);
        if (parser->errorLine != 0) {
            break;
        }
        char separator = *parser->cur;
        if (separator != ':' && separator != '=') {
            json_expected(parser, ':', separator);
            break;
        }
        ++parser->cur;
        YlValue value = json_value(reader);
        if (!value) {
            break;
        }
        reader_push(reader, key);
        reader_push(reader, value);
        json_skip(parser);
        if (parser->errorLine != 0) {
            break;
        }
        char next = *parser->cur;
        if (next == '}' || next == 0) {
            // Pairs were gathered side by side; the object keeps keys and values in two runs.
            const uint32_t count = (reader->wordCount - base) / 2;
            YlValue object = ylDocument_addObject(document, nullptr, nullptr, count);
            YlValue* keys;
            YlValue* values;
            ylDocument_toObject(document, object, &keys, &values);
            const YlValue* pairs = reader->words + base;
            for (uint32_t i = 0; i < count; ++i) {
                keys[i] = pairs[2 * i];
                values[i] = pairs[2 * i + 1];
            }
            reader->wordCount = base;
            return object;
        }
    }
    reader->wordCount = base;
    return YlValue_Undefined;
}

YlValue json_object(JsonReader* reader) {
    YlParser* parser = reader->parser;
    if (!json_enter(reader)) {
        return YlValue_Undefined;
    }
    json_skip(parser);
    YlValue result;
    if (*parser->cur == '}') {
        result = ylDocument_addObject(reader->document, nullptr, nullptr, 0);
    } else {
        result = json_members(reader);
    }
    return json_leave(reader, '}', result);
}

YlValue json_value(JsonReader* reader) {
    YlParser* parser = reader->parser;
    json_skip(parser);
    const char c = *parser->cur;
    switch (c) {
        case '"':
            return json_string(reader);
        case '[':
            return json_array(reader);
        case '{':
            return json_object(reader);
        case 'f':
        case 'F':
            return json_literal(parser, "alse", YlValue_False);
        case 't':
        case 'T':
            return json_literal(parser, "rue", YlValue_True);
        case 'n':
        case 'N':
            return json_literal(parser, "ull", YlValue_Null);
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': {
            double number;
            const char* end = json_plainNumber(parser->cur, &number);
            if (!end) {
                end = ylParse_double(parser->cur, &number);
            }
            if (!end) {
                parse_error(parser, "Invalid number");
                return YlValue_Undefined;
            }
            parser->cur = end;
            return ylDocument_addNumber(reader->document, number);
        }
        default:
            json_unexpected(parser, c);
            return YlValue_Undefined;
    }
}

} // namespace

void parse_skipWhitespace(YlParser* parser) {
    const char* cur = parser->cur;
    for (;;) {
        switch (k_tables.skip[uint8_t(*cur)]) {
            case k_blank:
                ++cur;
                continue;
            case k_newline:
                ++parser->line;
                ++cur;
                continue;
            case k_slash:
                if (cur[1] == '/') {
                    cur += 2;
                    while (*cur && *cur != '\n') {
                        ++cur;
                    }
                    if (*cur == '\n') {
                        ++parser->line;
                        ++cur;
                    }
                    continue;
                }
                if (cur[1] == '*') {
                    cur += 2;
                    for (;;) {
                        if (*cur == 0) {
                            parser->cur = cur;
                            json_expected(parser, '*', 0);
                            json_expected(parser, '/', 0);
                            return;
                        }
                        if (*cur == '\n') {
                            ++parser->line;
                        } else if (*cur == '*' && cur[1] == '/') {
                            cur += 2;
                            break;
                        }
                        ++cur;
                    }
                    continue;
                }
                break;
            default:
                break;
        }
        break;
    }
    parser->cur = cur;
}

void parse_error(YlParser* parser, const char* format, ...) {
    parser->errorLine = parser->line ? parser->line : 1;

    char buffer[k_messageRoom];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    char* message = buffer;
    YlAllocator* allocator = nullptr;
    if (length >= k_messageRoom) {
        allocator = ylMemory_defaultAllocator();
        message = static_cast<char*>(ylAllocator_alloc(allocator, uint64_t(length) + 1, 1));
        if (!message) {
            ylMemory_outOfMemory(uint64_t(length) + 1);
        }
        va_start(args, format);
        vsnprintf(message, size_t(length) + 1, format, args);
        va_end(args);
    } else if (length < 0) {
        buffer[0] = 0;
    }

    if (parser->errorCallback) {
        parser->errorCallback(parser, message);
    } else {
        ylLog_formatTrace(0, YL_LOG_ERROR, k_file, __LINE__, "%s (line %d)", message, int(parser->errorLine));
    }
    if (allocator) {
        ylAllocator_freeSize(allocator, message, uint64_t(length) + 1);
    }
}

YlValue parse_jsonValue(YlParser* parser, YlDocument* document, const char* end) {
    JsonReader reader(parser, document);
    reader.end = end;
    return json_value(&reader);
}

YlValue parse_jsonString(YlParser* parser, YlDocument* document) {
    JsonReader reader(parser, document);
    return json_string(&reader);
}

YlValue parse_jsonObjectMembers(YlParser* parser, YlDocument* document) {
    JsonReader reader(parser, document);
    return json_members(&reader);
}

YlValue ylParse_jsonValue(YlParser* parser, YlDocument* document) {
    if (parser->line == 0) {
        parser->line = 1;
    }
    // A document takes about as many bytes as its text: room for that from
    // the start saves copying (and faulting in) every smaller buffer on the way.
    // Only a first read measures the text: values read in turn from one long
    // text would measure the rest of it again each time.
    const char* end = nullptr;
    if (!document->data) {
        size_t length = strlen(parser->cur);
        end = parser->cur + length;
        if (length > k_reserveAbove) {
            ylDocument_reserve(document, uint32_t(length < k_documentMaxSize ? length : k_documentMaxSize));
        }
    }
    YlValue value = parse_jsonValue(parser, document, end);
    if (value != YlValue_Undefined) {
        ylDocument_setRoot(document, value);
    }
    return value;
}
