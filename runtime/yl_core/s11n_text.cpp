/*
 * Turns arrays of records into number text and back. Both kinds of layout, POD descriptions and
 * reflected types, are broken down by forEachColumn into columns of numbers, and the same walk
 * drives writing and reading, so the reader meets the numbers in the order they were written.
 * writeValues collects them in a ValueText buffer that empties into the sink; readValues parses
 * them from the source straight into their places in the records. A column's width is checked
 * before its numbers are handled, and a bad width or bad text ends in an error handler that must
 * not return.
 */
#include "yl_core/s11n_text.h"

#include <cstring>

#include "yl_core/exception.h"
#include "yl_core/text_reader.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_str.h"

namespace yorla {

namespace {

// The values of one element (or one field) in every record: `count` values of
// `bits` each, starting `offset` bytes into the record.
struct Column {
    uint64_t offset;
    uint64_t count;
    uint8_t type;
    // Wider than the bits of a PODElement because a field gives its type's size times 8: 32 bytes
    // make 256, which would wrap to 0 in eight bits and hide the true width.
    uint32_t bits;
};

[[noreturn]] void invalidComponentSize() {
    ylErr_callFatalHandler("", 0, "Invalid component size");
}

// Has to run before number and readNumber, whose default case treats whatever is left as 128 bits;
// a float of 128 bits is refused here.
void checkWidth(const Column& column) {
    uint32_t bits = column.bits;
    bool valid = column.type == PODElement::Float
                     ? bits == 32 || bits == 64
                     : bits == 8 || bits == 16 || bits == 32 || bits == 64 || bits == 128;
    if (!valid) {
        invalidComponentSize();
    }
}

// Padding elements count too, so a value followed by padding is a layout of two and keeps its
// final space.
uint64_t elementCount(const PODDescription& description) {
    return description.count;
}

uint64_t elementCount(const YlTypeInfo& type) {
    return type.fieldCount;
}

// Calls each(column) for every element that has values.
template <class Each> void forEachColumn(const PODDescription& description, Each each) {
    uint64_t offset = 0;
    for (uint16_t e = 0; e < description.count; ++e) {
        const PODElement& element = description.elements[e];
        if (element.type != PODElement::Padding && element.count != 0) {
            each(Column{offset, element.count, element.type, element.bits});
        }
        // Padding moves the offset though it gives no column: a byte, 24 bits of padding and a
        // 32-bit float give columns at 0 and 4.
        offset += podElementSize(element);
    }
}

// One value per field of a signed, unsigned or float basic type, of its type's width.
template <class Each> void forEachColumn(const YlTypeInfo& type, Each each) {
    for (uint8_t f = 0; f < type.fieldCount; ++f) {
        const YlFieldInfo& field = type.fields[f];
        const YlTypeInfo* fieldType = ylReflect_fieldType(&field);
        if (!fieldType) {
            continue;
        }
        switch (ylReflect_basicType(fieldType)) {
            case YlBasicType::Signed:
                each(Column{field.offset, 1, PODElement::Signed, fieldType->size * 8});
                break;
            case YlBasicType::Unsigned:
                each(Column{field.offset, 1, PODElement::Unsigned, fieldType->size * 8});
                break;
            case YlBasicType::Float:
                each(Column{field.offset, 1, PODElement::Float, fieldType->size * 8});
                break;
            // Fields of other kinds are passed over, not descended into.
            default:
                break;
        }
    }
}

// Collects the value text and hands it to the sink in pieces, not per number.
class ValueText {
public:
    explicit ValueText(ByteSink& sink) : m_sink(sink) {}
    // The last piece reaches the sink only here, so the object must be gone before the caller
    // writes anything after the values; writeValues ends its scope on return.
    ~ValueText() { flush(); }

    // One number of the column's kind at p (a 128-bit value is two numbers).
    void number(const Column& column, const uint8_t* p, bool spaceAfterLast) {
        // Makes room first, as the integer cases below store without a check. Above 976 used bytes
        // it flushes; the longest integer output is two 20-digit numbers with a space after each,
        // 42 bytes, within the 48 kept free.
        if (m_used > sizeof(m_buffer) - k_longestNumber) {
            flush();
        }
        // The width fills the low byte and the type the next one, so signed 32 bits is 32 + 256 =
        // 288 and a 32-bit float 544. checkWidth keeps the width at 128 or less, so the two cannot
        // mix.
        switch (column.bits | uint32_t(column.type) << 8) {
            case 32 | PODElement::Float << 8:
                format("%g", double(load<float>(p)));
                break;
            case 64 | PODElement::Float << 8:
                format("%lg", load<double>(p));
                break;
            case 8 | PODElement::Signed << 8:
                signedDecimal(load<int8_t>(p));
                break;
            case 16 | PODElement::Signed << 8:
                signedDecimal(load<int16_t>(p));
                break;
            case 32 | PODElement::Signed << 8:
                signedDecimal(load<int32_t>(p));
                break;
            case 64 | PODElement::Signed << 8:
                signedDecimal(load<int64_t>(p));
                break;
            case 8 | PODElement::Unsigned << 8:
                decimal(load<uint8_t>(p));
                break;
            case 16 | PODElement::Unsigned << 8:
                decimal(load<uint16_t>(p));
                break;
            case 32 | PODElement::Unsigned << 8:
                decimal(load<uint32_t>(p));
                break;
            case 64 | PODElement::Unsigned << 8:
                decimal(load<uint64_t>(p));
                break;
            default: // 128 bits of either kind: two unsigned halves, the low one first
                // A signed 128-bit -1 therefore comes out as 18446744073709551615 twice, and
                // reading the two halves back restores the same bytes.
                decimal(load<uint64_t>(p));
                m_buffer[m_used++] = ' ';
                decimal(load<uint64_t>(p + 8));
                break;
        }
        if (spaceAfterLast) {
            m_buffer[m_used++] = ' ';
        }
    }

    void flush() {
        m_sink.write(m_buffer, m_used);
        m_used = 0;
    }

private:
    void format(const char* fmt, double value) {
        m_used += uint64_t(ylStr_formatTruncate(m_buffer + m_used, k_longestNumber, fmt, value));
    }

    // The text "%u", "%i", "%lld" and "%llu" give, without the formatter.
    void decimal(uint64_t value) {
        // The largest 64-bit value has 20 digits. They come out lowest first, so 305 is held as 5,
        // 0, 3 and copied backwards; the do loop gives 0 its one digit.
        char digits[20];
        int n = 0;
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0) {
            m_buffer[m_used++] = digits[--n];
        }
    }

    void signedDecimal(int64_t value) {
        if (value < 0) {
            m_buffer[m_used++] = '-';
            // Negated as unsigned because the lowest int64_t has no positive counterpart: it gives
            // 9223372036854775808 without signed overflow.
            decimal(0 - uint64_t(value));
        } else {
            decimal(uint64_t(value));
        }
    }

    template <class T> static T load(const uint8_t* p) {
        T value;
        // Copied, not cast, because packed records can put a value at an unaligned address.
        memcpy(&value, p, sizeof(value));
        return value;
    }

    static constexpr int k_longestNumber = 48; // two 20-digit numbers and a space, with room to spare
    ByteSink& m_sink;
    char m_buffer[1024];
    uint64_t m_used = 0;
};

template <class Layout>
void writeValues(ByteSink& sink, const void* records, uint64_t count, uint64_t stride, const Layout& layout) {
    if (count == 0) {
        return;
    }
    // A one-element layout fills its record: no space after its very last number.
    bool fills = elementCount(layout) == 1;
    ValueText text(sink);
    // Two records {1, 2} and {3, 4} of two elements give 1 3 2 4 with a space after each number;
    // as one element of two values they give 1 2 3 4 with none at the end.
    forEachColumn(layout, [&](const Column& column) {
        checkWidth(column);
        uint64_t width = column.bits / 8;
        for (uint64_t r = 0; r < count; ++r) {
            const uint8_t* record = static_cast<const uint8_t*>(records) + r * stride + column.offset;
            for (uint64_t v = 0; v < column.count; ++v) {
                bool last = r + 1 == count && v + 1 == column.count;
                text.number(column, record + v * width, !(fills && last));
            }
        }
    });
}

// Must not return: storeChecked would otherwise go on and store a cut-down value.
[[noreturn]] void errorParsingValue() {
    Exception exception("Error parsing value");
    ylErr_callDataErrorHandler("%s", exception.message);
}

// Parses one number with the format into out, then skips whitespace.
template <class T> T parseValue(ByteSource& source, const char* format) {
    T value{};
    if (!detail::parseNumber(source, &value, format)) {
        errorParsingValue();
    }
    TextReader(source).ignoreWhitespaceASCII();
    return value;
}

template <class T> void storeValue(uint8_t* p, T value) {
    memcpy(p, &value, sizeof(value));
}

template <class T> void storeChecked(uint8_t* p, long long value, long long low, long long high) {
    // The value comes in wider than its target so that this test can see it: 300 for uint8_t is
    // refused here, where the cast alone would make it 44.
    if (value < low || value > high) {
        errorParsingValue();
    }
    storeValue(p, T(value));
}

void readNumber(ByteSource& source, const Column& column, uint8_t* p) {
    switch (column.bits | uint32_t(column.type) << 8) {
        case 32 | PODElement::Float << 8:
            storeValue(p, parseValue<float>(source, "%f%n"));
            break;
        case 64 | PODElement::Float << 8:
            storeValue(p, parseValue<double>(source, "%lf%n"));
            break;
        case 8 | PODElement::Signed << 8:
            storeChecked<int8_t>(p, parseValue<int>(source, "%i%n"), -128, 127);
            break;
        case 16 | PODElement::Signed << 8:
            storeChecked<int16_t>(p, parseValue<int>(source, "%i%n"), -32768, 32767);
            break;
        case 32 | PODElement::Signed << 8:
            storeValue(p, parseValue<int>(source, "%i%n"));
            break;
        case 64 | PODElement::Signed << 8:
            storeValue(p, parseValue<long long>(source, "%lli%n"));
            break;
        case 8 | PODElement::Unsigned << 8:
            storeChecked<uint8_t>(p, parseValue<unsigned>(source, "%u%n"), 0, 255);
            break;
        case 16 | PODElement::Unsigned << 8:
            storeChecked<uint16_t>(p, parseValue<unsigned>(source, "%u%n"), 0, 65535);
            break;
        case 32 | PODElement::Unsigned << 8:
            storeValue(p, parseValue<unsigned>(source, "%u%n"));
            break;
        case 64 | PODElement::Unsigned << 8:
            storeValue(p, parseValue<unsigned long long>(source, "%llu%n"));
            break;
        default: // 128 bits of either kind
            // Same order as number writes: the low half at p, the high half 8 bytes on.
            storeValue(p, parseValue<unsigned long long>(source, "%llu%n"));
            storeValue(p + 8, parseValue<unsigned long long>(source, "%llu%n"));
            break;
    }
}

template <class Layout>
void readValues(ByteSource& source, void* destination, uint64_t count, uint64_t stride,
                const Layout& layout) {
    if (count == 0) {
        return;
    }
    // Bytes in no column keep what the destination held, unlike the binary token's reads, which
    // overwrite them.
    forEachColumn(layout, [&](const Column& column) {
        checkWidth(column);
        uint64_t width = column.bits / 8;
        for (uint64_t r = 0; r < count; ++r) {
            uint8_t* record = static_cast<uint8_t*>(destination) + r * stride + column.offset;
            for (uint64_t v = 0; v < column.count; ++v) {
                readNumber(source, column, record + v * width);
            }
        }
    });
}

} // namespace

void TextS11nToken::readPOD(ByteSource& source, void* destination, uint64_t count,
                            const PODDescription& description) {
    // The stride includes padding, which has no text but still separates values in memory.
    readValues(source, destination, count, podRecordSize(description), description);
}

void TextS11nToken::readStructs(ByteSource& source, void* destination, uint64_t count,
                                const YlTypeInfo& type) {
    readValues(source, destination, count, type.size, type);
}

void TextS11nToken::writePOD(ByteSink& sink, const void* records, uint64_t count,
                             const PODDescription& description, const char*) {
    writeValues(sink, records, count, podRecordSize(description), description);
}

void TextS11nToken::writeStructs(ByteSink& sink, const void* records, uint64_t count, const YlTypeInfo& type,
                                 const char*) {
    writeValues(sink, records, count, type.size, type);
}

} // namespace yorla
