#include <cmath>
#include <cstring>

#include "yl_core/document.h"
#include "yl_core/dynarray.h"
#include "yl_runtime/yl_str.h"

namespace yorla {

namespace {

// Collects the output in a block on the stack and hands it to the sink whole
// blocks at a time, so that a growing sink grows rarely.
struct JsonOutput {
    static constexpr uint64_t k_blockSize = 16384;

    explicit JsonOutput(ByteSink& sink_) : sink(sink_) {}

    void put(char c) {
        if (used == k_blockSize) {
            flush();
        }
        block[used++] = c;
    }
    void put(const char* text, uint64_t n) {
        if (n > k_blockSize - used) {
            flush();
            if (n > k_blockSize) {
                sink.write(text, n);
                return;
            }
        }
        memcpy(block + used, text, n);
        used += n;
    }
    void flush() {
        sink.write(block, used);
        used = 0;
    }

    ByteSink& sink;
    uint64_t used = 0;
    char block[k_blockSize];
};

// Bytes written as escapes: the quotation mark, the backslash and every byte below 32.
struct EscapeTable {
    constexpr EscapeTable() : escaped() {
        for (int c = 0; c < 32; ++c) {
            escaped[c] = true;
        }
        escaped[uint8_t('"')] = true;
        escaped[uint8_t('\\')] = true;
    }
    bool escaped[256];
};
constexpr EscapeTable k_escapes;

void json_writeString(JsonOutput& out, const char* text) {
    static const char k_hex[] = "0123456789abcdef";
    out.put('"');
    const char* run = text;
    for (const char* p = text;; ++p) {
        const uint8_t c = uint8_t(*p);
        if (!k_escapes.escaped[c]) {
            continue;
        }
        out.put(run, uint64_t(p - run));
        if (c == 0) {
            break;
        }
        if (c == '"' || c == '\\') {
            const char escaped[2] = {'\\', char(c)};
            out.put(escaped, 2);
        } else {
            const char escaped[6] = {'\\', 'u', '0', '0', k_hex[c >> 4], k_hex[c & 15]};
            out.put(escaped, 6);
        }
        run = p + 1;
    }
    out.put('"');
}

// "%lg" of a whole number below 10^6 in magnitude is its digits: written
// here without the formatter. Negative zero is left to it ("-0").
bool json_writeWholeNumber(JsonOutput& out, double number) {
    if (!(number > -1e6 && number < 1e6) || double(int64_t(number)) != number ||
        (number == 0.0 && std::signbit(number))) {
        return false;
    }
    char digits[8];
    char* p = digits + sizeof(digits);
    const bool negative = number < 0;
    uint64_t value = uint64_t(negative ? -int64_t(number) : int64_t(number));
    do {
        *--p = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (negative) {
        *--p = '-';
    }
    out.put(p, uint64_t(digits + sizeof(digits) - p));
    return true;
}

void json_writeValue(JsonOutput& out, const YlDocument* document, YlValue value) {
    switch (ylValue_type(value)) {
        case YL_TYPE_NULL:
            out.put("null", 4);
            break;
        case YL_TYPE_TRUE:
            out.put("true", 4);
            break;
        case YL_TYPE_FALSE:
            out.put("false", 5);
            break;
        case YL_TYPE_NUMBER: {
            const double number = ylDocument_toNumber(document, value);
            if (json_writeWholeNumber(out, number)) {
                break;
            }
            char text[64];
            const int n = ylStr_formatTruncate(text, sizeof(text), "%lg", number);
            out.put(text, uint64_t(n < int(sizeof(text)) ? n : int(strlen(text))));
            break;
        }
        case YL_TYPE_STRING:
            json_writeString(out, ylDocument_toString(document, value));
            break;
        default:
            break;
    }
}

// Events come before the walk goes into a value, so the comma after a nested
// array or object waits on a stack until its end.
struct JsonWalk {
    JsonOutput& out;
    DynArray<uint8_t> commaAfterEnd;
};

void json_writeMember(JsonWalk& walk, const YlDocument* document, YlValue value, bool comma) {
    const uint32_t type = ylValue_type(value);
    if (type == YL_TYPE_ARRAY || type == YL_TYPE_OBJECT) {
        walk.commaAfterEnd.push_back(comma ? 1 : 0);
        return;
    }
    json_writeValue(walk.out, document, value);
    if (comma) {
        walk.out.put(',');
    }
}

void json_writeEnd(JsonWalk& walk, char bracket) {
    walk.out.put(bracket);
    if (!walk.commaAfterEnd.empty()) {
        const bool comma = walk.commaAfterEnd.back() != 0;
        walk.commaAfterEnd.pop_back();
        if (comma) {
            walk.out.put(',');
        }
    }
}

int json_writeEvent(YlDocument* document, YlDocumentEvent event, YlValue value, void* user) {
    JsonWalk& walk = *static_cast<JsonWalk*>(user);
    switch (event) {
        case YlDocumentEvent::ArrayBegin:
            walk.out.put('[');
            break;
        case YlDocumentEvent::ArrayEnd:
            json_writeEnd(walk, ']');
            break;
        case YlDocumentEvent::ObjectBegin:
            walk.out.put('{');
            break;
        case YlDocumentEvent::ObjectEnd:
            json_writeEnd(walk, '}');
            break;
        case YlDocumentEvent::ObjectKey:
            json_writeValue(walk.out, document, value);
            walk.out.put(':');
            break;
        case YlDocumentEvent::ArrayElement:
        case YlDocumentEvent::ObjectValue:
            json_writeMember(walk, document, value, true);
            break;
        case YlDocumentEvent::ArrayLastElement:
        case YlDocumentEvent::ObjectLastValue:
            json_writeMember(walk, document, value, false);
            break;
    }
    return 1;
}

} // namespace

void json_write(ByteSink& sink, const YlDocument* document) {
    if (document == nullptr || document->root == YlValue_Undefined) {
        return;
    }
    JsonOutput out(sink);
    const uint32_t type = ylValue_type(document->root);
    if (type == YL_TYPE_ARRAY || type == YL_TYPE_OBJECT) {
        JsonWalk walk{out, DynArray<uint8_t>()};
        // The walk only reads: it is handed the document as its callbacks' type asks.
        ylDocument_forEach(const_cast<YlDocument*>(document), YlValue_Undefined, json_writeEvent, &walk);
    } else {
        // A walk delivers no events for a single value: it is written here.
        json_writeValue(out, document, document->root);
    }
    out.flush();
}

} // namespace yorla
